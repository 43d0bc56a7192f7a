// The undo record: steps and their items, how an undoable operation opens and closes
// its step, and the messages of undo errors.
#include "engine/undo_private.h"

#include "engine/chart.h"
#include "engine/range_ops.h"
#include "engine/ui_hooks.h"

#include <cstdlib>
#include <cstring>

namespace {

const char *const MSG_BEGIN = "Unable to begin operation due to problem with undo system.";
const char *const MSG_LOST = "Undo history lost.";
const char *const MSG_OPERATION = "Error during operation.";
const char *const MSG_CORRUPTION = "Undo history lost.  Possible data corruption.";

// Frees what the item owns along with the item, so a sheet or chart handed over to another owner
// must have its field set to null first. Fields never filled are still null from calloc and are
// passed on as they are.
void item_free(UndoItem *item) {
    std::free(item->text_a);
    std::free(item->text_b);
    sheet_free(item->before);
    sheet_free(item->after);
    chart_free(item->chart);
    std::free(item);
}

// The view fields a step keeps, paired with the sheet's.
struct ViewField {
    int UndoStep::*step;
    int SheetPrefs::*sheet;
};
// Both save_view and restore_view walk this table, so a pair added here is saved and restored
// together.
const ViewField view_fields[] = {
    {&UndoStep::cursor_r1, &SheetPrefs::cursor_r1}, {&UndoStep::cursor_c1, &SheetPrefs::cursor_c1},
    {&UndoStep::cursor_r2, &SheetPrefs::cursor_r2}, {&UndoStep::cursor_c2, &SheetPrefs::cursor_c2},
    {&UndoStep::split_r1, &SheetPrefs::split_r1},   {&UndoStep::split_r2, &SheetPrefs::split_r2},
    {&UndoStep::split_c1, &SheetPrefs::split_c1},   {&UndoStep::split_c2, &SheetPrefs::split_c2},
    {&UndoStep::start_row, &SheetPrefs::start_row}, {&UndoStep::start_col, &SheetPrefs::start_col},
};

} // namespace

