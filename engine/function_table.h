// The table of built-in functions that formulas call, sorted by name in byte order
// so that the tokenizer finds a name by binary search.
#ifndef TABRIX_ENGINE_FUNCTION_TABLE_H
#define TABRIX_ENGINE_FUNCTION_TABLE_H

#include <cstddef>

#include "engine/formula.h"

// Computes call->result from call->args; 0 on success, nonzero to fail the formula
// (error FORMULA_ERR_FUNCTION).
typedef int (*FunctionHandler)(FunctionCall *call);

// Argument shapes of a call (SEP is "," or ";"; R a range, S a string, #C a cell target):
// 1 f(), 2 f(n), 3 f(n,n), 4 f(n,n,n), 5 f(R), 6 f(R,n), 7 f(n,R,n), 8 f(#C,n,n),
// 9 f(R,S,n), 10 f(R,S,n,#C), 11 f(#C,R,n), 12 f(R,R), 13 f(R,n,n), 14 f(n,R).
enum { FUNCTION_SHAPE_FIRST = 1, FUNCTION_SHAPE_LAST = 14 };

struct FunctionEntry {
    const char *name; // lower case
    int shape;        // FUNCTION_SHAPE_FIRST ... FUNCTION_SHAPE_LAST
    FunctionHandler handler;
    int recalc; // 1: a formula calling it must be recalculated with its sheet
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

#endif
