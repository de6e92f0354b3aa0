# SPDX-License-Identifier: MIT
"""Writes the benchmark's 32 large pictures into a folder, with Pillow.

Usage: generate_pictures.py [--progressive | --large | --cameras | --progressive-cameras] FOLDER

16 JPEG photos of 6000x4000, 8 PNGs of 4000x3000 and 8 BMPs of 3000x2000, all RGB; with
--progressive, 32 progressive JPEG photos of 6000x4000 (24 megapixels, 4:2:0) instead. Each
looks like a photo to the encoders: smooth large shapes, sharp edges and fine grain, so
that the files have realistic sizes and decoding costs what it costs on real photos.

--large: the single large files whose decoding is set beside its limit, one core: 4 PNGs (a
5120x2880 wallpaper with alpha, a 5120x2880 RGB wallpaper, a 3840x2160 photo, a 6000x4000
photo; wallpapers are smooth, so inflating them is quick and unfiltering counts) and 4 BMPs
(6000x4000, 4000x3000 and 4608x3456 of 24 bits, 5120x2880 of 32 bits).

--cameras: 32 camera JPEGs of 12 to 24 megapixels in 4:2:0, baseline, but the 22nd, a
progressive 6000x4000 photo, the costliest single file: for the use of every core.

--progressive-cameras: 32 camera JPEGs as the window's memory is measured with: 28 baseline
ones of 12 to 24 megapixels in seven sizes, across and upright, and 4 progressive ones of 12,
16, 20 and 24 megapixels, whose coefficient buffers differ in size from one to the next.
"""
import multiprocessing
import os
import random
import sys
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageOps


def photo(width, height, seed):
    rng = random.Random(seed)
    colour = lambda: tuple(rng.randrange(256) for _ in range(3))
    # A sky-like gradient between two colours, from top to bottom.
    gradient = Image.linear_gradient("L").resize((width, height), Image.Resampling.BILINEAR)
    picture = Image.composite(Image.new("RGB", (width, height), colour()), Image.new("RGB", (width, height), colour()), gradient)
    # Large smooth structure: coarse noise, blurred, stretched to full contrast and enlarged.
    coarse = Image.merge("RGB", [Image.effect_noise((width // 32, height // 32), 80) for _ in range(3)])
    coarse = ImageOps.autocontrast(coarse.filter(ImageFilter.GaussianBlur(3)), cutoff=2)
    picture = Image.blend(picture, coarse.resize((width, height), Image.Resampling.BICUBIC), 0.5)
    # Sharp edges: a few shapes in colours of their own.
    draw = ImageDraw.Draw(picture)
    for _ in range(12):
        x, y = rng.randrange(width), rng.randrange(height)
        w, h = rng.randrange(width // 20, width // 4), rng.randrange(height // 20, height // 4)
        (draw.ellipse if rng.random() < 0.5 else draw.rectangle)((x, y, x + w, y + h), fill=colour())
    # Fine grain, as a sensor gives.
    grain = Image.effect_noise((width, height), 12).convert("RGB")
    return ImageChops.add(picture, grain, scale=1.0, offset=-128)


def wallpaper(width, height, seed, alpha):
    """Smooth colour fields and soft shapes, as a desktop wallpaper: little entropy per pixel."""
    rng = random.Random(seed)
    coarse = Image.merge("RGB", [Image.effect_noise((width // 256, height // 256), 90) for _ in range(3)])
    picture = ImageOps.autocontrast(coarse, cutoff=2).resize((width, height), Image.Resampling.BICUBIC)
    draw = ImageDraw.Draw(picture)
    for _ in range(6):
        x, y = rng.randrange(width), rng.randrange(height)
        r = rng.randrange(height // 10, height // 3)
        draw.ellipse((x - r, y - r, x + r, y + r), fill=tuple(rng.randrange(256) for _ in range(3)))
    picture = picture.filter(ImageFilter.GaussianBlur(6))
    if alpha:
        fade = Image.linear_gradient("L").rotate(90).resize((width, height), Image.Resampling.BILINEAR)
        picture.putalpha(fade)
    return picture


def write(job):
    path, size, seed = job
    stem = path.stem
    if stem.startswith("wallpaper"):
        picture = wallpaper(*size, seed, alpha=stem.endswith("alpha"))
    else:
        picture = photo(*size, seed)
    if stem.endswith("rgba"):
        picture = picture.convert("RGBA")
    if path.suffix == ".jpg":
        picture.save(path, quality=90, progressive="progressive" in stem)
    else:
        picture.save(path)


def main():
    kind = sys.argv[1] if len(sys.argv) > 2 else ""
    folder = Path(sys.argv[-1])
    folder.mkdir(parents=True, exist_ok=True)
    if kind in ("--large", "--cameras"):
        if kind == "--large":
            named = [("wallpaper_alpha.png", (5120, 2880)), ("wallpaper_rgb.png", (5120, 2880)),
                     ("photo_3840.png", (3840, 2160)), ("photo_6000.png", (6000, 4000)),
                     ("photo_6000.bmp", (6000, 4000)), ("photo_4000.bmp", (4000, 3000)),
                     ("photo_4608.bmp", (4608, 3456)), ("photo_5120_rgba.bmp", (5120, 2880))]
        else:
            sizes = [(4000, 3000), (4608, 3456), (5184, 3456), (6000, 4000)]
            named = [(f"camera_{index:02d}{'_progressive' if index == 21 else ''}.jpg",
                      (6000, 4000) if index == 21 else sizes[index % 4]) for index in range(32)]
        jobs = [(folder / name, size, 100 + seed) for seed, (name, size) in enumerate(named)]
        with multiprocessing.Pool(min(8, os.cpu_count() or 1)) as pool:
            pool.map(write, jobs)
        return
    if kind == "--progressive":
        kinds = [("progressive", "jpg", 32, (6000, 4000))]
    elif kind == "--progressive-cameras":
        sizes = [(4000, 3000), (4608, 3456), (5184, 3456), (5472, 3648), (6000, 4000), (4000, 6000), (3000, 4000)]
        kinds = [(f"jpg_{w}x{h}", "jpg", 4, (w, h)) for w, h in sizes] + \
                [(f"progressive_{w}x{h}", "jpg", 1, (w, h)) for w, h in [(4000, 3000), (4608, 3456), (5472, 3648), (6000, 4000)]]
    else:
        kinds = [("jpg", "jpg", 16, (6000, 4000)), ("png", "png", 8, (4000, 3000)), ("bmp", "bmp", 8, (3000, 2000))]
    jobs = [(folder / f"{name}_{index:02d}.{extension}", size, seed)
            for seed, (name, extension, index, size) in enumerate(
                (name, extension, index, size) for name, extension, count, size in kinds for index in range(count))]
    with multiprocessing.Pool(min(8, os.cpu_count() or 1)) as pool:
        pool.map(write, jobs)


if __name__ == "__main__":
    main()
