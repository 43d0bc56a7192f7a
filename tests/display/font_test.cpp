/*
 * Tests the font code by drawing short texts and comparing sizes and coverage bytes with
 * references obtained another way: the built-in glyph tables, FreeType called directly, or a
 * second font without a glyph cache. Most pixel checks go through render(), which makes a layout,
 * draws it and copies out the results. The font library is started once for each test suite and
 * shut down after its last test, so fonts must be opened and closed in between. Status and glyph
 * load counts are global to the library, so they are read right after the call they describe.
 */
#include "display/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/font_data.h"

namespace {

// Tests that need this font fail when it is missing, while the test of the strike font below is
// skipped.
const char *const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// A bitmap-only font (one 8x13 strike) from Debian's xfonts-base.
const char *const FIXED_STRIKE = "/usr/share/fonts/X11/misc/8x13.pcf.gz";

// True when the file can be opened for reading, which is more than its being there.
bool file_exists(const char *path) {
    return std::ifstream(path).good();
}

// Holds copies, so a result stays usable after its layout and image are freed. The pixels are one
// coverage byte each, row after row without padding, and stay empty when nothing was drawn.
struct Rendered {
    int status = 0;
    int width = 0, height = 0, chars = 0;
    long stop = 0; // byte offset where the layout stopped
    std::vector<unsigned char> pixels;
};

// The sizes are read after text_render without a call to text_measure, so this also relies on
// drawing to measure the layout first. The checks inside are EXPECT because ASSERT cannot be used
// in a function that returns a value.
Rendered render(TextFont *font, const char *text) {
    TextLayoutPtr layout(text_layout_new(font, text, 3));
    TextImagePtr image(text_render(layout.get()));
    Rendered r;
    r.status = font_last_status();
    r.width = layout->width;
    r.height = layout->height;
    r.chars = layout->chars;
    // The layout's stop points into the caller's own text, so the difference is a byte offset: 2
    // for "ab" followed by a bad byte.
    r.stop = layout->stop - text;
    if (image) {
        EXPECT_EQ(image->width, layout->width);
        EXPECT_EQ(image->height, layout->height);
        r.pixels.assign(image->coverage, image->coverage + image->width * image->height);
    }
    return r;
}

// FontFileTest inherits these two functions, so its suite starts and stops the library as well.
class FontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { font_library_init(); }
    static void TearDownTestSuite() { font_library_done(); }
};

// ---- built-in fonts ----

