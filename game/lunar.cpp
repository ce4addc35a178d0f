// Built with -ffp-contract=off and without fast-math: the searches below
// settle on the same second only when every product is rounded as written.
// On x86-64 every double is held in 53 bits already, so there is no
// precision mode to set and restore.
#include "game/lunar.h"
#include <cmath>

namespace {

constexpr double RAD = 0.017453292519943295;
constexpr double PER_CENTURY = 2.7378507871321012e-5;  // 1 / 36525
constexpr double ONE_SECOND = 1.0 / 86400.0;
constexpr double J2000 = 2451545.0;
// Local time is 9 hours ahead of the series' time.
constexpr double ZONE = 0.375;

struct Term {
    double a, b, c;
};

constexpr Term SolarTerms[] = {
    {0.0004, 31557, 161}, {0.0004, 29930, 48}, {0.0005, 2281, 221}, {0.0005, 155, 118},
    {0.0006, 33718, 316}, {0.0007, 9038, 64}, {0.0007, 3035, 110}, {0.0007, 65929, 45},
    {0.0013, 22519, 352}, {0.0015, 45038, 254}, {0.0018, 445267, 208}, {0.0018, 19, 159},
    {0.002, 32964, 158}, {0.02, 71998.1, 265.1},
};

constexpr Term LunarTerms[] = {
    {0.0003, 2322131, 191}, {0.0003, 4067, 70}, {0.0003, 549197, 220}, {0.0003, 1808933, 58},
    {0.0003, 349472, 337}, {0.0003, 381404, 354}, {0.0003, 958465, 340}, {0.0004, 12006, 187},
    {0.0004, 39871, 223}, {0.0005, 509131, 242}, {0.0005, 1745069, 24}, {0.0005, 1908795, 90},
    {0.0006, 2258267, 156}, {0.0006, 111869, 38}, {0.0007, 27864, 127}, {0.0007, 485333, 186},
    {0.0007, 405201, 50}, {0.0007, 790672, 114}, {0.0008, 1403732, 98}, {0.0009, 858602, 129},
    {0.0011, 1920802, 186}, {0.0012, 1267871, 249}, {0.0016, 1856938, 152}, {0.0018, 401329, 274},
    {0.0021, 341337, 16}, {0.0021, 71998, 85}, {0.0021, 990397, 357}, {0.0022, 818536, 151},
    {0.0023, 922466, 163}, {0.0024, 99863, 122}, {0.0026, 1379739, 17}, {0.0027, 918399, 182},
    {0.0028, 1934, 145}, {0.0037, 541062, 259}, {0.0038, 1781068, 21}, {0.004, 133, 29},
    {0.004, 1844932, 56}, {0.004, 1331734, 283}, {0.005, 481266, 205}, {0.0052, 31932, 107},
    {0.0068, 926533, 323}, {0.0079, 449334, 188}, {0.0085, 826671, 111}, {0.01, 1431597, 315},
    {0.0107, 1303870, 246}, {0.011, 489205, 142}, {0.0125, 1443603, 52}, {0.0154, 75870, 41},
    {0.0304, 513197.9, 222.5}, {0.0347, 445267.1, 27.9}, {0.0409, 441199.8, 47.4},
    {0.0458, 854535.2, 148.2}, {0.0533, 1367733.1, 280.7}, {0.0571, 377336.3, 13.2},
    {0.0588, 63863.5, 124.2}, {0.1144, 966404, 276.5}, {0.1851, 35999.05, 87.53},
    {0.2136, 954397.74, 179.93}, {0.6583, 890534.22, 145.7}, {1.274, 413335.35, 10.74},
    {6.2888, 477198.868, 44.963},
};

double cosDeg(double x) { return std::cos(CALnormalizeAngle(x) * RAD); }

// Series time of the whole day i and the fraction f (already moved to the
// series' zone), kept apart so the day's digits do not swallow the fraction's.
double centuries(double i, double f) { return (f + 0.5) * PER_CENTURY + (i - J2000) * PER_CENTURY; }

void prevSolarTerm(double j, double step, CalTermRec* out)
{
    double i = std::trunc(j);
    double f = j - i - ZONE;
    const double target = step * std::trunc(CALsolarLongitude(centuries(i, f)) / step);
    // Converges in a handful of rounds; the cap keeps a pathological start
    // from spinning, and the last estimate stands.
    for (int round = 0; round < 100; round++) {
        double d = CALsolarLongitude(centuries(i, f)) - target;
        if (d > 180) d -= 360;
        if (d < -180) d += 360;
        const double dt = d * 1.0144444444444445;
        i -= std::trunc(dt);
        f -= dt - std::trunc(dt);
        if (f < 0) {
            f += 1;
            i -= 1;
        }
        if (std::fabs(dt) <= ONE_SECOND) break;
    }
    out->j = f + i + ZONE;
    out->longitude = target;
}

// The next new moon at least 27 days after s.
double newMoonAfter(double s)
{
    double n = CALnewMoon(s + 30);
    if (std::fabs(std::trunc(s) - std::trunc(n)) <= 26) n = CALnewMoon(s + 35);
    return n;
}

}  // namespace

