/*
 * Checks pasting, clearing and copying of rectangular cell regions, and inserting and deleting of
 * rows and columns, on sheets held in memory. A typical test fills fresh sheets through Put or
 * Coloured, runs an operation, checks its return code (0 for done, 1 for refused) and then
 * compares the resulting cells with a literal. That literal is usually the string from layout,
 * which lists cells as "row,column:text " in row order, with "-" for a cell without text; Describe
 * is used where colours matter too. Steps within a test often build on the sheet left by the step
 * before, so their order matters. The last test replaces literals with a map that is shifted by
 * the same arithmetic.
 */
#include "engine/cell_text_of.h"
#include "engine/range_ops.h"

#include "sheet_compare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

using sheet_compare::layout;
using sheet_compare::sheets_equal;

using sheet_compare::NewSheet;
using sheet_compare::Put;

// Serves as the limit for columns as well as rows. The expected strings below spell it out as
// 1000000000, so MAX * 2 still fits in a 32-bit int.
const int MAX = SHEET_MAX_ROW;

// A cell with a background colour and, when given, a text (any row or column).
Cell *Coloured(Sheet *s, int r, int c, int colour, const char *text = nullptr) {
    // Makes the cell directly, which also works for row 0 and column 0, where width and row
    // preference cells live.
    Cell *cell = sheet_make_cell(s, r, c);
    EXPECT_NE(cell, nullptr);
    cell_prefs_change(cell, [&](CellPrefs &p) { p.color_background = colour; });
    if (text != nullptr) {
        // Writes the text field itself, so nothing parses the string and no leading apostrophe is
        // needed as with Put. The old pointer is overwritten, so the position must not hold text
        // yet.
        cell->stored_text = strdup(text);
        cell->type = CELL_TYPE_TEXT;
    }
    return cell;
}

int Count(const Sheet *s) {
    return static_cast<int>(sheet_compare::entries(s).size());
}

TEST(RangePaste, TilesAndClips) {
    struct Case {
        int src_rows, src_cols, rows, cols, at_row;
        const char *expect;
    };
    // Source holds its row and column as text: "11", "12", "21", "22", plus "33" outside
    // a 2x2 tile.
    const Case cases[] = {
        {1, 1, 3, 4, 1,
         "1,1:11 1,2:11 1,3:11 1,4:11 2,1:11 2,2:11 2,3:11 2,4:11 3,1:11 3,2:11 "
         "3,3:11 3,4:11 "},
        {2, 2, 3, 3, 1, "1,1:11 1,2:12 1,3:11 2,1:21 2,2:22 2,3:21 3,1:11 3,2:12 3,3:11 "},
        {3, 3, 1, 2, 1, "1,1:11 1,2:12 "},                        // smaller region: top-left part
        {2, 2, 5, 1, MAX - 1, "999999999,1:11 1000000000,1:21 "}, // cut at the sheet's edge
    };
    for (const Case &c : cases) {
        SheetPtr src = NewSheet();
        for (int r = 1; r <= 3; r++) {
            for (int col = 1; col <= 3; col++) {
                // The apostrophe makes the digits a text cell; it is not part of the text that
                // layout shows.
                Put(src.get(), r, col, ("'" + std::to_string(r * 10 + col)).c_str());
            }
        }
        SheetPtr dst = NewSheet();
        // The region's counts come before the source's counts, the reverse of their order in Case.
        // With a 2x2 source and a 3x3 region, row 3 reads source row (3 - 1) % 2 + 1 = 1, hence
        // "11 12 11" again.
        EXPECT_EQ(range_paste(dst.get(), src.get(), c.at_row, 1, c.rows, c.cols, c.src_rows,
                              c.src_cols, RANGE_MODE_ALL),
                  0);
        // In the last case five rows are asked for from row 999999999 but only two exist; the
        // paste still returns 0.
        EXPECT_EQ(layout(dst.get()), c.expect) << c.src_rows << "x" << c.src_cols;
    }
}

