// Dates as other spreadsheets store them: a serial number of days since an origin (the 1900
// system, which counts a 29 February 1900 that never was, or the 1904 system), turned into
// Tabrix day numbers and back. Values below 1 are times of day alone and pass unchanged both
// ways, so a time keeps its fraction of a day.
#pragma once

enum SerialDateSystem {
    SERIAL_DATE_1900 = 0, // serial 1 is 1 January 1900; 60 is the phantom 29 February 1900
    SERIAL_DATE_1904 = 1, // serial 0 is 1 January 1904
};

// The Tabrix day number of serial in system.
double serial_date_to_day(double serial, SerialDateSystem system);

// The serial of a Tabrix day number in system (the inverse of serial_date_to_day for every
// day from 1 March 1900 on, and for values below 1).
double serial_date_from_day(double day, SerialDateSystem system);
