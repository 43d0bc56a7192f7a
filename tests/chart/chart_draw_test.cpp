/*
 * Draws charts into memory with cairo and judges them by their pixels, by the text labels handed
 * back and by the bytes of rendered files. Most tests follow one path: build a chart and its data,
 * ask `chart_draw_layout` where things belong, paint with `Draw` at the same size, then count
 * colours in boxes taken from the layout. Layout and drawing must get the same chart, data, width
 * and height, or the boxes point at the wrong pixels. Colours are mostly compared with a
 * tolerance, because edges are blended.
 */
#include "chart/chart_draw.h"

#include "engine/chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stands for an empty cell in a series' values.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Lets a `unique_ptr` own what `chart_new` returns, so the chart is freed even when a failed
// ASSERT leaves the test early.
struct ChartFree {
    void operator()(Chart *c) const { chart_free(c); }
};
using ChartPtr = std::unique_ptr<Chart, ChartFree>;

// A drawn chart's pixels as 0xRRGGBB.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned> pixels;
    // Pixels are stored row by row. There is no range check, so callers must keep x and y inside
    // the image.
    unsigned at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

Image FromSurface(cairo_surface_t *surface) {
    // Cairo may still hold pending drawing; its pixel memory may be read directly only after a
    // flush.
    cairo_surface_flush(surface);
    Image img;
    img.width = cairo_image_surface_get_width(surface);
    img.height = cairo_image_surface_get_height(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    // A row may be padded beyond width * 4 bytes, so rows are found by the stride and not by the
    // width.
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < img.height; y++) {
        for (int x = 0; x < img.width; x++) {
            unsigned v;
            // Each pixel is a 32-bit word in the machine's byte order. Copying it out avoids
            // alignment and aliasing trouble, and the mask drops the top byte, which holds no
            // colour.
            std::memcpy(&v, data + y * stride + x * 4, 4);
            img.pixels.push_back(v & 0xffffff);
        }
    }
    return img;
}

// Paints without asking for labels (the null last argument). The returned image owns a copy of the
// pixels, so the surface can be destroyed here.
Image Draw(const Chart &chart, const ChartData &data, int w, int h) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t *cr = cairo_create(surface);
    chart_draw(cr, chart, data, w, h, nullptr);
    cairo_destroy(cr);
    Image img = FromSurface(surface);
    cairo_surface_destroy(surface);
    return img;
}

// The largest difference in a single channel, not a sum: 0x102030 against 0x112840 differs by 1, 8
// and 16, which gives 16.
int Distance(unsigned a, unsigned b) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        d = std::max(d, std::abs(static_cast<int>((a >> shift) & 255) -
                                 static_cast<int>((b >> shift) & 255)));
    }
    return d;
}

// Pixels of the box (x0, y0)-(x1, y1), ends included, within 12 of the colour per channel.
int CountNear(const Image &img, unsigned colour, int x0, int y0, int x1, int y1) {
    int n = 0;
    // The box is clipped to the image, so callers may pass edges that lie slightly outside it.
    for (int y = std::max(0, y0); y <= std::min(img.height - 1, y1); y++) {
        for (int x = std::max(0, x0); x <= std::min(img.width - 1, x1); x++) {
            n += Distance(img.at(x, y), colour) <= 12;
        }
    }
    return n;
}

// Three series over five categories, with one empty cell and one negative value.
ChartData Sample(int kind) {
    // The empty cell is Sales in March and the negative value is Costs in April; later tests look
    // for exactly these two. Categories and x values are both filled, so the same data serves each
    // chart kind that uses it.
    ChartData d;
    d.kind = kind;
    d.categories = {"Jan", "Feb", "Mar", "Apr", "May"};
    d.xs = {1, 2, 3, 4, 5};
    std::vector<std::vector<double>> values = {
        {10, 14, NaN, 18, 21}, {7, 9, 11, -3, 12}, {2, 4, 6, 8, 10}};
    const char *names[] = {"Sales", "Costs", "Other"};
    for (size_t s = 0; s < values.size(); s++) {
        d.series.push_back({names[s], values[s]});
    }
    return d;
}

