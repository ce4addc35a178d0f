// The scheduler's side of the calendar: creating it from the schedule file
// in the game folder, and its date fields in the registers.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "base/pack.h"
#include "game/calendar.h"
#include "game/reset.h"
#include "lib/testlib.h"
#include "plat/clock.h"
#include "script/handler.h"

namespace {

class CalendarFields : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = TESTmakeTempDir("calendar");
        ASSERT_FALSE(dir.empty());
        TESTuseProgramFolder(dir);
        std::memset(RegisterFile, 0, sizeof RegisterFile);
    }
    void TearDown() override
    {
        CALreset();
        FPKfreeAll();
        TESTuseProgramFolder("");
        TESTremoveDir(dir);
        std::memset(RegisterFile, 0, sizeof RegisterFile);
    }
    void put(const std::string& rel, const std::string& text) { ASSERT_TRUE(TESTwriteFile(dir + "/" + rel, text)); }
    static std::string bytesAt(int reg, int words)
    {
        return std::string(reinterpret_cast<const char*>(&RegisterFile[reg]), size_t(words) * 4);
    }
};

constexpr uint32_t YEAR = 0x1, MONTH = 0x2, DAY = 0x4, WEEKDAY = 0x8, HOUR = 0x10, MINUTE = 0x20, SECOND = 0x40,
                   MS = 0x80, SIXDAY = 0x100, FLAGS = 0x200, WEEKDAY_NAME = 0x400, SIXDAY_NAME = 0x800,
                   APART = 0x2000, DATE_B = 0x80000000u;

TEST_F(CalendarFields, CreatedWithTheScheduleDates)
{
    ASSERT_EQ(1, CALevtCreate());
    EXPECT_EQ(1, Calendar.valid);
    EXPECT_EQ(0, Calendar.ruleCount);  // no schedule file: no rules
    CALevtFields(0x42, 10, YEAR | MONTH | DAY | WEEKDAY | HOUR | MINUTE | SECOND | MS | SIXDAY | FLAGS | APART, 0, 0, 0);
    const int32_t wantA[] = {2005, 3, 15, 2, 0, 0, 0, 0, 0, 0, -16};
    for (int k = 0; k < 11; k++) EXPECT_EQ(wantA[k], RegisterFile[10 + k]) << k;
    CALevtFields(0x42, 30, DATE_B | YEAR | MONTH | DAY | WEEKDAY | SIXDAY, 0, 0, 0);
    const int32_t wantB[] = {2005, 3, 31, 4, 4};
    for (int k = 0; k < 5; k++) EXPECT_EQ(wantB[k], RegisterFile[30 + k]) << k;
}

TEST_F(CalendarFields, NamesAsShiftJisText)
{
    ASSERT_EQ(1, CALevtCreate());
    std::memset(RegisterFile, 0x55, sizeof RegisterFile);
    CALevtFields(0x42, 100, DATE_B | SIXDAY_NAME | WEEKDAY_NAME | DAY | MONTH | YEAR, 0, 0, 0);
    EXPECT_EQ(2005, RegisterFile[100]);
    EXPECT_EQ(3, RegisterFile[101]);
    EXPECT_EQ(31, RegisterFile[102]);
    EXPECT_EQ(std::string("\x96\xd8\0\0", 4), bytesAt(103, 1));              // Thursday
    EXPECT_EQ(std::string("\x91\xe5\x88\xc0\0\0\0\0", 8), bytesAt(104, 2));  // the lucky day
    EXPECT_EQ(0x55555555, RegisterFile[106]);
    CALevtFields(0x42, 200, SIXDAY_NAME | WEEKDAY_NAME, 0, 0, 0);
    EXPECT_EQ(std::string("\x89\xce\0\0", 4), bytesAt(200, 1));              // Tuesday
    EXPECT_EQ(std::string("\x90\xe6\x8f\x9f\0\0\0\0", 8), bytesAt(201, 2));  // 2nd month, day 6
}

TEST_F(CalendarFields, RunsStopAtTheLastRegister)
{
    ASSERT_EQ(1, CALevtCreate());
    CALevtFields(0x42, 4998, YEAR | MONTH | DAY | WEEKDAY, 0, 0, 0);
    EXPECT_EQ(2005, RegisterFile[4998]);
    EXPECT_EQ(3, RegisterFile[4999]);
    // The two-register name at the last register keeps what fits with its end.
    CALevtFields(0x42, 4999, DATE_B | SIXDAY_NAME, 0, 0, 0);
    EXPECT_EQ(std::string("\x91\xe5\0\0", 4), bytesAt(4999, 1));
    CALevtFields(0x42, 4999, WEEKDAY_NAME | SIXDAY_NAME | APART, 0, 0, 0);
    EXPECT_EQ(std::string("\x89\xce\0\0", 4), bytesAt(4999, 1));
    RegisterFile[4999] = 2010;
    CALevtFields(0x41, 4999, YEAR | MONTH | DAY, 0, 0, 0);
    CALevtFields(0x42, 0, YEAR | MONTH | DAY, 0, 0, 0);
    EXPECT_EQ(2010, RegisterFile[0]);
    EXPECT_EQ(3, RegisterFile[1]);
    EXPECT_EQ(15, RegisterFile[2]);
    // A negative register writes nothing.
    RegisterFile[0] = 77;
    CALevtFields(0x42, -1, YEAR, 0, 0, 0);
    CALevtFields(0x41, -1, YEAR, 0, 0, 0);
    EXPECT_EQ(77, RegisterFile[0]);
}

