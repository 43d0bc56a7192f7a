/*
 * Checks the conversion between calendar dates and day numbers, and the parsing of date and time
 * text, against rules worked out here separately. Day number 0 is 1 January of year 0, and the
 * fraction holds the time of day. The first test walks 1200 years through both directions of the
 * conversion and compares them with the helper formulas. The text tests then use
 * date_to_day_number as their reference, so look at calendar failures first. Where a failing call
 * is given outputs, they start at a marker such as -1 or -7 and must still hold it afterwards.
 */
#include "kit/date_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, by the closed form that counts
// March-based eras (independent of the implementation's January-based walk).
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last.
    y -= m <= 2;
    // Integer division truncates toward zero, so negative years are shifted by 399 to round down:
    // -1 gives -400 / 400 = -1. The walk below needs this, because January of year 0 arrives here
    // as year -1.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Month lengths from March on follow a pattern of 153 days per five months. January is month
    // 10 counted from March, so (153 * 10 + 2) / 5 = 306 days precede it.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the distance from 1 March of year 0 to 1 January 1970. For the latter, era is 4
    // and doe is 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// 1970-01-01 was a Thursday.
int weekday_from_days(long long z) {
    // Sunday is 0. A remainder in C++ takes the sign of the dividend, so days before -4 need the
    // second form to stay within 0 to 6: -5 gives 0 + 6, Saturday, and -11 gives -6 + 6, Sunday.
    return static_cast<int>(z >= -4 ? (z + 4) % 7 : (z + 5) % 7 + 6);
}

