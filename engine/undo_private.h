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
// Frees the step, shows that the operation could not begin; UNDO_FAILED.
int begin_failed(UndoStep *step);

// The integers a region step (kind 1) records besides its copies.
struct Region {
    int row, col, rows, cols, source_rows, source_cols, mode, extra;
};

// Begins a region step for sheet: when the history records, its item holds a copy of the
// region as it stands now and the region's integers; the caller may add the after copy.
// UNDO_OK with *step and *item (both none when nothing is recorded), or UNDO_FAILED with
// the message shown and nothing changed.
int begin_region_step(UndoHistory *h, Sheet *sheet, const Region &r, UndoStep **step,
                      UndoItem **item);
// Ends an operation: pushes the step on success; otherwise reports, costing the history
// when the sheet may be half changed.
int finish(UndoHistory *h, UndoStep *step, bool ok, bool maybe_half_changed);

// Puts the step at the head of the undo list, dropping every redo step and the oldest
// undo steps beyond the limit.
void push_step(UndoHistory *h, UndoStep *step);

// Sheet lock, then the region's cell locks: UNDO_OK or UNDO_LOCKED (message shown).
int locks(Sheet *sheet, int row, int col, int rows, int cols);

// The count of a whole-row (whole-column) block copied from column (row) 0.
const int FULL = RANGE_MAX_COUNT;

// Undoes or redoes one item of a step acting on sheet (none for book-level steps); the
// kinds that set the active sheet point *active at its name. False on failure.
bool undo_item(UndoHistory *h, Sheet *sheet, const UndoItem *it, const char **active);
bool redo_item(UndoHistory *h, Sheet *sheet, const UndoItem *it, const char **active);

} // namespace undo_detail
