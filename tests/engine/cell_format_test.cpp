/*
 * Checks the text and alignment that cell_format_text gives for a cell, and the digit grouping
 * done by text_group_thousands. The main test runs a table: fill_cell puts a row into a StackCell,
 * and the formatted result is compared while its CellFormatBuffer is still in scope. Strings are
 * lent to the cells, not copied, so they must outlive them. Separate tests cover cells without
 * text, two results held at once and output longer than the limits.
 */
#include "engine/cell.h"
#include "engine/cell_format.h"
#include "kit/text_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr int L = CELL_FORMAT_ALIGN_LEFT;
constexpr int C = CELL_FORMAT_ALIGN_CENTRE;
constexpr int R = CELL_FORMAT_ALIGN_RIGHT;

// 13:05:09 on Sunday 4 July 2004.
constexpr double JULY_4_2004 = 732131 + (13 * 3600 + 5 * 60 + 9) / 86400.0;

struct Case {
    const char *name;
    int type;
    // For dates this is a day number with day 0 at 0-1-1, so 366 shows as 1-1-1 and 730485 as
    // 2000-1-1. The fraction is the time of day: 366.75 is 18:00:00 on 1-1-1.
    double value;
    const char *text; // stored text
    // The rows use 0 for General, 1 text, 2 fixed decimal, 3 hexadecimal, 4 binary, 5 scientific,
    // 6 percentage and 7 datetime. A text or error cell keeps its own form whatever is set here.
    int format;
    int decimals;
    // Least number of digits for hexadecimal and binary, not a limit: 255 with 4 gives 00FF, and
    // binary 255 with 2 still gives all eight ones. Binary padding ends at 32 digits, even when 40
    // are asked for.
    int zeros;
    // Null leaves digits ungrouped. A result with an exponent, such as 1e+09, stays as it is even
    // with a separator set.
    const char *thousands;
    // A pattern applies to a date cell even in General format. For a value that is no date, such
    // as -1, numeric fields give 0 and names give nothing, so "[dddd]d/mmm" becomes "[]0/".
    const char *pattern;
    // Prefix and suffix go outside the percent sign: 0.256 with one decimal, "<" and ">" gives
    // "<25.6%>".
    const char *prefix;
    const char *suffix;
    // 0 takes the default of the displayed kind, which is right for numbers and left for text,
    // dates and errors; 1, 2 and 3 force left, centre and right. A value out of range, such as 9,
    // falls back to the default.
    int align_pref;
    const char *expected;
    int alignment;
};

// Type shorthands.
constexpr int TXT = CELL_TYPE_TEXT;
constexpr int NUM = CELL_TYPE_NUMBER;
constexpr int FML = CELL_TYPE_FORMULA;
constexpr int LIVE = CELL_TYPE_FORMULA_LIVE;
constexpr int ERR = CELL_TYPE_FORMULA_ERROR;
constexpr int DATE = CELL_TYPE_DATETIME;

