// Platform clock: the performance counter, the millisecond timer and Sleep.
// A fake mode lets the headless runner and the tests drive time themselves:
// the clock then only moves when it is advanced or slept on.
#pragma once
#include <cstdint>

// Counter ticks since an arbitrary origin, and ticks per second.
uint64_t PLATperfCounter();
uint64_t PLATperfFrequency();
// Milliseconds since an arbitrary origin; wraps at 32 bits.
uint32_t PLATtickCount();
// Waits ms milliseconds; on the fake clock it advances the clock instead
// (by at least 1 ms, so a loop that sleeps 0 still sees time pass) when
// called on the thread that switched the fake clock on.
void PLATsleep(uint32_t ms);

// Switches the fake clock on (its reading starts at startMs) or off.
void PLATsetFakeClock(int on, uint32_t startMs = 0);
int PLATfakeClockOn();
void PLATadvanceFakeClock(uint32_t ms);
// Called on the thread that switched the fake clock on each time that
// thread moves it, after the move (the headless runner mixes the sound of
// the time passed); null for none.
void PLATsetFakeClockListener(void (*listener)());

// The date and time of day, as seconds and nanoseconds since 1970 (UTC).
// With a fixed date set (the headless runner) it starts at that date and
// moves with the clock above, so everything seeded from it repeats.
void PLATwallClock(int64_t* seconds, int32_t* nanoseconds);
// on 1: the date starts at unixSeconds; on 0: the real date.
void PLATsetFixedDate(int on, int64_t unixSeconds);

// The calendar date and time (UTC, weekday 0 = Sunday) from the wall clock
// above, with the millisecond timer; a test backend may answer instead.
struct PlatDateTime {
    uint32_t year, month, day, dayOfWeek, hour, minute, second;
    uint32_t ms;
};
void PLATdateTime(PlatDateTime* out);
