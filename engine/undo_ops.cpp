// The undoable operations: each checks its arguments and locks, records what reverses
// it and performs the plain operation.
#include "engine/undo_private.h"

#include "engine/chart.h"
#include "engine/range_ops.h"
#include "engine/sort.h"
#include "engine/ui_hooks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace undo_detail;

namespace {

// The sheet has to sit in the history's own book, because replay finds a step's sheet again by
// looking its name up in that book.
bool sheet_ok(const UndoHistory *h, const Sheet *sheet) {
    return h != nullptr && h->book != nullptr && sheet != nullptr && sheet->book == h->book;
}

// lowest is 0 for operations that may start at row or column 0, and 1 for those that must leave
// that line alone.
bool start_ok(int n, int lowest) {
    return n >= lowest && n <= SHEET_MAX_ROW;
}

// A region count: 0 reaches the edge, longer counts are cut there.
int region_count(int first, int count) {
    // With first four below SHEET_MAX_ROW the room is 5, so a count of 0 gives 5, 9 is cut to 5
    // and 3 stays 3.
    int64_t room = int64_t{SHEET_MAX_ROW} - first + 1;
    return static_cast<int>(count == 0 ? room : std::min<int64_t>(count, room));
}

// An owned copy of a text that must outlive the change it names.
struct TextFree {
    // The texts held this way come from strdup, so they go back through free and not delete.
    void operator()(char *text) const { std::free(text); }
};
using TextPtr = std::unique_ptr<char, TextFree>;

// The cell's text as typed: a text cell's with its apostrophe, so that it comes back as
// text even when it reads as a number, a date or a formula. ok is cleared without memory.
char *typed_text(const Cell *cell, bool *ok) {
    // The apostrophe takes one extra byte at the front: a text cell showing 12 is stored as '12,
    // in 1 + 2 + 1 bytes with the terminator.
    size_t quote = cell->type == CELL_TYPE_TEXT ? 1 : 0;
    CellTextBuffer buffer;
    const char *text = cell_text(cell, &buffer);
    size_t length = std::strlen(text);
    auto *typed = static_cast<char *>(std::malloc(quote + length + 1));
    if (typed == nullptr) {
        *ok = false;
        return nullptr;
    }
    // Written for other cell types too, where quote is 0 and the copy below overwrites it. The
    // buffer has at least the terminator's byte, so the write fits even for a text of length 0.
    typed[0] = '\'';
    std::memcpy(typed + quote, text, length + 1);
    return typed;
}

// One chart change of the sheet as one step: the chart with id out_id (0 for none) leaves
// its place in the list and chart in (none for none) takes that place, or is appended when
// nothing leaves. A replacement keeps the id, so its undo takes the new chart out by that id
// and puts the old one back, and its redo the other way round.
int change_chart(UndoHistory *h, Sheet *sheet, int out_id, Chart *in) {
    // With nothing leaving, the largest int serves as a place past the end of the list, which
    // means append, both now and on redo. A negative index means that the sheet has no chart with
    // out_id.
    int index = out_id != 0 ? sheet_chart_index(sheet, out_id) : std::numeric_limits<int>::max();
    if (!sheet_ok(h, sheet) || index < 0) {
        return UNDO_BAD_ARGS;
    }
    // The step gets copies of both charts, since the change itself takes the old one out of the
    // sheet and hands the new one over to it.
    auto record = [&](UndoStep *step, UndoItem *item) {
        if (out_id != 0) {
            item->chart = chart_copy(sheet_find_chart(sheet, out_id));
            chart_place(item) = index;
            if (item->chart == nullptr) {
                return false;
            }
        }
        if (in != nullptr) {
            // A replacement needs two items, the removal first. Replacing chart 7 at index 2
            // records 7 out at 2, then 7 in at 2. Undo runs from the last item to the first, so
            // the new 7 leaves before the old 7 returns and the shared id is never ambiguous.
            UndoItem *added = out_id != 0 ? append_item(step, UNDO_CHART_ADDED) : item;
            if (added == nullptr || (added->chart = chart_copy(in)) == nullptr) {
                return false;
            }
            chart_place(added) = index;
        }
        return true;
    };
    int kind = out_id != 0 ? UNDO_CHART_REMOVED : UNDO_CHART_ADDED;
    Recording rec;
    if (open_step(h, sheet, kind, &rec, record) != UNDO_OK) {
        return UNDO_FAILED;
    }
    // The old chart leaves first, so that index is free for the new one. Its copy was taken while
    // the step was being recorded, as it can no longer be looked up after this.
    if (out_id != 0) {
        sheet_remove_chart(sheet, out_id);
    }
    if (in != nullptr) {
        sheet_insert_chart(sheet, in, index);
    }
    return finish(h, rec.step, OUTCOME_DONE);
}

} // namespace

