// Clipboard commands and the X CLIPBOARD exchange (see clipboard.h).
#include "app/clipboard.h"

#include "engine/cell.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "app/editing.h"
#include "display/sheet_view.h"
#include "engine/book.h"
#include "engine/book_file.h"
#include "engine/range_ops.h"
#include "engine/sheet_file.h"
#include "engine/undo.h"
#include "kit/file_util.h"
#include "kit/safe_save.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Block held by this instance, one per process.
struct ClipboardState {
    // Owned here and part of no book, which clipboard_write_file requires.
    Sheet *sheet; // the block, top-left at row 1, column 1; or none
    int height;   // block size, each at least 1 once set
    int width;
    char token[CLIPBOARD_TOKEN_SIZE]; // zero-padded text, or the token received
    int file_written;                 // this instance wrote the clipboard file for the block
    dev_t file_device;                // identity of the file written, so that only our own
    ino_t file_inode;                 // file is ever removed
    char *text;                       // cached TSV text (free), or none
};

// Empty, or holding one block. clipboard_copy, fetch_instance_block and fetch_text fill it after
// releasing the previous block, and clipboard_forget resets it as a whole, so the file, token and
// cached text never outlive the block they describe.
ClipboardState clip;
// Keeps the tokens of one process apart when two blocks are written within the same second.
unsigned long token_counter = 0;

int clamp_count(size_t n) {
    return static_cast<int>(std::min<size_t>(std::max<size_t>(n, 1), SHEET_MAX_ROW));
}

// The clipboard file in the private directory, or empty when there is none.
std::string clipboard_file_path() {
    std::string dir = clipboard_directory();
    return dir.empty() ? dir : dir + "/" CLIPBOARD_FILE;
}

// The undo history the block commands record into: the program's own, so that every
// cut, paste, clear and insert is one undo step.
UndoHistory *command_history() {
    return app.history;
}

// The current sheet's cursor corners in order; bounds below 1 raised to 1 when raise.
struct Rect {
    int row, col, rows, cols;
};

// The corners may come in any order: rows 5 and 2 give row 2 and 4 rows. With raise, rows 0 to 3
// become row 1 and 3 rows; without it the caller has to check for a start below 1.
Rect selection_rect(const Sheet *sheet, bool raise) {
    const SheetPrefs &p = sheet->prefs;
    int r1 = std::min(p.cursor_r1, p.cursor_r2);
    int r2 = std::max(p.cursor_r1, p.cursor_r2);
    int c1 = std::min(p.cursor_c1, p.cursor_c2);
    int c2 = std::max(p.cursor_c1, p.cursor_c2);
    if (raise) {
        r1 = std::max(r1, 1);
        r2 = std::max(r2, 1);
        c1 = std::max(c1, 1);
        c2 = std::max(c2, 1);
    }
    return Rect{r1, c1, r2 - r1 + 1, c2 - c1 + 1};
}

GtkClipboard *x_clipboard() {
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// clipboard_copy claims the clipboard in the name of the main window, so this holds exactly while
// our own block is the one on offer. An owner in another process is not visible as an object.
bool window_owns(GtkClipboard *cb) {
    return cb != nullptr && app.window != nullptr &&
           gtk_clipboard_get_owner(cb) == G_OBJECT(app.window);
}

// Takes over the sheet without freeing the previous one, so callers release first.
void store_block(Sheet *sheet, int height, int width) {
    clip.sheet = sheet;
    clip.height = height;
    clip.width = width;
}

// Writes the clipboard file for the held block and makes a fresh token.
bool write_clipboard_file() {
    std::string path = clipboard_file_path();
    if (path.empty() ||
        clipboard_write_file(clip.sheet, clip.height, clip.width, path.c_str()) != 0) {
        return false;
    }
    // Notes which file now carries the name. Another instance may replace it later, and
    // clipboard_forget compares against this identity before removing anything.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        clip.file_device = st.st_dev;
        clip.file_inode = st.st_ino;
    }
    clip.file_written = 1;
    // Each write gets a new token, so an instance that holds an earlier block sees a difference
    // and reads the file again.
    clipboard_make_token(clip.token, static_cast<long long>(time(nullptr)),
                         static_cast<long>(getpid()), ++token_counter);
    return true;
}

