#include "interop/serial_date.h"

#include "kit/date_util.h"

namespace {

double day_of(int day, int month, int year) {
    double value = 0;
    date_to_day_number(day, month, year, 0, 0, 0, &value);
    return value;
}

} // namespace

double serial_date_to_day(double serial, SerialDateSystem system) {
    if (serial < 1) {
        return serial;
    }
    if (system == SERIAL_DATE_1904) {
        return day_of(1, 1, 1904) + serial;
    }
    // From 1 March 1900 on, serials count from 30 December 1899; before it the phantom leap
    // day has not been counted yet, so they count from a day later.
    const double origin = day_of(30, 12, 1899);
    return serial < 61 ? origin + 1 + serial : origin + serial;
}

double serial_date_from_day(double day, SerialDateSystem system) {
    if (day < 1) {
        return day;
    }
    if (system == SERIAL_DATE_1904) {
        return day - day_of(1, 1, 1904);
    }
    const double origin = day_of(30, 12, 1899);
    const double serial = day - origin;
    return serial < 61 ? serial - 1 : serial;
}
