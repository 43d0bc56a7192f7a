/*
 * Tests the searches for text and for values over a sheet or a whole book. Each search calls a
 * visitor for every match, and the visitor here writes the matches down in the order they arrive,
 * so the tests check order as well as content. The searches return 0 when they ran to the end, 2
 * when the visitor stopped them and 1 when their arguments can't be used. The tables of cases list
 * the matching row numbers, since most tests keep their cells in column 1.
 */
#include "engine/find.h"

#include "book_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/book.h"
#include "engine/cell.h"
#include "engine/sheet.h"

namespace {

// Holds the sheet by name, so that expected matches can be written as plain literals and compared
// across sheets.
struct Hit {
    std::string sheet;
    int row;
    int col;
    bool operator==(const Hit &o) const { return sheet == o.sheet && row == o.row && col == o.col; }
};

// The test framework prints values with this operator when a comparison fails; it has to be in the
// namespace of Hit to be found.
std::ostream &operator<<(std::ostream &os, const Hit &h) {
    return os << "'" << h.sheet << "'r" << h.row << "c" << h.col;
}

// Records every match; stops after stop_after matches when that is positive.
struct Recorder {
    std::vector<Hit> hits;
    int stop_after = 0;
};

// The match is stored before the limit is tested, so the match that ends the search is among the
// hits. With stop_after at 0 the result is always 0 and the search goes on.
int record(Sheet *sheet, Cell *, int row, int col, void *user) {
    Recorder *r = static_cast<Recorder *>(user);
    const char *name = sheet_name(sheet);
    r->hits.push_back(Hit{name != nullptr ? name : "", row, col});
    return r->stop_after > 0 && static_cast<int>(r->hits.size()) >= r->stop_after;
}

std::vector<int> rows_of(const std::vector<Hit> &hits) {
    std::vector<int> rows;
    for (const Hit &h : hits) {
        rows.push_back(h.row);
    }
    return rows;
}

// Each test starts with one empty sheet named "S".
class FindTest : public BookFixture {
protected:
    void SetUp() override {
        // Without this wrapper a fatal failure in the base class would end only its own SetUp, and
        // the next line would run on a fixture that is not ready.
        ASSERT_NO_FATAL_FAILURE(BookFixture::SetUp());
        sheet = add_sheet("S");
    }

    // Creates a cell that has a format but no text, to tell apart cells that exist and cells that
    // contain something.
    static void make_coloured(Sheet *s, int row, int col) {
        Cell *cell = sheet_make_cell(s, row, col);
        ASSERT_NE(cell, nullptr);
        cell_prefs_change(cell, [](CellPrefs &p) { p.color_background = 0x00FF00; });
    }

    // Starts at r1c1 with both counts 0, which means no limit, so the whole sheet is searched.
    std::vector<int> text_rows(const char *pattern, unsigned flags) {
        Recorder r;
        EXPECT_EQ(sheet_find_text(sheet, pattern, flags, 1, 1, 0, 0, record, &r), 0);
        return rows_of(r.hits);
    }

    std::vector<int> value_rows(double number, unsigned flags) {
        Recorder r;
        EXPECT_EQ(sheet_find_value(sheet, number, flags, 1, 1, 0, 0, record, &r), 0);
        return rows_of(r.hits);
    }

