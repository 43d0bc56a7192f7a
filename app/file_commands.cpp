/*
 * Carries out the File menu and sheet import/export: opening, saving, importing and exporting,
 * with the questions asked before work could be lost. A menu handler goes through may_lose_changes
 * where the open book would be replaced, then acts directly or opens the picker, whose OK handler
 * dispatches by kind. Loading ends in install_book, which swaps the undo history that owns the
 * book; saving ends in io_save. The shared state is app: file name, type, changed flag and disk
 * stamp have to be set together, and before the title and menus are refreshed. Most operations
 * return 0 when done and 1 when cancelled or failed.
 */
#include "app/file_commands.h"

#include "app/app_state.h"
#include "app/chart_window.h"
#include "app/commands.h"
#include "app/editing.h"
#include "app/main_window.h"
#include "app/menu.h"
#include "display/sheet_view.h"
#include "engine/book.h"
#include "engine/book_file.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "engine/undo.h"
#include "interop/csv.h"
#include "interop/file_io.h"
#include "interop/office_map.h"
#include "kit/file_util.h"
#include "kit/prefs.h"
#include "kit/safe_save.h"
#include "widgets/bmenu.h"
#include "widgets/fpick.h"
#include "widgets/vorn.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Handed to fpick_new together with the preferences, while PICKER_GEOMETRY is the preference name
// under which the window's geometry is stored on OK and Cancel and restored on opening.
const char *const PICKER_PREFIX = "main_";
const char *const PICKER_GEOMETRY = "main_fpick_window";
// Object-data keys on the picker widget. open_picker sets both, and on_picker_ok reads them back
// to learn which operation was asked for and which menu holds the chosen type.
const char *const KIND_KEY = "tbx.file_kind";
const char *const CHOOSER_KEY = "tbx.file_type_chooser";

// Cuts text to size - 1 bytes and treats a null text as empty. Source and destination must not
// overlap, because snprintf has no defined result then.
void copy_bounded(char *out, size_t size, const char *text) {
    snprintf(out, size, "%s", text != nullptr ? text : "");
}

// The returned text belongs to the preference store, not to the caller. Copy it before anything
// sets that preference, since setting may free the old text.
const char *string_pref(const char *key) {
    const char *value = nullptr;
    if (pref_get_string(app.prefs, key, &value) != 0) {
        return nullptr;
    }
    return value;
}

// Splits the four kinds in two: save and export write a file and list types that can be written,
// load and import read one and offer automatic detection.
bool saving_kind(int kind) {
    return kind == FILE_KIND_SAVE || kind == FILE_KIND_EXPORT;
}

// How the program opens a file: the load limit and the CSV preferences; read as from_type
// when not 0.
IoOpenOptions open_options(const char *sheet_name, int from_type = 0) {
    IoOpenOptions options;
    options.sheet_name = sheet_name;
    options.from_type = from_type;
    options.max_load_size = file_load_limit();
    if (app.prefs != nullptr) {
        // An unreadable separator setting detects the separator as "auto" does.
        csv_separator_parse(string_pref("csv_separator"), &options.csv_separator);
        // Starts at 0, so the decimal comma stays off when the preference yields no value.
        int decimal_comma = 0;
        pref_get_int(app.prefs, "csv_decimal_comma", &decimal_comma);
        options.csv_decimal_comma = decimal_comma != 0;
    }
    return options;
}

// The load alert: the one-line reason of a failed open, the path in UTF-8.
std::string open_failure_message(const char *path, const IoOpenOptions &options,
                                 const IoOpenResult &result) {
    char name[APP_PATH_SIZE];
    vorn_locale_to_utf8(name, path, sizeof name);
    return io_open_message(name, options, result, "preference main_max_load_size");
}

void show_alert(const char *title, const std::string &message) {
    vorn_alert(title, message.c_str(), "OK", nullptr, nullptr, app.window);
}

// The alert of a failed open: "Unable to VERB file" with the system's reason for a file
// that cannot be read, else the one-line description of what is wrong with it.
void report_open_failure(const char *verb, const char *path, const IoOpenOptions &options,
                         const IoOpenResult &result) {
    if (result.failure == IO_OPEN_ERR_UNREADABLE) {
        report_file_error(verb, path, result.reason.c_str());
    } else {
        show_alert("Error", open_failure_message(path, options, result));
    }
}

// Identifies a file's state on disk by device, inode, size and modification time to the
// nanosecond. A null path or a failed stat gives a stamp of zeros with known = 0, which
// confirm_unchanged_on_disk takes as "nothing to compare".
FileStamp stamp_of(const char *path) {
    FileStamp stamp{};
    struct stat st;
    if (path != nullptr && stat(path, &st) == 0) {
        stamp.known = 1;
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
        stamp.size = static_cast<unsigned long long>(st.st_size);
        stamp.mtime_sec = st.st_mtim.tv_sec;
        stamp.mtime_nsec = st.st_mtim.tv_nsec;
    }
    return stamp;
}

