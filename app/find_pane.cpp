// The find pane. The search itself is the engine's; this file owns the options, the
// range rule, the result list and going to a match.
#include "app/find_pane.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "app/editing.h"
#include "engine/book.h"
#include "engine/cell.h"
#include "engine/find.h"
#include "engine/sheet.h"
#include "interop/file_io.h"
#include "kit/prefs.h"
#include "kit/text_util.h"
#include "widgets/bmenu.h"
#include "widgets/vorn.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Labels, OPTION_KEYS and the slots in option_slot share one index, so a reordered option must
// move in all three; index 2, for instance, is "Match Value", "find_value" and match_value.
const char *const OPTION_LABELS[4] = {"? * Wildcards", "Case Sensitive", "Match Value",
                                      "All Sheets"};
// Each key must equal the key of a row in PROGRAM_PREFS letter for letter, "find_wilcards"
// included, because both the stored values and the defaults are found by it.
const char *const OPTION_KEYS[4] = {"find_wilcards", "find_case_sensitive", "find_value",
                                    "find_all_sheets"};

// One record per find box, made in find_pane_build and freed with the box. Signal handlers keep
// pointers to it and into its options, so it must not move while the widgets live.
struct FindPane {
    FindOptions options;
    int options_v[4]; // mirrors options, indexed like the labels
    GtkWidget *entry;
    GtkWidget *list;
    // Kept from the search for on_match_chosen, which runs later: when set, the sheet named in the
    // chosen row is selected before the cursor moves.
    int book_mode; // the last search ran over a book file type
    // The range of the last search as find_pane_range gave it; 0 rows and 0 cols stand for the
    // whole sheet.
    int row, col, rows, cols;
    // Rows now in the list. add_match numbers the next row from it, so whoever clears the list
    // must also set it to 0.
    int matches;
};

// Object data key of the pane's record, on the main window's find box that owns it.
const char FIND_PANE_KEY[] = "tbx.find_pane";

// The pane's record, or none before the pane is built.
FindPane *pane_of() {
    return app.find_box != nullptr
               ? static_cast<FindPane *>(g_object_get_data(G_OBJECT(app.find_box), FIND_PANE_KEY))
               : nullptr;
}

// Gives the address of option i, so that a check button can write straight into the record and the
// preferences can be read and written in a loop. i must be 0 to 3.
int *option_slot(FindPane *pane, int i) {
    int *slots[4] = {&pane->options.wildcards, &pane->options.case_sensitive,
                     &pane->options.match_value, &pane->options.all_sheets};
    return slots[i];
}

// data is the option's own slot inside the FindPane record, so find_pane_search sees the new value
// without asking the button.
void on_option_toggled(GtkWidget *button, gpointer data) {
    *static_cast<int *>(data) = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) ? 1 : 0;
}

// Callback of both engine searches, called with the FindPane record as data. It adds one row and
// returns 1 once the list is full: the 10000th match is still added, and the call that adds it
// returns 1.
int add_match(Sheet *sheet, Cell *cell, int row, int col, void *data) {
    FindPane &pane = *static_cast<FindPane *>(data);
    char number[16];
    char r[16];
    char c[16];
    snprintf(number, sizeof number, "%i", pane.matches + 1);
    snprintf(r, sizeof r, "%u", static_cast<unsigned>(row));
    snprintf(c, sizeof c, "%u", static_cast<unsigned>(col));
    const char *name = sheet_name(sheet);
    CellTextBuffer buffer;
    const char *text = cell_text(cell, &buffer);
    const char *texts[5] = {number, name != nullptr ? name : "?", r, c,
                            text != nullptr ? text : ""};
    // The list copies the five strings, so the buffers on the stack may go when this returns.
    // Columns 1 to 3 are read back by on_match_chosen and must stay sheet, row and column.
    gtk_clist_append(GTK_CLIST(pane.list), const_cast<gchar **>(texts));
    pane.matches++;
    return pane.matches >= FIND_PANE_MAX_MATCHES ? 1 : 0;
}

// Accepts a whole decimal text of 0 or more and leaves *out alone otherwise. "12" gives 12; "",
// "12a", "-3" and a number too large for long, which strtol reports through errno, are refused.
bool parse_number(const char *text, long *out) {
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 0) {
        return false;
    }
    *out = v;
    return true;
}

