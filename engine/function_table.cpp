// The table of built-in functions: name, argument shape, handler and recalculation mark.
#include "engine/function_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/functions.h"

namespace {

// Sorted by name in byte order (function_find searches it by halves). A mark of 1 makes
// every formula calling the function a live formula, recalculated with its sheet. The last
// three fields are the function's documentation: `tabrix-cli functions` prints them and
// the README's function table is that command's output.
const FunctionEntry TABLE[] = {
    {"abs", 2, function_abs, 0, "n", "absolute value of n", ""},
    {"acos", 2, function_acos, 0, "n", "arc cosine of n in radians", ""},
    {"and", 3, function_and, 0, "a, b", "1 when both a and b are not 0, else 0", ""},
    {"asin", 2, function_asin, 0, "n", "arc sine of n in radians", ""},
    {"atan", 2, function_atan, 0, "n", "arc tangent of n in radians", ""},
    {"average", 5, function_average, 1, "R",
     "sum of the numeric cells of R divided by their count (0 / 0, Err:9, for none)", ""},
    {"averageif", 9, function_averageif, 1, "R, S, n",
     "average of the numeric cells of R whose value satisfies the criterion S against n",
     "bad criterion; no cell satisfies it"},
    {"ceil", 2, function_ceil, 0, "n", "smallest integer not below n", ""},
    {"correl", 12, function_correl, 1, "R1, R2",
     "correlation coefficient of the pairs of numeric cells at the same places of R1 and R2",
     "sizes differ; no pair; a constant side"},
    {"cos", 2, function_cos, 0, "n", "cosine of n radians", ""},
    {"cosh", 2, function_cosh, 0, "n", "hyperbolic cosine of n", ""},
    {"count", 5, function_count, 1, "R", "number of numeric cells of R", ""},
    {"counta", 5, function_counta, 1, "R", "number of cells of R that hold anything", ""},
    {"countblank", 5, function_countblank, 1, "R", "number of cells of R that hold nothing", ""},
    {"countif", 9, function_countif, 1, "R, S, n",
     "number of numeric cells of R whose value satisfies the criterion S against n",
     "bad criterion"},
    {"covar", 12, function_covar, 1, "R1, R2",
     "population covariance of the pairs of numeric cells at the same places of R1 and R2",
     "sizes differ; no pair"},
    {"date", 4, function_date, 0, "year, month, day", "day number of the date at 00:00:00",
     "invalid date"},
    {"day", 2, function_day, 0, "n", "day of the month of day number n", ""},
    {"degrees", 2, function_degrees, 0, "n", "n radians in degrees", ""},
    {"edate", 3, function_edate, 0, "d, months",
     "day number of the same day months after d (the month's last day when shorter)",
     "d not a date; result before year 0"},
    {"eomonth", 3, function_eomonth, 0, "d, months",
     "day number of the last day of the month months after d",
     "d not a date; result before year 0"},
    {"even", 2, function_even, 0, "n", "n rounded away from zero to an even integer", ""},
    {"exp", 2, function_exp, 0, "n", "e to the power n", ""},
    {"fact", 2, function_fact, 0, "n", "factorial of n truncated", "n < 0 or n > 170"},
    {"floor", 2, function_floor, 0, "n", "largest integer not above n", ""},
    {"frac", 2, function_frac, 0, "n", "n minus its integer part", ""},
    {"fv", 4, function_fv, 0, "rate, nper, pmt",
     "future value of nper payments pmt at rate per period", "result out of range"},
    {"geomean", 5, function_geomean, 1, "R", "geometric mean of the numeric cells of R",
     "no numeric cell; a value not above 0"},
    {"hlookup", 7, function_hlookup, 1, "x, R, rows",
     "value in row rows of R below the last cell of R's first row (sorted ascending) not above x",
     "rows outside R; x below every value"},
    {"hour", 2, function_hour, 0, "n", "hour of day number n", ""},
    {"if", 4, function_if, 0, "c, a, b", "a when c is not 0, else b", ""},
    {"index", 13, function_index, 1, "R, row, col",
     "value of the cell at row and col of R (0 for the only row or column)",
     "row or col outside R"},
    {"int", 2, function_int, 0, "n", "n truncated toward zero to a 32-bit integer", ""},
    {"intercept", 12, function_intercept, 1, "R1, R2",
     "intercept of the least-squares line of the y values R1 over the x values R2",
     "sizes differ; no pair; constant x"},
    {"irr", 5, function_irr, 1, "R", "internal rate of return of the payments in R, one per period",
     "no sign change; no convergence in 50 steps"},
    {"large", 6, function_large, 1, "R, k", "k-th largest numeric value of R",
     "k < 1 or k > the count"},
    {"ln", 2, function_ln, 0, "n", "natural logarithm of n", ""},
    {"log", 3, function_log, 0, "n, base", "logarithm of n to base",
     "n or base not above 0; base 1"},
    {"log10", 2, function_log10, 0, "n", "logarithm of n to base 10", "n not above 0"},
    {"match", 7, function_match, 1, "x, R, type",
     "position of x in the one-row or one-column R: type 0 exact, 1 last not above x (ascending), "
     "-1 last not below x (descending)",
     "R not one row or column; no match"},
    {"max", 5, function_max, 1, "R", "largest numeric value of R (0 when none)", ""},
    {"median", 5, function_median, 1, "R", "middle numeric value of R", "no numeric cell"},
    {"min", 5, function_min, 1, "R", "smallest numeric value of R (0 when none)", ""},
    {"minute", 2, function_minute, 0, "n", "minute of day number n", ""},
    {"mod", 3, function_mod, 0, "a, b", "remainder of a / b with the sign of a", ""},
    {"mode", 5, function_mode, 1, "R",
     "most frequent numeric value of R (the first met among equals)", "no value occurs twice"},
    {"month", 2, function_month, 0, "n", "month of day number n", ""},
    {"mround", 3, function_mround, 0, "n, m", "multiple of m nearest to n",
     "n and m of opposite signs"},
    {"networkdays", 3, function_networkdays, 0, "d1, d2",
     "number of Monday-to-Friday days from d1 to d2, both counted (negative when d2 < d1)",
     "d1 or d2 not a date"},
    {"not", 2, function_not, 0, "a", "1 when a is 0, else 0", ""},
    {"now", 1, function_now, 1, "", "current local date and time as a day number", ""},
    {"nper", 4, function_nper, 0, "rate, pmt, pv",
     "number of periods for payments pmt to pay off pv at rate", "never paid off"},
    {"npv", 14, function_npv, 1, "rate, R",
     "net present value at rate of the payments in R, at the ends of periods 1, 2, ...", "rate -1"},
    {"odd", 2, function_odd, 0, "n", "n rounded away from zero to an odd integer", ""},
    {"offset", 8, function_offset, 1, "#C, rows, cols",
     "value of the cell rows below and cols right of #C", "outside the sheet"},
    {"or", 3, function_or, 0, "a, b", "1 when a or b is not 0, else 0", ""},
    {"percentile", 6, function_percentile, 1, "R, p",
     "interpolated p-quantile of the numeric values of R", "p < 0 or p > 1; no numeric cell"},
    {"percentrank", 6, function_percentrank, 1, "R, x",
     "rank of x among the numeric values of R as a fraction 0 to 1", "x outside the values"},
    {"pi", 1, function_pi, 0, "", "3.141592653589793", ""},
    {"pmt", 4, function_pmt, 0, "rate, nper, pv",
     "payment per period that pays off pv in nper periods at rate", "nper 0"},
    {"power", 3, function_power, 0, "n, p", "n to the power p",
     "0 to a power not above 0; negative n with a fractional p; result out of range"},
    {"product", 5, function_product, 1, "R", "product of the numeric cells of R (0 when none)", ""},
    {"pv", 4, function_pv, 0, "rate, nper, pmt",
     "present value of nper payments pmt at rate per period", "result out of range"},
    {"quotient", 3, function_quotient, 0, "a, b", "integer part of a / b", "b 0"},
    {"radians", 2, function_radians, 0, "n", "n degrees in radians", ""},
    {"rand", 1, function_rand, 1, "", "random number from 0 to 1", ""},
    {"rank", 7, function_rank, 1, "x, R, order",
     "position of x among the numeric values of R (order 1 ascending, 0 descending)",
     "order not 0 or 1; x not among them"},
    {"rgb", 4, function_rgb, 0, "r, g, b", "r * 65536 + g * 256 + b, each clamped to 0 to 255", ""},
    {"round", 3, function_round, 0, "n, d", "n rounded to d decimal places, halves away from zero",
     "d not a 32-bit integer"},
    {"rounddown", 3, function_rounddown, 0, "n, d", "n rounded toward zero to d decimal places",
     "d not a 32-bit integer"},
    {"roundup", 3, function_roundup, 0, "n, d", "n rounded away from zero to d decimal places",
     "d not a 32-bit integer"},
    {"second", 2, function_second, 0, "n", "second of day number n", ""},
    {"sign", 2, function_sign, 0, "n", "1, 0 or -1 by the sign of n", ""},
    {"sin", 2, function_sin, 0, "n", "sine of n radians", ""},
    {"sinh", 2, function_sinh, 0, "n", "hyperbolic sine of n", ""},
    {"slope", 12, function_slope, 1, "R1, R2",
     "slope of the least-squares line of the y values R1 over the x values R2",
     "sizes differ; no pair; constant x"},
    {"small", 6, function_small, 1, "R, k", "k-th smallest numeric value of R",
     "k < 1 or k > the count"},
    {"sqrt", 2, function_sqrt, 0, "n", "square root of n", ""},
    {"stdev", 5, function_stdev, 1, "R", "sample standard deviation of the numeric cells of R",
     "fewer than two numeric cells"},
    {"stdevp", 5, function_stdevp, 1, "R",
     "population standard deviation of the numeric cells of R", "no numeric cell"},
    {"strvlookup", 11, function_strvlookup, 1, "#C, R, cols",
     "value cols right of the first cell of R whose text equals #C's text",
     "#C holds no text; no match; column before 1"},
    {"sum", 5, function_sum, 1, "R", "sum of the numeric cells of R", ""},
    {"sumif", 10, function_sumif, 1, "R, S, n, #C",
     "sum of the cells from #C on that match the numeric cells of R satisfying S against n",
     "bad criterion"},
    {"sumproduct", 12, function_sumproduct, 1, "R1, R2",
     "sum of the products of the numeric cells at the same places of R1 and R2", "sizes differ"},
    {"sumsq", 5, function_sumsq, 1, "R", "sum of the squares of the numeric cells of R", ""},
    {"tan", 2, function_tan, 0, "n", "tangent of n radians", ""},
    {"tanh", 2, function_tanh, 0, "n", "hyperbolic tangent of n", ""},
    {"time", 4, function_time, 0, "hour, minute, second", "fraction of a day of the time",
     "invalid time"},
    {"today", 1, function_today, 1, "", "current local date at 00:00:00 as a day number", ""},
    {"trunc", 3, function_trunc, 0, "n, d", "n truncated toward zero to d decimal places",
     "d not a 32-bit integer"},
    {"var", 5, function_var, 1, "R", "sample variance of the numeric cells of R",
     "fewer than two numeric cells"},
    {"varp", 5, function_varp, 1, "R", "population variance of the numeric cells of R",
     "no numeric cell"},
    {"vlookup", 7, function_vlookup, 1, "x, R, cols",
     "value cols right of the first cell of R whose value equals x", "no match; column before 1"},
    {"weekday", 2, function_weekday, 0, "n", "1 (Sunday) to 7 (Saturday) of day number n", ""},
    {"year", 2, function_year, 0, "n", "year of day number n", ""},
};

} // namespace

