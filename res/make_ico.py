#!/usr/bin/env python3
"""Writes a Windows icon file from PNG images, with palette variants.

Usage: make_ico.py OUT.ico IMAGE...   where IMAGE is BITS:FILE.png
  BITS 4 or 8: a palette image (16 or 256 colours) with a 1-bit mask;
  BITS 32:     a 32-bit image with alpha (and a mask derived from it);
  BITS png:    the PNG stored as it is (for 256 x 256).
ImageMagick's convert reads the pixels (as raw RGBA) and reduces the colours;
ImageMagick's own icon writer stores every frame in 32 bits, hence this script.
"""
import struct
import subprocess
import sys


def rgba_pixels(path, colours=None):
    """Width, height and RGBA rows (top row first) of an image."""
    size = subprocess.run(["convert", path, "-format", "%w %h", "info:"],
                          check=True, capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    args = ["convert", path]
    if colours:
        # Palette icons have no alpha: a pixel is either drawn or masked out.
        args += ["-channel", "A", "-threshold", "50%", "+channel",
                 "-dither", "None", "-colors", str(colours)]
    raw = subprocess.run(args + ["-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    rows = [[tuple(raw[(y * width + x) * 4:(y * width + x) * 4 + 4]) for x in range(width)]
            for y in range(height)]
    return width, height, rows


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def mask_rows(rows):
    """The 1-bit AND mask, bottom row first: 1 where the pixel is transparent."""
    out = b""
    for row in reversed(rows):
        bits = 0
        data = bytearray()
        for x, pixel in enumerate(row):
            bits = (bits << 1) | (1 if pixel[3] < 128 else 0)
            if x % 8 == 7:
                data.append(bits)
                bits = 0
        if len(row) % 8:
            data.append(bits << (8 - len(row) % 8))
        out += padded(bytes(data))
    return out


def dib(width, height, bit_count, palette, pixel_data, mask):
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bit_count, 0,
                         len(pixel_data) + len(mask), 0, 0, len(palette) // 4, 0)
    return header + palette + pixel_data + mask


def palette_image(path, bits):
    colours = 1 << bits
    width, height, rows = rgba_pixels(path, colours)
    table = []
    for row in rows:
        for r, g, b, a in row:
            if a >= 128 and (r, g, b) not in table:
                table.append((r, g, b))
    if len(table) > colours:
        sys.exit(f"{path}: {len(table)} colours do not fit a {colours}-colour palette")
    table += [(0, 0, 0)] * (colours - len(table))
    index = {c: i for i, c in reversed(list(enumerate(table)))}
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in table)
    data = b""
    for row in reversed(rows):
        indices = [index.get((r, g, b), 0) if a >= 128 else 0 for r, g, b, a in row]
        if bits == 4:
            indices += [0] * (len(indices) % 2)
            packed = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, len(indices), 2))
        else:
            packed = bytes(indices)
        data += padded(packed)
    return width, height, colours, bits, dib(width, height, bits, palette, data, mask_rows(rows))


def true_colour_image(path):
    width, height, rows = rgba_pixels(path)
    data = b"".join(bytes(v for r, g, b, a in row for v in (b, g, r, a)) for row in reversed(rows))
    return width, height, 0, 32, dib(width, height, 32, b"", data, mask_rows(rows))


def png_image(path):
    width, height, _ = rgba_pixels(path)
    with open(path, "rb") as f:
        return width, height, 0, 32, f.read()


def main():
    out, specs = sys.argv[1], sys.argv[2:]
    images = []
    for image in specs:
        kind, path = image.split(":", 1)
        if kind == "png":
            images.append(png_image(path))
        elif kind == "32":
            images.append(true_colour_image(path))
        else:
            images.append(palette_image(path, int(kind)))
    offset = 6 + 16 * len(images)
    directory, bodies = b"", b""
    for width, height, colours, bits, body in images:
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, colours % 256, 0, 1, bits,
                                 len(body), offset + len(bodies))
        bodies += body
    with open(out, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)) + directory + bodies)


if __name__ == "__main__":
    main()
