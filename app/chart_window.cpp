/*
 * Shows charts of the open book in windows of their own and runs the dialog that makes a chart or
 * changes its options. Windows and callbacks carry a chart id and look the chart up through
 * find_chart each time, so none keeps a chart pointer that an edit or undo could leave stale.
 * Changes go through the undo history first and then book_changed, which leads to
 * chart_windows_refresh, where titles and drawings are renewed and windows without a chart are
 * closed. The shared list of open windows shrinks in the destroy handler, so loops that may
 * destroy windows walk a copy of it.
 */
#include "app/chart_window.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "app/editing.h"
#include "chart/chart_draw.h"
#include "engine/book.h"
#include "engine/chart.h"
#include "engine/sheet.h"
#include "engine/undo.h"
#include "widgets/vorn.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One open window and its drawing area. GTK owns both widgets; the entry just refers to them and
// is dropped in on_destroy.
struct ChartWindow {
    int id;
    GtkWidget *window;
    GtkWidget *area;
};

// The open chart windows; each entry leaves the list when its window is destroyed.
std::vector<ChartWindow> windows;

// The id looked for and the result. Both pointers are null or both are set, and they belong to the
// book, so they are for use at once and not for keeping.
struct Found {
    int id;
    Chart *chart = nullptr;
    Sheet *sheet = nullptr;
};

// The nonzero return has to end the walk over the sheets: a visit to a further sheet would
// overwrite f.chart with null.
int find_visit(Sheet *sheet, const char *, void *user_data) {
    Found &f = *static_cast<Found *>(user_data);
    f.chart = sheet_find_chart(sheet, f.id);
    if (f.chart == nullptr) {
        return 0;
    }
    f.sheet = sheet;
    return 1;
}

// The chart with this id in the open book and the sheet holding it.
Found find_chart(int id) {
    Found f;
    f.id = id;
    Book *book = app_book();
    if (book != nullptr) {
        book_for_each_sheet(book, find_visit, &f);
    }
    return f;
}

// The pointer leads into the vector, so it is valid just until a window is added or removed.
ChartWindow *entry_for(int id) {
    for (ChartWindow &w : windows) {
        if (w.id == id) {
            return &w;
        }
    }
    return nullptr;
}

// The title falls back in steps: the chart's own title, else the text of its cell range, else "(no
// cells)". A chart titled Sales on a sheet named 2nd reads "Chart: Sales - 2nd".
void set_title(GtkWidget *window, const Chart *chart, const Sheet *sheet) {
    char range[64];
    chart_range_text(chart, range, sizeof range);
    const char *name = sheet_name(sheet);
    std::string title = "Chart: ";
    title += chart->title != nullptr ? chart->title : range[0] != '\0' ? range : "(no cells)";
    title += " - ";
    title += name != nullptr ? name : "";
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
}

// Reads the cell values afresh on every expose, so queueing a redraw is enough to show changed
// cells. TRUE ends the handling of the event, also when there is nothing to draw.
gboolean on_expose(GtkWidget *area, GdkEventExpose *event, gpointer data) {
    Found f = find_chart(GPOINTER_TO_INT(data));
    if (f.chart == nullptr) {
        return TRUE;
    }
    ChartData chart_data;
    if (chart_data_read(f.chart, f.sheet, &chart_data) != 0) {
        return TRUE;
    }
    cairo_t *cr = gdk_cairo_create(area->window);
    // Clipping limits the painting to the exposed part, while chart_draw still gets the full size
    // of the area, so that a partial redraw lines up with what is already there.
    gdk_cairo_rectangle(cr, &event->area);
    cairo_clip(cr);
    chart_draw(cr, *f.chart, chart_data, area->allocation.width, area->allocation.height, nullptr);
    cairo_destroy(cr);
    return TRUE;
}

