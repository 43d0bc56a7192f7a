// Preference and colour dialogs: Program, Book and Cell Preferences over their stores,
// the edit copy through which cell preferences reach the selection as one undo step
// each, Bold, the two colour palettes and full-screen mode.
#pragma once

struct Cell;
struct PrefTable;

enum {
    PALETTE_ROWS = 5,
    PALETTE_COLUMNS = 8,
    COLOUR_ANSWER_NONE = -100,     // no answer yet
    COLOUR_ANSWER_CANCEL = -1,     // Cancel, Escape, F8, F9
    COLOUR_ANSWER_DESTROYED = -10, // the window went away
};

// The 40 palette colours (0xRRGGBB), row by row.
extern const int COLOUR_PALETTE[PALETTE_ROWS * PALETTE_COLUMNS];
// The book and cell preference tables (ended by a row without key).
extern const PrefTable BOOK_PREF_TABLE[];
extern const PrefTable CELL_PREF_TABLE[];

// Copies the current selection into the edit copy (freeing an old one). The cell at
// the cursor's first corner of the real sheet (none when absent) goes to *first.
// 0; 1 without a current sheet or when the copy fails.
int prefs_edit_copy_prepare(Cell **first);
void prefs_edit_copy_free();

// Sets the preference field of change code (0-11) to number (codes 0-5, 10, 11) or
// text (6-9) in every cell of the edit copy and pastes its preferences back over the
// selection as one undo step. With clear_cursor_on_colour, codes 1 and 2 also hide the
// selection. The undoable paste's result (-5 / -1: the book is unchanged and unmarked).
int apply_cell_pref(int code, int number, const char *text, int clear_cursor_on_colour);
// Sets the preference field of change code of cell to number / text (copied; an empty or
// missing text becomes none). 0; 1 for no cell, an unknown code or no memory.
int cell_prefs_set_field(struct Cell *cell, int code, int number, const char *text);
