#!/usr/bin/env python3
"""Draws the placeholder bitmap and the icon. Run it after changing the
artwork; its outputs (Placeholder.bmp, Lumivane.ico) are committed.

The placeholder is 84 x 45, 24-bit, on black: black is its transparent colour
(the frame keys it out by the bottom-left pixel), so nothing else in it may
be black."""
import struct
from pathlib import Path

RED, GREEN, YELLOW, TEAL, BLACK = (220, 40, 40), (40, 170, 70), (240, 210, 40), (0, 150, 150), (0, 0, 0)

# A 5 x 7 pixel font for the title.
GLYPHS = {
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "m": [".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
}


def emblem(size):
    """The square emblem: a red band on top, green lower-left and yellow
    lower-right quarters, a teal square in the middle."""
    band = max(1, size // 4)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            if y < band:
                colour = RED
            elif x < size // 2:
                colour = GREEN
            else:
                colour = YELLOW
            inner = size // 3
            lo = (size - inner) // 2
            if lo <= x < lo + inner and lo + band // 2 <= y < lo + band // 2 + inner:
                colour = TEAL
            row.append(colour)
        rows.append(row)
    return rows


def placeholder():
    width, height = 84, 45
    pixels = [[BLACK] * width for _ in range(height)]
    square = emblem(24)
    left, top = (width - 24) // 2, 4
    for y, row in enumerate(square):
        for x, colour in enumerate(row):
            pixels[top + y][left + x] = colour
    text = "Lumivane"
    text_width = len(text) * 6 - 1
    x0, y0 = (width - text_width) // 2, 32
    for i, ch in enumerate(text):
        for y, line in enumerate(GLYPHS[ch]):
            for x, dot in enumerate(line):
                if dot == "#":
                    pixels[y0 + y][x0 + 6 * i + x] = YELLOW
    return width, height, pixels


def bmp24(width, height, pixels):
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(pixels):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        body += line + bytes(stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(body), 0, 0, 54) + header + body


def ico(sizes):
    images = []
    for size in sizes:
        rows = emblem(size)
        xor = bytearray()
        for row in reversed(rows):
            for r, g, b in row:
                xor += bytes((b, g, r, 255))
        mask_stride = ((size + 31) // 32) * 4
        mask = bytes(mask_stride * size)  # all opaque
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        images.append((size, header + xor + mask))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return out


here = Path(__file__).resolve().parent
(here / "Placeholder.bmp").write_bytes(bmp24(*placeholder()))
(here / "Lumivane.ico").write_bytes(ico([16, 32, 48]))
