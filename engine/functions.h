// The built-in functions' handlers and the range walker behind the statistical ones.
// Every handler reads its arguments from the FunctionCall in the order they are written,
// sets call->result and returns 0, or returns nonzero to fail the formula (error 5).
// None of them has side effects.
#ifndef TABRIX_ENGINE_FUNCTIONS_H
#define TABRIX_ENGINE_FUNCTIONS_H

#include "engine/formula.h"

// Operation codes of range_aggregate.
enum {
    RANGE_AVERAGE = 0,
    RANGE_COUNT = 1,
    RANGE_COUNTA = 2,
    RANGE_COUNTBLANK = 3,
    RANGE_COUNTIF = 4,
    RANGE_LARGE = 5,
    RANGE_MAX = 6,
    RANGE_MEDIAN = 7,
    RANGE_MIN = 8,
    RANGE_PERCENTILE = 9,
    RANGE_PERCENTRANK = 10,
    RANGE_RANK = 11,
    RANGE_SMALL = 12,
    RANGE_SUM = 13,
    RANGE_SUMIF = 14,
};

// The arguments some operations take besides the range.
struct RangeExtra {
    double number;             // k (large, small), p (percentile), x (percentrank, rank)
    double order;              // rank: 1 ascending, 0 descending
    const char *criterion;     // countif, sumif: text just after the opening double quote
    double against;            // countif, sumif: the number the criterion compares with
    const FunctionArg *target; // sumif: "#" cell naming the top-left of the summed area
};

// Walks the existing cells of range (corners resolved against the formula cell of call,
// in any order) and stores the operation's result in call->result. 0, or nonzero when the
// range's sheet is missing, a corner resolves to row or column 0 or less, or the
// operation rejects its values (no numeric cell for an ordered operation, k, p or x out
// of range, a bad criterion, no memory). extra may be null for operations without one.
int range_aggregate(int operation, const FunctionArg *range, FunctionCall *call,
                    const RangeExtra *extra);

// Handlers, one per built-in function (see function_table.cpp for names and shapes).
int function_abs(FunctionCall *call);
int function_acos(FunctionCall *call);
int function_asin(FunctionCall *call);
int function_atan(FunctionCall *call);
int function_average(FunctionCall *call);
int function_ceil(FunctionCall *call);
int function_cos(FunctionCall *call);
int function_cosh(FunctionCall *call);
int function_count(FunctionCall *call);
int function_counta(FunctionCall *call);
int function_countblank(FunctionCall *call);
int function_countif(FunctionCall *call);
int function_date(FunctionCall *call);
int function_day(FunctionCall *call);
int function_degrees(FunctionCall *call);
int function_exp(FunctionCall *call);
int function_floor(FunctionCall *call);
int function_frac(FunctionCall *call);
int function_hour(FunctionCall *call);
int function_if(FunctionCall *call);
int function_int(FunctionCall *call);
int function_large(FunctionCall *call);
int function_ln(FunctionCall *call);
int function_max(FunctionCall *call);
int function_median(FunctionCall *call);
int function_min(FunctionCall *call);
int function_minute(FunctionCall *call);
int function_mod(FunctionCall *call);
int function_month(FunctionCall *call);
int function_now(FunctionCall *call);
int function_offset(FunctionCall *call);
int function_percentile(FunctionCall *call);
int function_percentrank(FunctionCall *call);
int function_pi(FunctionCall *call);
int function_radians(FunctionCall *call);
int function_rand(FunctionCall *call);
int function_rank(FunctionCall *call);
int function_rgb(FunctionCall *call);
int function_second(FunctionCall *call);
int function_sin(FunctionCall *call);
int function_sinh(FunctionCall *call);
int function_small(FunctionCall *call);
int function_sqrt(FunctionCall *call);
int function_strvlookup(FunctionCall *call);
int function_sum(FunctionCall *call);
int function_sumif(FunctionCall *call);
int function_tan(FunctionCall *call);
int function_tanh(FunctionCall *call);
int function_time(FunctionCall *call);
int function_today(FunctionCall *call);
int function_vlookup(FunctionCall *call);
int function_weekday(FunctionCall *call);
int function_year(FunctionCall *call);

// Rounding and arithmetic, statistics, two-range statistics, lookups, logic, dates and
// loans; the handlers of numbers alone are in number_functions.cpp.
int function_and(FunctionCall *call);
int function_averageif(FunctionCall *call);
int function_correl(FunctionCall *call);
int function_covar(FunctionCall *call);
int function_edate(FunctionCall *call);
int function_eomonth(FunctionCall *call);
int function_even(FunctionCall *call);
int function_fact(FunctionCall *call);
int function_fv(FunctionCall *call);
int function_geomean(FunctionCall *call);
int function_hlookup(FunctionCall *call);
int function_index(FunctionCall *call);
int function_intercept(FunctionCall *call);
int function_irr(FunctionCall *call);
int function_log(FunctionCall *call);
int function_log10(FunctionCall *call);
int function_match(FunctionCall *call);
int function_mode(FunctionCall *call);
int function_mround(FunctionCall *call);
int function_networkdays(FunctionCall *call);
int function_not(FunctionCall *call);
int function_npv(FunctionCall *call);
int function_nper(FunctionCall *call);
int function_odd(FunctionCall *call);
int function_or(FunctionCall *call);
int function_pmt(FunctionCall *call);
int function_power(FunctionCall *call);
int function_product(FunctionCall *call);
int function_pv(FunctionCall *call);
int function_quotient(FunctionCall *call);
int function_round(FunctionCall *call);
int function_rounddown(FunctionCall *call);
int function_roundup(FunctionCall *call);
int function_sign(FunctionCall *call);
int function_slope(FunctionCall *call);
int function_stdev(FunctionCall *call);
int function_stdevp(FunctionCall *call);
int function_sumproduct(FunctionCall *call);
int function_sumsq(FunctionCall *call);
int function_trunc(FunctionCall *call);
int function_var(FunctionCall *call);
int function_varp(FunctionCall *call);

#endif
