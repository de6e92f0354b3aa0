# SPDX-License-Identifier: MIT
"""The installed Debian package used as a user would, a shorter road of one use: tessolan
from the PATH, where the desktop entry's command finds it, opens its window on an X server
of its own, takes a PNG and a JPEG dropped from a file manager, shows its Japanese texts in
the Japanese font that the package brings in, and writes the upload file through the save
dialog; the file is checked byte for byte as on the road of one use.

usage: installed_program.py SHARED_DIR
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import road_of_one_use as road  # noqa: E402
from gui_session import Session, exit_unless_drag_tools  # noqa: E402

SHARED_DIR = None


class InstalledProgram(unittest.TestCase):
    # The road of one use's steps, taken by this shorter road.
    wait_for_drop = road.RoadOfOneUse.wait_for_drop
    write_upload_file = road.RoadOfOneUse.write_upload_file
    check_upload_file = road.RoadOfOneUse.check_upload_file

    def test_drop_and_write(self):
        program = shutil.which("tessolan")
        self.assertEqual(program, "/usr/bin/tessolan")
        with tempfile.TemporaryDirectory(prefix="tessolan-installed-") as folder:
            wide, square, _, _ = road.make_fixtures(folder)
            with Session(program, folder, SHARED_DIR) as self.session:
                title = self.session.tcl(road.TITLE_LABEL, "cget", "-text")
                letter = next(c for c in title if ord(c) >= 0x3000)
                self.assertEqual(self.session.tcl("font", "actual", "font_titleMessage", "-family", "--", letter),
                                 "Noto Sans CJK JP", f"the font that draws {letter!r} of the title")
                self.session.drop([wide, square])
                self.wait_for_drop("02/32[ファイル]")
                self.write_upload_file("upload")
                self.assertEqual(self.session.tcl("set", "msg"), road.WRITTEN)
                self.check_upload_file(os.path.join(folder, "upload.mid"))
                self.session.close()


if __name__ == "__main__":
    SHARED_DIR = os.path.abspath(sys.argv[1])
    exit_unless_drag_tools(SHARED_DIR)
    unittest.main(argv=sys.argv[:1])
