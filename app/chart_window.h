// Chart windows and the chart dialog: each chart of the open book can be shown in a window
// of its own that redraws from the sheet whenever the book changes; Sheet > Chart ... makes
// a new chart from the selection.
#pragma once

#include <gtk/gtk.h>

// What the chart dialog asks for.
struct ChartOptions {
    int kind;    // CHART_KIND_*
    int by_rows; // series in rows
    int headers; // first row/column as names
    int legend;
    const char *title; // none or empty for no title
    const char *x_title;
    const char *y_title;
};

// Makes a chart of the current sheet's selection with these options, adds it to the sheet,
// marks the book changed and opens its window. Returns the chart's id, or 0 when there is
// no sheet, the selection is a single cell (after saying so) or memory runs out.
int chart_make_from_selection(const ChartOptions &options);
// Gives the chart with this id these options (kind, direction, titles ...) as one undoable
// step and redraws. 0; 1 when there is no such chart or the change failed.
int chart_change_options(int id, const ChartOptions &options);
// The chart dialog for changing the options of the chart with this id (its window's
// Options ... button); nothing while a chart dialog is open.
void chart_options_open(int id);
// Opens (or raises) the window of the chart with this id. The window, or none.
GtkWidget *chart_window_open(int id);
// The open window of the chart with this id, or none.
GtkWidget *chart_window_find(int id);
// Redraws every chart window; windows whose chart is gone are closed. book_changed calls it.
void chart_windows_refresh();
// Closes every chart window, then opens one for each chart of the open book (after a load
// or a new book).
void chart_windows_book_replaced();
