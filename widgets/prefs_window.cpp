// The preferences window and its per-type editors.
#include "widgets/prefs_window.h"

#include <gdk/gdkkeysyms.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "kit/ordered_tree.h"
#include "kit/prefs.h"
#include "kit/text_util.h"
#include "widgets/bmenu.h"
#include "widgets/clist_sort.h"
#include "widgets/cpicker.h"
#include "widgets/fpick.h"
#include "widgets/vorn.h"

namespace {

// Lists the store's preferences with a filter and sortable columns, and edits one at a time in a
// separate window that suits its type. One PrefsWindowState hangs on both the main window and the
// open editor, so callbacks reach it from either. prefs_window_edit sets editing and opens a file
// picker or a dialog whose value_widget holds the new value; apply, reset and cancel all end in
// close_editor, which clears these fields. List rows carry their Pref as row data, which links a
// selection to its preference and a changed value back to its row. prefs_window_close ends an open
// editor first and frees the state last.
constexpr const char *PREFS_DATA = "Vorn.prefs_data";
// Keys under this prefix hold the window's own settings, so fill_visit keeps them out of the list;
// the file and colour pickers get the same prefix for theirs.
constexpr const char *KIT_PREFIX = "prefs.";
// Bounds the text shown for a value, not the value itself: the editors start from pref->value.
constexpr size_t VALUE_TEXT = 256;

const char *const titles[4] = {"Key", "Status", "Type", "Value"};

// value must have room for VALUE_TEXT bytes; status is set to a string literal and needs no
// freeing. Line breaks become spaces so that a multi-line string fits its single list row.
void status_and_value(const Pref *pref, const char **status, char *value) {
    *status = pref_is_user_set(pref) ? "user set" : "default";
    pref_value_text(pref, pref->value, value, VALUE_TEXT);
    for (char *p = value; *p != '\0'; p++) {
        if (*p == '\n') {
            *p = ' ';
        }
    }
}

// Rewrites only the Status and Value cells, as an edit leaves key and type alone. The row is
// looked up by its Pref because sorting and filtering change row numbers.
void update_row(PrefsWindowState *s, Pref *pref) {
    GtkCList *clist = GTK_CLIST(s->list);
    int row = gtk_clist_find_row_from_data(clist, pref);
    // A negative row means the preference is not listed, for instance because a filter left its
    // key out.
    if (row < 0) {
        return;
    }
    const char *status;
    char value[VALUE_TEXT];
    status_and_value(pref, &status, value);
    gtk_clist_set_text(clist, row, 1, status);
    gtk_clist_set_text(clist, row, 3, value);
}

void sort_list(PrefsWindowState *s) {
    clist_sort_apply(GTK_CLIST(s->list), s->sort_column, s->sort_descending);
}

// Carries the list and the filter through the tree walk to fill_visit; a null filter lets every
// key pass that lacks the kit prefix.
struct FillWalk {
    GtkCList *clist;
    const char *filter;
};

int fill_visit(OrderedTreeNode *node, void *data) {
    auto *w = static_cast<FillWalk *>(data);
    auto *pref = static_cast<Pref *>(node->data);
    const char *key = static_cast<const char *>(node->key);
    if (strncmp(key, KIT_PREFIX, strlen(KIT_PREFIX)) == 0) {
        return 0;
    }
    if (w->filter != nullptr && text_find_nocase(key, w->filter) == nullptr) {
        return 0;
    }
    const char *status;
    char value[VALUE_TEXT];
    status_and_value(pref, &status, value);
    const char *type = pref_type_name(pref->row->type);
    // The casts only satisfy the list's signature. GtkCList copies the cell texts, so value may
    // live on the stack.
    gchar *cells[4] = {const_cast<gchar *>(key), const_cast<gchar *>(status),
                       const_cast<gchar *>(type != nullptr ? type : "?"), value};
    int row = gtk_clist_append(w->clist, cells);
    // The row only borrows the Pref, which stays the store's; update_row and prefs_window_edit
    // depend on this pointer.
    gtk_clist_set_row_data(w->clist, row, pref);
    return 0;
}

// Serves both the Filter button and Enter in the entry. An empty text is passed on as null, which
// brings back the full list.
void on_filter(GtkWidget *, gpointer data) {
    auto *s = static_cast<PrefsWindowState *>(data);
    const char *text = gtk_entry_get_text(GTK_ENTRY(s->filter_entry));
    prefs_window_fill(s, text[0] != '\0' ? text : nullptr);
}

void on_click_column(GtkCList *, gint column, gpointer data) {
    prefs_window_click_column(static_cast<PrefsWindowState *>(data), column);
}

void on_select_row(GtkCList *, gint, gint, GdkEvent *event, gpointer data) {
    // A selection made by code, such as the one in prefs_window_fill, comes with a null event and
    // must not open an editor; only a double click does.
    if (event != nullptr && event->type == GDK_2BUTTON_PRESS) {
        prefs_window_edit(static_cast<PrefsWindowState *>(data));
    }
}

gboolean on_list_key(GtkWidget *, GdkEventKey *event, gpointer data) {
    if (event->keyval == GDK_Return || event->keyval == GDK_KP_Enter) {
        prefs_window_edit(static_cast<PrefsWindowState *>(data));
        // TRUE ends the handling of Enter here; other keys get FALSE and keep their usual effect
        // in the list, such as moving the selection.
        return TRUE;
    }
    return FALSE;
}

void on_edit(GtkWidget *, gpointer data) {
    prefs_window_edit(static_cast<PrefsWindowState *>(data));
}

void on_close(GtkWidget *, gpointer data) {
    prefs_window_close(static_cast<PrefsWindowState *>(data)->window);
}

gboolean on_delete(GtkWidget *, GdkEvent *, gpointer data) {
    on_close(nullptr, data);
    // TRUE keeps GTK from destroying the window by itself, since prefs_window_close has already
    // dealt with it.
    return TRUE;
}

GtkWidget *button_100(const char *label, GtkWidget *box) {
    GtkWidget *b = gtk_button_new_with_label(label);
    gtk_widget_set_size_request(b, 100, -1);
    gtk_widget_show(b);
    // Packing from the end puts the first button made at the far right, so callers create Cancel
    // before OK to show OK on its left.
    gtk_box_pack_end(GTK_BOX(box), b, FALSE, FALSE, 5);
    return b;
}

// Ties a bare key, without modifiers, to the button's "clicked" signal, so the key runs the same
// handler as the mouse.
void add_key(GtkWidget *widget, GtkAccelGroup *accel, guint key) {
    gtk_widget_add_accelerator(widget, "clicked", accel, key, GdkModifierType(0), GtkAccelFlags(0));
}

// Editors -----------------------------------------------------------------------

bool is_picker_type(int type) {
    return type == PREF_TYPE_FILENAME || type == PREF_TYPE_DIRECTORY;
}

// Names the preference key for an editor's geometry. Storing and restoring must use the same one,
// or a size saved on closing would not come back; the picker's key is also spelled out in
// open_picker_editor.
const char *editor_geometry(int type) {
    if (is_picker_type(type)) {
        return "prefs.file.window";
    }
    return type == PREF_TYPE_RGB ? "prefs.color.window" : "prefs.edit.window";
}

// Closes the open editor, storing its geometry.
void close_editor(PrefsWindowState *s) {
    GtkWidget *editor = s->edit_window;
    if (editor == nullptr) {
        return;
    }
    // The fields are cleared before the window goes, so a handler that runs during its destruction
    // finds no open editor and a second call returns at once.
    s->edit_window = nullptr;
    s->value_widget = nullptr;
    // The type is read before editing is cleared, because both the geometry key and the way to
    // destroy the window depend on it.
    const int type = s->editing != nullptr ? s->editing->row->type : 0;
    s->editing = nullptr;
    vorn_geometry_store(editor, s->store, editor_geometry(type));
    // From here on prefs_window_state gives null for this window, which apply and cancel ignore.
    g_object_set_data(G_OBJECT(editor), PREFS_DATA, nullptr);
    // A picker has a record and preferences of its own, which fpick_destroy stores and frees along
    // with the window.
    if (is_picker_type(type)) {
        fpick_destroy(editor);
    } else {
        vorn_dialog_destroy(editor);
    }
}

void on_apply(GtkWidget *, gpointer data) {
    prefs_window_apply(static_cast<PrefsWindowState *>(data));
}

void on_reset(GtkWidget *, gpointer data) {
    prefs_window_reset(static_cast<PrefsWindowState *>(data));
}

void on_cancel(GtkWidget *, gpointer data) {
    prefs_window_cancel(static_cast<PrefsWindowState *>(data));
}

gboolean on_editor_delete(GtkWidget *, GdkEvent *, gpointer data) {
    on_cancel(nullptr, data);
    // As in on_delete, the editor is already closed, so GTK must not destroy it again.
    return TRUE;
}

// The picker hands its callbacks nothing but its window, so the state is fetched from the data
// that open_picker_editor attached.
void on_picker_ok(GtkWidget *picker) {
    prefs_window_apply(prefs_window_state(picker));
}

void on_picker_cancel(GtkWidget *picker) {
    prefs_window_cancel(prefs_window_state(picker));
}

// An entry rather than a label lets the user select and copy the text. editor_table also uses it
// for string values and then makes it editable.
GtkWidget *readonly_entry(const char *text) {
    GtkWidget *e = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(e), text != nullptr ? text : "");
    gtk_editable_set_editable(GTK_EDITABLE(e), FALSE);
    gtk_widget_show(e);
    return e;
}

