// The engine's debug print: every diagnostic is dropped. Tests may set a
// capture, which then receives each message formatted.
#pragma once
#include <cstdint>

void PLATdebugPrint(int32_t id, uint32_t category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
using DebugPrintCapture = void (*)(int32_t id, uint32_t category, const char* text);
extern DebugPrintCapture PLATdebugCapture;