TEST(RangePaste, ZeroCountsTakeTheSourceExtent) {
    SheetPtr src = NewSheet();
    Put(src.get(), 2, 3, "x");
    SheetPtr dst = NewSheet();
    Put(dst.get(), 2, 4, "kept"); // outside the 2x3 extent
    Put(dst.get(), 1, 1, "cleared");
    // The only source cell is at 2,3, so the extent is 2 rows by 3 columns counted from 1,1. The
    // whole extent is replaced, which removes the old 1,1 although the source has nothing there.
    EXPECT_EQ(range_paste(dst.get(), src.get(), 1, 1, 0, 0, 0, 0, RANGE_MODE_ALL), 0);
    EXPECT_EQ(layout(dst.get()), "2,3:x 2,4:kept ");
    // An empty source clears the (1x1) region and writes nothing.
    SheetPtr empty = NewSheet();
    EXPECT_EQ(range_paste(dst.get(), empty.get(), 2, 3, 0, 0, 0, 0, RANGE_MODE_ALL), 0);
    EXPECT_EQ(layout(dst.get()), "2,4:kept ");
}

// Destination cells: 1 text+colour, 2 text only, 3 colour only, 4 absent. The 1x4 source
// row is pasted over them, in each mode, with and without the merge flag.
struct ModeCase {
    int flags;
    const char *src_kind; // "text", "colour", "both", "none" (a cell with neither)
    const char *expect;   // per destination column: text/colour or "gone"
};

// Looks at row 1 only. "gone" means that no cell exists, which differs from a cell without text,
// shown as "-/" and its colour. 16777215 is the colour reported when none was set.
std::string Describe(const Sheet *s, int col) {
    const Cell *c = sheet_get_cell(s, 1, col);
    if (c == nullptr) {
        return "gone";
    }
    return std::string(TextOf(c).or_else("-")) + "/" +
           std::to_string(cell_prefs(c)->color_background);
}

TEST(RangePaste, ModesFollowTheCellRules) {
    // A mode replaces only its own part of a cell, and a cell left with neither part is removed.
    // Pasting the content of a colour-only source takes the text "d" away: column 1 keeps colour 7
    // and stays as "-/7", while column 2 has nothing left and is gone.
    const ModeCase cases[] = {
        {RANGE_MODE_ALL, "text", "s/16777215 s/16777215 s/16777215 s/16777215"},
        {RANGE_MODE_ALL, "colour", "-/5 -/5 -/5 -/5"},
        {RANGE_MODE_ALL, "none", "gone gone gone gone"},
        {RANGE_MODE_CONTENT, "text", "s/7 s/16777215 s/7 s/16777215"},
        {RANGE_MODE_CONTENT, "colour", "-/7 gone -/7 gone"},
        {RANGE_MODE_CONTENT | RANGE_PASTE_MERGE, "text", "s/7 s/16777215 s/7 s/16777215"},
        {RANGE_MODE_CONTENT | RANGE_PASTE_MERGE, "colour", "-/7 gone -/7 gone"},
        {RANGE_MODE_PREFS, "colour", "d/5 d/5 -/5 -/5"},
        {RANGE_MODE_PREFS, "text", "d/16777215 d/16777215 gone gone"},
        {RANGE_MODE_PREFS | RANGE_PASTE_MERGE, "both", "d/5 d/5 -/5 -/5"},
        {RANGE_MODE_PREFS | RANGE_PASTE_MERGE, "text", "d/16777215 d/16777215 gone gone"},
        {RANGE_MODE_ALL | RANGE_PASTE_MERGE, "none", "gone gone gone gone"},
    };
    for (const ModeCase &mc : cases) {
        SheetPtr dst = NewSheet();
        Coloured(dst.get(), 1, 1, 7, "d");
        Put(dst.get(), 1, 2, "'d");
        Coloured(dst.get(), 1, 3, 7);
        SheetPtr src = NewSheet();
        std::string kind = mc.src_kind;
        // The source cell exists even for "none". With the merge flag an existing but blank cell
        // still overwrites its target, so that case expects "gone"; only an absent source cell
        // leaves the target alone.
        Cell *cell = sheet_make_cell(src.get(), 1, 1);
        if (kind == "text" || kind == "both") {
            cell->stored_text = strdup("s");
            cell->type = CELL_TYPE_TEXT;
        }
        if (kind == "colour" || kind == "both") {
            cell_prefs_change(cell, [](CellPrefs &p) { p.color_background = 5; });
        }
        // One source cell is repeated over four columns, so a single paste meets all four kinds of
        // destination.
        EXPECT_EQ(range_paste(dst.get(), src.get(), 1, 1, 1, 4, 1, 1, mc.flags), 0);
        std::string got = Describe(dst.get(), 1) + " " + Describe(dst.get(), 2) + " " +
                          Describe(dst.get(), 3) + " " + Describe(dst.get(), 4);
        EXPECT_EQ(got, mc.expect) << "flags " << mc.flags << " source " << kind;
    }
}

