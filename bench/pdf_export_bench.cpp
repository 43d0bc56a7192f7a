// Exporting a sheet as PDF: 10,000 rows x 10 columns of numbers and words (about 190
// pages), planned, drawn with cairo and written to a file.
#include "tsv_grid.h"

#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "interop/sheet_print.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void BM_ExportPdf(benchmark::State &state) {
    const int rows = static_cast<int>(state.range(0));
    std::string text = tsv_grid_text(rows, 10);
    SheetPtr sheet(sheet_parse(text.data(), text.size(), nullptr, nullptr));
    char path[] = "/tmp/tabrix-pdf-bench-XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    for (auto _ : state) {
        if (print_write_pdf(sheet.get(), "Sheet 1", path) != 0) {
            state.SkipWithError("export failed");
        }
    }
    unlink(path);
    state.SetItemsProcessed(state.iterations() * rows * 10);
}

} // namespace

BENCHMARK(BM_ExportPdf)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
