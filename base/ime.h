// Input-method layer: open and conversion state, composition capture.
#pragma once
#include <cstdint>
#include "plat/window.h"

struct PlatMsg;

int IMEattach(WinHandle window);
int IMEdetach();
int IMEapplyRequests();
void IMEclearRequests();
void IMEsetCompositionLimit(int bytes);
// Nonzero while the input method is open (keyboard input goes to it).
int IMEgetOpen();
// Nonzero while a composition changed the input since the editor last took it.
int IMEinputChanged();
// Handles one input-method message; returns nonzero when it produced the result.
int IMEhandleMessage(WinHandle* window, uint32_t* message, uintptr_t* wParam, intptr_t* lParam, intptr_t* result);
#include <cstddef>

// Copies Shift-JIS src into out (at most cap - 1 bytes and a terminator,
// never splitting a character or an escape) with '\' before every '#' and
// '\'; a trail byte is never escaped. Returns the bytes written.
size_t IMEescapeTextA(char* out, size_t cap, const char* src);
