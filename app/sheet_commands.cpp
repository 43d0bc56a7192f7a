// Sheet, row and column commands. Every change goes through the undoable operations,
// which check locks and show their own messages; the commands add the dialogs, the
// naming rules and the refresh of the main window.
#include "app/sheet_commands.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "app/editing.h"
#include "display/sheet_view.h"
#include "engine/book.h"
#include "engine/cell.h"
#include "engine/chart.h"
#include "engine/sheet.h"
#include "engine/undo.h"
#include "kit/text_util.h"
#include "widgets/bmenu.h"
#include "widgets/vorn.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Runs the sheet, row and column menu commands on the active sheet. A handler looks up the sheet
// and book, hands the change with app.history to an undoable operation and, unless that is
// refused, refreshes the selector or view and reports through book_changed. Rename and column
// width work in two halves: the menu handler opens a modal window and returns, and the OK callback
// looks up the sheet again and finds its input widget in the window's data. The sheet lock is
// written straight to the sheet's prefs, and frozen panes are set through the view.
bool name_taken(const Book *book, const std::string &name) {
    return book != nullptr && book_get_sheet(book, name.c_str()) != nullptr;
}

// Rows (or columns) of the selection: the smaller corner and the count.
void selected_rows(const Sheet *sheet, int *first, int *count) {
    // The two cursor ends may lie in either order: r1 = 7 and r2 = 4 give first 4 and count 4. A
    // single cell gives count 1, so the count is never below 1.
    const SheetPrefs &p = sheet->prefs;
    *first = std::min(p.cursor_r1, p.cursor_r2);
    *count = std::max(p.cursor_r1, p.cursor_r2) - *first + 1;
}

void selected_cols(const Sheet *sheet, int *first, int *count) {
    // As for rows: c1 = 5 and c2 = 3 give first 3 and count 3.
    const SheetPrefs &p = sheet->prefs;
    *first = std::min(p.cursor_c1, p.cursor_c2);
    *count = std::max(p.cursor_c1, p.cursor_c2) - *first + 1;
}

// True for the two results after which callers stop without refreshing. Other codes count as
// carried out, so a new refusal code would have to be added here.
bool refused(int rc) {
    return rc == UNDO_LOCKED || rc == UNDO_BAD_ARGS;
}

// Selects an entry only when the index exists, which lets callers pass a position one step past
// either end. The entries are counted by asking for names until one is null: with three entries, 0
// to 2 are accepted, and -1 or 3 leaves the selection alone.
void select_sheet_entry(int index) {
    int n = 0;
    while (bmenu_item_name(app.sheet_selector, n) != nullptr) {
        n++;
    }
    if (index >= 0 && index < n) {
        bmenu_select(app.sheet_selector, index);
    }
}

// ---------------------------------------------------------------------------
// Small modal windows: a content widget above a separator and "Close" / "OK".

struct SmallDialog {
    GtkWidget *window;
    GtkWidget *value; // the entry or spin button
};

// Escape and Enter click the buttons instead of acting themselves, so keyboard and mouse run the
// same handlers. TRUE ends the handling of the key, which keeps it from the focused entry or spin
// button. The click may destroy the window, which owns the button array, so nothing is read from
// it afterwards.
gboolean on_small_key(GtkWidget *window, GdkEventKey *event, gpointer data) {
    GtkWidget **buttons = static_cast<GtkWidget **>(data);
    if (event->keyval == GDK_Escape) {
        gtk_button_clicked(GTK_BUTTON(buttons[0]));
        return TRUE;
    }
    if (event->keyval == GDK_Return || event->keyval == GDK_KP_Enter) {
        gtk_button_clicked(GTK_BUTTON(buttons[1]));
        return TRUE;
    }
    (void)window;
    return FALSE;
}

void on_close_clicked(GtkWidget *, gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
}

// Builds and shows the window, then returns without waiting for an answer. The caller must store
// the value widget under "tbx.dialog_value" right after the call, since the OK handlers find it
// through dialog_value.
SmallDialog small_dialog_new(const char *title, GtkWidget *value, GCallback on_ok) {
    SmallDialog d{vorn_window_new(GTK_WINDOW_TOPLEVEL, title, GTK_WIN_POS_CENTER, true), value};
    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(d.window), vbox);
    vorn_pack5(vbox, value);
    vorn_add_separator(vbox, -2, 10);
    GtkWidget *row = gtk_hbox_new(FALSE, 0);
    vorn_pack0(vbox, row);
    // The key handler uses this array long after the function has returned, so it lives on the
    // heap. The window owns it and releases it with g_free.
    GtkWidget **buttons = g_new0(GtkWidget *, 2);
    const char *labels[2] = {"Close", "OK"};
    for (int i = 0; i < 2; i++) {
        buttons[i] = gtk_button_new_with_label(labels[i]);
        gtk_widget_set_size_request(buttons[i], 100, -1);
        gtk_box_pack_start(GTK_BOX(row), buttons[i], TRUE, TRUE, 5);
    }
    g_object_set_data_full(G_OBJECT(d.window), "tbx.dialog_buttons", buttons, g_free);
    g_signal_connect(buttons[0], "clicked", G_CALLBACK(on_close_clicked), d.window);
    // OK does not close the window by itself. The handler given here must destroy it, which allows
    // a handler to keep it open after bad input.
    g_signal_connect(buttons[1], "clicked", on_ok, d.window);
    g_signal_connect(d.window, "key_press_event", G_CALLBACK(on_small_key), buttons);
    gtk_window_set_transient_for(GTK_WINDOW(d.window), GTK_WINDOW(app.window));
    gtk_widget_show_all(d.window);
    return d;
}

