// Undo history: steps of items recorded by the undoable operations and replayed
// backwards (undo) or forwards (redo); lock checks and the user-visible messages.
#include "engine/undo.h"

#include "engine/chart.h"
#include "engine/range_ops.h"
#include "engine/sort.h"
#include "engine/ui_hooks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

const char *const MSG_BEGIN = "Unable to begin operation due to problem with undo system.";
const char *const MSG_LOST = "Undo history lost.";
const char *const MSG_OPERATION = "Error during operation.";
const char *const MSG_CORRUPTION = "Undo history lost.  Possible data corruption.";
const char *const MSG_SHEET_LOCKED = "Sheet locked.  Operation aborted.";
const char *const MSG_CELL_LOCKED = "cell locked.  Operation aborted.";
const char *const MSG_SCAN = "Problem scanning for locked cells.";

void error_alert(const char *message) {
    ui_alert("Error", message, "OK");
}

// Copy of text, none for none; ok is cleared when a copy was needed and failed.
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

void item_free(UndoItem *item) {
    std::free(item->text_a);
    std::free(item->text_b);
    sheet_free(item->before);
    sheet_free(item->after);
    chart_free(item->chart);
    std::free(item);
}

void step_free(UndoStep *step) {
    if (step == nullptr) {
        return;
    }
    for (UndoItem *item = step->first; item != nullptr;) {
        UndoItem *next = item->next;
        item_free(item);
        item = next;
    }
    std::free(step->sheet_name);
    std::free(step);
}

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

// Frees a step and every step beyond it through link.
void free_chain(UndoStep *step, UndoStep *UndoStep::*link) {
    while (step != nullptr) {
        UndoStep *next = step->*link;
        step_free(step);
        step = next;
    }
}

// Keeps the keep steps nearest the head of the undo list (undo) or the redo list. The
// undo list runs through the older links, the redo list through the newer ones.
void trim_list(UndoHistory *h, bool undo, int keep) {
    UndoStep *&head = undo ? h->undo_head : h->redo_head;
    int &count = undo ? h->undo_count : h->redo_count;
    UndoStep *UndoStep::*away = undo ? &UndoStep::older : &UndoStep::newer;
    if (keep <= 0) {
        free_chain(head, away);
        head = nullptr;
        count = 0;
        UndoStep *other = undo ? h->redo_head : h->undo_head;
        if (other != nullptr) {
            other->*(undo ? &UndoStep::older : &UndoStep::newer) = nullptr;
        }
        return;
    }
    UndoStep *s = head;
    for (int i = 1; i < keep && s != nullptr; i++) {
        s = s->*away;
    }
    if (s != nullptr && s->*away != nullptr) {
        free_chain(s->*away, away);
        s->*away = nullptr;
    }
    count = std::min(count, keep);
}

void push_step(UndoHistory *h, UndoStep *step) {
    trim_list(h, false, 0);
    trim_list(h, true, h->limit - 1);
    step->older = h->undo_head;
    step->newer = nullptr;
    if (h->undo_head != nullptr) {
        h->undo_head->newer = step;
    }
    h->undo_head = step;
    h->undo_count++;
}

// The view fields a step keeps, paired with the sheet's.
struct ViewField {
    int UndoStep::*step;
    int SheetPrefs::*sheet;
};
const ViewField view_fields[] = {
    {&UndoStep::cursor_r1, &SheetPrefs::cursor_r1}, {&UndoStep::cursor_c1, &SheetPrefs::cursor_c1},
    {&UndoStep::cursor_r2, &SheetPrefs::cursor_r2}, {&UndoStep::cursor_c2, &SheetPrefs::cursor_c2},
    {&UndoStep::split_r1, &SheetPrefs::split_r1},   {&UndoStep::split_r2, &SheetPrefs::split_r2},
    {&UndoStep::split_c1, &SheetPrefs::split_c1},   {&UndoStep::split_c2, &SheetPrefs::split_c2},
    {&UndoStep::start_row, &SheetPrefs::start_row}, {&UndoStep::start_col, &SheetPrefs::start_col},
};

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
    char *copy = name != nullptr ? strdup(name) : nullptr;
    std::free(book->prefs.active_sheet);
    book->prefs.active_sheet = copy;
}

// Outcome of starting a recording.
enum Begin { BEGIN_RECORD, BEGIN_UNRECORDED, BEGIN_FAILED };

// Creates the step (with the sheet's name and view when sheet is given) and its first
// item of kind, unless the history records nothing. A step that cannot be allocated
// costs the history and the operation goes on unrecorded; a name that cannot be
// copied fails the operation.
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

// The integers a region step (kind 1) records besides its copies.
struct Region {
    int row, col, rows, cols, source_rows, source_cols, mode, extra;
};

