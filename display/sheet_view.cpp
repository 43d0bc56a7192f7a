/*
 * Builds a spreadsheet view from a 5 x 5 GTK table of sixteen drawing areas plus two scrollbars,
 * and keeps the sheet's stored scroll, split and cursor positions in step with them. The state
 * hangs on the table widget under a data key, and the public calls that take a widget look it up
 * there. Changes to sheet, split or selection recompute the scrollbar ranges; a changed adjustment
 * value comes back through scroll_changed, which stores the new start row or column and queues
 * redraws. Expose events then map the area to its first row and column and let the renderer paint
 * it.
 */
#include "display/sheet_view.h"

#include "display/font.h"
#include "engine/sheet.h"
#include "widgets/vorn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// Set on the table in sheet_view_new, read by sheet_view_get and cleared in view_destroyed, so a
// lookup on any other widget gives null.
const char *const VIEW_DATA_KEY = "tbx.tbxview_data";

// Table cell (row, column) of each area.
const guint AREA_PLACE[SHEET_VIEW_AREAS][2] = {
    {1, 1}, {1, 3}, {3, 1}, {3, 3}, {0, 0}, {0, 1}, {0, 3}, {1, 0},
    {3, 0}, {0, 2}, {2, 0}, {1, 2}, {3, 2}, {2, 1}, {2, 3}, {2, 2},
};

// ---------------------------------------------------------------------------
// Hand-off to GDK: the renderer composes every pixel; this file only puts finished
// buffers on the areas' windows.

// Where a rendered block goes: the area's window, clipped to the exposed rectangle.
struct ExposeTarget {
    GtkWidget *area;
    GdkRectangle clip;
};

// The cast is needed because GDK's parameter is not const; GDK only reads the pixels.
void draw_rgb(GtkWidget *area, int x, int y, int w, int h, const unsigned char *rgb,
              int rowstride) {
    gdk_draw_rgb_image(area->window, area->style->black_gc, x, y, w, h, GDK_RGB_DITHER_NONE,
                       const_cast<guchar *>(rgb), rowstride);
}

// Intersects the block with the exposed rectangle and draws just the overlap. data must point to
// an ExposeTarget that outlives the call.
void output_block(void *data, int x, int y, int width, int height, const unsigned char *rgb) {
    const ExposeTarget *t = static_cast<const ExposeTarget *>(data);
    int x0 = std::max(x, t->clip.x);
    int y0 = std::max(y, t->clip.y);
    int x1 = std::min(x + width, t->clip.x + t->clip.width);
    int y1 = std::min(y + height, t->clip.y + t->clip.height);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    // The stride remains that of the whole block even when fewer pixels are drawn. With width 100,
    // a block at y = 40 and a clip starting at y = 45, the first pointer skips 5 rows of 300
    // bytes, then 3 bytes for each column cut off at the left.
    const int stride = 3 * width;
    const unsigned char *first = rgb + static_cast<size_t>(y0 - y) * static_cast<size_t>(stride) +
                                 static_cast<size_t>(x0 - x) * 3;
    draw_rgb(t->area, x0, y0, x1 - x0, y1 - y0, first, stride);
}

// One pixel row drawn with row stride 0 covers the whole rectangle.
void fill_area(GtkWidget *area, int x, int y, int w, int h, int r, int g, int b) {
    // w must be positive; expose_area has already turned away empty rectangles. With stride 0, GDK
    // reads this same row again for each line, so memory grows with the width and not with the
    // height.
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    for (size_t i = 0; i < row.size(); i += 3) {
        row[i] = static_cast<unsigned char>(r);
        row[i + 1] = static_cast<unsigned char>(g);
        row[i + 2] = static_cast<unsigned char>(b);
    }
    draw_rgb(area, x, y, w, h, row.data(), 0);
}

