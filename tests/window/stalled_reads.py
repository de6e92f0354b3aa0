# SPDX-License-Identifier: MIT
"""The real tessolan program with pictures on a file system whose reads stall, as a network
share that stops answering (stalling_file_system.py, through FUSE), on an X server of its own:
while a drop or an output waits for such a read, the window answers Tk's send and the drag
sources, and closing it ends the program; after 10 s the file is given up with its reason and
the other files go on. Each dropped file is opened once. The upload file is written in place
where no new file may be created and no space can be set aside.

usage: stalled_reads.py TESSOLAN_PROGRAM SHARED_DIR
Needs /dev/fuse and the right to mount through it, and python3-fusepy; skipped (77) without.
"""

import os
import random
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gui_session import Session, end_process, exit_unless_drag_tools  # noqa: E402

PROGRAM = SHARED_DIR = None
FILE_SYSTEM = os.path.join(HERE, "stalling_file_system.py")
X_CLIENT = os.path.join(HERE, "x_client.py")

TV = ".frame_bottom.tv"
SAVE_BUTTON = ".frame_top.save_button"
TITLE_LABEL = ".frame_title.title_label"
DIALOG = ".__tk_filedialog"
MESSAGE_BOX = ".__tk_filedialog.__tk__messagebox"

UNSUPPORTED = "対応外のファイルです。BMP, JPEG, PNG 以外は読み込めません。"
WRITTEN = "MIDIファイルの出力が完了しました。"
NOT_WRITTEN = "何らかの理由でMIDIファイルを出力できません。再度試して下さい。"
GIVEN_UP = "reading it did not finish within 10 s"