// Compares the inode as well as size and time, so a file replaced by another one of the same size
// and time still counts as changed.
bool same_stamp(const FileStamp &a, const FileStamp &b) {
    return a.known == b.known && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec;
}

// Runs both recalculation passes, flag 0 and then flag 1, for a freshly opened book. The two book
// types tested here keep the values that came from the file unless the book itself asks for
// automatic recalculation.
void recalc_loaded_book(Book *book, int type) {
    if (book->prefs.auto_recalc != 0 ||
        (type != FILE_TYPE_TSV_BOOK_VALUE && type != FILE_TYPE_LEDGER_BOOK_VALUE)) {
        book_recalc(book, 0);
        book_recalc(book, 1);
    }
}

} // namespace

// --- Window-free parts ---

void file_absolute_path(char *out, size_t size, const char *path) {
    // With no room at all not even the terminator may be written, so this test has to come before
    // out[0] is touched.
    if (size == 0) {
        return;
    }
    out[0] = '\0';
    if (path == nullptr) {
        return;
    }
    if (path[0] == '/') {
        copy_bounded(out, size, path);
        return;
    }
    char cwd[APP_PATH_SIZE];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        cwd[0] = '\0';
    }
    // Joins the working directory and the relative path without resolving "." or "..": "a.txt" in
    // /data becomes "/data/a.txt". g_strlcpy and g_strlcat cut the result to the buffer and keep
    // it terminated.
    g_strlcpy(out, cwd, size);
    g_strlcat(out, "/", size);
    g_strlcat(out, path, size);
}

void file_dialog_start_path(char *out, size_t size, int kind, const char *file_name,
                            const char *last_dir, const char *home) {
    if (size == 0) {
        return;
    }
    // Save proposes the whole current name, while load proposes just its directory. Import and
    // export, and an untitled book, fall through to the last used directory or else to home.
    bool named = file_name != nullptr && file_name[0] != '\0';
    if (named && kind == FILE_KIND_SAVE) {
        copy_bounded(out, size, file_name);
        return;
    }
    if (named && kind == FILE_KIND_LOAD) {
        copy_bounded(out, size, file_name);
        char *slash = strrchr(out, '/');
        if (slash != nullptr) {
            // Cuts after the last slash and keeps the slash itself, so "/data/a.txt" gives
            // "/data/", which names a directory with no file chosen.
            slash[1] = '\0';
        } else {
            out[0] = '\0'; // a bare name lies in the working directory
        }
        return;
    }
    const char *dir = last_dir != nullptr && last_dir[0] != '\0' ? last_dir : home;
    copy_bounded(out, size, dir);
    g_strlcat(out, "/", size);
}

int project_too_large(Book *book, const Sheet *sheet, int type) {
    return io_too_large(book, sheet, type);
}

int64_t file_load_limit() {
    int mb = 0;
    // The preference counts mebibytes: 4 gives 4 << 20 = 4194304 bytes. Zero, a negative number or
    // an unreadable value gives the default limit. Widening to 64 bits before the shift matters,
    // as 2048 << 20 would already overflow a 32-bit int.
    if (app.prefs != nullptr && pref_get_int(app.prefs, "main_max_load_size", &mb) == 0 && mb > 0) {
        return int64_t{mb} << 20;
    }
    return IO_DEFAULT_MAX_LOAD;
}

Book *file_read_project(const char *path, const char *sheet_name, int *type, int from_type) {
    // The caller owns the returned book. *type is written on success alone, so after a null result
    // it still holds what the caller put there.
    IoOpenOptions options = open_options(sheet_name, from_type);
    IoOpenResult result;
    Book *book = io_open(path, options, &result);
    if (book != nullptr && type != nullptr) {
        *type = result.type;
    }
    // What a workbook of another program could not bring along, in one alert.
    if (book != nullptr && !result.warning.empty()) {
        vorn_alert("Warning", result.warning.c_str(), "OK", nullptr, nullptr, app.window);
    }
    return book;
}

int file_write_project(const Book *book, const Sheet *sheet, const char *path, int type,
                       int *error_number, bool clip, std::string *warning) {
    // Returns io_save's safe-save code, 0 for success. The error number goes with that code and is
    // what safe_save_reason needs to word the failure; both out parameters may be null.
    IoSaveResult result;
    io_save(book, sheet, path, type, &result, clip);
    if (error_number != nullptr) {
        *error_number = result.error_number;
    }
    if (warning != nullptr) {
        *warning = result.warning;
    }
    return result.safe_save;
}

int file_write_sheet(const Sheet *sheet, const char *name, const char *path, int type,
                     int *error_number, bool clip, std::string *warning) {
    // A type that holds one sheet is written straight from the given sheet. A book type needs a
    // book around it, so the code below builds a temporary one with a single sheet in it.
    if (!io_type_is_book(type)) {
        return file_write_project(nullptr, sheet, path, type, error_number, clip, warning);
    }
    BookPtr book(book_new());
    // The temporary book frees its sheets when it goes, so it gets a duplicate and the caller's
    // sheet stays untouched. Until book_add_sheet succeeds the duplicate belongs to this function,
    // which is why the failure branch frees it.
    Sheet *copy = sheet != nullptr ? sheet_duplicate(sheet) : nullptr;
    if (book == nullptr || copy == nullptr ||
        book_add_sheet(book.get(), copy, name != nullptr ? name : "Sheet 1") != 0) {
        sheet_free(copy);
        return 1;
    }
    return file_write_project(book.get(), nullptr, path, type, error_number, clip, warning);
}