// The window size travels with the chart (saved with the book, not a change to it).
void on_size(GtkWidget *, GtkAllocation *allocation, gpointer data) {
    Found f = find_chart(GPOINTER_TO_INT(data));
    // GTK gives a widget a size of 1 by 1 before it is laid out; such a size must not replace the
    // saved one.
    if (f.chart != nullptr && allocation->width > 1 && allocation->height > 1) {
        f.chart->width = allocation->width;
        f.chart->height = allocation->height;
    }
}

// Runs for every way a window can close: its button, Escape, the window manager or a refresh. It
// is the one place that removes entries, so closing code needs no more than gtk_widget_destroy.
void on_destroy(GtkWidget *window, gpointer) {
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                                 [window](const ChartWindow &w) { return w.window == window; }),
                  windows.end());
}

void on_close(GtkWidget *, gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
}

void on_delete_chart(GtkWidget *, gpointer data) {
    int id = GPOINTER_TO_INT(data);
    Found f = find_chart(id);
    if (f.chart == nullptr) {
        return;
    }
    // The alert answers with the number of the button, counted from 1, so 2 is Delete. Any other
    // answer leaves the chart alone.
    if (vorn_alert("Delete Chart", "Delete this chart from the book?", "Cancel", "Delete", nullptr,
                   app.window) != 2) {
        return;
    }
    if (undoable_remove_chart(app.history, f.sheet, id) != UNDO_OK) {
        return;
    }
    book_changed(0, 1); // closes the window through chart_windows_refresh
}

gboolean on_window_key(GtkWidget *window, GdkEventKey *event, gpointer) {
    if (event->keyval == GDK_Escape) {
        gtk_widget_destroy(window);
        return TRUE;
    }
    return FALSE;
}

// Right of the main window when the screen has room there, else as far right as it goes.
void place_beside_main(GtkWidget *window, int width, int height) {
    // Until the main window is realized it has no position to go by, and the placing is left to
    // the window manager.
    if (app.window == nullptr || !GTK_WIDGET_REALIZED(app.window)) {
        return;
    }
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(app.window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(app.window), &w, &h);
    int screen_w = gdk_screen_width();
    int screen_h = gdk_screen_height();
    // With the main window at x 100 and 800 wide, left is 910. A chart window 400 wide would end
    // at 1310, so on a screen 1280 wide it moves back to 880 and overlaps the main window.
    int left = x + w + 10;
    if (left + width > screen_w) {
        left = std::max(0, screen_w - width);
    }
    // The caller must have added the new window to the list already, since the step below counts
    // from size() - 1: the first window gets no offset, the third 48 pixels. The last bound keeps
    // the lower edge on the screen where the window fits at all.
    int top = std::max(0, std::min(y, screen_h - height));
    // Later windows step down a little so that they do not hide each other whole.
    top = std::min(top + 24 * static_cast<int>(windows.size() - 1), std::max(0, screen_h - height));
    gtk_window_move(GTK_WINDOW(window), left, top);
}

void close_all() {
    // Each destroy runs on_destroy, which erases from windows; looping over that vector itself
    // would use invalid iterators.
    std::vector<ChartWindow> open = windows;
    for (const ChartWindow &w : open) {
        gtk_widget_destroy(w.window);
    }
}

// Serves as the visitor for all sheets of a book, where 0 lets the walk go on, and is called
// directly for one sheet. Charts that already have a window get it raised.
int open_sheet_chart(Sheet *sheet, const char *, void *) {
    for (Chart *c = sheet->charts; c != nullptr; c = c->next) {
        chart_window_open(c->id);
    }
    return 0;
}

// Gives chart the dialog's options. 0; 1 without memory.
int set_options(Chart *chart, const ChartOptions &o) {
    // The kind is brought into range here, so callers may pass an unchecked number.
    chart->kind = std::clamp(o.kind, 0, CHART_KIND_COUNT - 1);
    chart->by_rows = o.by_rows != 0;
    chart->headers = o.headers != 0;
    chart->legend = o.legend != 0;
    // The single | makes all three calls run even if one fails. After a failure the chart may have
    // some of the new options, so callers pass a copy or a new chart that they can free.
    return chart_set_text(&chart->title, o.title) | chart_set_text(&chart->x_title, o.x_title) |
           chart_set_text(&chart->y_title, o.y_title);
}

