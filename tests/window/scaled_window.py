# SPDX-License-Identifier: MIT
"""The real program on scaled X11 desktops: the window at 1.25x to 2x against itself at 1x.

A desktop states its scale as the X resource Xft.dpi (GNOME, KDE and Xfce), as GDK_SCALE, or
through the X server's resolution (Xvfb -dpi 192); each case starts the program on an X server
of its own, set up that way, and drops one picture onto it. In every case:
  - the window's sizes are its sizes at 1x times the factor: the window, its minimum size, the
    paddings, the columns (the path column's margin too), the rows and the scroll bars within
    2 pixels; a widget that holds a text is its text plus the room around it at 1x times the
    factor, since fonts come in whole pixels (13 pixels at 1.5x are 20, not 19.5) and hinted
    line heights do not grow exactly with the font;
  - every text fits in its widget, the tooltips' too, with at least the room around it that
    it has at 1x times the factor, less a pixel (the widget's width within its border and focus
    ring, against the text's width in its font);
  - the check buttons' tick box is round(11 x factor) pixels square on the screen, as Tk's own
    is 11 at 1x;
  - the preview shows round(64 x factor) pixels square, each pixel a copy of one pixel of the
    preview (at 2x exact 2x2 blocks), in the photo image and on the screen;
  - `tk scaling` is the desktop's dpi / 72 (the factor x 96 / 72), and the save dialog grows
    with the factor (within 15 %: Tk's dialog script keeps some gaps of fixed pixels).
On screens whose work area (the screen less a panel, as _NET_WORKAREA states it) is smaller
than the window at its factor, the window and its minimum size fit the work area and the window
stands inside it; only the list's height gives way, and the status line shows in full.
Screenshots of each case are written to the current folder (scaled-*.png).

usage: scaled_window.py TESSOLAN_PROGRAM SHARED_DIR
"""

import base64
import io
import os
import sys
import tempfile
import time
import unittest

from PIL import Image, ImageGrab

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_session import Session, exit_unless_drag_tools  # noqa: E402

PROGRAM = SHARED_DIR = None
# Large enough for the window at 2x (1700x1400).
SCREEN = "3840x2160x24"

TV = ".frame_bottom.tv"
SAVE_BUTTON = ".frame_top.save_button"
DIALOG = ".__tk_filedialog"
CHECK_BUTTONS = [".frame_top.l_frame_chk.chkbox_isOutReset", ".frame_top.l_frame_chk.chkbox_isOutSetUI",
                 ".frame_top.l_frame_chk.chkbox_isDrawImage"]
MESSAGE_LABEL = ".frame_ex_bottom2.message_label"
# Widgets whose sizes the window gives in pixels, and those that hold one text each.
SIZED_BY_NUMBERS = [".", ".frame_bottom.h_scr"]
LABELS_WITH_TEXT = [".frame_title.title_label", ".frame_top.l_frame_exp.topcomment_label", *CHECK_BUTTONS,
                    SAVE_BUTTON, ".frame_bottom.tv.front_mes_label", ".frame_ex_bottom.file_num_label", MESSAGE_LABEL]
LABEL_FRAMES = [".frame_top.l_frame_exp", ".frame_top.l_frame_chk"]
RING = (0xEE, 0xEE, 0xEE)
BOX_DARK, BOX_LIGHT = (0x57, 0x57, 0x57), (0x8F, 0x8F, 0x8F)
HEADINGS = {"#0": " 画像(原寸)", "col_Number": "画面番号", "col_Filepath": "ファイルパス"}

CASES = [
    # name, the desktop's resolution in dpi, Session options
    ("Xft.dpi 120", 120, dict(resources="Xft.dpi:\t120\n")),
    ("Xft.dpi 144", 144, dict(resources="Xft.dpi:\t144\n")),
    ("Xft.dpi 168", 168, dict(resources="Xft.dpi:\t168\n")),
    ("Xft.dpi 192", 192, dict(resources="Xft.dpi:\t192\n")),
    # A factor between the steps (1.146): the preview is 73 pixels square.
    ("Xft.dpi 110", 110, dict(resources="Xft.dpi:\t110\n")),
    ("Xvfb -dpi 192", 192, dict(server_options=("-dpi", "192"))),
    ("GDK_SCALE=2", 192, dict(environment={"GDK_SCALE": "2"})),
    # The desktop's Xft.dpi decides, not the server's resolution; and the window is never drawn
    # smaller than at 1x, while Tk's own parts follow the desktop.
    ("Xft.dpi 96 on a 192-dpi server", 96, dict(resources="Xft.dpi:\t96\n", server_options=("-dpi", "192"))),
    ("Xft.dpi 72", 72, dict(resources="Xft.dpi:\t72\n")),
]


