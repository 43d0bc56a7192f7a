// One chart drawn whole (its cells read, laid out and painted on a 1200 x 600 pixel surface)
// for blocks of 1,000 to 100,000 rows of two series, by kind: the cost of one redraw of a
// chart window, against clearing the same surface once.
#include <benchmark/benchmark.h>

#include "chart/chart_draw.h"
#include "engine/chart.h"
#include "engine/sheet.h"

#include <cmath>
#include <string>

namespace {

const int W = 1200, H = 600;

Sheet *wave_sheet(int rows) {
    Sheet *sheet = sheet_new();
    sheet_set_cell(sheet, 1, 1, "x");
    sheet_set_cell(sheet, 1, 2, "sine");
    sheet_set_cell(sheet, 1, 3, "cosine");
    for (int r = 2; r <= rows + 1; r++) {
        sheet_set_cell(sheet, r, 1, std::to_string(r).c_str());
        sheet_set_cell(sheet, r, 2, std::to_string(std::sin(r / 500.0)).c_str());
        sheet_set_cell(sheet, r, 3, std::to_string(std::cos(r / 700.0)).c_str());
    }
    return sheet;
}

void draw_chart(benchmark::State &state, int kind) {
    const int rows = static_cast<int>(state.range(0));
    SheetPtr sheet(wave_sheet(rows));
    Chart *chart = chart_new(kind, 1, kind == CHART_KIND_SCATTER ? 1 : 2, rows + 1,
                             kind == CHART_KIND_SCATTER ? 3 : 2);
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t *cr = cairo_create(surface);
    for (auto _ : state) {
        ChartData data;
        chart_data_read(chart, sheet.get(), &data);
        chart_draw(cr, *chart, data, W, H, nullptr);
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    chart_free(chart);
}

void BM_ChartLine(benchmark::State &state) {
    draw_chart(state, CHART_KIND_LINE);
}
void BM_ChartColumn(benchmark::State &state) {
    draw_chart(state, CHART_KIND_COLUMN);
}
void BM_ChartScatter(benchmark::State &state) {
    draw_chart(state, CHART_KIND_SCATTER);
}

// The reference: painting the whole surface white once.
void BM_ClearSurface(benchmark::State &state) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t *cr = cairo_create(surface);
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace

BENCHMARK(BM_ClearSurface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartLine)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartColumn)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartScatter)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
