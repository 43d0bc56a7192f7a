// Handlers of the built-in functions and the shared range walker.
#include "engine/functions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
#include <vector>

#include "engine/cell.h"
#include "engine/find.h"
#include "engine/sheet.h"
#include "kit/date_util.h"

namespace {

constexpr double PI = 3.141592653589793;

bool is_numeric(const Cell *cell) {
    return cell->type == CELL_TYPE_NUMBER || cell->type == CELL_TYPE_FORMULA ||
           cell->type == CELL_TYPE_FORMULA_LIVE || cell->type == CELL_TYPE_DATETIME;
}

// Truncates toward zero into *out; false for a not-a-number or a value beyond int.
bool to_int(double value, int *out) {
    const double t = std::trunc(value);
    if (!(t >= INT_MIN && t <= INT_MAX)) {
        return false;
    }
    *out = static_cast<int>(t);
    return true;
}

// A range argument resolved against the formula cell, corners ordered. Corners beyond
// the last row or column are clamped: the rectangle then covers every cell there is,
// and none at all when the range lies wholly past the last row or column.
struct Rect {
    Sheet *sheet;
    int row;
    int col;
    int rows;
    int cols;
    bool empty;       // no cell can exist in the range
    double positions; // rows x columns of the range as written, before clamping
};

int resolve_range(const FunctionCall *call, const FunctionArg *arg, Rect *rect) {
    const FormulaResult *ctx = call->context;
    int r1 = 0;
    int c1 = 0;
    int r2 = 0;
    int c2 = 0;
    if (arg->sheet == nullptr || cell_ref_resolve(&arg->ref, ctx->row, ctx->col, &r1, &c1) != 0 ||
        cell_ref_resolve(&arg->ref2, ctx->row, ctx->col, &r2, &c2) != 0) {
        return 1;
    }
    const int top = std::min(std::min(r1, r2), static_cast<int>(SHEET_MAX_ROW));
    const int left = std::min(std::min(c1, c2), static_cast<int>(SHEET_MAX_COL));
    const int bottom = std::min(std::max(r1, r2), static_cast<int>(SHEET_MAX_ROW));
    const int right = std::min(std::max(c1, c2), static_cast<int>(SHEET_MAX_COL));
    const bool empty = std::min(r1, r2) > SHEET_MAX_ROW || std::min(c1, c2) > SHEET_MAX_COL;
    const double positions =
        (std::abs(static_cast<double>(r2) - r1) + 1) * (std::abs(static_cast<double>(c2) - c1) + 1);
    *rect = Rect{arg->sheet, top, left, bottom - top + 1, right - left + 1, empty, positions};
    return 0;
}

// Relations a criterion may name, in the order they are tried; each is compared with its
// closing quote so that "<=" is never taken for "<".
enum Relation { REL_LT, REL_LE, REL_GT, REL_GE, REL_EQ, REL_NE, REL_NONE };

Relation parse_criterion(const char *s) {
    static const char *const texts[] = {"<\"", "<=\"", ">\"", ">=\"", "=\"", "<>\""};
    if (s == nullptr) {
        return REL_NONE;
    }
    for (size_t i = 0; i < std::size(texts); i++) {
        if (std::strncmp(s, texts[i], std::strlen(texts[i])) == 0) {
            return static_cast<Relation>(i);
        }
    }
    return REL_NONE;
}

// With a not-a-number on either side every relation but "<>" is false.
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

// Ascending, with not-a-numbers after every number so that sorting and searching stay
// well defined when a cell holds one.
bool value_less(double a, double b) {
    if (std::isnan(a)) {
        return false;
    }
    return std::isnan(b) || a < b;
}

bool is_ordered(int operation) {
    return operation == RANGE_LARGE || operation == RANGE_MEDIAN || operation == RANGE_PERCENTILE ||
           operation == RANGE_PERCENTRANK || operation == RANGE_RANK || operation == RANGE_SMALL;
}

struct Walk {
    int operation;
    Relation rel;
    double against;
    double acc;
    double count;
    bool seen;                   // max, min: a first value was taken
    std::vector<double> *values; // ordered operations' second walk, or null
    Rect rect;
    Sheet *target_sheet; // sumif
    long long target_row;
    long long target_col;
};

void add_sumif_target(Walk *w, int row, int col) {
    const long long r = w->target_row + (row - w->rect.row);
    const long long c = w->target_col + (col - w->rect.col);
    if (r < 0 || c < 0 || r > SHEET_MAX_ROW || c > SHEET_MAX_COL) {
        return;
    }
    const Cell *cell = sheet_get_cell(w->target_sheet, static_cast<int>(r), static_cast<int>(c));
    if (cell != nullptr && cell->type != CELL_TYPE_TEXT && cell->type != CELL_TYPE_FORMULA_ERROR) {
        w->acc += cell->value;
    }
}

int visit_range(Sheet *, Cell *cell, int row, int col, void *user) {
    Walk *w = static_cast<Walk *>(user);
    if (cell->type == CELL_TYPE_NONE) {
        return 0;
    }
    if (w->operation == RANGE_COUNTA) {
        w->acc += 1;
        return 0;
    }
    if (w->operation == RANGE_COUNTBLANK) {
        w->acc -= 1;
        return 0;
    }
    if (!is_numeric(cell)) {
        return 0;
    }
    const double v = cell->value;
    switch (w->operation) {
    case RANGE_AVERAGE:
        w->acc += v;
        w->count += 1;
        break;
    case RANGE_COUNT:
        w->acc += 1;
        break;
    case RANGE_COUNTIF:
        if (criterion_holds(w->rel, v, w->against)) {
            w->acc += 1;
        }
        break;
    case RANGE_MAX:
        if (!w->seen || v > w->acc) {
            w->acc = v;
        }
        w->seen = true;
        break;
    case RANGE_MIN:
        if (!w->seen || v < w->acc) {
            w->acc = v;
        }
        w->seen = true;
        break;
    case RANGE_SUM:
        w->acc += v;
        break;
    case RANGE_SUMIF:
        if (criterion_holds(w->rel, v, w->against)) {
            add_sumif_target(w, row, col);
        }
        break;
    default: // ordered operations
        if (w->values != nullptr) {
            w->values->push_back(v);
        } else {
            w->count += 1;
        }
        break;
    }
    return 0;
}

int scan(Walk *w) {
    if (w->rect.empty) {
        return 0;
    }
    return sheet_scan(w->rect.sheet, w->rect.row, w->rect.col, w->rect.rows, w->rect.cols,
                      visit_range, w);
}

// Interpolated p-quantile of sorted values (0 <= p <= 1).
double percentile_of(const std::vector<double> &v, double p) {
    const double b = static_cast<double>(v.size() - 1) * p;
    const double whole = std::floor(b);
    const size_t i = static_cast<size_t>(whole);
    const double f = b - whole;
    if (f == 0 || i + 1 >= v.size()) {
        return v[i];
    }
    return (1 - f) * v[i] + f * v[i + 1];
}

// Result of an ordered operation over the sorted values; 0, or 1 when its argument
// lies outside what the values allow.
int ordered_result(int operation, const std::vector<double> &v, const RangeExtra *extra,
                   double *out) {
    const double n = static_cast<double>(v.size());
    const double x = extra != nullptr ? extra->number : 0.0;
    switch (operation) {
    case RANGE_LARGE:
    case RANGE_SMALL: {
        if (!(x >= 1 && x <= n)) {
            return 1;
        }
        const size_t k = static_cast<size_t>(std::trunc(x));
        *out = operation == RANGE_LARGE ? v[v.size() - k] : v[k - 1];
        return 0;
    }
    case RANGE_MEDIAN:
        *out = percentile_of(v, 0.5);
        return 0;
    case RANGE_PERCENTILE:
        if (!(x >= 0 && x <= 1)) {
            return 1;
        }
        *out = percentile_of(v, x);
        return 0;
    case RANGE_PERCENTRANK: {
        if (!(x >= v.front() && x <= v.back())) {
            return 1;
        }
        const auto it = std::lower_bound(v.begin(), v.end(), x, value_less);
        const size_t hi = static_cast<size_t>(it - v.begin());
        if (*it == x) { // lower_bound already stands on the first occurrence
            *out = static_cast<double>(hi) / (n - 1);
            return 0;
        }
        const size_t lo = hi - 1; // x > v.front(), so hi >= 1
        *out = ((x - v[lo]) / (v[hi] - v[lo]) + static_cast<double>(lo)) / (n - 1);
        return 0;
    }
    case RANGE_RANK: {
        const auto it = std::lower_bound(v.begin(), v.end(), x, value_less);
        if (it == v.end() || !(*it == x)) {
            return 1;
        }
        const double i = static_cast<double>(it - v.begin());
        *out = extra->order == 1 ? i + 1 : n - i;
        return 0;
    }
    default:
        return 1;
    }
}

int aggregate_ordered(Walk *w, const RangeExtra *extra, double *out) {
    if (scan(w) != 0 || w->count == 0) {
        return 1;
    }
    try {
        std::vector<double> values;
        values.reserve(static_cast<size_t>(w->count));
        w->values = &values;
        const int rc = scan(w);
        w->values = nullptr;
        if (rc != 0 || values.empty()) {
            return 1;
        }
        std::sort(values.begin(), values.end(), value_less);
        return ordered_result(w->operation, values, extra, out);
    } catch (const std::bad_alloc &) {
        w->values = nullptr;
        return 1;
    }
}

// Handlers of one number argument that apply f to it.
template <double (*F)(double)> int unary(FunctionCall *call) {
    call->result = F(call->args[0].number);
    return 0;
}

// One field of the date and time of day number n; 0 for a value with no date.
enum DatePart { PART_SECOND, PART_MINUTE, PART_HOUR, PART_DAY, PART_MONTH, PART_YEAR };

int date_part(FunctionCall *call, DatePart part) {
    int f[6] = {0, 0, 0, 0, 0, 0};
    if (date_from_day_number(call->args[0].number, &f[PART_DAY], &f[PART_MONTH], &f[PART_YEAR],
                             &f[PART_HOUR], &f[PART_MINUTE], &f[PART_SECOND]) != 0) {
        call->result = 0;
        return 0;
    }
    call->result = f[part];
    return 0;
}

int extra_number(FunctionCall *call, int operation, double number) {
    RangeExtra extra{};
    extra.number = number;
    return range_aggregate(operation, &call->args[0], call, &extra);
}

// Looks up the cell cols right of a found cell; 0 when nothing is there.
int lookup_beside(FunctionCall *call, Sheet *sheet, int row, int col, double cols) {
    const double c = std::trunc(cols) + col;
    if (!(c >= 1)) {
        return 1;
    }
    const Cell *cell =
        c <= SHEET_MAX_COL ? sheet_get_cell(sheet, row, static_cast<int>(c)) : nullptr;
    call->result = cell != nullptr ? cell->value : 0.0;
    return 0;
}

struct Found {
    int row;
    int col;
};

int stop_at_first(Sheet *, Cell *, int row, int col, void *user) {
    *static_cast<Found *>(user) = Found{row, col};
    return 1;
}

// The current local date, with the time of day in whole seconds or at 00:00:00, as a day
// number in call->result; 1 when the clock or its conversion fails.
int local_day_number(FunctionCall *call, bool with_time) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (t == static_cast<std::time_t>(-1) || localtime_r(&t, &tm) == nullptr) {
        return 1;
    }
    if (!with_time) {
        tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    }
    // A leap second (tm_sec 60) counts as the last second of its minute.
    return date_to_day_number(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                              std::min(tm.tm_sec, 59), &call->result) != 0
               ? 1
               : 0;
}