TEST(ChartDraw, AxesLieWhereTheLayoutSays) {
    // Pie is left out because it has no axes.
    for (int kind : {CHART_KIND_LINE, CHART_KIND_COLUMN, CHART_KIND_BAR, CHART_KIND_SCATTER}) {
        for (auto size : {std::pair<int, int>{300, 200}, {640, 400}, {1280, 800}}) {
            ChartPtr chart(chart_new(kind, 1, 1, 6, 4));
            chart_set_text(&chart->title, "Title");
            chart_set_text(&chart->y_title, "Units");
            ChartData data = Sample(kind);
            auto [w, h] = size;
            ChartLayout l = chart_draw_layout(*chart, data, w, h);
            Image img = Draw(*chart, data, w, h);
            std::string at = std::string(chart_kind_name(kind)) + " " + std::to_string(w);
            int left = static_cast<int>(l.plot.x);
            // The last pixel row inside the plot: with y 20 and height 150 the plot ends at 170,
            // so the row is 169.
            int bottom = static_cast<int>(l.plot.y + l.plot.h) - 1;
            int black_left = 0;
            for (int y = static_cast<int>(l.plot.y); y <= bottom; y++) {
                black_left += img.at(left, y) == CHART_COLOUR_AXIS;
            }
            int black_bottom = 0;
            for (int x = left; x < static_cast<int>(l.plot.x + l.plot.w); x++) {
                black_bottom += img.at(x, bottom) == CHART_COLOUR_AXIS;
            }
            // Series may cross an axis here and there; the line is there all the same.
            EXPECT_GE(black_left, 0.8 * l.plot.h) << at;
            EXPECT_GE(black_bottom, 0.8 * l.plot.w) << at;
            // Nothing black just outside the plot's corner: the axes are where it says.
            EXPECT_NE(img.at(left - 1, static_cast<int>(l.plot.y + l.plot.h / 2)),
                      CHART_COLOUR_AXIS)
                << at;
        }
    }
}

TEST(ChartDraw, EverySeriesShowsInItsOwnColour) {
    for (int kind : {CHART_KIND_LINE, CHART_KIND_COLUMN, CHART_KIND_BAR, CHART_KIND_SCATTER}) {
        ChartPtr chart(chart_new(kind, 1, 1, 6, 4));
        chart->legend = 0; // only the series themselves may carry the colours
        ChartData data = Sample(kind);
        ChartLayout l = chart_draw_layout(*chart, data, 640, 400);
        Image img = Draw(*chart, data, 640, 400);
        for (int s = 0; s < 3; s++) {
            int n = CountNear(img, chart_series_colour(s), int(l.plot.x), int(l.plot.y),
                              int(l.plot.x + l.plot.w), int(l.plot.y + l.plot.h));
            EXPECT_GT(n, 40) << chart_kind_name(kind) << " series " << s;
        }
        // Three series use colours 0 to 2, so the fourth colour must not turn up anywhere in the
        // image.
        EXPECT_EQ(CountNear(img, chart_series_colour(3), 0, 0, 639, 399), 0)
            << chart_kind_name(kind);
    }
    // The legend shows each series' colour too.
    ChartPtr chart(chart_new(CHART_KIND_LINE, 1, 1, 6, 4));
    ChartData data = Sample(CHART_KIND_LINE);
    ChartLayout l = chart_draw_layout(*chart, data, 640, 400);
    ASSERT_EQ(l.legend_pos, CHART_LEGEND_RIGHT);
    Image img = Draw(*chart, data, 640, 400);
    for (int s = 0; s < 3; s++) {
        // The middle of entry s, at 0.5, 1.5 and 2.5 entry heights from the top of the legend. Two
        // rows either side allow for rounding.
        int y = int(l.legend.y + (s + 0.5) * l.legend_entry_height);
        EXPECT_GT(CountNear(img, chart_series_colour(s), int(l.legend.x), y - 2,
                            int(l.legend.x + l.legend.w), y + 2),
                  10)
            << s;
    }
}

