/*
 * Feeds hand-picked times to the frame pacing and checks how many logic frames a step owes, how
 * long an early step sleeps and what lateness stays in the ring. The Pacing tests call
 * SYSpacingDecide on a local FramePacing with plain numbers, so no clock takes part. The
 * PacingClock tests run on the fake clock and the shared framePacing, stepResults, PageModeWord
 * and RegisterFile, whose tested parts the fixture sets anew before each test.
 */
#include <gtest/gtest.h>
#include "base/pacing.h"
#include "engine/frame.h"
#include "game/page.h"
#include "plat/clock.h"
#include "script/vm.h"

namespace {
FramePacing fresh(int32_t last, int32_t cap = 8)
{
    FramePacing p{16, cap, 1, last, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0};
    return p;
}
const StepResults noLast{0, 0, 0};

struct Case {
    const char* name;
    int32_t elapsed;
    int fast;
    int32_t cap;
    StepResults last;
    int32_t frames;
    int32_t slot0; // the slot the step wrote
};

TEST(Pacing, EdgeCaseTable)
{
    // In the 1000 ms rows at normal speed the overrun is 984 and n = (8 + 984) / 16 = 62. The cap
    // cuts the frames run, yet the slot is charged for all 62 and keeps 984 - 992 = -8, so a long
    // stall leaves no debt behind. In skip mode the added 8 is not halved with the period: (8 +
    // 992) / 8 = 125.
    const Case cases[] = {
        // 40 ms: overrun 24, n = (8 + 24) / 16 = 2, slot keeps 24 - 32 = -8.
        {"forty ms, empty ring", 40, 0, 8, noLast, 3, -8},
        {"exactly one period", 16, 0, 8, noLast, 1, 0},
        {"late but under a period in sum", 30, 0, 8, noLast, 1, 14},
        {"cap 1 never runs more than one", 40, 0, 1, noLast, 1, -8},
        {"cap 1 after a long stall", 1000, 0, 1, noLast, 1, 1000 - 16 - 62 * 16},
        {"big stall capped at 8", 1000, 0, 8, noLast, 8, 1000 - 16 - 62 * 16},
        // Skip mode: period 8, cap four times as large.
        {"fast mode one period", 8, 1, 8, noLast, 1, 0},
        {"fast mode big stall capped at 32", 1000, 1, 8, noLast, 32, 1000 - 8 - 125 * 8},
        // Logic slower per frame than drawing: exactly one frame.
        {"logic slower than drawing", 40, 0, 8, StepResults{2, 30, 10}, 1, -8},
        {"logic as fast as drawing", 40, 0, 8, StepResults{2, 20, 10}, 3, -8},
        {"no logic last step", 40, 0, 8, StepResults{0, 50, 1}, 3, -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePacing p = fresh(1000, c.cap);
        PacingTurn t = SYSpacingDecide(&p, 1000 + c.elapsed, c.fast, &c.last);
        EXPECT_EQ(t.frames, c.frames);
        EXPECT_EQ(p.overrun[0], c.slot0);
        EXPECT_EQ(p.overrunIndex, 1);
        // The last frame time moves to the step's own time, not to the time it was due; the
        // lateness lives on in the ring alone.
        EXPECT_EQ(p.lastFrameTime, 1000 + c.elapsed);
        EXPECT_EQ(p.waitVBlank, c.fast ? 0u : 1u);
    }
}

TEST(Pacing, NotDueSleepsUntilJustBeforeThePeriod)
{
    FramePacing p = fresh(500);
    PacingTurn t = SYSpacingDecide(&p, 505, 0, &noLast);
    EXPECT_EQ(t.frames, -1);
    // The frame is due at 516 and the sleep of 10 ms ends at 515, one short of it. A call at 515
    // is therefore still early, with nothing left to sleep.
    EXPECT_EQ(t.sleepMs, 500 + 16 - 1 - 505);
    // A step that is not due must leave this time alone, or every early call would start the
    // period over.
    EXPECT_EQ(p.lastFrameTime, 500);
    t = SYSpacingDecide(&p, 515, 0, &noLast);
    EXPECT_EQ(t.frames, -1);
    EXPECT_EQ(t.sleepMs, 0);
    // Fast mode waits for its own half period.
    t = SYSpacingDecide(&p, 507, 1, &noLast);
    EXPECT_EQ(t.frames, -1);
    EXPECT_EQ(t.sleepMs, 500 + 8 - 1 - 507);
    EXPECT_EQ(SYSpacingDecide(&p, 508, 1, &noLast).frames, 1);
}

TEST(Pacing, RingPaysLatenessBackOnlyOnceAWholePeriodIsOwed)
{
    FramePacing p = fresh(0);
    int32_t now = 0;
    // Five steps 3 ms late each: 15 ms owed, still one frame each.
    for (int i = 0; i < 5; i++) {
        now += 19;
        EXPECT_EQ(SYSpacingDecide(&p, now, 0, &noLast).frames, 1) << i;
    }
    EXPECT_EQ(p.overrunSum, 15);
    // The sixth makes 18 >= 16: n = (8 + 18) / 16 = 1, two frames, ring cleared
    // but for the slot that keeps the rest.
    now += 19;
    EXPECT_EQ(SYSpacingDecide(&p, now, 0, &noLast).frames, 2);
    int32_t sum = 0;
    for (int32_t v : p.overrun) sum += v;
    EXPECT_EQ(sum, 18 - 16);
    EXPECT_EQ(p.overrun[5], 2);
    EXPECT_EQ(p.overrunIndex, 6);
}

TEST(Pacing, OverpaidRingDrawsWithoutLogic)
{
    FramePacing p = fresh(0);
    // Neither slot is the one this step writes (slot 0), so both survive it and add up to -16,
    // exactly minus one period.
    p.overrun[3] = -10;
    p.overrun[6] = -6;
    PacingTurn t = SYSpacingDecide(&p, 16, 0, &noLast);
    EXPECT_EQ(t.frames, 0);
    EXPECT_EQ(p.overrunSum, -16);
    // Above -P logic runs again.
    p = fresh(0);
    p.overrun[3] = -15;
    EXPECT_EQ(SYSpacingDecide(&p, 16, 0, &noLast).frames, 1);
}

TEST(Pacing, IndexWrapsAfterEightSlots)
{
    FramePacing p = fresh(0);
    int32_t now = 0;
    // Eight steps fill slots 0 to 7; the ninth writes slot 0 again and leaves the index at 1.
    for (int i = 0; i < 9; i++) {
        now += 16;
        SYSpacingDecide(&p, now, 0, &noLast);
    }
    EXPECT_EQ(p.overrunIndex, 1);
}

TEST(Pacing, ClockWrapDoesNoHarm)
{
    FramePacing p = fresh(INT32_MAX - 5);
    // The sum is made unsigned because signed overflow is undefined. It lands 10 above INT32_MIN,
    // and the distance from INT32_MAX - 5 is 16 only when taken modulo 2^32.
    int32_t now = int32_t(uint32_t(INT32_MAX) + 11u); // 16 ms later, across the sign
    PacingTurn t = SYSpacingDecide(&p, now, 0, &noLast);
    EXPECT_EQ(t.frames, 1);
    EXPECT_EQ(p.overrun[0], 0);
}

class PacingClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake clock has to be on before the timer is set up, so that no real time gets into
        // its start.
        PLATsetFakeClock(1, 100000);
        SYSframeTimerInit();
        framePacing = FramePacing{16, 8, 1, 0, {0}, 0, 0};
        stepResults = StepResults{0, 0, 0};
        PageModeWord = 0;
        RegisterFile[150] = 0;
    }
    // The switch is process-wide: left on, it would freeze time for later tests in this program.
    void TearDown() override { PLATsetFakeClock(0); }
};

