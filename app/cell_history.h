// Former name of the program's undo history, kept so that callers written against it
// still build: each call forwards to the engine's undo history (engine/undo.h).
#pragma once

#include "engine/undo.h"

using CellHistory = UndoHistory;
using CellHistoryPtr = UndoHistoryPtr;

// As undo_history_new / undo_history_free.
inline CellHistory *cell_history_new() {
    return undo_history_new();
}
inline void cell_history_free(CellHistory *history) {
    undo_history_free(history);
}
// As undoable_set_cell.
inline int cell_history_set(CellHistory *history, Sheet *sheet, int row, int col,
                            const char *text) {
    return undoable_set_cell(history, sheet, row, col, text);
}
// As history_undo / history_redo.
inline int cell_history_undo(CellHistory *history) {
    return history_undo(history);
}
inline int cell_history_redo(CellHistory *history) {
    return history_redo(history);
}
// As sheet_lock_check / cell_lock_check on the one cell (1 when refused).
inline int cell_history_sheet_locked(Sheet *sheet) {
    return sheet_lock_check(sheet);
}
inline int cell_history_cell_locked(Sheet *sheet, int row, int col) {
    return cell_lock_check(sheet, row, col, 1, 1) != 0 ? 1 : 0;
}
