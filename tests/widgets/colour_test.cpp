/*
 * Checks the colour arithmetic and the picture drawing of a colour picker without opening a
 * window. Conversions are compared with known values and sent there and back over a grid of
 * colours, both as doubles and in the integer form with hue 0 to 1529 and saturation and value 0
 * to 255. The drawing functions fill plain RGB buffers, 3 bytes a pixel, and the tests recompute
 * the expected pixels with integer formulas. Rounding is part of what is checked, so the order of
 * multiplications and divisions in those formulas matters.
 */
#include "widgets/colour.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Channel levels 0, 3, ..., 252 and 255: every kind of tie and ordering.
std::vector<int> levels() {
    std::vector<int> out;
    // 85 steps plus 255 make 86 levels, so the triple loop over them visits 86 * 86 * 86 = 636056
    // colours.
    for (int v = 0; v < 255; v += 3) {
        out.push_back(v);
    }
    out.push_back(255);
    return out;
}

// The drawings' division by 255 is exact integer division for every product
// of two channel values.
int exact_div255(int x) {
    return x / 255;
}

TEST(Colour, KnownHues) {
    // Each sixth of the hue circle is 255 units, so red is 0, yellow 255 and green 510. 0x80FF00
    // has red 128 on the way from yellow to green: 510 - 128 = 382. The greys have no hue and give
    // 0.
    struct Case {
        int rgb;
        int hue, sat, val;
    } cases[] = {
        {0xFF0000, 0, 255, 255},   {0xFFFF00, 255, 255, 255},  {0x00FF00, 510, 255, 255},
        {0x00FFFF, 765, 255, 255}, {0x0000FF, 1020, 255, 255}, {0xFF00FF, 1275, 255, 255},
        {0x808080, 0, 0, 128},     {0x000000, 0, 0, 0},        {0xFFFFFF, 0, 0, 255},
        {0x800000, 0, 255, 128},   {0xFF8080, 0, 127, 255},    {0x80FF00, 382, 255, 255},
    };
    for (const Case &c : cases) {
        int h, s, v;
        cpick_rgb_to_hsv(c.rgb >> 16, (c.rgb >> 8) & 0xFF, c.rgb & 0xFF, &h, &s, &v);
        EXPECT_EQ(h, c.hue) << std::hex << c.rgb;
        EXPECT_EQ(s, c.sat) << std::hex << c.rgb;
        EXPECT_EQ(v, c.val) << std::hex << c.rgb;
    }
}

TEST(Colour, RoundTripsExactlyAndWithinTwoWhenStored) {
    const std::vector<int> lv = levels();
    int worst = 0;
    for (int r : lv) {
        for (int g : lv) {
            for (int b : lv) {
                double h, s, v;
                rgb_to_hsv(r, g, b, &h, &s, &v);
                ASSERT_TRUE(h >= 0 && h < 6 && s >= 0 && s <= 1) << r << " " << g << " " << b;
                int rr, gg, bb;
                hsv_to_rgb(h, s, v, &rr, &gg, &bb);
                ASSERT_EQ(rr, r);
                ASSERT_EQ(gg, g);
                ASSERT_EQ(bb, b);
                int hi, si, vi;
                cpick_rgb_to_hsv(r, g, b, &hi, &si, &vi);
                ASSERT_TRUE(hi >= 0 && hi <= CPICK_HUE_MAX && si >= 0 && si <= 255);
                cpick_hsv_to_rgb(hi, si, vi, &rr, &gg, &bb);
                worst = std::max({worst, abs(rr - r), abs(gg - g), abs(bb - b)});
            }
        }
    }
    // Storing hue and saturation as integers loses a little, at most 2 levels in a channel.
    EXPECT_LE(worst, 2);
}

TEST(Colour, HsvToRgbSextants) {
    // At hue 0.5 green is halfway up, 127.5, and rounds to 128. Saturation 0.5 at value 200 puts
    // the lowest channels at 200 * 0.5 = 100, and saturation 0 gives a grey whatever the hue.
    struct Case {
        double hue, sat, val;
        int r, g, b;
    } cases[] = {
        {0.5, 1, 255, 255, 128, 0},   {1.5, 1, 255, 128, 255, 0}, {2.5, 1, 255, 0, 255, 128},
        {3.5, 1, 255, 0, 128, 255},   {4.5, 1, 255, 128, 0, 255}, {5.5, 1, 255, 255, 0, 128},
        {0, 0.5, 200, 200, 100, 100}, {3, 0, 77, 77, 77, 77},
    };
    for (const Case &c : cases) {
        int r, g, b;
        hsv_to_rgb(c.hue, c.sat, c.val, &r, &g, &b);
        EXPECT_EQ(r, c.r) << c.hue;
        EXPECT_EQ(g, c.g) << c.hue;
        EXPECT_EQ(b, c.b) << c.hue;
    }
}