const Case cases[] = {
    // General
    {"general", NUM, 86400, "86400", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, "86400", R},
    {"general grouped", NUM, 86400, "x", 0, 0, 0, ",", nullptr, nullptr, nullptr, 0, "86,400", R},
    {"general grouped negative fraction", NUM, -1234567.5, "x", 0, 0, 0, " ", nullptr, nullptr,
     nullptr, 0, "-1 234 567.5", R},
    {"general eight digits", NUM, 1000000000, "x", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0,
     "1e+09", R},
    {"general exponent not grouped", NUM, 1000000000, "x", 0, 0, 0, ",", nullptr, nullptr, nullptr,
     0, "1e+09", R},
    {"general small exponent", NUM, 1.5e-05, "x", 0, 0, 0, ",", nullptr, nullptr, nullptr, 0,
     "1.5e-05", R},
    {"formula value", FML, 3, "=1+2", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, "3", R},
    {"live formula value", LIVE, 0.125, "=r1c1", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0,
     "0.125", R},
    // Fixed decimal
    {"fixed", NUM, 3.14159, "x", 2, 2, 0, nullptr, nullptr, nullptr, nullptr, 0, "3.14", R},
    {"fixed above 1e15", NUM, 2e16, "x", 2, 2, 0, nullptr, nullptr, nullptr, nullptr, 0, "2e+16",
     R},
    {"fixed grouped", NUM, 1234567.891, "x", 2, 2, 0, ",", nullptr, nullptr, nullptr, 0,
     "1,234,567.89", R},
    {"fixed no decimals", NUM, 2.5, "x", 2, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, "2", R},
    // Percentage
    {"percent", NUM, 0.256, "x", 6, 1, 0, nullptr, nullptr, nullptr, nullptr, 0, "25.6%", R},
    {"percent prefix suffix order", NUM, 0.256, "x", 6, 1, 0, nullptr, nullptr, "<", ">", 0,
     "<25.6%>", R},
    {"percent grouped", NUM, 12345.678, "x", 6, 1, 0, ",", nullptr, nullptr, nullptr, 0,
     "1,234,567.8%", R},
    // The 1e15 limit applies to the value before it is multiplied by 100.
    {"percent limit before multiply", NUM, 1e14, "x", 6, 0, 0, nullptr, nullptr, nullptr, nullptr,
     0, "10000000000000000%", R},
    {"percent above limit", NUM, 2e15, "x", 6, 0, 0, nullptr, nullptr, nullptr, nullptr, 0,
     "2e+17%", R},
    // Hexadecimal
    {"hex zeros", NUM, 255, "x", 3, 0, 4, nullptr, nullptr, nullptr, nullptr, 0, "00FF", R},
    {"hex minus one", NUM, -1, "x", 3, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, "FFFFFFFF", R},
    {"hex truncates toward zero", NUM, -1.9, "x", 3, 0, 0, nullptr, nullptr, nullptr, nullptr, 0,
     "FFFFFFFF", R},
    {"hex low 32 bits", NUM, 4294967296.0 + 10.7, "x", 3, 0, 0, nullptr, nullptr, nullptr, nullptr,
     0, "A", R},
    {"hex zero", NUM, 0, "x", 3, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, "0", R},
    {"hex of nan", NUM, NAN, "x", 3, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, "0", R},
    // Binary
    {"binary zeros", NUM, 5, "x", 4, 0, 8, nullptr, nullptr, nullptr, nullptr, 0, "00000101", R},
    {"binary no zeros", NUM, 5, "x", 4, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, "101", R},
    {"binary zero", NUM, 0, "x", 4, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, "0", R},
    {"binary zero padded", NUM, 0, "x", 4, 0, 3, nullptr, nullptr, nullptr, nullptr, 0, "000", R},
    {"binary minus one", NUM, -1, "x", 4, 0, 0, nullptr, nullptr, nullptr, nullptr, 0,
     "11111111111111111111111111111111", R},
    {"binary at most 32 digits", NUM, 5, "x", 4, 0, 40, nullptr, nullptr, nullptr, nullptr, 0,
     "00000000000000000000000000000101", R},
    {"binary shorter than digits", NUM, 255, "x", 4, 0, 2, nullptr, nullptr, nullptr, nullptr, 0,
     "11111111", R},
    // Scientific
    {"scientific", NUM, 12345, "x", 5, 2, 0, nullptr, nullptr, nullptr, nullptr, 0, "1.23e+04", R},
    {"scientific no decimals", NUM, -0.00042, "x", 5, 0, 0, nullptr, nullptr, nullptr, nullptr, 0,
     "-4e-04", R},
    // Text kind
    {"text cell ignores format", TXT, 0, "12", 2, 2, 0, nullptr, nullptr, nullptr, nullptr, 0, "12",
     L},
    {"number in text format", NUM, 7, "007", 1, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, "007",
     L},
    {"formula in text format", FML, 3, "=1+2", 1, 0, 0, nullptr, nullptr, nullptr, nullptr, 0,
     "=1+2", L},
    {"text with prefix and suffix", TXT, 0, "b", 0, 0, 0, nullptr, nullptr, "a", "c", 0, "abc", L},
    // Datetime
    {"date in general", DATE, 730485, "1/1/2000", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0,
     "2000-1-1", L},
    // General shows a date cell's time of day too, and a time alone as a time.
    {"time in general", DATE, 12.5 / 24, "12:30", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0,
     "12:30", L},
    {"time with seconds in general", DATE, (12 * 3600 + 30 * 60 + 15) / 86400.0, "12:30:15", 0, 0,
     0, nullptr, nullptr, nullptr, nullptr, 0, "12:30:15", L},
    {"early time in general", DATE, (9 * 60 + 5) / 1440.0, "9:05", 0, 0, 0, nullptr, nullptr,
     nullptr, nullptr, 0, "9:05", L},
    {"midnight in general", DATE, 0, "0:00", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, "0:00",
     L},
    {"date and time in general", DATE, JULY_4_2004, "x", 0, 0, 0, nullptr, nullptr, nullptr,
     nullptr, 0, "2004-7-4 13:05:09", L},
    {"date and minutes in general", DATE, 740340 + 12.5 / 24, "x", 0, 0, 0, nullptr, nullptr,
     nullptr, nullptr, 0, "2026-12-25 12:30", L},
    // The Datetime format without a pattern keeps to the date.
    {"time in datetime format", DATE, 12.5 / 24, "12:30", 7, 0, 0, nullptr, nullptr, nullptr,
     nullptr, 0, "0-1-1", L},
    {"date and time in datetime format", DATE, JULY_4_2004, "x", 7, 0, 0, nullptr, nullptr, nullptr,
     nullptr, 0, "2004-7-4", L},
    {"number in datetime format", NUM, 366, "366", 7, 0, 0, nullptr, nullptr, nullptr, nullptr, 0,
     "1-1-1", L},
    {"pattern example", DATE, 366.75, "x", 0, 0, 0, nullptr, "d/m/y HH:MM:SS", nullptr, nullptr, 0,
     "1/1/1 18:00:00", L},
    {"plain and two digit", DATE, JULY_4_2004, "x", 7, 0, 0, nullptr, "d.m.y dd.mm.yy H:M:S",
     nullptr, nullptr, 0, "4.7.2004 04.07.04 13:5:9", L},
    {"names", DATE, JULY_4_2004, "x", 7, 0, 0, nullptr, "ddd dddd mmm mmmm", nullptr, nullptr, 0,
     "Sun Sunday Jul July", L},
    {"long runs split", DATE, JULY_4_2004, "x", 7, 0, 0, nullptr,
     "yyyy|yyy|ddddd|mmmmm|HHH|MMM|SSS", nullptr, nullptr, 0,
     "0404|042004|Sunday4|July7|1313|055|099", L},
    {"escapes and literals", DATE, JULY_4_2004, "x", 7, 0, 0, nullptr, "\\d\\\\x-\\", nullptr,
     nullptr, 0, "d\\x-\\", L},
    {"not a date", NUM, -1, "x", 7, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, "0-0-0", L},
    {"not a date pattern", NUM, -1, "x", 7, 0, 0, nullptr, "[dddd]d/mmm", nullptr, nullptr, 0,
     "[]0/", L},
    {"date with prefix", DATE, 730485, "x", 0, 0, 0, nullptr, "y", "on ", "!", 0, "on 2000!", L},
    // Errors: position * 1000 + code, no prefix or suffix, left whatever the format.
    {"error", ERR, 4002, "=foo(", 3, 0, 0, nullptr, nullptr, "p", "s", 0, "Err:2,4", L},
    {"error at start", ERR, 7, "=x", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, "Err:7,0", L},
    // Alignment preference overrides the kind's default.
    {"centre number", NUM, 1, "1", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 2, "1", C},
    {"right text", TXT, 0, "t", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 3, "t", R},
    {"left error", ERR, 1, "=", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 1, "Err:1,0", L},
    {"out of range alignment", NUM, 1, "1", 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 9, "1", R},
};

