// Private to the formula evaluator: the state one evaluation shares between the
// tokenizer and the generated parser, the values grammar symbols carry, and the
// rule actions. Nothing outside formula.cpp and the grammar uses it.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "engine/cell_ref.h"
#include "engine/formula.h"

struct Book;
struct FunctionEntry;

// A reference or range named in the formula: sheet is none for a formula without a
// sheet; second is the other corner of a range. The parser's values stay 8 bytes
// wide (a number, a pointer or a slot index), so references live in a stack of
// these slots beside the parser stack: the tokenizer pushes one per reference, and
// the rule that consumes a reference pops its slot with everything above it.
struct FormulaSlot {
    Sheet *sheet;
    CellRef first;
    CellRef second;
};

// Slots held inside the evaluation before any memory is asked for.
enum { FORMULA_LOCAL_SLOTS = 16 };

struct FormulaParser {
    FormulaResult *result; // flags, error and position are set here on failure
    const char *text;
    size_t pos;         // tokenizer offset; one past the terminating zero once the end was read
    bool ended;         // the end token was returned
    Book *book;         // book of the formula's sheet, or none
    FormulaSlot *slots; // local_slots or a heap block of slot_capacity
    size_t slot_count;
    size_t slot_capacity;
    bool unordered; // a cell at or after the formula's own, or one it cannot vouch for, was read
    bool range_sep; // the last tokens were a call's range and a separator (and maybe a sheet)
    FormulaSlot local_slots[FORMULA_LOCAL_SLOTS];
};

// Pushes a slot for ref on sheet; its index, or -1 with error 1 when memory runs out.
long formula_push_slot(FormulaParser *p, Sheet *sheet, const CellRef &ref);

// Drops slot index and every slot above it.
inline void formula_pop_slots(FormulaParser *p, long index) {
    if (index >= 0 && static_cast<size_t>(index) < p->slot_count) {
        p->slot_count = static_cast<size_t>(index);
    }
}

// Records a failure with code at the tokenizer's current offset, unless one is
// recorded already. Always returns 1, so actions can return it.
int formula_fail(FormulaParser *p, int code);

// Value of the cell referenced by slot (0 for absent, empty and failed cells) into
// *out, popping the slot; 0, or 1 with error 10 recorded when the reference
// resolves outside the sheet.
int formula_read_cell(FormulaParser *p, long slot, double *out);

// Checks the final value of "=expr" and stores it into the evaluated cell; 0, or 1
// with error 8 or 9 recorded.
int formula_finish(FormulaParser *p, double value);

FunctionArg formula_arg_number(double number);
FunctionArg formula_arg_range(const FormulaParser *p, long slot);
FunctionArg formula_arg_string(const char *string);
FunctionArg formula_arg_target(const FormulaParser *p, long slot);

// Calls fn written with the given shape and arguments, then pops the slots from
// first_slot up (-1: none); 0 with its result in *out, or 1 with error 4 (shape
// differs from the table's) or 5 (the handler failed).
int formula_call(FormulaParser *p, const FunctionEntry *fn, int shape,
                 std::initializer_list<FunctionArg> args, long first_slot, double *out);
