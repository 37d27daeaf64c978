#!/usr/bin/env python3
"""Draws the application icon and writes every icon file in this folder.

The picture is a rounded square with a diagonal indigo-to-teal gradient and a
white "H", drawn from signed distances so that every size is antialiased
without supersampling. Standard library only (zlib for PNG).

The outputs are committed; run this again only when the picture changes:

    python3 icons/generate.py
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# PNG files by name and edge length. The first seven are the package icon
# list; the rest complete the Windows icon group.
PNG_FILES = [
    ("32x32.png", 32),
    ("64x64.png", 64),
    ("128x128.png", 128),
    ("128x128@2x.png", 256),
    ("icon.png", 512),
    ("16x16.png", 16),
    ("24x24.png", 24),
    ("48x48.png", 48),
    ("256x256.png", 256),
]

# The Windows icon group's order of images.
ICO_SIZES = [32, 16, 24, 48, 64, 256]

# icns element types that hold PNG data, by edge length.
ICNS_TYPES = [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512)]

TOP_LEFT = (99, 102, 241)      # indigo
BOTTOM_RIGHT = (20, 184, 166)  # teal
GLYPH = (255, 255, 255)


def rounded_box_distance(x, y, centre, half, radius):
    """Signed distance from (x, y) to a rounded square, negative inside."""
    qx = abs(x - centre) - half + radius
    qy = abs(y - centre) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def capsule_distance(x, y, ax, ay, bx, by, r):
    """Signed distance to a line segment with round caps of radius r."""
    px, py = x - ax, y - ay
    dx, dy = bx - ax, by - ay
    h = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - dx * h, py - dy * h) - r


def coverage(distance_px):
    """Area of the pixel inside the shape, from its centre's distance."""
    return max(0.0, min(1.0, 0.5 - distance_px))


def render(size):
    """RGBA rows (bytes), top to bottom, straight (not premultiplied) alpha."""
    s = float(size)
    stroke = 0.07 * s
    strokes = [
        (0.35, 0.29, 0.35, 0.71),  # left stem
        (0.65, 0.29, 0.65, 0.71),  # right stem
        (0.35, 0.50, 0.65, 0.50),  # crossbar
    ]
    rows = []
    for py in range(size):
        row = bytearray()
        y = py + 0.5
        for px in range(size):
            x = px + 0.5
            box = coverage(rounded_box_distance(x, y, s / 2, s * 0.4375, s * 0.2))
            if box <= 0.0:
                row += b"\0\0\0\0"
                continue
            d = min(capsule_distance(x, y, ax * s, ay * s, bx * s, by * s, stroke) for ax, ay, bx, by in strokes)
            glyph = coverage(d)
            t = (x + y) / (2 * s)
            colour = []
            for c0, c1, g in zip(TOP_LEFT, BOTTOM_RIGHT, GLYPH):
                bg = c0 + (c1 - c0) * t
                colour.append(round(bg + (g - bg) * glyph))
            row += bytes(colour) + bytes([round(255 * box)])
        rows.append(bytes(row))
    return rows


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp=4):
    """Each row with the filter of smallest absolute sum (the usual heuristic)."""
    out = bytearray()
    prev = bytes(len(rows[0]))
    for row in rows:
        n = len(row)
        left = bytes(bpp) + row[:-bpp]
        upleft = bytes(bpp) + prev[:-bpp]
        candidates = [
            row,
            bytes((row[i] - left[i]) & 0xFF for i in range(n)),
            bytes((row[i] - prev[i]) & 0xFF for i in range(n)),
            bytes((row[i] - ((left[i] + prev[i]) >> 1)) & 0xFF for i in range(n)),
            bytes((row[i] - paeth(left[i], prev[i], upleft[i])) & 0xFF for i in range(n)),
        ]
        best = min(range(5), key=lambda f: sum(b if b < 128 else 256 - b for b in candidates[f]))
        out.append(best)
        out += candidates[best]
        prev = row
    return bytes(out)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def encode_png(size, rows):
    # Only IHDR, IDAT and IEND: 8-bit RGBA (colour type 6), not interlaced.
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(filter_rows(rows), 9))
            + chunk(b"IEND", b""))


def encode_ico(pngs):
    header = struct.pack("<HHH", 0, 1, len(ICO_SIZES))
    offset = len(header) + 16 * len(ICO_SIZES)
    entries, data = b"", b""
    for size in ICO_SIZES:
        png = pngs[size]
        edge = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + entries + data


def encode_icns(pngs):
    body = b"".join(kind + struct.pack(">I", 8 + len(pngs[size])) + pngs[size] for kind, size in ICNS_TYPES)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    pngs = {}
    for size in sorted({s for _, s in PNG_FILES} | set(ICO_SIZES) | {s for _, s in ICNS_TYPES}):
        pngs[size] = encode_png(size, render(size))
    outputs = {name: pngs[size] for name, size in PNG_FILES}
    outputs["icon.ico"] = encode_ico(pngs)
    outputs["icon.icns"] = encode_icns(pngs)
    for name, data in outputs.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