// Only the const is removed; no copy is made. Nothing may write through the result, as it can
// point to a string literal, and null stays null.
char *mutable_text(const char *s) {
    return const_cast<char *>(s);
}

// A cell on the stack with a borrowed text; its preferences are shared as any cell's
// and given back with it.
struct StackCell : Cell {
    StackCell() : Cell{} {}
    // A copy would release the same preferences a second time in its destructor.
    StackCell(const StackCell &) = delete;
    ~StackCell() { cell_prefs_release(this); }
};

// Type, value and text are set straight from the row without parsing, so they need not agree with
// each other. Preferences go through cell_prefs_change because they may be shared with other
// cells.
void fill_cell(StackCell *cell, const Case &c) {
    cell->type = c.type;
    cell->value = c.value;
    cell->stored_text = mutable_text(c.text);
    cell_prefs_change(cell, [&c](CellPrefs &p) {
        p.format = c.format;
        p.num_decimal_places = c.decimals;
        p.num_zeros = c.zeros;
        p.num_thousands = mutable_text(c.thousands);
        p.format_datetime = mutable_text(c.pattern);
        p.text_prefix = mutable_text(c.prefix);
        p.text_suffix = mutable_text(c.suffix);
        p.align_horizontal = c.align_pref;
    });
}

TEST(CellFormatTest, TableOfValuesTypesAndPreferences) {
    for (const Case &c : cases) {
        StackCell cell;
        fill_cell(&cell, c);
        int alignment = -1;
        CellFormatBuffer buffer;
        const char *text = cell_format_text(&cell, &alignment, &buffer);
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_STREQ(text, c.expected) << c.name;
        EXPECT_EQ(alignment, c.alignment) << c.name;
    }
}

