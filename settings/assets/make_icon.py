#!/usr/bin/env python3
"""Draws assets/app_icon.png, the program's icon: 256 x 256 RGBA, a rounded
square in the accent blue holding a white key cap with a "T". Run again only
to change the artwork; the PNG is what the build embeds."""
import struct
import zlib

N, SS = 256, 4  # size, supersampling per axis


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def shade(x, y):
    """RGBA of one sample point."""
    if not inside_round_rect(x, y, 8, 8, 248, 248, 56):
        return (0, 0, 0, 0)
    t = (x + y) / 512.0  # top-left lighter
    bg = (int(58 - 27 * t), int(136 - 26 * t), int(240 - 23 * t), 255)
    if inside_round_rect(x, y, 56, 60, 200, 204, 28):
        if inside_round_rect(x, y, 64, 64, 192, 192, 24):
            if inside_round_rect(x, y, 82, 86, 174, 110, 6) or inside_round_rect(x, y, 116, 86, 140, 176, 6):
                return (31, 110, 217, 255)
            return (255, 255, 255, 255)
        return (214, 228, 250, 255)  # the key cap's lower edge
    return bg


rows = []
for py in range(N):
    row = bytearray([0])
    for px in range(N):
        acc = [0, 0, 0, 0]
        for sy in range(SS):
            for sx in range(SS):
                r, g, b, a = shade(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                acc[0] += r * a
                acc[1] += g * a
                acc[2] += b * a
                acc[3] += a
        a = acc[3]
        if a:
            row += bytes((acc[0] // a, acc[1] // a, acc[2] // a, a // (SS * SS)))
        else:
            row += bytes(4)
    rows.append(bytes(row))


def chunk(kind, data):
    c = struct.pack(">I", len(data)) + kind + data
    return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
with open(__file__.rsplit("/", 1)[0] + "/app_icon.png", "wb") as f:
    f.write(png)
