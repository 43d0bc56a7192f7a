/*
 * Turns the R...C... spelling of a cell reference into a CellRef, back into text, and into a
 * concrete position. Parsing reads the row part and then the column part through one shared
 * routine that moves a cursor past what it accepted, and the caller's record is stored once both
 * parts and the strict check have passed. Printing and resolving work from the record alone,
 * treating each part by its relative flag.
 */
#include "engine/cell_ref.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "kit/text_util.h"

namespace {

constexpr int LAST_INDEX = 1000000000;

// Reads one part (letter plus its form) at *p; 0 and *p advanced past it, or 1.
int parse_part(const char **p, char letter, int *relative, int *value) {
    const char *s = *p;
    if (std::tolower(static_cast<unsigned char>(*s)) != letter) {
        return 1;
    }
    const char next = s[1];
    if (next == '_') {
        *relative = 0;
        *value = LAST_INDEX;
        *p = s + 2;
        return 0;
    }
    // The closing bracket must follow the number at once: "[-1]" gives offset -1.
    if (next == '[') {
        int offset = 0;
        char *end = nullptr;
        if (text_to_int(s + 2, &offset, &end, 0) != 0 || *end != ']') {
            return 1;
        }
        *relative = 1;
        *value = offset;
        *p = end + 1;
        return 0;
    }
    // Testing for a digit first keeps signs out of the absolute form: in "r-1c1" the row is read
    // as a bare r, and the column part then fails on "-".
    if (next >= '0' && next <= '9') {
        int number = 0;
        char *end = nullptr;
        if (text_to_int(s + 1, &number, &end, 0) == 0) {
            *relative = 0;
            *value = number;
            *p = end;
            return 0;
        }
        // An overflowing number leaves it unread, so whatever follows fails.
    }
    *relative = 1;
    *value = 0;
    *p = s + 1;
    return 0;
}

void print_part(char *out, size_t size, int relative, int value) {
    if (!relative) {
        std::snprintf(out, size, "%i", value);
    } else if (value != 0) {
        std::snprintf(out, size, "[%i]", value);
    } else {
        out[0] = '\0';
    }
}

// Resolved coordinate, clamped into int so that no offset can overflow.
int resolve_part(int relative, int value, int current) {
    // The flag is 0 or 1, so the product drops the current position for absolute parts: offset -1
    // at row 5 gives 4, absolute 3 gives 3.
    const long long v = static_cast<long long>(relative) * current + value;
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

} // namespace

int cell_ref_parse(const char *text, CellRef *ref, const char **end, int strict) {
    if (text == nullptr || ref == nullptr) {
        return 1;
    }
    const char *p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) {
        p++;
    }
    CellRef r{};
    if (parse_part(&p, 'r', &r.row_relative, &r.row) != 0 ||
        parse_part(&p, 'c', &r.col_relative, &r.col) != 0) {
        return 1;
    }
    if (strict && text_is_blank(p) != 0) {
        return 1;
    }
    *ref = r;
    if (end != nullptr) {
        *end = p;
    }
    return 0;
}

int cell_ref_print(char *buffer, const CellRef *ref) {
    if (buffer == nullptr || ref == nullptr) {
        return 1;
    }
    // The longest part, "[-2147483648]", takes 14 bytes with its terminator.
    char row[16];
    char col[16];
    print_part(row, sizeof row, ref->row_relative, ref->row);
    print_part(col, sizeof col, ref->col_relative, ref->col);
    std::snprintf(buffer, CELL_REF_TEXT_SIZE, "R%sC%s", row, col);
    return 0;
}

int cell_ref_resolve(const CellRef *ref, int row, int col, int *out_row, int *out_col) {
    if (ref == nullptr || out_row == nullptr || out_col == nullptr) {
        return 1;
    }
    *out_row = resolve_part(ref->row_relative, ref->row, row);
    *out_col = resolve_part(ref->col_relative, ref->col, col);
    return (*out_row <= 0 || *out_col <= 0) ? 1 : 0;
}
