// The table of built-in functions that formulas call, sorted by name in byte order
// so that the tokenizer finds a name by binary search.
#pragma once

#include <cstddef>

#include "engine/formula.h"

// Computes call->result from call->args; 0 on success, nonzero to fail the formula
// (error FORMULA_ERR_FUNCTION).
typedef int (*FunctionHandler)(FunctionCall *call);

// Argument shapes of a call, named for what is written between the parentheses:
// N a number, R a range, S a string, C a "#" cell target; arguments are separated by
// "," or ";". The numbers are the grammar's and never change.
enum FunctionShape {
    SHAPE_NONE = 1,  // f()
    SHAPE_N = 2,     // f(n)
    SHAPE_NN = 3,    // f(n, n)
    SHAPE_NNN = 4,   // f(n, n, n)
    SHAPE_R = 5,     // f(R)
    SHAPE_RN = 6,    // f(R, n)
    SHAPE_NRN = 7,   // f(n, R, n)
    SHAPE_CNN = 8,   // f(#C, n, n)
    SHAPE_RSN = 9,   // f(R, S, n)
    SHAPE_RSNC = 10, // f(R, S, n, #C)
    SHAPE_CRN = 11,  // f(#C, R, n)
    SHAPE_RR = 12,   // f(R, R)
    SHAPE_RNN = 13,  // f(R, n, n)
    SHAPE_NR = 14,   // f(n, R)
    FUNCTION_SHAPE_FIRST = SHAPE_NONE,
    FUNCTION_SHAPE_LAST = SHAPE_NR,
};

// Whether a formula calling the function must be recalculated with its sheet (it reads
// cells through a range or target, or the clock or random numbers).
enum FunctionRecalc {
    RECALC_NEVER = 0,
    RECALC_LIVE = 1,
};

struct FunctionEntry {
    const char *name; // lower case
    FunctionShape shape;
    FunctionHandler handler;
    FunctionRecalc recalc;
    // What the documentation and `tabrix-cli functions` say of it: the arguments as
    // written, the result in one line, and when it fails (empty: never).
    const char *arguments;
    const char *result;
    const char *failures;
};

// The entry named exactly lowercase_name (byte-wise), or null.
const FunctionEntry *function_find(const char *lowercase_name);

// The whole table in name order; *count receives the number of entries.
const FunctionEntry *function_table(size_t *count);