void recent_files_note(PrefStore *store, const char *path) {
    // Remembers the directory part without its slash, so "/data/a.txt" stores "/data";
    // file_dialog_start_path adds the slash again. A path without a slash leaves the remembered
    // directory as it was.
    const char *slash = strrchr(path, '/');
    if (slash != nullptr) {
        char dir[APP_PATH_SIZE];
        snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - path), path);
        pref_set_string(store, "main_last_dir", dir);
    }
    char key[32];
    // n is the slot that the path's move to the front will overwrite. A path not found in the
    // earlier slots takes the last one, so the oldest entry drops out; the last slot needs no
    // comparison, because a match there gives the same n.
    int n = RECENT_FILE_COUNT;
    for (int i = 1; i < RECENT_FILE_COUNT; i++) {
        const char *name = nullptr;
        snprintf(key, sizeof key, "main_file%i", i);
        if (pref_get_string(store, key, &name) == 0 && name != nullptr && strcmp(name, path) == 0) {
            n = i;
            break;
        }
    }
    // The path is already in front, so the order stays as it is.
    if (n <= 1) {
        return;
    }
    // Shifts from the back so that a slot is read before it is overwritten. With the path found in
    // slot 3, slot 2 moves to 3, slot 1 moves to 2 and the path goes into slot 1; slots after 3
    // keep their entries and no duplicate arises.
    for (int k = n; k > 1; k--) {
        char from[32];
        snprintf(from, sizeof from, "main_file%i", k - 1);
        snprintf(key, sizeof key, "main_file%i", k);
        const char *older = nullptr;
        pref_get_string(store, from, &older);
        // The store may free the old text while setting, so copy it first.
        char copy[APP_PATH_SIZE];
        copy_bounded(copy, sizeof copy, older);
        pref_set_string(store, key, copy);
    }
    pref_set_string(store, "main_file1", path);
}

namespace {

// Callback for book_for_each_sheet; user_data points to the int that single_sheet_losses reads
// when the walk is over.
int count_sheet(Sheet *, const char *, void *user_data) {
    ++*static_cast<int *>(user_data);
    return 0;
}

} // namespace

int single_sheet_losses(Book *book, const Sheet *sheet, int type, int *other_sheets,
                        int *formatting) {
    // Works out what a single-sheet file type would drop. A book of three sheets gives 2 other
    // sheets, and formatting is 1 when the saved sheet has preferences of its own. For a type that
    // is not single-sheet both results are 0, and so is the return value.
    int sheets = 0;
    if (book != nullptr) {
        book_for_each_sheet(book, count_sheet, &sheets);
    }
    bool single = file_type_single_sheet(type) != 0;
    int others = single && sheets > 1 ? sheets - 1 : 0;
    int prefs = single && sheet_has_prefs(sheet) ? 1 : 0;
    if (other_sheets != nullptr) {
        *other_sheets = others;
    }
    if (formatting != nullptr) {
        *formatting = prefs;
    }
    return others > 0 || prefs ? 1 : 0;
}

void sheet_only_message(char *out, size_t size, const char *name, int other_sheets,
                        int formatting) {
    // Expects at least one loss: with other_sheets at 0 the text names the formatting without
    // looking at the flag. For 2 other sheets and formatting it reads "The other 2 sheets and the
    // formatting will not be saved."
    char lost[128];
    if (other_sheets == 1) {
        snprintf(lost, sizeof lost, "The other sheet%s", formatting ? " and the formatting" : "");
    } else if (other_sheets > 1) {
        snprintf(lost, sizeof lost, "The other %i sheets%s", other_sheets,
                 formatting ? " and the formatting" : "");
    } else {
        snprintf(lost, sizeof lost, "The formatting");
    }
    snprintf(out, size,
             "This file type keeps only the contents of sheet '%s'. %s will not be saved.",
             name != nullptr ? name : "", lost);
}

int file_chooser_type(int kind, int index) {
    // Maps a position in the type menu to a file type. For load and import position 0 is the
    // automatic entry, type 0, so counting of the listed types starts at 1 there and at 0 for save
    // and export. A position past the end gives -1, which type_chooser_new and file_chooser_index
    // use to end their loops.
    bool saving = saving_kind(kind);
    if (!saving && index == 0) {
        return 0;
    }
    int seen = saving ? 0 : 1;
    for (int t = 1; t <= IO_TYPE_LAST; t++) {
        // Export also lists the export-only types. Save leaves them out, since the type chosen
        // there becomes the type of the open book.
        bool listed =
            saving ? io_type_can_save(t) && (kind == FILE_KIND_EXPORT || !io_type_export_only(t))
                   : io_type_can_open_as(t);
        if (listed) {
            if (seen++ == index) {
                return t;
            }
        }
    }
    return -1;
}

