// Display device: the primary surface, the display pages, mode changes and the
// display restart, and the present of a page to the window.
#pragma once
#include <cstdint>
#include <cstdio>
#include "plat/window.h"

struct SurfRect {
    int32_t x1, y1, x2, y2;
};

struct DisplayStateRec {
    WinHandle window;
    int32_t width, height;
    int32_t bitsPerPixel;  // the depth asked for
    uint32_t flags;  // 0x4 full screen, 0x8 the primary needed a second attempt
    int32_t chosenMode;  // -1 windowed, 0 full screen
    int32_t bridge;  // pages reach the screen through surface 1003 (always 1)
    int32_t ready;  // the device exists
};
extern DisplayStateRec DisplayState;
// Redraw requests of the next drawn frame: everything (drawAll), nothing
// while a movie holds the screen (drawSuspend), no overlay pass (overlaysOff).
extern int drawAll;
extern int drawSuspend;
extern int overlaysOff;
// Called after a display restart, for the state kept above the display
// (the chips' camera); installed at start-up.
extern void (*DXGLrestartHook)();

// Set by the present when the output failed; the frame step restarts the display.
extern int displayLost;
// The offset by which the present shifts the page (screen shake).
extern int32_t screenOffsetX, screenOffsetY;
// Number of presents that reached the screen (for the runner and tests).
extern int32_t displayPresentCount;

int DXGLinitDisplay(WinHandle window, int width, int height, int bpp, int flags);
int DXGLshutdownDisplay();
// Releases the device and returns the display words to their start-up values.
void DXGLresetDisplayState();
int DXGLchangeMode(WinHandle window, int width, int height, int bpp, int flags);
int DXGLcreateDevice(WinHandle window, int flags);
int DXGLsetDisplayMode(int width, int height, int bpp);
int DXGLcreatePrimary(int width, int height);
int DXGLcreateBackBuffers(int width, int height);
int DXGLreleaseDevice();
int DXGLsaveSurfaces();
int DXGLresetDisplay(WinHandle window, int width, int height, int bpp, int flags);
int DXGLrestoreSurfaces();
int DXGLbackupSurf(int id);
int DXGLrestoreSurf(int id);
// The display parameters in effect (set by DXGLinitDisplay / DXGLchangeMode).
int DXGLgetDisplayFlags();
void DXGLsetDisplayFlags(int flags);
int DXGLisRestoring();
// Presents page (0 or 1) of the display: the bounding box of the first count
// rectangles, or all of it when rects is null.
int DXGLpresent(int page, const SurfRect* rects, int count);
// Writes the display page as a PNG file (for the headless runner); 1 on success.
int DXGLdumpPage(int page, const char* pngPath);
// The same into a file already open (the runner checks what it opened first).
int DXGLdumpPageToFile(int page, FILE* file);
