/*
 * Checks reading, writing and resolving of cell references in R1C1 notation. Parsing turns text
 * into a CellRef, which holds a number and a relative flag for the row and for the column;
 * printing turns it back into text, and resolving applies it to the position of a holding cell.
 * All three return 0 for success and 1 for refusal, and most tests run a table of cases through
 * one of them.
 */
#include "engine/cell_ref.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
    const char *text;
    // When set, nothing but trailing spaces may follow the reference: "r1c1:r2c2" is refused,
    // while without it the parse stops after 4 bytes.
    int strict;
    int rc; // 0 accepted, 1 rejected
    CellRef ref;
    // Leading spaces count and trailing ones do not: "  r1c_" gives 6, "r1c1  " gives 4.
    int consumed; // bytes up to the reported end, when accepted
};

// A bare letter is a relative offset of 0, brackets hold a relative offset, and an underscore
// stands for the absolute number 1000000000. Spaces may come before a bracketed number but not
// after it.
TEST(CellRefParse, AcceptsAndRejectsForms) {
    const ParseCase cases[] = {
        {"r1c1", 0, 0, {0, 0, 1, 1}, 4},
        {"R1C1", 0, 0, {0, 0, 1, 1}, 4},
        {"R[-1]C", 0, 0, {1, 1, -1, 0}, 6},
        {"rc", 0, 0, {1, 1, 0, 0}, 2},
        {"r_c1", 0, 0, {0, 0, 1000000000, 1}, 4},
        {"R2C[3]", 0, 0, {0, 1, 2, 3}, 6},
        {"r0c5", 0, 0, {0, 0, 0, 5}, 4},
        {"  r1c_", 0, 0, {0, 0, 1, 1000000000}, 6},
        {"R[ -2]C", 0, 0, {1, 1, -2, 0}, 7},
        {"R[+2]C[0]", 0, 0, {1, 1, 2, 0}, 9},
        {"r1c1:r2c2", 0, 0, {0, 0, 1, 1}, 4},
        {"r1c1  ", 1, 0, {0, 0, 1, 1}, 4},
        {"r2147483647c1", 0, 0, {0, 0, 2147483647, 1}, 13},
        {"R[-2 ]C", 0, 1, {}, 0},
        {"r1c1:r2c2", 1, 1, {}, 0},
        {"c1r1", 0, 1, {}, 0},
        {"r1", 0, 1, {}, 0},
        {"r[1 c1", 0, 1, {}, 0},
        {"r-1c1", 0, 1, {}, 0},
        {"r[]c1", 0, 1, {}, 0},
        {"r[c1", 0, 1, {}, 0},
        {"", 0, 1, {}, 0},
        // An overflowing number is left unread, so the column part meets a digit.
        {"r2147483648c1", 0, 1, {}, 0},
        {"r1c99999999999", 1, 1, {}, 0},
        {"r[99999999999]c", 0, 1, {}, 0},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        // No accepted case expects a 7, so a field the parser failed to write shows up as a
        // mismatch.
        CellRef ref{7, 7, 7, 7};
        const char *end = nullptr;
        ASSERT_EQ(cell_ref_parse(c.text, &ref, &end, c.strict), c.rc);
        if (c.rc != 0) {
            continue;
        }
        EXPECT_EQ(ref.row_relative, c.ref.row_relative);
        EXPECT_EQ(ref.col_relative, c.ref.col_relative);
        EXPECT_EQ(ref.row, c.ref.row);
        EXPECT_EQ(ref.col, c.ref.col);
        EXPECT_EQ(end - c.text, c.consumed);
    }
}

TEST(CellRefParse, EndIsOptionalAndMissingArgumentsFail) {
    CellRef ref{};
    EXPECT_EQ(cell_ref_parse("r3c4", &ref, nullptr, 1), 0);
    EXPECT_EQ(ref.row, 3);
    EXPECT_EQ(cell_ref_parse(nullptr, &ref, nullptr, 0), 1);
    EXPECT_EQ(cell_ref_parse("r1c1", nullptr, nullptr, 0), 1);
}

