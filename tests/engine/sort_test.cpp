/*
 * Checks sorting of whole rows and whole columns by one or more keys, and the cell comparison
 * behind the order. A test fills a small sheet, sorts it in place and reads it back, either as the
 * texts of one column or as a layout string naming each cell's position and text. Marker cells
 * beside the keys show which original row or column ended up where. The larger random tests take
 * their expected order from the standard library instead, and with mixed keys that order has to be
 * worked out before the sheet is sorted.
 */
#include "engine/cell_text_of.h"
#include "engine/sort.h"

#include "sheet_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using sheet_compare::layout;

using sheet_compare::NewSheet;
using sheet_compare::Put;

// Serves as the limit for columns too in the tests below.
const int MAX = SHEET_MAX_ROW;

// A failed formula as evaluation leaves it: its text, type 5 and a coded error value.
void PutFailed(Sheet *s, int r, int c) {
    // The fields are written directly, so no evaluation runs that could change the type or value.
    // Use it only where no cell holds a text yet: the old stored_text pointer would be overwritten
    // without being released.
    Cell *cell = sheet_make_cell(s, r, c);
    cell->stored_text = strdup("=1+");
    cell->type = CELL_TYPE_FORMULA_ERROR;
    cell->value = 3001;
}

// Makes a cell that exists but has no text, to show that it sorts like a missing key while its
// preferences still move with the row.
void PutColourOnly(Sheet *s, int r, int c) {
    cell_prefs_change(sheet_make_cell(s, r, c),
                      [](CellPrefs &p) { p.color_background = 0x00ff00; });
}

// The texts of one column, row by row from row 1 to last ("." for no cell or no text).
std::string Column(const Sheet *s, int col, int last) {
    std::string out;
    for (int r = 1; r <= last; r++) {
        const Cell *c = sheet_get_cell(s, r, col);
        out += TextOf(c).or_else(".");
        out += r < last ? " " : "";
    }
    return out;
}

// Rows 1-6, column 1 keys of every class, column 2 names the row it started in.
SheetPtr Mixed() {
    SheetPtr s = NewSheet();
    Put(s.get(), 1, 1, "3");
    Put(s.get(), 2, 1, "b");
    Put(s.get(), 3, 1, "1");
    PutColourOnly(s.get(), 4, 1);
    Put(s.get(), 5, 1, "A");
    PutFailed(s.get(), 6, 1);
    for (int r = 1; r <= 6; r++) {
        Put(s.get(), r, 2, ("'row" + std::to_string(r)).c_str());
    }
    return s;
}

TEST(SortRows, ClassOrderInBothDirections) {
    const int keys[] = {1, 0};
    SheetPtr s = Mixed();
    // The key list ends at 0. Numbers come first, then texts, then failed formulas, then cells
    // without text.
    ASSERT_EQ(sheet_sort_rows(s.get(), 1, 6, keys, 0, nullptr), 0);
    EXPECT_EQ(Column(s.get(), 1, 6), "1 3 A b =1+ .");
    EXPECT_EQ(Column(s.get(), 2, 6), "row3 row1 row5 row2 row6 row4");
    EXPECT_EQ(cell_prefs(sheet_get_cell(s.get(), 6, 1))->color_background, 0x00ff00);

    s = Mixed();
    ASSERT_EQ(sheet_sort_rows(s.get(), 1, 6, keys, SORT_DESCENDING, nullptr), 0);
    // Descending reverses the order of the classes as well as the order inside them, except that
    // the cell without text stays last.
    EXPECT_EQ(Column(s.get(), 1, 6), "=1+ b A 3 1 .");
    EXPECT_EQ(Column(s.get(), 2, 6), "row6 row2 row5 row1 row3 row4");
}

TEST(SortRows, CaseRulesAndFurtherKeys) {
    struct Case {
        int flags;
        // Holds one entry per key, in key order; null leaves only the common flags in force.
        const int *key_flags;
        const char *expect; // column 3 markers after sorting by columns 1 then 2
    };
    const int asc_desc[] = {0, SORT_DESCENDING};
    const int sensitive_asc[] = {SORT_CASE_SENSITIVE, 0};
    const Case cases[] = {
        // Without case, a and A tie and column 2 decides (ascending, then descending).
        {0, nullptr, "p q r s"},
        {0, asc_desc, "q p r s"},
        // Case-sensitive: "A" < "B" < "a".
        {SORT_CASE_SENSITIVE, nullptr, "q s p r"},
        {0, sensitive_asc, "q s p r"},
    };
    for (const Case &c : cases) {
        SheetPtr s = NewSheet();
        // Read downwards, the rows are p = (a, 1), q = (A, 2), r = (b, 1) and s = (B, 1). Ignoring
        // case, p and q tie on the first key and the second decides, whereas r and s tie on both.
        const char *k1[] = {"a", "A", "b", "B"};
        const char *k2[] = {"1", "2", "1", "1"};
        const char *mark[] = {"'p", "'q", "'r", "'s"};
        for (int r = 0; r < 4; r++) {
            Put(s.get(), r + 1, 1, k1[r]);
            Put(s.get(), r + 1, 2, k2[r]);
            Put(s.get(), r + 1, 3, mark[r]);
        }
        const int keys[] = {1, 2, 0};
        ASSERT_EQ(sheet_sort_rows(s.get(), 1, 0, keys, c.flags, c.key_flags), 0);
        // Rows equal on both keys ("b"/"B" under no case) keep their order.
        EXPECT_EQ(Column(s.get(), 3, 4), c.expect) << "flags " << c.flags;
    }
}

