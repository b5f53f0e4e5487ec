#!/usr/bin/env python3
"""Draws the program's icons (a teal rounded square with a white ring and dot) as PNG files.

The drawing is pure arithmetic, so running it again gives the same bytes; the PNGs are committed
and this script only needs to run when the artwork changes. Usage: make_icons.py [output folder].
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TEAL = (15, 118, 110)
WHITE = (255, 255, 255)
SIZES = {"16x16.png": 16, "32x32.png": 32, "48x48.png": 48, "64x64.png": 64,
         "128x128.png": 128, "128x128@2x.png": 256}
SAMPLES = 4  # per axis, for smooth edges


def coverage(inside, x, y):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if inside(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def pixels(size):
    s = float(size)
    radius = s * 0.22

    def in_square(px, py):
        # Rounded square filling the canvas with a small margin.
        m = s * 0.04
        lo, hi = m + radius, s - m - radius
        cx = min(max(px, lo), hi)
        cy = min(max(py, lo), hi)
        return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2 and m <= px <= s - m and m <= py <= s - m

    def in_mark(px, py):
        d = math.hypot(px - s / 2, py - s / 2)
        return s * 0.20 <= d <= s * 0.32 or d <= s * 0.09

    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            a = coverage(in_square, x, y)
            w = coverage(in_mark, x, y) if a > 0 else 0.0
            colour = tuple(round(t * (1 - w) + h * w) for t, h in zip(TEAL, WHITE))
            row += bytes(colour) + bytes([round(255 * a)])
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in pixels(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    import sys
    out = sys.argv[1] if len(sys.argv) > 1 else HERE  # another folder: for checking the committed files
    for name, size in SIZES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(size))
