# SPDX-License-Identifier: MIT
"""The road of one use, end to end, with the real tessolan program on an X server of its own.

A user drops a 200x100 PNG, a 64x64 JPEG and a text file from a file manager, writes the
upload file through the save dialog, drops a picture whose name holds Japanese letters and
blanks onto another part of the window, removes one picture with the Delete key and the rest
with the context menu's "全て削除". The upload file is checked byte for byte against the file
that the device's rules give for these pictures, and read back with mido.

usage: road_of_one_use.py TESSOLAN_PROGRAM SHARED_DIR
"""

import os
import sys
import tempfile
import time
import unittest

import mido
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_session import Session, exit_unless_drag_tools  # noqa: E402

PROGRAM = SHARED_DIR = None

TV = ".frame_bottom.tv"
SAVE_BUTTON = ".frame_top.save_button"
HINT = ".frame_bottom.tv.front_mes_label"
RMENU = ".frame_bottom.tv.rmenu"
TITLE_LABEL = ".frame_title.title_label"
DIALOG = ".__tk_filedialog"

UNSUPPORTED = "対応外のファイルです。BMP, JPEG, PNG 以外は読み込めません。"
ADDED = "ファイルを追加しました。"
WRITTEN = "MIDIファイルの出力が完了しました。"

BLACK = (0, 0, 0)
ORANGE_BROWN = (200, 100, 50)
# The JPEG's quadrants: flat greys at quality 100 without chroma subsampling, whose
# decoded pixels are exactly these values.
QUADRANTS = {(0, 0): (255, 255, 255), (1, 0): (128, 128, 128), (0, 1): (64, 64, 64), (1, 1): (0, 0, 0)}


