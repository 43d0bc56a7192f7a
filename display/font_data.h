// The two built-in bitmap fonts: 256 glyphs each, one byte per pixel row, top row first,
// bit 0 the leftmost pixel. Glyph g of the 8x16 font is FONT_DATA_8X16[g * 16 .. g * 16 + 15].
#pragma once

extern const unsigned char FONT_DATA_8X16[256 * 16];
extern const unsigned char FONT_DATA_8X8[256 * 8];
