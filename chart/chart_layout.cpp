/*
 * Turns chart sizes and values into geometry, keeping no state between calls. A value or x span
 * can be passed to chart_nice_ticks, which rounds it outwards to round numbers, and chart_map then
 * places values along the resulting axis. chart_layout starts from the full box less a margin and
 * moves its four edges inwards as the title, legend, axis titles and labels take their room; what
 * remains is the plot. The order of those steps therefore decides which part lies outside which.
 */
#include "chart/chart_layout.h"

#include "engine/chart.h"

#include <algorithm>
#include <cmath>

namespace {

// Space around everything and between a label and its axis, in text sizes.
const double MARGIN = 0.8;
const double GAP = 0.4;
// Line heights in text sizes: at font 10 a title takes 15 pixels, a label row 14 and a legend
// entry 15.
const double TITLE_LINE = 1.5;
const double LABEL_LINE = 1.4;
const double LEGEND_LINE = 1.5;

void widen(ChartSpan *span, double v) {
    span->lo = std::min(span->lo, v);
    span->hi = std::max(span->hi, v);
}

// Widens span (or starts it, while *any is false) by every finite value.
void widen_by(ChartSpan *span, bool *any, const std::vector<double> &values) {
    for (double v : values) {
        if (!std::isfinite(v)) {
            continue;
        }
        if (!*any) {
            // The first finite value replaces both ends, so the default 0 ... 1 of a new ChartSpan
            // does not leak into the result.
            span->lo = span->hi = v;
            *any = true;
        }
        widen(span, v);
    }
}

double whole(double v) {
    return std::round(v);
}

} // namespace

// Splits rough into a power of ten and a residual of about 1 to 10, then rounds the residual up to
// 1, 2, 5 or 10. For 18.4 that is 10 and 1.84, giving 20; for 0.03 it is 0.01 and 3, giving 0.05.
double chart_nice_step(double rough) {
    // Written as !(rough > 0) so that NaN lands here too, before log10 sees it.
    if (!(rough > 0) || !std::isfinite(rough)) {
        return 1;
    }
    double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double residual = rough / magnitude;
    // Guard against log10 rounding (for example 1000 giving 2.9999999).
    const double eps = 1e-9;
    double nice = residual <= 1 + eps ? 1 : residual <= 2 + eps ? 2 : residual <= 5 + eps ? 5 : 10;
    return nice * magnitude;
}

ChartTicks chart_nice_ticks(double lo, double hi, int max_ticks) {
    ChartTicks t;
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = 0;
        hi = 1;
    }
    if (lo > hi) {
        std::swap(lo, hi);
    }
    if (lo == hi) {
        // A single value sits inside a span a tenth of it wide; zero gets 0 ... 1.
        double pad = std::fabs(lo) * 0.1;
        lo = lo == 0 ? 0 : lo - pad;
        hi = hi == 0 ? 1 : hi + pad;
    }
    // The division below is by max_ticks - 1, the number of gaps between ticks, which must not be
    // zero.
    max_ticks = std::max(max_ticks, 2);
    double step = chart_nice_step((hi - lo) / (max_ticks - 1));
    // The 1e-9 keeps an end that already lies on a tick from being pushed one step further by
    // rounding error. From 0 to 97 with 6 ticks, the rough step 19.4 becomes 20 and the ticks run
    // from 0 to 100.
    double first = std::floor(lo / step + 1e-9) * step;
    double last = std::ceil(hi / step - 1e-9) * step;
    int count = static_cast<int>(std::lround((last - first) / step)) + 1;
    // Rounding both ends outwards can need one tick more than the budget: a larger step then.
    while (count > max_ticks) {
        step = chart_nice_step(step * 1.5);
        first = std::floor(lo / step + 1e-9) * step;
        last = std::ceil(hi / step - 1e-9) * step;
        count = static_cast<int>(std::lround((last - first) / step)) + 1;
    }
    if (std::fabs(first) < step * 1e-6) {
        first = 0;
    }
    t.first = first;
    t.step = step;
    t.count = std::max(count, 2);
    return t;
}

int chart_tick_budget(double length, double extent) {
    if (!(extent > 0)) {
        return 11;
    }
    // The + 1 is there because n ticks have n - 1 gaps: 300 pixels at 40 each hold 7 gaps, so 8
    // ticks.
    int n = static_cast<int>(length / extent) + 1;
    return std::clamp(n, 2, 11);
}

ChartSpan chart_value_span(const ChartData &data) {
    ChartSpan span;
    bool any = false;
    for (const ChartSeries &s : data.series) {
        widen_by(&span, &any, s.values);
    }
    if (!any) {
        return ChartSpan();
    }
    // Bars always grow from zero; other values reach to zero when they lie so far from
    // each other that zero is near anyway (within a sixth of the largest's size).
    bool bars = data.kind == CHART_KIND_COLUMN || data.kind == CHART_KIND_BAR;
    // Values from 50 to 100 reach down to 0, as 50 is below 83.3, while 90 to 100 keep their own
    // span so that their differences stay visible. The second test mirrors this for negative
    // values.
    if (bars || (span.lo > 0 && span.lo <= span.hi * 5 / 6) ||
        (span.hi < 0 && span.hi >= span.lo * 5 / 6)) {
        widen(&span, 0);
    }
    return span;
}

// Unlike the value span, this is not pulled towards zero. A single x gives lo == hi, which
// chart_nice_ticks and chart_map both accept.
ChartSpan chart_x_span(const ChartData &data) {
    ChartSpan span;
    bool any = false;
    widen_by(&span, &any, data.xs);
    return any ? span : ChartSpan();
}

double chart_font_size(double width, double height) {
    // The size follows the shorter side between 252 and 448 pixels and stays at 9 or 16 outside
    // that range.
    return std::clamp(std::min(width, height) / 28.0, 9.0, 16.0);
}

