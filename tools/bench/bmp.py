#!/usr/bin/env python3
"""BMP files the benchmark needs and ImageMagick does not write, written a row at a time.

  bmp.py topdown IN OUT        a bottom-up 24-bit BMP3 file stored top-down instead
  bmp.py rows24 W H OUT        W x H 24-bit rows, bottom-up, of noise that never repeats
                               within a row (1.2 GB for the largest picture, 20000 x 20000)
  bmp.py blank-rle8 W H OUT    a 62-byte RLE8 file declaring W x H: one run, then the end of
                               the bitmap, so every row is palette index 0
"""
import random
import struct
import sys


def headers(width, height, bits, compression, palette, pixel_bytes):
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, compression, pixel_bytes,
                       2835, 2835, len(palette) // 4, 0)
    offset = 14 + len(info) + len(palette)
    return b'BM' + struct.pack('<IHHI', offset + pixel_bytes, 0, 0, offset) + info + palette


def topdown(source, target):
    with open(source, 'rb') as f:
        data = f.read()
    offset, = struct.unpack_from('<I', data, 10)
    size, width, height, _, bits, compression = struct.unpack_from('<IiiHHI', data, 14)
    assert size == 40 and bits == 24 and compression == 0 and height > 0, source
    stride = (width * 3 + 3) & ~3
    with open(target, 'wb') as f:
        f.write(data[:22] + struct.pack('<i', -height) + data[26:offset])
        for y in reversed(range(height)):
            f.write(data[offset + y * stride:offset + (y + 1) * stride])


def rows24(width, height, target):
    stride = (width * 3 + 3) & ~3
    random.seed(7)
    noise = random.randbytes(stride + 65536)
    with open(target, 'wb') as f:
        f.write(headers(width, height, 24, 0, b'', stride * height))
        for y in range(height):
            start = (y * 4099) % 65536
            f.write(noise[start:start + stride])


def blank_rle8(width, height, target):
    with open(target, 'wb') as f:
        f.write(headers(width, height, 8, 1, bytes([0x30, 0x60, 0x90, 0]), 4) + bytes([5, 0, 0, 1]))


if __name__ == '__main__':
    kind, args = sys.argv[1], sys.argv[2:]
    if kind == 'topdown':
        topdown(*args)
    elif kind == 'rows24':
        rows24(int(args[0]), int(args[1]), args[2])
    elif kind == 'blank-rle8':
        blank_rle8(int(args[0]), int(args[1]), args[2])
    else:
        sys.exit(__doc__)
