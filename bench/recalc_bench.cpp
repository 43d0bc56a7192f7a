// Recalculation: committing one cell until every formula is current again (the cell set
// through the undo history as the window does, then the recalculation after a change),
// and whole-book recalculations of long chains laid out in order and shuffled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/book.h"
#include "engine/sheet.h"
#include "engine/undo.h"

namespace {

std::string ref(int row, int col) {
    return "r" + std::to_string(row) + "c" + std::to_string(col);
}

// A book of one sheet in an undo history.
struct Bench {
    UndoHistoryPtr history{undo_history_new()};
    Sheet *sheet = nullptr;
    Bench() {
        history->book = book_new();
        sheet = sheet_new();
        book_add_sheet(history->book, sheet, "Sheet 1");
    }
};

// Layouts: 0 one chain of =r[-1]c+1 down column 1; 1 a hundred such columns; 2 numbers
// in column 1 and beside each the sum of the hundred numbers up to it.
void fill(Bench &b, int layout, int formulas) {
    if (layout == 2) {
        for (int row = 1; row <= formulas; row++) {
            sheet_set_cell(b.sheet, row, 1, std::to_string(row % 10).c_str());
            sheet_set_cell(b.sheet, row, 2, "=sum(r[-99]c1:rc1)");
        }
        book_recalc(b.history->book, 0);
        return;
    }
    const int cols = layout == 0 ? 1 : 100;
    const int rows = formulas / cols;
    for (int col = 1; col <= cols; col++) {
        sheet_set_cell(b.sheet, 1, col, "1");
    }
    for (int row = 2; row <= rows + 1; row++) {
        for (int col = 1; col <= cols; col++) {
            sheet_set_cell(b.sheet, row, col, "=r[-1]c+1");
        }
    }
    book_recalc(b.history->book, 0);
}

// Commits a new number into one cell and recalculates what the window would: arg 0 the
// number of formulas, arg 1 the layout, arg 2 where the edit goes (0 the top of a chain,
// which every formula below reads; 1 the middle of a chain; 2 a cell no formula reads).
void BM_CommitCell(benchmark::State &state) {
    std::setlocale(LC_ALL, "C");
    const int formulas = static_cast<int>(state.range(0));
    const int layout = static_cast<int>(state.range(1));
    const int where = static_cast<int>(state.range(2));
    Bench b;
    fill(b, layout, formulas);
    const int rows = layout == 1 ? formulas / 100 : formulas;
    int row = 1;
    int col = 1;
    if (where == 1) {
        row = rows / 2;
    } else if (where == 2) {
        row = 1;
        col = 200;
    }
    long long n = 0;
    for (auto _ : state) {
        const std::string text = std::to_string(n++ % 7);
        undoable_set_cell(b.history.get(), b.sheet, row, col, text.c_str());
        book_recalc_changes(b.history->book, b.sheet);
    }
    const Cell *last = sheet_get_cell(b.sheet, rows + 1, 1);
    const Cell *top = sheet_get_cell(b.sheet, 1, 1);
    if (layout != 2 && where == 0 &&
        (last == nullptr || top == nullptr || last->value != top->value + rows)) {
        state.SkipWithError("the chain is not current");
    }
}
BENCHMARK(BM_CommitCell)
    ->ArgNames({"formulas", "layout", "where"})
    ->Args({100000, 0, 0})
    ->Args({100000, 0, 1})
    ->Args({100000, 0, 2})
    ->Args({100000, 1, 0})
    ->Args({100000, 2, 1})
    ->Args({1000000, 0, 0})
    ->Args({1000000, 0, 1})
    ->Args({1000000, 0, 2})
    ->Args({1000000, 1, 0})
    ->Args({1000000, 2, 1})
    ->Unit(benchmark::kMillisecond);

// A chain of n formulas down column 1, each reading the one before it, in rows either
// ascending (arg 1 = 0) or shuffled (arg 1 = 1). Arg 2 = 1 makes each run learn the reads
// anew, as the first recalculation after loading does.
void BM_BookRecalcChain(benchmark::State &state) {
    std::setlocale(LC_ALL, "C");
    const int n = static_cast<int>(state.range(0));
    const bool shuffled = state.range(1) != 0;
    const bool fresh = state.range(2) != 0;
    std::vector<int> rows(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        rows[static_cast<size_t>(i)] = i + 1;
    }
    if (shuffled) {
        std::mt19937 rng(18);
        std::shuffle(rows.begin(), rows.end(), rng);
    }
    // Stored in row order, as a file is read.
    std::vector<std::string> texts(static_cast<size_t>(n) + 1);
    texts[static_cast<size_t>(rows[0])] = "1";
    for (size_t i = 1; i < rows.size(); i++) {
        texts[static_cast<size_t>(rows[i])] = "=" + ref(rows[i - 1], 1) + "+1";
    }
    Bench b;
    for (int row = 1; row <= n; row++) {
        sheet_set_cell(b.sheet, row, 1, texts[static_cast<size_t>(row)].c_str());
    }
    Book *book = b.history->book;
    book_recalc(book, 0);
    for (auto _ : state) {
        if (fresh) {
            recalc_note_book(book);
        }
        book_recalc(book, 0);
        book_recalc(book, 1);
    }
    const Cell *last = sheet_get_cell(b.sheet, rows.back(), 1);
    if (last == nullptr || last->value != n) {
        state.SkipWithError("the chain is not current");
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BookRecalcChain)
    ->ArgNames({"formulas", "shuffled", "fresh"})
    ->Args({1000000, 0, 0})
    ->Args({1000000, 1, 0})
    ->Args({1000000, 0, 1})
    ->Args({1000000, 1, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