// The order of the tests matters: missing sheet or font first, then the corner, then the divider
// lines from 9 up, so that the renderer is reached just for cells and headers. Returning TRUE ends
// the handling of the event.
gboolean expose_area(GtkWidget *widget, GdkEventExpose *event, gpointer data) {
    SheetView *view = static_cast<SheetView *>(data);
    int n = sheet_view_area_index(view, widget);
    const GdkRectangle &r = event->area;
    if (n < 0 || r.width <= 0 || r.height <= 0) {
        return TRUE;
    }
    const SheetGeometry *g = &view->geometry;
    // Without a sheet or a font the renderer would draw nothing, so every area, dividers and
    // corner included, gets a plain grey.
    if (g->sheet == nullptr || g->font == nullptr) {
        fill_area(widget, r.x, r.y, r.width, r.height, 182, 182, 182);
        return TRUE;
    }
    if (n == SHEET_VIEW_CORNER) {
        fill_area(widget, r.x, r.y, r.width, r.height, view->grey_shown, view->grey_shown,
                  view->grey_shown);
        return TRUE;
    }
    if (n >= 9) {
        fill_area(widget, r.x, r.y, r.width, r.height, 0, 0, 0);
        return TRUE;
    }
    // target lives on this stack frame, so the renderer has to deliver its blocks before the draw
    // call returns.
    ExposeTarget target{widget, r};
    RenderArea area{output_block, &target};
    int row = 1;
    int col = 1;
    sheet_view_area_origin(view, n, &row, &col);
    // A drawing that runs out of memory leaves the area unpainted for this expose.
    if (n <= 3) {
        draw_cells(&area, row, col, g, r.x, r.y, r.width, r.height);
    } else if (n == 5 || n == 6) {
        draw_column_header(&area, col, g, r.x, r.y, r.width, r.height);
    } else {
        draw_row_header(&area, row, g, r.x, r.y, r.width, r.height);
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Scrolling and sizes

void redraw_area(SheetView *view, int n) {
    gtk_widget_queue_draw(view->area[n]);
}

// Sizes the row headers to the largest row number in reach. After update_range the sum read here
// is c + 40: c = 970 gives 1010, four digits, so 6 column units; up to three digits the minimum of
// 5 units applies. Call it after the vertical range or the column unit has changed.
void update_row_header_width(SheetView *view) {
    SheetGeometry *g = &view->geometry;
    if (view->vadj == nullptr || view->hadj == nullptr || g->font == nullptr) {
        return;
    }
    long long n = static_cast<long long>(view->vadj->upper + view->vadj->page_size);
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        digits++;
    }
    g->row_header_width = g->column_unit * std::max(5, digits + 2);
    gtk_widget_set_size_request(view->area[7], g->row_header_width, g->font->height);
    gtk_widget_set_size_request(view->area[8], g->row_header_width, g->font->height);
}

// Sets the range to run from the first row or column after the split to c, the furthest of cursor
// and content. The extra 20 on upper equals page_size, so a scrollbar, which stops at upper -
// page_size, ends exactly at c: no split, cursor 5 and last 100 give lower 1, upper 120 and a
// final position of 100.
void update_range(GtkAdjustment *adj, int split_end, int a, int b, int last) {
    int lower = split_end + 1;
    int c = std::max(std::max(a, b), std::max(last, lower));
    adj->lower = lower;
    adj->upper = static_cast<double>(c) + 20;
    adj->page_size = 20;
    gtk_adjustment_changed(adj);
    // An old value outside the new range is pulled back to its nearer end. That emits
    // "value-changed", so scroll_changed also corrects the sheet's start position unless its
    // handler is blocked.
    if (adj->value > c) {
        gtk_adjustment_set_value(adj, c);
    } else if (adj->value < lower) {
        gtk_adjustment_set_value(adj, lower);
    }
}

// Without a sheet the old ranges stay. The header width comes last because it is derived from the
// vertical adjustment just updated.
void update_scrollbars(SheetView *view) {
    const Sheet *sheet = view->geometry.sheet;
    if (sheet != nullptr) {
        const SheetPrefs &p = sheet->prefs;
        update_range(view->vadj, p.split_r2, p.cursor_r1, p.cursor_r2, view->last_row);
        update_range(view->hadj, p.split_c2, p.cursor_c1, p.cursor_c2, view->last_col);
    }
    update_row_header_width(view);
}

// Serves both adjustments and tells them apart by pointer. The value is rounded to the nearest
// whole row or column, and fractional moves that round to the current start cause no redraw. The
// areas queued are those whose origin follows that axis in sheet_view_area_origin; frozen ones
// keep their picture.
void scroll_changed(GtkAdjustment *adj, gpointer data) {
    SheetView *view = static_cast<SheetView *>(data);
    Sheet *sheet = view->geometry.sheet;
    if (sheet == nullptr) {
        return;
    }
    int value = static_cast<int>(adj->value + 0.5);
    if (adj == view->vadj) {
        if (value != sheet->prefs.start_row) {
            sheet->prefs.start_row = value;
            redraw_area(view, 8);
            redraw_area(view, 2);
            redraw_area(view, 3);
        }
    } else if (value != sheet->prefs.start_col) {
        sheet->prefs.start_col = value;
        redraw_area(view, 6);
        redraw_area(view, 1);
        redraw_area(view, 3);
    }
}

// Clears the key before freeing, so later lookups on the table find null and not a dangling
// pointer. The two unrefs balance the g_object_ref_sink calls in sheet_view_new; sheet and font
// are borrowed and left alone.
void view_destroyed(GtkWidget *table, gpointer data) {
    g_object_set_data(G_OBJECT(table), VIEW_DATA_KEY, nullptr);
    SheetView *view = static_cast<SheetView *>(data);
    g_object_unref(view->vadj);
    g_object_unref(view->hadj);
    g_free(view);
}

void set_shown(GtkWidget *widget, bool shown) {
    if (shown) {
        gtk_widget_show(widget);
    } else {
        gtk_widget_hide(widget);
    }
}

// Limits rows and columns alike to 1 ... SHEET_MAX_ROW, so 0 or a negative number becomes 1.
int clamp_coord(int v) {
    return v < 1 ? 1 : std::min(v, static_cast<int>(SHEET_MAX_ROW));
}

} // namespace

