// Cells: the record a sheet stores per position, with its type, text, value
// and formatting preferences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

enum {
    CELL_TYPE_NONE = 0,          // exists only for its preferences; value 0
    CELL_TYPE_TEXT = 1,          // value 0
    CELL_TYPE_NUMBER = 2,        // value is the number
    CELL_TYPE_FORMULA = 3,       // constant formula; value is the result
    CELL_TYPE_FORMULA_LIVE = 4,  // formula that read a cell or a volatile function
    CELL_TYPE_FORMULA_ERROR = 5, // value is error position * 1000 + error code
    CELL_TYPE_DATETIME = 6,      // value is the day number
};

// Values of CellPrefs::format.
enum {
    CELL_FORMAT_GENERAL = 0,
    CELL_FORMAT_TEXT = 1,
    CELL_FORMAT_FIXED = 2,
    CELL_FORMAT_HEX = 3,
    CELL_FORMAT_BINARY = 4,
    CELL_FORMAT_SCIENTIFIC = 5,
    CELL_FORMAT_PERCENT = 6,
    CELL_FORMAT_DATETIME = 7,
};

// Default background colour (white, 0xRRGGBB).
enum { CELL_COLOR_BACKGROUND_DEFAULT = 16777215 };

// A cell's formatting. A record built by a caller owns its strings (released with free);
// the records cells share (see cell_prefs) own theirs and are read-only. In both, strings
// are never empty: an empty one is stored as none.
struct CellPrefs {
    int align_horizontal;   // 0 by kind, 1 left, 2 centre, 3 right
    int color_background;   // 0xRRGGBB
    int color_foreground;   // 0xRRGGBB
    int format;             // 0 General ... 7 Datetime
    int width;              // row-0 cells: column width in font widths; 0 default, < 0 hidden
    int num_decimal_places; // 0 ... 10
    int num_zeros;          // 0 ... 32
    int bold_text;
    int locked;
    char *format_datetime; // at most 32 bytes
    char *num_thousands;   // one character
    char *text_prefix;
    char *text_suffix;
};

// Cell texts come from a pool of small blocks (long ones from malloc), so ownership of
// cell->stored_text follows one rule:
//   - read a cell's text with cell_text (below) and test for one with cell_has_text,
//     never through the field: a number cell typed as the canonical writing of its value
//     (cell_number_text) keeps no copy of it, and the field then holds a marker;
//   - never write through it, free() it or assign to it;
//   - give a cell its text with cell_text_set (which copies), take it away with
//     cell_text_release; copy one cell's content to another with cell_content_copy;
//   - the pointer may move between cells (swapping two cells' texts) as long as exactly
//     one cell holds it when the cell is released, and the value moves with it: a marker
//     stands for the writing of the value of the cell that holds it, so a cell's value
//     changes only with its text (cell_text_set_number) or once its text is another.
// The field is const so that a stray free() or write does not compile. Sanitizer builds
// allocate each text separately, so a misuse that slips through is reported there.
//
// Preferences are shared: identical ones are one immutable record in a process-wide
// table (used from one thread, as the sheets are), counted by the cells that hold it, and a cell
// keeps only the record's handle (0, the defaults, is not counted). prefs_id follows the text's
// rule: read preferences with cell_prefs, change them with cell_prefs_set (copy, change the copy,
// set it), share another cell's with cell_prefs_share; the handle may move between cells as long as
// exactly one cell holds each reference when the cell is released. A plain struct copy of a cell is
// a borrowed view that must not be released. Debug builds check that no reference is dropped twice
// and no handle is read after its record went (sanitizer builds never reuse a handle, so a stale
// one always fails); cell_prefs_records lets tests see that every reference came back.
struct Cell {
    const char *stored_text; // owned (see above), a number marker, or none; formulas keep
                             // their leading "="
    double value;            // meaning depends on type
    int type;                // CELL_TYPE_*
    uint32_t prefs_id;       // shared preferences (see above); 0 the defaults
};
static_assert(sizeof(Cell) == 24, "a sheet holds one cell record per used position");