// Handlers of functions whose only argument is the range.
template <int Operation> int whole_range(FunctionCall *call) {
    return range_aggregate(Operation, &call->args[0], call, nullptr);
}

} // namespace

int range_aggregate(int operation, const FunctionArg *range, FunctionCall *call,
                    const RangeExtra *extra) {
    if (range == nullptr || call == nullptr || call->context == nullptr ||
        operation < RANGE_AVERAGE || operation > RANGE_SUMIF) {
        return 1;
    }
    Walk w{};
    w.operation = operation;
    if (resolve_range(call, range, &w.rect) != 0) {
        return 1;
    }
    if (operation == RANGE_COUNTIF || operation == RANGE_SUMIF) {
        if (extra == nullptr) {
            return 1;
        }
        w.rel = parse_criterion(extra->criterion);
        w.against = extra->against;
        if (w.rel == REL_NONE) {
            return 1;
        }
    }
    if (operation == RANGE_SUMIF) {
        // The target's numbers are taken as written: its relative markers do not apply.
        if (extra->target == nullptr || extra->target->sheet == nullptr) {
            return 1;
        }
        w.target_sheet = extra->target->sheet;
        w.target_row = extra->target->ref.row;
        w.target_col = extra->target->ref.col;
    }
    if (operation == RANGE_RANK &&
        (extra == nullptr || !(extra->order == 0 || extra->order == 1))) {
        return 1;
    }
    if (is_ordered(operation)) {
        return aggregate_ordered(&w, extra, &call->result);
    }
    if (operation == RANGE_COUNTBLANK) {
        w.acc = w.rect.positions;
    }
    if (scan(&w) != 0) {
        return 1;
    }
    call->result = operation == RANGE_AVERAGE ? w.acc / w.count : w.acc;
    return 0;
}

