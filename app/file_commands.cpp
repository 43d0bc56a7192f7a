#include "app/file_commands.h"

#include "app/app_state.h"
#include "app/cell_history.h"
#include "app/commands.h"
#include "app/editing.h"
#include "app/main_window.h"
#include "app/menu.h"
#include "display/sheet_view.h"
#include "engine/book.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "kit/prefs.h"
#include "widgets/vorn.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Moves path to the front of the recent-file list and records its directory.
void note_recent_file(const char *path, int set_current) {
    if (set_current && strcmp(path, app.file_name) != 0) {
        snprintf(app.file_name, sizeof app.file_name, "%s", path);
    }
    const char *slash = strrchr(path, '/');
    if (slash != nullptr) {
        char dir[APP_PATH_SIZE];
        snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - path), path);
        pref_set_string(app.prefs, "main_last_dir", dir);
    }
    update_window_title();
    char key[32];
    int n = APP_RECENT_FILES;
    for (int i = 1; i < APP_RECENT_FILES; i++) {
        const char *name = nullptr;
        snprintf(key, sizeof key, "main_file%i", i);
        if (pref_get_string(app.prefs, key, &name) == 0 && name != nullptr &&
            strcmp(name, path) == 0) {
            n = i;
            break;
        }
    }
    for (int k = n; k > 1; k--) {
        const char *older = nullptr;
        char from[32];
        snprintf(from, sizeof from, "main_file%i", k - 1);
        snprintf(key, sizeof key, "main_file%i", k);
        pref_get_string(app.prefs, from, &older);
        char copy[APP_PATH_SIZE];
        snprintf(copy, sizeof copy, "%s", older != nullptr ? older : "");
        pref_set_string(app.prefs, key, copy);
    }
    if (n > 1) {
        pref_set_string(app.prefs, "main_file1", path);
    }
    rebuild_recent_menu();
}

} // namespace

int confirm_lose_changes() {
    if (!app.changed) {
        return -10;
    }
    return vorn_alert("Warning",
                      "This project contains changes that have not been saved.  Do you really "
                      "want to lose these changes?",
                      "Cancel Operation", "Lose Changes", nullptr, app.window);
}

void report_file_error(const char *verb, const char *path) {
    char name[APP_PATH_SIZE];
    vorn_locale_to_utf8(name, path, sizeof name);
    char message[APP_PATH_SIZE + 64];
    snprintf(message, sizeof message, "Unable to %s file: %s", verb, name);
    vorn_alert("Error", message, "OK", nullptr, nullptr, app.window);
}

int load_project(const char *path) {
    if (path == nullptr || path[0] == '\0') {
        return 1;
    }
    char full[APP_PATH_SIZE];
    if (path[0] == '/') {
        snprintf(full, sizeof full, "%s", path);
    } else {
        char cwd[APP_PATH_SIZE];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            cwd[0] = '\0';
        }
        g_strlcpy(full, cwd, sizeof full);
        g_strlcat(full, "/", sizeof full);
        g_strlcat(full, path, sizeof full);
    }
    // Book files come with the book file reader; single sheets load here.
    int type = 0;
    Sheet *sheet = sheet_load(full, "ISO-8859-1", &type);
    Book *book = sheet != nullptr ? book_new() : nullptr;
    CellHistory *history = book != nullptr ? cell_history_new() : nullptr;
    if (history == nullptr || book_add_sheet(book, sheet, "Sheet 1") != 0) {
        cell_history_free(history);
        book_free(book);
        sheet_free(sheet);
        report_file_error("load project", full);
        return 1;
    }
    sheet->prefs.cursor_r1 = sheet->prefs.cursor_r2 = 1;
    sheet->prefs.cursor_c1 = sheet->prefs.cursor_c2 = 1;
    history->book = book;
    sheet_view_set_sheet(app.view, nullptr);
    cell_history_free(app.history);
    app.history = history;
    rebuild_sheet_selector();
    book_recalc(book, 0);
    book_recalc(book, 1);
    app.file_type = type;
    update_menu_sensitivity();
    app.changed = 0;
    note_recent_file(full, 1);
    if (book->prefs.disable_locks) {
        vorn_alert("Warning",
                   "This book has the disable_locks flag set, which is potentially dangerous.",
                   "OK", nullptr, nullptr, app.window);
    }
    return 0;
}

void menu_file_new(GtkWidget *, gpointer, guint) {
    int answer = confirm_lose_changes();
    if (answer == -10 || answer == 2) {
        start_new_book();
    }
}

void menu_file_quit(GtkWidget *, gpointer, guint) {
    request_quit();
}

// The file picker and the book file writer are not part of the program yet.
void menu_file_open(GtkWidget *, gpointer, guint) {}
void menu_file_save(GtkWidget *, gpointer, guint) {}
void menu_file_save_as(GtkWidget *, gpointer, guint) {}
void menu_file_recent(GtkWidget *, gpointer, guint) {}
void menu_sheet_import(GtkWidget *, gpointer, guint) {}
void menu_sheet_export(GtkWidget *, gpointer, guint) {}
