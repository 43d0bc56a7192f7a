// Loading and saving books for tabrix-cli, by the same rules as the program's file
// commands: a file is read first as a book file, then as one sheet of text; a file the
// user owns is only replaced through the safe save.
#pragma once

#include "engine/book.h"
#include "interop/file_io.h"

#include <cstdint>
#include <memory>
#include <string>

// Exit statuses of tabrix-cli.
enum {
    CLI_EXIT_OK = 0,
    CLI_EXIT_USAGE = 1,
    CLI_EXIT_LOAD = 2,
    CLI_EXIT_SAVE = 3,
    CLI_EXIT_EVAL = 4,
};

// Books live until the process ends: exiting hands their memory back at once, where
// freeing a large book cell by cell would cost a good part of a conversion. The deleter
// parks the book where it stays reachable (so leak checkers see no leak).
struct CliBookKeep {
    void operator()(Book *book) const;
};
using CliBookPtr = std::unique_ptr<Book, CliBookKeep>;

// Writes "tabrix-cli: " and the formatted message as one line to standard error.
void cli_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The load limit cli_load_book applies (bytes; see --max-load-size).
void cli_set_max_load_size(int64_t bytes);

// Loads path ("-" for standard input) as a book file or, failing that, as a sheet text file
// (converted from ISO-8859-1 when it is not UTF-8) put into a new book as "Sheet 1"; a CSV
// name or options.from_type makes it a CSV read with the options' separator. Recalculates
// the book unless it holds saved values (type 12 or 14) and its auto_recalc is 0, or always
// with force_recalc. *type receives the detected file type. None after reporting why in one
// line (exit status CLI_EXIT_LOAD).
Book *cli_load_book(const char *path, const IoOpenOptions &options, bool force_recalc, int *type);

// The sheet named name, or (name none) the book's active sheet, else its first sheet.
// None when a named sheet does not exist or the book has no sheet.
Sheet *cli_pick_sheet(Book *book, const char *name);

// Saves book (book types) or sheet (single-sheet types) to path through the safe save, or
// to standard output for the path "-" (text types only); with clip, cells beyond the file
// type's grid are left out instead of failing the save. What the file could not carry
// exactly goes to standard error as one line. 0, or 1 after reporting why.
int cli_save(Book *book, Sheet *sheet, const char *path, int type, bool clip = false);

// 1 for the file types that can be written to standard output.
int cli_type_streams(int type);

// Parses an absolute reference such as r3c2 (rows and columns from 1). 0/1.
int cli_parse_ref(const char *text, int *row, int *col);
