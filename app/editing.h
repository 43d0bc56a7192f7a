// Editing and navigation around the sheet: keys, mouse, the two entries, the
// status label aggregate, and the refresh operations every command calls.
#pragma once

#include <cstddef>

// Moves the selection through the sheet view; when it changed, refreshes both entries
// and the status label. Results as sheet_view_set_cursor / sheet_view_set_selection.
int set_cursor(int row, int col, int scroll, int force);
int set_selection(int r1, int c1, int r2, int c2, int scroll, int force);
// Keyboard focus to the sheet view.
void focus_sheet();
// Hands the current sheet to the sheet view again.
void show_current_sheet();
// The book-changed notification: recalculates as the book asks (unless no_recalc), marks
// the book changed, redraws and refreshes title, menus, entries and status label; with
// refresh_extent also the view's extent and scrollbars.
void book_changed(int refresh_extent, int no_recalc);
// Two recalculation passes (forwards, then backwards) of the current sheet / the book.
void recalc_sheet();
void recalc_book();

void update_cell_ref_entry();
void update_cell_text_entry();
void update_aggregate_label();
void update_window_title();
void rebuild_sheet_selector();

// Connects the handlers of the entries, the view's panes and the selectors.
void editing_connect();
// Chooses the status label's aggregate (0-7) and refreshes the label.
void set_aggregate(int index);
// Shows text in the status label until the next refresh of the aggregate.
void show_status_message(const char *text);

// The cell reference entry's text for a selection: "r%uc%u" for one cell, else
// "r%uc%u : r%uc%u" from the smaller to the larger corner.
void format_selection_ref(char *buffer, size_t size, int r1, int c1, int r2, int c2);
// The window title for a file name (file-system encoding converted by the caller;
// empty = untitled), file type and changed flag, cut to size - 1 bytes.
void format_window_title(char *buffer, size_t size, const char *utf8_name, int type, int changed);
// The reference inserted by clicking (row, col) while the active cell is (r1, c1):
// relative parts unless absolute_row / absolute_col; a ":" first for a range end.
void format_click_ref(char *buffer, size_t size, int row, int col, int r1, int c1, int absolute_row,
                      int absolute_col, int range_end);
