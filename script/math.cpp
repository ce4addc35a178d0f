/*
 * Draws random numbers from two separate generators and turns vectors into angle and distance
 * through a table. Both generators keep their state in globals, can be seeded from the same clock
 * formula and share one bit-mixing step. The tables are filled during static initialisation and
 * only read afterwards. The cosine table covers a quarter turn and the vector table one quadrant;
 * their readers mirror the rest.
 */
#include "script/math.h"
#include <cmath>
#include "plat/clock.h"

uint32_t mathRandomState = 0;
MathMtState mathMt = {{0}, {0}, 625, 0, 0};
int32_t CosTable[MATH_COS_ENTRIES];
AngleDistRec AngleDistTable[MATH_AD_SIDE * MATH_AD_SIDE];

// year + month * day + ms clock + hour * weekday - minute * second.
static uint32_t clockSeed()
{
    MathClockRec c{};
    PLATdateTime(&c);
    return c.year + c.month * c.day + c.ms + c.hour * c.dayOfWeek - c.minute * c.second;
}

void MATHseedRandom() { mathRandomState = clockSeed(); }

// The MT19937 output tempering; MATHrandom uses it too, on its own state.
static inline uint32_t temper(uint32_t y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

uint32_t MATHrandom(uint32_t n)
{
    // The tempered value is stored back as the state, so the next step starts from it and not from
    // the plain linear sequence.
    mathRandomState = temper(mathRandomState * 1103515245u + 12345u);
    if (n == 0)
        return 0;
    // The high half supplies the result: state 0x00050000 with n = 3 gives 5 % 3 = 2.
    if (n <= 65536)
        return (mathRandomState >> 16) % n;
    // Wide ranges: this step's high half in place, a second step's below it.
    const uint32_t high = mathRandomState & 0xFFFF0000u;
    // The inner call takes the narrow branch, so the recursion is one level deep. It overwrites
    // the state, which is why high is saved first.
    return (high + MATHrandom(65536)) % n;
}

void MATHmtSeed(uint32_t s)
{
    mathMt.mt[0] = s;
    for (uint32_t i = 1; i < 624; i++)
        mathMt.mt[i] = 1812433253u * (mathMt.mt[i - 1] ^ (mathMt.mt[i - 1] >> 30)) + i;
    // Marks the block as used up, so the next MATHmtNext generates before it returns anything.
    mathMt.index = 624;
}

uint32_t MATHmtNext()
{
    if (mathMt.index >= 624) {
        // Only the initial 625 gets here; an unseeded generator starts from the standard default
        // seed.
        if (mathMt.index != 624)
            MATHmtSeed(5489);
        uint32_t* mt = mathMt.mt;
        // Works in place: from i = 227 on, the word 397 ahead wraps to one already renewed in this
        // pass, as the algorithm requires.
        for (int i = 0; i < 624; i++) {
            const uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % 624] & 0x7FFFFFFFu);
            mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
        }
        // All 624 outputs are tempered at once.
        for (int i = 0; i < 624; i++)
            mathMt.out[i] = temper(mt[i]);
        mathMt.index = 0;
    }
    return mathMt.out[mathMt.index++];
}

void MATHseedRandom2(uint32_t s)
{
    mathMt.lastSeed = s;
    MATHmtSeed(s);
    mathMt.draws = 0;
}

void MATHseedRandom2FromTime() { MATHseedRandom2(clockSeed()); }

uint32_t MATHrandom2(uint32_t n)
{
    // A draw with n = 0 still counts and still advances the generator; direct MATHmtNext calls are
    // not counted.
    mathMt.draws++;
    const uint32_t v = MATHmtNext();
    return n ? v % n : 0;
}

void MATHbuildTables()
{
    // Entry 0 is 65536 once built, so non-zero means done.
    if (CosTable[0])
        return;
    // A quarter turn as a single-precision constant, the table's own step.
    const double quarter = double(float(M_PI / 2));
    for (int i = 0; i < MATH_COS_ENTRIES; i++)
        CosTable[i] = int32_t(std::trunc(65536.0 * std::cos(double(i) * quarter / 4096.0)));
    for (int x = 0; x < MATH_AD_SIDE; x++)
        for (int y = 0; y < MATH_AD_SIDE; y++) {
            AngleDistRec& e = AngleDistTable[x * MATH_AD_SIDE + y];
            // The factor is 65536 / (2 pi). Entry (1, 1) gets angle 8192, an eighth of a turn, and
            // distance 362, which is 1.414 * 256 rounded.
            e.angle = int32_t(std::atan2(double(y), double(x)) * 10430.37806021874 + 0.5);
            e.distance = int32_t(std::sqrt(double(x * x + y * y)) * 256.0 + 0.5);
        }
}

// Built before the program's main runs, so no reader ever checks.
[[maybe_unused]] static const int mathTablesBuilt = (MATHbuildTables(), 1);

void MATHangleDistance(int32_t* angleOut, int32_t* distOut, int32_t x, int32_t y)
{
    const bool negX = x < 0, negY = y < 0;
    // Negated in unsigned form, so INT32_MIN yields 2147483648 without overflow.
    const uint32_t ax = negX ? 0u - uint32_t(x) : uint32_t(x);
    const uint32_t ay = negY ? 0u - uint32_t(y) : uint32_t(y);
    uint32_t k = 0;
    // Halves both magnitudes until they are below 256, so the neighbours at xi + 1 and yi + 1
    // still lie in the 257-wide table. For (1001, 300), k is 2: xi = 250 with fx = 1 of 4, yi = 75
    // with fy = 0.
    while ((ax >> k) >= 256 || (ay >> k) >= 256)
        k++;
    uint32_t angle, dist;
    const uint32_t xi = ax >> k, yi = ay >> k;
    if (k == 0) {
        const AngleDistRec& e = AngleDistTable[xi * MATH_AD_SIDE + yi];
        angle = uint32_t(e.angle);
        dist = uint32_t(e.distance);
    } else {
        // Bilinear between the four neighbours, unsigned 32-bit throughout.
        const uint32_t S = 1u << k, fx = ax & (S - 1), fy = ay & (S - 1);
        const AngleDistRec& e00 = AngleDistTable[xi * MATH_AD_SIDE + yi];
        const AngleDistRec& e10 = AngleDistTable[(xi + 1) * MATH_AD_SIDE + yi];
        const AngleDistRec& e01 = AngleDistTable[xi * MATH_AD_SIDE + yi + 1];
        const AngleDistRec& e11 = AngleDistTable[(xi + 1) * MATH_AD_SIDE + yi + 1];
        auto lerp = [S, fx, fy](uint32_t v00, uint32_t v10, uint32_t v01, uint32_t v11) {
            const uint32_t top = (v00 * (S - fx) + v10 * fx) / S;
            const uint32_t bottom = (v01 * (S - fx) + v11 * fx) / S;
            return (top * (S - fy) + bottom * fy) / S;
        };
        angle = lerp(uint32_t(e00.angle), uint32_t(e10.angle), uint32_t(e01.angle), uint32_t(e11.angle));
        dist = lerp(uint32_t(e00.distance) * S, uint32_t(e10.distance) * S, uint32_t(e01.distance) * S,
            uint32_t(e11.distance) * S);
    }
    // Mirrors the first-quadrant angle: (-1, -1) goes from 8192 to 24576 here and to 40960 below.
    if (negX)
        angle = (32768u - angle) & 0xFFFF;
    if (negY)
        angle = (0u - angle) & 0xFFFF;
    if (angleOut)
        *angleOut = int32_t(angle);
    if (distOut)
        *distOut = int32_t(dist);
}
