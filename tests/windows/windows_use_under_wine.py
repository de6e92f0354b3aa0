#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Windows program as a new Windows user meets it, under Wine, each case on an X server and
in a Wine prefix of its own, with the program that `setup.exe /S` installed:

- a path of 270 characters typed into the save dialog: Wine's dialog would overwrite its stack
  with it and end the program; the dialog refuses it with a message, stays open, and takes a
  shorter name (and a name of 255 characters, the longest it can take, is written); the open
  dialog (Ctrl+O) refuses it too;
- pictures dropped from a folder whose Windows path is longer than 260 characters, some that
  cannot be read among them: the good one registers and is written into the upload file as
  the Linux build writes it, and the status line's tooltip shows each failure's console line,
  as Tk draws it into the tooltip (Wine's trace of the text it draws); after a drop without a
  failure no tooltip shows;
- started from a console (cmd's `start`, which gives a GUI program no standard handles), the
  console lines appear in that console, Japanese names included, and a picture named with an
  emoji is written into the upload file as the Linux build writes it;
- the installer's window: its title without a trailing blank, Cancel asking first, the finish
  page's own picture, the product's name in its footer; its Start-menu entry starts the
  program in the user's Documents folder, where the save dialog's "./" then writes the upload
  file, and "Apps" lists it with its publisher, version and size;
- the installer and the uninstaller over a running copy, in Japanese: each asks to close it
  (Retry, Cancel), silently each stops with exit code 2 and changes nothing, and once the copy
  is closed Retry goes on; over a file that another program holds, the installer names it
  (Retry, Cancel), and the uninstaller names it and keeps itself, its Start-menu entry and
  the "Apps" entry;
- the program started without its lib folder: a message box gives the reason, with the
  missing file's Windows path, and the program ends with exit code 1;
- the open dialog's picture type: lower-case patterns only (Windows matches without case),
  .jpe and .jfif among them, and names in upper case listed; the reason why an output failed
  names the file with backslashes, as Windows writes paths.

usage: windows_use_under_wine.py SETUP_EXE LINUX_UPLOAD_FILE_FOR SHARED_DIR WORK_DIR [unittest options]
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image, ImageGrab

import road_under_wine as road

SETUP = LINUX_UPLOAD_FILE_FOR = SHARED_DIR = WORK_DIR = None

THEME_BACK = road.theme_colour("theme_back")
GREEN = (40, 180, 90)
SAVED = "MIDIファイルの出力が完了しました。"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessolan"
# The installer's and the uninstaller's windows, and their message boxes, which bear the same title.
SETUP_TITLE = r"^Tessolan [0-9.]+ "
RUNNING = "Tessolan が実行中です。終了してから「再試行」を押してください。"


def shortcut_strings(lnk):
    """The strings that a Windows shortcut (.lnk) holds, from its StringData: its description
    ("name"), its target's relative path and its working folder, those it has."""
    with open(lnk, "rb") as f:
        data = f.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    offset = 0x4C
    # 1. HasLinkTargetIDList: a size and the list; 2. HasLinkInfo: a block that holds its size
    if flags & 0x01:
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if flags & 0x02:
        offset += struct.unpack_from("<I", data, offset)[0]
    # 3. the strings present of NAME, RELATIVE_PATH, WORKING_DIR, each a count and UTF-16 text
    unit = 2 if flags & 0x80 else 1
    strings = {}
    for bit, name in ((0x04, "name"), (0x08, "relative_path"), (0x10, "working_dir")):
        if not flags & bit:
            continue
        count = struct.unpack_from("<H", data, offset)[0]
        text = data[offset + 2:offset + 2 + count * unit]
        offset += 2 + count * unit
        strings[name] = text.decode("utf-16-le" if unit == 2 else "mbcs").rstrip("\0")
    return strings


def drawn_texts(trace):
    """The texts that the program drew, in order, from Wine's font trace (NtGdiExtTextOutW);
    the trace writes them as C strings, backslashes doubled and other letters as \\NNNN."""
    texts = []
    for match in re.finditer(r'NtGdiExtTextOutW [^\n]*?, L"((?:[^"\\]|\\.)*)", \d+, ', trace):
        texts.append(re.sub(r"\\x?([0-9a-fA-F]{4})|\\(.)",
                            lambda m: chr(int(m.group(1), 16)) if m.group(1) else
                            {"n": "\n", "t": "\t", "r": "\r"}.get(m.group(2), m.group(2)), match.group(1)))
    return texts


def end_process(process):
    process.kill()
    process.wait()


class Desktop(road.WineDesktop):
    """The road test's Wine desktop, with what these cases read besides."""

    def new_windows(self, before):
        return {w: g for w, g in self.windows().items() if w not in before}

    def settled_windows(self):
        """All windows shown, once they have stood unchanged over a few looks."""
        return self.wait_for_settled("", "the windows to settle", shown=lambda windows: True)

    def window_picture(self, geometry):
        x, y, width, height = geometry
        return self.screen().crop((x, y, x + width, y + height)).tobytes()

    def trace(self):
        with open(self.stderr_path, "rb") as err:
            return err.read().decode("utf-8", "replace")

    def screen(self):
        return ImageGrab.grab(xdisplay=self.display).convert("RGB")

    def window_name(self, window):
        return subprocess.run(["xdotool", "getwindowname", window], env=self.env, capture_output=True,
                              text=True).stdout.rstrip("\n")

    def drawn(self, path):
        """The texts drawn by the Windows programs whose font trace goes to path, in order."""
        with open(path, "rb") as err:
            return drawn_texts(err.read().decode("utf-8", "replace"))

    def run_traced(self, command, trace_path, japanese=True, wait=True):
        """Runs a Windows program with its text drawing traced into trace_path; in Japanese,
        as on a Japanese Windows, unless told otherwise."""
        env = dict(self.env, WINEDEBUG="-all,trace+font")
        if japanese:
            env["LC_ALL"] = "ja_JP.UTF-8"
        with open(trace_path, "ab") as trace:
            process = subprocess.Popen(["wine", *command], env=env, stdout=subprocess.DEVNULL, stderr=trace)
        if wait:
            return process.wait(timeout=300)
        return process

    def uninstall_key(self):
        """The values of the "Apps" entry, {name: text}, or None when there is none."""
        done = subprocess.run(["wine", "reg", "query", UNINSTALL_KEY], env=self.env, capture_output=True)
        if done.returncode != 0:
            return None
        values = {}
        for line in done.stdout.decode("utf-8", "replace").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2]
        return values


class WindowsUse(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tessolan-windows-use-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        # Wine links the prefix's Documents to the home folder's: a home of the test's own.
        self.home = os.path.join(self.folder, "home")
        os.makedirs(self.home)
        self._home = os.environ.get("HOME")
        os.environ["HOME"] = self.home
        self.addCleanup(os.environ.__setitem__, "HOME", self._home or "/root")

    def new_desktop(self, trace=False):
        """A desktop with the program installed (setup.exe /S); with trace, the program's text
        drawing traced on its standard error."""
        d = Desktop()
        self.addCleanup(d.stop)
        # What the program prints, for the messages of wait_for, until start() redirects it.
        d.stdout_path = d.stderr_path = os.path.join(self.folder, "no-output.txt")
        open(d.stdout_path, "wb").close()
        self.program, self.shortcut = d.install()
        if trace:
            d.env["WINEDEBUG"] = "-all,trace+font"
        self.desktop = d
        return d

    def start(self, d):
        d.start(self.program, self.folder)
        d.wait_for(lambda: d.lines(), "the first console line", timeout=60)
        d.wait_for_settled_window()

    # The road test's typing into the save dialog; it acts on self.desktop.
    write_upload_file = road.RoadUnderWine.write_upload_file

    def close_window(self, d):
        """Closes the main window as a user does (Alt+F4) and waits until it is gone."""
        window = d.main_window()
        d.click_at(window[0] + window[2] // 2, window[1] + 10)
        d.xdotool("key", "alt+F4")
        d.wait_for(lambda: d.main_window() is None, "the window to close")

    def upload_file_lands_in(self, d, folder):
        """Drops a picture onto the program, just started, and has it write "upload" through
        the save dialog, which opens in the folder the program started in: upload.mid in folder."""
        d.wait_for_settled_window()
        d.drop([self.picture(self.folder, "picture.png", GREEN)], rel=(0.5, 0.6))
        # Started without a console of ours, it prints where the test cannot read: the
        # picture's preview shows that the drop has registered it.
        d.wait_for_colour(GREEN, d.main_window(), "the dropped picture's preview")
        self.write_upload_file("upload", replacing=False)
        d.wait_for(lambda: os.path.exists(os.path.join(folder, "upload.mid")), f"upload.mid in {folder}")

    def picture(self, folder, name, colour):
        path = os.path.join(folder, name)
        Image.new("RGB", (100, 50), colour).save(path)
        return path

    def linux_upload_file(self, pictures):
        path = os.path.join(self.folder, "linux.mid")
        subprocess.run([LINUX_UPLOAD_FILE_FOR, path, *pictures], check=True)
        with open(path, "rb") as f:
            return f.read()

    # ------------------------------------------------------------------------------------------

    def test_a_path_too_long_for_the_save_dialog(self):
        d = self.new_desktop()
        self.start(d)
        picture = self.picture(self.folder, "picture.png", GREEN)
        d.drop([picture], rel=(0.5, 0.6))
        d.wait_for_lines(4, "the drop")
        base = road.windows_path(self.folder) + "\\"

        # 270 characters: refused with a message on the dialog, which stays open.
        too_long = base + "x" * (270 - len(base) - 4) + ".mid"
        self.write_upload_file(too_long, replacing=False)
        d.wait_for_settled(road.DIALOG_TITLE, "the message that the path is too long", shown=lambda w: len(w) == 2)
        # Should it end later, the waits below say so.
        self.assertIsNone(d.program.poll(), "the program goes on")
        d.xdotool("key", "Return")
        d.wait_for(lambda: len(d.windows(road.DIALOG_TITLE)) == 1, "the message to close")
        self.assertTrue(d.windows(road.DIALOG_TITLE), "the save dialog is still open")

        # The longest name it takes, 255 characters, is written.
        longest = base + "y" * (255 - len(base) - 4) + ".mid"
        d.xdotool("key", "ctrl+a")
        d.xdotool("type", "--delay", 20, longest)
        d.xdotool("key", "Return")
        lines = d.wait_for_lines(9, "the output")
        self.assertEqual(lines[4:6], [road.windows_path(picture), "filelist"])
        with open(os.path.join(self.folder, "y" * (255 - len(base) - 4) + ".mid"), "rb") as written:
            self.assertEqual(written.read(), self.linux_upload_file([picture]))

        # The open dialog (Ctrl+O) refuses it the same way.
        d.wait_for(d.main_window, "the main window after the save dialog")
        d.xdotool("key", "ctrl+o")
        d.wait_for_settled(road.OPEN_DIALOG_TITLE, "the open dialog")
        d.xdotool("type", "--delay", 20, too_long)
        d.xdotool("key", "Return")
        d.wait_for(lambda: len(d.windows(road.OPEN_DIALOG_TITLE)) == 2, "the message that the path is too long")
        d.xdotool("key", "Return")
        d.wait_for(lambda: len(d.windows(road.OPEN_DIALOG_TITLE)) == 1, "the message to close")
        d.xdotool("key", "Escape")
        d.wait_for(lambda: not d.windows(road.OPEN_DIALOG_TITLE), "the open dialog to close")
        self.assertEqual(len(d.lines()), 9, "nothing was added")
        self.assertEqual(d.close(), 0)

    def test_a_deep_folder_and_the_reasons_in_the_status_tooltip(self):
        # Folders nested until a picture's Windows path is longer than 260 characters.
        deep = self.folder
        while len(road.windows_path(deep)) < 280:
            deep = os.path.join(deep, "a folder within " + str(len(deep)) + " ----------")
        os.makedirs(deep)
        good = self.picture(deep, "good.png", GREEN)
        self.assertGreater(len(road.windows_path(good)), 260)
        truncated = os.path.join(deep, "truncated.png")
        with open(good, "rb") as f, open(truncated, "wb") as out:
            out.write(f.read()[:60])
        notes = os.path.join(deep, "notes.txt")
        with open(notes, "w") as out:
            out.write("shopping list\n")

        d = self.new_desktop(trace=True)
        self.start(d)
        d.drop([good, truncated, notes], rel=(0.5, 0.6))
        lines = d.wait_for_lines(7, "the drop")
        self.assertEqual(lines[1], "PNG")
        reasons = [line for line in lines if line.startswith("cannot read ")]
        self.assertEqual(len(reasons), 2, lines)
        self.assertIn(road.windows_path(truncated), reasons[0])
        self.assertEqual(reasons[1], f"cannot read {road.windows_path(notes)}: not a PNG, JPEG or BMP picture")
        self.assertEqual(lines[-2], "file_num = 1")

        # The pointer comes over the status line: the tooltip shows, with one line per reason.
        window = d.main_window()
        status = (window[0] + 200, window[1] + window[3] - 12)
        d.xdotool("mousemove", "--sync", window[0] + 400, window[1] + 20)
        before, drawn_before = set(d.settled_windows()), len(drawn_texts(d.trace()))
        d.xdotool("mousemove", "--sync", *status)
        # The tooltip's last line drawn, its window standing still: the whole tooltip is shown.
        d.wait_for(lambda: reasons[1] in "".join(drawn_texts(d.trace())[drawn_before:]), "the tooltip's lines")
        shown = d.wait_for_settled("", "the tooltip", shown=lambda windows: set(windows) - before)
        (tip,) = [geometry for window, geometry in shown.items() if window not in before]
        shot = d.screen().crop((tip[0], tip[1], tip[0] + tip[2], tip[1] + tip[3]))
        colours = sorted(shot.getcolors(tip[2] * tip[3]), reverse=True)
        self.assertEqual(colours[0][1], THEME_BACK, "the tooltip's background is the window's")
        # Tk draws a long line in pieces, one after the other.
        drawn = "".join(drawn_texts(d.trace())[drawn_before:])
        self.assertIn(reasons[0], drawn)
        self.assertIn(reasons[1], drawn[drawn.index(reasons[0]) + len(reasons[0]):])

        # The upload file of the picture from the deep folder, as the Linux build writes it.
        d.xdotool("mousemove", window[0] + 400, window[1] + 20)
        self.write_upload_file("upload", replacing=False)
        # Written under another name and renamed: it is whole once it has its name.
        d.wait_for(lambda: os.path.exists(os.path.join(self.folder, "upload.mid")), "the upload file")
        with open(os.path.join(self.folder, "upload.mid"), "rb") as written:
            self.assertEqual(written.read(), self.linux_upload_file([good]))

        # A drop without a failure: the pointer over the status line shows no tooltip.
        count = len(d.lines())
        d.drop([good], rel=(0.5, 0.6))
        d.wait_for_lines(count + 3, "the second drop")
        d.xdotool("mousemove", "--sync", window[0] + 400, window[1] + 20)
        before = set(d.settled_windows())
        d.xdotool("mousemove", "--sync", *status)
        # A tooltip that does not come gives nothing to wait for: the look comes after twenty
        # times the tooltip's delay (100 ms). On a slow machine it may come too early and
        # pass; it cannot fail by being late.
        time.sleep(2)
        self.assertEqual(d.new_windows(before), {}, "no tooltip")
        self.assertEqual(d.close(), 0)

    def test_console_lines_in_the_console_it_was_started_from(self):
        d = self.new_desktop()
        memo = os.path.join(self.folder, "買い物 メモ.txt")
        with open(memo, "w") as out:
            out.write("shopping list\n")
        typescript = os.path.join(self.folder, "console.txt")
        program = d.wine("winepath", "-w", self.program).decode().strip()
        command = f'wine cmd /c start /wait "" "{program}"'
        # `script` gives cmd a terminal, which Wine makes its console: wide, so that no line wraps.
        command = "stty cols 1000; " + command
        console = subprocess.Popen(["script", "-qfec", command, typescript], cwd=self.folder, env=d.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, console)
        d.wait_for(lambda: d.main_window(), "the main window")
        d.wait_for_settled_window()
        # A name beyond Unicode's first plane too: Tk draws it as boxes, but it registers,
        # uploads, and reaches the console whole.
        emoji = self.picture(self.folder, "🎹 写真.png", GREEN)
        d.drop([memo, emoji], rel=(0.5, 0.6))

        def shown():
            with open(typescript, "rb") as f:
                return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", f.read().decode("utf-8", "replace"))
        d.wait_for(lambda: "val_max = 600" in shown(), "the drop's lines in the console")
        self.assertIn("winnative", shown())
        self.assertIn(f"cannot read {road.windows_path(memo)}: not a PNG, JPEG or BMP picture", shown())
        self.assertIn("file_num = 1", shown())
        self.write_upload_file("upload", replacing=False)
        d.wait_for(lambda: "True True" in shown(), "the output's lines in the console")
        # Wine's console keeps one UTF-16 unit a cell and shows each half of the emoji's pair
        # as a replacement character: the rest of the line is checked.
        self.assertIn(f"['{road.windows_path(self.folder)}\\", shown())
        self.assertIn(" 写真.png']", shown())
        with open(os.path.join(self.folder, "upload.mid"), "rb") as written:
            self.assertEqual(written.read(), self.linux_upload_file([emoji]))
        self.close_window(d)
        console.wait(timeout=30)

    def test_the_installer_and_its_start_menu_entry(self):
        d = self.new_desktop()
        documents = shortcut_strings(self.shortcut).get("working_dir")
        self.assertTrue(documents and documents.lower().endswith("\\documents"), documents)
        documents_folder = d.wine("winepath", "-u", documents).decode().strip()

        # Started as the Start-menu entry starts it: the save dialog's "./" is Documents.
        subprocess.run(["wine", "start", "/unix", self.shortcut], env=d.env, check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        d.wait_for(lambda: d.main_window(), "the main window", timeout=60)
        self.upload_file_lands_in(d, documents_folder)

        self.close_window(d)
        os.remove(os.path.join(documents_folder, "upload.mid"))

        # The installer's own window, over the installed program.
        setup = subprocess.Popen(["wine", SETUP], env=d.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, setup)
        ((installer, (x, y, width, height)),) = d.wait_for_settled("Setup", "the installer's window",
                                                                   timeout=60).items()
        self.assertEqual(d.window_name(installer), "Tessolan 1.1.0 Setup")
        # The keys go to the installer once it has been clicked (its page's heading).
        d.click_at(x + width // 2, y + 20)
        before = set(d.windows())
        d.xdotool("key", "Escape")
        d.wait_for_settled("", "the question whether to quit", shown=lambda windows: set(windows) - before)
        self.assertIsNone(setup.poll(), "Cancel asks before it quits")
        d.xdotool("key", "n")
        d.wait_for(lambda: not d.new_windows(before), "the question to close")
        self.assertIsNone(setup.poll())
        # The licence page comes first, and its default button goes on to the folder page,
        # whose default button installs; the finish page follows.
        self.next_page(d, (x, y, width, height))
        self.assertIsNone(setup.poll())
        d.xdotool("key", "Return")

        def picture_colour():
            """The commonest colour where the finish page has its picture (the installing page,
            shown first, has none there)."""
            where = d.windows("Setup").get(installer)
            if where is None:
                return None
            picture = d.screen().crop((where[0], where[1], where[0] + 164, where[1] + 314))
            return sorted(picture.getcolors(164 * 314), reverse=True)[0][1]
        # Installing takes seconds or, on a busy machine, a minute: the finish page is waited for.
        d.wait_for(lambda: picture_colour() == THEME_BACK,
                   "the finish page with the program's picture on the window's background", timeout=180)
        self.assertIsNone(setup.poll())
        self.assertEqual(d.window_name(installer), "Tessolan 1.1.0 Setup")
        # Finish, with "Run" ticked: the program starts, in Documents too.
        d.xdotool("key", "Return")
        d.wait_for(lambda: d.main_window(), "the main window", timeout=60)
        setup.wait(timeout=30)
        self.upload_file_lands_in(d, documents_folder)
        self.close_window(d)

    def end_at_cleanup(self, process):
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)

    def setup_windows(self, d, count):
        return list(d.wait_for_settled(SETUP_TITLE, f"{count} windows of the installer or the uninstaller",
                                       shown=lambda windows: len(windows) == count, timeout=60).values())

    def next_page(self, d, page):
        """Return on a page of the installer or the uninstaller at `page` (x, y, w, h) once it
        stands still on the screen, then a wait until the next page is drawn there, so that the
        keys after it go to that page."""
        pictures = []

        def drawn():
            pictures.append(d.window_picture(page))
            del pictures[:-2]
            return len(pictures) == 2 and pictures[0] == pictures[1]
        d.wait_for(drawn, "the page to be drawn")
        before = pictures[-1]
        d.xdotool("key", "Return")
        d.wait_for(lambda: d.window_picture(page) != before, "the next page")

    def start_on_its_first_page(self, d, command, trace, pages=1):
        """Starts the installer or the uninstaller, traced, and goes on from its first `pages`
        pages with their default buttons; returns its process."""
        process = d.run_traced(command, trace, wait=False)
        self.end_at_cleanup(process)
        (page,) = self.setup_windows(d, 1)
        # The keys go to it once it has been clicked (its page's heading).
        d.click_at(page[0] + page[2] // 2, page[1] + 20)
        for _ in range(pages - 1):
            self.next_page(d, page)
        # The last page's Return starts the work, whose message boxes the caller waits for.
        d.xdotool("key", "Return")
        return process

    def answer_message_box(self, d, key):
        """Clicks the message box over the installer's page, so that it has the keys, and
        presses `key`: the box is the smaller window."""
        box = min(self.setup_windows(d, 2), key=lambda g: g[2] * g[3])
        d.click_at(box[0] + box[2] // 2, box[1] + 5)
        d.xdotool("key", key)

    def test_installing_over_a_running_copy(self):
        d = self.new_desktop()
        folder = os.path.dirname(self.program)
        trace = os.path.join(self.folder, "setup-trace.txt")
        files = ("tessolan.exe", "tcl86.dll", "libjpeg-62.dll")

        def times():
            return [os.stat(os.path.join(folder, name)).st_mtime_ns for name in files]
        installed = times()

        # "Apps" lists it with its details; the Start-menu entry describes it.
        key = d.uninstall_key()
        self.assertEqual({name: key.get(name) for name in ("DisplayName", "Publisher", "DisplayVersion", "NoModify",
                                                           "NoRepair")},
                         {"DisplayName": "Tessolan", "Publisher": "The Tessolan authors", "DisplayVersion": "1.1.0",
                          "NoModify": "0x1", "NoRepair": "0x1"})
        self.assertTrue(key["DisplayIcon"].lower().endswith("\\programs\\tessolan\\tessolan.exe"), key)
        size = sum(os.path.getsize(os.path.join(top, name)) for top, _, names in os.walk(folder) for name in names
                   if name != "uninstall.exe")
        self.assertLess(abs(int(key["EstimatedSize"], 16) - size / 1024), size / 1024 * 0.1,
                        "the estimated size is that of the files installed, in KB")
        self.assertEqual(shortcut_strings(self.shortcut).get("name"), "画像をQuenlyra mini用のMIDIファイルにします")

        self.start(d)
        # Silently, the installer stops at once with exit code 2 and changes nothing.
        self.assertEqual(d.run_traced([SETUP, "/S"], trace), 2)
        self.assertEqual(times(), installed)
        self.assertIsNone(d.program.poll())

        # In its window, it asks to close the copy before it writes a file, with Retry and Cancel.
        self.start_on_its_first_page(d, [SETUP], trace, pages=2)
        self.setup_windows(d, 2)
        drawn = "".join(d.drawn(trace))
        self.assertIn(RUNNING, drawn)
        self.assertIn("再試行", drawn)
        self.assertIn("キャンセル", drawn)
        self.assertIn("Tessolan 1.1.0", drawn, "the footer names the product")
        self.assertNotIn("Nullsoft", drawn)
        self.assertEqual(times(), installed)

        # Retry while the copy still runs: asked again.
        asked = "".join(d.drawn(trace)).count(RUNNING)
        self.answer_message_box(d, "Return")
        d.wait_for(lambda: "".join(d.drawn(trace)).count(RUNNING) > asked, "the question again")
        self.setup_windows(d, 2)
        self.assertEqual(times(), installed)

        # Closed, then Retry: the files are replaced and the installation completes.
        self.assertEqual(d.close(), 0)
        self.answer_message_box(d, "Return")
        d.wait_for(lambda: "インストールの完了" in "".join(d.drawn(trace)), "the installation to complete", timeout=120)
        self.assertTrue(all(now != before for now, before in zip(times(), installed)), "every file was written anew")
        self.assertNotIn("インストールの中止", "".join(d.drawn(trace)))

    def test_uninstalling_while_it_runs(self):
        d = self.new_desktop()
        folder = os.path.dirname(self.program)
        uninstaller = os.path.join(folder, "uninstall.exe")
        # The uninstaller runs where it is (it copies itself away otherwise), so that its exit
        # code is seen.
        in_place = "_?=" + d.wine("winepath", "-w", folder).decode().strip()
        trace = os.path.join(self.folder, "uninstall-trace.txt")

        def left_as_installed():
            self.assertTrue(os.path.isfile(self.shortcut), "the Start-menu entry stays")
            self.assertTrue(os.path.isfile(uninstaller), "the uninstaller stays")
            self.assertIsNotNone(d.uninstall_key(), "the Apps entry stays")
        self.start(d)

        # Silently: exit code 2, and nothing removed.
        self.assertEqual(d.run_traced([uninstaller, "/S", in_place], trace), 2)
        left_as_installed()
        self.assertTrue(os.path.isfile(self.program))
        installed = sorted(os.listdir(folder))

        # In its window: asked to close the copy; Cancel ends it as not completed.
        uninstall = self.start_on_its_first_page(d, [uninstaller, in_place], trace)
        self.setup_windows(d, 2)
        self.assertIn(RUNNING, "".join(d.drawn(trace)))
        self.answer_message_box(d, "Escape")
        d.wait_for(lambda: "アンインストールの中止" in "".join(d.drawn(trace)), "the uninstallation to stop")
        self.assertNotIn("アンインストールの完了", "".join(d.drawn(trace)))
        self.assertEqual(sorted(os.listdir(folder)), installed)
        left_as_installed()
        uninstall.kill()
        uninstall.wait()
        self.setup_windows(d, 0)
        self.assertEqual(d.close(), 0)

        # Another program holds the DLLs (a copy of tessolan.exe elsewhere that found them on
        # the PATH, and stopped at its message that its lib folder is missing), which the
        # check for a running copy cannot see: the uninstaller names the first file left, and
        # keeps the way to uninstall again.
        elsewhere = os.path.join(self.folder, "elsewhere")
        os.makedirs(elsewhere)
        shutil.copy(self.program, elsewhere)
        holder_env = dict(d.env, WINEPATH=d.wine("winepath", "-w", folder).decode().strip())
        holder = subprocess.Popen(["wine", os.path.join(elsewhere, "tessolan.exe")], env=holder_env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.end_at_cleanup(holder)
        d.wait_for(lambda: d.windows("^Tessolan$"), "the copy's message")
        windows_folder = d.wine("winepath", "-w", folder).decode().strip()

        # The installer, over them, names the first file it cannot write, with Retry and Cancel.
        setup = self.start_on_its_first_page(d, [SETUP], trace, pages=2)
        self.setup_windows(d, 2)
        self.assertIn(windows_folder + "\\libjpeg-62.dll は他のプログラムが使用中です。", "".join(d.drawn(trace)))
        self.answer_message_box(d, "Escape")
        d.wait_for(lambda: "インストールの中止" in "".join(d.drawn(trace)), "the installation to stop")
        setup.kill()
        setup.wait()
        self.setup_windows(d, 0)

        uninstall = self.start_on_its_first_page(d, [uninstaller, in_place], trace)
        self.setup_windows(d, 2)
        self.assertIn(windows_folder + "\\libjpeg-62.dll を削除できませんでした。", "".join(d.drawn(trace)))
        self.answer_message_box(d, "Return")
        d.wait_for(lambda: "".join(d.drawn(trace)).count("アンインストールの中止") >= 2, "the uninstallation to stop")
        uninstall.kill()
        uninstall.wait()
        self.setup_windows(d, 0)
        left_as_installed()
        self.assertIn("libjpeg-62.dll", os.listdir(folder))

        # Once the other program has ended, the uninstaller (as Apps starts it) removes everything.
        (message,) = d.windows("^Tessolan$").values()
        d.click_at(message[0] + message[2] // 2, message[1] + 5)
        d.xdotool("key", "Return")
        self.assertEqual(holder.wait(timeout=30), 1)
        subprocess.run(["wine", uninstaller, "/S"], env=d.env, check=True, timeout=120)
        d.wait_for(lambda: not os.path.exists(folder) and not os.path.exists(self.shortcut), "the uninstallation",
                   timeout=60)
        self.assertIsNone(d.uninstall_key())

    def test_a_start_without_its_lib_folder(self):
        d = self.new_desktop()
        # The exe and its DLLs copied elsewhere, without lib.
        copy = os.path.join(self.folder, "コピー")
        os.makedirs(copy)
        installed = os.path.dirname(self.program)
        for name in os.listdir(installed):
            if name.endswith(".exe") or name.endswith(".dll"):
                shutil.copy(os.path.join(installed, name), copy)
        trace = os.path.join(self.folder, "start-trace.txt")
        program = d.run_traced([os.path.join(copy, "tessolan.exe")], trace, japanese=False, wait=False)
        self.end_at_cleanup(program)
        reason = (f"cannot read {road.windows_path(copy)}\\lib\\tcl8.6\\init.tcl: no such file. Tessolan needs the "
                  "lib folder that comes with it beside tessolan.exe: unpack the whole zip, or install Tessolan again")
        d.wait_for_settled("^Tessolan$", "the message box")
        d.wait_for(lambda: reason in "".join(d.drawn(trace)), "the message box's text")
        self.assertIn("Tessolan を起動できません。" + reason, "".join(d.drawn(trace)))
        self.assertIsNone(program.poll(), "the program waits for the message to be read")
        (box,) = d.windows("^Tessolan$").values()
        d.click_at(box[0] + box[2] // 2, box[1] + 5)
        d.xdotool("key", "Return")
        self.assertEqual(program.wait(timeout=30), 1)
        with open(trace, encoding="utf-8", errors="replace") as err:
            self.assertIn(reason, err.read(), "and on standard error")

    def test_the_open_dialogs_pictures_and_a_failures_windows_path(self):
        d = self.new_desktop(trace=True)
        names = ["upper.JPG", "saved.jfif", "saved.jpe", "picture.png", "notes.txt"]
        for name in names:
            Image.new("RGB", (8, 8), GREEN).save(os.path.join(self.folder, name), format="PNG")
        self.start(d)

        # Ctrl+O: the dialog opens in the working folder, with the pictures' type first.
        start = len(drawn_texts(d.trace()))
        d.xdotool("key", "ctrl+o")
        d.wait_for(lambda: d.windows(road.OPEN_DIALOG_TITLE), "the open dialog")
        # The type and the folder's listing drawn (notes.txt, which it leaves out, would come
        # before these four in it).
        shown = ["画像 (*.png,*.jpg,*.jpeg,*.jpe,*.jfif,*.bmp)", *names[:4]]
        d.wait_for(lambda: all(text in drawn_texts(d.trace())[start:] for text in shown),
                   f"the open dialog to show {shown}")
        drawn = drawn_texts(d.trace())[start:]
        self.assertFalse([text for text in drawn if "*.PNG" in text or "*.JPG" in text], drawn)
        listed = [name for name in names if name in drawn]
        self.assertEqual(listed, names[:4], "the pictures are listed whatever the case of their names")
        d.xdotool("key", "Escape")
        d.wait_for(lambda: not d.windows(road.OPEN_DIALOG_TITLE), "the open dialog to close")

        # An output onto a read-only file fails; its reason names the file as Windows does.
        d.drop([os.path.join(self.folder, "picture.png")], rel=(0.5, 0.6))
        d.wait_for_lines(4, "the drop")
        read_only = os.path.join(self.folder, "read-only.mid")
        with open(read_only, "wb") as f:
            f.write(b"old")
        os.chmod(read_only, 0o444)
        self.write_upload_file("read-only", replacing=True)
        lines = d.wait_for_lines(8, "the output")
        reason = f"cannot write {road.windows_path(read_only)}: it is read-only"
        self.assertEqual(lines[-1], reason)
        window = d.main_window()
        d.xdotool("mousemove", "--sync", window[0] + 400, window[1] + 20)
        start = len(drawn_texts(d.trace()))
        d.xdotool("mousemove", "--sync", window[0] + 200, window[1] + window[3] - 12)
        d.wait_for(lambda: reason in "".join(drawn_texts(d.trace())[start:]), "the tooltip with the reason")
        self.assertEqual(d.close(), 0)


if __name__ == "__main__":
    SETUP, LINUX_UPLOAD_FILE_FOR, SHARED_DIR, WORK_DIR = map(os.path.abspath, sys.argv[1:5])
    road.SETUP, road.SHARED_DIR, road.WORK_DIR = SETUP, SHARED_DIR, WORK_DIR
    if not os.path.exists(os.path.join(SHARED_DIR, "tools", "xdnd-drop")):
        print(f"skipped: {SHARED_DIR}/tools/xdnd-drop is absent")
        sys.exit(77)
    road.stop_on_terminate()
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])