int undoable_clear(UndoHistory *history, Sheet *sheet, int row, int col, int rows, int cols,
                   int mode) {
    if (!sheet_ok(history, sheet) || !start_ok(row, 0) || !start_ok(col, 0) || rows < 0 ||
        cols < 0) {
        return UNDO_BAD_ARGS;
    }
    // The counts are made definite before the lock check, so that the check, the recorded region
    // and the clearing cover the same cells.
    rows = region_count(row, rows);
    cols = region_count(col, cols);
    // An unknown mode becomes a full clear before it is recorded, because redo passes the recorded
    // mode straight to range_clear.
    if (mode != RANGE_MODE_CONTENT && mode != RANGE_MODE_PREFS) {
        mode = RANGE_MODE_ALL;
    }
    if (locks(sheet, row, col, rows, cols) != UNDO_OK) {
        return UNDO_LOCKED;
    }
    Recording rec;
    // No source is given, so the item has no after sheet, and that is how redo_region knows to
    // clear the region again instead of pasting.
    if (open_region_step(history, sheet, {row, col, rows, cols, rows, cols, mode, 0}, nullptr,
                         &rec) != UNDO_OK) {
        return UNDO_FAILED;
    }
    return finish(history, rec.step, outcome_of(range_clear(sheet, row, col, rows, cols, mode)));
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
    // An extent of 0 must not get through as a count, because region_count would read it as a
    // request to reach the edge of the sheet.
    last_row = std::max(last_row, 1);
    last_col = std::max(last_col, 1);
    // Each zero count is filled in on its own. With a source extent of 5 rows and 2 columns, rows
    // 0 and cols 3 become 5 and 3.
    if (rows == 0 || cols == 0 || source_rows == 0 || source_cols == 0) {
        rows = rows == 0 ? last_row : rows;
        source_rows = source_rows == 0 ? last_row : source_rows;
        cols = cols == 0 ? last_col : cols;
        source_cols = source_cols == 0 ? last_col : source_cols;
    }
    // Only the target is cut at the edge, while the source counts stay as they are. Pasting 5 rows
    // at the last but one row gives rows 2 and leaves source_rows at 5, and redo repeats the paste
    // with the same pair.
    rows = region_count(row, rows);
    cols = region_count(col, cols);
    if (locks(sheet, row, col, rows, cols) != UNDO_OK) {
        return UNDO_LOCKED;
    }
    Recording rec;
    if (open_region_step(history, sheet, {row, col, rows, cols, source_rows, source_cols, flags, 0},
                         source, &rec) != UNDO_OK) {
        return UNDO_FAILED;
    }
    int r = range_paste(sheet, source, row, col, rows, cols, source_rows, source_cols, flags);
    return finish(history, rec.step, outcome_of(r));
}