void on_options(GtkWidget *, gpointer data) {
    chart_options_open(GPOINTER_TO_INT(data));
}

// ---- The dialog ----

// Object data key of the open dialog's record, on its window and on the main window while
// it is open (modal, so at most one).
const char CHART_DIALOG_KEY[] = "tbx.chart_dialog";

// The open dialog's widgets. Owned by its window.
struct ChartDialog {
    GtkWidget *window;
    GtkWidget *kind, *series, *headers, *legend;
    GtkWidget *title, *x_title, *y_title;
    GtkWidget *buttons[2]; // Close, OK
    int edit_id;           // the chart whose options the dialog changes; 0 makes a new one
};

bool chart_dialog_is_open() {
    return g_object_get_data(G_OBJECT(app.window), CHART_DIALOG_KEY) != nullptr;
}

// In the order of the CHART_KIND_ values, because the index chosen in the combo box is used as the
// kind.
const char *const KIND_LABELS[CHART_KIND_COUNT] = {"Line", "Column", "Bar", "Scatter", "Pie"};

// Clears the main window's pointer to the record, which is about to be freed with the dialog. If
// it stayed, chart_dialog_is_open would keep reporting a dialog and no other could be opened.
void on_dialog_destroy(GtkWidget *, gpointer) {
    g_object_set_data(G_OBJECT(app.window), CHART_DIALOG_KEY, nullptr);
}

void on_dialog_close(GtkWidget *, gpointer data) {
    gtk_widget_destroy(static_cast<ChartDialog *>(data)->window);
}

void on_dialog_ok(GtkWidget *, gpointer data) {
    const ChartDialog &ui = *static_cast<ChartDialog *>(data);
    // The texts are copied because those returned by the entries belong to the widgets and go with
    // them. The options below point into these strings, which live until the calls at the end have
    // returned.
    std::string title = gtk_entry_get_text(GTK_ENTRY(ui.title));
    std::string x_title = gtk_entry_get_text(GTK_ENTRY(ui.x_title));
    std::string y_title = gtk_entry_get_text(GTK_ENTRY(ui.y_title));
    ChartOptions o;
    // The active index is -1 when nothing is chosen, which becomes kind 0.
    o.kind = std::max(0, gtk_combo_box_get_active(GTK_COMBO_BOX(ui.kind)));
    o.by_rows = gtk_combo_box_get_active(GTK_COMBO_BOX(ui.series)) == 1;
    o.headers = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ui.headers)) ? 1 : 0;
    o.legend = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ui.legend)) ? 1 : 0;
    o.title = title.c_str();
    o.x_title = x_title.c_str();
    o.y_title = y_title.c_str();
    // Taken out of the record now, as ui must not be used once the window is destroyed. The modal
    // dialog is gone before the calls below open a chart window or an alert.
    int edit_id = ui.edit_id;
    gtk_widget_destroy(ui.window); // frees the record
    if (edit_id != 0) {
        chart_change_options(edit_id, o);
    } else {
        chart_make_from_selection(o);
    }
}

// Connected on the window, it sees a key before the focused widget does. So Enter means OK even
// while the focus is on Close or on a combo box. After a click the record may be gone, hence the
// immediate return.
gboolean on_dialog_key(GtkWidget *, GdkEventKey *event, gpointer data) {
    const ChartDialog &ui = *static_cast<ChartDialog *>(data);
    if (event->keyval == GDK_Escape) {
        gtk_button_clicked(GTK_BUTTON(ui.buttons[0]));
        return TRUE;
    }
    if (event->keyval == GDK_Return || event->keyval == GDK_KP_Enter) {
        gtk_button_clicked(GTK_BUTTON(ui.buttons[1]));
        return TRUE;
    }
    return FALSE;
}

