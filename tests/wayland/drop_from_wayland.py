#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Files dragged from a Wayland program onto the real tessolan window, on the desktop that
Debian installs by default: GNOME's compositor, mutter, headless with a virtual monitor, the
window on XWayland, the drag source a Wayland-native GTK 3 program, then a Wayland-native Qt 5
program (tests/window/qt_drag_source.py), the pointer moved and pressed through mutter's
remote desktop interface. mutter carries the drag across to the
window as XDND, its own way, in its own order of messages.

Three pictures and a text file are dropped, then one more picture; the counter, the status
line and the console lines are checked after each drop. Every XDND message and selection
event of the drag is printed (xdnd_observer.py), and the time each part took.

usage: drop_from_wayland.py TESSOLAN_PROGRAM ARTIFACT_DIR

Ends with status 77 (skipped), saying why, when mutter or what the test needs is missing or
mutter cannot start on this machine. With TESSOLAN_WAYLAND_TEST=required in the environment
(CI) that is a failure instead. On a failure, ARTIFACT_DIR receives a screenshot of the monitor.
"""

import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "window"))
from gui_session import Session, end_process  # noqa: E402

PYTHON = "/usr/bin/python3"
MONITOR = (1600, 1200)
# The drag source's drag area is painted in it (wayland_drag_source.py), to be found on the screen.
SOURCE_COLOUR = (255, 0, 255)
# What GTK draws around the drag source's area at most: its title bar and shadow.
SOURCE_FRAME = 80
# Time for the whole run in mutter, start-up included; ctest's own limit is above it.
RUN_TIMEOUT = 200

UNSUPPORTED = "対応外のファイルです。BMP, JPEG, PNG 以外は読み込めません。"
ADDED = "ファイルを追加しました。"


# --- outside mutter: prerequisites, the run and its clean-up -----------------------------

def missing_prerequisite():
    for program in ("mutter", "Xwayland", "dbus-run-session", "pipewire", "wireplumber", "gst-launch-1.0"):
        if shutil.which(program, path="/usr/bin:/bin") is None:
            return f"{program} is not installed (scripts/install-deps --test installs it)"
    checked = subprocess.run([PYTHON, "-c", "import gi; gi.require_version('Gtk', '3.0'); "
                              "from gi.repository import Gtk; import Xlib.ext.record; import PIL"],
                             capture_output=True, text=True)
    if checked.returncode != 0:
        return "python3-gi, gir1.2-gtk-3.0, python3-xlib or python3-pil is missing: " + checked.stderr.strip()
    checked = subprocess.run([PYTHON, "-c", "import PyQt5.QtWidgets"], capture_output=True, text=True)
    if checked.returncode != 0:
        return "python3-pyqt5 is missing: " + checked.stderr.strip()
    import glob
    if not glob.glob("/usr/lib/*/qt5/plugins/platforms/libqwayland-generic.so"):
        return "Qt's Wayland platform plug-in (qtwayland5) is not installed"
    return None


def skip(reason):
    if os.environ.get("TESSOLAN_WAYLAND_TEST") == "required":
        print("failed: the test must run here, but " + reason)
        sys.exit(1)
    print("skipped: " + reason)
    sys.exit(77)


def main(program, artifacts):
    # A stop from outside (ctest's, say) still stops mutter and everything in it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    reason = missing_prerequisite()
    if reason:
        skip(reason)
    from gnome_session import MutterDidNotStart, run_in_mutter

    folder = tempfile.mkdtemp(prefix="tessolan-wayland-")
    started = time.monotonic()
    try:
        try:
            status = run_in_mutter([PYTHON, os.path.abspath(__file__), "--inside", os.path.abspath(program), folder,
                                    os.path.abspath(artifacts)],
                                   folder, RUN_TIMEOUT, monitor="%dx%d" % MONITOR)
        except MutterDidNotStart as error:
            skip(f"mutter cannot run here: {error}")
        except TimeoutError as error:
            print(f"failed: {error}")
            status = 1
        report = os.path.join(folder, "test.log")
        if os.path.exists(report):
            with open(report, encoding="utf-8", errors="replace") as log:
                sys.stdout.write(log.read())
        if status != 0:
            for name in ("mutter.log", "pipewire.log", "wireplumber.log"):
                path = os.path.join(folder, name)
                if os.path.exists(path):
                    with open(path, encoding="utf-8", errors="replace") as log:
                        print(f"--- {name} (last lines)\n" + "".join(log.readlines()[-25:]))
        print(f"the whole run, mutter's start and end included: {time.monotonic() - started:.1f} s")
        return 0 if status == 0 else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# --- inside mutter: the desktop and the drops ---------------------------------------------

def file_uri(path):
    return "file://" + urllib.parse.quote(path, safe="/")


class LineReader:
    """The stdout lines of a helper process, read on a thread of their own, so that a test can
    wait for a line with a time limit; `seen` keeps every line taken so far."""

    def __init__(self, process):
        self.process = process
        self.lines = queue.Queue()
        self.seen = []
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def wait_for(self, test, what, timeout):
        """The first line from now on for which test(line) holds."""
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError(f"timed out waiting for {what}")
            try:
                line = self.lines.get(timeout=remaining)
            except queue.Empty:
                continue
            self.seen.append(line)
            if test(line):
                return line

    def close(self):
        """After the process has ended: the rest of its output read, the pipe closed."""
        self._thread.join(timeout=5)
        self.process.stdout.close()

    def drain(self):
        while True:
            try:
                self.seen.append(self.lines.get_nowait())
            except queue.Empty:
                return self.seen


def helper(command, env=None):
    process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                               encoding="utf-8")
    return process, LineReader(process)


def stop(process, reader=None):
    """Ends a helper: one that reads commands by the end of its input, any other by SIGTERM;
    by SIGKILL when it is still there after 5 s. Then closes the reader of its output."""
    if process.stdin is not None:
        process.stdin.close()
    else:
        process.terminate()
    end_process(process, 5)
    if reader is not None:
        reader.close()


class DropFromWayland(unittest.TestCase):
    """The drops from a Wayland-native GTK 3 program."""
    program = folder = artifacts = None
    source_command = [PYTHON, os.path.join(HERE, "wayland_drag_source.py")]
    source_environment = {"GDK_BACKEND": "wayland"}

    @staticmethod
    def carry(paths):
        """The drag source's command that makes its next drag carry these files."""
        return "uris " + " ".join(file_uri(path) for path in paths)

    def setUp(self):
        from gnome_session import Pointer, start_pipewire

        self.timings = []
        mark = time.monotonic()
        for process in start_pipewire(self.folder):
            self.addCleanup(stop, process)
        self.pointer = Pointer()
        self.timings.append(("PipeWire, WirePlumber and the remote desktop session", time.monotonic() - mark))

        self.pictures = os.path.join(self.folder, "pictures")
        os.makedirs(self.pictures, exist_ok=True)
        self.files = make_fixtures(self.pictures)

        self.observer, self.xdnd = helper([PYTHON, os.path.join(HERE, "xdnd_observer.py")])
        self.addCleanup(stop, self.observer, self.xdnd)
        self.xdnd.wait_for(lambda line: line.endswith(" ready"), "the XDND observer", 20)

        mark = time.monotonic()
        self.session = self.start_tessolan()
        self.timings.append(("the XDND observer and tessolan's window", time.monotonic() - mark))

        # The drag source comes last, so that it stands above the window, wherever mutter
        # puts the two (mutter 48 centres both).
        self.source, self.source_says = helper(self.source_command, env=dict(os.environ, **self.source_environment))
        self.addCleanup(stop, self.source, self.source_says)
        ready = self.source_says.wait_for(lambda line: line.startswith("ready"), "the drag source's window", 30)
        self.source_size = tuple(int(v) for v in ready.split()[1:3])
        self.source_origin = self.find_source()
        self.timings.append(("the drag source's window, found", time.monotonic() - mark))

    def start_tessolan(self):
        """The program on XWayland. Once in a CI run on Debian 13 it did not answer Tk's send
        for 20 s, which no run since has repeated: what the X server then held is printed,
        and the program is started once more."""
        display_env = {name: os.environ[name] for name in ("DISPLAY", "XAUTHORITY")}
        for attempt in (1, 2):
            try:
                session = Session(self.program, self.pictures, "", display_env=display_env)
            except TimeoutError as error:
                print(f"tessolan, start {attempt}: {error}\n{x_server_state()}")
                if attempt == 2:
                    raise
                continue
            self.addCleanup(session.__exit__)
            return session

    def find_source(self):
        """Where the drag source's window lies, which a Wayland client cannot know: its drag
        area, in a colour of its own, is looked for in a frame of the screen cast; the pointer
        then checks it, as the window says where inside it the pointer came."""
        sw, sh = self.source_size
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            shot = os.path.join(self.folder, "locate.png")
            if os.path.exists(shot):
                os.remove(shot)
            try:
                self.pointer.screenshot(shot)
            except subprocess.SubprocessError:
                continue  # no frame in time: the next try
            box = box_of_colour(shot, SOURCE_COLOUR) if os.path.exists(shot) else None
            if box is None or (box[2] - box[0], box[3] - box[1]) != (sw, sh):
                time.sleep(0.2)
                continue
            centre = box[0] + sw // 2, box[1] + sh // 2
            self.source_says.drain()
            self.pointer.move(*centre)
            try:
                if self.source_origin_at(*centre, 2.0) == box[:2]:
                    return box[:2]
            except TimeoutError:
                pass
        self.fail("the drag source's window was not found on the monitor")

    def source_origin_at(self, x, y, timeout):
        line = self.source_says.wait_for(lambda line: line.startswith("pointer"), "the drag source's pointer", timeout)
        local_x, local_y = (int(v) for v in line.split()[1:3])
        return x - local_x, y - local_y

    def window_box(self):
        s = self.session
        return tuple(int(s.tcl("winfo", what, ".")) for what in ("rootx", "rooty", "width", "height"))

    def drop_point(self):
        """A point of the tessolan window that the drag source's window does not cover, its
        title bar and shadow included."""
        left, top, width, height = self.window_box()
        sx, sy = self.source_origin
        sw, sh = self.source_size
        margin = SOURCE_FRAME
        for fy in (0.5, 0.3, 0.7, 0.15, 0.85):
            for fx in (0.5, 0.25, 0.75, 0.1, 0.9):
                x, y = left + int(width * fx), top + int(height * fy)
                if not (sx - margin <= x < sx + sw + margin and sy - margin <= y < sy + sh + margin):
                    return x, y
        self.fail("the drag source's window covers the tessolan window")

    def drag(self, paths):
        """Presses the pointer on the drag source, moves it onto the tessolan window, waits
        there until the window accepts, and releases. Returns the XDND lines of the drag."""
        self.source.stdin.write(self.carry(paths) + "\n")
        self.source.stdin.flush()
        self.xdnd.drain()
        first = len(self.xdnd.seen)
        start_x = self.source_origin[0] + self.source_size[0] // 2
        start_y = self.source_origin[1] + self.source_size[1] // 2
        target_x, target_y = self.drop_point()
        self.pointer.move(start_x, start_y)
        self.pointer.button(True)
        steps = 30
        for step in range(1, steps + 1):
            self.pointer.move(start_x + (target_x - start_x) * step / steps,
                              start_y + (target_y - start_y) * step / steps)
            time.sleep(0.02)
        self.source_says.wait_for(lambda line: line == "begin", "the drag to begin", 10)
        # mutter sends XdndPosition as the pointer moves: small moves until the window has
        # said that it takes the drop.
        deadline = time.monotonic() + 15
        nudge = 0
        while True:
            try:
                self.xdnd.wait_for(lambda line: " XdndStatus " in line and "accept=1" in line, "", 0.2)
                break
            except TimeoutError:
                if time.monotonic() > deadline:
                    self.fail("the tessolan window never accepted the drag (no XdndStatus accepting it)")
                nudge = 1 - nudge
                self.pointer.move(target_x + nudge, target_y)
        self.pointer.button(False)
        self.source_says.wait_for(lambda line: line.split()[0] in ("end", "failed"), "the drag to end", 30)
        # The window's answer to the drop, or the lack of one, comes soon after the data.
        try:
            self.xdnd.wait_for(lambda line: " XdndFinished " in line, "", 15)
        except TimeoutError:
            pass
        time.sleep(0.5)
        return self.xdnd.drain()[first:]

    def state(self):
        s = self.session
        return {"counter": s.tcl("set", "file_num_msg"), "msg": s.tcl("set", "msg")}

    def path_value(self, slot):
        cells = self.session.tcl_list(".frame_bottom.tv", "item", f"Item_{slot:02d}", "-values")
        return cells[1] if len(cells) > 1 else None

    def wait_for_counter(self, counter, timeout=15):
        try:
            self.session.wait_for(lambda: self.session.tcl("set", "file_num_msg") == counter,
                                  "the counter to read " + counter, timeout=timeout)
        except TimeoutError:
            pass
        self.session.idle()

    def report_drag(self, title, lines, seconds):
        """Prints the drag's XDND messages in order, in short: the runs of XdndPosition and
        XdndStatus counted, every message after the drop with its time since the drop."""
        order = order_of_messages(lines)
        print(f"--- {title}: {seconds:.2f} s from the press to the drop handled")
        print("    " + ", ".join(order))
        return order

    def assert_finished(self, order):
        """The window told the source once that it took the drop."""
        finished = [message.split(" +")[0] for message in order if message.startswith("XdndFinished")]
        self.assertEqual(finished, ["XdndFinished success=1"], order)

    def test_files_dropped_from_a_wayland_program(self):
        try:
            self.two_drops()
        except BaseException:
            print("--- every XDND message and selection event seen:")
            for line in self.xdnd.drain():
                print("    " + line)
            self.screenshot()
            raise

    def two_drops(self):
        wide, square, small, notes, more = self.files
        self.assertEqual(self.state(), {"counter": "00/32[ファイル]", "msg": ""})

        mark = time.monotonic()
        lines = self.drag([wide, square, small, notes])
        self.wait_for_counter("03/32[ファイル]")
        order = self.report_drag("the first drop (3 pictures and a text file)", lines, time.monotonic() - mark)
        self.assertEqual(self.state(), {"counter": "03/32[ファイル]", "msg": UNSUPPORTED},
                         "the first drop from the Wayland program")
        self.assert_finished(order)

        mark = time.monotonic()
        lines = self.drag([more])
        self.wait_for_counter("04/32[ファイル]")
        order = self.report_drag("the second drop (1 picture)", lines, time.monotonic() - mark)
        self.assertEqual(self.state(), {"counter": "04/32[ファイル]", "msg": ADDED},
                         "the second drop from the Wayland program")
        self.assert_finished(order)

        # The paths as they were, through percent-encoded URIs and mutter's bridge: a blank,
        # Japanese letters.
        self.assertEqual([self.path_value(slot) for slot in range(4)], [wide, square, small, more])

        console = self.session.close()[1:]
        self.assertEqual(console[:3], ["PNG", "JPEG", "BMP"], console)
        self.assertIn(notes, console[3], "the text file's error names it")
        self.assertEqual(console[4:], ["file_num = 3", "val_max = 600", "PNG", "file_num = 4", "val_max = 600"])

    def screenshot(self):
        if not self.artifacts:
            return
        shot = os.path.join(self.artifacts, "drop_from_wayland-failure.png")
        try:
            self.pointer.screenshot(shot)
            print("the monitor at the failure: " + shot)
        except (OSError, subprocess.SubprocessError) as error:
            print(f"no screenshot of the monitor: {error}")

    def tearDown(self):
        for title, seconds in self.timings:
            print(f"{title}: {seconds:.1f} s")


