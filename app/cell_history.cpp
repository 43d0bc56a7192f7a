/*
 * Sets the text of single cells and keeps the edits on two linked stacks for undo and redo. An
 * edit passes the bounds and lock checks, has its old and new text noted in a step, changes the
 * sheet, and then goes on the undo stack while the redo stack is emptied. Undo and redo replay the
 * top step and move it to the other stack. A replay that fails discards both stacks.
 */
#include "app/cell_history.h"

#include "app/app_state.h"
#include "engine/book.h"
#include "engine/cell.h"
#include "engine/sheet.h"
#include "widgets/vorn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// One edit, owned by the stack it is linked into through next, newest first. The sheet is kept by
// name and looked up at replay, so a step holds no pointer into the book. The flags tell whether
// there is a text to restore; without one, replay passes a null text.
struct CellHistoryStep {
    std::string sheet_name;
    int row;
    int col;
    bool had_old; // the cell had a text before
    std::string old_text;
    bool has_new;
    std::string new_text;
    CellHistoryStep *next;
};

namespace {

void show_error(const char *message) {
    vorn_alert("Error", message, "OK", nullptr, nullptr, app.window);
}

void free_list(CellHistoryStep *step) {
    while (step != nullptr) {
        CellHistoryStep *next = step->next;
        delete step;
        step = next;
    }
}

// Keeps the newest steps up to the limit and frees the older tail. With a limit of 3 and 4 steps
// the loop advances twice, to the third step, and the fourth is freed. A limit of 0 empties the
// list.
void drop_beyond(CellHistoryStep **head, int *count, int limit) {
    if (*count <= limit) {
        return;
    }
    CellHistoryStep *step = *head;
    for (int i = 1; i < limit && step != nullptr; i++) {
        step = step->next;
    }
    if (step == nullptr || limit == 0) {
        free_list(*head);
        *head = nullptr;
    } else {
        free_list(step->next);
        step->next = nullptr;
    }
    *count = limit;
}

void clear_all(CellHistory *history) {
    free_list(history->undo);
    free_list(history->redo);
    history->undo = nullptr;
    history->redo = nullptr;
    history->undo_count = 0;
    history->redo_count = 0;
}

// Replays one step; the target text is the new text when forward, else the old one.
int replay(CellHistory *history, CellHistoryStep *step, bool forward) {
    Sheet *sheet = book_get_sheet(history->book, step->sheet_name.c_str());
    if (sheet == nullptr) {
        return 1;
    }
    bool has = forward ? step->has_new : step->had_old;
    const std::string &text = forward ? step->new_text : step->old_text;
    Cell *cell = sheet_set_cell(sheet, step->row, step->col, has ? text.c_str() : nullptr);
    // A null result counts as a failure just when there was a text to set; when clearing, it is
    // accepted.
    if (has && cell == nullptr) {
        return 1;
    }
    return 0;
}

int move_step(CellHistory *history, bool forward) {
    CellHistoryStep **from = forward ? &history->redo : &history->undo;
    CellHistoryStep **to = forward ? &history->undo : &history->redo;
    if (history->book == nullptr || *from == nullptr) {
        return -1;
    }
    CellHistoryStep *step = *from;
    // The step stays linked during the replay, so that clear_all frees it too on failure. Both
    // stacks go because their steps build on each other: after a missed one, the other texts no
    // longer follow from what the sheet holds.
    if (replay(history, step, forward) != 0) {
        clear_all(history);
        show_error("Undo history lost.  Possible data corruption.");
        return 1;
    }
    *from = step->next;
    // The node itself changes stacks, so nothing is allocated and the two counts keep their sum.
    step->next = *to;
    *to = step;
    (forward ? history->redo_count : history->undo_count)--;
    (forward ? history->undo_count : history->redo_count)++;
    return 0;
}

} // namespace

CellHistory *cell_history_new() {
    CellHistory *history = static_cast<CellHistory *>(calloc(1, sizeof(CellHistory)));
    if (history != nullptr) {
        history->limit = 100;
    }
    return history;
}

void cell_history_free(CellHistory *history) {
    if (history == nullptr) {
        return;
    }
    clear_all(history);
    book_free(history->book);
    free(history);
}

int cell_history_sheet_locked(Sheet *sheet) {
    if (sheet == nullptr || !sheet->prefs.locked ||
        (sheet->book != nullptr && sheet->book->prefs.disable_locks)) {
        return 0;
    }
    show_error("Sheet locked.  Operation aborted.");
    return 1;
}

int cell_history_cell_locked(Sheet *sheet, int row, int col) {
    if (sheet == nullptr || (sheet->book != nullptr && sheet->book->prefs.disable_locks)) {
        return 0;
    }
    const Cell *cell = sheet_get_cell(sheet, row, col);
    if (cell == nullptr || !cell->prefs.locked) {
        return 0;
    }
    char message[2048];
    snprintf(message, sizeof message, "r%ic%i %s", row, col, "cell locked.  Operation aborted.");
    show_error(message);
    return 1;
}

int cell_history_set(CellHistory *history, Sheet *sheet, int row, int col, const char *text) {
    if (history == nullptr || sheet == nullptr || row < 1 || col < 1 || row > SHEET_MAX_ROW ||
        col > SHEET_MAX_COL) {
        return -1;
    }
    // Locks are tested before a step is built, so a refused edit leaves the sheet and the history
    // as they were.
    if (cell_history_sheet_locked(sheet) || cell_history_cell_locked(sheet, row, col)) {
        return -5;
    }
    const char *name = sheet_name(sheet);
    CellHistoryStep *step = nullptr;
    if (history->limit > 0 && name != nullptr) {
        step = new (std::nothrow) CellHistoryStep();
        // Without memory for the step the edit still goes ahead. The earlier steps cannot be
        // replayed across an unrecorded change, so they are dropped.
        if (step == nullptr) {
            clear_all(history);
            show_error("Undo history lost.");
        } else {
            // The old text must be read before sheet_set_cell below replaces it.
            const Cell *old = sheet_get_cell(sheet, row, col);
            step->sheet_name = name;
            step->row = row;
            step->col = col;
            step->had_old = old != nullptr && old->text != nullptr;
            if (step->had_old) {
                // A text cell keeps its type when restored through the typed-text entry.
                step->old_text = old->type == CELL_TYPE_TEXT ? "'" : "";
                step->old_text += old->text;
            }
            step->has_new = text != nullptr && text[0] != '\0';
            if (step->has_new) {
                step->new_text = text;
            }
        }
    }
    const char *value = text != nullptr && text[0] != '\0' ? text : nullptr;
    if (sheet_set_cell(sheet, row, col, value) == nullptr && value != nullptr) {
        delete step;
        show_error("Error during operation.");
        return 1;
    }
    if (step != nullptr) {
        // Undone steps followed from the state before this edit, so they cannot be redone after
        // it.
        free_list(history->redo);
        history->redo = nullptr;
        history->redo_count = 0;
        step->next = history->undo;
        history->undo = step;
        history->undo_count++;
        drop_beyond(&history->undo, &history->undo_count, history->limit);
    }
    return 0;
}

int cell_history_undo(CellHistory *history) {
    return history != nullptr ? move_step(history, false) : -1;
}

int cell_history_redo(CellHistory *history) {
    return history != nullptr ? move_step(history, true) : -1;
}
