/*
 * Pins how sleeping moves time: by exact steps under the fake clock, by at least the requested
 * length under the real one.
 */
#include <gtest/gtest.h>
#include <thread>
#include "plat/clock.h"

TEST(FakeClock, SleepAdvancesOnlyTheDrivingThread)
{
    PLATsetFakeClock(1, 5000);
    EXPECT_EQ(PLATtickCount(), 5000u);
    PLATsleep(16);
    EXPECT_EQ(PLATtickCount(), 5016u);
    PLATsleep(0); // a sleep of 0 still moves the fake clock
    EXPECT_EQ(PLATtickCount(), 5017u);
    PLATadvanceFakeClock(3);
    EXPECT_EQ(PLATperfCounter(), 5020ull * PLATperfFrequency() / 1000);
    // The worker is not the thread that set the fake clock, so its sleep leaves the count at 5020.
    std::thread worker([] { PLATsleep(2); });
    worker.join();
    EXPECT_EQ(PLATtickCount(), 5020u);
    PLATsetFakeClock(0);
    EXPECT_FALSE(PLATfakeClockOn());
}

TEST(RealClock, SleepWaitsAndCounterMoves)
{
    uint64_t a = PLATperfCounter();
    PLATsleep(5);
    uint64_t b = PLATperfCounter();
    EXPECT_GE(b - a, 5ull * PLATperfFrequency() / 1000);
}
