// Book files: a whole book as one ZIP archive. Each sheet is a sheet text entry
// ("<base>/sheet/<name>", TSV or ledger), the "+value" types add each sheet again with
// formula results as numbers ("<base>/values/<name>"), and "<base>/prefs/book.txt" holds
// the book, sheet and cell preferences as an attribute tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Book;

// book_save results besides 0 and the ZIP writer's codes (11 memory, 12 file, 20 deflate).
enum {
    BOOK_FILE_ERR_ARGUMENT = 1, // missing book or path, or a type outside 11-14
    BOOK_FILE_ERR_ENTRY = 100,  // a sheet or the preferences could not be written
};

// Writes book to path as file type 11-14. Each sheet text is written into the archive
// while it is made, so any failure leaves a partial file at path (callers that replace a
// user's file go through the safe save); a failure of the file itself (12) comes with its
// errno. 0 on success.
int book_save(const Book *book, const char *path, int type);
// As book_save, but the entry names are based on name_path (the file the archive will be
// renamed to, when path is a temporary file), so the archive reads as if saved there.
int book_save_named(const Book *book, const char *path, const char *name_path, int type);

// Reads the book file at path into a new book (caller frees), or none when it is no
// readable book file. *type (when given) receives the detected type 11-14.
Book *book_load(const char *path, int *type);

// How book_load_checked reads.
struct BookLoadOptions {
    uint64_t max_total = 0; // the most uncompressed bytes all entries may declare; 0 any
    // Load what is intact of a damaged book: entries that fail their check or cannot be
    // read are skipped and listed in lost, and reading ends quietly at a break.
    bool recover = false;
};

enum {
    BOOK_LOAD_OK = 0,
    BOOK_LOAD_RECOVERED = 1,     // recover: a book of the intact parts (see reason, lost)
    BOOK_LOAD_ERR_READ = 2,      // cannot be opened
    BOOK_LOAD_ERR_NOT_BOOK = 3,  // no ZIP signature, or a sound archive without book entries
    BOOK_LOAD_ERR_DAMAGED = 4,   // a ZIP archive that does not read (reason says why)
    BOOK_LOAD_ERR_MEMORY = 5,    // memory ran out: no part of the book is kept
    BOOK_LOAD_ERR_TOO_LARGE = 6, // the entries declare more than max_total (see total)
};

struct BookLoadResult {
    int status = BOOK_LOAD_OK;
    int type = 0;                  // 11-14 as detected
    std::string reason;            // the first damage found, or empty
    std::vector<std::string> lost; // recover: what was skipped ("sheet \"B\"", ...)
    uint64_t total = 0;            // with max_total: the declared uncompressed total
};

// As book_load with the options above and a reason for every failure (result, when
// given). A book is loaded whole or not at all, except as recover asks.
Book *book_load_checked(const char *path, const BookLoadOptions &options, BookLoadResult *result);

// The base name of a book file's entries: path after its last "/", cut at its last "."
// unless that is its first character. Copied into base (size bytes, always terminated).
void book_file_base(const char *path, char *base, int size);
