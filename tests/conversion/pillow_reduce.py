# SPDX-License-Identifier: MIT
"""Reduces a raw RGB picture with Pillow's bicubic filter, as a reference for the fitting.

Arguments: input file of raw RGB bytes, its width, its height, output file, and either
"thumbnail" (Pillow's 64x64 thumbnail, which box-reduces by whole factors first) or a
target width and height (a plain resize: the bicubic over every source pixel). The output
is the reduced width and height as two little-endian 16-bit numbers, then the raw RGB bytes.
"""
import struct
import sys

from PIL import Image

source, width, height, target = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
with open(source, "rb") as raw:
    picture = Image.frombytes("RGB", (width, height), raw.read())
if sys.argv[5] == "thumbnail":
    picture.thumbnail((64, 64), Image.Resampling.BICUBIC)
else:
    picture = picture.resize((int(sys.argv[5]), int(sys.argv[6])), Image.Resampling.BICUBIC)
with open(target, "wb") as out:
    out.write(struct.pack("<HH", *picture.size))
    out.write(picture.tobytes())
