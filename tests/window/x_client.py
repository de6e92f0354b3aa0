# SPDX-License-Identifier: MIT
"""A second X client for the window tests (Debian's python3-xlib): what other programs on the
same display send to the window, and what the X server shows.

  x_client.py vanished-source X Y [TYPES_IN_LIST]
      creates a window, destroys it, then sends XdndEnter and XdndPosition at screen point
      X Y naming it as the drag source (a drag source that closed in the middle of a drag);
      with TYPES_IN_LIST 1, the XdndEnter says that the types are in the source's XdndTypeList
  x_client.py drop-status X Y
      a live drag source of one file: XdndEnter and XdndPosition at screen point X Y, then
      prints "accepted" or "refused" as the window's XdndStatus says, and sends XdndLeave
  x_client.py drop X Y ORDER URI...
      a drag source that drops a text/uri-list of these entries (each sent as given, one a
      line) at screen point X Y and serves it as file managers do (type text/uri-list, format
      8); ORDER is when it sends XdndLeave besides: "none"; "after-drop", 2 ms after XdndDrop,
      before the window has asked for the data; "before-data", when the window asks for the
      data, before it is sent; or "no-data", where the data is never sent. Prints the
      XdndFinished it got as "finished FLAGS ACTION" (FLAGS: data.l[1] in hexadecimal, ACTION:
      the atom's name, or None), or "no finish" after 15 s
  x_client.py bad-type-list X Y KIND
      an XdndEnter that says the types are in the source's XdndTypeList, whose property is
      KIND: "missing"; "empty" (type ATOM, format 32, no items); "string" (type STRING);
      "8:N" or "16:N" (type ATOM with N items of that format, each the atom text/uri-list as
      far as it fits); "32:N" (N atoms text/uri-list); then XdndPosition at X Y, prints
      "answered" or "no answer" as an XdndStatus comes within 1 s or not, and sends XdndLeave
  x_client.py stray X Y KIND
      an XDND message that tkdnd took without checking it, then prints how the window answered within 1 s: "accepted" or
      "refused" (XdndStatus), "finished" (XdndFinished) or "no answer". KIND: "position" (XdndPosition from a window
      that sent no XdndEnter), "drop" (XdndDrop likewise), "leave" (XdndLeave from another
      window than the source of the drag over the window), "status" and "finished" (the
      answers that only a drag source gets), "enter-format-8" (XdndEnter and XdndPosition of
      format 8), "old-version" (XdndEnter of XDND version 2, then XdndPosition),
      "inner-window" (XdndEnter and XdndPosition sent to the innermost window at X Y, into
      which the client put a window of its own first)
  x_client.py close WINDOW
      asks WINDOW to close as a window manager's close button does (WM_DELETE_WINDOW)
  x_client.py cursors STOP_FILE
      prints a line with a digest of the picture of the cursor that the X server shows, at
      once and then each time it changes, until STOP_FILE exists

  x_client.py colours X Y WIDTH HEIGHT
      prints the colours of the screen in that box as #rrggbb: the most common one (the
      background), and the one most unlike it in lightness (the text, say)
  x_client.py pixel X Y
      prints the colour of one pixel of the screen as #rrggbb
  x_client.py panel HEIGHT
      a desktop's panel: a dock window HEIGHT pixels high along the screen's bottom edge that
      reserves that strip (_NET_WM_STRUT_PARTIAL), so that a window manager leaves it out of
      the work area; prints "ready" once it is mapped and stays until its standard input closes

The drag sources send their messages to the window at screen point X Y that says it takes drops
(XdndAware), as drag sources find it. WINDOW is a window id, decimal or 0x hexadecimal.
"""

import hashlib
import os
import sys
import time

from Xlib import X, Xatom, display, protocol

XDND_VERSION = 5


def client_message(d, window, name, values):
    values = list(values) + [0] * (5 - len(values))
    event = protocol.event.ClientMessage(window=window, client_type=d.intern_atom(name), data=(32, values))
    d.send_event(window, event)


def xdnd_enter(d, target, source, types_in_list=False):
    client_message(d, target, "XdndEnter",
                   [source, (XDND_VERSION << 24) | int(types_in_list), d.intern_atom("text/uri-list")])


def xdnd_position(d, target, source, x, y):
    client_message(d, target, "XdndPosition",
                   [source, 0, (x << 16) | y, X.CurrentTime, d.intern_atom("XdndActionCopy")])


def drop_window(d, x, y):
    """The window at screen point (x, y) that says it takes drops, as drag sources find it."""
    aware = d.intern_atom("XdndAware")
    window = d.screen().root
    while window:
        if window.get_full_property(aware, X.AnyPropertyType) is not None:
            return window.id
        window = window.translate_coords(d.screen().root, x, y).child
    sys.exit(f"x_client.py: no window at {x} {y} takes drops")


