/*
 * Turns a chart and its data into cairo drawing, either on a caller's context or as PNG, SVG or
 * PDF bytes in a string. make_plan first settles ticks, labels, legend and layout, and the drawing
 * functions then read that Plan, so measuring and drawing share one geometry. Painter carries the
 * context and, when given a list, collects texts there instead of drawing them, which SVG output
 * uses to write real text elements. Parts are painted in order, later ones over earlier ones:
 * background, axes and series or the pie, titles, legend. Other code reaches all this through the
 * function table returned at the end.
 */
#include "chart/chart_draw.h"

#include "engine/chart.h"
#include "module_build.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace {

const unsigned ZERO_LINE = 0x808080;
const unsigned TEXT = 0x202020;
const char FONT[] = "DejaVu Sans";
const double PI = 3.14159265358979323846;

// Splits 0xRRGGBB into cairo's range of 0 to 1: 0x808080 gives 128/255, about 0.5, for each
// channel.
void set_colour(cairo_t *cr, unsigned rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0,
                         (rgb & 255) / 255.0);
}

// Measures and places texts; either draws them or hands them to the caller.
struct Painter {
    // Borrowed, and needed even when texts are collected, because widths are measured on it.
    cairo_t *cr;
    // Null means texts are drawn at once; otherwise they are appended here and the context gets
    // none of them.
    std::vector<ChartText> *texts;

    // Returns the advance, so spaces at the end count too. It also leaves the face and size
    // selected on the context, which text() relies on when it shows the string.
    double width(const std::string &s, double size, bool bold = false) const {
        cairo_select_font_face(cr, FONT, CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, size);
        cairo_text_extents_t e;
        cairo_text_extents(cr, s.c_str(), &e);
        return e.x_advance;
    }

    // s, or as much of it as fits in room pixels followed by an ellipsis (whole UTF-8
    // characters only).
    std::string fit(const std::string &s, double size, double room, bool bold = false) const {
        if (width(s, size, bold) <= room) {
            return s;
        }
        const std::string ellipsis = "\u2026";
        // No label fits hundreds of characters: start from a bounded piece.
        std::string cut = s.substr(0, 256);
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so they go first and the lead
        // byte after them: for C3 A9 the loop drops A9 and the last step drops C3.
        auto drop_last_character = [&cut]() {
            while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) {
                cut.pop_back();
            }
            if (!cut.empty()) {
                cut.pop_back();
            }
        };
        if (cut.size() < s.size() && (static_cast<unsigned char>(s[cut.size()]) & 0xC0) == 0x80) {
            drop_last_character(); // the piece ended inside a character
        }
        // Drops a character before the first try, since the whole string is known to be too wide.
        // The first piece that fits is thus the longest one; if none does, the bare ellipsis is
        // returned even when it exceeds the room.
        while (!cut.empty()) {
            drop_last_character();
            if (width(cut + ellipsis, size, bold) <= room) {
                return cut + ellipsis;
            }
        }
        return ellipsis;
    }

    // Text whose middle height sits at y (a baseline a third of the size lower).
    void text(double x, double y, const std::string &s, double size, int anchor,
              unsigned colour = TEXT, double angle = 0, bool bold = false) const {
        if (s.empty()) {
            return;
        }
        // Cairo places text by its baseline, so the baseline goes below y to bring the letters'
        // middle to it: 3.5 pixels at size 10.
        const double baseline_drop = size * 0.35;
        if (texts != nullptr) {
            ChartText t;
            // The baseline drop is taken across the text's own direction.
            double a = angle * PI / 180;
            // At angle 0 the whole drop goes into y; at 90 it goes into x, because the text then
            // runs upwards and its lower side faces right.
            t.x = x + std::sin(a) * baseline_drop;
            t.y = y + std::cos(a) * baseline_drop;
            t.text = s;
            t.size = size;
            t.anchor = anchor;
            t.angle = angle;
            t.colour = colour;
            t.bold = bold;
            texts->push_back(std::move(t));
            return;
        }
        // Needed for the anchor below, and the call also selects the font that cairo_show_text
        // uses.
        double w = width(s, size, bold);
        cairo_save(cr);
        cairo_translate(cr, x, y);
        // Positive angles turn clockwise in cairo, where y grows downwards; the minus sign makes
        // 90 read from bottom to top.
        cairo_rotate(cr, -angle * PI / 180);
        set_colour(cr, colour);
        // Shifts the start by the anchor: for a text 40 wide, 0 starts at the point, 1 at -20 and
        // anything else at -40, ending there.
        cairo_move_to(cr, anchor == 0 ? 0 : anchor == 1 ? -w / 2 : -w, baseline_drop);
        cairo_show_text(cr, s.c_str());
        cairo_restore(cr);
    }
};

