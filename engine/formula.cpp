// Formula evaluation: the tokenizer that feeds the generated LALR(1) parser
// (formula_grammar.y) and the rule actions that compute values as rules reduce.
#include "engine/formula.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/book.h"
#include "engine/cell.h"
#include "engine/function_table.h"
#include "engine/sheet.h"
#include "formula_grammar.h"
#include "kit/text_util.h"

int formula_yyparse(FormulaParser *p);

namespace {

// Longer than any function name: a longer run of letters cannot name one, so
// names are looked up from a fixed buffer and never allocated.
constexpr size_t NAME_BUFFER = 64;
// Sheet names up to this size are unquoted on the stack; longer ones on the heap.
constexpr size_t SHEET_NAME_BUFFER = 256;

bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool is_alpha(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// Strings that the real conversion may accept start with a digit, a decimal
// separator (".", or whatever punctuation or multibyte character the locale uses)
// or the i/n of inf and nan; the rest can skip the conversion.
bool may_start_number(char c) {
    if (is_alpha(c)) {
        return c == 'i' || c == 'I' || c == 'n' || c == 'N';
    }
    return c != '(' && c != ')' && c != '*' && c != '/' && c != '^' && c != '<' && c != '>' &&
           c != '=' && c != ':' && c != '#' && c != '\'' && c != '"';
}

// A run of at most 15 decimal digits not followed by anything that could extend
// the number converts exactly, as the real conversion would; 0 and the value, or 1
// to leave the text to the conversion.
int read_plain_integer(const char *s, double *value, const char **end) {
    long long v = 0;
    const char *p = s;
    while (*p >= '0' && *p <= '9') {
        if (p - s == 15) {
            return 1;
        }
        v = v * 10 + (*p - '0');
        p++;
    }
    const unsigned char next = static_cast<unsigned char>(*p);
    if (p == s || next == '.' || next == ',' || next >= 0x80 || std::isalnum(next)) {
        return 1;
    }
    *value = static_cast<double>(v);
    *end = p;
    return 0;
}

int fail_token(FormulaParser *p, int code) {
    formula_fail(p, code);
    return FAILED;
}

// Reads a quoted sheet name starting after the opening apostrophe at start.
int lex_sheet_name(FormulaParser *p, const char *start, FORMULA_YYSTYPE *value) {
    // First pass: find the end and the unquoted length.
    size_t length = 0;
    const char *s = start;
    while (*s != '\0') {
        if (*s == '\'') {
            if (s[1] != '\'') {
                break;
            }
            s++;
        }
        length++;
        s++;
    }
    const char *after = (*s == '\'') ? s + 1 : s;
    p->pos = static_cast<size_t>(after - p->text);

    char local[SHEET_NAME_BUFFER];
    char *name = local;
    if (length >= sizeof local) {
        name = static_cast<char *>(std::malloc(length + 1));
        if (name == nullptr) {
            return fail_token(p, FORMULA_ERR_MEMORY);
        }
    }
    size_t n = 0;
    for (const char *q = start; q < s; q++) {
        if (*q == '\'') {
            q++; // the first of a doubled apostrophe
        }
        name[n++] = *q;
    }
    name[n] = '\0';
    Sheet *sheet = p->book != nullptr ? book_get_sheet(p->book, name) : nullptr;
    if (name != local) {
        std::free(name);
    }
    if (sheet == nullptr) {
        return fail_token(p, FORMULA_ERR_SHEET);
    }
    p->unordered = true; // the name may come to mean another sheet
    value->sheet = sheet;
    return SHEETNAME;
}

int lex_name(FormulaParser *p, const char *start, FORMULA_YYSTYPE *value) {
    const char *s = start;
    while (is_alpha(*s)) {
        s++;
    }
    const size_t length = static_cast<size_t>(s - start);
    p->pos = static_cast<size_t>(s - p->text);
    if (length >= NAME_BUFFER) {
        return fail_token(p, FORMULA_ERR_UNKNOWN_NAME);
    }
    char name[NAME_BUFFER];
    for (size_t i = 0; i < length; i++) {
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(start[i])));
    }
    name[length] = '\0';
    const FunctionEntry *fn = function_find(name);
    // A few names end in digits (log10). Only a whole name of the table takes the digits,
    // so letters followed by a number read as before everywhere else.
    const char *digits = s;
    while (*digits >= '0' && *digits <= '9') {
        digits++;
    }
    if (digits != s && static_cast<size_t>(digits - start) < NAME_BUFFER) {
        char longer[NAME_BUFFER];
        std::memcpy(longer, name, length);
        std::memcpy(longer + length, s, static_cast<size_t>(digits - s));
        longer[digits - start] = '\0';
        if (const FunctionEntry *named = function_find(longer)) {
            fn = named;
            p->pos = static_cast<size_t>(digits - p->text);
        }
    }
    if (fn == nullptr) {
        return fail_token(p, FORMULA_ERR_UNKNOWN_NAME);
    }
    if (fn->shape < FUNCTION_SHAPE_FIRST || fn->shape > FUNCTION_SHAPE_LAST) {
        return fail_token(p, FORMULA_ERR_NOT_FUNCTION);
    }
    if (fn->recalc == RECALC_LIVE) {
        p->result->flags |= FORMULA_FLAG_LIVE;
    }
    value->fn = fn;
    return FUNCTION;
}

