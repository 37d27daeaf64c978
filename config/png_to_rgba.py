#!/usr/bin/env python3
"""Decodes an 8-bit RGBA, non-interlaced PNG and writes it as a C++ source
defining a std::array of its raw pixels, rows top to bottom.

    png_to_rgba.py <in.png> <out.cpp> <header> <qualified array name> <width> <height>

Only the form the project's icons use is accepted, so an icon drawn in any
other form fails the build instead of being silently converted.
"""

import struct
import sys
import zlib


def fail(msg):
    sys.exit("png_to_rgba: " + msg)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            fail("bad CRC in chunk " + kind.decode("latin-1"))
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        fail("no IHDR")
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        fail("expected 8-bit RGBA, not interlaced")
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = prev[i]
            upleft = prev[i - 4] if i >= 4 else 0
            pred = [0, left, up, (left + up) >> 1, paeth(left, up, upleft)][kind]
            line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, b"".join(rows)


def main():
    src, out, header, name, want_w, want_h = sys.argv[1:7]
    with open(src, "rb") as f:
        width, height, pixels = decode(f.read())
    if (width, height) != (int(want_w), int(want_h)):
        fail("%s is %dx%d, expected %sx%s" % (src, width, height, want_w, want_h))
    namespace, _, var = name.rpartition("::")
    lines = ["// Generated from %s by config/png_to_rgba.py; do not edit." % src.replace("\\", "/"),
             '#include "%s"' % header, "", "namespace %s {" % namespace, "",
             "const std::array<std::uint8_t, %d> %s{" % (len(pixels), var)]
    for i in range(0, len(pixels), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in pixels[i:i + 16]) + ",")
    lines += ["};", "", "}  // namespace %s" % namespace, ""]
    with open(out, "w", newline="\n") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