// Begins a region step for sheet: when the history records, its item holds a copy of the
// region as it stands now and the region's integers; the caller may add the after copy.
// UNDO_OK with *step and *item (both none when nothing is recorded), or UNDO_FAILED with
// the message shown and nothing changed.
int begin_region_step(UndoHistory *h, Sheet *sheet, const Region &r, UndoStep **step,
                      UndoItem **item) {
    Begin b = begin_step(h, sheet, UNDO_REGION, step, item);
    if (b == BEGIN_FAILED) {
        return UNDO_FAILED;
    }
    if (b == BEGIN_RECORD) {
        UndoItem *it = *item;
        *it = UndoItem{UNDO_REGION,   nullptr,
                       nullptr,       range_copy(sheet, r.row, r.col, r.rows, r.cols),
                       nullptr,       r.row,
                       r.col,         r.rows,
                       r.cols,        r.source_rows,
                       r.source_cols, r.mode,
                       r.extra,       it->prev,
                       it->next,      nullptr};
        if (it->before == nullptr) {
            return begin_failed(*step);
        }
    }
    return UNDO_OK;
}

// Ends an operation: pushes the step on success; otherwise reports, costing the history
// when the sheet may be half changed.
int finish(UndoHistory *h, UndoStep *step, bool ok, bool maybe_half_changed) {
    if (ok) {
        if (step != nullptr) {
            push_step(h, step);
        }
        return UNDO_OK;
    }
    step_free(step);
    if (maybe_half_changed) {
        undo_history_clear(h);
        report_undo_error(UNDO_ERR_CORRUPTION);
    } else {
        report_undo_error(UNDO_ERR_OPERATION);
    }
    return UNDO_FAILED;
}

bool sheet_ok(const UndoHistory *h, const Sheet *sheet) {
    return h != nullptr && h->book != nullptr && sheet != nullptr && sheet->book == h->book;
}

bool start_ok(int n, int lowest) {
    return n >= lowest && n <= SHEET_MAX_ROW;
}

// A region count: 0 reaches the edge, longer counts are cut there.
int region_count(int first, int count) {
    int64_t room = int64_t{SHEET_MAX_ROW} - first + 1;
    return static_cast<int>(count == 0 ? room : std::min<int64_t>(count, room));
}

int locks(Sheet *sheet, int row, int col, int rows, int cols) {
    if (sheet_lock_check(sheet) != 0 || cell_lock_check(sheet, row, col, rows, cols) != 0) {
        return UNDO_LOCKED;
    }
    return UNDO_OK;
}

// Row and column where a whole-row (whole-column) block copied from column (row) 0
// goes back.
const int FULL = RANGE_MAX_COUNT;

int paste_back(Sheet *sheet, Sheet *copy, int row, int col, int rows, int cols) {
    return range_paste(sheet, copy, row, col, rows, cols, rows, cols, RANGE_MODE_ALL);
}

// A chart step's chart goes back into the sheet's list at place index (as a copy, so the
// step keeps its own), or comes out of it.
bool put_back_chart(Sheet *sheet, const UndoItem *it, int index) {
    Chart *copy = sheet != nullptr ? chart_copy(it->chart) : nullptr;
    if (copy == nullptr) {
        return false;
    }
    sheet_insert_chart(sheet, copy, index);
    return true;
}

bool remove_recorded_chart(Sheet *sheet, const UndoItem *it) {
    return sheet != nullptr && it->chart != nullptr &&
           sheet_remove_chart(sheet, it->chart->id) == 0;
}