// GTK calls this when some program asks for the contents, not at the time of copying. The file and
// the text are therefore made on the first request and kept for later ones, and a block nobody
// asks for costs neither.
void supply(GtkClipboard *, GtkSelectionData *data, guint info, gpointer) {
    if (clip.sheet == nullptr) {
        return;
    }
    if (info == CLIPBOARD_TARGET_INFO) {
        if (clip.file_written == 0 && !write_clipboard_file()) {
            // Left unanswered: the asking instance falls back to the text targets.
            std::fputs("Tabrix error - get_clip_func: unable to create temp file\n", stderr);
            return;
        }
        // The whole padded array is sent, because the receiver checks its length and compares all
        // of its bytes.
        gtk_selection_data_set(data, gdk_atom_intern(CLIPBOARD_TARGET, FALSE), 8,
                               reinterpret_cast<const guchar *>(clip.token), CLIPBOARD_TOKEN_SIZE);
        return;
    }
    if (clip.text == nullptr) {
        clip.text = clipboard_sheet_text(clip.sheet);
    }
    gtk_selection_data_set_text(data, clip.text != nullptr ? clip.text : CLIPBOARD_TSV_ERROR, -1);
}

// Runs when another program takes the clipboard, and also when our own code clears it.
void forget_handler(GtkClipboard *, gpointer) {
    clipboard_forget();
}

// Another instance's block: the file, unless we already hold the block with this token.
bool fetch_instance_block(GtkClipboard *cb) {
    GtkSelectionData *data =
        gtk_clipboard_wait_for_contents(cb, gdk_atom_intern(CLIPBOARD_TARGET, FALSE));
    // Null when the owner does not offer this target, as with other programs; the caller then
    // tries plain text.
    if (data == nullptr) {
        return false;
    }
    bool got = false;
    if (data->length == CLIPBOARD_TOKEN_SIZE && data->data != nullptr) {
        // The same token means this block was fetched before, so a repeated paste does not read
        // the file again.
        if (clip.sheet != nullptr &&
            std::memcmp(clip.token, data->data, CLIPBOARD_TOKEN_SIZE) == 0) {
            got = true;
        } else {
            int height = 0;
            int width = 0;
            Sheet *sheet = clipboard_read_file(clipboard_file_path().c_str(), &height, &width);
            if (sheet != nullptr) {
                // Released only after the file was read, so a failed read keeps the block at hand.
                // The token is copied afterwards because the release resets it, and file_written
                // stays 0, so the other instance's file is not removed later.
                clipboard_release();
                store_block(sheet, height, width);
                std::memcpy(clip.token, data->data, CLIPBOARD_TOKEN_SIZE);
                got = true;
            }
        }
    }
    gtk_selection_data_free(data);
    return got;
}

void fetch_text(GtkClipboard *cb) {
    gchar *text = gtk_clipboard_wait_for_text(cb);
    if (text == nullptr) {
        return;
    }
    int height = 0;
    int width = 0;
    Sheet *sheet = clipboard_parse_text(text, std::strlen(text), &height, &width);
    g_free(text);
    if (sheet != nullptr) {
        clipboard_release();
        store_block(sheet, height, width);
    }
}

void copy_indication() {
    SheetView *view = sheet_view_get(app.view);
    if (view != nullptr) {
        sheet_view_flip_copy_grey(view);
    }
}

// Every result other than a lock refusal or bad arguments is reported as a change, other errors
// included.
void after_change(int result) {
    if (result != UNDO_LOCKED && result != UNDO_BAD_ARGS) {
        book_changed(1, 0);
    }
}

void paste(int mode) {
    Sheet *sheet = app_sheet();
    if (sheet == nullptr || !clipboard_fetch()) {
        return;
    }
    Rect r = selection_rect(sheet, true);
    // The target is at least as large as the block in each direction. A block of 2 by 3 pasted on
    // a selection of 5 by 1 gets a target of 5 by 3, and the block's own size goes along beside
    // it.
    after_change(undoable_paste(command_history(), sheet, clip.sheet, r.row, r.col,
                                std::max(r.rows, clip.height), std::max(r.cols, clip.width),
                                clip.height, clip.width, mode));
}

