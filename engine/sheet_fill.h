// Sheet filling: the path readers of whole sheet texts take to store cells in ascending
// row-major order. Results are those of sheet_set_cell; what it saves is finding the row
// again for every cell, and building a new row's cell map one insertion at a time.
// Implemented with the sheet storage (sheet.cpp).
#pragma once

#include "engine/sheet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The row last stored into, and the cells of a new row held back until the row is
// complete. Valid while the filler is the only one to add or remove cells of the sheet;
// start a new one after any other change.
struct SheetFill {
    explicit SheetFill(Sheet *target) : sheet(target) {}
    SheetFill(const SheetFill &) = delete;
    SheetFill &operator=(const SheetFill &) = delete;
    ~SheetFill(); // stores what is still held, as sheet_fill_finish

    Sheet *sheet;
    int row = 0;             // 0 before the first cell
    bool row_stored = false; // row is in the sheet, with last_col its largest column
    int last_col = 0;
    int stored_row = 0; // position of the last cell stored, 0 before the first
    int stored_col = 0;
    // True once a cell came at or before the previous one, or a formula read a cell that
    // was not before it (see formula_evaluate_ordered), or could not vouch for its reads.
    bool unordered = false;
    // A row absent from the sheet gets its cells here, in ascending columns, and its tree
    // when the row is left (or a formula needs to read it).
    int held_row = 0; // 0 when nothing is held
    std::vector<int32_t> held_cols;
    std::vector<void *> held_cells;
    bool failed = false; // held cells could not be stored
};

// A filler for sheet, which the caller keeps. While unordered stays false, every formula
// stored read only cells stored before it, which were final by then: recalculating the
// filled sheet in either direction would change nothing.
SheetFill sheet_fill_start(Sheet *sheet);
// As sheet_set_cell(fill->sheet, row, col, text) for the text (not none) of the length
// bytes at text, which need not be followed by a zero byte. Fastest when rows arrive in
// ascending order and columns ascending within a row. The cell returned may be held back:
// it is in the sheet once sheet_fill_finish has been called (or the filler is gone).
Cell *sheet_fill_cell(SheetFill *fill, int row, int col, const char *text, size_t length);
// Stores the cells still held. 0 when every cell the filler returned is in the sheet; 1
// when some could not be stored for want of memory (they are released); 1 for no filler.
int sheet_fill_finish(SheetFill *fill);