unsigned oracle_month_length(long long y, unsigned m) {
    if (m != 2) {
        // Odd months are long up to July and even ones from August, so the parity flips after 7:
        // August gives (8 + 1) & 1 = 1, hence 31, and September (9 + 1) & 1 = 0, hence 30.
        return 30 + ((m + (m > 7)) & 1);
    }
    return (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 29 : 28;
}

TEST(DateCalendar, EveryDayOfThreeCyclesAgreesWithClosedForm) {
    // Moves the origin from 1970 to 1 January of year 0, where day numbers start.
    const long long epoch = days_from_civil(0, 1, 1);
    long long count = 0;
    for (int y = 0; y < 1200; y++) {
        ASSERT_EQ(date_is_leap_year(y), oracle_month_length(y, 2) == 29 ? 1 : 0) << y;
        for (unsigned m = 1; m <= 12; m++) {
            for (unsigned d = 1; d <= oracle_month_length(y, m); d++, count++) {
                const long long expected = days_from_civil(y, m, d) - epoch;
                // The running count checks the closed form itself: a skipped or repeated day stops
                // the test here, before the conversions are compared with it.
                ASSERT_EQ(expected, count);
                double value = -1;
                ASSERT_EQ(date_to_day_number(static_cast<int>(d), static_cast<int>(m), y, 0, 0, 0,
                                             &value),
                          0);
                ASSERT_EQ(value, static_cast<double>(expected)) << d << "/" << m << "/" << y;
                int day = 0, month = 0, year = 0;
                ASSERT_EQ(
                    date_from_day_number(value, &day, &month, &year, nullptr, nullptr, nullptr), 0);
                ASSERT_EQ(day, static_cast<int>(d)) << value;
                ASSERT_EQ(month, static_cast<int>(m)) << value;
                ASSERT_EQ(year, y) << value;
                ASSERT_EQ(date_weekday(value), weekday_from_days(days_from_civil(y, m, d)))
                    << value;
            }
        }
    }
    EXPECT_EQ(count, 3 * 146097);
}

TEST(DateCalendar, WorkedValues) {
    double value = -1;
    ASSERT_EQ(date_to_day_number(1, 1, 0, 0, 0, 0, &value), 0);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(date_to_day_number(1, 1, 1, 0, 0, 0, &value), 0);
    EXPECT_EQ(value, 366);
    EXPECT_EQ(date_weekday(0), 6);
    EXPECT_EQ(date_weekday(366), 1);
    EXPECT_EQ(date_weekday(366.99), 1);
    EXPECT_EQ(date_weekday(-0.5), -1);
    EXPECT_EQ(date_weekday(std::numeric_limits<double>::quiet_NaN()), -1);
    EXPECT_EQ(date_weekday(std::numeric_limits<double>::infinity()), -1);
    // 7e20 is beyond the range of a 64-bit integer, hence fmod. It is an exact multiple of 7 as a
    // double, so the result is (0 + 6) % 7 = 6, the weekday of day 0.
    EXPECT_EQ(date_weekday(7e20), (static_cast<int>(std::fmod(7e20, 7)) + 6) % 7);
    EXPECT_EQ(date_is_leap_year(1900), 0);
    EXPECT_EQ(date_is_leap_year(2000), 1);
    EXPECT_EQ(date_is_leap_year(2024), 1);
    EXPECT_EQ(date_is_leap_year(2023), 0);
}

TEST(DateCalendar, ToDayNumberRejectsOutOfRangeParts) {
    struct Case {
        int day, month, year, hour, minute, second, result;
    };
    // Several rows straddle a limit: 29 February fails in 1900 and passes in 2000, second 60 fails
    // and 59 passes. The last row requires the largest int to be accepted as a year.
    const Case cases[] = {
        {29, 2, 1900, 0, 0, 0, 1},        {29, 2, 2000, 0, 0, 0, 0}, {28, 2, 1900, 0, 0, 0, 0},
        {31, 4, 2004, 0, 0, 0, 1},        {30, 4, 2004, 0, 0, 0, 0}, {0, 1, 2004, 0, 0, 0, 1},
        {1, 0, 2004, 0, 0, 0, 1},         {1, 13, 2004, 0, 0, 0, 1}, {1, 1, -1, 0, 0, 0, 1},
        {1, 1, 0, 24, 0, 0, 1},           {1, 1, 0, -1, 0, 0, 1},    {1, 1, 0, 0, 60, 0, 1},
        {1, 1, 0, 0, 0, 60, 1},           {1, 1, 0, 0, 0, -1, 1},    {31, 12, 2004, 23, 59, 59, 0},
        {31, 12, 2147483647, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.day << "/" << c.month << "/" << c.year << " " << c.hour
                                        << ":" << c.minute << ":" << c.second);
        double value = -7;
        EXPECT_EQ(date_to_day_number(c.day, c.month, c.year, c.hour, c.minute, c.second, &value),
                  c.result);
        if (c.result) {
            EXPECT_EQ(value, -7);
        }
        // A null output still gets the full range check and the same return code.
        EXPECT_EQ(date_to_day_number(c.day, c.month, c.year, c.hour, c.minute, c.second, nullptr),
                  c.result);
    }
}

TEST(DateCalendar, TimeOfDayRoundsToTheNearestSecond) {
    double value = 0;
    ASSERT_EQ(date_to_day_number(25, 12, 2004, 13, 45, 30, &value), 0);
    // Doubles near 732000 are about 1.2e-10 apart, so the fraction is not exact. The tolerance of
    // 1e-9 day is below 0.1 millisecond.
    EXPECT_NEAR(value - std::floor(value), (13 * 3600 + 45 * 60 + 30) / 86400.0, 1e-9);
    int day, month, year, hour, minute, second;
    ASSERT_EQ(date_from_day_number(value, &day, &month, &year, &hour, &minute, &second), 0);
    EXPECT_EQ(testing::PrintToString(std::vector<int>{day, month, year, hour, minute, second}),
              testing::PrintToString(std::vector<int>{25, 12, 2004, 13, 45, 30}));
    // Every second of one day survives the round trip.
    for (int s = 0; s < 86400; s++) {
        ASSERT_EQ(date_to_day_number(1, 3, 2000, s / 3600, s / 60 % 60, s % 60, &value), 0);
        ASSERT_EQ(date_from_day_number(value, &day, nullptr, nullptr, &hour, &minute, &second), 0);
        ASSERT_EQ(day, 1);
        ASSERT_EQ(hour * 3600 + minute * 60 + second, s);
    }
    // Just below midnight rounds to 00:00:00 of the same day.
    ASSERT_EQ(
        date_from_day_number(10 + (86399.7 / 86400), &day, &month, &year, &hour, &minute, &second),
        0);
    // Day number 10 is 11 January. 86399.7 rounds to 86400 seconds, which shows as time 0 without
    // carrying into the 12th.
    EXPECT_EQ(day, 11);
    EXPECT_EQ(hour + minute + second, 0);
}

TEST(DateCalendar, FromDayNumberLimits) {
    int day = -1, year = -1;
    EXPECT_EQ(date_from_day_number(-0.001, &day, nullptr, &year, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(date_from_day_number(2147483648.0, &day, nullptr, &year, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(date_from_day_number(1e300, &day, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // NaN compares false with every number, so a test for "too small or too large" alone would let
    // it through.
    EXPECT_EQ(date_from_day_number(std::numeric_limits<double>::quiet_NaN(), &day, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(date_from_day_number(std::numeric_limits<double>::infinity(), &day, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(day, -1);
    EXPECT_EQ(year, -1);
    int month = 0;
    ASSERT_EQ(date_from_day_number(2147483647.0, &day, &month, &year, nullptr, nullptr, nullptr),
              0);
    double back = 0;
    ASSERT_EQ(date_to_day_number(day, month, year, 0, 0, 0, &back), 0);
    EXPECT_EQ(back, 2147483647.0);
    EXPECT_EQ(date_from_day_number(5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(TextToDatetime, AcceptedForms) {
    struct Case {
        const char *text;
        int day, month, year, hour, minute, second;
    };
    // Slash and dash may be mixed. A first number above 31 is read as the year, so 32/1/2 is 2
    // January 32 while 31/1/0 is 31 January of year 0. Short years stay as written: 23 is the year
    // 23.
    const Case cases[] = {
        {"25/12/2004", 25, 12, 2004, 0, 0, 0},
        {"2004-12-25", 25, 12, 2004, 0, 0, 0},
        {"2004/12-25", 25, 12, 2004, 0, 0, 0},
        {"  25-12/2004  ", 25, 12, 2004, 0, 0, 0},
        {"1/2/23", 1, 2, 23, 0, 0, 0},
        {"31/1/0", 31, 1, 0, 0, 0, 0},
        {"32/1/2", 2, 1, 32, 0, 0, 0},
        {"25/12/2004 13:45", 25, 12, 2004, 13, 45, 0},
        {"25/12/2004\t13:45:07 ", 25, 12, 2004, 13, 45, 7},
        {"29/2/2000 0:0:0", 29, 2, 2000, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        double expected = 0, value = -1;
        ASSERT_EQ(date_to_day_number(c.day, c.month, c.year, c.hour, c.minute, c.second, &expected),
                  0);
        ASSERT_EQ(text_to_datetime(c.text, &value), 0);
        EXPECT_EQ(value, expected);
    }
    double value = -1;
    // A time without a date gives just the fraction of a day, here 45015 / 86400.
    ASSERT_EQ(text_to_datetime("12:30:15", &value), 0);
    EXPECT_EQ(value, (12 * 3600 + 30 * 60 + 15) / 86400.0);
    ASSERT_EQ(text_to_datetime(" 12:30 ", &value), 0);
    EXPECT_DOUBLE_EQ(value, 0.5208333333333333);
    EXPECT_EQ(text_to_datetime("1/1/2000", nullptr), 0);
}

TEST(TextToDatetime, EveryFailureCode) {
    struct Case {
        const char *text;
        int code;
    };
    // Codes 2 to 10 rise with the position where parsing stops: "25/" lacks its second number (3),
    // "25/12" the second separator (4), "25/12/" the third number (5). Code 1 means well-formed
    // text with a part out of range, and -1 that no usable first number was found.
    const Case cases[] = {
        {"", -1},
        {"  ", -1},
        {"abc", -1},
        {"99999999999/1/1", -1},
        {"31/2/2004", 1},
        {"29/2/1900", 1},
        {"1/13/2004", 1},
        {"25/12/2004 24:00", 1},
        {"12:60", 1},
        {"0/1/2004", 1},
        {"1.5", 2},
        {"12", 2},
        {"12 /1/2004", 2},
        {"25/", 3},
        {"25/x/2004", 3},
        {"25/12", 4},
        {"25/12:2004", 4},
        {"25/12/", 5},
        {"25/12/y", 5},
        {"25/12/99999999999", 5},
        {"25/12/2004 x", 6},
        {"25/12/2004 7", 7},
        {"25/12/2004 7.30", 7},
        {"25/12/2004 7:", 8},
        {"12:", 8},
        {"12:x", 8},
        {"12:30:", 9},
        {"25/12/2004 7:30:", 9},
        {"12:30x", 10},
        {"12:30:15 pm", 10},
        {"25/12/2004 7:30:15.5", 10},
        {"25/12/2004 7:30 x", 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        double value = -7;
        EXPECT_EQ(text_to_datetime(c.text, &value), c.code);
        EXPECT_EQ(value, -7);
    }
    EXPECT_EQ(text_to_datetime(nullptr, nullptr), -1);
}

} // namespace
