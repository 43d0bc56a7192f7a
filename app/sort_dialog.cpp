// The sort dialog: a reorderable list of keys with controls for the selected key.
#include "app/sort_dialog.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "app/editing.h"
#include "engine/sheet.h"
#include "engine/sort.h"
#include "engine/undo.h"
#include "widgets/vorn.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cstdio>

namespace {

// Object data key of the open dialog's record, on its window and on the main window while
// it is open (modal, so at most one).
const char SORT_DIALOG_KEY[] = "tbx.sort_dialog";

// The open dialog: its widgets and the remembered keys it edits. Owned by the window.
struct SortDialog {
    SortDialogState *state; // the program's, kept between openings
    GtkWidget *window;
    GtkWidget *list;
    GtkWidget *spin;
    GtkWidget *direction;
    GtkWidget *case_check;
    GtkWidget *buttons[2]; // Close, Sort
    int loading;           // 1 while a selected key is loaded into the controls
};

// Fills the three column texts of one list row. texts[0] points into the caller's index buffer, so
// the buffer must outlive every use of texts; the other two are literals.
void key_texts(const SortKey &key, char *index, size_t size, const char *texts[3]) {
    snprintf(index, size, "%i", key.index);
    texts[0] = index;
    texts[1] = key.descending ? "9 -> 1" : "1 -> 9";
    texts[2] = key.case_sensitive ? "Yes" : "No";
}

// List row and key position are the same number throughout the dialog, so row has to be a valid
// position in the keys array.
void refresh_row(const SortDialog *d, int row) {
    char index[16];
    const char *texts[3];
    key_texts(d->state->keys[row], index, sizeof index, texts);
    for (int c = 0; c < 3; c++) {
        gtk_clist_set_text(GTK_CLIST(d->list), row, c, texts[c]);
    }
}

// The list keeps its selection as row numbers stored in pointers. Browse mode selects at most one
// row, so the first element is enough; -1 means none.
int selected_row(const SortDialog *d) {
    GList *sel = GTK_CLIST(d->list)->selection;
    return sel != nullptr ? GPOINTER_TO_INT(sel->data) : -1;
}

void on_select_row(GtkCList *, gint row, gint, GdkEvent *, gpointer data) {
    auto *d = static_cast<SortDialog *>(data);
    if (row < 0 || row >= SORT_DIALOG_KEYS) {
        return;
    }
    const SortKey &key = d->state->keys[row];
    // Each setter can emit a signal that reaches on_control_changed, which stores all three
    // controls. Without the flag, changing the spin button would write the previous row's
    // direction and case setting into this key before they are loaded from it.
    d->loading = 1;
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(d->spin), key.index);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d->direction), key.descending);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d->case_check), key.case_sensitive);
    d->loading = 0;
}

void on_control_changed(GtkWidget *, gpointer data) {
    auto *d = static_cast<SortDialog *>(data);
    if (d->loading) {
        return;
    }
    // With no row selected the change goes to the first key, which is always present.
    int row = std::max(selected_row(d), 0);
    SortKey &key = d->state->keys[row];
    key.index = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(d->spin));
    key.descending = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(d->direction)) ? 1 : 0;
    key.case_sensitive = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(d->case_check)) ? 1 : 0;
    refresh_row(d, row);
}

// Every row move of the list, by the buttons or by dragging, moves the key with it.
void on_row_move(GtkCList *, gint from, gint to, gpointer data) {
    sort_keys_move(static_cast<SortDialog *>(data)->state, from, to);
}

void move_selected(SortDialog *d, int step) {
    int row = selected_row(d);
    int to = row + step;
    // With three keys, moving row 2 down gives 3 and is refused. The test of row itself is needed
    // because -1 + 1 would otherwise pass as row 0.
    if (row < 0 || to < 0 || to >= d->state->key_count) {
        return;
    }
    // Only the list is changed here. Its row_move signal runs on_row_move, which reorders the
    // keys; moving them here as well would do it twice.
    gtk_clist_row_move(GTK_CLIST(d->list), row, to);
}

void on_move_up(GtkWidget *, gpointer data) {
    move_selected(static_cast<SortDialog *>(data), -1);
}

void on_move_down(GtkWidget *, gpointer data) {
    move_selected(static_cast<SortDialog *>(data), 1);
}

// Clears the main window's pointer to the record, which is deleted with the dialog. menu_sort
// refuses to open a dialog while that pointer is set.
void on_destroy(GtkWidget *, gpointer) {
    g_object_set_data(G_OBJECT(app.window), SORT_DIALOG_KEY, nullptr);
}

void on_close(GtkWidget *, gpointer data) {
    gtk_widget_destroy(static_cast<SortDialog *>(data)->window);
}

