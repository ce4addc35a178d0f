/*
 * Script commands that read a stopwatch, reset frame pacing and look up files; each takes its
 * arguments first, then returns without its effect when the replay guard holds.
 */
#include "script/util.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include "base/pacing.h"
#include "base/resolve.h"

static FrameTimer debugTimer;
static int debugTimerBuilt = 0;

void SCRdebugTimerExit()
{
    // SCRreset calls this as well as process exit, so the flag prevents a second release and lets
    // the next DebugT build the timer again.
    if (debugTimerBuilt) {
        SYSframeTimerRelease();
        debugTimerBuilt = 0;
    }
}

void SCRcmdDebugT(ArgCursor* c)
{
    int32_t reg = -1;
    SCRgetIntArg(c, &reg);
    if (!debugTimerBuilt) {
        SYSframeTimerBuild(&debugTimer);
        debugTimerBuilt = 1;
        // A static initialiser runs once, so rebuilding after a reset does not register the exit
        // handler twice.
        static const int registered = std::atexit(SCRdebugTimerExit);
        (void)registered;
    }
    if (SCRreplayGuard())
        return;
    double ms = SYStimerElapsed(&debugTimer, 0.001);
    SCRsetReg(reg, ms < 2147483647.0 ? static_cast<int32_t>(ms) : INT32_MAX);
}

void SCRcmdSkipReset(ArgCursor*)
{
    if (SCRreplayGuard())
        return;
    SYSresetPacing();
}

void SCRcmdFileExist(ArgCursor* c)
{
    int32_t reg = -1, mode = 0;
    char key[260] = "", file[260] = "";
    SCRgetIntArg(SCRgetIntArg(c, &reg), &mode);
    SCRgetStringArg(SCRgetStringArg(c, key, sizeof(key)), file, sizeof(file));
    if (SCRreplayGuard())
        return;
    char path[260];
    uint32_t info = 0;
    int found = FILEresolvePath(path, sizeof(path), &info, file, key, RESOLVE_REQ_DEFAULT);
    // Not found gives 0; found gives the info word in mode 1, otherwise 1.
    SCRsetReg(reg, !found ? 0 : (mode == 1 ? static_cast<int32_t>(info) : 1));
}