// True when (row, col) comes strictly before the formula's own cell in row-major order.
bool before_formula(const FormulaResult *r, int row, int col) {
    return row < r->row || (row == r->row && col < r->col);
}

// Whether a call of fn with args reads only cells that come before the formula on its own
// sheet and depends on nothing else. Functions of numbers read nothing; the functions of
// shapes R, RN, RSN, RR, RNN and NR, and rank, read their ranges alone; the clock, the
// random numbers, offset, sumif and the lookups read other cells or state.
bool call_is_ordered(const FormulaResult *r, const FunctionEntry *fn,
                     std::initializer_list<FunctionArg> args) {
    switch (fn->shape) {
    case SHAPE_NONE:
        return std::strcmp(fn->name, "pi") == 0;
    case SHAPE_N:
    case SHAPE_NN:
    case SHAPE_NNN:
        return true;
    case SHAPE_R:
    case SHAPE_RN:
    case SHAPE_RSN:
    case SHAPE_RR:
    case SHAPE_RNN:
    case SHAPE_NR:
        break;
    case SHAPE_NRN:
        if (std::strcmp(fn->name, "rank") != 0) {
            return false;
        }
        break;
    default:
        return false;
    }
    for (const FunctionArg &a : args) {
        if (a.sheet == nullptr) {
            continue;
        }
        int r1 = 0;
        int c1 = 0;
        int r2 = 0;
        int c2 = 0;
        if (a.sheet != r->sheet || cell_ref_resolve(&a.ref, r->row, r->col, &r1, &c1) != 0 ||
            cell_ref_resolve(&a.ref2, r->row, r->col, &r2, &c2) != 0 ||
            !before_formula(r, std::max(r1, r2), std::max(c1, c2))) {
            return false;
        }
    }
    return true;
}

// Whether the first non-space character from s on is ":".
bool colon_follows(const char *s) {
    while (is_space(*s)) {
        s++;
    }
    return *s == ':';
}

// Notes whether the evaluation reads a cell that failed on a cycle, and passes every read
// on to the observer installed before it (a recalculation's).
struct CycleReadWatch final : SheetReadObserver {
    SheetReadObserver *outer = nullptr;
    bool read_circular = false;

    void read_area(const Sheet *sheet, int r1, int c1, int r2, int c2) override {
        if (outer != nullptr) {
            outer->read_area(sheet, r1, c1, r2, c2);
        }
    }
    bool find_cell(const Sheet *sheet, int row, int col, Cell **cell) override {
        return outer != nullptr && outer->find_cell(sheet, row, col, cell);
    }
    void read_cell(const Sheet *sheet, const Cell *cell, int row, int col) override {
        if (cell->type == CELL_TYPE_FORMULA_ERROR &&
            std::fmod(cell->value, 1000.0) == static_cast<double>(FORMULA_ERR_CIRCULAR)) {
            read_circular = true;
        }
        if (outer != nullptr) {
            outer->read_cell(sheet, cell, row, col);
        }
    }
};

} // namespace

