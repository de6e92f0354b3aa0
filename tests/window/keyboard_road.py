# SPDX-License-Identifier: MIT
"""The road of one use by keyboard alone, with the real tessolan program on an X server of its
own: no pointer moves, no drag. The window gets the X focus as a window manager gives it; then
Ctrl+O and the open dialog, typed into, add pictures (several at once, a text file refused as
a drop refuses it, 40 files of which 32 fit), Cancel leaves all as it was, Tab and Shift+Tab
walk the focus, Ctrl+A and Delete remove, the Menu key's "全て削除" removes all, and Space on
the output button, a typed name and Return write the upload file, checked byte for byte as the
road with the pointer checks it.

usage: keyboard_road.py TESSOLAN_PROGRAM SHARED_DIR
"""

import os
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_session import Session  # noqa: E402
import road_of_one_use  # noqa: E402

from road_of_one_use import DIALOG, RMENU, SAVE_BUTTON, TV, UNSUPPORTED, WRITTEN  # noqa: E402

PROGRAM = None

CHECK_BUTTONS = [".frame_top.l_frame_chk.chkbox_isOutReset", ".frame_top.l_frame_chk.chkbox_isOutSetUI",
                 ".frame_top.l_frame_chk.chkbox_isDrawImage"]
TOO_MANY = "ファイル数が多すぎます。登録できるのは32ファイルまでです。"


