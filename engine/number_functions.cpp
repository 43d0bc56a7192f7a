// Handlers of the built-in functions of numbers alone: rounding, arithmetic, logic,
// calendar steps and loans.
#include "engine/function_handlers.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "kit/date_util.h"

namespace {

// Truncates toward zero into *out; false for a not-a-number or a value beyond int.
bool whole(double value, int *out) {
    const double t = std::trunc(value);
    if (!(t >= INT_MIN && t <= INT_MAX)) {
        return false;
    }
    *out = static_cast<int>(t);
    return true;
}

// y kept to 15 significant digits, the precision a typed decimal carries, so that a
// value such as 0.285 * 100 (28.499999999999996 in binary) rounds as the decimal it
// stands for.
double decimal_snap(double y) {
    const double a = std::fabs(y);
    if (a == 0 || !std::isfinite(a) || a >= 4503599627370496.0) { // 2^52: no fraction left
        return y;
    }
    const double scale = std::pow(10.0, 14 - std::floor(std::log10(a)));
    const double snapped = std::round(y * scale) / scale;
    return std::isfinite(snapped) ? snapped : y;
}

// Rounds a decimal-snapped whole-number candidate: half away from zero, away from zero
// or toward zero.
double round_whole(double y, RoundMode mode) {
    y = decimal_snap(y);
    switch (mode) {
    case ROUND_NEAREST:
        return std::round(y);
    case ROUND_UP:
        return y < 0 ? std::floor(y) : std::ceil(y);
    case ROUND_DOWN:
        break;
    }
    return std::trunc(y);
}

// The nearest integer away from zero with the parity wanted (0 even, 1 odd).
double next_parity(double n, int parity) {
    const double a = std::ceil(std::fabs(n));
    const double p = std::fmod(a, 2) == parity ? a : a + 1;
    if (n < 0) {
        return -p;
    }
    return p;
}

// (1 + rate)^periods and that minus 1, accurate for small rates.
struct Growth {
    double q;
    double q_minus_1;
};

Growth growth(double rate, double periods) {
    Growth g{std::pow(1 + rate, periods), 0};
    g.q_minus_1 = rate > -1 ? std::expm1(periods * std::log1p(rate)) : g.q - 1;
    return g;
}

int finite_result(FunctionCall *call, double value) {
    call->result = value + 0.0;
    return std::isfinite(value) ? 0 : 1;
}

// Monday-to-Friday days among days 0 ... d - 1. Day 0 was a Saturday, so every week from
// day 0 on runs Saturday to Friday and its first r days hold r - 2 working days.
long long working_days_before(long long d) {
    return d / 7 * 5 + std::max(0LL, d % 7 - 2);
}

} // namespace

// d is truncated; a negative d rounds left of the point.
int round_digits(FunctionCall *call, RoundMode mode) {
    const double n = call->args[0].number;
    int digits = 0;
    if (!whole(call->args[1].number, &digits)) {
        return 1;
    }
    if (n == 0 || !std::isfinite(n)) {
        call->result = n;
        return 0;
    }
    const double scale = std::pow(10.0, std::abs(static_cast<double>(digits)));
    double r = 0;
    if (digits >= 0) {
        if (std::fabs(n) * scale >= 4503599627370496.0) { // no digit left to round there
            r = n;
        } else {
            r = round_whole(n * scale, mode) / scale;
        }
    } else {
        r = std::isfinite(scale) ? round_whole(n / scale, mode) * scale : 0.0;
    }
    call->result = r + 0.0; // no negative zero
    return 0;
}

int months_step(FunctionCall *call, DateStep step) {
    int day = 0;
    int month = 0;
    int year = 0;
    int months = 0;
    if (date_from_day_number(call->args[0].number, &day, &month, &year, nullptr, nullptr,
                             nullptr) != 0 ||
        !whole(call->args[1].number, &months)) {
        return 1;
    }
    const long long index = static_cast<long long>(year) * 12 + (month - 1) + months;
    if (index < 0 || index / 12 > INT_MAX) {
        return 1;
    }
    const int new_year = static_cast<int>(index / 12);
    const int new_month = static_cast<int>(index % 12) + 1;
    static const int LENGTHS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int last = LENGTHS[new_month - 1] + (new_month == 2 && date_is_leap_year(new_year));
    const int new_day = step == STEP_MONTH_END ? last : std::min(day, last);
    double value = 0;
    if (date_to_day_number(new_day, new_month, new_year, 0, 0, 0, &value) != 0 || value > INT_MAX) {
        return 1;
    }
    call->result = value;
    return 0;
}

int annuity_value(FunctionCall *call, AnnuityTime when) {
    const double rate = call->args[0].number;
    const double periods = call->args[1].number;
    const double pmt = call->args[2].number;
    if (rate == 0) {
        return finite_result(call, -pmt * periods);
    }
    const Growth g = growth(rate, periods);
    const double at_end = -pmt * g.q_minus_1 / rate;
    return finite_result(call, when == AT_END ? at_end : at_end / g.q);
}