bool undo_item(UndoHistory *h, Sheet *sheet, const UndoItem *it, const char **active) {
    Book *book = h->book;
    switch (it->kind) {
    case UNDO_REGION:
        return sheet != nullptr && it->before != nullptr &&
               paste_back(sheet, it->before, it->row, it->col, it->rows, it->cols) == 0;
    case UNDO_ROWS_INSERTED:
        if (sheet == nullptr || sheet_delete_rows(sheet, it->row, it->rows) != 0) {
            return false;
        }
        return it->before == nullptr ||
               paste_back(sheet, it->before, SHEET_MAX_ROW + 1 - it->rows, 0, it->rows, FULL) == 0;
    case UNDO_COLUMNS_INSERTED:
        if (sheet == nullptr || sheet_delete_columns(sheet, it->col, it->cols) != 0) {
            return false;
        }
        return it->before == nullptr ||
               paste_back(sheet, it->before, 0, SHEET_MAX_COL + 1 - it->cols, FULL, it->cols) == 0;
    case UNDO_ROWS_DELETED:
        if (sheet == nullptr || it->before == nullptr ||
            sheet_insert_rows(sheet, it->row, it->rows) != 0 ||
            paste_back(sheet, it->before, it->row, 0, it->rows, FULL) != 0) {
            return false;
        }
        chart_list_restore_blocks(sheet->charts, it->before->charts);
        return true;
    case UNDO_COLUMNS_DELETED:
        if (sheet == nullptr || it->before == nullptr ||
            sheet_insert_columns(sheet, it->col, it->cols) != 0 ||
            paste_back(sheet, it->before, 0, it->col, FULL, it->cols) != 0) {
            return false;
        }
        chart_list_restore_blocks(sheet->charts, it->before->charts);
        return true;
    case UNDO_CELL_SET:
        if (sheet == nullptr) {
            return false;
        }
        if (it->text_a == nullptr) {
            sheet_set_cell(sheet, it->row, it->col, nullptr);
            return true;
        }
        return sheet_set_cell(sheet, it->row, it->col, it->text_a) != nullptr;
    case UNDO_CHART_ADDED:
        return remove_recorded_chart(sheet, it);
    case UNDO_CHART_REMOVED:
        return put_back_chart(sheet, it, it->row);
    case UNDO_SHEET_DELETED: {
        *active = it->text_a;
        Sheet *copy = sheet_duplicate(it->before);
        if (copy == nullptr || it->text_a == nullptr ||
            book_add_sheet(book, copy, it->text_a) != 0) {
            sheet_free(copy);
            return false;
        }
        return true;
    }
    case UNDO_SHEET_ADDED:
        *active = it->text_a;
        ui_show_no_sheet();
        return it->text_b != nullptr && book_remove_sheet(book, it->text_b) == 0;
    case UNDO_SHEET_RENAMED: {
        *active = it->text_a;
        Sheet *s = book_get_sheet(book, it->text_b);
        int r = s != nullptr && it->text_a != nullptr ? sheet_rename(s, it->text_a) : 1;
        if (r == -1) {
            sheet_free(s);
        }
        return r == 0;
    }
    default:
        return false;
    }
}

bool redo_item(UndoHistory *h, Sheet *sheet, const UndoItem *it, const char **active) {
    Book *book = h->book;
    switch (it->kind) {
    case UNDO_REGION:
        if (sheet == nullptr) {
            return false;
        }
        if (it->after != nullptr) {
            return range_paste(sheet, it->after, it->row, it->col, it->rows, it->cols,
                               it->source_rows, it->source_cols, it->mode) == 0;
        }
        if (it->mode == -1) {
            return sheet_set_column_width(sheet, it->col, it->cols, it->extra) == 0;
        }
        return range_clear(sheet, it->row, it->col, it->rows, it->cols, it->mode) == 0;
    case UNDO_CHART_ADDED:
        return put_back_chart(sheet, it, it->row);
    case UNDO_CHART_REMOVED:
        return remove_recorded_chart(sheet, it);
    case UNDO_ROWS_INSERTED:
        return sheet != nullptr && sheet_insert_rows(sheet, it->row, it->rows) == 0;
    case UNDO_ROWS_DELETED:
        return sheet != nullptr && sheet_delete_rows(sheet, it->row, it->rows) == 0;
    case UNDO_COLUMNS_INSERTED:
        return sheet != nullptr && sheet_insert_columns(sheet, it->col, it->cols) == 0;
    case UNDO_COLUMNS_DELETED:
        return sheet != nullptr && sheet_delete_columns(sheet, it->col, it->cols) == 0;
    case UNDO_CELL_SET:
        return sheet != nullptr && it->text_b != nullptr &&
               sheet_set_cell(sheet, it->row, it->col, it->text_b) != nullptr;
    case UNDO_SHEET_ADDED: {
        *active = it->row == 1 ? it->text_a : it->text_b;
        Sheet *copy = sheet_duplicate(it->before);
        if (copy == nullptr || it->text_b == nullptr ||
            book_add_sheet(book, copy, it->text_b) != 0) {
            sheet_free(copy);
            return false;
        }
        return true;
    }
    case UNDO_SHEET_RENAMED: {
        *active = it->text_b;
        Sheet *s = book_get_sheet(book, it->text_a);
        int r = s != nullptr && it->text_b != nullptr ? sheet_rename(s, it->text_b) : 1;
        if (r == -1) {
            sheet_free(s);
        }
        return r == 0;
    }
    case UNDO_SHEET_DELETED: {
        ui_show_no_sheet();
        if (it->text_a == nullptr || book_remove_sheet(book, it->text_a) != 0) {
            return false;
        }
        int index = ui_selector_find(it->text_a);
        if (index >= 2) {
            *active = ui_selector_item_name(index - 1);
        }
        return true;
    }
    default:
        return false;
    }
}

