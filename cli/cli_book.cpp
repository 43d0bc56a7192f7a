/*
 * Loads books, picks sheets from them and saves them for the commands, with failures reported as
 * single lines on standard error. A command receives a raw pointer from cli_load_book that it must
 * take into an owning pointer, asks cli_pick_sheet for a sheet, and hands both to cli_save. The
 * load limit is shared state, so cli_set_max_load_size has to run before the load it should
 * affect. Running out of memory while recalculating or saving is caught and becomes a message and
 * a failure result.
 */
#include "cli/cli_book.h"

#include "engine/cell_ref.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "interop/file_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

int64_t max_load_size = IO_DEFAULT_MAX_LOAD;

// A later sheet would overwrite the slot, so the 1 asks the walk to stop at the first one.
int first_sheet(Sheet *sheet, const char *, void *user_data) {
    *static_cast<Sheet **>(user_data) = sheet;
    return 1;
}

// The books kept until the process ends. The list itself is never destroyed either, so
// that the books stay reachable from it while leak checkers look at exit.
std::vector<Book *> *const kept_books = new std::vector<Book *>;

} // namespace

void CliBookKeep::operator()(Book *book) const {
    // push_back leaves the list unchanged when it throws, so the book can still be freed instead.
    // No exception may leave the deleter: it runs in unique_ptr's noexcept destructor, where one
    // would end the process.
    try {
        kept_books->push_back(book);
    } catch (const std::bad_alloc &) {
        book_free(book);
    }
}

void cli_error(const char *format, ...) {
    std::fputs("tabrix-cli: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void cli_set_max_load_size(int64_t bytes) {
    max_load_size = bytes;
}

Book *cli_load_book(const char *path, const IoOpenOptions &options, bool force_recalc, int *type) {
    // The caller's type, separator and decimal comma settings pass through; the fields set below
    // override whatever the caller put there.
    IoOpenOptions any_file = options;
    any_file.regular_only = false;
    any_file.dash_is_stdin = true;
    any_file.max_load_size = max_load_size;
    IoOpenResult result;
    BookPtr book(io_open(path, any_file, &result));
    if (book == nullptr) {
        cli_error("%s", io_open_message(path, any_file, result, "--max-load-size").c_str());
        return nullptr;
    }
    if (!result.warning.empty()) {
        cli_error("%s: %s", path, result.warning.c_str());
    }
    int detected = result.type;
    // A type 12 book with auto_recalc 0 keeps its saved values unless force_recalc is set; a type
    // without values must be calculated once before its cells can be read.
    bool keeps_values =
        detected == FILE_TYPE_TSV_BOOK_VALUE || detected == FILE_TYPE_LEDGER_BOOK_VALUE;
    // A sheet text whose formulas read only cells before them holds its final values
    // already: both recalculation passes would evaluate every formula to the same result.
    if (result.settled == 0 && (force_recalc || !keeps_values || book->prefs.auto_recalc != 0)) {
        try {
            book_recalc(book.get(), 0);
            book_recalc(book.get(), 1);
        } catch (const std::bad_alloc &) {
            cli_error("%s: not enough memory to recalculate it", path);
            return nullptr;
        }
    }
    if (type != nullptr) {
        *type = detected;
    }
    return book.release();
}

Sheet *cli_pick_sheet(Book *book, const char *name) {
    // A sheet asked for by name has no fallback, while an active_sheet name that matches no sheet
    // falls through to the first one.
    if (name != nullptr) {
        return book_get_sheet(book, name);
    }
    if (book->prefs.active_sheet != nullptr) {
        if (Sheet *active = book_get_sheet(book, book->prefs.active_sheet)) {
            return active;
        }
    }
    Sheet *first = nullptr;
    book_for_each_sheet(book, first_sheet, &first);
    return first;
}

int cli_type_streams(int type) {
    return type == FILE_TYPE_TSV_CONTENT || type == FILE_TYPE_TSV_VALUE ||
           type == FILE_TYPE_CSV_CONTENT || type == FILE_TYPE_CSV_VALUE ||
           type == FILE_TYPE_LEDGER || type == FILE_TYPE_LEDGER_VALUE;
}

int cli_save(Book *book, Sheet *sheet, const char *path, int type, bool clip) {
    try {
        if (std::strcmp(path, "-") == 0) {
            if (sheet_save_stream(sheet, stdout, type) != 0 || std::fflush(stdout) != 0) {
                cli_error("cannot write to standard output");
                return 1;
            }
            return 0;
        }
        IoSaveResult result;
        if (io_save(book, sheet, path, type, &result, clip) == 0) {
            if (!result.warning.empty()) {
                cli_error("%s: %s", path, result.warning.c_str());
            }
            return 0;
        }
        if (result.cells_beyond > 0) {
            cli_error("cannot save %s: %s (give --clip to leave them out)", path,
                      result.reason.c_str());
            return 1;
        }
        cli_error("cannot save %s: %s", path, result.reason.c_str());
    } catch (const std::bad_alloc &) {
        cli_error("%s: not enough memory to save it", path);
    }
    return 1;
}

int cli_parse_ref(const char *text, int *row, int *col) {
    CellRef ref;
    // A relative reference has no cell to count from here, so it is refused. The outputs are
    // written only on success, which lets callers preset defaults.
    if (cell_ref_parse(text, &ref, nullptr, 1) != 0 || ref.row_relative || ref.col_relative ||
        ref.row < 1 || ref.col < 1 || ref.row > SHEET_MAX_ROW || ref.col > SHEET_MAX_COL) {
        return 1;
    }
    *row = ref.row;
    *col = ref.col;
    return 0;
}
