// Row insertion and deletion on a large sheet against one walk of the same used rows
// (the reference), and clear/paste over whole columns and rows against one
// rectangle walk of the same cells.
#include <benchmark/benchmark.h>

#include "engine/range_ops.h"
#include "engine/sheet.h"

namespace {

const int ROWS = 1000000;

SheetPtr tall_sheet() {
    SheetPtr sheet(sheet_new());
    for (int row = 1; row <= ROWS; row++) {
        sheet_set_cell(sheet.get(), row, 1, "1");
    }
    return sheet;
}

void BM_RowsWalk(benchmark::State &state) {
    SheetPtr sheet = tall_sheet();
    for (auto _ : state) {
        long n = 0;
        for (int r = sheet_used_row_from(sheet.get(), 0); r >= 0;
             r = sheet_used_row_from(sheet.get(), r + 1)) {
            n++;
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_RowsWalk)->Unit(benchmark::kMillisecond);

// One insertion of a row at row 1 and the deletion that takes it back: two passes over
// the keys after the position.
void BM_InsertDeleteRow1(benchmark::State &state) {
    SheetPtr sheet = tall_sheet();
    for (auto _ : state) {
        sheet_insert_rows(sheet.get(), 1, 1);
        sheet_delete_rows(sheet.get(), 1, 1);
    }
    if (sheet_get_cell(sheet.get(), ROWS, 1) == nullptr) {
        state.SkipWithError("rows moved");
    }
}
BENCHMARK(BM_InsertDeleteRow1)->Unit(benchmark::kMillisecond);

void BM_InsertDeleteColumn1(benchmark::State &state) {
    SheetPtr sheet = tall_sheet();
    for (auto _ : state) {
        sheet_insert_columns(sheet.get(), 1, 1);
        sheet_delete_columns(sheet.get(), 1, 1);
    }
}
BENCHMARK(BM_InsertDeleteColumn1)->Unit(benchmark::kMillisecond);

// One row of 1,000,000 cells made from its last column to its first, each new cell
// before all others of the row.
void BM_WideRowRightToLeft(benchmark::State &state) {
    for (auto _ : state) {
        SheetPtr sheet(sheet_new());
        for (int col = 1000000; col >= 1; col--) {
            sheet_make_cell(sheet.get(), 1, col);
        }
        state.PauseTiming();
        sheet.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WideRowRightToLeft)->Unit(benchmark::kMillisecond)->Iterations(3);

int visit_cell(Sheet *, Cell *, int, int, void *ud) {
    ++*static_cast<long *>(ud);
    return 0;
}

// 100,000 cells in column 2 of three, or in row 2 across 100,000 columns.
SheetPtr block_sheet(bool column) {
    SheetPtr sheet(sheet_new());
    for (int i = 1; i <= 100000; i++) {
        for (int k = 1; k <= 3; k++) {
            if (column) {
                sheet_set_cell(sheet.get(), i, k, "2");
            } else {
                sheet_set_cell(sheet.get(), k, i, "2");
            }
        }
    }
    return sheet;
}

void BM_WalkWholeColumn(benchmark::State &state) {
    SheetPtr sheet = block_sheet(true);
    for (auto _ : state) {
        long n = 0;
        sheet_scan(sheet.get(), 0, 2, 0, 1, visit_cell, &n);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_WalkWholeColumn)->Unit(benchmark::kMillisecond);

// Pasting a whole-column copy back clears all 1,000,000,001 positions of the column
// and rewrites its 100,000 cells.
void BM_ClearPasteWholeColumn(benchmark::State &state) {
    SheetPtr sheet = block_sheet(true);
    SheetPtr copy(range_copy(sheet.get(), 0, 2, 0, 1));
    for (auto _ : state) {
        range_paste(sheet.get(), copy.get(), 0, 2, RANGE_MAX_COUNT, 1, RANGE_MAX_COUNT, 1,
                    RANGE_MODE_ALL);
    }
}
BENCHMARK(BM_ClearPasteWholeColumn)->Unit(benchmark::kMillisecond);

void BM_WalkWholeRow(benchmark::State &state) {
    SheetPtr sheet = block_sheet(false);
    for (auto _ : state) {
        long n = 0;
        sheet_scan(sheet.get(), 2, 0, 1, 0, visit_cell, &n);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_WalkWholeRow)->Unit(benchmark::kMillisecond);

void BM_ClearPasteWholeRow(benchmark::State &state) {
    SheetPtr sheet = block_sheet(false);
    SheetPtr copy(range_copy(sheet.get(), 2, 0, 1, 0));
    for (auto _ : state) {
        range_paste(sheet.get(), copy.get(), 2, 0, 1, RANGE_MAX_COUNT, 1, RANGE_MAX_COUNT,
                    RANGE_MODE_ALL);
    }
}
BENCHMARK(BM_ClearPasteWholeRow)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
