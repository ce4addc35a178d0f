// Random numbers and maths tables.
#pragma once
#include <cstdint>
#include "plat/clock.h"

// Generator 1: one state word.
extern uint32_t mathRandomState;
// Generator 2: MT19937 with its tempered outputs; index 625 = never seeded.
struct MathMtState {
    uint32_t mt[624];
    uint32_t out[624];
    uint32_t index;
    uint32_t lastSeed;
    uint32_t draws;
};
extern MathMtState mathMt;

// What the seeds read of the clock: the calendar fields (UTC, weekday 0 =
// Sunday) and the millisecond timer.
using MathClockRec = PlatDateTime;

// Seeds generator 1 from the calendar clock and the millisecond clock.
void MATHseedRandom();
// 0..n-1 from generator 1 (0 when n is 0); every call steps the generator.
uint32_t MATHrandom(uint32_t n);
// Standard MT19937 initialisation and output.
void MATHmtSeed(uint32_t s);
uint32_t MATHmtNext();
void MATHseedRandom2(uint32_t s);
// Seeds generator 2 with the same clock formula as MATHseedRandom.
void MATHseedRandom2FromTime();
// 0..n-1 from generator 2 (0 when n is 0); counts the draw.
uint32_t MATHrandom2(uint32_t n);

// 16.16 cosine and sine of an angle in 1/65536 of a turn.
enum : int { MATH_COS_ENTRIES = 4097, MATH_AD_SIDE = 257 };
extern int32_t CosTable[MATH_COS_ENTRIES];
struct AngleDistRec {
    int32_t angle;
    int32_t distance;
};
// Entry (x, y) at x * 257 + y, for x, y in 0..256.
extern AngleDistRec AngleDistTable[MATH_AD_SIDE * MATH_AD_SIDE];

// Builds both tables; done once at start-up (they are read per pixel), later calls do nothing.
void MATHbuildTables();
// Inline: the effects call them once per pixel. Resolution 4 angle units.
inline int32_t MATHcos(int32_t angle)
{
    const uint32_t a = uint32_t(angle) & 0xFFFF;
    if (a < 16384)
        return CosTable[a >> 2];
    if (a < 32768)
        return -CosTable[4096 - ((a - 16384) >> 2)];
    if (a < 49152)
        return -CosTable[(a - 32768) >> 2];
    return CosTable[4096 - ((a - 49152) >> 2)];
}
inline int32_t MATHsin(int32_t angle) { return MATHcos(int32_t(uint32_t(angle) - 16384u)); }
// Angle (0..65535) and distance (1/256 units) of (x, y); either output may be null.
// Magnitudes of 8192 and above wrap in the interpolation.
void MATHangleDistance(int32_t* angleOut, int32_t* distOut, int32_t x, int32_t y);