TEST(RangePaste, MergeKeepsWhatTheSourceDoesNotCover) {
    SheetPtr dst = NewSheet();
    Put(dst.get(), 1, 1, "a");
    Put(dst.get(), 1, 2, "b");
    SheetPtr src = NewSheet();
    Put(src.get(), 1, 2, "z");
    // Source position 1,1 has no cell, so merging leaves "a" there and only "b" is replaced. The
    // same paste without the flag, next, clears "a".
    EXPECT_EQ(range_paste(dst.get(), src.get(), 1, 1, 1, 2, 1, 2, RANGE_PASTE_MERGE), 0);
    EXPECT_EQ(layout(dst.get()), "1,1:a 1,2:z ");
    EXPECT_EQ(range_paste(dst.get(), src.get(), 1, 1, 1, 2, 1, 2, RANGE_MODE_ALL), 0);
    EXPECT_EQ(layout(dst.get()), "1,2:z ");
}

TEST(RangePaste, IntoItselfReadsTheOldCells) {
    SheetPtr s = NewSheet();
    Put(s.get(), 1, 1, "a");
    Put(s.get(), 1, 2, "b");
    // Source columns 1-2 and target columns 2-3 share column 2. Reading cells already written
    // would give 1,3 the new "a" instead of the old "b".
    EXPECT_EQ(range_paste(s.get(), s.get(), 1, 2, 1, 2, 1, 2, RANGE_MODE_ALL), 0);
    EXPECT_EQ(layout(s.get()), "1,1:a 1,2:a 1,3:b ");
}

TEST(RangeClear, ModesFollowTheCellRules) {
    struct Case {
        int mode;
        const char *expect; // text+colour, text only, colour only
    };
    // Clearing follows the same removal rule as pasting: the text-only cell disappears when
    // content is cleared, the colour-only cell when preferences are.
    const Case cases[] = {
        {RANGE_MODE_ALL, "gone gone gone"},
        {RANGE_MODE_CONTENT, "-/7 gone -/7"},
        {RANGE_MODE_PREFS, "d/16777215 d/16777215 gone"},
        {9, "gone gone gone"}, // unknown modes act as whole cells
    };
    for (const Case &c : cases) {
        SheetPtr s = NewSheet();
        Cell *cell = Coloured(s.get(), 1, 1, 7, "d");
        // A second preference beside the colour, to show that clearing preferences resets more
        // than the colour.
        cell_prefs_change(cell, [](CellPrefs &p) { p.text_prefix = const_cast<char *>("$"); });
        Put(s.get(), 1, 2, "'d");
        Coloured(s.get(), 1, 3, 7);
        Put(s.get(), 2, 1, "outside");
        EXPECT_EQ(range_clear(s.get(), 1, 1, 1, 3, c.mode), 0);
        std::string got =
            Describe(s.get(), 1) + " " + Describe(s.get(), 2) + " " + Describe(s.get(), 3);
        EXPECT_EQ(got, c.expect) << "mode " << c.mode;
        // Cell 1,1 survives this mode because it has text, so it can be looked up; after a
        // whole-cell clear there would be no cell to read.
        if (c.mode == RANGE_MODE_PREFS) {
            EXPECT_EQ(cell_prefs(sheet_get_cell(s.get(), 1, 1))->text_prefix, nullptr);
        }
        if (c.mode == RANGE_MODE_ALL) {
            EXPECT_EQ(sheet_row(s.get(), 1), nullptr) << "an emptied row is removed";
        }
        EXPECT_NE(sheet_get_cell(s.get(), 2, 1), nullptr);
    }
}

