/*
 * Builds the main window and carries the program from its command line to its exit, with all
 * shared state in the one record app. app_run reads the command line and the preferences, starts
 * GTK, builds the window, installs the hooks, applies the font and opens a new book before any
 * file is loaded. Closing goes through request_quit, which may wait for a save before quit_now
 * stores the layout and ends the main loop. app_shutdown then writes the preferences and releases
 * what is left, so quit_now has to come before it.
 */
#include "app/main_window.h"

#include "app/app_state.h"
#include "app/chart_window.h"
#include "app/clipboard.h"
#include "app/editing.h"
#include "app/file_commands.h"
#include "app/find_pane.h"
#include "app/icon.h"
#include "app/menu.h"
#include "display/font.h"
#include "display/sheet_view.h"
#include "engine/book.h"
#include "engine/sheet.h"
#include "engine/ui_hooks.h"
#include "engine/undo.h"
#include "kit/file_util.h"
#include "kit/prefs.h"
#include "widgets/bmenu.h"
#include "widgets/fpick.h"
#include "widgets/vorn.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

const char *const PROGRAM_BANNER = "Tabrix 1.0.0";

AppState app;

// The book belongs to the undo history, so it is none when there is no history and changes
// whenever app.history is replaced.
Book *app_book() {
    return app.history != nullptr ? app.history->book : nullptr;
}

// The current sheet is whatever the view shows, not something kept in app; after
// sheet_view_set_sheet with none this returns none, and callers must allow for it.
Sheet *app_sheet() {
    SheetView *view = sheet_view_get(app.view);
    return view != nullptr ? view->geometry.sheet : nullptr;
}