TEST(ChartDraw, EmptyCellsLeaveGapsAndNegativesGoBelowZero) {
    ChartData data = Sample(CHART_KIND_LINE);
    ChartPtr line(chart_new(CHART_KIND_LINE, 1, 1, 6, 4));
    line->legend = 0;
    ChartLayout l = chart_draw_layout(*line, data, 640, 400);
    Image img = Draw(*line, data, 640, 400);
    // Five categories share the plot's width equally, and category k is centred at (k + 0.5)
    // slots. March is k = 2, so its centre lies at 2.5 slots.
    const double slot = l.plot.w / 5;
    const unsigned sales = chart_series_colour(0);
    // The first series has no value in March: nothing of it around March's x, but its
    // line runs between January and February.
    int mar = int(l.plot.x + 2.5 * slot);
    EXPECT_EQ(CountNear(img, sales, mar - 3, int(l.plot.y), mar + 3, int(l.plot.y + l.plot.h)), 0);
    // January's centre is at 0.5 slots and February's at 1.5, so the line between them crosses
    // 1.0.
    int janfeb = int(l.plot.x + 1.0 * slot);
    EXPECT_GT(
        CountNear(img, sales, janfeb - 1, int(l.plot.y), janfeb + 1, int(l.plot.y + l.plot.h)), 0);

    data = Sample(CHART_KIND_COLUMN);
    ChartPtr columns(chart_new(CHART_KIND_COLUMN, 1, 1, 6, 4));
    columns->legend = 0;
    l = chart_draw_layout(*columns, data, 640, 400);
    img = Draw(*columns, data, 640, 400);
    // No bar for March's empty cell: its third of the slot holds no blue.
    double thick = slot * 0.8 / 3;
    // A tenth of the slot stays free on each side and three bars share the rest. With a slot of
    // 100 a bar is 26.7 wide and March's first runs from 210 to 236.7. The box then covers 211 to
    // 235, clear of blended edges.
    int x0 = int(l.plot.x + 2 * slot + slot * 0.1) + 1;
    EXPECT_EQ(
        CountNear(img, sales, x0, int(l.plot.y), x0 + int(thick) - 2, int(l.plot.y + l.plot.h) - 2),
        0);
    // April's cost (-3) is a bar hanging below the zero line (grey, across the plot).
    int zero = -1;
    // Walks down a column two pixels inside the plot, in the free margin before the first bar,
    // where no bar can cover the zero line. The loop stops at the first row of exactly that grey;
    // -1 means none was found.
    for (int y = int(l.plot.y); y < int(l.plot.y + l.plot.h) && zero < 0; y++) {
        zero = img.at(int(l.plot.x) + 2, y) == 0x808080 ? y : -1;
    }
    ASSERT_GT(zero, 0);
    // April is slot 3 and Costs the second bar, whose middle lies one and a half bar widths after
    // the margin.
    int apr = int(l.plot.x + 3 * slot + slot * 0.1 + thick * 1.5);
    int below = 0;
    int above = 0;
    for (int y = int(l.plot.y); y < int(l.plot.y + l.plot.h); y++) {
        // The zero row itself counts as above, so the bar's colour must not show on the line
        // either.
        if (Distance(img.at(apr, y), chart_series_colour(1)) <= 12) {
            (y > zero ? below : above)++;
        }
    }
    EXPECT_GT(below, 5);
    EXPECT_EQ(above, 0);
}

