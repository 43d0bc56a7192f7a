/*
 * Checks how a book holds, orders and hands over its sheets, and which formulas a recalculation
 * evaluates and in what order. The book cases build their input with NewBook and compare the
 * outcome with Names, which lists sheet names in the order the book walks them. A sheet belongs to
 * its book once added, so the tests then keep only a raw pointer to it. Recalculation runs either
 * with a fake evaluator that logs its calls or with real formulas in chains.
 */
#include "engine/book.h"
#include "engine/cell_text_of.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Ownership of each sheet passes to the book when book_add_sheet returns 0, so nothing here frees
// s.
BookPtr NewBook(std::initializer_list<const char *> names) {
    BookPtr book(book_new());
    EXPECT_NE(book, nullptr);
    for (const char *n : names) {
        Sheet *s = sheet_new();
        EXPECT_EQ(book_add_sheet(book.get(), s, n), 0);
    }
    return book;
}

// The visitor captures nothing, so the vector reaches it through ud. It returns 0 to keep the walk
// going, and checks on the way that the name passed in matches the sheet's own.
std::vector<std::string> Names(Book *book) {
    std::vector<std::string> v;
    book_for_each_sheet(
        book,
        [](Sheet *s, const char *name, void *ud) {
            EXPECT_STREQ(sheet_name(s), name);
            static_cast<std::vector<std::string> *>(ud)->push_back(name);
            return 0;
        },
        &v);
    return v;
}