namespace {

const char *const PROGRAM_NAME = "tabrix";

// Joins the number to the key: RECENT_ROW(3) makes the row "main_file3". The rows used below must
// run from 1 to RECENT_FILE_COUNT.
#define RECENT_ROW(n)                                                                              \
    { "main_file" #n, PREF_TYPE_FILENAME, nullptr, nullptr, nullptr, 0, nullptr }

// The program's own preferences, ended by the row without a key. The third column is the default
// as text. Rows that name apply_font_prefs are the ones the font depends on, and "main_font_type"
// counts its choices from 0, so its default "1" is 8x16 and 2 is Custom.
const PrefTable PROGRAM_PREFS[] = {
    {"main_last_dir", PREF_TYPE_DIRECTORY, nullptr, nullptr, nullptr, 0, nullptr},
    {"main_max_load_size", PREF_TYPE_INT, "2048",
     "The largest file (in MB once uncompressed) that Open and Import will load", nullptr, 0,
     "1\t1048576"},
    {"main_window_x", PREF_TYPE_INT, "0", nullptr, nullptr, 0, nullptr},
    {"main_window_y", PREF_TYPE_INT, "0", nullptr, nullptr, 0, nullptr},
    {"main_window_w", PREF_TYPE_INT, "400", nullptr, nullptr, 0, nullptr},
    {"main_window_h", PREF_TYPE_INT, "400", nullptr, nullptr, 0, nullptr},
    RECENT_ROW(1),
    RECENT_ROW(2),
    RECENT_ROW(3),
    RECENT_ROW(4),
    RECENT_ROW(5),
    RECENT_ROW(6),
    RECENT_ROW(7),
    RECENT_ROW(8),
    RECENT_ROW(9),
    RECENT_ROW(10),
    RECENT_ROW(11),
    RECENT_ROW(12),
    RECENT_ROW(13),
    RECENT_ROW(14),
    RECENT_ROW(15),
    RECENT_ROW(16),
    RECENT_ROW(17),
    RECENT_ROW(18),
    RECENT_ROW(19),
    RECENT_ROW(20),
    {"main_font_type", PREF_TYPE_OPTION, "1", nullptr, apply_font_prefs, 0, "8x8\t8x16\tCustom"},
    {"main_font_filename", PREF_TYPE_FILENAME, nullptr, nullptr, apply_font_prefs, 0, nullptr},
    {"main_font_size", PREF_TYPE_INT, "16", nullptr, apply_font_prefs, 0, "0\t128"},
    {"find_pane_pos", PREF_TYPE_INT, "-1", nullptr, nullptr, 0, nullptr},
    {"find_wilcards", PREF_TYPE_BOOL, "0", nullptr, nullptr, 0, nullptr},
    {"find_case_sensitive", PREF_TYPE_BOOL, "0", nullptr, nullptr, 0, nullptr},
    {"find_value", PREF_TYPE_BOOL, "0", nullptr, nullptr, 0, nullptr},
    {"find_all_sheets", PREF_TYPE_BOOL, "0", nullptr, nullptr, 0, nullptr},
    {"find_text", PREF_TYPE_STRING, nullptr, nullptr, nullptr, 0, nullptr},
    {"csv_separator", PREF_TYPE_STRING, "auto",
     "CSV field separator when opening: auto, tab or one character", nullptr, 0, "4"},
    {"csv_decimal_comma", PREF_TYPE_BOOL, "0", "CSV numbers have a decimal comma (1,5 is 1.5)",
     nullptr, 0, nullptr},
    {nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr},
};

#undef RECENT_ROW

const char *const WINDOW_GEOMETRY = "main_window";

// Returns fallback whenever pref_get_int reports failure, whatever it may have left in value.
int pref_int(const char *key, int fallback) {
    int value = fallback;
    return pref_get_int(app.prefs, key, &value) == 0 ? value : fallback;
}

// Brings absurd remembered geometry back in range before the kit restores it: a size
// below the minimum or beyond the screen, or a position off the screen.
void clamp_stored_geometry() {
    char keys[4][128];
    if (!vorn_geometry_keys(WINDOW_GEOMETRY, keys)) {
        return;
    }
    // At least 100, so that the upper bounds of std::clamp below are never under the lower bound
    // of 100, which would be undefined.
    int sw = std::max(100, gdk_screen_width());
    int sh = std::max(100, gdk_screen_height());
    int x = pref_int(keys[0], 0);
    int y = pref_int(keys[1], 0);
    // Keeps 100 pixels of room for the window: on a screen 1280 wide an x from 0 to 1180 stays,
    // while -5 or 1200 becomes 0.
    pref_set_int(app.prefs, keys[0], x < 0 || x > sw - 100 ? 0 : x);
    pref_set_int(app.prefs, keys[1], y < 0 || y > sh - 100 ? 0 : y);
    pref_set_int(app.prefs, keys[2], std::clamp(pref_int(keys[2], 400), 100, sw));
    pref_set_int(app.prefs, keys[3], std::clamp(pref_int(keys[3], 400), 100, sh));
}

// TRUE keeps GTK from destroying the window by itself. It must still exist when the user cancels,
// and when quit_now reads its geometry.
gboolean on_delete(GtkWidget *, GdkEvent *, gpointer) {
    request_quit();
    return TRUE;
}

// The index goes to set_aggregate as it is, so the order of the names added in main_window_build
// is the numbering of the aggregates: 0 is "None", 1 is "Sum".
void on_aggregate_chosen(GtkWidget *selector, gpointer, int index, const char *) {
    set_aggregate(index);
    // After a choice in the popup the keys belong to the sheet again; Up and Down on the
    // focused selector keep stepping through the aggregates.
    if (bmenu_choice_from_popup(selector)) {
        focus_sheet();
    }
}

// Needs the window's GDK window, which exists once the widget is realized; app_run therefore calls
// it after gtk_widget_show.
void set_window_icon() {
    GdkPixmap *icon = gdk_pixmap_create_from_xpm_d(app.window->window, nullptr, nullptr,
                                                   const_cast<gchar **>(TABRIX_ICON_XPM));
    if (icon == nullptr) {
        return;
    }
    gdk_window_set_icon(app.window->window, nullptr, icon, nullptr);
    // Drops only the reference made here; GDK holds its own for the icon it was given.
    g_object_unref(icon);
}

// The undo layer's window hooks: alerts over the main window, taking the shown sheet
// out of the view before the engine deletes it, and the sheet selector's names.
void hook_alert(void *, const char *title, const char *message, const char *button) {
    vorn_alert(title, message, button, nullptr, nullptr, app.window);
}

// Without this the view would go on pointing at a sheet that the engine is about to free.
void hook_show_no_sheet(void *) {
    sheet_view_set_sheet(app.view, nullptr);
}

// -1 is also the answer while there is no selector, the same as for a name that is not in it.
int hook_selector_find(void *, const char *name) {
    return app.sheet_selector != nullptr ? bmenu_find(app.sheet_selector, name) : -1;
}

const char *hook_selector_item_name(void *, int index) {
    return app.sheet_selector != nullptr ? bmenu_item_name(app.sheet_selector, index) : nullptr;
}

} // namespace

// Preferences are saved before their store is freed, and the font is closed before the font
// library ends. Resetting app in between leaves no pointer to freed data behind. After a normal
// run app.history is already none here.
void app_shutdown() {
    if (app.prefs != nullptr) {
        pref_store_save(app.prefs, app.prefs_path);
        pref_store_free(app.prefs);
    }
    clipboard_release(); // removes the clipboard file this instance wrote
    font_close(app.font);
    undo_history_free(app.history);
    app = AppState();
    font_library_done();
}

void install_ui_hooks() {
    UiHooks hooks{hook_alert, hook_show_no_sheet, hook_selector_find, hook_selector_item_name,
                  nullptr};
    ui_hooks_set(&hooks);
}

// Returns the exit code when the option was answered by printing, or -1 to go on. Only the first
// argument is looked at, and cli_file points into argv rather than to a copy.
int app_command_line(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "--version") == 0) {
        printf("%s\n\n", PROGRAM_BANNER);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--help") == 0) {
        printf("%s\n\nUsage: %s [option] [file]\n\nOptions:\n  --help          Output this help\n"
               "  --version       Output version information\n",
               PROGRAM_BANNER, PROGRAM_NAME);
        return 0;
    }
    app.cli_file = argc > 1 ? argv[1] : nullptr;
    return -1;
}