TEST(RangeClear, WholeColumnsAndBadRegions) {
    SheetPtr s = NewSheet();
    Put(s.get(), 5, 2, "a");
    Put(s.get(), MAX, 2, "b");
    Put(s.get(), 7, 3, "c");
    Coloured(s.get(), 0, 2, 4); // the column's width cell goes with a whole-column clear
    // A row count of 0 here means through to the last row. Starting at row 0 takes in the width
    // cell as well as rows 5 and MAX, while column 3 stays.
    EXPECT_EQ(range_clear(s.get(), 0, 2, 0, 1, RANGE_MODE_ALL), 0);
    EXPECT_EQ(layout(s.get()), "7,3:c ");
    EXPECT_EQ(range_clear(s.get(), 1, 1, MAX * 2, MAX * 2, RANGE_MODE_ALL), 0); // cut at the edge
    EXPECT_EQ(Count(s.get()), 0);
    Put(s.get(), 1, 1, "x");
    // A start past the edge, a negative start, a negative count and a null sheet are all refused
    // with 1, unlike a count that is merely too large. The layout check below shows that refused
    // calls left the sheet unchanged.
    EXPECT_EQ(range_clear(s.get(), MAX + 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(range_clear(s.get(), 1, -1, 1, 1, 0), 1);
    EXPECT_EQ(range_clear(s.get(), 1, 1, -1, 1, 0), 1);
    EXPECT_EQ(range_clear(nullptr, 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(range_paste(s.get(), nullptr, 1, 1, 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(range_paste(s.get(), s.get(), MAX + 1, 1, 1, 1, 1, 1, 0), 1);
    EXPECT_EQ(layout(s.get()), "1,1:x ");
    // From the last row and column, open-ended counts cover one position. Finding nothing there is
    // a success.
    EXPECT_EQ(range_clear(s.get(), MAX, MAX, 0, 0, 0), 0); // an empty corner
    EXPECT_EQ(Count(s.get()), 1);
}

TEST(RangeCopy, StartsAtRowOneColumnOne) {
    SheetPtr s = NewSheet();
    Put(s.get(), 1, 1, "a");
    Put(s.get(), 3, 2, "b");
    Coloured(s.get(), 0, 2, 9);
    Put(s.get(), MAX, MAX, "far");
    // The returned sheet belongs to the caller, so SheetPtr takes it over.
    SheetPtr same(range_copy(s.get(), 1, 1, 3, 2));
    EXPECT_EQ(layout(same.get()), "1,1:a 3,2:b ");
    // The first copied row becomes row 1, so starting at row 0 moves everything down by one: the
    // colour cell 0,2 lands at 1,2 and "b" goes from 3,2 to 4,2.
    SheetPtr shifted(range_copy(s.get(), 0, 1, 4, 2));
    EXPECT_EQ(layout(shifted.get()), "1,2:- 2,1:a 4,2:b ");
    // A whole-sheet copy from row 0 and column 0 keeps the last row and column one
    // further in, and pasting it back restores the sheet exactly.
    SheetPtr all(range_copy(s.get(), 0, 0, 0, 0));
    EXPECT_EQ(layout(all.get()), "1,3:- 2,2:a 4,3:b 1000000001,1000000001:far ");
    // Taken before the clear, as the reference for the round trip.
    SheetPtr before(sheet_duplicate(s.get()));
    EXPECT_EQ(range_clear(s.get(), 0, 0, 0, 0, 0), 0);
    // Pasting at 0,0 undoes the shift, taking 1,3 back to 0,2. Equal counts for region and source
    // mean that nothing is tiled.
    EXPECT_EQ(range_paste(s.get(), all.get(), 0, 0, RANGE_MAX_COUNT, RANGE_MAX_COUNT,
                          RANGE_MAX_COUNT, RANGE_MAX_COUNT, RANGE_MODE_ALL),
              0);
    EXPECT_TRUE(sheets_equal(s.get(), before.get()));
    EXPECT_EQ(range_copy(s.get(), MAX + 1, 1, 1, 1), nullptr);
    EXPECT_EQ(range_copy(s.get(), 1, 1, -1, 1), nullptr);
    // A valid region without cells gives an empty sheet; nullptr is kept for refused arguments.
    SheetPtr empty(range_copy(s.get(), 5, 5, 1, 1));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Count(empty.get()), 0);
}

TEST(RowsAndColumns, InsertAndDeleteRenumberRows) {
    SheetPtr s = NewSheet();
    Put(s.get(), 1, 1, "one");
    Put(s.get(), 3, 1, "=r3c2");
    Coloured(s.get(), 3, 0, 8); // the row's preference cell
    Put(s.get(), MAX - 1, 1, "near end");
    Put(s.get(), MAX, 1, "end");
    // Rows from 3 on move up by one, together with their column 0 cell. The formula's text stays
    // "=r3c2" although its cell is now in row 2, so references are not rewritten.
    EXPECT_EQ(sheet_delete_rows(s.get(), 2, 1), 0);
    EXPECT_EQ(layout(s.get()), "1,1:one 2,0:- 2,1:=r3c2 999999998,1:near end 999999999,1:end ");
    // Inserting 2 rows at row 1 discards whatever the last 2 rows hold.
    EXPECT_EQ(sheet_insert_rows(s.get(), 1, 2), 0);
    EXPECT_EQ(layout(s.get()), "3,1:one 4,0:- 4,1:=r3c2 1000000000,1:near end ");
    EXPECT_EQ(cell_prefs(sheet_get_cell(s.get(), 4, 0))->color_background, 8);
    // A count running past the edge is cut there.
    EXPECT_EQ(sheet_insert_rows(s.get(), 4, MAX), 0);
    EXPECT_EQ(layout(s.get()), "3,1:one ");
    EXPECT_EQ(sheet_delete_rows(s.get(), 1, MAX), 0);
    EXPECT_EQ(Count(s.get()), 0);
}

TEST(RowsAndColumns, ColumnWidthsMoveWithTheirColumns) {
    SheetPtr s = NewSheet();
    ASSERT_EQ(sheet_set_column_width(s.get(), 2, 1, 12), 0);
    Put(s.get(), 1, 2, "b");
    Put(s.get(), 4, 3, "c");
    Coloured(s.get(), 4, 0, 3); // column 0 never moves
    // Columns from 2 on move right by three: 2 becomes 5 and 3 becomes 6. The width is held by the
    // cell in row 0, so it has to travel with its column.
    EXPECT_EQ(sheet_insert_columns(s.get(), 2, 3), 0);
    EXPECT_EQ(layout(s.get()), "0,5:- 1,5:b 4,0:- 4,6:c ");
    EXPECT_EQ(cell_prefs(sheet_get_cell(s.get(), 0, 5))->width, 12);
    // Columns 1 to 5 go, including the moved width cell and "b"; "c" drops from column 6 to 1.
    EXPECT_EQ(sheet_delete_columns(s.get(), 1, 5), 0);
    EXPECT_EQ(layout(s.get()), "4,0:- 4,1:c ");
    Put(s.get(), 2, MAX, "last");
    EXPECT_EQ(sheet_insert_columns(s.get(), 1, 1), 0);
    EXPECT_EQ(layout(s.get()), "4,0:- 4,2:c ");
}

TEST(RowsAndColumns, RefuseZeroAndOutOfRange) {
    SheetPtr s = NewSheet();
    Put(s.get(), 1, 1, "a");
    // The four operations share one signature (sheet, position, count), so the same limits are
    // checked on each.
    int (*const ops[])(Sheet *, int, int) = {sheet_insert_rows, sheet_delete_rows,
                                             sheet_insert_columns, sheet_delete_columns};
    for (auto op : ops) {
        EXPECT_EQ(op(s.get(), 0, 1), 1);
        EXPECT_EQ(op(s.get(), 1, 0), 1);
        EXPECT_EQ(op(s.get(), MAX + 1, 1), 1);
        // A count above MAX is refused outright, while a count up to MAX that runs past the edge
        // is cut, as the MAX, MAX call shows.
        EXPECT_EQ(op(s.get(), 1, MAX + 1), 1);
        EXPECT_EQ(op(s.get(), -3, 1), 1);
        EXPECT_EQ(op(nullptr, 1, 1), 1);
        EXPECT_EQ(op(s.get(), MAX, MAX), 0); // the last row or column only
    }
    EXPECT_EQ(layout(s.get()), "1,1:a ");
    SheetPtr empty = NewSheet();
    for (auto op : ops) {
        EXPECT_EQ(op(empty.get(), 1, 5), 0);
    }
    EXPECT_EQ(Count(empty.get()), 0);
}

// Checks against a plain map: inserting and deleting at random places keeps every
// surviving cell at the position the arithmetic gives.
TEST(RowsAndColumns, RandomShiftsMatchAMap) {
    SheetPtr s = NewSheet();
    std::map<std::pair<int, int>, std::string> model;
    // A fixed seed, so that a failure repeats with the same C library.
    std::srand(7);
    for (int i = 0; i < 300; i++) {
        int r = std::rand() % 60 + 1;
        int c = std::rand() % 60 + 1;
        std::string t = "t" + std::to_string(i);
        Put(s.get(), r, c, ("'" + t).c_str());
        // A position drawn twice is overwritten in both sheet and model, so the later text wins in
        // each.
        model[{r, c}] = t;
    }
    // Cells start within 60 and move at most 200 * 5 = 1000 places, far from the edge, so the
    // model needs no rule for cells pushed off the sheet.
    for (int step = 0; step < 200; step++) {
        int op = std::rand() % 4;
        int at = std::rand() % 70 + 1;
        int n = std::rand() % 5 + 1;
        // Shifted keys go into a separate map, as changing them in place could collide with cells
        // not yet moved.
        std::map<std::pair<int, int>, std::string> next;
        for (const auto &kv : model) {
            int r = kv.first.first;
            int c = kv.first.second;
            // Operations 0 and 1 act on rows, 2 and 3 on columns; even ones insert and odd ones
            // delete. The reference lets one piece of arithmetic change either coordinate.
            int &v = op < 2 ? r : c;
            if (op % 2 == 0) {
                v = v >= at ? v + n : v;
            } else if (v >= at && v < at + n) {
                // Deleting 3 at 10 drops 10 to 12, and 13 becomes 10.
                continue;
            } else if (v >= at + n) {
                v -= n;
            }
            next[{r, c}] = kv.second;
        }
        model.swap(next);
        int result = op == 0   ? sheet_insert_rows(s.get(), at, n)
                     : op == 1 ? sheet_delete_rows(s.get(), at, n)
                     : op == 2 ? sheet_insert_columns(s.get(), at, n)
                               : sheet_delete_columns(s.get(), at, n);
        // Stops at once, since after a failed step sheet and model would no longer correspond.
        ASSERT_EQ(result, 0);
    }
    std::string expect;
    // The map is ordered by row and then column, the order in which layout lists cells.
    for (const auto &kv : model) {
        expect += std::to_string(kv.first.first) + "," + std::to_string(kv.first.second) + ":" +
                  kv.second + " ";
    }
    EXPECT_EQ(layout(s.get()), expect);
}

} // namespace