// Returns the scrolled window, not the text view inside it; whoever needs the text must take the
// child, as editor_table does.
GtkWidget *text_area(const char *text, bool editable) {
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_set_border_width(GTK_CONTAINER(scroll), 2);
    GtkWidget *view = gtk_text_view_new();
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)),
                             text != nullptr ? text : "", -1);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), editable);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    gtk_widget_show_all(scroll);
    return scroll;
}

// Places the widget in column 1, beside its label. With expand_y the row also takes up spare
// height, which only the multi-line value asks for.
void attach(GtkWidget *table, GtkWidget *widget, int row, bool expand_y) {
    gtk_table_attach(GTK_TABLE(table), widget, 1, 2, static_cast<guint>(row),
                     static_cast<guint>(row + 1), GtkAttachOptions(GTK_EXPAND | GTK_FILL),
                     expand_y ? GtkAttachOptions(GTK_EXPAND | GTK_FILL) : GtkAttachOptions(0), 5,
                     5);
}

// A positive length limit from a text row's options, or 0 for none.
int length_limit(const PrefTable *row) {
    int limit = 0;
    // Options that do not parse count as no limit, and so does a number below 1: "64" gives 64,
    // "-5" gives 0.
    if (row->options == nullptr || text_to_int(row->options, &limit, nullptr, 0) != 0) {
        return 0;
    }
    return limit > 0 ? limit : 0;
}

