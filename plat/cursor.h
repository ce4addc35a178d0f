// Platform cursors: cursor files (static .CUR/.ICO and animated .ANI) read
// from memory into colour cursors, the system arrow, and the animation of
// the cursor shown.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlatCursor;

// Parses a cursor file held in memory; null when it is not a usable one.
PlatCursor* PLATcursorFromMemory(const uint8_t* data, size_t size);
// The system arrow; never freed.
PlatCursor* PLATcursorArrow();
// Releases a parsed cursor (the arrow and null are ignored).
void PLATcursorFree(PlatCursor* cursor);

// Shows the cursor over the window; null hides the pointer.
void PLATsetCursor(PlatCursor* cursor);
PlatCursor* PLATcurrentCursor();
// Steps the animation of the cursor shown to the time now (ms).
void PLATcursorAnimate(uint32_t now);

// What a cursor holds: images and the animation steps over them.
int PLATcursorIsArrow(const PlatCursor* cursor);
int PLATcursorFrameCount(const PlatCursor* cursor);
int PLATcursorStepCount(const PlatCursor* cursor);
// The image shown now (its index among the frames).
int PLATcursorCurrentFrame(const PlatCursor* cursor);
// Size and hot spot of frame n; 0 when there is no such frame.
int PLATcursorFrameInfo(const PlatCursor* cursor, int n, int* width, int* height, int* hotX, int* hotY);
// Pixel (x, y) of frame n as 0xAARRGGBB; 0 outside.
uint32_t PLATcursorPixel(const PlatCursor* cursor, int n, int x, int y);
