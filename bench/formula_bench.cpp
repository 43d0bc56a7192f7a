// Formula evaluation speed on existing cells, against the bare cell lookups the
// same formula has to make (the reference run).
#include <benchmark/benchmark.h>

#include <clocale>

#include "engine/cell.h"
#include "engine/formula.h"
#include "engine/sheet.h"

namespace {

// A sheet whose first 10 rows hold numbers in columns 1 and 2.
SheetPtr make_sheet() {
    // Column 1 adds up to 15 over the ten rows; the formulas below rely on these cells being
    // there.
    SheetPtr sheet(sheet_new());
    for (int row = 1; row <= 10; row++) {
        sheet_set_cell(sheet.get(), row, 1, "1.5");
        sheet_set_cell(sheet.get(), row, 2, "2");
    }
    return sheet;
}

// The text goes in whole on every pass, so reading the formula is timed along with computing it.
// The locale is set before the sheet is filled, fixing '.' as the decimal point for "1.5".
void evaluate_loop(benchmark::State &state, const char *text, int row, int col) {
    std::setlocale(LC_ALL, "C");
    SheetPtr sheet = make_sheet();
    Cell *cell = sheet_make_cell(sheet.get(), row, col);
    for (auto _ : state) {
        FormulaResult r = formula_evaluate(sheet.get(), row, col, text, cell);
        benchmark::DoNotOptimize(r);
    }
    // Looked at once after the loop, which keeps the check out of the timing.
    if (cell->type == CELL_TYPE_FORMULA_ERROR) {
        state.SkipWithError("formula failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CellLookups(benchmark::State &state) {
    SheetPtr sheet = make_sheet();
    for (auto _ : state) {
        // These are the two cells BM_Neighbours refers to from row 2, column 2. make_sheet fills
        // both, so the pointers are used without a null test.
        const Cell *a = sheet_get_cell(sheet.get(), 1, 2);
        const Cell *b = sheet_get_cell(sheet.get(), 2, 1);
        benchmark::DoNotOptimize(a->value + b->value);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Neighbours(benchmark::State &state) {
    // Seen from r2c2 this adds r1c2 and r2c1: 2 + 1.5 = 3.5.
    evaluate_loop(state, "=r[-1]c+rc[-1]", 2, 2);
}

void BM_SumOfTen(benchmark::State &state) {
    // Row 11, column 3 lies outside the summed range, so the formula does not refer to itself.
    evaluate_loop(state, "=sum(r1c1:r10c1)", 11, 3);
}

void BM_Arithmetic(benchmark::State &state) {
    evaluate_loop(state, "=(1+2)*3-4/5^2<>1", 11, 3);
}

} // namespace

BENCHMARK(BM_CellLookups);
BENCHMARK(BM_Neighbours);
BENCHMARK(BM_SumOfTen);
BENCHMARK(BM_Arithmetic);
BENCHMARK_MAIN();
