// What each kind of undo item does when it is undone and when it is redone: one row of
// the table per kind.
#include "engine/undo_private.h"

#include "engine/chart.h"
#include "engine/range_ops.h"
#include "engine/ui_hooks.h"

#include <cstddef>

using namespace undo_detail;

namespace {

int paste_back(Sheet *sheet, Sheet *copy, int row, int col, int rows, int cols) {
    return range_paste(sheet, copy, row, col, rows, cols, rows, cols, RANGE_MODE_ALL);
}

// A sheet kept by the step goes back into the book under name as a copy, so that the
// step keeps its own.
bool add_copy(Book *book, const Sheet *kept, const char *name) {
    Sheet *copy = sheet_duplicate(kept);
    if (copy == nullptr || name == nullptr || book_add_sheet(book, copy, name) != 0) {
        sheet_free(copy);
        return false;
    }
    return true;
}

// The view lets go of its sheet before any sheet is deleted.
bool remove_named(Book *book, const char *name) {
    ui_show_no_sheet();
    return name != nullptr && book_remove_sheet(book, name) == 0;
}

// A sheet that the rename took out of the book and could not put back is lost.
bool rename_named(Book *book, const char *from, const char *to) {
    Sheet *s = book_get_sheet(book, from);
    if (s == nullptr || to == nullptr) {
        return false;
    }
    int r = sheet_rename(s, to);
    if (r == PLAIN_RENAME_DETACHED) {
        sheet_free(s);
    }
    return r == 0;
}

// The sheet kinds, which choose the active name as they are replayed.

bool undo_sheet_deleted(Book *book, Sheet *, const UndoItem *it, const char **active) {
    *active = deleted_name(it);
    return add_copy(book, deleted_sheet(it), deleted_name(it));
}

// The sheet the selector shows before the deleted one becomes active, when the deleted
// one stood at index 2 or later; otherwise the step's name (none) stays.
bool redo_sheet_deleted(Book *book, Sheet *, const UndoItem *it, const char **active) {
    if (!remove_named(book, deleted_name(it))) {
        return false;
    }
    int index = ui_selector_find(deleted_name(it));
    if (index >= 2) {
        *active = ui_selector_item_name(index - 1);
    }
    return true;
}

bool undo_sheet_added(Book *book, Sheet *, const UndoItem *it, const char **active) {
    *active = added_prior_active(it);
    return remove_named(book, added_name(it));
}

bool redo_sheet_added(Book *book, Sheet *, const UndoItem *it, const char **active) {
    *active = added_by_import(it) ? added_prior_active(it) : added_name(it);
    return add_copy(book, added_copy(it), added_name(it));
}

bool undo_sheet_renamed(Book *book, Sheet *, const UndoItem *it, const char **active) {
    *active = renamed_from(it);
    return rename_named(book, renamed_to(it), renamed_from(it));
}

bool redo_sheet_renamed(Book *book, Sheet *, const UndoItem *it, const char **active) {
    *active = renamed_to(it);
    return rename_named(book, renamed_from(it), renamed_to(it));
}

// The kinds below act on the step's sheet, which the table guarantees.

bool undo_region(Book *, Sheet *sheet, const UndoItem *it, const char **) {
    return it->before != nullptr &&
           paste_back(sheet, it->before, it->row, it->col, it->rows, it->cols) == 0;
}

// A paste pastes its source again, a column width sets the width again, a clear clears.
bool redo_region(Book *, Sheet *sheet, const UndoItem *it, const char **) {
    if (it->after != nullptr) {
        return range_paste(sheet, it->after, it->row, it->col, it->rows, it->cols, it->source_rows,
                           it->source_cols, it->mode) == 0;
    }
    if (region_sets_width(it)) {
        return sheet_set_column_width(sheet, it->col, it->cols, region_width(it)) == 0;
    }
    return range_clear(sheet, it->row, it->col, it->rows, it->cols, it->mode) == 0;
}

int insert_lines(Sheet *sheet, const UndoItem *it) {
    return lines_are_rows(it) ? sheet_insert_rows(sheet, lines_at(it), lines_count(it))
                              : sheet_insert_columns(sheet, lines_at(it), lines_count(it));
}

int delete_lines(Sheet *sheet, const UndoItem *it) {
    return lines_are_rows(it) ? sheet_delete_rows(sheet, lines_at(it), lines_count(it))
                              : sheet_delete_columns(sheet, lines_at(it), lines_count(it));
}

// The item's copy of whole lines goes back with its first line at line at.
int paste_lines_back(Sheet *sheet, const UndoItem *it, int at) {
    int n = lines_count(it);
    return lines_are_rows(it) ? paste_back(sheet, it->before, at, 0, n, FULL)
                              : paste_back(sheet, it->before, 0, at, FULL, n);
}

// The lines an insertion pushed off the end of the sheet (if any held cells) come back.
bool undo_lines_inserted(Book *, Sheet *sheet, const UndoItem *it, const char **) {
    if (delete_lines(sheet, it) != 0) {
        return false;
    }
    int last = lines_are_rows(it) ? SHEET_MAX_ROW : SHEET_MAX_COL;
    return it->before == nullptr || paste_lines_back(sheet, it, last + 1 - lines_count(it)) == 0;
}

bool redo_lines_inserted(Book *, Sheet *sheet, const UndoItem *it, const char **) {
    return insert_lines(sheet, it) == 0;
}

// The deleted lines come back, and the chart blocks as they were before the deletion.
bool undo_lines_deleted(Book *, Sheet *sheet, const UndoItem *it, const char **) {
    if (it->before == nullptr || insert_lines(sheet, it) != 0 ||
        paste_lines_back(sheet, it, lines_at(it)) != 0) {
        return false;
    }
    chart_list_restore_blocks(sheet->charts, it->before->charts);
    return true;
}

bool redo_lines_deleted(Book *, Sheet *sheet, const UndoItem *it, const char **) {
    return delete_lines(sheet, it) == 0;
}

// Without an old text the cell's content goes; a cell with preferences stays.
bool undo_cell_set(Book *, Sheet *sheet, const UndoItem *it, const char **) {
    if (old_text(it) == nullptr) {
        sheet_set_cell(sheet, it->row, it->col, nullptr);
        return true;
    }
    return sheet_set_cell(sheet, it->row, it->col, old_text(it)) != nullptr;
}

bool redo_cell_set(Book *, Sheet *sheet, const UndoItem *it, const char **) {
    return new_text(it) != nullptr &&
           sheet_set_cell(sheet, it->row, it->col, new_text(it)) != nullptr;
}

// A chart step's chart goes back into the sheet's list at its place (as a copy, so the
// step keeps its own), or comes out of it.
bool put_back_chart(Book *, Sheet *sheet, const UndoItem *it, const char **) {
    Chart *copy = chart_copy(it->chart);
    if (copy == nullptr) {
        return false;
    }
    sheet_insert_chart(sheet, copy, chart_place(it));
    return true;
}

bool remove_chart(Book *, Sheet *sheet, const UndoItem *it, const char **) {
    return it->chart != nullptr && sheet_remove_chart(sheet, it->chart->id) == 0;
}

using Replay = bool (*)(Book *book, Sheet *sheet, const UndoItem *it, const char **active);

struct KindRow {
    int kind;
    bool on_sheet; // acts on the step's sheet, whose absence fails the replay
    Replay undo;
    Replay redo;
};

// Indexed by kind.
constexpr KindRow kind_rows[] = {
    {UNDO_SHEET_DELETED, false, undo_sheet_deleted, redo_sheet_deleted},
    {UNDO_REGION, true, undo_region, redo_region},
    {UNDO_SHEET_ADDED, false, undo_sheet_added, redo_sheet_added},
    {UNDO_SHEET_RENAMED, false, undo_sheet_renamed, redo_sheet_renamed},
    {UNDO_ROWS_INSERTED, true, undo_lines_inserted, redo_lines_inserted},
    {UNDO_ROWS_DELETED, true, undo_lines_deleted, redo_lines_deleted},
    {UNDO_COLUMNS_INSERTED, true, undo_lines_inserted, redo_lines_inserted},
    {UNDO_COLUMNS_DELETED, true, undo_lines_deleted, redo_lines_deleted},
    {UNDO_CELL_SET, true, undo_cell_set, redo_cell_set},
    {UNDO_CHART_ADDED, true, remove_chart, put_back_chart},
    {UNDO_CHART_REMOVED, true, put_back_chart, remove_chart},
};

constexpr bool rows_in_kind_order() {
    for (size_t i = 0; i < sizeof kind_rows / sizeof kind_rows[0]; i++) {
        if (kind_rows[i].kind != static_cast<int>(i)) {
            return false;
        }
    }
    return true;
}
static_assert(rows_in_kind_order(), "kind_rows is indexed by kind");

} // namespace

namespace undo_detail {

bool replay_item(Book *book, Sheet *sheet, const UndoItem *it, List from, const char **active) {
    if (it->kind < 0 || static_cast<size_t>(it->kind) >= sizeof kind_rows / sizeof kind_rows[0]) {
        return false;
    }
    const KindRow &row = kind_rows[it->kind];
    if (row.on_sheet && sheet == nullptr) {
        return false;
    }
    return (from == UNDO_LIST ? row.undo : row.redo)(book, sheet, it, active);
}

} // namespace undo_detail
