# SPDX-License-Identifier: MIT
"""tessolan installed like a desktop program: `cmake --install` into a fresh prefix puts the
program in bin/, a valid desktop entry in share/applications/ and its icon in the hicolor
theme; the entry's command, run as a desktop's menu runs it, opens the window.

usage: desktop_install.py CMAKE BUILD_DIR SOURCE_DIR SHARED_DIR
"""

import base64
import configparser
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_session import Session  # noqa: E402

CMAKE = BUILD_DIR = SOURCE_DIR = SHARED_DIR = None


def window_icon():
    """The icon that the program carries, as RGBA pixels (GIF in Base64 in icon_data.inc)."""
    with open(os.path.join(SOURCE_DIR, "src", "window", "icon_data.inc"), encoding="ascii") as inc:
        text = inc.read()
    gif = base64.b64decode(text[text.index('R"(') + 3:text.rindex(')"')])
    return Image.open(io.BytesIO(gif)).convert("RGBA")


class DesktopInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="tessolan-prefix-")
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix], check=True,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def installed(self, *parts):
        return os.path.join(self.prefix, *parts)

    def entry(self):
        parser = configparser.ConfigParser(interpolation=None, strict=True)
        parser.optionxform = str
        parser.read(self.installed("share", "applications", "tessolan.desktop"), encoding="utf-8")
        return parser["Desktop Entry"]

    def test_files_in_place(self):
        files = []
        for folder, _, names in os.walk(self.prefix):
            files += [os.path.relpath(os.path.join(folder, name), self.prefix) for name in names]
        self.assertEqual(sorted(files), ["bin/tessolan", "share/applications/tessolan.desktop",
                                         "share/icons/hicolor/64x64/apps/tessolan.png",
                                         "share/man/man1/tessolan.1.gz"])
        self.assertTrue(os.access(self.installed("bin", "tessolan"), os.X_OK))

    def test_desktop_entry_is_valid(self):
        checked = subprocess.run(["desktop-file-validate", self.installed("share", "applications", "tessolan.desktop")],
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(checked.stdout + checked.stderr, "", "no warnings either")
        entry = self.entry()
        self.assertEqual((entry["Type"], entry["Exec"], entry["Icon"], entry["Terminal"]),
                         ("Application", "tessolan", "tessolan", "false"))

    def test_icon_is_the_window_icon(self):
        icon = Image.open(self.installed("share", "icons", "hicolor", "64x64", "apps", self.entry()["Icon"] + ".png"))
        self.assertEqual((icon.format, icon.size), ("PNG", (64, 64)))
        expected = window_icon()
        icon = icon.convert("RGBA")
        for y in range(64):
            for x in range(64):
                want = expected.getpixel((x, y))
                got = icon.getpixel((x, y))
                self.assertEqual(got[3], want[3], f"alpha at {x},{y}: run scripts/make-desktop-icon")
                if want[3]:
                    self.assertEqual(got, want, f"pixel {x},{y}: run scripts/make-desktop-icon")

    def test_menu_entry_opens_the_window(self):
        entry = self.entry()
        program = shutil.which(entry["Exec"], path=self.installed("bin"))
        self.assertEqual(program, self.installed("bin", "tessolan"))
        with tempfile.TemporaryDirectory() as home, Session(program, home, SHARED_DIR) as session:
            self.assertEqual(session.tcl("wm", "title", "."), "Tessolan Ver.1.1.0_linux(20261218)")
            self.assertEqual(session.tcl("winfo", "class", "."), entry["StartupWMClass"],
                             "a desktop matches the window to its entry by this class")
            session.close()


if __name__ == "__main__":
    CMAKE, BUILD_DIR, SOURCE_DIR, SHARED_DIR = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1])
