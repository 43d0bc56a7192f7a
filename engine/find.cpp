// Text and value search over sheet rectangles.
#include "engine/find.h"

#include <cctype>
#include <cstring>

#include "engine/book.h"
#include "kit/text_util.h"

namespace {

// Runs text and value searches as one filter set between a sheet scan and the caller's visit
// callback. Both entry points pack their arguments into a Search on their own stack, and its
// address travels as the scan's user pointer. From there run checks and masks, search_sheet scans
// one sheet, or is called for the sheets of the book in turn, and visit_cell tests a scanned cell.
// A null pattern is what marks a value search, so the text entry point refuses null before
// building a Search.
struct Search {
    unsigned flags;
    const char *pattern; // text search; null for a value search
    double number;       // value search
    int row;
    int col;
    int row_count;
    int col_count;
    SheetVisit visit;
    void *user_data;
};

bool skipped(unsigned flags, int type) {
    switch (type) {
    case CELL_TYPE_NUMBER:
        return (flags & FIND_SKIP_NUMBERS) != 0;
    case CELL_TYPE_FORMULA:
    case CELL_TYPE_FORMULA_LIVE:
        return (flags & FIND_SKIP_FORMULAS) != 0;
    case CELL_TYPE_FORMULA_ERROR:
        return (flags & FIND_SKIP_ERRORS) != 0;
    case CELL_TYPE_DATETIME:
        return (flags & FIND_SKIP_DATES) != 0;
    case CELL_TYPE_TEXT:
        return (flags & FIND_SKIP_TEXT) != 0;
    default:
        return false; // type 0 has no kind to switch off
    }
}

bool equal_nocase(const char *a, const char *b) {
    for (;; a++, b++) {
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb) {
            return false;
        }
        // The two characters are equal here, so a zero means both strings end together; "ab"
        // against "abc" has already returned false above.
        if (ca == 0) {
            return true;
        }
    }
}

bool text_matches(const char *text, const char *pattern, unsigned flags) {
    if (text == nullptr) {
        return false;
    }
    // The low three bits are case, whole cell and wildcards. 4 and 6 are therefore wildcards
    // without case, and 5 and 7 reach the default with case; the whole-cell bit changes nothing
    // once wildcards are on.
    switch (flags & 7) {
    case 0:
        return text_find_nocase(text, pattern) != nullptr;
    case 1:
        return std::strstr(text, pattern) != nullptr;
    case 2:
        return equal_nocase(text, pattern);
    case 3:
        return std::strcmp(text, pattern) == 0;
    case 4:
    case 6:
        return text_wildcard_match(text, pattern, 0) >= 0;
    default:
        return text_wildcard_match(text, pattern, TEXT_WILDCARD_CASE) >= 0;
    }
}

int visit_cell(Sheet *sheet, Cell *cell, int row, int col, void *user) {
    const Search *s = static_cast<const Search *>(user);
    if (skipped(s->flags, cell->type)) {
        return 0;
    }
    CellTextBuffer buffer;
    const bool match = s->pattern != nullptr
                           ? text_matches(cell_text(cell, &buffer), s->pattern, s->flags)
                           : cell->value == s->number;
    // A cell that does not match answers 0, as a skipped one does; otherwise the visitor's own
    // result goes back to the scan, which is how a visit can stop the search.
    return match ? s->visit(sheet, cell, row, col, s->user_data) : 0;
}

int search_sheet(Sheet *sheet, Search *s) {
    if ((s->flags & FIND_BACKWARDS) != 0) {
        return sheet_scan_back(sheet, s->row, s->col, s->row_count, s->col_count, visit_cell, s);
    }
    return sheet_scan(sheet, s->row, s->col, s->row_count, s->col_count, visit_cell, s);
}

int visit_sheet(Sheet *sheet, const char *, void *user) {
    return search_sheet(sheet, static_cast<Search *>(user));
}

int run(Sheet *sheet, Search *s) {
    if (sheet == nullptr || s->visit == nullptr) {
        return 1;
    }
    s->flags &= FIND_FLAGS_MASK;
    if ((s->flags & FIND_ALL_SHEETS) == 0) {
        return search_sheet(sheet, s);
    }
    if (sheet->book == nullptr) {
        return 1;
    }
    return book_for_each_sheet(sheet->book, visit_sheet, s);
}

} // namespace

int sheet_find_text(Sheet *sheet, const char *pattern, unsigned flags, int row, int col,
                    int row_count, int col_count, SheetVisit visit, void *user_data) {
    if (pattern == nullptr) {
        return 1;
    }
    Search s{flags, pattern, 0.0, row, col, row_count, col_count, visit, user_data};
    return run(sheet, &s);
}

int sheet_find_value(Sheet *sheet, double number, unsigned flags, int row, int col, int row_count,
                     int col_count, SheetVisit visit, void *user_data) {
    Search s{flags, nullptr, number, row, col, row_count, col_count, visit, user_data};
    return run(sheet, &s);
}
