/*
 * Turns keys, mouse events and entry input into cursor moves, selections and cell edits, and keeps
 * the widgets around the sheet in step with the book. Moves go through set_cursor or
 * set_selection, which change the view first and then rewrite the reference entry, text entry and
 * aggregate label from the sheet's cursor. Edits go through commit_text into the undo history and
 * end in book_changed, which recalculates before it redraws. The handlers share the global app
 * state, and the sensitivity of the text entry doubles as the record of whether the active cell
 * may be edited. editing_connect attaches the handlers and needs the view and the entries to exist
 * already.
 */
#include "app/editing.h"

#include "app/app_state.h"
#include "app/chart_window.h"
#include "app/commands.h"
#include "app/main_window.h"
#include "app/menu.h"
#include "display/sheet_view.h"
#include "engine/book.h"
#include "engine/cell.h"
#include "engine/cell_ref.h"
#include "engine/formula.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "engine/undo.h"
#include "interop/file_io.h"
#include "kit/text_util.h"
#include "widgets/bmenu.h"
#include "widgets/vorn.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Indexed by app.aggregate. The names are pasted into a formula by update_aggregate_label, so each
// one from index 1 on must be a function the formula engine knows; index 0 means the label is
// hidden. A new entry also needs the upper bound 7 there raised.
const char *const AGGREGATE_NAMES[8] = {"none",    "sum",    "min",   "max",
                                        "average", "median", "count", "counta"};

SheetView *view_record() {
    return sheet_view_get(app.view);
}

// Takes a long long so that a cursor near the int limit plus a step is summed without overflow and
// cut afterwards: 1 - 40 gives 1. Rows and columns share the one upper limit.
int clamp1(long long v) {
    return static_cast<int>(std::clamp<long long>(v, 1, SHEET_MAX_ROW));
}

// Where Ctrl and an arrow key go from the selection's second corner.
int jump(const Sheet *sheet, int direction) {
    return sheet_step_to_used(sheet, sheet->prefs.cursor_r2, sheet->prefs.cursor_c2, direction);
}

bool has_focus(GtkWidget *widget) {
    return widget != nullptr && GTK_WIDGET_HAS_FOCUS(widget);
}

// ---------------------------------------------------------------------------
// Keys in the sheet

// When the active cell cannot be edited, says why in the status label and returns true.
bool explain_lock() {
    const Sheet *sheet = app_sheet();
    // The entry's sensitivity was set by update_cell_text_entry for the active cell, so the lock
    // rules are not worked out a second time here. Without a sheet there is nothing to explain and
    // the answer is false.
    if (sheet == nullptr || GTK_WIDGET_IS_SENSITIVE(app.text_entry)) {
        return false;
    }
    char text[64];
    if (sheet->prefs.locked) {
        snprintf(text, sizeof text, "Sheet is locked");
    } else {
        snprintf(text, sizeof text, "Cell r%uc%u is locked",
                 static_cast<unsigned>(sheet->prefs.cursor_r1),
                 static_cast<unsigned>(sheet->prefs.cursor_c1));
    }
    show_status_message(text);
    return true;
}

// Moves the keyboard focus into the cell text entry with the text cursor at the end.
void edit_in_entry() {
    gtk_widget_grab_focus(app.text_entry);
    // By default GTK selects an entry's whole text when it grabs the focus. Setting the position
    // clears that selection; without it the next key would replace the character start_typing has
    // just put in.
    gtk_editable_set_position(GTK_EDITABLE(app.text_entry), -1);
}

// Starts an edit with the character typed in the sheet, replacing the cell's shown text; the cell
// itself changes when the entry is committed. Returns FALSE for keys that give no character and
// for Ctrl or Alt combinations, so that GTK can still use them, for example as menu shortcuts.
gboolean start_typing(const GdkEventKey *event) {
    if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) {
        return FALSE;
    }
    guint32 code = gdk_keyval_to_unicode(event->keyval);
    if (code == 0) {
        return FALSE;
    }
    if (explain_lock()) {
        // The key counts as handled although nothing was typed, because the status label has
        // answered it.
        return TRUE;
    }
    char text[8] = {};
    int n = utf8_char_encode(text, static_cast<int>(code));
    if (n <= 0) {
        return FALSE;
    }
    text[n] = '\0';
    gtk_entry_set_text(GTK_ENTRY(app.text_entry), text);
    edit_in_entry();
    return TRUE;
}

