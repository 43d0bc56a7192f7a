// Helpers for engine tests: whole-sheet and whole-book comparison: every cell (text, value,
// type, all preferences, position) and the sheet preferences.
#pragma once

#include "engine/book.h"
#include "engine/cell_text_of.h"
#include "engine/sheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace sheet_compare {

// The cell is borrowed from the sheet, so an entry is valid only while that sheet lives and the
// cell stays in place.
struct Entry {
    uintptr_t row, col;
    const Cell *cell;
};

// Every cell of the sheet in row-major order, read through the row navigation, which
// also reaches positions beyond the sheet's edge (in region copies).
inline std::vector<Entry> entries(const Sheet *sheet) {
    std::vector<Entry> out;
    // Each search resumes one past the row just found, and a negative result ends the walk, so
    // empty rows are not visited one by one.
    for (int r = sheet_used_row_from(sheet, 0); r >= 0; r = sheet_used_row_from(sheet, r + 1)) {
        const SheetRow *row = sheet_row(sheet, r);
        int col = 0;
        // col is both the start of the next search and its output: col + 1 is worked out before
        // the call overwrites it.
        for (const Cell *cell = sheet_row_cell_from(row, 0, &col); cell != nullptr;
             cell = sheet_row_cell_from(row, col + 1, &col)) {
            out.push_back({static_cast<uintptr_t>(r), static_cast<uintptr_t>(col), cell});
        }
    }
    return out;
}

// Null matches only null, so a cell without text differs from one whose text is empty.
inline bool same_string(const char *a, const char *b) {
    return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && !std::strcmp(a, b));
}

// Quotes keep an empty text ("") apart from no text (none).
inline std::string show(const char *s) {
    return s != nullptr ? std::string("\"") + s + "\"" : "none";
}

// Empty when the cells are equal, else what differs.
inline std::string cell_diff(const Cell *a, const Cell *b) {
    std::ostringstream o;
    if (!same_string(TextOf(a), TextOf(b))) {
        o << " text " << show(TextOf(a)) << " vs " << show(TextOf(b));
    }
    if (a->type != b->type) {
        o << " type " << a->type << " vs " << b->type;
    }
    // NaN is unequal even to itself, so two NaN values need their own test to count as equal.
    // Other values must match exactly, with no tolerance.
    if (!(a->value == b->value || (std::isnan(a->value) && std::isnan(b->value)))) {
        o << " value " << a->value << " vs " << b->value;
    }
    const CellPrefs &p = *cell_prefs(a);
    const CellPrefs &q = *cell_prefs(b);
    // The position here is the number printed after pref#, so pref#3 means format. Both arrays
    // must list the same fields in the same order, and the loop bound of 9 must follow their
    // length.
    const int ints_a[] = {
        p.align_horizontal,   p.color_background, p.color_foreground, p.format, p.width,
        p.num_decimal_places, p.num_zeros,        p.bold_text,        p.locked};
    const int ints_b[] = {
        q.align_horizontal,   q.color_background, q.color_foreground, q.format, q.width,
        q.num_decimal_places, q.num_zeros,        q.bold_text,        q.locked};
    for (int i = 0; i < 9; i++) {
        if (ints_a[i] != ints_b[i]) {
            o << " pref#" << i << " " << ints_a[i] << " vs " << ints_b[i];
        }
    }
    const char *strs_a[] = {p.format_datetime, p.num_thousands, p.text_prefix, p.text_suffix};
    const char *strs_b[] = {q.format_datetime, q.num_thousands, q.text_prefix, q.text_suffix};
    for (int i = 0; i < 4; i++) {
        if (!same_string(strs_a[i], strs_b[i])) {
            o << " pref string#" << i << " " << show(strs_a[i]) << " vs " << show(strs_b[i]);
        }
    }
    return o.str();
}

