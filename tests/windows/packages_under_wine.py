# SPDX-License-Identifier: MIT
"""The zip and the installer as they ship, under Wine, on an X server of their own: what the
road tests (road_under_wine.py, windows_use_under_wine.py) do not take, which is the program
started from the unpacked zip and the uninstaller.

- the zip unpacked where a user might, into a folder whose name has blanks and Japanese: the
  program finds its DLLs and Tcl's scripts there and opens its window;
- `setup.exe /S` then `uninstall.exe /S`: the install folder and the Start-menu entry go;
- `setup.exe /S /D=` into a folder of the user's choice that holds a file of theirs: the
  uninstaller takes only what it installed.

usage: packages_under_wine.py ZIP SETUP_EXE WORK_DIR
"""

import os
import shutil
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import road_under_wine as road  # noqa: E402

ZIP = SETUP = None


class PackagesUnderWine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tessolan-wine-packages-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.desktop = road.WineDesktop(prefix_name="wine-packages")
        self.addCleanup(self.desktop.stop)
        # What the program prints, for the messages of wait_for, until start() redirects it.
        self.desktop.stdout_path = self.desktop.stderr_path = os.path.join(self.folder, "no-output.txt")
        open(self.desktop.stdout_path, "wb").close()

    def window_opens(self, program):
        """Starts program, waits for its window, and closes it as a user does."""
        d = self.desktop
        d.start(program, self.folder)
        d.wait_for(d.main_window, f"the window of {program}", timeout=120)
        d.wait_for_settled_window()
        self.assertEqual(d.close(), 0)

    def test_the_program_starts_from_the_unpacked_zip(self):
        unpacked = os.path.join(self.folder, "ダウンロード (zip)")
        with zipfile.ZipFile(ZIP) as archive:
            archive.extractall(unpacked)
            (top,) = {name.split("/")[0] for name in archive.namelist()}
        self.window_opens(os.path.join(unpacked, top, "tessolan.exe"))

    def test_the_uninstaller_removes_what_the_installer_put(self):
        d = self.desktop
        program, shortcut = d.install()
        installed = os.path.dirname(program)
        self.assertTrue(os.path.isfile(os.path.join(installed, "uninstall.exe")))
        # The uninstaller copies itself away and runs from there: wait until it is done.
        d.wine("wine", os.path.join(installed, "uninstall.exe"), "/S")
        d.wait_for(lambda: not os.path.exists(installed), f"uninstall.exe /S to remove {installed}", timeout=120)
        self.assertFalse(os.path.exists(shortcut), "the Start-menu entry is removed")

    def test_a_chosen_folder_keeps_the_users_own_files(self):
        d = self.desktop
        # No blank in its name: Wine would quote the argument, and /D= is only read unquoted.
        chosen = os.path.join(self.folder, "Tools")
        os.makedirs(chosen)
        with open(os.path.join(chosen, "notes.txt"), "w", encoding="utf-8") as f:
            f.write("the user's own\n")
        d.wine("wine", SETUP, "/S", "/D=" + road.windows_path(chosen))
        self.assertTrue(os.path.isfile(os.path.join(chosen, "tessolan.exe")), "setup.exe /S /D= installed there")
        d.wine("wine", os.path.join(chosen, "uninstall.exe"), "/S")
        d.wait_for(lambda: os.listdir(chosen) == ["notes.txt"], "uninstall.exe /S to remove what it installed",
                   timeout=120)


if __name__ == "__main__":
    ZIP, SETUP, road.WORK_DIR = map(os.path.abspath, sys.argv[1:4])
    road.SETUP = SETUP
    road.stop_on_terminate()
    unittest.main(argv=sys.argv[:1], verbosity=2)