int file_chooser_index(int kind, int type) {
    // Inverse of file_chooser_type, found by walking the positions until the type matches. A type
    // that is not listed gives 0, so the menu then starts on its first entry.
    for (int i = 0;; i++) {
        int t = file_chooser_type(kind, i);
        if (t < 0) {
            return 0;
        }
        if (t == type) {
            return i;
        }
    }
}

int file_type_after_import(int type) {
    // The range tests depend on the order of the type constants: a type inserted between the end
    // points would be converted as well. Types outside both ranges, book types among them, come
    // back unchanged.
    if ((type >= FILE_TYPE_TSV_CONTENT && type <= FILE_TYPE_CSV_VALUE) || type == FILE_TYPE_CSV) {
        return FILE_TYPE_TSV_BOOK_VALUE;
    }
    if (type >= FILE_TYPE_LEDGER && type <= FILE_TYPE_LEDGER_GZ_VALUE) {
        return FILE_TYPE_LEDGER_BOOK_VALUE;
    }
    return type;
}

// --- Commands ---

int confirm_lose_changes() {
    // -10 lies outside the button numbers, so callers can tell "nothing to lose" from an answer.
    // Otherwise the result is the number of the button: 1 cancel, 2 lose the changes, 3 save.
    if (!app.changed) {
        return -10;
    }
    return vorn_alert("Warning",
                      "This project contains changes that have not been saved.  Do you really "
                      "want to lose these changes?",
                      "Cancel Operation", "Lose Changes", "Save", app.window);
}

namespace {

// The operation that waits for the save picker opened by "Save" at the lose-changes
// prompt of an untitled book; it goes on only once that save succeeds. Kept on that
// picker under AFTER_SAVE_KEY and freed with it.
struct PendingAfterSave {
    // Called with arg after the save has succeeded and the picker is gone. arg carries the
    // recent-file slot for open_recent_now; the other two operations ignore it.
    void (*resume)(int);
    int arg;
};
const char *const AFTER_SAVE_KEY = "tbx.after_save";

GtkWidget *open_picker(int kind, const char *file_name);

} // namespace

int may_lose_changes(void (*resume)(int), int arg) {
    // Returns 1 when the caller may go on at once and 0 when it must stop. A 0 does not always
    // mean the operation is off: for an untitled book answered with "Save" it goes on later, when
    // on_picker_ok calls resume.
    int answer = confirm_lose_changes();
    if (answer == -10 || answer == 2) {
        return 1;
    }
    if (answer != 3) {
        return 0;
    }
    // A book with a name is saved right here, and the caller goes on if that worked. A refused
    // question or a write error inside save_project stops the operation, and the changes stay in
    // the program.
    if (app.file_name[0] != '\0') {
        return save_project(app.file_name, app.file_type) == 0 ? 1 : 0;
    }
    if (GtkWidget *picker = open_picker(FILE_KIND_SAVE, app.file_name)) {
        // The picker owns the record from here on; the deleter runs when the data is replaced or
        // the picker is finalized, so cancelling the picker also drops the waiting operation.
        g_object_set_data_full(G_OBJECT(picker), AFTER_SAVE_KEY, new PendingAfterSave{resume, arg},
                               [](gpointer p) { delete static_cast<PendingAfterSave *>(p); });
    }
    return 0;
}

int confirm_overwrite(const char *path) {
    FILE *file = fopen(path, "r");
    if (file == nullptr) {
        return 0;
    }
    fclose(file);
    char name[APP_PATH_SIZE];
    vorn_locale_to_utf8(name, path, sizeof name);
    // The fixed words of the message take 51 bytes, so the extra 64 hold them beside the longest
    // name that fits. Longer wording needs a larger margin.
    char message[APP_PATH_SIZE + 64];
    snprintf(message, sizeof message, "File: %s already exists. Do you want to overwrite it?",
             name);
    // Button 2 is "YES". The result is 0 to go on and 1 to stop, so closing the alert without
    // choosing "YES" counts as a refusal.
    return vorn_alert("File Found", message, "NO", "YES", nullptr, app.window) == 2 ? 0 : 1;
}

void report_file_error(const char *verb, const char *path, const char *reason) {
    char name[APP_PATH_SIZE];
    vorn_locale_to_utf8(name, path, sizeof name);
    char message[APP_PATH_SIZE + 512];
    // The blank line appears together with a reason, so a null or empty reason leaves just the
    // first sentence.
    snprintf(message, sizeof message, "Unable to %s file: %s%s%s", verb, name,
             reason != nullptr && reason[0] != '\0' ? "\n\n" : "", reason != nullptr ? reason : "");
    vorn_alert("Error", message, "OK", nullptr, nullptr, app.window);
}

