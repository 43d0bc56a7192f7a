// Undo history and the undoable (lock-checked, recorded) operations through which
// every user change to a book goes. Errors the user must see are shown here as alerts
// through the user-interface hooks; callers only read the result codes.
#pragma once

#include "engine/book.h"
#include "engine/sheet.h"

#include <memory>

// Result codes of the undoable operations.
enum {
    UNDO_OK = 0,
    UNDO_FAILED = 1,    // a message was shown
    UNDO_BAD_ARGS = -1, // nothing done, nothing shown
    UNDO_LOCKED = -5,   // refused by a lock; the lock message was shown
};

// Codes of report_undo_error.
enum {
    UNDO_ERR_BEGIN = -2,     // "Unable to begin operation due to problem with undo system."
    UNDO_ERR_LOST = -3,      // "Undo history lost."
    UNDO_ERR_OPERATION = -1, // "Error during operation."
    UNDO_ERR_CORRUPTION = 1, // "Undo history lost.  Possible data corruption."
};

enum { UNDO_DEFAULT_LIMIT = 100 };

// Results of history_undo and history_redo.
enum {
    HISTORY_DONE = 0,
    HISTORY_NOTHING = -1, // nothing to undo or redo, or no book
    HISTORY_FAILED = 1,   // history cleared, message shown
};

// Results of cell_lock_check.
enum {
    CELL_LOCK_NONE = 0,
    CELL_LOCK_SCAN_FAILED = 1, // "Problem scanning for locked cells." shown
    CELL_LOCK_FOUND = 2,       // the first locked cell's message shown
};

enum {
    UNDO_SHEET_DELETED = 0,
    UNDO_REGION = 1,
    UNDO_SHEET_ADDED = 2,
    UNDO_SHEET_RENAMED = 3,
    UNDO_ROWS_INSERTED = 4,
    UNDO_ROWS_DELETED = 5,
    UNDO_COLUMNS_INSERTED = 6,
    UNDO_COLUMNS_DELETED = 7,
    UNDO_CELL_SET = 8,
    UNDO_CHART_ADDED = 9,
    UNDO_CHART_REMOVED = 10,
};

struct Chart;

// One recorded change. Texts (free) and sheets (sheet_free) are owned by the item. What
// a field means depends on the kind; the undo module reads them through named accessors.
struct UndoItem {
    int kind; // UNDO_SHEET_DELETED ... UNDO_CHART_REMOVED
    char *text_a;
    char *text_b;
    Sheet *before; // region copies start at row 1, column 1
    Sheet *after;
    int row, col, rows, cols, source_rows, source_cols, mode, extra;
    UndoItem *prev, *next;
    Chart *chart; // chart steps: the chart added or removed (owned); row: its list place
};

// One user action: items applied first to last on redo and last to first on undo.
struct UndoStep {
    UndoItem *first, *last;
    char *sheet_name; // the sheet acted on; none for book-level operations
    int cursor_r1, cursor_c1, cursor_r2, cursor_c2;
    int split_r1, split_r2, split_c1, split_c2;
    int start_row, start_col;
    UndoStep *older, *newer; // one chain in time order across both lists
};

struct UndoHistory {
    Book *book; // owned
    int limit;  // steps kept in each list; 0 records nothing
    int redo_count, undo_count;
    UndoStep *redo_head; // undone most recently; ->newer is the next to redo
    UndoStep *undo_head; // newest; ->older is the next to undo
};

// History with limit 100 and no book (the caller attaches one); none without memory.
UndoHistory *undo_history_new();
// Drops every step and frees the book and the history.
void undo_history_free(UndoHistory *history);
// Keeps at most the n newest undo steps and the n next redo steps.
void undo_history_set_limit(UndoHistory *history, int n);
// Drops every step; the limit stays.
void undo_history_clear(UndoHistory *history);
// HISTORY_DONE, HISTORY_NOTHING or HISTORY_FAILED. Both set the book's active sheet name
// as the step dictates.
int history_undo(UndoHistory *history);
int history_redo(UndoHistory *history);

