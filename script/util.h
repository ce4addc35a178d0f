// Utility commands.
#pragma once
#include <cstdint>
#include "plat/debug.h"
#include "script/handler.h"

// Releases the stopwatch timer of DebugT at process exit.
void SCRdebugTimerExit();

void SCRcmdDebugT(ArgCursor* cursor);
void SCRcmdSkipReset(ArgCursor* cursor);
void SCRcmdFileExist(ArgCursor* cursor);