int replay_failed(UndoHistory *h) {
    undo_history_clear(h);
    report_undo_error(UNDO_ERR_CORRUPTION);
    return 1;
}

// Replays the step at the head of one list (undo: backwards) and moves it to the other.
int replay(UndoHistory *h, bool undo) {
    if (h == nullptr || h->book == nullptr) {
        return -1;
    }
    UndoStep *step = undo ? h->undo_head : h->redo_head;
    if (step == nullptr) {
        return -1;
    }
    Sheet *sheet = nullptr;
    if (step->sheet_name != nullptr) {
        sheet = book_get_sheet(h->book, step->sheet_name);
        if (sheet == nullptr) {
            return replay_failed(h);
        }
    }
    // Items of the sheet kinds replace the active name as they are replayed; the names
    // point into the step's items (or the selector) and are copied at the end.
    const char *active = step->sheet_name;
    for (UndoItem *it = undo ? step->last : step->first; it != nullptr;
         it = undo ? it->prev : it->next) {
        bool ok = undo ? undo_item(h, sheet, it, &active) : redo_item(h, sheet, it, &active);
        if (!ok) {
            return replay_failed(h);
        }
    }
    if (sheet != nullptr) {
        restore_view(step, &sheet->prefs);
    }
    set_active(h->book, active);
    if (undo) {
        h->undo_head = step->older;
        h->redo_head = step;
        h->undo_count--;
        h->redo_count++;
    } else {
        h->redo_head = step->newer;
        h->undo_head = step;
        h->redo_count--;
        h->undo_count++;
    }
    return 0;
}

struct LockScan {
    int row, col;
};

int find_locked(Sheet *, Cell *cell, int row, int col, void *ud) {
    if (cell->prefs.locked == 0) {
        return 0;
    }
    auto *st = static_cast<LockScan *>(ud);
    st->row = row;
    st->col = col;
    return 1;
}

bool locks_disabled(const Sheet *sheet) {
    return sheet != nullptr && sheet->book != nullptr && sheet->book->prefs.disable_locks != 0;
}

// One chart change of the sheet as one step: the chart with id out_id (0 for none) leaves
// its place in the list and chart in (none for none) takes that place, or is appended when
// nothing leaves. A replacement keeps the id, so its undo takes the new chart out by that id
// and puts the old one back, and its redo the other way round.
int change_chart(UndoHistory *h, Sheet *sheet, int out_id, Chart *in) {
    int index = out_id != 0 ? sheet_chart_index(sheet, out_id) : std::numeric_limits<int>::max();
    if (!sheet_ok(h, sheet) || index < 0) {
        return UNDO_BAD_ARGS;
    }
    UndoStep *step;
    UndoItem *item;
    Begin b =
        begin_step(h, sheet, out_id != 0 ? UNDO_CHART_REMOVED : UNDO_CHART_ADDED, &step, &item);
    if (b == BEGIN_FAILED) {
        return UNDO_FAILED;
    }
    if (b == BEGIN_RECORD) {
        if (out_id != 0) {
            item->chart = chart_copy(sheet_find_chart(sheet, out_id));
            item->row = index;
            if (item->chart == nullptr) {
                return begin_failed(step);
            }
        }
        if (in != nullptr) {
            UndoItem *added = out_id != 0 ? append_item(step, UNDO_CHART_ADDED) : item;
            if (added == nullptr || (added->chart = chart_copy(in)) == nullptr) {
                return begin_failed(step);
            }
            added->row = index;
        }
    }
    if (out_id != 0) {
        sheet_remove_chart(sheet, out_id);
    }
    if (in != nullptr) {
        sheet_insert_chart(sheet, in, index);
    }
    return finish(h, step, true, false);
}

} // namespace

UndoHistory *undo_history_new() {
    auto *h = static_cast<UndoHistory *>(std::calloc(1, sizeof(UndoHistory)));
    if (h != nullptr) {
        h->limit = UNDO_DEFAULT_LIMIT;
    }
    return h;
}

void undo_history_free(UndoHistory *history) {
    if (history == nullptr) {
        return;
    }
    undo_history_clear(history);
    book_free(history->book);
    std::free(history);
}

void undo_history_set_limit(UndoHistory *history, int n) {
    if (history == nullptr) {
        return;
    }
    history->limit = std::max(n, 0);
    trim_list(history, true, history->limit);
    trim_list(history, false, history->limit);
}

void undo_history_clear(UndoHistory *history) {
    if (history == nullptr) {
        return;
    }
    int limit = history->limit;
    undo_history_set_limit(history, 0);
    history->limit = limit;
}

int history_undo(UndoHistory *history) {
    return replay(history, true);
}

