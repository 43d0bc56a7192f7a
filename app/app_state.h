// The application state: one per process, owned by the main window for the life
// of the program. Every part of the program reads and changes it here.
#pragma once

#include <gtk/gtk.h>

#include "app/sort_dialog.h"

struct UndoHistory;
struct PrefStore;
struct Sheet;
struct TextFont;

enum {
    APP_PATH_SIZE = 2048,
    APP_MENU_ITEMS = 35, // menu items looked up after the menu is built
    APP_RECENT_FILES = 20,
};

// Indexes into AppState::menu_items.
enum {
    MENU_ITEM_SEP_RECENT = 0,
    MENU_ITEM_RECENT_FIRST = 1, // ... 20
    MENU_ITEM_UNDO = 21,
    MENU_ITEM_REDO = 22,
    MENU_ITEM_CUT = 23,
    MENU_ITEM_COLUMN_DELETE = 33,
    MENU_ITEM_SHEET_LOCKED = 34,
};

// What a file on disk looked like when this window last loaded or saved it.
struct FileStamp {
    int known; // 0: nothing recorded
    unsigned long long device, inode, size;
    long long mtime_sec;
    long mtime_nsec;
};

struct AppState {
    PrefStore *prefs;              // program preferences
    UndoHistory *history;          // owns the open book
    char file_name[APP_PATH_SIZE]; // file-system encoding; empty = untitled
    int file_type;                 // 1-14
    int changed;                   // unsaved changes
    FileStamp file_stamp;          // file_name as this window last loaded or saved it
    TextFont *font;                // owned
    int aggregate;                 // 0-7, the status label's function
    const char *cli_file;          // file named on the command line, or none
    char dialog_prefs_path[APP_PATH_SIZE];
    char prefs_path[APP_PATH_SIZE];
    SortDialogState sort_state; // the sort dialog's keys, kept between its openings

    GtkWidget *window;
    GtkWidget *pane; // horizontal split: main column | find pane
    GtkWidget *main_column;
    GtkWidget *sheet_selector; // button menu
    GtkWidget *aggregate_selector;
    GtkWidget *ref_entry;
    GtkWidget *text_entry;
    GtkWidget *status_label;
    GtkWidget *view; // sheet view table
    GtkWidget *find_box;
    GtkItemFactory *factory;
    GtkWidget *menu_items[APP_MENU_ITEMS];
    gulong selector_handler_set; // 1 while the sheet selector's choice handler is attached
};

extern AppState app;

// The book of the open history, or none.
struct Book *app_book();
// The sheet the view shows, or none.
Sheet *app_sheet();