TEST(CellFormatTest, CellWithoutTextShowsNothing) {
    StackCell cell;
    cell.type = CELL_TYPE_NONE;
    cell.value = 42;
    // Colour, prefix and value do not make a cell visible: with no stored text the result is null,
    // not the prefix alone.
    cell_prefs_change(&cell, [](CellPrefs &p) {
        p.color_background = 0xFF0000;
        p.text_prefix = mutable_text("p");
    });
    int alignment = 0;
    CellFormatBuffer buffer;
    EXPECT_EQ(cell_format_text(&cell, &alignment, &buffer), nullptr);
    EXPECT_EQ(cell_format_text(nullptr, &alignment, &buffer), nullptr);
}

TEST(CellFormatTest, BuffersAreIndependentAndTextIsBounded) {
    Cell a{};
    a.type = CELL_TYPE_TEXT;
    a.stored_text = mutable_text("first");
    Cell b = a;
    b.stored_text = mutable_text("second");
    CellFormatBuffer one;
    CellFormatBuffer two;
    const char *ta = cell_format_text(&a, nullptr, &one);
    // Formatting b must leave ta intact, so both results are compared only after the second call.
    const char *tb = cell_format_text(&b, nullptr, &two);
    EXPECT_STREQ(ta, "first");
    EXPECT_STREQ(tb, "second");
    int alignment = 0;
    EXPECT_EQ(cell_format_text(&a, &alignment, nullptr), nullptr) << "no buffer, no text";
    EXPECT_EQ(alignment, CELL_FORMAT_ALIGN_LEFT);

    // A long prefix, text and suffix are cut to the buffer, never past it, and never in the
    // middle of a UTF-8 character.
    std::string prefix(1500, 'p');
    std::string body;
    // Two bytes a character make 1200 bytes here, so prefix, text and suffix come to 1500 + 1200 +
    // 100 = 2800 bytes.
    for (int i = 0; i < 600; i++) {
        body += "\xc3\xa9";
    }
    std::string suffix(100, 's');
    // Declared after the strings it borrows, so it is destroyed before them.
    StackCell big;
    big.type = CELL_TYPE_TEXT;
    big.stored_text = mutable_text(body.c_str());
    cell_prefs_change(&big, [&](CellPrefs &p) {
        p.text_prefix = mutable_text(prefix.c_str());
        p.text_suffix = mutable_text(suffix.c_str());
    });
    const char *t = cell_format_text(&big, nullptr, &one);
    size_t len = std::strlen(t);
    EXPECT_LT(len, static_cast<size_t>(CELL_FORMAT_TEXT_SIZE));
    // A full buffer holds size - 1 bytes before the terminator. One byte less is allowed because a
    // two-byte character that does not fit whole is dropped.
    EXPECT_GE(len, static_cast<size_t>(CELL_FORMAT_TEXT_SIZE) - 2);
    EXPECT_EQ(utf8_text_valid(t, 0), 1);
    EXPECT_EQ(std::string(t, prefix.size()), prefix);
}

