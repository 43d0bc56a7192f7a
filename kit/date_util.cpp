#include "kit/date_util.h"

#include <cmath>

#include "kit/text_util.h"

namespace {

constexpr int DAYS_PER_CYCLE = 146097;  // 400 Gregorian years
constexpr int DAYS_PER_CENTURY = 36524; // a century that does not start with a leap year
constexpr int DAYS_PER_GROUP = 1461;    // four years, the last of them a leap year

// Constant table; February's length is chosen per call so that nothing is shared.
const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int month_length(int month, int year) {
    return month == 2 && date_is_leap_year(year) ? 29 : month_days[month - 1];
}

} // namespace

int date_is_leap_year(int year) {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0) ? 1 : 0;
}

int date_to_day_number(int day, int month, int year, int hour, int minute, int second,
                       double *value) {
    if (month < 1 || month > 12 || year < 0 || day < 1 || day > month_length(month, year) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return 1;
    }
    if (!value) {
        return 0;
    }
    // Whole days are exact in 64 bits; the time is added once so it is rounded only once.
    long long days = 365LL * year + 97LL * (year / 400);
    int rest = year % 400;
    if (rest) {
        days += 1 + (rest - 1) / 4 - (rest - 1) / 100;
    }
    for (int m = 1; m < month; m++) {
        days += month_length(m, year);
    }
    days += day - 1;
    *value = static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
    return 0;
}

int date_from_day_number(double value, int *day, int *month, int *year, int *hour, int *minute,
                         int *second) {
    // Written so that NaN fails too.
    if (!(value >= 0 && value < 2147483648.0)) {
        return 1;
    }
    int d = static_cast<int>(value);
    int s = static_cast<int>((value - d) * 86400 + 0.5);

    int y = 400 * (d / DAYS_PER_CYCLE);
    int g = d % DAYS_PER_CYCLE;
    // The first century of a cycle opens with a leap year; the later ones with a common year.
    int first_year_days = 366;
    if (g > DAYS_PER_CENTURY) {
        g -= DAYS_PER_CENTURY + 1;
        y += 100 * (1 + g / DAYS_PER_CENTURY);
        g %= DAYS_PER_CENTURY;
        first_year_days = 365;
    }
    if (g >= first_year_days) {
        g -= first_year_days;
        int in_group = g % DAYS_PER_GROUP;
        int years = in_group / 365;
        if (years == 4) {
            years = 3; // day 1460 is the last day of the group's leap year
        }
        y += 1 + 4 * (g / DAYS_PER_GROUP) + years;
        g = in_group - 365 * years;
    }
    int m = 1;
    while (g >= month_length(m, y)) {
        g -= month_length(m, y);
        m++;
    }

    if (day) {
        *day = g + 1;
    }
    if (month) {
        *month = m;
    }
    if (year) {
        *year = y;
    }
    if (hour) {
        *hour = s / 3600 % 24;
    }
    if (minute) {
        *minute = s / 60 % 60;
    }
    if (second) {
        *second = s % 60;
    }
    return 0;
}

int date_weekday(double value) {
    if (!(value >= 0) || std::isinf(value)) {
        return -1; // NaN and infinity have no day either
    }
    // Reduce first so that huge values keep their exact remainder.
    return (static_cast<int>(std::fmod(std::trunc(value), 7.0)) + 6) % 7;
}

namespace {

// Reads ":" M [":" S] after an hour; 0 or the failure code.
int read_minutes_seconds(char *p, int *minute, int *second, char **end) {
    if (text_to_int(p, minute, &p, 0)) {
        return DATETIME_ERR_MINUTE;
    }
    if (*p == ':' && text_to_int(p + 1, second, &p, 0)) {
        return DATETIME_ERR_SECOND;
    }
    *end = p;
    return 0;
}

} // namespace

int text_to_datetime(const char *text, double *value) {
    int first = 0;
    char *p = nullptr;
    if (text_to_int(text, &first, &p, 0)) {
        return DATETIME_ERR_NO_NUMBER;
    }
    int day = 1, month = 1, year = 0, hour = 0, minute = 0, second = 0;
    if (*p == ':') {
        hour = first;
        int code = read_minutes_seconds(p + 1, &minute, &second, &p);
        if (code) {
            return code;
        }
    } else if (*p == '/' || *p == '-') {
        if (text_to_int(p + 1, &month, &p, 0)) {
            return DATETIME_ERR_MONTH;
        }
        if (*p != '/' && *p != '-') {
            return DATETIME_ERR_SEPARATOR_2;
        }
        int third = 0;
        if (text_to_int(p + 1, &third, &p, 0)) {
            return DATETIME_ERR_YEAR;
        }
        // No month has 32 days, so a first number from 32 up can only be a year.
        day = first >= 32 ? third : first;
        year = first >= 32 ? first : third;
        if (text_is_blank(p)) {
            if (text_to_int(p, &hour, &p, 0)) {
                return DATETIME_ERR_HOUR;
            }
            if (*p != ':') {
                return DATETIME_ERR_HOUR_COLON;
            }
            int code = read_minutes_seconds(p + 1, &minute, &second, &p);
            if (code) {
                return code;
            }
        }
    } else {
        return DATETIME_ERR_SEPARATOR;
    }
    if (text_is_blank(p)) {
        return DATETIME_ERR_TRAILING;
    }
    return date_to_day_number(day, month, year, hour, minute, second, value) ? DATETIME_ERR_RANGE
                                                                             : 0;
}
