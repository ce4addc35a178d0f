// Generators and tables against independent references.
#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include "script/math.h"
#include "lib/testlib.h"

namespace {

// One step of generator 1 written out from its description.
uint32_t refStep(uint32_t& s)
{
    uint32_t y = s * 1103515245u + 12345u;
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return s = y;
}

MathClockRec fixedClock;
void fakeClock(MathClockRec* out) { *out = fixedClock; }

struct ClockGuard {
    ~ClockGuard() { TESTbackend().dateTime = nullptr; }
};

}  // namespace

TEST(Math, CosineAndSineTable)
{
    struct Case { int32_t angle, cos; };
    const Case cases[] = {
        {0, 65536}, {16384, 0}, {32768, -65536}, {8192, 46340}, {65536 + 4, 65535}, {49152, 0}, {-16384, 0},
        {24576, -46340}, {65536, 65536}, {3, 65536}, {-32768, -65536}, {INT32_MIN, 65536},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MATHcos(c.angle), c.cos) << c.angle;
    EXPECT_EQ(MATHsin(16384), 65536);
    EXPECT_EQ(MATHsin(0), 0);
    EXPECT_EQ(MATHsin(-16384), -65536);
    EXPECT_EQ(MATHsin(INT32_MIN), 0);
    EXPECT_EQ(CosTable[0], 65536);
    EXPECT_EQ(CosTable[4096], 0);
    // Every entry as the table is defined: the single-precision quarter turn.
    const double p = 1.5707963705062866;
    for (int i = 0; i <= 4096; i++)
        ASSERT_EQ(CosTable[i], int32_t(std::trunc(65536.0 * std::cos(i * p / 4096)))) << i;
    // The table is already there; building again changes nothing.
    MATHbuildTables();
    EXPECT_EQ(CosTable[2048], 46340);
}

TEST(Math, AngleAndDistance)
{
    struct Case { int32_t x, y, angle, dist; };
    const Case cases[] = {
        {3, 4, 9672, 1280}, {-3, 4, 23096, 1280}, {3, -4, 55864, 1280}, {-3, -4, 42440, 1280}, {0, 0, 0, 0},
        {1, 0, 0, 256}, {0, 1, 16384, 256}, {1, 1, 8192, 362}, {256, 0, 0, 65536}, {0, -1, 49152, 256},
        {-1, 0, 32768, 256},
        // Beyond the table: exact at even points, interpolated between them.
        {300, 400, 9672, 128000}, {301, 0, 0, 77056}, {-300, -400, 42440, 128000},
    };
    for (const Case& c : cases) {
        int32_t a = -1, d = -1;
        MATHangleDistance(&a, &d, c.x, c.y);
        EXPECT_EQ(a, c.angle) << c.x << "," << c.y;
        EXPECT_EQ(d, c.dist) << c.x << "," << c.y;
    }
    EXPECT_EQ(AngleDistTable[1 * 257 + 1].distance, 362);
    EXPECT_EQ(AngleDistTable[3 * 257 + 4].angle, 9672);
    // Either output may be left out.
    int32_t a = -1;
    MATHangleDistance(&a, nullptr, 0, 5);
    EXPECT_EQ(a, 16384);
    MATHangleDistance(nullptr, nullptr, 7, 7);
    // The largest magnitudes only wrap in unsigned arithmetic; nothing is read outside the table.
    MATHangleDistance(&a, nullptr, INT32_MIN, INT32_MIN);
    EXPECT_GE(a, 0);
    EXPECT_LE(a, 65535);
}

TEST(Math, FirstGeneratorSteps)
{
    mathRandomState = 1;
    uint32_t ref = 1;
    // 0 and 1 give 0, and still step.
    EXPECT_EQ(MATHrandom(0), 0u);
    refStep(ref);
    EXPECT_EQ(mathRandomState, ref);
    EXPECT_EQ(MATHrandom(1), 0u);
    refStep(ref);
    EXPECT_EQ(mathRandomState, ref);
    for (uint32_t n : {2u, 7u, 100u, 65536u}) {
        const uint32_t v = MATHrandom(n);
        EXPECT_EQ(v, (refStep(ref) >> 16) % n) << n;
    }
    // Wide ranges take two steps: the high half in place plus a 16-bit draw.
    const uint32_t wide = MATHrandom(1000000);
    const uint32_t high = refStep(ref) & 0xFFFF0000u;
    const uint32_t low = refStep(ref) >> 16;
    EXPECT_EQ(wide, (high + low) % 1000000u);
    EXPECT_EQ(mathRandomState, ref);
}

TEST(Math, SecondGeneratorIsTheStandardMersenneTwister)
{
    // Never seeded: the reference sequence of seed 5489.
    mathMt.index = 625;
    EXPECT_EQ(MATHmtNext(), 3499211612u);
    std::mt19937 ref;
    ref();
    for (int i = 1; i < 2000; i++)
        ASSERT_EQ(MATHmtNext(), ref()) << i;
    MATHseedRandom2(42);
    EXPECT_EQ(mathMt.lastSeed, 42u);
    EXPECT_EQ(mathMt.draws, 0u);
    std::mt19937 ref42(42);
    for (int i = 0; i < 1300; i++)
        ASSERT_EQ(MATHrandom2(0xFFFFFFFFu), ref42() % 0xFFFFFFFFu) << i;
    EXPECT_EQ(mathMt.draws, 1300u);
    MATHseedRandom2(5489);
    std::mt19937 again;
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(MATHrandom2(6), again() % 6);
    EXPECT_EQ(MATHrandom2(0), 0u);
}

TEST(Math, SeedsReadTheInjectedClock)
{
    ClockGuard guard;
    fixedClock = {2026, 12, 18, 5, 10, 30, 7, 123456};
    TESTbackend().dateTime = fakeClock;
    MATHseedRandom();
    const uint32_t want = 2026u + 12u * 18u + 123456u + 10u * 5u - 30u * 7u;
    EXPECT_EQ(mathRandomState, want);
    MATHseedRandom2FromTime();
    EXPECT_EQ(mathMt.lastSeed, want);
    std::mt19937 ref(want);
    EXPECT_EQ(MATHmtNext(), ref());
    // The subtraction wraps at 32 bits.
    fixedClock = {0, 0, 0, 0, 0, 59, 59, 0};
    MATHseedRandom();
    EXPECT_EQ(mathRandomState, 0u - 59u * 59u);
}
