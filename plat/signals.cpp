#include "plat/signals.h"
#include <csignal>
#include <unistd.h>
#include "plat/msgbox.h"

namespace {
volatile sig_atomic_t received = 0;
volatile sig_atomic_t taken = 0;

// Async-signal-safe only: a flag, kill, write and _exit.
void onStop(int sig)
{
    if (received >= 1) {
        static const char msg[] = "sorano: stopped at once by a second signal\n";
        ssize_t n = write(2, msg, sizeof msg - 1);
        (void)n;
        _exit(128 + sig);
    }
    received = received + 1;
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
