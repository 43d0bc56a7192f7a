// The preferences window: lists any preference store's rows with their status, type
// and value, filters and sorts them, and edits one row at a time in an editor whose
// controls follow the row's type. The kit's own "prefs." rows are never listed.
#pragma once

#include <gtk/gtk.h>

struct Pref;
struct PrefStore;

// Called when the window closes, as callback(user_data, extra).
typedef void (*PrefsWindowCallback)(gpointer user_data, gpointer extra);

// Per-window record under "Vorn.prefs_data" on the list window and on its editor.
struct PrefsWindowState {
    PrefStore *store;
    GtkWidget *list; // four-column CList; row data is the Pref
    GtkWidget *filter_entry;
    GtkWidget *parent;
    GtkWidget *edit_window; // the open editor dialog or file picker, or null
    GtkWidget *value_widget;
    GtkWidget *window;
    GtkWidget *arrows[4];
    PrefsWindowCallback close_callback;
    gpointer user_data, extra;
    int sort_column;
    int sort_descending;
    Pref *editing;
};

// Opens the modal window over store (title none: "Preferences") and returns at once:
// 0, or 1 when memory runs out.
int prefs_window_open(PrefStore *store, GtkWidget *parent, const char *title,
                      PrefsWindowCallback callback, gpointer user_data, gpointer extra);
// Stores column widths and geometry, runs the close callback, frees and destroys.
void prefs_window_close(GtkWidget *window);
// Refills the list, leaving out "prefs." rows and, with a filter, keys that do not
// contain it (ignoring case).
void prefs_window_fill(PrefsWindowState *state, const char *filter);
// Opens the editor for the selected row; nothing without a selection.
void prefs_window_edit(PrefsWindowState *state);

// The record of a preferences window or of its editor, or null.
PrefsWindowState *prefs_window_state(GtkWidget *window);
// Sorts as a click on the column's title does.
void prefs_window_click_column(PrefsWindowState *state, int column);
// The editor's OK: applies the value widget to the preference and closes the editor.
void prefs_window_apply(PrefsWindowState *state);
// The editor's Reset: closes it and sets the preference back to its default.
void prefs_window_reset(PrefsWindowState *state);
// Closes the editor without applying.
void prefs_window_cancel(PrefsWindowState *state);