class DropFromQtOnWayland(DropFromWayland):
    """The same drops from a Wayland-native Qt 5 program (Qt's Wayland platform plug-in,
    Debian's qtwayland5), as KDE's file manager drags on a Wayland desktop."""
    source_command = [PYTHON, os.path.join(os.path.dirname(HERE), "window", "qt_drag_source.py")]
    source_environment = {"QT_QPA_PLATFORM": "wayland"}

    @staticmethod
    def carry(paths):
        return "files " + json.dumps(paths)


def order_of_messages(lines):
    """["XdndEnter", "XdndPosition/XdndStatus x12", "XdndDrop", "XdndLeave +5.6 ms", ...]
    from the observer's lines."""
    order, drop_time = [], None
    for line in lines:
        words = line.split()
        if len(words) < 2 or words[1] == "ready":
            continue
        at, name = float(words[0]), words[1]
        if name in ("XdndPosition", "XdndStatus") and drop_time is None:
            if order and order[-1][0] == "XdndPosition/XdndStatus":
                order[-1][1] += name == "XdndPosition"
            else:
                order.append(["XdndPosition/XdndStatus", 1])
            continue
        if name == "XdndDrop":
            drop_time = at
        text = name + "".join(" " + word for word in words[2:] if word.startswith(("success=", "accept=")))
        if drop_time is not None and name != "XdndDrop":
            text += f" +{at - drop_time:.1f} ms"
        order.append([text, None])
    return [text if count is None else f"{text} x{count}" for text, count in order]


