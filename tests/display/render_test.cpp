#include "display/render.h"

#include "display/font.h"
#include "engine/cell.h"
#include "engine/sheet.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char *const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const int WHITE = 0xFFFFFF;
const int BLACK = 0x000000;
const int SELECTION = 0x143C78;  // 20, 60, 120
const int HEADER = 0xC8C8BE;     // 200, 200, 190
const int HEADER_SEL = 0x000064; // 0, 0, 100
const int UNTOUCHED = 0x123456;  // canvas colour before drawing

// An RGB picture in pane coordinates.
struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> px;

    Image(int width, int height, int colour)
        : w(width), h(height), px(3 * static_cast<size_t>(width * height)) {
        fill(0, 0, w, h, colour);
    }
    int at(int x, int y) const {
        const unsigned char *p = &px[3 * static_cast<size_t>(y * w + x)];
        return p[0] << 16 | p[1] << 8 | p[2];
    }
    void set(int x, int y, int colour) {
        unsigned char *p = &px[3 * static_cast<size_t>(y * w + x)];
        p[0] = static_cast<unsigned char>(colour >> 16);
        p[1] = static_cast<unsigned char>(colour >> 8);
        p[2] = static_cast<unsigned char>(colour);
    }
    void fill(int x0, int y0, int x1, int y1, int colour) {
        for (int y = std::max(y0, 0); y < std::min(y1, h); y++) {
            for (int x = std::max(x0, 0); x < std::min(x1, w); x++) {
                set(x, y, colour);
            }
        }
    }
};

// The drawing area of the tests: copies every block it receives, clipped to itself.
struct Canvas : Image {
    int blocks = 0;
    explicit Canvas(int width, int height) : Image(width, height, UNTOUCHED) {}

    static void output(void *data, int x, int y, int width, int height, const unsigned char *rgb) {
        Canvas *c = static_cast<Canvas *>(data);
        c->blocks++;
        for (int j = 0; j < height; j++) {
            for (int i = 0; i < width; i++) {
                if (x + i >= 0 && x + i < c->w && y + j >= 0 && y + j < c->h) {
                    const unsigned char *p = rgb + 3 * (j * width + i);
                    c->set(x + i, y + j, p[0] << 16 | p[1] << 8 | p[2]);
                }
            }
        }
    }
    RenderArea area() { return {&Canvas::output, this}; }
};

::testing::AssertionResult same_pixels(const Image &got, const Image &want, int x0 = 0, int y0 = 0,
                                       int x1 = -1, int y1 = -1) {
    if (x1 < 0) {
        x1 = want.w;
    }
    if (y1 < 0) {
        y1 = want.h;
    }
    int bad = 0;
    char first[128] = "";
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            if (got.at(x, y) != want.at(x, y)) {
                if (bad++ == 0) {
                    std::snprintf(first, sizeof first, "first at (%d, %d): got %06X, want %06X", x,
                                  y, got.at(x, y), want.at(x, y));
                }
            }
        }
    }
    if (bad == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << bad << " pixels differ, " << first;
}

class RenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { font_library_init(); }
    static void TearDownTestSuite() { font_library_done(); }

    void SetUp() override {
        font.reset(font_open(nullptr, 8));
        sheet.reset(sheet_new());
        ASSERT_TRUE(font && sheet);
        // 8 pixels a unit: the default column is 80 pixels wide, a row 8 pixels high.
        geo = {sheet.get(), font.get(), 8, 40};
    }

    Cell *text(int row, int col, const char *s, int align = 0) {
        Cell *c = sheet_set_cell(sheet.get(), row, col, s);
        cell_prefs_change(c, [&](CellPrefs &p) { p.align_horizontal = align; });
        return c;
    }
    void select(int r1, int c1, int r2, int c2) {
        sheet->prefs.cursor_r1 = r1;
        sheet->prefs.cursor_c1 = c1;
        sheet->prefs.cursor_r2 = r2;
        sheet->prefs.cursor_c2 = c2;
    }
    Canvas cells(int w, int h, int first_row = 1, int first_col = 1) {
        Canvas canvas(w, h);
        RenderArea area = canvas.area();
        EXPECT_EQ(0, draw_cells(&area, first_row, first_col, &geo, 0, 0, w, h));
        return canvas;
    }

    // Blends s rendered with the fixture's font, its left end at tx, over pane columns [lo, hi)
    // of sheet row `row` (counted from the pane's first row), clipped to that row's line.
    void ink(Image &img, const char *s, long tx, int row, int lo, int hi, int colour,
             TextFont *f = nullptr) const {
        if (f == nullptr) {
            f = font.get();
        }
        TextLayoutPtr layout(text_layout_new(f, s, 3));
        TextImagePtr im(text_render(layout.get()));
        ASSERT_TRUE(im);
        const int top = (row - 1) * f->height;
        for (int y = top; y < std::min(top + f->height, top + im->height); y++) {
            for (long x = std::max<long>(lo, tx); x < std::min<long>(hi, tx + im->width); x++) {
                if (x < 0 || x >= img.w || y >= img.h) {
                    continue;
                }
                const int v = im->coverage[(y - top) * im->width + (x - tx)];
                if (v == 0) {
                    continue;
                }
                const int ix = static_cast<int>(x); // inside the image, checked above
                const int old = img.at(ix, y);
                int out = 0;
                for (int shift = 16; shift >= 0; shift -= 8) {
                    const int c = colour >> shift & 255, o = old >> shift & 255;
                    out |= (c * v + o * (255 - v)) / 255 << shift;
                }
                img.set(ix, y, out);
            }
        }
    }
    void band(Image &img, int row, int x0, int x1, int colour) const {
        img.fill(x0, (row - 1) * font->height, x1, row * font->height, colour);
    }

    TextFontPtr font;
    SheetPtr sheet;
    SheetGeometry geo{};
};

std::string letters(int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
        s += static_cast<char>('A' + i % 26);
    }
    return s;
}

// ---- geometry ----

TEST_F(RenderTest, ColumnWidthsFollowTheirSetting) {
    struct Case {
        int setting, px;
    } cases[] = {{0, 80}, {1, 8}, {12, 96}, {-1, 0}, {-1000, 0}, {INT_MAX, INT_MAX}};
    for (const Case &c : cases) {
        sheet_set_column_width(sheet.get(), 5, 1, c.setting);
        EXPECT_EQ(c.px, column_width_px(&geo, 5)) << c.setting;
    }
    // Column 1 without a setting in an 8-pixel unit.
    EXPECT_EQ(80, column_width_px(&geo, 1));
    geo.column_unit = -3;
    EXPECT_EQ(0, column_width_px(&geo, 1));
}

TEST_F(RenderTest, ColumnOffsetsAndSearchAgree) {
    sheet_set_column_width(sheet.get(), 2, 1, -1); // hidden
    sheet_set_column_width(sheet.get(), 3, 1, 2);  // 16 px
    // Spans from column 1: 1 [0,80), 2 hidden at 80, 3 [80,96), 4 [96,176), 5 [176,256).
    struct Case {
        int column, offset;
    } offsets[] = {{0, 0}, {1, 0}, {2, 80}, {3, 80}, {4, 96}, {5, 176}, {11, 176 + 6 * 80}};
    for (const Case &c : offsets) {
        EXPECT_EQ(c.offset, column_x_offset(1, &geo, c.column)) << c.column;
    }
    EXPECT_EQ(0, column_x_offset(4, &geo, 2)); // column before first_col
    EXPECT_EQ(80, column_x_offset(4, &geo, 5));
    struct Hit {
        int x, column;
    } hits[] = {{-5, 1}, {0, 1}, {79, 1}, {80, 3}, {95, 3}, {96, 4}, {175, 4}, {176, 5}};
    for (const Hit &h : hits) {
        EXPECT_EQ(h.column, column_at_x(1, &geo, h.x)) << h.x;
    }
    EXPECT_EQ(1000000, column_at_x(999999, &geo, 80));

    VisibleColumns vc;
    ASSERT_EQ(0, visible_columns(1, &geo, 50, 60, &vc)); // pixels 50 ... 109
    EXPECT_EQ(1, vc.first);
    EXPECT_EQ(4, vc.last);
    const int xs[] = {0, 80, 80, 96}, ws[] = {80, 0, 16, 80};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(xs[i], vc.x_at(i));
        EXPECT_EQ(ws[i], vc.width_at(i));
    }
}

