/*
 * Checks the chart geometry functions by comparing their results with hand-worked tables and with
 * properties swept over many inputs. Numbers come first: tick steps, value spans, pie shares and
 * label strides are tested on plain values. The layout tests then build a ChartLayoutInput through
 * one helper, run chart_layout and check that the returned boxes stay on the canvas and clear of
 * each other. The tests share no mutable state, so they can run in any order.
 */
#include "chart/chart_layout.h"

#include "engine/chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Stands for a missing value. It compares unequal even to itself, so an expected result can never
// be NaN here.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Divides the step by its power of ten and accepts a remainder of 1, 2 or 5; 0.5 becomes 5 / 1.
// The 1e-12 matters at exact powers of ten: a logarithm a hair too low would floor one power down
// and leave 10, which is refused.
bool NiceStep(double step) {
    double m = step / std::pow(10.0, std::floor(std::log10(step) + 1e-12));
    return std::fabs(m - 1) < 1e-9 || std::fabs(m - 2) < 1e-9 || std::fabs(m - 5) < 1e-9;
}

TEST(ChartTicks, NiceStepsCoverTheSpan) {
    // The step grows until the ticks fit the budget. For -3 .. 21, step 5 needs the seven ticks -5
    // .. 25, so a budget of 7 takes it, while a budget of 6 moves on to step 10 and the five ticks
    // -10 .. 30. A span of zero is widened (1000 gives 900 .. 1100), swapped ends are put in
    // order, and a NaN end gives the ticks of 0 .. 1.
    struct Case {
        double lo, hi;
        int max_ticks;
        double first, step;
        int count;
    } cases[] = {
        {0, 10, 6, 0, 2, 6},
        {-3, 21, 7, -5, 5, 7},
        {0, 100, 11, 0, 10, 11},
        {-3, 21, 6, -10, 10, 5},
        {0.1, 0.9, 5, 0, 0.5, 3},
        {3, 97, 5, 0, 50, 3},
        {1000, 1000, 5, 900, 50, 5},
        {0, 0, 5, 0, 0.5, 3},
        {-7, -7, 4, -8, 1, 3},
        {0, 1e-7, 3, 0, 5e-8, 3},
        {12345, 67890, 7, 10000, 10000, 7},
        {5, 1, 5, 1, 1, 5},
        {NaN, 3, 5, 0, 0.5, 3},
    };
    for (const Case &c : cases) {
        ChartTicks t = chart_nice_ticks(c.lo, c.hi, c.max_ticks);
        std::string at = std::to_string(c.lo) + " .. " + std::to_string(c.hi);
        // The tolerance scales with the step because the table runs from 5e-8 to 10000; a fixed
        // one would be too loose at one end or too strict at the other.
        EXPECT_NEAR(t.first, c.first, std::fabs(c.step) * 1e-9) << at;
        EXPECT_NEAR(t.step, c.step, std::fabs(c.step) * 1e-9) << at;
        EXPECT_EQ(t.count, c.count) << at;
    }
}

TEST(ChartTicks, EveryBudgetGivesNiceEnclosingTicks) {
    // Properties over many spans: the step is 1, 2 or 5 x 10^n, the ticks enclose the span
    // and never exceed the budget.
    for (double lo : {-1234.5, -1.0, 0.0, 0.003, 17.0, 99999.0}) {
        for (double span : {0.0001, 0.37, 1.0, 9.99, 250.0, 1e6}) {
            for (int budget = 2; budget <= 11; budget++) {
                double hi = lo + span;
                ChartTicks t = chart_nice_ticks(lo, hi, budget);
                // Fatal, unlike the checks after it, since those use the step for their slack and
                // for the last tick.
                ASSERT_TRUE(NiceStep(t.step)) << lo << " " << span << " " << budget;
                EXPECT_LE(t.count, budget) << lo << " " << span << " " << budget;
                // Rounding may put an end a hair inside, never by a visible amount.
                double slack = std::max(t.step * 1e-9, std::fabs(lo) * 1e-12);
                // The second part of the slack serves large offsets with tiny spans. At lo 99999
                // and span 0.0001 the step is near 1e-5, and a billionth of that is finer than
                // doubles can resolve there; 1e-12 of lo allows about 1e-7.
                EXPECT_LE(t.first, lo + slack) << lo << " " << span << " " << budget;
                EXPECT_GE(t.first + t.step * (t.count - 1), hi - slack);
            }
        }
    }
}