TEST(Colour, Div255DividesEveryProduct) {
    for (int a = 0; a < 256; a++) {
        for (int b = 0; b < 256; b++) {
            ASSERT_EQ(div255(a * b), exact_div255(a * b)) << a << " * " << b;
        }
    }
}

TEST(Colour, SwatchHalvesOverCheckerboard) {
    const int w = 128;
    const int h = 24;
    // Filled with 7 so that a pixel left undrawn fails the comparison.
    std::vector<unsigned char> buf(w * h * 3, 7);
    // true paints the right half, false the left, and neither touches the other's pixels.
    cpick_draw_swatch(buf.data(), w, h, true, 200, 10, 90, 100);
    cpick_draw_swatch(buf.data(), w, h, false, 0, 255, 0, 255);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const int grey = ((x / 8 + y / 8) % 2) ? 102 : 153;
            const unsigned char *p = &buf[static_cast<size_t>(3 * (y * w + x))];
            if (x < w / 2) { // opaque green hides the board
                ASSERT_EQ(p[0], 0);
                ASSERT_EQ(p[1], 255);
                ASSERT_EQ(p[2], 0);
                continue;
            }
            const int c[3] = {200, 10, 90};
            for (int i = 0; i < 3; i++) {
                // Blended by opacity 100 of 255: red over light grey is (200 * 100 + 153 * 155) /
                // 255 = 43715 / 255 = 171.
                ASSERT_EQ(p[i], exact_div255(c[i] * 100 + grey * 155)) << x << "," << y;
            }
        }
    }
    std::vector<unsigned char> clear(w * h * 3);
    cpick_draw_swatch(clear.data(), w, h, true, 255, 255, 255, 0);
    EXPECT_EQ(clear[3 * (w / 2)], 153); // transparent: just the board
    EXPECT_EQ(clear[3 * (w / 2 + 8)], 102);
}

TEST(Colour, SaturationValueSquare) {
    const int w = 128;
    const int h = 128;
    const int hues[] = {0, 200, 765, 1529};
    for (int hue : hues) {
        std::vector<unsigned char> buf(w * h * 3);
        cpick_draw_sv_square(buf.data(), w, h, hue);
        int hc[3];
        cpick_hsv_to_rgb(hue, 255, 255, &hc[0], &hc[1], &hc[2]);
        for (int y = 0; y < h; y++) {
            const double sat = 1.0 - double(y) / (h - 1);
            for (int x = 0; x < w; x++) {
                const int g = x * 255 / (w - 1);
                for (int i = 0; i < 3; i++) {
                    // The row's colour at full value, then scaled by the value ramp.
                    const int s = (255 * (h - 1) - 255 * y) / (h - 1);
                    // Mixes white into the hue, then scales by the value; both divisions truncate.
                    // For a channel with hc 0 at x = 64, y = 64: s = 126, t = 32895 / 255 = 129, g
                    // = 128, and the pixel is 16512 / 255 = 64.
                    const int t = exact_div255(255 * 255 - (255 - hc[i]) * s);
                    const int want = exact_div255(t * g);
                    ASSERT_EQ(buf[static_cast<size_t>(3 * (y * w + x) + i)], want)
                        << hue << ":" << x << "," << y;
                    // And close to the continuous picture.
                    const double ideal = (255 - (255 - hc[i]) * sat) * g / 255.0;
                    ASSERT_NEAR(buf[static_cast<size_t>(3 * (y * w + x) + i)], ideal, 2.0);
                }
            }
        }
        // Corners: black at the left, the pure hue top right, white bottom right.
        EXPECT_EQ(buf[0] + buf[1] + buf[2], 0);
        const unsigned char *tr = &buf[3 * (w - 1)];
        EXPECT_EQ(tr[0], hc[0]);
        EXPECT_EQ(tr[1], hc[1]);
        EXPECT_EQ(tr[2], hc[2]);
        const unsigned char *br = &buf[3 * (h * w - 1)];
        EXPECT_EQ(br[0] + br[1] + br[2], 3 * 255);
    }
}

