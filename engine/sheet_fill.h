// Sheet filling: the path readers of whole sheet texts take to store cells in ascending
// row-major order. Results are those of sheet_set_cell; what it saves is finding the row
// again for every cell. Implemented with the sheet storage (sheet.cpp).
#ifndef TABRIX_ENGINE_SHEET_FILL_H
#define TABRIX_ENGINE_SHEET_FILL_H

#include "engine/sheet.h"

// The row last stored into. Valid while the filler is the only one to add or remove
// cells of the sheet; start a new one after any other change.
struct SheetFill {
    Sheet *sheet;
    int row;           // 0 before the first cell
    OrderedTree *cols; // that row's cells, or none
    int last_col;      // the largest column in cols
};

// A filler for sheet, which the caller keeps.
SheetFill sheet_fill_start(Sheet *sheet);
// As sheet_set_cell(fill->sheet, row, col, text) for a text (not none); fastest when
// rows arrive in ascending order and columns ascending within a row.
Cell *sheet_fill_cell(SheetFill *fill, int row, int col, const char *text);

#endif