// With the home directory /home/u the paths become /home/u/.tabrix and /home/u/.tabrix_prefs. It
// needs no display and runs before gtk_init.
int app_prefs_create() {
    snprintf(app.prefs_path, sizeof app.prefs_path, "%s/.%s", home_directory(), PROGRAM_NAME);
    g_strlcpy(app.dialog_prefs_path, app.prefs_path, sizeof app.dialog_prefs_path);
    g_strlcat(app.dialog_prefs_path, "_prefs", sizeof app.dialog_prefs_path);
    app.prefs = pref_store_new(PROGRAM_PREFS);
    if (app.prefs == nullptr) {
        return 1;
    }
    // The file picker's rows (as "main_fpick_...") and the kit's before the file is read,
    // so that their saved values are kept.
    fpick_register_prefs(app.prefs, "main_");
    vorn_register_prefs(app.prefs);
    pref_store_load(app.prefs, app.prefs_path);
    return 0;
}

// Serves as the callback of the font rows and is also called directly with no Pref, so it ignores
// its arguments and reads all three font preferences afresh.
int apply_font_prefs(Pref *, int, PrefStore *) {
    int type = pref_int("main_font_type", 1);
    int result = 0;
    if (type == 2) {
        const char *file = nullptr;
        pref_get_string(app.prefs, "main_font_filename", &file);
        // No file chosen yet (an empty name is stored as none): the built-in font of that size.
        result = use_font(file != nullptr && file[0] != '\0' ? file : nullptr,
                          pref_int("main_font_size", 16));
    } else {
        // The built-in choices differ in height alone: type 1 asks for size 16, type 0 for size 8.
        result = use_font(nullptr, type == 1 ? 16 : 8);
    }
    // use_font has already shown its alert and left the old font in place. Trying the built-in 16
    // gives the program a font even at start-up, when there is no old one; the result is then that
    // of this second try.
    if (result != 0) {
        result = use_font(nullptr, 16);
    }
    return result;
}

// Puts a font into the view and app.font. Without a file, size picks the built-in font; with one,
// the font is opened with size 0 and sized afterwards. On failure it returns 1 and changes
// nothing.
int use_font(const char *file, int size) {
    TextFont *font = font_open(file, file != nullptr ? 0 : size);
    if (font == nullptr) {
        char name[APP_PATH_SIZE];
        vorn_locale_to_utf8(name, file, sizeof name);
        // The 64 extra bytes hold the fixed words and the number, so a path of full length is not
        // cut.
        char message[APP_PATH_SIZE + 64];
        snprintf(message, sizeof message, "Unable to open font file %s size %i.", name, size);
        vorn_alert("Error", message, "OK", nullptr, nullptr, app.window);
        return 1;
    }
    if (file != nullptr) {
        font_set_size(font, size);
        font_set_glyph_cache(font, 256);
    }
    // The view gets the new font before the old one is closed, so it never holds a closed font.
    sheet_view_set_font(app.view, font);
    font_close(app.font);
    app.font = font;
    // The split is set again from the sheet's own preferences after the font change; at start-up
    // there is no sheet yet and nothing to set.
    Sheet *sheet = app_sheet();
    if (sheet != nullptr) {
        sheet_view_set_split(app.view, sheet->prefs.split_r1, sheet->prefs.split_r2,
                             sheet->prefs.split_c1, sheet->prefs.split_c2);
    }
    return 0;
}