int history_redo(UndoHistory *history) {
    return replay(history, false);
}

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
    default:
        error_alert("Error");
        break;
    }
}

int sheet_lock_check(const Sheet *sheet) {
    if (sheet == nullptr || sheet->prefs.locked == 0 || locks_disabled(sheet)) {
        return 0;
    }
    error_alert(MSG_SHEET_LOCKED);
    return 1;
}

int cell_lock_check(Sheet *sheet, int row, int col, int rows, int cols) {
    if (locks_disabled(sheet)) {
        return 0;
    }
    LockScan st{0, 0};
    int r = sheet_scan(sheet, row, col, rows, cols, find_locked, &st);
    if (r == 0) {
        return 0;
    }
    if (r != 2) {
        error_alert(MSG_SCAN);
        return 1;
    }
    char message[2048];
    std::snprintf(message, sizeof message, "r%ic%i %s", st.row, st.col, MSG_CELL_LOCKED);
    error_alert(message);
    return 2;
}

int undoable_clear(UndoHistory *history, Sheet *sheet, int row, int col, int rows, int cols,
                   int mode) {
    if (!sheet_ok(history, sheet) || !start_ok(row, 0) || !start_ok(col, 0) || rows < 0 ||
        cols < 0) {
        return UNDO_BAD_ARGS;
    }
    rows = region_count(row, rows);
    cols = region_count(col, cols);
    if (mode != RANGE_MODE_CONTENT && mode != RANGE_MODE_PREFS) {
        mode = RANGE_MODE_ALL;
    }
    if (locks(sheet, row, col, rows, cols) != 0) {
        return UNDO_LOCKED;
    }
    UndoStep *step;
    UndoItem *item;
    if (begin_region_step(history, sheet, {row, col, rows, cols, rows, cols, mode, 0}, &step,
                          &item) != UNDO_OK) {
        return UNDO_FAILED;
    }
    int r = range_clear(sheet, row, col, rows, cols, mode);
    return finish(history, step, r == 0, r == 2 || r == -1);
}

int undoable_paste(UndoHistory *history, Sheet *sheet, Sheet *source, int row, int col, int rows,
                   int cols, int source_rows, int source_cols, int flags) {
    if (!sheet_ok(history, sheet) || source == nullptr || !start_ok(row, 0) || !start_ok(col, 0) ||
        rows < 0 || cols < 0 || source_rows < 0 || source_cols < 0) {
        return UNDO_BAD_ARGS;
    }
    // Counts taken from the source are settled first, so that the lock check, the
    // recorded region and the paste all cover the same cells.
    int last_row = 0;
    int last_col = 0;
    sheet_extent(source, &last_row, &last_col);
    last_row = std::max(last_row, 1);
    last_col = std::max(last_col, 1);
    if (rows == 0 || cols == 0 || source_rows == 0 || source_cols == 0) {
        rows = rows == 0 ? last_row : rows;
        source_rows = source_rows == 0 ? last_row : source_rows;
        cols = cols == 0 ? last_col : cols;
        source_cols = source_cols == 0 ? last_col : source_cols;
    }
    rows = region_count(row, rows);
    cols = region_count(col, cols);
    if (locks(sheet, row, col, rows, cols) != 0) {
        return UNDO_LOCKED;
    }
    UndoStep *step;
    UndoItem *item;
    if (begin_region_step(history, sheet,
                          {row, col, rows, cols, source_rows, source_cols, flags, 0}, &step,
                          &item) != UNDO_OK) {
        return UNDO_FAILED;
    }
    if (step != nullptr && (item->after = sheet_duplicate(source)) == nullptr) {
        return begin_failed(step);
    }
    int r = range_paste(sheet, source, row, col, rows, cols, source_rows, source_cols, flags);
    return finish(history, step, r == 0, r == 2 || r == -1);
}

