// Sheet, row and column commands. Freezing panes and the sheet lock are here; the
// commands that change the book's structure come with the undoable range operations.
#include "app/app_state.h"
#include "app/commands.h"
#include "app/editing.h"
#include "display/sheet_view.h"
#include "engine/sheet.h"

#include <algorithm>

void menu_freeze_panes(GtkWidget *, gpointer, guint) {
    Sheet *sheet = app_sheet();
    SheetView *view = sheet_view_get(app.view);
    if (sheet == nullptr || view == nullptr) {
        return;
    }
    SheetPrefs &p = sheet->prefs;
    if (p.split_r1 != 0 || p.split_c1 != 0) {
        int row = p.split_r1;
        int col = p.split_c1;
        sheet_view_set_split(app.view, 0, 0, 0, 0);
        if (col != 0) {
            gtk_adjustment_set_value(view->hadj, col);
        }
        if (row != 0) {
            gtk_adjustment_set_value(view->vadj, row);
        }
    } else {
        int r1 = 0;
        int r2 = 0;
        int c1 = 0;
        int c2 = 0;
        if (p.cursor_r1 > 1) {
            r1 = p.start_row;
            r2 = std::max(p.cursor_r1 - 1, r1);
        }
        if (p.cursor_c1 > 1) {
            c1 = p.start_col;
            c2 = std::max(p.cursor_c1 - 1, c1);
        }
        sheet_view_set_split(app.view, r1, r2, c1, c2);
    }
    book_changed(0, 1);
}

void menu_sheet_locked(GtkWidget *item, gpointer, guint) {
    Sheet *sheet = app_sheet();
    if (sheet == nullptr) {
        return;
    }
    sheet->prefs.locked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? 1 : 0;
    update_cell_text_entry();
}

void menu_sheet_new(GtkWidget *, gpointer, guint) {}
void menu_sheet_duplicate(GtkWidget *, gpointer, guint) {}
void menu_sheet_rename(GtkWidget *, gpointer, guint) {}
void menu_sheet_delete(GtkWidget *, gpointer, guint) {}
void menu_sheet_previous(GtkWidget *, gpointer, guint) {}
void menu_sheet_next(GtkWidget *, gpointer, guint) {}
void menu_row_insert(GtkWidget *, gpointer, guint) {}
void menu_row_delete(GtkWidget *, gpointer, guint) {}
void menu_column_insert(GtkWidget *, gpointer, guint) {}
void menu_column_delete(GtkWidget *, gpointer, guint) {}
void menu_sort(GtkWidget *, gpointer, guint) {}
void menu_column_width(GtkWidget *, gpointer, guint) {}