TEST(ChartDraw, PieSectorAreasMatchTheShares) {
    ChartData data;
    data.kind = CHART_KIND_PIE;
    data.categories = {"a", "b", "c", "d", "e"};
    // The values add up to 100, so the shares are 0.10, 0.25, 0.05 and 0.60, with 0 for the empty
    // cell.
    data.series.push_back({"v", {10, 25, NaN, 5, 60}});
    ChartPtr chart(chart_new(CHART_KIND_PIE, 1, 1, 6, 2));
    chart->legend = 0;
    ChartLayout l = chart_draw_layout(*chart, data, 800, 800);
    Image img = Draw(*chart, data, 800, 800);
    std::vector<double> shares = chart_pie_shares(data.series[0].values);
    std::vector<long> counts(shares.size(), 0);
    long total = 0;
    for (int y = 0; y < img.height; y++) {
        for (int x = 0; x < img.width; x++) {
            // Measures from the pixel's centre, hence the 0.5. The radius is taken one pixel short
            // to leave out the rim, where the disc blends into the background.
            double dx = x + 0.5 - l.pie_cx, dy = y + 0.5 - l.pie_cy;
            if (dx * dx + dy * dy > (l.pie_r - 1) * (l.pie_r - 1)) {
                continue;
            }
            // Each pixel of the disc goes to the sector whose colour it is nearest to, so
            // blended edges and the percentage labels split fairly.
            size_t best = 0;
            int best_d = 1 << 30;
            for (size_t k = 0; k < shares.size(); k++) {
                int d = Distance(img.at(x, y), chart_series_colour(int(k)));
                // A sector without a share can't win a pixel, so its count stays 0 and is compared
                // with a share of 0.
                if (shares[k] > 0 && d < best_d) {
                    best = k;
                    best_d = d;
                }
            }
            counts[best]++;
            total++;
        }
    }
    // Makes sure the disc is large enough, about 178 pixels in radius, for a tolerance of 0.01 to
    // mean something.
    ASSERT_GT(total, 100000);
    for (size_t k = 0; k < shares.size(); k++) {
        EXPECT_NEAR(double(counts[k]) / static_cast<double>(total), shares[k], 0.01)
            << "sector " << k;
    }
}

