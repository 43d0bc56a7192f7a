// Sorting a run of rows by key columns, or a run of columns by key rows, in place:
// tree nodes are relabelled with new numbers, cells are never copied.
#pragma once

#include "engine/sheet.h"

enum {
    SORT_DESCENDING = 1,     // high to low
    SORT_CASE_SENSITIVE = 2, // texts compared with strcmp, otherwise strcasecmp
};

// Order of two key cells under flags: cells without text (or missing) after all others
// in both directions; otherwise numbers (types 2, 3, 4, 6), then texts, then failed
// formulas, each class ordered within itself, the whole reversed by SORT_DESCENDING.
// Not-a-number values order after every other number. Negative, 0 or positive.
int cell_sort_compare(const Cell *a, const Cell *b, int flags);

// Sorts the rows of first_row ... first_row + row_count - 1 (a count of 0 reaches the
// sheet's end) by the key columns, a list ended by 0, in priority order. key_flags,
// when given, holds each key's own flags in place of flags. Only rows that exist take
// part; they are packed from first_row on. Rows that tie on every key keep their order.
// 0 on success or when there is nothing to do; 1 for a missing sheet or key list, a
// first row of 0 or above SHEET_MAX_ROW, a negative count or one above SHEET_MAX_ROW, or
// no memory (the sheet is then untouched).
int sheet_sort_rows(Sheet *sheet, int first_row, int row_count, const int *keys, int flags,
                    const int *key_flags);

// Sorts the columns of first_col ... first_col + col_count - 1 (a count of 0 reaches the
// sheet's last used column) by the key rows, in every row including row 0, so widths
// travel with their columns. Columns holding no cell at all end up after the others.
// Results as sheet_sort_rows, except that a count above SHEET_MAX_COL is cut at the
// sheet's edge rather than refused; an empty key list is refused (1) too.
int sheet_sort_columns(Sheet *sheet, int first_col, int col_count, const int *keys, int flags,
                       const int *key_flags);