TEST_F(RenderTest, RowGeometry) {
    EXPECT_EQ(24, row_y_offset(2, &geo, 5));
    EXPECT_EQ(-8, row_y_offset(2, &geo, 1));
    EXPECT_EQ(2, row_at_y(2, &geo, -1));
    EXPECT_EQ(2, row_at_y(2, &geo, 7));
    EXPECT_EQ(3, row_at_y(2, &geo, 8));
    // Far rows neither overflow nor leave the sheet.
    EXPECT_EQ(INT_MAX, row_y_offset(1, &geo, SHEET_MAX_ROW));
    EXPECT_EQ(SHEET_MAX_ROW, row_at_y(SHEET_MAX_ROW - 1, &geo, INT_MAX));
}

TEST_F(RenderTest, HugeAndNegativeSettingsStayInRange) {
    sheet_set_column_width(sheet.get(), 2, 3, INT_MAX);
    EXPECT_EQ(INT_MAX, column_x_offset(1, &geo, 5));
    EXPECT_EQ(INT_MAX, column_x_offset(1, &geo, SHEET_MAX_COL));
    EXPECT_EQ(2, column_at_x(1, &geo, INT_MAX));
    geo.column_unit = 0; // every column 0 wide, yet the search ends
    EXPECT_EQ(0, column_x_offset(1, &geo, SHEET_MAX_COL));
    EXPECT_EQ(2, column_at_x(1, &geo, INT_MAX));
    EXPECT_EQ(5 + INT_MAX / 10, column_at_x(5, &geo, INT_MAX));
    geo.column_unit = 1;
    EXPECT_EQ(SHEET_MAX_COL, column_at_x(SHEET_MAX_COL - 2, &geo, INT_MAX));

    // Drawing across such columns, at the far end of the sheet, and with a negative unit.
    geo.column_unit = 8;
    text(1, 1, letters(100).c_str());
    text(1, 5, "past the huge columns");
    for (int unit : {8, -5, 0}) {
        geo.column_unit = unit;
        Canvas c(300, 16);
        RenderArea area = c.area();
        EXPECT_EQ(0, draw_cells(&area, 1, 1, &geo, 0, 0, 300, 16));
        EXPECT_EQ(0,
                  draw_cells(&area, SHEET_MAX_ROW, SHEET_MAX_COL, &geo, INT_MAX - 400, 0, 300, 16));
        EXPECT_EQ(0, draw_column_header(&area, SHEET_MAX_COL - 1, &geo, 0, 0, 300, 8));
        EXPECT_EQ(0, draw_row_header(&area, SHEET_MAX_ROW - 1, &geo, 0, INT_MAX - 20, 40, 16));
    }
}

// ---- blending ----

TEST_F(RenderTest, BlendCoverageMixesAndClips) {
    unsigned char plane[] = {0, 128, 255, 51, 255, 0, 0, 255};
    TextImage image{4, 2, 3, plane};
    Image buf(3, 3, 0x204060); // buffer whose top-left is at (10, 20)
    // Columns 1..3 of the plane land at x 9..11; x 9 lies left of the buffer.
    blend_coverage(&image, 9, 21, 1, 3, 0xFF0000, buf.px.data(), 10, 20, 3, 3);
    auto mix = [](int c, int v, int o) { return (c * v + o * (255 - v)) / 255; };
    Image want(3, 3, 0x204060);
    // Row 0 of the plane lands on buffer row 1: plane columns 2, 3 -> buffer x 0, 1.
    want.set(0, 1, 0xFF0000);
    want.set(1, 1, mix(255, 51, 0x20) << 16 | mix(0, 51, 0x40) << 8 | mix(0, 51, 0x60));
    // Row 1: plane column 2 is 0 (untouched), column 3 is full ink.
    want.set(1, 2, 0xFF0000);
    EXPECT_TRUE(same_pixels(buf, want));

    // Spans outside the buffer or the plane, and absurd lengths, touch nothing.
    Image before = buf;
    blend_coverage(&image, 13, 20, 0, 4, 0, buf.px.data(), 10, 20, 3, 3);
    blend_coverage(&image, 10, 23, 0, 4, 0, buf.px.data(), 10, 20, 3, 3);
    blend_coverage(&image, 10, 20, 4, INT_MAX, 0, buf.px.data(), 10, 20, 3, 3);
    blend_coverage(&image, INT_MIN, INT_MIN, INT_MIN, INT_MAX, 0, buf.px.data(), 10, 20, 3, 3);
    EXPECT_TRUE(same_pixels(buf, before));
}