// Replaces the open book without asking, so callers must have settled unsaved changes first, as
// may_lose_changes does.
void start_new_book() {
    // The view must let go of its sheet first, because freeing the history frees the book that the
    // sheet belongs to.
    sheet_view_set_sheet(app.view, nullptr);
    undo_history_free(app.history);
    app.history = undo_history_new();
    if (app.history != nullptr) {
        app.history->book = book_new();
        Sheet *sheet = sheet_new();
        if (app.history->book == nullptr || sheet == nullptr ||
            book_add_sheet(app.history->book, sheet, "Sheet 1") != 0) {
            // The book takes the sheet over only when book_add_sheet returns 0; in the other cases
            // it still belongs to this function.
            sheet_free(sheet);
        }
    }
    app.file_name[0] = '\0';
    app.changed = 0;
    // 12 is one of the book types (11 to 14), so a new book can hold several sheets and the find
    // pane may search all of them.
    app.file_type = 12;
    rebuild_sheet_selector();
    update_window_title();
    update_menu_sensitivity();
    update_cell_text_entry();
    set_cursor(1, 1, 1, 1);
    chart_windows_book_replaced();
}

namespace {

// Has the form that may_lose_changes expects of resume, hence the unused number. Positions and
// options are read from live widgets into the preferences here; app_shutdown writes them to disk
// after the main loop has ended.
void quit_now(int) {
    vorn_geometry_store(app.window, app.prefs, WINDOW_GEOMETRY);
    find_pane_store_prefs();
    pref_set_int(app.prefs, "find_pane_pos", gtk_paned_get_position(GTK_PANED(app.pane)));
    sheet_view_set_sheet(app.view, nullptr);
    gtk_main_quit();
}

} // namespace

// An insensitive window means that something is in progress, such as a search, and the request is
// dropped.
void request_quit() {
    if (app.window == nullptr || !GTK_WIDGET_IS_SENSITIVE(app.window)) {
        return;
    }
    // A 0 is not always a refusal: when an untitled book is to be saved first, quit_now runs
    // later, after that save succeeds.
    if (may_lose_changes(quit_now, 0)) {
        quit_now(0);
    }
}