GtkWidget *table_entry(GtkWidget *table, int row, const char *label) {
    vorn_table_label(label, table, row, 0, 5, 3);
    GtkWidget *entry = gtk_entry_new();
    gtk_table_attach(GTK_TABLE(table), entry, 1, 2, static_cast<guint>(row),
                     static_cast<guint>(row + 1), GTK_FILL, GTK_FILL, 5, 3);
    return entry;
}

GtkWidget *table_combo(GtkWidget *table, int row, const char *label,
                       const std::vector<const char *> &items, int active) {
    vorn_table_label(label, table, row, 0, 5, 3);
    GtkWidget *combo = gtk_combo_box_new_text();
    for (const char *item : items) {
        gtk_combo_box_append_text(GTK_COMBO_BOX(combo), item);
    }
    // The items have to be in place first, as an index can be chosen only once it has an item.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
    gtk_table_attach(GTK_TABLE(table), combo, 1, 2, static_cast<guint>(row),
                     static_cast<guint>(row + 1), GTK_FILL, GTK_FILL, 5, 3);
    return combo;
}

void set_entry(GtkWidget *entry, const char *text) {
    gtk_entry_set_text(GTK_ENTRY(entry), text != nullptr ? text : "");
}

// The chart dialog showing these options; OK makes a new chart of the selection, or with
// edit_id changes that chart's options.
void chart_dialog_open(const ChartOptions &o, int edit_id) {
    auto *d = new ChartDialog{};
    ChartDialog &ui = *d;
    ui.window = vorn_window_new(GTK_WINDOW_TOPLEVEL, edit_id != 0 ? "Chart Options" : "Chart",
                                GTK_WIN_POS_CENTER, true);
    ui.edit_id = edit_id;
    // The dialog window owns the record and deletes it when it is finalized. The main window gets
    // the same pointer without a destroy function, as a mere mark that a dialog is open; a second
    // one would free the record twice.
    g_object_set_data_full(G_OBJECT(ui.window), CHART_DIALOG_KEY, d,
                           [](gpointer p) { delete static_cast<ChartDialog *>(p); });
    g_object_set_data(G_OBJECT(app.window), CHART_DIALOG_KEY, d);
    g_signal_connect(ui.window, "destroy", G_CALLBACK(on_dialog_destroy), nullptr);
    g_signal_connect(ui.window, "key_press_event", G_CALLBACK(on_dialog_key), d);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(ui.window), vbox);
    GtkWidget *table = vorn_table_new(6, 2, 5, vbox);
    ui.kind = table_combo(
        table, 0, "Kind",
        {KIND_LABELS[0], KIND_LABELS[1], KIND_LABELS[2], KIND_LABELS[3], KIND_LABELS[4]},
        std::clamp(o.kind, 0, CHART_KIND_COUNT - 1));
    ui.series = table_combo(table, 1, "Series in", {"Columns", "Rows"}, o.by_rows ? 1 : 0);
    ui.title = table_entry(table, 2, "Title");
    ui.x_title = table_entry(table, 3, "X axis title");
    ui.y_title = table_entry(table, 4, "Y axis title");
    // The entries copy the texts, so the strings in o, which may belong to a chart, are not needed
    // after this function.
    set_entry(ui.title, o.title);
    set_entry(ui.x_title, o.x_title);
    set_entry(ui.y_title, o.y_title);
    ui.headers = gtk_check_button_new_with_label("First row and column as names (when texts)");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ui.headers), o.headers != 0);
    vorn_pack5(vbox, ui.headers);
    ui.legend = gtk_check_button_new_with_label("Legend");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ui.legend), o.legend != 0);
    vorn_pack5(vbox, ui.legend);

    vorn_dialog_buttons(vbox, "Close", "OK", ui.buttons);
    g_signal_connect(ui.buttons[0], "clicked", G_CALLBACK(on_dialog_close), d);
    g_signal_connect(ui.buttons[1], "clicked", G_CALLBACK(on_dialog_ok), d);
    gtk_window_set_transient_for(GTK_WINDOW(ui.window), GTK_WINDOW(app.window));
    gtk_widget_show_all(ui.window);
    gtk_widget_grab_focus(ui.title);
}

} // namespace

