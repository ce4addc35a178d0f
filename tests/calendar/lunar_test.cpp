// The Sun and Moon arithmetic against dates known from the almanacs
// (Japan Standard Time). The series are good to about 20 minutes for the
// solar terms and 5 for the new moons; only instants farther than that from
// midnight are used.
#include <gtest/gtest.h>
#include <cmath>
#include "game/calendar.h"
#include "game/lunar.h"

namespace {

CalTime at(int y, int m, int d, int hh = 0, int mm = 0)
{
    CalTime t{};
    t.year = uint16_t(y);
    t.month = uint16_t(m);
    t.day = uint16_t(d);
    t.hour = uint16_t(hh);
    t.minute = uint16_t(mm);
    return t;
}

double jd(int y, int m, int d, int hh = 0, int mm = 0) { return CALtoJulianDay(at(y, m, d, hh, mm)); }

constexpr double MINUTE = 1.0 / 1440;

// The one day of first..last in the month that holds the term, or 0.
int termDay(int year, int month, int first, int last, double longitude, int* hits)
{
    int found = 0;
    *hits = 0;
    for (int d = first; d <= last; d++)
        if (CALisSolarTermDay(jd(year, month, d), longitude)) {
            found = d;
            ++*hits;
        }
    return found;
}

TEST(LunarAngles, NormaliseIntoTheCircle)
{
    EXPECT_DOUBLE_EQ(330, CALnormalizeAngle(-30));
    EXPECT_DOUBLE_EQ(5, CALnormalizeAngle(725));
    EXPECT_DOUBLE_EQ(0, CALnormalizeAngle(360));
    EXPECT_DOUBLE_EQ(0, CALnormalizeAngle(0));
    EXPECT_DOUBLE_EQ(359.5, CALnormalizeAngle(-0.5));
}

TEST(LunarDays, JulianDayOfTheEpochAndRoundTrips)
{
    EXPECT_DOUBLE_EQ(2451544, jd(2000, 1, 1));
    EXPECT_DOUBLE_EQ(2451544.5, jd(2000, 1, 1, 12));
    // Every day of 1900-2100 through both day numbers and back, at a time
    // of day that survives the fraction.
    CalTime d = at(1900, 1, 1, 13, 45);
    CALnormalize(&d);
    const int64_t first = CALdayNumber(d);
    for (int64_t n = first; n <= CALdayNumber(at(2100, 12, 31)); n++) {
        SCOPED_TRACE(::testing::Message() << d.year << "-" << d.month << "-" << d.day);
        ASSERT_EQ(n, CALdayNumber(d));
        const double j = CALtoJulianDay(d);
        ASSERT_DOUBLE_EQ(double(n) + 1721424 + (13 * 60 + 45) / 1440.0, j);
        CalTime back{};
        CALfromJulianDay(&back, j);
        ASSERT_EQ(d.year, back.year);
        ASSERT_EQ(d.month, back.month);
        ASSERT_EQ(d.day, back.day);
        ASSERT_EQ(13, back.hour);
        ASSERT_EQ(45, back.minute);
        CalTime fromNumber{};
        CALfromDayNumber(&fromNumber, n);
        ASSERT_EQ(d.year, fromNumber.year);
        ASSERT_EQ(d.month, fromNumber.month);
        ASSERT_EQ(d.day, fromNumber.day);
        ASSERT_EQ(d.weekday, fromNumber.weekday);
        CALaddDays(&d, 1);
    }
}

TEST(LunarDays, WeekdayFromTheDayNumber)
{
    CalTime d = at(2005, 3, 15);
    CALnormalize(&d);
    EXPECT_EQ(2, d.weekday);  // a Tuesday
    EXPECT_EQ(2, CALdayNumber(d) % 7);
    EXPECT_EQ(1, CALdayNumber(at(1, 1, 1)));
    EXPECT_EQ(6, CALdayNumber(at(2000, 1, 1)) % 7);  // a Saturday
}

TEST(SolarTerms, MarchEquinoxFallsOnOneDay)
{
    for (int y = 2000; y <= 2025; y++) {
        const bool on21 = y == 2002 || y == 2003 || y == 2006 || y == 2007 || y == 2010 || y == 2011 || y == 2014 ||
                          y == 2015 || y == 2018 || y == 2019 || y == 2022 || y == 2023;
        int hits = 0;
        EXPECT_EQ(on21 ? 21 : 20, termDay(y, 3, 18, 24, 0, &hits)) << y;
        EXPECT_EQ(1, hits) << y;
    }
}

TEST(SolarTerms, SeptemberEquinoxFallsOnOneDay)
{
    for (int y = 2000; y <= 2025; y++) {
        if (y == 2012) continue;  // 11 minutes from midnight: closer than the series can tell
        const bool on22 = y == 2016 || y == 2020 || y == 2024;
        int hits = 0;
        EXPECT_EQ(on22 ? 22 : 23, termDay(y, 9, 20, 26, 180, &hits)) << y;
        EXPECT_EQ(1, hits) << y;
    }
}

struct TermCase {
    int month, day, hour, minute;  // hour -1: only the day is checked
};

// The 24 terms of 2005 from 285 degrees on, 15 degrees apart.
constexpr TermCase Terms2005[24] = {
    {1, 5, -1, 0},  {1, 20, 8, 21},  {2, 4, -1, 0},   {2, 18, 22, 32}, {3, 5, -1, 0},   {3, 20, 21, 33},
    {4, 5, -1, 0},  {4, 20, 8, 37},  {5, 5, -1, 0},   {5, 21, 7, 48},  {6, 5, -1, 0},   {6, 21, 15, 46},
    {7, 7, -1, 0},  {7, 23, 2, 41},  {8, 7, -1, 0},   {8, 23, 9, 46},  {9, 7, -1, 0},   {9, 23, 7, 23},
    {10, 8, -1, 0}, {10, 23, 16, 42}, {11, 7, -1, 0}, {11, 22, 14, 15}, {12, 7, -1, 0}, {12, 22, 3, 35},
};

TEST(SolarTerms, TheTwentyFourTermsOf2005)
{
    for (int k = 0; k < 24; k++) {
        const TermCase& c = Terms2005[k];
        const double longitude = std::fmod(285.0 + 15 * k, 360.0);
        SCOPED_TRACE(::testing::Message() << "term at " << longitude << " on " << c.month << "-" << c.day);
        const double day = jd(2005, c.month, c.day);
        EXPECT_TRUE(CALisSolarTermDay(day, longitude));
        EXPECT_FALSE(CALisSolarTermDay(day - 1, longitude));
        EXPECT_FALSE(CALisSolarTermDay(day + 1, longitude));
        if (c.hour < 0) continue;
        CalTermRec term{};
        CALprevSolarTerm30(day + 1, &term);
        EXPECT_DOUBLE_EQ(longitude, term.longitude);
        EXPECT_NEAR(jd(2005, c.month, c.day, c.hour, c.minute), term.j, 20 * MINUTE);
    }
}

TEST(SolarTerms, PrevTerm90FindsTheLastQuarter)
{
    CalTermRec term{};
    CALprevSolarTerm90(jd(2005, 5, 1), &term);
    EXPECT_DOUBLE_EQ(0, term.longitude);
    EXPECT_NEAR(jd(2005, 3, 20, 21, 33), term.j, 20 * MINUTE);
}

struct DateCase {
    int y, m, d;
};

constexpr DateCase NewYears[] = {
    {2000, 2, 5},  {2001, 1, 24}, {2002, 2, 12}, {2003, 2, 1},  {2004, 1, 22}, {2005, 2, 9},  {2006, 1, 29},
    {2007, 2, 18}, {2008, 2, 7},  {2009, 1, 26}, {2010, 2, 14}, {2011, 2, 3},  {2012, 1, 23}, {2013, 2, 10},
    {2014, 1, 31}, {2015, 2, 19}, {2016, 2, 8},  {2017, 1, 28}, {2018, 2, 16}, {2019, 2, 5},  {2020, 1, 25},
    {2021, 2, 12}, {2022, 2, 1},  {2023, 1, 22}, {2024, 2, 10}, {2025, 1, 29},
};

TEST(LunarDates, OldCalendarNewYears)
{
    for (const DateCase& c : NewYears) {
        SCOPED_TRACE(::testing::Message() << c.y << "-" << c.m << "-" << c.d);
        LunarDateRec l{};
        CALlunarDate(jd(c.y, c.m, c.d), &l);
        EXPECT_EQ(c.y, l.year);
        EXPECT_EQ(1, l.month);
        EXPECT_EQ(1, l.day);
        EXPECT_EQ(0, l.leap);
        EXPECT_EQ(0, l.sixDay);
        EXPECT_TRUE(l.length == 29 || l.length == 30) << l.length;
        LunarDateRec before{};
        CALlunarDate(jd(c.y, c.m, c.d) - 1, &before);
        EXPECT_EQ(12, before.month);
        EXPECT_TRUE(before.day == 29 || before.day == 30) << before.day;
        EXPECT_EQ(before.day, before.length);
        EXPECT_EQ(c.y - 1, before.year);
    }
}

TEST(LunarDates, NewMoonInstants)
{
    struct {
        int y, m, d, hh, mm;
    } const moons[] = {{2005, 2, 9, 7, 28}, {2012, 1, 23, 16, 39}, {2022, 2, 1, 14, 46}};
    for (const auto& c : moons) {
        const double want = jd(c.y, c.m, c.d, c.hh, c.mm);
        // The search from a day or a week after settles on it; from before,
        // on the one a month earlier.
        EXPECT_NEAR(want, CALnewMoon(want + 1), 5 * MINUTE) << c.y;
        EXPECT_NEAR(want, CALnewMoon(want + 7), 5 * MINUTE) << c.y;
        const double earlier = CALnewMoon(want - 3);
        EXPECT_GT(want - earlier, 29.2) << c.y;
        EXPECT_LT(want - earlier, 29.9) << c.y;
    }
}

TEST(LunarDates, LeapMonths)
{
    struct {
        int month, y, m, d;
    } const leaps[] = {{4, 2001, 5, 23}, {2, 2004, 3, 21}, {7, 2006, 8, 24}, {5, 2009, 6, 23}, {3, 2012, 4, 21},
                       {9, 2014, 10, 24}, {5, 2017, 6, 24}, {4, 2020, 5, 23}, {2, 2023, 3, 22}, {6, 2025, 7, 25}};
    for (const auto& c : leaps) {
        SCOPED_TRACE(::testing::Message() << c.y << "-" << c.m << "-" << c.d);
        LunarDateRec l{};
        CALlunarDate(jd(c.y, c.m, c.d), &l);
        EXPECT_EQ(c.month, l.month);
        EXPECT_EQ(1, l.day);
        EXPECT_EQ(1, l.leap);
        // The day before ends the month of the same number, not leap.
        LunarDateRec before{};
        CALlunarDate(jd(c.y, c.m, c.d) - 1, &before);
        EXPECT_EQ(c.month, before.month);
        EXPECT_EQ(0, before.leap);
    }
}

TEST(LunarDates, EveryDayFollowsTheDayBefore)
{
    // Through 2000-2025 a lunar date steps by one day, or begins the next
    // month on day 1 after a month of 29 or 30 days; the six-day index
    // follows the month and day.
    LunarDateRec prev{};
    CALlunarDate(jd(2000, 1, 1), &prev);
    for (double j = jd(2000, 1, 2); j <= jd(2025, 12, 31); j++) {
        LunarDateRec l{};
        CALlunarDate(j, &l);
        ASSERT_EQ(CALsixDayIndex(l.month, l.day), l.sixDay) << j;
        ASSERT_TRUE(l.length == 29 || l.length == 30) << j;
        if (l.day == 1) {
            ASSERT_EQ(prev.length, prev.day) << j;
            ASSERT_TRUE(l.leap || l.month == prev.month % 12 + 1) << j;
        } else {
            ASSERT_EQ(prev.day + 1, l.day) << j;
            ASSERT_EQ(prev.month, l.month) << j;
            ASSERT_EQ(prev.leap, l.leap) << j;
        }
        prev = l;
    }
}

TEST(LunarDates, SixDayIndex)
{
    EXPECT_EQ(0, CALsixDayIndex(1, 1));
    EXPECT_EQ(2, CALsixDayIndex(3, 1));
    EXPECT_EQ(5, CALsixDayIndex(12, 1));
    EXPECT_EQ(4, CALsixDayIndex(2, 22));
}

}  // namespace

namespace {

TEST(LunarSearches, EndOnInputThatNeverSettles)
{
    // A search that cannot converge stops with its last estimate instead of
    // spinning: the solar-term search after its round limit, the new-moon
    // search on the day it started from.
    const double nan = std::nan("");
    CalTermRec term{};
    CALprevSolarTerm30(nan, &term);
    EXPECT_TRUE(std::isnan(term.j));
    CALprevSolarTerm90(nan, &term);
    EXPECT_TRUE(std::isnan(term.j));
    EXPECT_TRUE(std::isnan(CALnewMoon(nan)));
}

}  // namespace