int confirm_unchanged_on_disk(const char *path) {
    // The stamp describes the file that is open now, so it says nothing about another path. Saving
    // under a different name is covered by confirm_overwrite in the picker.
    if (!app.file_stamp.known || strcmp(path, app.file_name) != 0) {
        return 0;
    }
    FileStamp now = stamp_of(path);
    // A file removed meanwhile loses nothing by being written again.
    if (!now.known || same_stamp(now, app.file_stamp)) {
        return 0;
    }
    return vorn_alert("Warning", "The file has changed on disk since it was opened. Overwrite it?",
                      "Cancel", "Overwrite", nullptr, app.window) == 2
               ? 0
               : 1;
}

void note_recent_file(const char *path, int set_current) {
    // menu_file_save passes app.file_name itself through save_project to here. The comparison
    // keeps that buffer from being copied onto itself, which snprintf does not allow.
    if (set_current && strcmp(path, app.file_name) != 0) {
        copy_bounded(app.file_name, sizeof app.file_name, path);
    }
    recent_files_note(app.prefs, path);
    update_window_title();
    rebuild_recent_menu();
}

namespace {

// Makes book (with its type) the open book, with a fresh undo history. none for path
// leaves it untitled as a new book, to be saved under a name the user gives.
int install_book(BookPtr book, int type, const char *path) {
    // The one step that can fail comes first, while the old book is still installed. On a return
    // of 1 the book in progress is freed by its BookPtr and the user's open book is unchanged.
    UndoHistory *history = undo_history_new();
    if (history == nullptr) {
        return 1;
    }
    // Ownership of the book passes to the history. The view lets go of its sheet before the old
    // history is freed, because that sheet belongs to the old book; the selector is rebuilt after
    // app.history points to the new one.
    history->book = book.release();
    sheet_view_set_sheet(app.view, nullptr);
    undo_history_free(app.history);
    app.history = history;
    rebuild_sheet_selector();
    // The new book is already installed at this point, so running out of memory leaves it open
    // with its values possibly not up to date, and the function still succeeds.
    try {
        recalc_loaded_book(history->book, type);
    } catch (const std::bad_alloc &) {
        show_alert("Error", "Not enough memory to recalculate the book.");
    }
    // The selector showed the sheet before its values were computed.
    gtk_widget_queue_draw(app.view);
    update_cell_text_entry();
    update_aggregate_label();
    if (path != nullptr) {
        // Type and changed flag are set before note_recent_file, which stores the name and redraws
        // the title from them.
        app.file_type = type;
        app.changed = 0;
        app.file_stamp = stamp_of(path);
        update_menu_sensitivity();
        note_recent_file(path, 1);
    } else {
        // A book without a path starts as changed, so New, Open and Quit ask before dropping it,
        // and its empty name sends Save to the picker.
        app.file_type = FILE_TYPE_TSV_BOOK_VALUE;
        app.changed = 1;
        app.file_name[0] = '\0';
        app.file_stamp = FileStamp{};
        update_menu_sensitivity();
        update_window_title();
    }
    chart_windows_book_replaced();
    if (history->book->prefs.disable_locks) {
        vorn_alert("Warning",
                   "This book has the disable_locks flag set, which is potentially dangerous.",
                   "OK", nullptr, nullptr, app.window);
    }
    return 0;
}

// Asks before a save leaves out the cells beyond the file type's grid: 0 when there are
// none, 1 when the user agreed to leave them out, -1 when the save is off.
int confirm_clip(long long beyond, int type) {
    // Callers pass the result on as a test for 1: 1 clips, 0 writes without clipping, and a
    // negative value ends the save before anything is written.
    if (beyond <= 0) {
        return 0;
    }
    std::string message =
        office_beyond_message(beyond, file_type_name(type)) + ". Save the rest without them?";
    return vorn_alert("Warning", message.c_str(), "Cancel", "Save", nullptr, app.window) == 2 ? 1
                                                                                              : -1;
}

void show_save_warning(const std::string &warning) {
    // Turns a bare phrase into a sentence by raising its first letter and adding a full stop. The
    // empty test also guarantees that there is a first character.
    if (!warning.empty()) {
        std::string message = warning + ".";
        message[0] = g_ascii_toupper(message[0]);
        vorn_alert("Warning", message.c_str(), "OK", nullptr, nullptr, app.window);
    }
}

// After a damaged book was reported: opens its intact sheets in a new untitled book when
// the user asks for it. 0 when it did.
int offer_recovery(const char *path, const std::string &message) {
    std::string question = message + "\n\nOpen the sheets that are intact in a new untitled book?";
    if (vorn_alert("Error", question.c_str(), "Cancel", "Recover", nullptr, app.window) != 2) {
        return 1;
    }
    IoOpenOptions options = open_options("Sheet 1");
    // Reads the file a second time, now with recovery on; the first attempt returned no book that
    // could be reused.
    options.recover = true;
    IoOpenResult result;
    BookPtr book(io_open(path, options, &result));
    if (book == nullptr) {
        report_open_failure("load project", path, options, result);
        return 1;
    }
    // Passing no path leaves the recovered book untitled, so a plain Save opens the picker and
    // does not write the partial contents over the damaged file.
    if (install_book(std::move(book), result.type, nullptr) != 0) {
        show_alert("Error", "Not enough memory to open the recovered sheets.");
        return 1;
    }
    show_alert("Warning", result.warning);
    return 0;
}

} // namespace

