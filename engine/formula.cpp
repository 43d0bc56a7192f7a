// Formula evaluation: the tokenizer that feeds the generated LALR(1) parser
// (formula_grammar.y) and the rule actions that compute values as rules reduce.
#include "engine/formula.h"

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
// separator or the i/n of inf and nan; everything else starting with a letter can
// skip the conversion.
bool may_start_number(char c) {
    if (!is_alpha(c)) {
        return true;
    }
    return c == 'i' || c == 'I' || c == 'n' || c == 'N';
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
    if (fn == nullptr) {
        return fail_token(p, FORMULA_ERR_UNKNOWN_NAME);
    }
    if (fn->shape < FUNCTION_SHAPE_FIRST || fn->shape > FUNCTION_SHAPE_LAST) {
        return fail_token(p, FORMULA_ERR_NOT_FUNCTION);
    }
    if (fn->recalc) {
        p->result->flags |= FORMULA_FLAG_LIVE;
    }
    value->fn = fn;
    return FUNCTION;
}

} // namespace

int formula_yylex(FORMULA_YYSTYPE *value, FormulaParser *p) {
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
    if (may_start_number(c)) {
        char *end = nullptr;
        if (text_to_double(s, &value->num, &end, 0) == 0) {
            p->pos = static_cast<size_t>(end - p->text);
            return NUMBER;
        }
    }
    if (c == '\'') {
        return lex_sheet_name(p, s + 1, value);
    }
    if (c == 'r' || c == 'R') {
        const char *end = nullptr;
        if (cell_ref_parse(s, &value->ref.ref, &end, 0) == 0) {
            value->ref.sheet = p->result->sheet;
            p->pos = static_cast<size_t>(end - p->text);
            return REFERENCE;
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

int formula_read_cell(FormulaParser *p, const FormulaRef &ref, double *out) {
    const FormulaResult *r = p->result;
    int row = 0;
    int col = 0;
    if (ref.sheet == nullptr || cell_ref_resolve(&ref.ref, r->row, r->col, &row, &col) != 0) {
        return formula_fail(p, FORMULA_ERR_REFERENCE);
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

FunctionArg formula_arg_range(const FormulaRange &range) {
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

FunctionArg formula_arg_target(const FormulaRef &ref) {
    FunctionArg a{};
    a.sheet = ref.sheet;
    a.ref = ref.ref;
    return a;
}

int formula_call(FormulaParser *p, const FunctionEntry *fn, int shape,
                 std::initializer_list<FunctionArg> args, double *out) {
    FunctionCall call{};
    call.context = p->result;
    for (const FunctionArg &a : args) {
        call.args[call.arg_count++] = a;
    }
    if (fn->shape != shape) {
        return formula_fail(p, FORMULA_ERR_ARGUMENTS);
    }
    if (fn->handler == nullptr || fn->handler(&call) != 0) {
        return formula_fail(p, FORMULA_ERR_FUNCTION);
    }
    *out = call.result;
    return 0;
}

FormulaResult formula_evaluate(Sheet *sheet, int row, int col, const char *text, Cell *cell) {
    FormulaResult r{};
    r.sheet = sheet;
    r.cell = cell;
    r.row = row;
    r.col = col;
    if (text == nullptr) {
        return r;
    }
    FormulaParser p{};
    p.result = &r;
    p.text = text;
    p.book = sheet != nullptr ? sheet->book : nullptr;
    if (formula_yyparse(&p) != 0) {
        // A stack overflow or a refused action may end the parse without a code.
        formula_fail(&p, FORMULA_ERR_SYNTAX);
    }
    if (cell != nullptr) {
        if (r.flags & FORMULA_FLAG_FAILED) {
            cell->type = CELL_TYPE_FORMULA_ERROR;
            cell->value = static_cast<double>(r.position) * 1000.0 + r.error;
        } else if (r.flags & FORMULA_FLAG_LIVE) {
            cell->type = CELL_TYPE_FORMULA_LIVE;
        }
    }
    return r;
}