GtkWidget *sheet_view_new() {
    // Zeroed memory matters: sheet, font and adjustments start as null, which the drawing and
    // sizing code tests for.
    SheetView *view = static_cast<SheetView *>(g_malloc0(sizeof(SheetView)));
    view->grey_shown = SHEET_VIEW_GREY_LIGHT;
    view->grey_other = SHEET_VIEW_GREY_DARK;
    view->table = gtk_table_new(5, 5, FALSE);
    g_object_set_data(G_OBJECT(view->table), VIEW_DATA_KEY, view);
    for (int i = 0; i < SHEET_VIEW_AREAS; i++) {
        GtkWidget *area = gtk_drawing_area_new();
        view->area[i] = area;
        vorn_unbuffered(area);
        gtk_widget_show(area);
        g_signal_connect(area, "expose_event", G_CALLBACK(expose_area), view);
        gtk_widget_set_events(area, GDK_ALL_EVENTS_MASK);
        const guint row = AREA_PLACE[i][0];
        const guint col = AREA_PLACE[i][1];
        // Only the main pane expands, so spare window space goes to its table row and column while
        // the other tracks keep their requested sizes.
        GtkAttachOptions fill = i == SHEET_VIEW_MAIN_PANE
                                    ? static_cast<GtkAttachOptions>(GTK_EXPAND | GTK_FILL)
                                    : GTK_FILL;
        gtk_table_attach(GTK_TABLE(view->table), area, col, col + 1, row, row + 1, fill, fill, 0,
                         0);
    }
    // Table column 2 and table row 2 hold the split lines: these areas make the column one pixel
    // wide, the next group makes the row one pixel high, and area 15 is their crossing.
    for (int i : {9, 11, 12}) {
        gtk_widget_set_size_request(view->area[i], 1, -1);
    }
    for (int i : {10, 13, 14}) {
        gtk_widget_set_size_request(view->area[i], -1, 1);
    }
    gtk_widget_set_size_request(view->area[15], 1, 1);
    // Drawing areas cannot take focus by default; sheet_view_grab_focus relies on this flag.
    GTK_WIDGET_SET_FLAGS(view->area[SHEET_VIEW_CORNER], GTK_CAN_FOCUS);

    view->vadj = GTK_ADJUSTMENT(gtk_adjustment_new(1, 1, 2, 1, 1, 1));
    view->hadj = GTK_ADJUSTMENT(gtk_adjustment_new(1, 1, 2, 1, 1, 1));
    // Turns the floating references into ones the view owns, so the adjustments stay valid until
    // view_destroyed releases them.
    g_object_ref_sink(view->vadj);
    g_object_ref_sink(view->hadj);
    // The handler ids are kept so that sheet_view_set_sheet can block the callbacks while it swaps
    // sheets.
    view->vadj_handler =
        g_signal_connect(view->vadj, "value-changed", G_CALLBACK(scroll_changed), view);
    view->hadj_handler =
        g_signal_connect(view->hadj, "value-changed", G_CALLBACK(scroll_changed), view);
    GtkWidget *vbar = gtk_vscrollbar_new(view->vadj);
    GtkWidget *hbar = gtk_hscrollbar_new(view->hadj);
    gtk_table_attach(GTK_TABLE(view->table), vbar, 4, 5, 3, 4, GTK_FILL, GTK_FILL, 0, 0);
    gtk_table_attach(GTK_TABLE(view->table), hbar, 3, 4, 4, 5, GTK_FILL, GTK_FILL, 0, 0);
    gtk_widget_show(vbar);
    gtk_widget_show(hbar);
    g_signal_connect(view->table, "destroy", G_CALLBACK(view_destroyed), view);
    gtk_widget_show(view->table);
    // Starts with no split, which hides the frozen panes and the lines. It finds the view through
    // the data key, so the key has to be set by now.
    sheet_view_set_split(view->table, 0, 0, 0, 0);
    return view->table;
}