TEST_F(CalendarFields, SetFromRegisters)
{
    ASSERT_EQ(1, CALevtCreate());
    // Reading in, the weekday takes no register; the date is stored as it
    // is, and comes back with its own weekday (2006-01-01 is a Sunday).
    RegisterFile[50] = 2006;
    RegisterFile[51] = 1;
    RegisterFile[52] = 1;
    RegisterFile[53] = 9;
    CALevtFields(0x41, 50, YEAR | MONTH | DAY | WEEKDAY | HOUR | SIXDAY, 0, 0, 0);
    EXPECT_EQ(2006, RegisterFile[50]);
    EXPECT_EQ(1, RegisterFile[51]);
    EXPECT_EQ(1, RegisterFile[52]);
    EXPECT_EQ(0, RegisterFile[53]);
    EXPECT_EQ(9, RegisterFile[54]);
    LunarDateRec l{};
    CalTime d = Calendar.dateA.date;
    CALlunarDate(CALtoJulianDay(d), &l);
    EXPECT_EQ(l.sixDay, RegisterFile[55]);
    EXPECT_EQ(12, Calendar.lunar.month);
    // Only the low 16 bits are kept; a month out of the year is stored as it
    // is and evaluating it stays inside the tables.
    RegisterFile[60] = 0x10000 + 2007;
    RegisterFile[61] = 40;
    RegisterFile[62] = 99;
    CALevtFields(0x41, 60, YEAR | MONTH | DAY | WEEKDAY_NAME | SIXDAY_NAME | FLAGS, 0, 0, 0);
    EXPECT_EQ(2007, RegisterFile[60]);
    EXPECT_EQ(40, RegisterFile[61]);
    EXPECT_EQ(99, RegisterFile[62]);
}

TEST_F(CalendarFields, StepMovesBothDates)
{
    ASSERT_EQ(1, CALevtCreate());
    CALevtFields(0x40, -1, 0, 1, 1, 90);
    CALevtFields(0x42, 0, YEAR | MONTH | DAY | WEEKDAY | HOUR | MINUTE | APART, 0, 0, 0);
    const int32_t wantA[] = {2005, 3, 16, 3, 1, 30, -16};
    for (int k = 0; k < 7; k++) EXPECT_EQ(wantA[k], RegisterFile[k]) << k;
    CALevtFields(0x42, 10, DATE_B | MONTH | DAY | WEEKDAY, 0, 0, 0);
    EXPECT_EQ(4, RegisterFile[10]);
    EXPECT_EQ(1, RegisterFile[11]);
    EXPECT_EQ(5, RegisterFile[12]);
    // Reading in first, then stepping, then writing out.
    RegisterFile[20] = 2005;
    RegisterFile[21] = 12;
    RegisterFile[22] = 31;
    RegisterFile[23] = 23;
    CALevtFields(0x40, 20, YEAR | MONTH | DAY | HOUR | WEEKDAY, 0, 0, 60);
    const int32_t wantStep[] = {2006, 1, 1, 0, 0};
    for (int k = 0; k < 5; k++) EXPECT_EQ(wantStep[k], RegisterFile[20 + k]) << k;
}

TEST_F(CalendarFields, StepByWholeCountsEndsAtTheEdges)
{
    ASSERT_EQ(1, CALevtCreate());
    CALevtFields(0x40, 0, YEAR | MONTH | DAY | DATE_B, INT32_MIN, INT32_MAX, INT32_MAX);
    EXPECT_EQ(1, RegisterFile[0]);
    EXPECT_EQ(1, RegisterFile[1]);
    EXPECT_EQ(1, RegisterFile[2]);
    CALevtFields(0x42, 10, YEAR | MONTH | DAY | HOUR, 0, 0, 0);
    EXPECT_EQ(9999, RegisterFile[10]);
    EXPECT_EQ(12, RegisterFile[11]);
    EXPECT_EQ(31, RegisterFile[12]);
    EXPECT_EQ(23, RegisterFile[13]);
}

