// The schedule file's parser, the rule codes, evaluation with the days
// around, and normalising dates.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/calendar.h"

namespace {

// The weekday stays 0, which is Sunday, whatever the date. A test that depends on the weekday has
// to set it or call CALnormalize first. The casts to uint16_t let out-of-range fields such as
// month 13 or day 400 through unchanged, as the normalising tests need.
CalTime at(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0, int ms = 0)
{
    CalTime t{};
    t.year = uint16_t(y);
    t.month = uint16_t(m);
    t.day = uint16_t(d);
    t.hour = uint16_t(hh);
    t.minute = uint16_t(mm);
    t.second = uint16_t(ss);
    t.ms = uint16_t(ms);
    return t;
}

// A calendar with no file behind it, freed at the end.
struct Cal {
    CalendarRec c{};
    Cal()
    {
        // One zeroed day record is enough: flagsOn moves it from date to date.
        c.dayBlock = new CalDayRec[1]();
        c.dayCount = 1;
        // Set by hand, since nothing here goes through the usual creation.
        c.valid = 1;
    }
    ~Cal() { CALfree(&c); }
    // Parses text exactly as long as given: nothing after it may be read.
    void parse(const std::string& text)
    {
        // A std::string keeps a NUL behind its text, which would hide a read past the end. The
        // vector holds the bytes alone, so a memory checker can catch such a read.
        std::vector<char> exact(text.begin(), text.end());
        CALparsePlan(&c, exact.data(), exact.size());
    }
    // Appends to the list, so the order of calls is the order in which the rules are evaluated. A
    // failed ASSERT leaves only this helper; the test itself runs on.
    void rule(uint32_t code, CalTime date)
    {
        PlanRuleRec r{};
        r.code = code;
        r.date = date;
        ASSERT_EQ(1, CALaddRule(&c, r));
    }
    // The flags of one day, evaluated with the days around it.
    uint32_t flagsOn(int y, int m, int d)
    {
        // Only the date is replaced. The flags of the previous call are still in the record, so a
        // 0 expected after a hit also proves that CALevaluate starts afresh.
        c.dayBlock[0].date = at(y, m, d);
        // Fills in the weekday that at() left at 0. Without this step each date would go in as a
        // Sunday and weekly rules would match the wrong days.
        CALnormalize(&c.dayBlock[0].date);
        // Date A gets the same day, so with an offset of 0 both records must end up with equal
        // flags.
        c.dateA.date = c.dayBlock[0].date;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can't be used in a function
        // that returns a value.
        EXPECT_EQ(1, CALevaluate(&c, 0));
        EXPECT_EQ(c.dayBlock[0].dayFlags, c.dateA.dayFlags);
        return c.dayBlock[0].dayFlags;
    }
};

// A matching rule passes on these bits of its own code: 0x00800010 has bit 23 set, so its days get
// B23.
constexpr uint32_t B21 = 1u << 21, B22 = 1u << 22, B23 = 1u << 23;

struct ParseCase {
    const char* name;
    const char* text;
    // Number of rules the whole text must yield. At 0 the fields below are not looked at.
    int rules;
    uint32_t code;        // of the last rule
    int month, day;       // of the last rule
    const char* ident;    // of the last rule
    const char* body;     // its text, null for none
};

// Fields run code, year, month, day, weekday, hour, minute, second, ms, three values, identifier,
// text. Numbers follow C notation, so 010 is month 8. The identifier keeps at most 31 bytes and
// never half a unit: 30 characters plus a two-byte character, or plus a line break stored as \r\n,
// would make 32, so the 30 stay alone. The literal "\x93\xfa" "ab_1" is split because a and b
// would otherwise be read as further hex digits of the escape.
const ParseCase ParseCases[] = {
    {"plain", "0x00800010, 2005, 1, 1, 0, 0, 0, 0, 0, 1, 2, 3, NewYear, \"\x8c\xb3\x93\xfa\"\n", 1, 0x00800010, 1, 1,
     "NewYear", "\x8c\xb3\x93\xfa"},
    {"commas optional", "16 2005 1 1 0 0 0 0 0 0 0 0 a b", 1, 16, 1, 1, "a", "b"},
    {"octal 08 rejects", "0, 2005, 08, 1, 0, 0,0,0,0, 0,0,0, x, y\n", 0, 0, 0, 0, "", nullptr},
    {"decimal 8 accepted", "0, 2005, 8, 1, 0, 0,0,0,0, 0,0,0, x, y\n", 1, 0, 8, 1, "x", "y"},
    {"octal 010 is 8", "0, 2005, 010, 1, 0, 0,0,0,0, 0,0,0, x, y\n", 1, 0, 8, 1, "x", "y"},
    {"hex code", "0X7fFfFfFf, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, x, y\n", 1, 0x7FFFFFFF, 1, 1, "x", "y"},
    {"over 31 bits read unsigned", "4294967295, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, x, y\n", 1, 0xFFFFFFFF, 1, 1, "x", "y"},
    {"over 32 bits saturates", "99999999999, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, x, y\n", 1, 0xFFFFFFFF, 1, 1, "x", "y"},
    {"negative", "-1, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, x, y\n", 1, 0xFFFFFFFF, 1, 1, "x", "y"},
    {"over two lines with comments", "// head\n0x10, 2005, 3, // month\n 20, 0, 0,0,0,0,\n0,0,0, id, \"t\" // end\n",
     1, 0x10, 3, 20, "id", "t"},
    {"only comments", "// 0, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, x, y\n   // more", 0, 0, 0, 0, "", nullptr},
    {"bad record skips its line only", "0, 2005, 13, 1, 0, 0,0,0,0, 0,0,0, x, y\n0, 2006, 2, 28, 0, 0,0,0,0, 0,0,0, p, q\n",
     1, 0, 2, 28, "p", "q"},
    {"no number rejects", "0, 2005, x, 1, 0, 0,0,0,0, 0,0,0, x, y\n", 0, 0, 0, 0, "", nullptr},
    {"29 February of a common year", "0, 2005, 2, 29, 0, 0,0,0,0, 0,0,0, x, y\n", 0, 0, 0, 0, "", nullptr},
    {"29 February of a leap year", "0, 2004, 2, 29, 0, 0,0,0,0, 0,0,0, x, y\n", 1, 0, 2, 29, "x", "y"},
    {"weekday 8", "0, 2005, 2, 1, 8, 0,0,0,0, 0,0,0, x, y\n", 0, 0, 0, 0, "", nullptr},
    {"year 10000", "0, 10000, 2, 1, 0, 0,0,0,0, 0,0,0, x, y\n", 0, 0, 0, 0, "", nullptr},
    {"escapes", "0, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, x, \"a\\nb\\Tc\\\"d\\\\e\\q\"\n", 1, 0, 1, 1, "x",
     "a\r\nb\tc\"d\\eq"},
    {"empty text takes the identifier", "0, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, Holiday, \"\"\n", 1, 0, 1, 1, "Holiday",
     "Holiday"},
    {"nothing for both", "0, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, \"\", \"\"\n", 1, 0, 1, 1, "", nullptr},
    {"identifier cut to 31 bytes", "0, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, abcdefghijklmnopqrstuvwxyz0123456789, t\n", 1, 0,
     1, 1, "abcdefghijklmnopqrstuvwxyz01234", "t"},
    {"cut keeps a double-byte character whole",
     "0, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, \"abcdefghijklmnopqrstuvwxyz0123\x93\xfa\", t\n", 1, 0, 1, 1,
     "abcdefghijklmnopqrstuvwxyz0123", "t"},
    {"a line break counts two bytes", "0, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, \"abcdefghijklmnopqrstuvwxyz0123\\n\", t\n", 1,
     0, 1, 1, "abcdefghijklmnopqrstuvwxyz0123", "t"},
    {"double-byte word", "0, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, \x93\xfa" "ab_1, t\n", 1, 0, 1, 1, "\x93\xfa" "ab_1", "t"},
    {"unclosed quote ends at the end", "0, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, x, \"abc", 1, 0, 1, 1, "x", "abc"},
    {"final backslash", "0, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, x, \"abc\\", 1, 0, 1, 1, "x", "abc"},
    {"final lead byte in a string", "0, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, x, \"ab\x93", 1, 0, 1, 1, "x", "ab"},
    {"final lead byte as a word", "0, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, x, \x93", 1, 0, 1, 1, "x", "x"},
    {"record cut in its numbers", "0, 2005, 1, 1, 0, 0,0,0,0, 0,", 0, 0, 0, 0, "", nullptr},
};

TEST(CalendarParser, Records)
{
    for (const ParseCase& pc : ParseCases) {
        SCOPED_TRACE(pc.name);
        Cal cal;
        cal.parse(pc.text);
        // ASSERT, because the lookup of the last rule below relies on this count.
        ASSERT_EQ(pc.rules, cal.c.ruleCount);
        // With no rules the index below would be -1.
        if (!pc.rules) continue;
        const PlanRuleRec& r = cal.c.rules[cal.c.ruleCount - 1];
        EXPECT_EQ(pc.code, r.code);
        EXPECT_EQ(pc.month, r.date.month);
        EXPECT_EQ(pc.day, r.date.day);
        EXPECT_STREQ(pc.ident, r.identifier);
        // An empty identifier with an empty text must leave a null pointer, not an empty string.
        if (pc.body)
            EXPECT_STREQ(pc.body, r.text);
        else
            EXPECT_EQ(nullptr, r.text);
    }
}

// The numbers all differ, so two fields stored in each other's place would show. The record also
// ends without a line break.
TEST(CalendarParser, EveryFieldIsStored)
{
    Cal cal;
    cal.parse("0x00300022, 2005, 3, 15, 2, 10, 20, 30, 400, -5, 6, 0x70, id, \"text\"");
    ASSERT_EQ(1, cal.c.ruleCount);
    const PlanRuleRec& r = cal.c.rules[0];
    EXPECT_EQ(2005, r.date.year);
    EXPECT_EQ(2, r.date.weekday);
    EXPECT_EQ(10, r.date.hour);
    EXPECT_EQ(20, r.date.minute);
    EXPECT_EQ(30, r.date.second);
    EXPECT_EQ(400, r.date.ms);
    // The values are signed, whereas a code of -1 is read as 0xFFFFFFFF.
    EXPECT_EQ(-5, r.values[0]);
    EXPECT_EQ(6, r.values[1]);
    EXPECT_EQ(0x70, r.values[2]);
}

TEST(CalendarParser, TextAfterANulIsIgnored)
{
    Cal cal;
    // The NUL is added as a char because inside a literal it would end the string there. The
    // second record is valid by itself, so a count of 1 means that parsing stopped at the NUL.
    const std::string text = std::string("0, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, x, y\n") + '\0' +
                             "0, 2005, 1, 2, 0, 0,0,0,0, 0,0,0, x, y\n";
    cal.parse(text);
    EXPECT_EQ(1, cal.c.ruleCount);
}

TEST(CalendarRules, YearlyAndMonthly)
{
    Cal cal;
    cal.rule(0x00800010, at(2005, 1, 1));  // every 1 January
    // 28 February 2005 ends its month, and the rule counts from the month's end. It therefore
    // matches 30 April and 29 February 2004, but not 28 February 2004.
    cal.rule(0x00200021, at(2005, 2, 28));  // the last day of every month
    cal.rule(0x00100012, at(2005, 1, 10, 0, 0));  // second Monday of January
    // at() left the weekday at Sunday; the rule is meant for Mondays.
    cal.c.rules[2].date.weekday = 1;
    EXPECT_EQ(B23, cal.flagsOn(2006, 1, 1));
    // A yearly rule also matches years before its own date.
    EXPECT_EQ(B23, cal.flagsOn(1999, 1, 1));
    EXPECT_EQ(0u, cal.flagsOn(2006, 1, 2));
    EXPECT_EQ(B21, cal.flagsOn(2005, 4, 30));
    EXPECT_EQ(B21, cal.flagsOn(2004, 2, 29));
    EXPECT_EQ(0u, cal.flagsOn(2004, 2, 28));
    // Two evaluations joined: 31 December gives B21 as a month's end, 1 January gives B23. The
    // order in which the two calls run doesn't matter, as each sets both dates anew.
    EXPECT_EQ(B21 | B23, cal.flagsOn(2005, 12, 31) | cal.flagsOn(2006, 1, 1));
    EXPECT_EQ(0u, cal.flagsOn(2005, 4, 29));
    // The Mondays of January 2006 are the 2nd, 9th and 16th, so only the 9th is the second one.
    EXPECT_EQ(1u << 20, cal.flagsOn(2006, 1, 9));
    EXPECT_EQ(0u, cal.flagsOn(2006, 1, 16));
    // Also a second Monday, but in February: the month has to match too.
    EXPECT_EQ(0u, cal.flagsOn(2006, 2, 13));
}

TEST(CalendarRules, EveryKWeeksAndDays)
{
    Cal cal;
    CalTime sunday = at(2005, 3, 6);
    sunday.weekday = 0;
    // The last digit is the interval less one: 1 means every second week here, and 2 every third
    // day further down.
    cal.rule(0x00800031, sunday);  // every second Sunday from 2005-03-06
    EXPECT_EQ(B23, cal.flagsOn(2005, 3, 20));
    // The right weekday, but only 7 days from the start instead of 14.
    EXPECT_EQ(0u, cal.flagsOn(2005, 3, 13));
    // 14 days before the start: the interval counts backwards as well.
    EXPECT_EQ(B23, cal.flagsOn(2005, 2, 20));
    EXPECT_EQ(0u, cal.flagsOn(2005, 3, 21));
    Cal days;
    days.rule(0x00400042, at(2005, 3, 6));  // every third day
    EXPECT_EQ(B22, days.flagsOn(2005, 3, 9));
    // Three days before the start, so a negative distance must divide evenly too.
    EXPECT_EQ(B22, days.flagsOn(2005, 3, 3));
    EXPECT_EQ(0u, days.flagsOn(2005, 3, 10));
    Cal never;
    // CALaddRule takes a code of kind 6, but it matches no day, not even its own date.
    never.rule(0x00400060, at(2005, 3, 6));
    EXPECT_EQ(0u, never.flagsOn(2005, 3, 6));
}

TEST(CalendarRules, SubstituteHolidayIsTheMondayAfter)
{
    Cal cal;
    CalTime sunday = at(2005, 1, 2);
    sunday.weekday = 0;
    cal.rule(0x00400030, sunday);          // Sundays
    cal.rule(0x00800000, at(2005, 3, 20));  // a holiday on a Sunday
    // The date given here plays no part: the rule fires on 21 March because the day before holds
    // both B22 and B23.
    cal.rule(0x00800050, at(2005, 1, 1));   // substitute day
    EXPECT_EQ(B22 | B23, cal.flagsOn(2005, 3, 20));
    EXPECT_EQ(B23, cal.flagsOn(2005, 3, 21));
    // The Monday before holds B23 without B22, so a substitute day doesn't bring on another.
    EXPECT_EQ(0u, cal.flagsOn(2005, 3, 22));
    EXPECT_EQ(0u, cal.flagsOn(2005, 3, 28));  // after a plain Sunday
}

TEST(CalendarRules, SubstituteDayOnlyAfterTheRulesBefore)
{
    // The substitute rule sees only the flags of the rules before it: one
    // placed before the holidays finds the Sunday's flags still empty.
    Cal cal;
    CalTime sunday = at(2005, 1, 2);
    sunday.weekday = 0;
    cal.rule(0x00800050, at(2005, 1, 1));
    cal.rule(0x00400030, sunday);
    cal.rule(0x00800000, at(2005, 3, 20));
    // The Sunday's flags come from a run over the full list, so they are complete even though the
    // substitute rule stands first.
    EXPECT_EQ(B23, cal.flagsOn(2005, 3, 21));  // the day before was evaluated whole
    Cal already;
    already.rule(0x00400030, sunday);
    already.rule(0x00800000, at(2005, 3, 20));
    already.rule(0x00200000, at(2005, 3, 21));  // the Monday holds bit 21 already
    already.rule(0x00800050, at(2005, 1, 1));
    // The Sunday before would qualify, but the substitute rule leaves a day alone that already has
    // a flag.
    EXPECT_EQ(B21, already.flagsOn(2005, 3, 21));
}

TEST(CalendarRules, DayBetweenTwoHolidays)
{
    Cal cal;
    // Placed first on purpose: the neighbours are evaluated with all the rules, including those
    // added later.
    cal.rule(0x00800053, at(2005, 1, 1));
    cal.rule(0x00800010, at(2005, 5, 3));
    cal.rule(0x00800010, at(2005, 5, 5));
    // Together with the next rule this gives 20 September B22 and B23, while 22 September has B23
    // alone.
    cal.rule(0x00400010, at(2005, 9, 20));
    cal.rule(0x00800010, at(2005, 9, 20));
    cal.rule(0x00800010, at(2005, 9, 22));
    EXPECT_EQ(B23, cal.flagsOn(2005, 5, 4));
    // 5 May is a holiday but 7 May is not; both neighbours are needed.
    EXPECT_EQ(0u, cal.flagsOn(2005, 5, 6));
    // A neighbour with bit 22 besides is no plain holiday.
    EXPECT_EQ(0u, cal.flagsOn(2005, 9, 21));
}

TEST(CalendarRules, Equinoxes)
{
    Cal cal;
    // The rule's own date is not used. The day shifts with the year, 20 March in 2005 and 21 March
    // in 2007, so no fixed date would do.
    cal.rule(0x00800051, at(2005, 1, 1));
    cal.rule(0x00400052, at(2005, 1, 1));
    EXPECT_EQ(B23, cal.flagsOn(2005, 3, 20));
    EXPECT_EQ(0u, cal.flagsOn(2005, 3, 21));
    EXPECT_EQ(B23, cal.flagsOn(2007, 3, 21));
    EXPECT_EQ(B22, cal.flagsOn(2005, 9, 23));
    EXPECT_EQ(B22, cal.flagsOn(2016, 9, 22));
    EXPECT_EQ(0u, cal.flagsOn(2016, 9, 23));
}

TEST(CalendarRules, OnlyBits20To23AreFlags)
{
    Cal cal;
    // Kind 4 with interval digit 0 matches every day, and all the higher bits are set. Only
    // 0x00F00000 of them may reach the day's flags.
    cal.rule(0xFFFFFF40, at(2005, 1, 1));
    EXPECT_EQ(0x00F00000u, cal.flagsOn(2005, 6, 1));
}

TEST(CalendarEvaluate, SixDayIndexOfTheDays)
{
    Cal cal;
    cal.flagsOn(2005, 2, 9);  // old-calendar new year
    EXPECT_EQ(0, cal.c.dayBlock[0].sixDayIndex);
    EXPECT_EQ(0, cal.c.dateA.sixDayIndex);
    EXPECT_EQ(1, cal.c.lunar.month);
    EXPECT_EQ(1, cal.c.lunar.day);
    cal.flagsOn(2005, 3, 31);  // second month, day 22
    // The expected indexes agree with (month + day - 2) % 6: 1 + 1 - 2 gives 0, and 2 + 22 - 2 =
    // 22 leaves 4.
    EXPECT_EQ(4, cal.c.dayBlock[0].sixDayIndex);
    EXPECT_EQ(2, cal.c.lunar.month);
    EXPECT_EQ(22, cal.c.lunar.day);
}

// Doesn't use flagsOn, which would pass an offset of 0 and expect equal flags. Two days on from 30
// December 2004 the day block reaches 1 January and its rule, while date A stays where it was and
// gets no flag.
TEST(CalendarEvaluate, OffsetMovesTheDayBlock)
{
    Cal cal;
    cal.rule(0x00800010, at(2005, 1, 1));
    cal.c.dayBlock[0].date = at(2004, 12, 30);
    CALnormalize(&cal.c.dayBlock[0].date);
    cal.c.dateA.date = at(2004, 12, 30);
    ASSERT_EQ(1, CALevaluate(&cal.c, 2));
    EXPECT_EQ(2005, cal.c.dayBlock[0].date.year);
    EXPECT_EQ(1, cal.c.dayBlock[0].date.day);
    EXPECT_EQ(6, cal.c.dayBlock[0].date.weekday);
    EXPECT_EQ(B23, cal.c.dayBlock[0].dayFlags);
    EXPECT_EQ(0u, cal.c.dateA.dayFlags);
}

struct NormCase {
    CalTime in, out;
    // Kept apart from the expected date because at() can't give a weekday.
    int weekday;
};

TEST(CalendarDates, Normalise)
{
    // Excess carries upwards: day 400 of January 2005 is 35 days into 2006, so 4 February, and
    // 4320 minutes are 3 days. Day 0 is the last day of the month before, month 0 the December
    // before. Results outside years 1 to 9999 are held at the first day or the last millisecond of
    // that range.
    const NormCase cases[] = {
        {at(2005, 2, 29), at(2005, 3, 1), 2},
        {at(2005, 3, 0), at(2005, 2, 28), 1},
        {at(2004, 3, 0), at(2004, 2, 29), 0},
        {at(2005, 13, 1), at(2006, 1, 1), 0},
        {at(2005, 0, 1), at(2004, 12, 1), 3},
        {at(2005, 3, 15, 23, 59, 59, 1000), at(2005, 3, 16), 3},
        {at(2005, 12, 31, 24, 60), at(2006, 1, 1, 1, 0), 0},
        {at(2005, 3, 15, 0, 1440 * 3), at(2005, 3, 18), 5},
        {at(2005, 1, 400), at(2006, 2, 4), 6},
        {at(0, 6, 1), at(1, 1, 1), 1},
        {at(1, 1, 0), at(1, 1, 1), 1},
        {at(9999, 12, 32), at(9999, 12, 31, 23, 59, 59, 999), 5},
        {at(65535, 1, 1), at(9999, 12, 31, 23, 59, 59, 999), 5},
        {at(2005, 3, 15, 10, 20, 30, 400), at(2005, 3, 15, 10, 20, 30, 400), 2},
    };
    for (const NormCase& c : cases) {
        CalTime t = c.in;
        // 7 is no weekday, so a row fails if CALnormalize leaves the field alone.
        t.weekday = 7;
        ASSERT_EQ(1, CALnormalize(&t));
        SCOPED_TRACE(::testing::Message() << c.in.year << "-" << c.in.month << "-" << c.in.day);
        EXPECT_EQ(c.out.year, t.year);
        EXPECT_EQ(c.out.month, t.month);
        EXPECT_EQ(c.out.day, t.day);
        EXPECT_EQ(c.out.hour, t.hour);
        EXPECT_EQ(c.out.minute, t.minute);
        EXPECT_EQ(c.out.second, t.second);
        EXPECT_EQ(c.out.ms, t.ms);
        EXPECT_EQ(c.weekday, t.weekday);
    }
    EXPECT_EQ(0, CALnormalize(nullptr));
}

TEST(CalendarDates, AddDays)
{
    CalTime t = at(2005, 3, 15, 10, 30);
    CALnormalize(&t);
    // 15 + 17 = 32 is one past the end of March, so 1 April. The weekday moves by 17 % 7 = 3, from
    // Tuesday to Friday, and the time of day stays.
    CALaddDays(&t, 17);
    EXPECT_EQ(4, t.month);
    EXPECT_EQ(1, t.day);
    EXPECT_EQ(5, t.weekday);
    EXPECT_EQ(10, t.hour);
    EXPECT_EQ(30, t.minute);
    // 365 days back is 1 April 2004, as that span holds no 29 February; one more day gives 31
    // March.
    CALaddDays(&t, -366);
    EXPECT_EQ(2004, t.year);
    EXPECT_EQ(3, t.month);
    EXPECT_EQ(31, t.day);
    EXPECT_EQ(3, t.weekday);
    // A whole 32-bit count takes one step, and ends at the last day there is.
    CALaddDays(&t, INT32_MAX);
    EXPECT_EQ(9999, t.year);
    EXPECT_EQ(12, t.month);
    EXPECT_EQ(31, t.day);
    // The whole range of years 1 to 9999 is about 3.65 million days, so this count overshoots the
    // first day from anywhere in it.
    CALaddDays(&t, INT32_MIN);
    EXPECT_EQ(1, t.year);
    EXPECT_EQ(1, t.month);
    EXPECT_EQ(1, t.day);
}

TEST(CalendarDates, DaysInMonth)
{
    // Years divisible by 100 are leap years only if 400 divides them too: 2000 is one, 1900 is
    // not.
    EXPECT_EQ(29, CALdaysInMonth(at(2000, 2, 1)));
    EXPECT_EQ(28, CALdaysInMonth(at(1900, 2, 1)));
    EXPECT_EQ(29, CALdaysInMonth(at(2004, 2, 1)));
    EXPECT_EQ(28, CALdaysInMonth(at(2005, 2, 1)));
    EXPECT_EQ(31, CALdaysInMonth(at(2005, 12, 1)));
    // A month outside 1 to 12 gives 0 days.
    EXPECT_EQ(0, CALdaysInMonth(at(2005, 13, 1)));
    EXPECT_EQ(0, CALdaysInMonth(at(2005, 0, 1)));
}

}  // namespace
