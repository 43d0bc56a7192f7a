// Cell references: the record naming a cell absolutely or relative to the cell
// that holds a formula, its R...C... text form, and its resolution to a position.
#pragma once

// Size of the buffer cell_ref_print writes into.
enum { CELL_REF_TEXT_SIZE = 128 };

// A part is absolute (relative flag 0: row/col is the number) or an offset from
// the holding cell (relative flag 1: row/col is added to its row/column).
struct CellRef {
    int row_relative;
    int col_relative;
    int row;
    int col;
};

// Reads a reference such as R5C3, R[-1]C, rc or r_c1 after optional leading white
// space. 0 on success (ref stored; *end, when given, points just after it), 1 on
// failure. With strict set, anything but white space after the reference fails.
int cell_ref_parse(const char *text, CellRef *ref, const char **end, int strict);

// Writes ref as "R%sC%s" into buffer (CELL_REF_TEXT_SIZE bytes, always terminated):
// absolute parts as numbers, relative ones as [offset] or nothing for offset 0.
// 0, or 1 when an argument is missing.
int cell_ref_print(char *buffer, const CellRef *ref);

// Resolves ref against the cell at (row, col) into *out_row and *out_col (both
// always written). 0, or 1 when the resolved row or column is 0 or less.
int cell_ref_resolve(const CellRef *ref, int row, int col, int *out_row, int *out_col);