void chart_options_open(int id) {
    Found f = find_chart(id);
    if (f.chart == nullptr || chart_dialog_is_open()) {
        return;
    }
    const Chart &c = *f.chart;
    // Lends the chart's own strings to the dialog, which copies them before it returns. The id
    // passed along makes OK change this chart.
    chart_dialog_open({c.kind, c.by_rows, c.headers, c.legend, c.title, c.x_title, c.y_title},
                      c.id);
}

int chart_change_options(int id, const ChartOptions &options) {
    Found f = find_chart(id);
    // The change is made on a copy, so a failure at any step leaves the shown chart untouched and
    // the history can put the old one back. Once the replacement succeeds the copy belongs to the
    // book and is not freed here.
    Chart *changed = f.chart != nullptr ? chart_copy(f.chart) : nullptr;
    if (changed == nullptr || set_options(changed, options) != 0 ||
        undoable_replace_chart(app.history, f.sheet, changed) != UNDO_OK) {
        chart_free(changed);
        return 1;
    }
    book_changed(0, 1);
    return 0;
}

int chart_make_from_selection(const ChartOptions &options) {
    Sheet *sheet = app_sheet();
    if (sheet == nullptr) {
        return 0;
    }
    const SheetPrefs &p = sheet->prefs;
    // The cursor corners may lie in either order: rows 5 and 2 give row 2 and 4 rows.
    int row = std::min(p.cursor_r1, p.cursor_r2);
    int col = std::min(p.cursor_c1, p.cursor_c2);
    int rows = std::max(p.cursor_r1, p.cursor_r2) - row + 1;
    int cols = std::max(p.cursor_c1, p.cursor_c2) - col + 1;
    if (rows == 1 && cols == 1) {
        vorn_alert("Chart", "Select the block of cells to chart first.", "OK", nullptr, nullptr,
                   app.window);
        return 0;
    }
    Chart *chart = chart_new(CHART_KIND_LINE, row, col, rows, cols);
    if (chart == nullptr || set_options(chart, options) != 0) {
        chart_free(chart);
        return 0;
    }
    // Noted before the chart is handed over to the sheet, from where on it is reached by id again.
    int id = chart->id;
    if (undoable_add_chart(app.history, sheet, chart) != UNDO_OK) {
        chart_free(chart);
        return 0;
    }
    book_changed(0, 1);
    chart_window_open(id);
    return id;
}

GtkWidget *chart_window_find(int id) {
    ChartWindow *w = entry_for(id);
    return w != nullptr ? w->window : nullptr;
}

