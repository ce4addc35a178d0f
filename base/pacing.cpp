/*
 * Turns clock readings into a count of logic frames per loop turn. Timers prefer the performance
 * counter and fall back to the millisecond tick when its frequency reads zero. SYSpacingDecide
 * compares the current reading with lastFrameTime and keeps lateness in an eight-entry ring, so
 * small delays add up into catch-up frames. The reset functions take their baseline from
 * frameTimer, so it must be built first.
 */
#include "base/pacing.h"
#include "plat/clock.h"

namespace {
constexpr FramePacing kDefaultPacing = {16, 8, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0};
}
FramePacing framePacing = kDefaultPacing;
FrameTimer frameTimer;
StepResults stepResults;

namespace {
int timerRefs = 0;
uint64_t counterFrequency = 0;
}

void SYSframeTimerBuild(FrameTimer* timer)
{
    if (timerRefs == 0) counterFrequency = PLATperfFrequency();
    timer->kind = counterFrequency ? CLOCK_COUNTER : CLOCK_TIMER;
    timer->unit = 0.001;
    timer->startTick = PLATtickCount();
    timer->startCount = PLATperfCounter();
    timerRefs++;
}

void SYSframeTimerInit() { SYSframeTimerBuild(&frameTimer); }

void SYSframeTimerRelease()
{
    if (timerRefs > 0) timerRefs--;
}

double SYStimerElapsed(FrameTimer* timer, double unit)
{
    if (!timer || unit == 0.0) return 0.0;
    if (timer->kind == CLOCK_TIMER) {
        uint32_t now = PLATtickCount();
        uint32_t elapsed = now - timer->startTick;
        // Advancing by the measured amount lands exactly on now, so successive calls lose no time;
        // unsigned subtraction survives a tick wrap.
        timer->startTick += elapsed;
        return double(elapsed) / (unit * 1000.0);
    }
    if (timer->kind == CLOCK_COUNTER && counterFrequency) {
        uint64_t now = PLATperfCounter();
        uint64_t elapsed = now - timer->startCount;
        timer->startCount += elapsed;
        return double(elapsed) / (double(counterFrequency) * unit);
    }
    return 0.0;
}

int32_t SYSclockMs(const FrameTimer* timer)
{
    // Only differences of this reading are used, so it wraps at 32 bits
    // rather than saturating once the counter passes 2^31 ms.
    if (timer && timer->kind == CLOCK_COUNTER && counterFrequency) {
        uint64_t perMs = counterFrequency / 1000;
        // A counter slower than 1000 Hz would otherwise divide by zero below.
        if (perMs == 0) perMs = 1;
        return int32_t(uint32_t(PLATperfCounter() / perMs));
    }
    return int32_t(PLATtickCount());
}

PacingTurn SYSpacingDecide(FramePacing* p, int32_t now, int fast, const StepResults* last)
{
    int32_t P = fast ? p->period / 2 : p->period;
    int32_t cap = fast ? p->catchUpCap * 4 : p->catchUpCap;
    p->waitVBlank = fast ? 0 : 1;
    if (P <= 0) P = 1;
    int32_t elapsed = int32_t(uint32_t(now) - uint32_t(p->lastFrameTime));
    if (elapsed < P) {
        // Stops 1 ms short of the due time: with P 16 and 5 ms elapsed, the wait is 10.
        int32_t wait = int32_t(uint32_t(p->lastFrameTime) + uint32_t(P) - 1u - uint32_t(now));
        return PacingTurn{-1, wait > 0 ? wait : 0};
    }
    p->lastFrameTime = now;
    p->overrun[p->overrunIndex] = elapsed - P;
    int32_t frames = 1;
    int64_t sum = 0;
    for (int i = 0; i < 8; i++) sum += p->overrun[i];
    p->overrunSum = int32_t(sum);
    if (p->overrunSum >= P) {
        for (int i = 0; i < 8; i++) p->overrun[i] = 0;
        // Rounds by half the full period: at period 16, a sum of 24 gives n = 2, three frames, and
        // -8 carried in the ring.
        int32_t n = int32_t((int64_t(p->period / 2) + p->overrunSum) / P);
        frames = n + 1;
        p->overrun[p->overrunIndex] = int32_t(int64_t(p->overrunSum) - int64_t(n) * P);
    } else if (p->overrunSum <= -P) {
        frames = 0;
    }
    p->overrunIndex = (p->overrunIndex + 1) & 7;
    // The carry is already settled, so frames cut here are not made up later.
    if (frames > cap) frames = cap;
    // When an average logic frame costs more than drawing, catching up is dropped; this also
    // raises 0 to 1.
    if (last && last->logicFramesRun > 0 && last->logicMs / last->logicFramesRun > last->drawMs) frames = 1;
    return PacingTurn{frames, 0};
}

void SYSresetPacing()
{
    framePacing.lastFrameTime = SYSclockMs(&frameTimer);
    for (int i = 0; i < 8; i++) framePacing.overrun[i] = 0;
    framePacing.overrunIndex = 0;
    framePacing.overrunSum = 0;
}

void SYSrestartPacingClock() { framePacing.lastFrameTime = SYSclockMs(&frameTimer); }

void SYSresetPacingState()
{
    // This zeroes lastFrameTime, so restart the pacing clock before the next decision.
    framePacing = kDefaultPacing;
    stepResults = StepResults{};
}
