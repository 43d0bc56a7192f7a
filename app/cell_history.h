// The program's interim undo history: owns the open book and records cell text
// changes so that they can be undone and redone (at most 100 steps each way).
// Lock checks refuse changes to locked sheets and cells with the usual messages.
#pragma once

#include <memory>

struct Book;
struct Sheet;
struct CellHistoryStep;

struct CellHistory {
    Book *book;            // owned
    CellHistoryStep *undo; // newest step first
    CellHistoryStep *redo; // most recently undone first
    int undo_count;
    int redo_count;
    int limit;
};

// Empty history with limit 100 and no book (the caller attaches one). None on failure.
CellHistory *cell_history_new();
// Drops every step and frees the book. Null is ignored.
void cell_history_free(CellHistory *history);
// Sets the cell from text like sheet_set_cell, recording the old and new text.
// 0 done; -1 bad arguments; -5 refused by a lock (message shown); 1 failure (shown).
int cell_history_set(CellHistory *history, Sheet *sheet, int row, int col, const char *text);
// Undo / redo one step: 0 done; -1 nothing to do (or no book); 1 failed (history lost).
int cell_history_undo(CellHistory *history);
int cell_history_redo(CellHistory *history);
// 1 when a lock on the sheet (or, for the cell check, the cell) refuses a change, after
// showing why; 0 when the change may go ahead or the book disables locks.
int cell_history_sheet_locked(Sheet *sheet);
int cell_history_cell_locked(Sheet *sheet, int row, int col);

struct CellHistoryFree {
    void operator()(CellHistory *history) const { cell_history_free(history); }
};
using CellHistoryPtr = std::unique_ptr<CellHistory, CellHistoryFree>;