void on_sort(GtkWidget *, gpointer data) {
    auto *d = static_cast<SortDialog *>(data);
    // Commits a typed number while the dialog still exists. A changed value passes through
    // on_control_changed into the selected key, so this must come before the window is destroyed.
    gtk_spin_button_update(GTK_SPIN_BUTTON(d->spin));
    // The window takes the record with it; the keys are the program's and stay.
    const SortDialogState &s = *d->state;
    gtk_widget_destroy(d->window);
    Sheet *sheet = app_sheet();
    if (sheet == nullptr) {
        return;
    }
    // One entry more than the largest number of keys leaves room for the closing 0.
    int keys[SORT_DIALOG_KEYS + 1];
    int flags[SORT_DIALOG_KEYS + 1];
    sort_state_keys(&s, keys, flags);
    int rc =
        s.mode == 0
            ? undoable_sort_rows(app.history, sheet, s.first_row, s.row_count, keys, 0, flags)
            : undoable_sort_columns(app.history, sheet, s.first_col, s.col_count, keys, 0, flags);
    if (rc == UNDO_LOCKED || rc == UNDO_BAD_ARGS) {
        return;
    }
    book_changed(1, 0);
}

// Clicks the matching button, so keys and mouse share one path. Either click destroys the window,
// which owns the record, so d is not used afterwards.
gboolean on_key(GtkWidget *, GdkEventKey *event, gpointer data) {
    auto *d = static_cast<SortDialog *>(data);
    if (event->keyval == GDK_Escape) {
        gtk_button_clicked(GTK_BUTTON(d->buttons[0]));
        return TRUE;
    }
    if (event->keyval == GDK_Return || event->keyval == GDK_KP_Enter) {
        gtk_button_clicked(GTK_BUTTON(d->buttons[1]));
        return TRUE;
    }
    return FALSE;
}

// Both check buttons share on_control_changed, which reads every control again and so need not
// know which one changed.
GtkWidget *control_check(SortDialog *d, GtkWidget *box, const char *label) {
    GtkWidget *check = gtk_check_button_new_with_label(label);
    vorn_pack5(box, check);
    g_signal_connect(check, "toggled", G_CALLBACK(on_control_changed), d);
    return check;
}

void build_window(SortDialogState *state) {
    // The braces zero the record, so loading starts as 0 and the widget pointers as null.
    auto *d = new SortDialog{};
    d->state = state;
    const int mode = state->mode;
    d->window = vorn_window_new(GTK_WINDOW_TOPLEVEL, mode == 0 ? "Sort Rows" : "Sort Columns",
                                GTK_WIN_POS_CENTER, true);
    // The window owns the record and deletes it with its own data. The main window gets only a
    // borrowed pointer, which on_destroy clears.
    g_object_set_data_full(G_OBJECT(d->window), SORT_DIALOG_KEY, d,
                           [](gpointer p) { delete static_cast<SortDialog *>(p); });
    g_object_set_data(G_OBJECT(app.window), SORT_DIALOG_KEY, d);
    g_signal_connect(d->window, "destroy", G_CALLBACK(on_destroy), nullptr);
    g_signal_connect(d->window, "key_press_event", G_CALLBACK(on_key), d);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(d->window), vbox);
    GtkWidget *hbox = gtk_hbox_new(FALSE, 0);
    vorn_pack_fill(vbox, hbox);

    const char *titles[3] = {mode == 0 ? "Column" : "Row", "Direction", "Case Sensitive"};
    d->list = gtk_clist_new_with_titles(3, const_cast<gchar **>(titles));
    gtk_clist_column_titles_passive(GTK_CLIST(d->list));
    gtk_clist_set_selection_mode(GTK_CLIST(d->list), GTK_SELECTION_BROWSE);
    for (int i = 0; i < state->key_count; i++) {
        char index[16];
        const char *texts[3];
        key_texts(state->keys[i], index, sizeof index, texts);
        // The list copies the texts, so the buffer local to this loop may go out of scope.
        gtk_clist_append(GTK_CLIST(d->list), const_cast<gchar **>(texts));
    }
    for (int c = 0; c < 3; c++) {
        gtk_clist_set_column_auto_resize(GTK_CLIST(d->list), c, TRUE);
    }
    vorn_clist_reorderable(d->list);
    g_signal_connect(d->list, "select_row", G_CALLBACK(on_select_row), d);
    // Connected to run after the list's own handling of the move, so the keys are reordered once
    // the rows have been.
    g_signal_connect_after(d->list, "row_move", G_CALLBACK(on_row_move), d);
    vorn_pack_fill(hbox, d->list);

    GtkWidget *controls = gtk_vbox_new(FALSE, 0);
    vorn_pack5(hbox, controls);
    // The start value is given before the handler is connected, so creating the control does not
    // write to a key.
    d->spin = vorn_spin_new(state->keys[0].index, 1, SORT_KEY_INDEX_MAX);
    vorn_pack5(controls, d->spin);
    g_signal_connect(d->spin, "value_changed", G_CALLBACK(on_control_changed), d);
    d->direction = control_check(d, controls, "Direction");
    d->case_check = control_check(d, controls, "Case Sensitive");
    GtkWidget *up = gtk_button_new_with_label("Move Up");
    GtkWidget *down = gtk_button_new_with_label("Move Down");
    vorn_pack5(controls, up);
    vorn_pack5(controls, down);
    g_signal_connect(up, "clicked", G_CALLBACK(on_move_up), d);
    g_signal_connect(down, "clicked", G_CALLBACK(on_move_down), d);

    vorn_dialog_buttons(vbox, "Close", "Sort", d->buttons);
    g_signal_connect(d->buttons[0], "clicked", G_CALLBACK(on_close), d);
    g_signal_connect(d->buttons[1], "clicked", G_CALLBACK(on_sort), d);

    gtk_window_set_transient_for(GTK_WINDOW(d->window), GTK_WINDOW(app.window));
    gtk_widget_show_all(d->window);
    gtk_clist_select_row(GTK_CLIST(d->list), 0, 0);
    // Called directly as well, because selecting a row that is already selected need not emit the
    // signal, and the controls must show the first key from the start.
    on_select_row(GTK_CLIST(d->list), 0, 0, nullptr, d);
}

} // namespace

