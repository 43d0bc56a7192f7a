// Books: named sheets with book-wide preferences, and recalculation passes.
#pragma once

#include "engine/formula.h"
#include "engine/recalc.h"
#include "engine/sheet.h"
#include "kit/ordered_tree.h"

#include <memory>

// Owned strings (free) or none.
struct BookPrefs {
    char *active_sheet; // name of the sheet the window shows
    char *author;
    char *comment;
    int disable_locks; // 1 switches off cell lock checks
    int auto_recalc;   // 0 none, 1 the shown sheet, 2 the whole book
};

struct Book {
    // Keys are owned copies of sheet names (byte-wise order); data are Sheets.
    OrderedTree *sheets;
    BookPrefs prefs;
    RecalcGraph *recalc; // owned: which formulas read which cells, or none yet
};

// Visits one sheet of a book; nonzero stops the walk.
typedef int (*BookSheetVisit)(Sheet *sheet, const char *name, void *user_data);
// Decides for one source sheet: 0 move it, 1 leave it, 2 stop.
typedef int (*BookImportDecide)(Book *target, Book *source, Sheet *sheet, Sheet *target_sheet,
                                const char *name, void *user_data);

// Empty book with auto_recalc 1, other prefs empty; none when memory runs out.
Book *book_new();
// Releases every sheet, the preference strings and the book. 0; 1 for none.
int book_free(Book *book);
// The sheet held under exactly name, or none.
Sheet *book_get_sheet(const Book *book, const char *name);
// The sheet's name, borrowed from its book; none for a detached sheet.
const char *sheet_name(const Sheet *sheet);
// Adds a detached sheet under a copy of name, freeing a sheet already held under it.
// 0; 1 for a missing argument, a sheet already in a book, or no memory (nothing changes).
int book_add_sheet(Book *book, Sheet *sheet, const char *name);
// Frees the sheet held under name. 0; 1 when there is none.
int book_remove_sheet(Book *book, const char *name);
// Takes the sheet out of its book without freeing it. 0; 1 when missing or in no book.
int sheet_detach(Sheet *sheet);
// 0; 1 for a missing argument or a sheet in no book; 2 when the name is taken (its own
// included); -1 when it could not be added back after the detach (it is then detached).
int sheet_rename(Sheet *sheet, const char *new_name);
// Visits sheets in name order. 0 after a complete walk; 1 for a missing book or visit;
// otherwise the nonzero result that stopped it.
int book_for_each_sheet(Book *book, BookSheetVisit visit, void *user_data);
// Moves chosen sheets of source into target (see BookImportDecide); answers are collected
// before anything moves. 0 after all moves; 2 when a move failed (earlier moves stay);
// 3 when decide said stop; 1 for missing arguments, another answer or no memory.
int book_import_sheets(Book *target, Book *source, BookImportDecide decide, void *user_data);
// Recalculates in dependency order (see recalc.h). Pass 0 re-evaluates every formula
// (type 4 or 5, text starting with "=") of the sheet, every formula on any sheet of the
// book that reads one of them, directly or through other formulas, and everything that
// depends on cells changed since the last recalculation; pass 1 only the last, so after
// pass 0 it finds nothing to do. A sheet in no book is recalculated alone, and pass 1
// does nothing there. Stores the number of formulas whose value changed in changed when
// given. 0; 1 for a missing sheet or no memory.
int sheet_recalc(Sheet *sheet, int *changed, int pass);
// sheet_recalc with the evaluation entry given (formula_evaluate when none).
int sheet_recalc_using(Sheet *sheet, int *changed, int pass, RecalcEvaluate evaluate);
// As sheet_recalc for every formula of the book. 0; 1 for a missing book or no memory.
int book_recalc(Book *book, int pass);
// Brings the book current after changes: re-evaluates what depends on the cells changed
// since the last recalculation, and the formulas using the clock or random numbers on
// shown (on every sheet when shown is none) with what depends on them. 0; 1 for a missing
// book or no memory.
int book_recalc_changes(Book *book, const Sheet *shown);

struct BookFree {
    void operator()(Book *book) const { book_free(book); }
};
using BookPtr = std::unique_ptr<Book, BookFree>;
