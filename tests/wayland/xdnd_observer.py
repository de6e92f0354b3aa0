#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Prints every XDND message and selection event that the X server delivers to any client,
one line each, as it is delivered: what a drag between two other programs says, seen from
outside (the X RECORD extension, Debian's python3-xlib).

  xdnd_observer.py

A line reads "<ms> <name> window=0x... <details>", ms counted from the observer's start;
"ready" comes first, once the recording runs. Runs until stdin closes or it is killed.
Needs DISPLAY (and XAUTHORITY) of a server with RECORD; ends with status 3 when it has none.
"""

import sys
import threading
import time

from Xlib import X, display, error
from Xlib.ext import record
from Xlib.protocol import rq

XDND_NAMES = ("XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop", "XdndFinished")


def main():
    control = display.Display()
    if not control.has_extension("RECORD"):
        print("the X server has no RECORD extension", file=sys.stderr)
        return 3
    data = display.Display()
    atoms = {control.intern_atom(name): name for name in XDND_NAMES}
    names = {}

    def atom_name(atom):
        if atom not in names:
            try:
                names[atom] = control.get_atom_name(atom) if atom else "None"
            except error.XError:
                names[atom] = f"0x{atom:x}"
        return names[atom]

    context = control.record_create_context(
        0, [record.AllClients],
        [{"core_requests": (0, 0), "core_replies": (0, 0), "ext_requests": (0, 0, 0, 0),
          "ext_replies": (0, 0, 0, 0), "delivered_events": (X.SelectionRequest, X.ClientMessage),
          "device_events": (0, 0), "errors": (0, 0), "client_started": False, "client_died": False}])
    control.sync()
    start = time.monotonic()

    def line(text):
        print(f"{(time.monotonic() - start) * 1000:.1f} {text}", flush=True)

    def handle(reply):
        if reply.category == record.StartOfData:
            line("ready")
        if reply.category != record.FromServer or reply.client_swapped:
            return
        raw = reply.data
        while raw:
            ev, raw = rq.EventField(None).parse_binary_value(raw, control.display, None, None)
            if ev.type == X.ClientMessage and ev.client_type in atoms:
                values = ev.data[1]
                name = atoms[ev.client_type]
                detail = f"source=0x{values[0]:x}"
                if name == "XdndPosition":
                    detail += f" x={values[2] >> 16} y={values[2] & 0xffff} action={atom_name(values[4])}"
                elif name == "XdndStatus":
                    detail += f" accept={values[1] & 1} action={atom_name(values[4])}"
                elif name == "XdndFinished":
                    detail += f" success={values[1] & 1} action={atom_name(values[2])}"
                elif name == "XdndEnter":
                    detail += f" version={values[1] >> 24}"
                line(f"{name} window=0x{ev.window.id:x} {detail}")
            elif ev.type == X.SelectionRequest:
                line(f"SelectionRequest owner=0x{ev.owner.id:x} requestor=0x{ev.requestor.id:x} "
                     f"selection={atom_name(ev.selection)} target={atom_name(ev.target)} "
                     f"property={atom_name(ev.property)}")
            elif ev.type == X.SelectionNotify:
                line(f"SelectionNotify requestor=0x{ev.requestor.id:x} selection={atom_name(ev.selection)} "
                     f"target={atom_name(ev.target)} property={atom_name(ev.property)}")

    def stop_on_eof():
        sys.stdin.read()
        control.record_disable_context(context)
        control.flush()

    threading.Thread(target=stop_on_eof, daemon=True).start()
    data.record_enable_context(context, handle)
    data.record_free_context(context)
    return 0


if __name__ == "__main__":
    sys.exit(main())
