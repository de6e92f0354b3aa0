# SPDX-License-Identifier: MIT
"""What tessolan.exe carries for Windows itself: a GUI program (no console window), its
manifest (UTF-8 as the code page, system DPI awareness, long paths, no administrator prompt), its
version (the project's) with the licence's copyright line, and its icon, whose 64-pixel picture is the window icon itself, with a
256-pixel one for Explorer's large views.

usage: program_resources.py TESSOLAN_EXE SOURCE_DIR
"""

import base64
import io
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

PROGRAM = SOURCE_DIR = None
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def resources(program):
    """The program's resources as {(type, name): data}, read from windres's .res output."""
    with tempfile.TemporaryDirectory() as folder:
        res = os.path.join(folder, "program.res")
        subprocess.run(["x86_64-w64-mingw32-windres", "-i", program, "-O", "res", "-o", res], check=True)
        with open(res, "rb") as f:
            data = f.read()

    def identifier(offset):
        # 1. an ordinal: FFFF and the number; 2. otherwise a NUL-ended UTF-16 name
        if data[offset:offset + 2] == b"\xff\xff":
            return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
        end = offset
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[offset:end].decode("utf-16-le"), end + 2

    found, offset = {}, 0
    while offset + 8 <= len(data):
        # Each entry: data size, header size, type, name, (aligned) version fields, data.
        data_size, header_size = struct.unpack_from("<II", data, offset)
        kind, after = identifier(offset + 8)
        name, _ = identifier(after)
        start = offset + header_size
        if data_size:
            found[(kind, name)] = data[start:start + data_size]
        offset = (start + data_size + 3) & ~3
    return found


class ProgramResources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.resources = resources(PROGRAM)

    def of_type(self, kind):
        return [data for (k, _), data in sorted(self.resources.items(), key=str) if k == kind]

    def test_a_gui_program(self):
        with open(PROGRAM, "rb") as f:
            image = f.read()
        pe = struct.unpack_from("<I", image, 0x3C)[0]
        subsystem = struct.unpack_from("<H", image, pe + 24 + 68)[0]
        self.assertEqual(subsystem, 2, "IMAGE_SUBSYSTEM_WINDOWS_GUI: no console window opens")

    def test_the_manifest(self):
        (manifest,) = self.of_type(RT_MANIFEST)
        text = manifest.decode("utf-8")
        self.assertRegex(text, r"<activeCodePage[^>]*>UTF-8</activeCodePage>")
        self.assertRegex(text, r"<dpiAware[^>]*>true</dpiAware>")
        self.assertRegex(text, r"<longPathAware[^>]*>true</longPathAware>")
        self.assertRegex(text, r'requestedExecutionLevel level="asInvoker"')
        self.assertIn('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', text)

    def test_the_version_is_the_projects(self):
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
            version = re.search(r"project\(tessolan VERSION ([0-9.]+)", f.read()).group(1)
        with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as f:
            copyright_line = re.search(r"^Copyright \(c\) [0-9-]+ The Tessolan authors$", f.read(), re.M).group(0)
        (info,) = self.of_type(RT_VERSION)
        fixed = info.index(struct.pack("<I", 0xFEEF04BD))  # VS_FIXEDFILEINFO's signature
        ms, ls = struct.unpack_from("<II", info, fixed + 8)
        self.assertEqual(f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}", version)
        text = info.decode("utf-16-le", "replace")
        for key, value in (("FileVersion", version), ("ProductName", "Tessolan"),
                           ("FileDescription", "Quenlyra mini用画像登録ツール「Tessolan」"),
                           ("LegalCopyright", copyright_line)):
            self.assertRegex(text, key + "\0+" + re.escape(value) + "\0")

    def test_the_icon_is_the_window_icon(self):
        self.assertEqual(len(self.of_type(RT_GROUP_ICON)), 1)
        entries = self.of_type(RT_ICON)
        pictures = [Image.open(io.BytesIO(data)) for data in entries]
        self.assertEqual(sorted(p.size[0] for p in pictures), [16, 24, 32, 48, 64, 256])
        # Explorer's large views take the 256-pixel picture, which Windows reads as PNG only.
        (large,) = [data for data, p in zip(entries, pictures) if p.size == (256, 256)]
        self.assertEqual(large[:8], b"\x89PNG\r\n\x1a\n")
        with open(os.path.join(SOURCE_DIR, "src", "window", "icon_data.inc"), encoding="ascii") as f:
            text = f.read()
        gif = base64.b64decode(text[text.index('R"(') + 3:text.rindex(')"')])
        window_icon = Image.open(io.BytesIO(gif)).convert("RGBA")
        (same_size,) = [p for p in pictures if p.size == window_icon.size]
        self.assertEqual(same_size.convert("RGBA").tobytes(), window_icon.tobytes())


if __name__ == "__main__":
    PROGRAM, SOURCE_DIR = map(os.path.abspath, sys.argv[1:3])
    unittest.main(argv=sys.argv[:1])
