#include "plat/clock.h"
#include <atomic>
#include <ctime>
#include <cerrno>
#include <thread>

namespace {
constexpr uint64_t kNsPerSec = 1000000000ull;
std::atomic<int> fakeOn{0};
// Fake time in nanoseconds; atomic because loader and sound threads read the clock too.
std::atomic<uint64_t> fakeNs{0};
// Only the thread that drives the fake clock moves it; worker threads that
// sleep on it really sleep, so they cannot make a run nondeterministic.
std::atomic<std::thread::id> fakeOwner{};

uint64_t realNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * kNsPerSec + uint64_t(ts.tv_nsec);
}
}

uint64_t PLATperfCounter() { return fakeOn.load() ? fakeNs.load() : realNs(); }
uint64_t PLATperfFrequency() { return kNsPerSec; }
uint32_t PLATtickCount() { return uint32_t(PLATperfCounter() / 1000000ull); }

void PLATsleep(uint32_t ms)
{
    if (fakeOn.load() && fakeOwner.load() == std::this_thread::get_id()) {
        fakeNs.fetch_add(uint64_t(ms ? ms : 1) * 1000000ull);
        return;
    }
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void PLATsetFakeClock(int on, uint32_t startMs)
{
    fakeNs.store(uint64_t(startMs) * 1000000ull);
    fakeOwner.store(std::this_thread::get_id());
    fakeOn.store(on ? 1 : 0);
}
int PLATfakeClockOn() { return fakeOn.load(); }
void PLATadvanceFakeClock(uint32_t ms) { fakeNs.fetch_add(uint64_t(ms) * 1000000ull); }
