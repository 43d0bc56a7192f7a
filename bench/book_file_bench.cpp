// Loading a 1,000,000-cell TSV (10,000 rows of 100 columns, numbers and words alternating)
// and saving it as "TSV Book (+value)", phase by phase. The two archive runs differ only
// in whether deflate is asked for, so their difference is the deflate share of the save.
#include "engine/book.h"
#include "engine/book_file.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "engine/sheet_memory.h"
#include "kit/zip.h"

#include "bench/tsv_grid.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Times loading, text output, archiving and book saving and loading separately over one generated
// grid. The benchmarks share statics built on first use: scratch_dir makes a temporary directory,
// tsv_path writes the grid into it, and loaded_book loads that file into a book. Whichever
// benchmark asks first pays for building them, inside its timed loop if that is where it asks. The
// shared book must stay unchanged, or later results would depend on the order of runs.
constexpr int ROWS = 10000;
constexpr int COLS = 100;
constexpr double CELLS = static_cast<double>(ROWS) * COLS;

std::string scratch_dir() {
    static const std::string dir = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp != nullptr ? tmp : "/tmp") + "/tabrix-bench-XXXXXX";
        // mkdtemp replaces the X characters in place, so on success tmpl itself holds the new
        // directory's path.
        return mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
    }();
    return dir;
}

const std::string &tsv_path() {
    static const std::string path = [] {
        std::string t = tsv_grid_text(ROWS, COLS);
        std::string p = scratch_dir() + "/sheet.tsv";
        // O_EXCL demands that the file does not exist yet, which fits the single run of this
        // initializer in a fresh directory.
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (write(fd, t.data(), t.size()) != static_cast<ssize_t>(t.size())) {
                std::perror("write");
            }
            close(fd);
        }
        return p;
    }();
    return path;
}

Book *loaded_book() {
    // One book serves the whole process and is not freed, so callers only borrow the pointer.
    static Book *book = [] {
        Book *b = book_new();
        book_add_sheet(b, sheet_load(tsv_path().c_str(), nullptr, nullptr), "Sheet 1");
        return b;
    }();
    return book;
}

void BM_LoadTsv(benchmark::State &state) {
    for (auto _ : state) {
        SheetPtr sheet(sheet_load(tsv_path().c_str(), nullptr, nullptr));
        benchmark::DoNotOptimize(sheet.get());
    }
    // The rate counts these cells once per iteration: at 500 ms per load, 1,000,000 cells show as
    // 2,000,000 per second.
    state.counters["cells/s"] =
        benchmark::Counter(CELLS, benchmark::Counter::kIsIterationInvariantRate);
}

// Both sheet entries of a "+value" book: the contents and the values text.
void BM_SheetTexts(benchmark::State &state) {
    const Sheet *sheet = book_get_sheet(loaded_book(), "Sheet 1");
    for (auto _ : state) {
        size_t n1 = 0;
        size_t n2 = 0;
        char *a = sheet_save_memory(sheet, FILE_TYPE_TSV_CONTENT, &n1);
        char *b = sheet_save_memory(sheet, FILE_TYPE_TSV_VALUE, &n2);
        benchmark::DoNotOptimize(a);
        // Both buffers belong to the caller. Freeing them inside the loop keeps memory level, at
        // the price of being timed too.
        std::free(a);
        std::free(b);
    }
}

// What give_text needs between calls. next counts the entries already given and must be 0 before
// each archive is written.
struct Texts {
    std::string content;
    std::string values;
    int compress;
    int next;
};

int give_text(ZipEntry *entry, void *user_data) {
    Texts &t = *static_cast<Texts *>(user_data);
    if (t.next == 2) {
        return ZIP_STOP;
    }
    // The old value of next decides: 0 gives the contents, 1 the values, and the following call
    // stops at the test above.
    std::string &s = t.next++ == 0 ? t.content : t.values;
    entry->name = const_cast<char *>("sheet");
    // The entry only points into the strings, so the Texts object has to outlive the zip_write
    // call.
    entry->data = s.data();
    entry->size = s.size();
    entry->compress = t.compress;
    return 0;
}

// The archive step alone, with (1) and without (0) deflate.
void BM_Archive(benchmark::State &state) {
    const Sheet *sheet = book_get_sheet(loaded_book(), "Sheet 1");
    size_t n = 0;
    char *a = sheet_save_memory(sheet, FILE_TYPE_TSV_CONTENT, &n);
    Texts texts{std::string(a, n), {}, static_cast<int>(state.range(0)), 0};
    std::free(a);
    a = sheet_save_memory(sheet, FILE_TYPE_TSV_VALUE, &n);
    texts.values.assign(a, n);
    std::free(a);
    std::string path = scratch_dir() + "/archive.zip";
    for (auto _ : state) {
        // Without this reset, every iteration after the first would stop at once and time an empty
        // archive.
        texts.next = 0;
        if (zip_write(path.c_str(), give_text, &texts) != 0) {
            state.SkipWithError("zip_write failed");
        }
    }
    unlink(path.c_str());
}

void BM_BookSave(benchmark::State &state) {
    std::string path = scratch_dir() + "/book.tbx";
    for (auto _ : state) {
        if (book_save(loaded_book(), path.c_str(), FILE_TYPE_TSV_BOOK_VALUE) != 0) {
            state.SkipWithError("book_save failed");
        }
    }
    state.counters["cells/s"] =
        benchmark::Counter(CELLS, benchmark::Counter::kIsIterationInvariantRate);
    unlink(path.c_str());
}

void BM_BookLoad(benchmark::State &state) {
    std::string path = scratch_dir() + "/load.tbx";
    // Saving happens before the loop, which also builds the shared book if needed, so only loading
    // is timed.
    book_save(loaded_book(), path.c_str(), FILE_TYPE_TSV_BOOK_VALUE);
    for (auto _ : state) {
        BookPtr book(book_load(path.c_str(), nullptr));
        benchmark::DoNotOptimize(book.get());
    }
    unlink(path.c_str());
}

BENCHMARK(BM_LoadTsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetTexts)->Unit(benchmark::kMillisecond);
// The argument arrives as state.range(0) and becomes the compress value of both entries.
BENCHMARK(BM_Archive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