// Gives a borrowed pointer to a child of the window, so it has to be used before the window is
// destroyed.
GtkWidget *dialog_value(gpointer window) {
    return GTK_WIDGET(g_object_get_data(G_OBJECT(window), "tbx.dialog_value"));
}

// ---------------------------------------------------------------------------
// Rename

void on_rename_ok(GtkWidget *, gpointer window) {
    // The sheet is looked up when OK is pressed, not when the dialog was opened. If there is none
    // by then, the dialog just closes.
    Sheet *sheet = app_sheet();
    Book *book = app_book();
    if (sheet == nullptr || book == nullptr) {
        gtk_widget_destroy(GTK_WIDGET(window));
        return;
    }
    std::string name = gtk_entry_get_text(GTK_ENTRY(dialog_value(window)));
    // This check and the next one return without destroying the window, so the user can correct
    // the name and press OK again.
    if (name.empty()) {
        vorn_alert("Error", "Bad sheet name", "OK", nullptr, nullptr, GTK_WIDGET(window));
        return;
    }
    // The sheet being renamed is in the book too, so confirming its present name unchanged also
    // ends in this message.
    if (name_taken(book, name)) {
        vorn_alert("Error", "Sheet name already exists", "OK", nullptr, nullptr,
                   GTK_WIDGET(window));
        return;
    }
    int rc = undoable_rename_sheet(app.history, sheet, name.c_str());
    gtk_widget_destroy(GTK_WIDGET(window));
    if (rc != UNDO_BAD_ARGS) {
        rebuild_sheet_selector();
        book_changed(0, 1);
    }
}

// ---------------------------------------------------------------------------
// Column width

void on_width_ok(GtkWidget *, gpointer window) {
    GtkWidget *spin = dialog_value(window);
    // Takes over text that was typed but not yet committed. Enter clicks OK while the focus is
    // still in the spin button, so without this the previous number could be read.
    gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
    int width = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin));
    gtk_widget_destroy(GTK_WIDGET(window));
    Sheet *sheet = app_sheet();
    if (sheet == nullptr) {
        return;
    }
    int first = 0;
    int count = 0;
    // The width goes to every column selected now, although the dialog started from the width of
    // the cursor_c1 column alone.
    selected_cols(sheet, &first, &count);
    int rc = undoable_set_column_width(app.history, sheet, first, count, width);
    if (refused(rc)) {
        return;
    }
    const SheetPrefs &p = sheet->prefs;
    sheet_view_set_split(app.view, p.split_r1, p.split_r2, p.split_c1, p.split_c2);
    book_changed(0, 1);
}

// Adds a detached sheet under name as one undo step and shows it; frees it on failure.
void add_and_show(Book *book, Sheet *sheet, const std::string &name, int no_recalc) {
    // The caller gives the sheet away with this call: it is either added or freed below. Callers
    // must not use their pointer afterwards.
    if (undoable_add_sheet(app.history, sheet, name.c_str()) != UNDO_OK) {
        sheet_free(sheet);
        return;
    }
    text_replace_copy(&book->prefs.active_sheet, name.c_str());
    rebuild_sheet_selector();
    switch_to_book_type();
    book_changed(1, no_recalc);
}