    Sheet *sheet = nullptr;
};

using Rows = std::vector<int>;

TEST_F(FindTest, TextTestsByTheLowThreeBits) {
    const char *texts[] = {"xABCy", "abc", "ABC", "ac", "abcd", "aXc", "'abc"};
    for (int i = 0; i < 7; i++) {
        set(sheet, i + 1, 1, texts[i]); // row 7 holds the text abc without its apostrophe
    }
    make_coloured(sheet, 8, 1);
    // With wildcards the pattern has to cover the whole cell even without the whole-cell flag: a*c
    // misses xABCy in row 1 and abcd in row 5. The ? stands for exactly one character, so a?c also
    // misses ac in row 4.
    const struct {
        const char *pattern;
        unsigned flags;
        Rows rows;
    } cases[] = {
        {"abc", 0, {1, 2, 3, 5, 7}},
        {"abc", FIND_CASE_SENSITIVE, {2, 5, 7}},
        {"abc", FIND_WHOLE_CELL, {2, 3, 7}},
        {"abc", FIND_CASE_SENSITIVE | FIND_WHOLE_CELL, {2, 7}},
        {"a*c", FIND_WILDCARDS, {2, 3, 4, 6, 7}},
        {"a*c", FIND_WILDCARDS | FIND_WHOLE_CELL, {2, 3, 4, 6, 7}},
        {"a*c", FIND_WILDCARDS | FIND_CASE_SENSITIVE, {2, 4, 6, 7}},
        {"a*c", FIND_WILDCARDS | FIND_WHOLE_CELL | FIND_CASE_SENSITIVE, {2, 4, 6, 7}},
        {"a?c", FIND_WILDCARDS, {2, 3, 6, 7}},
        {"", 0, {1, 2, 3, 4, 5, 6, 7}}, // every cell with text, never the coloured one
        {"ABC", 0x400 | FIND_CASE_SENSITIVE | FIND_WHOLE_CELL, {3}}, // high bits ignored
        {"zzz", 0, {}},
        {"*\\", FIND_WILDCARDS, {}}, // a malformed pattern matches nothing
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text_rows(c.pattern, c.flags), c.rows)
            << "pattern " << c.pattern << " flags " << c.flags;
    }
}

TEST_F(FindTest, StoredTextNotValue) {
    set(sheet, 1, 1, "1.50");
    set(sheet, 2, 1, "2");
    set(sheet, 3, 1, "=sum(r1c1:r2c1)");
    EXPECT_EQ(text_rows("1.5", 0), Rows({1}));
    // The cell keeps its text as typed, 1.50. It contains 1.5 but is not equal to it, while the
    // value search below compares numbers and does match.
    EXPECT_EQ(text_rows("1.5", FIND_CASE_SENSITIVE | FIND_WHOLE_CELL), Rows({}));
    EXPECT_EQ(value_rows(1.5, 0), Rows({1}));
    EXPECT_EQ(text_rows("sum", 0), Rows({3}));
    EXPECT_EQ(text_rows("3.5", 0), Rows({}));
    // The sum 1.5 + 2 exists only as the formula's value, so the text search above misses it and
    // this one finds it.
    EXPECT_EQ(value_rows(3.5, 0), Rows({3}));
    // NaN equals nothing, so it finds no cell, not even after the text nan is entered below.
    EXPECT_EQ(value_rows(std::nan(""), 0), Rows({}));
    set(sheet, 4, 1, "nan");
    EXPECT_EQ(value_rows(std::nan(""), 0), Rows({}));
}

