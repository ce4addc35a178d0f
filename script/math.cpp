#include "script/math.h"
#include <ctime>
#include "plat/clock.h"

uint32_t mathRandomState = 0;
MathMtState mathMt = {{0}, {0}, 625, 0, 0};

// year + month * day + ms clock + hour * weekday - minute * second, in UTC.
static uint32_t clockSeed()
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    const uint32_t year = uint32_t(t.tm_year + 1900), month = uint32_t(t.tm_mon + 1);
    return year + month * uint32_t(t.tm_mday) + PLATtickCount() + uint32_t(t.tm_hour) * uint32_t(t.tm_wday) -
        uint32_t(t.tm_min) * uint32_t(t.tm_sec);
}

void MATHseedRandom() { mathRandomState = clockSeed(); }

void MATHmtSeed(uint32_t s)
{
    mathMt.mt[0] = s;
    for (uint32_t i = 1; i < 624; i++)
        mathMt.mt[i] = 1812433253u * (mathMt.mt[i - 1] ^ (mathMt.mt[i - 1] >> 30)) + i;
    mathMt.index = 624;
}

void MATHseedRandom2(uint32_t s)
{
    mathMt.lastSeed = s;
    MATHmtSeed(s);
    mathMt.draws = 0;
}

void MATHseedRandom2FromTime() { MATHseedRandom2(clockSeed()); }
