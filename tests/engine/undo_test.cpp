/*
 * Runs the undoable_* operations of the engine on a small book and checks that the history can
 * take each one back and bring it again. The fixture gives every test a fresh history that holds
 * the book, and installs callbacks that write what the undo layer asks of the user interface into
 * a FakeUi. Tests then compare the book with copies taken before and after an operation, and read
 * the step counts, the active sheet name and the collected alerts. Refused and failed calls are
 * checked the same way, by return code, alert text and an unchanged book or count.
 */
#include "engine/cell_text_of.h"
#include "engine/undo.h"

#include "engine/range_ops.h"
#include "engine/sort.h"
#include "engine/ui_hooks.h"
#include "sheet_compare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using sheet_compare::book_copy;
using sheet_compare::books_equal;
using sheet_compare::Put;

// Serves as the last column as well as the last row: Fill puts a cell at row 2, column MAX, and
// MAX + 1 is refused in either place.
const int MAX = SHEET_MAX_ROW;

// Records what the undo layer asks of the user interface.
struct FakeUi {
    std::vector<std::string> alerts; // "title|message|button"
    // Goes up once for a sheet deletion and once more for its redo; the undo in between leaves it
    // alone.
    int no_sheet_calls = 0;
    std::vector<std::string> selector; // the main window's sheet selector items
};

FakeUi *fake = nullptr;

