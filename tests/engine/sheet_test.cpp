/*
 * Checks the sheet engine through its plain functions: how typed text turns into typed cells,
 * which arguments are refused, when clearing or deleting drops cells and rows, how scans and jumps
 * find cells, and what a duplicate shares with its source. Scans report through a callback with a
 * user-data pointer; Collect uses that pointer to append positions to a vector, which is then
 * compared with the expected order. The SheetWalk fixture holds a sheet and a sorted set of the
 * same positions, so a brute-force filter over the set predicts what a scan must visit. The cost
 * test reads the shared counter pos_keys_read, which has to be zeroed right before the scan being
 * measured.
 */
#include "engine/cell_text_of.h"
#include "engine/sheet.h"

#include "engine/book.h"
#include "engine/formula.h"
#include "engine/sheet_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Pos = std::pair<int, int>;

// A failed creation is reported with EXPECT_NE because the ASSERT macros return without a value
// and so cannot be used in a function that returns one. The caller then still receives the null
// pointer.
SheetPtr NewSheet() {
    SheetPtr s(sheet_new());
    EXPECT_NE(s, nullptr);
    return s;
}

// Returning 0 lets the scan continue. ud must point to a vector of Pos; the calls that pass null
// for it rely on the scan refusing its arguments before the first visit.
int Collect(Sheet *, Cell *, int row, int col, void *ud) {
    static_cast<std::vector<Pos> *>(ud)->push_back({row, col});
    return 0;
}

// The expected text in stored equals typed except where a leading apostrophe is dropped. For the
// text cases value is 0.
struct SetCase {
    const char *typed;
    int type;
    double value;
    const char *stored;
};

TEST(SheetSetCell, ClassifiesTypedText) {
    // Spaces around a number are accepted but stay in the stored text. "1e999" lies beyond the
    // range of a double, so it is kept as text just like the spelled-out infinities, while "info"
    // merely starts like one. An apostrophe forces text: "'123" is stored as "123" with value 0.
    const SetCase cases[] = {
        {"12", CELL_TYPE_NUMBER, 12, "12"},
        {"1e3", CELL_TYPE_NUMBER, 1000, "1e3"},
        {"-0.5", CELL_TYPE_NUMBER, -0.5, "-0.5"},
        {"  12  ", CELL_TYPE_NUMBER, 12, "  12  "},
        {"007", CELL_TYPE_NUMBER, 7, "007"},
        {"12abc", CELL_TYPE_TEXT, 0, "12abc"},
        {"1,5", CELL_TYPE_TEXT, 0, "1,5"},
        // Words that the number conversion reads as not-a-number or infinity are names.
        {"nan", CELL_TYPE_TEXT, 0, "nan"},
        {"Nan", CELL_TYPE_TEXT, 0, "Nan"},
        {"-NaN", CELL_TYPE_TEXT, 0, "-NaN"},
        {"nan(12)", CELL_TYPE_TEXT, 0, "nan(12)"},
        {"inf", CELL_TYPE_TEXT, 0, "inf"},
        {"+Inf", CELL_TYPE_TEXT, 0, "+Inf"},
        {" -infinity ", CELL_TYPE_TEXT, 0, " -infinity "},
        {"INFINITY", CELL_TYPE_TEXT, 0, "INFINITY"},
        {"1e999", CELL_TYPE_TEXT, 0, "1e999"},
        {"info", CELL_TYPE_TEXT, 0, "info"},
        {"hello", CELL_TYPE_TEXT, 0, "hello"},
        {"1/2/2004", CELL_TYPE_DATETIME, 731977, "1/2/2004"}, // 1 February 2004
        {"12:30", CELL_TYPE_DATETIME, 12.5 / 24, "12:30"},
        {"'123", CELL_TYPE_TEXT, 0, "123"},
        {"'=1+2", CELL_TYPE_TEXT, 0, "=1+2"},
        {"'", CELL_TYPE_TEXT, 0, ""},
        {"", CELL_TYPE_TEXT, 0, ""},
    };
    SheetPtr s = NewSheet();
    for (const SetCase &c : cases) {
        SCOPED_TRACE(c.typed);
        // The same position is reused for the whole table, so each entry after the first also
        // overwrites a previous one. "12abc" directly after "007" must bring the value back from 7
        // to 0.
        Cell *cell = sheet_set_cell(s.get(), 5, 7, c.typed);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(sheet_get_cell(s.get(), 5, 7), cell);
        EXPECT_EQ(cell->type, c.type);
        // 12:30 is 12.5 / 24, about 0.5208, which has no exact binary form, hence a tolerance
        // instead of equality.
        EXPECT_NEAR(cell->value, c.value, 1e-9);
        ASSERT_NE(TextOf(cell), nullptr);
        EXPECT_STREQ(TextOf(cell), c.stored);
        // This compares addresses, not characters: the cell must hold its own copy, since the
        // typed buffer belongs to the caller.
        EXPECT_NE(TextOf(cell), c.typed);
    }
    // A formula keeps its whole text and is a formula cell (what it evaluates to is the
    // evaluator's concern); a leading apostrophe never reaches the evaluator.
    Cell *f = sheet_set_cell(s.get(), 1, 1, "=1+2");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(TextOf(f), "=1+2");
    // The two bounds work only while the formula types are numbered contiguously from
    // CELL_TYPE_FORMULA to CELL_TYPE_FORMULA_ERROR.
    EXPECT_GE(f->type, CELL_TYPE_FORMULA);
    EXPECT_LE(f->type, CELL_TYPE_FORMULA_ERROR);
    // The raw setter stores any text as text.
    for (const char *t : {"=1+2", "12", "'x", "1/2/2004"}) {
        // Unlike sheet_set_cell, this neither evaluates "=1+2", converts "12" nor strips the
        // apostrophe from "'x", so the stored text matches the input exactly and the value stays
        // 0.
        Cell *c = sheet_set_cell_text(s.get(), 2, 2, t);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->type, CELL_TYPE_TEXT);
        EXPECT_STREQ(TextOf(c), t);
        EXPECT_EQ(c->value, 0);
    }
}

