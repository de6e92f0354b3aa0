# SPDX-License-Identifier: MIT
"""The road of one use with the real Windows program under Wine, on an X server of its own.

The installer is run silently (/S) in a Wine prefix of the test's own; the installed
tessolan.exe is started from its install folder, as its Start-menu entry does. A user drops
pictures from a Linux file manager (Wine turns the XDND drag into a Windows drop), writes the
upload file through Windows' save dialog, drops pictures named in Japanese with blanks and
brackets onto another part of the window, writes the file again over the first, removes one
picture with the Delete key and the rest with the context menu's "全て削除", and closes the
window. A second road takes the same steps by keys alone, through Windows' open dialog (Ctrl+O),
the focus keys, Ctrl+A and the Menu key. Each upload file is compared byte for byte with the Linux build's file for the same
pictures (upload_file_for, which calls the converter as the output button does).

Windows Tk has no `send`, so the window's state is read from what it prints (its standard
output is redirected), from the files it writes, and from the screen: widgets are found by
their colours, and dialogs and the context menu by their X windows.

usage: road_under_wine.py SETUP_EXE LINUX_UPLOAD_FILE_FOR SHARED_DIR WORK_DIR
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image, ImageGrab

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_prefix  # noqa: E402

SETUP = LINUX_UPLOAD_FILE_FOR = SHARED_DIR = WORK_DIR = None

WINDOW_TITLE = r"^Tessolan Ver\."
DIALOG_TITLE = "名前を付けて保存"
OPEN_DIALOG_TITLE = "画像ファイルを追加"
PR_SET_PDEATHSIG = 1


def theme_colour(name):
    """A colour of the window's theme, as window_state.hpp gives it, as (r, g, b)."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "window", "window_state.hpp")
    with open(source, encoding="utf-8") as f:
        value = re.search(name + r'\[\] = "#([0-9a-fA-F]{6})"', f.read()).group(1)
    return tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))


BUTTON_FACE = theme_colour("theme_button")
ORANGE_BROWN = (200, 100, 50)
BLUE = (0, 0, 255)

def windows_path(path):
    """The name under which Wine's Windows programs see a Linux path (drive Z: is /)."""
    return "Z:" + path.replace("/", "\\")


def end_with_parent():
    """In the child between fork and exec: the child gets SIGTERM when the test's process ends
    in any way, even killed outright by a time-out, so that no X server outlives its test."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def stop_on_terminate():
    """Lets SIGTERM (CTest's time-out, Ctrl+C's kin) end the test through its clean-ups."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))


