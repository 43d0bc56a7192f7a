// The find pane's flags and search range.
#include "app/find_pane.h"

#include "engine/find.h"

#include <gtest/gtest.h>

namespace {

TEST(FindPane, FlagsFromOptions) {
    // The options are positional: the first gives FIND_WILDCARDS, the second FIND_CASE_SENSITIVE,
    // and the third FIND_ALL_SHEETS, but only when book_mode is nonzero.
    struct Case {
        FindOptions options;
        int book_mode;
        unsigned flags;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 1, 0},
        {{0, 1, 0, 0}, 1, FIND_CASE_SENSITIVE},
        {{1, 0, 0, 0}, 1, FIND_WILDCARDS},
        {{1, 1, 0, 0}, 1, FIND_WILDCARDS | FIND_CASE_SENSITIVE},
        {{0, 0, 1, 1}, 1, FIND_ALL_SHEETS},
        {{1, 1, 1, 1}, 0, FIND_WILDCARDS | FIND_CASE_SENSITIVE}, // single sheet: all ignored
        {{0, 0, 0, 1}, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(find_pane_flags(c.options, c.book_mode), c.flags);
    }
}

TEST(FindPane, RangeIsTheSheetForOneCellElseTheSelection) {
    // No expected result contains -1, so an output left unwritten fails the comparison.
    int r = -1, c = -1, rows = -1, cols = -1;
    find_pane_range(5, 7, 5, 7, &r, &c, &rows, &cols);
    EXPECT_EQ((std::vector<int>{r, c, rows, cols}), (std::vector<int>{1, 1, 0, 0}));
    // The corners come larger first: the smaller row and column become the start, and the counts
    // include both ends, 4 - 3 + 1 = 2 rows and 9 - 8 + 1 = 2 columns.
    find_pane_range(4, 9, 3, 8, &r, &c, &rows, &cols);
    EXPECT_EQ((std::vector<int>{r, c, rows, cols}), (std::vector<int>{3, 8, 2, 2}));
    // One column wide but many rows tall is still a selection, not the single-cell case.
    find_pane_range(1, 1, 1000000000, 1, &r, &c, &rows, &cols);
    EXPECT_EQ((std::vector<int>{r, c, rows, cols}), (std::vector<int>{1, 1, 1000000000, 1}));
}

} // namespace
