// Finding cells: walks a rectangle of one sheet, or of every sheet of its book, and hands
// each cell whose stored text matches a pattern, or whose value equals a number, to a
// visit callback that may stop the search.
#pragma once

#include "engine/sheet.h"

// Search flags; bits above FIND_ALL_SHEETS are ignored.
enum : unsigned {
    FIND_CASE_SENSITIVE = 0x001, // otherwise both sides are lower-cased
    FIND_WHOLE_CELL = 0x002,     // the whole text must equal the pattern
    FIND_WILDCARDS = 0x004,      // anchored wildcard pattern; FIND_WHOLE_CELL is then moot
    FIND_BACKWARDS = 0x008,      // row and column name the last corner; visit in reverse
    FIND_SKIP_NUMBERS = 0x010,   // type 2
    FIND_SKIP_FORMULAS = 0x020,  // types 3 and 4
    FIND_SKIP_ERRORS = 0x040,    // type 5
    FIND_SKIP_DATES = 0x080,     // type 6
    FIND_SKIP_TEXT = 0x100,      // type 1
    FIND_ALL_SHEETS = 0x200,     // every sheet of the sheet's book, in name order
    FIND_FLAGS_MASK = 0x3FF,
};

// Calls visit for every cell of the rectangle (given as for sheet_scan, or as for
// sheet_scan_back with FIND_BACKWARDS) whose stored text matches pattern as flags say.
// SHEET_SCAN_DONE when the search ran to its end; SHEET_SCAN_STOPPED when visit stopped
// it; SHEET_SCAN_FAILED for a missing sheet, visit or pattern, a start outside the sheet, or
// FIND_ALL_SHEETS on a sheet in no book.
int sheet_find_text(Sheet *sheet, const char *pattern, unsigned flags, int row, int col,
                    int row_count, int col_count, SheetVisit visit, void *user_data);

// As sheet_find_text, matching cells whose value field equals number exactly (a
// not-a-number never matches; cells of type 0 have value 0).
int sheet_find_value(Sheet *sheet, double number, unsigned flags, int row, int col, int row_count,
                     int col_count, SheetVisit visit, void *user_data);
