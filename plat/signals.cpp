#include "plat/signals.h"
#include <atomic>
#include <csignal>
#include <unistd.h>
#include "plat/msgbox.h"

namespace {
// Lock-free, so a handler may touch it; its seq_cst order with the wait
// flag below does what a pair of fences would.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);
int taken = 0;  // the main thread's own
// The main thread waits inside the window system for an answer that may
// never come (a window destroyed by another program is never mapped).
std::atomic<int> windowSystemWait{0};

// One handler ends the process and says so: another one on another thread
// waits for that end.
std::atomic<int> ending{0};
static_assert(std::atomic<int>::is_always_lock_free);

void endAtOnce(const char* msg, size_t size, int sig)
{
    if (ending.exchange(1))
        for (;;) pause();
    ssize_t n = write(2, msg, size);
    (void)n;
    _exit(128 + sig);
}

// Async-signal-safe only: lock-free atomics, write and _exit.
void onStop(int sig)
{
    // Counted as it is taken: of two that come at once on two threads, one
    // is the first. Either the wait about to begin sees this signal and is
    // not made, or this sees the wait (both sides seq_cst).
    if (received.fetch_add(1) >= 1) {
        static const char msg[] = "sorano: stopped at once by a second signal\n";
        endAtOnce(msg, sizeof msg - 1, sig);
    }
    if (windowSystemWait.load()) {
        // The main loop would take the signal only once the window system answers.
        static const char msg[] = "sorano: stopped at once: the window system holds the game\n";
        endAtOnce(msg, sizeof msg - 1, sig);
    }
    // A box waits for a person; the close request must not.
    PLATendMessageBox();
}
}

void PLATcatchStopSignals()
{
    struct sigaction sa = {};
    sa.sa_handler = onStop;
    // Neither nests in the other's handler: a burst ends the game with one line.
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int PLATstopSignalCount() { return received.load(); }

void PLATignoreFileSizeSignal()
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGXFSZ, &sa, nullptr);
}

int PLATtakeStopSignal()
{
    const int now = received.load();
    if (now == taken) return 0;
    taken = now;
    return 1;
}

int PLATwindowSystemWaitBegins()
{
    windowSystemWait.store(1);
    if (received.load() != taken) {
        windowSystemWait.store(0);
        return 0;
    }
    return 1;
}

void PLATwindowSystemWaitEnds() { windowSystemWait.store(0); }