namespace {

enum Axis { ROWS, COLUMNS };
enum LineChange { INSERT, DELETE };

int undoable_lines(UndoHistory *history, Sheet *sheet, int at, int count, Axis axis,
                   LineChange change) {
    if (!sheet_ok(history, sheet) || !start_ok(at, 1) || !start_ok(count, 1)) {
        return UNDO_BAD_ARGS;
    }
    int n = region_count(at, count);
    bool rows = axis == ROWS;
    bool insert = change == INSERT;
    // Only a deletion is held up by locks. The 0 counts ask for whole lines, so one locked cell
    // anywhere along them is enough to refuse it.
    if (!insert) {
        int r = rows ? locks(sheet, at, 0, n, 0) : locks(sheet, 0, at, 0, n);
        if (r != UNDO_OK) {
            return r;
        }
    }
    int kind = rows ? (insert ? UNDO_ROWS_INSERTED : UNDO_ROWS_DELETED)
                    : (insert ? UNDO_COLUMNS_INSERTED : UNDO_COLUMNS_DELETED);
    auto record = [&](UndoStep *, UndoItem *item) {
        // Insertion pushes the last n lines off the sheet; deletion removes n at the place.
        int from = insert ? SHEET_MAX_ROW + 1 - n : at;
        item->before = rows ? range_copy(sheet, from, 0, n, 0) : range_copy(sheet, 0, from, 0, n);
        if (item->before == nullptr) {
            return false;
        }
        // A deletion can shrink chart blocks in ways an insertion does not reverse, so
        // the blocks as they were travel with the deleted lines.
        if (!insert && sheet->charts != nullptr) {
            item->before->charts = chart_list_copy(sheet->charts);
            if (item->before->charts == nullptr) {
                return false;
            }
        }
        // Lines pushed off without any used row need no copy, and undo_lines_inserted takes a null
        // before as nothing to paste. A deletion keeps even an empty copy, because
        // undo_lines_deleted fails without one.
        if (insert && sheet_used_row_from(item->before, 0) < 0) {
            sheet_free(item->before);
            item->before = nullptr;
        }
        // The count is stored after the cut at the edge, so replay inserts or deletes exactly as
        // many lines as the operation did.
        lines_at(item) = at;
        lines_count(item) = n;
        return true;
    };
    Recording rec;
    if (open_step(history, sheet, kind, &rec, record) != UNDO_OK) {
        return UNDO_FAILED;
    }
    int r;
    if (rows) {
        r = insert ? sheet_insert_rows(sheet, at, n) : sheet_delete_rows(sheet, at, n);
    } else {
        r = insert ? sheet_insert_columns(sheet, at, n) : sheet_delete_columns(sheet, at, n);
    }
    return finish(history, rec.step, outcome_of(r));
}

// Records the region (before, and after the sort) and sorts it. The region includes
// column 0 (row 0 for columns), whose cells travel with their rows (columns).
int undoable_sort(UndoHistory *history, Sheet *sheet, int first, int count, const int *keys,
                  int flags, const int *key_flags, Axis axis) {
    // Two regions are worked out. Sorting 4 rows from row 2 checks locks from column 1 on, but
    // records from column 0, so a locked cell in column 0 does not refuse the sort although it
    // moves with its row.
    bool rows = axis == ROWS;
    int lr = rows ? first : 1;
    int lc = rows ? 1 : first;
    int lrows = rows ? count : SHEET_MAX_ROW;
    int lcols = rows ? SHEET_MAX_COL : count;
    if (locks(sheet, lr, lc, lrows, lcols) != UNDO_OK) {
        return UNDO_LOCKED;
    }
    int row = rows ? first : 0;
    int col = rows ? 0 : first;
    int nrows = rows ? count : FULL;
    int ncols = rows ? FULL : count;
    Recording rec;
    if (open_region_step(history, sheet, {row, col, nrows, ncols, nrows, ncols, RANGE_MODE_ALL, 0},
                         nullptr, &rec) != UNDO_OK) {
        return UNDO_FAILED;
    }
    int r = rows ? sheet_sort_rows(sheet, first, count, keys, flags, key_flags)
                 : sheet_sort_columns(sheet, first, count, keys, flags, key_flags);
    // A failed sort may have moved some lines already, so it is not treated as a refusal that left
    // the sheet untouched.
    if (r != 0) {
        return finish(history, rec.step, OUTCOME_HALF_CHANGED);
    }
    if (rec.step != nullptr) {
        // Redo does not sort again: redo_region finds this copy of the sorted region and pastes
        // it. The copy can only be taken now, after the sort, and only when a step is being
        // recorded.
        rec.item->after = range_copy(sheet, row, col, nrows, ncols);
        if (rec.item->after == nullptr) {
            // The sheet is sorted but the step cannot say how to redo it.
            step_free(rec.step);
            // The older steps go as well, since they describe the sheet as it stood before a sort
            // that nothing can now reverse. The caller gets UNDO_FAILED although the lines have
            // moved.
            undo_history_clear(history);
            report_undo_error(UNDO_ERR_LOST);
            return UNDO_FAILED;
        }
    }
    return finish(history, rec.step, OUTCOME_DONE);
}

} // namespace

int undoable_insert_rows(UndoHistory *history, Sheet *sheet, int row, int count) {
    return undoable_lines(history, sheet, row, count, ROWS, INSERT);
}

int undoable_delete_rows(UndoHistory *history, Sheet *sheet, int row, int count) {
    return undoable_lines(history, sheet, row, count, ROWS, DELETE);
}

