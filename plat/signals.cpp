#include "plat/signals.h"
#include <atomic>
#include <csignal>
#include <unistd.h>
#include "plat/msgbox.h"

namespace {
volatile sig_atomic_t received = 0;
volatile sig_atomic_t taken = 0;
// The main thread waits inside the window system for an answer that may
// never come (a window destroyed by another program is never mapped).
std::atomic<int> windowSystemWait{0};

void endAtOnce(const char* msg, size_t size, int sig)
{
    ssize_t n = write(2, msg, size);
    (void)n;
    _exit(128 + sig);
}

// Async-signal-safe only: a flag, a fence, kill, write and _exit.
void onStop(int sig)
{
    if (received >= 1) {
        static const char msg[] = "sorano: stopped at once by a second signal\n";
        endAtOnce(msg, sizeof msg - 1, sig);
    }
    received = received + 1;
    // Paired with the fence where the wait begins: either the wait sees
    // this signal and is not made, or this sees the wait.
    std::atomic_thread_fence(std::memory_order_seq_cst);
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
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int PLATstopSignalCount() { return int(received); }

void PLATignoreFileSizeSignal()
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGXFSZ, &sa, nullptr);
}

int PLATtakeStopSignal()
{
    if (received == taken) return 0;
    taken = received;
    return 1;
}

int PLATwindowSystemWaitBegins()
{
    windowSystemWait.store(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (received != taken) {
        windowSystemWait.store(0);
        return 0;
    }
    return 1;
}

void PLATwindowSystemWaitEnds() { windowSystemWait.store(0); }
