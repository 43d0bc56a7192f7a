// Chart layout: where a chart's parts go, as pure functions of sizes and numbers. Tick
// values in 1, 2 and 5 x 10^n steps, the value spans the axes cover, the boxes of the
// title, plot, axis titles and legend, pie shares and the stride of crowded labels.
// Nothing here draws; the drawing module measures texts and asks this one where to put them.
#pragma once

#include <vector>

struct ChartData;

// Ticks first, first + step, ... (count of them); first and the last tick enclose the
// span they were made for.
struct ChartTicks {
    double first = 0;
    double step = 1;
    int count = 0;
};

struct ChartSpan {
    double lo = 0;
    double hi = 1;
};

// Axis-aligned box in pixels; the layout's boxes have whole-pixel corners.
struct ChartRect {
    double x = 0, y = 0, w = 0, h = 0;
};

enum {
    CHART_LEGEND_NONE = 0,
    CHART_LEGEND_RIGHT = 1,
    CHART_LEGEND_BOTTOM = 2,
};

// What the layout needs to know of one chart; widths are of the widest text of each kind,
// in pixels at font size `font`.
struct ChartLayoutInput {
    double width = 0, height = 0;
    double font = 10; // text size in pixels
    int kind = 0;
    bool title = false, x_title = false, y_title = false, legend = false;
    int legend_entries = 0;
    double legend_label_width = 0;
    double value_label_width = 0;    // tick labels of the value axis (left, or below for bars)
    double category_label_width = 0; // category labels (left of the plot for bars)
};

struct ChartLayout {
    ChartRect title, plot, legend, x_title, y_title;
    int legend_pos = CHART_LEGEND_NONE;
    int legend_columns = 1; // entries per legend row (one column when on the right)
    double legend_entry_width = 0, legend_entry_height = 0;
    double pie_cx = 0, pie_cy = 0, pie_r = 0; // pie charts: the disc inside the plot box
};

// The smallest of 1, 2, 5 x 10^n (n any integer) that is at least rough; 1 for a rough
// that is not positive and finite.
double chart_nice_step(double rough);
// Ticks with a nice step covering [lo, hi] in at most max_ticks ticks (at least 2). An
// empty span (lo == hi) is widened around its value first. Values within a millionth of a
// step of zero are zero. Returns the ticks.
ChartTicks chart_nice_ticks(double lo, double hi, int max_ticks);
// How many ticks fit along length pixels when each label needs extent pixels (2 ... 11).
int chart_tick_budget(double length, double extent);

// The span the value axis covers: all values of every series; column and bar charts
// always reach 0, other kinds when the smallest value (in size) is at most five sixths of
// the largest; an empty chart gets 0 ... 1.
ChartSpan chart_value_span(const ChartData &data);
// The span of a scatter chart's x values (0 ... 1 when it has none).
ChartSpan chart_x_span(const ChartData &data);

// Text size for a chart of that many pixels: readable at 300 x 200, not huge full screen.
double chart_font_size(double width, double height);
// Lays the chart's boxes out (see ChartLayout). Legend: on the right while the plot keeps
// most of the width, else in rows below the plot, else (too little room) left out.
ChartLayout chart_layout(const ChartLayoutInput &in);

// v mapped linearly from [lo, hi] onto [p0, p1] (p0 for an empty span).
double chart_map(double v, double lo, double hi, double p0, double p1);
// Each positive value's share of the sum of the positive values (others 0); all 0 when no
// value is positive. Shares of positive values sum to 1.
std::vector<double> chart_pie_shares(const std::vector<double> &values);
// Show every stride-th of count labels (stride >= 1) so that labels of width label, one
// per slot of width slot, keep a gap of at least gap between them.
int chart_label_stride(int count, double slot, double label, double gap);
