/*
 * Turns the menu table into the live menu bar and keeps its items in step with the focus, the undo
 * history, the sheet and the preferences. menu_build must run first: it stores the widgets that
 * later calls change in app.menu_items by position, so update_menu_sensitivity and
 * rebuild_recent_menu need no path lookups. Both read the current state from app and can be called
 * again after each change. The About window stands apart and uses only app.window.
 */
#include "app/menu.h"

#include "app/app_state.h"
#include "engine/sheet.h"
#include "engine/undo.h"
#include "kit/prefs.h"
#include "widgets/vorn.h"

#include <gdk/gdkkeysyms.h>

#include <cstdio>
#include <initializer_list>

namespace {

// menu_build stores these right after the separator and the recent files, so their order must
// match the MENU_ITEM_ indices. With 20 recent files "/Edit/Undo" lands at 1 + 20 = 21.
// "/Edit/Cut" to "/Column/Delete" must stay together, as they are switched as one range.
const char *const LOOKED_UP_FIXED[] = {
    "/Edit/Undo",       "/Edit/Redo",          "/Edit/Cut",
    "/Edit/Copy",       "/Edit/Paste",         "/Edit/Clear",
    "/Edit/Select All", "/Edit/Clear Content", "/Edit/Clear Preferences",
    "/Row/Insert",      "/Row/Delete",         "/Column/Insert",
    "/Column/Delete",   "/Sheet/Locked",
};

const char *const ABOUT_TEXT =
    "Tabrix 1.0.0\n"
    "\n"
    "Written by the Tabrix developers.\n"
    "\n"
    "Permission is granted to use, copy, modify and distribute this program and its "
    "documentation for any purpose, provided that this notice is kept with every copy.\n"
    "\n"
    "This program is distributed in the hope that it will be useful, but WITHOUT ANY "
    "WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A "
    "PARTICULAR PURPOSE.\n";

void set_sensitive(int index, bool on) {
    if (app.menu_items[index] != nullptr) {
        gtk_widget_set_sensitive(app.menu_items[index], on);
    }
}

// True while the focus is in one of the entries or the find pane, or nowhere.
bool typing_focus() {
    GtkWidget *focus =
        app.window != nullptr ? gtk_window_get_focus(GTK_WINDOW(app.window)) : nullptr;
    // No focus counts as typing, so the editing items stay off until a widget outside the entries
    // and the find pane has it.
    if (focus == nullptr) {
        return true;
    }
    if (focus == app.text_entry || focus == app.ref_entry) {
        return true;
    }
    return app.find_box != nullptr && gtk_widget_is_ancestor(focus, app.find_box);
}

void about_close(GtkWidget *, gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
}

} // namespace

GtkWidget *menu_build(GtkAccelGroup *accel_group) {
    app.factory = gtk_item_factory_new(GTK_TYPE_MENU_BAR, "<main>", accel_group);
    // Callback type 2 makes GTK pass (widget, data, action), the order MenuHandler declares; type
    // 1 would put the data first. The null is that data.
    gtk_item_factory_create_items_ac(app.factory, static_cast<guint>(menu_entry_count()),
                                     const_cast<GtkItemFactoryEntry *>(menu_entries()), nullptr, 2);
    int n = 0;
    app.menu_items[n++] = gtk_item_factory_get_item(app.factory, "/File/sepR");
    for (int i = 1; i <= APP_RECENT_FILES; i++) {
        char path[32];
        snprintf(path, sizeof path, "/File/%i", i);
        app.menu_items[n++] = gtk_item_factory_get_item(app.factory, path);
    }
    for (const char *path : LOOKED_UP_FIXED) {
        app.menu_items[n++] = gtk_item_factory_get_item(app.factory, path);
    }
    return gtk_item_factory_get_widget(app.factory, "<main>");
}

