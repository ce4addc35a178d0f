// Display device: the primary surface, the display pages and mode changes.
#pragma once
#include <cstdint>
#include "plat/window.h"

struct SurfRect {
    int32_t x1, y1, x2, y2;
};

extern int displayLost;

int DXGLinitDisplay(WinHandle window, int width, int height, int bpp, int flags);
int DXGLshutdownDisplay();
int DXGLchangeMode(WinHandle window, int width, int height, int bpp, int flags);
int DXGLsaveSurfaces();
// The display parameters in effect (set by DXGLinitDisplay / DXGLchangeMode).
int DXGLgetDisplayFlags();
void DXGLsetDisplayFlags(int flags);
int DXGLisRestoring();
// Presents page (0 or 1) of the display: the given rectangles, or all of it when rects is null.
int DXGLpresent(int page, const SurfRect* rects, int count);
// Writes the display page as a PNG file (for the headless runner); 1 on success.
int DXGLdumpPage(int page, const char* pngPath);