// The spin range of a numeric row: options "min\tmax[\tstep]", else the defaults.
void spin_range(const PrefTable *row, double *min, double *max, double *step) {
    double lo = 0;
    double hi = 0;
    // The two bounds are taken together or not at all: "10\t5" fails lo <= hi and leaves the
    // caller's defaults in place.
    if (row->options != nullptr && text_field_to_double(row->options, "\t", 0, &lo) == 0 &&
        text_field_to_double(row->options, "\t", 1, &hi) == 0 && lo <= hi) {
        *min = lo;
        *max = hi;
    }
    // The step is judged apart from the range, and only a positive one replaces the default.
    // Integer rows pass null because their step is fixed at 1.
    double st = 0;
    if (step != nullptr && row->options != nullptr &&
        text_field_to_double(row->options, "\t", 2, &st) == 0 && st > 0) {
        *step = st;
    }
}

int step_digits(double step) {
    int digits = 0;
    while (digits < 9 && step - double(static_cast<long long>(step + 1e-12)) > 1e-9) {
        step *= 10;
        digits++;
    }
    return digits;
}

// The "New Value" widget of the numeric and menu types.
GtkWidget *value_control(PrefsWindowState *s, const Pref *pref) {
    const PrefTable *row = pref->row;
    switch (row->type) {
    case PREF_TYPE_INT: {
        double min = -1000000, max = 1000000;
        spin_range(row, &min, &max, nullptr);
        int v = 0;
        text_to_int(pref->value, &v, nullptr, 0);
        GtkObject *adj = gtk_adjustment_new(v, min, max, 1, 10, 0);
        return vorn_spin_from_adjustment(GTK_ADJUSTMENT(adj), 0);
    }
    case PREF_TYPE_DOUBLE: {
        double min = -1000000, max = 1000000, step = 0.001;
        spin_range(row, &min, &max, &step);
        double v = 0;
        text_to_double(pref->value, &v, nullptr, 0);
        // The page step is ten times the step, and the digits follow from it: the default 0.001
        // shows three decimals.
        GtkObject *adj = gtk_adjustment_new(v, min, max, step, step * 10, 0);
        return vorn_spin_from_adjustment(GTK_ADJUSTMENT(adj), step_digits(step));
    }
    case PREF_TYPE_BOOL: {
        GtkWidget *menu = bmenu_new();
        bmenu_add(menu, "FALSE");
        bmenu_add(menu, "TRUE");
        // The items stand in value order, FALSE at 0 and TRUE at 1, so prefs_window_apply can
        // store the selected index as it is. Only the first character of the value is looked at
        // here.
        bmenu_select(menu, pref->value[0] == '0' ? 0 : 1);
        return menu;
    }
    case PREF_TYPE_OPTION: {
        GtkWidget *menu = bmenu_new();
        for (int i = 0; row->options != nullptr; i++) {
            // Each field is allocated and freed once its item text is built; the first null field
            // ends the list.
            char *name = text_field(row->options, "\t", i);
            if (name == nullptr) {
                break;
            }
            char item[VALUE_TEXT];
            // Options "Low\tHigh" give "( 0 ) = Low" and "( 1 ) = High". The number shown is the
            // menu index, which is also the value stored.
            g_snprintf(item, sizeof item, "( %i ) = %s", i, name);
            free(name);
            bmenu_add(menu, item);
        }
        int v = -1;
        if (text_to_int(pref->value, &v, nullptr, 0) == 0) {
            bmenu_select(menu, v); // out of range: the first choice stays selected
        }
        return menu;
    }
    default:
        (void)s;
        return nullptr;
    }
}