SheetView *sheet_view_get(GtkWidget *widget) {
    if (widget == nullptr || !G_IS_OBJECT(widget)) {
        return nullptr;
    }
    return static_cast<SheetView *>(g_object_get_data(G_OBJECT(widget), VIEW_DATA_KEY));
}

// Stores the borrowed font and derives the column unit from it. A null font leaves the sizes as
// they were, and the areas are then painted grey.
void sheet_view_set_font(GtkWidget *widget, TextFont *font) {
    SheetView *view = sheet_view_get(widget);
    if (view == nullptr) {
        return;
    }
    SheetGeometry *g = &view->geometry;
    g->font = font;
    if (font != nullptr) {
        gtk_widget_set_size_request(view->area[5], -1, font->height);
        gtk_widget_set_size_request(view->area[6], -1, font->height);
        // Fallback unit, kept if the sample text cannot be laid out or measured.
        g->column_unit = font->height;
        TextLayoutPtr layout(text_layout_new(font, "01234567890", TEXT_TYPE_GREY));
        if (layout && text_measure(layout.get()) == FONT_STATUS_OK) {
            // Average width of the 11 sample digits, rounded to nearest: 82 pixels give 87 / 11 =
            // 7, 83 give 88 / 11 = 8.
            g->column_unit = (layout->width + 5) / 11;
        }
        update_row_header_width(view);
    }
    sheet_view_redraw(widget);
}

void sheet_view_set_sheet(GtkWidget *widget, Sheet *sheet) {
    SheetView *view = sheet_view_get(widget);
    if (view == nullptr) {
        return;
    }
    if (sheet != nullptr) {
        sheet->prefs.start_row = std::max(1, sheet->prefs.start_row);
        sheet->prefs.start_col = std::max(1, sheet->prefs.start_col);
    }
    view->geometry.sheet = sheet;
    // Fitting the ranges to the new sheet may move the previous sheet's scroll value. With the
    // handlers live, scroll_changed would write that value over the start position stored in the
    // new sheet.
    g_signal_handler_block(view->vadj, view->vadj_handler);
    g_signal_handler_block(view->hadj, view->hadj_handler);
    sheet_view_refresh_extent(view);
    g_signal_handler_unblock(view->vadj, view->vadj_handler);
    g_signal_handler_unblock(view->hadj, view->hadj_handler);
    if (sheet != nullptr) {
        SheetPrefs &p = sheet->prefs;
        sheet_view_set_split(widget, p.split_r1, p.split_r2, p.split_c1, p.split_c2);
        // Scrolling starts after the frozen rows and columns, so a stored start inside the split
        // is moved just past it before it goes to the adjustments.
        p.start_row = std::max(p.start_row, p.split_r2 + 1);
        p.start_col = std::max(p.start_col, p.split_c2 + 1);
        int start_row = p.start_row;
        int start_col = p.start_col;
        gtk_adjustment_set_value(view->vadj, start_row);
        gtk_adjustment_set_value(view->hadj, start_col);
        // Forced, since the cursor is passed back unchanged and would otherwise be rejected as no
        // change; scroll is 0 so that the restored scroll position is not moved to show the
        // cursor.
        sheet_view_set_selection(widget, p.cursor_r1, p.cursor_c1, p.cursor_r2, p.cursor_c2, 0, 1);
    }
    sheet_view_redraw(widget);
}