TEST_F(RenderTest, BlendCoverageIsExactForEveryCoverageValue) {
    // Every coverage value 0 ... 255 over backgrounds that vary per channel and pixel, with a
    // length that is not a multiple of eight.
    std::vector<unsigned char> plane(259);
    for (size_t i = 0; i < plane.size(); i++) {
        plane[i] = static_cast<unsigned char>(i * 7 % 256);
    }
    TextImage image{259, 1, 3, plane.data()};
    for (int colour : {0x000000, 0xFFFFFF, 0x13A7F0}) {
        Image buf(259, 1, 0), want(259, 1, 0);
        for (int x = 0; x < 259; x++) {
            const int old = (x * 37 % 256) << 16 | (x * 91 % 256) << 8 | (255 - x % 256);
            buf.set(x, 0, old);
            int out = 0;
            for (int shift = 16; shift >= 0; shift -= 8) {
                const int c = colour >> shift & 255, o = old >> shift & 255,
                          v = plane[static_cast<size_t>(x)];
                out |= (c * v + o * (255 - v)) / 255 << shift;
            }
            want.set(x, 0, out);
        }
        blend_coverage(&image, 0, 0, 0, 259, colour, buf.px.data(), 0, 0, 259, 1);
        EXPECT_TRUE(same_pixels(buf, want)) << std::hex << colour;
    }
}

// ---- headers ----

TEST_F(RenderTest, ColumnHeaderColoursAndLabels) {
    sheet_set_column_width(sheet.get(), 9, 1, 1);   // 8 px: "9" fits exactly
    sheet_set_column_width(sheet.get(), 10, 1, 1);  // 8 px: "10" is too wide
    sheet_set_column_width(sheet.get(), 11, 1, -1); // hidden
    select(1, 8, 3, 8);
    Canvas c(200, 8);
    RenderArea area = c.area();
    ASSERT_EQ(0, draw_column_header(&area, 7, &geo, 0, 0, 200, 8));
    // Column 7 [0,80), 8 [80,160), 9 [160,168), 10 [168,176), 11 hidden, 12 [176,256).
    Image want(200, 8, HEADER);
    want.fill(80, 0, 160, 8, HEADER_SEL);
    ink(want, "7", 36, 1, 0, 200, BLACK);
    ink(want, "8", 116, 1, 0, 200, WHITE);
    ink(want, "9", 160, 1, 0, 200, BLACK);
    ink(want, "10", 160, 1, 168, 176, BLACK); // its last digit, flush left
    ink(want, "12", 176 + 32, 1, 0, 200, BLACK);
    EXPECT_TRUE(same_pixels(c, want));
}

TEST_F(RenderTest, RowHeaderColoursAndLabels) {
    select(11, 1, 10, 4);
    Canvas c(40, 40);
    RenderArea area = c.area();
    // A pane starting at row 9 exposed from y 4: rows 9 (partly) ... 13.
    ASSERT_EQ(0, draw_row_header(&area, 9, &geo, 0, 4, 40, 36));
    Image want(40, 40, HEADER); // in pane coordinates, which are the area's
    want.fill(0, 8, 40, 24, HEADER_SEL);
    ink(want, "9", 16, 1, 0, 40, BLACK);
    ink(want, "10", 12, 2, 0, 40, WHITE);
    ink(want, "11", 12, 3, 0, 40, WHITE);
    ink(want, "12", 12, 4, 0, 40, BLACK);
    ink(want, "13", 12, 5, 0, 40, BLACK);
    EXPECT_TRUE(same_pixels(c, want, 0, 4));
    EXPECT_EQ(UNTOUCHED, c.at(0, 3)); // above the exposed rectangle
    // A label wider than the header is centred at a negative x and clipped.
    geo.row_header_width = 8;
    Canvas narrow(8, 8);
    area = narrow.area();
    ASSERT_EQ(0, draw_row_header(&area, 100, &geo, 0, 0, 8, 8));
    Image want_narrow(8, 8, HEADER);
    ink(want_narrow, "100", -8, 1, 0, 8, BLACK);
    EXPECT_TRUE(same_pixels(narrow, want_narrow));
}

// ---- cells ----

TEST_F(RenderTest, EmptySheetIsWhiteAndRowsPastTheLastStayWhite) {
    text(1, 1, "A");
    Canvas c = cells(160, 32);
    Image want(160, 32, WHITE);
    want.fill(0, 0, 80, 8, SELECTION); // the default selection is cell (1, 1)
    ink(want, "A", 3, 1, 0, 160, WHITE);
    EXPECT_TRUE(same_pixels(c, want));
    EXPECT_EQ(4, c.blocks); // one block per row
}