// Goes to the cell of a row by reading the sheet name and the numbers back from the list's text,
// so no cell or sheet pointer is held between the search and the choice.
void on_match_chosen(GtkCList *list, gint row, gint, GdkEvent *, gpointer data) {
    FindPane &pane = *static_cast<FindPane *>(data);
    gchar *name = nullptr;
    gchar *row_text = nullptr;
    gchar *col_text = nullptr;
    long r = 0;
    long c = 0;
    if (!gtk_clist_get_text(list, row, 1, &name) || !gtk_clist_get_text(list, row, 2, &row_text) ||
        !gtk_clist_get_text(list, row, 3, &col_text) || name == nullptr ||
        !parse_number(row_text, &r) || !parse_number(col_text, &c)) {
        return;
    }
    if (pane.book_mode) {
        int index = bmenu_find(app.sheet_selector, name);
        if (index < 0) {
            // The sheet was renamed or deleted since the search.
            gtk_clist_clear(list);
            pane.matches = 0;
            return;
        }
        bmenu_select(app.sheet_selector, index);
        // Events queued by the sheet change are handled first, so that set_cursor then acts on the
        // sheet just selected.
        while (gtk_events_pending()) {
            gtk_main_iteration();
        }
    }
    set_cursor(static_cast<int>(r), static_cast<int>(c), 1, 1);
}

// Escape hands the keys back to the sheet; returning TRUE ends the handling of that key, while
// other keys go on to the list.
gboolean on_list_key(GtkWidget *, GdkEventKey *event, gpointer) {
    if (event->keyval == GDK_Escape) {
        focus_sheet();
        return TRUE;
    }
    return FALSE;
}

void on_find(GtkWidget *, gpointer) {
    find_pane_search();
}

} // namespace

// match_value has no flag here because find_pane_search picks a different engine call for it.
// Wildcards and all_sheets set with book_mode 0 give just FIND_WILDCARDS.
unsigned find_pane_flags(const FindOptions &options, int book_mode) {
    unsigned flags = 0;
    if (options.wildcards) {
        flags = FIND_WILDCARDS | (options.case_sensitive ? unsigned{FIND_CASE_SENSITIVE} : 0u);
    } else if (options.case_sensitive) {
        flags = FIND_CASE_SENSITIVE;
    }
    if (options.all_sheets && book_mode) {
        flags |= FIND_ALL_SHEETS;
    }
    return flags;
}

// The corners may come in any order. From (5, 3) to (2, 7) the result is row 2, column 3, 4 rows
// and 5 columns, both ends counted.
void find_pane_range(int r1, int c1, int r2, int c2, int *row, int *col, int *rows, int *cols) {
    if (r1 == r2 && c1 == c2) {
        *row = 1;
        *col = 1;
        *rows = 0;
        *cols = 0;
        return;
    }
    *row = std::min(r1, r2);
    *col = std::min(c1, c2);
    *rows = std::max(r1, r2) - *row + 1;
    *cols = std::max(c1, c2) - *col + 1;
}

void find_pane_build() {
    auto *p = new FindPane{};
    FindPane &pane = *p;
    // The box owns the record from here on and deletes it when the box is destroyed or the key is
    // set again.
    g_object_set_data_full(G_OBJECT(app.find_box), FIND_PANE_KEY, p,
                           [](gpointer record) { delete static_cast<FindPane *>(record); });
    const char *text = nullptr;
    pref_get_string(app.prefs, "find_text", &text);
    GtkWidget *top = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(app.find_box), top, FALSE, FALSE, 2);
    pane.entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(pane.entry), 100);
    gtk_entry_set_text(GTK_ENTRY(pane.entry), text != nullptr ? text : "");
    gtk_box_pack_start(GTK_BOX(top), pane.entry, TRUE, TRUE, 0);
    g_signal_connect(pane.entry, "activate", G_CALLBACK(on_find), nullptr);
    GtkWidget *button = gtk_button_new_with_label("Find");
    gtk_box_pack_start(GTK_BOX(top), button, TRUE, TRUE, 0);
    g_signal_connect(button, "clicked", G_CALLBACK(on_find), nullptr);

    for (int i = 0; i < 4; i++) {
        int value = 0;
        pref_get_int(app.prefs, OPTION_KEYS[i], &value);
        int *slot = option_slot(p, i);
        *slot = value != 0 ? 1 : 0;
        GtkWidget *check = gtk_check_button_new_with_label(OPTION_LABELS[i]);
        // The state is set before the "toggled" handler is connected, so building the pane does
        // not call it; the slot already holds the stored value, reduced to 0 or 1.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), *slot);
        vorn_pack0(app.find_box, check);
        gtk_widget_show(check);
        g_signal_connect(check, "toggled", G_CALLBACK(on_option_toggled), slot);
    }

    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    vorn_pack_fill0(app.find_box, scroll);
    const char *titles[5] = {"Match", "Sheet", "Row", "Column", "Content"};
    pane.list = gtk_clist_new_with_titles(5, const_cast<gchar **>(titles));
    gtk_clist_column_titles_passive(GTK_CLIST(pane.list));
    gtk_clist_set_selection_mode(GTK_CLIST(pane.list), GTK_SELECTION_BROWSE);
    gtk_container_add(GTK_CONTAINER(scroll), pane.list);
    g_signal_connect(pane.list, "select_row", G_CALLBACK(on_match_chosen), p);
    g_signal_connect(pane.list, "key_press_event", G_CALLBACK(on_list_key), nullptr);
    // The top row and the scrolled list are shown, but not app.find_box itself, so the pane stays
    // out of sight until menu_find shows the box.
    gtk_widget_show_all(top);
    gtk_widget_show_all(scroll);
}