TEST(SortRows, PacksExistingRowsAndCarriesRowCells) {
    SheetPtr s = NewSheet();
    Put(s.get(), 1, 1, "9");
    Put(s.get(), 3, 1, "2");
    cell_prefs_change(sheet_make_cell(s.get(), 3, 0),
                      [](CellPrefs &p) { p.bold_text = 1; }); // the row's preference cell
    Put(s.get(), 7, 1, "1");                                  // outside the run
    const int keys[] = {1, 0};
    ASSERT_EQ(sheet_sort_rows(s.get(), 1, 5, keys, 0, nullptr), 0);
    // The run covers rows 1 to 5, where only rows 1 and 3 exist. They land on rows 1 and 2 without
    // the gap, row 3 first because 2 is less than 9, and its column-0 cell goes with it. A dash in
    // the layout marks a cell without text.
    EXPECT_EQ(layout(s.get()), "1,0:- 1,1:2 2,1:9 7,1:1 ");
    EXPECT_EQ(cell_prefs(sheet_get_cell(s.get(), 1, 0))->bold_text, 1);
    // A run that starts below the first row packs from its own start.
    ASSERT_EQ(sheet_sort_rows(s.get(), 5, 0, keys, 0, nullptr), 0);
    EXPECT_EQ(layout(s.get()), "1,0:- 1,1:2 2,1:9 5,1:1 ");
}

TEST(SortRows, MatchesAStandardSortOfRandomNumbers) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> dist(-1e6, 1e6);
    SheetPtr s = NewSheet();
    std::vector<double> values;
    // Steps of 1 to 3 leave gaps, so the sort has to pack the rows as well as order them.
    for (int r = 1; r <= 2000; r += 1 + static_cast<int>(rng() % 3)) {
        // std::to_string prints six decimals, so a whole number survives the trip through text
        // exactly and the values can be compared for equality.
        double v = std::round(dist(rng));
        values.push_back(v);
        Put(s.get(), r, 4, std::to_string(v).c_str());
    }
    const int keys[] = {4, 0};
    ASSERT_EQ(sheet_sort_rows(s.get(), 1, 0, keys, SORT_DESCENDING, nullptr), 0);
    // Sorting through reverse iterators puts the largest value first, matching the descending
    // flag.
    std::sort(values.rbegin(), values.rend());
    for (size_t i = 0; i < values.size(); i++) {
        const Cell *c = sheet_get_cell(s.get(), static_cast<int>(i) + 1, 4);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_EQ(c->value, values[i]) << i;
    }
    EXPECT_EQ(sheet_get_cell(s.get(), static_cast<int>(values.size()) + 1, 4), nullptr);
}