TEST_F(RenderTest, LeftTextRunsRightUntilACellWithText) {
    select(9, 9, 9, 9);
    const std::string a = letters(26), b = letters(60);
    text(1, 1, a.c_str());
    text(1, 3, "x"); // shorter than its cell, still a stop
    text(2, 1, a.c_str());
    text(3, 2, b.c_str()); // longer than every visible column
    Canvas c = cells(400, 24);
    Image want(400, 24, WHITE);
    ink(want, a.c_str(), 3, 1, 3, 160, BLACK);
    ink(want, "x", 163, 1, 0, 400, BLACK);
    ink(want, a.c_str(), 3, 2, 0, 400, BLACK);
    ink(want, b.c_str(), 83, 3, 0, 400, BLACK);
    EXPECT_TRUE(same_pixels(c, want));
}

TEST_F(RenderTest, RightAndCentreTextRunLeft) {
    select(9, 9, 9, 9);
    sheet_set_cell(sheet.get(), 1, 3, "1234567890123"); // shows 1.2345679e+12, 104 px
    text(2, 2, "a");
    sheet_set_cell(sheet.get(), 2, 3, "1234567890123");
    const std::string m = letters(30); // 240 px
    text(3, 3, m.c_str(), 2);
    text(3, 4, "q");
    text(4, 1, "w");
    text(4, 2, m.c_str(), 3); // runs left of the first visible column: cut there
    Canvas c = cells(400, 32);
    Image want(400, 32, WHITE);
    ink(want, "1.2345679e+12", 133, 1, 0, 400, BLACK);
    ink(want, "a", 83, 2, 0, 400, BLACK);
    ink(want, "1.2345679e+12", 133, 2, 160, 400, BLACK);
    ink(want, m.c_str(), 80, 3, 80, 240, BLACK); // centred: both ends cut, left runs free
    ink(want, "q", 243, 3, 0, 400, BLACK);
    ink(want, "w", 3, 4, 0, 400, BLACK);
    ink(want, m.c_str(), 160 - 240 - 3, 4, 80, 400, BLACK); // column 1 holds text
    EXPECT_TRUE(same_pixels(c, want));
}

TEST_F(RenderTest, CentreTextRunsBothWaysWithinTheVisibleColumns) {
    select(9, 9, 9, 9);
    const std::string m = letters(50); // 400 px, centred in column 2: from -120 to 280
    text(1, 2, m.c_str(), 2);
    Canvas c = cells(240, 8); // columns 1 ... 3
    Image want(240, 8, WHITE);
    ink(want, m.c_str(), 80 + (80 - 400) / 2, 1, 0, 240, BLACK);
    EXPECT_TRUE(same_pixels(c, want));
}

TEST_F(RenderTest, TextEntersFromTheLeft) {
    select(9, 9, 9, 9);
    const std::string l = letters(40); // 320 px
    text(1, 1, l.c_str());             // pane starts at column 3: column 1 lies at -160
    text(2, 1, l.c_str());
    text(2, 2, "s"); // the search stops at the nearest text, which does not reach
    text(3, 1, l.c_str());
    text(3, 3, "b"); // first visible column occupied
    text(4, 2, l.c_str(), 2);
    text(4, 4, "t"); // centred text entering stops at a cell with text
    Canvas c = cells(240, 32, 1, 3);
    Image want(240, 32, WHITE);
    ink(want, l.c_str(), -157, 1, 0, 240, BLACK);
    ink(want, "b", 3, 3, 0, 240, BLACK);
    ink(want, l.c_str(), -80 + (80 - 320) / 2, 4, 0, 80, BLACK);
    ink(want, "t", 83, 4, 0, 240, BLACK);
    EXPECT_TRUE(same_pixels(c, want));
}

