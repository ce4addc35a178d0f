// Utility commands and the debug print.
#pragma once
#include <cstdint>
#include "script/handler.h"

// The engine's debug print: every diagnostic is dropped. Tests may set a
// capture, which then receives each message formatted.
void SCRdebugPrint(int32_t id, uint32_t category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
using DebugPrintCapture = void (*)(int32_t id, uint32_t category, const char* text);
extern DebugPrintCapture SCRdebugCapture;

// Releases the stopwatch timer of DebugT at process exit.
void SCRdebugTimerExit();

void SCRcmdDebugT(ArgCursor* cursor);
void SCRcmdSkipReset(ArgCursor* cursor);
void SCRcmdFileExist(ArgCursor* cursor);