TEST(ChartTicks, StepAndBudget) {
    // A rough step is rounded up to the next 1, 2 or 5 x 10^n, and one already nice is kept. Zero
    // and negative steps fall back to 1.
    struct Case {
        double rough, step;
    } steps[] = {{0.7, 1},  {1, 1},       {1.01, 2},       {2, 2}, {3, 5},
                 {5.5, 10}, {1000, 1000}, {0.0031, 0.005}, {0, 1}, {-4, 1}};
    for (const Case &c : steps) {
        EXPECT_DOUBLE_EQ(chart_nice_step(c.rough), c.step) << c.rough;
    }
    // One tick per full spacing plus the one at the start: 300 / 30 + 1 = 11 and 100 / 30 + 1 = 4.
    // The result is at least 2, and a spacing of zero gives 11.
    EXPECT_EQ(chart_tick_budget(300, 30), 11);
    EXPECT_EQ(chart_tick_budget(100, 30), 4);
    EXPECT_EQ(chart_tick_budget(10, 30), 2);
    EXPECT_EQ(chart_tick_budget(100, 0), 11);
}

ChartData Data(int kind, std::vector<std::vector<double>> series) {
    ChartData d;
    d.kind = kind;
    for (auto &values : series) {
        ChartSeries s;
        s.values = values;
        d.series.push_back(s);
    }
    return d;
}

TEST(ChartSpans, ValuesAndZero) {
    // Line and scatter charts take zero in only when it is near compared with the spread: -100 ..
    // -80 reaches up to 0, but -100 .. -96 does not.
    struct Case {
        int kind;
        std::vector<std::vector<double>> series;
        double lo, hi;
    } cases[] = {
        {CHART_KIND_LINE, {{3, NaN, 8}, {5}}, 0, 8}, // zero is near: included
        {CHART_KIND_SCATTER, {{95, 100}}, 95, 100},  // zero is far: left out
        {CHART_KIND_LINE, {{-100, -96}}, -100, -96}, {CHART_KIND_LINE, {{-100, -80}}, -100, 0},
        {CHART_KIND_COLUMN, {{3, NaN, 8}}, 0, 8}, // bars start at zero
        {CHART_KIND_BAR, {{-4, -1}}, -4, 0},         {CHART_KIND_LINE, {{-2, 6}}, -2, 6},
        {CHART_KIND_LINE, {{NaN}, {}}, 0, 1}, // nothing to show
    };
    for (const Case &c : cases) {
        ChartSpan s = chart_value_span(Data(c.kind, c.series));
        EXPECT_DOUBLE_EQ(s.lo, c.lo);
        EXPECT_DOUBLE_EQ(s.hi, c.hi);
    }
    ChartData scatter = Data(CHART_KIND_SCATTER, {{1, 2}});
    scatter.xs = {NaN, -3, 12};
    ChartSpan x = chart_x_span(scatter);
    EXPECT_DOUBLE_EQ(x.lo, -3);
    EXPECT_DOUBLE_EQ(x.hi, 12);
}

TEST(ChartPie, SharesOfThePositiveValues) {
    // The positive values sum to 8, so 1 gives 0.125. Values that cannot be drawn keep their place
    // with share 0, so indexes still match the input.
    std::vector<double> s = chart_pie_shares({1, 3, NaN, -2, 0, 4});
    std::vector<double> want = {0.125, 0.375, 0, 0, 0, 0.5};
    ASSERT_EQ(s.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_DOUBLE_EQ(s[i], want[i]) << i;
    }
    // With no positive value the sum is zero; the shares must be 0, not the NaN of a division by
    // it.
    for (double v : chart_pie_shares({-1, 0, NaN})) {
        EXPECT_EQ(v, 0);
    }
    EXPECT_TRUE(chart_pie_shares({}).empty());
}