TEST_F(RenderTest, TextEntersFromTheRight) {
    select(9, 9, 9, 9);
    const std::string r = letters(30); // 240 px
    text(1, 4, r.c_str(), 3);          // column 4 starts at 240, past the last visible column
    text(2, 3, "c");
    text(2, 4, r.c_str(), 3);
    text(3, 4, "d");
    text(3, 5, r.c_str(), 3); // the visit ends at column 4, whose text stays right
    const std::string r40 = letters(40);
    text(4, 6, r40.c_str(), 3); // two columns beyond: from 400 + 80 - 323 = 157
    text(4, 1, "e");
    Cell *empty = sheet_make_cell(sheet.get(), 4, 5); // preferences only: skipped
    cell_prefs_change(empty, [](CellPrefs &p) { p.color_background = 0xFFFFFE; });
    Canvas c = cells(200, 32); // columns 1, 2 and 40 px of 3
    Image want(200, 32, WHITE);
    ink(want, r.c_str(), 240 + 80 - 240 - 3, 1, 0, 200, BLACK);
    ink(want, "c", 163, 2, 0, 200, BLACK);
    ink(want, "e", 3, 4, 0, 200, BLACK);
    ink(want, r40.c_str(), 157, 4, 0, 200, BLACK);
    EXPECT_TRUE(same_pixels(c, want));
}

TEST_F(RenderTest, SelectionSplitsOverflowingText) {
    const std::string l = letters(40); // 320 px from x 3
    text(1, 1, l.c_str());             // unselected owner under a selected block
    text(2, 2, l.c_str());             // selected owner
    text(3, 1, l.c_str());             // row outside the selection
    select(1, 3, 2, 2);                // corners in any order
    Canvas c = cells(400, 24);
    Image want(400, 24, WHITE);
    band(want, 1, 80, 240, SELECTION);
    band(want, 2, 80, 240, SELECTION);
    ink(want, l.c_str(), 3, 1, 3, 80, BLACK);
    ink(want, l.c_str(), 3, 1, 240, 400, BLACK);
    ink(want, l.c_str(), 83, 2, 80, 240, WHITE);
    ink(want, l.c_str(), 83, 2, 240, 400, BLACK);
    ink(want, l.c_str(), 3, 3, 0, 400, BLACK);
    EXPECT_TRUE(same_pixels(c, want));

    select(1, 1, 1, 2); // selected owner whose text runs out of the selection
    Canvas d = cells(400, 8);
    Image want2(400, 8, WHITE);
    band(want2, 1, 0, 160, SELECTION);
    ink(want2, l.c_str(), 3, 1, 0, 160, WHITE);
    ink(want2, l.c_str(), 3, 1, 160, 400, BLACK);
    EXPECT_TRUE(same_pixels(d, want2));
}

TEST_F(RenderTest, BackgroundsForegroundsAndSelectedCells) {
    Cell *a = text(1, 1, "A");
    cell_prefs_change(a, [](CellPrefs &p) {
        p.color_background = 0xFF0000;
        p.color_foreground = 0x00FF00;
    });
    Cell *b = text(1, 2, "B");
    cell_prefs_change(b, [](CellPrefs &p) {
        p.color_background = 0x00FF00;
        p.color_foreground = 0x0000FF;
    });
    Cell *bg = sheet_make_cell(sheet.get(), 2, 2); // background only, no text
    cell_prefs_change(bg, [](CellPrefs &p) { p.color_background = 0x808080; });
    text(2, 1, letters(20).c_str()); // runs over the coloured cell without text
    select(1, 1, 1, 1);
    Canvas c = cells(240, 16);
    Image want(240, 16, WHITE);
    band(want, 1, 0, 80, SELECTION);
    band(want, 1, 80, 160, 0x00FF00);
    band(want, 2, 80, 160, 0x808080);
    ink(want, "A", 3, 1, 0, 240, WHITE);
    ink(want, "B", 83, 1, 0, 240, 0x0000FF);
    ink(want, letters(20).c_str(), 3, 2, 0, 240, BLACK);
    EXPECT_TRUE(same_pixels(c, want));
}

