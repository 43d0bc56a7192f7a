// The file picker's display-free parts: size and type texts, path arithmetic in
// fixed 2048-byte buffers, the directory history and the list's row comparison.
#pragma once

#include <cstddef>

// Every path buffer of the picker holds this many bytes (text at most 2047).
constexpr int FPICK_PATH_MAX = 2048;
// Directories remembered in the history, most recent first.
constexpr int FPICK_HISTORY = 16;
// Width of the right-aligned size text.
constexpr int FPICK_SIZE_WIDTH = 20;

// The byte size with "," between groups of three digits, right-aligned in a field of
// 20 characters; always terminated within size bytes. Returns buffer.
char *fpick_size_text(char *buffer, size_t size, long long bytes);

// The text after the last "." of name in upper case (ASCII), empty when there is no
// "." or the only one starts the name. Returns buffer.
char *fpick_type_text(char *buffer, size_t size, const char *name);

// Collapses every run of "/" in path into one, in place.
void fpick_collapse_slashes(char *path);

// The parent of dir (which may end in "/"): the trailing "/" dropped, then everything
// from the last "/" on; "/" when nothing is left. In place.
void fpick_parent_dir(char *dir);

// dst = a followed by b, cut to FPICK_PATH_MAX - 1 bytes. Returns dst.
char *fpick_path_join(char *dst, const char *a, const char *b);

// Splits path at its last "/": dir receives what lies before it ("" for none or for a
// leading "/" only), name what follows; both FPICK_PATH_MAX bytes.
void fpick_path_split(const char *path, char *dir, char *name);

// Puts entry at the front of the history: the first exact match among positions
// 0 ... 14 is moved, otherwise position 15 is dropped. Returns the position taken.
int fpick_history_push(char (*history)[FPICK_PATH_MAX], const char *entry);

// What the comparison reads of one list row. A directory has an empty size text.
struct FpickRowKeys {
    bool dotdot;           // the plain-text "/ .." row
    const char *size;      // right-aligned size text, "" for directories
    const char *type;      // type text (UTF-8)
    const char *modified;  // "%Y-%m-%d   %H:%M.%S"
    const char *name_fold; // collation key of the case-folded name
    const char *name_key;  // collation key of the name
};

// The list's comparison for a sort by column (0 name, 1 size, 2 type, 3 modified).
// The list reverses the result for a descending sort; the ".." and directory tests
// are pre-reversed then, so that they hold in both directions.
int fpick_row_compare(const FpickRowKeys &a, const FpickRowKeys &b, int column, bool descending,
                      bool case_insensitive);