int function_abs(FunctionCall *call) {
    return unary<std::fabs>(call);
}
int function_acos(FunctionCall *call) {
    return unary<std::acos>(call);
}
int function_asin(FunctionCall *call) {
    return unary<std::asin>(call);
}
int function_atan(FunctionCall *call) {
    return unary<std::atan>(call);
}
int function_ceil(FunctionCall *call) {
    return unary<std::ceil>(call);
}
int function_cos(FunctionCall *call) {
    return unary<std::cos>(call);
}
int function_cosh(FunctionCall *call) {
    return unary<std::cosh>(call);
}
int function_exp(FunctionCall *call) {
    return unary<std::exp>(call);
}
int function_floor(FunctionCall *call) {
    return unary<std::floor>(call);
}
int function_ln(FunctionCall *call) {
    return unary<std::log>(call);
}
int function_sin(FunctionCall *call) {
    return unary<std::sin>(call);
}
int function_sinh(FunctionCall *call) {
    return unary<std::sinh>(call);
}
int function_sqrt(FunctionCall *call) {
    return unary<std::sqrt>(call);
}
int function_tan(FunctionCall *call) {
    return unary<std::tan>(call);
}
int function_tanh(FunctionCall *call) {
    return unary<std::tanh>(call);
}

int function_degrees(FunctionCall *call) {
    call->result = call->args[0].number * 180 / PI;
    return 0;
}

