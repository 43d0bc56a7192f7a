// What the undo module's files share and no other module sees: the step and item
// plumbing, the opening and closing of an undoable operation, the lock check of an
// operation and the replay of one item.
#pragma once

#include "engine/range_ops.h"
#include "engine/undo.h"

namespace undo_detail {

// Shows message in an "Error" alert with the button "OK".
void error_alert(const char *message);
// Copy of text, none for none; ok is cleared when a copy was needed and failed.
char *copy_text(const char *text, bool *ok);

// Frees the step with its items (none is ignored).
void step_free(UndoStep *step);
// Appends a zeroed item of kind to the step; none without memory.
UndoItem *append_item(UndoStep *step, int kind);
// Copies the sheet's view fields into the step, and back.
void save_view(UndoStep *step, const SheetPrefs &p);
void restore_view(const UndoStep *step, SheetPrefs *p);
// Replaces the book's active sheet name by a copy of name (none for none).
void set_active(Book *book, const char *name);

// Outcome of starting a recording.
enum Begin { BEGIN_RECORD, BEGIN_UNRECORDED, BEGIN_FAILED };

// Creates the step (with the sheet's name and view when sheet is given) and its first
// item of kind, unless the history records nothing. A step that cannot be allocated
// costs the history and the operation goes on unrecorded; a name that cannot be
// copied fails the operation.
Begin begin_step(UndoHistory *h, const Sheet *sheet, int kind, UndoStep **step, UndoItem **item);

// An operation's step while it is recorded; both none when the history records nothing.
struct Recording {
    UndoStep *step = nullptr;
    UndoItem *item = nullptr; // the step's first item
};

// Frees the step and shows that the operation could not begin; UNDO_FAILED.
int begin_failed(UndoStep *step);

// Opens an operation's step as begin_step does and, when it records, calls
// record(step, first item) to fill in what the operation keeps, which returns false when
// a copy or a text could not be made. UNDO_OK with *rec set (empty when nothing is
// recorded), or UNDO_FAILED with the message shown and nothing changed. A template, so
// that opening a step allocates nothing beyond the step itself.
template <class Record>
int open_step(UndoHistory *h, const Sheet *sheet, int kind, Recording *rec, Record record) {
    *rec = Recording{};
    UndoStep *step;
    UndoItem *item;
    Begin b = begin_step(h, sheet, kind, &step, &item);
    if (b == BEGIN_FAILED) {
        return UNDO_FAILED;
    }
    if (b == BEGIN_RECORD && !record(step, item)) {
        return begin_failed(step);
    }
    rec->step = step;
    rec->item = item;
    return UNDO_OK;
}

// The integers a region step (kind 1) records besides its copies.
struct Region {
    int row, col, rows, cols, source_rows, source_cols, mode, extra;
};

// Opens a region step for sheet: when the history records, its item holds a copy of the
// region as it stands now, the region's integers and, given a paste's source, a copy of
// it as the after sheet. Results as open_step.
int open_region_step(UndoHistory *h, Sheet *sheet, const Region &r, const Sheet *source,
                     Recording *rec);

// How an operation's plain step went.
enum Outcome {
    OUTCOME_DONE,
    OUTCOME_REFUSED,      // nothing changed: "Error during operation."
    OUTCOME_HALF_CHANGED, // the sheet may be half changed: the history is lost with it
};

// Results of the plain operations that the undo layer tells apart besides 0 (done): the
// range, line and sort operations give 2 when building or removing cells failed midway,
// sheet_set_column_width -1 when a cell could not be made, and sheet_rename -1 when the
// sheet left its book and could not go back in (it is then detached).
enum {
    PLAIN_CELLS_FAILED = 2,
    PLAIN_CELL_NOT_MADE = -1,
    PLAIN_RENAME_DETACHED = -1,
};

// The outcome of a plain operation's result: 2 and -1 may leave the sheet half changed;
// any other failure changed nothing.
Outcome outcome_of(int result);

// Ends an operation: pushes the step (if any) when done; otherwise frees it and reports,
// costing the history when the sheet may be half changed. UNDO_OK or UNDO_FAILED.
int finish(UndoHistory *h, UndoStep *step, Outcome outcome);

// Puts the step at the head of the undo list, dropping every redo step and the oldest
// undo steps beyond the limit.
void push_step(UndoHistory *h, UndoStep *step);

// Sheet lock, then the region's cell locks: UNDO_OK or UNDO_LOCKED (message shown).
int locks(Sheet *sheet, int row, int col, int rows, int cols);

// The count of a whole-row (whole-column) block copied from column (row) 0.
const int FULL = RANGE_MAX_COUNT;

// The two lists of a history; a step replayed from one moves to the other.
enum List { UNDO_LIST, REDO_LIST };

// Undoes (from the undo list) or redoes one item of a step acting on sheet (none for
// book-level steps); the kinds that set the active sheet point *active at its name, which
// the item or the sheet selector keeps. False on failure.
bool replay_item(Book *book, Sheet *sheet, const UndoItem *it, List from, const char **active);

// The fields whose meaning depends on the item's kind, by name. Every kind shares the one
// record layout; each accessor reads (and, on a non-const item, writes) one field. Items
// of kinds not named keep their plain fields: a region (UNDO_REGION) its row ... extra, a
// cell (UNDO_CELL_SET) its row and column.

// UNDO_SHEET_DELETED: the sheet's name and the sheet itself, taken out of the book.
template <class Item> auto &deleted_name(Item *it) {
    return it->text_a;
}
template <class Item> auto &deleted_sheet(Item *it) {
    return it->before;
}

// UNDO_SHEET_ADDED: the sheet's name, a copy of it, and the active sheet name before the
// addition (an import records it on its last item only).
template <class Item> auto &added_name(Item *it) {
    return it->text_b;
}
template <class Item> auto &added_copy(Item *it) {
    return it->before;
}
template <class Item> auto &added_prior_active(Item *it) {
    return it->text_a;
}
// An import (row ADDED_BY_IMPORT) redoes with the prior active name active again, rather
// than the added sheet.
enum { ADDED_BY_IMPORT = 1 };
inline bool added_by_import(const UndoItem *it) {
    return it->row == ADDED_BY_IMPORT;
}
inline void mark_added_by_import(UndoItem *it) {
    it->row = ADDED_BY_IMPORT;
}

// UNDO_SHEET_RENAMED: the name before and after.
template <class Item> auto &renamed_from(Item *it) {
    return it->text_a;
}
template <class Item> auto &renamed_to(Item *it) {
    return it->text_b;
}

// UNDO_CELL_SET: the text before (none when the cell had none) and the text set.
template <class Item> auto &old_text(Item *it) {
    return it->text_a;
}
template <class Item> auto &new_text(Item *it) {
    return it->text_b;
}

// UNDO_REGION with mode REGION_COLUMN_WIDTH: the columns' width was set to extra.
enum { REGION_COLUMN_WIDTH = -1 };
inline bool region_sets_width(const UndoItem *it) {
    return it->mode == REGION_COLUMN_WIDTH;
}
template <class Item> auto &region_width(Item *it) {
    return it->extra;
}

// UNDO_ROWS_* and UNDO_COLUMNS_*: the first line and the count, kept in row and rows for
// rows and in col and cols for columns; the copy of the lines in before.
inline bool lines_are_rows(const UndoItem *it) {
    return it->kind == UNDO_ROWS_INSERTED || it->kind == UNDO_ROWS_DELETED;
}
template <class Item> auto &lines_at(Item *it) {
    return lines_are_rows(it) ? it->row : it->col;
}
template <class Item> auto &lines_count(Item *it) {
    return lines_are_rows(it) ? it->rows : it->cols;
}

// UNDO_CHART_ADDED and UNDO_CHART_REMOVED: the chart's place in the sheet's chart list.
template <class Item> auto &chart_place(Item *it) {
    return it->row;
}

} // namespace undo_detail
