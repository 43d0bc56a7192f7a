// Saving a book of 10,000 rows x 100 columns (numbers and words alternating, 1M cells) as
// XLSX and as ODS, the load left out: what the writers themselves cost, for profiling
// them beside bench/office_write_peers.sh, which times whole conversions against peers.
#include "tsv_grid.h"

#include "engine/book.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "interop/ods_write.h"
#include "interop/xlsx_write.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr int ROWS = 10000;
constexpr int COLS = 100;

Book *sample_book() {
    static Book *book = [] {
        std::string text = tsv_grid_text(ROWS, COLS);
        Book *b = book_new();
        Sheet *sheet = sheet_parse(text.data(), text.size(), nullptr, nullptr);
        if (b != nullptr && sheet != nullptr && book_add_sheet(b, sheet, "Sheet1") != 0) {
            sheet_free(sheet);
        }
        return b;
    }();
    return book;
}

template <typename Save> void run_save(benchmark::State &state, const char *suffix, Save save) {
    std::string path = std::string("/tmp/tabrix-office-bench-") + std::to_string(getpid()) + suffix;
    Book *book = sample_book();
    for (auto _ : state) {
        if (book == nullptr || save(book, path.c_str()) != 0) {
            state.SkipWithError("save failed");
            break;
        }
    }
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ROWS) * COLS);
}

void BM_SaveXlsx(benchmark::State &state) {
    run_save(state, ".xlsx",
             [](Book *book, const char *path) { return xlsx_save(book, path, false, nullptr); });
}

void BM_SaveOds(benchmark::State &state) {
    run_save(state, ".ods",
             [](Book *book, const char *path) { return ods_save(book, path, nullptr); });
}

} // namespace

BENCHMARK(BM_SaveXlsx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveOds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