int load_project(const char *path, int from_type) {
    // Replaces the open book without asking about unsaved changes; the menu handlers call
    // may_lose_changes before they get here.
    if (path == nullptr || path[0] == '\0') {
        return 1;
    }
    char full[APP_PATH_SIZE];
    // The path is kept as the current file and in the recent list, so it is made absolute to stay
    // right if the working directory is another one later.
    file_absolute_path(full, sizeof full, path);
    IoOpenOptions options = open_options("Sheet 1", from_type);
    IoOpenResult result;
    BookPtr book(io_open(full, options, &result));
    if (book == nullptr) {
        std::string message = open_failure_message(full, options, result);
        if (result.failure == IO_OPEN_ERR_DAMAGED) {
            return offer_recovery(full, message);
        }
        report_open_failure("load project", full, options, result);
        return 1;
    }
    if (install_book(std::move(book), result.type, full) != 0) {
        result.failure = IO_OPEN_ERR_MEMORY;
        report_open_failure("load project", full, options, result);
        return 1;
    }
    // What a workbook of another program could not bring along, in one alert.
    if (!result.warning.empty()) {
        show_alert("Warning", result.warning);
    }
    return 0;
}

int save_project(const char *path, int type) {
    // The checks and questions below all come before io_save, so a cancel at one of them leaves
    // the file, app.changed and the current name as they were.
    Book *book = app_book();
    Sheet *sheet = app_sheet();
    if (project_too_large(book, sheet, type)) {
        vorn_alert("Error", "The sheet geometry is too large to save in this file format.", "OK",
                   nullptr, nullptr, app.window);
        return 1;
    }
    int other_sheets = 0;
    int formatting = 0;
    int loses = single_sheet_losses(book, sheet, type, &other_sheets, &formatting);
    if (loses) {
        char message[1024];
        sheet_only_message(message, sizeof message, sheet_name(sheet), other_sheets, formatting);
        if (vorn_alert("Warning", message, "Cancel", "Save Sheet Only", nullptr, app.window) != 2) {
            return 1;
        }
    }
    if (confirm_unchanged_on_disk(path) != 0) {
        return 1;
    }
    int clip = confirm_clip(io_type_is_book(type) ? io_cells_beyond(book, type) : 0, type);
    if (clip < 0) {
        return 1;
    }
    IoSaveResult result;
    int rc = 1;
    try {
        // rc starts at 1 and stays there when io_save throws, so running out of memory takes the
        // same error path as a failed write, with its own reason.
        rc = io_save(book, sheet, path, type, &result, clip == 1);
    } catch (const std::bad_alloc &) {
        result.reason = "not enough memory";
    }
    if (rc != 0) {
        report_file_error("save project", path, result.reason.c_str());
        return 1;
    }
    show_save_warning(result.warning);
    // What the file could not hold is still only in the program: quitting, New and Open
    // keep asking until it is saved somewhere that holds it, or dropped; so do cells left
    // out beyond the grid.
    app.changed = loses || clip == 1;
    app.file_type = type;
    note_recent_file(path, 1);
    // Taken after the write, so the next save compares the disk with what this one left there.
    // Keeping the older stamp would make the program's own write look like a change from outside.
    app.file_stamp = stamp_of(path);
    return 0;
}

int export_sheet(const char *path, int type) {
    Sheet *sheet = app_sheet();
    long long beyond = 0;
    // Counted on the sheet itself, because the one-sheet book for the export is built later,
    // inside file_write_sheet.
    if (sheet != nullptr && type == FILE_TYPE_XLSX) {
        beyond = office_cells_beyond(sheet, OFFICE_XLSX_ROWS, OFFICE_XLSX_COLS);
    }
    int clip = confirm_clip(beyond, type);
    if (clip < 0) {
        return 1;
    }
    std::string warning;
    int error_number = 0;
    int rc = 1;
    try {
        if (sheet != nullptr) {
            rc = file_write_sheet(sheet, sheet_name(sheet), path, type, &error_number, clip == 1,
                                  &warning);
        }
    } catch (const std::bad_alloc &) {
        rc = 1;
    }
    if (rc != 0) {
        // Code 1 comes from file_write_sheet when the temporary book cannot be built, or from the
        // exception above. Higher codes are safe-save results, which safe_save_reason words with
        // the error number.
        report_file_error("export sheet", path,
                          rc > 1 ? safe_save_reason(rc, error_number) : "not enough memory");
        return 1;
    }
    show_save_warning(warning);
    // An export joins the recent files but does not become the open book's file: name, type, stamp
    // and changed flag stay as they are.
    note_recent_file(path, 0);
    return 0;
}

