// Reading and writing a 1,000,000-cell sheet text: 10,000 rows of 100 columns, numbers and
// short words alternating. BM_ParseTsv is the whole reading; BM_ParseTsvFieldsOnly and
// BM_FillSheetOnly are its two halves, the parse of the text and the storing of its cells.
// The reference loop only splits the same text into fields and converts each with strtod.
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "engine/sheet_fill.h"
#include "kit/typed_text.h"

#include "bench/tsv_grid.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ROWS = 10000;
constexpr int COLS = 100;
constexpr double CELLS = static_cast<double>(ROWS) * COLS;

const std::string &sample_text() {
    static const std::string text = tsv_grid_text(ROWS, COLS);
    return text;
}

std::string sample_path() {
    static const std::string path = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/tabrix_sheet_bench.tsv";
        FILE *f = std::fopen(p.c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(sample_text().data(), 1, sample_text().size(), f);
            std::fclose(f);
        }
        return p;
    }();
    return path;
}

// Resident size in bytes. Cells, texts and nodes come from pools that keep their memory
// once grown, so only the first parse of a process shows the sheet's size: the counters
// report the largest growth seen in the process (run one benchmark per process).
long long resident_bytes() {
    FILE *f = std::fopen("/proc/self/statm", "r");
    long long pages = 0;
    long long resident = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

void BM_ParseTsv(benchmark::State &state) {
    const std::string &text = sample_text();
    std::vector<char> buffer(text.size());
    static long long sheet_bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.data(), text.data(), text.size());
        long long before = resident_bytes();
        state.ResumeTiming();
        Sheet *sheet = sheet_parse(buffer.data(), buffer.size(), nullptr, nullptr);
        state.PauseTiming();
        if (sheet == nullptr) {
            state.SkipWithError("parse failed");
            break;
        }
        sheet_bytes = std::max(sheet_bytes, resident_bytes() - before);
        sheet_free(sheet);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.counters["sheet_bytes_per_cell"] = static_cast<double>(sheet_bytes) / CELLS;
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}
// The first parse of a process, alone: the pools' memory is new, so the kernel provides
// and clears each page as the sheet grows, as when the program opens its first large
// file. Registered first so that it runs before any other parse of the process.
BENCHMARK(BM_ParseTsv)->Name("BM_ParseTsvFirst")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTsv)->Unit(benchmark::kMillisecond);

// The two halves of BM_ParseTsv. The parse itself: the text split into rows of fields and
// each field recognised (number, date/time or text, as typing it would), nothing stored.
void BM_ParseTsvFieldsOnly(benchmark::State &state) {
    const std::string &text = sample_text();
    struct Tally {
        double sum = 0;
        size_t kinds[3] = {0, 0, 0};
    } tally;
    for (auto _ : state) {
        sheet_tsv_rows(
            text.data(), text.size(),
            [](int64_t, const SheetTextField *fields, size_t count, void *ud) {
                auto *t = static_cast<Tally *>(ud);
                for (size_t i = 0; i < count; i++) {
                    double value = 0;
                    char first = fields[i].text[0];
                    int kind = first == '=' || first == '\''
                                   ? TYPED_TEXT
                                   : typed_text_kind(fields[i].text, fields[i].length, &value);
                    t->kinds[kind]++;
                    t->sum += value;
                }
                return 0;
            },
            &tally);
        benchmark::DoNotOptimize(tally);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.counters["numbers"] =
        static_cast<double>(tally.kinds[TYPED_NUMBER]) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParseTsvFieldsOnly)->Unit(benchmark::kMillisecond);

// The filling: the same fields, split beforehand, stored through the sheet's filling entry
// (which recognises each text again, as it takes texts, not values).
void BM_FillSheetOnly(benchmark::State &state) {
    const std::string &text = sample_text();
    struct Field {
        int row;
        int col;
        const char *text;
        size_t length;
    };
    std::vector<Field> fields;
    sheet_tsv_rows(
        text.data(), text.size(),
        [](int64_t row, const SheetTextField *f, size_t count, void *ud) {
            for (size_t i = 0; i < count; i++) {
                static_cast<std::vector<Field> *>(ud)->push_back(
                    {static_cast<int>(row), static_cast<int>(f[i].col), f[i].text, f[i].length});
            }
            return 0;
        },
        &fields);
    for (auto _ : state) {
        Sheet *sheet = sheet_new();
        {
            SheetFill fill = sheet_fill_start(sheet);
            for (const Field &f : fields) {
                sheet_fill_cell(&fill, f.row, f.col, f.text, f.length);
            }
            sheet_fill_finish(&fill);
        }
        state.PauseTiming();
        sheet_free(sheet);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FillSheetOnly)->Unit(benchmark::kMillisecond);

// Releasing the parsed sheet, as closing a large book does.
void BM_FreeSheet(benchmark::State &state) {
    const std::string &text = sample_text();
    std::vector<char> buffer(text.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.data(), text.data(), text.size());
        Sheet *sheet = sheet_parse(buffer.data(), buffer.size(), nullptr, nullptr);
        state.ResumeTiming();
        sheet_free(sheet);
    }
    state.counters["cells_per_second"] = benchmark::Counter(
        CELLS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FreeSheet)->Unit(benchmark::kMillisecond);

// Whole load from a file, read in parts as it is parsed: one part's buffer and the sheet
// are both alive at the end of the parse, which is when the heap peaks.
void BM_LoadTsvFile(benchmark::State &state) {
    const std::string path = sample_path();
    static long long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        long long before = resident_bytes();
        state.ResumeTiming();
        Sheet *sheet = sheet_load(path.c_str(), nullptr, nullptr);
        state.PauseTiming();
        if (sheet == nullptr) {
            state.SkipWithError("load failed");
            break;
        }
        // The part buffer is released by then; it was alive alongside the whole sheet.
        const long long part = static_cast<long long>(
            std::min(SheetLoadOptions().part_size, sample_text().size() + 1));
        peak = std::max(peak, resident_bytes() - before + part);
        sheet_free(sheet);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sample_text().size()));
    state.counters["peak_bytes_per_cell"] = static_cast<double>(peak) / CELLS;
}
BENCHMARK(BM_LoadTsvFile)->Unit(benchmark::kMillisecond);

