// The table of built-in functions: name, argument shape, handler and recalculation mark.
#include "engine/function_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/functions.h"

namespace {

// Sorted by name in byte order (function_find searches it by halves). A mark of 1 makes
// every formula calling the function a live formula, recalculated with its sheet.
const FunctionEntry TABLE[] = {
    {"abs", 2, function_abs, 0},
    {"acos", 2, function_acos, 0},
    {"asin", 2, function_asin, 0},
    {"atan", 2, function_atan, 0},
    {"average", 5, function_average, 1},
    {"ceil", 2, function_ceil, 0},
    {"cos", 2, function_cos, 0},
    {"cosh", 2, function_cosh, 0},
    {"count", 5, function_count, 1},
    {"counta", 5, function_counta, 1},
    {"countblank", 5, function_countblank, 1},
    {"countif", 9, function_countif, 1},
    {"date", 4, function_date, 0},
    {"day", 2, function_day, 0},
    {"degrees", 2, function_degrees, 0},
    {"exp", 2, function_exp, 0},
    {"floor", 2, function_floor, 0},
    {"frac", 2, function_frac, 0},
    {"hour", 2, function_hour, 0},
    {"if", 4, function_if, 0},
    {"int", 2, function_int, 0},
    {"large", 6, function_large, 1},
    {"ln", 2, function_ln, 0},
    {"max", 5, function_max, 1},
    {"median", 5, function_median, 1},
    {"min", 5, function_min, 1},
    {"minute", 2, function_minute, 0},
    {"mod", 3, function_mod, 0},
    {"month", 2, function_month, 0},
    {"now", 1, function_now, 1},
    {"offset", 8, function_offset, 1},
    {"percentile", 6, function_percentile, 1},
    {"percentrank", 6, function_percentrank, 1},
    {"pi", 1, function_pi, 0},
    {"radians", 2, function_radians, 0},
    {"rand", 1, function_rand, 1},
    {"rank", 7, function_rank, 1},
    {"rgb", 4, function_rgb, 0},
    {"second", 2, function_second, 0},
    {"sin", 2, function_sin, 0},
    {"sinh", 2, function_sinh, 0},
    {"small", 6, function_small, 1},
    {"sqrt", 2, function_sqrt, 0},
    {"strvlookup", 11, function_strvlookup, 1},
    {"sum", 5, function_sum, 1},
    {"sumif", 10, function_sumif, 1},
    {"tan", 2, function_tan, 0},
    {"tanh", 2, function_tanh, 0},
    {"time", 4, function_time, 0},
    {"today", 1, function_today, 1},
    {"vlookup", 7, function_vlookup, 1},
    {"weekday", 2, function_weekday, 0},
    {"year", 2, function_year, 0},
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
