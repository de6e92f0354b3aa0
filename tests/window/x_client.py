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
  x_client.py drop X Y HOW URI...
      a drag source that drops a text/uri-list of these entries (each sent as given, one a
      line) at screen point X Y, with the X server's time as the drop's time stamp, and serves
      it as file managers do (type text/uri-list, format 8), as Qt does only to a request from
      the window it dropped on with that time stamp (it refuses any other). HOW: "none"; with
      an XdndLeave besides, "after-drop", 2 ms after XdndDrop, before the window has asked for
      the data, or "before-data", when the window asks for the data, before it is sent;
      "no-data", where the data is never sent; or an answer of drop-chaos's (below: "twice",
      "refuse", "incr", ...). Prints the XdndFinished it got as "finished FLAGS ACTION" (FLAGS:
      data.l[1] in hexadecimal, ACTION: the atom's name, or None), or "no finish" after 15 s
  x_client.py drop-chaos X Y SEED FILE
      two or three drag sources at once, played from SEED: a random sequence of XdndEnter,
      XdndPosition, XdndDrop and XdndLeave from each, in any order, their windows destroyed at
      any point, each answering the window's requests for the data in its own way: "right",
      "twice", "late", "never", with a refusal ("refuse"; "refuse-as-qt", naming no target),
      in pieces by INCR ("incr"; "incr-stops" halfway; "incr-twice", the transfer begun again
      while it runs), "stale-first" (an answer with another time stamp first), "not-a-list"
      (format 32), or by destroying its window ("vanish"); then a new, well-formed source
      drags FILE: it must get XdndStatus, be accepted within the time a drop still waiting
      may take, and have its drop taken. Prints "ok", or "failed SEED: WHAT; sequence: ..."
      with the steps that were played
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
import random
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


# --- drag sources that drop, and answer the window's requests for their data --------------

# How a source answers the window's requests for its data (a SelectionRequest of XdndSelection).
ANSWERS = ("right", "twice", "late", "never", "refuse", "refuse-as-qt", "incr", "incr-stops", "incr-twice",
           "stale-first", "not-a-list", "vanish")


class Source:
    """A drag source's window; `answer` is how it answers requests for its data. A strict one
    answers, as Qt does, only a request from the window it dropped on, with its drop's time
    stamp, and refuses any other."""

    def __init__(self, d, name, answer, data, types_in_list=False, strict=False):
        self.window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.name, self.answer, self.data, self.strict = name, answer, data, strict
        self.types_in_list = types_in_list
        self.alive = True
        self.entered = False
        self.drop_time = None
        if types_in_list:
            self.window.change_property(d.intern_atom("XdndTypeList"), Xatom.ATOM, 32,
                                        [d.intern_atom(t) for t in ("text/uri-list", "text/plain", "STRING",
                                                                    "UTF8_STRING")])


class DragSources:
    """Drag sources on one connection, driven by one loop of X events and timers: each answers
    the window's requests as its `answer` says, while the caller goes on."""

    def __init__(self, d, target, rng):
        self.d, self.target, self.rng = d, target, rng
        self.timers = []
        self.order = 0
        self.sources = {}
        self.incr = {}  # (requestor, property) -> (requestor, chunks still to write; None: it stops)
        self.received = []  # (source window, "status" or "finished", data.l) as they came
        self.requests = []  # (source, SelectionRequest) as they came
        self.clock = d.intern_atom("_X_CLIENT_TIME")
        self.stamps = []  # the X server's times, as server_time() asked for them
        self.selection = d.intern_atom("XdndSelection")
        self.incr_atom = d.intern_atom("INCR")
        self.status = d.intern_atom("XdndStatus")
        self.finished = d.intern_atom("XdndFinished")
        # The errors of requests to windows that are gone are part of the game.
        d.set_error_handler(lambda *_: None)

    def add(self, *args, **kwargs):
        source = Source(self.d, *args, **kwargs)
        self.sources[source.window.id] = source
        return source

    def later(self, seconds, action):
        import heapq
        self.order += 1
        heapq.heappush(self.timers, (time.monotonic() + seconds, self.order, action))

    def run(self, seconds, until=None):
        """Handles events and timers for `seconds`, or until until() holds; returns whether it did."""
        import heapq
        deadline = time.monotonic() + seconds
        while True:
            now = time.monotonic()
            while self.timers and self.timers[0][0] <= now:
                heapq.heappop(self.timers)[2]()
            while self.d.pending_events():
                self.handle(self.d.next_event())
            if until is not None and until():
                return True
            if now >= deadline:
                return False
            self.d.flush()
            time.sleep(0.001)

    def handle(self, event):
        if event.type == X.SelectionRequest and event.selection == self.selection:
            source = self.sources.get(event.owner.id)
            if source is not None:
                self.requests.append((source, event))
                self.answer(source, event)
        elif event.type == X.PropertyNotify and event.atom == self.clock:
            self.stamps.append(event.time)
        elif event.type == X.PropertyNotify and event.state == X.PropertyDelete:
            self.next_chunk(event.window, event.atom)
        elif event.type == X.ClientMessage and event.client_type in (self.status, self.finished):
            kind = "status" if event.client_type == self.status else "finished"
            self.received.append((event.window.id, kind, event.data[1]))

    def message(self, source, name, values=()):
        client_message(self.d, self.target, name, [source.window.id, *values])

    def enter(self, source):
        if source.alive and not source.entered:
            source.window.set_selection_owner(self.selection, X.CurrentTime)
        source.entered = True
        xdnd_enter(self.d, self.target, source.window.id, source.types_in_list)

    def server_time(self, source):
        """The X server's time now, as a real drag source takes its time stamps from events."""
        source.window.change_attributes(event_mask=X.PropertyChangeMask)
        source.window.change_property(self.clock, Xatom.INTEGER, 32, [0], X.PropModeAppend)
        seen = len(self.stamps)
        if not self.run(10, lambda: len(self.stamps) > seen):
            sys.exit("x_client.py: no time from the X server")
        return self.stamps[-1]

    def drop(self, source, stamp):
        source.drop_time = stamp
        self.message(source, "XdndDrop", [0, stamp])

    def notify(self, request, prop, target=None, time_stamp=None):
        notify = protocol.event.SelectionNotify(
            time=request.time if time_stamp is None else time_stamp, requestor=request.requestor,
            selection=request.selection, target=request.target if target is None else target, property=prop)
        request.requestor.send_event(notify)

    def serve(self, request, data):
        request.requestor.change_property(request.property, request.target, 8, data)
        self.notify(request, request.property)

    def serve_incr(self, request, data, stops):
        chunks = [data[i:i + 4096] for i in range(0, len(data), 4096)] + [b""]
        if stops:
            chunks = chunks[:self.rng.randint(0, len(chunks) - 1)] + [None]
        request.requestor.change_attributes(event_mask=X.PropertyChangeMask)
        self.incr[(request.requestor.id, request.property)] = (request.requestor, chunks)
        request.requestor.change_property(request.property, self.incr_atom, 32, [len(data)])
        self.notify(request, request.property)

    def next_chunk(self, window, prop):
        transfer = self.incr.get((window.id, prop))
        if transfer is None:
            return
        requestor, chunks = transfer
        chunk = chunks.pop(0)
        if chunk is None or not chunks:
            del self.incr[(window.id, prop)]
        if chunk is not None:
            requestor.change_property(prop, self.d.intern_atom("text/uri-list"), 8, chunk)

    def answer(self, source, request):
        kind, rng = source.answer, self.rng
        if source.strict and (request.time != source.drop_time or request.requestor.id != self.target):
            kind = "refuse-as-qt"
        if kind == "right":
            self.serve(request, source.data)
        elif kind == "twice":
            self.serve(request, source.data)
            self.later(rng.uniform(0, 0.3), lambda: self.serve(request, source.data))
        elif kind == "late":
            self.later(rng.uniform(0.02, 0.6), lambda: self.serve(request, source.data))
        elif kind == "refuse":
            self.notify(request, X.NONE)
        elif kind == "refuse-as-qt":
            # Qt's refusal names no target either.
            self.notify(request, X.NONE, target=X.NONE)
        elif kind in ("incr", "incr-stops"):
            self.serve_incr(request, source.data, kind == "incr-stops")
        elif kind == "incr-twice":
            # The transfer begun again, into the same property, while it runs.
            self.serve_incr(request, source.data, False)
            self.later(rng.uniform(0, 0.05), lambda: self.serve_incr(request, source.data, False))
        elif kind == "stale-first":
            # An answer to an earlier request (another time stamp) before this one's.
            stale = request.time - 1 if request.time else 1
            request.requestor.change_property(request.property, request.target, 8, b"file:///stale.png\r\n")
            self.notify(request, request.property, time_stamp=stale)
            self.later(rng.uniform(0, 0.1), lambda: self.serve(request, source.data))
        elif kind == "not-a-list":
            request.requestor.change_property(request.property, request.target, 32, [1, 2, 3])
            self.notify(request, request.property)
        elif kind == "vanish":
            self.destroy(source)
        elif kind == "leave-first":
            self.message(source, "XdndLeave")
            self.serve(request, source.data)

    def destroy(self, source):
        # Not by window.destroy(), which would hand the window's id to the next window made:
        # the window's answers to this source must not reach the next one.
        if source.alive:
            protocol.request.DestroyWindow(display=self.d.display, window=source.window)
            source.alive = False

    def answers_to(self, source, kind):
        return [data for window, k, data in self.received if window == source.window.id and k == kind]


def drop(x, y, how, entries):
    d = display.Display()
    target = drop_window(d, x, y)
    sources = DragSources(d, target, random.Random(0))
    answer = {"none": "right", "after-drop": "right", "before-data": "leave-first", "no-data": "never"}.get(how, how)
    source = sources.add("drop", answer, b"".join(os.fsencode(entry) + b"\r\n" for entry in entries), strict=True)
    d.sync()
    sources.enter(source)
    xdnd_position(d, target, source.window.id, x, y)
    if not sources.run(10, lambda: sources.answers_to(source, "status")):
        sys.exit("x_client.py: the window did not answer XdndPosition")
    sources.drop(source, sources.server_time(source))
    if how == "after-drop":
        sources.run(0.002)
        sources.message(source, "XdndLeave")
    if not sources.run(15, lambda: sources.answers_to(source, "finished")):
        print("no finish", flush=True)
        return
    finished = sources.answers_to(source, "finished")[0]
    # An answer still to come (the second of "twice") comes before the source ends.
    sources.run(2, lambda: not sources.timers)
    print("finished %x %s" % (finished[1], d.get_atom_name(finished[2]) if finished[2] else "None"), flush=True)


# --- drop-chaos: several drag sources at once, every message in any order -----------------

def chaos_data(rng, seed, name):
    """A list of URIs of files that do not exist, sometimes long, sometimes with bytes that are
    no UTF-8 and lines that are no URIs."""
    lines = [b"file:///nonexistent-%d/%s-%d.png" % (seed, name.encode(), i) for i in range(rng.randint(1, 4))]
    if rng.random() < 0.3:
        lines += [b"file:///nonexistent-%d/%s" % (seed, b"x" * 200) for _ in range(rng.randint(50, 300))]
    if rng.random() < 0.3:
        lines.append(bytes(rng.randrange(1, 256) for _ in range(rng.randint(1, 40))).replace(b"\n", b"?"))
    return b"".join(line + b"\r\n" for line in lines)


def drop_chaos(x, y, seed, check_file):
    rng = random.Random(seed)
    d = display.Display()
    target = drop_window(d, x, y)
    sources = DragSources(d, target, rng)
    played = [sources.add(name, rng.choice(ANSWERS), chaos_data(rng, seed, name), rng.random() < 0.3)
              for name in "ABC"[:rng.randint(2, 3)]]
    d.sync()
    steps = [f"{s.name}={s.answer}" for s in played]
    clock = sources.server_time(played[0])
    actions = ("enter",) * 3 + ("position",) * 4 + ("drop",) * 3 + ("leave",) * 2 + ("own", "destroy", "wait")
    for _ in range(rng.randint(6, 40)):
        source = rng.choice(played)
        action = rng.choice(actions)
        if action == "enter":
            sources.enter(source)
        elif action == "position":
            xdnd_position(d, target, source.window.id, x + rng.randint(-5, 5), y + rng.randint(-5, 5))
        elif action == "drop":
            # A time stamp of its own, the last one again, or none (CurrentTime).
            clock += rng.choice((0, 7, 7, 7))
            stamp = rng.choice((clock, clock, X.CurrentTime))
            sources.drop(source, stamp)
            action += f"@{stamp}"
        elif action == "leave":
            sources.message(source, "XdndLeave")
        elif action == "own" and source.alive:
            source.window.set_selection_owner(sources.selection, X.CurrentTime)
        elif action == "destroy":
            sources.destroy(source)
        elif action == "wait":
            sources.run(rng.uniform(0, 0.3))
        steps.append(f"{source.name}:{action}")
        sources.run(rng.choice((0, 0, 0.002, 0.02)))
    failure = check_after_chaos(d, sources, x, y, check_file)
    if failure:
        print(f"failed {seed}: {failure}; sequence: {' '.join(steps)}", flush=True)
    else:
        print("ok", flush=True)


def check_after_chaos(d, sources, x, y, check_file):
    """A new, well-formed drag source of check_file: what went wrong with its drag, or None."""
    fresh = sources.add("new", "right", os.fsencode("file://" + check_file) + b"\r\n", strict=True)
    sources.enter(fresh)
    # Limits far above what it takes (milliseconds; a drop still waiting for its data gives up
    # after 5 s), which only a window that stopped taking drops reaches.
    accept_by = time.monotonic() + 20
    while True:
        seen = len(sources.answers_to(fresh, "status"))
        xdnd_position(d, sources.target, fresh.window.id, x, y)
        if not sources.run(10, lambda: len(sources.answers_to(fresh, "status")) > seen):
            return "a new drag source got no XdndStatus within 10 s"
        if sources.answers_to(fresh, "status")[-1][1] & 1:
            break
        if time.monotonic() > accept_by:
            return "the window refused a new drag source for 20 s"
        sources.run(0.05)
    sources.drop(fresh, sources.server_time(fresh))
    if not sources.run(20, lambda: sources.answers_to(fresh, "finished")):
        return "the drop of a new drag source got no XdndFinished within 20 s"
    if sources.answers_to(fresh, "finished")[0][1] & 1 == 0:
        return "the window refused the drop of a new drag source"
    return None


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
    elif command == "drop-chaos":
        drop_chaos(int(args[0]), int(args[1]), int(args[2]), args[3])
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
