// Font rasteriser: lays out one line of UTF-8 text with a built-in bitmap font or a font
// file opened through FreeType and renders it into an 8-bit coverage mask (0 = no ink,
// 255 = full ink). The rasteriser never draws colour; the caller blends the mask.
#pragma once

#include <memory>

// Status values; every operation stores its status as the library's last status and
// returns it.
enum {
    FONT_STATUS_OK = 0,
    FONT_STATUS_NO_MEMORY = 1, // also: nothing to render, strike could not be selected
    FONT_STATUS_FREETYPE = 50, // FreeType refused the request
    FONT_STATUS_BAD_ARGUMENT = 100,
};

// TextFont kinds.
enum {
    FONT_KIND_BITMAP = 1,   // built-in 8x8 or 8x16 table
    FONT_KIND_FIXED = 2,    // font file with fixed strikes only
    FONT_KIND_SCALABLE = 3, // scalable font file
};

// Colour types of a layout and its images.
enum {
    TEXT_TYPE_GREY = 1,
    TEXT_TYPE_RGB = 3,
};

// One entry of the direct-mapped glyph cache; the slot of code point c is c % slot count.
struct GlyphSlot {
    int code;              // Unicode code point held
    int width;             // bitmap width in pixels
    int rows;              // bitmap rows
    int left;              // pen to first bitmap column
    int top;               // top of the line to first bitmap row
    int advance;           // whole pixels; 0 marks an empty slot, a loaded slot holds >= 1
    unsigned char *bitmap; // width * rows coverage bytes, owned; null when width or rows is 0
};

struct TextFontFile; // the FreeType part of a font file, private to the rasteriser

struct TextFont {
    int height;         // line height in pixels
    int kind;           // FONT_KIND_*
    TextFontFile *file; // kinds 2 and 3 only, owned
};

// A line of text to measure or render. The font and the text are borrowed; the text may be
// replaced between calls. The results describe the last measure or render.
struct TextLayout {
    TextFont *font;   // borrowed; its glyph cache is filled as text is laid out
    const char *text; // borrowed UTF-8, zero-terminated
    int type;         // TEXT_TYPE_GREY or TEXT_TYPE_RGB
    int width;        // pixels; 0 with height when there is nothing to draw
    int height;
    int chars;        // characters consumed
    const char *stop; // where processing stopped: the terminating zero or the first character
                      // that could not be decoded or loaded
};

// A rendered line: width * height coverage bytes, stride = width, top row first.
struct TextImage {
    int width; // > 0
    int height;
    int type; // copied from the layout
    unsigned char *coverage;
};

// Creates the FreeType library handle. Always returns 0; if FreeType cannot start, the last
// status is 50 and font files cannot be opened, while the built-in fonts keep working.
int font_library_init();

// Releases the FreeType library handle; call after the last font file is closed.
void font_library_done();

// Returns the status stored by the last rasteriser operation.
int font_last_status();

// Number of glyphs loaded through FreeType since start-up (cache misses and uncached loads).
long font_glyph_load_count();

// Opens a built-in font (path null: n == 16 gives 8x16, anything else 8x8) or face n of a
// font file at 12 pixels without a glyph cache. Returns none when the file cannot be opened as
// a font or memory runs out. Free with font_close.
TextFont *font_open(const char *path, int n);

// Sets the size in pixels (> 0, else 100). Built-in: 16 gives 8x16, else 8x8. Scalable file:
// that pixel size (50 when refused). Fixed-strike file: always its first strike (1 when it
// cannot be selected). A glyph cache is emptied.
int font_set_size(TextFont *font, int size);

// Replaces the glyph cache of a font file with `slots` (>= 256) empty slots. 100 for a built-in
// font or fewer slots; 1 when the slots cannot be allocated (the font then has no cache).
int font_set_glyph_cache(TextFont *font, int slots);

// Closes the font with its face and glyph cache. Null is ignored.
void font_close(TextFont *font);

// Creates a layout for `text` in `font` (type 1 stays 1, anything else becomes 3); none when
// memory runs out. Free with text_layout_free, which frees neither the font nor the text.
TextLayout *text_layout_new(TextFont *font, const char *text, int type);
void text_layout_free(TextLayout *layout);

// Measures the layout's text into its results without allocating pixels. 100 without a
// layout, font or text.
int text_measure(TextLayout *layout);

// Measures and renders the layout's text. Returns none (status 1) when there is nothing to
// draw or memory runs out; the layout's results then stay as measured. Free with
// text_image_free.
TextImage *text_render(TextLayout *layout);
void text_image_free(TextImage *image);

struct TextFontClose {
    void operator()(TextFont *font) const { font_close(font); }
};
struct TextLayoutFree {
    void operator()(TextLayout *layout) const { text_layout_free(layout); }
};
struct TextImageFree {
    void operator()(TextImage *image) const { text_image_free(image); }
};
using TextFontPtr = std::unique_ptr<TextFont, TextFontClose>;
using TextLayoutPtr = std::unique_ptr<TextLayout, TextLayoutFree>;
using TextImagePtr = std::unique_ptr<TextImage, TextImageFree>;