TEST(ChartLabels, StrideKeepsLabelsApart) {
    // The stride is the fewest slots that hold a label and its gap: 35 pixels need two slots of 20
    // or four of 10. It is capped at the label count, and a slot of zero gives 1.
    struct Case {
        int count;
        double slot, label, gap;
        int stride;
    } cases[] = {
        {12, 50, 30, 5, 1}, {12, 20, 30, 5, 2}, {12, 10, 30, 5, 4},
        {5, 1, 300, 5, 5},  {1, 1, 300, 5, 1},  {10, 0, 30, 5, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(chart_label_stride(c.count, c.slot, c.label, c.gap), c.stride)
            << c.count << " " << c.slot;
    }
}

// Label widths are multiples of the font size, so they grow with the canvas as real text would.
// Titles are left for the caller to set.
ChartLayoutInput Input(double w, double h, int kind, int entries) {
    ChartLayoutInput in;
    in.width = w;
    in.height = h;
    in.font = chart_font_size(w, h);
    in.kind = kind;
    in.legend = true;
    in.legend_entries = entries;
    in.legend_label_width = 6 * in.font;
    in.value_label_width = 3 * in.font;
    in.category_label_width = 4 * in.font;
    return in;
}

bool Inside(const ChartRect &inner, double w, double h) {
    return inner.x >= 0 && inner.y >= 0 && inner.x + inner.w <= w && inner.y + inner.h <= h;
}

// Boxes that share only an edge count as apart.
bool Apart(const ChartRect &a, const ChartRect &b) {
    return a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
}

TEST(ChartLayoutBoxes, LegendGoesWhereThereIsRoom) {
    struct Case {
        double w, h;
        int kind, entries;
        int legend;
    } cases[] = {
        {800, 500, CHART_KIND_LINE, 3, CHART_LEGEND_RIGHT},
        {300, 200, CHART_KIND_COLUMN, 2, CHART_LEGEND_RIGHT},
        {200, 400, CHART_KIND_LINE, 3, CHART_LEGEND_BOTTOM},  // narrow: below
        {800, 500, CHART_KIND_LINE, 20, CHART_LEGEND_BOTTOM}, // too tall a column
        {300, 120, CHART_KIND_LINE, 40, CHART_LEGEND_NONE},   // no room anywhere
        {800, 500, CHART_KIND_PIE, 5, CHART_LEGEND_RIGHT},
        {1920, 1080, CHART_KIND_BAR, 10, CHART_LEGEND_RIGHT},
    };
    for (const Case &c : cases) {
        ChartLayoutInput in = Input(c.w, c.h, c.kind, c.entries);
        in.title = in.x_title = in.y_title = true;
        ChartLayout l = chart_layout(in);
        std::string at = std::to_string(int(c.w)) + "x" + std::to_string(int(c.h));
        EXPECT_EQ(l.legend_pos, c.legend) << at;
        EXPECT_TRUE(Inside(l.plot, c.w, c.h)) << at;
        EXPECT_GT(l.plot.w, 0.3 * c.w) << at;
        EXPECT_GT(l.plot.h, 0.25 * c.h) << at;
        EXPECT_TRUE(Apart(l.plot, l.title)) << at;
        if (c.legend != CHART_LEGEND_NONE) {
            EXPECT_TRUE(Inside(l.legend, c.w, c.h)) << at;
            EXPECT_TRUE(Apart(l.plot, l.legend)) << at;
            // Division rounded up: 20 entries in 3 columns would make 7 rows. It stays inside the
            // branch because the column count is the divisor.
            int rows = (c.entries + l.legend_columns - 1) / l.legend_columns;
            EXPECT_DOUBLE_EQ(l.legend.h, rows * l.legend_entry_height) << at;
        }
        // Whole pixels, so that axis lines land on exact pixel columns and rows.
        for (double v : {l.plot.x, l.plot.y, l.plot.w, l.plot.h}) {
            EXPECT_EQ(v, std::round(v)) << at;
        }
        if (c.kind == CHART_KIND_PIE) {
            EXPECT_LE(l.pie_cx + l.pie_r, l.plot.x + l.plot.w + 0.5) << at;
            EXPECT_LE(l.pie_cy + l.pie_r, l.plot.y + l.plot.h + 0.5) << at;
            EXPECT_GT(l.pie_r, 0.25 * std::min(c.w, c.h)) << at;
        } else {
            // The value labels fit left of the plot, after the y title.
            EXPECT_GE(l.plot.x, in.font + in.value_label_width) << at;
            EXPECT_TRUE(Apart(l.plot, l.x_title)) << at;
        }
    }
}

TEST(ChartLayoutBoxes, TitlesAndLegendTakeTheirRoomFromThePlot) {
    // The two inputs differ only in their flags, so each edge of the plot that moves inward shows
    // one item taking its room: title at the top, y title left, legend right, x title below.
    ChartLayoutInput bare = Input(640, 400, CHART_KIND_LINE, 2);
    bare.legend = false;
    ChartLayout plain = chart_layout(bare);
    ChartLayoutInput full = bare;
    full.title = full.x_title = full.y_title = full.legend = true;
    ChartLayout busy = chart_layout(full);
    EXPECT_GT(busy.plot.y, plain.plot.y);
    EXPECT_GT(busy.plot.x, plain.plot.x);
    EXPECT_LT(busy.plot.x + busy.plot.w, plain.plot.x + plain.plot.w);
    EXPECT_LT(busy.plot.y + busy.plot.h, plain.plot.y + plain.plot.h);
    EXPECT_EQ(plain.legend_pos, CHART_LEGEND_NONE);
    // Font sizes stay readable at the smallest size and modest at full screen.
    EXPECT_DOUBLE_EQ(chart_font_size(300, 200), 9);
    EXPECT_DOUBLE_EQ(chart_font_size(1920, 1080), 16);
}

TEST(ChartLayoutBoxes, MapIsLinear) {
    EXPECT_DOUBLE_EQ(chart_map(5, 0, 10, 100, 200), 150);
    // The output range may run backwards, as for a y axis whose pixels grow downwards.
    EXPECT_DOUBLE_EQ(chart_map(0, 0, 10, 300, 100), 300);
    EXPECT_DOUBLE_EQ(chart_map(-5, -10, 10, 0, 100), 25);
    // An empty input range gives the start of the output range instead of dividing by zero.
    EXPECT_DOUBLE_EQ(chart_map(3, 2, 2, 7, 9), 7);
}

} // namespace