def make_fixtures(folder):
    wide = os.path.join(folder, "wide.png")
    Image.new("RGB", (200, 100), ORANGE_BROWN).save(wide)
    square = os.path.join(folder, "square.jpg")
    picture = Image.new("RGB", (64, 64))
    for (qx, qy), colour in QUADRANTS.items():
        picture.paste(colour, (qx * 32, qy * 32, qx * 32 + 32, qy * 32 + 32))
    picture.save(square, quality=100, subsampling=0)
    decoded = Image.open(square).convert("RGB")
    assert all(decoded.getpixel((x, y)) == QUADRANTS[(x // 32, y // 32)] for x in range(64) for y in range(64)), \
        "the JPEG fixture does not decode to its flat quadrants"
    notes = os.path.join(folder, "notes.txt")
    with open(notes, "w", encoding="utf-8") as out:
        out.write("shopping list\n")
    japanese = os.path.join(folder, "夕焼け の 空 2.png")
    Image.new("RGB", (64, 64), (0, 0, 255)).save(japanese)
    return wide, square, notes, japanese


# --- the upload file as the device's rules give it --------------------------------------

def pixel_code(r, g, b):
    col455 = ((r >> 4) << 10) + ((g >> 3) << 5) + (b >> 3)
    return [(col455 & 0x3F80) >> 7, col455 & 0x7F]


def wide_pixel(x, y):
    """The 200x100 flat picture reduced to 64x32 and centred: lines 16 to 47."""
    return ORANGE_BROWN if 16 <= y < 48 else BLACK


def square_pixel(x, y):
    return QUADRANTS[(x // 32, y // 32)]


def sysex(data, delta):
    return bytes(delta) + bytes([0xF0]) + variable_length(len(data) + 1) + bytes(data) + bytes([0xF7])


def variable_length(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(groups)


def expected_track(pictures):
    header = [0x00, 0x48, 0x05, 0x7F]
    track = bytes([0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40])
    track += sysex(header + [0x00, 0x00], [0x00])
    track += sysex(header + [0x03, 0x04], [0x83, 0x60])
    for number, pixel in enumerate(pictures):
        track += bytes([0x01, 0xFF, 0x01, 0x05]) + b"space"
        for y in range(64):
            line = header + [0x20, number, y]
            for x in range(64):
                line += pixel_code(*pixel(x, y))
            track += sysex(line, [0x01])
    for number in range(len(pictures)):
        track += sysex(header + [0x26, number], [0x81, 0x70])
    return track + bytes([0x00, 0xFF, 0x2F, 0x00])


class RoadOfOneUse(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="tessolan-road-")
        self.addCleanup(self.folder.cleanup)
        self.wide, self.square, self.notes, self.japanese = make_fixtures(self.folder.name)
        self.session = Session(PROGRAM, self.folder.name, SHARED_DIR)
        self.addCleanup(self.session.__exit__)

    # --- reading the window ---

    def state(self):
        s = self.session
        return {
            "msg": s.tcl("set", "msg"),
            "counter": s.tcl("set", "file_num_msg"),
            "button": s.tcl(SAVE_BUTTON, "cget", "-state"),
            "hint": s.tcl("winfo", "ismapped", HINT) == "1",
        }

    def path_value(self, slot):
        cells = self.session.tcl_list(TV, "item", f"Item_{slot:02d}", "-values")
        return cells[1] if len(cells) > 1 else None

    def preview_pixel(self, slot, x, y):
        image = self.session.tcl(TV, "item", f"Item_{slot:02d}", "-image")
        return tuple(int(v) for v in self.session.tcl_list(image, "get", x, y))

    def wait_for_drop(self, expected_counter):
        self.session.wait_for(lambda: self.session.tcl("set", "file_num_msg") == expected_counter,
                              "the counter to read " + expected_counter)
        self.session.idle()

    # --- acting ---

    def write_upload_file(self, typed_name):
        s = self.session
        s.click(SAVE_BUTTON)
        s.wait_for(lambda: s.tcl("winfo", "exists", DIALOG) == "1" and s.tcl("winfo", "ismapped", DIALOG) == "1",
                   "the save dialog")
        self.assertEqual(s.tcl("wm", "title", DIALOG), "名前を付けて保存")
        self.assertEqual(s.tcl("set", "msg"), "", "the status line is emptied when an output starts")
        s.xdotool("mousemove", *s.widget_centre(DIALOG))
        time.sleep(0.2)
        s.type_text(typed_name)
        s.key("Return")
        s.wait_for(lambda: s.tcl("set", "msg") != "", "the output to end")

    def click_row(self, slot, button=1):
        s = self.session
        x, y, width, height = (int(v) for v in s.tcl_list(TV, "bbox", f"Item_{slot:02d}"))
        s.click_at(int(s.tcl("winfo", "rootx", TV)) + x + width // 2,
                   int(s.tcl("winfo", "rooty", TV)) + y + height // 2, button=button)

    def choose_menu_entry(self, index):
        s = self.session
        s.wait_for(lambda: s.tcl("winfo", "ismapped", RMENU) == "1", "the context menu")
        last = int(s.tcl(RMENU, "index", "end"))
        top = int(s.tcl(RMENU, "yposition", index))
        bottom = int(s.tcl(RMENU, "yposition", index + 1)) if index < last else int(s.tcl("winfo", "height", RMENU))
        s.click_at(int(s.tcl("winfo", "rootx", RMENU)) + int(s.tcl("winfo", "width", RMENU)) // 2,
                   int(s.tcl("winfo", "rooty", RMENU)) + (top + bottom) // 2)

    def test_road_of_one_use(self):
        s = self.session
        self.assertEqual(self.state(), {"msg": "", "counter": "00/32[ファイル]", "button": "disabled", "hint": True})

        # 1. Three files dropped onto the list from a file manager.
        s.drop([self.wide, self.square, self.notes])
        self.wait_for_drop("02/32[ファイル]")
        self.assertEqual(self.state(), {"msg": UNSUPPORTED, "counter": "02/32[ファイル]", "button": "normal",
                                        "hint": False})
        self.assertEqual([self.path_value(0), self.path_value(1), self.path_value(2)], [self.wide, self.square, None])
        for y, colour in ((0, BLACK), (15, BLACK), (16, ORANGE_BROWN), (47, ORANGE_BROWN), (48, BLACK), (63, BLACK)):
            self.assertEqual(self.preview_pixel(0, 10, y), colour, f"preview of the PNG at line {y}")
        for (qx, qy), colour in QUADRANTS.items():
            self.assertEqual(self.preview_pixel(1, qx * 32 + 5, qy * 32 + 5), colour, "preview of the JPEG")

        # 2. The output button, and "upload" typed into the save dialog.
        s.idle()
        self.write_upload_file("upload")
        self.assertEqual(self.state()["msg"], WRITTEN)
        upload = os.path.join(self.folder.name, "upload.mid")
        self.assertEqual(sorted(os.listdir(self.folder.name)),
                         sorted(["wide.png", "square.jpg", "notes.txt", os.path.basename(self.japanese), "upload.mid"]))
        self.check_upload_file(upload)

        # 3. A picture named with Japanese letters and blanks, dropped onto the title text.
        title_centre = s.widget_centre(TITLE_LABEL)
        self.assertEqual(s.tcl("winfo", "containing", *title_centre), TITLE_LABEL)
        s.drop([self.japanese], at=title_centre)
        self.wait_for_drop("03/32[ファイル]")
        self.assertEqual(self.state()["msg"], ADDED)
        self.assertEqual(self.path_value(2), self.japanese)
        self.assertEqual(self.preview_pixel(2, 0, 0), (0, 0, 255))
        column_width = int(s.tcl(TV, "column", "col_Filepath", "-width"))
        self.assertEqual(column_width, max(600, int(s.tcl("font", "measure", "font_item", self.japanese)) + 20))

        # 4. Slot 0 selected with a click, then the Delete key.
        self.click_row(0)
        s.wait_for(lambda: s.tcl(TV, "selection") == "Item_00", "the click to select slot 0")
        s.key("Delete")
        self.wait_for_drop("02/32[ファイル]")
        self.assertEqual([self.path_value(0), self.path_value(1), self.path_value(2)], [self.square, self.japanese, ""])
        self.assertEqual(s.tcl(TV, "selection"), "")
        self.assertEqual(self.state()["msg"], ADDED, "removal leaves the status line as it was")

        # 5. The context menu over the list, and "全て削除".
        self.click_row(4, button=3)
        self.choose_menu_entry(1)
        self.wait_for_drop("00/32[ファイル]")
        self.assertEqual(self.state(), {"msg": ADDED, "counter": "00/32[ファイル]", "button": "disabled", "hint": True})
        self.assertEqual([self.path_value(0), self.path_value(1)], ["", ""])
        self.assertEqual(int(s.tcl(TV, "column", "col_Filepath", "-width")), column_width)

        lines = s.close()
        self.assertIn("default", lines[0].split(), "the first line names the widget themes")
        self.assertEqual(len(lines), 20, lines)
        self.assertEqual(lines[1:3], ["PNG", "JPEG"])
        self.assertIn(self.notes, lines[3], "the text file's error names it")
        self.assertEqual(lines[4:], [
            "file_num = 2", "val_max = 600",
            self.wide, self.square, "filelist",
            f"['{self.wide}', '{self.square}']", f"['{self.wide}', '{self.square}']", "True True",
            "PNG", "file_num = 3", f"val_max = {column_width}",
            f"Item_00 Item_01 ('01', '{self.square}')", f"Item_01 Item_02 ('02', '{self.japanese}')", "file num = 2",
            "file num = 1", "file num = 0",
        ])

    def check_upload_file(self, path):
        with open(path, "rb") as upload:
            data = upload.read()
        self.assertEqual(len(data), 18014)
        self.assertEqual(data[:8], b"MThd\x00\x00\x00\x06")
        self.assertIn(data[8:10], (b"\x00\x00", b"\x00\x01"), "format 0 or 1")
        self.assertEqual(data[10:14], b"\x00\x01\x01\xe0")
        track = expected_track([wide_pixel, square_pixel])
        self.assertEqual(data[14:22], b"MTrk" + len(track).to_bytes(4, "big"))
        for offset in range(0, len(track), 140):
            self.assertEqual(data[22 + offset:22 + offset + 140], track[offset:offset + 140],
                             f"track bytes from offset {22 + offset}")

        midi = mido.MidiFile(path)
        self.assertEqual((midi.ticks_per_beat, len(midi.tracks)), (480, 1))
        events = list(midi.tracks[0])
        self.assertEqual(len(events), 1 + 2 + 2 * 65 + 2 + 1)
        self.assertEqual((events[0].type, events[0].tempo, events[0].time), ("set_tempo", 1_000_000, 0))
        self.assertEqual((events[1].data, events[1].time), ((0x00, 0x48, 0x05, 0x7F, 0x00, 0x00), 0))
        self.assertEqual((events[2].data, events[2].time), ((0x00, 0x48, 0x05, 0x7F, 0x03, 0x04), 480))
        for number, pixel in enumerate((wide_pixel, square_pixel)):
            marker = events[3 + 65 * number]
            self.assertEqual((marker.type, marker.text, marker.time), ("text", "space", 1))
            for y in range(64):
                line = events[4 + 65 * number + y]
                self.assertEqual((line.type, line.time, line.data[:7]), ("sysex", 1, (0, 0x48, 5, 0x7F, 0x20, number, y)))
                self.assertEqual(list(line.data[7:9]), pixel_code(*pixel(0, y)))
        self.assertEqual([(e.data, e.time) for e in events[133:135]],
                         [((0, 0x48, 5, 0x7F, 0x26, 0), 240), ((0, 0x48, 5, 0x7F, 0x26, 1), 240)])
        self.assertEqual((events[135].type, events[135].time), ("end_of_track", 0))


if __name__ == "__main__":
    PROGRAM, SHARED_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    exit_unless_drag_tools(SHARED_DIR)
    unittest.main(argv=sys.argv[:1])