// Freezes rows r1 ... r2 and columns c1 ... c2; a first value of 0 means no split on that axis.
// Returns 1 and changes nothing for a reversed range or a widget without a view.
int sheet_view_set_split(GtkWidget *widget, int r1, int r2, int c1, int c2) {
    SheetView *view = sheet_view_get(widget);
    if (view == nullptr || r2 < r1 || c2 < c1) {
        return 1;
    }
    bool rows = r1 != 0;
    bool cols = c1 != 0;
    set_shown(view->area[0], rows && cols);
    if (rows || cols) {
        if (cols) {
            // The line area 13 shares its table column with the frozen panes, so its width request
            // sizes them all. Columns 1 to 2 ask for the offset of column 3, the sum of both
            // widths.
            int w = column_x_offset(c1, &view->geometry, c2 + 1);
            gtk_widget_set_size_request(view->area[13], w, 1);
        }
        set_shown(view->area[13], cols);
        if (rows) {
            // Area 11 does the same for the height of the frozen rows: rows 1 to 3 at 15 pixels
            // request 45. The product is taken in long long so that a large split cannot overflow
            // before the cap.
            long long h = static_cast<long long>(r2 - r1 + 1) * render_line_height(&view->geometry);
            gtk_widget_set_size_request(view->area[11], 1,
                                        static_cast<int>(std::min<long long>(h, 30000)));
        }
        set_shown(view->area[11], rows);
        for (int i : {9, 10, 12, 14, 15}) {
            gtk_widget_show(view->area[i]);
        }
    } else {
        for (int i = 9; i <= 15; i++) {
            gtk_widget_hide(view->area[i]);
        }
    }
    set_shown(view->area[2], cols);
    set_shown(view->area[5], cols);
    set_shown(view->area[1], rows);
    set_shown(view->area[7], rows);
    Sheet *sheet = view->geometry.sheet;
    // The split must be stored before update_scrollbars, which takes the lower ends of the ranges
    // from these fields. Without a sheet just the layout changes.
    if (sheet != nullptr) {
        sheet->prefs.split_r1 = r1;
        sheet->prefs.split_r2 = r2;
        sheet->prefs.split_c1 = c1;
        sheet->prefs.split_c2 = c2;
    }
    update_scrollbars(view);
    return 0;
}

int sheet_view_set_cursor(GtkWidget *widget, int row, int col, int scroll, int force) {
    return sheet_view_set_selection(widget, row, col, row, col, scroll, force);
}

// Clamps and stores the two corners as given, without sorting them; update_range takes the larger,
// so either order works. Returns 1 without a sheet, and also when nothing changed and force is 0.
int sheet_view_set_selection(GtkWidget *widget, int r1, int c1, int r2, int c2, int scroll,
                             int force) {
    SheetView *view = sheet_view_get(widget);
    if (view == nullptr || view->geometry.sheet == nullptr) {
        return 1;
    }
    SheetPrefs &p = view->geometry.sheet->prefs;
    r1 = clamp_coord(r1);
    c1 = clamp_coord(c1);
    r2 = clamp_coord(r2);
    c2 = clamp_coord(c2);
    if (!force && p.cursor_r1 == r1 && p.cursor_c1 == c1 && p.cursor_r2 == r2 &&
        p.cursor_c2 == c2) {
        return 1;
    }
    p.cursor_r1 = r1;
    p.cursor_c1 = c1;
    p.cursor_r2 = r2;
    p.cursor_c2 = c2;
    // Must precede the scrolling: it stretches the ranges to the new cursor, so a cell far beyond
    // the content is within the adjustment's limits when sheet_view_show_cell scrolls to it.
    update_scrollbars(view);
    if (scroll) {
        sheet_view_show_cell(view, r1, c1);
    }
    sheet_view_redraw(widget);
    return 0;
}