// Lends out the static array itself, not a copy, so the pointer stays valid for the whole run and
// the caller must not free it or write through it. TABLE sits in an unnamed namespace, which
// leaves this function and function_find as the ways to reach it from other files. Rows that
// function_find returns lie in the same array, so subtracting this pointer from one of them gives
// the row's index.
const FunctionEntry *function_table(size_t *count) {
    // The count is optional: a caller that passes null gets just the pointer. std::size takes the
    // number from the array's type, so a row added to TABLE is counted without any other edit.
    if (count != nullptr) {
        *count = std::size(TABLE);
    }
    // Points at the first row, "abs". No terminating row follows "year", so a loop over the table
    // has to stop by the count; looking for a row with a null name would run past the end.
    return TABLE;
}

// Binary search over TABLE, about seven name comparisons for its fewer than 128 rows. The row
// found carries both the handler and the shape, and the two belong together: handlers read fixed
// positions of call->args without checking what is there. function_npv, for example, takes args[0]
// as a number and args[1] as a range, which is shape 14 on its row. A call must therefore have its
// arguments laid out by the row's shape before the handler runs. Letter case is not folded here,
// so the caller has to lower the name first.
const FunctionEntry *function_find(const char *lowercase_name) {
    // strcmp has no defined behaviour on a null pointer, so a null name must leave before the
    // search and counts as not found. An empty name is not stopped here: it sorts before "abs",
    // the search lands on that row, and the equality test at the end turns it into null.
    if (lowercase_name == nullptr) {
        return nullptr;
    }
    const FunctionEntry *first = std::begin(TABLE);
    // One past the "year" row. It serves as a bound and as the search's answer for "nothing at or
    // after this name", and must not be dereferenced.
    const FunctionEntry *last = std::end(TABLE);
    // lower_bound gives the first row whose name is not less than the one sought, whether or not
    // it is equal. It relies on the order of TABLE and does not check it: a row put in the wrong
    // place causes no error, but that name or others near it may no longer be found. If two rows
    // had the same name, the first would be returned and the second could not be reached through
    // this function.
    const FunctionEntry *it =
        std::lower_bound(first, last, lowercase_name, [](const FunctionEntry &e, const char *n) {
            // The row is on the left and the plain name on the right because that is how
            // lower_bound calls its comparison; this way no FunctionEntry has to be built for the
            // key. The order must be the one TABLE is sorted in, so a comparison that follows the
            // locale or ignores case would not do here. Under strcmp a prefix comes before its
            // extensions, which is why "count" stands ahead of "counta" and "log" ahead of
            // "log10".
            return std::strcmp(e.name, n) < 0;
        });
    // The bound is tested first because a name after "year", such as "zeta", leaves it at last,
    // where there is no name to read. The second test is needed because the search also stops on
    // near misses: "rounds" sorts after "rounddown" and before "roundup", so it lands on
    // "roundup", strcmp is not 0 and the result is null. "round" lands on its own row and that row
    // is returned. An upper-case "SUM" sorts before all the lower-case names, lands on "abs" and
    // gives null too.
    return (it != last && std::strcmp(it->name, lowercase_name) == 0) ? it : nullptr;
}