TEST(CellFormatTest, LongDatePatternStopsNearLimit) {
    std::string pattern;
    for (int i = 0; i < 200; i++) {
        pattern += "mmmm dddd ";
    }
    StackCell cell;
    cell.type = CELL_TYPE_DATETIME;
    cell.value = JULY_4_2004;
    cell.stored_text = mutable_text("x");
    cell_prefs_change(&cell,
                      [&](CellPrefs &p) { p.format_datetime = mutable_text(pattern.c_str()); });
    CellFormatBuffer buffer;
    const char *t = cell_format_text(&cell, nullptr, &buffer);
    size_t len = std::strlen(t);
    // Written in full, the pattern would give "July Sunday " 200 times, or 2400 bytes. Output must
    // pass 2012 bytes and end within the next 31, which leaves room for the field being written
    // when the limit is crossed.
    EXPECT_GT(len, 2012u);
    EXPECT_LT(len, 2012u + 32u);
    EXPECT_EQ(std::string(t, 12), "July Sunday ");
}

struct GroupCase {
    const char *source;
    size_t size;
    char separator;
    int group;
    // Nonzero fills with spaces on the left up to size - 1 characters: size 10 puts three before
    // the six of "86,400".
    int pad;
    int rc;
    const char *expected;
};

TEST(CellFormatTest, GroupThousands) {
    const GroupCase group_cases[] = {
        {"86400", 64, ',', 3, 0, 0, "86,400"},
        {"-86400", 64, ',', 3, 0, 0, "-86,400"},
        {"1234567.891", 64, ',', 3, 0, 0, "1,234,567.891"},
        {"1.2.3456", 64, ',', 3, 0, 0, "1.2.3456"}, // the last decimal point ends the digits
        {"123", 64, ',', 3, 0, 0, "123"},
        {"", 64, ',', 3, 0, 0, ""},
        {"12345678", 64, '\'', 2, 0, 0, "12'34'56'78"},
        {"86400", 10, ',', 3, 1, 0, "   86,400"},
        {"86400", 7, ',', 3, 0, 0, "86,400"},        // exactly fits in size - 1
        {"86400", 6, ',', 3, 0, -1, "unchanged"},    // one byte short
        {"1.5e-05", 64, ',', 3, 0, -1, "unchanged"}, // sign after the decimal point
        {"86400", 64, ',', 0, 0, -1, "unchanged"},
    };
    for (const GroupCase &g : group_cases) {
        // On failure dest must keep its old content, which this starting text makes visible.
        char dest[64] = "unchanged";
        int rc =
            text_group_thousands(dest, g.source, g.size, g.separator, '-', '.', g.group, g.pad);
        EXPECT_EQ(rc, g.rc) << g.source;
        EXPECT_STREQ(dest, g.expected) << g.source;
    }
    // Source and destination may be the same buffer although the text grows, here from 10 to 12
    // characters, so digits must not be overwritten before they are read.
    char same[64] = "-1234567.5";
    EXPECT_EQ(text_group_thousands(same, same, sizeof same, ',', '-', '.', 3, 0), 0);
    EXPECT_STREQ(same, "-1,234,567.5");
}

} // namespace