// New cell: no text, value 0, type 0, default preferences; none when memory runs out.
// Release it with cell_free only.
Cell *cell_new();
// Makes room for count more cells at once, for a reader about to make that many: the
// memory then arrives in one go, faulted in on several threads (see slot_pool_reserve).
void cell_reserve(size_t count);
// Releases the preference reference, the text and the cell. 0; 1 for a missing cell.
int cell_free(Cell *cell);
// The shared read-only default preferences (all zero but the white background).
const CellPrefs *cell_prefs_default();
// The cell's preferences, read-only and valid while the cell keeps them; the defaults
// for a missing cell.
const CellPrefs *cell_prefs(const Cell *cell);
// 1 when the cell (none counts) has the default preferences: a handle compare.
int cell_has_default_prefs(const Cell *cell);
// 1 when prefs (none counts as default) equal the default: integers equal, no string set.
int cell_prefs_is_default(const CellPrefs *prefs);
// Gives the cell the shared record equal to prefs (default when none; empty strings
// count as none), made from copies of prefs' strings when there is none yet, and drops
// the cell's old reference. prefs may be the cell's own. 0; -1 when memory runs out
// (the cell keeps its preferences); 1 for no cell.
int cell_prefs_set(Cell *cell, const CellPrefs *prefs);
// Copy-modify-set: change(CellPrefs &) edits a copy of the cell's preferences whose
// strings are borrowed (point them only at strings that outlive the call), and the result
// is set as by cell_prefs_set, whose result this is.
template <typename Change> int cell_prefs_change(Cell *cell, Change change) {
    if (cell == nullptr) {
        return 1;
    }
    CellPrefs prefs = *cell_prefs(cell);
    change(prefs);
    return cell_prefs_set(cell, &prefs);
}
// Gives to the preferences of from (default when none) by sharing its record. 0; 1 for
// no cell to.
int cell_prefs_share(Cell *to, const Cell *from);
// Drops the cell's preferences, leaving the defaults. Missing cells are ignored.
void cell_prefs_release(Cell *cell);
// Number of distinct non-default preference records alive in the process.
size_t cell_prefs_records();
// Replaces the cell's text by a copy of the length bytes at text plus a zero byte (text
// none clears it). The copy is made before the old text goes, so text may point into it.
// 0; -1 when memory runs out (the old text stays); 1 for no cell.
int cell_text_set(Cell *cell, const char *text, size_t length);
// Makes the cell the number value typed as the length bytes at text: type, value and text,
// with no copy of the text when it is the canonical writing of value. shortest is what
// typed_text_kind (kit/typed_text.h) told of the text, or -2 to have the writing compared.
// 0; -1 when memory runs out (the cell is unchanged); 1 for no cell.
int cell_text_set_number(Cell *cell, const char *text, size_t length, double value,
                         int shortest = -2);
// Gives to the text (a copy, as cell_text_set makes), type and value of from; none from
// leaves to with no text, type 0 and value 0. 0; -1 when memory runs out (to is
// unchanged); 1 for no cell to.
int cell_content_copy(Cell *to, const Cell *from);
// Releases the cell's text, leaving none. Missing cells and texts are ignored.
void cell_text_release(Cell *cell);

// Room for the canonical writing of any number with its zero byte (and for the writer's
// whole-word copies).
enum { CELL_NUMBER_TEXT_MAX = 48 };
struct CellTextBuffer {
    char bytes[CELL_NUMBER_TEXT_MAX];
};
// Writes the canonical writing of the finite value into out (zero-terminated) and returns
// its length: the shortest text that reads back as exactly value, in fixed or exponent
// notation, whichever is shorter (fixed on a tie), as std::to_chars writes it.
size_t cell_number_text(double value, CellTextBuffer *out);

// Number markers: cell_number_markers + k (k 0 ... 15) stands for the canonical writing of
// the holding cell's value when that is fixed notation with k digits after the point, so
// that writing it takes no search; + CELL_NUMBER_ANY for any other canonical writing.
enum { CELL_NUMBER_ANY = 16 };
extern const char cell_number_markers[CELL_NUMBER_ANY + 1];
// k for the marker p; a value above CELL_NUMBER_ANY when p is none.
inline uintptr_t cell_number_marker_places(const char *p) {
    return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(cell_number_markers);
}
// 1 when the cell keeps no text because its text is the canonical writing of its number in
// fixed notation: a plain decimal of at most 15 digits without a needless zero.
inline int cell_text_is_plain_number(const Cell *cell) {
    return cell != nullptr && cell_number_marker_places(cell->stored_text) < CELL_NUMBER_ANY;
}
// Writes the canonical writing of value, known to take places as a marker says, into out
// (zero-terminated) and returns its length.
size_t cell_number_marked_text(double value, unsigned places, CellTextBuffer *out);
// As cell_number_marked_text, written at out without a zero byte, for writers that gather
// many cells: out has room for CELL_NUMBER_TEXT_MAX bytes, those past the writing may change.
size_t cell_number_marked_put(double value, unsigned places, char *out);

// 1 when the cell has a text (none counts as not).
inline int cell_has_text(const Cell *cell) {
    return cell != nullptr && cell->stored_text != nullptr;
}
// The cell's text, zero-terminated: the stored one, or the canonical writing of its
// number written into *buffer (valid while the buffer is); none for no text or no cell.
inline const char *cell_text(const Cell *cell, CellTextBuffer *buffer) {
    if (cell == nullptr) {
        return nullptr;
    }
    const uintptr_t places = cell_number_marker_places(cell->stored_text);
    if (places <= CELL_NUMBER_ANY) {
        cell_number_marked_text(cell->value, static_cast<unsigned>(places), buffer);
        return buffer->bytes;
    }
    return cell->stored_text;
}
// As cell_text, with the text's length in *length (0 for none): writers of many cells
// need not measure a number they have just written.
inline const char *cell_text_sized(const Cell *cell, CellTextBuffer *buffer, size_t *length) {
    const uintptr_t places = cell != nullptr ? cell_number_marker_places(cell->stored_text) : 0;
    if (cell != nullptr && places <= CELL_NUMBER_ANY) {
        *length = cell_number_marked_text(cell->value, static_cast<unsigned>(places), buffer);
        return buffer->bytes;
    }
    const char *text = cell != nullptr ? cell->stored_text : nullptr;
    *length = text != nullptr ? std::strlen(text) : 0;
    return text;
}
// Copy of type, value and text, sharing the preferences; none when memory runs out.
Cell *cell_copy(const Cell *cell);

struct CellFree {
    void operator()(Cell *cell) const { cell_free(cell); }
};
using CellPtr = std::unique_ptr<Cell, CellFree>;