// The multiple of m nearest to n (halves away from zero); fails when n and m have
// opposite signs.
int function_mround(FunctionCall *call) {
    const double n = call->args[0].number;
    const double m = call->args[1].number;
    if (m == 0 || n == 0) {
        call->result = 0;
        return 0;
    }
    if ((n < 0) != (m < 0)) {
        return 1;
    }
    return finite_result(call, round_whole(n / m, ROUND_NEAREST) * m);
}

int function_sign(FunctionCall *call) {
    const double n = call->args[0].number;
    call->result = n > 0 ? 1.0 : n < 0 ? -1.0 : n + 0.0;
    return 0;
}

// Fails for 0 to a power not above 0, a negative base with a fractional power, and
// results beyond the range of numbers.
int function_power(FunctionCall *call) {
    const double a = call->args[0].number;
    const double b = call->args[1].number;
    if ((a == 0 && b <= 0) || (a < 0 && b != std::trunc(b))) {
        return 1;
    }
    return finite_result(call, std::pow(a, b));
}

int function_log(FunctionCall *call) {
    const double n = call->args[0].number;
    const double base = call->args[1].number;
    if (!(n > 0) || !(base > 0) || base == 1) {
        return 1;
    }
    return finite_result(call, std::log(n) / std::log(base));
}

int function_log10(FunctionCall *call) {
    const double n = call->args[0].number;
    if (!(n > 0)) {
        return 1;
    }
    return finite_result(call, std::log10(n));
}

int function_quotient(FunctionCall *call) {
    const double b = call->args[1].number;
    if (b == 0) {
        return 1;
    }
    return finite_result(call, std::trunc(call->args[0].number / b));
}

// n truncated; fails below 0 and above 170, whose factorial exceeds the range of numbers.
int function_fact(FunctionCall *call) {
    const double n = std::trunc(call->args[0].number);
    if (!(n >= 0 && n <= 170)) {
        return 1;
    }
    double f = 1;
    for (int i = 2; i <= static_cast<int>(n); i++) {
        f *= i;
    }
    call->result = f;
    return 0;
}

int function_even(FunctionCall *call) {
    return finite_result(call, next_parity(call->args[0].number, 0));
}
int function_odd(FunctionCall *call) {
    return finite_result(call, next_parity(call->args[0].number, 1));
}

// Truth as in if: anything but 0 (a not-a-number included) is true.
int function_and(FunctionCall *call) {
    call->result = call->args[0].number != 0 && call->args[1].number != 0 ? 1.0 : 0.0;
    return 0;
}
int function_or(FunctionCall *call) {
    call->result = call->args[0].number != 0 || call->args[1].number != 0 ? 1.0 : 0.0;
    return 0;
}
int function_not(FunctionCall *call) {
    call->result = call->args[0].number != 0 ? 0.0 : 1.0;
    return 0;
}

// Working days from d1 to d2, both counted; negative when d2 comes first.
int function_networkdays(FunctionCall *call) {
    const double a = std::trunc(call->args[0].number);
    const double b = std::trunc(call->args[1].number);
    if (!(a >= 0 && a <= INT_MAX) || !(b >= 0 && b <= INT_MAX)) {
        return 1;
    }
    const long long lo = static_cast<long long>(std::min(a, b));
    const long long hi = static_cast<long long>(std::max(a, b));
    const long long days = working_days_before(hi + 1) - working_days_before(lo);
    call->result = static_cast<double>(a <= b ? days : -days);
    return 0;
}

// Loans with a future value of 0 and payments at the ends of periods. Signs follow the
// flow of money: what is received is positive, what is paid negative.
int function_pmt(FunctionCall *call) {
    const double rate = call->args[0].number;
    const double periods = call->args[1].number;
    const double pv = call->args[2].number;
    if (periods == 0) {
        return 1;
    }
    if (rate == 0) {
        return finite_result(call, -pv / periods);
    }
    const Growth g = growth(rate, periods);
    return finite_result(call, -pv * rate * g.q / g.q_minus_1);
}

// Periods until payments pmt pay off pv; fails when they never do.
int function_nper(FunctionCall *call) {
    const double rate = call->args[0].number;
    const double pmt = call->args[1].number;
    const double pv = call->args[2].number;
    if (rate == 0) {
        if (pmt == 0) {
            return 1;
        }
        return finite_result(call, -pv / pmt);
    }
    const double ratio = pmt / (pmt + pv * rate);
    if (!(rate > -1) || !(ratio > 0)) {
        return 1;
    }
    return finite_result(call, std::log(ratio) / std::log1p(rate));
}