int undoable_insert_columns(UndoHistory *history, Sheet *sheet, int col, int count) {
    return undoable_lines(history, sheet, col, count, COLUMNS, INSERT);
}

int undoable_delete_columns(UndoHistory *history, Sheet *sheet, int col, int count) {
    return undoable_lines(history, sheet, col, count, COLUMNS, DELETE);
}

int undoable_sort_rows(UndoHistory *history, Sheet *sheet, int row, int count, const int *keys,
                       int flags, const int *key_flags) {
    // A count of 0 is allowed here and becomes all rows from row to the edge in region_count.
    if (!sheet_ok(history, sheet) || keys == nullptr || !start_ok(row, 1) || count < 0 ||
        count > SHEET_MAX_ROW) {
        return UNDO_BAD_ARGS;
    }
    return undoable_sort(history, sheet, row, region_count(row, count), keys, flags, key_flags,
                         ROWS);
}

int undoable_sort_columns(UndoHistory *history, Sheet *sheet, int col, int count, const int *keys,
                          int flags, const int *key_flags) {
    // The first key is read here, so keys must hold at least one element, and a first key of 0 is
    // refused.
    if (!sheet_ok(history, sheet) || keys == nullptr || keys[0] == 0 || !start_ok(col, 1) ||
        count < 0) {
        return UNDO_BAD_ARGS;
    }
    // Here 0 means up to the last used column, not the edge. From column 2 with 5 as the last,
    // count becomes 4, for columns 2 to 5. When the last is not beyond col the call succeeds
    // without checking locks.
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
    // A range that runs past the last column is refused, not cut. The sum is done in 64 bits,
    // because col plus a huge count would overflow an int and could slip under the limit.
    if (!sheet_ok(history, sheet) || !start_ok(col, 0) || count < 1 ||
        int64_t{col} + count - 1 > SHEET_MAX_COL) {
        return UNDO_BAD_ARGS;
    }
    if (locks(sheet, 0, col, 1, count) != UNDO_OK) {
        return UNDO_LOCKED;
    }
    Recording rec;
    // Only row 0 of the columns is checked and recorded, and undo pastes it back.
    // REGION_COLUMN_WIDTH takes the place of the mode, which makes redo_region set the width again
    // instead of clearing the cells.
    if (open_region_step(history, sheet, {0, col, 1, count, 1, count, REGION_COLUMN_WIDTH, width},
                         nullptr, &rec) != UNDO_OK) {
        return UNDO_FAILED;
    }
    // Several columns are set in one call, so after a failure some may already have the new width.
    int r = sheet_set_column_width(sheet, col, count, width);
    return finish(history, rec.step, r == 0 ? OUTCOME_DONE : OUTCOME_HALF_CHANGED);
}

int undoable_set_cell(UndoHistory *history, Sheet *sheet, int row, int col, const char *text) {
    if (!sheet_ok(history, sheet) || !start_ok(row, 1) || !start_ok(col, 1)) {
        return UNDO_BAD_ARGS;
    }
    if (locks(sheet, row, col, 1, 1) != UNDO_OK) {
        return UNDO_LOCKED;
    }
    // A null text is swapped for one that is not null before it is recorded, because redo_cell_set
    // fails when the item has no new text.
    const char *text_set = text != nullptr ? text : "";
    auto record = [&](UndoStep *, UndoItem *item) {
        item->row = row;
        item->col = col;
        const Cell *old = sheet_get_cell(sheet, row, col);
        bool ok = true;
        // A cell without text leaves the old text null, which undo_cell_set reads as an order to
        // empty the cell again.
        if (cell_has_text(old)) {
            old_text(item) = typed_text(old, &ok);
        }
        new_text(item) = copy_text(text_set, &ok);
        return ok;
    };
    Recording rec;
    if (open_step(history, sheet, UNDO_CELL_SET, &rec, record) != UNDO_OK) {
        return UNDO_FAILED;
    }
    bool set = sheet_set_cell(sheet, row, col, text_set) != nullptr;
    return finish(history, rec.step, set ? OUTCOME_DONE : OUTCOME_REFUSED);
}