int formula_yylex(FORMULA_YYSTYPE *value, FormulaParser *p) {
    // A second range may begin only at the token right after a range's separator, or
    // right after a sheet name there.
    const bool after_range = p->range_sep;
    p->range_sep = false;
    if (p->result->flags & FORMULA_FLAG_FAILED) {
        return FAILED;
    }
    if (p->ended) {
        return 0; // stay one past the end
    }
    const char *s = p->text + p->pos;
    while (is_space(*s)) {
        s++;
    }
    p->pos = static_cast<size_t>(s - p->text);
    const char c = *s;
    if (c == '\0') {
        p->pos++;
        p->ended = true;
        return 0;
    }
    if (c == '+' || c == '-') {
        p->pos++;
        return c;
    }
    if (c == '"') {
        const char *close = std::strchr(s + 1, '"');
        if (close != nullptr) {
            value->str = s + 1;
            p->pos = static_cast<size_t>(close + 1 - p->text);
            return STRING;
        }
    }
    if (c >= '0' && c <= '9') {
        const char *end = nullptr;
        if (read_plain_integer(s, &value->num, &end) == 0) {
            p->pos = static_cast<size_t>(end - p->text);
            return NUMBER;
        }
    }
    if (may_start_number(c)) {
        char *end = nullptr;
        if (text_to_double(s, &value->num, &end, 0) == 0) {
            p->pos = static_cast<size_t>(end - p->text);
            return NUMBER;
        }
    }
    if (c == '\'') {
        const int token = lex_sheet_name(p, s + 1, value);
        p->range_sep = after_range && token == SHEETNAME;
        return token;
    }
    if (c == 'r' || c == 'R') {
        const char *end = nullptr;
        CellRef ref;
        if (cell_ref_parse(s, &ref, &end, 0) == 0) {
            p->pos = static_cast<size_t>(end - p->text);
            value->slot = formula_push_slot(p, p->result->sheet, ref);
            if (value->slot < 0) {
                return FAILED;
            }
            return after_range && colon_follows(end) ? CORNER : REFERENCE;
        }
    }
    if (!is_alpha(c)) {
        p->pos++;
        if (c == ',' || c == ';') {
            return SEP;
        }
        return static_cast<unsigned char>(c);
    }
    return lex_name(p, s, value);
}

int formula_fail(FormulaParser *p, int code) {
    FormulaResult *r = p->result;
    if (!(r->flags & FORMULA_FLAG_FAILED)) {
        r->flags |= FORMULA_FLAG_FAILED;
        r->error = code;
        r->position = static_cast<int>(p->pos);
    }
    return 1;
}

long formula_push_slot(FormulaParser *p, Sheet *sheet, const CellRef &ref) {
    if (p->slot_count == p->slot_capacity) {
        // The parser stack bounds how many references can be pending at once.
        const size_t capacity = p->slot_capacity * 2;
        FormulaSlot *grown =
            static_cast<FormulaSlot *>(std::malloc(capacity * sizeof(FormulaSlot)));
        if (grown == nullptr) {
            formula_fail(p, FORMULA_ERR_MEMORY);
            return -1;
        }
        std::memcpy(grown, p->slots, p->slot_count * sizeof(FormulaSlot));
        if (p->slots != p->local_slots) {
            std::free(p->slots);
        }
        p->slots = grown;
        p->slot_capacity = capacity;
    }
    FormulaSlot &slot = p->slots[p->slot_count];
    slot.sheet = sheet;
    slot.first = ref;
    slot.second = ref;
    return static_cast<long>(p->slot_count++);
}

int formula_read_cell(FormulaParser *p, long slot, double *out) {
    const FormulaSlot ref = p->slots[slot];
    formula_pop_slots(p, slot);
    const FormulaResult *r = p->result;
    int row = 0;
    int col = 0;
    if (ref.sheet == nullptr || cell_ref_resolve(&ref.first, r->row, r->col, &row, &col) != 0) {
        return formula_fail(p, FORMULA_ERR_REFERENCE);
    }
    if (ref.sheet != r->sheet || !before_formula(r, row, col)) {
        p->unordered = true;
    }
    const Cell *cell = sheet_get_cell(ref.sheet, row, col);
    *out =
        (cell != nullptr && cell->type != CELL_TYPE_NONE && cell->type != CELL_TYPE_FORMULA_ERROR)
            ? cell->value
            : 0.0;
    p->result->flags |= FORMULA_FLAG_LIVE;
    return 0;
}