def x_server_state():
    """What decides whether Tk's send reaches a program: the server's access control and host
    list, and the registry of Tk applications on the root window."""
    from Xlib import X, display

    try:
        server = display.Display()
        hosts = server.list_hosts()
        root = server.screen().root
        registry = root.get_full_property(server.intern_atom("InterpRegistry"), X.AnyPropertyType)
        names = registry.value.decode("utf-8", "replace").replace("\0", " | ") if registry else "none"
        return (f"X server {os.environ['DISPLAY']}: access control {'on' if hosts.mode else 'off'}, "
                f"hosts {[(host.family, bytes(host.name)) for host in hosts.hosts]}, Tk applications: {names}")
    except Exception as error:  # a diagnosis only; the test fails anyway
        return f"X server {os.environ.get('DISPLAY')}: not readable ({error!r})"


def box_of_colour(picture, colour):
    """(left, top, right, bottom) of the pixels of about that colour in a picture, or None."""
    from PIL import Image, ImageChops

    channels = Image.open(picture).convert("RGB").split()
    near = [channel.point(lambda v, want=want: 255 if abs(v - want) < 16 else 0)
            for channel, want in zip(channels, colour)]
    return ImageChops.multiply(ImageChops.multiply(near[0], near[1]), near[2]).getbbox()