// Adds a sheet that belongs to no book yet, under a name the book does not use. A failed recording
// comes back as UNDO_BAD_ARGS too, with the sheet not yet handed to the book.
int undoable_add_sheet(UndoHistory *history, Sheet *sheet, const char *name) {
    if (history == nullptr || history->book == nullptr || sheet == nullptr || name == nullptr ||
        sheet->book != nullptr || book_get_sheet(history->book, name) != nullptr) {
        return UNDO_BAD_ARGS;
    }
    auto record = [&](UndoStep *, UndoItem *item) {
        bool ok = true;
        added_prior_active(item) = copy_text(history->book->prefs.active_sheet, &ok);
        added_name(item) = copy_text(name, &ok);
        // The sheet itself goes to the book and may be edited from then on, so the step needs a
        // duplicate of it as it was when added, which redo puts back.
        added_copy(item) = sheet_duplicate(sheet);
        return ok && added_copy(item) != nullptr;
    };
    Recording rec;
    // The step is opened without a sheet. Were it tied to this one, a redo would look for a sheet
    // that the undo had just removed, and the replay would fail and clear the history.
    if (open_step(history, nullptr, UNDO_SHEET_ADDED, &rec, record) != UNDO_OK) {
        return UNDO_BAD_ARGS;
    }
    if (book_add_sheet(history->book, sheet, name) != 0) {
        finish(history, rec.step, OUTCOME_REFUSED);
        return UNDO_BAD_ARGS;
    }
    return finish(history, rec.step, OUTCOME_DONE);
}

int undoable_add_chart(UndoHistory *history, Sheet *sheet, Chart *chart) {
    return chart == nullptr ? UNDO_BAD_ARGS : change_chart(history, sheet, 0, chart);
}

// The chart's own id picks the one it replaces. An id the sheet does not have is refused, while 0
// makes change_chart append the chart.
int undoable_replace_chart(UndoHistory *history, Sheet *sheet, Chart *chart) {
    return chart == nullptr ? UNDO_BAD_ARGS : change_chart(history, sheet, chart->id, chart);
}

// An id of 0 has to be stopped here, because change_chart takes it as nothing leaving and would
// record an addition without a chart.
int undoable_remove_chart(UndoHistory *history, Sheet *sheet, int id) {
    return id == 0 ? UNDO_BAD_ARGS : change_chart(history, sheet, id, nullptr);
}

int undoable_rename_sheet(UndoHistory *history, Sheet *sheet, const char *new_name) {
    if (!sheet_ok(history, sheet) || new_name == nullptr) {
        return UNDO_BAD_ARGS;
    }
    TextPtr name(strdup(new_name)); // new_name may be a name the rename releases
    if (name == nullptr) {
        report_undo_error(UNDO_ERR_BEGIN);
        return UNDO_FAILED;
    }
    auto record = [&](UndoStep *, UndoItem *item) {
        bool ok = true;
        // The old name has to be copied before the rename, after which the sheet no longer answers
        // to it. Undo and redo each find the sheet by the name it bears at that moment.
        renamed_from(item) = copy_text(sheet_name(sheet), &ok);
        renamed_to(item) = copy_text(new_name, &ok);
        return ok;
    };
    Recording rec;
    if (open_step(history, nullptr, UNDO_SHEET_RENAMED, &rec, record) != UNDO_OK) {
        return UNDO_FAILED;
    }
    int r = sheet_rename(sheet, name.get());
    // The sheet has left the book and could not return, so nothing owns it and it is freed here.
    // The caller's pointer is dead after this, and no step can bring the sheet back.
    if (r == PLAIN_RENAME_DETACHED) {
        sheet_free(sheet);
        return finish(history, rec.step, OUTCOME_HALF_CHANGED);
    }
    if (r != 0) {
        return finish(history, rec.step, OUTCOME_REFUSED);
    }
    // The renamed sheet becomes the active one, as it does on redo. The copied name is used
    // because new_name may have been released by the rename.
    set_active(history->book, name.get());
    return finish(history, rec.step, OUTCOME_DONE);
}