class WineDesktop:
    """An X server, a Wine prefix of the test's own (a fresh copy of the run's template, see
    wine_prefix.py), and the running program. A desktop that cannot be made whole stops what
    it started before it raises."""

    def __init__(self, screen="1280x1024x24", prefix_name="wine-road", work_area=None):
        """work_area: (x, y, width, height), the screen less a task bar, as a window manager
        states it on the root window (_NET_WORKAREA), where Wine reads its monitor's work area."""
        self.xvfb = self.program = None
        template = os.path.join(WORK_DIR, "wine-template")
        prefix = os.path.join(WORK_DIR, prefix_name)
        wine_prefix.make_template(template)
        wine_prefix.fresh_copy(template, prefix)
        self.env = wine_prefix.wine_environment(prefix)
        read_end, write_end = os.pipe()
        try:
            # The X server would drop the root window's properties when xprop, its first
            # client, disconnects: -noreset keeps them.
            self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
                                          "-screen", "0", screen], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, preexec_fn=end_with_parent)
            os.close(write_end)
            with os.fdopen(read_end, "rb") as display_fd:
                number = display_fd.readline().strip()
            if not number:
                raise RuntimeError("Xvfb did not start")
            self.display = ":" + number.decode()
            self.env["DISPLAY"] = self.display
            if work_area is not None:
                subprocess.run(["xprop", "-root", "-format", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                                ", ".join(map(str, work_area))], env=self.env, check=True, timeout=60)
        except BaseException:
            self.stop()
            raise

    def wine(self, *command):
        return subprocess.run(command, env=self.env, check=True, capture_output=True, timeout=300).stdout

    def windows_folder(self, variable):
        text = self.wine("wine", "cmd", "/c", f"echo %{variable}%").decode().strip()
        return self.wine("winepath", "-u", text).decode().strip()

    def install(self):
        self.wine("wine", SETUP, "/S")
        folder = os.path.join(self.windows_folder("LOCALAPPDATA"), "Programs", "Tessolan")
        shortcut = os.path.join(self.windows_folder("APPDATA"), "Microsoft", "Windows", "Start Menu", "Programs",
                                "Tessolan.lnk")
        return os.path.join(folder, "tessolan.exe"), shortcut

    def start(self, program, cwd):
        # Outside the pictures' folder, whose listing the test checks.
        self.stdout_path = os.path.join(WORK_DIR, "road-stdout.txt")
        self.stderr_path = os.path.join(WORK_DIR, "road-stderr.txt")
        self._stdout = open(self.stdout_path, "wb")
        self._stderr = open(self.stderr_path, "wb")
        self.program = subprocess.Popen(["wine", program], cwd=cwd, env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=self._stdout, stderr=self._stderr)

    # --- reading --------------------------------------------------------------------------

    def lines(self):
        with open(self.stdout_path, "rb") as out:
            return out.read().decode("utf-8").splitlines()

    def wait_for(self, condition, what, timeout=30.0):
        deadline = time.monotonic() + timeout
        while not condition():
            if self.program is not None and self.program.poll() is not None:
                with open(self.stderr_path, "rb") as err:
                    errors = err.read().decode("utf-8", "replace")
                raise RuntimeError(f"tessolan.exe ended while waiting for {what}: {self.lines()} {errors}")
            if time.monotonic() > deadline:
                raise TimeoutError(f"timed out waiting for {what}; it printed {self.lines()}")
            time.sleep(0.1)

    def wait_for_lines(self, count, what):
        """Waits until the program has printed `count` whole lines and returns its lines: each
        is written with its line break, so a line without one is still being written."""
        def whole_lines():
            with open(self.stdout_path, "rb") as out:
                return out.read().count(b"\n")
        self.wait_for(lambda: whole_lines() >= count, what)
        return self.lines()

    def windows(self, name=""):
        """The mapped X windows whose title matches `name`, with their geometry (x, y, w, h)."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=self.env,
                               capture_output=True, text=True).stdout.split()
        result = {}
        for window in found:
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env,
                                      capture_output=True, text=True).stdout
            values = dict(line.split("=", 1) for line in geometry.split())
            # A window that went away since the search (a message box just closed) is left out.
            if all(k in values for k in ("X", "Y", "WIDTH", "HEIGHT")):
                result[window] = tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        return result

    def main_window(self):
        windows = self.windows(WINDOW_TITLE)
        return next(iter(windows.values())) if windows else None

    def wait_for_settled(self, name, what, shown=bool, looks=5, timeout=30.0):
        """Waits until the windows whose title matches `name` are as `shown` wants them (by
        default: there are some) and unchanged over `looks` looks in a row, and returns them:
        Wine maps a new window more than once, and moves it, while its size and place are set."""
        seen = []

        def settled():
            seen.append(self.windows(name))
            del seen[:-looks]
            return len(seen) == looks and shown(seen[0]) and all(w == seen[0] for w in seen)
        self.wait_for(settled, what, timeout)
        return seen[-1]

    def wait_for_settled_window(self):
        """Waits until the main window has shown, unchanged, for a second: Tk sets its size and
        icon after it first maps."""
        self.wait_for_settled(WINDOW_TITLE, "the main window to settle", looks=10)

    def wait_for_colour(self, colour, within, what, shown=True):
        """Waits until pixels of one colour are on the screen within (x, y, w, h), or with
        shown=False until none are: Tk draws a change when the program is idle, after the line
        that it prints for it."""
        self.wait_for(lambda: (self.area_of(colour, within) is not None) == shown, what)

    def area_of(self, colour, within):
        """The bounding box (left, top, right, bottom) of the pixels of one colour on screen."""
        x, y, width, height = within
        shot = ImageGrab.grab(xdisplay=self.display).convert("RGB").crop((x, y, x + width, y + height))
        pixels = shot.load()
        found = [(i, j) for j in range(height) for i in range(width) if pixels[i, j] == colour]
        if not found:
            return None
        xs, ys = [p[0] for p in found], [p[1] for p in found]
        return x + min(xs), y + min(ys), x + max(xs), y + max(ys)

    # --- acting ---------------------------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True)

    def click_at(self, x, y, button=1):
        # The X server queues the motion before the press, and Wine hands both on in that order.
        self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", button)

    def drop(self, files, rel):
        # Wine maps the main window again when a modal dialog over it has closed.
        self.wait_for(self.main_window, "the main window")
        subprocess.run([os.path.join(SHARED_DIR, "tools", "xdnd-drop"), "--name", WINDOW_TITLE, "--rel", *map(str, rel),
                        "--", *files], env=self.env, check=True, timeout=60)

    def close(self):
        """Closes the window as a user does (Alt+F4) and returns the program's exit status."""
        # Wine maps the main window again when a modal dialog over it has closed.
        self.wait_for(self.main_window, "the main window")
        x, y, width, _ = self.main_window()
        self.click_at(x + width // 2, y + 10)
        self.xdotool("key", "alt+F4")
        status = self.program.wait(timeout=30)
        self.program = None
        return status

    def stop(self):
        """Ends the program, the prefix's Wine processes and the X server, each whatever became
        of the others."""
        try:
            if self.program is not None and self.program.poll() is None:
                self.program.kill()
                self.program.wait(timeout=60)
        finally:
            try:
                for stream in ("_stdout", "_stderr"):
                    if hasattr(self, stream):
                        getattr(self, stream).close()
                wine_prefix.end_wine_in(self.env["WINEPREFIX"])
            finally:
                if self.xvfb is not None:
                    self.xvfb.terminate()
                    try:
                        self.xvfb.wait(timeout=30)
                    except subprocess.TimeoutExpired:
                        self.xvfb.kill()
                        self.xvfb.wait()
                    self.xvfb = None


def make_pictures(folder):
    wide = os.path.join(folder, "wide.png")
    Image.new("RGB", (200, 100), ORANGE_BROWN).save(wide)
    square = os.path.join(folder, "square.jpg")
    picture = Image.new("RGB", (64, 64))
    for i, grey in enumerate((255, 128, 64, 0)):
        picture.paste((grey, grey, grey), ((i % 2) * 32, (i // 2) * 32, (i % 2) * 32 + 32, (i // 2) * 32 + 32))
    picture.save(square, quality=100, subsampling=0)
    notes = os.path.join(folder, "notes.txt")
    with open(notes, "w", encoding="utf-8") as out:
        out.write("shopping list\n")
    japanese = os.path.join(folder, "夕焼け の 空 [2].png")
    Image.new("RGB", (64, 64), BLUE).save(japanese)
    braces = os.path.join(folder, "写真 {1} & $x.bmp")
    Image.radial_gradient("L").convert("RGB").resize((300, 500)).save(braces)
    return wide, square, notes, japanese, braces


class RoadUnderWine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tessolan-wine-road-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.desktop = WineDesktop()
        self.addCleanup(self.desktop.stop)

    def linux_upload_file(self, name, pictures):
        path = os.path.join(self.folder, name)
        subprocess.run([LINUX_UPLOAD_FILE_FOR, path, *pictures], check=True)
        with open(path, "rb") as linux:
            return linux.read()

    def write_upload_file(self, name, replacing):
        d = self.desktop
        window = d.main_window()
        button = d.area_of(BUTTON_FACE, (window[0], window[1], window[2], 200))
        self.assertIsNotNone(button, "the output button is on the screen")
        d.click_at((button[0] + button[2]) // 2, (button[1] + button[3]) // 2)
        # With no window manager, X's focus follows the pointer (PointerRoot): the keys go to
        # the dialog once the pointer is over it, where it stands once Wine has placed it.
        dialog = next(iter(d.wait_for_settled(DIALOG_TITLE, "the save dialog").values()))
        d.xdotool("mousemove", "--sync", dialog[0] + dialog[2] // 2, dialog[1] + dialog[3] // 2)
        d.xdotool("type", "--delay", 40, name)
        d.xdotool("key", "Return")
        if replacing:
            # Windows asks before it lets a program replace a file; its "Yes" has the Y key.
            d.wait_for_settled(DIALOG_TITLE, "the question whether to replace the file", shown=lambda w: len(w) == 2)
            d.xdotool("key", "y")

    def test_road_under_wine(self):
        d = self.desktop
        program, shortcut = d.install()
        self.assertTrue(os.path.isfile(program) and os.path.isfile(shortcut), "setup.exe /S installed it")
        wide, square, notes, japanese, braces = make_pictures(self.folder)
        d.start(program, self.folder)
        d.wait_for(lambda: d.lines(), "the first console line")
        d.wait_for_settled_window()
        self.assertIn("winnative", d.lines()[0].split(), "the first line names the widget themes")
        self.assertEqual(d.main_window()[2:], (850, 700))

        # 1. A PNG, a JPEG and a text file dropped onto the list.
        d.drop([wide, square, notes], rel=(0.5, 0.6))
        lines = d.wait_for_lines(6, "the first drop")
        self.assertEqual(lines[1:3], ["PNG", "JPEG"])
        self.assertEqual(lines[3], f"cannot read {windows_path(notes)}: not a PNG, JPEG or BMP picture")
        self.assertEqual(lines[4:6], ["file_num = 2", "val_max = 600"])
        window = d.main_window()
        d.wait_for_colour(ORANGE_BROWN, window, "slot 0 to show the PNG's preview")

        # 2. The output button, and "upload" typed into the save dialog.
        self.write_upload_file("upload", replacing=False)
        lines = d.wait_for_lines(12, "the first output")
        two = [windows_path(wide), windows_path(square)]
        listed = "[" + ", ".join(f"'{p}'" for p in two) + "]"
        self.assertEqual(lines[6:12], [*two, "filelist", listed, listed, "True True"])
        upload = os.path.join(self.folder, "upload.mid")
        with open(upload, "rb") as written:
            self.assertEqual(written.read(), self.linux_upload_file("linux-2.mid", [wide, square]))

        # 3. Names in Japanese, with blanks, brackets, braces, & and $, dropped onto the title.
        d.drop([japanese, braces], rel=(0.2, 0.04))
        lines = d.wait_for_lines(16, "the second drop")
        self.assertEqual(lines[12:16], ["PNG", "BMP", "file_num = 4", "val_max = 600"])

        # 4. The file written again under the same name, over the first.
        self.write_upload_file("upload", replacing=True)
        lines = d.wait_for_lines(24, "the second output")
        four = [*two, windows_path(japanese), windows_path(braces)]
        listed = "[" + ", ".join(f"'{p}'" for p in four) + "]"
        self.assertEqual(lines[16:24], [*four, "filelist", listed, listed, "True True"])
        with open(upload, "rb") as written:
            self.assertEqual(written.read(), self.linux_upload_file("linux-4.mid", [wide, square, japanese, braces]))
        self.assertEqual(sorted(n for n in os.listdir(self.folder) if n.endswith(".mid") or n.endswith(".tmp")),
                         ["linux-2.mid", "linux-4.mid", "upload.mid"], "no temporary file is left")

        # 5. Slot 0 selected with a click on its preview, then the Delete key, which Tk takes
        # after the click, in the order they came.
        d.wait_for(d.main_window, "the main window after the save dialog")
        preview = d.area_of(ORANGE_BROWN, window)
        d.click_at((preview[0] + preview[2]) // 2, (preview[1] + preview[3]) // 2)
        d.xdotool("key", "Delete")
        lines = d.wait_for_lines(28, "the removal")
        self.assertEqual(lines[24:28], [
            f"Item_00 Item_01 ('01', '{windows_path(square)}')",
            f"Item_01 Item_02 ('02', '{windows_path(japanese)}')",
            f"Item_02 Item_03 ('03', '{windows_path(braces)}')",
            "file num = 3"])
        d.wait_for_colour(ORANGE_BROWN, window, "the PNG's preview to go", shown=False)

        # 6. The context menu over the list, and its second entry, "全て削除".
        blue = d.area_of(BLUE, window)
        before = set(d.windows())
        d.click_at((blue[0] + blue[2]) // 2, (blue[1] + blue[3]) // 2, button=3)
        shown = d.wait_for_settled("", "the context menu", shown=lambda windows: set(windows) - before)
        menu = next(geometry for window, geometry in shown.items() if window not in before)
        d.click_at(menu[0] + menu[2] // 2, menu[1] + menu[3] * 3 // 4)
        lines = d.wait_for_lines(31, "the removal of all")
        self.assertEqual(lines[28:31], ["file num = 2", "file num = 1", "file num = 0"])
        d.wait_for_colour(BLUE, window, "every preview to go", shown=False)

        self.assertEqual(d.close(), 0)
        self.assertEqual(len(d.lines()), 31, d.lines())

    def add_files_by_keys(self, names):
        """Ctrl+O, the pictures' folder typed and entered in Windows' open dialog, then the names,
        each in quotes as Windows takes several, and Return."""
        d = self.desktop
        d.xdotool("key", "ctrl+o")
        d.wait_for_settled(OPEN_DIALOG_TITLE, "the open dialog")
        d.xdotool("type", "--delay", 20, windows_path(self.folder))
        # The dialog handles Return, and moves to the folder, before it reads the keys after it.
        d.xdotool("key", "Return")
        d.xdotool("type", "--delay", 20, " ".join(f'"{name}"' for name in names))
        d.xdotool("key", "Return")
        d.wait_for(lambda: not d.windows(OPEN_DIALOG_TITLE), "the open dialog to close")

    def test_road_by_keys_under_wine(self):
        """The same road with no pointer at all: the window has the focus as Windows gives it to
        a program that starts, and everything after is keys."""
        d = self.desktop
        program, _ = d.install()
        wide, square, notes, _, _ = make_pictures(self.folder)
        d.start(program, self.folder)
        d.wait_for(lambda: d.lines(), "the first console line")
        d.wait_for_settled_window()

        # 1. Ctrl+O: three files typed into the open dialog, the text file refused as in a drop.
        self.add_files_by_keys(["wide.png", "notes.txt", "square.jpg"])
        lines = d.wait_for_lines(6, "the files from the open dialog")
        self.assertEqual(lines[1:6], ["PNG", f"cannot read {windows_path(notes)}: not a PNG, JPEG or BMP picture",
                                      "JPEG", "file_num = 2", "val_max = 600"])
        window = d.main_window()
        d.wait_for_colour(ORANGE_BROWN, window, "slot 0 to show the PNG's preview")

        # 2. Cancel in the open dialog: nothing changes and nothing is printed.
        d.xdotool("key", "ctrl+o")
        d.wait_for_settled(OPEN_DIALOG_TITLE, "the open dialog")
        d.xdotool("key", "Escape")
        d.wait_for(lambda: not d.windows(OPEN_DIALOG_TITLE), "the open dialog to close")
        # A line that Cancel printed late would also shift the lines that step 3 checks.
        d.wait_for(d.main_window, "the main window after the open dialog")
        self.assertEqual(len(d.lines()), 6, d.lines())

        # 3. Shift+Tab from the list to the output button, Space, "upload" and Return: Tk takes
        # the keys in the order they came.
        d.xdotool("key", "shift+Tab")
        d.xdotool("key", "space")
        d.wait_for_settled(DIALOG_TITLE, "the save dialog")
        d.xdotool("type", "--delay", 40, "upload")
        d.xdotool("key", "Return")
        lines = d.wait_for_lines(12, "the output")
        two = [windows_path(wide), windows_path(square)]
        listed = "[" + ", ".join(f"'{p}'" for p in two) + "]"
        self.assertEqual(lines[6:12], [*two, "filelist", listed, listed, "True True"])
        with open(os.path.join(self.folder, "upload.mid"), "rb") as written:
            self.assertEqual(written.read(), self.linux_upload_file("linux-2.mid", [wide, square]))

        # 4. Tab back to the list; Ctrl+A and Delete.
        d.wait_for(d.main_window, "the main window after the save dialog")
        d.xdotool("key", "Tab")
        d.xdotool("key", "ctrl+a")
        d.xdotool("key", "Delete")
        lines = d.wait_for_lines(14, "the removal")
        self.assertEqual(lines[12:14], ["file num = 1", "file num = 0"])
        d.wait_for_colour(ORANGE_BROWN, window, "the PNG's preview to go", shown=False)

        # 5. The two pictures again; the Menu key and "全て削除", the menu's second entry.
        self.add_files_by_keys(["wide.png", "square.jpg"])
        lines = d.wait_for_lines(18, "the files from the open dialog")
        self.assertEqual(lines[14:18], ["PNG", "JPEG", "file_num = 2", "val_max = 600"])
        before = set(d.windows())
        d.xdotool("key", "Menu")
        d.wait_for(lambda: set(d.windows()) - before, "the context menu")
        d.xdotool("key", "Down", "Down", "Return")
        lines = d.wait_for_lines(20, "the removal of all")
        self.assertEqual(lines[18:20], ["file num = 1", "file num = 0"])

        d.xdotool("key", "alt+F4")
        self.assertEqual(d.program.wait(timeout=30), 0)
        d.program = None
        self.assertEqual(len(d.lines()), 20, d.lines())


if __name__ == "__main__":
    SETUP, LINUX_UPLOAD_FILE_FOR, SHARED_DIR, WORK_DIR = map(os.path.abspath, sys.argv[1:5])
    if not os.path.exists(os.path.join(SHARED_DIR, "tools", "xdnd-drop")):
        print(f"skipped: {SHARED_DIR}/tools/xdnd-drop is absent")
        sys.exit(77)
    stop_on_terminate()
    unittest.main(argv=sys.argv[:1])