def make_fixtures(folder):
    from PIL import Image

    wide = os.path.join(folder, "wide.png")
    Image.new("RGB", (200, 100), (200, 100, 50)).save(wide)
    square = os.path.join(folder, "square.jpg")
    Image.new("RGB", (64, 64), (0, 128, 255)).save(square, quality=95)
    small = os.path.join(folder, "small picture.bmp")
    Image.new("RGB", (40, 30), (10, 200, 10)).save(small)
    notes = os.path.join(folder, "notes.txt")
    with open(notes, "w", encoding="utf-8") as out:
        out.write("shopping list\n")
    more = os.path.join(folder, "夕焼け.png")
    Image.new("RGB", (64, 64), (0, 0, 255)).save(more)
    return wide, square, small, notes, more


def inside(program, folder, artifacts):
    """The test proper, as mutter's client command."""
    open(os.path.join(folder, "started"), "w").close()
    report = os.open(os.path.join(folder, "test.log"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.dup2(report, 1)
    os.dup2(report, 2)
    sys.stdout = os.fdopen(1, "w", buffering=1, encoding="utf-8")
    sys.stderr = sys.stdout
    # Imported before the test runner sets its own warning filters, under which GObject's
    # importer warns about itself.
    import gnome_session  # noqa: F401
    DropFromWayland.program, DropFromWayland.folder, DropFromWayland.artifacts = program, folder, artifacts
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--inside":
        sys.exit(inside(*sys.argv[2:]))
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