ChartLayout chart_layout(const ChartLayoutInput &in) {
    ChartLayout l;
    const double f = in.font;
    const double m = whole(f * MARGIN);
    double top = m;
    double bottom = in.height - m;
    double left = m;
    double right = in.width - m;
    if (in.title) {
        l.title = {0, top, in.width, whole(f * TITLE_LINE)};
        top += l.title.h + whole(f * GAP);
    }

    if (in.legend && in.legend_entries > 0) {
        l.legend_entry_width = whole(f + f * GAP + in.legend_label_width + f);
        l.legend_entry_height = whole(f * LEGEND_LINE);
        double right_width = l.legend_entry_width + m;
        double column_height = l.legend_entry_height * in.legend_entries;
        // The legend goes right if the rest of the width is at least 55 % of the chart and 120
        // pixels, and its entries fit in one column. At font 10 with 60 pixel labels an entry is
        // 84 wide and takes 92 with its margin: a 400 pixel chart keeps 308 and passes, a 200
        // pixel one keeps 108 and goes on to the rows below.
        if (in.width - right_width >= std::max(0.55 * in.width, 120.0) &&
            column_height <= bottom - top) {
            l.legend_pos = CHART_LEGEND_RIGHT;
            l.legend_columns = 1;
            double y = whole(top + (bottom - top - column_height) / 2);
            l.legend = {whole(right - l.legend_entry_width), y, l.legend_entry_width,
                        column_height};
            right = l.legend.x - m;
        } else {
            int columns = std::max(1, static_cast<int>((right - left) / l.legend_entry_width));
            columns = std::min(columns, in.legend_entries);
            // Division rounded up: 5 entries in 2 columns need 3 rows.
            int rows = (in.legend_entries + columns - 1) / columns;
            double h = rows * l.legend_entry_height;
            // Rows taller than 30 % of the chart are dropped; legend_pos then stays
            // CHART_LEGEND_NONE and the plot keeps the room.
            if (h <= 0.3 * in.height) {
                l.legend_pos = CHART_LEGEND_BOTTOM;
                l.legend_columns = columns;
                double w = columns * l.legend_entry_width;
                l.legend = {whole((in.width - w) / 2), whole(bottom - h), w, h};
                bottom = l.legend.y - whole(f * GAP);
            }
        }
    }

    // A pie has no axes, so it returns before any room is taken for axis titles and labels, and
    // those boxes stay empty.
    if (in.kind == CHART_KIND_PIE) {
        l.plot = {left, top, std::max(1.0, right - left), std::max(1.0, bottom - top)};
        l.pie_cx = l.plot.x + l.plot.w / 2;
        l.pie_cy = l.plot.y + l.plot.h / 2;
        l.pie_r = std::max(1.0, std::floor(std::min(l.plot.w, l.plot.h) / 2));
        return l;
    }

    if (in.x_title) {
        double h = whole(f * LABEL_LINE);
        l.x_title = {0, bottom - h, in.width, h};
        bottom -= h;
    }
    if (in.y_title) {
        double w = whole(f * LABEL_LINE);
        // The height is filled in at the end, once the plot box beside it is known.
        l.y_title = {left, top, w, 0};
        left += w;
    }
    // Labels below the plot: categories, or the values of horizontal bars.
    bottom -= whole(f * LABEL_LINE);
    // Horizontal bars have their categories on the left and their values below, the reverse of the
    // other kinds.
    const double side_labels =
        in.kind == CHART_KIND_BAR ? in.category_label_width : in.value_label_width;
    left += whole(side_labels + f * GAP);
    // Half a label of room on the right for the last label centred on the plot's edge.
    right -= whole(
        in.kind == CHART_KIND_BAR || in.kind == CHART_KIND_SCATTER ? in.value_label_width / 2 : 0);
    // At least one pixel each way, so a chart too small for its labels still gets a plot box of
    // positive size.
    l.plot = {whole(left), whole(top), std::max(1.0, whole(right - left)),
              std::max(1.0, whole(bottom - top))};
    l.y_title.y = l.plot.y;
    l.y_title.h = l.plot.h;
    return l;
}

// p0 may be larger than p1, which suits y growing downwards: 25 of 0 ... 100 onto 200 ... 0 gives
// 150. Values outside the span are not clamped and land outside p0 ... p1.
double chart_map(double v, double lo, double hi, double p0, double p1) {
    if (hi == lo) {
        return p0;
    }
    return p0 + (v - lo) / (hi - lo) * (p1 - p0);
}

std::vector<double> chart_pie_shares(const std::vector<double> &values) {
    std::vector<double> shares(values.size(), 0.0);
    double sum = 0;
    for (double v : values) {
        if (std::isfinite(v) && v > 0) {
            sum += v;
        }
    }
    // Finite values can still add up to infinity; the shares then stay 0 as well.
    if (!(sum > 0) || !std::isfinite(sum)) {
        return shares;
    }
    for (size_t i = 0; i < values.size(); i++) {
        // Skipped values keep their place with share 0, so indexes match the input: 3, -1, 1 gives
        // 0.75, 0, 0.25.
        if (std::isfinite(values[i]) && values[i] > 0) {
            shares[i] = values[i] / sum;
        }
    }
    return shares;
}

int chart_label_stride(int count, double slot, double label, double gap) {
    if (count <= 1 || !(slot > 0)) {
        return 1;
    }
    // Labels 45 wide with a gap of 5 in slots of 20 need 2.5 slots, so every third is shown. The
    // early return for count <= 1 also keeps the clamp's bounds in order.
    int stride = static_cast<int>(std::ceil((label + gap) / slot));
    return std::clamp(stride, 1, count);
}