int undoable_delete_sheet(UndoHistory *history, const char *name) {
    if (history == nullptr || history->book == nullptr || name == nullptr) {
        return UNDO_BAD_ARGS;
    }
    Sheet *sheet = book_get_sheet(history->book, name);
    if (sheet == nullptr) {
        return UNDO_BAD_ARGS;
    }
    // The check covers the sheet from row 1 and column 1 to its edges, so a single locked cell
    // there keeps the whole sheet from being deleted.
    if (locks(sheet, 1, 1, 0, 0) != UNDO_OK) {
        return UNDO_LOCKED;
    }
    TextPtr kept(strdup(name)); // name may be the book's own key, released below
    if (kept == nullptr) {
        report_undo_error(UNDO_ERR_BEGIN);
        return UNDO_BAD_ARGS;
    }
    // Only the name is recorded now. The sheet joins the item after it has been detached, so that
    // a refused detach never leaves the step holding a sheet that is still in the book.
    auto record = [&](UndoStep *, UndoItem *item) {
        bool ok = true;
        deleted_name(item) = copy_text(kept.get(), &ok);
        return ok;
    };
    Recording rec;
    if (open_step(history, nullptr, UNDO_SHEET_DELETED, &rec, record) != UNDO_OK) {
        return UNDO_BAD_ARGS;
    }
    ui_show_no_sheet();
    // Without a step there is nothing to keep the sheet for, so the book removes it outright.
    // Otherwise it is detached and handed whole to the step, which saves a copy.
    if (rec.step == nullptr) {
        book_remove_sheet(history->book, kept.get());
        return UNDO_OK;
    }
    if (sheet_detach(sheet) != 0) {
        finish(history, rec.step, OUTCOME_REFUSED);
        return UNDO_BAD_ARGS;
    }
    deleted_sheet(rec.item) = sheet;
    return finish(history, rec.step, OUTCOME_DONE);
}

// Moves the sheets of other whose names are free in the history's book, all as one step; those
// with a clashing name stay behind and are counted. Both counters are zeroed first, so that an
// early failure does not leave old values in them.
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
    // The names are gathered before anything moves, because taking sheets out of other during the
    // walk would change the book being walked. With A, B and C in other and B in the book, the
    // list is A and C and one is skipped.
    try {
        // The callback captures nothing and so can be passed as a plain function pointer; what it
        // needs travels through ud in this struct.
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
    // When no name is free the call still succeeds, with nothing moved and no step recorded.
    if (names.empty()) {
        return UNDO_OK;
    }
    auto record = [&](UndoStep *step, UndoItem *item) {
        bool ok = true;
        for (size_t i = 0; ok && i < names.size(); i++) {
            // The first name uses the item the step was opened with and the others append theirs,
            // so one undo takes back the whole import.
            UndoItem *it = i == 0 ? item : append_item(step, UNDO_SHEET_ADDED);
            if (it == nullptr) {
                return false;
            }
            // The mark tells redo_sheet_added to take the recorded prior name as active and not
            // the name of the imported sheet.
            mark_added_by_import(it);
            added_name(it) = copy_text(names[i].c_str(), &ok);
            added_copy(it) = sheet_duplicate(book_get_sheet(other, names[i].c_str()));
            ok = ok && added_copy(it) != nullptr;
        }
        const char *active = book->prefs.active_sheet;
        if (ok && active != nullptr && book_get_sheet(book, active) != nullptr) {
            added_prior_active(step->last) = copy_text(active, &ok);
        }
        return ok;
    };
    Recording rec;
    if (open_step(history, nullptr, UNDO_SHEET_ADDED, &rec, record) != UNDO_OK) {
        return UNDO_FAILED;
    }
    size_t moved = 0;
    for (const std::string &name : names) {
        Sheet *sheet = book_get_sheet(other, name.c_str());
        // The first failure ends the move, and the sheets not yet reached stay in other.
        if (sheet == nullptr || sheet_detach(sheet) != 0) {
            break;
        }
        // At this point the sheet belongs to neither book. If the target refuses it, it goes back
        // to other, and if that fails too it is freed, since nothing else would hold it.
        if (book_add_sheet(book, sheet, name.c_str()) != 0) {
            if (book_add_sheet(other, sheet, name.c_str()) != 0) {
                sheet_free(sheet);
            }
            break;
        }
        moved++;
    }
    // The count covers completed moves only. With three names and a failure on the second it is 1
    // and the outcome is half changed; a failure on the first gives 0 and a refusal.
    if (imported != nullptr) {
        *imported = static_cast<int>(moved);
    }
    // A partial move leaves sheets in both books that the step cannot account for.
    Outcome outcome = moved == names.size() ? OUTCOME_DONE
                      : moved > 0           ? OUTCOME_HALF_CHANGED
                                            : OUTCOME_REFUSED;
    return finish(history, rec.step, outcome);
}