GtkWidget *chart_window_open(int id) {
    // A chart has at most one window, so asking again just raises it.
    if (ChartWindow *w = entry_for(id)) {
        gtk_window_present(GTK_WINDOW(w->window));
        return w->window;
    }
    Found f = find_chart(id);
    if (f.chart == nullptr) {
        return nullptr;
    }
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    set_title(window, f.chart, f.sheet);
    gtk_window_set_role(GTK_WINDOW(window), "chart");
    if (app.window != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(app.window));
    }
    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), vbox);
    GtkWidget *area = gtk_drawing_area_new();
    // A small minimum, so that the user can shrink the window; the saved size is applied through
    // the resize below.
    gtk_widget_set_size_request(area, 150, 100);
    vorn_pack_fill0(vbox, area);
    GtkWidget *row = gtk_hbox_new(FALSE, 0);
    vorn_pack0(vbox, row);
    GtkWidget *options = gtk_button_new_with_label("Options ...");
    GtkWidget *remove = gtk_button_new_with_label("Delete Chart");
    GtkWidget *close = gtk_button_new_with_label("Close");
    gtk_box_pack_start(GTK_BOX(row), options, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(row), remove, FALSE, FALSE, 5);
    gtk_box_pack_end(GTK_BOX(row), close, FALSE, FALSE, 5);
    gtk_widget_set_size_request(close, 100, -1);

    // The drawing area asks for the saved size; the window adds its button row to that.
    int width = f.chart->width;
    int height = f.chart->height;
    // The saved size had to be read before this point: once connected, on_size writes each
    // allocation back into the chart, including the first one made while the window is shown.
    g_signal_connect(area, "expose_event", G_CALLBACK(on_expose), GINT_TO_POINTER(id));
    g_signal_connect(area, "size_allocate", G_CALLBACK(on_size), GINT_TO_POINTER(id));
    g_signal_connect(options, "clicked", G_CALLBACK(on_options), GINT_TO_POINTER(id));
    g_signal_connect(remove, "clicked", G_CALLBACK(on_delete_chart), GINT_TO_POINTER(id));
    g_signal_connect(close, "clicked", G_CALLBACK(on_close), window);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
    g_signal_connect(window, "key_press_event", G_CALLBACK(on_window_key), nullptr);
    // Listed before it is shown and placed, because place_beside_main counts the list with this
    // window in it.
    windows.push_back({id, window, area});
    gtk_widget_show_all(window);
    GtkRequisition buttons;
    // The button row's height is known only from its size request. A chart saved as 480 by 320
    // with a row 30 high gets a window of 480 by 350, which leaves the area its 320.
    gtk_widget_size_request(row, &buttons);
    gtk_window_resize(GTK_WINDOW(window), width, height + buttons.height);
    place_beside_main(window, width, height + buttons.height);
    return window;
}

void chart_windows_refresh() {
    std::vector<ChartWindow> open = windows;
    for (const ChartWindow &w : open) {
        Found f = find_chart(w.id);
        if (f.chart == nullptr) {
            gtk_widget_destroy(w.window);
            continue;
        }
        // The title is rebuilt as well, since the chart's title, its range or the sheet's name may
        // be what changed.
        set_title(w.window, f.chart, f.sheet);
        gtk_widget_queue_draw(w.area);
    }
}

void chart_windows_book_replaced() {
    // Closing comes first because windows are matched by id alone: one left over from the previous
    // book would be taken for the window of a new chart with the same id.
    close_all();
    if (Book *book = app_book()) {
        book_for_each_sheet(book, open_sheet_chart, nullptr);
    }
}

void menu_chart(GtkWidget *, gpointer, guint) {
    Sheet *sheet = app_sheet();
    if (sheet == nullptr || chart_dialog_is_open()) {
        return;
    }
    const SheetPrefs &p = sheet->prefs;
    int rows = std::abs(p.cursor_r1 - p.cursor_r2) + 1;
    int cols = std::abs(p.cursor_c1 - p.cursor_c2) + 1;
    // Starts as a line chart with headers and legend on and no titles. A selection of 3 rows by 12
    // columns preselects series in rows; a square one stays with columns. A single cell is refused
    // only after OK, in chart_make_from_selection.
    ChartOptions o{CHART_KIND_LINE, 0, 1, 1, "", "", ""};
    // A block wider than it is high most likely holds its series in rows.
    o.by_rows = cols > rows;
    chart_dialog_open(o, 0);
}

void menu_show_charts(GtkWidget *, gpointer, guint) {
    Sheet *sheet = app_sheet();
    if (sheet == nullptr) {
        return;
    }
    open_sheet_chart(sheet, nullptr, nullptr);
}
