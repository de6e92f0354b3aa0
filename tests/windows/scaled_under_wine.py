# SPDX-License-Identifier: MIT
"""The real Windows program under Wine at 96, 144 and 192 dpi (Wine's LogPixels, the system
resolution that Windows' Settings, Display, Scale sets), on an X server of its own.

Windows Tk has no `send`, so the window is measured on the screen, as road_under_wine.py does:
the main window's X window, the output button by its colour, the previews of two dropped
pictures, and the save dialog's X window. At 144 and 192 dpi against 96 dpi:
  - the window is 1275x1050 and 1700x1400 instead of 850x700, its output button 1.5 and 2
    times as large (within 2 pixels plus 15 % of its size at 96 dpi for its two lines of
    text, which the font, in whole pixels, gives);
  - the preview of a 64x64 picture whose every pixel has a colour of its own stands on the
    screen as its nearest-neighbour enlargement, 96 and 128 pixels square (exact 2x2 blocks
    at 192 dpi), and the rows are 104 and 138 pixels apart, not 69;
  - the save dialog grows with the same factor (within 15 %).
On screens with a task bar (1920x1080 at 144 dpi, 1366x768 at 120 dpi; the work area stated
on the root window, where Wine reads it) the window fits the work area, its frame included,
and only its height gives way.
Screenshots are written to WORK_DIR (scaled-wine-96.png, scaled-wine-144.png, ...).

usage: scaled_under_wine.py PROGRAM_EXE SHARED_DIR WORK_DIR
"""

import os
import shutil
import sys
import tempfile
import unittest

from PIL import Image, ImageGrab

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import road_under_wine as road  # noqa: E402

PROGRAM = None
# Large enough for the window at 2x.
SCREEN = "3840x2160x24"
BLUE = (0, 0, 255)


def distinct_pixels():
    """A 64x64 picture whose every pixel has a colour of its own (none of them the window's)."""
    picture = Image.new("RGB", (64, 64))
    picture.putdata([(4 * x + 1, 4 * y + 1, 255 - 2 * (x + y)) for y in range(64) for x in range(64)])
    return picture


