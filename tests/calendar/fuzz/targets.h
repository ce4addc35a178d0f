// Fuzz target of the schedule file: the input is the file's text, parsed
// into rules without a NUL after it, then every day a rule names (and the
// days around it) evaluated against all of them. Must neither crash nor
// touch memory outside what it was given and made.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "game/calendar.h"

inline int FUZZplanText(const uint8_t* data, size_t size)
{
    CalendarRec cal{};
    cal.dayBlock = new CalDayRec[1]();
    cal.dayCount = 1;
    cal.valid = 1;
    // As read from a file: exactly its bytes, in a block of their own size.
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(text, data, size);
    CALparsePlan(&cal, text, size);
    std::free(text);
    for (int32_t i = 0; i < cal.ruleCount && i < 8; i++) {
        CalTime d = cal.rules[i].date;
        CALnormalize(&d);
        cal.dayBlock[0].date = d;
        cal.dateA.date = d;
        CALaddDays(&cal.dateA.date, cal.rules[i].values[0] % 400);
        CALevaluate(&cal, cal.rules[i].values[1] % 400);
        if (cal.dayBlock[0].date.month < 1 || cal.dayBlock[0].date.month > 12) std::abort();
    }
    CALfree(&cal);
    return 0;
}

// Schedules of every rule kind, with comments, quotes and bad records.
inline std::vector<std::string> FUZZplanSeeds()
{
    return {
        "0x00300022, 2005, 3, 15, 2, 10, 20, 30, 400, -5, 6, 0x70, id, \"text\"\n",
        "0x00100000, 2005, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, NewYear, \"\x8c\xb3\x93\xfa\"\r\n"
        "0x00200010, 2000, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, Kids\n"
        "0x00400012, 2000, 11, 15, 1, 0, 0, 0, 0, 0, 0, 0, Third, \"x\"\n",
        "0x00800020, 2004, 2, 29, 0, 0, 0, 0, 0, 1, 2, 3, a\n0x00100021, 2004, 2, 28, 0, 0, 0, 0, 0, 0, 0, 0, b\n"
        "0x00200022, 2006, 7, 9, 0, 0, 0, 0, 0, 0, 0, 0, c\n0x00400030, 2006, 7, 9, 0, 0, 0, 0, 0, 0, 0, 0, d\n",
        "0x00800033, 2005, 3, 6, 0, 0, 0, 0, 0, 0, 0, 0, e\n0x00100045, 2005, 3, 6, 0, 0, 0, 0, 0, 0, 0, 0, f\n"
        "0x00200040, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, g\n0x00400050, 9999, 12, 31, 7, 23, 59, 59, 999, 0, 0, 0, h\n",
        "0x00C00051, 2005, 3, 20, 0, 0, 0, 0, 0, 0, 0, 0, spring\n0x00C00052, 2005, 9, 23, 0, 0, 0, 0, 0, 0, 0, 0, autumn\n"
        "0x00800053, 2005, 5, 4, 0, 0, 0, 0, 0, 0, 0, 0, between\n",
        "// a note\n0x10, 2005, 13, 40, 0, 0, 0, 0, 0, 0, 0, 0, bad\n017, 2005, 2, 30\n-1, 99999, 1\n"
        "0x20 2010 6 6 1 2 3 4 5 6 7 8 \"open\n",
    };
}
