// Private to the formula evaluator: the state one evaluation shares between the
// tokenizer and the generated parser, the values grammar symbols carry, and the
// rule actions. Nothing outside formula.cpp and the grammar uses it.
#ifndef TABRIX_ENGINE_FORMULA_PARSER_H
#define TABRIX_ENGINE_FORMULA_PARSER_H

#include <cstddef>
#include <initializer_list>

#include "engine/cell_ref.h"
#include "engine/formula.h"

struct Book;
struct FunctionEntry;

struct FormulaParser {
    FormulaResult *result; // flags, error and position are set here on failure
    const char *text;
    size_t pos; // tokenizer offset; one past the terminating zero once the end was read
    bool ended; // the end token was returned
    Book *book; // book of the formula's sheet, or none
};

// A cell reference as a grammar value; sheet is none for a formula without a sheet.
struct FormulaRef {
    Sheet *sheet;
    CellRef ref;
};

// A range: both corners lie on sheet.
struct FormulaRange {
    Sheet *sheet;
    CellRef first;
    CellRef second;
};

// Records a failure with code at the tokenizer's current offset, unless one is
// recorded already. Always returns 1, so actions can return it.
int formula_fail(FormulaParser *p, int code);

// Value of the referenced cell (0 for absent, empty and failed cells) into *out;
// 0, or 1 with error 10 recorded when the reference resolves outside the sheet.
int formula_read_cell(FormulaParser *p, const FormulaRef &ref, double *out);

// Checks the final value of "=expr" and stores it into the evaluated cell; 0, or 1
// with error 8 or 9 recorded.
int formula_finish(FormulaParser *p, double value);

FunctionArg formula_arg_number(double number);
FunctionArg formula_arg_range(const FormulaRange &range);
FunctionArg formula_arg_string(const char *string);
FunctionArg formula_arg_target(const FormulaRef &ref);

// Calls fn written with the given shape and arguments; 0 with its result in *out,
// or 1 with error 4 (shape differs from the table's) or 5 (the handler failed).
int formula_call(FormulaParser *p, const FunctionEntry *fn, int shape,
                 std::initializer_list<FunctionArg> args, double *out);

#endif
