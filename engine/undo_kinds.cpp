// What each kind of undo item does when it is undone and when it is redone.
#include "engine/undo_private.h"

#include "engine/chart.h"
#include "engine/range_ops.h"
#include "engine/ui_hooks.h"

namespace {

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

} // namespace

namespace undo_detail {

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

} // namespace undo_detail
