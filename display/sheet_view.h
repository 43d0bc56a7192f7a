// The sheet view (tbxview): a 5 x 5 table of sixteen drawing areas and two
// scrollbars that shows one sheet with headers and an optional frozen block.
// It reads the sheet and writes only the view fields of its SheetPrefs
// (selection corners, frozen bounds, scroll position).
#pragma once

#include "display/render.h"

#include <gtk/gtk.h>

struct Sheet;
struct TextFont;

// Areas by number: 0-3 cell panes (0 frozen rows x frozen columns, 1 frozen rows x
// scrolling columns, 2 scrolling rows x frozen columns, 3 main pane), 4 corner and
// keyboard focus holder, 5-6 column headers, 7-8 row headers, 9-15 separators.
enum {
    SHEET_VIEW_AREAS = 16,
    SHEET_VIEW_MAIN_PANE = 3,
    SHEET_VIEW_CORNER = 4,
    SHEET_VIEW_GREY_LIGHT = 230,
    SHEET_VIEW_GREY_DARK = 150,
};

// The per-view record, object data "tbx.tbxview_data" of the table; freed with it.
struct SheetView {
    GtkWidget *table;
    GtkWidget *area[SHEET_VIEW_AREAS];
    GtkAdjustment *vadj; // first scrolling row
    GtkAdjustment *hadj; // first scrolling column
    int last_row;        // cached sheet extent
    int last_col;
    int grey_shown; // corner grey level; exchanged with grey_other on every copy
    int grey_other;
    SheetGeometry geometry;
    gulong vadj_handler;
    gulong hadj_handler;
};

// New view (the table widget, shown), with no sheet, no font and no split.
GtkWidget *sheet_view_new();
// The view record of a widget made by sheet_view_new, or none.
SheetView *sheet_view_get(GtkWidget *widget);
// Uses font (borrowed, may be none) for headers, rows and the column unit; redraws.
void sheet_view_set_font(GtkWidget *widget, TextFont *font);
// Shows sheet (borrowed) or, with none, plain grey; restores its scroll, split, selection.
void sheet_view_set_sheet(GtkWidget *widget, Sheet *sheet);
// Freezes rows r1..r2 and columns c1..c2 (r1 = 0 / c1 = 0: no split that way).
// 0; 1 when r2 < r1, c2 < c1 or the widget is no view.
int sheet_view_set_split(GtkWidget *widget, int r1, int r2, int c1, int c2);
// Moves the selection (clamped to 1 ... 1000000000); with scroll keeps corner 1 in
// view; without force an unchanged selection does nothing. 0 changed; 1 nothing done.
int sheet_view_set_cursor(GtkWidget *widget, int row, int col, int scroll, int force);
int sheet_view_set_selection(GtkWidget *widget, int r1, int c1, int r2, int c2, int scroll,
                             int force);
// Scrolls so that the cell is fully visible in the main pane. 0; 1 without a sheet or
// for row or col < 1.
int sheet_view_show_cell(SheetView *view, int row, int col);
// Queues a redraw of all sixteen areas.
void sheet_view_redraw(GtkWidget *widget);
// Gives the keyboard focus to the corner area.
void sheet_view_grab_focus(GtkWidget *widget);
// Re-reads the sheet's last used row and column and updates the scrollbars.
void sheet_view_refresh_extent(SheetView *view);
// Exchanges the corner's two grey levels and redraws the corner (one copy made).
void sheet_view_flip_copy_grey(SheetView *view);

// Number of whole rows the main pane holds below its first row, at least 1.
int sheet_view_rows_per_page(const SheetView *view);
// First row and first column a cell or header area starts with (areas 0-3, 5-8);
// 1 for a direction the area does not have.
void sheet_view_area_origin(const SheetView *view, int area, int *row, int *col);
// Row and column under the point (x, y) of an area (pixels; left of or above the area
// gives its first row or column). Rows and columns beyond 1000000000 are clamped.
void sheet_view_cell_at(const SheetView *view, int area, int x, int y, int *row, int *col);
// Number of the area that widget is, or -1.
int sheet_view_area_index(const SheetView *view, const GtkWidget *widget);
