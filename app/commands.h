// Menu command handlers, grouped by the module that holds them. All share the
// menu table's convention (menu item, callback data, action).
#pragma once

#include <gtk/gtk.h>

// File menu (file_commands.cpp).
void menu_file_new(GtkWidget *item, gpointer data, guint action);
void menu_file_open(GtkWidget *item, gpointer data, guint action);
void menu_file_save(GtkWidget *item, gpointer data, guint action);
void menu_file_save_as(GtkWidget *item, gpointer data, guint action);
void menu_file_recent(GtkWidget *item, gpointer data, guint action); // action 1-20
void menu_file_quit(GtkWidget *item, gpointer data, guint action);
void menu_sheet_import(GtkWidget *item, gpointer data, guint action);
void menu_sheet_export(GtkWidget *item, gpointer data, guint action);

// Printing (print_commands.cpp).
void menu_file_page_setup(GtkWidget *item, gpointer data, guint action);
void menu_file_print(GtkWidget *item, gpointer data, guint action);

// Editing (editing.cpp).
void menu_undo(GtkWidget *item, gpointer data, guint action);
// Replays one step of the history, as undo does, then rebuilds the sheet selector, shows the
// current sheet and goes through book_changed, so a replayed step marks the book changed like an
// edit. When the history answers -1, the display and the changed mark stay as they were.
void menu_redo(GtkWidget *item, gpointer data, guint action);
// Selects from r1c1 to the last row and column recorded in the view, which makes r1c1 the active
// cell. Each end is raised to at least 1, so a view that records 0 rows and 0 columns still gets
// the valid selection r1c1.
void menu_select_all(GtkWidget *item, gpointer data, guint action);
// Recalculates the whole book whatever auto_recalc says, so it also serves books with automatic
// recalculation off. The refresh that follows skips its own recalculation but still marks the book
// changed, even if no value came out different.
void menu_recalc_book(GtkWidget *item, gpointer data, guint action);
// Works like menu_recalc_book but starts the recalculation from the current sheet alone. Without a
// current sheet the recalculation is skipped, while the refresh and the changed mark still happen.
void menu_recalc(GtkWidget *item, gpointer data, guint action);
// Puts the focus in the cell text entry and keeps the text there, whereas typing a character in
// the sheet replaces it. For a locked cell the focus stays put and the status label gives the
// reason.
void menu_edit_cell(GtkWidget *item, gpointer data, guint action);

// Clipboard (clipboard.cpp).
void menu_cut(GtkWidget *item, gpointer data, guint action);
void menu_copy(GtkWidget *item, gpointer data, guint action);
void menu_copy_values(GtkWidget *item, gpointer data, guint action);
void menu_paste(GtkWidget *item, gpointer data, guint action);
void menu_paste_content(GtkWidget *item, gpointer data, guint action);
void menu_paste_prefs(GtkWidget *item, gpointer data, guint action);
void menu_clear(GtkWidget *item, gpointer data, guint action);
void menu_clear_content(GtkWidget *item, gpointer data, guint action);
void menu_clear_prefs(GtkWidget *item, gpointer data, guint action);
void menu_row_insert_paste(GtkWidget *item, gpointer data, guint action);
void menu_column_insert_paste(GtkWidget *item, gpointer data, guint action);

// Sheet, row and column commands (sheet_commands.cpp).
void menu_sheet_new(GtkWidget *item, gpointer data, guint action);
void menu_sheet_duplicate(GtkWidget *item, gpointer data, guint action);
void menu_sheet_rename(GtkWidget *item, gpointer data, guint action);
void menu_sheet_delete(GtkWidget *item, gpointer data, guint action);
void menu_freeze_panes(GtkWidget *item, gpointer data, guint action);
void menu_sheet_locked(GtkWidget *item, gpointer data, guint action);
void menu_sheet_previous(GtkWidget *item, gpointer data, guint action);
void menu_sheet_next(GtkWidget *item, gpointer data, guint action);
void menu_row_insert(GtkWidget *item, gpointer data, guint action);
void menu_row_delete(GtkWidget *item, gpointer data, guint action);
void menu_column_insert(GtkWidget *item, gpointer data, guint action);
void menu_column_delete(GtkWidget *item, gpointer data, guint action);
void menu_sort(GtkWidget *item, gpointer data, guint action); // 0 rows, 1 columns
void menu_column_width(GtkWidget *item, gpointer data, guint action);

// Charts (chart_window.cpp): Sheet > Chart ... and Sheet > Show Charts.
void menu_chart(GtkWidget *item, gpointer data, guint action);
void menu_show_charts(GtkWidget *item, gpointer data, guint action);

// Find pane (find_pane.cpp).
void menu_find(GtkWidget *item, gpointer data, guint action);

// Preference and colour dialogs (pref_dialogs.cpp).
void menu_full_screen(GtkWidget *item, gpointer data, guint action);
void menu_cell_prefs(GtkWidget *item, gpointer data, guint action);
void menu_book_prefs(GtkWidget *item, gpointer data, guint action);
void menu_program_prefs(GtkWidget *item, gpointer data, guint action);
void menu_bold(GtkWidget *item, gpointer data, guint action);
void menu_colour(GtkWidget *item, gpointer data, guint action); // 0 background, 1 foreground
