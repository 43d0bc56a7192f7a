// Colour arithmetic and the colour picker's area pictures, drawn into packed
// RGB buffers (3 bytes a pixel, red first, row stride 3 x width). No GTK here,
// so every pixel rule can be checked without a display.
#pragma once

// Hue steps: six sextants of 255 steps (red 0, yellow 255, ... magenta 1275).
constexpr int CPICK_HUE_MAX = 6 * 255 - 1;
constexpr int CPICK_PALETTE_SIZE = 16;

// Built-in palette colours (0xRRGGBB), index 0 is palette square 1.
extern const int CPICK_PALETTE_DEFAULTS[CPICK_PALETTE_SIZE];

// Splits 0..255 channels into hue (0 <= hue < 6, sextants), saturation (0..1)
// and value (0..255). Equal channels give hue 0 and saturation 0.
void rgb_to_hsv(int red, int green, int blue, double *hue, double *saturation, double *value);

// Inverse of rgb_to_hsv; each channel is rounded to the nearest integer 0..255.
void hsv_to_rgb(double hue, double saturation, double value, int *red, int *green, int *blue);

// The stored, integer form used by the picker: hue 0..1529, saturation and value 0..255.
void cpick_rgb_to_hsv(int red, int green, int blue, int *hue, int *saturation, int *value);
void cpick_hsv_to_rgb(int hue, int saturation, int value, int *red, int *green, int *blue);

// x / 255 rounded to the nearest integer, exact for 0 <= x <= 65535.
int div255(int x);

// Grey level of the 8 x 8 checkerboard behind transparent colours.
int cpick_check_grey(int x, int y);

// Fills one half of a w x h swatch buffer (old: columns 0 .. w/2-1, new: w/2 .. w-1)
// with the colour blended over the checkerboard by opacity 0..255.
void cpick_draw_swatch(unsigned char *rgb, int w, int h, bool new_half, int red, int green,
                       int blue, int opacity);

// Saturation-value square for a stored hue: value grows to the right,
// saturation falls downwards to a grey ramp in the bottom row. w, h >= 2.
void cpick_draw_sv_square(unsigned char *rgb, int w, int h, int hue);

// Hue strip: hue 1529 at the top down to 0 at the bottom. h >= 6.
void cpick_draw_hue_strip(unsigned char *rgb, int w, int h);

// Opacity strip: checkerboard at the bottom fading to black at the top.
void cpick_draw_opacity_strip(unsigned char *rgb, int w, int h);

// Cursor position on the square (w x h) for value and saturation.
void cpick_sv_cursor(int w, int h, int value, int saturation, int *x, int *y);

// Cursor row on a strip of height h for level 0..max (max at the top).
int cpick_strip_cursor(int h, int level, int max);