// Joins the three parts with bars so that a test can compare a whole alert as one string. ud is
// the FakeUi given as the last member of UiHooks; the other callbacks get it the same way.
void FakeAlert(void *ud, const char *title, const char *message, const char *button) {
    static_cast<FakeUi *>(ud)->alerts.push_back(std::string(title) + "|" + message + "|" + button);
}
void FakeNoSheet(void *ud) {
    static_cast<FakeUi *>(ud)->no_sheet_calls++;
}
// Gives the position of the first item with this name, or -1 when there is none.
int FakeFind(void *ud, const char *name) {
    auto &items = static_cast<FakeUi *>(ud)->selector;
    for (size_t i = 0; i < items.size(); i++) {
        if (items[i] == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
// Answers null for an index outside the list. The pointer leads into a string that selector owns,
// so it holds only until the list changes.
const char *FakeItem(void *ud, int index) {
    auto &items = static_cast<FakeUi *>(ud)->selector;
    return index >= 0 && index < static_cast<int>(items.size())
               ? items[static_cast<size_t>(index)].c_str()
               : nullptr;
}

// Builds the entry FakeAlert records for an alert with the title "Error" and the button "OK".
std::string Err(const char *message) {
    return std::string("Error|") + message + "|OK";
}

// Makes a cell that has preferences but no text. The cast is needed because text_suffix is a
// pointer to non-const char; the literal behind it must never be written to or freed.
Cell *Styled(Sheet *s, int r, int c) {
    Cell *cell = sheet_make_cell(s, r, c);
    cell_prefs_change(cell, [](CellPrefs &p) {
        p.color_background = 0x123456;
        p.text_suffix = const_cast<char *>(" kg");
    });
    return cell;
}

// Sheet content with every kind of cell, the row-0 and column-0 preference cells and
// cells in the last rows and columns.
void Fill(Sheet *s) {
    Put(s, 1, 1, "3");
    // The apostrophe makes this a text holding 007. Typing that text in again would give a number,
    // so this cell shows whether undo restores the type along with the text.
    Put(s, 1, 2, "'007");
    Put(s, 2, 1, "b");
    Put(s, 2, 2, "=1+2");
    // Refers to r1c1, so with 3 there its value is 6.
    Put(s, 3, 1, "=r1c1*2");
    Put(s, 3, 3, "1/2/2004");
    Put(s, 4, 1, "A");
    Styled(s, 4, 2);
    // The text goes in by hand, as a heap copy, to keep the preferences just set; the type must
    // then be set by hand too, on the next line.
    Styled(s, 5, 3)->stored_text = strdup("styled");
    sheet_get_cell(s, 5, 3)->type = CELL_TYPE_TEXT;
    Put(s, 6, 1, "1");
    // A failed ASSERT leaves only Fill, not the test that called it, and it compiles here only
    // because Fill returns void.
    ASSERT_EQ(sheet_set_column_width(s, 2, 2, 15), 0);
    Styled(s, 2, 0);
    // These two cells sit in the last rows so that any insertion of two or more rows above pushes
    // both off the end of the sheet.
    Put(s, MAX - 1, 1, "'second last");
    Put(s, MAX, 4, "last");
    Put(s, 2, MAX, "far right");
    s->prefs.cursor_r1 = 4;
    s->prefs.start_row = 2;
}

// Holds a history whose book has "Sheet 1", filled by Fill and active, and "Sheet 2" with a single
// cell. Tests that go through a table call SetUp and TearDown themselves for each case, so both
// must bear being run several times in one test.
class Undo : public ::testing::Test {
protected:
    // Replaces the history and its book but does not clear ui. Alerts from an earlier round stay
    // in the list, so a test that calls this again must leave the list empty first.
    void SetUp() override {
        fake = &ui;
        UiHooks hooks{FakeAlert, FakeNoSheet, FakeFind, FakeItem, &ui};
        ui_hooks_set(&hooks);
        h.reset(undo_history_new());
        ASSERT_NE(h, nullptr);
        h->book = book_new();
        sheet = AddSheet("Sheet 1");
        Fill(sheet);
        Put(AddSheet("Sheet 2"), 1, 1, "other");
        h->book->prefs.active_sheet = strdup("Sheet 1");
    }
    // Takes the callbacks out because they point at ui, which dies with the fixture. The history
    // stays alive until h is reset or destroyed.
    void TearDown() override {
        ui_hooks_set(nullptr);
        fake = nullptr;
    }
    // The book takes the sheet over, so the returned pointer is borrowed. This goes straight to
    // the book and records no step. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    Sheet *AddSheet(const char *name) {
        Sheet *s = sheet_new();
        EXPECT_EQ(book_add_sheet(h->book, s, name), 0);
        return s;
    }
    // Turns a null name into "(none)" so that a test can compare and print it like any other name.
    std::string Active() const {
        const char *a = h->book->prefs.active_sheet;
        return a != nullptr ? a : "(none)";
    }
    Sheet *Get(const char *name) { return book_get_sheet(h->book, name); }

    FakeUi ui;
    UndoHistoryPtr h;
    // Borrowed pointer to "Sheet 1" in the book of the latest SetUp.
    Sheet *sheet = nullptr;
};

// One row of the round-trip table. run gets the history and "Sheet 1", and returns the result of
// the operation, 0 for success.
struct Op {
    const char *name;
    std::function<int(UndoHistory *, Sheet *)> run;
};

// Every undoable operation: do, undo (book equals the copy from before), redo (book
// equals the copy from after), and undo once more.
TEST_F(Undo, EveryOperationRoundTrips) {
    // Key lists end with 0, so this one names a single key and key12 names two. A list with only
    // the 0 is refused as a bad argument.
    const int key1[] = {1, 0};
    const int key12[] = {1, 2, 0};
    // Here the 0 is not an end mark but the order of the second key: the entries pair up with
    // those of key12.
    const int desc_asc[] = {SORT_DESCENDING, 0};
    const std::vector<Op> ops = {
        {"clear all", [](UndoHistory *u, Sheet *s) { return undoable_clear(u, s, 1, 1, 4, 2, 0); }},
        {"clear content",
         [](UndoHistory *u, Sheet *s) { return undoable_clear(u, s, 1, 1, 0, 0, 2); }},
        {"clear prefs",
         [](UndoHistory *u, Sheet *s) { return undoable_clear(u, s, 0, 0, 0, 0, 4); }},
        {"clear whole rows",
         [](UndoHistory *u, Sheet *s) { return undoable_clear(u, s, 2, 0, 3, 0, 0); }},
        {"paste tiled",
         [](UndoHistory *u, Sheet *s) {
             // The source is freed when the lambda returns, before any undo or redo runs, so the
             // step cannot lean on it. The 5 by 3 target is not a multiple of the 2 by 2 source,
             // which makes the tiling end partway through a tile.
             SheetPtr src(range_copy(s, 1, 1, 2, 2));
             return undoable_paste(u, s, src.get(), 3, 2, 5, 3, 2, 2, 0);
         }},
        {"paste merge prefs",
         [](UndoHistory *u, Sheet *s) {
             SheetPtr src(range_copy(s, 4, 2, 2, 2));
             return undoable_paste(u, s, src.get(), 1, 1, 6, 4, 0, 0, 5);
         }},
        {"paste content extent",
         [](UndoHistory *u, Sheet *s) {
             SheetPtr src(range_copy(s, 1, 1, 3, 3));
             return undoable_paste(u, s, src.get(), 2, 2, 0, 0, 0, 0, 2);
         }},
        {"paste whole columns",
         [](UndoHistory *u, Sheet *s) {
             SheetPtr src(range_copy(s, 0, 1, 0, 1));
             return undoable_paste(u, s, src.get(), 0, 3, RANGE_MAX_COUNT, 1, RANGE_MAX_COUNT, 1,
                                   0);
         }},
        {"insert rows", [](UndoHistory *u, Sheet *s) { return undoable_insert_rows(u, s, 2, 3); }},
        {"insert rows past end",
         [](UndoHistory *u, Sheet *s) { return undoable_insert_rows(u, s, MAX - 1, 50); }},
        {"delete rows", [](UndoHistory *u, Sheet *s) { return undoable_delete_rows(u, s, 2, 2); }},
        {"insert columns",
         [](UndoHistory *u, Sheet *s) { return undoable_insert_columns(u, s, 1, 2); }},
        {"delete columns",
         [](UndoHistory *u, Sheet *s) { return undoable_delete_columns(u, s, 2, 1); }},
        {"sort rows", [&](UndoHistory *u,
                          Sheet *s) { return undoable_sort_rows(u, s, 1, 0, key1, 0, nullptr); }},
        {"sort rows two keys",
         [&](UndoHistory *u, Sheet *s) {
             return undoable_sort_rows(u, s, 1, 6, key12, 0, desc_asc);
         }},
        {"sort columns",
         [&](UndoHistory *u, Sheet *s) {
             return undoable_sort_columns(u, s, 1, 4, key1, SORT_DESCENDING, nullptr);
         }},
        {"sort columns to last",
         [&](UndoHistory *u, Sheet *s) {
             return undoable_sort_columns(u, s, 1, 0, key1, 0, nullptr);
         }},
        {"column width",
         [](UndoHistory *u, Sheet *s) { return undoable_set_column_width(u, s, 1, 3, 9); }},
        {"set number over text",
         [](UndoHistory *u, Sheet *s) { return undoable_set_cell(u, s, 1, 2, "42"); }},
        {"set on empty",
         [](UndoHistory *u, Sheet *s) { return undoable_set_cell(u, s, 9, 9, "x"); }},
        {"set on styled",
         [](UndoHistory *u, Sheet *s) { return undoable_set_cell(u, s, 4, 2, "=r1c1"); }},
        {"set none",
         [](UndoHistory *u, Sheet *s) { return undoable_set_cell(u, s, 1, 1, nullptr); }},
        {"add sheet",
         [](UndoHistory *u, Sheet *) {
             // A raw pointer, because a successful add hands the sheet to the book. A refused add
             // leaves it with the caller, which is why the bad-argument test can keep its sheet in
             // a SheetPtr.
             Sheet *n = sheet_new();
             Put(n, 1, 1, "new");
             return undoable_add_sheet(u, n, "New");
         }},
        {"rename sheet",
         [](UndoHistory *u, Sheet *s) { return undoable_rename_sheet(u, s, "Renamed"); }},
        {"delete sheet",
         [](UndoHistory *u, Sheet *) { return undoable_delete_sheet(u, "Sheet 1"); }},
        {"import book",
         [](UndoHistory *u, Sheet *) {
             // This book is destroyed when the lambda returns. By then the imported sheet has
             // moved to the history's book, while the skipped "Sheet 2" is still here and goes
             // with it.
             BookPtr other(book_new());
             Sheet *a = sheet_new();
             Put(a, 1, 1, "imported");
             book_add_sheet(other.get(), a, "Imported");
             book_add_sheet(other.get(), sheet_new(), "Sheet 2"); // skipped
             int imported = 0;
             int skipped = 0;
             int r = undoable_import_book(u, other.get(), &imported, &skipped);
             EXPECT_EQ(imported, 1);
             EXPECT_EQ(skipped, 1);
             return r;
         }},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        // Drops the book made by the fixture's own SetUp, so that the count on the next line is
        // taken with no book or step holding preferences. Later rounds arrive here with h already
        // empty.
        h.reset();
        const size_t idle_prefs = cell_prefs_records();
        SetUp();
        BookPtr before(book_copy(h->book));
        ASSERT_EQ(op.run(h.get(), sheet), 0);
        EXPECT_EQ(h->undo_count, 1);
        BookPtr after(book_copy(h->book));
        // Without this check an operation that did nothing would pass every comparison below.
        EXPECT_FALSE(books_equal(before.get(), after.get())) << "the operation changed nothing";
        ASSERT_EQ(history_undo(h.get()), 0);
        EXPECT_TRUE(books_equal(h->book, before.get()));
        ASSERT_EQ(history_redo(h.get()), 0);
        EXPECT_TRUE(books_equal(h->book, after.get()));
        // Works from the step as the redo left it, so a redo that brings back the content but
        // damages the step is caught here.
        ASSERT_EQ(history_undo(h.get()), 0);
        EXPECT_TRUE(books_equal(h->book, before.get()));
        EXPECT_EQ(h->undo_count, 0);
        EXPECT_EQ(h->redo_count, 1);
        // An empty undo list gives -1 and, as the next line checks, no alert.
        EXPECT_EQ(history_undo(h.get()), -1);
        EXPECT_EQ(ui.alerts, std::vector<std::string>{});
        TearDown();
        // The books and every step held their preferences by reference and gave them back.
        before.reset();
        after.reset();
        h.reset();
        EXPECT_EQ(cell_prefs_records(), idle_prefs);
    }
}

// A step keeps the cursor and split from the moment of the edit. Here that is 7 and 3, and undo
// puts them back over the 8 and 0 set afterwards.
TEST_F(Undo, UndoRestoresTheViewOfTheStep) {
    sheet->prefs.cursor_r1 = 7;
    sheet->prefs.split_c2 = 3;
    ASSERT_EQ(undoable_set_cell(h.get(), sheet, 7, 1, "x"), 0);
    sheet->prefs.cursor_r1 = 8;
    sheet->prefs.split_c2 = 0;
    ASSERT_EQ(history_undo(h.get()), 0);
    EXPECT_EQ(sheet->prefs.cursor_r1, 7);
    EXPECT_EQ(sheet->prefs.split_c2, 3);
}

// Undo goes newest first. The first undo concerns r20c20, where no cell existed, so the cell must
// go; the second concerns r4c2, which had only preferences, so the cell stays and loses just its
// text.
TEST_F(Undo, CellEditUndoKeepsPreferencesOrRemovesTheCell) {
    ASSERT_EQ(undoable_set_cell(h.get(), sheet, 4, 2, "5"), 0); // styled, no text
    ASSERT_EQ(undoable_set_cell(h.get(), sheet, 20, 20, "5"), 0);
    ASSERT_EQ(history_undo(h.get()), 0);
    EXPECT_EQ(sheet_get_cell(sheet, 20, 20), nullptr);
    ASSERT_EQ(history_undo(h.get()), 0);
    const Cell *c = sheet_get_cell(sheet, 4, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(TextOf(c), nullptr);
    EXPECT_EQ(c->type, CELL_TYPE_NONE);
    EXPECT_EQ(cell_prefs(c)->color_background, 0x123456);
    // A text that reads as a number comes back as text.
    ASSERT_EQ(undoable_set_cell(h.get(), sheet, 1, 2, "x"), 0);
    ASSERT_EQ(history_undo(h.get()), 0);
    EXPECT_EQ(sheet_get_cell(sheet, 1, 2)->type, CELL_TYPE_TEXT);
    EXPECT_STREQ(TextOf(sheet_get_cell(sheet, 1, 2)), "007");
}

TEST_F(Undo, InsertedRowsPushedOffTheEndComeBack) {
    // Three rows inserted at the top leave no room for the last three, so the cells at MAX - 1 and
    // MAX drop out of the sheet and live only in the step until undo.
    ASSERT_EQ(undoable_insert_rows(h.get(), sheet, 1, 3), 0);
    EXPECT_EQ(sheet_get_cell(sheet, MAX, 4), nullptr);
    ASSERT_EQ(history_undo(h.get()), 0);
    EXPECT_STREQ(TextOf(sheet_get_cell(sheet, MAX, 4)), "last");
    EXPECT_STREQ(TextOf(sheet_get_cell(sheet, MAX - 1, 1)), "second last");
    // With empty last rows nothing is kept for them.
    ASSERT_EQ(undoable_insert_rows(h.get(), AddSheet("Empty"), 1, 3), 0);
    // undo_head is the newest step and first its first item; before is where the pushed-off cells
    // would be kept.
    EXPECT_EQ(h->undo_head->first->before, nullptr);
}

TEST_F(Undo, SheetStepsSetTheActiveName) {
    Sheet *n = sheet_new();
    ASSERT_EQ(undoable_add_sheet(h.get(), n, "Added"), 0);
    EXPECT_EQ(Active(), "Sheet 1"); // adding does not switch
    ASSERT_EQ(history_undo(h.get()), 0);
    EXPECT_EQ(Get("Added"), nullptr);
    EXPECT_EQ(Active(), "Sheet 1");
    ASSERT_EQ(history_redo(h.get()), 0);
    EXPECT_NE(Get("Added"), nullptr);
    // Unlike the add itself, redoing the add makes the new sheet active.
    EXPECT_EQ(Active(), "Added");

    // The renamed sheet is the active one at this point, so the active name has to follow the
    // rename, its undo and its redo.
    ASSERT_EQ(undoable_rename_sheet(h.get(), Get("Added"), "Moved"), 0);
    EXPECT_EQ(Active(), "Moved");
    ASSERT_EQ(history_undo(h.get()), 0);
    EXPECT_EQ(Active(), "Added");
    EXPECT_NE(Get("Added"), nullptr);
    ASSERT_EQ(history_redo(h.get()), 0);
    EXPECT_EQ(Active(), "Moved");

    // Deleting: undo makes the sheet active again; redo picks the selector item before it
    // when it stood at index 2 or later, and leaves no active name otherwise.
    ui.selector = {"Moved", "Sheet 1", "Sheet 2"};
    ui.no_sheet_calls = 0;
    ASSERT_EQ(undoable_delete_sheet(h.get(), "Sheet 2"), 0);
    EXPECT_EQ(ui.no_sheet_calls, 1);
    ASSERT_EQ(history_undo(h.get()), 0);
    EXPECT_EQ(Active(), "Sheet 2");
    // "Sheet 2" stands at index 2 of the selector, so the item at index 1, "Sheet 1", becomes
    // active.
    ASSERT_EQ(history_redo(h.get()), 0);
    EXPECT_EQ(ui.no_sheet_calls, 2);
    EXPECT_EQ(Get("Sheet 2"), nullptr);
    EXPECT_EQ(Active(), "Sheet 1");
    // "Sheet 1" stands at index 1, too near the front for the item before it to be chosen. The
    // fake selector keeps its three items throughout, as nothing here updates it after a deletion.
    ASSERT_EQ(undoable_delete_sheet(h.get(), "Sheet 1"), 0);
    ASSERT_EQ(history_undo(h.get()), 0);
    ASSERT_EQ(history_redo(h.get()), 0);
    EXPECT_EQ(Active(), "(none)");
    EXPECT_EQ(ui.alerts, std::vector<std::string>{});
}

TEST_F(Undo, ImportOfSeveralSheetsAndActiveNames) {
    BookPtr other(book_new());
    book_add_sheet(other.get(), sheet_new(), "X");
    book_add_sheet(other.get(), sheet_new(), "Y");
    int imported = 0;
    int skipped = 0;
    ASSERT_EQ(undoable_import_book(h.get(), other.get(), &imported, &skipped), 0);
    EXPECT_EQ(imported, 2);
    EXPECT_EQ(skipped, 0);
    // Sheets are moved, not copied: the sheet's link points to its new book, and the source book
    // no longer finds it.
    EXPECT_EQ(Get("X")->book, h->book);
    EXPECT_EQ(book_get_sheet(other.get(), "X"), nullptr);
    EXPECT_EQ(Active(), "Sheet 1");
    // The whole import is one step with an item for each sheet, so a single undo removes both.
    ASSERT_EQ(history_undo(h.get()), 0);
    EXPECT_EQ(Get("X"), nullptr);
    EXPECT_EQ(Get("Y"), nullptr);
    EXPECT_EQ(Active(), "(none)"); // only the last item carries the old active name
    ASSERT_EQ(history_redo(h.get()), 0);
    EXPECT_NE(Get("Y"), nullptr);
    EXPECT_EQ(Active(), "Sheet 1");
    // Importing only names that exist records nothing.
    BookPtr dup(book_new());
    book_add_sheet(dup.get(), sheet_new(), "X");
    ASSERT_EQ(undoable_import_book(h.get(), dup.get(), &imported, &skipped), 0);
    EXPECT_EQ(imported, 0);
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(h->undo_count, 1);
    // A skipped sheet stays with the book it came from.
    EXPECT_NE(book_get_sheet(dup.get(), "X"), nullptr);
}

// Runs each case twice on the same book: first with three locked cells, where it must be refused
// with one alert and no change, then with locks disabled, where it must succeed.
TEST_F(Undo, LocksRefuseAndRecordNothing) {
    struct Case {
        const char *name;
        std::function<int(UndoHistory *, Sheet *)> run;
        const char *message;
    };
    const int key1[] = {1, 0};
    // The message names the first locked cell met, going row by row. Clearing the whole sheet
    // covers r0c3, r3c3 and r6c0 and reports r0c3; deleting rows 5 and 6 meets only r6c0. Deleting
    // the sheet reports r3c3 although r0c3 is locked as well.
    const std::vector<Case> cases = {
        {"locked cell edit",
         [](UndoHistory *u, Sheet *s) { return undoable_set_cell(u, s, 3, 3, "x"); },
         "r3c3 cell locked.  Operation aborted."},
        {"delete rows over row-0 cell",
         [](UndoHistory *u, Sheet *s) { return undoable_delete_rows(u, s, 5, 2); },
         "r6c0 cell locked.  Operation aborted."},
        {"delete columns",
         [](UndoHistory *u, Sheet *s) { return undoable_delete_columns(u, s, 3, 1); },
         "r0c3 cell locked.  Operation aborted."},
        {"clear", [](UndoHistory *u, Sheet *s) { return undoable_clear(u, s, 0, 0, 0, 0, 0); },
         "r0c3 cell locked.  Operation aborted."},
        {"paste",
         [](UndoHistory *u, Sheet *s) {
             SheetPtr src(sheet_new());
             Put(src.get(), 1, 1, "p");
             return undoable_paste(u, s, src.get(), 3, 3, 1, 1, 1, 1, 0);
         },
         "r3c3 cell locked.  Operation aborted."},
        {"sort",
         [&](UndoHistory *u, Sheet *s) { return undoable_sort_rows(u, s, 1, 0, key1, 0, nullptr); },
         "r3c3 cell locked.  Operation aborted."},
        {"width", [](UndoHistory *u, Sheet *s) { return undoable_set_column_width(u, s, 3, 1, 4); },
         "r0c3 cell locked.  Operation aborted."},
        {"delete sheet",
         [](UndoHistory *u, Sheet *) { return undoable_delete_sheet(u, "Sheet 1"); },
         "r3c3 cell locked.  Operation aborted."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Fill already made r3c3, while the other two cells may not exist and are made first. All
        // three locks are set before the copy is taken, so the comparison includes them.
        cell_prefs_change(sheet_get_cell(sheet, 3, 3), [](CellPrefs &p) { p.locked = 1; });
        cell_prefs_change(sheet_make_cell(sheet, 6, 0), [](CellPrefs &p) { p.locked = 1; });
        cell_prefs_change(sheet_make_cell(sheet, 0, 3), [](CellPrefs &p) { p.locked = 1; });
        BookPtr before(book_copy(h->book));
        EXPECT_EQ(c.run(h.get(), sheet), UNDO_LOCKED);
        EXPECT_EQ(ui.alerts, std::vector<std::string>{Err(c.message)});
        EXPECT_EQ(h->undo_count, 0);
        EXPECT_TRUE(books_equal(h->book, before.get()));
        // With locks disabled the same operation goes through silently.
        ui.alerts.clear();
        // This switch must override the lock on the sheet as well as those on cells, so the sheet
        // is locked too before the second run.
        h->book->prefs.disable_locks = 1;
        sheet->prefs.locked = 1;
        EXPECT_EQ(c.run(h.get(), sheet), 0);
        EXPECT_EQ(ui.alerts, std::vector<std::string>{});
        TearDown();
    }
    // The loop ended with a TearDown and a changed book, so this part starts afresh. No cell is
    // locked now, which leaves the sheet's own lock as the only ground for refusal.
    SetUp();
    sheet->prefs.locked = 1;
    EXPECT_EQ(undoable_set_cell(h.get(), sheet, 9, 9, "x"), UNDO_LOCKED);
    EXPECT_EQ(undoable_delete_sheet(h.get(), "Sheet 1"), UNDO_LOCKED);
    EXPECT_EQ(ui.alerts, std::vector<std::string>(2, Err("Sheet locked.  Operation aborted.")));
    EXPECT_EQ(h->undo_count, 0);
    ui.alerts.clear();
    // A region outside the sheet counts as a failed check, not as an unlocked one, and has its own
    // message.
    EXPECT_EQ(cell_lock_check(sheet, MAX + 1, 1, 1, 1), 1);
    EXPECT_EQ(ui.alerts, std::vector<std::string>{Err("Problem scanning for locked cells.")});
}

TEST_F(Undo, LimitAndNewStepsDiscardRedo) {
    // One edit more than the history keeps: the oldest step, which would have emptied the cell
    // again, is dropped.
    for (int i = 1; i <= 101; i++) {
        ASSERT_EQ(undoable_set_cell(h.get(), sheet, 10, 10, std::to_string(i).c_str()), 0);
    }
    EXPECT_EQ(h->undo_count, 100);
    int undone = 0;
    while (history_undo(h.get()) == 0) {
        undone++;
    }
    EXPECT_EQ(undone, 100);
    EXPECT_STREQ(TextOf(sheet_get_cell(sheet, 10, 10)), "1"); // the first edit is beyond reach
    // After 100 undos this redo leaves 1 step to undo and 99 to redo. The new edit then discards
    // those 99 and brings the undo count to 2.
    ASSERT_EQ(history_redo(h.get()), 0);
    ASSERT_EQ(undoable_set_cell(h.get(), sheet, 10, 10, "new"), 0);
    EXPECT_EQ(h->redo_count, 0);
    EXPECT_EQ(history_redo(h.get()), -1);
    EXPECT_EQ(h->undo_count, 2);

    // Lowering the limit trims at once and keeps the newest step.
    undo_history_set_limit(h.get(), 1);
    EXPECT_EQ(h->undo_count, 1);
    ASSERT_EQ(history_undo(h.get()), 0);
    EXPECT_EQ(history_undo(h.get()), -1);
    // A limit of 0 empties both lists and stops recording, yet the operations below still take
    // effect.
    undo_history_set_limit(h.get(), 0);
    EXPECT_EQ(h->redo_count, 0);
    EXPECT_EQ(undoable_set_cell(h.get(), sheet, 10, 10, "unrecorded"), 0);
    EXPECT_EQ(undoable_delete_sheet(h.get(), "Sheet 2"), 0);
    EXPECT_EQ(Get("Sheet 2"), nullptr);
    EXPECT_EQ(h->undo_count, 0);
    EXPECT_EQ(h->undo_head, nullptr);
    EXPECT_EQ(ui.alerts, std::vector<std::string>{});
}

// Random edits, undos, redos and limit changes against a model of the two lists (the
// texts an undo or a redo brings back, nearest last). Debug builds also check after every
// change that each count matches its list's length and links.
TEST_F(Undo, RandomStepsFollowAModelOfBothLists) {
    // The fixed seed makes each run take the same steps, so the step number in a failure's trace
    // can be reached again.
    std::mt19937 rng(26);
    std::vector<std::string> undo_model;
    std::vector<std::string> redo_model;
    int limit = UNDO_DEFAULT_LIMIT;
    auto text = [&] {
        const Cell *c = sheet_get_cell(sheet, 10, 10);
        // An empty string stands for a missing cell. The edits write only numbers, so it can only
        // mean the state before the first edit.
        return std::string(TextOf(c).or_else(""));
    };
    // Drops entries from the front, since the nearest is last: with 5 entries and n = 3 the first
    // 2 go. With n = 0 the list ends up empty.
    auto keep_nearest = [](std::vector<std::string> &list, int n) {
        if (static_cast<int>(list.size()) > n) {
            list.erase(list.begin(), list.end() - n);
        }
    };
    for (int i = 0; i < 4000; i++) {
        SCOPED_TRACE(i);
        // Taken before the step, because this is the text that reversing the step must bring back.
        std::string now = text();
        switch (rng() % 8) {
        case 0:
        case 1:
        case 2:
            ASSERT_EQ(undoable_set_cell(h.get(), sheet, 10, 10, std::to_string(i).c_str()), 0);
            // With a limit of 0 the edit runs but leaves no step. Both model lists are already
            // empty then, as case 6 cut them to 0.
            if (limit > 0) {
                redo_model.clear();
                undo_model.push_back(now);
                keep_nearest(undo_model, limit);
            }
            break;
        case 3:
        case 4:
        case 5: {
            // Undo and redo mirror each other: the nearest text leaves one list, and the text it
            // replaced joins the other.
            bool undo = rng() % 2 == 0;
            auto &from = undo ? undo_model : redo_model;
            auto &to = undo ? redo_model : undo_model;
            int r = undo ? history_undo(h.get()) : history_redo(h.get());
            if (from.empty()) {
                ASSERT_EQ(r, HISTORY_NOTHING);
                // Leaves the switch only, so the counts below are checked after a refused undo or
                // redo too.
                break;
            }
            ASSERT_EQ(r, HISTORY_DONE);
            ASSERT_EQ(text(), from.back());
            from.pop_back();
            // The model does not cut the list here. With a limit of 3 and 3 entries on each side,
            // an undo leaves 2 and 4; only edits and limit changes trim.
            to.push_back(now);
            break;
        }
        case 6:
            // Limits from 0 to 5 are small enough to cut lists often, and each list is cut on its
            // own.
            limit = static_cast<int>(rng() % 6);
            undo_history_set_limit(h.get(), limit);
            keep_nearest(undo_model, limit);
            keep_nearest(redo_model, limit);
            break;
        default:
            // Raising the limit brings no dropped step back, so the model lists stay as they are.
            limit = UNDO_DEFAULT_LIMIT;
            undo_history_set_limit(h.get(), limit);
            break;
        }
        ASSERT_EQ(h->undo_count, static_cast<int>(undo_model.size()));
        ASSERT_EQ(h->redo_count, static_cast<int>(redo_model.size()));
    }
    EXPECT_EQ(ui.alerts, std::vector<std::string>{});
}

#ifndef NDEBUG
// EXPECT_DEATH runs its statement in a child process, so the history in this process keeps the
// values set here and can be used for the second check.
TEST_F(Undo, DebugBuildsCatchACountThatDisagreesWithItsList) {
    ASSERT_EQ(undoable_set_cell(h.get(), sheet, 10, 10, "1"), 0);
    h->undo_count = 2;
    EXPECT_DEATH(undoable_set_cell(h.get(), sheet, 10, 10, "2"), "lists_match_counts");
    // The true count again, so that only the redo count, 1 for an empty list, is wrong in the next
    // check.
    h->undo_count = 1;
    h->redo_count = 1;
    EXPECT_DEATH(history_undo(h.get()), "lists_match_counts");
}
#endif

TEST_F(Undo, BadArgumentsShowNothingAndChangeNothing) {
    BookPtr before(book_copy(h->book));
    // Belongs to no book, which makes it a bad target for clearing or renaming. It stays owned
    // here because the adds below are refused.
    SheetPtr detached(sheet_new());
    const int key1[] = {1, 0};
    const int none[] = {0};
    UndoHistory *hp = h.get();
    // The calls run in the order written, all before the first check, so a failure reports only a
    // position counted from 0: case 7 is the row insertion with a count of 0.
    const int results[] = {
        undoable_clear(hp, sheet, MAX + 1, 1, 1, 1, 0),
        undoable_clear(hp, sheet, 1, 1, -1, 1, 0),
        undoable_clear(hp, detached.get(), 1, 1, 1, 1, 0),
        undoable_clear(nullptr, sheet, 1, 1, 1, 1, 0),
        undoable_paste(hp, sheet, nullptr, 1, 1, 1, 1, 1, 1, 0),
        undoable_paste(hp, sheet, detached.get(), 1, MAX + 1, 1, 1, 1, 1, 0),
        undoable_insert_rows(hp, sheet, 0, 1),
        undoable_insert_rows(hp, sheet, 1, 0),
        undoable_delete_rows(hp, sheet, MAX + 1, 1),
        undoable_insert_columns(hp, sheet, 1, MAX + 1),
        undoable_delete_columns(hp, sheet, 1, -4),
        undoable_sort_rows(hp, sheet, 0, 1, key1, 0, nullptr),
        undoable_sort_rows(hp, sheet, 1, 0, nullptr, 0, nullptr),
        undoable_sort_columns(hp, sheet, 1, 0, none, 0, nullptr),
        undoable_set_column_width(hp, sheet, 1, 0, 4),
        undoable_set_column_width(hp, sheet, MAX, 2, 4),
        undoable_set_cell(hp, sheet, 0, 1, "x"),
        undoable_set_cell(hp, sheet, 1, MAX + 1, "x"),
        undoable_add_sheet(hp, nullptr, "N"),
        undoable_add_sheet(hp, detached.get(), nullptr),
        undoable_add_sheet(hp, detached.get(), "Sheet 2"), // a name in use is refused
        undoable_rename_sheet(hp, detached.get(), "N"),
        undoable_rename_sheet(hp, sheet, nullptr),
        undoable_delete_sheet(hp, "No such sheet"),
        undoable_delete_sheet(hp, nullptr),
        undoable_import_book(hp, nullptr, nullptr, nullptr),
        undoable_import_book(hp, hp->book, nullptr, nullptr),
    };
    for (size_t i = 0; i < sizeof results / sizeof results[0]; i++) {
        EXPECT_EQ(results[i], UNDO_BAD_ARGS) << "case " << i;
    }
    EXPECT_TRUE(books_equal(h->book, before.get()));
    EXPECT_EQ(h->undo_count, 0);
    EXPECT_EQ(ui.alerts, std::vector<std::string>{});
    EXPECT_EQ(history_undo(nullptr), -1);
    EXPECT_EQ(history_redo(h.get()), -1);
    // A rename to a name in use is a failure with a message, and records nothing.
    EXPECT_EQ(undoable_rename_sheet(hp, sheet, "Sheet 2"), UNDO_FAILED);
    EXPECT_EQ(ui.alerts, std::vector<std::string>{Err("Error during operation.")});
    EXPECT_EQ(h->undo_count, 0);
    // Whole-sheet regions and huge counts are ordinary arguments.
    ui.alerts.clear();
    EXPECT_EQ(undoable_clear(hp, sheet, 0, 0, MAX, MAX, 0), 0);
    // "Sheet 2" has only r1c1, and the region runs past the end of the sheet, so there is nothing
    // to clear. The call still succeeds and records a step.
    EXPECT_EQ(undoable_clear(hp, Get("Sheet 2"), MAX, MAX, MAX, MAX, 0), 0);
    EXPECT_EQ(undoable_sort_columns(hp, sheet, 1, MAX + 1, key1, 0, nullptr), 0);
    EXPECT_EQ(ui.alerts, std::vector<std::string>{});
    // One undo for each of the three calls above, including the one that cleared nothing.
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(history_undo(hp), 0) << i;
    }
    EXPECT_TRUE(books_equal(h->book, before.get()));
}

// The first undo leaves one step in each list. The next one cannot find its sheet, and the failure
// empties both lists, even though the step waiting for redo belongs to a sheet that still exists.
TEST_F(Undo, ReplayFailureLosesTheHistory) {
    ASSERT_EQ(undoable_set_cell(h.get(), Get("Sheet 2"), 1, 1, "x"), 0);
    ASSERT_EQ(undoable_set_cell(h.get(), sheet, 1, 1, "x"), 0);
    ASSERT_EQ(history_undo(h.get()), 0);
    // The sheet of the next step vanishes behind the history's back.
    ASSERT_EQ(book_remove_sheet(h->book, "Sheet 2"), 0);
    EXPECT_EQ(history_undo(h.get()), 1);
    EXPECT_EQ(ui.alerts,
              std::vector<std::string>{Err("Undo history lost.  Possible data corruption.")});
    EXPECT_EQ(h->undo_count, 0);
    EXPECT_EQ(h->redo_count, 0);
    EXPECT_EQ(history_redo(h.get()), -1);
}

// Needs no book or history, so it stands outside the fixture and sets up its own hooks.
TEST(UndoErrors, ReportUndoErrorMessages) {
    FakeUi ui;
    // Only the alert callback is given; the null members are what the checks at the end rely on.
    UiHooks hooks{FakeAlert, nullptr, nullptr, nullptr, &ui};
    ui_hooks_set(&hooks);
    const std::pair<int, const char *> cases[] = {
        {-2, "Unable to begin operation due to problem with undo system."},
        {-3, "Undo history lost."},
        {-1, "Error during operation."},
        {1, "Undo history lost.  Possible data corruption."},
        {7, "Error"},
    };
    // The last code, 7, has no message of its own and must fall back to the plain "Error".
    for (const auto &c : cases) {
        ui.alerts.clear();
        report_undo_error(c.first);
        EXPECT_EQ(ui.alerts, std::vector<std::string>{Err(c.second)});
    }
    // Members left out fall back to harmless defaults.
    ui_show_no_sheet();
    EXPECT_EQ(ui_selector_find("x"), -1);
    EXPECT_EQ(ui_selector_item_name(0), nullptr);
    // The hooks point at the local ui, so they must be taken out before it goes out of scope.
    ui_hooks_set(nullptr);
}

} // namespace
