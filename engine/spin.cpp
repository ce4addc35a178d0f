#include "engine/spin.h"
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include "base/app.h"
#include "plat/clock.h"
#include "plat/debug.h"
#include "plat/signals.h"
#include "plat/window.h"
#include "script/vm.h"

namespace {
constexpr int64_t kSpinNs = int64_t(SPIN_SECONDS) * 1000000000;
std::thread watcher;
std::mutex lock;
std::condition_variable wake;
bool stopping = false;
// Main thread only: the spin of this step was told, and how many stop
// signals had come by then (an earlier one was the first: the next ends
// the game at once).
bool told = false;
int signalsWhenTold = 0;

bool spinning()
{
    const int64_t since = sysStepBusySince.load();
    return since && int64_t(PLATperfCounter()) - since >= kSpinNs;
}

// Looks four times a second; the script looks at the flag at its jumps and
// the ends of its commands.
void watch()
{
    std::unique_lock<std::mutex> g(lock);
    while (!wake.wait_for(g, std::chrono::milliseconds(250), [] { return stopping; }))
        if (spinning()) SCRspinCheck.store(1);
}

// On the main thread, inside the script: the queue is read from here, as
// the main loop cannot.
int onSpin()
{
    SCRspinCheck.store(0);
    if (!gameRunning) return 1;
    // Set while a box held the step: the step has not spun that long.
    if (!spinning()) return 0;
    if (!told) {
        told = true;
        signalsWhenTold = PLATstopSignalCount();
        char place[600];
        SCRrunningPlace(place, sizeof place);
        PLATauthorNote("%s, has run for %d seconds without a Wait, so the game stands still; a close request or "
                       "a stop signal ends it",
            place, int(SPIN_SECONDS));
    }
    if (PLATstopSignalCount() > signalsWhenTold || PLATcloseRequested()) {
        PLATtakeStopSignal();
        // The frame step ends the game at once, through its close.
        gameRunning = 0;
        return 1;
    }
    return 0;
}
}  // namespace

void SYSspinWatchStart()
{
    if (PLATfakeClockOn() || watcher.joinable()) return;
    stopping = false;
    told = false;
    SCRspinHook = onSpin;
    watcher = std::thread(watch);
}

void SYSspinWatchStop()
{
    if (!watcher.joinable()) return;
    {
        std::lock_guard<std::mutex> g(lock);
        stopping = true;
    }
    wake.notify_all();
    watcher.join();
    SCRspinHook = nullptr;
    SCRspinCheck.store(0);
}

void SYSstepBegins() { sysStepBusySince.store(int64_t(PLATperfCounter())); }

void SYSstepEnds()
{
    sysStepBusySince.store(0);
    told = false;
}
