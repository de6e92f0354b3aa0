# SPDX-License-Identifier: MIT
"""The peer of the conversion benchmark: Pillow doing the same fitting to the same pictures,
in its fastest way.

Usage: pillow_peer.py PICTURE...
For every picture: open, draft("RGB", (128, 128)) (a JPEG is then decoded DCT-scaled to the
smallest size that keeps at least twice the final size, as ours is), thumbnail((64, 64),
BICUBIC) (a whole-factor reduce, then bicubic), convert to RGB and paste in the middle of a
black 64x64 canvas.
Prints "seconds <wall time of the loop>" and "peak_rss_kb <maximum resident set size>".
"""
import resource
import sys
import time

from PIL import Image

start = time.perf_counter()
for path in sys.argv[1:]:
    with Image.open(path) as opened:
        opened.draft("RGB", (128, 128))
        opened.thumbnail((64, 64), Image.Resampling.BICUBIC)
        picture = opened.convert("RGB")
    canvas = Image.new("RGB", (64, 64), (0, 0, 0))
    canvas.paste(picture, ((64 - picture.width) // 2, (64 - picture.height) // 2))
elapsed = time.perf_counter() - start
print(f"seconds {elapsed:.3f}")
print(f"peak_rss_kb {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}")