TEST(ChartDraw, FilesInEachFormat) {
    ChartPtr chart(chart_new(CHART_KIND_COLUMN, 1, 1, 6, 4));
    ChartData data = Sample(CHART_KIND_COLUMN);
    std::string png, svg, pdf;
    // Width and height differ, so a swap of the two would show in the decoded image.
    ASSERT_EQ(chart_render(*chart, data, 321, 234, CHART_FORMAT_PNG, &png), 0);
    ASSERT_EQ(chart_render(*chart, data, 321, 234, CHART_FORMAT_SVG, &svg), 0);
    ASSERT_EQ(chart_render(*chart, data, 321, 234, CHART_FORMAT_PDF, &pdf), 0);
    // The eight bytes that begin every PNG file; a PDF is likewise known by its first five.
    EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    EXPECT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
    // Labels must stay real text elements in the SVG, with their words readable, and not become
    // glyph outlines.
    EXPECT_NE(svg.find("<text"), std::string::npos);
    EXPECT_NE(svg.find(">Sales</text>"), std::string::npos);
    // The PNG holds exactly the pixels chart_draw paints.
    struct Reader {
        // Borrows the rendered bytes and remembers how far cairo has read; `png` must stay
        // unchanged while the surface is being decoded.
        const std::string *bytes;
        size_t at = 0;
    } reader{&png};
    // Cairo takes a plain function pointer, so the lambda captures nothing and gets its position
    // through the closure pointer.
    cairo_surface_t *surface = cairo_image_surface_create_from_png_stream(
        [](void *closure, unsigned char *out, unsigned int length) {
            Reader &r = *static_cast<Reader *>(closure);
            // A request past the end is answered with an error, since copying it would read beyond
            // the string.
            if (r.at + length > r.bytes->size()) {
                return CAIRO_STATUS_READ_ERROR;
            }
            std::memcpy(out, r.bytes->data() + r.at, length);
            r.at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    Image decoded = FromSurface(surface);
    cairo_surface_destroy(surface);
    Image direct = Draw(*chart, data, 321, 234);
    EXPECT_EQ(decoded.width, 321);
    EXPECT_EQ(decoded.height, 234);
    EXPECT_EQ(decoded.pixels, direct.pixels);

    // A zero width and an unknown format number are both refused with 1.
    EXPECT_EQ(chart_render(*chart, data, 0, 10, CHART_FORMAT_PNG, &png), 1);
    EXPECT_EQ(chart_render(*chart, data, 10, 10, 7, &png), 1);
    // The ending is matched without regard to case, and it needs its dot: a bare "png" is no
    // format.
    EXPECT_EQ(chart_format_for_path("a/b.SVG"), CHART_FORMAT_SVG);
    EXPECT_EQ(chart_format_for_path("out.png"), CHART_FORMAT_PNG);
    EXPECT_EQ(chart_format_for_path("out.pdf"), CHART_FORMAT_PDF);
    EXPECT_EQ(chart_format_for_path("out.jpg"), -1);
    EXPECT_EQ(chart_format_for_path("png"), -1);
}

TEST(ChartDraw, CrowdedSeriesKeepTheirEnvelope) {
    // More points than pixels: a level line with single-point spikes up and down, as lines,
    // bars and points. The spikes fall inside pixel columns, never at their ends, and must
    // still show in every stretch of the plot.
    const int n = 20000;
    struct Case {
        int kind;
        double lo, hi;
    } cases[] = {{CHART_KIND_LINE, 0, 10}, {CHART_KIND_COLUMN, -5, 5}, {CHART_KIND_SCATTER, 0, 10}};
    for (const Case &c : cases) {
        ChartData data;
        data.kind = c.kind;
        ChartSeries s{"saw", {}};
        for (int k = 0; k < n; k++) {
            // One above the middle: 6 for the range 0 to 10, and 1 for -5 to 5, where a level of 0
            // would leave the columns without height.
            double level = (c.lo + c.hi) / 2 + 1;
            // High spikes fall at 18, 55, 92 and so on, low ones at 26, 79, 132. Where both rules
            // match, the high one wins.
            s.values.push_back(k % 37 == 18 ? c.hi : k % 53 == 26 ? c.lo : level);
            data.categories.push_back(std::to_string(k));
            data.xs.push_back(k);
        }
        data.series.push_back(s);
        ChartPtr chart(chart_new(c.kind, 1, 1, n, 1));
        chart->legend = 0;
        ChartLayout l = chart_draw_layout(*chart, data, 600, 300);
        Image img = Draw(*chart, data, 600, 300);
        const unsigned blue = chart_series_colour(0);
        int top = -1, bottom = -1; // rows where the colour starts and ends in the middle column
        int mid = int(l.plot.x + l.plot.w / 2);
        for (int y = int(l.plot.y); y < int(l.plot.y + l.plot.h); y++) {
            // The first match sets `top` and each match moves `bottom`, so the two give the span
            // of the colour and say nothing of gaps inside it.
            if (Distance(img.at(mid, y), blue) <= 12) {
                bottom = y;
                top = top < 0 ? y : top;
            }
        }
        ASSERT_GE(top, 0) << chart_kind_name(c.kind);
        // Both extremes are reached: the painted run spans most of the plot's height.
        EXPECT_GT(bottom - top, 0.6 * l.plot.h) << chart_kind_name(c.kind);
        // Every stretch of the data reaches near both extremes (the scatter's padded x axis
        // leaves its ends empty).
        for (double at : {0.3, 0.45, 0.55, 0.7}) {
            int x = int(l.plot.x + at * l.plot.w);
            int band = int(l.plot.h / 4);
            // 20000 points over at most 600 columns make at least 33 per column. Five columns
            // therefore hold more than 160 points, about three periods of the rarer spike, so both
            // extremes must appear in the window.
            EXPECT_GT(CountNear(img, blue, x - 2, top, x + 2, top + band), 0)
                << chart_kind_name(c.kind) << " at " << at;
            EXPECT_GT(CountNear(img, blue, x - 2, bottom - band, x + 2, bottom), 0)
                << chart_kind_name(c.kind) << " at " << at;
        }
    }
    // A crowd of points in a vector file stays discs: one path with a disc per spot.
    ChartData dots;
    dots.kind = CHART_KIND_SCATTER;
    ChartSeries diagonal{"d", {}};
    // Points on a straight diagonal, far more than there are distinct places for at this size, so
    // many of them fall on the same spot.
    for (int k = 0; k < n; k++) {
        diagonal.values.push_back(k);
        dots.xs.push_back(k);
    }
    dots.series.push_back(diagonal);
    ChartPtr chart(chart_new(CHART_KIND_SCATTER, 1, 1, n, 2));
    chart->legend = 0;
    std::string svg;
    ASSERT_EQ(chart_render(*chart, dots, 600, 300, CHART_FORMAT_SVG, &svg), 0);
    size_t fills = 0, discs = 0;
    // Finds each fill by the first channel of the series colour, written the way cairo prints
    // percentages.
    for (size_t at = svg.find("fill:rgb(12.156863%"); at != std::string::npos;
         at = svg.find("fill:rgb(12.156863%", at + 1)) {
        fills++;
        size_t end = svg.find("/>", at);
        std::string d = svg.substr(at, end - at);
        // Each closed outline ends in "Z", so counting that letter counts the discs. The text runs
        // from the fill to the end of the element, which relies on the path data coming after the
        // fill.
        discs = static_cast<size_t>(std::count(d.begin(), d.end(), 'Z'));
    }
    // One element holds all the discs. There are fewer discs than points because points on the
    // same spot share one.
    EXPECT_EQ(fills, 1u);
    EXPECT_GT(discs, 300u);
    EXPECT_LT(discs, size_t(n));
}

TEST(ChartDraw, HandedOverLabelsSitOnTheDrawnBaselines) {
    // Letters without descenders end at their baseline: below for the title, to the right
    // for the y title that reads upwards. The labels handed over for SVG must say the same.
    ChartPtr chart(chart_new(CHART_KIND_COLUMN, 1, 1, 6, 4));
    chart_set_text(&chart->title, "HHHH");
    chart_set_text(&chart->y_title, "HHHH");
    chart->legend = 0;
    ChartData data = Sample(CHART_KIND_COLUMN);
    ChartLayout l = chart_draw_layout(*chart, data, 640, 400);
    Image img = Draw(*chart, data, 640, 400);
    std::vector<ChartText> texts;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640, 400);
    cairo_t *cr = cairo_create(surface);
    // The image came from a draw without a label list, the labels come from this one. They can be
    // compared because chart, data and size are the same.
    chart_draw(cr, *chart, data, 640, 400, &texts);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    const ChartText *title = nullptr, *y_title = nullptr;
    for (const ChartText &t : texts) {
        // Both labels carry the same words, so the angle tells them apart: 0 is the title,
        // anything else the y title. The pointers lead into `texts`, which must not change from
        // here on.
        if (t.text == "HHHH") {
            (t.angle == 0 ? title : y_title) = &t;
        }
    }
    ASSERT_NE(title, nullptr);
    ASSERT_NE(y_title, nullptr);
    EXPECT_EQ(y_title->angle, 90);
    // Half-blended strokes still count as ink, while pale pixels do not.
    auto dark = [&](int x, int y) { return Distance(img.at(x, y), 0x000000) < 96; };
    int ink_bottom = -1;
    // Rows are scanned downwards and each dark pixel overwrites the result, so the lowest inked
    // row remains.
    for (int y = int(l.title.y); y < int(l.title.y + l.title.h); y++) {
        for (int x = 0; x < 640; x++) {
            ink_bottom = dark(x, y) ? y : ink_bottom;
        }
    }
    // A baseline is an edge and not a row: if the last inked row is 24, the letters end at 25.
    EXPECT_NEAR(ink_bottom + 1, title->y, 1.5);
    int ink_right = -1;
    // The same scan turned sideways: for text reading upwards the baseline is on the right, so the
    // last inked column counts. Only rows beside the plot are searched.
    for (int x = int(l.y_title.x); x < int(l.y_title.x + l.y_title.w); x++) {
        for (int y = int(l.plot.y); y < int(l.plot.y + l.plot.h); y++) {
            ink_right = dark(x, y) ? x : ink_right;
        }
    }
    EXPECT_NEAR(ink_right + 1, y_title->x, 1.5);
}

TEST(ChartDraw, LongTextsAreCutToFit) {
    ChartPtr chart(chart_new(CHART_KIND_LINE, 1, 1, 3, 3));
    std::string long_title;
    for (int k = 0; k < 40; k++) {
        // Mixes one-byte and two-byte characters, so a cut made by bytes could land inside a
        // character.
        long_title += "Ünïcödé ";
    }
    chart_set_text(&chart->title, long_title.c_str());
    ChartData data = Sample(CHART_KIND_LINE);
    data.series[1].name = "A series name far too long to sit in a legend beside the plot";
    std::vector<ChartText> texts;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 250);
    cairo_t *cr = cairo_create(surface);
    chart_draw(cr, *chart, data, 400, 250, &texts);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    const std::string ellipsis = "\u2026";
    int cut = 0;
    for (const ChartText &t : texts) {
        // The length is checked first; without it the unsigned subtraction would wrap for texts
        // shorter than the ellipsis.
        if (t.text.size() >= ellipsis.size() &&
            t.text.compare(t.text.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
            cut++;
            // Cut between characters: the rest is whole UTF-8.
            std::string rest = t.text.substr(0, t.text.size() - ellipsis.size());
            // A byte whose top two bits are set begins a longer character. "Ü" is C3 9C, so a cut
            // after C3 would leave such a byte at the end and fail here.
            EXPECT_NE(static_cast<unsigned char>(rest.back()) & 0xC0, 0xC0u) << rest;
            // What is left must be an unchanged beginning of the title or of the long series name.
            EXPECT_TRUE(long_title.compare(0, rest.size(), rest) == 0 ||
                        data.series[1].name.compare(0, rest.size(), rest) == 0)
                << rest;
        }
    }
    EXPECT_EQ(cut, 2); // the title and one legend name
    ChartLayout l = chart_draw_layout(*chart, data, 400, 250);
    EXPECT_EQ(l.legend_pos, CHART_LEGEND_RIGHT);
    // The long name must not squeeze the plot: it keeps more than half of the 400 pixels while the
    // legend stays on the right.
    EXPECT_GT(l.plot.w, 200);
}

TEST(ChartDraw, AnEmptyChartSaysSo) {
    ChartPtr chart(chart_new(CHART_KIND_LINE, 1, 1, 0, 0));
    // No series at all, which is a different way of being empty from the pie below, whose only
    // value is negative.
    ChartData data;
    std::string svg;
    ASSERT_EQ(chart_render(*chart, data, 300, 200, CHART_FORMAT_SVG, &svg), 0);
    EXPECT_NE(svg.find(">No data</text>"), std::string::npos);
    chart->legend = 0;
    ChartData pie;
    pie.kind = CHART_KIND_PIE;
    pie.categories = {"x"};
    pie.series.push_back({"v", {-5}});
    // A pie of no positive value has nothing to share out.
    ASSERT_EQ(chart_render(*chart, pie, 300, 200, CHART_FORMAT_SVG, &svg), 0);
    EXPECT_NE(svg.find(">No data</text>"), std::string::npos);
    Image img = Draw(*chart, pie, 300, 200);
    // The message stands alone: no trace of a sector in the first colour anywhere in the image.
    EXPECT_EQ(CountNear(img, chart_series_colour(0), 0, 0, 299, 199), 0);
}

} // namespace
