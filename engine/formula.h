// Formula parser and evaluator: reads formula text and computes its value in one
// pass, with no stored syntax tree. Grammar rules compute their values as they are
// reduced; built-in functions are called through FunctionCall.
#pragma once

#include "engine/cell_ref.h"

struct Sheet;
struct Cell;

// Error codes stored in FormulaResult::error (code 6 is unused).
enum {
    FORMULA_ERR_SYNTAX = 0,
    FORMULA_ERR_MEMORY = 1,
    FORMULA_ERR_UNKNOWN_NAME = 2,
    FORMULA_ERR_NOT_FUNCTION = 3,
    FORMULA_ERR_ARGUMENTS = 4,
    FORMULA_ERR_FUNCTION = 5,
    FORMULA_ERR_SHEET = 7,
    FORMULA_ERR_INFINITE = 8,
    FORMULA_ERR_NAN = 9,
    FORMULA_ERR_REFERENCE = 10,
    FORMULA_ERR_CIRCULAR = 11, // the formula is on a cycle of references or reads one
};

// Bits of FormulaResult::flags.
enum {
    FORMULA_FLAG_FAILED = 1,
    FORMULA_FLAG_LIVE = 2, // read a cell or called a function marked for recalculation
    // called a marked function without a range or cell target (the clock, random
    // numbers): its value may change although no cell it reads does
    FORMULA_FLAG_VOLATILE = 4,
};

struct FormulaResult {
    int flags;
    int error;
    int position; // tokenizer offset when the failure was found; end of text counts as +1
    double value; // set only for an expression without a leading "="
    Sheet *sheet;
    Cell *cell;
    int row;
    int col;
};

// Most arguments any call shape takes.
enum { FUNCTION_MAX_ARGS = 4 };

// One argument of a function call. Which fields hold it depends on its kind:
// number: number; range: sheet, ref and ref2 (the corners, unresolved);
// string: string (the formula text just after the opening double quote, so the
// argument ends at the next double quote); cell target ("#"): sheet and ref
// (unresolved).
struct FunctionArg {
    double number;
    Sheet *sheet;
    CellRef ref;
    CellRef ref2;
    const char *string;
};

// What a built-in function's handler receives: the running evaluation (its sheet,
// row and column are the formula cell's), the result slot the handler sets, and
// the arguments in the order they are written.
struct FunctionCall {
    FormulaResult *context;
    double result;
    int arg_count;
    FunctionArg args[FUNCTION_MAX_ARGS];
};

// Parses and evaluates text for the cell at (row, col) of sheet. "=expr" stores the value
// into cell (when given); a bare expression reports it in the result's value. On failure
// a given cell becomes type 5 with value position * 1000 + code; on success with the live
// flag it becomes type 4; otherwise its type is left alone. Empty text changes nothing.
// An evaluation that read a cell failed with FORMULA_ERR_CIRCULAR fails with that code
// too, at the position after the text's last character.
FormulaResult formula_evaluate(Sheet *sheet, int row, int col, const char *text, Cell *cell);
// As formula_evaluate; *ordered receives 1 when the evaluation succeeded and read only cells
// of its own sheet that come before (row, col) in row-major order, through references and
// functions known to read nothing else and to depend on nothing but what they read; else 0.
// Evaluating such a formula again gives the same result as long as those cells stay.
FormulaResult formula_evaluate_ordered(Sheet *sheet, int row, int col, const char *text, Cell *cell,
                                       int *ordered);
