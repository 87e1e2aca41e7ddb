#!/usr/bin/env python3
"""Draws the tray icon: a dark geometric "K" on a cyan badge with a deep teal rim.

The bright badge carries the mark on dark bars, the rim and the dark letter on light ones; the strokes
stay about 2.5 px wide at 16 px. Writes a 128x128 8-bit RGBA PNG (not interlaced) with sRGB and eXIf
chunks, using only the standard library so the output is the same wherever it is run:

    python3 assets/draw_tray_icon.py assets/tray_icon.png
"""

import math
import struct
import sys
import zlib

SIZE = 128
SAMPLES = 4  # per axis: 16 samples per pixel smooth the edges

BADGE_MARGIN = 6.0
BADGE_RADIUS = 30.0
RIM_WIDTH = 4.5
BADGE_TOP = (0, 229, 255)      # the launcher's cyan
BADGE_BOTTOM = (0, 176, 224)
RIM = (0, 110, 135)
LETTER = (11, 31, 46)

STEM = (36.0, 30.0, 56.0, 98.0)  # left, top, right, bottom
ARM_HALF_WIDTH = 10.0


def rounded_square_distance(x, y):
    """Signed distance to the badge outline: negative inside."""
    centre = SIZE / 2
    half = centre - BADGE_MARGIN - BADGE_RADIUS
    qx, qy = abs(x - centre) - half, abs(y - centre) - half
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - BADGE_RADIUS


def near_line(x, y, ax, ay, bx, by, half_width):
    length = math.hypot(bx - ax, by - ay)
    return abs((bx - ax) * (ay - y) - (ax - x) * (by - ay)) / length <= half_width


def in_letter(x, y):
    left, top, right, bottom = STEM
    if left <= x <= right and top <= y <= bottom:
        return True
    # Both arms are cut flush with the stem's top and bottom, which keeps the letter geometric.
    upper_arm = top <= y <= 76 and x >= right - 6 and near_line(x, y, 50, 72, 92, top, ARM_HALF_WIDTH)
    lower_leg = 56 <= y <= bottom and x >= right - 4 and near_line(x, y, 60, 56, 94, bottom, ARM_HALF_WIDTH + 0.5)
    return upper_arm or lower_leg


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def sample(x, y):
    """(r, g, b, alpha) of one point, alpha in 0..1."""
    if in_letter(x, y):
        return LETTER + (1.0,)
    distance = rounded_square_distance(x, y)
    if distance > 0:
        return (0, 0, 0, 0.0)
    if distance > -RIM_WIDTH:
        return RIM + (1.0,)
    return mix(BADGE_TOP, BADGE_BOTTOM, y / SIZE) + (1.0,)


def pixel(px, py):
    """Averages the samples with premultiplied colour, so edges fade without a dark fringe."""
    total = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            r, g, b, a = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            total[0] += r * a
            total[1] += g * a
            total[2] += b * a
            total[3] += a
    count = SAMPLES * SAMPLES
    alpha = total[3] / count
    if alpha == 0:
        return (0, 0, 0, 0)
    return tuple(round(c / total[3]) for c in total[:3]) + (round(alpha * 255),)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered_rows(rows, bpp=4):
    """Each row with the filter that gives the smallest sum of signed residuals (the usual heuristic)."""
    previous = bytes(len(rows[0]))
    out = bytearray()
    for row in rows:
        candidates = []
        for kind in range(5):
            line = bytearray(len(row))
            for i, value in enumerate(row):
                left = row[i - bpp] if i >= bpp else 0
                up = previous[i]
                upper_left = previous[i - bpp] if i >= bpp else 0
                predictor = (0, left, up, (left + up) // 2, paeth(left, up, upper_left))[kind]
                line[i] = (value - predictor) & 0xFF
            cost = sum(v if v < 128 else 256 - v for v in line)
            candidates.append((cost, kind, line))
        _, kind, line = min(candidates, key=lambda c: (c[0], c[1]))
        out.append(kind)
        out += line
        previous = row
    return bytes(out)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def exif_orientation_top_left():
    """A big-endian TIFF block with one IFD entry: Orientation = 1 (rows top to bottom, left to right)."""
    header = b"MM\x00\x2a" + struct.pack(">I", 8)
    entry = struct.pack(">HHIHH", 0x0112, 3, 1, 1, 0)
    return header + struct.pack(">H", 1) + entry + struct.pack(">I", 0)


def png(rows):
    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"sRGB", b"\x00")
            + chunk(b"eXIf", exif_orientation_top_left())
            + chunk(b"IDAT", zlib.compress(filtered_rows(rows), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: draw_tray_icon.py OUTPUT.png")
    rows = [bytes(v for px in range(SIZE) for v in pixel(px, py)) for py in range(SIZE)]
    with open(sys.argv[1], "wb") as out:
        out.write(png(rows))


if __name__ == "__main__":
    main()