namespace {

enum Axis { ROWS, COLUMNS };

int undoable_lines(UndoHistory *history, Sheet *sheet, int at, int count, Axis axis, bool insert) {
    if (!sheet_ok(history, sheet) || !start_ok(at, 1) || !start_ok(count, 1)) {
        return UNDO_BAD_ARGS;
    }
    int n = region_count(at, count);
    bool rows = axis == ROWS;
    if (!insert) {
        int r = rows ? locks(sheet, at, 0, n, 0) : locks(sheet, 0, at, 0, n);
        if (r != 0) {
            return r;
        }
    }
    int kind = rows ? (insert ? UNDO_ROWS_INSERTED : UNDO_ROWS_DELETED)
                    : (insert ? UNDO_COLUMNS_INSERTED : UNDO_COLUMNS_DELETED);
    UndoStep *step;
    UndoItem *item;
    Begin b = begin_step(history, sheet, kind, &step, &item);
    if (b == BEGIN_FAILED) {
        return UNDO_FAILED;
    }
    if (b == BEGIN_RECORD) {
        // Insertion pushes the last n lines off the sheet; deletion removes n at the place.
        int from = insert ? SHEET_MAX_ROW + 1 - n : at;
        item->before = rows ? range_copy(sheet, from, 0, n, 0) : range_copy(sheet, 0, from, 0, n);
        if (item->before == nullptr) {
            return begin_failed(step);
        }
        // A deletion can shrink chart blocks in ways an insertion does not reverse, so
        // the blocks as they were travel with the deleted lines.
        if (!insert && sheet->charts != nullptr) {
            item->before->charts = chart_list_copy(sheet->charts);
            if (item->before->charts == nullptr) {
                return begin_failed(step);
            }
        }
        if (insert && item->before->rows->root == nullptr) {
            sheet_free(item->before);
            item->before = nullptr;
        }
        if (rows) {
            item->row = at;
            item->rows = n;
        } else {
            item->col = at;
            item->cols = n;
        }
    }
    int r;
    if (rows) {
        r = insert ? sheet_insert_rows(sheet, at, n) : sheet_delete_rows(sheet, at, n);
    } else {
        r = insert ? sheet_insert_columns(sheet, at, n) : sheet_delete_columns(sheet, at, n);
    }
    return finish(history, step, r == 0, r == 2 || r == -1);
}

// Records the region (before, and after the sort) and sorts it. The region includes
// column 0 (row 0 for columns), whose cells travel with their rows (columns).
int undoable_sort(UndoHistory *history, Sheet *sheet, int first, int count, const int *keys,
                  int flags, const int *key_flags, Axis axis) {
    bool rows = axis == ROWS;
    int lr = rows ? first : 1;
    int lc = rows ? 1 : first;
    int lrows = rows ? count : SHEET_MAX_ROW;
    int lcols = rows ? SHEET_MAX_COL : count;
    if (locks(sheet, lr, lc, lrows, lcols) != 0) {
        return UNDO_LOCKED;
    }
    int row = rows ? first : 0;
    int col = rows ? 0 : first;
    int nrows = rows ? count : FULL;
    int ncols = rows ? FULL : count;
    UndoStep *step;
    UndoItem *item;
    if (begin_region_step(history, sheet, {row, col, nrows, ncols, nrows, ncols, RANGE_MODE_ALL, 0},
                          &step, &item) != UNDO_OK) {
        return UNDO_FAILED;
    }
    int r = rows ? sheet_sort_rows(sheet, first, count, keys, flags, key_flags)
                 : sheet_sort_columns(sheet, first, count, keys, flags, key_flags);
    if (r != 0) {
        return finish(history, step, false, true);
    }
    if (step != nullptr) {
        item->after = range_copy(sheet, row, col, nrows, ncols);
        if (item->after == nullptr) {
            // The sheet is sorted but the step cannot say how to redo it.
            step_free(step);
            undo_history_clear(history);
            report_undo_error(UNDO_ERR_LOST);
            return UNDO_FAILED;
        }
    }
    return finish(history, step, true, false);
}

} // namespace

int undoable_insert_rows(UndoHistory *history, Sheet *sheet, int row, int count) {
    return undoable_lines(history, sheet, row, count, ROWS, true);
}

int undoable_delete_rows(UndoHistory *history, Sheet *sheet, int row, int count) {
    return undoable_lines(history, sheet, row, count, ROWS, false);
}

int undoable_insert_columns(UndoHistory *history, Sheet *sheet, int col, int count) {
    return undoable_lines(history, sheet, col, count, COLUMNS, true);
}

int undoable_delete_columns(UndoHistory *history, Sheet *sheet, int col, int count) {
    return undoable_lines(history, sheet, col, count, COLUMNS, false);
}

int undoable_sort_rows(UndoHistory *history, Sheet *sheet, int row, int count, const int *keys,
                       int flags, const int *key_flags) {
    if (!sheet_ok(history, sheet) || keys == nullptr || !start_ok(row, 1) || count < 0 ||
        count > SHEET_MAX_ROW) {
        return UNDO_BAD_ARGS;
    }
    return undoable_sort(history, sheet, row, region_count(row, count), keys, flags, key_flags,
                         ROWS);
}

int undoable_sort_columns(UndoHistory *history, Sheet *sheet, int col, int count, const int *keys,
                          int flags, const int *key_flags) {
    if (!sheet_ok(history, sheet) || keys == nullptr || keys[0] == 0 || !start_ok(col, 1) ||
        count < 0) {
        return UNDO_BAD_ARGS;
    }
    if (count == 0) {
        int last_col = 0;
        sheet_extent(sheet, nullptr, &last_col);
        if (last_col <= col) {
            return UNDO_OK; // at most one column: nothing moves, nothing to record
        }
        count = last_col - col + 1;
    }
    return undoable_sort(history, sheet, col, region_count(col, count), keys, flags, key_flags,
                         COLUMNS);
}

