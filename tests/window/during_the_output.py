# SPDX-License-Identifier: MIT
"""The real tessolan program while its output command runs, on an X server of its own: the
window closed as a window manager's close button does while the save dialog is open, and
files dropped onto the window while the dialog is open.

usage: during_the_output.py TESSOLAN_PROGRAM SHARED_DIR
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_session import Session, exit_unless_drag_tools  # noqa: E402

PROGRAM = SHARED_DIR = None
X_CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "x_client.py")

TV = ".frame_bottom.tv"
SAVE_BUTTON = ".frame_top.save_button"
TITLE_LABEL = ".frame_title.title_label"
DIALOG = ".__tk_filedialog"

ADDED = "ファイルを追加しました。"
WRITTEN = "MIDIファイルの出力が完了しました。"


class DuringTheOutput(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="tessolan-output-")
        self.addCleanup(self.folder.cleanup)
        self.pictures = []
        for name, colour in (("first.png", (200, 0, 0)), ("second.png", (0, 200, 0))):
            self.pictures.append(os.path.join(self.folder.name, name))
            Image.new("RGB", (16, 16), colour).save(self.pictures[-1])

    def start(self):
        session = Session(PROGRAM, self.folder.name, SHARED_DIR)
        self.addCleanup(session.__exit__)
        session.drop([self.pictures[0]])
        self.wait_for_count(session, 1)
        return session

    def wait_for_count(self, s, count):
        s.wait_for(lambda: s.tcl("set", "file_num_msg") == f"{count:02d}/32[ファイル]", f"{count} registered")
        s.idle()

    def x_client(self, s, *args):
        return subprocess.run(["/usr/bin/python3", X_CLIENT, *map(str, args)], env=s.env, check=True,
                              capture_output=True, text=True, timeout=30).stdout.strip()

    def open_dialog(self, s):
        s.click(SAVE_BUTTON)
        s.wait_for(lambda: s.tcl("winfo", "exists", DIALOG) == "1" and s.tcl("winfo", "ismapped", DIALOG) == "1",
                   "the save dialog")
        s.xdotool("mousemove", *s.widget_centre(DIALOG))
        time.sleep(0.2)

    def cancel_dialog(self, s):
        s.key("Escape")
        s.wait_for(lambda: s.tcl("winfo", "ismapped", DIALOG) == "0", "the dialog to close")

    def write_file(self, s, name):
        s.type_text(name)
        s.key("Return")
        s.wait_for(lambda: s.tcl("set", "msg") != "", "the output to end")

    def test_closing_the_window_while_the_dialog_is_open_ends_the_program(self):
        # The dialogs answered before, and whether one is open when the window is closed.
        for before, open_at_close in (([], False), ([], True), (["cancel"], True), (["write"], True),
                                      (["cancel", "cancel"], True)):
            with self.subTest(before=before, open_at_close=open_at_close):
                s = self.start()
                for step in before:
                    self.open_dialog(s)
                    if step == "cancel":
                        self.cancel_dialog(s)
                    else:
                        self.write_file(s, "earlier")
                if open_at_close:
                    self.open_dialog(s)
                self.x_client(s, "close", s.tcl("wm", "frame", "."))
                self.assertEqual(s.wait_for_end(timeout=5), 0, "the program did not end at once")

    def test_a_drop_while_the_dialog_is_open_changes_nothing(self):
        for answer in ("cancel", "write"):
            with self.subTest(answer=answer):
                s = self.start()
                over_the_title = s.widget_centre(TITLE_LABEL)
                self.assertEqual(self.x_client(s, "drop-status", *over_the_title),
                                 "accepted")
                self.open_dialog(s)
                self.assertEqual(self.x_client(s, "drop-status", *over_the_title),
                                 "refused", "the drag source is not told that the window takes nothing now")
                s.drop([self.pictures[1]], at=over_the_title)
                s.idle()
                self.assertEqual(s.tcl("set", "file_num_msg"), "01/32[ファイル]")
                self.assertEqual(s.tcl("set", "msg"), "")
                s.xdotool("mousemove", *s.widget_centre(DIALOG))
                time.sleep(0.2)
                if answer == "cancel":
                    self.cancel_dialog(s)
                    s.idle()
                    self.assertEqual(s.tcl("set", "msg"), "", "a cancelled output leaves the status line empty")
                else:
                    self.write_file(s, "upload")
                    self.assertEqual(s.tcl("set", "msg"), WRITTEN)
                self.assertEqual(s.tcl("set", "file_num_msg"), "01/32[ファイル]")
                self.assertEqual(s.tcl_list(TV, "item", "Item_01", "-values"), ["01"])

                # Once the output has ended, drops are taken again.
                self.assertEqual(self.x_client(s, "drop-status", *over_the_title),
                                 "accepted")
                s.drop([self.pictures[1]], at=over_the_title)
                self.wait_for_count(s, 2)
                self.assertEqual(s.tcl("set", "msg"), ADDED)
                s.close()


if __name__ == "__main__":
    PROGRAM, SHARED_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    exit_unless_drag_tools(SHARED_DIR)
    unittest.main(argv=sys.argv[:1])