TEST_F(CalendarFields, NothingWithoutACalendar)
{
    CALevtFields(0x42, 0, YEAR | MONTH | DAY, 0, 0, 0);
    CALevtFields(0x40, 0, YEAR | MONTH | DAY, 1, 1, 1);
    EXPECT_EQ(0, RegisterFile[0]);
    ASSERT_EQ(1, CALevtCreate());
    CALevtFree();
    EXPECT_EQ(0, Calendar.valid);
    CALevtFields(0x42, 0, YEAR | MONTH | DAY, 0, 0, 0);
    CALevtFields(0x41, 0, YEAR | MONTH | DAY, 0, 0, 0);
    CALevtFields(0x40, 0, YEAR | MONTH | DAY, 1, 1, 1);
    EXPECT_EQ(0, RegisterFile[0]);
    EXPECT_EQ(0, RegisterFile[1]);
    // The whole-program reset leaves no calendar behind.
    ASSERT_EQ(1, CALevtCreate());
    GAMEreset();
    EXPECT_EQ(0, Calendar.valid);
    EXPECT_EQ(nullptr, Calendar.dayBlock);
    EXPECT_EQ(nullptr, Calendar.rules);
    CALevtFields(0x42, 0, YEAR, 0, 0, 0);
    EXPECT_EQ(0, RegisterFile[0]);
}

constexpr const char* Plan =
    "// holidays\n"
    "0x00800010, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, NewYear, \"\"\n"
    "0x00800051, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, Spring, \"\"\n"
    "0x00400030, 2005, 1, 2, 0, 0,0,0,0, 0,0,0, Sunday, \"\"\n"
    "0x00800050, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, Substitute, \"\"\n";

TEST_F(CalendarFields, ScheduleFileFoundAsCpdOrFbx)
{
    put("Dat/AS_PlanS.CPD", Plan);
    ASSERT_EQ(1, CALevtCreate());
    ASSERT_EQ(4, Calendar.ruleCount);
    EXPECT_STREQ("Spring", Calendar.rules[1].text);
    // Date B on the equinox, a Sunday: the Monday after is a substitute day.
    // Set from registers the day is a Sunday for the weekly rule at once; a
    // step of 0 days keeps it so.
    RegisterFile[0] = 20;
    CALevtFields(0x41, 0, DATE_B | DAY | FLAGS, 0, 0, 0);
    EXPECT_EQ(int32_t(0x00C00000), RegisterFile[1]);
    CALevtFields(0x40, 0, DATE_B | DAY | FLAGS, 0, 0, 0);
    EXPECT_EQ(int32_t(0x00C00000), RegisterFile[1]);
    CALevtFields(0x40, -1, 0, 1, 0, 0);
    CALevtFields(0x42, 0, DATE_B | DAY | FLAGS, 0, 0, 0);
    EXPECT_EQ(21, RegisterFile[0]);
    EXPECT_EQ(int32_t(0x00800000), RegisterFile[1]);
}

TEST_F(CalendarFields, ScheduleFileAsFbxContainer)
{
    put("plan.txt", Plan);
    put("Dat/other.txt", "");
    ASSERT_EQ(0, TESTpackTool(dir, "fbx plan.txt Dat/AS_PlanS.FBX"));
    ASSERT_EQ(1, CALevtCreate());
    EXPECT_EQ(4, Calendar.ruleCount);
}

TEST_F(CalendarFields, ScheduleFileSearch)
{
    put("Dat/Plan.TXT", Plan);
    put("Base/Dat/Other.CPD", "0x10, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, a, b\n");
    CalendarRec cal{};
    std::strcpy(cal.dataFolder, "Dat");
    // A name with its extension is tried unchanged first.
    EXPECT_EQ(1, CALloadPlanFile(&cal, "Plan.TXT", 0));
    EXPECT_EQ(4, cal.ruleCount);
    CALfreeRules(&cal);
    EXPECT_EQ(0, CALloadPlanFile(&cal, "Plan", 0));
    // Under the base folder first; without it when not there, unless bit 31 says no.
    std::strcpy(cal.baseFolder, "Base");
    EXPECT_EQ(1, CALloadPlanFile(&cal, "Other.XYZ", 0));
    EXPECT_EQ(1, cal.ruleCount);
    CALfreeRules(&cal);
    EXPECT_EQ(1, CALloadPlanFile(&cal, "Plan.TXT", 0));
    EXPECT_EQ(4, cal.ruleCount);
    CALfreeRules(&cal);
    EXPECT_EQ(0, CALloadPlanFile(&cal, "Plan.TXT", 0x80000000u));
    EXPECT_EQ(0, cal.ruleCount);
    CALfree(&cal);
}

TEST_F(CalendarFields, DefaultDatesFromTheClock)
{
    // 2005-03-15 12:00 UTC in every zone the host may have is 03-15 or 03-16.
    CalendarRec cal{};
    PLATsetFixedDate(1, 1110888000);
    ASSERT_EQ(1, CALcreate(&cal, nullptr, nullptr));
    PLATsetFixedDate(0, 0);
    EXPECT_EQ(2005, cal.dateA.date.year);
    EXPECT_EQ(3, cal.dateA.date.month);
    EXPECT_TRUE(cal.dateA.date.day == 15 || cal.dateA.date.day == 16);
    // Date B: back to the Sunday (03-13) and 15 days before it.
    const CalTime& b = cal.dayBlock[0].date;
    EXPECT_EQ(2, b.month);
    EXPECT_EQ(26, b.day);
    EXPECT_EQ(6, b.weekday);
    CALfree(&cal);
}

}  // namespace