// The key/description/type/default table, with the value row for non-colour dialogs.
GtkWidget *editor_table(PrefsWindowState *s, Pref *pref) {
    const PrefTable *row = pref->row;
    const int type = row->type;
    // Colours and paths are chosen in a widget outside this table, so these types get no "New
    // Value" row. For a colour, value_widget already holds the colour picker at this point and is
    // left alone.
    const bool four = type == PREF_TYPE_RGB || is_picker_type(type);
    GtkWidget *table = gtk_table_new(four ? 4 : 5, 3, FALSE);
    gtk_widget_show(table);
    static const char *const labels[5] = {"Key", "Description", "Type", "Default", "New Value"};
    for (int i = 0; i < (four ? 4 : 5); i++) {
        vorn_table_label(labels[i], table, i, 0, 5, 5);
    }
    char def[VALUE_TEXT];
    pref_value_text(pref, row->def != nullptr ? row->def : "", def, sizeof def);
    const char *tname = pref_type_name(type);
    attach(table, readonly_entry(row->key), 0, false);
    attach(table, readonly_entry(row->description), 1, false);
    attach(table, readonly_entry(tname != nullptr ? tname : "?"), 2, false);
    if (type == PREF_TYPE_STRING_MULTI) {
        // The default comes straight from the row here, since def holds at most 255 characters and
        // a multi-line text may be longer.
        attach(table, text_area(row->def, false), 3, false);
        GtkWidget *area = text_area(pref->value, true);
        attach(table, area, 4, true);
        // prefs_window_apply reads a text buffer, so value_widget has to be the view and not the
        // scrolled window around it.
        s->value_widget = gtk_bin_get_child(GTK_BIN(area));
    } else {
        attach(table, readonly_entry(def), 3, false);
        if (type == PREF_TYPE_STRING) {
            GtkWidget *e = readonly_entry(pref->value);
            gtk_editable_set_editable(GTK_EDITABLE(e), TRUE);
            int limit = length_limit(row);
            if (limit > 0) {
                // Setting the limit after the text also cuts a current value that is longer than
                // the limit.
                gtk_entry_set_max_length(GTK_ENTRY(e), limit);
            }
            attach(table, e, 4, false);
            s->value_widget = e;
        } else if (!four) {
            s->value_widget = value_control(s, pref);
            if (s->value_widget != nullptr) {
                gtk_table_attach(GTK_TABLE(table), s->value_widget, 1, 2, 4, 5, GTK_FILL,
                                 GtkAttachOptions(0), 5, 5);
            }
        }
    }
    GtkWidget *reset = gtk_button_new_with_label("Reset");
    gtk_widget_show(reset);
    // Reset sits in the third column of row 3, next to the default value it brings back.
    gtk_table_attach(GTK_TABLE(table), reset, 2, 3, 3, 4, GTK_FILL, GtkAttachOptions(0), 5, 5);
    g_signal_connect(reset, "clicked", G_CALLBACK(on_reset), s);
    return table;
}