void sort_state_prepare(SortDialogState *state, int mode, int key_lines, int first_key) {
    // At least one key and at most ten: 300 selected columns give 10. The comparison below uses
    // this limited count, so selections of 12 and 15 columns with the same start share their
    // remembered keys.
    int count = std::clamp(key_lines, 1, static_cast<int>(SORT_DIALOG_KEYS));
    if (state->mode == mode && state->key_count == count && state->first_key == first_key) {
        return;
    }
    // All ten entries are reset, not just the ones shown, so no old key survives beyond key_count.
    for (int i = 0; i < SORT_DIALOG_KEYS; i++) {
        // The sum is formed in a wider type so that it cannot overflow before it is capped.
        // Starting at 999999995, key 9 would be 1000000004 and becomes 1000000000.
        long long index = static_cast<long long>(first_key) + i;
        state->keys[i] =
            SortKey{static_cast<int>(std::min<long long>(index, SORT_KEY_INDEX_MAX)), 0, 0};
    }
    state->mode = mode;
    state->key_count = count;
    state->first_key = first_key;
}

void sort_keys_move(SortDialogState *state, int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= SORT_DIALOG_KEYS || to >= SORT_DIALOG_KEYS) {
        return;
    }
    SortKey moved = state->keys[from];
    // Moving 1 to 3 turns A B C D into A C D B: positions 2 and 3 slide down by one, and the saved
    // key fills position 3.
    if (from < to) {
        std::copy(state->keys + from + 1, state->keys + to + 1, state->keys + from);
    } else {
        // Moving 3 to 1 turns A B C D into A D B C. The ranges overlap with the target further up,
        // so the copy runs from the back; a forward copy would overwrite keys not yet moved.
        std::copy_backward(state->keys + to, state->keys + from, state->keys + from + 1);
    }
    state->keys[to] = moved;
}

void sort_state_keys(const SortDialogState *state, int *keys, int *key_flags) {
    // A state that was never prepared has a count of 0 and yields only the closing 0. Ten keys put
    // it at index 10, the last entry of the arrays.
    int n = std::clamp(state->key_count, 0, static_cast<int>(SORT_DIALOG_KEYS));
    for (int i = 0; i < n; i++) {
        keys[i] = state->keys[i].index;
        key_flags[i] = (state->keys[i].descending ? SORT_DESCENDING : 0) |
                       (state->keys[i].case_sensitive ? SORT_CASE_SENSITIVE : 0);
    }
    keys[n] = 0;
    key_flags[n] = 0;
}

void menu_sort(GtkWidget *, gpointer, guint action) {
    Sheet *sheet = app_sheet();
    if (sheet == nullptr || g_object_get_data(G_OBJECT(app.window), SORT_DIALOG_KEY) != nullptr) {
        return;
    }
    const SheetPrefs &p = sheet->prefs;
    // Action 1 sorts columns; other values sort rows.
    int mode = action == 1 ? 1 : 0;
    SortDialogState &s = app.sort_state;
    int first_row = std::min(p.cursor_r1, p.cursor_r2);
    int first_col = std::min(p.cursor_c1, p.cursor_c2);
    int rows = std::max(p.cursor_r1, p.cursor_r2) - first_row + 1;
    int cols = std::max(p.cursor_c1, p.cursor_c2) - first_col + 1;
    // A single line has nothing to be reordered with. Returning here leaves the remembered state
    // untouched.
    if ((mode == 0 && rows < 2) || (mode == 1 && cols < 2)) {
        return;
    }
    // The range is stored at each opening, even when the keys are kept, since on_sort works from
    // it and not from the cursor.
    s.first_row = first_row;
    s.row_count = rows;
    s.first_col = first_col;
    s.col_count = cols;
    if (mode == 0) {
        // The keys run across the lines being sorted: with rows 5 to 9 and columns 2 to 4
        // selected, five rows are sorted and the keys start as columns 2, 3 and 4.
        sort_state_prepare(&s, mode, cols, first_col);
    } else {
        sort_state_prepare(&s, mode, rows, first_row);
    }
    build_window(&s);
}