void clear(int mode) {
    Sheet *sheet = app_sheet();
    if (sheet == nullptr) {
        return;
    }
    Rect r = selection_rect(sheet, false);
    // Unlike a paste, clearing does not move a start below 1 up to the first cell; it does
    // nothing.
    if (r.row < 1 || r.col < 1) {
        return;
    }
    after_change(undoable_clear(command_history(), sheet, r.row, r.col, r.rows, r.cols, mode));
}

void insert_paste(bool rows) {
    Sheet *sheet = app_sheet();
    // The lock is tested first, so a locked sheet is refused without waiting for the clipboard's
    // owner to answer.
    if (sheet == nullptr || sheet_lock_check(sheet) != 0 || !clipboard_fetch()) {
        return;
    }
    int at = rows ? sheet->prefs.cursor_r1 : sheet->prefs.cursor_c1;
    if (at < 1) {
        return;
    }
    UndoHistory *history = command_history();
    after_change(rows ? undoable_insert_rows(history, sheet, at, clip.height)
                      : undoable_insert_columns(history, sheet, at, clip.width));
}

// safe_save passes one user pointer to its writer, so the book and its final path travel together.
// The writer gets the temporary path separately.
struct BookPath {
    Book *book;
    const char *path;
};

int write_book_named(const char *temp_path, int, void *user_data) {
    const BookPath *bp = static_cast<const BookPath *>(user_data);
    return book_save_named(bp->book, temp_path, bp->path, FILE_TYPE_LEDGER_BOOK);
}

// Replaces a formula by its current result and counts it. A third becomes 0.33333333333333, with
// 14 significant digits, while the unrounded value is passed alongside. A cell that cannot be
// changed stays a formula and is not counted, and the scan goes on.
int formula_to_value(Sheet *, Cell *cell, int, int, void *user_data) {
    if (cell->type != CELL_TYPE_FORMULA && cell->type != CELL_TYPE_FORMULA_LIVE) {
        return 0;
    }
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.14g", cell->value);
    if (cell_text_set_number(cell, buffer, static_cast<size_t>(length), cell->value) != 0) {
        return 0;
    }
    ++*static_cast<int *>(user_data);
    return 0;
}

} // namespace

void clipboard_make_token(char token[CLIPBOARD_TOKEN_SIZE], long long seconds, long pid,
                          unsigned long counter) {
    // Clears the bytes behind the text too, since tokens are compared over their full size.
    // Seconds 1000, process 42 and counter 3 give "1000.42.3" followed by zeros.
    std::memset(token, 0, CLIPBOARD_TOKEN_SIZE);
    // At most 31 characters: the seconds come first so the token still begins as a time.
    std::snprintf(token, CLIPBOARD_TOKEN_SIZE, "%lld.%ld.%lu", seconds, pid, counter);
}

// Measures tab-separated text as lines by widest line. "a", tab, "b", a line end and "c" give 2
// rows and 2 columns. Empty text gives 0 by 0 and still succeeds; only a null text returns 1.
// Either result pointer may be null.
int clipboard_count_text(const char *text, size_t length, int *rows, int *cols) {
    if (text == nullptr) {
        return 1;
    }
    size_t lines = 0;
    size_t fields = 1;
    size_t widest = 0;
    bool open_line = false;
    for (size_t i = 0; i < length; i++) {
        char ch = text[i];
        if (ch == '\n' || ch == '\r') {
            // A carriage return followed by a line feed is one line end; counted apart, the pair
            // would add an empty row after each line.
            if (ch == '\r' && i + 1 < length && text[i + 1] == '\n') {
                i++;
            }
            lines++;
            widest = std::max(widest, fields);
            fields = 1;
            open_line = false;
            continue;
        }
        open_line = true;
        if (ch == '\t') {
            fields++;
        }
    }
    // A last line without a line end still counts, but a final line end opens no further row: "a"
    // plus a line end is 1 row.
    if (open_line) {
        lines++;
        widest = std::max(widest, fields);
    }
    if (rows != nullptr) {
        *rows = static_cast<int>(std::min<size_t>(lines, SHEET_MAX_ROW));
    }
    if (cols != nullptr) {
        *cols = static_cast<int>(std::min<size_t>(widest, SHEET_MAX_COL));
    }
    return 0;
}