def picture_with_distinct_pixels(folder):
    """A 64x64 PNG whose every pixel has a colour of its own, so that each shown pixel tells
    which preview pixel it copies; its path is wider than the path column at every factor, so
    that the column's width is the path's plus the margin."""
    folder = os.path.join(folder, "pictures of the last summer holidays by the sea " * 3)
    os.mkdir(folder)
    path = os.path.join(folder, "distinct.png")
    picture = Image.new("RGB", (64, 64))
    picture.putdata([(4 * x, 4 * y, 255 - 2 * (x + y)) for y in range(64) for x in range(64)])
    picture.save(path)
    return path


def lines_of(text):
    return text.split("\n")


class Measured:
    """What one run of the program shows, read through Tk's send and from the screen."""

    def __init__(self, session, picture, screenshot):
        s = self.session = session
        self.scaling = float(s.tcl("tk", "scaling"))
        self.sizes = {w: (int(s.tcl("winfo", "width", w)), int(s.tcl("winfo", "height", w)))
                      for w in SIZED_BY_NUMBERS + LABELS_WITH_TEXT}
        self.text_extents = {w: self.text_extent(w) for w in LABELS_WITH_TEXT}
        self.minsize = tuple(int(v) for v in s.tcl_list("wm", "minsize", "."))
        self.paddings = [int(s.tcl(frame, "cget", option)) for frame in (".frame_title", ".frame_top", ".frame_bottom")
                         for option in ("-padx", "-pady")]
        self.scroll_bar_width = int(s.tcl("winfo", "width", TV + ".v_scr"))
        self.column_widths = {c: int(s.tcl(TV, "column", c, "-width")) for c in HEADINGS}
        self.misfits = self.texts_that_do_not_fit()
        self.text_rooms = {w: self.text_room(w) for w in LABELS_WITH_TEXT}

        s.drop([picture])
        s.wait_for(lambda: s.tcl("set", "file_num_msg") == "01/32[ファイル]", "the picture to be registered")
        s.idle()
        self.path_column_after_drop = int(s.tcl(TV, "column", "col_Filepath", "-width"))
        self.path_width = int(s.tcl("font", "measure", "font_item", picture))
        self.row_height = int(s.tcl_list(TV, "bbox", "Item_00")[3])
        self.misfits += self.texts_that_do_not_fit()
        image = s.tcl(TV, "item", "Item_00", "-image")
        png = s.tcl("apply", "{image} {binary encode base64 [$image data -format png]}", image)
        self.shown = Image.open(io.BytesIO(base64.b64decode(png))).convert("RGB")
        time.sleep(0.3)
        self.screen = self.grab(".")
        self.screen.save(screenshot)
        self.shown_on_screen = self.find_on_screen(self.shown)
        self.check_box_sizes = [self.check_box_size(w) for w in CHECK_BUTTONS]
        self.focus_ring_width = self.list_focus_ring_width()

        self.tooltip_size, tooltip_misfit = self.tooltip_of(CHECK_BUTTONS[2])
        self.misfits += tooltip_misfit
        self.dialog_size = self.save_dialog_size()

    def grab(self, widget):
        s = self.session
        os.environ["XAUTHORITY"] = s.xauthority
        x, y = int(s.tcl("winfo", "rootx", widget)), int(s.tcl("winfo", "rooty", widget))
        width, height = int(s.tcl("winfo", "width", widget)), int(s.tcl("winfo", "height", widget))
        return ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=s.display).convert("RGB")

    def text_room(self, widget):
        """The widget's width within its focus ring and border less its text's widest line: the
        room the text has, its padding and the check buttons' tick box in it."""
        s = self.session
        pixels = [int(s.tcl("winfo", "pixels", widget, s.tcl(widget, "cget", option)))
                  for option in ("-highlightthickness", "-borderwidth")]
        inner = int(s.tcl("winfo", "width", widget)) - 2 * sum(pixels)
        font = s.tcl(widget, "cget", "-font")
        return inner - max(int(s.tcl("font", "measure", font, line)) for line in lines_of(self.text_of(widget)))

    def text_of(self, widget):
        s = self.session
        variable = s.tcl(widget, "cget", "-textvariable")
        return s.tcl("set", "::" + variable) if variable else s.tcl(widget, "cget", "-text")

    def check_box_size(self, widget):
        """The width and height of the tick box on the screen: the run of its dark border's
        shade along the box's top edge, and down its left edge."""
        s = self.session
        left = int(s.tcl("winfo", "rootx", widget)) - int(s.tcl("winfo", "rootx", "."))
        top = int(s.tcl("winfo", "rooty", widget)) - int(s.tcl("winfo", "rooty", "."))
        width, height = int(s.tcl("winfo", "width", widget)), int(s.tcl("winfo", "height", widget))
        for y in range(top, top + height):
            for x in range(left, left + width // 3):
                # Not a grey pixel of the text's smoothed edges: the box's edges are longer.
                if all(self.screen.getpixel((x + i, y)) == BOX_DARK == self.screen.getpixel((x, y + i))
                       for i in range(4)):
                    # The light shade closes the box on the right and at the bottom.
                    def run(dx, dy):
                        length = 0
                        for shade in (BOX_DARK, BOX_LIGHT):
                            while self.screen.getpixel((x + length * dx, y + length * dy)) == shade:
                                length += 1
                        return length
                    return run(1, 0), run(0, 1)
        return None

    def list_focus_ring_width(self):
        """How many pixels of the list's left edge, halfway down, are the focus ring's colour
        (the list has the keyboard focus from the start)."""
        s = self.session
        left = int(s.tcl("winfo", "rootx", TV)) - int(s.tcl("winfo", "rootx", "."))
        top = int(s.tcl("winfo", "rooty", TV)) - int(s.tcl("winfo", "rooty", "."))
        middle = top + int(s.tcl("winfo", "height", TV)) // 2
        width = 0
        while self.screen.getpixel((left + width, middle)) == RING:
            width += 1
        return width

    def find_on_screen(self, image):
        """Whether image stands on the screen, pixel for pixel, in the first row of the list."""
        s = self.session
        row_x, row_y, row_width, row_height = (int(v) for v in s.tcl_list(TV, "bbox", "Item_00", "#0"))
        left = int(s.tcl("winfo", "rootx", TV)) - int(s.tcl("winfo", "rootx", "."))
        top = int(s.tcl("winfo", "rooty", TV)) - int(s.tcl("winfo", "rooty", "."))
        row = self.screen.crop((left + row_x, top + row_y, left + row_x + row_width, top + row_y + row_height))
        wanted = image.tobytes()
        corner = image.getpixel((0, 0))
        for y in range(row.height - image.height + 1):
            for x in range(row.width - image.width + 1):
                if row.getpixel((x, y)) != corner:
                    continue
                if row.crop((x, y, x + image.width, y + image.height)).tobytes() == wanted:
                    return True
        return False

    def text_extent(self, widget):
        """The width and height of the text that widget shows, in its font; the output button is
        10 characters of its font wide."""
        s = self.session
        font = s.tcl(widget, "cget", "-font")
        variable = s.tcl(widget, "cget", "-textvariable")
        lines = lines_of(s.tcl("set", "::" + variable) if variable else s.tcl(widget, "cget", "-text"))
        width = max(int(s.tcl("font", "measure", font, line)) for line in lines)
        if widget == SAVE_BUTTON:
            width = 10 * int(s.tcl("font", "measure", font, "0"))
        return width, int(s.tcl("font", "metrics", font, "-linespace")) * len(lines)

    def texts_that_do_not_fit(self):
        """The texts wider or taller than their widgets, each named with its widget."""
        s = self.session
        misfits = []

        def check(widget, text, font, width, height):
            lines = lines_of(text)
            text_width = max(int(s.tcl("font", "measure", font, line)) for line in lines)
            text_height = int(s.tcl("font", "metrics", font, "-linespace")) * len(lines)
            if text_width > width or text_height > height:
                misfits.append(f"{widget}: {text!r} is {text_width}x{text_height}, its room {width}x{height}")

        for widget in LABELS_WITH_TEXT:
            if s.tcl("winfo", "ismapped", widget) != "1":
                continue
            text = s.tcl(widget, "cget", "-text")
            variable = s.tcl(widget, "cget", "-textvariable")
            if variable:
                text = s.tcl("set", "::" + variable)
            if text:
                check(widget, text, s.tcl(widget, "cget", "-font"), int(s.tcl("winfo", "width", widget)),
                      int(s.tcl("winfo", "height", widget)))
        for frame in LABEL_FRAMES:
            check(frame, s.tcl(frame, "cget", "-text"), s.tcl(frame, "cget", "-font"),
                  int(s.tcl("winfo", "width", frame)), int(s.tcl("winfo", "height", frame)))
        heading_height = int(s.tcl_list(TV, "bbox", "Item_00")[1])
        for column, text in HEADINGS.items():
            check(f"{TV} heading {column}", text, "font_title", int(s.tcl(TV, "column", column, "-width")),
                  heading_height)
        return misfits

    def tooltip_of(self, widget):
        """The size of the tooltip shown over widget, and its text if that does not fit."""
        s = self.session
        # The package names its window; the label inside that shows the text differs between
        # its versions (directly inside in tooltip 1.x, inside a frame in 2.x).
        tooltip = s.tcl("tooltip::wname")
        s.xdotool("mousemove", *s.widget_centre(widget))
        s.wait_for(lambda: s.tcl("winfo", "exists", tooltip) == "1" and s.tcl("winfo", "ismapped", tooltip) == "1",
                   "the tooltip")
        s.idle()
        label = self.label_with_text(tooltip)
        if label is None:
            raise AssertionError("no label in the tooltip's window shows a text")
        text, font = s.tcl(label, "cget", "-text"), s.tcl(label, "cget", "-font")
        width = int(s.tcl("winfo", "width", label))
        text_width = max(int(s.tcl("font", "measure", font, line)) for line in lines_of(text))
        misfit = [f"tooltip: {text!r} is {text_width} wide in a label of {width}"] if text_width > width else []
        size = (int(s.tcl("winfo", "width", tooltip)), int(s.tcl("winfo", "height", tooltip)))
        s.xdotool("mousemove", 0, 0)
        return size, misfit

    def label_with_text(self, widget):
        """The first shown label inside widget (or widget itself) that shows a text, or None."""
        s = self.session
        if s.tcl("winfo", "class", widget) == "Label" and s.tcl("winfo", "viewable", widget) == "1" \
                and s.tcl(widget, "cget", "-text"):
            return widget
        for child in s.tcl_list("winfo", "children", widget):
            found = self.label_with_text(child)
            if found is not None:
                return found
        return None

    def save_dialog_size(self):
        s = self.session
        s.click(SAVE_BUTTON)
        s.wait_for(lambda: s.tcl("winfo", "exists", DIALOG) == "1" and s.tcl("winfo", "ismapped", DIALOG) == "1",
                   "the save dialog")
        s.idle()
        size = (int(s.tcl("winfo", "width", DIALOG)), int(s.tcl("winfo", "height", DIALOG)))
        s.xdotool("mousemove", *s.widget_centre(DIALOG))
        s.key("Escape")
        s.wait_for(lambda: s.tcl("winfo", "exists", DIALOG) == "0" or s.tcl("winfo", "ismapped", DIALOG) == "0",
                   "the save dialog to close")
        return size


def run(folder, picture, name, options):
    with Session(PROGRAM, folder, SHARED_DIR, screen=SCREEN, **options) as session:
        shot = "scaled-" + "".join(c if c.isalnum() else "-" for c in name).strip("-") + ".png"
        return Measured(session, picture, shot)


class ScaledWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="tessolan-scaled-")
        cls.picture = picture_with_distinct_pixels(cls.folder.name)
        cls.base = run(cls.folder.name, cls.picture, "1x", {})

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_1x_is_the_window_as_laid_out(self):
        base = self.base
        self.assertEqual(base.sizes["."], (850, 700))
        self.assertEqual(base.minsize, (850, 500))
        self.assertEqual(base.paddings, [5, 5, 5, 5, 5, 5])
        self.assertEqual((base.column_widths["#0"], base.column_widths["col_Filepath"]), (100, 600))
        self.assertEqual(base.path_column_after_drop, base.path_width + 20)
        self.assertEqual(base.row_height, 69)
        self.assertEqual(base.focus_ring_width, 1, "the list's focus ring")
        self.assertEqual(base.shown.size, (64, 64))
        self.assertTrue(base.shown_on_screen, "the 64x64 preview stands on the screen as it is")
        self.assertEqual(base.misfits, [])
        self.assertEqual(base.check_box_sizes, [(11, 11)] * 3, "Tk's own tick box")

    def test_scaled_desktops(self):
        for name, dpi, options in CASES:
            with self.subTest(name):
                seen = run(self.folder.name, self.picture, name, options)
                print(f"{name}: tk scaling {seen.scaling:.3f}, window {seen.sizes['.']}, row {seen.row_height}, "
                      f"preview {seen.shown.size}, save dialog {seen.dialog_size} (at 1x {self.base.dialog_size}), "
                      f"tick box {seen.check_box_sizes[0]}, output button's text room {seen.text_rooms[SAVE_BUTTON]} "
                      f"(at 1x {self.base.text_rooms[SAVE_BUTTON]}), texts that do not fit: {seen.misfits or 'none'}")
                self.check_scaled(seen, dpi)

    def check_scaled(self, seen, dpi):
        base = self.base
        factor = max(1.0, dpi / 96)

        def scaled(pixels):
            # Python rounds halves to even; the window rounds them away from zero.
            return int(pixels * factor + 0.5)

        self.assertAlmostEqual(seen.scaling, dpi / 72, delta=0.01, msg="tk scaling")
        self.assertEqual(seen.sizes["."], (scaled(850), scaled(700)), "the window's initial size")
        self.assertEqual(seen.minsize, (scaled(850), scaled(500)), "the window's minimum size")
        self.assertEqual(seen.paddings, [scaled(5)] * 6, "the frames' paddings")
        for widget in SIZED_BY_NUMBERS:
            for seen_side, base_side in zip(seen.sizes[widget], base.sizes[widget]):
                self.assertLessEqual(abs(seen_side - base_side * factor), 2, f"{widget}: {seen.sizes[widget]}")
        # A widget that holds a text is as large as its text and the room around it: the text is
        # what its font, in whole pixels, gives; the room around it is the room at 1x times the
        # factor, within 3 pixels where the borders, focus rings and paddings of 1 pixel round up
        # (at 1.5 each is 2).
        for widget in LABELS_WITH_TEXT:
            for side in (0, 1):
                room = seen.sizes[widget][side] - seen.text_extents[widget][side]
                base_room = base.sizes[widget][side] - base.text_extents[widget][side]
                allowance = 3
                self.assertLessEqual(abs(room - base_room * factor), allowance,
                                     f"{widget}: {seen.sizes[widget]} holding {seen.text_extents[widget]}, at 1x "
                                     f"{base.sizes[widget]} holding {base.text_extents[widget]}")
        self.assertLessEqual(abs(seen.scroll_bar_width - base.scroll_bar_width * factor), 2, "the scroll bar")
        self.assertEqual(seen.column_widths["#0"], scaled(100), "the image column")
        self.assertEqual(seen.column_widths["col_Filepath"], scaled(600), "the path column")
        self.assertEqual(seen.path_column_after_drop, seen.path_width + scaled(20), "the path column after a drop")
        self.assertLessEqual(abs(seen.column_widths["col_Number"] - base.column_widths["col_Number"] * factor),
                             2 + 0.05 * base.column_widths["col_Number"] * factor, "the number column")
        side = scaled(64)
        self.assertEqual(seen.row_height, side + scaled(5), "the row height")
        self.assertEqual(seen.focus_ring_width, scaled(1), "the list's focus ring")
        self.assertEqual(seen.misfits, [], "texts that do not fit in their widgets")
        # The status line is as wide as the window.
        for widget in set(LABELS_WITH_TEXT) - {MESSAGE_LABEL}:
            self.assertGreaterEqual(seen.text_rooms[widget], max(0, base.text_rooms[widget] * factor - 1),
                                    f"{widget}: the room around its text, {base.text_rooms[widget]} at 1x")
        self.assertEqual(seen.check_box_sizes, [(scaled(11), scaled(11))] * 3, "the tick boxes")

        # The preview, each of its pixels a block of whole screen pixels.
        self.assertEqual(seen.shown.size, (side, side), "the shown preview")
        preview = base.shown
        for y in range(side):
            for x in range(side):
                expected = preview.getpixel((x * 64 // side, y * 64 // side))
                if seen.shown.getpixel((x, y)) != expected:
                    self.fail(f"shown pixel ({x}, {y}) is {seen.shown.getpixel((x, y))}, not the preview's {expected}")
        self.assertTrue(seen.shown_on_screen, "the enlarged preview stands on the screen as it is, unsmoothed")

        for seen_side, base_side in zip(seen.tooltip_size, base.tooltip_size):
            self.assertLessEqual(abs(seen_side - base_side * factor), 2 + 0.05 * base_side * factor,
                                 f"the tooltip: {seen.tooltip_size} against {base.tooltip_size} at 1x")
        # Tk's dialog script keeps a few gaps of fixed pixels between its rows.
        for seen_side, base_side in zip(seen.dialog_size, base.dialog_size):
            self.assertLessEqual(abs(seen_side - base_side * factor), 0.15 * base_side * factor,
                                 f"the save dialog: {seen.dialog_size} against {base.dialog_size} at 1x")


# name, screen, the desktop's resolution in dpi, the work area: a panel of 40 pixels at the
# bottom, or of 27 at the top.
SMALL_SCREENS = [
    ("1920x1080 at 150 %", "1920x1080x24", 144, (0, 0, 1920, 1040)),
    ("1366x768 at 125 %", "1366x768x24", 120, (0, 27, 1366, 741)),
    ("1366x768 at 150 %", "1366x768x24", 144, (0, 0, 1366, 728)),
    ("1366x768 at 200 %", "1366x768x24", 192, (0, 0, 1366, 728)),
    ("1920x1080 at 100 %", "1920x1080x24", 96, (0, 0, 1920, 1040)),
]
# name, screen, dpi, the panel's height: under a window manager (mutter), which frames the window
# and leaves the panel out of the work area itself.
FRAMED_SMALL_SCREENS = [
    ("1366x768 at 150 %, framed", "1366x768x24", 144, 40),
    ("1920x1080 at 150 %, framed", "1920x1080x24", 144, 48),
]


class SmallScreens(unittest.TestCase):
    # The tooltip read as Measured reads it, in self.session.
    label_with_text = Measured.label_with_text

    def test_the_window_fits_the_work_area(self):
        with tempfile.TemporaryDirectory(prefix="tessolan-small-") as folder:
            for name, screen, dpi, work_area in SMALL_SCREENS:
                with self.subTest(name), Session(PROGRAM, folder, SHARED_DIR, screen=screen,
                                                 resources=f"Xft.dpi:\t{dpi}\n", work_area=work_area) as s:
                    self.check_fits(s, name, dpi, work_area)

    def test_the_framed_window_fits_the_work_area(self):
        """The window and its frame, which the window manager draws, stand in the work area."""
        with tempfile.TemporaryDirectory(prefix="tessolan-small-") as folder:
            for name, screen, dpi, panel in FRAMED_SMALL_SCREENS:
                with self.subTest(name), Session(PROGRAM, folder, SHARED_DIR, screen=screen,
                                                 resources=f"Xft.dpi:\t{dpi}\n", window_manager=True,
                                                 panel=panel) as s:
                    width, height = (int(v) for v in screen.split("x")[:2])
                    # The frame's corner is where `wm geometry` places the window.
                    s.wait_for(lambda: int(s.tcl("winfo", "rooty", ".")) > int(s.tcl("wm", "geometry", ".").split("+")[2]),
                               "the window manager to frame the window")
                    s.idle()
                    inside_x, inside_y = int(s.tcl("winfo", "rootx", ".")), int(s.tcl("winfo", "rooty", "."))
                    inside_width, inside_height = int(s.tcl("winfo", "width", ".")), int(s.tcl("winfo", "height", "."))
                    frame_x, frame_y = (int(v) for v in s.tcl("wm", "geometry", ".").split("+")[1:3])
                    side = inside_x - frame_x
                    outer = (inside_width + 2 * side, inside_height + inside_y - frame_y + side)
                    print(f"{name}: work area {width}x{height - panel}+0+0, window {outer[0]}x{outer[1]}+{frame_x}+"
                          f"{frame_y} outside, {inside_width}x{inside_height} inside")
                    self.assertTrue(frame_x >= 0 and frame_x + outer[0] <= width and frame_y >= 0
                                    and frame_y + outer[1] <= height - panel,
                                    "the window with its frame stands in the work area")
                    bottom = int(s.tcl("winfo", "rooty", MESSAGE_LABEL)) + int(s.tcl("winfo", "height", MESSAGE_LABEL))
                    self.assertLessEqual(bottom, inside_y + inside_height, "the status line shows in full")

    def check_fits(self, s, name, dpi, work_area):
        factor = dpi / 96

        def scaled(pixels):
            return int(pixels * factor + 0.5)

        s.idle()
        x, y, width, height = (int(s.tcl("winfo", side, ".")) for side in ("rootx", "rooty", "width", "height"))
        minsize = tuple(int(v) for v in s.tcl_list("wm", "minsize", "."))
        area_x, area_y, area_width, area_height = work_area
        print(f"{name}: work area {area_width}x{area_height}+{area_x}+{area_y}, window {width}x{height}+{x}+{y}, "
              f"minimum {minsize[0]}x{minsize[1]}")
        self.assertEqual((width, height), (min(scaled(850), area_width), min(scaled(700), area_height)))
        self.assertEqual(minsize, (min(scaled(850), area_width), min(scaled(500), area_height)))
        self.assertTrue(area_x <= x and x + width <= area_x + area_width and area_y <= y
                        and y + height <= area_y + area_height, "the window stands inside the work area")
        # The rows above and below the list keep their heights; the list takes what is left.
        rows = [".frame_title", ".frame_top", ".frame_ex_bottom", ".frame_ex_bottom2"]
        kept = sum(int(s.tcl("winfo", "reqheight", row)) for row in rows)
        self.assertEqual(sum(int(s.tcl("winfo", "height", row)) for row in rows), kept)
        self.assertEqual(int(s.tcl("winfo", "height", ".frame_bottom")), height - kept, "the list's room")
        bottom = int(s.tcl("winfo", "rooty", MESSAGE_LABEL)) + int(s.tcl("winfo", "height", MESSAGE_LABEL))
        self.assertLessEqual(bottom, y + height, "the status line shows in full")
        self.check_long_tooltip(s, work_area)

    def check_long_tooltip(self, s, work_area):
        """Two files of a folder 274 characters deep that cannot be read: the status line's
        tooltip lists both reasons, wrapped at the folders' separators, inside the work area."""
        with tempfile.TemporaryDirectory(prefix="tessolan-deep-") as top:
            folder = top
            while len(folder) < 274:
                folder = os.path.join(folder, "pictures of the summer holidays")
            os.makedirs(folder)
            notes = []
            for name in ("notes one.txt", "notes two.txt"):
                notes.append(os.path.join(folder, name))
                with open(notes[-1], "w") as out:
                    out.write("no picture\n")
            s.drop(notes)
            s.wait_for(lambda: s.tcl("set", "msg") != "", "the drop to be refused")
            tooltip = s.tcl("tooltip::wname")
            s.xdotool("mousemove", *s.widget_centre(MESSAGE_LABEL))
            s.wait_for(lambda: s.tcl("winfo", "exists", tooltip) == "1" and s.tcl("winfo", "ismapped", tooltip) == "1",
                       "the status line's tooltip")
            s.idle()
            x, y = int(s.tcl("winfo", "rootx", tooltip)), int(s.tcl("winfo", "rooty", tooltip))
            width, height = int(s.tcl("winfo", "width", tooltip)), int(s.tcl("winfo", "height", tooltip))
            area_x, area_y, area_width, area_height = work_area
            self.session = s
            label = self.label_with_text(tooltip)
            text = s.tcl(label, "cget", "-text")
            print(f"  tooltip {width}x{height}+{x}+{y}, {len(lines_of(text))} lines")
            self.assertTrue(area_x <= x and x + width <= area_x + area_width and area_y <= y
                            and y + height <= area_y + area_height, "the tooltip stands inside the work area")
            self.assertEqual(text.replace("\n", ""), "".join(
                line for line in s.stdout().splitlines() if folder in line), "the reasons, wrapped")
            for line in lines_of(text)[:-1]:
                self.assertTrue(line.endswith("/") or not any(c == "/" for c in line[-len(line) // 4:]),
                                f"a line cut at a separator where one is near: {line!r}")
            s.xdotool("mousemove", 0, 0)


if __name__ == "__main__":
    PROGRAM, SHARED_DIR = os.path.abspath(sys.argv[1]), sys.argv[2]
    exit_unless_drag_tools(SHARED_DIR)
    unittest.main(argv=sys.argv[:1], verbosity=2)
