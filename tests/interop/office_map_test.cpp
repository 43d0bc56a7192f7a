// The mapping between Tabrix cells and office spreadsheet files: format codes, sheet names,
// texts and the cells beyond a file's grid.
#include "engine/book.h"
#include "engine/cell.h"
#include "engine/sheet.h"
#include "interop/office_map.h"
#include "kit/date_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Gives the day number of a date and time for the tables below. The check inside makes a refused
// date fail the test that asked for it, and the start value of -1 keeps the result defined even
// then.
double day(int d, int m, int y, int hour = 0, int minute = 0) {
    double value = -1;
    EXPECT_EQ(date_to_day_number(d, m, y, hour, minute, 0, &value), 0);
    return value;
}

// The type, value and preferences of a cell that the expected codes depend on. The cases fill the
// fields by position, so their order must match the rows of the table; a null pointer stands for a
// preference that is not given.
struct Look {
    int type;
    double value;
    int format;
    int decimals;
    const char *thousands;
    const char *pattern;
    const char *prefix;
    const char *suffix;
};

// Builds a cell from a Look and returns the format code for it. The casts are needed because
// CellPrefs holds plain char pointers while the cases hold literals.
std::string code_of(const Look &look, bool *approximated = nullptr) {
    CellPtr cell(cell_new());
    cell->type = look.type;
    cell->value = look.value;
    // Starts from a copy of the defaults, so that whatever Look does not name keeps its default
    // and cannot sway the code.
    CellPrefs prefs = *cell_prefs_default();
    prefs.format = look.format;
    prefs.num_decimal_places = look.decimals;
    prefs.num_thousands = const_cast<char *>(look.thousands);
    prefs.format_datetime = const_cast<char *>(look.pattern);
    prefs.text_prefix = const_cast<char *>(look.prefix);
    prefs.text_suffix = const_cast<char *>(look.suffix);
    // The preferences must be on the cell before the next call, which gets nothing but the cell to
    // work from.
    EXPECT_EQ(cell_prefs_set(cell.get(), &prefs), 0);
    OfficeFormat format = office_format_of(*cell);
    if (approximated != nullptr) {
        *approximated = format.approximated;
    }
    return office_format_code(format);
}