int clipboard_formulas_to_values(Sheet *sheet) {
    int changed = 0;
    sheet_scan(sheet, 0, 0, 0, 0, formula_to_value, &changed);
    return changed;
}

int clipboard_write_file(Sheet *sheet, int height, int width, const char *path) {
    // The sheet is about to be put into a temporary book, so it must not already belong to one.
    if (sheet == nullptr || path == nullptr || sheet->book != nullptr) {
        return 1;
    }
    Book *book = book_new();
    if (book == nullptr || book_add_sheet(book, sheet, "clipboard") != 0) {
        book_free(book);
        return 1;
    }
    // The block's size is stored as the cursor position, since empty cells at its edge would not
    // show in the contents. clipboard_read_file takes the size from there.
    sheet->prefs.cursor_r1 = sheet->prefs.cursor_r2 = height;
    sheet->prefs.cursor_c1 = sheet->prefs.cursor_c2 = width;
    BookPath bp{book, path};
    int rc = safe_save(path, write_book_named, &bp, nullptr);
    // Detached before the book is freed, whatever the save returned, because the caller keeps the
    // sheet.
    sheet_detach(sheet);
    book_free(book);
    return rc;
}

Sheet *clipboard_read_file(const char *path, int *height, int *width) {
    Book *book = book_load(path, nullptr);
    Sheet *sheet = book_get_sheet(book, "clipboard");
    if (sheet == nullptr) {
        book_free(book);
        return nullptr;
    }
    // Taken out first so that it survives the book. The size read from the file's cursor is then
    // forced into the sheet's limits, whatever the file says. On the failure path above, height
    // and width are left unset.
    sheet_detach(sheet);
    book_free(book);
    *height = std::clamp(sheet->prefs.cursor_r1, 1, static_cast<int>(SHEET_MAX_ROW));
    *width = std::clamp(sheet->prefs.cursor_c1, 1, static_cast<int>(SHEET_MAX_COL));
    return sheet;
}

// The result is heap memory that the caller releases with free, or null without a sheet.
char *clipboard_sheet_text(const Sheet *sheet) {
    size_t length = 0;
    return sheet != nullptr ? sheet_save_text(sheet, FILE_TYPE_TSV_CONTENT, &length) : nullptr;
}

std::string clipboard_directory() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir;
    // Only an absolute path is used. A relative one would depend on the working directory, and two
    // instances could look in different places.
    if (runtime != nullptr && runtime[0] == '/') {
        dir = std::string(runtime) + "/tabrix";
    } else {
        const char *home = home_directory();
        if (home == nullptr || home[0] != '/') {
            return std::string();
        }
        std::string cache = std::string(home) + "/.cache";
        mkdir(cache.c_str(), 0700); // may exist already
        dir = cache + "/tabrix";
    }
    // Created by us with no access for others, or found so: never a link, never foreign.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::string();
    }
    struct stat st;
    // lstat reports a link as a link, so it fails the directory test instead of being followed.
    // The mask covers all rights of group and others: mode 0700 passes, while 0750 leaves 050 and
    // is refused.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        return std::string();
    }
    return dir;
}