TEST(SheetSetCell, NamesLikeNanDoNotPoisonSums) {
    SheetPtr s = NewSheet();
    ASSERT_NE(sheet_set_cell(s.get(), 1, 1, "Nan"), nullptr);
    ASSERT_NE(sheet_set_cell(s.get(), 2, 1, "5"), nullptr);
    ASSERT_NE(sheet_set_cell(s.get(), 3, 1, "-Inf"), nullptr);
    // Had either word been stored as a number, the total would be not-a-number or infinite. As
    // texts they add nothing, which leaves 5.
    Cell *sum = sheet_set_cell(s.get(), 4, 1, "=sum(r1c1:r3c1)");
    ASSERT_NE(sum, nullptr);
    EXPECT_NE(sum->type, CELL_TYPE_FORMULA_ERROR);
    EXPECT_EQ(sum->value, 5);
    // Inside a formula the word still reads as a number, and the result is refused.
    Cell *nan = sheet_set_cell(s.get(), 5, 1, "=nan");
    ASSERT_NE(nan, nullptr);
    EXPECT_EQ(nan->type, CELL_TYPE_FORMULA_ERROR);
    // The error value carries more than the code, which sits in the last three digits: 3001 would
    // give 1. The cast is needed because the remainder operator does not work on a double.
    EXPECT_EQ(static_cast<int>(nan->value) % 1000, FORMULA_ERR_NAN);
}

TEST(SheetSetCell, ClearingWithAndWithoutPrefs) {
    SheetPtr s = NewSheet();
    ASSERT_NE(sheet_set_cell(s.get(), 3, 3, "x"), nullptr);
    ASSERT_NE(sheet_set_cell(s.get(), 4, 1, "y"), nullptr);
    // A null text means clear. This cell has no preferences, so it is removed altogether and the
    // null result reports that rather than a failure; being the last cell of row 3, it takes the
    // row with it.
    EXPECT_EQ(sheet_set_cell(s.get(), 3, 3, nullptr), nullptr);
    EXPECT_EQ(sheet_get_cell(s.get(), 3, 3), nullptr);
    EXPECT_EQ(sheet_row(s.get(), 3), nullptr) << "empty row kept";
    // Clearing a place that holds nothing leaves nothing behind.
    EXPECT_EQ(sheet_set_cell(s.get(), 9, 9, nullptr), nullptr);
    EXPECT_EQ(sheet_get_cell(s.get(), 9, 9), nullptr);

    Cell *c = sheet_set_cell(s.get(), 4, 1, "=1+2");
    ASSERT_NE(c, nullptr);
    cell_prefs_change(c, [](CellPrefs &p) { p.color_background = 0xff0000; });
    // With a preference set, the cell survives clearing. The same Cell comes back with no text,
    // type none and value 0, so pointers to it stay valid and the background colour is retained.
    Cell *kept = sheet_set_cell(s.get(), 4, 1, nullptr);
    EXPECT_EQ(kept, c);
    EXPECT_EQ(c->type, CELL_TYPE_NONE);
    EXPECT_EQ(TextOf(c), nullptr);
    EXPECT_EQ(c->value, 0);
    EXPECT_EQ(cell_prefs(c)->color_background, 0xff0000);
    // A preference string alone also keeps the cell.
    Cell *d = sheet_set_cell(s.get(), 4, 2, "z");
    ASSERT_EQ(cell_prefs_set(d, nullptr), 0);
    cell_prefs_change(d, [](CellPrefs &p) { p.text_suffix = const_cast<char *>("kg"); });
    EXPECT_EQ(sheet_set_cell(s.get(), 4, 2, nullptr), d);
}

