// The find pane beside the main column: a search text, four options kept in the
// program preferences, and the list of matches, each leading to its cell.
#pragma once

// Largest number of matches one search lists.
enum { FIND_PANE_MAX_MATCHES = 10000 };

// The four options of the pane, 0 or 1 each.
struct FindOptions {
    int wildcards;
    int case_sensitive;
    int match_value;
    int all_sheets;
};

// Engine find flags for the options; all_sheets only when book_mode is set.
unsigned find_pane_flags(const FindOptions &options, int book_mode);
// The search range for the selection corners: the whole sheet (1, 1, 0, 0) for a
// single cell, else the selection's smaller corner with its height and width.
void find_pane_range(int r1, int c1, int r2, int c2, int *row, int *col, int *rows, int *cols);

// Builds the pane's contents into app.find_box from the program preferences (once, at
// start-up, after the main window's boxes exist).
void find_pane_build();
// Writes the four options and the search text into the program preferences.
void find_pane_store_prefs();
// Runs the search for the entry's text over the current sheet (or book), filling the list.
void find_pane_search();
