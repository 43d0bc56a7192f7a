// Day-number calendar: a date and time is a double whose whole part counts days since
// 1 January of year 0 of the proleptic Gregorian calendar (day 0, a Saturday) and whose
// fraction is the time of day. Negative values are not dates.
#pragma once

// 1 when year is a leap year (divisible by 400, or by 4 and not by 100), else 0.
int date_is_leap_year(int year);

// Day number of the given date and time into *value (which may be null to only validate).
// 0 on success, 1 when a part is out of range (year >= 0, seconds 0-59).
int date_to_day_number(int day, int month, int year, int hour, int minute, int second,
                       double *value);

// Splits a day number into its parts, the time rounded to the nearest second; any output
// may be null. 0 on success, 1 when value is negative or its day does not fit an int.
int date_from_day_number(double value, int *day, int *month, int *year, int *hour, int *minute,
                         int *second);

// Weekday of a day number: 0 Sunday ... 6 Saturday; -1 for a negative value.
int date_weekday(double value);

// Reads "d/m/y", "y-m-d" (first number >= 32), optional " H:M[:S]", or a time alone.
// 0 with the day number stored; -1 no leading number; 1 a part out of range; 2..10 the
// position where the text stopped making sense (see DATETIME_ERR_*).
int text_to_datetime(const char *text, double *value);

// Failure codes of text_to_datetime.
enum {
    DATETIME_ERR_NO_NUMBER = -1,
    DATETIME_ERR_RANGE = 1,
    DATETIME_ERR_SEPARATOR = 2,   // first number followed by none of "-", "/", ":"
    DATETIME_ERR_MONTH = 3,       // no month
    DATETIME_ERR_SEPARATOR_2 = 4, // second separator neither "/" nor "-"
    DATETIME_ERR_YEAR = 5,        // no year
    DATETIME_ERR_HOUR = 6,        // no hour after the date
    DATETIME_ERR_HOUR_COLON = 7,  // no ":" after the hour
    DATETIME_ERR_MINUTE = 8,      // no minute
    DATETIME_ERR_SECOND = 9,      // a second ":" without seconds
    DATETIME_ERR_TRAILING = 10,   // other characters after the value
};
