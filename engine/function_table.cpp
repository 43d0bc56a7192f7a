// The built-in function table and its handlers.
#include "engine/function_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/cell.h"
#include "engine/sheet.h"

namespace {

constexpr double PI = 3.141592653589793;

bool is_numeric(const Cell *cell) {
    return cell->type == CELL_TYPE_NUMBER || cell->type == CELL_TYPE_FORMULA ||
           cell->type == CELL_TYPE_FORMULA_LIVE || cell->type == CELL_TYPE_DATETIME;
}

// A range argument resolved against the formula cell, with its corners ordered.
struct Rect {
    Sheet *sheet;
    int row;
    int col;
    int rows;
    int cols;
};

int resolve_range(const FunctionCall *call, const FunctionArg &arg, Rect *rect) {
    const FormulaResult *ctx = call->context;
    int r1 = 0;
    int c1 = 0;
    int r2 = 0;
    int c2 = 0;
    if (arg.sheet == nullptr || cell_ref_resolve(&arg.ref, ctx->row, ctx->col, &r1, &c1) != 0 ||
        cell_ref_resolve(&arg.ref2, ctx->row, ctx->col, &r2, &c2) != 0) {
        return 1;
    }
    // Corners beyond the last row or column still bound the rectangle correctly.
    const int top = std::min(std::min(r1, r2), static_cast<int>(SHEET_MAX_ROW));
    const int left = std::min(std::min(c1, c2), static_cast<int>(SHEET_MAX_COL));
    const int bottom = std::min(std::max(r1, r2), static_cast<int>(SHEET_MAX_ROW));
    const int right = std::min(std::max(c1, c2), static_cast<int>(SHEET_MAX_COL));
    *rect = Rect{arg.sheet, top, left, bottom - top + 1, right - left + 1};
    return 0;
}

// Relations a criterion string may name, in the order they are tried; each is
// compared with its closing quote so that "<=" is never taken for "<".
enum Relation { REL_LT, REL_LE, REL_GT, REL_GE, REL_EQ, REL_NE, REL_NONE };

Relation parse_criterion(const char *s) {
    static const char *const texts[] = {"<\"", "<=\"", ">\"", ">=\"", "=\"", "<>\""};
    for (int i = 0; i < static_cast<int>(std::size(texts)); i++) {
        if (std::strncmp(s, texts[i], std::strlen(texts[i])) == 0) {
            return static_cast<Relation>(i);
        }
    }
    return REL_NONE;
}

bool criterion_holds(Relation rel, double v, double n) {
    switch (rel) {
    case REL_LT:
        return v < n;
    case REL_LE:
        return v <= n;
    case REL_GT:
        return v > n;
    case REL_GE:
        return v >= n;
    case REL_EQ:
        return v == n;
    case REL_NE:
        return !(v == n);
    case REL_NONE:
        break;
    }
    return false;
}

struct Tally {
    double sum;
    double count;
    Relation rel;
    double against;
};

int visit_sum(Sheet *, Cell *cell, int, int, void *user) {
    if (is_numeric(cell)) {
        static_cast<Tally *>(user)->sum += cell->value;
    }
    return 0;
}

int visit_countif(Sheet *, Cell *cell, int, int, void *user) {
    Tally *t = static_cast<Tally *>(user);
    if (is_numeric(cell) && criterion_holds(t->rel, cell->value, t->against)) {
        t->count += 1;
    }
    return 0;
}

int walk(const Rect &rect, SheetVisit visit, Tally *tally) {
    return sheet_scan(rect.sheet, rect.row, rect.col, rect.rows, rect.cols, visit, tally);
}

int fn_abs(FunctionCall *call) {
    call->result = std::fabs(call->args[0].number);
    return 0;
}

int fn_countif(FunctionCall *call) {
    Rect rect{};
    Tally tally{};
    tally.rel = parse_criterion(call->args[1].string);
    tally.against = call->args[2].number;
    if (tally.rel == REL_NONE || resolve_range(call, call->args[0], &rect) != 0 ||
        walk(rect, visit_countif, &tally) != 0) {
        return 1;
    }
    call->result = tally.count;
    return 0;
}

int fn_if(FunctionCall *call) {
    call->result = call->args[0].number != 0 ? call->args[1].number : call->args[2].number;
    return 0;
}

int fn_mod(FunctionCall *call) {
    call->result = std::fmod(call->args[0].number, call->args[1].number);
    return 0;
}

int fn_offset(FunctionCall *call) {
    const FunctionArg &target = call->args[0];
    const FormulaResult *ctx = call->context;
    int row = 0;
    int col = 0;
    cell_ref_resolve(&target.ref, ctx->row, ctx->col, &row, &col);
    const double r = std::trunc(call->args[1].number) + row;
    const double c = std::trunc(call->args[2].number) + col;
    if (target.sheet == nullptr || !(r >= 1) || !(c >= 1)) {
        return 1;
    }
    const Cell *cell = (r <= SHEET_MAX_ROW && c <= SHEET_MAX_COL)
                           ? sheet_get_cell(target.sheet, static_cast<int>(r), static_cast<int>(c))
                           : nullptr;
    call->result = cell != nullptr ? cell->value : 0.0;
    return 0;
}

int fn_pi(FunctionCall *call) {
    call->result = PI;
    return 0;
}

int fn_rand(FunctionCall *call) {
    call->result = static_cast<double>(std::rand()) / 2147483647.0;
    return 0;
}

int fn_sum(FunctionCall *call) {
    Rect rect{};
    Tally tally{};
    if (resolve_range(call, call->args[0], &rect) != 0 || walk(rect, visit_sum, &tally) != 0) {
        return 1;
    }
    call->result = tally.sum;
    return 0;
}

// Sorted by name in byte order: function_find searches it by halves.
const FunctionEntry TABLE[] = {
    {"abs", 2, fn_abs, 0},   {"countif", 9, fn_countif, 1}, {"if", 4, fn_if, 0},
    {"mod", 3, fn_mod, 0},   {"offset", 8, fn_offset, 1},   {"pi", 1, fn_pi, 0},
    {"rand", 1, fn_rand, 1}, {"sum", 5, fn_sum, 1},
};

} // namespace

const FunctionEntry *function_find(const char *lowercase_name) {
    if (lowercase_name == nullptr) {
        return nullptr;
    }
    const FunctionEntry *first = std::begin(TABLE);
    const FunctionEntry *last = std::end(TABLE);
    const FunctionEntry *it =
        std::lower_bound(first, last, lowercase_name, [](const FunctionEntry &e, const char *n) {
            return std::strcmp(e.name, n) < 0;
        });
    return (it != last && std::strcmp(it->name, lowercase_name) == 0) ? it : nullptr;
}