class KeyboardRoad(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="tessolan-keys-")
        self.addCleanup(self.folder.cleanup)
        self.wide, self.square, self.notes, _ = road_of_one_use.make_fixtures(self.folder.name)
        self.many = os.path.join(self.folder.name, "many")
        os.mkdir(self.many)
        for number in range(40):
            Image.new("RGB", (8, 8), (number * 6, 0, 0)).save(os.path.join(self.many, f"p{number:02d}.png"))
        self.session = Session(PROGRAM, self.folder.name, "")
        self.addCleanup(self.session.__exit__)
        self.session.give_focus()

    # --- reading the window ---

    # The window read as the road with the pointer reads it.
    state = road_of_one_use.RoadOfOneUse.state
    path_value = road_of_one_use.RoadOfOneUse.path_value
    check_upload_file = road_of_one_use.RoadOfOneUse.check_upload_file

    def wait_for_focus(self, widget):
        self.session.wait_for(lambda: self.session.tcl("focus") == widget, "the focus on " + widget)

    def wait_for_counter(self, expected):
        self.session.wait_for(lambda: self.session.tcl("set", "file_num_msg") == expected,
                              "the counter to read " + expected)
        self.session.idle()

    def printed_since(self, count):
        return self.session.stdout().splitlines()[count:]

    def dialog_closed(self):
        """Tk keeps its file dialog, withdrawn, for the next one."""
        s = self.session
        return s.tcl("winfo", "exists", DIALOG) == "0" or s.tcl("winfo", "ismapped", DIALOG) == "0"

    # --- acting ---

    def open_dialog(self, keys, title):
        s = self.session
        s.key(*keys)
        s.wait_for(lambda: s.tcl("winfo", "exists", DIALOG) == "1" and s.tcl("winfo", "ismapped", DIALOG) == "1",
                   "the dialog " + title)
        self.assertEqual(s.tcl("wm", "title", DIALOG), title)
        s.wait_for(lambda: s.tcl("focus").startswith(DIALOG), "the focus in the dialog")

    def add_files(self, folder, names):
        """Ctrl+O, the folder typed and entered, then the names, separated by blanks, and Return."""
        s = self.session
        self.open_dialog(["ctrl+o"], "画像ファイルを追加")
        s.type_text(folder)
        s.key("Return")
        s.wait_for(lambda: s.tcl("set", "::tk::dialog::file::__tk_filedialog(selectPath)") == folder,
                   "the dialog to go to " + folder)
        s.xdotool("type", "--delay", 8, " ".join(names))
        s.key("Return")
        s.wait_for(self.dialog_closed, "the dialog to close")

    def test_names_with_blanks(self):
        """A name with a blank typed whole into the open dialog is that file, with no extension
        added; names as the dialog lists them, in braces, are those files; a lone quote, no Tcl
        list, is one name that does not exist, and no Tcl error reaches the terminal."""
        s = self.session
        folder = os.path.join(self.folder.name, "blanks")
        os.mkdir(folder)
        names = ["鍵盤 two words.png", "鍵盤.bmp", "a b.png", "c  d.png"]
        for number, name in enumerate(names):
            Image.new("RGB", (8, 8), (number * 40, 0, 0)).save(os.path.join(folder, name))
        whole = os.path.join(folder, names[0])

        self.open_dialog(["ctrl+o"], "画像ファイルを追加")
        s.type_text(whole)
        s.key("Return")
        s.wait_for(self.dialog_closed, "the dialog to close")
        self.wait_for_counter("01/32[ファイル]")
        self.assertEqual(self.path_value(0), whole)

        self.add_files(folder, ["{a b.png}", "{c  d.png}"])
        self.wait_for_counter("03/32[ファイル]")
        self.assertEqual([self.path_value(1), self.path_value(2)],
                         [os.path.join(folder, "a b.png"), os.path.join(folder, "c  d.png")])

        box = DIALOG + ".__tk__messagebox"
        self.open_dialog(["ctrl+o"], "画像ファイルを追加")
        s.type_text('"')
        s.key("Return")
        s.wait_for(lambda: s.tcl("winfo", "exists", box) == "1" and s.tcl("winfo", "ismapped", box) == "1",
                   "the box that says the file does not exist")
        self.assertIn('"', s.tcl(box + ".msg", "cget", "-text"))
        s.key("Return")
        s.wait_for(lambda: s.tcl("winfo", "exists", box) == "0", "the box to close")
        s.key("Escape")
        s.wait_for(self.dialog_closed, "Cancel to close the dialog")
        self.assertEqual(self.state()["counter"], "03/32[ファイル]")
        self.assertEqual(s.stderr(), "", "no Tcl error on the terminal")

    def test_the_whole_road_by_keys(self):
        s = self.session
        fresh = {"msg": "", "counter": "00/32[ファイル]", "button": "disabled", "hint": True}
        self.assertEqual(self.state(), fresh)
        self.wait_for_focus(TV)

        # Tab skips the disabled output button; Shift+Tab goes back.
        for widget in CHECK_BUTTONS + [TV]:
            s.key("Tab")
            self.wait_for_focus(widget)
        s.key("shift+Tab")
        self.wait_for_focus(CHECK_BUTTONS[2])
        s.key("Tab")
        self.wait_for_focus(TV)

        # The open dialog: its file types, then three files typed at once.
        printed = len(s.stdout().splitlines())
        self.open_dialog(["ctrl+o"], "画像ファイルを追加")
        menu = f"{DIALOG}.contents.f2.menu.m"
        labels = [s.tcl(menu, "entrycget", index, "-label") for index in (0, 1)]
        self.assertTrue(labels[0].startswith("画像 (*.png"), labels)
        self.assertEqual(labels[1], "すべてのファイル (*)")
        self.assertEqual(s.tcl_list("set", "::tk::dialog::file::__tk_filedialog(filter)"),
                         ["*.png", "*.jpg", "*.jpeg", "*.jpe", "*.jfif", "*.bmp",
                          "*.PNG", "*.JPG", "*.JPEG", "*.JPE", "*.JFIF", "*.BMP"],
                         "the pictures' type is chosen first, in both cases: Tk's dialog matches by case")
        self.assertEqual(s.tcl("set", "::tk::dialog::file::__tk_filedialog(selectPath)"), self.folder.name,
                         "the dialog starts in the working folder, as the save dialog does")
        s.key("Escape")
        s.wait_for(self.dialog_closed, "Cancel to close the dialog")
        self.wait_for_focus(TV)
        self.assertEqual(self.state(), fresh, "Cancel changes nothing")
        self.assertEqual(self.printed_since(printed), [], "and prints nothing")

        self.add_files(self.folder.name, ["wide.png", "notes.txt", "square.jpg"])
        self.wait_for_counter("02/32[ファイル]")
        self.assertEqual(self.state(), {"msg": UNSUPPORTED, "counter": "02/32[ファイル]", "button": "normal",
                                        "hint": False})
        self.assertEqual([self.path_value(0), self.path_value(1)], [self.wide, self.square])
        lines = self.printed_since(printed)
        self.assertEqual(len(lines), 5, lines)
        self.assertEqual((lines[0], lines[2:]), ("PNG", ["JPEG", "file_num = 2", "val_max = 600"]))
        self.assertIn(self.notes, lines[1], "the text file's error names it")
        self.wait_for_focus(TV)

        # Ctrl+A and Delete.
        s.key("ctrl+a")
        s.wait_for(lambda: s.tcl_list(TV, "selection") == ["Item_00", "Item_01"], "Ctrl+A to select both")
        printed = len(s.stdout().splitlines())
        s.key("Delete")
        self.wait_for_counter("00/32[ファイル]")
        self.assertEqual(self.printed_since(printed), ["file num = 1", "file num = 0"])

        # 40 files at once: the first 32 are registered.
        names = [f"p{number:02d}.png" for number in range(40)]
        printed = len(s.stdout().splitlines())
        self.add_files(self.many, names)
        self.wait_for_counter("32/32[ファイル]")
        self.assertEqual(self.state()["msg"], TOO_MANY)
        self.assertEqual([self.path_value(slot) for slot in (0, 31)],
                         [os.path.join(self.many, "p00.png"), os.path.join(self.many, "p31.png")])
        self.assertEqual(self.printed_since(printed), ["PNG"] * 40 + ["file_num = 32", "val_max = 600"])

        # The Menu key opens the context menu; Down twice and Return choose "全て削除".
        s.key("Menu")
        s.wait_for(lambda: s.tcl("winfo", "ismapped", RMENU) == "1", "the context menu")
        s.key("Down", "Down")
        s.wait_for(lambda: s.tcl(RMENU, "index", "active") == "1", "the second entry to be active")
        self.assertEqual(s.tcl(RMENU, "entrycget", "active", "-label"), "全て削除")
        s.key("Return")
        self.wait_for_counter("00/32[ファイル]")
        self.assertEqual(self.state(), {"msg": TOO_MANY, "counter": "00/32[ファイル]", "button": "disabled",
                                        "hint": True})
        self.wait_for_focus(TV)

        # Two pictures again; Shift+Tab to the output button, now enabled; Space, a name, Return.
        self.add_files(self.folder.name, ["wide.png", "square.jpg"])
        self.wait_for_counter("02/32[ファイル]")
        self.wait_for_focus(TV)
        s.key("shift+Tab")
        self.wait_for_focus(SAVE_BUTTON)
        s.key("Tab")
        self.wait_for_focus(TV)
        for widget in CHECK_BUTTONS + [SAVE_BUTTON]:
            s.key("Tab")
            self.wait_for_focus(widget)
        self.open_dialog(["space"], "名前を付けて保存")
        s.type_text("upload")
        s.key("Return")
        s.wait_for(lambda: s.tcl("set", "msg") == WRITTEN, "the output to end")
        self.check_upload_file(os.path.join(self.folder.name, "upload.mid"))

        # Return presses the output button too; Escape cancels its dialog.
        self.wait_for_focus(SAVE_BUTTON)
        printed = len(s.stdout().splitlines())
        self.open_dialog(["Return"], "名前を付けて保存")
        s.key("Escape")
        s.wait_for(self.dialog_closed, "Cancel to close the save dialog")
        s.wait_for(lambda: self.printed_since(printed) == ["file not selected"], "the output command to end")

        # Space on a check button unticks it.
        s.key("shift+Tab")
        self.wait_for_focus(CHECK_BUTTONS[2])
        s.key("space")
        s.wait_for(lambda: s.tcl("set", "chkbox_isDrawImage_var") == "0", "Space to untick the check button")
        s.close()


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1])
