#!/usr/bin/env python3
"""Packs the application icon's PNGs (src/app/images/vantrel_<N>.png) into vantrel.ico.

The icon holds six images, 256, 128, 64, 48, 32 and 16 pixels square, all 32 bits per pixel with
alpha. The 256 one is stored as the PNG itself, which Windows reads since Vista and which keeps
the file small; the others are stored as classic bitmaps (BGRA rows bottom-up plus the 1-bit
mask), which every reader of icons understands. Run it again after tools/draw_images.sh and
commit the result; the build only reads vantrel.ico.

Usage: make_ico.py [OUTPUT]   (default: vantrel.ico next to this script)
"""
import struct
import sys
import zlib
from pathlib import Path

SIZES = (256, 128, 64, 48, 32, 16)
HERE = Path(__file__).resolve().parent
IMAGES = HERE.parent.parent / "src" / "app" / "images"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def read_png_rgba(data):
    """Decodes an 8-bit RGBA, non-interlaced PNG (what draw_images.sh writes) into
    (width, height, rows), each row a bytes object of width * 4 RGBA bytes, top row first."""
    if data[:8] != PNG_SIGNATURE:
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, color_type, _, _, interlace = header
    if (depth, color_type, interlace) != (8, 6, 0):
        raise ValueError("expected 8-bit RGBA without interlacing, "
                         f"got depth {depth}, colour type {color_type}, interlace {interlace}")
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            upper_left = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
                line[i] = (line[i] + predictor) & 0xFF
            elif kind != 0:
                raise ValueError(f"unknown PNG filter {kind}")
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def bitmap_entry(width, height, rows):
    """A 32-bit icon bitmap: header, BGRA pixels bottom-up, then the AND mask (a set bit marks a
    fully transparent pixel), each mask row padded to 4 bytes."""
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x in range(width):
            if row[4 * x + 3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    # BITMAPINFOHEADER: the height counts the colour rows and the mask rows together.
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def build_ico(images_dir=IMAGES):
    blobs = []
    for size in SIZES:
        png = (Path(images_dir) / f"vantrel_{size}.png").read_bytes()
        width, height, rows = read_png_rgba(png)
        if (width, height) != (size, size):
            raise ValueError(f"vantrel_{size}.png is {width}x{height}")
        blobs.append(png if size == 256 else bitmap_entry(width, height, rows))

    # ICONDIR, then one ICONDIRENTRY per image (a size of 256 is written as 0), then the images.
    out = bytearray(struct.pack("<HHH", 0, 1, len(SIZES)))
    offset = 6 + 16 * len(SIZES)
    for size, blob in zip(SIZES, blobs):
        side = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    return bytes(out)


def main(argv):
    output = Path(argv[1]) if len(argv) > 1 else HERE / "vantrel.ico"
    output.write_bytes(build_ico())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