int function_radians(FunctionCall *call) {
    call->result = call->args[0].number * PI / 180;
    return 0;
}

int function_frac(FunctionCall *call) {
    const double n = call->args[0].number;
    call->result = n - std::trunc(n);
    return 0;
}

// Values beyond the 32-bit range saturate instead of overflowing the conversion; a
// not-a-number stays one, for the formula's final check to report. The result passes
// through an int so that -0.5 gives 0, not the negative zero of trunc.
int function_int(FunctionCall *call) {
    const double n = std::trunc(call->args[0].number);
    if (std::isnan(n)) {
        call->result = n;
    } else {
        call->result = static_cast<int>(
            std::clamp(n, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    }
    return 0;
}

int function_mod(FunctionCall *call) {
    call->result = std::fmod(call->args[0].number, call->args[1].number);
    return 0;
}

int function_if(FunctionCall *call) {
    call->result = call->args[0].number != 0 ? call->args[1].number : call->args[2].number;
    return 0;
}

int function_pi(FunctionCall *call) {
    call->result = PI;
    return 0;
}

int function_rand(FunctionCall *call) {
    call->result = static_cast<double>(std::rand()) / 2147483647.0;
    return 0;
}

int function_rgb(FunctionCall *call) {
    double total = 0;
    for (int i = 0; i < 3; i++) {
        const double t = std::trunc(call->args[i].number);
        const double part = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 255.0);
        total = total * 256 + part;
    }
    call->result = total;
    return 0;
}

int function_date(FunctionCall *call) {
    int year = 0;
    int month = 0;
    int day = 0;
    if (!to_int(call->args[0].number, &year) || !to_int(call->args[1].number, &month) ||
        !to_int(call->args[2].number, &day)) {
        return 1;
    }
    return date_to_day_number(day, month, year, 0, 0, 0, &call->result) != 0 ? 1 : 0;
}

int function_time(FunctionCall *call) {
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!to_int(call->args[0].number, &hour) || !to_int(call->args[1].number, &minute) ||
        !to_int(call->args[2].number, &second)) {
        return 1;
    }
    return date_to_day_number(1, 1, 0, hour, minute, second, &call->result) != 0 ? 1 : 0;
}

int function_second(FunctionCall *call) {
    return date_part(call, PART_SECOND);
}
int function_minute(FunctionCall *call) {
    return date_part(call, PART_MINUTE);
}
int function_hour(FunctionCall *call) {
    return date_part(call, PART_HOUR);
}
int function_day(FunctionCall *call) {
    return date_part(call, PART_DAY);
}
int function_month(FunctionCall *call) {
    return date_part(call, PART_MONTH);
}
int function_year(FunctionCall *call) {
    return date_part(call, PART_YEAR);
}

