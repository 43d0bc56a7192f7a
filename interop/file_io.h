// Opening any path as a book and saving a book or one of its sheets by file type: the one
// road between files and books shared by the program, the clipboard and tabrix-cli. Each
// format's reader and writer sits behind it; callers only name a path and a type.
#pragma once

#include <cstdint>
#include <string>

struct Book;
struct Sheet;

// The default bound on what one file may hold once uncompressed: 2 GiB.
constexpr int64_t IO_DEFAULT_MAX_LOAD = int64_t{2048} << 20;

// How io_open reads a path.
struct IoOpenOptions {
    const char *sheet_name = "Sheet 1"; // the sheet a single-sheet file becomes
    int from_type = 0;                  // 0 detects the type; else read as this type
    bool regular_only = true;           // refuse FIFOs and devices (the program must not block)
    bool dash_is_stdin = false;         // the path "-" reads standard input
    // The most bytes a file may hold uncompressed (all entries of an archive together, a
    // gzip text's declared size, a plain file's size); checked before anything is read.
    int64_t max_load_size = IO_DEFAULT_MAX_LOAD;
    bool recover = false;   // a damaged book yields its intact sheets (warning lists the rest)
    char csv_separator = 0; // CSV field separator; 0 detects it
    bool csv_decimal_comma = false; // CSV numbers such as "1,5" have a decimal comma
};

// Why io_open failed.
enum {
    IO_OPEN_OK = 0,
    IO_OPEN_ERR_UNREADABLE = 1, // reason says why (missing, a directory, no permission...)
    IO_OPEN_ERR_MEMORY = 2,     // memory ran out; nothing was kept
    IO_OPEN_ERR_TOO_LARGE = 3,  // over max_load_size
    IO_OPEN_ERR_DAMAGED = 4,    // a ZIP or gzip file that does not read; reason says why
    IO_OPEN_ERR_NOT_SHEET = 5,  // binary data, or an archive of something else
};

// What io_open found.
struct IoOpenResult {
    int type = 0;    // the detected (or given) file type
    int settled = 0; // 1 when a sheet text is known to need no recalculation
    int failure = IO_OPEN_OK;
    std::string reason;     // why the open failed, for "cannot load FILE: reason"
    std::string warning;    // what the load could not carry over (empty when all of it)
    bool recovered = false; // options.recover took the intact part of a damaged book
};

// The one-line message for a failed io_open of path: "FILE: not enough memory to load it",
// "FILE is larger than the load limit of N MB (limit_name)", "FILE is damaged: reason",
// "FILE is not a sheet or book", or "cannot load FILE: reason".
std::string io_open_message(const char *path, const IoOpenOptions &options,
                            const IoOpenResult &result, const char *limit_name);

// Reads path as a book (book file, or a single-sheet text put into a new book under
// options.sheet_name with its cursor at r1c1). A name ending in ".csv" (any case) or
// from_type FILE_TYPE_CSV reads as CSV. The new book (caller frees), or none with
// result->reason set. No recalculation happens here.
Book *io_open(const char *path, const IoOpenOptions &options, IoOpenResult *result);

// What io_save did.
struct IoSaveResult {
    int safe_save = 0;          // the SAFE_SAVE_* result
    int error_number = 0;       // the errno of a failed system call, else 0
    int writer_code = 0;        // the format writer's own failure code, else 0
    std::string reason;         // why the save failed, for "cannot save FILE: reason"
    std::string warning;        // what the file could not carry exactly (empty when all of it)
    long long cells_beyond = 0; // cells beyond the file's grid when that failed the save
};

// Writes book (book types) or sheet (single-sheet types) to path as type through the safe
// save: on any failure the old file stays whole. A book with cells beyond the file type's
// grid (io_cells_beyond) fails unless clip is set, when those cells are left out and named
// in result->warning. 0, or 1 with result->reason set.
int io_save(const Book *book, const Sheet *sheet, const char *path, int type, IoSaveResult *result,
            bool clip = false);

// The number of cells of book beyond the grid of type (XLSX: 1,048,576 rows x 16,384
// columns); 0 for the types without such a limit.
long long io_cells_beyond(const Book *book, int type);

// 1 when the size check of the TSV layouts refuses saving book (or, for single-sheet TSV
// and CSV types, sheet) as type; else 0.
int io_too_large(const Book *book, const Sheet *sheet, int type);

// The highest file type number.
enum { IO_TYPE_LAST = 18 };

// 1 for the types that hold a whole book with its formatting (11-14, 16, 17).
int io_type_is_book(int type);
// 1 for the types that can be chosen when saving or exporting in this build.
int io_type_can_save(int type);
// 1 for the types that are only written, never opened (a book is never bound to them).
int io_type_export_only(int type);
// 1 for the types a file can be asked to be read as when opening or importing.
int io_type_can_open_as(int type);
// The file type given as a number or as its name (file_type_name); 0 when neither or
// when it cannot be saved.
int io_type_parse(const char *text);