TEST(Colour, HueStripBands) {
    const int w = 24;
    const int h = 128;
    std::vector<unsigned char> buf(w * h * 3);
    cpick_draw_hue_strip(buf.data(), w, h);
    // Hue falls from top to bottom, so the stops run from red through magenta and blue; red is at
    // both ends.
    const int stops[7][3] = {{255, 0, 0}, {255, 0, 255}, {0, 0, 255}, {0, 255, 255},
                             {0, 255, 0}, {255, 255, 0}, {255, 0, 0}};
    for (int k = 0; k < 6; k++) {
        // 128 rows do not divide by 6, so the bands start at 0, 21, 42, 64, 85 and 106 and are 21
        // or 22 rows high.
        const int start = h * k / 6;
        const int end = h * (k + 1) / 6;
        for (int row = start; row < end; row++) {
            for (int i = 0; i < 3; i++) {
                const int a = stops[k][i];
                const int b = stops[k + 1][i];
                // Integer division truncates towards zero: one row into the second band red is 255
                // + (-255 * 1) / 21 = 255 - 12 = 243.
                const int want = a + (b - a) * (row - start) / (end - start);
                for (int x = 0; x < w; x++) {
                    ASSERT_EQ(buf[static_cast<size_t>(3 * (row * w + x) + i)], want)
                        << row << " " << x;
                }
            }
        }
        EXPECT_EQ(buf[static_cast<size_t>(3 * start * w + 0)], stops[k][0])
            << "band " << k << " starts on its stop";
        EXPECT_EQ(buf[static_cast<size_t>(3 * start * w + 1)], stops[k][1]);
        EXPECT_EQ(buf[static_cast<size_t>(3 * start * w + 2)], stops[k][2]);
    }
}

TEST(Colour, OpacityStripFadesToBlack) {
    const int w = 24;
    const int h = 128;
    std::vector<unsigned char> buf(w * h * 3);
    cpick_draw_opacity_strip(buf.data(), w, h);
    for (int y = 0; y < h; y++) {
        // Counted from the bottom, which anchors both the checkerboard and the fade there. The
        // factor is 255 at the bottom and 255 - 253 = 2 at the top, so the top row holds 0 or 1.
        const int n = h - 1 - y;
        const int factor = 255 - 255 * n / h;
        for (int x = 0; x < w; x++) {
            const int grey = ((x >> 3) ^ (n >> 3)) & 1 ? 102 : 153;
            const unsigned char *p = &buf[static_cast<size_t>(3 * (y * w + x))];
            ASSERT_EQ(p[0], exact_div255(grey * factor)) << x << "," << y;
            ASSERT_EQ(p[1], p[0]);
            ASSERT_EQ(p[2], p[0]);
        }
    }
    EXPECT_EQ(buf[3 * (h - 1) * w], 153); // bottom left: the board itself
    EXPECT_LE(buf[0], 2);                 // top: almost black
}

TEST(Colour, CursorPositions) {
    // Value runs to the right and saturation upwards, so full saturation is y 0. For 128 the
    // offset is 128 * 127 / 255 = 63.7, which gives x 64 and y 127 - 64 = 63.
    struct Case {
        int value, sat, x, y;
    } sv[] = {{255, 255, 127, 0}, {0, 0, 0, 127}, {128, 128, 64, 63}, {1, 254, 0, 0}};
    for (const Case &c : sv) {
        int x, y;
        cpick_sv_cursor(128, 128, c.value, c.sat, &x, &y);
        EXPECT_EQ(x, c.x) << c.value;
        EXPECT_EQ(y, c.y) << c.sat;
    }
    EXPECT_EQ(cpick_strip_cursor(128, CPICK_HUE_MAX, CPICK_HUE_MAX), 0);
    EXPECT_EQ(cpick_strip_cursor(128, 0, CPICK_HUE_MAX), 127);
    EXPECT_EQ(cpick_strip_cursor(128, 765, CPICK_HUE_MAX), ((127 * 765) - 1) / 1529);
    EXPECT_EQ(cpick_strip_cursor(128, 255, 255), 0);
    EXPECT_EQ(cpick_strip_cursor(128, 0, 255), 127);
}

} // namespace