// Creates the widgets and stores them in app, from the outer panes inwards. Returns 1 when the
// sheet view cannot be made; app_run then skips the main loop and goes straight to its clean-up.
int main_window_build() {
    GtkAccelGroup *accel = gtk_accel_group_new();
    app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_size_request(app.window, 100, 100);
    clamp_stored_geometry();
    vorn_geometry_restore(app.window, app.prefs, WINDOW_GEOMETRY);
    gtk_window_set_title(GTK_WINDOW(app.window), PROGRAM_BANNER);

    app.pane = gtk_hpaned_new();
    gtk_container_add(GTK_CONTAINER(app.window), app.pane);
    app.main_column = gtk_vbox_new(FALSE, 0);
    app.find_box = gtk_vbox_new(FALSE, 0);
    gtk_paned_pack1(GTK_PANED(app.pane), app.main_column, FALSE, TRUE);
    gtk_paned_pack2(GTK_PANED(app.pane), app.find_box, FALSE, TRUE);
    // The default -1 means that no position was stored, and the pane then keeps the one GTK gives
    // it.
    int pane_pos = pref_int("find_pane_pos", -1);
    if (pane_pos > 0) {
        gtk_paned_set_position(GTK_PANED(app.pane), pane_pos);
    }

    GtkWidget *top = gtk_hbox_new(FALSE, 0);
    vorn_pack0(app.main_column, top);
    vorn_pack0(top, menu_build(accel));
    app.sheet_selector = bmenu_new();
    gtk_box_pack_start(GTK_BOX(top), app.sheet_selector, TRUE, FALSE, 0);
    // The selector takes no keyboard focus, so the keys stay with the sheet; the Pause key opens
    // it through the accelerator below.
    gtk_widget_set_can_focus(app.sheet_selector, FALSE);
    gtk_widget_add_accelerator(app.sheet_selector, "clicked", accel, GDK_Pause,
                               static_cast<GdkModifierType>(0), static_cast<GtkAccelFlags>(0));
    app.aggregate_selector = bmenu_new();
    for (const char *name : {"None", "Sum", "Min", "Max", "Average", "Median", "Count", "Counta"}) {
        bmenu_add(app.aggregate_selector, name);
    }
    bmenu_set_callback(app.aggregate_selector, on_aggregate_chosen, nullptr);
    vorn_pack_end0(top, app.aggregate_selector);

    GtkWidget *second = gtk_hbox_new(FALSE, 0);
    vorn_pack0(app.main_column, second);
    app.ref_entry = gtk_entry_new();
    gtk_entry_set_alignment(GTK_ENTRY(app.ref_entry), 0.5);
    vorn_pack0(second, app.ref_entry);
    app.text_entry = gtk_entry_new();
    vorn_pack_fill0(second, app.text_entry);
    app.status_label = gtk_label_new("0");
    gtk_label_set_width_chars(GTK_LABEL(app.status_label), 15);
    gtk_misc_set_alignment(GTK_MISC(app.status_label), 1.0, 0.5);
    vorn_pack_end5(second, app.status_label);

    app.view = sheet_view_new();
    if (app.view == nullptr || sheet_view_get(app.view) == nullptr) {
        return 1;
    }
    vorn_pack_fill0(app.main_column, app.view);
    editing_connect();
    find_pane_build();

    // Only the main column and the pane are shown. The find box stays hidden, which is the state
    // that menu_find starts from.
    gtk_widget_show_all(app.main_column);
    // Areas hidden by the empty split stay hidden after show_all, and so does the status
    // label while no aggregate is chosen.
    sheet_view_set_split(app.view, 0, 0, 0, 0);
    update_aggregate_label();
    gtk_widget_show(app.pane);
    // The window owns the accelerator group from now on, and app_run fetches it again by this key.
    g_object_set_data_full(G_OBJECT(app.window), "tbx.accel_group", accel, g_object_unref);
    return 0;
}

int app_run(int argc, char **argv) {
    app = AppState();
    app.history = undo_history_new();
    int rc = app_command_line(argc, argv);
    // --help and --version end here, before GTK needs a display; the history made above is all
    // there is to release.
    if (rc >= 0) {
        undo_history_free(app.history);
        app.history = nullptr;
        return rc;
    }
    font_library_init();
    app_prefs_create();
    srand(static_cast<unsigned>(time(nullptr)));
    // Tells GLib that file names are in the locale's encoding. It has to be set before GLib first
    // looks, so it comes ahead of gtk_init.
    setenv("G_BROKEN_FILENAMES", "1", 1);
    gtk_init(&argc, &argv);
    // gtk_init takes the locale from the environment, where the decimal sign may be a comma.
    // Setting this afterwards keeps printf and strtod on "1.5".
    setlocale(LC_NUMERIC, "C");

    if (main_window_build() == 0) {
        install_ui_hooks();
        sheet_view_grab_focus(app.view);
        g_signal_connect(app.window, "delete_event", G_CALLBACK(on_delete), nullptr);
        apply_font_prefs(nullptr, 0, app.prefs);
        rebuild_recent_menu();
        update_window_title();
        GtkAccelGroup *accel =
            GTK_ACCEL_GROUP(g_object_get_data(G_OBJECT(app.window), "tbx.accel_group"));
        // Locking keeps the menu's key bindings from being changed while the program runs.
        gtk_accel_group_lock(accel);
        gtk_window_add_accel_group(GTK_WINDOW(app.window), accel);
        gtk_widget_show(app.window);
        set_window_icon();
        // A new book first, so that a load error is shown over a whole window and the
        // failed load leaves that book in place.
        start_new_book();
        if (app.cli_file != nullptr) {
            load_project(app.cli_file);
        }
        gtk_main();
    }
    // The process ends here and its memory goes back to the system at once, so the book
    // and its history are not released cell by cell first; kept reachable for leak checkers.
    [[maybe_unused]] static UndoHistory *volatile released_with_process = nullptr;
    released_with_process = app.history;
    app.history = nullptr;
    app_shutdown();
    return 0;
}
