#!/usr/bin/env python3
"""Makes harder versions of a set of reader images, for measuring the input
conditioning (--contrast) on pictures that other sensors give. Each picture
loses the white margins of the reader's canvas first and is written as a PGM
of its own size, so that the tool lays it on its canvas itself:

  squeezed   grey range pressed into 110..170, Gaussian noise (sigma 4)
  gamma      grey levels raised to the power 2.2 (dark, the ridges crushed)
  uneven     lighting that falls from the right edge to 40 % at the left,
             the background darkening with it, noise (sigma 3)
  dpi569     rescaled to 569 dpi (bilinear) and centre-cropped or padded
             (with the picture's background) to 296x560; measure it with
             --dpi 569
  dpi569high the same with the finger 100 rows higher (its top cut), as a
             finger placed high on a tall sensor
  crop300    the central 300x300 at 500 dpi, grey range pressed into
             40..200 over a dark background, noise (sigma 3)

usage: contrast_variants.py SOURCE_DIR TARGET_DIR [VARIANT...]
  writes TARGET_DIR/VARIANT/ for every variant named (default: all)
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from low_contrast import crop_white_margins, read_reader_file  # noqa: E402


def clamp(v):
    return max(0, min(255, int(round(v))))


def squeezed(rows, rng):
    return [[clamp(110 + v * 60 / 255.0 + rng.gauss(0, 4)) for v in row] for row in rows]


def gamma(rows, rng):
    table = [clamp(255 * (v / 255.0) ** 2.2) for v in range(256)]
    return [[table[v] for v in row] for row in rows]


def uneven(rows, rng):
    width = len(rows[0])
    out = []
    for row in rows:
        line = []
        for x, v in enumerate(row):
            light = 0.4 + 0.6 * x / max(1, width - 1)
            line.append(clamp(v * light + rng.gauss(0, 3)))
        out.append(line)
    return out


def background(rows):
    ring = list(rows[0]) + list(rows[-1]) + [r[0] for r in rows] + [r[-1] for r in rows]
    ring.sort()
    return ring[len(ring) // 2]


def source(o, scale, size):
    """The two source pixels output pixel o lies between, and its weight on
    the second (the tool's bilinear sampling)."""
    s = min(max((o + 0.5) / scale - 0.5, 0.0), size - 1.0)
    i = int(s)
    return i, min(i + 1, size - 1), s - i


def bilinear(rows, scale):
    height, width = len(rows), len(rows[0])
    columns = [source(x, scale, width) for x in range(int(round(width * scale)))]
    out = []
    for y in range(int(round(height * scale))):
        y0, y1, fy = source(y, scale, height)
        r0, r1 = rows[y0], rows[y1]
        line = []
        for x0, x1, fx in columns:
            top = r0[x0] * (1 - fx) + r0[x1] * fx
            bottom = r1[x0] * (1 - fx) + r1[x1] * fx
            line.append(clamp(top * (1 - fy) + bottom * fy))
        out.append(line)
    return out


def fit(rows, width, height, pad):
    """Centre-crops or pads rows to width x height."""
    h, w = len(rows), len(rows[0])
    left, top = (width - w) // 2, (height - h) // 2
    out = []
    for y in range(height):
        sy = y - top
        if sy < 0 or sy >= h:
            out.append([pad] * width)
            continue
        src = rows[sy]
        out.append([src[x - left] if 0 <= x - left < w else pad for x in range(width)])
    return out


def dpi569(rows, rng):
    return fit(bilinear(rows, 569 / 500.0), 296, 560, background(rows))


def dpi569high(rows, rng):
    tall = dpi569(rows, rng)
    return tall[100:] + [[background(rows)] * 296 for _ in range(100)]


def crop300(rows, rng):
    return [[clamp(40 + v * 160 / 255.0 + rng.gauss(0, 3)) for v in row]
            for row in fit(rows, 300, 300, background(rows))]


VARIANTS = {"squeezed": squeezed, "gamma": gamma, "uneven": uneven, "dpi569": dpi569,
            "dpi569high": dpi569high, "crop300": crop300}


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    source, target = sys.argv[1], sys.argv[2]
    chosen = sys.argv[3:] or list(VARIANTS)
    names = sorted(n for n in os.listdir(source) if n.lower().endswith(".bmp"))
    for variant in chosen:
        make = VARIANTS[variant]
        folder = os.path.join(target, variant)
        os.makedirs(folder, exist_ok=True)
        rng = random.Random(17)
        for name in names:
            rows = make(crop_white_margins(read_reader_file(os.path.join(source, name))), rng)
            with open(os.path.join(folder, os.path.splitext(name)[0] + ".pgm"), "wb") as f:
                f.write(b"P5\n%d %d\n255\n" % (len(rows[0]), len(rows)))
                f.write(bytes(v for row in rows for v in row))
        print("%s: %d images in %s" % (variant, len(names), folder), file=sys.stderr)


if __name__ == "__main__":
    main()