int CALisLeapYear(int64_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

double CALtoJulianDay(const CalTime& date)
{
    double y = date.year;
    double m = date.month;
    if (m < 3) {
        y -= 1;
        m += 12;
    }
    return std::trunc(365.25 * y) + std::trunc(0.0025 * y) - std::trunc(0.01 * y) + std::trunc(30.59 * (m - 2)) +
           1721088 + date.day + date.hour / 24.0 + date.minute / 1440.0 + date.second / 86400.0 +
           date.ms / 86400000.0;
}

void CALfromJulianDay(CalTime* out, double j)
{
    const double x0 = std::trunc(j + 68570);
    const double x1 = std::trunc(x0 * (1 / 36524.25));
    const double x2 = x0 - std::trunc(36524.25 * x1 + 0.75);
    const double x3 = std::trunc((x2 + 1) * (1 / 365.2425));
    const double x4 = x2 - std::trunc(365.25 * x3) + 31;
    const double x5 = std::trunc(x4 * (1 / 30.59));
    const double x6 = std::trunc(x5 * (1 / 11.0));
    double day = x4 - std::trunc(30.59 * x5);
    const double month = x5 - 12 * x6 + 2;
    const double year = 100 * (x1 - 49) + x3 + x6;
    if (month == 2 && day > 28) day = CALisLeapYear(int64_t(year)) ? 29 : 28;
    out->year = uint16_t(int64_t(year));
    out->month = uint16_t(int64_t(month));
    out->day = uint16_t(int64_t(day));
    // Rounded: a time of day held as a fraction of a day rarely comes back
    // exact, and truncation would give 13:44:59.999 for 13:45.
    double ms = std::round((j - std::trunc(j)) * 86400000.0);
    if (!(ms >= 0)) ms = 0;
    if (ms > 86399999) ms = 86399999;
    const int64_t t = int64_t(ms);
    out->hour = uint16_t(t / 3600000);
    out->minute = uint16_t(t / 60000 % 60);
    out->second = uint16_t(t / 1000 % 60);
    out->ms = uint16_t(t % 1000);
}

double CALnormalizeAngle(double x)
{
    if (x >= 0) return x - 360 * std::trunc(x / 360);
    return 360 - (-x - 360 * std::trunc(-x / 360));
}

double CALsolarLongitude(double t)
{
    double sum = 0;
    for (const Term& k : SolarTerms) sum += k.a * cosDeg(k.b * t + k.c);
    sum += (1.9147 - 0.0048 * t) * cosDeg(35999.05 * t + 267.52);
    sum += CALnormalizeAngle(CALnormalizeAngle(36000.7695 * t) + 280.4659);
    return CALnormalizeAngle(sum);
}

double CALlunarLongitude(double t)
{
    double sum = 0;
    for (const Term& k : LunarTerms) sum += k.a * cosDeg(k.b * t + k.c);
    sum += CALnormalizeAngle(CALnormalizeAngle(481267.8809 * t) + 218.3162);
    return CALnormalizeAngle(sum);
}

void CALprevSolarTerm90(double j, CalTermRec* out) { prevSolarTerm(j, 90, out); }
void CALprevSolarTerm30(double j, CalTermRec* out) { prevSolarTerm(j, 30, out); }

double CALnewMoon(double j)
{
    double i = std::trunc(j);
    double f = j - i - ZONE;
    double dt = 0;
    for (int n = 1;; n++) {
        const double t = centuries(i, f);
        const double ls = CALsolarLongitude(t);
        const double lm = CALlunarLongitude(t);
        double d = lm - ls;
        if (n == 1 && d < 0)
            d = CALnormalizeAngle(d);
        else if (ls >= 0 && ls <= 20 && lm >= 300)
            d = 360 - CALnormalizeAngle(d);
        else if (std::fabs(d) > 40)
            d = CALnormalizeAngle(d);
        dt = d * 0.08202941388888889;
        i -= std::trunc(dt);
        f -= dt - std::trunc(dt);
        if (f < 0) {
            f += 1;
            i -= 1;
        }
        if (std::fabs(dt) <= ONE_SECOND) break;
        if (n == 15) {
            // A second start from well before j.
            i = std::trunc(j - 26);
            f = 0;
        } else if (n > 30) {
            // No convergence: the day of j itself, kept a whole day.
            i = std::trunc(j);
            f = 0;
            break;
        }
    }
    return f + i + ZONE;
}

int CALisSolarTermDay(double j, double longitude)
{
    const double day = std::trunc(j);
    const double l1 = CALsolarLongitude((day - J2000) / 36525 + 3.4223134839151265e-6);
    const double l2 = CALsolarLongitude((day + 1 - J2000) / 36525 + 3.4223134839151265e-6);
    const double t = CALnormalizeAngle(longitude);
    if (l1 <= l2) return l1 <= t && t < l2;
    return t >= l1 || t < l2;
}

void CALlunarDate(double j, LunarDateRec* out)
{
    CalTermRec c[4];
    CALprevSolarTerm90(j, &c[0]);
    for (int k = 1; k < 4; k++) CALprevSolarTerm30(c[k - 1].j + 32, &c[k]);

    double s[5];
    s[0] = CALnewMoon(c[0].j);
    for (int k = 1; k < 5; k++) s[k] = newMoonAfter(s[k - 1]);
    const double c0 = std::trunc(c[0].j);
    if (std::trunc(s[1]) <= c0) {
        for (int k = 0; k < 4; k++) s[k] = s[k + 1];
        s[4] = CALnewMoon(s[3] + 35);
    } else if (std::trunc(s[0]) > c0) {
        for (int k = 4; k > 0; k--) s[k] = s[k - 1];
        s[0] = CALnewMoon(s[0] - 27);
    }
    // A year of 13 new moons between the terms holds a leap month: the first
    // month that holds no term.
    int leapPending = std::trunc(s[4]) <= std::trunc(c[3].j);

    struct Month {
        int32_t number, leap;
        double start;
    };
    Month m[5];
    m[0].number = 2 + int32_t(std::trunc(c[0].longitude / 30));
    if (m[0].number > 12) m[0].number -= 12;
    m[0].leap = 0;
    m[0].start = std::trunc(s[0]);
    for (int k = 1; k < 5; k++) {
        if (leapPending && k != 1) {
            const double ck = std::trunc(c[k - 1].j);
            if (ck <= std::trunc(s[k - 1]) || ck >= std::trunc(s[k])) {
                m[k - 1].number = m[k - 2].number;
                m[k - 1].leap = 1;
                m[k - 1].start = std::trunc(s[k - 1]);
                leapPending = 0;
            }
        }
        m[k].number = m[k - 1].number + 1;
        if (m[k].number > 12) m[k].number -= 12;
        m[k].leap = 0;
        m[k].start = std::trunc(s[k]);
    }

    const double day = std::trunc(j);
    int which = 0;
    for (int k = 0; k < 5; k++)
        if (m[k].start <= day) which = k;
    // The last month built has no month after it to measure to: its
    // length comes from the next new moon.
    const double next = which < 4 ? m[which + 1].start : std::trunc(newMoonAfter(s[4]));

    out->leap = m[which].leap;
    out->month = m[which].number;
    out->day = int32_t(day - m[which].start) + 1;
    out->length = int32_t(next - m[which].start);
    out->sixDay = CALsixDayIndex(out->month, out->day);
    CalTime date{};
    CALfromJulianDay(&date, j);
    out->year = date.year;
    if (out->month > 9 && out->month > date.month) out->year -= 1;
}

int CALsixDayIndex(int32_t month, int32_t day)
{
    const int64_t v = (int64_t(month) + day - 2) % 6;
    return int(v < 0 ? v + 6 : v);
}