TEST(OfficeMapTest, FormatCodesFollowWhatTheCellShows) {
    enum { NUM = CELL_TYPE_NUMBER, TEXT = CELL_TYPE_TEXT, DATE = CELL_TYPE_DATETIME };
    struct Case {
        Look look;
        const char *code;
    } cases[] = {
        {{NUM, 3, 0, 0, nullptr, nullptr, nullptr, nullptr}, "General"},
        {{NUM, 3, 2, 2, nullptr, nullptr, nullptr, nullptr}, "0.00"},
        {{NUM, 3, 2, 0, ",", nullptr, nullptr, nullptr}, "#,##0"},
        {{NUM, 3, 6, 1, nullptr, nullptr, nullptr, nullptr}, "0.0%"},
        {{NUM, 3, 5, 3, nullptr, nullptr, nullptr, nullptr}, "0.000E+00"},
        {{NUM, 3, 1, 0, nullptr, nullptr, nullptr, nullptr}, "@"},
        // General with a separator: the decimals this value shows, grouped.
        {{NUM, 86400, 0, 0, ",", nullptr, nullptr, nullptr}, "#,##0"},
        {{NUM, 1234.5, 0, 0, ",", nullptr, nullptr, nullptr}, "#,##0.0"},
        {{NUM, 1e20, 0, 0, ",", nullptr, nullptr, nullptr}, "General"},
        // Dates: the default pattern, a time alone, and patterns with names and literals.
        {{DATE, day(4, 7, 2004), 0, 0, nullptr, nullptr, nullptr, nullptr}, "yyyy-m-d"},
        {{DATE, 0.5, 0, 0, nullptr, nullptr, nullptr, nullptr}, "hh:mm:ss"},
        {{NUM, 38000, 7, 0, nullptr, "dd/mm/y HH:MM", nullptr, nullptr}, "dd/mm/yyyy hh:mm"},
        {{DATE, 1, 0, 0, nullptr, "dddd d mmmm yy", nullptr, nullptr}, "dddd d mmmm yy"},
        {{DATE, 1, 0, 0, nullptr, "ddd mmm", nullptr, nullptr}, "ddd mmm"},
        {{DATE, 1, 0, 0, nullptr, "\\d\\a\\y d", nullptr, nullptr}, "\"day \"d"},
        {{DATE, 1, 0, 0, nullptr, "S.SS", nullptr, nullptr}, "s.ss"},
        // Texts around the value, a quote inside one of them.
        {{NUM, 3, 2, 2, nullptr, nullptr, "$", " net"}, "\"$\"0.00\" net\""},
        {{NUM, 3, 0, 0, nullptr, nullptr, "a\"b", nullptr}, "\"a\"\\\"\"b\"General"},
        {{TEXT, 0, 0, 0, nullptr, nullptr, "<", ">"}, "\"<\"@\">\""},
        // A text shows as itself whatever its format.
        {{TEXT, 0, 2, 2, nullptr, nullptr, nullptr, nullptr}, "General"},
        {{TEXT, 0, 1, 0, nullptr, nullptr, nullptr, nullptr}, "@"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(code_of(c.look), c.code) << c.code;
    }
    // Formats 3 and 4 have no matching code: they come out as General with the flag set, so that
    // the caller can tell the look is not kept.
    bool approximated = false;
    EXPECT_EQ(code_of({NUM, 255, 3, 0, nullptr, nullptr, nullptr, nullptr}, &approximated),
              "General");
    EXPECT_TRUE(approximated);
    // The flag is still true from the call before, but code_of overwrites it on each call, so the
    // check after this one tests the new result.
    EXPECT_EQ(code_of({NUM, 5, 4, 0, nullptr, nullptr, nullptr, nullptr}, &approximated),
              "General");
    EXPECT_TRUE(approximated);
}

TEST(OfficeMapTest, DatePatternsSplitAsTheSheetShowsThem) {
    // A run longer than a token takes the longest token and goes on with the rest.
    std::vector<OfficeDateToken> tokens = office_date_tokens("yyyddddd\\HH");
    std::vector<OfficeDatePart> parts;
    for (const OfficeDateToken &t : tokens) {
        parts.push_back(t.part);
    }
    // Traced through the pattern: yyy gives yy and then y, ddddd gives dddd and then d, the
    // backslash turns the first H into a literal, and the last H is the hour.
    std::vector<OfficeDatePart> expected = {OFFICE_DATE_YEAR2,        OFFICE_DATE_YEAR,
                                            OFFICE_DATE_WEEKDAY_LONG, OFFICE_DATE_DAY,
                                            OFFICE_DATE_LITERAL,      OFFICE_DATE_HOUR};
    EXPECT_EQ(parts, expected);
    // Token 4 is the literal; its text holds the escaped letter without the backslash.
    EXPECT_EQ(tokens[4].text, "H");
}

TEST(OfficeMapTest, SheetNamesBecomeNamesTheFilesAccept) {
    BookPtr book(book_new());
    const char *names[] = {
        "Plain", "a/b:c", "'quoted'", "plain", "A name longer than thirty-one characters", "\xff"};
    for (const char *name : names) {
        ASSERT_EQ(book_add_sheet(book.get(), sheet_new(), name), 0);
    }
    // All but Plain change: two names lose characters that are not accepted, one is cut to 31
    // characters, plain clashes with Plain once case is ignored, and the lone byte 0xFF is not
    // UTF-8 and becomes U+FFFD.
    int renamed = -1;
    std::vector<std::string> out = office_sheet_names(*book, 31, &renamed);
    // In the book's (byte) order of the original names.
    std::vector<std::string> expected = {"_quoted_",  "A name longer than thirty-one c",
                                         "Plain",     "a_b_c",
                                         "plain (2)", "\xEF\xBF\xBD"};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(renamed, 5);
    // With room for 1000 characters the long name stays whole, at the same place in the order.
    out = office_sheet_names(*book, 1000, &renamed);
    EXPECT_EQ(out[1], "A name longer than thirty-one characters");
}

TEST(OfficeMapTest, TextsLoseOnlyWhatXmlCannotHold) {
    // The literals with the byte 0x01 are split before the b because b is a hex digit and would
    // otherwise be read as part of the escape. In the last case 0xC3 opens a two-byte sequence
    // that the bracket does not continue, so just that byte is replaced and the bracket stays.
    struct Case {
        const char *text;
        const char *clean;
        int changed;
    } cases[] = {
        {"plain \t\n\r text", "plain \t\n\r text", 0},
        {"caf\xC3\xA9", "caf\xC3\xA9", 0},
        {"a\x01"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         1},
        {"bad \xC3(", "bad \xEF\xBF\xBD(", 1},
    };
    for (const Case &c : cases) {
        // Declared outside the call so that a result lying in this buffer is still valid while it
        // is compared.
        std::string scratch;
        int changed = -1;
        EXPECT_STREQ(office_clean_text(c.text, scratch, &changed), c.clean) << c.text;
        EXPECT_EQ(changed, c.changed) << c.text;
    }
}

TEST(OfficeMapTest, CellsBeyondTheGridAreCountedWhereverTheyAre) {
    BookPtr book(book_new());
    Sheet *a = sheet_new();
    Sheet *b = sheet_new();
    ASSERT_EQ(book_add_sheet(book.get(), a, "a"), 0);
    ASSERT_EQ(book_add_sheet(book.get(), b, "b"), 0);
    const int rows = OFFICE_XLSX_ROWS;
    const int cols = OFFICE_XLSX_COLS;
    // Inside: the last row and column; settings in row 0 do not count as cells.
    sheet_set_cell(a, rows, cols, "1");
    sheet_set_column_width(a, cols + 5, 1, 12);
    EXPECT_EQ(office_cells_beyond(a, rows, cols), 0);
    // One cell lies beyond by its row, one by its column, and one is the last corner of the sheet.
    // The corner counts once, which gives 3.
    sheet_set_cell(a, rows + 1, 1, "x");
    sheet_set_cell(a, 1, cols + 1, "y");
    sheet_set_cell(a, SHEET_MAX_ROW, SHEET_MAX_COL, "z");
    Cell *formatted = sheet_make_cell(b, 2, cols + 1000);
    ASSERT_NE(formatted, nullptr);
    cell_prefs_change(formatted, [](CellPrefs &p) {
        p.bold_text = 1;
    }); // a cell that only carries a look is left out too
    EXPECT_EQ(office_cells_beyond(a, rows, cols), 3);
    // The book's count adds up its sheets: 3 cells on a and the formatted one on b.
    EXPECT_EQ(office_book_cells_beyond(book.get(), rows, cols), 4);
    EXPECT_EQ(office_beyond_message(1234, "XLSX"),
              "1,234 cells lie beyond the XLSX grid of 1,048,576 rows x 16,384 columns and "
              "would be left out");
}

} // namespace