// Shows the message of an undo error code (UNDO_ERR_*) in an "Error" alert.
void report_undo_error(int code);

// 1 with "Sheet locked.  Operation aborted." shown when the sheet is locked and its
// book's disable_locks is off; else 0.
int sheet_lock_check(const Sheet *sheet);
// CELL_LOCK_NONE when disable_locks is on or no cell of the region is locked;
// CELL_LOCK_FOUND after showing "r%ic%i cell locked.  Operation aborted." for the first
// locked cell in row-major order; CELL_LOCK_SCAN_FAILED after "Problem scanning for locked
// cells." for a region that cannot be visited. Counts of 0 reach the sheet's edge.
int cell_lock_check(Sheet *sheet, int row, int col, int rows, int cols);

// The undoable operations: results UNDO_*; the sheet belongs to history's book. Region
// counts of 0 reach the sheet's edge (for a paste: the source's extent).
int undoable_clear(UndoHistory *history, Sheet *sheet, int row, int col, int rows, int cols,
                   int mode);
int undoable_paste(UndoHistory *history, Sheet *sheet, Sheet *source, int row, int col, int rows,
                   int cols, int source_rows, int source_cols, int flags);
// No lock region: callers refuse a locked sheet with sheet_lock_check first.
int undoable_insert_rows(UndoHistory *history, Sheet *sheet, int row, int count);
int undoable_delete_rows(UndoHistory *history, Sheet *sheet, int row, int count);
int undoable_insert_columns(UndoHistory *history, Sheet *sheet, int col, int count);
int undoable_delete_columns(UndoHistory *history, Sheet *sheet, int col, int count);
// Sorts as sheet_sort_rows / sheet_sort_columns.
int undoable_sort_rows(UndoHistory *history, Sheet *sheet, int row, int count, const int *keys,
                       int flags, const int *key_flags);
int undoable_sort_columns(UndoHistory *history, Sheet *sheet, int col, int count, const int *keys,
                          int flags, const int *key_flags);
int undoable_set_column_width(UndoHistory *history, Sheet *sheet, int col, int count, int width);
// Sets the cell from typed text; none counts as the empty text.
int undoable_set_cell(UndoHistory *history, Sheet *sheet, int row, int col, const char *text);
// Appends chart (not in any list) to the sheet's charts; on success the sheet owns it, on
// failure the caller still does.
int undoable_add_chart(UndoHistory *history, Sheet *sheet, Chart *chart);
// Puts chart (not in any list) in place of the sheet's chart with the same id, which is
// freed (-1 when there is none); ownership as undoable_add_chart.
int undoable_replace_chart(UndoHistory *history, Sheet *sheet, Chart *chart);
// Removes and frees the sheet's chart with this id (-1 when there is none).
int undoable_remove_chart(UndoHistory *history, Sheet *sheet, int id);
// Adds a detached sheet under name, which must not be in use (-1 otherwise); on success
// the book owns the sheet, on failure the caller still does.
int undoable_add_sheet(UndoHistory *history, Sheet *sheet, const char *name);
// Renames; the book's active sheet becomes the new name. -1 for a sheet in no book or no
// name; 1 ("Error during operation.") for a name in use.
int undoable_rename_sheet(UndoHistory *history, Sheet *sheet, const char *new_name);
// Tells the view to show no sheet, then deletes the sheet named name (kept in the step).
int undoable_delete_sheet(UndoHistory *history, const char *name);
// Moves every sheet of other whose name the book does not hold into the book, counting
// them in imported and the others in skipped (either may be none). 0 also when nothing
// was imported (no step is recorded then).
int undoable_import_book(UndoHistory *history, Book *other, int *imported, int *skipped);

struct UndoHistoryFree {
    void operator()(UndoHistory *history) const { undo_history_free(history); }
};
using UndoHistoryPtr = std::unique_ptr<UndoHistory, UndoHistoryFree>;
