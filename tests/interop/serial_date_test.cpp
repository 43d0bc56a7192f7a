// Day numbers as the serials of other spreadsheets and back.
#include "interop/serial_date.h"
#include "kit/date_util.h"

#include <gtest/gtest.h>

namespace {

double day(int d, int m, int y, int hour = 0, int minute = 0) {
    double value = -1;
    EXPECT_EQ(date_to_day_number(d, m, y, hour, minute, 0, &value), 0);
    return value;
}

TEST(SerialDateTest, DaysBecomeSerialsOfThe1900SystemAndBack) {
    // Serials as the 1900 system counts them, its phantom 29 February 1900 included.
    struct Case {
        double day_number;
        double serial;
    } cases[] = {
        {day(1, 1, 1900), 1},
        {day(28, 2, 1900), 59},
        {day(1, 3, 1900), 61},
        {day(31, 12, 1999), 36525},
        {day(4, 7, 2004, 18, 0), 38172.75},
        {day(1, 1, 9999), 2958101},
        {0.5, 0.5}, // a time of day alone
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(serial_date_from_day(c.day_number, SERIAL_DATE_1900), c.serial)
            << c.serial;
        EXPECT_DOUBLE_EQ(serial_date_to_day(c.serial, SERIAL_DATE_1900), c.day_number) << c.serial;
    }
    EXPECT_DOUBLE_EQ(serial_date_to_day(60, SERIAL_DATE_1900), day(1, 3, 1900));
    EXPECT_DOUBLE_EQ(serial_date_to_day(1, SERIAL_DATE_1904), day(2, 1, 1904));
    EXPECT_DOUBLE_EQ(serial_date_from_day(day(2, 1, 1904), SERIAL_DATE_1904), 1);
    // Before 1900 the days count back from 30 December 1899 as serial 0.
    EXPECT_DOUBLE_EQ(serial_date_from_day(day(29, 12, 1899), SERIAL_DATE_1900), -1);
    EXPECT_DOUBLE_EQ(serial_date_from_day(day(30, 12, 1899), SERIAL_DATE_1900), 0);
    // Every day of a span across the phantom leap day reads back as itself.
    for (double d = day(1, 1, 1900); d < day(1, 1, 1901); d += 1.25) {
        EXPECT_DOUBLE_EQ(
            serial_date_to_day(serial_date_from_day(d, SERIAL_DATE_1900), SERIAL_DATE_1900), d)
            << d;
    }
}

} // namespace
