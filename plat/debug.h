// The engine's debug print: every diagnostic is dropped. A test backend's
// capture receives each message formatted.
#pragma once
#include <cstdint>

void PLATdebugPrint(int32_t id, uint32_t category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// 1 when a capture takes the prints, so a caller may skip building one.
int PLATdebugWanted();

// One line for the game's author on standard error, "sorano: " before it:
// what the player's boxes and the discarded debug print do not say (which
// file, which label). Shift-JIS text in it is shown as UTF-8 where the
// locale is, control bytes and bytes of no character as \xNN (CPshowAnsi).
void PLATauthorNote(const char* format, ...) __attribute__((format(printf, 1, 2)));