int import_project(const char *path, int from_type) {
    const char *slash = strrchr(path, '/');
    // The file name without its directory serves as the sheet name, so "/data/a.csv" is opened
    // with "a.csv", where load_project gives "Sheet 1". Sheets whose names already exist are
    // skipped, so a fixed name would collide on a second import.
    IoOpenOptions options = open_options(slash != nullptr ? slash + 1 : path, from_type);
    IoOpenResult result;
    // The file is read whole into a book of its own first: whatever it holds, the open
    // book and its unsaved work are not touched unless that succeeded.
    BookPtr other(io_open(path, options, &result));
    Book *book = app_book();
    if (other == nullptr || book == nullptr) {
        if (other == nullptr) {
            report_open_failure("load project (for import)", path, options, result);
        } else {
            report_file_error("load project (for import)", path);
        }
        return 1;
    }
    if (!result.warning.empty()) {
        show_alert("Warning", result.warning);
    }
    int imported = 0;
    int skipped = 0;
    try {
        undoable_import_book(app.history, other.get(), &imported, &skipped);
    } catch (const std::bad_alloc &) {
        show_alert("Error", "Not enough memory to import the sheets.");
    }
    // The imported file's book is no longer needed once undoable_import_book has run. It is freed
    // before the selector and the report are built from the open book.
    other.reset();
    rebuild_sheet_selector();
    char message[2048];
    snprintf(message, sizeof message,
             "%i sheets imported.  %i sheets not imported due to identical names.", imported,
             skipped);
    vorn_alert("Information", message, "OK", nullptr, nullptr, app.window);
    // The current file type holds one sheet, but the book has now gained others. Moving to a book
    // type and clearing the name makes the next Save ask for a file, so the single-sheet original
    // is not written over.
    if (imported > 0 && !io_type_is_book(app.file_type)) {
        app.file_type = file_type_after_import(app.file_type);
        app.file_name[0] = '\0';
    }
    // The second argument suppresses recalculation, and the first leaves the view's extent alone;
    // the call marks the book changed and refreshes title and menus after the type and name above
    // were settled.
    book_changed(0, 1);
    return 0;
}

// --- The file picker ---

namespace {

// Destroying the picker also frees a waiting after-save operation, so cancelling the save cancels
// the New, Open or recent file that led to it.
void on_picker_cancel(GtkWidget *picker) {
    vorn_geometry_store(picker, app.prefs, PICKER_GEOMETRY);
    fpick_destroy(picker);
}

void on_picker_ok(GtkWidget *picker) {
    // The picker is hidden, not destroyed, while the operation runs, because its path, type menu
    // and waiting operation are still needed. A failed or refused operation shows it again for
    // another try.
    gtk_window_set_modal(GTK_WINDOW(picker), FALSE);
    vorn_geometry_store(picker, app.prefs, PICKER_GEOMETRY);
    gtk_widget_hide(picker);
    char path[APP_PATH_SIZE];
    copy_bounded(path, sizeof path, fpick_get_path(picker, 0));
    int kind = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(picker), KIND_KEY));
    auto *chooser = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(picker), CHOOSER_KEY));
    int type = chooser != nullptr ? file_chooser_type(kind, bmenu_get_selected(chooser)) : -1;
    // With no usable menu selection, saving falls back to the open book's type and reading to 0,
    // automatic detection.
    if (type < 0) {
        type = saving_kind(kind) ? app.file_type : 0;
    }
    int rc = 1;
    switch (kind) {
    case FILE_KIND_LOAD:
        rc = load_project(path, type);
        break;
    case FILE_KIND_SAVE:
        // The overwrite question comes before save_project and its own questions. Save on a named
        // book skips it, since writing to the book's own file is expected there.
        rc = confirm_overwrite(path) == 0 ? save_project(path, type) : 1;
        break;
    case FILE_KIND_IMPORT:
        rc = import_project(path, type);
        break;
    case FILE_KIND_EXPORT:
        rc = confirm_overwrite(path) == 0 ? export_sheet(path, type) : 1;
        break;
    default:
        break;
    }
    if (rc == 0) {
        const auto *after = static_cast<const PendingAfterSave *>(
            g_object_get_data(G_OBJECT(picker), AFTER_SAVE_KEY));
        // Copied by value because destroying the picker frees the record. resume runs last, with
        // the picker gone, as it may open another picker or replace the book.
        const PendingAfterSave next = after != nullptr ? *after : PendingAfterSave{nullptr, 0};
        fpick_destroy(picker);
        if (kind == FILE_KIND_SAVE && next.resume != nullptr) {
            next.resume(next.arg);
        }
        return;
    }
    gtk_widget_show(picker);
    gtk_window_set_modal(GTK_WINDOW(picker), TRUE);
}

