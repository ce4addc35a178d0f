// Sun and Moon arithmetic for the calendar: day numbers, low-precision
// longitude series, solar terms, new moons and the old lunisolar date.
// Local time runs 9 hours ahead of the series' time, whatever the host's zone.
#pragma once
#include <cstdint>

// A date and time of day, eight 16-bit fields in this order.
struct CalTime {
    uint16_t year, month, weekday, day;  // month 1-12, weekday 0 = Sunday
    uint16_t hour, minute, second, ms;
};

// A solar term found by the searches: its instant and its longitude.
struct CalTermRec {
    double j;
    double longitude;
};

// A day of the old lunisolar calendar.
struct LunarDateRec {
    int32_t year;
    int32_t leap;      // 1 in a leap month
    int32_t month;     // 1-12
    int32_t day;       // 1 on the day of the new moon
    int32_t length;    // days of the lunar month
    int32_t sixDay;    // 0-5
};

// 1 when year is a Gregorian leap year.
int CALisLeapYear(int64_t year);

// Date to the local day number J (fraction = time of day); 2000-01-01 00:00
// gives 2451544.
double CALtoJulianDay(const CalTime& date);
// J to date; the weekday field is left as it was.
void CALfromJulianDay(CalTime* out, double j);

// The angle brought into 0-360.
double CALnormalizeAngle(double x);
// Ecliptic longitudes, degrees, at T Julian centuries of the series' time.
double CALsolarLongitude(double t);
double CALlunarLongitude(double t);

// The last solar term at a multiple of 90 (or 30) degrees on or before j.
void CALprevSolarTerm90(double j, CalTermRec* out);
void CALprevSolarTerm30(double j, CalTermRec* out);
// The new moon the search from j settles on.
double CALnewMoon(double j);
// 1 when the Sun reaches longitude during the local day of j.
int CALisSolarTermDay(double j, double longitude);
// The lunisolar date of the local day of j.
void CALlunarDate(double j, LunarDateRec* out);
// The six-day index of a lunar month and day: (month + day - 2) mod 6.
int CALsixDayIndex(int32_t month, int32_t day);