TEST_F(FontTest, BuiltinFontHeightAndSize) {
    // Only 16 selects the tall table when opening; every other number here, even zero or a
    // negative one, gives the 8-pixel one.
    struct Case {
        int n, height;
    } cases[] = {{16, 16}, {8, 8}, {0, 8}, {-1, 8}, {15, 8}};
    for (const Case &c : cases) {
        TextFontPtr font(font_open(nullptr, c.n));
        ASSERT_TRUE(font);
        EXPECT_EQ(font->kind, FONT_KIND_BITMAP);
        EXPECT_EQ(font->height, c.height) << c.n;
    }
    TextFontPtr font(font_open(nullptr, 8));
    EXPECT_EQ(font_set_size(font.get(), 16), 0);
    EXPECT_EQ(font->height, 16);
    EXPECT_EQ(font_set_size(font.get(), 12), 0);
    EXPECT_EQ(font->height, 8);
    // Stricter than opening: a size of zero is refused and the height stays as it was. A glyph
    // cache is refused too, since this font draws from its tables.
    EXPECT_EQ(font_set_size(font.get(), 0), FONT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(font->height, 8);
    EXPECT_EQ(font_set_glyph_cache(font.get(), 256), FONT_STATUS_BAD_ARGUMENT);
}

TEST_F(FontTest, BuiltinMeasureIsEightPixelsPerCharacter) {
    struct Case {
        int n;
        const char *text;
        int width, height, chars;
    } cases[] = {
        {8, "   ", 24, 8, 3},
        {16, "01234567890", 88, 16, 11},
        {8, "\xC3\xA9\xC5\x81x", 24, 8, 3}, // multi-byte characters are one cell each
        {16, "", 0, 0, 0},
    };
    for (const Case &c : cases) {
        TextFontPtr font(font_open(nullptr, c.n));
        TextLayoutPtr layout(text_layout_new(font.get(), c.text, 3));
        EXPECT_EQ(text_measure(layout.get()), 0);
        EXPECT_EQ(layout->width, c.width) << c.text;
        EXPECT_EQ(layout->height, c.height) << c.text;
        EXPECT_EQ(layout->chars, c.chars) << c.text;
        // Stopping at the terminating zero shows that the whole text was read.
        EXPECT_EQ(*layout->stop, '\0');
    }
}

TEST_F(FontTest, BuiltinRenderCopiesTableBitsLeftmostFirst) {
    for (int n : {8, 16}) {
        TextFontPtr font(font_open(nullptr, n));
        const unsigned char *table = n == 16 ? FONT_DATA_8X16 : FONT_DATA_8X8;
        const char text[] = "g\x7F\x01";
        const unsigned char glyphs[] = {'g', 0x7F, 0x01};
        Rendered r = render(font.get(), text);
        ASSERT_EQ(r.width, 24);
        ASSERT_EQ(r.height, n);
        std::vector<unsigned char> expected(static_cast<size_t>(24 * n));
        // Glyph g starts at byte g * n with one byte per row, and bit 0 is the leftmost pixel, so
        // a row byte of 0x01 inks column 0 only. 'g' is 103, so in the 16-row table its rows start
        // at byte 1648.
        for (int i = 0; i < 3; i++)
            for (int row = 0; row < n; row++)
                for (int bit = 0; bit < 8; bit++)
                    expected[static_cast<size_t>(row * 24 + i * 8 + bit)] =
                        (table[glyphs[i] * n + row] >> bit) & 1 ? 255 : 0;
        EXPECT_EQ(r.pixels, expected) << n;
        // U+0141 and U+0241 draw the glyph of their low byte, 0x41.
        EXPECT_EQ(render(font.get(), "\xC5\x81").pixels, render(font.get(), "A").pixels);
        EXPECT_EQ(render(font.get(), "\xC9\x81").pixels, render(font.get(), "A").pixels);
    }
}

TEST_F(FontTest, BuiltinTablesFollowTheCharacterSet) {
    for (int h : {8, 16}) {
        const unsigned char *table = h == 16 ? FONT_DATA_8X16 : FONT_DATA_8X8;
        // Built from a pointer range, so zero bytes are kept and comparing two strings compares
        // whole bitmaps.
        auto glyph = [&](int g) { return std::string(table + g * h, table + g * h + h); };
        const std::string blank(static_cast<size_t>(h), '\0');
        for (int g : {0x00, 0x20, 0xA0})
            EXPECT_EQ(glyph(g), blank) << h << " " << g;
        // These 32 codes share one glyph, so the loop over all pairs below visits only 0x80 of
        // them.
        for (int g = 0x80; g <= 0x9F; g++)
            EXPECT_EQ(glyph(g), glyph(0x80)) << h << " " << g;
        EXPECT_NE(glyph(0x80), blank);
        // Every other glyph has ink, and no two of them look alike, except the pictograms
        // that are ISO 8859-1 characters too and the soft hyphen, drawn as a hyphen.
        const std::pair<int, int> alike[] = {{0x14, 0xB6}, {0x15, 0xA7}, {0x2D, 0xAD}};
        for (int g = 1; g < 256; g++) {
            if (g == 0x20 || g == 0xA0 || (g > 0x80 && g <= 0x9F))
                continue;
            EXPECT_NE(glyph(g), blank) << h << " " << g;
            for (int other = 1; other < g; other++) {
                // The inner loop keeps other below g, so a pair is found only if the list above
                // gives its smaller code first.
                const bool same = std::find(std::begin(alike), std::end(alike),
                                            std::pair{other, g}) != std::end(alike);
                if (other == 0x20 || (other > 0x80 && other <= 0x9F))
                    continue;
                EXPECT_EQ(glyph(g) == glyph(other), same) << h << " " << other << " " << g;
            }
        }
    }
}

// ---- text reading, shared by both font kinds ----

TEST_F(FontTest, InvalidUtf8EndsTheText) {
    ASSERT_TRUE(file_exists(DEJAVU));
    TextFontPtr builtin(font_open(nullptr, 16));
    TextFontPtr dejavu(font_open(DEJAVU, 0));
    ASSERT_TRUE(dejavu);
    ASSERT_EQ(font_set_glyph_cache(dejavu.get(), 256), 0);
    // Some literals are split because a hex escape takes in every hex digit that follows: without
    // the split, "\xFFcd" would be read as one oversized escape. Each text has two good characters
    // before the fault, so all must draw exactly like "ab".
    const char *bad[] = {
        "ab\xFF"
        "cd", // byte that never starts a character
        "ab\x80"
        "cd",     // stray continuation byte
        "ab\xC3", // truncated by the terminating zero
        "ab\xC0\x80"
        "cd", // overlong encoding
        "ab\xED\xA0\x80"
        "cd",                 // surrogate
        "ab\xF4\x90\x80\x80", // above U+10FFFF
    };
    for (TextFont *font : {builtin.get(), dejavu.get()}) {
        const Rendered prefix = render(font, "ab");
        for (const char *text : bad) {
            const Rendered r = render(font, text);
            // A bad byte is not an error; it ends the text as the terminating zero would.
            EXPECT_EQ(r.status, 0) << text;
            EXPECT_EQ(r.chars, 2) << text;
            EXPECT_EQ(r.stop, 2) << text;
            EXPECT_EQ(r.width, prefix.width) << text;
            EXPECT_EQ(r.pixels, prefix.pixels) << text;
        }
        // A text that is invalid from its first byte has nothing to draw.
        const Rendered none = render(font, "\xFF"
                                           "ab");
        // The same status as for an empty text: no image can be made from zero pixels.
        EXPECT_EQ(none.status, FONT_STATUS_NO_MEMORY);
        EXPECT_EQ(none.width, 0);
        EXPECT_TRUE(none.pixels.empty());
    }
}

TEST_F(FontTest, EmptyTextAndBadArguments) {
    TextFontPtr builtin(font_open(nullptr, 8));
    TextFontPtr dejavu(font_open(DEJAVU, 0));
    ASSERT_TRUE(dejavu);
    for (TextFont *font : {builtin.get(), dejavu.get()}) {
        TextLayoutPtr layout(text_layout_new(font, "", 1));
        EXPECT_EQ(layout->type, 1);
        // Measuring an empty text succeeds with a zero size; only drawing it yields no image and
        // sets a status.
        EXPECT_EQ(text_measure(layout.get()), 0);
        EXPECT_EQ(layout->width, 0);
        EXPECT_EQ(layout->height, 0);
        EXPECT_EQ(text_render(layout.get()), nullptr);
        EXPECT_EQ(font_last_status(), FONT_STATUS_NO_MEMORY);
    }
    EXPECT_EQ(text_measure(nullptr), FONT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(text_render(nullptr), nullptr);
    // A layout can be made without a font; the missing font is reported when it is measured.
    TextLayoutPtr no_font(text_layout_new(nullptr, "a", 3));
    EXPECT_EQ(text_measure(no_font.get()), FONT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(font_set_size(nullptr, 12), FONT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(font_set_size(dejavu.get(), -3), FONT_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(font_set_glyph_cache(nullptr, 256), FONT_STATUS_BAD_ARGUMENT);
    // Both must accept null and do nothing.
    font_close(nullptr);
    text_image_free(nullptr);

    // The colour type of a layout is 1 or 3 and is copied into its images.
    for (int type : {1, 3, 0, 2, 7}) {
        TextLayoutPtr layout(text_layout_new(builtin.get(), "x", type));
        // Types other than 1 and 3 turn into 3.
        EXPECT_EQ(layout->type, type == 1 ? 1 : 3);
        TextImagePtr image(text_render(layout.get()));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->type, layout->type);
    }
}

// ---- font files ----

// What FreeType itself gives for one character at the font's current size.
struct FtGlyph {
    // left runs from the pen to the first bitmap column and may be negative; bitmap_top counts up
    // from the baseline to the top row; advance is in whole pixels.
    int width, rows, left, bitmap_top, advance;
    std::vector<unsigned char> pixels;
};

// Keeps a FreeType library and face of its own, so resizing the reference never touches the font
// under test.
class FontFileTest : public FontTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(file_exists(DEJAVU)) << "install fonts-dejavu-core";
        ASSERT_EQ(FT_Init_FreeType(&library_), 0);
        ASSERT_EQ(FT_New_Face(library_, DEJAVU, 0, &face_), 0);
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped at a failed ASSERT, so the face may still be null.
        // It must go before the library that owns it.
        if (face_)
            FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    // Sizes are in 1/64 units, and a resolution of 0 means 72 dpi, where one point is one pixel.
    // The load flags must match those of the tested code, or hinting would change the pixels
    // compared.
    FtGlyph ft_glyph(unsigned code, int size) {
        FT_Set_Char_Size(face_, size * 64, 0, 0, 0);
        EXPECT_EQ(FT_Load_Char(face_, code, FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT), 0);
        const FT_Bitmap &b = face_->glyph->bitmap;
        FtGlyph g{int(b.width),
                  int(b.rows),
                  face_->glyph->bitmap_left,
                  face_->glyph->bitmap_top,
                  int(face_->glyph->advance.x >> 6),
                  {}};
        // Rows lie pitch bytes apart, which may exceed the width, so they are copied one by one.
        // The copy is needed because the next load reuses the face's glyph slot.
        for (int r = 0; r < g.rows; r++)
            g.pixels.insert(g.pixels.end(), b.buffer + r * b.pitch,
                            b.buffer + r * b.pitch + g.width);
        return g;
    }
    // Sets the size again, as the other helpers do, because they share one face and may have left
    // it at another size.
    int ft_ascender(int size) {
        FT_Set_Char_Size(face_, size * 64, 0, 0, 0);
        return int(face_->size->metrics.ascender >> 6);
    }
    // The descender is negative, so subtracting it adds the part below the baseline: 12 - (-3) =
    // 15.
    int ft_line_height(int size) {
        FT_Set_Char_Size(face_, size * 64, 0, 0, 0);
        return int((face_->size->metrics.ascender - face_->size->metrics.descender) >> 6);
    }
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

TEST_F(FontFileTest, ScalableFontSizesAndLineHeight) {
    TextFontPtr font(font_open(DEJAVU, 0));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->kind, FONT_KIND_SCALABLE);
    // Opening a scalable font with 0 gives the height of 12 pixels, the default size.
    EXPECT_EQ(font->height, ft_line_height(12));
    EXPECT_EQ(font->height, 15); // DejaVu Sans at 12 px: ascender 12, descender -3
    for (int size : {7, 20, 33}) {
        EXPECT_EQ(font_set_size(font.get(), size), 0);
        EXPECT_EQ(font->height, ft_line_height(size)) << size;
    }
}

TEST_F(FontFileTest, GlyphPlacementFollowsBitmapOffsets) {
    // Both ways must give the same pictures: with a cache and with a fresh load for each glyph.
    for (bool cached : {true, false}) {
        TextFontPtr font(font_open(DEJAVU, 0));
        if (cached) {
            ASSERT_EQ(font_set_glyph_cache(font.get(), 256), 0);
        }
        const int line = font->height, ascender = ft_ascender(12);

        // "A": the image starts at the pen origin and the top of the line, and is one line
        // high; the glyph sits at (left, ascender - bitmap top).
        FtGlyph a = ft_glyph('A', 12);
        // The expected width below holds only if the ink starts at or right of the pen.
        ASSERT_GE(a.left, 0);
        Rendered r = render(font.get(), "A");
        EXPECT_EQ(r.width, a.left + a.width);
        EXPECT_EQ(r.height, line);
        std::vector<unsigned char> expected(static_cast<size_t>(r.width * line));
        // Bitmap rows count from the glyph's top and image rows from the line's top. With an
        // ascender of 12, a bitmap_top of 9 would put the first inked row at 3.
        for (int y = 0; y < a.rows; y++)
            for (int x = 0; x < a.width; x++)
                expected[static_cast<size_t>((ascender - a.bitmap_top + y) * r.width + a.left +
                                             x)] = a.pixels[static_cast<size_t>(y * a.width + x)];
        EXPECT_EQ(r.pixels, expected);

        // Three spaces: three advances wide, one line high, no ink.
        const int space = ft_glyph(' ', 12).advance;
        r = render(font.get(), "   ");
        EXPECT_EQ(r.width, 3 * space);
        EXPECT_EQ(r.height, line);
        EXPECT_EQ(r.pixels, std::vector<unsigned char>(static_cast<size_t>(3 * space * line)));

        // "jA": j has a negative left bearing, so the image reaches left of the pen origin;
        // A follows one advance of j later.
        FtGlyph j = ft_glyph('j', 12);
        ASSERT_LT(j.left, 0);
        r = render(font.get(), "jA");
        const int min_x = j.left;
        // The box runs from the leftmost ink of j to the rightmost ink of A. Subtracting min_x
        // moves the columns to start at 0: with j.left at -1, pen column -1 becomes image column
        // 0.
        EXPECT_EQ(r.width, j.advance + a.left + a.width - min_x);
        // The tail of j may reach below the line, so the lower of the two bottoms counts.
        const int max_y = std::max(ascender - j.bitmap_top + j.rows, line) - 1;
        EXPECT_EQ(r.height, max_y + 1);
        expected.assign(static_cast<size_t>(r.width * r.height), 0);
        // Each glyph is paired with its pen position. The bytes are combined with OR, so one
        // glyph's empty pixels do not erase the other's ink where their boxes overlap.
        for (const auto &[g, pen] : {std::pair{&j, 0}, std::pair{&a, j.advance}})
            for (int y = 0; y < g->rows; y++)
                for (int x = 0; x < g->width; x++)
                    expected[static_cast<size_t>((ascender - g->bitmap_top + y) * r.width + pen +
                                                 g->left + x - min_x)] |=
                        g->pixels[static_cast<size_t>(y * g->width + x)];
        EXPECT_EQ(r.pixels, expected);

        // An accented capital above the ascender lifts the top of the box above the line.
        FtGlyph ring = ft_glyph(0xC5, 12);
        r = render(font.get(), "\xC3\x85");
        const int top = ascender - ring.bitmap_top;
        // A negative top is the part above the line. With a 15-pixel line and a top of -2 the
        // image would be 17 high.
        EXPECT_EQ(r.height, std::max(ring.rows, line - std::min(top, 0)));

        // A code point without a glyph draws the face's missing-glyph shape.
        EXPECT_EQ(FT_Get_Char_Index(face_, 0xE000), 0u);
        FtGlyph missing = ft_glyph(0xE000, 12);
        r = render(font.get(), "\xEE\x80\x80");
        EXPECT_EQ(r.width, missing.left + missing.width);
        // Guards against a blank image that merely has the right width.
        EXPECT_GT(*std::max_element(r.pixels.begin(), r.pixels.end()), 0);
    }
}

TEST_F(FontFileTest, CacheSlotCollisionReloadsAndDrawsBoth) {
    TextFontPtr reference(font_open(DEJAVU, 0)); // no cache: loads every glyph afresh
    const Rendered a_ref = render(reference.get(), "A");
    const Rendered l_ref = render(reference.get(), "\xC5\x81");
    const Rendered both_ref = render(reference.get(), "A\xC5\x81");
    // If the two looked alike, drawing the wrong cached glyph would go unnoticed.
    ASSERT_NE(a_ref.pixels, l_ref.pixels);

    TextFontPtr font(font_open(DEJAVU, 0));
    // 255 entries are refused and 256 accepted.
    EXPECT_EQ(font_set_glyph_cache(font.get(), 255), FONT_STATUS_BAD_ARGUMENT);
    ASSERT_EQ(font_set_glyph_cache(font.get(), 256), 0);
    long loads = font_glyph_load_count();
    // Returns the loads since its last call and starts counting anew, so every use belongs to the
    // rendering just before it.
    auto new_loads = [&] {
        const long now = font_glyph_load_count(), n = now - loads;
        loads = now;
        return n;
    };
    EXPECT_EQ(render(font.get(), "A").pixels, a_ref.pixels);
    // Measuring and drawing both need the glyph, yet a cached font loads it once.
    EXPECT_EQ(new_loads(), 1);
    EXPECT_EQ(render(font.get(), "A").pixels, a_ref.pixels);
    EXPECT_EQ(new_loads(), 0);
    // U+0141 shares slot 65 with "A": each switch reloads, and both still draw correctly.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(render(font.get(), "\xC5\x81").pixels, l_ref.pixels);
        EXPECT_EQ(new_loads(), 1);
        EXPECT_EQ(render(font.get(), "A").pixels, a_ref.pixels);
        EXPECT_EQ(new_loads(), 1);
    }
    // Within one text the two evict each other (the measuring pass finds "A" cached, the
    // drawing pass reloads both) and still draw side by side.
    EXPECT_EQ(render(font.get(), "A\xC5\x81").pixels, both_ref.pixels);
    // The loop left "A" in slot 65. Measuring finds it and loads U+0141 over it; drawing then
    // loads "A" and U+0141 again, which makes three.
    EXPECT_EQ(new_loads(), 3);
    // Changing the size empties the cache.
    render(font.get(), "B");
    // Called only to drop the load of "B" from the count.
    new_loads();
    // 12 is already the current size, so even setting the same size empties the cache.
    ASSERT_EQ(font_set_size(font.get(), 12), 0);
    render(font.get(), "B");
    EXPECT_EQ(new_loads(), 1);
}

TEST_F(FontTest, FixedStrikeFontKeepsItsStrikeHeight) {
    if (!file_exists(FIXED_STRIKE))
        GTEST_SKIP() << FIXED_STRIKE << " missing: install xfonts-base";
    TextFontPtr font(font_open(FIXED_STRIKE, 0));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->kind, FONT_KIND_FIXED);
    EXPECT_EQ(font->height, 13);
    ASSERT_EQ(font_set_glyph_cache(font.get(), 256), 0);
    // Any positive size is accepted, but a font with a single strike cannot scale, so the height
    // stays.
    for (int size : {1, 12, 30}) {
        EXPECT_EQ(font_set_size(font.get(), size), 0);
        EXPECT_EQ(font->height, 13) << size;
    }
    // Monochrome strike bitmaps are expanded to full ink or none; the 8x13 cells tile.
    Rendered r = render(font.get(), "H|");
    EXPECT_EQ(r.width, 16);
    EXPECT_EQ(r.height, 13);
    int ink = 0;
    for (unsigned char v : r.pixels) {
        EXPECT_TRUE(v == 0 || v == 255);
        ink += v == 255;
    }
    // An all-zero image would pass the loop above, so some ink is required.
    EXPECT_GT(ink, 10);
}

TEST_F(FontTest, UnreadableFontFilesOpenNothing) {
    ASSERT_TRUE(file_exists(DEJAVU));
    std::ifstream in(DEJAVU, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string dir = getenv("HOME");
    // The temporary stream closes at the end of its statement, so the file is complete before its
    // path is returned. HOME must name a writable directory.
    auto write = [&](const char *name, const std::string &data) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << data;
        return path;
    };
    // From no file at all to a font cut in half: each must fail in FreeType and give no font, not
    // a partly usable one.
    const std::string paths[] = {
        dir + "/does-not-exist.ttf",
        write("empty.ttf", ""),
        write("text.ttf", "This is not a font.\n"),
        write("head.ttf", bytes.substr(0, 2000)),
        write("half.ttf", bytes.substr(0, bytes.size() / 2)),
    };
    for (const std::string &path : paths) {
        EXPECT_EQ(font_open(path.c_str(), 0), nullptr) << path;
        EXPECT_EQ(font_last_status(), FONT_STATUS_FREETYPE) << path;
    }
    // For a font file the second argument picks the face; only for built-in fonts is it a size.
    EXPECT_EQ(font_open(DEJAVU, 7), nullptr); // no such face
    // The same bytes, uncut and written the same way, do open, so the failures above come from the
    // contents and not from the directory or the helper.
    TextFontPtr whole(font_open(write("copy.ttf", bytes).c_str(), 0));
    EXPECT_TRUE(whole);
}

} // namespace
