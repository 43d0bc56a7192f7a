#!/usr/bin/env python3
"""Generates display/font_data_8x8.cpp and display/font_data_8x16.cpp.

The printable ASCII and ISO 8859-1 glyphs come from the console fonts Lat15-VGA8 and
Lat15-VGA16 of Debian's console-setup-linux package (licence in display/FONT_LICENSE):

    apt-get download console-setup-linux && dpkg-deb -x console-setup-linux_*.deb pkg
    tools/make_font_tables.py pkg/usr/share/consolefonts display

Pictograms missing from a console font, the house and the hollow rectangle are drawn below.
Table layout: glyph g is h bytes from g * h, top row first, bit 0 = leftmost pixel.
"""
import gzip
import os
import struct
import sys

# Code points of the pictograms shown at 0x01-0x1F, then the house at 0x7F.
PICTOGRAM_CODES = [
    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC,
    0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
]
HOUSE_CODE = 0x2302
# The console fonts show these as arrows; a spreadsheet wants the triangles.
ALWAYS_DRAWN = {0x25B2, 0x25BC}

# Our own 8x8 drawings, used where the console font has no glyph for a pictogram.
DRAWN = {
    0x263A: (".######.", "#......#", "#.#..#.#", "#......#", "#.####.#", "#..##..#", "#......#", ".######."),
    0x263B: (".######.", "########", "##.##.##", "########", "##....##", "###..###", "########", ".######."),
    0x2665: (".##.##..", "#######.", "#######.", "#######.", ".#####..", "..###...", "...#....", "........"),
    0x2666: ("...#....", "..###...", ".#####..", "#######.", ".#####..", "..###...", "...#....", "........"),
    0x2663: ("..###...", ".#####..", "..###...", "#######.", "#######.", "#.#.#.#.", "...#....", "..###..."),
    0x2660: ("...#....", "..###...", ".#####..", "#######.", "#######.", ".#.#.#..", "...#....", "..###..."),
    0x2022: ("........", "........", "...##...", "..####..", "..####..", "...##...", "........", "........"),
    0x25D8: ("########", "########", "###..###", "##....##", "##....##", "###..###", "########", "########"),
    0x25CB: ("........", "..####..", ".##..##.", ".#....#.", ".#....#.", ".##..##.", "..####..", "........"),
    0x25D9: ("########", "##....##", "#..##..#", "#.####.#", "#.####.#", "#..##..#", "##....##", "########"),
    0x2642: ("....####", "......##", ".....#.#", "..####.#", ".##..##.", ".#....#.", ".##..##.", "..####.."),
    0x2640: ("..####..", ".##..##.", ".##..##.", ".##..##.", "..####..", "...##...", ".######.", "...##..."),
    0x266A: ("...#####", "...#...#", "...#####", "...#....", "...#....", ".###....", "####....", ".##....."),
    0x266B: ("..######", "..#....#", "..######", "..#....#", "..#....#", ".##...##", "###..###", ".#....#."),
    0x263C: ("#..##..#", ".#.##.#.", "..####..", "####.###", "###.####", "..####..", ".#.##.#.", "#..##..#"),
    0x25BA: ("#.......", "###.....", "#####...", "#######.", "#####...", "###.....", "#.......", "........"),
    0x25C4: ("......#.", "....###.", "..#####.", "#######.", "..#####.", "....###.", "......#.", "........"),
    0x2195: ("...##...", "..####..", ".######.", "...##...", "...##...", ".######.", "..####..", "...##..."),
    0x203C: (".##..##.", ".##..##.", ".##..##.", ".##..##.", ".##..##.", "........", ".##..##.", "........"),
    0x00B6: ("..######", ".##.##.#", ".##.##.#", "..####.#", "....##.#", "....##.#", "....##.#", "........"),
    0x00A7: ("..####..", ".##.....", "..####..", ".##..##.", "..####..", ".....##.", "..####..", "........"),
    0x25AC: ("........", "........", "........", "........", "#######.", "#######.", "#######.", "........"),
    0x21A8: ("...##...", "..####..", ".######.", "...##...", ".######.", "..####..", "...##...", "########"),
    0x2191: ("...##...", "..####..", ".######.", "...##...", "...##...", "...##...", "...##...", "........"),
    0x2193: ("...##...", "...##...", "...##...", "...##...", ".######.", "..####..", "...##...", "........"),
    0x2192: ("........", "....##..", ".....##.", "#######.", ".....##.", "....##..", "........", "........"),
    0x2190: ("........", "..##....", ".##.....", "#######.", ".##.....", "..##....", "........", "........"),
    0x221F: ("........", "........", "##......", "##......", "##......", "#######.", "........", "........"),
    0x2194: ("........", "..#..#..", ".##..##.", "########", ".##..##.", "..#..#..", "........", "........"),
    0x25B2: ("........", "...#....", "..###...", ".#####..", "#######.", "#######.", "........", "........"),
    0x25BC: ("........", "#######.", "#######.", ".#####..", "..###...", "...#....", "........", "........"),
    HOUSE_CODE: ("...#....", "..#.#...", ".#...#..", "#.....#.", "#.....#.", "#.....#.", "#######.", "........"),
}