int undoable_set_column_width(UndoHistory *history, Sheet *sheet, int col, int count, int width) {
    if (!sheet_ok(history, sheet) || !start_ok(col, 0) || count < 1 ||
        int64_t{col} + count - 1 > SHEET_MAX_COL) {
        return UNDO_BAD_ARGS;
    }
    if (locks(sheet, 0, col, 1, count) != 0) {
        return UNDO_LOCKED;
    }
    UndoStep *step;
    UndoItem *item;
    if (begin_region_step(history, sheet, {0, col, 1, count, 1, count, -1, width}, &step, &item) !=
        UNDO_OK) {
        return UNDO_FAILED;
    }
    int r = sheet_set_column_width(sheet, col, count, width);
    return finish(history, step, r == 0, true);
}

int undoable_set_cell(UndoHistory *history, Sheet *sheet, int row, int col, const char *text) {
    if (!sheet_ok(history, sheet) || !start_ok(row, 1) || !start_ok(col, 1)) {
        return UNDO_BAD_ARGS;
    }
    if (locks(sheet, row, col, 1, 1) != 0) {
        return UNDO_LOCKED;
    }
    const char *new_text = text != nullptr ? text : "";
    UndoStep *step;
    UndoItem *item;
    Begin b = begin_step(history, sheet, UNDO_CELL_SET, &step, &item);
    if (b == BEGIN_FAILED) {
        return UNDO_FAILED;
    }
    if (b == BEGIN_RECORD) {
        item->row = row;
        item->col = col;
        const Cell *old = sheet_get_cell(sheet, row, col);
        bool ok = true;
        if (old != nullptr && old->text != nullptr) {
            // A text cell is recorded as typed with its apostrophe, so that undo brings
            // back text even when it reads as a number, a date or a formula.
            std::string typed = old->type == CELL_TYPE_TEXT ? "'" : "";
            typed += old->text;
            item->text_a = copy_text(typed.c_str(), &ok);
        }
        item->text_b = copy_text(new_text, &ok);
        if (!ok) {
            return begin_failed(step);
        }
    }
    return finish(history, step, sheet_set_cell(sheet, row, col, new_text) != nullptr, false);
}

int undoable_add_sheet(UndoHistory *history, Sheet *sheet, const char *name) {
    if (history == nullptr || history->book == nullptr || sheet == nullptr || name == nullptr ||
        sheet->book != nullptr || book_get_sheet(history->book, name) != nullptr) {
        return UNDO_BAD_ARGS;
    }
    UndoStep *step;
    UndoItem *item;
    Begin b = begin_step(history, nullptr, UNDO_SHEET_ADDED, &step, &item);
    if (b == BEGIN_FAILED) {
        return UNDO_BAD_ARGS;
    }
    if (b == BEGIN_RECORD) {
        bool ok = true;
        item->text_a = copy_text(history->book->prefs.active_sheet, &ok);
        item->text_b = copy_text(name, &ok);
        item->before = sheet_duplicate(sheet);
        if (!ok || item->before == nullptr) {
            begin_failed(step);
            return UNDO_BAD_ARGS;
        }
    }
    if (book_add_sheet(history->book, sheet, name) != 0) {
        finish(history, step, false, false);
        return UNDO_BAD_ARGS;
    }
    return finish(history, step, true, false);
}

int undoable_add_chart(UndoHistory *history, Sheet *sheet, Chart *chart) {
    return chart == nullptr ? UNDO_BAD_ARGS : change_chart(history, sheet, 0, chart);
}

int undoable_replace_chart(UndoHistory *history, Sheet *sheet, Chart *chart) {
    return chart == nullptr ? UNDO_BAD_ARGS : change_chart(history, sheet, chart->id, chart);
}

int undoable_remove_chart(UndoHistory *history, Sheet *sheet, int id) {
    return id == 0 ? UNDO_BAD_ARGS : change_chart(history, sheet, id, nullptr);
}