TEST_F(RenderTest, BoldTextIsBlendedTwiceOnePixelRight) {
    select(9, 9, 9, 9);
    cell_prefs_change(text(1, 1, "AB"), [](CellPrefs &p) { p.bold_text = 1; });
    const std::string l = letters(20);
    cell_prefs_change(text(2, 1, l.c_str()), [](CellPrefs &p) { p.bold_text = 1; });
    text(2, 2, "z"); // the cut edge stays sharp: the bold pass does not cross it
    cell_prefs_change(text(3, 2, "IJ", 3), [](CellPrefs &p) { p.bold_text = 1; });
    Canvas c = cells(240, 24);
    Image want(240, 24, WHITE);
    ink(want, "AB", 3, 1, 0, 240, BLACK);
    ink(want, "AB", 4, 1, 0, 240, BLACK);
    ink(want, l.c_str(), 3, 2, 0, 80, BLACK);
    ink(want, l.c_str(), 4, 2, 0, 80, BLACK);
    ink(want, "z", 83, 2, 0, 240, BLACK);
    ink(want, "IJ", 160 - 16 - 3, 3, 0, 240, BLACK);
    ink(want, "IJ", 160 - 16 - 2, 3, 0, 240, BLACK);
    EXPECT_TRUE(same_pixels(c, want));

    // One pixel wider than the plain text: the inked extent of "AB".
    auto inked_columns = [](const Image &img) {
        int first = -1, last = -1;
        for (int x = 0; x < 80; x++) {
            for (int y = 0; y < 8; y++) {
                if (img.at(x, y) != WHITE) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
        }
        return last - first + 1;
    };
    cell_prefs_change(sheet_get_cell(sheet.get(), 1, 1), [](CellPrefs &p) { p.bold_text = 0; });
    Canvas plain = cells(240, 8);
    EXPECT_EQ(inked_columns(plain) + 1, inked_columns(c));
}

TEST_F(RenderTest, HiddenColumnsTakeNoSpaceAndShowNothing) {
    select(9, 9, 9, 9);
    sheet_set_column_width(sheet.get(), 2, 1, -1);
    text(1, 2, "hidden");
    text(1, 3, "C");
    text(2, 2, letters(30).c_str(), 3); // would reach left into free column 1
    text(3, 1, letters(30).c_str());    // stops at the hidden column, which holds text
    text(3, 2, "h");
    Canvas c = cells(240, 24);
    Image want(240, 24, WHITE);
    ink(want, "C", 83, 1, 0, 240, BLACK);
    ink(want, letters(30).c_str(), 3, 3, 0, 80, BLACK);
    EXPECT_TRUE(same_pixels(c, want));
}

TEST_F(RenderTest, AnyTextRendersOrStopsCleanly) {
    select(9, 9, 9, 9);
    sheet_set_cell(sheet.get(), 1, 1,
                   "AB\xff"
                   "CD");                   // ends at the bad byte
    sheet_set_cell(sheet.get(), 2, 1, "'"); // empty text: occupies, shows nothing
    sheet_set_cell(sheet.get(), 2, 2, std::string(5000, 'W').c_str());
    sheet_set_cell(sheet.get(), 3, 1, "\x01\x1f\t\n\r"); // control characters draw glyphs
    sheet_set_cell(sheet.get(), 3, 2, "\xc5\x81\xe2\x82\xac\xf0\x9f\x98\x80"); // low bytes
    Canvas c = cells(400, 24);
    Image want(400, 24, WHITE);
    ink(want, "AB", 3, 1, 0, 400, BLACK);
    ink(want, std::string(5000, 'W').c_str(), 83, 2, 0, 400, BLACK);
    ink(want, "\x01\x1f\t\n\r", 3, 3, 0, 80, BLACK);
    ink(want, "\xc5\x81\xe2\x82\xac\xf0\x9f\x98\x80", 83, 3, 0, 400, BLACK);
    EXPECT_TRUE(same_pixels(c, want));
}

TEST_F(RenderTest, OutOfRangeBuffersFailAndDrawNothing) {
    Canvas c(16, 16);
    RenderArea area = c.area();
    EXPECT_EQ(1, draw_cells(&area, 1, 1, &geo, 0, 0, INT_MAX, 16));
    EXPECT_EQ(1, draw_column_header(&area, 1, &geo, 0, 0, 40000, 40000));
    EXPECT_EQ(1, draw_row_header(&area, 1, &geo, 0, 0, 40000, 40000));
    SheetGeometry no_font = geo;
    no_font.font = nullptr;
    EXPECT_EQ(1, draw_cells(&area, 1, 1, &no_font, 0, 0, 16, 16));
    EXPECT_EQ(0, draw_cells(&area, 1, 1, &geo, 0, 0, 0, 16)); // empty rectangle
    EXPECT_EQ(0, draw_cells(&area, 1, 1, &geo, 0, 0, 16, -4));
    EXPECT_EQ(0, c.blocks);
    // Without a sheet the panes still draw: white cells, headers without a selection.
    SheetGeometry no_sheet = geo;
    no_sheet.sheet = nullptr;
    EXPECT_EQ(0, draw_cells(&area, 1, 1, &no_sheet, 0, 0, 16, 16));
    EXPECT_TRUE(same_pixels(c, Image(16, 16, WHITE)));
    EXPECT_EQ(0, draw_column_header(&area, 1, &no_sheet, 0, 0, 16, 8));
    EXPECT_EQ(HEADER, c.at(0, 0));
}

// A partly exposed rectangle must show exactly what the whole pane shows there.
TEST_F(RenderTest, ExposedRectanglesMatchTheWholePane) {
    sheet_set_column_width(sheet.get(), 3, 1, 4);
    sheet_set_column_width(sheet.get(), 6, 1, -1);
    for (int r = 1; r <= 12; r++) {
        text(r, 1 + r % 4, letters(5 + 7 * r).c_str(), r % 4);
        if (r % 3 == 0) {
            sheet_set_cell(sheet.get(), r, 8, "-12345.678");
        }
        if (r % 5 == 0) {
            cell_prefs_change(text(r, 4, "mid"), [](CellPrefs &p) { p.bold_text = 1; });
        }
    }
    cell_prefs_change(sheet_get_cell(sheet.get(), 4, 1),
                      [](CellPrefs &p) { p.color_background = 0xC0FFC0; });
    select(3, 2, 6, 4);
    const int W = 600, H = 96;
    Canvas whole = cells(W, H, 1, 2);
    Canvas colhead(W, 8), rowhead(40, H);
    RenderArea ch = colhead.area(), rh = rowhead.area();
    ASSERT_EQ(0, draw_column_header(&ch, 2, &geo, 0, 0, W, 8));
    ASSERT_EQ(0, draw_row_header(&rh, 1, &geo, 0, 0, 40, H));
    struct Rect {
        int x, y, w, h;
    } rects[] = {{0, 0, 1, 1},      {37, 5, 100, 20}, {81, 8, 79, 8},  {150, 30, 200, 50},
                 {300, 0, 300, 96}, {599, 95, 1, 1},  {200, 17, 1, 70}};
    for (const Rect &r : rects) {
        Canvas part(W, H);
        RenderArea area = part.area();
        ASSERT_EQ(0, draw_cells(&area, 1, 2, &geo, r.x, r.y, r.w, r.h));
        EXPECT_TRUE(same_pixels(part, whole, r.x, r.y, r.x + r.w, r.y + r.h))
            << "cells " << r.x << "," << r.y << " " << r.w << "x" << r.h;
        Canvas cpart(W, 8), rpart(40, H);
        RenderArea ca = cpart.area(), ra = rpart.area();
        ASSERT_EQ(0, draw_column_header(&ca, 2, &geo, r.x, 0, r.w, 8));
        ASSERT_EQ(0, draw_row_header(&ra, 1, &geo, 0, r.y, 40, r.h));
        EXPECT_TRUE(same_pixels(cpart, colhead, r.x, 0, r.x + r.w, 8)) << "column header";
        EXPECT_TRUE(same_pixels(rpart, rowhead, 0, r.y, 40, r.y + r.h)) << "row header";
    }
}

TEST_F(RenderTest, FontFileTextIsBlendedWithItsCoverage) {
    if (!std::ifstream(DEJAVU).good()) {
        GTEST_SKIP() << "DejaVu Sans is not installed";
    }
    TextFontPtr dejavu(font_open(DEJAVU, 0));
    ASSERT_TRUE(dejavu);
    ASSERT_EQ(0, font_set_glyph_cache(dejavu.get(), 256));
    geo.font = dejavu.get();
    const int lh = dejavu->height;
    Cell *a = text(1, 1, "Sheet (gy)");
    cell_prefs_change(a, [](CellPrefs &p) {
        p.color_background = 0xFFE0A0;
        p.color_foreground = 0x802000;
    });
    text(2, 1, "Selected");
    select(2, 1, 2, 1);
    Canvas c = cells(160, 2 * lh);
    Image want(160, 2 * lh, WHITE);
    want.fill(0, 0, 80, lh, 0xFFE0A0);
    want.fill(0, lh, 80, 2 * lh, SELECTION);
    ink(want, "Sheet (gy)", 3, 1, 0, 160, 0x802000, dejavu.get());
    ink(want, "Selected", 3, 2, 0, 160, WHITE, dejavu.get());
    EXPECT_TRUE(same_pixels(c, want));
    // Cached glyphs: a second frame loads nothing through FreeType.
    const long loads = font_glyph_load_count();
    cells(160, 2 * lh);
    EXPECT_EQ(loads, font_glyph_load_count());
}

} // namespace
