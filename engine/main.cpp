#include <cstdio>
#include <cstdlib>
#include "engine/shell.h"
#include "plat/codepage.h"
#include "plat/signals.h"

int main()
{
    // Before SDL starts: it takes only signals nobody else has claimed.
    PLATcatchStopSignals();
    int status = WinMain(nullptr, nullptr, "", 1);
    // A start that failed says why, beside the status.
    const char* why = SYSstartFailure();
    if (why[0]) std::fprintf(stderr, "sorano: %s (status 0x%04X)\n", CPshownUtf8(why).c_str(), unsigned(status));
    // The process ends as a whole, worker threads with it: services a
    // failed start left running are not torn down one by one. The shell
    // sees the low byte of the status; every status has its own.
    std::fflush(nullptr);
    std::quick_exit(status);
}
