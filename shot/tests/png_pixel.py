#!/usr/bin/env python3
"""Reads 8-bit RGB/RGBA PNG files for the Wine tests (standard library only).

  png_pixel.py size FILE W H           the picture is W x H
  png_pixel.py pixel FILE X Y RRGGBB   the pixel has that colour
  png_pixel.py count FILE RRGGBB MIN   at least MIN pixels have that colour
"""
import struct
import sys
import zlib


def read(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, w, h, ctype = 8, b"", 0, 0, 2
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and ctype in (2, 6)
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    bpp = 3 if ctype == 2 else 4
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, [[(r[x * bpp] << 16) | (r[x * bpp + 1] << 8) | r[x * bpp + 2] for x in range(w)] for r in rows]


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    w, h, px = read(path)
    if cmd == "size":
        ok = (w, h) == (int(sys.argv[3]), int(sys.argv[4]))
        if not ok: print(f"  size {w}x{h}")
    elif cmd == "pixel":
        got = px[int(sys.argv[4])][int(sys.argv[3])]
        ok = got == int(sys.argv[5], 16)
        if not ok: print(f"  pixel {got:06X}")
    else:
        want = int(sys.argv[3], 16)
        n = sum(row.count(want) for row in px)
        ok = n >= int(sys.argv[4])
        if not ok: print(f"  count {n}")
    sys.exit(0 if ok else 1)


main()