inline ::testing::AssertionResult sheets_equal(const Sheet *a, const Sheet *b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? ::testing::AssertionSuccess()
                      : ::testing::AssertionFailure() << "one sheet is missing";
    }
    if (std::memcmp(&a->prefs, &b->prefs, sizeof(SheetPrefs)) != 0) {
        return ::testing::AssertionFailure() << "sheet preferences differ";
    }
    std::vector<Entry> ea = entries(a);
    std::vector<Entry> eb = entries(b);
    // Walking the common length first names the place where the lists part: r1c1, r3c1 against
    // r1c1, r2c1, r3c1 stops at cell #1 with r3c1 vs r2c1, which says more than 2 cells vs 3.
    size_t n = std::min(ea.size(), eb.size());
    for (size_t i = 0; i < n; i++) {
        if (ea[i].row != eb[i].row || ea[i].col != eb[i].col) {
            return ::testing::AssertionFailure()
                   << "cell #" << i << " at r" << ea[i].row << "c" << ea[i].col << " vs r"
                   << eb[i].row << "c" << eb[i].col;
        }
        std::string d = cell_diff(ea[i].cell, eb[i].cell);
        if (!d.empty()) {
            return ::testing::AssertionFailure() << "r" << ea[i].row << "c" << ea[i].col << d;
        }
    }
    // Reached only when the shorter list is the exact start of the longer one.
    if (ea.size() != eb.size()) {
        return ::testing::AssertionFailure() << ea.size() << " cells vs " << eb.size();
    }
    return ::testing::AssertionSuccess();
}

// Names in order and each sheet equal (book preferences are compared by the caller).
inline ::testing::AssertionResult books_equal(Book *a, Book *b) {
    struct Named {
        std::vector<std::pair<std::string, Sheet *>> list;
    } na, nb;
    // Captures nothing, so it converts to a plain function pointer; the list to fill comes in
    // through ud. Names are copied, sheets stay with their book.
    auto collect = [](Sheet *s, const char *name, void *ud) {
        static_cast<Named *>(ud)->list.emplace_back(name, s);
        return 0;
    };
    book_for_each_sheet(a, collect, &na);
    book_for_each_sheet(b, collect, &nb);
    if (na.list.size() != nb.list.size()) {
        return ::testing::AssertionFailure() << na.list.size() << " sheets vs " << nb.list.size();
    }
    // Sheets are paired by index, so the same sheets in another order count as different.
    for (size_t i = 0; i < na.list.size(); i++) {
        if (na.list[i].first != nb.list[i].first) {
            return ::testing::AssertionFailure()
                   << "sheet " << na.list[i].first << " vs " << nb.list[i].first;
        }
        ::testing::AssertionResult r = sheets_equal(na.list[i].second, nb.list[i].second);
        if (!r) {
            return ::testing::AssertionFailure()
                   << "sheet " << na.list[i].first << ": " << r.message();
        }
    }
    return ::testing::AssertionSuccess();
}

// A deep copy of the book's sheets under their names (preferences are not copied).
inline Book *book_copy(Book *book) {
    Book *copy = book_new();
    book_for_each_sheet(
        book,
        [](Sheet *s, const char *name, void *ud) {
            // Duplicating first keeps the two books from sharing a sheet.
            return book_add_sheet(static_cast<Book *>(ud), sheet_duplicate(s), name);
        },
        copy);
    return copy;
}

inline SheetPtr NewSheet() {
    SheetPtr s(sheet_new());
    // EXPECT rather than ASSERT, which cannot be used in a function returning a value; a null
    // sheet is still handed back.
    EXPECT_NE(s, nullptr);
    return s;
}

// Sets a cell from typed text, failing the test when it cannot be set.
inline void Put(Sheet *s, int r, int c, const char *text) {
    // A failed ASSERT leaves only this function, so the calling test carries on after the failure
    // is recorded.
    ASSERT_NE(sheet_set_cell(s, r, c, text), nullptr);
}

// "row,col:text" for every cell, in row-major order (text "-" for none).
inline std::string layout(const Sheet *sheet) {
    std::ostringstream o;
    // Each cell ends with a space, the last one too, so an expected string looks like "1,1:a 3,2:-
    // ".
    for (const Entry &e : entries(sheet)) {
        o << e.row << "," << e.col << ":" << (TextOf(e.cell).or_else("-")) << " ";
    }
    return o.str();
}

} // namespace sheet_compare