// A relative 0 is written as the bare letter, while an absolute part always carries its number.
TEST(CellRefPrint, WritesEachPartForm) {
    const struct {
        CellRef ref;
        const char *text;
    } cases[] = {
        {{0, 0, 5, 3}, "R5C3"},
        {{1, 1, -1, 0}, "R[-1]C"},
        {{1, 1, 0, 0}, "RC"},
        {{0, 1, 2, 1}, "R2C[1]"},
        {{0, 0, 1000000000, 1000000000}, "R1000000000C1000000000"},
        {{1, 1, -2147483647 - 1, 2147483647}, "R[-2147483648]C[2147483647]"},
    };
    for (const auto &c : cases) {
        // The printer is given no size, so the caller must supply this much room. Two offsets of
        // -2147483648 take 28 characters plus the terminator.
        char buffer[CELL_REF_TEXT_SIZE];
        ASSERT_EQ(cell_ref_print(buffer, &c.ref), 0);
        EXPECT_STREQ(buffer, c.text);
    }
    char buffer[CELL_REF_TEXT_SIZE];
    EXPECT_EQ(cell_ref_print(nullptr, &cases[0].ref), 1);
    EXPECT_EQ(cell_ref_print(buffer, nullptr), 1);
}

// Fields are compared rather than texts, because printing normalises the spelling: "r_c[3]" comes
// out as "R1000000000C[3]".
TEST(CellRefPrint, RoundTripsThroughParse) {
    const char *texts[] = {"r[0]c[0]", "R[-7]C12", "r_c[3]", "R1C1"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        CellRef ref{};
        ASSERT_EQ(cell_ref_parse(text, &ref, nullptr, 1), 0);
        char buffer[CELL_REF_TEXT_SIZE];
        ASSERT_EQ(cell_ref_print(buffer, &ref), 0);
        CellRef again{};
        ASSERT_EQ(cell_ref_parse(buffer, &again, nullptr, 1), 0);
        EXPECT_EQ(again.row_relative, ref.row_relative);
        EXPECT_EQ(again.col_relative, ref.col_relative);
        EXPECT_EQ(again.row, ref.row);
        EXPECT_EQ(again.col, ref.col);
    }
    CellRef ref{};
    ASSERT_EQ(cell_ref_parse("r[0]c[0]", &ref, nullptr, 1), 0);
    char buffer[CELL_REF_TEXT_SIZE];
    cell_ref_print(buffer, &ref);
    EXPECT_STREQ(buffer, "RC");
}

TEST(CellRefResolve, AppliesOffsetsAndRejectsRowOrColumnZero) {
    const struct {
        CellRef ref;
        // Used only for relative parts: R2C[1] held at row 5, column 3 gives row 2, column 4.
        int row, col; // holding cell
        // Positions are expected on refusal too. A sum outside the int range stops at its limit:
        // 1000000000 + 2147483647 gives 2147483647, while 1000000000 - 2147483648 fits and stays
        // -1147483648.
        int rc, out_row, out_col;
    } cases[] = {
        {{1, 1, -1, 0}, 5, 3, 0, 4, 3},
        {{0, 0, 7, 8}, 5, 3, 0, 7, 8},
        {{0, 1, 2, 1}, 5, 3, 0, 2, 4},
        {{1, 1, -1, 0}, 1, 1, 1, 0, 1},
        {{0, 0, 0, 5}, 9, 9, 1, 0, 5},
        {{1, 1, 0, -3}, 9, 3, 1, 9, 0},
        // Offsets far beyond the sheet must not overflow into valid positions.
        {{1, 1, 2147483647, -2147483647 - 1}, 1000000000, 1000000000, 1, 2147483647, -1147483648},
        {{1, 0, -2147483647 - 1, 1}, -1000000000, 1, 1, -2147483647 - 1, 1},
    };
    for (const auto &c : cases) {
        // No case expects -99, so both outputs must be written even when the result is 1.
        int row = -99;
        int col = -99;
        EXPECT_EQ(cell_ref_resolve(&c.ref, c.row, c.col, &row, &col), c.rc);
        EXPECT_EQ(row, c.out_row);
        EXPECT_EQ(col, c.out_col);
    }
}

} // namespace