// Mixed classes with many ties, not-a-number and both zeros, two keys under every flag
// combination: the order is a stable sort by cell_sort_compare on each key in turn.
TEST(SortRows, MatchesAStableSortOfMixedKeysWithTies) {
    const char *texts[] = {"a", "A", "b", "B", "ab"};
    // The flags are combined as bits, so 0 to 3 covers each mix of descending and case-sensitive.
    for (int flags = 0; flags < 4; flags++) {
        SCOPED_TRACE(flags);
        std::mt19937 rng(static_cast<unsigned>(7 + flags));
        SheetPtr s = NewSheet();
        const int rows = 600;
        for (int r = 1; r <= rows; r++) {
            for (int col = 1; col <= 2; col++) {
                switch (rng() % 6) {
                case 0:
                    Put(s.get(), r, col, texts[rng() % 5]);
                    break;
                case 1:
                    // Half of these draws put nothing at all, which mixes missing cells in among
                    // the keys.
                    if (rng() % 2 != 0) {
                        PutFailed(s.get(), r, col);
                    }
                    break;
                case 2: {
                    // Typing a number first gives the cell the number type; the value is then
                    // replaced directly, because the typed word "nan" would be stored as text.
                    Put(s.get(), r, col, "0");
                    const double odd[] = {std::nan(""), -0.0, 0.0, -1e300};
                    sheet_get_cell(s.get(), r, col)->value = odd[rng() % 4];
                    break;
                }
                default:
                    // Small integers from -3 to 3 produce many ties. The cast comes before the
                    // subtraction since the generator is unsigned and would wrap below 0.
                    Put(s.get(), r, col, std::to_string(static_cast<int>(rng() % 7) - 3).c_str());
                }
            }
            // The original row number goes into column 3, which is not a key, so the final order
            // can be read back. It also means that no row is empty and packing changes nothing.
            Put(s.get(), r, 3, ("'" + std::to_string(r)).c_str());
        }
        std::vector<int> expected(rows);
        for (int r = 1; r <= rows; r++) {
            expected[static_cast<size_t>(r - 1)] = r;
        }
        // This has to run before the sheet is sorted, as the comparison looks cells up by their
        // original row. The flags already decide the direction inside cell_sort_compare, so a
        // negative result means first in both directions.
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            for (int col : {2, 1}) {
                int c = cell_sort_compare(sheet_get_cell(s.get(), a, col),
                                          sheet_get_cell(s.get(), b, col), flags);
                if (c != 0) {
                    return c < 0;
                }
            }
            return false;
        });
        const int keys[] = {2, 1, 0};
        ASSERT_EQ(sheet_sort_rows(s.get(), 1, 0, keys, flags, nullptr), 0);
        for (int r = 1; r <= rows; r++) {
            ASSERT_EQ(TextOf(sheet_get_cell(s.get(), r, 3)).get(),
                      std::to_string(expected[static_cast<size_t>(r - 1)]))
                << r;
        }
    }
}

TEST(SortColumns, WidthsTravelAndEmptyColumnsGoLast) {
    SheetPtr s = NewSheet();
    Put(s.get(), 1, 2, "30");
    Put(s.get(), 1, 3, "x");
    Put(s.get(), 1, 4, "10");
    Put(s.get(), 2, 3, "'under x");
    Put(s.get(), 1, 9, "outside");
    ASSERT_EQ(sheet_set_column_width(s.get(), 2, 1, 20), 0);
    ASSERT_EQ(sheet_set_column_width(s.get(), 4, 1, 5), 0);
    // Column 6 has only a width cell: no key, so it sorts after the keyed columns.
    ASSERT_EQ(sheet_set_column_width(s.get(), 6, 1, 7), 0);
    const int keys[] = {1, 0};
    // Columns 2 to 6 take part. The keys 10, 30 and x move to columns 2, 3 and 4 and the
    // width-only column follows at 5, closing the gap left by the absent column 5. Width 5 came
    // from column 4 and width 20 from column 2.
    ASSERT_EQ(sheet_sort_columns(s.get(), 2, 5, keys, 0, nullptr), 0);
    EXPECT_EQ(layout(s.get()), "0,2:- 0,3:- 0,5:- 1,2:10 1,3:30 1,4:x 1,9:outside 2,4:under x ");
    EXPECT_EQ(cell_prefs(sheet_get_cell(s.get(), 0, 2))->width, 5);
    EXPECT_EQ(cell_prefs(sheet_get_cell(s.get(), 0, 3))->width, 20);
    EXPECT_EQ(cell_prefs(sheet_get_cell(s.get(), 0, 5))->width, 7);
    // Count 0 reaches the last used column (9 here): "outside" is a text, after 30.
    ASSERT_EQ(sheet_sort_columns(s.get(), 2, 0, keys, SORT_DESCENDING, nullptr), 0);
    // Descending puts x before "outside", then 30 and 10. The column without a key is still last,
    // now at 6.
    EXPECT_EQ(layout(s.get()), "0,4:- 0,5:- 0,6:- 1,2:x 1,3:outside 1,4:30 1,5:10 2,2:under x ");
    EXPECT_EQ(cell_prefs(sheet_get_cell(s.get(), 0, 4))->width, 20);
    EXPECT_EQ(cell_prefs(sheet_get_cell(s.get(), 0, 5))->width, 5);
    EXPECT_EQ(cell_prefs(sheet_get_cell(s.get(), 0, 6))->width, 7);
    // A count running past the sheet's edge is cut there, not refused.
    ASSERT_EQ(sheet_sort_columns(s.get(), 2, MAX + 1, keys, 0, nullptr), 0);
    EXPECT_EQ(layout(s.get()), "0,2:- 0,3:- 0,6:- 1,2:10 1,3:30 1,4:outside 1,5:x 2,5:under x ");
}