namespace undo_detail {

void error_alert(const char *message) {
    ui_alert("Error", message, "OK");
}

// A null text is not a failure: it gives null and leaves ok alone. ok is only ever set to false,
// so one flag started as true can cover several copies.
char *copy_text(const char *text, bool *ok) {
    if (text == nullptr) {
        return nullptr;
    }
    char *copy = strdup(text);
    if (copy == nullptr) {
        *ok = false;
    }
    return copy;
}

void step_free(UndoStep *step) {
    if (step == nullptr) {
        return;
    }
    for (UndoItem *item = step->first; item != nullptr;) {
        // Read before item_free, which releases the memory holding the link.
        UndoItem *next = item->next;
        item_free(item);
        item = next;
    }
    std::free(step->sheet_name);
    std::free(step);
}

// Adds a zeroed item at the end of the step's chain, so append order is the order of redo. Without
// memory it returns null and the step is unchanged.
UndoItem *append_item(UndoStep *step, int kind) {
    auto *item = static_cast<UndoItem *>(std::calloc(1, sizeof(UndoItem)));
    if (item == nullptr) {
        return nullptr;
    }
    item->kind = kind;
    item->prev = step->last;
    if (step->last != nullptr) {
        step->last->next = item;
    } else {
        step->first = item;
    }
    step->last = item;
    return item;
}

void save_view(UndoStep *step, const SheetPrefs &p) {
    for (const ViewField &f : view_fields) {
        step->*f.step = p.*f.sheet;
    }
}

void restore_view(const UndoStep *step, SheetPrefs *p) {
    for (const ViewField &f : view_fields) {
        p->*f.sheet = step->*f.step;
    }
}

void set_active(Book *book, const char *name) {
    // Copied before the old name is freed, since name may point at that very string. If the copy
    // fails, the book is left with no active sheet name.
    char *copy = name != nullptr ? strdup(name) : nullptr;
    std::free(book->prefs.active_sheet);
    book->prefs.active_sheet = copy;
}

// Opens a step holding one empty item of the given kind. A limit of 0 or less gives
// BEGIN_UNRECORDED with step and item null, and finish accepts such a null step. The outputs are
// set only on BEGIN_RECORD, when the caller takes over the step.
Begin begin_step(UndoHistory *h, const Sheet *sheet, int kind, UndoStep **step, UndoItem **item) {
    *step = nullptr;
    *item = nullptr;
    if (h->limit <= 0) {
        return BEGIN_UNRECORDED;
    }
    auto *s = static_cast<UndoStep *>(std::calloc(1, sizeof(UndoStep)));
    UndoItem *first = s != nullptr ? append_item(s, kind) : nullptr;
    if (first == nullptr) {
        std::free(s);
        // The older steps are dropped too: they describe the book as it was before a change that
        // will have no step of its own.
        undo_history_clear(h);
        report_undo_error(UNDO_ERR_LOST);
        return BEGIN_UNRECORDED;
    }
    if (sheet != nullptr) {
        bool ok = true;
        s->sheet_name = copy_text(sheet_name(sheet), &ok);
        if (!ok) {
            step_free(s);
            report_undo_error(UNDO_ERR_BEGIN);
            return BEGIN_FAILED;
        }
        save_view(s, sheet->prefs);
    }
    *step = s;
    *item = first;
    return BEGIN_RECORD;
}

int begin_failed(UndoStep *step) {
    step_free(step);
    report_undo_error(UNDO_ERR_BEGIN);
    return UNDO_FAILED;
}

int open_region_step(UndoHistory *h, Sheet *sheet, const Region &r, const Sheet *source,
                     Recording *rec) {
    // The item gets a copy of the region as it stands before the change and, when there is a
    // source, a duplicate of that, so later edits to the source cannot alter the step. The
    // callback returns false when a copy could not be made.
    return open_step(h, sheet, UNDO_REGION, rec, [&](UndoStep *, UndoItem *it) {
        it->before = range_copy(sheet, r.row, r.col, r.rows, r.cols);
        it->row = r.row;
        it->col = r.col;
        it->rows = r.rows;
        it->cols = r.cols;
        it->source_rows = r.source_rows;
        it->source_cols = r.source_cols;
        it->mode = r.mode;
        it->extra = r.extra;
        if (it->before == nullptr) {
            return false;
        }
        it->after = source != nullptr ? sheet_duplicate(source) : nullptr;
        // A null after counts as a failure only when there was a source to duplicate.
        return source == nullptr || it->after != nullptr;
    });
}

// Separates failures that may have left cells partly changed from those treated as leaving the
// sheet as it was; finish keeps the earlier history only for the latter.
Outcome outcome_of(int result) {
    if (result == 0) {
        return OUTCOME_DONE;
    }
    if (result == PLAIN_CELLS_FAILED || result == PLAIN_CELL_NOT_MADE) {
        return OUTCOME_HALF_CHANGED;
    }
    return OUTCOME_REFUSED;
}

// Closes a step: on success it goes to push_step, otherwise it is freed here, so the caller must
// not use it afterwards. For example, PLAIN_CELLS_FAILED becomes OUTCOME_HALF_CHANGED in
// outcome_of, which here clears the history, shows MSG_CORRUPTION and returns UNDO_FAILED.
int finish(UndoHistory *h, UndoStep *step, Outcome outcome) {
    if (outcome == OUTCOME_DONE) {
        if (step != nullptr) {
            push_step(h, step);
        }
        return UNDO_OK;
    }
    step_free(step);
    if (outcome == OUTCOME_HALF_CHANGED) {
        // Earlier steps expect the contents their own changes left behind, which a half-made
        // change no longer guarantees.
        undo_history_clear(h);
        report_undo_error(UNDO_ERR_CORRUPTION);
    } else {
        report_undo_error(UNDO_ERR_OPERATION);
    }
    return UNDO_FAILED;
}

} // namespace undo_detail

using namespace undo_detail;

void report_undo_error(int code) {
    switch (code) {
    case UNDO_ERR_BEGIN:
        error_alert(MSG_BEGIN);
        break;
    case UNDO_ERR_LOST:
        error_alert(MSG_LOST);
        break;
    case UNDO_ERR_OPERATION:
        error_alert(MSG_OPERATION);
        break;
    case UNDO_ERR_CORRUPTION:
        error_alert(MSG_CORRUPTION);
        break;
    // Any other code, UNDO_OK included, still raises an alert, with "Error" as both title and
    // message.
    default:
        error_alert("Error");
        break;
    }
}
