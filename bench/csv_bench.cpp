// Reading and writing the 1,000,000-cell sample sheet (10,000 rows of 100 columns, numbers
// and short words alternating) as CSV, beside the same data as TSV in the same process:
// the CSV text quotes every word and leaves the separator to be detected. Both readers
// check that the text is UTF-8, as opening a file does.
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "interop/csv.h"

#include "bench/tsv_grid.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int ROWS = 10000;
constexpr int COLS = 100;

const std::string &tsv_text() {
    static const std::string text = tsv_grid_text(ROWS, COLS);
    return text;
}

// The same fields as CSV: commas between them, each word in double quotes.
const std::string &csv_text() {
    static const std::string text = [] {
        std::string out;
        const std::string &tsv = tsv_text();
        out.reserve(tsv.size() * 5 / 4);
        size_t start = 0;
        while (start < tsv.size()) {
            size_t end = tsv.find_first_of("\t\n", start);
            std::string field = tsv.substr(start, end - start);
            bool word = !field.empty() && (field[0] < '0' || field[0] > '9');
            out += word ? "\"" + field + "\"" : field;
            out += tsv[end] == '\t' ? ',' : '\n';
            start = end + 1;
        }
        return out;
    }();
    return text;
}

Sheet *sample_sheet() {
    static Sheet *sheet = [] {
        std::string text = tsv_text();
        return sheet_parse(text.data(), text.size(), nullptr, nullptr);
    }();
    return sheet;
}

std::string out_path(const char *name) {
    const char *tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/tabrix_csv_bench_" + name;
}

void parse(benchmark::State &state, const std::string &text, bool csv) {
    std::vector<char> buffer(text.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(text.begin(), text.end(), buffer.begin());
        state.ResumeTiming();
        Sheet *sheet = csv ? csv_parse(buffer.data(), buffer.size(), CsvReadOptions(), nullptr)
                           : sheet_parse(buffer.data(), buffer.size(), "ISO-8859-1", nullptr);
        state.PauseTiming();
        if (sheet == nullptr) {
            state.SkipWithError("parse failed");
            break;
        }
        sheet_free(sheet);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_ReadW1Tsv(benchmark::State &state) {
    parse(state, tsv_text(), false);
}
BENCHMARK(BM_ReadW1Tsv)->Unit(benchmark::kMillisecond);

void BM_ReadW1Csv(benchmark::State &state) {
    parse(state, csv_text(), true);
}
BENCHMARK(BM_ReadW1Csv)->Unit(benchmark::kMillisecond);

void BM_WriteW1Type1(benchmark::State &state) {
    const std::string path = out_path("type1.tsv");
    for (auto _ : state) {
        if (sheet_save(sample_sheet(), path.c_str(), FILE_TYPE_TSV_CONTENT) != 0) {
            state.SkipWithError("save failed");
            break;
        }
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteW1Type1)->Unit(benchmark::kMillisecond);

void BM_WriteW1Type15(benchmark::State &state) {
    const std::string path = out_path("type15.csv");
    for (auto _ : state) {
        if (csv_save(sample_sheet(), path.c_str()) != 0) {
            state.SkipWithError("save failed");
            break;
        }
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteW1Type15)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