TEST_F(PacingClock, TimerElapsedRestartsAtItsReading)
{
    FrameTimer t;
    SYSframeTimerBuild(&t);
    PLATadvanceFakeClock(25);
    EXPECT_DOUBLE_EQ(SYStimerElapsed(&t, 0.001), 25.0);
    PLATadvanceFakeClock(7);
    // Seven and not 32, since the reading before moved the timer's start.
    EXPECT_DOUBLE_EQ(SYStimerElapsed(&t, 0.001), 7.0);
    EXPECT_DOUBLE_EQ(SYStimerElapsed(&t, 1.0), 0.0);
    t.kind = CLOCK_TIMER;
    // 100032 is the fake time now, 100000 + 25 + 7, so the next 3 ms read as 3.
    t.startTick = 100032;
    PLATadvanceFakeClock(3);
    EXPECT_DOUBLE_EQ(SYStimerElapsed(&t, 0.001), 3.0);
    t.kind = 7;
    EXPECT_DOUBLE_EQ(SYStimerElapsed(&t, 0.001), 0.0);
    SYSframeTimerRelease();
}

TEST_F(PacingClock, NoCatchUpAfterAPauseOnceTheClockRestarts)
{
    SYSrestartPacingClock();
    PLATadvanceFakeClock(3000); // a modal box stood open for three seconds
    // Without this second restart the 3000 ms would count as overrun and the step would run up to
    // the cap of 8 frames.
    SYSrestartPacingClock();
    PLATadvanceFakeClock(16);
    EXPECT_EQ(SYSpacingDecide(&framePacing, SYSclockMs(&frameTimer), 0, &noLast).frames, 1);
}

TEST_F(PacingClock, SkipResetClearsTheRing)
{
    // Eight slots of 5 make the 40 set below, more than two periods owed: a ring left uncleared
    // would give the last step here extra frames.
    for (int32_t& v : framePacing.overrun) v = 5;
    framePacing.overrunIndex = 4;
    framePacing.overrunSum = 40;
    PLATadvanceFakeClock(500);
    SYSresetPacing();
    EXPECT_EQ(framePacing.lastFrameTime, SYSclockMs(&frameTimer));
    for (int32_t v : framePacing.overrun) EXPECT_EQ(v, 0);
    EXPECT_EQ(framePacing.overrunIndex, 0);
    EXPECT_EQ(framePacing.overrunSum, 0);
    PLATadvanceFakeClock(16);
    EXPECT_EQ(SYSpacingDecide(&framePacing, SYSclockMs(&frameTimer), 0, &noLast).frames, 1);
}

TEST_F(PacingClock, SkipModeIsFastOnlyWhileRegister150IsZero)
{
    SYSrestartPacingClock();
    PageModeWord = PageModeSkip;
    PLATadvanceFakeClock(8);
    SYSpacingStep(); // a step at 8 ms: fast
    EXPECT_EQ(framePacing.waitVBlank, 0u);
    EXPECT_EQ(framePacing.lastFrameTime, SYSclockMs(&frameTimer));
    RegisterFile[150] = 1;
    int32_t before = framePacing.lastFrameTime;
    PLATadvanceFakeClock(8);
    int32_t now = SYSclockMs(&frameTimer);
    SYSpacingStep(); // normal speed: 8 ms is not a period, so it sleeps to 15 ms
    EXPECT_EQ(framePacing.waitVBlank, 1u);
    EXPECT_EQ(framePacing.lastFrameTime, before);
    // At 8 ms into the period the sleep is 16 - 1 - 8 = 7, and sleeping moves the fake clock on by
    // that much.
    EXPECT_EQ(SYSclockMs(&frameTimer), now + 7);
}
}