void open_picker_editor(PrefsWindowState *s, Pref *pref) {
    const int type = pref->row->type;
    GtkWidget *picker =
        fpick_new("Edit Preference", type == PREF_TYPE_FILENAME ? FPICK_LOAD : FPICK_DIRS_ONLY,
                  s->window, s->store, KIT_PREFIX);
    // edit_window is still null here, from which prefs_window_edit sees that no editor opened and
    // clears editing.
    if (picker == nullptr) {
        return;
    }
    // The state is linked to the picker before fpick_setup connects the callbacks, which look it
    // up there. value_widget stays null for a picker, as its result comes from fpick_get_path.
    s->edit_window = picker;
    g_object_set_data(G_OBJECT(picker), PREFS_DATA, s);
    GtkWidget *table = editor_table(s, pref);
    fpick_setup(picker, table, on_picker_ok, on_picker_cancel);
    vorn_geometry_restore(picker, s->store, "prefs.file.window");
    if (type == PREF_TYPE_DIRECTORY) {
        // The directory itself is listed, with nothing left in the hidden name field,
        // so that OK returns the directory that is shown.
        char dir[FPICK_PATH_MAX];
        // The added slash leaves the last part empty: "/tmp" becomes "/tmp/", so the whole of
        // "/tmp" is listed.
        g_snprintf(dir, sizeof dir, "%s/", pref->value);
        fpick_set_path(picker, dir, 0);
    } else {
        fpick_set_path(picker, pref->value, 0);
    }
    gtk_window_set_transient_for(GTK_WINDOW(picker), GTK_WINDOW(s->window));
    gtk_widget_show(picker);
}

void open_dialog_editor(PrefsWindowState *s, Pref *pref) {
    const int type = pref->row->type;
    GtkWidget *win =
        vorn_window_new(GTK_WINDOW_TOPLEVEL, "Edit Preference", GTK_WIN_POS_CENTER, true);
    s->edit_window = win;
    g_object_set_data(G_OBJECT(win), PREFS_DATA, s);
    g_signal_connect(win, "delete_event", G_CALLBACK(on_editor_delete), s);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_widget_show(vbox);
    gtk_container_add(GTK_CONTAINER(win), vbox);
    if (type == PREF_TYPE_RGB) {
        GtkWidget *hbox = gtk_hbox_new(FALSE, 0);
        gtk_widget_show(hbox);
        vorn_pack5(vbox, hbox);
        // The colour picker is made before editor_table runs, which puts it above the table.
        s->value_widget = cpicker_new(win, s->store, KIT_PREFIX);
        cpicker_show_opacity(s->value_widget, false);
        gtk_widget_show(s->value_widget);
        gtk_box_pack_start(GTK_BOX(hbox), s->value_widget, TRUE, FALSE, 5);
    }
    GtkWidget *table = editor_table(s, pref);
    vorn_geometry_restore(win, s->store, editor_geometry(type));
    gtk_box_pack_start(GTK_BOX(vbox), table, TRUE, TRUE, 5);
    vorn_add_separator(vbox, -2, 5);
    GtkWidget *buttons = gtk_hbox_new(FALSE, 0);
    gtk_widget_show(buttons);
    vorn_pack5(vbox, buttons);
    GtkWidget *cancel = button_100("Cancel", buttons);
    GtkWidget *ok = button_100("OK", buttons);
    g_signal_connect(ok, "clicked", G_CALLBACK(on_apply), s);
    g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), s);
    GtkAccelGroup *accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(win), accel);
    // The window holds its own reference to the group, so this one can be dropped while add_key
    // goes on using the pointer.
    g_object_unref(accel);
    // In a multi-line text Enter has to start a new line, so there it is not bound to OK.
    if (type != PREF_TYPE_STRING_MULTI) {
        add_key(ok, accel, GDK_Return);
        add_key(ok, accel, GDK_KP_Enter);
    }
    add_key(cancel, accel, GDK_Escape);
    gtk_window_set_transient_for(GTK_WINDOW(win), GTK_WINDOW(s->window));
    gtk_widget_show(win);
    if (s->value_widget != nullptr) {
        gtk_widget_grab_focus(s->value_widget);
    }
    if (type == PREF_TYPE_STRING_MULTI) {
        // Events queued by showing the window run first, so that the text view has its size before
        // it is asked to scroll.
        while (gtk_events_pending()) {
            gtk_main_iteration();
        }
        if (s->value_widget == nullptr) {
            return; // closed while the events ran
        }
        GtkTextView *view = GTK_TEXT_VIEW(s->value_widget);
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(view);
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        // The scroll below goes to the insert mark, which this moves to the end of the text.
        gtk_text_buffer_place_cursor(buffer, &end);
        gtk_text_view_scroll_to_mark(view, gtk_text_buffer_get_insert(buffer), 0.0, FALSE, 0, 0);
    } else if (type == PREF_TYPE_RGB) {
        int rgb = 0;
        text_to_int(pref->value, &rgb, nullptr, 0);
        // The mask keeps the low 24 bits, so 0x1FF8000 would become 0xFF8000. New and old colour
        // start out equal, both fully opaque.
        cpicker_set_colour(s->value_widget, rgb & 0xFFFFFF, 255);
        cpicker_set_old_colour(s->value_widget, rgb & 0xFFFFFF, 255);
    }
}

} // namespace

