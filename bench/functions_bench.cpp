// Range functions over the whole sheet against the same functions over a range that
// holds exactly the same cells (the reference run): the cost must follow the cells
// that exist, not the size of the region.
#include <benchmark/benchmark.h>

#include <clocale>
#include <string>

#include "engine/cell.h"
#include "engine/formula.h"
#include "engine/sheet.h"

namespace {

// n numbers in column 1, rows 1 ... n; the formula stands far to the right.
SheetPtr make_sheet(int n) {
    SheetPtr sheet(sheet_new());
    for (int row = 1; row <= n; row++) {
        sheet_set_cell(sheet.get(), row, 1, std::to_string(row % 97).c_str());
    }
    return sheet;
}

void evaluate_loop(benchmark::State &state, const char *function, bool whole_sheet) {
    std::setlocale(LC_ALL, "C");
    const int n = static_cast<int>(state.range(0));
    SheetPtr sheet = make_sheet(n);
    const std::string range =
        whole_sheet ? "r1c1:r1000000000c1000000000" : "r1c1:r" + std::to_string(n) + "c1";
    const std::string text = std::string("=") + function + "(" + range + ")";
    Cell cell{};
    for (auto _ : state) {
        FormulaResult r = formula_evaluate(sheet.get(), 1, 5, text.c_str(), &cell);
        benchmark::DoNotOptimize(r);
    }
    if (cell.type == CELL_TYPE_FORMULA_ERROR) {
        state.SkipWithError("formula failed");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_SumExactRange(benchmark::State &state) {
    evaluate_loop(state, "sum", false);
}
void BM_SumWholeSheet(benchmark::State &state) {
    evaluate_loop(state, "sum", true);
}
void BM_MedianExactRange(benchmark::State &state) {
    evaluate_loop(state, "median", false);
}
void BM_MedianWholeSheet(benchmark::State &state) {
    evaluate_loop(state, "median", true);
}
void BM_CountblankWholeSheet(benchmark::State &state) {
    evaluate_loop(state, "countblank", true);
}

BENCHMARK(BM_SumExactRange)->Arg(1000)->Arg(100000);
BENCHMARK(BM_SumWholeSheet)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MedianExactRange)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MedianWholeSheet)->Arg(1000)->Arg(100000);
BENCHMARK(BM_CountblankWholeSheet)->Arg(1000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