// Returns the box to place in the picker and hands out the menu through menu. Entries are added in
// the order of file_chooser_type, so a selected position can be turned back into a type with the
// same kind.
GtkWidget *type_chooser_new(int kind, GtkWidget **menu) {
    GtkWidget *box = gtk_hbox_new(FALSE, 0);
    vorn_pack5(box, gtk_label_new("File Type:"));
    *menu = bmenu_new();
    for (int i = 0, t = 0; (t = file_chooser_type(kind, i)) >= 0; i++) {
        bmenu_add(*menu, t == 0 ? "Automatic" : file_type_name(t));
    }
    bmenu_select(*menu, file_chooser_index(kind, saving_kind(kind) ? app.file_type : 0));
    vorn_pack5(box, *menu);
    gtk_widget_show_all(box);
    return box;
}

// The picker of open_file_dialog, or none when it could not be made.
GtkWidget *open_picker(int kind, const char *file_name) {
    // Indexed by kind; the null entry fills slot 0. The range test below has to precede the
    // lookup, and a new kind needs a title here as well.
    static const char *const TITLES[] = {nullptr, "Load Project File", "Save Project File",
                                         "Import Project File", "Export Sheet"};
    if (kind < FILE_KIND_LOAD || kind > FILE_KIND_EXPORT) {
        return nullptr;
    }
    bool saving = saving_kind(kind);
    GtkWidget *menu = nullptr;
    GtkWidget *chooser = type_chooser_new(kind, &menu);
    GtkWidget *picker = fpick_new(TITLES[kind], saving ? FPICK_FOCUS_NAME : FPICK_LOAD, app.window,
                                  app.prefs, PICKER_PREFIX);
    if (picker == nullptr) {
        // The chooser has not been handed to a picker yet, so nothing else would destroy it.
        if (chooser != nullptr) {
            gtk_widget_destroy(chooser);
        }
        return nullptr;
    }
    char start[APP_PATH_SIZE];
    file_dialog_start_path(start, sizeof start, kind, file_name, string_pref("main_last_dir"),
                           home_directory());
    gtk_window_set_modal(GTK_WINDOW(picker), TRUE);
    vorn_geometry_restore(picker, app.prefs, PICKER_GEOMETRY);
    g_object_set_data(G_OBJECT(picker), KIND_KEY, GINT_TO_POINTER(kind));
    g_object_set_data(G_OBJECT(picker), CHOOSER_KEY, menu);
    // The chooser and both handlers are attached before the picker is shown, and the kind and menu
    // were stored before that, so on_picker_ok finds its data from the first click on.
    fpick_setup(picker, chooser, on_picker_ok, on_picker_cancel);
    fpick_set_path(picker, start, 0);
    gtk_widget_show(picker);
    gtk_window_present(GTK_WINDOW(picker));
    return picker;
}

} // namespace

void open_file_dialog(int kind, const char *file_name) {
    open_picker(kind, file_name);
}

// --- Menu handlers ---

namespace {

// Takes an unused int to match PendingAfterSave::resume, as the same function runs either at once
// or after a save.
void new_book_now(int) {
    start_new_book();
}

void open_picker_now(int) {
    open_file_dialog(FILE_KIND_LOAD, app.file_name);
}

void open_recent_now(int n) {
    char key[32];
    snprintf(key, sizeof key, "main_file%i", n);
    const char *name = string_pref(key);
    char path[APP_PATH_SIZE];
    // Copied because loading reorders the recent list, and setting those preferences may free the
    // text that name points to. An empty slot becomes ".", since load_project returns silently on
    // an empty path.
    copy_bounded(path, sizeof path, name != nullptr && name[0] != '\0' ? name : ".");
    load_project(path);
}

} // namespace

void menu_file_new(GtkWidget *, gpointer, guint) {
    if (may_lose_changes(new_book_now, 0)) {
        new_book_now(0);
    }
}

void menu_file_open(GtkWidget *, gpointer, guint) {
    if (may_lose_changes(open_picker_now, 0)) {
        open_picker_now(0);
    }
}

void menu_file_save(GtkWidget *, gpointer, guint) {
    // An untitled book has no file to write to, so Save then acts like Save As.
    if (app.file_name[0] != '\0') {
        save_project(app.file_name, app.file_type);
    } else {
        open_file_dialog(FILE_KIND_SAVE, app.file_name);
    }
}

void menu_file_save_as(GtkWidget *, gpointer, guint) {
    open_file_dialog(FILE_KIND_SAVE, app.file_name);
}

void menu_file_recent(GtkWidget *, gpointer, guint action) {
    // action is the number of the recent-file slot. The slot is looked up when the load runs, so
    // after a save through the picker it refers to the list as that save left it.
    if (may_lose_changes(open_recent_now, static_cast<int>(action))) {
        open_recent_now(static_cast<int>(action));
    }
}

void menu_file_quit(GtkWidget *, gpointer, guint) {
    request_quit();
}

void menu_sheet_import(GtkWidget *, gpointer, guint) {
    open_file_dialog(FILE_KIND_IMPORT, nullptr);
}

void menu_sheet_export(GtkWidget *, gpointer, guint) {
    // Without a current sheet there is nothing to export, so no picker opens.
    if (app_sheet() != nullptr) {
        open_file_dialog(FILE_KIND_EXPORT, nullptr);
    }
}