// Works for the preferences window and for an open editor alike. Null comes back for a null window
// and for one whose data was never set or has been cleared by closing.
PrefsWindowState *prefs_window_state(GtkWidget *window) {
    if (window == nullptr) {
        return nullptr;
    }
    return static_cast<PrefsWindowState *>(g_object_get_data(G_OBJECT(window), PREFS_DATA));
}

int prefs_window_open(PrefStore *store, GtkWidget *parent, const char *title,
                      PrefsWindowCallback callback, gpointer user_data, gpointer extra) {
    // Zeroed memory is the starting state: no editor open, nothing being edited, sorted by column
    // 0 ascending. Failure returns 1 before any widget exists.
    auto *s = static_cast<PrefsWindowState *>(g_try_malloc0(sizeof(PrefsWindowState)));
    if (s == nullptr) {
        return 1;
    }
    s->store = store;
    s->parent = parent;
    s->close_callback = callback;
    s->user_data = user_data;
    s->extra = extra;
    s->window = vorn_window_new(GTK_WINDOW_TOPLEVEL, title != nullptr ? title : "Preferences",
                                GTK_WIN_POS_CENTER, true);
    g_object_set_data(G_OBJECT(s->window), PREFS_DATA, s);
    gtk_window_set_default_size(GTK_WINDOW(s->window), 512, 400);
    gtk_widget_set_size_request(s->window, 100, 100);
    // Restored after the defaults are set, so that a stored geometry can replace the 512 by 400
    // size.
    vorn_geometry_restore(s->window, store, "prefs.window");

    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_widget_show(vbox);
    gtk_container_add(GTK_CONTAINER(s->window), vbox);
    GtkWidget *top = gtk_hbox_new(FALSE, 0);
    gtk_widget_show(top);
    vorn_pack5(vbox, top);
    GtkWidget *filter = gtk_button_new_with_label("Filter");
    gtk_widget_show(filter);
    vorn_pack5(top, filter);
    s->filter_entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(s->filter_entry), 256);
    gtk_widget_show(s->filter_entry);
    vorn_pack_fill(top, s->filter_entry);
    g_signal_connect(filter, "clicked", G_CALLBACK(on_filter), s);
    g_signal_connect(s->filter_entry, "activate", G_CALLBACK(on_filter), s);

    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_show(scroll);
    vorn_pack_fill(vbox, scroll);
    s->list = gtk_clist_new(4);
    GtkCList *clist = GTK_CLIST(s->list);
    for (int i = 0; i < 4; i++) {
        s->arrows[i] = clist_sort_title(clist, i, titles[i]);
        char key[16];
        int width = 0;
        // Column numbers in the keys start at 1, from "prefs.col1" to "prefs.col4";
        // prefs_window_close writes the same names. Without a stored width the list keeps its own.
        g_snprintf(key, sizeof key, "prefs.col%i", i + 1);
        if (pref_get_int(store, key, &width) == 0) {
            gtk_clist_set_column_width(clist, i, width);
        }
    }
    // Matches the zeroed sort_column: the Key column is the one sorted at first.
    gtk_widget_show(s->arrows[0]);
    gtk_clist_column_titles_show(clist);
    gtk_clist_set_selection_mode(clist, GTK_SELECTION_BROWSE);
    gtk_container_add(GTK_CONTAINER(scroll), s->list);
    gtk_widget_show(s->list);
    // Filled before the handlers are connected, so selecting the first row does not reach
    // on_select_row.
    prefs_window_fill(s, nullptr);
    g_signal_connect(s->list, "click_column", G_CALLBACK(on_click_column), s);
    g_signal_connect(s->list, "select_row", G_CALLBACK(on_select_row), s);
    g_signal_connect(s->list, "key_press_event", G_CALLBACK(on_list_key), s);

    vorn_add_separator(vbox, -2, 10);
    GtkWidget *buttons = gtk_hbox_new(FALSE, 0);
    gtk_widget_show(buttons);
    vorn_pack5(vbox, buttons);
    GtkWidget *close = button_100("Close", buttons);
    GtkWidget *edit = button_100("Edit", buttons);
    g_signal_connect(edit, "clicked", G_CALLBACK(on_edit), s);
    g_signal_connect(close, "clicked", G_CALLBACK(on_close), s);
    g_signal_connect(s->window, "delete_event", G_CALLBACK(on_delete), s);
    GtkAccelGroup *accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(s->window), accel);
    g_object_unref(accel);
    add_key(close, accel, GDK_Escape);

    if (parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(s->window), GTK_WINDOW(parent));
    }
    gtk_widget_show(s->window);
    gtk_widget_grab_focus(s->filter_entry);
    return 0;
}