// Everything one drawing needs, worked out once.
struct Plan {
    double width = 0, height = 0, font = 10;
    ChartLayout layout;
    // x_ticks and x_labels are filled for scatter charts only; the other kinds place their points
    // by slot.
    ChartTicks value_ticks, x_ticks;
    // The range of the data. Positions on the plot come from the range of the ticks instead, see
    // ticks_span.
    ChartSpan value_span, x_span;
    std::vector<std::string> value_labels, x_labels;
    std::vector<std::string> legend_labels;
    // Runs parallel to legend_labels: the same index belongs to the same entry.
    std::vector<unsigned> legend_colours;
    double category_room = 0; // width the category labels may take (bar charts)
    int points = 0;
};

// Returns one label per tick at the tick's own index, which the axis loops rely on when they look
// labels up by k.
std::vector<std::string> tick_labels(const ChartTicks &t, const Cell *format) {
    std::vector<std::string> labels;
    for (int k = 0; k < t.count; k++) {
        double v = t.first + k * t.step;
        // Multiples of the step, without the drift of repeated additions.
        v = std::round(v / t.step) * t.step;
        // Clears what rounding leaves near zero and turns a negative zero into a plain one, so
        // that the label carries no stray minus sign.
        if (std::fabs(v) < t.step * 1e-6) {
            v = 0;
        }
        labels.push_back(chart_format_value(format, v));
    }
    return labels;
}

// The axis runs from the first tick to the last: first 0, step 20 and count 6 give 0 to 100.
// Mapping values with this range puts the outer grid lines on the plot's edges.
ChartSpan ticks_span(const ChartTicks &t) {
    return {t.first, t.first + t.step * (t.count - 1)};
}

// The width of the widest label. Of many labels only the longest few (in bytes) are
// measured: measuring costs far more than drawing the few that are shown.
double widest(const Painter &p, const std::vector<std::string> &labels, double size) {
    const size_t sample = 64;
    std::vector<const std::string *> longest;
    for (const std::string &s : labels) {
        longest.push_back(&s);
    }
    // nth_element moves the 64 longest to the front without sorting the rest, so the work grows
    // linearly with the number of labels.
    if (longest.size() > sample) {
        std::nth_element(
            longest.begin(), longest.begin() + sample, longest.end(),
            [](const std::string *a, const std::string *b) { return a->size() > b->size(); });
        longest.resize(sample);
    }
    double w = 0;
    for (const std::string *s : longest) {
        w = std::max(w, p.width(*s, size));
    }
    return w;
}

