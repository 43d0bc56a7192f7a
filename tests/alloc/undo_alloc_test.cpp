// The undoable operations when memory runs out: each operation runs again and again with
// its first, second, third ... allocation failing, and every run must end in one of the
// ways the undo layer promises, with its message, the book and the history to match and
// nothing leaked. This executable replaces malloc to make allocations fail.
#include "alloc/failing_malloc.h"
#include "engine/chart.h"
#include "engine/range_ops.h"
#include "engine/sheet_compare.h"
#include "engine/sort.h"
#include "engine/ui_hooks.h"
#include "engine/undo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

using failing_malloc::counted;
using failing_malloc::fail_at;
using failing_malloc::failed;
using failing_malloc::live;

namespace {

using sheet_compare::book_copy;
using sheet_compare::books_equal;
using sheet_compare::Put;

const char *const BEGIN = "Unable to begin operation due to problem with undo system.";
const char *const LOST = "Undo history lost.";
const char *const OPERATION = "Error during operation.";
const char *const CORRUPTION = "Undo history lost.  Possible data corruption.";

std::vector<std::string> *alerts = nullptr;

void RecordAlert(void *, const char *, const char *message, const char *) {
    if (alerts != nullptr) {
        alerts->push_back(message);
    }
}

// A book of two sheets with texts, numbers, formulas, a column width and a chart, and one
// step already in its history (so that losing the history shows).
struct Fixture {
    Fixture() {
        h.reset(undo_history_new());
        h->book = book_new();
        sheet = sheet_new();
        book_add_sheet(h->book, sheet, "Sheet 1");
        Put(sheet, 1, 1, "3");
        Put(sheet, 1, 2, "'a longer text that does not fit a short string");
        Put(sheet, 2, 1, "=r1c1*2");
        Put(sheet, 3, 2, "b");
        sheet_set_column_width(sheet, 2, 1, 15);
        chart = chart_new(CHART_KIND_LINE, 1, 1, 3, 2);
        sheet_add_chart(sheet, chart);
        Sheet *second = sheet_new();
        Put(second, 1, 1, "other");
        book_add_sheet(h->book, second, "The second sheet, with a long name");
        h->book->prefs.active_sheet = strdup("Sheet 1");
        undoable_set_cell(h.get(), sheet, 30, 30, "earlier step");
    }
    UndoHistoryPtr h;
    Sheet *sheet = nullptr;
    Chart *chart = nullptr;
    // What an operation needs made before it runs, freed after it.
    SheetPtr source;
    BookPtr other;
    Chart *new_chart = nullptr; // owned by the sheet once added
};

struct Op {
    const char *name;
    std::function<void(Fixture &)> prepare;
    std::function<int(Fixture &)> run;
    int failed_result;       // what a failure that showed a message returns
    bool after_copy = false; // copies the region after the change (the sorts)
};

void Nothing(Fixture &) {}

const std::vector<Op> &Ops() {
    static const int key1[] = {1, 0};
    static const std::vector<Op> ops = {
        {"clear", Nothing,
         [](Fixture &f) { return undoable_clear(f.h.get(), f.sheet, 1, 1, 4, 2, 0); }, UNDO_FAILED},
        {"paste", [](Fixture &f) { f.source.reset(range_copy(f.sheet, 1, 1, 3, 2)); },
         [](Fixture &f) {
             return undoable_paste(f.h.get(), f.sheet, f.source.get(), 5, 1, 6, 4, 0, 0, 0);
         },
         UNDO_FAILED},
        {"insert rows", Nothing,
         [](Fixture &f) { return undoable_insert_rows(f.h.get(), f.sheet, 2, 2); }, UNDO_FAILED},
        {"delete rows", Nothing,
         [](Fixture &f) { return undoable_delete_rows(f.h.get(), f.sheet, 1, 2); }, UNDO_FAILED},
        {"insert columns", Nothing,
         [](Fixture &f) { return undoable_insert_columns(f.h.get(), f.sheet, 1, 1); }, UNDO_FAILED},
        {"delete columns", Nothing,
         [](Fixture &f) { return undoable_delete_columns(f.h.get(), f.sheet, 1, 1); }, UNDO_FAILED},
        {"sort rows", Nothing,
         [](Fixture &f) {
             return undoable_sort_rows(f.h.get(), f.sheet, 1, 0, key1, SORT_DESCENDING, nullptr);
         },
         UNDO_FAILED, true},
        {"sort columns", Nothing,
         [](Fixture &f) {
             return undoable_sort_columns(f.h.get(), f.sheet, 1, 0, key1, 0, nullptr);
         },
         UNDO_FAILED, true},
        {"column width", Nothing,
         [](Fixture &f) { return undoable_set_column_width(f.h.get(), f.sheet, 1, 3, 9); },
         UNDO_FAILED},
        {"set cell over long text", Nothing,
         [](Fixture &f) { return undoable_set_cell(f.h.get(), f.sheet, 1, 2, "=r1c1+1"); },
         UNDO_FAILED},
        {"add sheet",
         [](Fixture &f) {
             f.source.reset(sheet_new());
             Put(f.source.get(), 1, 1, "new");
         },
         [](Fixture &f) {
             int r = undoable_add_sheet(f.h.get(), f.source.get(), "A sheet with a long name");
             if (r == UNDO_OK) {
                 f.source.release(); // the book's now
             }
             return r;
         },
         UNDO_BAD_ARGS},
        {"rename sheet", Nothing,
         [](Fixture &f) {
             return undoable_rename_sheet(f.h.get(), f.sheet, "A sheet with a long new name");
         },
         UNDO_FAILED},
        {"delete sheet", Nothing,
         [](Fixture &f) {
             return undoable_delete_sheet(f.h.get(), "The second sheet, with a long name");
         },
         UNDO_BAD_ARGS},
        {"import book",
         [](Fixture &f) {
             f.other.reset(book_new());
             Sheet *a = sheet_new();
             Put(a, 1, 1, "imported");
             book_add_sheet(f.other.get(), a, "Imported sheet with a long name");
             book_add_sheet(f.other.get(), sheet_new(), "Second imported sheet");
         },
         [](Fixture &f) {
             return undoable_import_book(f.h.get(), f.other.get(), nullptr, nullptr);
         },
         UNDO_FAILED},
        {"add chart", [](Fixture &f) { f.new_chart = chart_new(CHART_KIND_PIE, 2, 2, 2, 2); },
         [](Fixture &f) {
             int r = undoable_add_chart(f.h.get(), f.sheet, f.new_chart);
             if (r != UNDO_OK) {
                 chart_free(f.new_chart);
             }
             return r;
         },
         UNDO_FAILED},
        {"remove chart", Nothing,
         [](Fixture &f) { return undoable_remove_chart(f.h.get(), f.sheet, f.chart->id); },
         UNDO_FAILED},
    };
    return ops;
}

// Runs the operation on a fresh fixture with allocation number n failing (0: none) and
// checks the outcome against the book before and the book after a run without failures.
// False when the run made fewer than n allocations.
bool RunWithFailure(const Op &op, long n, Book *before, Book *after) {
    long live_at_start = live;
    bool reached = false;
    {
        std::vector<std::string> shown;
        alerts = &shown;
        Fixture f;
        op.prepare(f);
        shown.clear();
        int r = UNDO_OK;
        counted = 0;
        failed = false;
        fail_at = n;
        try {
            r = op.run(f);
        } catch (const std::bad_alloc &) {
            ADD_FAILURE() << "std::bad_alloc left the operation";
        }
        fail_at = 0;
        reached = failed;
        if (shown.empty()) {
            // Nothing failed that the operation needed.
            EXPECT_EQ(r, UNDO_OK);
            EXPECT_TRUE(books_equal(f.h->book, after));
            EXPECT_EQ(f.h->undo_count, 2);
        } else {
            EXPECT_EQ(shown.size(), 1u) << "then: " << shown.back();
            const std::string &m = shown[0];
            if (m == LOST) {
                // The step could not be made: the operation went on unrecorded. A sort
                // whose after copy fails is done too, but reports a failure.
                EXPECT_TRUE(r == UNDO_OK || (op.after_copy && r == UNDO_FAILED)) << r;
                EXPECT_TRUE(books_equal(f.h->book, after));
                EXPECT_EQ(f.h->undo_count, 0);
            } else if (m == BEGIN || m == OPERATION) {
                EXPECT_EQ(r, op.failed_result);
                EXPECT_TRUE(books_equal(f.h->book, before));
                EXPECT_EQ(f.h->undo_count, 1);
            } else {
                EXPECT_EQ(m, CORRUPTION);
                EXPECT_EQ(r, op.failed_result);
                EXPECT_EQ(f.h->undo_count, 0);
            }
        }
        // Whatever was recorded replays without failing.
        int undos = f.h->undo_count;
        for (int i = 0; i < undos; i++) {
            EXPECT_EQ(history_undo(f.h.get()), HISTORY_DONE);
        }
        if (undos == 2) {
            EXPECT_EQ(history_redo(f.h.get()), HISTORY_DONE);
            EXPECT_EQ(history_redo(f.h.get()), HISTORY_DONE);
            EXPECT_TRUE(books_equal(f.h->book, after));
        }
        alerts = nullptr;
    }
    EXPECT_EQ(live, live_at_start) << "blocks leaked";
    return reached;
}

TEST(UndoWithoutMemory, EveryFailedAllocationEndsAsPromised) {
    UiHooks hooks{RecordAlert, nullptr, nullptr, nullptr, nullptr};
    ui_hooks_set(&hooks);
    for (const Op &op : Ops()) {
        SCOPED_TRACE(op.name);
        // The books before and after the operation when memory suffices.
        std::vector<std::string> shown;
        alerts = &shown;
        Fixture f;
        op.prepare(f);
        BookPtr before(book_copy(f.h->book));
        ASSERT_EQ(op.run(f), UNDO_OK);
        BookPtr after(book_copy(f.h->book));
        ASSERT_EQ(shown, std::vector<std::string>{});
        alerts = nullptr;
        long n = 0;
        for (;; n++) {
            SCOPED_TRACE(n);
            if (!RunWithFailure(op, n, before.get(), after.get()) && n > 0) {
                break;
            }
        }
        EXPECT_GT(n, 2) << "the operation allocated almost nothing";
    }
    ui_hooks_set(nullptr);
}

} // namespace