def start_at(d, dpi, folder):
    """Sets the system resolution of the Wine desktop d, starts the program in folder and waits
    for its window to settle."""
    # Where Wine keeps the system resolution, for its older and newer releases.
    for key in (r"HKCU\Control Panel\Desktop",
                r"HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts"):
        d.wine("wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
    d.wine("wineserver", "-w")
    d.start(PROGRAM, folder)
    d.wait_for(lambda: d.lines(), "the first console line")
    d.wait_for_settled_window()


def drawn_window(d, window):
    """The picture of the window once it shows the blue preview and two looks in a row see it
    alike: Tk draws the previews when the program is idle, after the lines it prints for them."""
    x, y, width, height = window
    shots = []

    def drawn():
        shots.append(ImageGrab.grab(xdisplay=d.display).convert("RGB").crop((x, y, x + width, y + height)))
        del shots[:-2]
        return (len(shots) == 2 and shots[0].tobytes() == shots[1].tobytes()
                and any(colour == BLUE for _, colour in shots[1].getcolors(width * height)))
    d.wait_for(drawn, "the window to show the previews of the drop")
    return shots[-1]


class Seen:
    """What the program shows at one resolution."""

    def __init__(self, dpi, folder, picture_path, blue_path):
        d = self.desktop = road.WineDesktop(screen=SCREEN, prefix_name=f"wine-scaled-{dpi}")
        try:
            start_at(d, dpi, folder)
            self.window = d.main_window()
            x, y, width, height = self.window
            self.button = d.area_of(road.BUTTON_FACE, (x, y, width, height // 3))
            d.drop([picture_path, blue_path], (0.5, 0.6))
            d.wait_for_lines(5, "the drop")
            d.xdotool("mousemove", "--sync", 0, 0)
            os.environ.pop("XAUTHORITY", None)
            self.screen = drawn_window(d, self.window)
            self.screen.save(os.path.join(road.WORK_DIR, f"scaled-wine-{dpi}.png"))
            self.blue = d.area_of(BLUE, self.window)
            self.dialog = self.save_dialog()
        finally:
            d.stop()

    def save_dialog(self):
        d = self.desktop
        d.click_at((self.button[0] + self.button[2]) // 2, (self.button[1] + self.button[3]) // 2)
        dialog = next(iter(d.wait_for_settled(road.DIALOG_TITLE, "the save dialog").values()))
        d.xdotool("key", "Escape")
        return dialog

    def preview_at(self, picture, side):
        """Where picture, enlarged to side x side by nearest neighbour, stands on the screen
        (relative to the window), or None."""
        # Screen pixel x shows picture pixel x * 64 // side (Pillow's NEAREST takes pixel centres,
        # which puts the 1- and 2-pixel blocks of 1.5x the other way round).
        shown = Image.new("RGB", (side, side))
        shown.putdata([picture.getpixel((x * 64 // side, y * 64 // side)) for y in range(side) for x in range(side)])
        shown = shown.tobytes()
        corner = picture.getpixel((0, 0))
        pixels = self.screen.load()
        for j in range(self.screen.height - side + 1):
            for i in range(min(self.screen.width // 4, self.screen.width - side + 1)):
                if pixels[i, j] == corner and self.screen.crop((i, j, i + side, j + side)).tobytes() == shown:
                    return i, j
        return None


class ScaledUnderWine(unittest.TestCase):
    def test_144_and_192_dpi_against_96(self):
        folder = tempfile.mkdtemp(prefix="tessolan-wine-scaled-")
        self.addCleanup(shutil.rmtree, folder, True)
        picture = distinct_pixels()
        picture_path = os.path.join(folder, "distinct.png")
        picture.save(picture_path)
        blue_path = os.path.join(folder, "blue.png")
        Image.new("RGB", (64, 64), BLUE).save(blue_path)

        base = Seen(96, folder, picture_path, blue_path)
        self.assertEqual(base.window[2:], (850, 700))
        for dpi in (144, 192):
            with self.subTest(f"{dpi} dpi"):
                self.check_scaled(base, Seen(dpi, folder, picture_path, blue_path), dpi / 96, picture)

    def check_scaled(self, base, seen, factor, picture):
        def scaled(pixels):
            return int(pixels * factor + 0.5)

        print(f"{factor}x: window {seen.window[2:]}, output button {seen.button}, save dialog {seen.dialog[2:]} "
              f"(at 1x: button {base.button}, dialog {base.dialog[2:]})")
        self.assertEqual(seen.window[2:], (scaled(850), scaled(700)))
        for side in (0, 1):
            base_side = base.button[side + 2] - base.button[side] + 1
            seen_side = seen.button[side + 2] - seen.button[side] + 1
            self.assertLessEqual(abs(seen_side - base_side * factor), 2 + 0.15 * base_side,
                                 f"the output button: {seen.button}")

        side = scaled(64)
        first_base, first_seen = base.preview_at(picture, 64), seen.preview_at(picture, side)
        self.assertIsNotNone(first_base, "the 64x64 preview stands on the screen as it is at 96 dpi")
        self.assertIsNotNone(first_seen, f"the preview stands on the screen in blocks, {side} pixels square")
        # The blue picture is in the next row: its preview starts a row height lower.
        self.assertEqual(base.blue[1] - base.window[1] - first_base[1], 69)
        self.assertEqual(seen.blue[1] - seen.window[1] - first_seen[1], side + scaled(5))
        self.assertEqual((seen.blue[2] - seen.blue[0] + 1, seen.blue[3] - seen.blue[1] + 1), (side, side))

        for i in (2, 3):
            self.assertLessEqual(abs(seen.dialog[i] - base.dialog[i] * factor), 0.15 * base.dialog[i] * factor,
                                 f"the save dialog: {seen.dialog[2:]} against {base.dialog[2:]} at 96 dpi")


# name, screen, dpi, the work area: the screen less a task bar of 40 pixels at the bottom.
SMALL_SCREENS = [
    ("1920x1080 at 150 %", "1920x1080x24", 144, (0, 0, 1920, 1040)),
    ("1366x768 at 125 %", "1366x768x24", 120, (0, 0, 1366, 728)),
]


class SmallScreensUnderWine(unittest.TestCase):
    def test_the_window_fits_the_work_area(self):
        folder = tempfile.mkdtemp(prefix="tessolan-wine-small-")
        self.addCleanup(shutil.rmtree, folder, True)
        for name, screen, dpi, work_area in SMALL_SCREENS:
            with self.subTest(name):
                d = road.WineDesktop(screen=screen, prefix_name=f"wine-small-{dpi}", work_area=work_area)
                try:
                    start_at(d, dpi, folder)
                    x, y, width, height = d.main_window()
                    os.environ.pop("XAUTHORITY", None)
                    ImageGrab.grab(xdisplay=d.display).convert("RGB").save(
                        os.path.join(road.WORK_DIR, f"small-wine-{dpi}.png"))
                finally:
                    d.stop()
                factor = dpi / 96
                area_x, area_y, area_width, area_height = work_area
                print(f"{name}: work area {area_width}x{area_height}+{area_x}+{area_y}, "
                      f"window inside {width}x{height}+{x}+{y}")
                self.assertEqual(width, int(850 * factor + 0.5), "the width, which fits")
                self.assertTrue(area_x <= x and x + width <= area_x + area_width and area_y < y
                                and y + height <= area_y + area_height,
                                "the window's inside stands in the work area, below its title bar")
                self.assertGreater(y + height, area_y + area_height - 15, "the window takes the work area's height")


if __name__ == "__main__":
    PROGRAM, road.SHARED_DIR, road.WORK_DIR = map(os.path.abspath, sys.argv[1:4])
    if not os.path.exists(os.path.join(road.SHARED_DIR, "tools", "xdnd-drop")):
        print(f"skipped: {road.SHARED_DIR}/tools/xdnd-drop is absent")
        sys.exit(77)
    road.stop_on_terminate()
    unittest.main(argv=sys.argv[:1], verbosity=2)