// Works out everything the drawing functions need. It measures text through p but draws nothing,
// so it can also run on a scratch surface just to learn the layout.
Plan make_plan(const Painter &p, const Chart &chart, const ChartData &data, double width,
               double height) {
    Plan plan;
    plan.width = width;
    plan.height = height;
    plan.font = chart_font_size(width, height);
    const double f = plan.font;
    const int kind = data.kind;
    const bool pie = kind == CHART_KIND_PIE;
    const bool bar = kind == CHART_KIND_BAR;
    const bool scatter = kind == CHART_KIND_SCATTER;
    // The slot width of line, column and bar charts, and the loop over category labels, follow
    // from this count.
    plan.points =
        scatter ? static_cast<int>(data.xs.size()) : static_cast<int>(data.categories.size());

    if (pie) {
        // Only the points that have a sector: an empty or negative one shows nothing.
        std::vector<double> shares =
            data.series.empty() ? std::vector<double>() : chart_pie_shares(data.series[0].values);
        // The colour goes by the point's index in the data, not by its place in the legend. Shares
        // of 0.5, 0 and 0.5 give two entries with colours 0 and 2, the same ones draw_pie uses for
        // the sectors.
        for (size_t k = 0; k < shares.size() && k < data.categories.size(); k++) {
            if (shares[k] > 0) {
                plan.legend_labels.push_back(data.categories[k]);
                plan.legend_colours.push_back(chart_series_colour(static_cast<int>(k)));
            }
        }
    } else {
        for (size_t k = 0; k < data.series.size(); k++) {
            plan.legend_labels.push_back(data.series[k].name);
            plan.legend_colours.push_back(chart_series_colour(static_cast<int>(k)));
        }
    }
    ChartLayoutInput in;
    in.width = width;
    in.height = height;
    in.font = f;
    in.kind = kind;
    in.title = chart.title != nullptr;
    in.x_title = chart.x_title != nullptr && !pie;
    in.y_title = chart.y_title != nullptr && !pie;
    in.legend = chart.legend != 0;
    in.legend_entries = static_cast<int>(plan.legend_labels.size());
    // Names too long for a legend beside a readable plot are cut short.
    for (std::string &label : plan.legend_labels) {
        // The limit is the larger of 8 font sizes and 30% of the width: with font 10, 180 pixels
        // at width 600, but 80 at width 200. The labels are cut before they are measured, so the
        // layout reserves room for the shortened text.
        label = p.fit(label, f, std::max(8 * f, width * 0.3));
    }
    in.legend_label_width = widest(p, plan.legend_labels, f);
    if (!scatter && !pie) {
        // Bar labels sit left of the plot: long ones are cut rather than squeeze it.
        in.category_label_width = widest(p, data.categories, f);
        if (bar) {
            in.category_label_width = std::min(in.category_label_width, width * 0.3);
        }
        // Kept so that draw_axes cuts bar labels to the very width the layout was given for them.
        plan.category_room = in.category_label_width;
    }
    plan.value_span = chart_value_span(data);
    plan.x_span = chart_x_span(data);
    // Scatter points keep a little room from the axes.
    double pad = (plan.x_span.hi - plan.x_span.lo) * 0.05;
    plan.x_span.lo -= pad;
    plan.x_span.hi += pad;

    // The tick count depends on the plot's length, which depends on the labels' width:
    // guess the length first, lay out, then settle the ticks on the real length.
    double length = bar ? width * 0.6 : height * 0.6;
    // The first round works from the guess, the second from the plot length the first layout gave.
    // Each round ends with a new layout, so the ticks, labels and layout kept all come from the
    // same round.
    for (int round = 0; round < 2; round++) {
        // The room one label takes along the axis. On a vertical axis this is a matter of line
        // height, 2.2 font sizes whatever the text; on a horizontal one it depends on the labels'
        // width.
        double extent = bar ? 0 : f * 2.2;
        if (bar) {
            // Provisional ticks, made only to see how wide the labels get. They are replaced right
            // below, once that width has set how many ticks the axis can hold.
            plan.value_ticks = chart_nice_ticks(plan.value_span.lo, plan.value_span.hi, 11);
            plan.value_labels = tick_labels(plan.value_ticks, data.value_format.get());
            extent = widest(p, plan.value_labels, f) + f * 1.5;
        }
        plan.value_ticks = chart_nice_ticks(plan.value_span.lo, plan.value_span.hi,
                                            chart_tick_budget(length, extent));
        plan.value_labels = tick_labels(plan.value_ticks, data.value_format.get());
        in.value_label_width = widest(p, plan.value_labels, f);
        if (scatter) {
            // No layout exists in the first round, so the plot is taken as 70% of the width; the
            // second round uses the real one.
            double x_length = round == 0 ? width * 0.7 : plan.layout.plot.w;
            ChartTicks wide = chart_nice_ticks(plan.x_span.lo, plan.x_span.hi, 11);
            double x_extent = widest(p, tick_labels(wide, data.x_format.get()), f) + f * 1.5;
            plan.x_ticks = chart_nice_ticks(plan.x_span.lo, plan.x_span.hi,
                                            chart_tick_budget(x_length, x_extent));
            plan.x_labels = tick_labels(plan.x_ticks, data.x_format.get());
            // The layout takes a single label width, so on a scatter chart it gets the wider of
            // the two axes' labels.
            in.value_label_width = std::max(in.value_label_width, widest(p, plan.x_labels, f));
        }
        plan.layout = chart_layout(in);
        length = bar ? plan.layout.plot.w : plan.layout.plot.h;
    }
    return plan;
}

// y of a value on a vertical value axis (pixel centres of whole rows for grid lines).
double value_y(const Plan &plan, double v) {
    // The pixel range is passed bottom edge first, because larger values go up while y grows
    // downwards.
    ChartSpan s = ticks_span(plan.value_ticks);
    const ChartRect &r = plan.layout.plot;
    return chart_map(v, s.lo, s.hi, r.y + r.h, r.y);
}

// The horizontal counterpart of value_y for bar charts, whose values run from left to right.
double value_x(const Plan &plan, double v) {
    ChartSpan s = ticks_span(plan.value_ticks);
    const ChartRect &r = plan.layout.plot;
    return chart_map(v, s.lo, s.hi, r.x, r.x + r.w);
}

// Uses x_ticks, so it is meaningful for scatter charts only.
double scatter_x(const Plan &plan, double v) {
    ChartSpan s = ticks_span(plan.x_ticks);
    const ChartRect &r = plan.layout.plot;
    return chart_map(v, s.lo, s.hi, r.x, r.x + r.w);
}

// Moves a coordinate to the middle of its pixel: 12.3 becomes 12.5, and a stroke one pixel wide
// then covers exactly 12 to 13 instead of being spread over two pixels.
double crisp(double v) {
    return std::floor(v) + 0.5;
}

// Only y is moved to a pixel middle; the ends are used as given, so callers decide how far the
// line reaches.
void hline(cairo_t *cr, double x0, double x1, double y, unsigned colour) {
    set_colour(cr, colour);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, x0, crisp(y));
    cairo_line_to(cr, x1, crisp(y));
    cairo_stroke(cr);
}

void vline(cairo_t *cr, double x, double y0, double y1, unsigned colour) {
    set_colour(cr, colour);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, crisp(x), y0);
    cairo_line_to(cr, crisp(x), y1);
    cairo_stroke(cr);
}