Sheet *clipboard_parse_text(const char *text, size_t length, int *height, int *width) {
    if (text == nullptr) {
        return nullptr;
    }
    // The parser works in place; the caller's text stays untouched.
    char *copy = static_cast<char *>(std::malloc(length + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    int type = 0;
    Sheet *sheet = sheet_parse(copy, length, "ISO-8859-1", &type);
    std::free(copy);
    if (sheet == nullptr) {
        return nullptr;
    }
    // The size is counted from the text and not from the filled cells, so that empty fields keep
    // their place: "a" followed by two tabs is 1 by 3 although one cell has contents.
    int rows = 0;
    int cols = 0;
    // Ledger text names its cells' positions itself; its lines are no rows.
    if (type == FILE_TYPE_LEDGER || clipboard_count_text(text, length, &rows, &cols) != 0) {
        sheet_extent(sheet, &rows, &cols);
    }
    *height = clamp_count(static_cast<size_t>(std::max(rows, 0)));
    *width = clamp_count(static_cast<size_t>(std::max(cols, 0)));
    return sheet;
}

int clipboard_copy() {
    Sheet *sheet = app_sheet();
    GtkClipboard *cb = x_clipboard();
    if (sheet == nullptr || cb == nullptr || app.window == nullptr) {
        return 1;
    }
    Rect r = selection_rect(sheet, true);
    Sheet *block = range_copy(sheet, r.row, r.col, r.rows, r.cols);
    if (block == nullptr) {
        return 1;
    }
    // Must come before store_block. Giving up the old claim runs forget_handler, which would
    // otherwise free the block just copied.
    clipboard_release();
    store_block(block, r.rows, r.cols);
    GtkTargetList *list = gtk_target_list_new(nullptr, 0);
    // The own target carries its own info number and the text targets carry 0, which is how supply
    // tells the requests apart.
    gtk_target_list_add(list, gdk_atom_intern(CLIPBOARD_TARGET, FALSE), 0, CLIPBOARD_TARGET_INFO);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry *targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    gboolean owned = gtk_clipboard_set_with_owner(cb, targets, static_cast<guint>(count), supply,
                                                  forget_handler, G_OBJECT(app.window));
    gtk_target_table_free(targets, count);
    // Without the claim the block would never be offered to others, so it is dropped and the copy
    // reported as failed.
    if (!owned) {
        clipboard_forget();
        return 1;
    }
    return 0;
}

void clipboard_release() {
    GtkClipboard *cb = x_clipboard();
    if (window_owns(cb)) {
        gtk_clipboard_clear(cb);
    }
    // Also when the clear above did not reach us (the clear handler forgets first).
    clipboard_forget();
}

// Ends with an empty state, so a second call in a row, as clipboard_release can cause, finds
// nothing left to remove.
void clipboard_forget() {
    if (clip.file_written != 0) {
        // Another instance may have written the name since: remove only our own file.
        std::string path = clipboard_file_path();
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && st.st_dev == clip.file_device &&
            st.st_ino == clip.file_inode) {
            std::remove(path.c_str());
        }
    }
    sheet_free(clip.sheet);
    std::free(clip.text);
    clip = ClipboardState();
}

bool clipboard_fetch() {
    GtkClipboard *cb = x_clipboard();
    if (app_sheet() == nullptr || cb == nullptr) {
        return false;
    }
    // Our own block is used directly, with no file or conversion to text. Otherwise a block from
    // another instance is tried before plain text, since the file carries the sheet itself and not
    // just its text.
    if (window_owns(cb)) {
        return clip.sheet != nullptr;
    }
    if (fetch_instance_block(cb)) {
        return true;
    }
    fetch_text(cb);
    return clip.sheet != nullptr;
}

void menu_copy(GtkWidget *, gpointer, guint) {
    clipboard_copy();
    copy_indication();
}

void menu_copy_values(GtkWidget *, gpointer, guint) {
    if (clipboard_copy() == 0) {
        // Converting after the claim is in time: the file and the text are made when another
        // program asks, so both already show the values. The formulas on the sheet itself stay, as
        // the block is a copy.
        clipboard_formulas_to_values(clip.sheet);
    }
    copy_indication();
}

void menu_cut(GtkWidget *, gpointer, guint) {
    // The cells are cleared only once the copy is held, so a failed copy loses nothing.
    if (clipboard_copy() == 0) {
        clear(RANGE_MODE_ALL);
    }
}

void menu_paste(GtkWidget *, gpointer, guint) {
    paste(RANGE_MODE_ALL);
}

void menu_paste_content(GtkWidget *, gpointer, guint) {
    paste(RANGE_MODE_CONTENT);
}

void menu_paste_prefs(GtkWidget *, gpointer, guint) {
    paste(RANGE_MODE_PREFS);
}

void menu_clear(GtkWidget *, gpointer, guint) {
    // Uses the same clearing as a cut but leaves the clipboard's contents alone.
    clear(RANGE_MODE_ALL);
}

void menu_clear_content(GtkWidget *, gpointer, guint) {
    clear(RANGE_MODE_CONTENT);
}

void menu_clear_prefs(GtkWidget *, gpointer, guint) {
    clear(RANGE_MODE_PREFS);
}

void menu_row_insert_paste(GtkWidget *, gpointer, guint) {
    insert_paste(true);
}

void menu_column_insert_paste(GtkWidget *, gpointer, guint) {
    insert_paste(false);
}
