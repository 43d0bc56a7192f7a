// Book files: a whole book as one ZIP archive. Each sheet is a sheet text entry
// ("<base>/sheet/<name>", TSV or ledger), the "+value" types add each sheet again with
// formula results as numbers ("<base>/values/<name>"), and "<base>/prefs/book.txt" holds
// the book, sheet and cell preferences as an attribute tree.
#ifndef TABRIX_ENGINE_BOOK_FILE_H
#define TABRIX_ENGINE_BOOK_FILE_H

struct Book;

// book_save results besides 0 and the ZIP writer's codes (11 memory, 12 file, 20 deflate).
enum {
    BOOK_FILE_ERR_ARGUMENT = 1, // missing book or path, or a type outside 11-14
    BOOK_FILE_ERR_ENTRY = 100,  // a sheet or the preferences could not be written
};

// Writes book to path as file type 11-14. Every entry is built before the file is opened,
// so a failure to write a sheet or the preferences (100) leaves path untouched; a ZIP
// writer failure leaves a partial file (callers that replace a user's file go through the
// safe save). 0 on success.
int book_save(const Book *book, const char *path, int type);
// As book_save, but the entry names are based on name_path (the file the archive will be
// renamed to, when path is a temporary file), so the archive reads as if saved there.
int book_save_named(const Book *book, const char *path, const char *name_path, int type);

// Reads the book file at path into a new book (caller frees), or none when it is no
// readable book file. *type (when given) receives the detected type 11-14.
Book *book_load(const char *path, int *type);

// The base name of a book file's entries: path after its last "/", cut at its last "."
// unless that is its first character. Copied into base (size bytes, always terminated).
void book_file_base(const char *path, char *base, int size);

#endif