TEST(SortColumns, SecondKeyRowBreaksTies) {
    SheetPtr s = NewSheet();
    const char *k1[] = {"1", "1", "0"};
    const char *k2[] = {"5", "6", "7"};
    for (int c = 0; c < 3; c++) {
        Put(s.get(), 1, c + 1, k1[c]);
        Put(s.get(), 2, c + 1, k2[c]);
    }
    const int keys[] = {1, 2, 0};
    const int flags[] = {0, SORT_DESCENDING};
    // Row 1 ascending puts the column (0, 7) first. The other two tie on 1, and row 2 descending
    // places 6 before 5.
    ASSERT_EQ(sheet_sort_columns(s.get(), 1, 3, keys, 0, flags), 0);
    EXPECT_EQ(layout(s.get()), "1,1:0 1,2:1 1,3:1 2,1:7 2,2:6 2,3:5 ");
}

TEST(Sort, BadInputChangesNothing) {
    SheetPtr s = Mixed();
    // The layout taken here is compared once after the calls on this sheet, so a change made by
    // any of them would show.
    std::string before = layout(s.get());
    const int keys[] = {1, 0};
    const int none[] = {0};
    EXPECT_EQ(sheet_sort_rows(nullptr, 1, 0, keys, 0, nullptr), 1);
    EXPECT_EQ(sheet_sort_rows(s.get(), 1, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(sheet_sort_rows(s.get(), 0, 5, keys, 0, nullptr), 1);
    EXPECT_EQ(sheet_sort_rows(s.get(), MAX + 1, 5, keys, 0, nullptr), 1);
    // Rows refuse a count larger than the sheet, whereas sheet_sort_columns cuts it at the edge.
    EXPECT_EQ(sheet_sort_rows(s.get(), 1, MAX + 1, keys, 0, nullptr), 1);
    EXPECT_EQ(sheet_sort_rows(s.get(), 1, -2, keys, 0, nullptr), 1);
    EXPECT_EQ(sheet_sort_rows(s.get(), 1, 1, keys, 0, nullptr), 0); // one row: nothing to do
    // An empty key list is an error for columns, although sheet_sort_rows accepts one below.
    EXPECT_EQ(sheet_sort_columns(s.get(), 1, 0, none, 0, nullptr), 1);
    EXPECT_EQ(sheet_sort_columns(s.get(), 1, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(sheet_sort_columns(s.get(), 0, 2, keys, 0, nullptr), 1);
    EXPECT_EQ(sheet_sort_columns(s.get(), MAX + 1, 2, keys, 0, nullptr), 1);
    EXPECT_EQ(sheet_sort_columns(s.get(), 1, 1, keys, 0, nullptr), 0);
    // Keys beyond the sheet's edge find no cells: every row ties and keeps its place.
    const int far[] = {MAX + 5, -1, 0};
    EXPECT_EQ(sheet_sort_rows(s.get(), 1, 0, far, 0, nullptr), 0);
    // An empty key list sorts nothing but still packs; these rows are already packed.
    EXPECT_EQ(sheet_sort_rows(s.get(), 1, 0, none, 0, nullptr), 0);
    EXPECT_EQ(layout(s.get()), before);
    SheetPtr empty = NewSheet();
    // A sheet without cells gives success, whether the count is 0 or reaches the edge.
    EXPECT_EQ(sheet_sort_rows(empty.get(), 1, 0, keys, 0, nullptr), 0);
    EXPECT_EQ(sheet_sort_columns(empty.get(), 1, 0, keys, 0, nullptr), 0);
    EXPECT_EQ(sheet_sort_columns(empty.get(), 1, MAX, keys, 0, nullptr), 0);
}

TEST(CellSortCompare, NotANumberOrdersAfterNumbers) {
    // These cells live on the stack and point at local arrays, so they must not be passed to
    // anything that frees a cell or its text.
    Cell a{};
    Cell b{};
    char t1[] = "=x";
    char t2[] = "=y";
    a.stored_text = t1;
    b.stored_text = t2;
    a.type = b.type = CELL_TYPE_FORMULA;
    a.value = std::nan("");
    b.value = 1e300;
    // An ordinary comparison with not-a-number is false both ways, which would make it tie with
    // everything and break the sort's ordering. Placing it above 1e300 keeps the order consistent,
    // and descending turns it round.
    EXPECT_GT(cell_sort_compare(&a, &b, 0), 0);
    EXPECT_LT(cell_sort_compare(&a, &b, SORT_DESCENDING), 0);
    // The cell must tie with itself even though its value does not equal itself.
    EXPECT_EQ(cell_sort_compare(&a, &a, 0), 0);
    // A missing cell comes last in descending order too, so the direction is not applied to it.
    EXPECT_LT(cell_sort_compare(&b, nullptr, SORT_DESCENDING), 0);
    EXPECT_EQ(cell_sort_compare(nullptr, nullptr, 0), 0);
}

} // namespace