int formula_finish(FormulaParser *p, double value) {
    if (std::isnan(value)) {
        return formula_fail(p, FORMULA_ERR_NAN);
    }
    if (std::isinf(value)) {
        return formula_fail(p, FORMULA_ERR_INFINITE);
    }
    if (p->result->cell != nullptr) {
        p->result->cell->value = value;
    }
    return 0;
}

FunctionArg formula_arg_number(double number) {
    FunctionArg a{};
    a.number = number;
    return a;
}

FunctionArg formula_arg_range(const FormulaParser *p, long slot) {
    const FormulaSlot &range = p->slots[slot];
    FunctionArg a{};
    a.sheet = range.sheet;
    a.ref = range.first;
    a.ref2 = range.second;
    return a;
}

FunctionArg formula_arg_string(const char *string) {
    FunctionArg a{};
    a.string = string;
    return a;
}

FunctionArg formula_arg_target(const FormulaParser *p, long slot) {
    const FormulaSlot &target = p->slots[slot];
    FunctionArg a{};
    a.sheet = target.sheet;
    a.ref = target.first;
    return a;
}

int formula_call(FormulaParser *p, const FunctionEntry *fn, int shape,
                 std::initializer_list<FunctionArg> args, long first_slot, double *out) {
    formula_pop_slots(p, first_slot);
    FunctionCall call{};
    call.context = p->result;
    for (const FunctionArg &a : args) {
        call.args[call.arg_count++] = a;
    }
    if (fn->shape != shape) {
        return formula_fail(p, FORMULA_ERR_ARGUMENTS);
    }
    if (!p->unordered && !call_is_ordered(p->result, fn, args)) {
        p->unordered = true;
    }
    if (fn->recalc && std::none_of(args.begin(), args.end(),
                                   [](const FunctionArg &a) { return a.sheet != nullptr; })) {
        p->result->flags |= FORMULA_FLAG_VOLATILE;
    }
    if (fn->handler == nullptr || fn->handler(&call) != 0) {
        return formula_fail(p, FORMULA_ERR_FUNCTION);
    }
    *out = call.result;
    return 0;
}

FormulaResult formula_evaluate(Sheet *sheet, int row, int col, const char *text, Cell *cell) {
    return formula_evaluate_ordered(sheet, row, col, text, cell, nullptr);
}

FormulaResult formula_evaluate_ordered(Sheet *sheet, int row, int col, const char *text, Cell *cell,
                                       int *ordered) {
    if (ordered != nullptr) {
        *ordered = 0;
    }
    FormulaResult r{};
    r.sheet = sheet;
    r.cell = cell;
    r.row = row;
    r.col = col;
    if (text == nullptr) {
        return r;
    }
    // Fields one by one: the local slots need no clearing.
    FormulaParser p;
    p.result = &r;
    p.text = text;
    p.pos = 0;
    p.ended = false;
    p.slot_count = 0;
    p.book = sheet != nullptr ? sheet->book : nullptr;
    p.slots = p.local_slots;
    p.slot_capacity = FORMULA_LOCAL_SLOTS;
    p.unordered = false;
    p.range_sep = false;
    CycleReadWatch watch;
    watch.outer = sheet_observe_reads(&watch);
    if (formula_yyparse(&p) != 0) {
        // A stack overflow or a refused action may end the parse without a code.
        formula_fail(&p, FORMULA_ERR_SYNTAX);
    }
    sheet_observe_reads(watch.outer);
    if (watch.read_circular) {
        // Whatever else went wrong, the values read could not be had.
        r.flags |= FORMULA_FLAG_FAILED;
        r.error = FORMULA_ERR_CIRCULAR;
        r.position = static_cast<int>(std::strlen(text)) + 1;
    }
    if (p.slots != p.local_slots) {
        std::free(p.slots);
    }
    if (cell != nullptr) {
        if (r.flags & FORMULA_FLAG_FAILED) {
            cell->type = CELL_TYPE_FORMULA_ERROR;
            cell->value = static_cast<double>(r.position) * 1000.0 + r.error;
        } else if (r.flags & FORMULA_FLAG_LIVE) {
            cell->type = CELL_TYPE_FORMULA_LIVE;
        }
    }
    if (ordered != nullptr && !(r.flags & FORMULA_FLAG_FAILED) && !p.unordered) {
        *ordered = 1;
    }
    return r;
}