void BM_SaveTsvFile(benchmark::State &state) {
    std::vector<char> buffer(sample_text().begin(), sample_text().end());
    Sheet *sheet = sheet_parse(buffer.data(), buffer.size(), nullptr, nullptr);
    const std::string path = sample_path() + ".out";
    for (auto _ : state) {
        if (sheet_save(sheet, path.c_str(), FILE_TYPE_TSV_CONTENT) != 0) {
            state.SkipWithError("save failed");
            break;
        }
    }
    sheet_free(sheet);
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sample_text().size()));
}
BENCHMARK(BM_SaveTsvFile)->Unit(benchmark::kMillisecond);

// The check a single-sheet save makes first (does the sheet hold preferences the text
// would drop?), at its worst: a sheet without any, so that every cell is looked at.
void BM_SheetHasPrefs(benchmark::State &state) {
    std::vector<char> buffer(sample_text().begin(), sample_text().end());
    Sheet *sheet = sheet_parse(buffer.data(), buffer.size(), nullptr, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sheet_has_prefs(sheet));
    }
    sheet_free(sheet);
    state.counters["cells/s"] = benchmark::Counter(CELLS * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SheetHasPrefs)->Unit(benchmark::kMillisecond);

// Reference: the same fields split and converted, nothing stored.
void BM_ReferenceSplitAndConvert(benchmark::State &state) {
    const std::string &text = sample_text();
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    for (auto _ : state) {
        double sum = 0;
        char *p = buffer.data();
        char *end = p + text.size();
        while (p < end) {
            char *q = p;
            while (q < end && *q != '\t' && *q != '\n') {
                q++;
            }
            char saved = *q;
            *q = '\0';
            char *stop = nullptr;
            sum += std::strtod(p, &stop);
            *q = saved;
            p = q + 1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReferenceSplitAndConvert)->Unit(benchmark::kMillisecond);

// Reference: the same fields stored one by one with sheet_set_cell, the split done
// beforehand, so the ratio to BM_ParseTsv shows what the reader itself adds.
void BM_ReferenceSetCells(benchmark::State &state) {
    const std::string &text = sample_text();
    std::vector<char> buffer(text.begin(), text.end());
    std::vector<const char *> fields;
    for (char *p = buffer.data(), *end = p + buffer.size(); p < end;) {
        char *q = p;
        while (q < end && *q != '\t' && *q != '\n') {
            q++;
        }
        *q = '\0';
        fields.push_back(p);
        p = q + 1;
    }
    for (auto _ : state) {
        Sheet *sheet = sheet_new();
        size_t i = 0;
        for (int r = 1; r <= ROWS; r++) {
            for (int c = 1; c <= COLS; c++) {
                sheet_set_cell(sheet, r, c, fields[i++]);
            }
        }
        state.PauseTiming();
        sheet_free(sheet);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReferenceSetCells)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
