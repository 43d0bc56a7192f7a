// Names of new and duplicated sheets.
#include "app/sheet_commands.h"

#include "engine/book.h"
#include "engine/sheet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds books holding given sheet names and checks which name a new or duplicated sheet would
// get. `book_with` adds the names in order and hands each new sheet to the book, so the tests free
// no sheet themselves. The name functions only return a proposal, and an empty string means that
// no free name was found.
BookPtr book_with(std::initializer_list<const char *> names) {
    BookPtr book(book_new());
    for (const char *name : names) {
        Sheet *sheet = sheet_new();
        EXPECT_EQ(book_add_sheet(book.get(), sheet, name), 0);
    }
    return book;
}

TEST(SheetNames, NewSheetTakesTheFirstFreeNumber) {
    EXPECT_EQ(sheet_new_name(book_with({}).get()), "Sheet 1");
    // Gaps are filled first: with 1 and 3 taken the answer is 2, not 4.
    EXPECT_EQ(sheet_new_name(book_with({"Sheet 1", "Sheet 3"}).get()), "Sheet 2");
    EXPECT_EQ(sheet_new_name(book_with({"Sheet 1", "Sheet 2", "Other"}).get()), "Sheet 3");
}

TEST(SheetNames, NewSheetGivesUpAfterTheLastCounter) {
    BookPtr book(book_new());
    // Takes each counter from 1 up to and including the maximum, so the search has nothing left to
    // offer.
    for (int i = 1; i <= SHEET_NAME_COUNTER_MAX; i++) {
        ASSERT_EQ(book_add_sheet(book.get(), sheet_new(), ("Sheet " + std::to_string(i)).c_str()),
                  0);
    }
    EXPECT_EQ(sheet_new_name(book.get()), "");
}

TEST(SheetNames, DuplicateNames) {
    struct Case {
        const char *name;
        std::initializer_list<const char *> others;
        const char *expected;
    };
    // A trailing " (n)" with n of 2 or more is split off, and the search goes on from n + 1. So
    // "Sheet 1 (2)" gives the base "Sheet 1" and tries 3, then 4 if 3 is taken. Otherwise the
    // whole name is the base and the search starts at 2.
    const Case cases[] = {
        {"Sheet 1", {}, "Sheet 1 (2)"},
        {"Sheet 1 (2)", {"Sheet 1"}, "Sheet 1 (3)"},
        {"Sheet 1 (2)", {"Sheet 1", "Sheet 1 (3)"}, "Sheet 1 (4)"},
        {"Sheet 1", {"Sheet 1 (2)", "Sheet 1 (3)"}, "Sheet 1 (4)"},
        {"Totals (1)", {}, "Totals (1) (2)"}, // a counter must be at least 2
        {"Totals (0)", {}, "Totals (0) (2)"},
        {"(5)", {}, "(5) (2)"},       // "(" first: no base before it
        {"a(5)", {}, "a(5) (2)"},     // no space before "("
        {"a (x5)", {}, "a (x5) (2)"}, // not a whole number
        {"a ()", {}, "a () (2)"},
        {"a (-3)", {}, "a (-3) (2)"},
        {"x)", {}, "x) (2)"},
        {"a (9999)", {}, ""}, // only the taken counter left
        {"a (123456789012345678901234)", {}, ""},
        {"a/b \"q\"", {}, "a/b \"q\" (2)"},
    };
    for (const Case &c : cases) {
        BookPtr book = book_with(c.others);
        // The duplicated name must be in the book as well, which is why "a (9999)" finds its own
        // counter taken.
        ASSERT_EQ(book_add_sheet(book.get(), sheet_new(), c.name), 0);
        EXPECT_EQ(sheet_duplicate_name(book.get(), c.name), c.expected) << c.name;
    }
}

TEST(SheetNames, DuplicateOfACounterContinuesFromIt) {
    BookPtr book = book_with({"Q (41)"});
    // The duplicate of "Q (41)" in a book that holds it is "Q (42)".
    EXPECT_EQ(sheet_duplicate_name(book.get(), "Q (41)"), "Q (42)");
}

} // namespace
