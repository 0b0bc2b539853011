#!/usr/bin/env python3
"""Makes a low-contrast version of a set of reader images, as a capacitive
reader would give them: each picture (without the white margins of the
reader's canvas) has its grey range compressed into LOW..HIGH and Gaussian
noise added, and is written as a PGM of the picture's own size, so that the
tool lays it on its canvas itself.

usage: low_contrast.py SOURCE_DIR TARGET_DIR [--low 110] [--high 170] [--noise 4] [--seed 17]
"""
import argparse
import os
import random
import struct
import sys

HEADER = 1078
SIDE = 400


def read_reader_file(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < HEADER + SIDE * SIDE or data[:2] != b"BM":
        raise ValueError(path + ": not a 400x400 reader bitmap")
    offset = struct.unpack_from("<I", data, 10)[0]
    stored = data[offset:offset + SIDE * SIDE]
    # Bottom row first in the file.
    return [stored[(SIDE - 1 - y) * SIDE:(SIDE - y) * SIDE] for y in range(SIDE)]


def crop_white_margins(rows):
    def white_row(y):
        return all(v == 255 for v in rows[y])

    top, bottom = 0, SIDE
    while top < bottom and white_row(top):
        top += 1
    while bottom > top and white_row(bottom - 1):
        bottom -= 1

    def white_column(x):
        return all(rows[y][x] == 255 for y in range(top, bottom))

    left, right = 0, SIDE
    while left < right and white_column(left):
        left += 1
    while right > left and white_column(right - 1):
        right -= 1
    return [bytes(rows[y][left:right]) for y in range(top, bottom)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("target")
    parser.add_argument("--low", type=int, default=110)
    parser.add_argument("--high", type=int, default=170)
    parser.add_argument("--noise", type=float, default=4.0)
    parser.add_argument("--seed", type=int, default=17)
    args = parser.parse_args()
    os.makedirs(args.target, exist_ok=True)
    rng = random.Random(args.seed)
    span = args.high - args.low
    names = sorted(n for n in os.listdir(args.source) if n.lower().endswith(".bmp"))
    for name in names:
        rows = crop_white_margins(read_reader_file(os.path.join(args.source, name)))
        height, width = len(rows), len(rows[0])
        out = bytearray()
        for row in rows:
            for v in row:
                g = args.low + v * span / 255.0 + rng.gauss(0.0, args.noise)
                out.append(max(0, min(255, int(round(g)))))
        stem = os.path.splitext(name)[0]
        with open(os.path.join(args.target, stem + ".pgm"), "wb") as f:
            f.write(b"P5\n%d %d\n255\n" % (width, height))
            f.write(out)
    print("%d images written to %s" % (len(names), args.target), file=sys.stderr)


if __name__ == "__main__":
    main()