// Paints the grid first, then the zero line, then the axes, so that an axis covers a grid line
// falling on the same pixels. The series come later and lie over all of them.
void draw_axes(const Painter &p, const Plan &plan, const ChartData &data) {
    cairo_t *cr = p.cr;
    const ChartRect &r = plan.layout.plot;
    const double f = plan.font;
    const bool bar = data.kind == CHART_KIND_BAR;
    const bool scatter = data.kind == CHART_KIND_SCATTER;
    // Keeps the straight lines hard-edged. The setting applies to shapes and not to text, and it
    // is put back to the default below, before curves and slanted lines are drawn.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Grid lines and value labels.
    for (int k = 0; k < plan.value_ticks.count; k++) {
        double v = plan.value_ticks.first + k * plan.value_ticks.step;
        if (bar) {
            // The last tick falls on the plot's right edge, one pixel beyond its last column. In a
            // plot at x 50 with width 400, 450 is pulled back to 449 and so stays inside.
            double x = std::min(value_x(plan, v), r.x + r.w - 1);
            vline(cr, x, r.y, r.y + r.h, CHART_COLOUR_GRID);
            p.text(x, r.y + r.h + f * 0.9, plan.value_labels[static_cast<size_t>(k)], f, 1);
        } else {
            double y = std::max(value_y(plan, v), r.y);
            // The lowest line is pulled up into the plot's last row in the same way, while its
            // label keeps the tick's own height.
            hline(cr, r.x, r.x + r.w, std::min(y, r.y + r.h - 1), CHART_COLOUR_GRID);
            p.text(r.x - f * 0.4, y, plan.value_labels[static_cast<size_t>(k)], f, 2);
        }
    }
    if (scatter) {
        for (int k = 0; k < plan.x_ticks.count; k++) {
            double v = plan.x_ticks.first + k * plan.x_ticks.step;
            double x = std::min(scatter_x(plan, v), r.x + r.w - 1);
            vline(cr, x, r.y, r.y + r.h, CHART_COLOUR_GRID);
            p.text(x, r.y + r.h + f * 0.9, plan.x_labels[static_cast<size_t>(k)], f, 1);
        }
    }
    // A zero line where the values cross zero.
    ChartSpan s = ticks_span(plan.value_ticks);
    // Both comparisons are strict: when the axis starts or ends at zero, that edge of the plot
    // already marks it.
    if (s.lo < 0 && s.hi > 0) {
        if (bar) {
            vline(cr, value_x(plan, 0), r.y, r.y + r.h, ZERO_LINE);
        } else {
            hline(cr, r.x, r.x + r.w, value_y(plan, 0), ZERO_LINE);
        }
    }
    // The axes: the plot's left column and bottom row of pixels.
    vline(cr, r.x, r.y, r.y + r.h, CHART_COLOUR_AXIS);
    hline(cr, r.x, r.x + r.w, r.y + r.h - 1, CHART_COLOUR_AXIS);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);

    // Category labels, thinned out when they would overlap.
    if (!scatter && plan.points > 0) {
        const double along = bar ? r.h : r.w;
        const double slot = along / plan.points;
        // Bar labels are stacked, so what counts is their height, one font size; the others stand
        // side by side and need the widest label's width.
        double label = bar ? f : widest(p, data.categories, f);
        // The loop below advances by this stride, so it has to be at least 1.
        int stride = chart_label_stride(plan.points, slot, label, f * 0.8);
        for (int k = 0; k < plan.points; k += stride) {
            const std::string &c = data.categories[static_cast<size_t>(k)];
            // Labels sit at the middle of their slot, where line_path puts its points: 5
            // categories across 400 pixels give slots of 80, and k = 2 lands at 200.
            double centre = (k + 0.5) * slot;
            if (bar) {
                p.text(r.x - f * 0.4, r.y + centre, p.fit(c, f, plan.category_room), f, 2);
            } else {
                p.text(r.x + centre, r.y + r.h + f * 0.9, c, f, 1);
            }
        }
    }
}

