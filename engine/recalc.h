// Recalculation in dependency order. Every evaluation a recalculation runs reports the
// cells and areas it reads (SheetReadObserver); from these the book keeps, for each
// position, the formulas that read it. A recalculation re-evaluates the formulas it is
// asked for and everything that reads them or a changed cell, on any sheet, each formula
// after the formula cells it reads; formulas on a cycle, and those reading one, fail with
// FORMULA_ERR_CIRCULAR. Order and cycle checks need no recursion, however long the chains.
#pragma once

#include "engine/formula.h"

struct Book;
struct Sheet;
struct RecalcGraph;

// The evaluation entry a recalculation calls per formula (formula_evaluate's shape).
typedef FormulaResult (*RecalcEvaluate)(Sheet *sheet, int row, int col, const char *text,
                                        Cell *cell);

// What a recalculation re-evaluates, besides the formulas that depend on cells changed
// since the previous one.
enum {
    RECALC_CHANGES = 0,   // nothing more
    RECALC_SHEET = 1,     // every formula of the sheet given
    RECALC_BOOK = 2,      // every formula of the book
    RECALC_VOLATILE = 3,  // formulas of the sheet given that use the clock or random numbers
    RECALC_VOLATILE_BOOK, // those of the whole book
};

// Runs one recalculation of the sheet's book (of the sheet alone when it is in no book;
// sheet may be none for the book-wide scopes). evaluate none means formula_evaluate. The
// number of formulas whose value changed goes to changed when given. 0; 1 when book and
// sheet are both missing or memory ran out (values then stay as far as they got).
int recalc_run(Book *book, Sheet *sheet, int scope, RecalcEvaluate evaluate, int *changed);

// Called by the sheet storage whenever the cell at (row, col) may change.
void recalc_note_cell(const Sheet *sheet, int row, int col);
// Anything in the book may have changed (sheets added, removed or renamed, cells moved):
// its next recalculation re-evaluates every formula and learns the reads anew.
void recalc_note_book(Book *book);
// recalc_note_book for the sheet's book; nothing for a sheet in no book.
void recalc_note_sheet(const Sheet *sheet);

// Releases what a book keeps for recalculation (none is fine).
void recalc_graph_free(RecalcGraph *graph);