TEST_F(FindTest, SkipFlagsSwitchOffCellTypes) {
    make_coloured(sheet, 1, 1); // type 0, value 0
    set(sheet, 2, 1, "hello");  // type 1, value 0
    set(sheet, 3, 1, "0");      // type 2
    set(sheet, 4, 1, "=0*1");   // type 3
    set(sheet, 5, 1, "=r3c1");  // type 4
    set(sheet, 6, 1, "=1/0");   // type 5, value 5008
    set(sheet, 7, 1, "1/1/0");  // type 6, day 0
    for (int row = 1; row <= 7; row++) {
        // The rows are laid out so that row n has type n - 1; the tables below rely on it.
        ASSERT_EQ(sheet_get_cell(sheet, row, 1)->type, row - 1);
    }
    // Each flag must remove its own rows and no others. The formula flag removes both rows 4 and
    // 5, which have different types. With all five bits set, 0x1F0, only the coloured cell in row
    // 1 is left, and it has no text to find.
    const struct {
        unsigned flags;
        Rows zero; // value 0
        Rows text; // text pattern "" (any text)
    } cases[] = {
        {0, {1, 2, 3, 4, 5, 7}, {2, 3, 4, 5, 6, 7}},
        {FIND_SKIP_NUMBERS, {1, 2, 4, 5, 7}, {2, 4, 5, 6, 7}},
        {FIND_SKIP_FORMULAS, {1, 2, 3, 7}, {2, 3, 6, 7}},
        {FIND_SKIP_ERRORS, {1, 2, 3, 4, 5, 7}, {2, 3, 4, 5, 7}},
        {FIND_SKIP_DATES, {1, 2, 3, 4, 5}, {2, 3, 4, 5, 6}},
        {FIND_SKIP_TEXT, {1, 3, 4, 5, 7}, {3, 4, 5, 6, 7}},
        {0x1F0, {1}, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(value_rows(0, c.flags), c.zero) << "flags " << c.flags;
        EXPECT_EQ(text_rows("", c.flags), c.text) << "flags " << c.flags;
    }
    // An error cell carries its error number as its value, so a search for a number can find it
    // unless errors are skipped.
    EXPECT_EQ(value_rows(5008, 0), Rows({6}));
    EXPECT_EQ(value_rows(5008, FIND_SKIP_ERRORS), Rows({}));
}

TEST_F(FindTest, RectangleForwardsAndBackwards) {
    // A 4 x 4 block of "x" cells at rows and columns 2 ... 5, with more around it.
    for (int r = 1; r <= 6; r++) {
        for (int c = 1; c <= 6; c++) {
            set(sheet, r, c, "x");
        }
    }
    set(sheet, 1000000000, 1000000000, "x");
    std::vector<Hit> forwards;
    // Expected matches for three rows from row 2 and three columns from column 3, row by row.
    for (int r = 2; r <= 4; r++) {
        for (int c = 3; c <= 5; c++) {
            forwards.push_back(Hit{"S", r, c});
        }
    }
    Recorder fw;
    EXPECT_EQ(sheet_find_text(sheet, "x", 0, 2, 3, 3, 3, record, &fw), 0);
    EXPECT_EQ(fw.hits, forwards);
    Recorder bw;
    // Backwards, the start is the bottom right corner and the counts reach up and left: from r4c5
    // three rows and columns cover the same nine cells in reverse.
    EXPECT_EQ(sheet_find_text(sheet, "x", FIND_BACKWARDS, 4, 5, 3, 3, record, &bw), 0);
    EXPECT_EQ(bw.hits, std::vector<Hit>(forwards.rbegin(), forwards.rend()));
    Recorder bwv;
    // Text cells have the value 0, so this search must visit the same cells in the same order.
    EXPECT_EQ(sheet_find_value(sheet, 0, FIND_BACKWARDS, 4, 5, 3, 3, record, &bwv), 0);
    EXPECT_EQ(bwv.hits, bw.hits);

    // Counts of 0 reach the far edge forwards and row and column 0 backwards.
    Recorder tail;
    EXPECT_EQ(sheet_find_text(sheet, "x", 0, 6, 6, 0, 0, record, &tail), 0);
    EXPECT_EQ(tail.hits, (std::vector<Hit>{{"S", 6, 6}, {"S", 1000000000, 1000000000}}));
    Recorder head;
    // From r1c2 backwards only r1c2 and r1c1 remain, as the rectangle never reaches to the right
    // of its start.
    EXPECT_EQ(sheet_find_text(sheet, "x", FIND_BACKWARDS, 1, 2, 0, 0, record, &head), 0);
    EXPECT_EQ(head.hits, (std::vector<Hit>{{"S", 1, 2}, {"S", 1, 1}}));

    // A visit that stops on the second match ends the search there.
    Recorder stop;
    stop.stop_after = 2;
    EXPECT_EQ(sheet_find_text(sheet, "x", FIND_BACKWARDS, 4, 5, 3, 3, record, &stop), 2);
    EXPECT_EQ(stop.hits, std::vector<Hit>(forwards.rbegin(), forwards.rbegin() + 2));
}

TEST_F(FindTest, AllSheetsInNameOrderWithAnEarlyStop) {
    Sheet *upper_b = add_sheet("B");
    Sheet *upper_a = add_sheet("A");
    Sheet *lower_a = add_sheet("a");
    set(lower_a, 1, 1, "needle");
    set(upper_b, 3, 2, "needle");
    set(upper_b, 1, 1, "Needle");
    set(upper_a, 1, 1, "hay");
    set(sheet, 2, 2, "needle"); // "S" sorts between "B" and "a"

    Recorder all;
    // The sheet passed in only leads to its book: the search starts with the first sheet in name
    // order, not with this one. Names are ordered by character code, so capitals come before small
    // letters.
    EXPECT_EQ(sheet_find_text(lower_a, "needle", FIND_ALL_SHEETS, 1, 1, 0, 0, record, &all), 0);
    EXPECT_EQ(all.hits, (std::vector<Hit>{{"B", 1, 1}, {"B", 3, 2}, {"S", 2, 2}, {"a", 1, 1}}));

    Recorder first;
    first.stop_after = 1;
    // The case-sensitive search passes over "Needle" in r1c1 of "B", which makes r3c2 the first
    // match.
    EXPECT_EQ(sheet_find_text(lower_a, "needle", FIND_ALL_SHEETS | FIND_CASE_SENSITIVE, 1, 1, 0, 0,
                              record, &first),
              2);
    EXPECT_EQ(first.hits, (std::vector<Hit>{{"B", 3, 2}}));

    Recorder backwards;
    backwards.stop_after = 3;
    // Going backwards reverses the cells inside a sheet but not the order of the sheets: "B" still
    // comes before "S", and its r3c2 before its r1c1. The start corner holds for every sheet.
    EXPECT_EQ(sheet_find_text(upper_a, "needle", FIND_ALL_SHEETS | FIND_BACKWARDS, 1000000000,
                              1000000000, 0, 0, record, &backwards),
              2);
    EXPECT_EQ(backwards.hits, (std::vector<Hit>{{"B", 3, 2}, {"B", 1, 1}, {"S", 2, 2}}));

    // Without the flag only the given sheet is searched.
    Recorder one;
    EXPECT_EQ(sheet_find_text(upper_b, "needle", 0, 1, 1, 0, 0, record, &one), 0);
    EXPECT_EQ(one.hits.size(), 2u);
}

TEST_F(FindTest, MissingArgumentsAndEmptySheets) {
    Recorder r;
    EXPECT_EQ(sheet_find_text(nullptr, "x", 0, 1, 1, 0, 0, record, &r), 1);
    EXPECT_EQ(sheet_find_text(sheet, nullptr, 0, 1, 1, 0, 0, record, &r), 1);
    EXPECT_EQ(sheet_find_text(sheet, "x", 0, 1, 1, 0, 0, nullptr, &r), 1);
    EXPECT_EQ(sheet_find_value(nullptr, 0, 0, 1, 1, 0, 0, record, &r), 1);
    EXPECT_EQ(sheet_find_value(sheet, 0, 0, 1, 1, 0, 0, nullptr, &r), 1);
    // An empty sheet is a valid search without matches, so the result is 0 and not 1.
    EXPECT_EQ(sheet_find_text(sheet, "x", 0, 1, 1, 0, 0, record, &r), 0);
    EXPECT_EQ(sheet_find_value(sheet, 0, FIND_ALL_SHEETS, 1, 1, 0, 0, record, &r), 0);
    // The start row lies one past the last row, 1000000000, and is refused.
    EXPECT_EQ(sheet_find_text(sheet, "x", 0, 1000000001, 1, 0, 0, record, &r), 1);
    EXPECT_TRUE(r.hits.empty());

    SheetPtr detached(sheet_new());
    ASSERT_NE(detached, nullptr);
    set(detached.get(), 1, 1, "x");
    // A sheet outside a book has no other sheets to go on to, so a search of all sheets is refused
    // and not narrowed to this one.
    EXPECT_EQ(sheet_find_text(detached.get(), "x", FIND_ALL_SHEETS, 1, 1, 0, 0, record, &r), 1);
    EXPECT_EQ(sheet_find_value(detached.get(), 0, FIND_ALL_SHEETS, 1, 1, 0, 0, record, &r), 1);
    EXPECT_TRUE(r.hits.empty());
    // The high bits are masked off before the all-sheets bit is read.
    EXPECT_EQ(sheet_find_text(detached.get(), "x", 0xFFFFFC00u, 1, 1, 0, 0, record, &r), 0);
    // The low ten bits of 0xFFFFFC00 are all clear, so this is a plain search of one sheet. The
    // recorder is shared by every call above, so one hit also means that none of them recorded
    // anything.
    EXPECT_EQ(r.hits.size(), 1u);
}

} // namespace
