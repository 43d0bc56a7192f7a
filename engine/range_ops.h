// Block operations on a sheet: copy a region into a new sheet, clear a region,
// paste a sheet into a region (tiled and clipped), and insert or delete whole rows
// or columns by renumbering tree keys in place. No locks, no undo.
#pragma once

#include "engine/sheet.h"

// Clear modes and paste flags. A paste's mode is its flags without RANGE_PASTE_MERGE.
enum {
    RANGE_MODE_ALL = 0,     // whole cells: text, value, type and preferences
    RANGE_MODE_CONTENT = 2, // text, value and type; preferences stay
    RANGE_MODE_PREFS = 4,   // preferences; text stays
    RANGE_PASTE_MERGE = 1,  // paste without clearing the destination first
};

// Largest count a region may have: row 0 through SHEET_MAX_ROW.
enum { RANGE_MAX_COUNT = SHEET_MAX_ROW + 1 };

// New detached sheet holding a duplicate of every cell of the region, moved so that
// the region's first row and column land at row 1, column 1 (a region from row 0
// therefore reaches row RANGE_MAX_COUNT). Counts of 0 reach the sheet's edge, longer
// ones are cut there. None for bad arguments (missing sheet, a start outside
// 0 ... SHEET_MAX_ROW, a negative count) or when memory runs out.
Sheet *range_copy(Sheet *sheet, int row, int col, int rows, int cols);

// Clears the region's cells by mode (any mode but 2 and 4 acts as 0). Cells left
// without text and with default preferences are removed, and so are emptied rows.
// 0; 1 when the region cannot be visited (missing sheet, bad start or count);
// 2 when removing cells failed.
int range_clear(Sheet *sheet, int row, int col, int rows, int cols, int mode);

// Pastes source into the region of destination. Any count of 0 is taken from the
// source's extent. Unless RANGE_PASTE_MERGE is set the region is cleared first in the
// paste's mode. The source's top-left min(rows, source_rows) x min(cols, source_cols)
// block is repeated across the region and cut at its edges. 0; 1 for a missing sheet
// or bad start or count; 2 when building cells failed; or the clear's code.
int range_paste(Sheet *destination, Sheet *source, int row, int col, int rows, int cols,
                int source_rows, int source_cols, int flags);

// Insert: count rows at row, discarding the last count rows of the sheet; delete:
// removes rows row ... row + count - 1 and moves the rows after them up. Counts are cut
// so that the block ends by SHEET_MAX_ROW. Cells are never copied: row keys are
// renumbered in place. Column 0 cells move with their rows. 0; 1 when row or count is 0
// or above SHEET_MAX_ROW (or the sheet is missing); otherwise the clear's code.
int sheet_insert_rows(Sheet *sheet, int row, int count);
int sheet_delete_rows(Sheet *sheet, int row, int count);
// The same for columns within every row, row 0 included, so widths move with columns.
int sheet_insert_columns(Sheet *sheet, int col, int count);
int sheet_delete_columns(Sheet *sheet, int col, int count);