int undoable_rename_sheet(UndoHistory *history, Sheet *sheet, const char *new_name) {
    if (!sheet_ok(history, sheet) || new_name == nullptr) {
        return UNDO_BAD_ARGS;
    }
    UndoStep *step;
    UndoItem *item;
    Begin b = begin_step(history, nullptr, UNDO_SHEET_RENAMED, &step, &item);
    if (b == BEGIN_FAILED) {
        return UNDO_FAILED;
    }
    if (b == BEGIN_RECORD) {
        bool ok = true;
        item->text_a = copy_text(sheet_name(sheet), &ok);
        item->text_b = copy_text(new_name, &ok);
        if (!ok) {
            return begin_failed(step);
        }
    }
    std::string name = new_name; // new_name may be a name the rename releases
    int r = sheet_rename(sheet, name.c_str());
    if (r == -1) {
        sheet_free(sheet);
        return finish(history, step, false, true);
    }
    if (r != 0) {
        return finish(history, step, false, false);
    }
    set_active(history->book, name.c_str());
    return finish(history, step, true, false);
}

int undoable_delete_sheet(UndoHistory *history, const char *name) {
    if (history == nullptr || history->book == nullptr || name == nullptr) {
        return UNDO_BAD_ARGS;
    }
    Sheet *sheet = book_get_sheet(history->book, name);
    if (sheet == nullptr) {
        return UNDO_BAD_ARGS;
    }
    if (locks(sheet, 1, 1, 0, 0) != 0) {
        return UNDO_LOCKED;
    }
    std::string kept = name; // name may be the book's own key, released below
    UndoStep *step;
    UndoItem *item;
    Begin b = begin_step(history, nullptr, UNDO_SHEET_DELETED, &step, &item);
    if (b == BEGIN_FAILED) {
        return UNDO_BAD_ARGS;
    }
    if (b == BEGIN_RECORD) {
        bool ok = true;
        item->text_a = copy_text(kept.c_str(), &ok);
        if (!ok) {
            begin_failed(step);
            return UNDO_BAD_ARGS;
        }
    }
    ui_show_no_sheet();
    if (step == nullptr) {
        book_remove_sheet(history->book, kept.c_str());
        return UNDO_OK;
    }
    if (sheet_detach(sheet) != 0) {
        finish(history, step, false, false);
        return UNDO_BAD_ARGS;
    }
    item->before = sheet;
    return finish(history, step, true, false);
}

int undoable_import_book(UndoHistory *history, Book *other, int *imported, int *skipped) {
    if (imported != nullptr) {
        *imported = 0;
    }
    if (skipped != nullptr) {
        *skipped = 0;
    }
    if (history == nullptr || history->book == nullptr || other == nullptr ||
        other == history->book) {
        return UNDO_BAD_ARGS;
    }
    Book *book = history->book;
    std::vector<std::string> names;
    int skip_count = 0;
    try {
        struct Walk {
            Book *book;
            std::vector<std::string> *names;
            int *skipped;
        } w{book, &names, &skip_count};
        book_for_each_sheet(
            other,
            [](Sheet *, const char *name, void *ud) {
                auto *st = static_cast<Walk *>(ud);
                if (book_get_sheet(st->book, name) != nullptr) {
                    ++*st->skipped;
                } else {
                    st->names->push_back(name);
                }
                return 0;
            },
            &w);
    } catch (const std::bad_alloc &) {
        report_undo_error(UNDO_ERR_BEGIN);
        return UNDO_FAILED;
    }
    if (skipped != nullptr) {
        *skipped = skip_count;
    }
    if (names.empty()) {
        return UNDO_OK;
    }
    UndoStep *step;
    UndoItem *item;
    Begin b = begin_step(history, nullptr, UNDO_SHEET_ADDED, &step, &item);
    if (b == BEGIN_FAILED) {
        return UNDO_FAILED;
    }
    if (b == BEGIN_RECORD) {
        bool ok = true;
        for (size_t i = 0; ok && i < names.size(); i++) {
            UndoItem *it = i == 0 ? item : append_item(step, UNDO_SHEET_ADDED);
            if (it == nullptr) {
                ok = false;
                break;
            }
            it->row = 1;
            it->text_b = copy_text(names[i].c_str(), &ok);
            it->before = sheet_duplicate(book_get_sheet(other, names[i].c_str()));
            ok = ok && it->before != nullptr;
        }
        const char *active = book->prefs.active_sheet;
        if (ok && active != nullptr && book_get_sheet(book, active) != nullptr) {
            step->last->text_a = copy_text(active, &ok);
        }
        if (!ok) {
            return begin_failed(step);
        }
    }
    size_t moved = 0;
    for (const std::string &name : names) {
        Sheet *sheet = book_get_sheet(other, name.c_str());
        if (sheet == nullptr || sheet_detach(sheet) != 0) {
            break;
        }
        if (book_add_sheet(book, sheet, name.c_str()) != 0) {
            if (book_add_sheet(other, sheet, name.c_str()) != 0) {
                sheet_free(sheet);
            }
            break;
        }
        moved++;
    }
    if (imported != nullptr) {
        *imported = static_cast<int>(moved);
    }
    return finish(history, step, moved == names.size(), moved > 0);
}
