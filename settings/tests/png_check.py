#!/usr/bin/env python3
"""Checks screenshots of the settings window (8-bit RGB or RGBA PNG, not
interlaced), with nothing but the standard library.

  png_check.py size FILE W H
  png_check.py pixel FILE X Y RRGGBB [TOLERANCE]
  png_check.py same-shapes FILE_A FILE_B   # the two differ only in colours
  png_check.py ink FILE X0 Y0 X1 Y1 RRGGBB  # something other than that
                                            # background in the box (ends exclusive)
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unsupported PNG"
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def pixel(img, x, y):
    _, _, bpp, rows = img
    return tuple(rows[y][x * bpp:x * bpp + 3])


def edges(img):
    """Where a pixel differs clearly from its right or lower neighbour."""
    w, h, _, _ = img
    out = set()
    for y in range(h - 1):
        for x in range(w - 1):
            p = pixel(img, x, y)
            for q in (pixel(img, x + 1, y), pixel(img, x, y + 1)):
                if max(abs(p[i] - q[i]) for i in range(3)) > 8:
                    out.add((x, y))
                    break
    return out


def main(argv):
    cmd = argv[1]
    if cmd == "size":
        w, h, _, _ = read_png(argv[2])
        ok = (w, h) == (int(argv[3]), int(argv[4]))
        print(f"{argv[2]}: {w}x{h}")
        return 0 if ok else 1
    if cmd == "pixel":
        img = read_png(argv[2])
        x, y, want = int(argv[3]), int(argv[4]), bytes.fromhex(argv[5])
        tol = int(argv[6]) if len(argv) > 6 else 0
        got = pixel(img, x, y)
        ok = all(abs(got[i] - want[i]) <= tol for i in range(3))
        print(f"({x},{y}) = {bytes(got).hex()}, wanted {argv[5]}")
        return 0 if ok else 1
    if cmd == "same-shapes":
        a, b = edges(read_png(argv[2])), edges(read_png(argv[3]))
        # An edge one pixel away still matches: the antialiasing of grey text
        # moves it on one background and not on the other.
        def near(s, pt):
            return any((pt[0] + dx, pt[1] + dy) in s for dx in (-1, 0, 1) for dy in (-1, 0, 1))
        differ = sum(1 for pt in a if not near(b, pt)) + sum(1 for pt in b if not near(a, pt))
        share = differ / max(1, len(a | b))
        print(f"edges: {len(a)} and {len(b)}, {differ} differ ({share:.1%})")
        # Two pictures of one flat colour have no shape to compare.
        return 0 if a and b and share < 0.05 else 1
    if cmd == "ink":
        img = read_png(argv[2])
        x0, y0, x1, y1 = (int(v) for v in argv[3:7])
        bg = bytes.fromhex(argv[7])
        inked = sum(1 for y in range(y0, y1) for x in range(x0, x1)
                    if max(abs(pixel(img, x, y)[i] - bg[i]) for i in range(3)) > 24)
        print(f"({x0},{y0})-({x1},{y1}): {inked} pixels differ from {argv[7]}")
        return 0 if inked > 0 else 1
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