void prefs_window_close(GtkWidget *window) {
    PrefsWindowState *s = prefs_window_state(window);
    // An editor window carries the same state, so the window is compared too; passing an editor
    // here does nothing.
    if (s == nullptr || s->window != window) {
        return;
    }
    // The editor goes first, since closing it still needs the state and the store.
    close_editor(s);
    GtkCList *clist = GTK_CLIST(s->list);
    for (int i = 0; i < 4; i++) {
        char key[16];
        g_snprintf(key, sizeof key, "prefs.col%i", i + 1);
        // The widths are read from the live list and so have to be saved before the window is
        // destroyed.
        pref_set_int(s->store, key, clist->column[i].width);
    }
    vorn_geometry_store(window, s->store, "prefs.window");
    if (s->close_callback != nullptr) {
        // The callback runs while the window and its state still exist; both go right after it.
        s->close_callback(s->user_data, s->extra);
    }
    g_object_set_data(G_OBJECT(window), PREFS_DATA, nullptr);
    // These handlers carry s as their data. They are disconnected so that signals sent while the
    // window is torn down cannot reach the state freed below.
    for (GtkWidget *w : {s->window, s->list}) {
        g_signal_handlers_disconnect_matched(w, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, s);
    }
    vorn_dialog_destroy(window);
    g_free(s);
}

void prefs_window_fill(PrefsWindowState *s, const char *filter) {
    if (s == nullptr) {
        return;
    }
    GtkCList *clist = GTK_CLIST(s->list);
    // Clearing drops the rows and their pointers only; the Pref records stay with the store.
    gtk_clist_clear(clist);
    // Freezing holds back redrawing until all rows are in, instead of once for every row appended.
    gtk_clist_freeze(clist);
    if (s->store != nullptr && s->store->prefs != nullptr) {
        FillWalk walk = {clist, filter};
        ordered_tree_walk(s->store->prefs, fill_visit, &walk, ORDERED_TREE_ASCENDING);
    }
    gtk_clist_select_row(clist, 0, 0);
    gtk_clist_thaw(clist);
    sort_list(s);
}

void prefs_window_click_column(PrefsWindowState *s, int column) {
    // The column indexes arrows, which has four entries, so anything outside 0 to 3 is ignored.
    if (s == nullptr || column < 0 || column > 3) {
        return;
    }
    clist_sort_click(s->arrows, &s->sort_column, &s->sort_descending, column);
    sort_list(s);
}

