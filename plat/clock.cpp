#include "plat/clock.h"
#include "plat/testbackend.h"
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
std::atomic<void (*)()> listener{nullptr};
// A fixed date in seconds since 1970 (UTC); -1: the real one.
std::atomic<int64_t> fixedDate{-1};

void moved()
{
    if (auto fn = listener.load(); fn && fakeOwner.load() == std::this_thread::get_id()) fn();
}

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
        moved();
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
void PLATadvanceFakeClock(uint32_t ms)
{
    fakeNs.fetch_add(uint64_t(ms) * 1000000ull);
    moved();
}

void PLATsetFakeClockListener(void (*fn)()) { listener.store(fn); }

void PLATsetFixedDate(int on, int64_t unixSeconds) { fixedDate.store(on && unixSeconds >= 0 ? unixSeconds : -1); }

void PLATwallClock(int64_t* seconds, int32_t* nanoseconds)
{
    int64_t sec;
    int32_t ns;
    int64_t fixed = fixedDate.load();
    if (fixed >= 0) {
        // The date moves with the (fake or real) counter from its fixed start.
        uint64_t t = PLATperfCounter();
        sec = fixed + int64_t(t / kNsPerSec);
        ns = int32_t(t % kNsPerSec);
    } else {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        sec = int64_t(ts.tv_sec);
        ns = int32_t(ts.tv_nsec);
    }
    if (seconds) *seconds = sec;
    if (nanoseconds) *nanoseconds = ns;
}

void PLATdateTime(PlatDateTime* out)
{
    if (PlatTestBackend* t = PLATtestBackend(); t && t->dateTime) {
        t->dateTime(out);
        return;
    }
    int64_t secs = 0;
    PLATwallClock(&secs, nullptr);
    std::time_t now = std::time_t(secs);
    std::tm tm{};
    gmtime_r(&now, &tm);
    out->year = uint32_t(tm.tm_year + 1900);
    out->month = uint32_t(tm.tm_mon + 1);
    out->day = uint32_t(tm.tm_mday);
    out->dayOfWeek = uint32_t(tm.tm_wday);
    out->hour = uint32_t(tm.tm_hour);
    out->minute = uint32_t(tm.tm_min);
    out->second = uint32_t(tm.tm_sec);
    out->ms = PLATtickCount();
}
