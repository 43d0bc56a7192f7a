// Handlers of the built-in functions and the shared range walker.
#include "engine/function_handlers.h"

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

// The arguments some operations take besides the range.
struct RangeExtra {
    double number;             // k (large, small), p (percentile), x (percentrank, rank)
    double order;              // rank: 1 ascending, 0 descending
    const char *criterion;     // countif, sumif: text just after the opening double quote
    double against;            // countif, sumif: the number the criterion compares with
    const FunctionArg *target; // sumif: "#" cell naming the top-left of the summed area
};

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
    long long top;    // the range as written, before clamping
    long long left;
    long long height;
    long long width;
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
    *rect = Rect{arg->sheet,
                 top,
                 left,
                 bottom - top + 1,
                 right - left + 1,
                 empty,
                 positions,
                 std::min(r1, r2),
                 std::min(c1, c2),
                 std::abs(static_cast<long long>(r2) - r1) + 1,
                 std::abs(static_cast<long long>(c2) - c1) + 1};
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

int extra_number(FunctionCall *call, RangeOperation operation, double number) {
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
    const Cell *cell = c <= static_cast<double>(SHEET_MAX_COL)
                           ? sheet_get_cell(sheet, row, static_cast<int>(c))
                           : nullptr;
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

} // namespace

int range_aggregate(RangeOperation operation, const FunctionArg *range, FunctionCall *call,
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

int function_weekday(FunctionCall *call) {
    call->result = date_weekday(call->args[0].number) + 1;
    return 0;
}

int date_field(FunctionCall *call, DatePart part) {
    int f[6] = {0, 0, 0, 0, 0, 0};
    if (date_from_day_number(call->args[0].number, &f[PART_DAY], &f[PART_MONTH], &f[PART_YEAR],
                             &f[PART_HOUR], &f[PART_MINUTE], &f[PART_SECOND]) != 0) {
        call->result = 0;
        return 0;
    }
    call->result = f[part];
    return 0;
}

// 1 when the clock or its conversion fails.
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
    const Cell *cell =
        (r <= static_cast<double>(SHEET_MAX_ROW) && c <= static_cast<double>(SHEET_MAX_COL))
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
                         rect.row, rect.col, rect.rows, rect.cols, stop_at_first,
                         &found) != SHEET_SCAN_STOPPED) {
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
    CellTextBuffer buffer;
    const char *key_text = cell_text(key, &buffer);
    if (key_text == nullptr || resolve_range(call, &call->args[1], &rect) != 0 || rect.empty) {
        return 1;
    }
    Found found{};
    if (sheet_find_text(rect.sheet, key_text, FIND_CASE_SENSITIVE | FIND_WHOLE_CELL, rect.row,
                        rect.col, rect.rows, rect.cols, stop_at_first,
                        &found) != SHEET_SCAN_STOPPED) {
        return 1;
    }
    return lookup_beside(call, rect.sheet, found.row, found.col, call->args[2].number);
}