void prefs_window_edit(PrefsWindowState *s) {
    // Only one editor is open at a time; asking again while it is up does nothing.
    if (s == nullptr || s->edit_window != nullptr) {
        return;
    }
    GtkCList *clist = GTK_CLIST(s->list);
    if (clist->selection == nullptr) {
        return;
    }
    // GtkCList keeps row numbers, cast to pointers, in its selection list. Browse mode allows one
    // selected row, so the first element is enough.
    int row = GPOINTER_TO_INT(clist->selection->data);
    auto *pref = static_cast<Pref *>(gtk_clist_get_row_data(clist, row));
    if (pref == nullptr || pref->row == nullptr) {
        return;
    }
    const int type = pref->row->type;
    // The test relies on the editable types lying together from PREF_TYPE_INT to
    // PREF_TYPE_DIRECTORY; others get no editor.
    if (type < PREF_TYPE_INT || type > PREF_TYPE_DIRECTORY) {
        return;
    }
    // Set before the editor opens, because close_editor takes the type from it and may run while
    // the editor is still being set up.
    s->editing = pref;
    if (is_picker_type(type)) {
        open_picker_editor(s, pref);
    } else {
        open_dialog_editor(s, pref);
    }
    if (s->edit_window == nullptr) {
        s->editing = nullptr;
    }
}

void prefs_window_apply(PrefsWindowState *s) {
    if (s == nullptr || s->editing == nullptr || s->edit_window == nullptr) {
        return;
    }
    Pref *pref = s->editing;
    const char *key = pref->row->key;
    GtkWidget *w = s->value_widget;
    switch (pref->row->type) {
    case PREF_TYPE_INT:
        // Takes over a number that was typed but not yet confirmed; without this the previous
        // value would be stored.
        gtk_spin_button_update(GTK_SPIN_BUTTON(w));
        pref_set_int(s->store, key, gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w)));
        break;
    case PREF_TYPE_RGB:
        pref_set_int(s->store, key, cpicker_get_colour(w, nullptr));
        break;
    case PREF_TYPE_DOUBLE:
        gtk_spin_button_update(GTK_SPIN_BUTTON(w));
        pref_set_double(s->store, key, gtk_spin_button_get_value(GTK_SPIN_BUTTON(w)));
        break;
    case PREF_TYPE_STRING:
        pref_set_string(s->store, key, gtk_entry_get_text(GTK_ENTRY(w)));
        break;
    case PREF_TYPE_STRING_MULTI: {
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        // The text is a new copy owned here, so it is freed once the store has been given it.
        gchar *text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
        pref_set_string(s->store, key, text);
        g_free(text);
        break;
    }
    case PREF_TYPE_BOOL:
    case PREF_TYPE_OPTION: {
        int index = bmenu_get_selected(w);
        // A menu without a selection reports a negative index, which is stored as 0, the first
        // choice.
        pref_set_int(s->store, key, index < 0 ? 0 : index);
        break;
    }
    case PREF_TYPE_FILENAME:
    case PREF_TYPE_DIRECTORY: {
        char path[FPICK_PATH_MAX];
        // fpick_get_path returns the picker's own buffer, so the path is copied out before it goes
        // to the store.
        g_strlcpy(path, fpick_get_path(s->edit_window, 0), sizeof path);
        pref_set_string(s->store, key, path);
        break;
    }
    default:
        break;
    }
    // The row is refreshed from the Pref rather than from the widget, so it shows what the store
    // now holds. pref is a local copy of the pointer because close_editor clears editing.
    update_row(s, pref);
    close_editor(s);
}

void prefs_window_reset(PrefsWindowState *s) {
    if (s == nullptr || s->editing == nullptr) {
        return;
    }
    Pref *pref = s->editing;
    // The editor closes before the value changes, and whatever was entered in it is dropped.
    close_editor(s);
    pref_reset(s->store, pref->row->key);
    // The store's reset changes the value quietly; a reset from this window is the
    // user's change, so the row's callback hears of it like any other setter.
    if (s->store->muted == 0 && pref->row->callback != nullptr) {
        pref->row->callback(pref, pref->row->user_data, s->store);
    }
    update_row(s, pref);
}

// Changes no preference value, though close_editor still saves the editor's geometry. A null state
// is accepted because the picker callback may pass one.
void prefs_window_cancel(PrefsWindowState *s) {
    if (s != nullptr) {
        close_editor(s);
    }
}