// Inserts or deletes the selected rows or columns. Insertion checks the sheet lock
// first; the undoable deletion checks the cell locks of what it removes.
void change_lines(bool rows, bool insert) {
    Sheet *sheet = app_sheet();
    // The short circuit matters: sheet_lock_check runs for insertion only, so a deletion goes on
    // to the operation's own check.
    if (sheet == nullptr || (insert && sheet_lock_check(sheet))) {
        return;
    }
    int first = 0;
    int count = 0;
    int rc = 0;
    // The operation works on as many lines as are selected: rows 3 to 5 pass first 3 and count 3,
    // for insertion and deletion alike.
    if (rows) {
        selected_rows(sheet, &first, &count);
        rc = insert ? undoable_insert_rows(app.history, sheet, first, count)
                    : undoable_delete_rows(app.history, sheet, first, count);
    } else {
        selected_cols(sheet, &first, &count);
        rc = insert ? undoable_insert_columns(app.history, sheet, first, count)
                    : undoable_delete_columns(app.history, sheet, first, count);
    }
    if (refused(rc)) {
        return;
    }
    if (!rows) {
        // Column positions are recomputed from the widths.
        show_current_sheet();
    }
    book_changed(1, 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Names

std::string sheet_new_name(const Book *book) {
    // The search starts at 1 each time, so gaps are filled first: with "Sheet 1" and "Sheet 3"
    // present the result is "Sheet 2". A null book has no taken names and gives "Sheet 1".
    for (int i = 1; i <= SHEET_NAME_COUNTER_MAX; i++) {
        std::string name = "Sheet " + std::to_string(i);
        if (!name_taken(book, name)) {
            return name;
        }
    }
    return std::string();
}

std::string sheet_duplicate_name(const Book *book, const char *name) {
    std::string base = name != nullptr ? name : "";
    long counter = 2;
    size_t len = base.size();
    size_t open = base.rfind('(');
    // Tests for a trailing " (...)" with something between the parentheses. For "Data (3)" the
    // length is 8 and open is 5, so one character, "3", is cut out below. The test open != 0 must
    // come before base[open - 1] is read, and the last test turns away "Data ()", so digits is
    // never empty.
    if (len > 3 && base[len - 1] == ')' && open != std::string::npos && open != 0 &&
        base[open - 1] == ' ' && open + 1 < len - 1) {
        std::string digits = base.substr(open + 1, len - 2 - open);
        bool whole = std::all_of(digits.begin(), digits.end(),
                                 [](char c) { return isdigit(static_cast<unsigned char>(c)); });
        // Long digit runs only need to be known as beyond the counter's range.
        long n = whole ? (digits.size() > 6 ? SHEET_NAME_COUNTER_MAX + 1L : std::stol(digits)) : 0;
        // A number below 2 stays part of the name, so "Data (1)" is duplicated as "Data (1) (2)".
        // "Data (3)" continues from 3; as that name is in use by the source sheet, the copy
        // becomes "Data (4)" if it is free.
        if (whole && n >= 2) {
            // Cuts at the space before the parenthesis: with open = 5, "Data (3)" shrinks to the
            // four characters "Data".
            base.resize(open - 1);
            counter = n;
        }
    }
    // A counter that starts beyond the limit skips the loop, so "Data (10000)" gives an empty
    // result.
    for (; counter <= SHEET_NAME_COUNTER_MAX; counter++) {
        std::string candidate = base + " (" + std::to_string(counter) + ")";
        if (!name_taken(book, candidate)) {
            return candidate;
        }
    }
    return std::string();
}

void switch_to_book_type() {
    // The resulting types 12 and 14 lie outside this range, so further calls change nothing: type
    // 3 becomes 12 with the first added sheet and stays 12, and a file name given later is kept.
    if (app.file_type >= 1 && app.file_type <= 10) {
        app.file_type = app.file_type <= 6 ? 12 : 14;
        app.file_name[0] = '\0';
        update_window_title();
    }
}

// ---------------------------------------------------------------------------
// Sheet menu

void menu_sheet_new(GtkWidget *, gpointer, guint) {
    Book *book = app_book();
    if (app_sheet() == nullptr || book == nullptr) {
        return;
    }
    // The name is settled before the sheet is created, so running out of names leaves nothing to
    // free.
    std::string name = sheet_new_name(book);
    if (name.empty()) {
        return;
    }
    Sheet *sheet = sheet_new();
    if (sheet == nullptr) {
        vorn_alert("Error", "Unable to create a new sheet.", "OK", nullptr, nullptr, app.window);
        return;
    }
    add_and_show(book, sheet, name, 1);
}

void menu_sheet_duplicate(GtkWidget *, gpointer, guint) {
    Sheet *current = app_sheet();
    Book *book = app_book();
    if (current == nullptr || book == nullptr || sheet_name(current) == nullptr) {
        return;
    }
    Sheet *copy = sheet_duplicate(current);
    if (copy == nullptr) {
        return;
    }
    // The copy's charts are charts of their own, with windows of their own.
    chart_list_renumber(copy->charts);
    // The copy exists by now and is in no book yet, so failing to find a name has to free it here.
    std::string name = sheet_duplicate_name(book, sheet_name(current));
    if (name.empty()) {
        vorn_alert("Error", "Unable to duplicate the current sheet.", "OK", nullptr, nullptr,
                   app.window);
        sheet_free(copy);
        return;
    }
    add_and_show(book, copy, name, 0);
}

void menu_sheet_rename(GtkWidget *, gpointer, guint) {
    Sheet *sheet = app_sheet();
    // Renaming is limited to types 11 to 14. Types 1 to 10 are the single-sheet ones that
    // switch_to_book_type converts once a second sheet is added.
    if (sheet == nullptr || sheet_lock_check(sheet) || app.file_type < 11 || app.file_type > 14) {
        return;
    }
    GtkWidget *entry = gtk_entry_new();
    const char *name = sheet_name(sheet);
    gtk_entry_set_text(GTK_ENTRY(entry), name != nullptr ? name : "");
    SmallDialog d = small_dialog_new("Rename Sheet", entry, G_CALLBACK(on_rename_ok));
    g_object_set_data(G_OBJECT(d.window), "tbx.dialog_value", entry);
    gtk_widget_grab_focus(entry);
}

void menu_sheet_delete(GtkWidget *, gpointer, guint) {
    Sheet *sheet = app_sheet();
    if (sheet == nullptr || sheet_name(sheet) == nullptr) {
        return;
    }
    int p = bmenu_get_selected(app.sheet_selector);
    // The name is copied so that the deletion does not work from a string held by the sheet it
    // removes.
    std::string name = sheet_name(sheet);
    int rc = undoable_delete_sheet(app.history, name.c_str());
    if (refused(rc)) {
        // Nothing was deleted, so the entry that was selected before is selected again.
        select_sheet_entry(p);
        return;
    }
    rebuild_sheet_selector();
    // Moves to the entry before the deleted one: deleting entry 2 selects entry 1, and deleting
    // entry 0 selects the new entry 0.
    select_sheet_entry(std::max(p - 1, 0));
    book_changed(1, 1);
}

void menu_sheet_previous(GtkWidget *, gpointer, guint) {
    if (app_sheet() != nullptr) {
        // On the first entry this passes -1, which select_sheet_entry ignores, so there is no wrap
        // to the end.
        select_sheet_entry(bmenu_get_selected(app.sheet_selector) - 1);
    }
}

void menu_sheet_next(GtkWidget *, gpointer, guint) {
    int p = bmenu_get_selected(app.sheet_selector);
    // A negative position has to be stopped here, because -1 + 1 would select entry 0.
    if (app_sheet() != nullptr && p >= 0) {
        select_sheet_entry(p + 1);
    }
}

void menu_freeze_panes(GtkWidget *, gpointer, guint) {
    Sheet *sheet = app_sheet();
    SheetView *view = sheet_view_get(app.view);
    if (sheet == nullptr || view == nullptr) {
        return;
    }
    SheetPrefs &p = sheet->prefs;
    // One command both freezes and releases: a nonzero start on either axis means that panes are
    // frozen now.
    if (p.split_r1 != 0 || p.split_c1 != 0) {
        // p refers to the live prefs, so the old starts are saved before the split is cleared.
        // They become the scroll positions below; a 0 means that axis was not frozen, and its
        // scrolling is left alone.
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
        // Freezes from start_row to the row above the cursor: start_row 1 and cursor row 5 give 1
        // to 4. If the cursor lies above start_row, say 5 against 10, the maximum keeps the range
        // valid as the single row 10. In row 1 there is nothing above, so both ends stay 0.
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
    int locked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? 1 : 0;
    // The check state also follows the sheet shown, which runs this with the same value.
    if (sheet->prefs.locked == locked) {
        update_cell_text_entry();
        return;
    }
    sheet->prefs.locked = locked;
    // Book files keep the lock, so changing it is a change of the book.
    book_changed(0, 1);
}

// ---------------------------------------------------------------------------
// Row and Column menus

void menu_row_insert(GtkWidget *, gpointer, guint) {
    change_lines(true, true);
}

void menu_row_delete(GtkWidget *, gpointer, guint) {
    change_lines(true, false);
}

void menu_column_insert(GtkWidget *, gpointer, guint) {
    change_lines(false, true);
}

void menu_column_delete(GtkWidget *, gpointer, guint) {
    change_lines(false, false);
}

void menu_column_width(GtkWidget *, gpointer, guint) {
    Sheet *sheet = app_sheet();
    if (sheet == nullptr || sheet_lock_check(sheet)) {
        return;
    }
    // The width is read from the cell in row 0 of the column. A column without such a cell starts
    // the dialog at 0.
    const Cell *cell = sheet_get_cell(sheet, 0, sheet->prefs.cursor_c1);
    GtkWidget *spin = vorn_spin_new(cell != nullptr ? cell_prefs(cell)->width : 0, 0, 100);
    SmallDialog d = small_dialog_new("Set Column Width", spin, G_CALLBACK(on_width_ok));
    g_object_set_data(G_OBJECT(d.window), "tbx.dialog_value", spin);
    gtk_widget_grab_focus(spin);
}
