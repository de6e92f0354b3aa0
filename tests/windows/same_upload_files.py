# SPDX-License-Identifier: MIT
"""The Windows build writes the same upload file as the Linux build, byte for byte, for every
picture: pictures made here to take each road through the decoders and the fitting (large
and small, interlaced, progressive, DCT-scaled, palette, 16-bit, tall, exactly 64x64), and
every file of the public PNG and BMP suites, where both builds must also agree on which
files they refuse. A difference in the fitting's floating-point arithmetic between the
compilers, a decoder built differently, or the writing shows here.

usage: same_upload_files.py LINUX_UPLOAD_FILE_FOR WINDOWS_UPLOAD_FILE_FOR_EXE WINE_RUN TESTDATA_DIR
"""

import concurrent.futures
import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

LINUX_TOOL = WINDOWS_TOOL = WINE_RUN = TESTDATA = None


def noise(size, mode="RGB", seed=1):
    channels = {"RGB": 3, "RGBA": 4, "L": 1}[mode]
    data = random.Random(seed).randbytes(size[0] * size[1] * channels)
    return Image.frombytes(mode, size, data)


def smooth(size, seed=2):
    """Noise blurred by enlarging it: what photographs look like to a reducer."""
    return noise((max(1, size[0] // 16), max(1, size[1] // 16)), seed=seed).resize(size, Image.BICUBIC)


# name, picture, how it is saved
MADE_PICTURES = [
    ("large noise.png", lambda: noise((1920, 1080)), {}),
    ("interlaced rgba.png", lambda: noise((777, 333), "RGBA", 3), {"interlace": 1}),
    ("palette.png", lambda: smooth((500, 300)).quantize(200), {}),
    ("grey 16-bit.png", lambda: smooth((300, 200)).convert("L").convert("I").point(lambda v: v * 257), {}),
    ("tiny.png", lambda: noise((3, 5), seed=4), {}),
    ("one over.png", lambda: noise((65, 64), seed=5), {}),
    ("progressive 420.jpg", lambda: smooth((2000, 1500)), {"quality": 85, "progressive": True, "subsampling": 2}),
    ("baseline 444.jpg", lambda: smooth((640, 480), 6), {"quality": 95, "subsampling": 0}),
    ("grey.jpg", lambda: smooth((999, 101), 7).convert("L"), {"quality": 90}),
    ("huge dct-scaled.jpg", lambda: smooth((4000, 3000), 8), {"quality": 80}),
    ("tall.bmp", lambda: noise((40, 3000), seed=9), {}),
    ("exact.bmp", lambda: noise((64, 64), seed=10), {}),
    ("palette.bmp", lambda: smooth((129, 257), 11).quantize(16), {}),
]


def upload_file(tool, picture):
    """The upload file's bytes that `tool` (a command's words) writes for one picture, or None
    when it refuses the picture."""
    folder = tempfile.mkdtemp(prefix="tessolan-same-")
    try:
        output = os.path.join(folder, "upload.mid")
        result = subprocess.run([*tool, output, picture], capture_output=True, timeout=300)
        if result.returncode != 0:
            return None
        with open(output, "rb") as written:
            return written.read()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def both_outcomes(picture):
    return upload_file([LINUX_TOOL], picture), upload_file([WINE_RUN, WINDOWS_TOOL], picture)


class SameUploadFiles(unittest.TestCase):
    def compare(self, pictures):
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
            results = dict(zip(pictures, pool.map(both_outcomes, pictures)))
        for picture, (linux, windows) in results.items():
            with self.subTest(picture=os.path.relpath(picture, TESTDATA) if picture.startswith(TESTDATA) else
                              os.path.basename(picture)):
                self.assertEqual(windows is None, linux is None, "both builds accept it, or both refuse it")
                if linux is not None:
                    self.assertEqual(len(windows), len(linux))
                    self.assertEqual(windows, linux)
        return results

    def test_pictures_made_for_each_road_through_the_fitting(self):
        folder = tempfile.mkdtemp(prefix="tessolan-same-pictures-")
        self.addCleanup(shutil.rmtree, folder, True)
        paths = []
        for name, make, options in MADE_PICTURES:
            path = os.path.join(folder, name)
            make().save(path, **options)
            paths.append(path)
        results = self.compare(paths)
        self.assertTrue(all(linux is not None for linux, _ in results.values()), "every made picture is accepted")

    def test_every_file_of_the_public_suites(self):
        pictures = sorted(glob.glob(os.path.join(TESTDATA, "pngsuite", "*.png")) +
                          glob.glob(os.path.join(TESTDATA, "bmpsuite", "*", "*.bmp")))
        self.assertGreater(len(pictures), 200)
        self.compare(pictures)


if __name__ == "__main__":
    LINUX_TOOL, WINDOWS_TOOL, WINE_RUN, TESTDATA = map(os.path.abspath, sys.argv[1:5])
    unittest.main(argv=sys.argv[:1])