def read_psf1(path):
    """Returns (height, glyph rows, code point -> glyph index) of a PSF1 console font."""
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    if data[0:2] != b"\x36\x04":
        sys.exit(path + ": not a PSF1 font")
    mode, height = data[2], data[3]
    count = 512 if mode & 1 else 256
    glyphs = [data[4 + g * height : 4 + (g + 1) * height] for g in range(count)]
    table = data[4 + count * height :]
    mapping = {}
    glyph, pos, in_sequence = 0, 0, False
    while pos + 1 < len(table) and glyph < count:
        code = struct.unpack_from("<H", table, pos)[0]
        pos += 2
        if code == 0xFFFF:
            glyph, in_sequence = glyph + 1, False
        elif code == 0xFFFE:
            in_sequence = True
        elif not in_sequence:
            mapping.setdefault(code, glyph)
    return height, glyphs, mapping


def mirror(byte):
    """PSF rows have the leftmost pixel in bit 7; our tables want it in bit 0."""
    return int("{:08b}".format(byte)[::-1], 2)


def drawn_rows(code, height):
    """One of our 8x8 drawings as table rows; the 16-row version doubles every row."""
    rows = [sum(1 << i for i, ch in enumerate(bits) if ch == "#") for bits in DRAWN[code]]
    if height == 16:
        rows = [rows[r // 2] for r in range(16)]
    return rows


def hollow_rectangle(height):
    top, bottom = (1, 6) if height == 8 else (2, 13)
    return [0x7E if r in (top, bottom) else 0x42 if top < r < bottom else 0 for r in range(height)]


def build_table(path):
    height, glyphs, mapping = read_psf1(path)

    def font_rows(code):
        return [mirror(b) for b in glyphs[mapping[code]]]

    table = []
    for g in range(256):
        if g in (0x00, 0x20, 0xA0):
            rows = [0] * height
        elif 0x01 <= g <= 0x1F or g == 0x7F:
            code = HOUSE_CODE if g == 0x7F else PICTOGRAM_CODES[g - 1]
            if code in mapping and code not in ALWAYS_DRAWN:
                rows = font_rows(code)
            else:
                rows = drawn_rows(code, height)
        elif 0x80 <= g <= 0x9F:
            rows = hollow_rectangle(height)
        else:
            if g not in mapping:
                sys.exit("{}: no glyph for U+{:04X}".format(path, g))
            rows = font_rows(g)
        table.append(rows)
    return height, table


def write_source(out_dir, height, table):
    name = "font_data_8x{}".format(height)
    lines = [
        "// Generated by tools/make_font_tables.py; do not edit. Glyph licence: FONT_LICENSE.",
        "// Glyph g is rows [g * {0}, g * {0} + {0}), top row first, bit 0 = leftmost pixel.".format(
            height
        ),
        '#include "display/font_data.h"',
        "",
        "// clang-format off",
        "const unsigned char FONT_DATA_8X{}[256 * {}] = {{".format(height, height),
    ]
    for g, rows in enumerate(table):
        text = ", ".join("0x{:02x}".format(b) for b in rows)
        lines.append("    {},  // 0x{:02x}".format(text, g))
    lines.append("};")
    lines.append("// clang-format on")
    with open(os.path.join(out_dir, name + ".cpp"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_font_tables.py CONSOLEFONT_DIR OUTPUT_DIR")
    for font in ("Lat15-VGA16.psf.gz", "Lat15-VGA8.psf.gz"):
        height, table = build_table(os.path.join(sys.argv[1], font))
        write_source(sys.argv[2], height, table)


if __name__ == "__main__":
    main()