void find_pane_store_prefs() {
    FindPane *p = pane_of();
    if (p == nullptr) {
        return;
    }
    for (int i = 0; i < 4; i++) {
        pref_set_int(app.prefs, OPTION_KEYS[i], *option_slot(p, i));
    }
    pref_set_string(app.prefs, "find_text", gtk_entry_get_text(GTK_ENTRY(p->entry)));
}

void find_pane_search() {
    Sheet *sheet = app_sheet();
    FindPane *record = pane_of();
    if (sheet == nullptr || record == nullptr) {
        return;
    }
    FindPane &pane = *record;
    const SheetPrefs &p = sheet->prefs;
    find_pane_range(p.cursor_r1, p.cursor_c1, p.cursor_r2, p.cursor_c2, &pane.row, &pane.col,
                    &pane.rows, &pane.cols);
    pane.book_mode = io_type_is_book(app.file_type) != 0;
    unsigned flags = find_pane_flags(pane.options, pane.book_mode);
    GtkCList *list = GTK_CLIST(pane.list);
    // Hiding the column leaves its text in place, and on_match_chosen still reads the sheet name
    // from it in book mode.
    gtk_clist_set_column_visibility(list, 1, (flags & FIND_ALL_SHEETS) != 0);

    // While the window is insensitive request_quit returns at once, so the book cannot be closed
    // from under a running search.
    gtk_widget_set_sensitive(app.window, FALSE);
    gtk_clist_freeze(list);
    // Filling must not select (and so go to) a match.
    g_signal_handlers_block_by_func(pane.list, reinterpret_cast<gpointer>(on_match_chosen), record);
    gtk_clist_clear(list);
    pane.matches = 0;
    for (int c = 0; c < 5; c++) {
        gtk_clist_set_column_auto_resize(list, c, TRUE);
    }
    const char *text = gtk_entry_get_text(GTK_ENTRY(pane.entry));
    // A value search compares numbers, so the entry's text is converted first; text that
    // text_to_double does not accept is searched for as 0.
    if (pane.options.match_value) {
        double number = 0;
        if (text_to_double(text, &number, nullptr, 1) != 0) {
            number = 0;
        }
        sheet_find_value(sheet, number, flags, pane.row, pane.col, pane.rows, pane.cols, add_match,
                         record);
    } else {
        sheet_find_text(sheet, text, flags, pane.row, pane.col, pane.rows, pane.cols, add_match,
                        record);
    }
    // This may change the selection too, so it has to come before the handler is unblocked, or the
    // cursor could jump to a match.
    gtk_clist_unselect_all(list);
    g_signal_handlers_unblock_by_func(pane.list, reinterpret_cast<gpointer>(on_match_chosen),
                                      record);
    gtk_clist_thaw(list);
    // Automatic widths were on while the rows went in, to fit their content; now they are fixed
    // and the user may drag them.
    for (int c = 0; c < 5; c++) {
        gtk_clist_set_column_auto_resize(list, c, FALSE);
        gtk_clist_set_column_resizeable(list, c, TRUE);
    }
    gtk_widget_set_sensitive(app.window, TRUE);
    gtk_widget_grab_focus(pane.list);
}

// The menu item's check mark decides: showing the pane puts the keys in its entry, hiding it gives
// them back to the sheet.
void menu_find(GtkWidget *item, gpointer, guint) {
    if (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) {
        gtk_widget_show(app.find_box);
        if (FindPane *p = pane_of()) {
            gtk_widget_grab_focus(p->entry);
        }
    } else {
        gtk_widget_hide(app.find_box);
        focus_sheet();
    }
}
