"""The peer of the conversion benchmark: Pillow doing the same fitting to the same pictures.

Usage: pillow_peer.py PICTURE...
For every picture: open, convert to RGB, thumbnail((64, 64), BICUBIC) and paste in the
middle of a black 64x64 canvas, in that order, as the upload conversion does it.
Prints "seconds <wall time of the loop>" and "peak_rss_kb <maximum resident set size>".
"""
import resource
import sys
import time

from PIL import Image

start = time.perf_counter()
for path in sys.argv[1:]:
    with Image.open(path) as opened:
        picture = opened.convert("RGB")
    picture.thumbnail((64, 64), Image.Resampling.BICUBIC)
    canvas = Image.new("RGB", (64, 64), (0, 0, 0))
    canvas.paste(picture, ((64 - picture.width) // 2, (64 - picture.height) // 2))
elapsed = time.perf_counter() - start
print(f"seconds {elapsed:.3f}")
print(f"peak_rss_kb {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}")
