#!/usr/bin/env python3
"""Writes the screen that Xvfb keeps in an XWD file (Xvfb -fbdir) as a PNG,
and prints how many colours it shows, so that a blank screen can be told
from a drawn window. Only the Python standard library: no image tools needed.

Usage: xwd_to_png.py SCREEN.xwd OUT.png
"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel != 32:
        raise SystemExit(f"{path}: not a 32-bit ZPixmap XWD file (version {version}, "
                         f"format {pixmap_format}, {bits_per_pixel} bits a pixel)")
    start = header_size + 12 * ncolors
    endian = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [shift(m) for m in (red_mask, green_mask, blue_mask)]
    rows = []
    colours = set()
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
        pixels = struct.unpack(f"{endian}{width}I", line)
        row = bytearray()
        for p in pixels:
            row += bytes(((p >> shifts[0]) & 255, (p >> shifts[1]) & 255, (p >> shifts[2]) & 255))
        colours.update(pixels[::7])
        rows.append(bytes(row))
    return width, height, rows, len(colours)


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))

    raw = b"".join(b"\x00" + row for row in rows)
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    open(path, "wb").write(png)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    width, height, rows, colours = read_xwd(sys.argv[1])
    write_png(sys.argv[2], width, height, rows)
    print(f"{width}x{height}, {colours} colours")


if __name__ == "__main__":
    main()
