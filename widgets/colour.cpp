/*
 * Converts between RGB and HSV and computes the pixels and cursor positions of the picker's areas.
 * The double-based pair does the conversion and the cpick_ pair scales it to the integers the
 * picker stores. The drawing functions write into a caller's buffer of at least 3 * w * h bytes.
 * The cursor functions undo the truncating divisions that turn a pixel into a level, so the two
 * sets of formulas must change together.
 */
#include "widgets/colour.h"

#include <cmath>

const int CPICK_PALETTE_DEFAULTS[CPICK_PALETTE_SIZE] = {
    0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
    0xDBDBDB, 0xB6B6B6, 0x929292, 0x6D6D6D, 0x494949, 0x242424, 0xDB9200, 0x6DB649};

void rgb_to_hsv(int red, int green, int blue, double *hue, double *saturation, double *value) {
    if (red == green && green == blue) {
        *hue = 0;
        *saturation = 0;
        *value = red;
        return;
    }
    // mi is the smallest channel, and the two after it in cyclic order are ia and ib. Yellow (255,
    // 255, 0) has blue smallest, so ia is red and the hue is 0 + 1 + 0 = 1. The order of the
    // comparisons settles ties so that the hue stays below 6: pure red gives 0.
    const int c[3] = {red, green, blue};
    int mi;
    if (blue >= red) {
        mi = red < green ? 0 : 1;
    } else {
        mi = green >= blue ? 2 : 1;
    }
    const int ia = (mi + 1) % 3;
    const int ib = (mi + 2) % 3;
    const int a = c[ia];
    const int b = c[ib];
    const int lo = c[mi];
    const int v = a > b ? a : b;
    *value = v;
    *hue = 2.0 * ia + 1.0 + double(b - a) / double(v - lo);
    *saturation = double(v - lo) / double(v);
}

// Halving the doubled value rounds half up without floating-point ties.
static int round_channel(double x) {
    // 127.5 gives (255 + 1) / 2 = 128, and 127.4 gives (254 + 1) / 2 = 127.
    return (int(std::floor(2.0 * x)) + 1) / 2;
}

void hsv_to_rgb(double hue, double saturation, double value, int *red, int *green, int *blue) {
    int k = int(std::floor(hue));
    const double f = hue - k;
    // Wraps any hue into 0..5, negative ones too.
    k = ((k % 6) + 6) % 6;
    const double hi = value;
    const double lo = value * (1.0 - saturation);
    double c[3] = {lo, lo, lo};
    const int first = k / 2;
    const int next = (first + 1) % 3;
    // In even sextants the first channel is full while the next rises; in odd ones the first falls
    // while the next is full. Hue 1.5 gives half red and full green.
    if (k % 2 == 0) {
        c[first] = hi;
        c[next] = lo + f * (hi - lo);
    } else {
        c[first] = hi - f * (hi - lo);
        c[next] = hi;
    }
    *red = round_channel(c[0]);
    *green = round_channel(c[1]);
    *blue = round_channel(c[2]);
}

void cpick_rgb_to_hsv(int red, int green, int blue, int *hue, int *saturation, int *value) {
    double h, s, v;
    rgb_to_hsv(red, green, blue, &h, &s, &v);
    *hue = int(std::floor(h * 255.0));
    *saturation = int(std::floor(s * 255.0));
    *value = int(v);
}

void cpick_hsv_to_rgb(int hue, int saturation, int value, int *red, int *green, int *blue) {
    hsv_to_rgb(hue / 255.0, saturation / 255.0, value, red, green, blue);
}

int div255(int x) {
    // Divides without a division and drops the remainder: 254 gives 0, 255 gives 1 and 65025 gives
    // 255.
    return (x + (x >> 8) + 1) >> 8;
}

int cpick_check_grey(int x, int y) {
    return (((x >> 3) ^ (y >> 3)) & 1) ? 102 : 153;
}

