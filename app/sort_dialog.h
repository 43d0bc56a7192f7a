// The sort dialog of the Row and Column menus: up to ten keys, each a row or column
// number with its own direction and case rule, kept between openings of the dialog.
#pragma once

enum {
    SORT_DIALOG_KEYS = 10,
    SORT_KEY_INDEX_MAX = 1000000000,
};

struct SortKey {
    int index;          // the row or column compared, 1 ... SORT_KEY_INDEX_MAX
    int descending;     // 0 / 1
    int case_sensitive; // 0 / 1
};

// The program keeps one in its application state; the keys are reset only by
// sort_state_prepare.
struct SortDialogState {
    int mode;      // 0 sort rows (keys are columns), 1 sort columns (keys are rows)
    int key_count; // keys shown, 1 ... SORT_DIALOG_KEYS
    int first_key; // first selected key line when the keys were last reset
    SortKey keys[SORT_DIALOG_KEYS];
    int first_row, row_count, first_col, col_count; // the selection being sorted
};

// Sets up the state for a selection: key_lines is the number of selected key lines and
// first_key the first of them. When mode, the key count (at most 10) or first_key
// differ from the remembered ones, key i becomes (first_key + i), ascending, case
// insensitive; otherwise the previous keys stay.
void sort_state_prepare(SortDialogState *state, int mode, int key_lines, int first_key);
// Moves the key at position from to position to, shifting the keys between by one
// place. Positions outside 0 ... 9 and a move to the same place are ignored.
void sort_keys_move(SortDialogState *state, int from, int to);
// Fills keys (key_count numbers, then 0) and key_flags (SORT_DESCENDING,
// SORT_CASE_SENSITIVE per key) for the sort; both hold SORT_DIALOG_KEYS + 1 entries.
void sort_state_keys(const SortDialogState *state, int *keys, int *key_flags);