// Translates a key into a row and column step (dr, dc) and applies it in one place at the end.
// With Shift the step moves the selection's second corner and the active cell stays; otherwise the
// cursor moves and the selection collapses to one cell. Keys that give no step are offered to
// start_typing.
gboolean on_view_key(GtkWidget *, GdkEventKey *event, gpointer) {
    SheetView *view = view_record();
    Sheet *sheet = app_sheet();
    if (event->keyval != GDK_Tab) {
        focus_sheet();
    }
    if (view == nullptr || sheet == nullptr) {
        return FALSE;
    }
    const SheetPrefs &p = sheet->prefs;
    bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    bool shift = (event->state & GDK_SHIFT_MASK) != 0;
    long long dr = 0;
    long long dc = 0;
    bool home_end = false;
    bool search = false;
    bool tab = false;
    int page = sheet_view_rows_per_page(view);
    switch (event->keyval) {
    case GDK_Up:
    case GDK_KP_Up:
        search = ctrl;
        // A jump gives a target row, so the current row is taken off to make it a step: from row
        // 20 to a used cell in row 5 gives -15. The step is added to the same second corner below.
        dr = ctrl ? jump(sheet, SHEET_STEP_UP) - p.cursor_r2 : -1;
        break;
    case GDK_Down:
    case GDK_KP_Down:
    case GDK_Return:
    case GDK_KP_Enter:
        search = ctrl;
        dr = ctrl ? jump(sheet, SHEET_STEP_DOWN) - p.cursor_r2 : 1;
        break;
    case GDK_Left:
    case GDK_KP_Left:
        search = ctrl;
        dc = ctrl ? jump(sheet, SHEET_STEP_LEFT) - p.cursor_c2 : -1;
        break;
    case GDK_Right:
    case GDK_KP_Right:
        search = ctrl;
        dc = ctrl ? jump(sheet, SHEET_STEP_RIGHT) - p.cursor_c2 : 1;
        break;
    // Tab and Shift+Tab step right and left as they do after an edit; with Ctrl they are
    // left to GTK, which moves the focus out of the sheet with them.
    case GDK_Tab:
    case GDK_KP_Tab:
    case GDK_ISO_Left_Tab:
        if (ctrl) {
            return FALSE;
        }
        tab = true;
        dc = event->keyval == GDK_ISO_Left_Tab || shift ? -1 : 1;
        break;
    case GDK_Page_Up:
    case GDK_KP_Page_Up:
        dr = -page;
        break;
    case GDK_Page_Down:
    case GDK_KP_Page_Down:
        dr = page;
        break;
    case GDK_Home:
    case GDK_KP_Home:
        home_end = true;
        // Home and End are also written as steps from the second corner: from column 7, Home gives
        // 1 - 7 = -6. Ctrl adds the row part, so Ctrl+Home reaches r1c1 and Ctrl+End the last used
        // row and column.
        dc = 1 - p.cursor_c2;
        dr = ctrl ? 1 - p.cursor_r2 : 0;
        break;
    case GDK_End:
    case GDK_KP_End:
        home_end = true;
        dc = std::max(1, view->last_col) - p.cursor_c2;
        dr = ctrl ? std::max(1, view->last_row) - p.cursor_r2 : 0;
        break;
    default:
        break;
    }
    // A zero step has three causes. Home or End may already be at its target and must still
    // collapse or extend the selection, so it goes on. A Ctrl+arrow jump with nowhere to go is
    // swallowed. What remains is treated as typing.
    if (dr == 0 && dc == 0 && !home_end) {
        return search ? TRUE : start_typing(event);
    }
    // Shift with Tab means "step left", not "extend", so Tab is kept out of this branch.
    if (shift && !tab) {
        int r2 = clamp1(p.cursor_r2 + dr);
        int c2 = clamp1(p.cursor_c2 + dc);
        set_selection(p.cursor_r1, p.cursor_c1, r2, c2, 0, 0);
        sheet_view_show_cell(view, r2, c2);
    } else {
        // The step must be added to the corner it was measured from: jumps, Home and End used the
        // second corner, while plain arrows, Tab and paging move from the active cell. With r2c2
        // active and r6c4 as second corner, Down goes to r3c2.
        bool from_corner2 = home_end || ctrl;
        int row = from_corner2 ? p.cursor_r2 : p.cursor_r1;
        int col = from_corner2 ? p.cursor_c2 : p.cursor_c1;
        set_cursor(clamp1(row + dr), clamp1(col + dc), 1, 0);
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Mouse

void insert_reference(int row, int col, guint state, int button) {
    const Sheet *sheet = app_sheet();
    char ref[CELL_REF_TEXT_SIZE + 2];
    format_click_ref(ref, sizeof ref, row, col, sheet->prefs.cursor_r1, sheet->prefs.cursor_c1,
                     (state & GDK_SHIFT_MASK) != 0, (state & GDK_CONTROL_MASK) != 0, button == 3);
    // GTK moves pos past the inserted text, and the text cursor is then set there. A following
    // click or key thus continues right after the reference.
    gint pos = gtk_editable_get_position(GTK_EDITABLE(app.text_entry));
    gtk_editable_insert_text(GTK_EDITABLE(app.text_entry), ref, static_cast<gint>(strlen(ref)),
                             &pos);
    gtk_editable_set_position(GTK_EDITABLE(app.text_entry), pos);
}

// True while the user is typing into an editable cell. The mouse handlers then leave the selection
// alone, since moving it would make set_cursor or set_selection overwrite the unfinished text.
bool editing_text() {
    return has_focus(app.text_entry) && GTK_WIDGET_IS_SENSITIVE(app.text_entry);
}

// Button 1 moves the cursor, button 3 or Shift+click extends the selection, and a double click
// starts an edit. While text is being edited, a press inserts a reference to the clicked cell
// instead.
gboolean on_cell_press(GtkWidget *widget, GdkEventButton *event, gpointer) {
    SheetView *view = view_record();
    Sheet *sheet = app_sheet();
    if (view == nullptr || sheet == nullptr || (event->button != 1 && event->button != 3)) {
        return FALSE;
    }
    if (event->type == GDK_2BUTTON_PRESS) {
        // The presses before it already put the cursor on the cell; while editing they
        // inserted references and the edit goes on.
        if (event->button != 1 || editing_text()) {
            return FALSE;
        }
        if (!explain_lock()) {
            edit_in_entry();
        }
        return TRUE;
    }
    if (event->type != GDK_BUTTON_PRESS) {
        return FALSE;
    }
    int row = 1;
    int col = 1;
    sheet_view_cell_at(view, sheet_view_area_index(view, widget), static_cast<int>(event->x),
                       static_cast<int>(event->y), &row, &col);
    // This test must come before focus_sheet, which would take the focus from the entry and end
    // the state it looks for.
    if (editing_text()) {
        insert_reference(row, col, event->state, static_cast<int>(event->button));
        return TRUE;
    }
    focus_sheet();
    // Shift+click extends the selection from the active cell, as button 3 does.
    if (event->button == 1 && !(event->state & GDK_SHIFT_MASK)) {
        set_cursor(row, col, 1, 0);
    } else {
        set_selection(sheet->prefs.cursor_r1, sheet->prefs.cursor_c1, row, col, 0, 0);
    }
    return TRUE;
}

// Pointer position and button state of a motion event, querying the device for hints.
bool drag_position(GtkWidget *widget, GdkEventMotion *event, int *x, int *y) {
    int px = static_cast<int>(event->x);
    int py = static_cast<int>(event->y);
    GdkModifierType state = static_cast<GdkModifierType>(event->state);
    if (event->is_hint) {
        // For a hint event the coordinates may be out of date, and GDK holds back further motion
        // events until the pointer is queried. This call does both jobs: it reads the current
        // position and lets the drag go on.
        gdk_window_get_pointer(widget->window, &px, &py, &state);
    }
    *x = px;
    *y = py;
    // A drag counts with button 1 or 3 held and the text entry without focus, so moving the
    // pointer during an edit cannot change the selection.
    return (state & (GDK_BUTTON1_MASK | GDK_BUTTON3_MASK)) != 0 && !has_focus(app.text_entry);
}

gboolean on_cell_motion(GtkWidget *widget, GdkEventMotion *event, gpointer) {
    SheetView *view = view_record();
    Sheet *sheet = app_sheet();
    int x = 0;
    int y = 0;
    if (view == nullptr || sheet == nullptr || !drag_position(widget, event, &x, &y)) {
        return FALSE;
    }
    int row = 1;
    int col = 1;
    sheet_view_cell_at(view, sheet_view_area_index(view, widget), x, y, &row, &col);
    // The active cell is the fixed corner of the drag: pressed at r2c2 and dragged to r5c4, the
    // selection keeps r2c2 as its first corner.
    set_selection(sheet->prefs.cursor_r1, sheet->prefs.cursor_c1, row, col, 0, 0);
    return TRUE;
}

// Selects whole columns (areas 5, 6) or rows (7, 8) up to the last used row or column.
void header_select(SheetView *view, int area, int row, int col, bool from_active) {
    const SheetPrefs &p = view->geometry.sheet->prefs;
    int last_row = std::max(1, view->last_row);
    int last_col = std::max(1, view->last_col);
    if (area == 5 || area == 6) {
        // A plain press makes the pressed column the active one, and the drag that follows passes
        // from_active, so it extends from there. Pressing column 3 and dragging to column 5 with
        // last used row 40 selects r1c3 to r40c5. The row case below mirrors this.
        set_selection(1, from_active ? p.cursor_c1 : col, last_row, col, 0, 0);
    } else {
        set_selection(from_active ? p.cursor_r1 : row, 1, row, last_col, 0, 0);
    }
}

gboolean on_header_press(GtkWidget *widget, GdkEventButton *event, gpointer) {
    SheetView *view = view_record();
    if (view == nullptr || app_sheet() == nullptr || event->type != GDK_BUTTON_PRESS ||
        (event->button != 1 && event->button != 3)) {
        return FALSE;
    }
    focus_sheet();
    int area = sheet_view_area_index(view, widget);
    int row = 1;
    int col = 1;
    sheet_view_cell_at(view, area, static_cast<int>(event->x), static_cast<int>(event->y), &row,
                       &col);
    header_select(view, area, row, col, event->button == 3);
    return TRUE;
}

gboolean on_header_motion(GtkWidget *widget, GdkEventMotion *event, gpointer) {
    SheetView *view = view_record();
    int x = 0;
    int y = 0;
    if (view == nullptr || app_sheet() == nullptr || !drag_position(widget, event, &x, &y)) {
        return FALSE;
    }
    int area = sheet_view_area_index(view, widget);
    int row = 1;
    int col = 1;
    sheet_view_cell_at(view, area, x, y, &row, &col);
    header_select(view, area, row, col, true);
    return TRUE;
}

gboolean on_scroll(GtkWidget *, GdkEventScroll *event, gpointer) {
    SheetView *view = view_record();
    if (view == nullptr ||
        (event->direction != GDK_SCROLL_UP && event->direction != GDK_SCROLL_DOWN)) {
        return FALSE;
    }
    GtkAdjustment *adj = view->vadj;
    // One wheel notch moves an eighth of a page: 40 rows per page give 5. The lower bound of 1
    // keeps the wheel working when fewer than 8 rows fit and the integer division gives 0.
    double step = std::max(1, sheet_view_rows_per_page(view) / 8);
    double value = adj->value + (event->direction == GDK_SCROLL_UP ? -step : step);
    double last = adj->upper - adj->page_size;
    // Snaps to the end when less than one step would be left. With step 5 and last 100, scrolling
    // down from 92 gives 97, and since 97 + 5 passes 100 the value becomes 100.
    if (value + step > last) {
        value = last;
    }
    // Must follow the snap: when the content is shorter than a page, last lies below adj->lower
    // and would otherwise be set as the value.
    value = std::max(value, adj->lower);
    gtk_adjustment_set_value(adj, value);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Entries

void on_ref_activate(GtkWidget *, gpointer) {
    const char *text = gtk_entry_get_text(GTK_ENTRY(app.ref_entry));
    CellRef first;
    if (cell_ref_parse(text, &first, nullptr, 0) != 0 || first.row_relative || first.col_relative ||
        first.row < 1 || first.col < 1) {
        return;
    }
    const char *colon = strchr(text, ':');
    CellRef second;
    if (colon != nullptr && cell_ref_parse(colon + 1, &second, nullptr, 0) == 0 &&
        !second.row_relative && !second.col_relative && second.row != 0 && second.col != 0) {
        set_selection(first.row, first.col, second.row, second.col, 1, 1);
    } else {
        set_cursor(first.row, first.col, 1, 1);
    }
    focus_sheet();
}

gboolean on_ref_key(GtkWidget *, GdkEventKey *event, gpointer) {
    if (event->keyval != GDK_Escape) {
        return FALSE;
    }
    update_cell_ref_entry();
    focus_sheet();
    return TRUE;
}

// Leaving the entry without Enter discards what was typed, by writing the real selection back.
// FALSE lets the entry's own focus handling run as well.
gboolean on_ref_focus_out(GtkWidget *, GdkEventFocus *, gpointer) {
    update_cell_ref_entry();
    update_menu_sensitivity();
    return FALSE;
}

gboolean on_focus_change(GtkWidget *, GdkEventFocus *, gpointer) {
    update_menu_sensitivity();
    return FALSE;
}

// Sets the active cell from the cell text entry, then moves the cursor by (dr, dc) from
// it (a column below 1 stays 1). Nothing moves when the cell cannot be set.
void commit_text(int dr, int dc) {
    Sheet *sheet = app_sheet();
    SheetView *view = view_record();
    if (sheet == nullptr || view == nullptr) {
        return;
    }
    // The cell's position is kept because set_cursor below changes the cursor, and the step is
    // counted from the edited cell.
    int row = sheet->prefs.cursor_r1;
    int col = sheet->prefs.cursor_c1;
    const char *text = gtk_entry_get_text(GTK_ENTRY(app.text_entry));
    int rc = undoable_set_cell(app.history, sheet, row, col, text);
    // On these two results the focus, the cursor and the typed text are left as they are, so the
    // user can go on from there.
    if (rc == -5 || rc == -1) {
        return;
    }
    focus_sheet();
    // Grows the recorded extent by hand, because book_changed is called below without an extent
    // refresh. End, Select All and the header selections read these two fields.
    view->last_row = std::max(view->last_row, row);
    view->last_col = std::max(view->last_col, col);
    set_cursor(clamp1(static_cast<long long>(row) + dr), clamp1(static_cast<long long>(col) + dc),
               1, 0);
    book_changed(0, 0);
}

void on_text_activate(GtkWidget *, gpointer) {
    commit_text(1, 0);
}

gboolean on_text_key(GtkWidget *, GdkEventKey *event, gpointer) {
    switch (event->keyval) {
    case GDK_Escape:
        update_cell_text_entry();
        focus_sheet();
        return TRUE;
    // Tab commits and moves right, Shift+Tab (which X reports as ISO_Left_Tab) left.
    case GDK_Tab:
    case GDK_KP_Tab:
    case GDK_ISO_Left_Tab: {
        bool back = event->keyval == GDK_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK) != 0;
        commit_text(0, back ? -1 : 1);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Catches an Escape that the focused widget inside the main column did not handle and returns the
// focus to the sheet. Both entries consume Escape themselves, so it does not get here from them.
gboolean on_column_key(GtkWidget *, GdkEventKey *event, gpointer) {
    if (event->keyval != GDK_Escape) {
        return FALSE;
    }
    focus_sheet();
    return TRUE;
}

// Shows the chosen sheet and records its name as the book's active one. This frees or replaces the
// old active_sheet string, so a caller that still needs the old name must hold its own copy, as
// rebuild_sheet_selector does.
void on_sheet_chosen(GtkWidget *, gpointer, int, const char *name) {
    Book *book = app_book();
    Sheet *sheet = book != nullptr ? book_get_sheet(book, name) : nullptr;
    if (sheet == nullptr) {
        return;
    }
    sheet_view_set_sheet(app.view, sheet);
    text_replace_copy(&book->prefs.active_sheet, name);
    update_cell_text_entry();
    update_cell_ref_entry();
    update_aggregate_label();
    update_menu_sensitivity();
    // The focus moves to the sheet after a choice from the popup, not after one made by code, so
    // rebuilding the selector does not pull the focus away from where the user is.
    if (bmenu_choice_from_popup(app.sheet_selector)) {
        focus_sheet();
    }
}

struct SelectorFill {
    const char *active;
    int active_index;
};

int add_sheet_entry(Sheet *, const char *name, void *data) {
    SelectorFill *fill = static_cast<SelectorFill *>(data);
    int index = bmenu_add(app.sheet_selector, name);
    if (fill->active != nullptr && fill->active_index < 0 && strcmp(name, fill->active) == 0) {
        fill->active_index = index;
        // The callback is restored just before the select, so that the entry for the active sheet
        // is chosen with on_sheet_chosen in place. The active_index test limits this to the first
        // match.
        bmenu_set_callback(app.sheet_selector, on_sheet_chosen, nullptr);
        bmenu_select(app.sheet_selector, index);
    }
    return 0;
}

} // namespace

// Moves the view's cursor and, when the view answers 0, rewrites both entries and the aggregate
// label from the new position. Text typed but not committed is lost in that step, so callers
// commit or give up an edit first. On another result the widgets stay untouched and the code is
// passed on.
int set_cursor(int row, int col, int scroll, int force) {
    int rc = sheet_view_set_cursor(app.view, row, col, scroll, force);
    if (rc == 0) {
        update_cell_ref_entry();
        update_cell_text_entry();
        update_aggregate_label();
    }
    return rc;
}

int set_selection(int r1, int c1, int r2, int c2, int scroll, int force) {
    int rc = sheet_view_set_selection(app.view, r1, c1, r2, c2, scroll, force);
    if (rc == 0) {
        update_cell_ref_entry();
        update_cell_text_entry();
        update_aggregate_label();
    }
    return rc;
}

void focus_sheet() {
    sheet_view_grab_focus(app.view);
}

void show_current_sheet() {
    sheet_view_set_sheet(app.view, app_sheet());
}

void recalc_sheet() {
    Sheet *sheet = app_sheet();
    if (sheet != nullptr) {
        sheet_recalc(sheet, nullptr, 0);
        sheet_recalc(sheet, nullptr, 1);
    }
}

void recalc_book() {
    Book *book = app_book();
    if (book != nullptr) {
        book_recalc(book, 0);
        book_recalc(book, 1);
    }
}

// The common last step after a change to the book. Recalculation comes first so that the redraw,
// the text entry, the aggregate and the charts show new values, and app.changed is set before the
// title is built from it. Pass refresh_extent when the used area may have changed in ways the
// caller did not record, and no_recalc when the caller has just recalculated.
void book_changed(int refresh_extent, int no_recalc) {
    Book *book = app_book();
    if (!no_recalc && book != nullptr && app_sheet() != nullptr && book->prefs.auto_recalc != 0) {
        // Formulas whose inputs stayed would evaluate to what they hold: only what depends
        // on the change, on any sheet, and the clock and random numbers of the shown sheet
        // (of the whole book with auto_recalc 2) are evaluated again.
        book_recalc_changes(book, book->prefs.auto_recalc == 2 ? nullptr : app_sheet());
    }
    app.changed = 1;
    sheet_view_redraw(app.view);
    update_menu_sensitivity();
    update_window_title();
    update_cell_text_entry();
    update_aggregate_label();
    if (refresh_extent) {
        sheet_view_refresh_extent(view_record());
    }
    chart_windows_refresh();
}

// Writes the corners in ascending order whichever one is active: r5c7 to r2c3 comes out as "r2c3 :
// r5c7". A single cell is written without the colon.
void format_selection_ref(char *buffer, size_t size, int r1, int c1, int r2, int c2) {
    if (r1 == r2 && c1 == c2) {
        snprintf(buffer, size, "r%uc%u", static_cast<unsigned>(r1), static_cast<unsigned>(c1));
        return;
    }
    snprintf(buffer, size, "r%uc%u : r%uc%u", static_cast<unsigned>(std::min(r1, r2)),
             static_cast<unsigned>(std::min(c1, c2)), static_cast<unsigned>(std::max(r1, r2)),
             static_cast<unsigned>(std::max(c1, c2)));
}

void update_cell_ref_entry() {
    const Sheet *sheet = app_sheet();
    char text[128] = "";
    if (sheet != nullptr) {
        const SheetPrefs &p = sheet->prefs;
        format_selection_ref(text, sizeof text, p.cursor_r1, p.cursor_c1, p.cursor_r2, p.cursor_c2);
    }
    gtk_entry_set_text(GTK_ENTRY(app.ref_entry), text);
}

void update_cell_text_entry() {
    Sheet *sheet = app_sheet();
    const Cell *cell = nullptr;
    if (sheet != nullptr) {
        cell = sheet_get_cell(sheet, sheet->prefs.cursor_r1, sheet->prefs.cursor_c1);
    }
    CellTextBuffer buffer;
    // The text may point into buffer, so buffer has to outlive its uses below. The other branches
    // read cell, which relies on cell_text giving null for a missing cell.
    const char *text = cell_text(cell, &buffer);
    if (text == nullptr) {
        gtk_entry_set_text(GTK_ENTRY(app.text_entry), "");
    } else if (cell->type == CELL_TYPE_TEXT) {
        // The leading quote tells text from numbers in the entry: 12 held as text shows as '12,
        // the number as 12.
        char *quoted = g_strconcat("'", text, nullptr);
        gtk_entry_set_text(GTK_ENTRY(app.text_entry), quoted);
        g_free(quoted);
    } else {
        gtk_entry_set_text(GTK_ENTRY(app.text_entry), text);
        if (cell->type == CELL_TYPE_FORMULA_ERROR) {
            // For a failed formula the value carries the error position in its thousands: 7000
            // selects the first 7 characters, which marks the text up to the error.
            int pos = static_cast<int>(cell->value / 1000);
            gtk_editable_select_region(GTK_EDITABLE(app.text_entry), 0, pos);
        }
    }
    bool locked = false;
    if (sheet != nullptr) {
        bool disabled = sheet->book != nullptr && sheet->book->prefs.disable_locks;
        // The book's disable_locks overrides both the sheet's lock and the cell's. The result is
        // stored as the entry's sensitivity, which explain_lock and editing_text read, so this
        // function must run after each cursor move or lock change.
        locked =
            !disabled && (sheet->prefs.locked || (cell != nullptr && cell_prefs(cell)->locked));
    }
    gtk_widget_set_sensitive(app.text_entry, !locked);
}

void update_aggregate_label() {
    // An index outside the name table falls back to 0, so set_aggregate can store its argument
    // unchecked.
    if (app.aggregate < 0 || app.aggregate > 7) {
        app.aggregate = 0;
    }
    if (app.aggregate == 0) {
        gtk_widget_hide(app.status_label);
        return;
    }
    gtk_widget_show(app.status_label);
    Sheet *sheet = app_sheet();
    if (sheet == nullptr) {
        gtk_label_set_text(GTK_LABEL(app.status_label), "0");
        return;
    }
    const SheetPrefs &p = sheet->prefs;
    char formula[128];
    // Builds a formula such as "sum( r2c3 : r5c7 )" and lets the engine evaluate it, so the label
    // follows the same rules as a cell's formula. Minimum and maximum put the range in order when
    // the selection was dragged up or left.
    snprintf(formula, sizeof formula, "%s( r%ic%i : r%ic%i )", AGGREGATE_NAMES[app.aggregate],
             std::min(p.cursor_r1, p.cursor_r2), std::min(p.cursor_c1, p.cursor_c2),
             std::max(p.cursor_r1, p.cursor_r2), std::max(p.cursor_c1, p.cursor_c2));
    FormulaResult result = formula_evaluate(sheet, 1, 1, formula, nullptr);
    // A bare expression skips the final not-a-number and infinity check that a cell's
    // formula gets, so it is made here: an average over no numbers shows "err:9".
    if (!(result.flags & FORMULA_FLAG_FAILED) && !std::isfinite(result.value)) {
        result.flags |= FORMULA_FLAG_FAILED;
        result.error = std::isnan(result.value) ? FORMULA_ERR_NAN : FORMULA_ERR_INFINITE;
    }
    char text[64];
    if (result.flags & FORMULA_FLAG_FAILED) {
        snprintf(text, sizeof text, "err:%i", result.error);
    } else {
        snprintf(text, sizeof text, "%.10g", result.value);
    }
    gtk_label_set_text(GTK_LABEL(app.status_label), text);
}

void set_aggregate(int index) {
    app.aggregate = index;
    update_aggregate_label();
}

// Borrows the aggregate label for a message and shows it even when no aggregate is chosen. The
// message lasts until the next update_aggregate_label, which a cursor move or book_changed brings
// about, so it has to be set after those calls.
void show_status_message(const char *text) {
    gtk_label_set_text(GTK_LABEL(app.status_label), text);
    gtk_widget_show(app.status_label);
}

// Puts the file's base name first and its directory after it: "/data/q1.csv", changed, starts
// "q1.csv (Modified) [", then the type name, "]  - /data/" and the banner. An empty name gives
// "Untitled" and no directory part. Whatever exceeds size is cut off.
void format_window_title(char *buffer, size_t size, const char *utf8_name, int type, int changed) {
    if (size == 0) {
        return;
    }
    buffer[0] = '\0';
    const char *slash = strrchr(utf8_name, '/');
    bool named = utf8_name[0] != '\0';
    text_append_bounded(buffer,
                        !named             ? "Untitled"
                        : slash != nullptr ? slash + 1
                                           : utf8_name,
                        size);
    if (changed) {
        text_append_bounded(buffer, " (Modified)", size);
    }
    text_append_bounded(buffer, " [", size);
    text_append_bounded(buffer, file_type_name(type), size);
    text_append_bounded(buffer, "] ", size);
    if (named) {
        text_append_bounded(buffer, " - ", size);
        if (slash != nullptr) {
            size_t dir_len = static_cast<size_t>(slash - utf8_name) + 1;
            size_t used = strlen(buffer);
            // Leaves one byte for the terminator. The subtraction cannot wrap, because the bounded
            // appends keep the length at most size - 1. The directory is copied by length since it
            // is not terminated at the slash.
            size_t room = size - 1 - used;
            size_t n = std::min(dir_len, room);
            memcpy(buffer + used, utf8_name, n);
            buffer[used + n] = '\0';
        }
    }
    text_append_bounded(buffer, "    ", size);
    text_append_bounded(buffer, PROGRAM_BANNER, size);
}

void update_window_title() {
    char name[APP_PATH_SIZE];
    // The file name is held in the locale's encoding, while GTK expects titles in UTF-8.
    vorn_locale_to_utf8(name, app.file_name, sizeof name);
    char title[APP_PATH_SIZE];
    format_window_title(title, sizeof title, name, app.file_type, app.changed);
    if (app.window != nullptr) {
        gtk_window_set_title(GTK_WINDOW(app.window), title);
    }
    if (app.sheet_selector != nullptr) {
        if (io_type_is_book(app.file_type)) {
            gtk_widget_show(app.sheet_selector);
        } else {
            gtk_widget_hide(app.sheet_selector);
        }
    }
}

// Fills the selector again from the book and selects the active sheet. The callback is taken off
// during filling, so that adding entries cannot switch sheets; add_sheet_entry puts it back at the
// match.
void rebuild_sheet_selector() {
    Book *book = app_book();
    const char *active = book != nullptr ? book->prefs.active_sheet : nullptr;
    if (active != nullptr) {
        bmenu_set_callback(app.sheet_selector, nullptr, nullptr);
    }
    bmenu_add(app.sheet_selector, nullptr);
    if (book == nullptr) {
        return;
    }
    // The active name may be replaced while sheets are shown; compare with a copy.
    char *active_copy = active != nullptr ? strdup(active) : nullptr;
    SelectorFill fill{active_copy, -1};
    book_for_each_sheet(book, add_sheet_entry, &fill);
    // No sheet bears the active name, for instance because it is gone, so the first entry is
    // selected and the callback, still off at this point, is restored here.
    if (active_copy != nullptr && fill.active_index < 0) {
        bmenu_set_callback(app.sheet_selector, on_sheet_chosen, nullptr);
        bmenu_select(app.sheet_selector, 0);
    }
    free(active_copy);
}

// Builds the reference a click inserts. Relative parts are distances from the active cell: with
// r4c4 active, a click on r2c7 gives row -2 and column 3, and with absolute_row the row is 2
// itself. range_end puts a colon in front, so a button 3 click completes a range begun by an
// earlier reference.
void format_click_ref(char *buffer, size_t size, int row, int col, int r1, int c1, int absolute_row,
                      int absolute_col, int range_end) {
    CellRef ref{absolute_row ? 0 : 1, absolute_col ? 0 : 1, absolute_row ? row : row - r1,
                absolute_col ? col : col - c1};
    char text[CELL_REF_TEXT_SIZE];
    cell_ref_print(text, &ref);
    snprintf(buffer, size, "%s%s", range_end ? ":" : "", text);
}

void editing_connect() {
    SheetView *view = view_record();
    for (int i = 0; i < SHEET_VIEW_AREAS; i++) {
        g_signal_connect(view->area[i], "scroll_event", G_CALLBACK(on_scroll), nullptr);
    }
    for (int i = 0; i <= 3; i++) {
        g_signal_connect(view->area[i], "button_press_event", G_CALLBACK(on_cell_press), nullptr);
        g_signal_connect(view->area[i], "motion_notify_event", G_CALLBACK(on_cell_motion), nullptr);
    }
    // The index ranges must agree with header_select, which takes 5 and 6 as column headers and 7
    // and 8 as row headers. Areas 0 to 3 above hold cells.
    for (int i = 5; i <= 8; i++) {
        g_signal_connect(view->area[i], "button_press_event", G_CALLBACK(on_header_press), nullptr);
        g_signal_connect(view->area[i], "motion_notify_event", G_CALLBACK(on_header_motion),
                         nullptr);
    }
    // Keys are caught on the table that surrounds the areas, since GTK passes an unhandled key
    // from the focused widget up to its parents.
    g_signal_connect(view->table, "key_press_event", G_CALLBACK(on_view_key), nullptr);
    GtkWidget *corner = view->area[SHEET_VIEW_CORNER];
    g_signal_connect(corner, "focus_in_event", G_CALLBACK(on_focus_change), nullptr);
    g_signal_connect(corner, "focus_out_event", G_CALLBACK(on_focus_change), nullptr);

    g_signal_connect(app.ref_entry, "activate", G_CALLBACK(on_ref_activate), nullptr);
    g_signal_connect(app.ref_entry, "key_press_event", G_CALLBACK(on_ref_key), nullptr);
    g_signal_connect(app.ref_entry, "focus_out_event", G_CALLBACK(on_ref_focus_out), nullptr);
    g_signal_connect(app.ref_entry, "focus_in_event", G_CALLBACK(on_focus_change), nullptr);
    g_signal_connect(app.text_entry, "activate", G_CALLBACK(on_text_activate), nullptr);
    g_signal_connect(app.text_entry, "key_press_event", G_CALLBACK(on_text_key), nullptr);
    g_signal_connect(app.text_entry, "focus_in_event", G_CALLBACK(on_focus_change), nullptr);
    g_signal_connect(app.text_entry, "focus_out_event", G_CALLBACK(on_focus_change), nullptr);
    g_signal_connect(app.main_column, "key_press_event", G_CALLBACK(on_column_key), nullptr);
    bmenu_set_callback(app.sheet_selector, on_sheet_chosen, nullptr);
}

// ---------------------------------------------------------------------------
// Menu commands

namespace {

// Undo or redo one step, then show the book as it now stands.
void replay_step(int (*step)(UndoHistory *)) {
    if (step(app.history) == -1) {
        return;
    }
    // The selector is rebuilt first because that can change which sheet is active; the view is
    // then set to that sheet. book_changed comes last, with an extent refresh, since a step may
    // add or remove cells anywhere.
    rebuild_sheet_selector();
    show_current_sheet();
    book_changed(1, 0);
}

} // namespace

void menu_undo(GtkWidget *, gpointer, guint) {
    replay_step(history_undo);
}

void menu_redo(GtkWidget *, gpointer, guint) {
    replay_step(history_redo);
}

void menu_select_all(GtkWidget *, gpointer, guint) {
    SheetView *view = view_record();
    if (view == nullptr) {
        return;
    }
    set_selection(1, 1, std::max(1, view->last_row), std::max(1, view->last_col), 0, 0);
}

void menu_recalc_book(GtkWidget *, gpointer, guint) {
    recalc_book();
    book_changed(0, 1);
}

void menu_recalc(GtkWidget *, gpointer, guint) {
    recalc_sheet();
    book_changed(0, 1);
}

void menu_edit_cell(GtkWidget *, gpointer, guint) {
    if (!explain_lock()) {
        edit_in_entry();
    }
}