void cpick_draw_swatch(unsigned char *rgb, int w, int h, bool new_half, int red, int green,
                       int blue, int opacity) {
    // With an odd width the extra column belongs to the new half.
    const int x0 = new_half ? w / 2 : 0;
    const int x1 = new_half ? w : w / 2;
    const int c[3] = {red, green, blue};
    for (int y = 0; y < h; y++) {
        for (int x = x0; x < x1; x++) {
            const int grey = cpick_check_grey(x, y);
            unsigned char *p = rgb + 3 * (y * w + x);
            for (int i = 0; i < 3; i++) {
                // Equals colour * opacity + grey * (255 - opacity), which stays within 0..65025.
                p[i] = static_cast<unsigned char>(div255((c[i] - grey) * opacity + grey * 255));
            }
        }
    }
}

void cpick_draw_sv_square(unsigned char *rgb, int w, int h, int hue) {
    int hc[3];
    cpick_hsv_to_rgb(hue, 255, 255, &hc[0], &hc[1], &hc[2]);
    for (int y = 0; y < h; y++) {
        int t[3] = {255, 255, 255};
        if (y < h - 1) {
            // Falls from 255 in the top row, mixing the pure hue towards white; with h = 128, row
            // 64 gives 126.
            const int s = (255 * (h - 1) - 255 * y) / (h - 1);
            for (int i = 0; i < 3; i++) {
                t[i] = div255(255 * 255 + (hc[i] - 255) * s);
            }
        }
        for (int x = 0; x < w; x++) {
            const int g = x * 255 / (w - 1);
            unsigned char *p = rgb + 3 * (y * w + x);
            for (int i = 0; i < 3; i++) {
                p[i] = static_cast<unsigned char>(y < h - 1 ? div255(t[i] * g) : g);
            }
        }
    }
}

void cpick_draw_hue_strip(unsigned char *rgb, int w, int h) {
    static const int stops[7] = {0xFF0000, 0xFF00FF, 0x0000FF, 0x00FFFF,
                                 0x00FF00, 0xFFFF00, 0xFF0000};
    for (int k = 0; k < 6; k++) {
        // Multiplying before dividing lets the bands cover the full height: 128 rows split into
        // 21, 21, 22, 21, 21 and 22.
        const int start = h * k / 6;
        const int end = h * (k + 1) / 6;
        const int band = end - start;
        for (int row = start; row < end; row++) {
            unsigned char col[3];
            for (int i = 0; i < 3; i++) {
                const int shift = 16 - 8 * i;
                const int a = (stops[k] >> shift) & 0xFF;
                const int b = (stops[k + 1] >> shift) & 0xFF;
                col[i] = static_cast<unsigned char>(a + (b - a) * (row - start) / band);
            }
            for (int x = 0; x < w; x++) {
                unsigned char *p = rgb + 3 * (row * w + x);
                p[0] = col[0];
                p[1] = col[1];
                p[2] = col[2];
            }
        }
    }
}

void cpick_draw_opacity_strip(unsigned char *rgb, int w, int h) {
    for (int n = 0; n < h; n++) {
        // n counts from the bottom, where the factor is 255 and the checkerboard shows at full
        // strength.
        const int factor = 255 - (255 * n) / h;
        const int y = h - 1 - n;
        for (int x = 0; x < w; x++) {
            const unsigned char level =
                static_cast<unsigned char>(div255(cpick_check_grey(x, n) * factor));
            unsigned char *p = rgb + 3 * (y * w + x);
            p[0] = p[1] = p[2] = level;
        }
    }
}

void cpick_sv_cursor(int w, int h, int value, int saturation, int *x, int *y) {
    *x = ((value + 1) * (w - 1) - 1) / 255;
    *y = cpick_strip_cursor(h, saturation, 255);
}

int cpick_strip_cursor(int h, int level, int max) {
    // Finds the lowest row whose level is not below the given one. With h = 128 and max = 255, row
    // 1 stands for level 253, and (127 * 3 - 1) / 255 leads back to 1.
    return ((h - 1) * (max + 1 - level) - 1) / max;
}
