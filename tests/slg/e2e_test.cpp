// Simulation records in a game run by the headless runner: every date of a
// year stored in a record reads back as it was stored.
#include <gtest/gtest.h>
#include <string>
#include "lib/testlib.h"

namespace {

// Months 1-12 and days 1-30 of 2007, each stored as the record's dateFrom
// (and the same day of 2008 as its dateTo) and read back. @700 counts the
// dates that came back otherwise, @701 holds the last of them as
// month * 100 + day; @702 says the walk ended.
const std::string kWalk =
    ":Start\n"
    "SLGPrmCtrl 0\n"
    "@500 = 1\n"
    ":Month\n"
    "@501 = 1\n"
    ":Day\n"
    "SLGPrmCtrl 0x17, 7, 1, 2007, @500, @501, 2008, @500, @501\n"
    "SLGPrmCtrl 0x27, 600, 7, 1\n"
    "If @600 != 2007, \"Bad\"\n"
    "If @601 != @500, \"Bad\"\n"
    "If @602 != @501, \"Bad\"\n"
    "If @603 != 2008, \"Bad\"\n"
    "If @604 != @500, \"Bad\"\n"
    "If @605 != @501, \"Bad\"\n"
    "Jump \"Good\"\n"
    ":Bad\n"
    "@700 = @700 + 1\n"
    "@701 = @500 * 100 + @501\n"
    ":Good\n"
    "@501 = @501 + 1\n"
    "If @501 <= 30, \"Day\"\n"
    "@500 = @500 + 1\n"
    "If @500 <= 12, \"Month\"\n"
    // Read back and stored again unchanged (0x17 with no values) a date
    // keeps its value: 2007-12-30 against 2008-01-01 in the game date.
    "SLGPrmCtrl 0x17, 7, 1, 2007, 12, 30, 2008, 1, 1\n"
    "SLGPrmCtrl 0x17, 7, 1\n"
    "SLGPrmCtrl 0x27, 610, 7, 1\n"
    "@702 = 1\n"
    ":Idle\n"
    "Wait 1\n"
    "Jump \"Idle\"\n";

}  // namespace

TEST(SlgEndToEnd, EveryDateOfAYearReadsBackAsItWasStored)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const TestPage p = TESTrunScriptGame(kWalk, 3, "slg_dates");
    EXPECT_EQ(p.status, 0x6820 & 0xFF);
    ASSERT_GT(p.regs.size(), 702u);
    EXPECT_EQ(p.regs[702], 1) << "the walk ended";
    EXPECT_EQ(p.regs[700], 0) << "dates read back otherwise, the last " << p.regs[701];
    const int32_t again[6] = {2007, 12, 30, 2008, 1, 1};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(p.regs[610 + i], again[i]) << i;
}