// One series' line as a path: points at the middles of their slots, an empty cell breaking
// the line. With more points than half-pixels across, the points that fall into one pixel
// column become its first, lowest, highest and last, which draws the same envelope at a
// cost that follows the plot's width rather than the number of points.
void line_path(cairo_t *cr, const Plan &plan, const std::vector<double> &values) {
    const ChartRect &r = plan.layout.plot;
    const int points = static_cast<int>(values.size());
    const double slot = r.w / points;
    // Thinning starts above two points per pixel: on a plot 400 wide, with more than 800 points.
    const bool thin = points > 2 * r.w;
    // True while the path has an open piece to continue; false makes the next finite value start a
    // new one.
    bool down = false;
    struct Column {
        long index = -1;
        double first_x = 0, low_x = 0, high_x = 0, last_x = 0;
        double first = 0, low = 0, high = 0, last = 0;
    } column;
    // Writes the gathered column to the path and marks it empty, so calling it again adds nothing.
    auto flush = [&]() {
        if (column.index < 0) {
            return;
        }
        // The four points in the order the line meets them.
        bool low_first = column.low_x <= column.high_x;
        cairo_line_to(cr, column.first_x, column.first);
        cairo_line_to(cr, low_first ? column.low_x : column.high_x,
                      low_first ? column.low : column.high);
        cairo_line_to(cr, low_first ? column.high_x : column.low_x,
                      low_first ? column.high : column.low);
        cairo_line_to(cr, column.last_x, column.last);
        column.index = -1;
    };
    for (int k = 0; k < points; k++) {
        double v = values[static_cast<size_t>(k)];
        if (!std::isfinite(v)) {
            flush();
            down = false; // an empty cell breaks the line
            continue;
        }
        double x = r.x + (k + 0.5) * slot;
        double y = value_y(plan, v);
        if (!down) {
            flush();
            // A point alone still shows: a zero-length stroke with round caps.
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, x, y);
            down = true;
            continue;
        }
        if (!thin) {
            cairo_line_to(cr, x, y);
            continue;
        }
        // x grows with k, so a column once left is not met again and one Column record is enough.
        long index = static_cast<long>(std::floor(x));
        if (index != column.index) {
            flush();
            column.index = index;
            column.first_x = column.low_x = column.high_x = x;
            column.first = column.low = column.high = y;
        }
        // The first point of a column has just set low and high, so it passes through both tests
        // unchanged.
        if (y < column.low) {
            column.low = y;
            column.low_x = x;
        }
        if (y > column.high) {
            column.high = y;
            column.high_x = x;
        }
        column.last_x = x;
        column.last = y;
    }
    // The last column is still waiting here, since a column is written only when another one
    // begins or the line breaks.
    flush();
}

