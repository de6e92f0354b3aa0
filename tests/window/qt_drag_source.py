#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A Qt 5 drag source of files (Debian's python3-pyqt5), as KDE's file manager and every other
Qt program drag them: QDrag with the files' URLs (QUrl.fromLocalFile), offering copy, move and
link, on whatever platform Qt is started for (xcb on X11; wayland with QT_QPA_PLATFORM=wayland).

  qt_drag_source.py --at X Y FILE...
      on X11 (DISPLAY): drags FILE... onto screen point X Y as a person does, through xdotool:
      the pointer is pressed on the source's window, moved over the target in steps, rested
      there and released. Prints what the drag ended with ("end copy", "end ignore", ...),
      or "no end" when it did not end within 30 s. Exit status 0 when the drag was carried
      out, 3 when xdotool or PyQt5 is missing, 4 when the drag source did not start.
  qt_drag_source.py
      the drag source alone, for a driver of its own (a Wayland compositor's pointer, say).
      Reads commands on stdin, one a line:
        files JSON        the paths (a JSON list of strings) that the next drag carries
      Writes on stdout, one a line:
        ready W H         its window is on the screen, its drag area W by H pixels
        pointer X Y       the pointer came or moved over the drag area, at X Y inside it
        begin             a drag started (button 1 held and the pointer moved)
        end ACTION        the drag ended: copy, move, link or ignore (not taken); Qt
                          ends it at the drop, before the target has asked for the data
        served            the target was handed the list of the drop (text/uri-list)
      Ends when stdin closes. The drag area is painted magenta (#ff00ff), so that a driver can
      find it on the screen; on X11 the window stands at the screen's top left.
"""

import json
import os
import subprocess
import sys
import time

HERE = os.path.abspath(__file__)


def say(*words):
    print(*words, flush=True)


def serve():
    from PyQt5.QtCore import QMimeData, QSocketNotifier, Qt, QTimer, QUrl
    from PyQt5.QtGui import QDrag
    from PyQt5.QtWidgets import QApplication, QWidget

    actions = {Qt.CopyAction: "copy", Qt.MoveAction: "move", Qt.LinkAction: "link", Qt.IgnoreAction: "ignore"}

    class Files(QMimeData):
        """The drag's data, which says when Qt hands the list to the target: once Qt has
        written it for the target's request and the request's answer has gone out."""

        def retrieveData(self, mime_type, kind):
            if mime_type == "text/uri-list":
                QTimer.singleShot(0, served)
            return super().retrieveData(mime_type, kind)

    def served():
        QApplication.sync()
        say("served")

    class DragArea(QWidget):
        def __init__(self):
            super().__init__()
            self.files = []
            self.pressed_at = None
            self.setWindowTitle("qt-drag-source")
            self.setStyleSheet("background-color: #ff00ff;")
            self.setAutoFillBackground(True)
            self.setMouseTracking(True)
            self.resize(320, 240)
            self.shown = False

        def showEvent(self, event):
            super().showEvent(event)
            if not self.shown:
                self.shown = True
                say("ready", self.width(), self.height())

        def enterEvent(self, event):
            say("pointer", int(event.localPos().x()), int(event.localPos().y()))

        def mousePressEvent(self, event):
            if event.button() == Qt.LeftButton:
                self.pressed_at = event.pos()

        def mouseReleaseEvent(self, event):
            self.pressed_at = None

        def mouseMoveEvent(self, event):
            if self.pressed_at is None or not event.buttons() & Qt.LeftButton:
                say("pointer", event.pos().x(), event.pos().y())
                return
            if (event.pos() - self.pressed_at).manhattanLength() < QApplication.startDragDistance():
                return
            self.pressed_at = None
            data = Files()
            data.setUrls([QUrl.fromLocalFile(path) for path in self.files])
            drag = QDrag(self)
            drag.setMimeData(data)
            say("begin")
            # As file managers offer a drag of files: copied, moved or linked, as the target says.
            done = drag.exec_(Qt.CopyAction | Qt.MoveAction | Qt.LinkAction, Qt.CopyAction)
            say("end", actions.get(done, str(int(done))))

    app = QApplication(sys.argv[:1])
    area = DragArea()
    area.move(0, 0)

    def command():
        line = sys.stdin.readline()
        if not line:
            app.quit()
            return
        word, _, rest = line.partition(" ")
        if word == "files":
            area.files = json.loads(rest)

    reader = QSocketNotifier(sys.stdin.fileno(), QSocketNotifier.Read)
    reader.activated.connect(command)
    area.show()
    app.exec_()


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout


def drag_on_x11(x, y, files):
    try:
        import PyQt5  # noqa: F401
        subprocess.run(["xdotool", "version"], capture_output=True, check=True)
    except (ImportError, OSError, subprocess.CalledProcessError):
        print("qt_drag_source.py: needs python3-pyqt5 and xdotool", file=sys.stderr)
        return 3
    source = subprocess.Popen([sys.executable, HERE], env=dict(os.environ, QT_QPA_PLATFORM="xcb"),
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8")
    try:
        source.stdin.write("files " + json.dumps([os.path.abspath(f) for f in files]) + "\n")
        source.stdin.flush()
        if not source.stdout.readline().startswith("ready"):
            print("qt_drag_source.py: the drag source did not start", file=sys.stderr)
            return 4
        window = None
        for _ in range(100):
            found = xdotool("search", "--onlyvisible", "--name", "^qt-drag-source$").split()
            if found:
                window = found[0]
                break
            time.sleep(0.1)
        if window is None:
            print("qt_drag_source.py: the drag source's window did not appear", file=sys.stderr)
            return 4
        shape = {k: int(v) for k, v in (line.split("=") for line in xdotool("getwindowgeometry", "--shell",
                                                                          window).split())}
        start_x, start_y = shape["X"] + shape["WIDTH"] // 2, shape["Y"] + shape["HEIGHT"] // 2
        xdotool("mousemove", start_x, start_y)
        time.sleep(0.2)
        xdotool("mousedown", 1)
        time.sleep(0.2)
        steps = 20
        for step in range(1, steps + 1):
            xdotool("mousemove", start_x + (x - start_x) * step // steps, start_y + (y - start_y) * step // steps)
            time.sleep(0.03)
        time.sleep(0.3)
        xdotool("mousemove", x + 1, y + 1)
        time.sleep(0.3)
        xdotool("mouseup", 1)
        lines = read_lines(source)
        end = wait_for_line(lines, lambda line: line.startswith("end"), 30)
        print(end or "no end", flush=True)
        # Qt serves the data after the drag has ended: the source lives on until it has, as a
        # file manager does.
        if end == "end copy":
            wait_for_line(lines, lambda line: line == "served", 10)
        return 0
    finally:
        source.stdin.close()
        try:
            source.wait(5)
        except subprocess.TimeoutExpired:
            source.kill()
            source.wait()
        source.stdout.close()


def read_lines(process):
    """The lines of the process's output, read on a thread of their own into a queue, so that a
    wait for one has its limit."""
    import queue
    import threading

    lines = queue.Queue()

    def read():
        for line in process.stdout:
            lines.put(line.strip())
        lines.put(None)

    threading.Thread(target=read, daemon=True).start()
    return lines


def wait_for_line(lines, accept, seconds):
    """The first line from the queue for which accept(line) holds, within `seconds`."""
    import queue

    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            line = lines.get(timeout=deadline - time.monotonic())
        except queue.Empty:
            break
        if line is None:
            return None
        if accept(line):
            return line
    return None


def main():
    args = sys.argv[1:]
    if not args:
        serve()
        return 0
    if len(args) < 4 or args[0] != "--at":
        sys.exit(__doc__)
    return drag_on_x11(int(args[1]), int(args[2]), args[3:])


if __name__ == "__main__":
    sys.exit(main())
