// Random numbers and maths tables.
#pragma once
#include <cstdint>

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

// Seeds generator 1 from the calendar clock and the millisecond clock.
void MATHseedRandom();
// Standard MT19937 initialisation.
void MATHmtSeed(uint32_t s);
void MATHseedRandom2(uint32_t s);
// Seeds generator 2 with the same clock formula as MATHseedRandom.
void MATHseedRandom2FromTime();
