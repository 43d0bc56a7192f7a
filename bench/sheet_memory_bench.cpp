// Memory of a sheet of 1,000,000 number cells typed as text of up to 8 characters, plain
// or all with the same formatting, set one by one or loaded in rows as the file readers
// load them, reported as bytes per cell from the growth of the process's peak resident size.
// Freed memory stays with the process (allocator arenas, node slabs), so only the first
// benchmark of a process measures honestly: run one at a time with --benchmark_filter.
#include "engine/sheet.h"
#include "engine/sheet_fill.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

// Peak resident set size in bytes (VmHWM).
double PeakRss() {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) {
        return 0;
    }
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kb = std::atof(line + 6);
        }
    }
    std::fclose(f);
    return kb * 1024;
}

// Resets the peak to the current resident size, so that each run measures only itself.
void ResetPeakRss() {
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (f != nullptr) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Formatting every cell of the styled sheet shares: bold, with a unit after the number.
void Style(Cell *cell) {
    CellPrefs p = *cell_prefs(cell);
    p.bold_text = 1;
    p.text_suffix = const_cast<char *>(" kg");
    cell_prefs_set(cell, &p);
}

// Fills rows x cols cells, one by one as typing does or in rows as the file readers do
// (loaded), and reports the peak's growth per cell.
void FillSheet(benchmark::State &state, int rows, int cols, bool styled = false,
               bool loaded = false) {
    for (auto _ : state) {
        ResetPeakRss();
        double before = PeakRss();
        SheetPtr s(sheet_new());
        SheetFill fill = sheet_fill_start(s.get());
        char text[16];
        long n = 0;
        for (int r = 1; r <= rows; r++) {
            for (int c = 1; c <= cols; c++) {
                const int length =
                    std::snprintf(text, sizeof text, "%ld.%02d", 10000 + n % 90000, c % 100);
                Cell *cell = loaded
                                 ? sheet_fill_cell(&fill, r, c, text, static_cast<size_t>(length))
                                 : sheet_set_cell(s.get(), r, c, text);
                if (cell == nullptr) {
                    state.SkipWithError("out of memory");
                    return;
                }
                if (styled) {
                    Style(cell);
                }
                n++;
            }
        }
        sheet_fill_finish(&fill);
        double after = PeakRss();
        state.counters["bytes_per_cell"] = (after - before) / static_cast<double>(n);
        state.counters["cells"] = static_cast<double>(n);
    }
}

void BM_SheetSquare(benchmark::State &state) {
    FillSheet(state, 1000, 1000);
}
void BM_SheetOneColumn(benchmark::State &state) {
    FillSheet(state, 1000000, 1);
}
void BM_SheetSquareStyled(benchmark::State &state) {
    FillSheet(state, 1000, 1000, true);
}
void BM_SheetLoadedFiveColumns(benchmark::State &state) {
    FillSheet(state, 200000, 5, false, true);
}

BENCHMARK(BM_SheetSquare)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetOneColumn)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetSquareStyled)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetLoadedFiveColumns)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
