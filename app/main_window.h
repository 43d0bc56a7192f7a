// The program's spine: preference table, start-up and shutdown, the main window
// with everything in it, the font taken from the preferences, new books and quitting.
#pragma once

#include <gtk/gtk.h>

struct Pref;
struct PrefStore;

// Program banner shown in the title, the About window and --version.
extern const char *const PROGRAM_BANNER;

// Handles the command line's first argument before the window system is touched:
// prints for "--version" / "--help" and returns 0 (exit with that status), otherwise
// remembers it as the file to open and returns -1 (go on).
int app_command_line(int argc, char **argv);
// Start-up, main loop and shutdown; returns the exit status.
int app_run(int argc, char **argv);

// Saves and frees the preference store, closes the font, frees the book with its history,
// resets the application state and shuts the font rasteriser down.
void app_shutdown();

// Creates the program preference store (program, widget kit rows) in app.prefs and
// loads the preference file at app.prefs_path. 0; 1 when the store cannot be made.
int app_prefs_create();
// Builds the main window and its contents into app (after gtk_init). 0; 1 when the
// sheet view cannot be created.
int main_window_build();

// Widens the main window to the top row's natural width when it is narrower, so that the
// menu bar, the sheet selector and the aggregate selector all fit (start-up, once the
// book's sheet names are in the selector).
void main_window_fit_top_row();
// Installs the undo layer's window hooks: alerts over the main window, the sheet view
// showing no sheet, and the sheet selector's lookups.
void install_ui_hooks();

// Applies "main_font_type", "main_font_filename" and "main_font_size" (and falls
// back to the built-in 8x16 font). Also the change handler of those preferences.
int apply_font_prefs(Pref *pref, int user_data, PrefStore *store);
// Opens the font (file or none for the built-in one by size) and gives it to the view.
// 0; 1 after showing "Unable to open font file %s size %i.".
int use_font(const char *file, int size);
// Replaces the book with a new one holding the empty "Sheet 1".
void start_new_book();
// "/File/Quit" and the window's close request: stores the geometry and ends the
// main loop unless a dialog is open or the user keeps the changes.
void request_quit();