int function_weekday(FunctionCall *call) {
    call->result = date_weekday(call->args[0].number) + 1;
    return 0;
}

int function_now(FunctionCall *call) {
    return local_day_number(call, true);
}
int function_today(FunctionCall *call) {
    return local_day_number(call, false);
}

int function_average(FunctionCall *call) {
    return whole_range<RANGE_AVERAGE>(call);
}
int function_count(FunctionCall *call) {
    return whole_range<RANGE_COUNT>(call);
}
int function_counta(FunctionCall *call) {
    return whole_range<RANGE_COUNTA>(call);
}
int function_countblank(FunctionCall *call) {
    return whole_range<RANGE_COUNTBLANK>(call);
}
int function_max(FunctionCall *call) {
    return whole_range<RANGE_MAX>(call);
}
int function_median(FunctionCall *call) {
    return whole_range<RANGE_MEDIAN>(call);
}
int function_min(FunctionCall *call) {
    return whole_range<RANGE_MIN>(call);
}
int function_sum(FunctionCall *call) {
    return whole_range<RANGE_SUM>(call);
}

int function_large(FunctionCall *call) {
    if (!(call->args[1].number >= 1)) {
        return 1;
    }
    return extra_number(call, RANGE_LARGE, call->args[1].number);
}

int function_small(FunctionCall *call) {
    if (!(call->args[1].number >= 1)) {
        return 1;
    }
    return extra_number(call, RANGE_SMALL, call->args[1].number);
}

int function_percentile(FunctionCall *call) {
    return extra_number(call, RANGE_PERCENTILE, call->args[1].number);
}

int function_percentrank(FunctionCall *call) {
    return extra_number(call, RANGE_PERCENTRANK, call->args[1].number);
}

int function_rank(FunctionCall *call) {
    RangeExtra extra{};
    extra.number = call->args[0].number;
    extra.order = call->args[2].number;
    return range_aggregate(RANGE_RANK, &call->args[1], call, &extra);
}

int function_countif(FunctionCall *call) {
    RangeExtra extra{};
    extra.criterion = call->args[1].string;
    extra.against = call->args[2].number;
    return range_aggregate(RANGE_COUNTIF, &call->args[0], call, &extra);
}

int function_sumif(FunctionCall *call) {
    RangeExtra extra{};
    extra.criterion = call->args[1].string;
    extra.against = call->args[2].number;
    extra.target = &call->args[3];
    return range_aggregate(RANGE_SUMIF, &call->args[0], call, &extra);
}

int function_offset(FunctionCall *call) {
    const FunctionArg &target = call->args[0];
    const FormulaResult *ctx = call->context;
    int row = 0;
    int col = 0;
    // Only the sum must be a position: the target itself may resolve outside the sheet.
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

int function_vlookup(FunctionCall *call) {
    Rect rect{};
    if (resolve_range(call, &call->args[1], &rect) != 0 || rect.empty) {
        return 1;
    }
    Found found{};
    if (sheet_find_value(rect.sheet, call->args[0].number, FIND_SKIP_ERRORS | FIND_SKIP_TEXT,
                         rect.row, rect.col, rect.rows, rect.cols, stop_at_first, &found) != 2) {
        return 1;
    }
    return lookup_beside(call, rect.sheet, found.row, found.col, call->args[2].number);
}

int function_strvlookup(FunctionCall *call) {
    const FunctionArg &target = call->args[0];
    const FormulaResult *ctx = call->context;
    int row = 0;
    int col = 0;
    if (target.sheet == nullptr ||
        cell_ref_resolve(&target.ref, ctx->row, ctx->col, &row, &col) != 0) {
        return 1;
    }
    const Cell *key = sheet_get_cell(target.sheet, row, col);
    Rect rect{};
    if (key == nullptr || key->text == nullptr || resolve_range(call, &call->args[1], &rect) != 0 ||
        rect.empty) {
        return 1;
    }
    Found found{};
    if (sheet_find_text(rect.sheet, key->text, FIND_CASE_SENSITIVE | FIND_WHOLE_CELL, rect.row,
                        rect.col, rect.rows, rect.cols, stop_at_first, &found) != 2) {
        return 1;
    }
    return lookup_beside(call, rect.sheet, found.row, found.col, call->args[2].number);
}