def vanished_source(x, y, types_in_list):
    d = display.Display()
    target = drop_window(d, x, y)
    gone = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    gone.destroy()
    d.sync()
    xdnd_enter(d, target, gone.id, types_in_list)
    xdnd_position(d, target, gone.id, x, y)
    d.sync()


def drop_status(x, y):
    d = display.Display()
    target = drop_window(d, x, y)
    source = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    d.sync()
    xdnd_enter(d, target, source.id)
    xdnd_position(d, target, source.id, x, y)
    d.flush()
    status = d.intern_atom("XdndStatus")
    deadline = time.monotonic() + 10
    answer = None
    while answer is None and time.monotonic() < deadline:
        while d.pending_events():
            event = d.next_event()
            if event.type == X.ClientMessage and event.client_type == status:
                answer = "accepted" if event.data[1][1] & 1 else "refused"
        time.sleep(0.01)
    client_message(d, target, "XdndLeave", [source.id])
    d.sync()
    print(answer or "no answer", flush=True)


def wait_for(d, accept, seconds):
    """The first event for which accept(event) is true, or None after `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while d.pending_events():
            event = d.next_event()
            if accept(event):
                return event
        time.sleep(0.001)
    return None


def is_message(d, name):
    atom = d.intern_atom(name)
    return lambda event: event.type == X.ClientMessage and event.client_type == atom


def serve(d, request, data):
    """Answers a SelectionRequest with data, as one property of the requested type."""
    request.requestor.change_property(request.property, request.target, 8, data)
    notify = protocol.event.SelectionNotify(time=request.time, requestor=request.requestor,
                                            selection=request.selection, target=request.target,
                                            property=request.property)
    request.requestor.send_event(notify)
    d.flush()


def drop(x, y, order, entries):
    d = display.Display()
    target = drop_window(d, x, y)
    source = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    source.set_selection_owner(d.intern_atom("XdndSelection"), X.CurrentTime)
    d.sync()
    data = b"".join(os.fsencode(entry) + b"\r\n" for entry in entries)
    xdnd_enter(d, target, source.id)
    xdnd_position(d, target, source.id, x, y)
    d.flush()
    if wait_for(d, is_message(d, "XdndStatus"), 10) is None:
        sys.exit("x_client.py: the window did not answer XdndPosition")
    client_message(d, target, "XdndDrop", [source.id, 0, X.CurrentTime])
    d.flush()
    if order == "after-drop":
        time.sleep(0.002)
        client_message(d, target, "XdndLeave", [source.id])
        d.flush()
    finished = is_message(d, "XdndFinished")
    answer = None
    while answer is None:
        event = wait_for(d, lambda e: e.type == X.SelectionRequest or finished(e), 15)
        if event is None or event.type != X.SelectionRequest:
            answer = event
            break
        if order == "before-data":
            client_message(d, target, "XdndLeave", [source.id])
            d.flush()
        if order != "no-data":
            serve(d, event, data)
    if answer is None:
        print("no finish", flush=True)
        return
    action = answer.data[1][2]
    print("finished %x %s" % (answer.data[1][1], d.get_atom_name(action) if action else "None"), flush=True)


def bad_type_list(x, y, kind):
    d = display.Display()
    target = drop_window(d, x, y)
    source = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    type_list = d.intern_atom("XdndTypeList")
    uri_list = d.intern_atom("text/uri-list")
    if kind == "empty":
        source.change_property(type_list, Xatom.ATOM, 32, [])
    elif kind == "string":
        source.change_property(type_list, Xatom.STRING, 8, b"text/uri-list")
    elif kind != "missing":
        format, count = (int(part) for part in kind.split(":"))
        item = uri_list & ((1 << format) - 1)
        # Large properties go in pieces, as one request holds at most 256 KB.
        piece = max(1, (256 * 1024 * 8) // format // 2)
        mode = X.PropModeReplace
        for start in range(0, count, piece):
            source.change_property(type_list, Xatom.ATOM, format, [item] * min(piece, count - start), mode)
            mode = X.PropModeAppend
    d.sync()
    client_message(d, target, "XdndEnter", [source.id, (XDND_VERSION << 24) | 1, 0])
    xdnd_position(d, target, source.id, x, y)
    d.flush()
    status = wait_for(d, is_message(d, "XdndStatus"), 1)
    client_message(d, target, "XdndLeave", [source.id])
    d.sync()
    print("answered" if status else "no answer", flush=True)


def stray(x, y, kind):
    d = display.Display()
    target = drop_window(d, x, y)
    source = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    other = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    d.sync()
    if kind == "position":
        xdnd_position(d, target, source.id, x, y)
    elif kind == "drop":
        client_message(d, target, "XdndDrop", [source.id, 0, X.CurrentTime])
    elif kind == "leave":
        xdnd_enter(d, target, source.id)
        client_message(d, target, "XdndLeave", [other.id])
        xdnd_position(d, target, source.id, x, y)
    elif kind in ("status", "finished"):
        client_message(d, target, "XdndStatus" if kind == "status" else "XdndFinished", [source.id, 1, 0, 0, 0])
    elif kind == "enter-format-8":
        for name, values in (("XdndEnter", [0] * 20), ("XdndPosition", [0] * 20)):
            event = protocol.event.ClientMessage(window=target, client_type=d.intern_atom(name), data=(8, values))
            d.send_event(target, event)
    elif kind == "old-version":
        client_message(d, target, "XdndEnter", [source.id, 2 << 24, d.intern_atom("text/uri-list")])
        xdnd_position(d, target, source.id, x, y)
    elif kind == "inner-window":
        inner = d.screen().root
        while True:
            child = inner.translate_coords(d.screen().root, x, y).child
            if not child:
                break
            inner = child
        inner.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        d.sync()
        xdnd_enter(d, inner.id, source.id)
        xdnd_position(d, inner.id, source.id, x, y)
    d.flush()
    status, finished = is_message(d, "XdndStatus"), is_message(d, "XdndFinished")
    answer = wait_for(d, lambda e: status(e) or finished(e), 1)
    client_message(d, target, "XdndLeave", [source.id])
    d.sync()
    if answer is None:
        print("no answer", flush=True)
    elif finished(answer):
        print("finished", flush=True)
    else:
        print("accepted" if answer.data[1][1] & 1 else "refused", flush=True)


def close(target):
    d = display.Display()
    event = protocol.event.ClientMessage(window=target, client_type=d.intern_atom("WM_PROTOCOLS"),
                                         data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    d.send_event(target, event)
    d.sync()


def cursors(stop_file):
    d = display.Display()
    if not d.has_extension("XFIXES"):
        sys.exit("the X server has no XFIXES extension")
    d.xfixes_query_version()
    last = None
    while True:
        stop = os.path.exists(stop_file)
        image = d.xfixes_get_cursor_image(d.screen().root)
        picture = (image.width, image.height, image.xhot, image.yhot, tuple(image.cursor_image))
        digest = hashlib.sha1(repr(picture).encode("ascii")).hexdigest()[:12]
        if digest != last:
            print(digest, flush=True)
            last = digest
        if stop:
            return
        time.sleep(0.002)


def grab(x, y, width, height):
    from PIL import ImageGrab
    return ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=os.environ["DISPLAY"]).convert("RGB")


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def lightness(rgb):
    # Relative luminance (WCAG 2), which contrast ratios are made of.
    def channel(value):
        value /= 255
        return value / 12.92 if value <= 0.03928 else ((value + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def colours(x, y, width, height):
    counts = grab(x, y, width, height).getcolors(width * height)
    background = max(counts)[1]
    text = max(counts, key=lambda count: abs(lightness(count[1]) - lightness(background)))[1]
    print(hex_colour(background), hex_colour(text))


def pixel(x, y):
    print(hex_colour(grab(x, y, 1, 1).getpixel((0, 0))))


def panel(height):
    d = display.Display()
    screen = d.screen()
    width, top = screen.width_in_pixels, screen.height_in_pixels - height
    window = screen.root.create_window(0, top, width, height, 0, screen.root_depth, X.InputOutput,
                                       background_pixel=screen.black_pixel)
    window.change_property(d.intern_atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32,
                           [d.intern_atom("_NET_WM_WINDOW_TYPE_DOCK")])
    # left, right, top, bottom, then the ends of each strip: the bottom one spans the screen.
    window.change_property(d.intern_atom("_NET_WM_STRUT_PARTIAL"), Xatom.CARDINAL, 32,
                           [0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1])
    window.map()
    d.sync()
    print("ready", flush=True)
    sys.stdin.read()


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "vanished-source":
        vanished_source(int(args[0]), int(args[1]), len(args) > 2 and args[2] == "1")
    elif command == "drop-status":
        drop_status(int(args[0]), int(args[1]))
    elif command == "drop":
        drop(int(args[0]), int(args[1]), args[2], args[3:])
    elif command == "bad-type-list":
        bad_type_list(int(args[0]), int(args[1]), args[2])
    elif command == "stray":
        stray(int(args[0]), int(args[1]), args[2])
    elif command == "close":
        close(int(args[0], 0))
    elif command == "cursors":
        cursors(args[0])
    elif command == "colours":
        colours(*map(int, args))
    elif command == "pixel":
        pixel(*map(int, args))
    elif command == "panel":
        panel(int(args[0]))
    else:
        sys.exit(f"x_client.py: unknown command {command}")


if __name__ == "__main__":
    main()
