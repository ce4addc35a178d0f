// The calendar's fields in a game run by the headless runner: a date read
// in with EvtCtrl 0x41 comes back with its own weekday.
#include <gtest/gtest.h>
#include <string>
#include "lib/testlib.h"

TEST(CalendarEndToEnd, ADateReadInComesBackWithItsOwnWeekday)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    struct Case {
        const char* what;
        uint32_t select;  // 0: date A, bit 31: date B
        int year, month, day;
        int weekday;  // 0 = Sunday
    };
    // The scheduler's reset makes date A 2005-03-15 (a Tuesday) and date B
    // 2005-03-31 (a Thursday).
    const Case cases[] = {
        {"date A", 0, 2024, 7, 4, 4},
        {"date A, the same weekday", 0, 2005, 3, 22, 2},
        {"date A, a leap day", 0, 2000, 2, 29, 2},
        {"date B", 0x80000000u, 2000, 1, 1, 6},
        {"date B, a Sunday", 0x80000000u, 2006, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Year, month and day read in; year, month, day and weekday written out.
        const std::string mask = std::to_string(c.select | 0xF);
        const std::string src = ":Start\n"
                                "EvtCtrl(0)\n"
                                "@500 = " +
                                std::to_string(c.year) + "\n@501 = " + std::to_string(c.month) + "\n@502 = " +
                                std::to_string(c.day) +
                                "\n@503 = -1\n"
                                "EvtCtrl(0x41, 500, " +
                                mask +
                                ")\n"
                                // Read out again as it stands.
                                "EvtCtrl(0x42, 510, " +
                                mask +
                                ")\n"
                                "@520 = 1\n"
                                ":Idle\nWait 1\nJump \"Idle\"\n";
        const TestPage p = TESTrunScriptGame(src, 3, "calendar_e2e");
        EXPECT_EQ(p.status, 0x6820 & 0xFF);
        ASSERT_GT(p.regs.size(), 520u);
        EXPECT_EQ(p.regs[520], 1);
        for (int base : {500, 510}) {
            EXPECT_EQ(p.regs[base], c.year) << base;
            EXPECT_EQ(p.regs[base + 1], c.month) << base;
            EXPECT_EQ(p.regs[base + 2], c.day) << base;
            EXPECT_EQ(p.regs[base + 3], c.weekday) << base;
        }
    }
}