namespace {

// The numeric cells of a range in walk order, optionally only those whose value satisfies
// a criterion.
struct Numbers {
    std::vector<double> *values;
    Relation rel; // REL_NONE: every numeric cell
    double against;
};

int visit_number(Sheet *, Cell *cell, int, int, void *user) {
    Numbers *n = static_cast<Numbers *>(user);
    if (!is_numeric(cell)) {
        return 0;
    }
    if (n->rel == REL_NONE || criterion_holds(n->rel, cell->value, n->against)) {
        n->values->push_back(cell->value);
    }
    return 0;
}

// Fills values with the numeric cells of range arg; 0, or 1 when the range does not
// resolve or memory runs out.
int range_numbers(const FunctionCall *call, const FunctionArg *arg, std::vector<double> *values,
                  Relation rel = REL_NONE, double against = 0) {
    Rect rect{};
    if (resolve_range(call, arg, &rect) != 0) {
        return 1;
    }
    if (rect.empty) {
        return 0;
    }
    Numbers n{values, rel, against};
    try {
        return sheet_scan(rect.sheet, rect.row, rect.col, rect.rows, rect.cols, visit_number, &n) ==
                       SHEET_SCAN_DONE
                   ? 0
                   : 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

double mean_of(const std::vector<double> &v) {
    double sum = 0;
    for (double x : v) {
        sum += x;
    }
    return sum / static_cast<double>(v.size());
}

// Sum of squared deviations from the mean, with the second pass's correction for the
// rounding of the mean.
double squared_deviations(const std::vector<double> &v) {
    const double m = mean_of(v);
    double sq = 0;
    double dev = 0;
    for (double x : v) {
        sq += (x - m) * (x - m);
        dev += x - m;
    }
    return sq - dev * dev / static_cast<double>(v.size());
}

// Variance with the given number of values taken off the count: 1 for a sample, 0 for
// a population; fails unless more values than that exist.
template <int Less> int variance(const std::vector<double> &v, double *out) {
    if (v.size() <= static_cast<size_t>(Less)) {
        return 1;
    }
    *out = squared_deviations(v) / static_cast<double>(v.size() - Less);
    return 0;
}

template <int Less> int deviation(const std::vector<double> &v, double *out) {
    if (variance<Less>(v, out) != 0) {
        return 1;
    }
    *out = std::sqrt(*out);
    return 0;
}

// No numeric cell gives 0, as a sum over nothing would.
int product_of(const std::vector<double> &v, double *out) {
    double p = v.empty() ? 0.0 : 1.0;
    for (double x : v) {
        p *= x;
    }
    *out = p;
    return 0;
}

int sum_of_squares(const std::vector<double> &v, double *out) {
    double s = 0;
    for (double x : v) {
        s += x * x;
    }
    *out = s;
    return 0;
}

// The most frequent value; among equally frequent ones, the one met first. Fails when no
// value occurs twice.
int mode_of(const std::vector<double> &v, double *out) {
    std::vector<std::pair<double, size_t>> sorted;
    sorted.reserve(v.size());
    for (size_t i = 0; i < v.size(); i++) {
        sorted.emplace_back(v[i], i);
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        if (value_less(a.first, b.first)) {
            return true;
        }
        return !value_less(b.first, a.first) && a.second < b.second;
    });
    size_t best_count = 1;
    size_t best_first = 0;
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i + 1;
        while (j < sorted.size() && sorted[j].first == sorted[i].first) {
            j++;
        }
        const size_t count = j - i;
        if (count > best_count ||
            (count == best_count && count > 1 && sorted[i].second < sorted[best_first].second)) {
            best_count = count;
            best_first = i;
        }
        i = j;
    }
    if (best_count < 2) {
        return 1;
    }
    *out = sorted[best_first].first;
    return 0;
}

// Needs at least one value, all of them positive.
int geometric_mean(const std::vector<double> &v, double *out) {
    if (v.empty()) {
        return 1;
    }
    double logs = 0;
    for (double x : v) {
        if (!(x > 0)) {
            return 1;
        }
        logs += std::log(x);
    }
    *out = std::exp(logs / static_cast<double>(v.size()));
    return 0;
}

// Net present value at rate of values paid at the ends of periods 1, 2, ...
double present_value(const std::vector<double> &v, double rate, size_t first_period) {
    double total = 0;
    double factor = 1;
    for (size_t i = 0; i < first_period; i++) {
        factor /= 1 + rate;
    }
    for (double x : v) {
        total += x * factor;
        factor /= 1 + rate;
    }
    return total;
}

// The rate at which the values (the first at period 0) have a net present value of 0:
// Newton's method from 10 %, at most 50 steps. Fails without a sign change among the
// values, when a step leaves the rates above -100 %, or without convergence.
int internal_rate(const std::vector<double> &v, double *out) {
    const bool positive = std::any_of(v.begin(), v.end(), [](double x) { return x > 0; });
    const bool negative = std::any_of(v.begin(), v.end(), [](double x) { return x < 0; });
    if (!positive || !negative) {
        return 1;
    }
    double rate = 0.1;
    for (int step = 0; step < 50; step++) {
        double f = 0;
        double slope = 0;
        double factor = 1; // (1 + rate)^-i
        for (size_t i = 0; i < v.size(); i++) {
            f += v[i] * factor;
            slope -= static_cast<double>(i) * v[i] * factor / (1 + rate);
            factor /= 1 + rate;
        }
        if (!(slope != 0) || !std::isfinite(f)) {
            return 1;
        }
        const double next = rate - f / slope;
        if (!(next > -1) || !std::isfinite(next)) {
            return 1;
        }
        if (std::fabs(next - rate) <= 1e-14 * std::max(1.0, std::fabs(next))) {
            *out = next;
            return 0;
        }
        rate = next;
    }
    return 1;
}

// Two ranges of the same rows and columns, walked as pairs of cells at the same place.
struct Pairs {
    Rect second;
    long long row_shift; // second range's row minus the first's
    long long col_shift;
    std::vector<std::pair<double, double>> *values; // both cells numeric
};

int visit_pair(Sheet *, Cell *cell, int row, int col, void *user) {
    Pairs *p = static_cast<Pairs *>(user);
    if (!is_numeric(cell)) {
        return 0;
    }
    const long long r = row + p->row_shift;
    const long long c = col + p->col_shift;
    if (r > SHEET_MAX_ROW || c > SHEET_MAX_COL) {
        return 0;
    }
    const Cell *other = sheet_get_cell(p->second.sheet, static_cast<int>(r), static_cast<int>(c));
    if (other != nullptr && is_numeric(other)) {
        p->values->emplace_back(cell->value, other->value);
    }
    return 0;
}

// The pairs of numeric cells at the same place of the two ranges of call; 0, or 1 when a
// range does not resolve, their sizes differ or memory runs out.
int range_pairs(const FunctionCall *call, std::vector<std::pair<double, double>> *values) {
    Rect first{};
    Pairs p{};
    if (resolve_range(call, &call->args[0], &first) != 0 ||
        resolve_range(call, &call->args[1], &p.second) != 0 || first.height != p.second.height ||
        first.width != p.second.width) {
        return 1;
    }
    if (first.empty || p.second.empty) {
        return 0;
    }
    p.row_shift = p.second.top - first.top;
    p.col_shift = p.second.left - first.left;
    p.values = values;
    try {
        return sheet_scan(first.sheet, first.row, first.col, first.rows, first.cols, visit_pair,
                          &p) == SHEET_SCAN_DONE
                   ? 0
                   : 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

// Means and sums of deviation products of pairs (y, x).
struct PairSums {
    double n;
    double mean_y;
    double mean_x;
    double syy;
    double sxx;
    double sxy;
};

PairSums pair_sums(const std::vector<std::pair<double, double>> &v) {
    PairSums s{};
    s.n = static_cast<double>(v.size());
    for (const auto &[y, x] : v) {
        s.mean_y += y;
        s.mean_x += x;
    }
    s.mean_y /= s.n;
    s.mean_x /= s.n;
    for (const auto &[y, x] : v) {
        s.syy += (y - s.mean_y) * (y - s.mean_y);
        s.sxx += (x - s.mean_x) * (x - s.mean_x);
        s.sxy += (y - s.mean_y) * (x - s.mean_x);
    }
    return s;
}

// Value of the cell at (row, col) as a reference reads it: 0 for no cell, an empty cell,
// text or a failed formula.
double cell_value_at(Sheet *sheet, long long row, long long col) {
    if (row < 1 || col < 1 || row > SHEET_MAX_ROW || col > SHEET_MAX_COL) {
        return 0;
    }
    const Cell *cell = sheet_get_cell(sheet, static_cast<int>(row), static_cast<int>(col));
    return cell != nullptr && is_numeric(cell) ? cell->value : 0.0;
}

// Sorted-order search of match and hlookup over numeric cells in walk order: exact (0),
// the last value not above x while values do not exceed it (1), or the last value not
// below x while values are not below it (-1).
struct Search {
    double x;
    int type;
    long long top;
    long long left;
    long long found; // position counted from 0 along the row or column, or -1
};

int visit_search(Sheet *, Cell *cell, int row, int col, void *user) {
    Search *s = static_cast<Search *>(user);
    if (!is_numeric(cell)) {
        return 0;
    }
    const double v = cell->value;
    const long long position = (row - s->top) + (col - s->left);
    if (s->type == 0) {
        if (v == s->x) {
            s->found = position;
            return 1;
        }
        return 0;
    }
    if (s->type > 0 ? v > s->x : v < s->x) {
        return 1; // sorted values: nothing later fits
    }
    if (!std::isnan(v)) {
        s->found = position;
    }
    return 0;
}

// Searches the one-row or one-column part of rect given by its start and counts.
long long search_line(const Rect &rect, int row, int col, int rows, int cols, double x, int type) {
    Search s{x, type, rect.top, rect.left, -1};
    if (rect.empty || std::isnan(x)) {
        return -1;
    }
    sheet_scan(rect.sheet, row, col, rows, cols, visit_search, &s);
    return s.found;
}

} // namespace

int numbers_statistic(FunctionCall *call, NumberStatistic statistic) {
    std::vector<double> values;
    if (range_numbers(call, &call->args[0], &values) != 0) {
        return 1;
    }
    switch (statistic) {
    case STAT_STDEV:
        return deviation<1>(values, &call->result);
    case STAT_STDEVP:
        return deviation<0>(values, &call->result);
    case STAT_VAR:
        return variance<1>(values, &call->result);
    case STAT_VARP:
        return variance<0>(values, &call->result);
    case STAT_PRODUCT:
        return product_of(values, &call->result);
    case STAT_SUMSQ:
        return sum_of_squares(values, &call->result);
    case STAT_MODE:
        return mode_of(values, &call->result);
    case STAT_GEOMEAN:
        return geometric_mean(values, &call->result);
    }
    return 1;
}

int pairs_statistic(FunctionCall *call, PairStatistic op) {
    std::vector<std::pair<double, double>> v;
    if (range_pairs(call, &v) != 0 || v.empty()) {
        return 1;
    }
    const PairSums s = pair_sums(v);
    switch (op) {
    case PAIR_CORREL:
        if (!(s.sxx * s.syy > 0)) {
            return 1;
        }
        call->result = s.sxy / std::sqrt(s.sxx * s.syy);
        return 0;
    case PAIR_COVAR:
        call->result = s.sxy / s.n;
        return 0;
    case PAIR_SLOPE:
    case PAIR_INTERCEPT:
        if (!(s.sxx != 0)) {
            return 1;
        }
        call->result = op == PAIR_SLOPE ? s.sxy / s.sxx : s.mean_y - s.sxy / s.sxx * s.mean_x;
        return 0;
    }
    return 1;
}

int function_irr(FunctionCall *call) {
    std::vector<double> values;
    if (range_numbers(call, &call->args[0], &values) != 0) {
        return 1;
    }
    return internal_rate(values, &call->result);
}

int function_npv(FunctionCall *call) {
    const double rate = call->args[0].number;
    std::vector<double> values;
    if (!(rate != -1) || range_numbers(call, &call->args[1], &values) != 0) {
        return 1;
    }
    call->result = present_value(values, rate, 1);
    return std::isfinite(call->result) ? 0 : 1;
}

// The average of the numeric cells that satisfy the criterion; fails when none does.
int function_averageif(FunctionCall *call) {
    const Relation rel = parse_criterion(call->args[1].string);
    std::vector<double> values;
    if (rel == REL_NONE ||
        range_numbers(call, &call->args[0], &values, rel, call->args[2].number) != 0 ||
        values.empty()) {
        return 1;
    }
    call->result = mean_of(values);
    return 0;
}

int function_sumproduct(FunctionCall *call) {
    std::vector<std::pair<double, double>> v;
    if (range_pairs(call, &v) != 0) {
        return 1;
    }
    double total = 0;
    for (const auto &[a, b] : v) {
        total += a * b;
    }
    call->result = total;
    return 0;
}

// Row or column 0 stands for the whole row or column, allowed where the range has only one.
int function_index(FunctionCall *call) {
    Rect rect{};
    int row = 0;
    int col = 0;
    if (resolve_range(call, &call->args[0], &rect) != 0 || !to_int(call->args[1].number, &row) ||
        !to_int(call->args[2].number, &col)) {
        return 1;
    }
    if (row == 0 && rect.height == 1) {
        row = 1;
    }
    if (col == 0 && rect.width == 1) {
        col = 1;
    }
    if (row < 1 || col < 1 || row > rect.height || col > rect.width) {
        return 1;
    }
    call->result = cell_value_at(rect.sheet, rect.top + row - 1, rect.left + col - 1);
    return 0;
}

// Position of x in a one-row or one-column range; type 1 (any positive number) takes the
// values as sorted ascending, -1 (any negative) as sorted descending, 0 looks for x itself.
int function_match(FunctionCall *call) {
    Rect rect{};
    const double t = std::trunc(call->args[2].number);
    if (resolve_range(call, &call->args[1], &rect) != 0 || std::isnan(t) ||
        (rect.height != 1 && rect.width != 1)) {
        return 1;
    }
    const int type = t > 0 ? 1 : t < 0 ? -1 : 0;
    const long long found =
        search_line(rect, rect.row, rect.col, rect.rows, rect.cols, call->args[0].number, type);
    if (found < 0) {
        return 1;
    }
    call->result = static_cast<double>(found + 1);
    return 0;
}

// The value rows down the range's first row from the last cell of that row (taken as
// sorted ascending) not above x.
int function_hlookup(FunctionCall *call) {
    Rect rect{};
    int rows = 0;
    if (resolve_range(call, &call->args[1], &rect) != 0 || !to_int(call->args[2].number, &rows) ||
        rows < 1 || rows > rect.height || rect.top > SHEET_MAX_ROW) {
        return 1;
    }
    const long long found = search_line(rect, static_cast<int>(rect.top), rect.col, 1, rect.cols,
                                        call->args[0].number, 1);
    if (found < 0) {
        return 1;
    }
    call->result = cell_value_at(rect.sheet, rect.top + rows - 1, rect.left + found);
    return 0;
}
