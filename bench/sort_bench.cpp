// Sorting 1,000,000 rows by one numeric key against std::sort of the same keys
// (the reference run).
#include <benchmark/benchmark.h>

#include "engine/sheet.h"
#include "engine/sort.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

const int ROWS = 1000000;

std::vector<double> random_keys() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dist(0, 1e9);
    std::vector<double> keys(ROWS);
    for (double &k : keys) {
        k = dist(rng);
    }
    return keys;
}

void BM_StdSortKeys(benchmark::State &state) {
    const std::vector<double> keys = random_keys();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<double> v = keys;
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_StdSortKeys)->Unit(benchmark::kMillisecond);

SheetPtr keyed_sheet(const std::vector<double> &keys) {
    SheetPtr sheet(sheet_new());
    for (int row = 1; row <= ROWS; row++) {
        Cell *cell = sheet_set_cell(sheet.get(), row, 1, "0");
        sheet_set_cell(sheet.get(), row, 2, "'payload");
        cell->value = keys[static_cast<size_t>(row - 1)];
    }
    return sheet;
}

const int key_cols[] = {1, 0};

// A sheet as loaded: rows lie in memory in row order.
void BM_SortRowsNumericKey(benchmark::State &state) {
    const std::vector<double> keys = random_keys();
    for (auto _ : state) {
        state.PauseTiming();
        SheetPtr sheet = keyed_sheet(keys);
        state.ResumeTiming();
        sheet_sort_rows(sheet.get(), 1, 0, key_cols, 0, nullptr);
        state.PauseTiming();
        sheet.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SortRowsNumericKey)->Unit(benchmark::kMillisecond)->Iterations(4);

// The same sheet sorted again and again with new keys: after the first sort the rows'
// cells lie scattered in memory, so every key lookup misses the cache.
void BM_SortRowsNumericKeyScattered(benchmark::State &state) {
    const std::vector<double> keys = random_keys();
    SheetPtr sheet = keyed_sheet(keys);
    for (auto _ : state) {
        state.PauseTiming();
        for (int row = 1; row <= ROWS; row++) {
            sheet_get_cell(sheet.get(), row, 1)->value =
                keys[static_cast<size_t>((int64_t{row} * 7919) % ROWS)];
        }
        state.ResumeTiming();
        sheet_sort_rows(sheet.get(), 1, 0, key_cols, 0, nullptr);
    }
}
BENCHMARK(BM_SortRowsNumericKeyScattered)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