// Scrolls each axis as little as needed to bring the cell fully into the main pane. Rows up to
// split_r2 and columns up to split_c2 never scroll. The new start reaches the sheet through
// scroll_changed.
int sheet_view_show_cell(SheetView *view, int row, int col) {
    const Sheet *sheet = view != nullptr ? view->geometry.sheet : nullptr;
    if (sheet == nullptr || row < 1 || col < 1) {
        return 1;
    }
    const SheetGeometry *g = &view->geometry;
    const SheetPrefs &p = sheet->prefs;
    const GtkAllocation &pane = view->area[SHEET_VIEW_MAIN_PANE]->allocation;
    if (row > p.split_r2) {
        if (row < p.start_row) {
            // The pixel at pane.height is the first one below the pane, so a row is fully visible
            // only if the row found there comes after it.
            gtk_adjustment_set_value(view->vadj, row);
        } else if (row_at_y(p.start_row, g, pane.height) <= row) {
            int s = row - 1;
            // Walks back while the row still fits completely; s ends on the first start that
            // fails, so s + 1 is the smallest that works. With 20-pixel lines, a 100-pixel pane
            // and row 6, s = 2 finds row 7 and passes, s = 1 finds row 6 and stops, so the view
            // starts at row 2.
            while (s > p.split_r2 && s >= 1 && row_at_y(s, g, pane.height) > row) {
                s--;
            }
            gtk_adjustment_set_value(view->vadj, s + 1);
        }
    }
    if (col > p.split_c2) {
        if (col < p.start_col) {
            gtk_adjustment_set_value(view->hadj, col);
        } else if (column_at_x(p.start_col, g, pane.width) <= col) {
            int s = col - 1;
            // Same walk for columns, whose differing widths rule out a simple division.
            while (s > p.split_c2 && s >= 1 && column_at_x(s, g, pane.width) > col) {
                s--;
            }
            gtk_adjustment_set_value(view->hadj, s + 1);
        }
    }
    return 0;
}

void sheet_view_redraw(GtkWidget *widget) {
    SheetView *view = sheet_view_get(widget);
    if (view == nullptr) {
        return;
    }
    for (int i = 0; i < SHEET_VIEW_AREAS; i++) {
        redraw_area(view, i);
    }
}

void sheet_view_grab_focus(GtkWidget *widget) {
    SheetView *view = sheet_view_get(widget);
    if (view != nullptr) {
        gtk_widget_grab_focus(view->area[SHEET_VIEW_CORNER]);
    }
}

// Rereads the used extent of the sheet and refits the scrollbars; it queues no redraw itself.
// Zeroing first makes the extent empty when there is no sheet.
void sheet_view_refresh_extent(SheetView *view) {
    if (view == nullptr) {
        return;
    }
    view->last_row = 0;
    view->last_col = 0;
    if (view->geometry.sheet != nullptr) {
        sheet_extent(view->geometry.sheet, &view->last_row, &view->last_col);
    }
    update_scrollbars(view);
}

// Exchanges the two greys and repaints just the corner; a second call restores the first state.
void sheet_view_flip_copy_grey(SheetView *view) {
    if (view == nullptr) {
        return;
    }
    std::swap(view->grey_shown, view->grey_other);
    redraw_area(view, SHEET_VIEW_CORNER);
}

// Counts the lines that fit whole in the main pane: 110 pixels at 20 a line give 5. A pane lower
// than one line still gives 1, so paging by the result makes progress. view must not be null.
int sheet_view_rows_per_page(const SheetView *view) {
    const Sheet *sheet = view->geometry.sheet;
    int start = sheet != nullptr ? sheet->prefs.start_row : 1;
    int height = view->area[SHEET_VIEW_MAIN_PANE]->allocation.height;
    return std::max(1, row_at_y(start, &view->geometry, height) - start);
}

void sheet_view_area_origin(const SheetView *view, int area, int *row, int *col) {
    *row = 1;
    *col = 1;
    const Sheet *sheet = view->geometry.sheet;
    if (sheet == nullptr) {
        return;
    }
    const SheetPrefs &p = sheet->prefs;
    // Each area takes its row and column origin separately: area 1 has frozen rows but scrolling
    // columns, area 2 the reverse. Without a sheet both origins stay 1.
    bool frozen_rows = area == 0 || area == 1 || area == 7;
    bool frozen_cols = area == 0 || area == 2 || area == 5;
    *row = frozen_rows ? p.split_r1 : p.start_row;
    *col = frozen_cols ? p.split_c1 : p.start_col;
}

// x and y are relative to the given area. Negative ones give the area's first row or column, and
// the results are clamped to valid sheet coordinates.
void sheet_view_cell_at(const SheetView *view, int area, int x, int y, int *row, int *col) {
    int first_row = 1;
    int first_col = 1;
    sheet_view_area_origin(view, area, &first_row, &first_col);
    *row = clamp_coord(row_at_y(first_row, &view->geometry, y));
    *col = clamp_coord(column_at_x(first_col, &view->geometry, x));
}

// Linear search by pointer; -1 for a widget that is not one of the areas, which expose_area takes
// as nothing to paint.
int sheet_view_area_index(const SheetView *view, const GtkWidget *widget) {
    for (int i = 0; i < SHEET_VIEW_AREAS; i++) {
        if (view->area[i] == widget) {
            return i;
        }
    }
    return -1;
}