// Series s of n as bars from zero, one per point in its share of the point's slot. Bars
// thinner than a pixel are gathered per pixel into one bar from the lowest to the highest
// value there (and zero), which paints the same pixels at a cost that follows the plot.
void bars_path(cairo_t *cr, const Plan &plan, const std::vector<double> &values, int s, int n,
               bool bar) {
    const ChartRect &r = plan.layout.plot;
    const int points = static_cast<int>(values.size());
    const double slot = (bar ? r.h : r.w) / points;
    // The series share 80% of the slot, leaving 10% free at each end. With a slot of 50 and two
    // series each bar is 20 thick, starting at 5 and 25.
    const double thick = slot * 0.8 / n;
    const double zero = bar ? value_x(plan, 0) : value_y(plan, 0);
    // Takes a place along the categories and two positions along the values in either order; min
    // and fabs make negative values extend to the other side of zero.
    auto rect = [&](double start, double size, double a, double b) {
        if (bar) {
            cairo_rectangle(cr, std::min(a, b), r.y + start, std::fabs(b - a), size);
        } else {
            cairo_rectangle(cr, r.x + start, std::min(a, b), size, std::fabs(b - a));
        }
    };
    auto place = [&](double v) { return bar ? value_x(plan, v) : value_y(plan, v); };
    // -1 means nothing is gathered. A real pixel number cannot be negative, as start is counted
    // from the plot's edge.
    long pixel = -1;
    double lo = 0, hi = 0;
    auto flush = [&]() {
        if (pixel >= 0) {
            rect(static_cast<double>(pixel), 1, place(lo), place(hi));
        }
        pixel = -1;
    };
    for (int k = 0; k < points; k++) {
        double v = values[static_cast<size_t>(k)];
        if (!std::isfinite(v)) {
            continue;
        }
        double start = k * slot + slot * 0.1 + s * thick;
        // thick is the same for the whole series, so a call draws either every bar on its own or
        // all of them gathered.
        if (thick >= 1) {
            rect(start, thick, zero, place(v));
            continue;
        }
        long at = static_cast<long>(std::floor(start));
        if (at != pixel) {
            flush();
            pixel = at;
            // Starting both at zero keeps each gathered bar attached to the zero line: 3, 7 and -2
            // in one pixel give a bar from -2 to 7.
            lo = hi = 0;
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Writes the last pixel's bar, which no later change of pixel would trigger.
    flush();
}

// Scatter points as discs in the current colour, each drawn once however many points share
// its spot. On pixel surfaces more than a few hundred points are stamped from one drawn
// disc at whole pixels, a copy per point instead of a filled curve; vector files keep true
// discs.
void draw_points(cairo_t *cr, const Plan &plan, const std::vector<double> &xs,
                 const std::vector<double> &values, double radius, unsigned colour) {
    const bool crowd = values.size() > 2000;
    cairo_surface_type_t type = cairo_surface_get_type(cairo_get_target(cr));
    const bool pixels = type == CAIRO_SURFACE_TYPE_IMAGE || type == CAIRO_SURFACE_TYPE_XLIB;
    cairo_surface_t *stamp = nullptr;
    // Leaves over a pixel or so around the disc for its soft edge: radius 3.2 gives 7 + 2 = 9.
    const int side = static_cast<int>(std::ceil(radius * 2)) + 2;
    if (values.size() > 200 && pixels) {
        // The alpha channel keeps the stamp's corners transparent, so that neighbouring points are
        // not covered by a square.
        stamp = cairo_surface_create_similar(cairo_get_target(cr), CAIRO_CONTENT_COLOR_ALPHA, side,
                                             side);
        cairo_t *s = cairo_create(stamp);
        set_colour(s, colour);
        cairo_arc(s, side / 2.0, side / 2.0, radius, 0, 2 * PI);
        cairo_fill(s);
        cairo_destroy(s);
    }
    std::unordered_set<long long> drawn;
    // Discs a fraction of a pixel apart look as one; crowds of points use whole pixels.
    const double grid = crowd ? 1 : 4;
    for (size_t k = 0; k < values.size() && k < xs.size(); k++) {
        if (!std::isfinite(values[k]) || !std::isfinite(xs[k])) {
            continue;
        }
        double x = scatter_x(plan, xs[k]);
        double y = value_y(plan, values[k]);
        // Packs the rounded x into the upper 32 bits and y into the lower ones; the mask stops a
        // negative y from spilling into x's half. With a grid of 4, x values 10.05 and 10.1 both
        // round to 40 and count as the same spot.
        long long key = (static_cast<long long>(std::lround(x * grid)) << 32) ^
                        static_cast<long long>(std::lround(y * grid) & 0xffffffff);
        if (!drawn.insert(key).second) {
            continue;
        }
        if (stamp != nullptr) {
            cairo_set_source_surface(cr, stamp, std::round(x) - side / 2.0,
                                     std::round(y) - side / 2.0);
            cairo_paint(cr);
            continue;
        }
        // Without a new sub-path, cairo would join each disc to the one before with a straight
        // line.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, radius, 0, 2 * PI);
        cairo_close_path(cr);
    }
    // With a stamp the points are already painted, so there is no path left to fill.
    if (stamp != nullptr) {
        cairo_surface_destroy(stamp);
        return;
    }
    // Fills all discs at once. They are wound in the same direction, so under cairo's default
    // winding rule overlapping discs do not cut holes in each other.
    set_colour(cr, colour);
    cairo_fill(cr);
}

// Draws the series in order, so a later one lies over an earlier one where they meet. Charts
// without points return early, before a slot width would be divided by zero.
void draw_series(const Plan &plan, const ChartData &data, cairo_t *cr) {
    const ChartRect &r = plan.layout.plot;
    const double f = plan.font;
    const int n = static_cast<int>(data.series.size());
    const int points = plan.points;
    if (points == 0) {
        return;
    }
    // The clip set below must not reach the titles and legend; the restore at the end lifts it.
    cairo_save(cr);
    // Lines and points at the outermost ticks keep their round ends; bars stop at the axes.
    const bool bars = data.kind == CHART_KIND_COLUMN || data.kind == CHART_KIND_BAR;
    const double spill = bars ? 0 : std::max(3.0, f / 2);
    cairo_rectangle(cr, r.x - spill, r.y - spill, r.w + 2 * spill, r.h + 2 * spill);
    cairo_clip(cr);
    for (int s = 0; s < n; s++) {
        const std::vector<double> &values = data.series[static_cast<size_t>(s)].values;
        set_colour(cr, chart_series_colour(s));
        cairo_new_path(cr);
        switch (data.kind) {
        case CHART_KIND_LINE: {
            line_path(cr, plan, values);
            // Width, cap and join take effect at the stroke, so they may be set after the path is
            // built. The round cap is what makes the zero-length piece of a lone point visible.
            cairo_set_line_width(cr, std::max(2.0, f / 5));
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(cr);
            break;
        }
        case CHART_KIND_COLUMN:
        case CHART_KIND_BAR:
            bars_path(cr, plan, values, s, n, data.kind == CHART_KIND_BAR);
            cairo_fill(cr);
            break;
        case CHART_KIND_SCATTER:
            draw_points(cr, plan, data.xs, values, std::max(2.5, f / 3.2), chart_series_colour(s));
            break;
        default:
            break;
        }
    }
    cairo_restore(cr);
}

void draw_pie(const Painter &p, const Plan &plan, const ChartData &data) {
    cairo_t *cr = p.cr;
    if (data.series.empty()) {
        return;
    }
    const ChartLayout &l = plan.layout;
    std::vector<double> shares = chart_pie_shares(data.series[0].values);
    // One entry more than there are shares, so sector k runs from starts[k] to starts[k + 1]. It
    // begins at twelve o'clock and goes clockwise: shares of 0.25 and 0.75 give -90, 0 and 270
    // degrees.
    std::vector<double> starts(shares.size() + 1, -PI / 2);
    for (size_t k = 0; k < shares.size(); k++) {
        starts[k + 1] = starts[k] + shares[k] * 2 * PI;
    }
    for (size_t k = 0; k < shares.size(); k++) {
        if (shares[k] <= 0) {
            continue;
        }
        set_colour(cr, chart_series_colour(static_cast<int>(k)));
        cairo_new_path(cr);
        cairo_move_to(cr, l.pie_cx, l.pie_cy);
        cairo_arc(cr, l.pie_cx, l.pie_cy, l.pie_r, starts[k], starts[k + 1]);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    // A second pass, after all sectors are painted, so that no sector can cover a neighbour's
    // label.
    for (size_t k = 0; k < shares.size(); k++) {
        // Sectors under 4% stay without a label, being too narrow to hold one.
        if (shares[k] < 0.04) {
            continue;
        }
        char text[32];
        double percent = shares[k] * 100;
        // One decimal below ten percent, none above. The limit is 9.95 because 9.97 would round to
        // "10.0%" with a decimal; it is shown as "10%" instead.
        std::snprintf(text, sizeof text, percent < 9.95 ? "%.1f%%" : "%.0f%%", percent);
        double middle = (starts[k] + starts[k + 1]) / 2;
        // Dark text on light sectors, white on dark ones.
        unsigned colour = chart_series_colour(static_cast<int>(k));
        // Weighs the channels by how bright they look: pure yellow comes to about 226 and gets
        // black text, pure blue to about 29 and gets white.
        double luma =
            0.299 * ((colour >> 16) & 255) + 0.587 * ((colour >> 8) & 255) + 0.114 * (colour & 255);
        p.text(l.pie_cx + std::cos(middle) * l.pie_r * 0.62,
               l.pie_cy + std::sin(middle) * l.pie_r * 0.62, text, plan.font, 1,
               luma > 150 ? 0x000000u : 0xffffffu, 0, true);
    }
}

void draw_legend(const Painter &p, const Plan &plan) {
    const ChartLayout &l = plan.layout;
    if (l.legend_pos == CHART_LEGEND_NONE) {
        return;
    }
    const double f = plan.font;
    for (size_t k = 0; k < plan.legend_labels.size(); k++) {
        // Entries fill row by row: with 3 columns, entry 4 goes to column 1 of row 1. The division
        // needs legend_columns to be at least 1 whenever a legend is shown.
        int column = static_cast<int>(k) % l.legend_columns;
        int row = static_cast<int>(k) / l.legend_columns;
        double x = l.legend.x + column * l.legend_entry_width;
        double y = l.legend.y + row * l.legend_entry_height;
        double middle = y + l.legend_entry_height / 2;
        set_colour(p.cr, plan.legend_colours[k]);
        // The colour box is rounded to whole pixels so that its edges stay sharp.
        cairo_rectangle(p.cr, std::round(x), std::round(middle - f / 2), std::round(f),
                        std::round(f));
        cairo_fill(p.cr);
        p.text(x + f * 1.4, middle, plan.legend_labels[k], f, 0);
    }
}

void draw_titles(const Painter &p, const Plan &plan, const Chart &chart, const ChartData &data) {
    const ChartLayout &l = plan.layout;
    const double f = plan.font;
    if (chart.title != nullptr) {
        // Measured in bold at the size it is drawn in, with one font size kept free at each side.
        std::string title = p.fit(chart.title, f * 1.25, l.title.w - 2 * f, true);
        p.text(l.title.x + l.title.w / 2, l.title.y + l.title.h / 2, title, f * 1.25, 1, TEXT, 0,
               true);
    }
    if (data.kind == CHART_KIND_PIE) {
        return;
    }
    if (chart.x_title != nullptr) {
        // Axis titles are centred on the plot and not on the whole picture, so they line up with
        // the axis they name.
        p.text(l.plot.x + l.plot.w / 2, l.x_title.y + l.x_title.h / 2, chart.x_title, f, 1);
    }
    if (chart.y_title != nullptr) {
        p.text(l.y_title.x + l.y_title.w / 2, l.plot.y + l.plot.h / 2, chart.y_title, f, 1, TEXT,
               90);
    }
}

// Cairo hands over its output in pieces, so each one is appended; closure must be the std::string
// given when the stream was set up.
cairo_status_t append_bytes(void *closure, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Works byte by byte on the input, so the ampersands it inserts are not escaped again. The bytes
// of multi-byte UTF-8 characters match no case and pass unchanged.
std::string xml_escape(const std::string &s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Only the attributes go through the fixed buffer; the text is appended separately, so its length
// is not limited.
std::string svg_text(const ChartText &t) {
    static const char *const ANCHORS[] = {"start", "middle", "end"};
    char head[512];
    std::snprintf(head, sizeof head,
                  "<text x=\"%.2f\" y=\"%.2f\" font-family=\"%s, sans-serif\" font-size=\"%.2f\""
                  " text-anchor=\"%s\" fill=\"#%06x\"%s",
                  t.x, t.y, FONT, t.size, ANCHORS[std::clamp(t.anchor, 0, 2)], t.colour,
                  t.bold ? " font-weight=\"bold\"" : "");
    std::string out = head;
    // Turns the text about its own anchor point, with the sign flipped because SVG angles also run
    // clockwise. Painter::text has already applied the baseline drop for this angle.
    if (t.angle != 0) {
        char rotate[128];
        std::snprintf(rotate, sizeof rotate, " transform=\"rotate(%.2f %.2f %.2f)\"", -t.angle, t.x,
                      t.y);
        out += rotate;
    }
    out += ">" + xml_escape(t.text) + "</text>\n";
    return out;
}

// Runs the same planning as draw without painting, so a caller can learn where the parts lie. One
// pixel of surface is enough, as the context serves only to measure text.
ChartLayout draw_layout(const Chart &chart, const ChartData &data, double width, double height) {
    cairo_surface_t *scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t *cr = cairo_create(scratch);
    Painter p{cr, nullptr};
    ChartLayout layout = make_plan(p, chart, data, width, height).layout;
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return layout;
}

// Paints the whole chart with its corner at the context's origin and leaves the caller's graphics
// state restored. With texts given, the labels end up in that list only.
void draw(cairo_t *cr, const Chart &chart, const ChartData &data, double width, double height,
          std::vector<ChartText> *texts) {
    cairo_save(cr);
    Painter p{cr, texts};
    set_colour(cr, CHART_COLOUR_BACKGROUND);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    Plan plan = make_plan(p, chart, data, width, height);
    bool empty = plan.points == 0 || data.series.empty();
    if (!empty && data.kind == CHART_KIND_PIE) {
        std::vector<double> shares = chart_pie_shares(data.series[0].values);
        // A pie whose values give no positive share has no sector to show, so it counts as empty
        // although it has points.
        empty = std::none_of(shares.begin(), shares.end(), [](double s) { return s > 0; });
    }
    if (data.kind == CHART_KIND_PIE) {
        if (!empty) {
            draw_pie(p, plan, data);
        }
    } else {
        // The axes are drawn even without data, so an empty chart keeps its frame behind the
        // notice below.
        draw_axes(p, plan, data);
        draw_series(plan, data, cr);
    }
    if (empty) {
        p.text(width / 2, height / 2, "No data", plan.font * 1.2, 1, 0x808080);
    }
    draw_titles(p, plan, chart, data);
    draw_legend(p, plan);
    cairo_restore(cr);
}

// Returns 0 on success and 1 on failure. Once the arguments are accepted, a failure leaves out
// empty, so a caller does not see half a file.
int render(const Chart &chart, const ChartData &data, int width, int height, int format,
           std::string *out) {
    if (out == nullptr || width < 1 || height < 1) {
        return 1;
    }
    out->clear();
    cairo_surface_t *surface = nullptr;
    switch (format) {
    case CHART_FORMAT_PNG:
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        break;
    case CHART_FORMAT_SVG:
        // The SVG and PDF surfaces write into out while they work, so it must stay alive and
        // untouched until the surface is finished.
        surface = cairo_svg_surface_create_for_stream(append_bytes, out, width, height);
        break;
    case CHART_FORMAT_PDF:
        surface = cairo_pdf_surface_create_for_stream(append_bytes, out, width, height);
        break;
    default:
        return 1;
    }
    std::vector<ChartText> texts;
    cairo_t *cr = cairo_create(surface);
    draw(cr, chart, data, width, height, format == CHART_FORMAT_SVG ? &texts : nullptr);
    // A cairo context keeps its first error and ignores later calls, so this one check covers all
    // of the drawing, including a surface that could not be created.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (format == CHART_FORMAT_PNG && status == CAIRO_STATUS_SUCCESS) {
        // Has to come before the finish below, after which the pixels can no longer be read.
        status = cairo_surface_write_to_png_stream(surface, append_bytes, out);
    }
    // Makes the vector surfaces write their remaining bytes. Only then is out complete, and the
    // status read next also covers errors from that last writing.
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
        status = cairo_surface_status(surface);
    }
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        out->clear();
        return 1;
    }
    if (format == CHART_FORMAT_SVG) {
        // cairo draws labels as glyph outlines; the labels go in as text elements instead,
        // so they stay text for readers, search and copying.
        size_t end = out->rfind("</svg>");
        if (end == std::string::npos) {
            out->clear();
            return 1;
        }
        std::string labels = "<g id=\"labels\">\n";
        for (const ChartText &t : texts) {
            labels += svg_text(t);
        }
        labels += "</g>\n";
        out->insert(end, labels);
    }
    return 0;
}

} // namespace

extern "C" const ModuleHeader *tabrix_chart_draw_module() {
    // Static, so the returned pointer stays valid after the call. The header records the build
    // stamp and the table's size, and the functions after it must stay in the order of
    // ChartDrawModule's fields.
    static const ChartDrawModule table = {
        {TABRIX_BUILD_STAMP, sizeof(ChartDrawModule)}, draw_layout, draw, render};
    return &table.header;
}
