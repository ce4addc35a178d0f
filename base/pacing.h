// Frame clock and main-loop pacing: how many logic frames each loop turn runs.
#pragma once
#include <cstdint>

enum ClockKind : uint32_t { CLOCK_NONE = 0, CLOCK_TIMER = 1, CLOCK_COUNTER = 2 };

struct FrameTimer {
    uint32_t kind;
    double unit;         // seconds per reported unit: always milliseconds
    uint32_t startTick;  // millisecond timer at the last restart
    uint64_t startCount; // performance counter at the last restart
};

struct FramePacing {
    int32_t period;
    int32_t catchUpCap;
    uint32_t waitVBlank;
    int32_t lastFrameTime;
    int32_t overrun[8];
    int32_t overrunIndex;
    int32_t overrunSum;
};
extern FramePacing framePacing;
extern FrameTimer frameTimer;

// What the last frame step left for the next pacing step.
struct StepResults {
    int32_t logicFramesRun;
    int32_t logicMs;
    int32_t drawMs;
};
extern StepResults stepResults;

// Builds a clock object (the global one at start, the frame step's own per call).
void SYSframeTimerBuild(FrameTimer* timer);
void SYSframeTimerInit();
// Drops one reference; the last ends the raised timer resolution.
void SYSframeTimerRelease();
// Time since the timer's start in the given unit; restarts the timer at that reading.
double SYStimerElapsed(FrameTimer* timer, double unit);
// The absolute clock in ms (32-bit, wrapping) as the timer reads it.
int32_t SYSclockMs(const FrameTimer* timer);

// One pacing decision: the pure arithmetic of a loop turn.
struct PacingTurn {
    int32_t frames;   // logic frames for the step; -1 when no step is due
    int32_t sleepMs;  // how long to sleep when no step is due (0: none)
};
// fast: skip mode without the fast-skip block. Updates the pacing record.
PacingTurn SYSpacingDecide(FramePacing* p, int32_t now, int fast, const StepResults* last);
// Clears the overrun ring and restarts the pacing clock.
void SYSresetPacing();
// Restarts the pacing clock only: a pause (a modal box) gives no catch-up frames.
void SYSrestartPacingClock();
// Returns the pacing record and the step results to their start-up values
// (the frame clock object stays).
void SYSresetPacingState();
