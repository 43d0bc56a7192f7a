// The built-in functions' handlers, private to the functions module: only the table
// (function_table.cpp) and the files that define handlers include this. Other modules reach
// a handler through function_find or function_table.
//
// Every handler reads its arguments from the FunctionCall in the order they are written,
// sets call->result and returns 0, or returns nonzero to fail the formula (error 5). None of
// them has side effects. A family of functions that differ only in one parameter is one
// template, which the table names with that parameter (unary<std::sqrt>).
#pragma once

#include "engine/formula.h"

// Operation codes of range_aggregate.
enum RangeOperation {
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

struct RangeExtra;

// Walks the existing cells of range (corners resolved against the formula cell of call,
// in any order) and stores the operation's result in call->result. 0, or nonzero when the
// range's sheet is missing, a corner resolves to row or column 0 or less, or the
// operation rejects its values (no numeric cell for an ordered operation, k, p or x out
// of range, a bad criterion, no memory). extra may be null for operations without one.
int range_aggregate(RangeOperation operation, const FunctionArg *range, FunctionCall *call,
                    const RangeExtra *extra);

// Functions of one number that apply F to it.
template <double (*F)(double)> int unary(FunctionCall *call) {
    call->result = F(call->args[0].number);
    return 0;
}

// Functions whose only argument is the range: the operation over all of it.
template <RangeOperation Operation> int whole_range(FunctionCall *call) {
    return range_aggregate(Operation, &call->args[0], call, nullptr);
}

// One field of the date and time of day number n; 0 for a value with no date.
enum DatePart { PART_SECOND, PART_MINUTE, PART_HOUR, PART_DAY, PART_MONTH, PART_YEAR };
int date_field(FunctionCall *call, DatePart part);
template <DatePart Part> int date_part(FunctionCall *call) {
    return date_field(call, Part);
}

// Statistics of the numeric cells of the only range, in walk order.
enum NumberStatistic {
    STAT_STDEV,   // sample standard deviation; fewer than two values fail
    STAT_STDEVP,  // population standard deviation; no value fails
    STAT_VAR,     // sample variance
    STAT_VARP,    // population variance
    STAT_PRODUCT, // 0 for no value
    STAT_SUMSQ,
    STAT_MODE,    // the first met among the most frequent; fails when none occurs twice
    STAT_GEOMEAN, // fails for no value or one not above 0
};
int numbers_statistic(FunctionCall *call, NumberStatistic statistic);
template <NumberStatistic Statistic> int over_numbers(FunctionCall *call) {
    return numbers_statistic(call, Statistic);
}

// Statistics of the pairs of numeric cells at the same places of two equally sized ranges,
// the first range giving y and the second x.
enum PairStatistic { PAIR_CORREL, PAIR_COVAR, PAIR_SLOPE, PAIR_INTERCEPT };
int pairs_statistic(FunctionCall *call, PairStatistic statistic);
template <PairStatistic Statistic> int over_pairs(FunctionCall *call) {
    return pairs_statistic(call, Statistic);
}

// n rounded to d decimal places: halves away from zero, away from zero or toward zero.
enum RoundMode { ROUND_NEAREST, ROUND_UP, ROUND_DOWN };
int round_digits(FunctionCall *call, RoundMode mode);
template <RoundMode Mode> int rounded(FunctionCall *call) {
    return round_digits(call, Mode);
}

// The date months after day number d: the same day of the month (the month's last day
// when it is shorter) or the month's last day, at 00:00:00.
enum DateStep { STEP_SAME_DAY, STEP_MONTH_END };
int months_step(FunctionCall *call, DateStep step);
template <DateStep Step> int step_months(FunctionCall *call) {
    return months_step(call, Step);
}

// Value of nper payments pmt at rate (the arguments of pv and fv) at the start of the first
// period or at the end of the last.
enum AnnuityTime { AT_START, AT_END };
int annuity_value(FunctionCall *call, AnnuityTime when);
template <AnnuityTime When> int annuity(FunctionCall *call) {
    return annuity_value(call, When);
}

// The current local date as a day number, with the time of day in whole seconds or at
// 00:00:00.
int local_day_number(FunctionCall *call, bool with_time);
template <bool WithTime> int clock_day(FunctionCall *call) {
    return local_day_number(call, WithTime);
}

// Handlers of their own, in functions.cpp.
int function_averageif(FunctionCall *call);
int function_countif(FunctionCall *call);
int function_date(FunctionCall *call);
int function_degrees(FunctionCall *call);
int function_frac(FunctionCall *call);
int function_hlookup(FunctionCall *call);
int function_if(FunctionCall *call);
int function_index(FunctionCall *call);
int function_int(FunctionCall *call);
int function_irr(FunctionCall *call);
int function_large(FunctionCall *call);
int function_match(FunctionCall *call);
int function_mod(FunctionCall *call);
int function_npv(FunctionCall *call);
int function_offset(FunctionCall *call);
int function_percentile(FunctionCall *call);
int function_percentrank(FunctionCall *call);
int function_pi(FunctionCall *call);
int function_radians(FunctionCall *call);
int function_rand(FunctionCall *call);
int function_rank(FunctionCall *call);
int function_rgb(FunctionCall *call);
int function_small(FunctionCall *call);
int function_strvlookup(FunctionCall *call);
int function_sumif(FunctionCall *call);
int function_sumproduct(FunctionCall *call);
int function_time(FunctionCall *call);
int function_vlookup(FunctionCall *call);
int function_weekday(FunctionCall *call);

// Handlers of their own, in number_functions.cpp.
int function_and(FunctionCall *call);
int function_even(FunctionCall *call);
int function_fact(FunctionCall *call);
int function_log(FunctionCall *call);
int function_log10(FunctionCall *call);
int function_mround(FunctionCall *call);
int function_networkdays(FunctionCall *call);
int function_not(FunctionCall *call);
int function_nper(FunctionCall *call);
int function_odd(FunctionCall *call);
int function_or(FunctionCall *call);
int function_pmt(FunctionCall *call);
int function_power(FunctionCall *call);
int function_quotient(FunctionCall *call);
int function_sign(FunctionCall *call);
