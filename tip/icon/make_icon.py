#!/usr/bin/env python3
"""Draws the text service's icon and writes it as a Windows .ico file.

The picture: a blue rounded square with a white 中 drawn from straight
strokes on whole pixels (a box crossed by a vertical stroke); the rounded
corners are anti-aliased by sampling every pixel 4 x 4 times. Images of 16,
20, 24, 32, 40, 48 and 64 pixels are 32-bit DIBs with alpha; the 256-pixel
image is stored as PNG, as icons of that size usually are.

usage: make_icon.py OUT.ico [--preview OUT.png]
"""
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
SAMPLES = 4
TOP = (58, 123, 213)     # background gradient, top
BOTTOM = (30, 80, 160)   # and bottom
INK = (255, 255, 255)


def in_rounded_square(x, y):
    inset, radius = 0.03, 0.2
    lo, hi = inset + radius, 1 - inset - radius
    dx = max(lo - x, 0, x - hi)
    dy = max(lo - y, 0, y - hi)
    if x < inset or x > 1 - inset or y < inset or y > 1 - inset:
        return False
    return dx * dx + dy * dy <= radius * radius


def strokes(size):
    """The strokes of 中 on whole pixels, so that small sizes stay sharp: the
    box is centred on the vertical stroke, all strokes equally thick."""
    t = max(1, round(size * 0.085))
    x0 = round(size / 2 - t / 2)          # the vertical stroke
    gap = max(2, round(size * 0.28 - t / 2))
    left, right = x0 - gap, x0 + t + gap  # the box of 口, right edge exclusive
    top, bottom = round(size * 0.35), round(size * 0.69)
    bottom = max(bottom, top + 2 * t + 2)
    rects = [
        (left, top, right, top + t),           # top
        (left, bottom - t, right, bottom),     # bottom
        (left, top, left + t, bottom),         # left
        (right - t, top, right, bottom),       # right
        (x0, round(size * 0.13), x0 + t, round(size * 0.89)),
    ]
    return [tuple(v / size for v in r) for r in rects]


def render(size):
    """Rows of straight (not premultiplied) RGBA pixels, top row first."""
    rects = strokes(size)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            cover = 0
            r = g = b = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    if not in_rounded_square(x, y):
                        continue
                    cover += 1
                    if any(a <= x < c and b0 <= y < d for a, b0, c, d in rects):
                        col = INK
                    else:
                        col = tuple(TOP[i] + (BOTTOM[i] - TOP[i]) * y for i in range(3))
                    r += col[0]
                    g += col[1]
                    b += col[2]
            if cover == 0:
                row.append((0, 0, 0, 0))
            else:
                alpha = round(255 * cover / (SAMPLES * SAMPLES))
                row.append((round(r / cover), round(g / cover), round(b / cover), alpha))
        rows.append(row)
    return rows


def dib(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # the alpha channel decides
    return header + bytes(pixels) + mask


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for row in rows:
        raw.append(0)
        for px in row:
            raw += bytes(px)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def main():
    if len(sys.argv) not in (2, 4) or (len(sys.argv) == 4 and sys.argv[2] != "--preview"):
        print(__doc__, file=sys.stderr)
        return 2
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(size, rows) if size == 256 else dib(size, rows)))
        if size == 256 and len(sys.argv) == 4:
            with open(sys.argv[3], "wb") as f:
                f.write(png(size, rows))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