TEST(Sheet, BoundsAndBadArguments) {
    SheetPtr s = NewSheet();
    const int max = SHEET_MAX_ROW;
    // Row 0 and column 0 are refused by the text setters although sheet_make_cell accepts them.
    // The single limit max is used for rows and columns alike, so these cases need SHEET_MAX_ROW
    // and SHEET_MAX_COL to be equal.
    const int bad[][2] = {{0, 1}, {1, 0}, {-1, 1}, {1, -5}, {max + 1, 1}, {1, max + 1}, {0, 0}};
    for (const auto &rc : bad) {
        EXPECT_EQ(sheet_set_cell(s.get(), rc[0], rc[1], "1"), nullptr) << rc[0] << "," << rc[1];
        EXPECT_EQ(sheet_set_cell_text(s.get(), rc[0], rc[1], "1"), nullptr);
    }
    // None of the refused calls may leave an empty row behind; -1 says that no used row exists.
    EXPECT_EQ(sheet_used_row_from(s.get(), 0), -1);
    EXPECT_NE(sheet_set_cell(s.get(), max, max, "1"), nullptr);
    EXPECT_NE(sheet_get_cell(s.get(), max, max), nullptr);
    // Position 0,0 may hold a cell, and asking for it again returns the existing one instead of
    // replacing it.
    EXPECT_NE(sheet_make_cell(s.get(), 0, 0), nullptr);
    EXPECT_EQ(sheet_make_cell(s.get(), 0, 0), sheet_get_cell(s.get(), 0, 0));
    for (int v : {-1, max + 1}) {
        EXPECT_EQ(sheet_get_cell(s.get(), v, 1), nullptr);
        EXPECT_EQ(sheet_get_cell(s.get(), 1, v), nullptr);
        EXPECT_EQ(sheet_make_cell(s.get(), v, 1), nullptr);
        // Deleting outside the sheet gives 0, the same result as deleting an absent cell; a null
        // sheet is told apart by -1.
        EXPECT_EQ(sheet_delete_cell(s.get(), v, 1), 0);
    }
    EXPECT_EQ(sheet_set_cell(nullptr, 1, 1, "1"), nullptr);
    EXPECT_EQ(sheet_get_cell(nullptr, 1, 1), nullptr);
    EXPECT_EQ(sheet_make_cell(nullptr, 1, 1), nullptr);
    EXPECT_EQ(sheet_delete_cell(nullptr, 1, 1), -1);
    EXPECT_EQ(sheet_free(nullptr), 1);
    EXPECT_EQ(sheet_duplicate(nullptr), nullptr);
    EXPECT_EQ(sheet_extent(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(sheet_set_column_width(nullptr, 1, 1, 5), 1);
    // From here on a scan that visited a cell would make Collect write through a null vector, so
    // these calls also show that arguments are checked before the walk starts.
    EXPECT_EQ(sheet_scan(nullptr, 1, 1, 0, 0, Collect, nullptr), 1);
    EXPECT_EQ(sheet_scan(s.get(), 1, 1, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(sheet_scan(s.get(), max + 1, 1, 0, 0, Collect, nullptr), 1);
    EXPECT_EQ(sheet_scan(s.get(), -1, 1, 0, 0, Collect, nullptr), 1);
    EXPECT_EQ(sheet_scan(s.get(), 1, 1, -3, 0, Collect, nullptr), 1);
    EXPECT_EQ(sheet_scan_back(s.get(), max + 1, 1, 0, 0, Collect, nullptr), 1);
    EXPECT_EQ(sheet_scan_back(s.get(), -1, -1, 0, 0, Collect, nullptr), 1);
    EXPECT_EQ(cell_free(nullptr), 1);
    EXPECT_EQ(cell_copy(nullptr), nullptr);
    EXPECT_EQ(cell_prefs_set(nullptr, nullptr), 1);
}

TEST(Sheet, DeleteCellRemovesEmptyRows) {
    SheetPtr s = NewSheet();
    sheet_set_cell(s.get(), 2, 1, "a");
    sheet_set_cell(s.get(), 2, 5, "b");
    // Row 2 still holds column 5, so the result is 0 even though a cell was deleted. Only a delete
    // that empties its row gives 1, as the last one below does.
    EXPECT_EQ(sheet_delete_cell(s.get(), 2, 1), 0);
    EXPECT_EQ(sheet_delete_cell(s.get(), 2, 3), 0); // absent cell
    EXPECT_EQ(sheet_delete_cell(s.get(), 7, 3), 0); // absent row
    EXPECT_EQ(sheet_delete_cell(s.get(), 2, 5), 1);
    EXPECT_EQ(sheet_used_row_from(s.get(), 0), -1);
}

TEST(Sheet, ColumnWidthAndExtent) {
    SheetPtr s = NewSheet();
    // Starting at -1 shows that an empty sheet really writes 0 to both outputs rather than leaving
    // them alone.
    int r = -1, c = -1;
    EXPECT_EQ(sheet_extent(s.get(), &r, &c), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 0);
    sheet_set_cell(s.get(), 10, 2, "x");
    sheet_set_cell(s.get(), 3, 8, "y");
    // The arguments are first column, count and width: 3 and 2 cover columns 3 and 4. Widths live
    // as preferences on cells in row 0, so column 5 must not gain a cell there.
    EXPECT_EQ(sheet_set_column_width(s.get(), 3, 2, 12), 0);
    for (int col : {3, 4}) {
        Cell *w = sheet_get_cell(s.get(), 0, col);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(cell_prefs(w)->width, 12);
    }
    EXPECT_EQ(sheet_get_cell(s.get(), 0, 5), nullptr);
    // Either output may be null. The largest row and the largest column are found independently:
    // row 10 comes from the cell at 10,2, not from the one in the rightmost column.
    EXPECT_EQ(sheet_extent(s.get(), &r, nullptr), 0);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(sheet_set_column_width(s.get(), 20, 1, -1), 0);
    EXPECT_EQ(sheet_extent(s.get(), nullptr, &c), 0);
    EXPECT_EQ(c, 20); // a width in row 0 counts
    const int max = SHEET_MAX_COL;
    EXPECT_EQ(sheet_set_column_width(s.get(), max, 1, 4), 0);
    // A start at max with count 1 ends at max, but count 2 would end at max + 1, and the whole
    // call is refused rather than cut short.
    EXPECT_EQ(sheet_set_column_width(s.get(), max, 2, 4), 1);
    EXPECT_EQ(sheet_set_column_width(s.get(), max + 1, 1, 4), 1);
    EXPECT_EQ(sheet_set_column_width(s.get(), 5, -2, 4), 1);
    // The sum of start and count is 4000000000, too large for a 32-bit int. Added in that type it
    // could wrap to a negative number and slip past an upper-bound check.
    EXPECT_EQ(sheet_set_column_width(s.get(), 2000000000, 2000000000, 4), 1);
    EXPECT_EQ(sheet_get_cell(s.get(), 0, 5), nullptr);
}

TEST(Sheet, PrefsBeyondCellTexts) {
    SheetPtr s = NewSheet();
    EXPECT_EQ(sheet_has_prefs(nullptr), 0);
    EXPECT_EQ(sheet_has_prefs(s.get()), 0);
    sheet_set_cell(s.get(), 4, 4, "text");
    sheet_set_cell(s.get(), 5, 1, "=1+2");
    EXPECT_EQ(sheet_has_prefs(s.get()), 0);
    // A cell's own preference, then one that is set back to the default.
    Cell *cell = sheet_get_cell(s.get(), 4, 4);
    cell_prefs_change(cell, [](CellPrefs &p) { p.bold_text = 1; });
    EXPECT_EQ(sheet_has_prefs(s.get()), 1);
    // The answer depends on the present values, not on whether a preference was ever changed, so
    // going back to the default yields 0 again.
    cell_prefs_change(cell, [](CellPrefs &p) { p.bold_text = 0; });
    EXPECT_EQ(sheet_has_prefs(s.get()), 0);
    // A column width is a preference of a row-0 cell.
    EXPECT_EQ(sheet_set_column_width(s.get(), 9, 1, 20), 0);
    EXPECT_EQ(sheet_has_prefs(s.get()), 1);
    // Width 0 is the default, so the row-0 cell no longer counts as carrying a preference.
    EXPECT_EQ(sheet_set_column_width(s.get(), 9, 1, 0), 0);
    EXPECT_EQ(sheet_has_prefs(s.get()), 0);
    // A preference on a cell far down, without text.
    cell_prefs_change(sheet_make_cell(s.get(), SHEET_MAX_ROW, SHEET_MAX_COL),
                      [](CellPrefs &p) { p.color_foreground = 0xff0000; });
    EXPECT_EQ(sheet_has_prefs(s.get()), 1);
    // With the corner cell gone, the result 1 below can come only from the sheet's own record.
    sheet_delete_cell(s.get(), SHEET_MAX_ROW, SHEET_MAX_COL);
    s->prefs.locked = 1;
    EXPECT_EQ(sheet_has_prefs(s.get()), 1);
}

// Keeps a sheet and a set of its positions in step. Cells must be added through Add, or the set
// stops being a valid prediction of what a scan visits.
class SheetWalk : public ::testing::Test {
protected:
    void SetUp() override {
        s_ = NewSheet();
        // The fixed seed gives the same cells on each run. The 36 fixed positions cover row and
        // column 0 and both far edges, and the 400 random ones crowd the square 0 to 59, where
        // repeats are likely and harmless.
        std::mt19937 rng(3);
        const int max = SHEET_MAX_ROW;
        const int fixed[] = {0, 1, 2, 999, max - 1, max};
        for (int r : fixed) {
            for (int c : fixed) {
                Add(r, c);
            }
        }
        for (int i = 0; i < 400; i++) {
            Add(static_cast<int>(rng() % 60), static_cast<int>(rng() % 60));
        }
    }
    // Adding a position twice changes neither side: sheet_make_cell returns the existing cell and
    // the set ignores the repeat. A refused position ends Add before the insert, so the set does
    // not list it.
    void Add(int r, int c) {
        ASSERT_NE(sheet_make_cell(s_.get(), r, c), nullptr);
        cells_.insert({r, c});
    }
    // Both corners are inclusive. Pairs sort by row and then by column, so the result is already
    // in forward scan order and needs only reversing for a backward scan.
    std::vector<Pos> Inside(int64_t r1, int64_t c1, int64_t r2, int64_t c2) const {
        std::vector<Pos> v;
        for (const Pos &p : cells_) {
            if (p.first >= r1 && p.first <= r2 && p.second >= c1 && p.second <= c2) {
                v.push_back(p);
            }
        }
        return v;
    }
    SheetPtr s_;
    std::set<Pos> cells_;
};

TEST_F(SheetWalk, FullRangeForwardAndBackward) {
    const int max = SHEET_MAX_ROW;
    std::vector<Pos> fwd, back;
    // A count of 0 runs to the far edge. Starting at 1,1 leaves out the fixture's cells in row 0
    // and column 0.
    EXPECT_EQ(sheet_scan(s_.get(), 1, 1, 0, 0, Collect, &fwd), 0);
    std::vector<Pos> want = Inside(1, 1, max, max);
    EXPECT_EQ(fwd, want);
    // Counting max rows back from max ends at max - max + 1 = 1, so this covers the same rectangle
    // as the forward scan. Counts of 0 below go one further, to 0.
    EXPECT_EQ(sheet_scan_back(s_.get(), max, max, max, max, Collect, &back), 0);
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(back, want);
    // Counts of 0 backwards reach row and column 0.
    back.clear();
    EXPECT_EQ(sheet_scan_back(s_.get(), max, max, 0, 0, Collect, &back), 0);
    std::vector<Pos> all(cells_.rbegin(), cells_.rend());
    EXPECT_EQ(back, all);
    SheetPtr empty = NewSheet();
    // Finding nothing to visit is a success, not a refusal.
    EXPECT_EQ(sheet_scan(empty.get(), 1, 1, 0, 0, Collect, &fwd), 0);
    EXPECT_EQ(sheet_scan_back(empty.get(), max, max, 0, 0, Collect, &fwd), 0);
}

TEST_F(SheetWalk, RandomRectanglesMatchBruteForce) {
    std::mt19937 rng(9);
    for (int i = 0; i < 300; i++) {
        // Starts reach 69, past the crowded square, so some rectangles are sparse or empty. Counts
        // run from 0 to 29, with 0 meaning no limit.
        int r = static_cast<int>(rng() % 70), c = static_cast<int>(rng() % 70);
        int nr = static_cast<int>(rng() % 30), nc = static_cast<int>(rng() % 30);
        std::vector<Pos> fwd, back;
        ASSERT_EQ(sheet_scan(s_.get(), r, c, nr, nc, Collect, &fwd), 0);
        // The last row is inclusive: start 10 with count 5 ends at 14.
        int64_t r2 = nr == 0 ? SHEET_MAX_ROW : r + nr - 1;
        int64_t c2 = nc == 0 ? SHEET_MAX_COL : c + nc - 1;
        EXPECT_EQ(fwd, Inside(r, c, r2, c2)) << r << " " << c << " " << nr << " " << nc;
        ASSERT_EQ(sheet_scan_back(s_.get(), r, c, nr, nc, Collect, &back), 0);
        // Backwards, the start is the far corner and an overlong count is cut at 0 instead of
        // refused: from row 10 a count of 5 begins at row 6, and from row 3 a count of 10 begins
        // at row 0.
        int r1 = nr != 0 && nr <= r ? r - nr + 1 : 0;
        int c1 = nc != 0 && nc <= c ? c - nc + 1 : 0;
        std::vector<Pos> want = Inside(r1, c1, r, c);
        std::reverse(want.begin(), want.end());
        EXPECT_EQ(back, want) << r << " " << c << " " << nr << " " << nc;
    }
}

TEST_F(SheetWalk, StopsOnThirdVisitWithResultTwo) {
    struct Stop {
        int calls = 0;
    };
    auto third = [](Sheet *, Cell *, int, int, void *ud) {
        return ++static_cast<Stop *>(ud)->calls == 3 ? 1 : 0;
    };
    Stop a, b;
    // Result 2 means the callback ended the scan, as opposed to 0 for a finished one and 1 for
    // refused arguments. The call count staying at 3 shows that no cell is visited after the stop.
    EXPECT_EQ(sheet_scan(s_.get(), 1, 1, 0, 0, third, &a), 2);
    EXPECT_EQ(a.calls, 3);
    EXPECT_EQ(sheet_scan_back(s_.get(), SHEET_MAX_ROW, SHEET_MAX_COL, 0, 0, third, &b), 2);
    EXPECT_EQ(b.calls, 3);
    // Any nonzero result stops, also negative ones.
    int calls = 0;
    // The counter becomes 1 on the first visit and is returned negated, so the scan sees -1 and
    // must end there.
    EXPECT_EQ(sheet_scan(
                  s_.get(), 0, 0, 0, 0,
                  [](Sheet *, Cell *, int, int, void *ud) { return -(++*static_cast<int *>(ud)); },
                  &calls),
              2);
    EXPECT_EQ(calls, 1);
}

TEST(SheetWalkCost, OneRowOfAMillionRowsReadsLogarithmicallyManyKeys) {
#ifdef NDEBUG
    GTEST_SKIP() << "keys read are counted in debug builds";
#endif
    SheetPtr s = NewSheet();
    const int rows = 1000000;
    // One cell in each row, spread over columns 1 to 3, makes a row the unit to search for: a scan
    // that walked from the top would read hundreds of thousands of keys to reach row 500000.
    for (int r = 1; r <= rows; r++) {
        ASSERT_NE(sheet_make_cell(s.get(), r, 1 + r % 3), nullptr);
    }
    for (int row : {1, 500000, rows}) {
        std::vector<Pos> seen;
        // The counter is global and keeps growing, so without this reset the keys read by earlier
        // calls would count against the limit.
        pos_keys_read = 0;
        ASSERT_EQ(sheet_scan(s.get(), row, 1, 1, 0, Collect, &seen), 0);
        EXPECT_EQ(seen, (std::vector<Pos>{{row, 1 + row % 3}}));
        // A binary search of the directory and of one chunk (log2 of a million is 20), and
        // a few steps past the run.
        EXPECT_LE(pos_keys_read, 2 * 24u) << "row " << row;
        seen.clear();
        pos_keys_read = 0;
        ASSERT_EQ(sheet_scan_back(s.get(), row, SHEET_MAX_COL, 1, 0, Collect, &seen), 0);
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_LE(pos_keys_read, 2 * 24u) << "row " << row;
    }
}

TEST(Sheet, DuplicateIsDeepAndDetached) {
    BookPtr book(book_new());
    // A raw pointer is used because the sheet is handed to the book. The test frees it explicitly
    // at the end to check that it leaves the book.
    Sheet *src = sheet_new();
    ASSERT_EQ(book_add_sheet(book.get(), src, "S"), 0);
    src->prefs.cursor_r1 = 4;
    src->prefs.split_c2 = 7;
    src->prefs.locked = 1;
    sheet_set_cell(src, 1, 1, "=1+2");
    sheet_set_cell(src, 2, 3, "hello");
    sheet_set_cell(src, 700, 2, "3.5");
    // Covers columns 2 to 4; the last of them is looked up in the duplicate further down.
    sheet_set_column_width(src, 2, 3, 9);
    Cell *p = sheet_set_cell(src, 5, 5, "x");
    // Starting from the defaults leaves the fields not named below at their default values. The
    // strings are only borrowed from literals here, and the address check after the call confirms
    // that the cell keeps its own.
    CellPrefs prefs = *cell_prefs_default();
    prefs.bold_text = 1;
    prefs.format_datetime = const_cast<char *>("%Y");
    prefs.num_thousands = const_cast<char *>(",");
    prefs.text_prefix = const_cast<char *>(""); // stored as none
    prefs.text_suffix = const_cast<char *>(" kg");
    ASSERT_EQ(cell_prefs_set(p, &prefs), 0);
    EXPECT_EQ(cell_prefs(p)->text_prefix, nullptr);
    EXPECT_NE(cell_prefs(p)->format_datetime, prefs.format_datetime);
    // Setting a cell's preferences from its own record keeps them.
    ASSERT_EQ(cell_prefs_set(p, cell_prefs(p)), 0);
    EXPECT_STREQ(cell_prefs(p)->text_suffix, " kg");

    SheetPtr dup(sheet_duplicate(src));
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->book, nullptr);
    EXPECT_EQ(dup->book_node, nullptr);
    // A byte comparison covers every field at once, including any added to SheetPrefs later.
    EXPECT_EQ(std::memcmp(&dup->prefs, &src->prefs, sizeof(SheetPrefs)), 0);
    std::vector<std::tuple<int, int, Cell *>> a, b;
    auto grab = [](Sheet *, Cell *cell, int r, int c, void *ud) {
        static_cast<std::vector<std::tuple<int, int, Cell *>> *>(ud)->push_back({r, c, cell});
        return 0;
    };
    // Both sheets are walked in the same order, so entry i of one list belongs to entry i of the
    // other. Counts of 0 backwards include row 0, which brings in the width cells.
    sheet_scan_back(src, SHEET_MAX_ROW, SHEET_MAX_COL, 0, 0, grab, &a);
    sheet_scan_back(dup.get(), SHEET_MAX_ROW, SHEET_MAX_COL, 0, 0, grab, &b);
    ASSERT_EQ(a.size(), b.size());
    // Two texts match if both are absent, or if they read the same but sit at different addresses;
    // a text shared between the sheets fails.
    auto same_str = [](const char *x, const char *y) {
        return (x == nullptr && y == nullptr) ||
               (x != nullptr && y != nullptr && x != y && std::strcmp(x, y) == 0);
    };
    for (size_t i = 0; i < a.size(); i++) {
        auto [r, c, x] = a[i];
        auto [r2, c2, y] = b[i];
        SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
        EXPECT_EQ(r, r2);
        EXPECT_EQ(c, c2);
        EXPECT_NE(x, y);
        EXPECT_EQ(x->type, y->type);
        EXPECT_EQ(x->value, y->value);
        EXPECT_TRUE(same_str(TextOf(x), TextOf(y)));
        // Preferences are shared, never copied.
        EXPECT_EQ(cell_prefs(x), cell_prefs(y));
    }
    EXPECT_EQ(cell_prefs(sheet_get_cell(dup.get(), 0, 4))->width, 9);
    // Changing the duplicate's shared preferences leaves the source's alone.
    Cell *q = sheet_get_cell(dup.get(), 5, 5);
    // The record is shared at this point, so the change has to give q one of its own first. It
    // keeps the other fields, such as the suffix, while p still reads bold.
    ASSERT_EQ(cell_prefs_change(q, [](CellPrefs &pr) { pr.bold_text = 0; }), 0);
    EXPECT_EQ(cell_prefs(q)->bold_text, 0);
    EXPECT_STREQ(cell_prefs(q)->text_suffix, " kg");
    EXPECT_EQ(cell_prefs(p)->bold_text, 1);
    // Freeing a sheet that belongs to a book takes it out of the book first.
    EXPECT_EQ(sheet_free(src), 0);
    EXPECT_EQ(book_get_sheet(book.get(), "S"), nullptr);
    EXPECT_EQ(book->sheets->root, nullptr);
}

} // namespace

// A formula typed over a cell reads the value the cell held until its own result lands.
TEST(SheetSetCell, FormulaReadingItsOwnCellSeesTheOldValue) {
    SheetPtr s = NewSheet();
    ASSERT_NE(sheet_set_cell(s.get(), 1, 1, "5"), nullptr);
    // While the formula is evaluated r1c1 still yields 5, giving 5 + 1 = 6. Resetting the value
    // before evaluation would give 1.
    Cell *c = sheet_set_cell(s.get(), 1, 1, "=r1c1+1");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type, CELL_TYPE_FORMULA_LIVE);
    EXPECT_EQ(c->value, 6);
    // Text typed afterwards starts from 0 again.
    c = sheet_set_cell(s.get(), 1, 1, "word");
    EXPECT_EQ(c->value, 0);
}

namespace {

// Cells at r2c3, r2c7, r5c1, r9c4 and a width setting at r0c5 (row 0 never counts as a
// row to jump to, column 0 never as a column).
SheetPtr JumpSheet() {
    SheetPtr s = NewSheet();
    for (Pos p : {Pos{2, 3}, Pos{2, 7}, Pos{5, 1}, Pos{9, 4}}) {
        sheet_set_cell(s.get(), p.first, p.second, "x");
    }
    sheet_set_column_width(s.get(), 5, 1, 12);
    return s;
}

TEST(SheetNavigation, JumpsLandOnTheNearestUsedRowOrCell) {
    SheetPtr s = JumpSheet();
    // Up and down return a row, left and right a column. Vertical jumps ignore the column: from
    // r5c9 down lands on row 9, whose only cell is in column 4. Where nothing lies ahead the jump
    // goes to the edge, as it does sideways from the empty row 3.
    struct Case {
        int row, col, direction, expected;
    } cases[] = {
        {5, 1, SHEET_STEP_UP, 2},
        {2, 1, SHEET_STEP_UP, 1},
        {1, 1, SHEET_STEP_UP, 1},
        {5, 9, SHEET_STEP_DOWN, 9},
        {1, 1, SHEET_STEP_DOWN, 2},
        {9, 1, SHEET_STEP_DOWN, SHEET_MAX_ROW},
        {SHEET_MAX_ROW, 1, SHEET_STEP_DOWN, SHEET_MAX_ROW},
        {2, 7, SHEET_STEP_LEFT, 3},
        {2, 3, SHEET_STEP_LEFT, 1},
        {2, 5, SHEET_STEP_RIGHT, 7},
        {2, 7, SHEET_STEP_RIGHT, SHEET_MAX_COL},
        {3, 2, SHEET_STEP_RIGHT, SHEET_MAX_COL},
        {3, 2, SHEET_STEP_LEFT, 1},
        {2, SHEET_MAX_COL, SHEET_STEP_RIGHT, SHEET_MAX_COL},
        {2, 1000, SHEET_STEP_LEFT, 7},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sheet_step_to_used(s.get(), c.row, c.col, c.direction), c.expected)
            << "r" << c.row << "c" << c.col << " direction " << c.direction;
    }
    SheetPtr empty = NewSheet();
    EXPECT_EQ(sheet_step_to_used(empty.get(), 4, 4, SHEET_STEP_UP), 1);
    EXPECT_EQ(sheet_step_to_used(empty.get(), 4, 4, SHEET_STEP_RIGHT), SHEET_MAX_COL);
}

TEST(SheetNavigation, RowsAndCellsInOrder) {
    SheetPtr s = JumpSheet();
    std::vector<int> rows;
    // The search includes the row it is given, so the loop must pass r + 1 or it would find the
    // same row forever. Row 0 is listed here, although jumps skip it.
    for (int r = sheet_used_row_from(s.get(), 0); r >= 0; r = sheet_used_row_from(s.get(), r + 1)) {
        rows.push_back(r);
    }
    EXPECT_EQ(rows, (std::vector<int>{0, 2, 5, 9}));
    EXPECT_EQ(sheet_used_row_before(s.get(), 5), 2);
    EXPECT_EQ(sheet_used_row_before(s.get(), 0), -1);
    EXPECT_EQ(sheet_used_row_from(s.get(), 10), -1);

    const SheetRow *row = sheet_row(s.get(), 2);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(sheet_row(s.get(), 3), nullptr);
    int col = 0;
    // Searching from a column includes that column, so 3 finds 3 and 4 finds 7. Searching before
    // one excludes it, so 7 finds 3 and 3 finds nothing.
    EXPECT_EQ(sheet_row_cell_from(row, 3, &col), sheet_get_cell(s.get(), 2, 3));
    EXPECT_EQ(col, 3);
    EXPECT_EQ(sheet_row_cell_from(row, 4, &col), sheet_get_cell(s.get(), 2, 7));
    EXPECT_EQ(col, 7);
    EXPECT_EQ(sheet_row_cell_from(row, 8, &col), nullptr);
    EXPECT_EQ(sheet_row_cell_before(row, 7, &col), sheet_get_cell(s.get(), 2, 3));
    EXPECT_EQ(col, 3);
    EXPECT_EQ(sheet_row_cell_before(row, 3, &col), nullptr);
    EXPECT_EQ(sheet_row_cell_from(nullptr, 1, &col), nullptr);
    EXPECT_EQ(sheet_row(nullptr, 1), nullptr);
    EXPECT_EQ(sheet_used_row_from(nullptr, 1), -1);
}

} // namespace