class StallingShare:
    """stalling_file_system.py serving `folder` at `mount_point` until stop()."""

    def __init__(self, folder, mount_point, open_log):
        self.mount_point = mount_point
        self.process = subprocess.Popen(["/usr/bin/python3", FILE_SYSTEM, folder, mount_point, open_log],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while not os.path.ismount(mount_point):
            if self.process.poll() is not None or time.monotonic() > deadline:
                error = self.stop()
                raise RuntimeError("the FUSE file system did not start: " + error)
            time.sleep(0.05)

    def stop(self):
        """Ends the file system at once: its stalled reads fail then, in whoever waits in them."""
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        subprocess.run(["fusermount", "-u", "-z", self.mount_point], stderr=subprocess.DEVNULL)
        if self.process.stderr.closed:
            return ""
        with self.process.stderr:
            return self.process.stderr.read().decode("utf-8", "replace")


def exit_unless_fuse():
    """Ends the script as skipped where this system cannot mount a FUSE file system."""
    reason = None
    if not os.path.exists("/dev/fuse"):
        reason = "/dev/fuse is absent (a container without FUSE)"
    elif subprocess.run(["/usr/bin/python3", "-c", "import fusepy"], capture_output=True).returncode != 0:
        reason = "python3-fusepy is not installed"
    else:
        with tempfile.TemporaryDirectory(prefix="tessolan-fuse-") as folder:
            os.mkdir(os.path.join(folder, "mount"))
            try:
                StallingShare(folder, os.path.join(folder, "mount"), os.path.join(folder, "log")).stop()
            except RuntimeError as error:
                reason = f"a FUSE file system cannot be mounted here ({error})"
    if reason:
        print("skipped: " + reason)
        sys.exit(77)


class StalledReads(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="tessolan-stalled-")
        self.addCleanup(self.folder.cleanup)
        self.shared = os.path.join(self.folder.name, "share")
        self.mounted = os.path.join(self.folder.name, "mounted")
        self.open_log = os.path.join(self.folder.name, "opens")
        os.mkdir(self.shared)
        os.mkdir(self.mounted)
        for name, colour in (("first.png", (200, 0, 0)), ("second.png", (0, 200, 0)), ("stalled.png", (0, 0, 200))):
            Image.new("RGB", (16, 16), colour).save(os.path.join(self.shared, name))
        # Noise, so that the file is well over the 4 KB that are answered before the stall.
        noise = random.Random(5)
        Image.frombytes("RGB", (120, 120), bytes(noise.randrange(256) for _ in range(120 * 120 * 3))).save(
            os.path.join(self.shared, "stalls-after-4k-noise.png"))
        self.stall("stalled.png")
        self.share = StallingShare(self.shared, self.mounted, self.open_log)
        self.addCleanup(self.share.stop)

    def stall(self, name, stalls=True):
        marker = os.path.join(self.shared, name + ".stall")
        if stalls:
            open(marker, "w").close()
        else:
            os.remove(marker)

    def on_share(self, name):
        return os.path.join(self.mounted, name)

    def opens(self):
        with open(self.open_log, encoding="utf-8") as log:
            return log.read().split()

    def start(self):
        s = Session(PROGRAM, self.folder.name, SHARED_DIR)
        self.addCleanup(s.__exit__)
        # The share goes first: a thread waiting in its read can be ended by nothing else.
        self.addCleanup(self.share.stop)
        return s

    def x_client(self, s, *args):
        return subprocess.run(["/usr/bin/python3", X_CLIENT, *map(str, args)], env=s.env, check=True,
                              capture_output=True, text=True, timeout=30).stdout.strip()

    def window_shown(self, s):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", r"Tessolan Ver\."], env=s.env,
                               capture_output=True, text=True)
        return found.stdout.strip() != ""

    def busy(self, s):
        return s.tcl(".", "cget", "-cursor") == "watch"

    def answers_while_busy(self, s, what):
        """Asks the window through Tk's send, again and again, until the busy cursor goes;
        answers the longest time an answer took and how long the window was busy."""
        s.wait_for(lambda: self.busy(s), "the busy cursor of " + what)
        began = time.monotonic()
        longest = 0
        answers = 0
        while True:
            asked = time.monotonic()
            still_busy = self.busy(s)
            longest = max(longest, time.monotonic() - asked)
            if not still_busy:
                break
            answers += 1
            self.assertLess(time.monotonic() - began, 100, what + " did not end")
            time.sleep(0.1)
        busy_for = time.monotonic() - began
        # A stalled read takes 10 s before it is given up: the window answered all along.
        self.assertGreater(answers, 20, "the window did not answer while " + what + " waited")
        print(f"{what}: busy {busy_for:.1f} s, {answers} answers to send, the longest {longest * 1000:.0f} ms",
              file=sys.stderr)
        return busy_for

    def point_at(self, s, widget):
        """Moves the pointer over a widget that has just been mapped, once Tk says it is there:
        the keys go where the pointer is on a display without a window manager."""
        def under_the_pointer():
            x, y = s.widget_centre(widget)
            s.xdotool("mousemove", x, y)
            return s.tcl("winfo", "containing", x, y).startswith(widget)
        s.wait_for(under_the_pointer, widget + " under the pointer")

    def write_upload_file(self, s, path):
        s.click(SAVE_BUTTON)
        s.wait_for(lambda: s.tcl("winfo", "exists", DIALOG) == "1" and s.tcl("winfo", "ismapped", DIALOG) == "1",
                   "the save dialog")
        self.point_at(s, DIALOG)
        s.type_text(path)
        s.wait_for(lambda: s.tcl(DIALOG + ".contents.f2.ent", "get") == path, "the name in the dialog")
        replaced = os.path.exists(path)
        s.key("Return")
        if replaced:
            s.wait_for(lambda: s.tcl("winfo", "exists", MESSAGE_BOX) == "1"
                       and s.tcl("winfo", "ismapped", MESSAGE_BOX) == "1", "the question whether to replace it")
            self.point_at(s, MESSAGE_BOX + ".yes")
            s.xdotool("click", 1)

    def test_a_stalled_read_is_given_up_and_the_window_stays_alive(self):
        s = self.start()
        dropped = ["first.png", "stalled.png", "stalls-after-4k-noise.png", "second.png"]
        s.drop([self.on_share(name) for name in dropped])
        s.wait_for(lambda: self.busy(s), "the busy cursor of the drop")
        over_the_title = s.widget_centre(TITLE_LABEL)
        self.assertEqual(self.x_client(s, "drop-status", *over_the_title), "refused",
                         "the drag source is not told that the window takes nothing now")
        # The reading of stalled.png stalls at once, that of the noise after its header.
        self.answers_while_busy(s, "the drop")
        self.assertEqual(s.tcl("set", "file_num_msg"), "02/32[ファイル]")
        self.assertEqual(s.tcl("set", "msg"), UNSUPPORTED)
        self.assertEqual(s.tcl_list(TV, "item", "Item_01", "-values"), ["01", self.on_share("second.png")])
        self.assertEqual(sorted(self.opens()), sorted(dropped), "each dropped file is opened once")

        # The output reads the registered files again; now the second one stalls.
        self.stall("second.png")
        upload = self.on_share("upload.mid")
        with open(os.path.join(self.shared, "upload.mid"), "wb") as old:
            old.write(b"old content")
        self.write_upload_file(s, upload)
        self.answers_while_busy(s, "the output")
        self.assertEqual(s.tcl("set", "msg"), NOT_WRITTEN)
        with open(upload, "rb") as unchanged:
            self.assertEqual(unchanged.read(), b"old content")

        # Where no file may be created and no space can be set aside, the file is written in
        # place, as the same output to a folder of this computer writes it.
        self.stall("second.png", False)
        here = os.path.join(self.folder.name, "here.mid")
        self.write_upload_file(s, here)
        s.wait_for(lambda: s.tcl("set", "msg") == WRITTEN, "the output here")
        self.write_upload_file(s, upload)
        s.wait_for(lambda: s.tcl("set", "msg") != "", "the output to the share")
        self.assertEqual(s.tcl("set", "msg"), WRITTEN)
        with open(here, "rb") as expected, open(os.path.join(self.shared, "upload.mid"), "rb") as written:
            self.assertEqual(written.read(), expected.read())

        # The threads left to the stalled reads end with the share; the program's end waits
        # for them.
        self.share.stop()
        lines = s.close()
        drop = lines.index("PNG")
        self.assertEqual(lines[drop:drop + 7], [
            "PNG",
            f"cannot read {self.on_share('stalled.png')}: {GIVEN_UP}",
            "PNG",
            f"cannot read {self.on_share('stalls-after-4k-noise.png')}: {GIVEN_UP}",
            "PNG",
            "file_num = 2",
            "val_max = 600",
        ])
        self.assertIn(f"cannot read {self.on_share('second.png')}: {GIVEN_UP}", lines)

    def test_closing_the_window_while_a_read_stalls_ends_the_program(self):
        s = self.start()
        s.drop([self.on_share("stalled.png")])
        s.wait_for(lambda: self.busy(s), "the busy cursor of the drop")
        self.x_client(s, "close", s.tcl("wm", "frame", "."))
        # The window goes at once. The process itself ends once the thread waiting in the
        # share's read does: no signal ends a read that a FUSE file system has taken and
        # never answers, and the kernel keeps the process until then.
        s.wait_for(lambda: not self.window_shown(s), "the window to go", timeout=5)
        self.share.stop()
        self.assertEqual(s.wait_for_end(timeout=10), 0)


if __name__ == "__main__":
    PROGRAM, SHARED_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    exit_unless_drag_tools(SHARED_DIR)
    exit_unless_fuse()
    unittest.main(argv=sys.argv[:1])