void update_menu_sensitivity() {
    // GTK tries accelerators before the focused widget sees a key, and an insensitive item does
    // not take its own. Turning these off lets Delete or Ctrl+C reach the entry being typed in.
    bool on = !typing_focus();
    for (int i = MENU_ITEM_CUT; i <= MENU_ITEM_COLUMN_DELETE; i++) {
        set_sensitive(i, on);
    }
    if (app.history != nullptr && app.history->book != nullptr) {
        set_sensitive(MENU_ITEM_UNDO, app.history->undo_count > 0);
        set_sensitive(MENU_ITEM_REDO, app.history->redo_count > 0);
    }
    GtkWidget *locked = app.menu_items[MENU_ITEM_SHEET_LOCKED];
    Sheet *sheet = app_sheet();
    if (locked != nullptr && sheet != nullptr) {
        // Setting a different state emits "activate" and so calls menu_sheet_locked, just as a
        // click does; an equal state is left alone. TRUE or FALSE matches what the getter returns,
        // which keeps the comparison exact.
        gboolean want = sheet->prefs.locked ? TRUE : FALSE;
        if (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(locked)) != want) {
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(locked), want);
        }
    }
}

void rebuild_recent_menu() {
    bool any = false;
    for (int i = 1; i <= APP_RECENT_FILES; i++) {
        GtkWidget *item = app.menu_items[MENU_ITEM_RECENT_FIRST + i - 1];
        char key[32];
        snprintf(key, sizeof key, "main_file%i", i);
        const char *name = nullptr;
        if (pref_get_string(app.prefs, key, &name) != 0 || name == nullptr || name[0] == '\0') {
            if (item != nullptr) {
                gtk_widget_hide(item);
            }
            // Slots are not closed up: with "main_file2" empty, item 2 is hidden and item 3 still
            // shows "main_file3", matching the action 3 its handler gets.
            continue;
        }
        any = true;
        if (item == nullptr) {
            continue;
        }
        char label[APP_PATH_SIZE];
        vorn_locale_to_utf8(label, name, sizeof label);
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
        if (child != nullptr && GTK_IS_LABEL(child)) {
            // Set as plain text, so an underscore in a file name is shown and not taken as a
            // mnemonic.
            gtk_label_set_text(GTK_LABEL(child), label);
        }
        gtk_widget_show(item);
    }
    if (app.menu_items[MENU_ITEM_SEP_RECENT] != nullptr) {
        if (any) {
            gtk_widget_show(app.menu_items[MENU_ITEM_SEP_RECENT]);
        } else {
            gtk_widget_hide(app.menu_items[MENU_ITEM_SEP_RECENT]);
        }
    }
}

void menu_about(GtkWidget *, gpointer, guint) {
    GtkWidget *window = vorn_window_new(GTK_WINDOW_TOPLEVEL, "About", GTK_WIN_POS_CENTER, true);
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(app.window));
    gtk_window_set_default_size(GTK_WINDOW(window), 512, 400);
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    vorn_pack_fill0(box, scroll);
    GtkWidget *text = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(text), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_WORD);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), ABOUT_TEXT, -1);
    gtk_container_add(GTK_CONTAINER(scroll), text);
    vorn_add_separator(box, -2, 10);
    GtkWidget *close = gtk_button_new_with_label("Close");
    vorn_pack0(box, close);
    // gtk_widget_grab_default below needs this flag.
    GTK_WIDGET_SET_FLAGS(close, GTK_CAN_DEFAULT);
    GtkAccelGroup *accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window), accel);
    static const guint CLOSE_KEYS[] = {GDK_KP_Enter, GDK_Return, GDK_Escape};
    for (guint key : CLOSE_KEYS) {
        gtk_widget_add_accelerator(close, "clicked", accel, key, static_cast<GdkModifierType>(0),
                                   static_cast<GtkAccelFlags>(0));
    }
    // The window holds its own reference, so the group lives as long as the window does.
    g_object_unref(accel);
    g_signal_connect(close, "clicked", G_CALLBACK(about_close), window);
    gtk_widget_show_all(window);
    gtk_widget_grab_default(close);
}