TEST(Book, AddGetReplaceAndRemove) {
    BookPtr book = NewBook({"B", "a", "A", ""});
    EXPECT_EQ(book->prefs.auto_recalc, 1);
    EXPECT_EQ(book->prefs.disable_locks, 0);
    EXPECT_EQ(book->prefs.author, nullptr);
    // Names come back in byte order, not in the order added: the empty name first, then capitals
    // before small letters.
    EXPECT_EQ(Names(book.get()), (std::vector<std::string>{"", "A", "B", "a"}));
    Sheet *b = book_get_sheet(book.get(), "B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->book, book.get());
    EXPECT_EQ(book_get_sheet(book.get(), "b"), nullptr);

    // A second sheet under a taken name replaces (and frees) the first.
    Sheet *b2 = sheet_new();
    sheet_set_cell(b2, 1, 1, "new");
    ASSERT_EQ(book_add_sheet(book.get(), b2, "B"), 0);
    EXPECT_EQ(book_get_sheet(book.get(), "B"), b2);
    EXPECT_STREQ(sheet_name(b2), "B");
    EXPECT_EQ(Names(book.get()).size(), 4u);
    // A sheet already in a book is refused, so is anything missing.
    EXPECT_EQ(book_add_sheet(book.get(), b2, "C"), 1);
    EXPECT_EQ(book_add_sheet(nullptr, b2, "C"), 1);
    // A refused sheet stays with the caller, so SheetPtr has to free it.
    SheetPtr loose(sheet_new());
    EXPECT_EQ(book_add_sheet(book.get(), loose.get(), nullptr), 1);
    EXPECT_EQ(book_add_sheet(book.get(), nullptr, "C"), 1);
    EXPECT_EQ(sheet_name(loose.get()), nullptr);
    EXPECT_EQ(sheet_name(nullptr), nullptr);
    EXPECT_EQ(book_get_sheet(nullptr, "B"), nullptr);
    EXPECT_EQ(book_get_sheet(book.get(), nullptr), nullptr);

    EXPECT_EQ(book_remove_sheet(book.get(), "nope"), 1);
    EXPECT_EQ(book_remove_sheet(book.get(), "B"), 0);
    EXPECT_EQ(book_get_sheet(book.get(), "B"), nullptr);
    EXPECT_EQ(book_remove_sheet(nullptr, "A"), 1);
    EXPECT_EQ(book_free(nullptr), 1);
}

TEST(Book, ForEachStopsWithVisitResult) {
    BookPtr book = NewBook({"x", "y", "z"});
    int calls = 0;
    // The visitor returns 9 on its second call. That nonzero value ends the walk and becomes the
    // result, so "z" is not visited and calls stays at 2.
    EXPECT_EQ(
        book_for_each_sheet(
            book.get(),
            [](Sheet *, const char *, void *ud) { return ++*static_cast<int *>(ud) == 2 ? 9 : 0; },
            &calls),
        9);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(book_for_each_sheet(book.get(), nullptr, nullptr), 1);
    BookPtr empty = NewBook({});
    EXPECT_EQ(Names(empty.get()).size(), 0u);
}

TEST(Book, RenameAndDetach) {
    BookPtr book = NewBook({"one", "two"});
    Sheet *one = book_get_sheet(book.get(), "one");
    // Result 2 means the name is taken, and a sheet's own current name counts as taken. Result 1
    // is for a null argument or a sheet that is in no book.
    EXPECT_EQ(sheet_rename(one, "one"), 2);
    EXPECT_EQ(sheet_rename(one, "two"), 2);
    EXPECT_EQ(Names(book.get()), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(sheet_rename(one, "three"), 0);
    EXPECT_STREQ(sheet_name(one), "three");
    EXPECT_EQ(book_get_sheet(book.get(), "three"), one);
    EXPECT_EQ(book_get_sheet(book.get(), "one"), nullptr);
    EXPECT_EQ(sheet_rename(one, nullptr), 1);
    EXPECT_EQ(sheet_rename(nullptr, "x"), 1);

    // Detaching hands the sheet back to the caller without freeing it. Until book_add_sheet takes
    // it again below, no book owns it.
    EXPECT_EQ(sheet_detach(one), 0);
    EXPECT_EQ(one->book, nullptr);
    EXPECT_EQ(sheet_name(one), nullptr);
    EXPECT_EQ(Names(book.get()), (std::vector<std::string>{"two"}));
    EXPECT_EQ(sheet_detach(one), 1);
    EXPECT_EQ(sheet_detach(nullptr), 1);
    EXPECT_EQ(sheet_rename(one, "x"), 1);
    // A detached sheet can join again and is then freed with the book.
    EXPECT_EQ(book_add_sheet(book.get(), one, "back"), 0);
    EXPECT_EQ(Names(book.get()), (std::vector<std::string>{"back", "two"}));
}

// Script and log for Decide, passed through ud: answer is read, while asked and had_target grow by
// one entry per call and so share their indexes.
struct Decisions {
    std::map<std::string, int> answer; // by name; default 1
    std::vector<std::string> asked;
    std::vector<bool> had_target;
};

int Decide(Book *, Book *, Sheet *sheet, Sheet *target_sheet, const char *name, void *ud) {
    auto *d = static_cast<Decisions *>(ud);
    EXPECT_STREQ(sheet_name(sheet), name);
    d->asked.push_back(name);
    d->had_target.push_back(target_sheet != nullptr);
    auto it = d->answer.find(name);
    return it == d->answer.end() ? 1 : it->second;
}

TEST(Book, ImportSheets) {
    struct Case {
        std::map<std::string, int> answer;
        int result;
        std::vector<std::string> target_after;
        std::vector<std::string> source_after;
    };
    // Answer 0 moves the sheet, replacing one of the same name in the target, and 1 leaves it.
    // Answer 2 makes the import return 3, and 5 makes it return 1. In both of those rows "k" was
    // already answered 0 and still stays in the source, so no sheet may move before the last
    // answer is in.
    const Case cases[] = {
        {{}, 0, {"k", "t"}, {"k", "m", "s"}},
        {{{"k", 0}, {"s", 0}}, 0, {"k", "s", "t"}, {"m"}},
        {{{"k", 0}, {"m", 2}}, 3, {"k", "t"}, {"k", "m", "s"}},
        {{{"k", 0}, {"m", 5}}, 1, {"k", "t"}, {"k", "m", "s"}},
    };
    for (const Case &c : cases) {
        BookPtr target = NewBook({"t", "k"});
        BookPtr source = NewBook({"s", "k", "m"});
        Sheet *moved_k = book_get_sheet(source.get(), "k");
        Decisions d;
        d.answer = c.answer;
        EXPECT_EQ(book_import_sheets(target.get(), source.get(), Decide, &d), c.result);
        EXPECT_EQ(Names(target.get()), c.target_after);
        EXPECT_EQ(Names(source.get()), c.source_after);
        EXPECT_EQ(d.asked.front(), "k");
        EXPECT_TRUE(d.had_target.front()); // target holds a "k" too
        if (c.result == 0 && c.answer.count("k") != 0) {
            EXPECT_EQ(book_get_sheet(target.get(), "k"), moved_k);
            EXPECT_EQ(moved_k->book, target.get());
        }
    }
    BookPtr a = NewBook({});
    EXPECT_EQ(book_import_sheets(a.get(), nullptr, Decide, nullptr), 1);
    EXPECT_EQ(book_import_sheets(a.get(), a.get(), nullptr, nullptr), 1);
}

// Recording evaluator: each call adds 1 to the cell's value, except cells whose value is
// NaN, which stay NaN, and cells in column 9, which keep their value.
std::vector<std::pair<int, int>> evaluated;
// The signature has no user-data argument, so calls are logged in the global evaluated, which the
// test clears before each run it checks.
FormulaResult FakeEvaluate(Sheet *sheet, int row, int col, const char *text, Cell *cell) {
    EXPECT_EQ(text, TextOf(cell));
    evaluated.push_back({row, col});
    if (col != 9 && !std::isnan(cell->value)) {
        cell->value += 1;
    }
    cell->type = CELL_TYPE_FORMULA_LIVE;
    FormulaResult r{};
    r.sheet = sheet;
    r.cell = cell;
    return r;
}

TEST(Recalc, VisitsOnlyLiveAndFailedFormulasOncePerRecalculation) {
    SheetPtr s(sheet_new());
    // Cells are built by hand instead of through sheet_set_cell, so type, text and value can be
    // combined freely. A failed ASSERT here leaves only the lambda, not the test.
    auto put = [&](int r, int c, int type, const char *text, double value = 0) {
        Cell *cell = sheet_make_cell(s.get(), r, c); // row 0 and column 0 included
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(cell_text_set(cell, text, strlen(text)), 0);
        cell->type = type;
        cell->value = value;
    };
    put(1, 1, CELL_TYPE_FORMULA_LIVE, "=a");
    put(1, 5, CELL_TYPE_FORMULA_ERROR, "=b");
    put(2, 2, CELL_TYPE_FORMULA, "=1+2", 3); // constant: never evaluated
    // Type and text both count: this equals sign does not help a text cell, and the live cell at
    // row 3, column 1 is passed over for lacking one.
    put(2, 3, CELL_TYPE_TEXT, "=x");
    put(2, 4, CELL_TYPE_NUMBER, "5", 5);
    put(3, 1, CELL_TYPE_FORMULA_LIVE, "no equals sign");
    put(3, 9, CELL_TYPE_FORMULA_LIVE, "=same", 4); // value unchanged: not counted
    put(4, 2, CELL_TYPE_FORMULA_LIVE, "=nan", NAN);
    put(0, 3, CELL_TYPE_FORMULA_LIVE, "=width row");
    put(5, 0, CELL_TYPE_FORMULA_LIVE, "=row settings");
    put(SHEET_MAX_ROW, SHEET_MAX_COL, CELL_TYPE_FORMULA_ERROR, "=far");

    // Row 0 and column 0 are left out although their cells are live formulas, while the last cell
    // of the sheet is included.
    const std::vector<std::pair<int, int>> forward = {
        {1, 1}, {1, 5}, {3, 9}, {4, 2}, {SHEET_MAX_ROW, SHEET_MAX_COL}};
    evaluated.clear();
    int changed = -1;
    EXPECT_EQ(sheet_recalc_using(s.get(), &changed, 0, FakeEvaluate), 0);
    EXPECT_EQ(evaluated, forward);
    // Three of the five calls changed a value: (1,1), (1,5) and the far corner each went from 0 to
    // 1. Column 9 kept its 4, and NaN staying NaN is not counted as a change.
    EXPECT_EQ(changed, 3);
    // Formulas reading nothing may go in any order; row-major is the one taken. The
    // second pass finds nothing to do.
    evaluated.clear();
    EXPECT_EQ(sheet_recalc_using(s.get(), nullptr, 1, FakeEvaluate), 0);
    EXPECT_TRUE(evaluated.empty());
    EXPECT_EQ(sheet_get_cell(s.get(), 2, 2)->value, 3);
    EXPECT_EQ(sheet_get_cell(s.get(), 1, 1)->value, 1); // evaluated once
    EXPECT_EQ(sheet_recalc(nullptr, &changed, 0), 1);
    SheetPtr empty(sheet_new());
    EXPECT_EQ(sheet_recalc_using(empty.get(), &changed, 1, FakeEvaluate), 0);
    EXPECT_EQ(changed, 0);
}

TEST(Recalc, ChainsEitherWaySettleInOnePassAndConstantsStay) {
    BookPtr book = NewBook({"S"});
    Sheet *s = book_get_sheet(book.get(), "S");
    // Backward chain: each cell reads the one below it.
    sheet_set_cell(s, 3, 1, "5");
    sheet_set_cell(s, 2, 1, "=r3c1+1");
    sheet_set_cell(s, 1, 1, "=r2c1+1");
    // Forward chain: each cell reads the one above it.
    sheet_set_cell(s, 1, 3, "1");
    sheet_set_cell(s, 2, 3, "=r1c3+1");
    sheet_set_cell(s, 3, 3, "=r2c3+1");
    Cell *constant = sheet_set_cell(s, 5, 5, "=1+2");
    ASSERT_EQ(constant->type, CELL_TYPE_FORMULA);
    constant->value = 42; // a re-evaluation would show
    sheet_set_cell(s, 3, 1, "10");
    sheet_set_cell(s, 1, 3, "100");
    int changed = 0;
    // Row-major order alone would compute r1c1 from the old r2c1, so a formula's inputs have to be
    // settled first. With 10 and 100 typed in, column 1 becomes 11 then 12 and column 3 becomes
    // 101 then 102, which makes four changes.
    ASSERT_EQ(sheet_recalc(s, &changed, 0), 0);
    EXPECT_EQ(changed, 4);
    EXPECT_EQ(sheet_get_cell(s, 2, 1)->value, 11);
    EXPECT_EQ(sheet_get_cell(s, 1, 1)->value, 12);
    EXPECT_EQ(sheet_get_cell(s, 3, 3)->value, 102);
    ASSERT_EQ(sheet_recalc(s, &changed, 1), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(constant->value, 42);
    EXPECT_EQ(book_recalc(book.get(), 0), 0);
    EXPECT_EQ(book_recalc(book.get(), 1), 0);
    EXPECT_EQ(sheet_get_cell(s, 1, 1)->value, 12);
    EXPECT_EQ(book_recalc(nullptr, 0), 1);
}

} // namespace
