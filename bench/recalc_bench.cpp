// Recalculating a sheet of chained formulas in its two passes. The time per formula
// should stay flat as the chain grows (recalculation is linear in the formulas).
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>

#include "engine/book.h"
#include "engine/sheet.h"

namespace {

// Column 1 holds a number in row 1 and "=r[-1]c+1" below it; column 2 holds a
// chain running the other way (each row reads the row below), so pass 0 settles
// the first and pass 1 the second.
void BM_RecalcChains(benchmark::State &state) {
    std::setlocale(LC_ALL, "C");
    const int rows = static_cast<int>(state.range(0));
    SheetPtr sheet(sheet_new());
    sheet_set_cell(sheet.get(), 1, 1, "1");
    sheet_set_cell(sheet.get(), rows, 2, "1");
    for (int row = 2; row <= rows; row++) {
        sheet_set_cell(sheet.get(), row, 1, "=r[-1]c+1");
        sheet_set_cell(sheet.get(), rows + 1 - row, 2, "=r[1]c+1");
    }
    for (auto _ : state) {
        // Changing the seeds makes every formula change value in each run.
        sheet_set_cell(sheet.get(), 1, 1, (state.iterations() & 1) ? "2" : "3");
        int changed0 = 0;
        int changed1 = 0;
        sheet_recalc(sheet.get(), &changed0, 0);
        sheet_recalc(sheet.get(), &changed1, 1);
        benchmark::DoNotOptimize(changed0 + changed1);
    }
    const Cell *last = sheet_get_cell(sheet.get(), rows, 1);
    if (last == nullptr || last->type != CELL_TYPE_FORMULA_LIVE) {
        state.SkipWithError("chain did not evaluate");
    }
    state.SetItemsProcessed(state.iterations() * 2 * (rows - 1));
    state.counters["formulas"] = 2.0 * (rows - 1);
}
BENCHMARK(BM_RecalcChains)->Arg(10000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
