#include "base/display.h"

int displayLost = 0;
static int displayFlags = 0;

int DXGLinitDisplay(WinHandle window, int width, int height, int bpp, int flags)
{
    displayFlags = flags;
    return 1;
}
int DXGLshutdownDisplay() { return 1; }
int DXGLchangeMode(WinHandle window, int width, int height, int bpp, int flags)
{
    displayFlags = flags;
    return 1;
}
int DXGLsaveSurfaces() { return 1; }
int DXGLgetDisplayFlags() { return displayFlags; }
void DXGLsetDisplayFlags(int flags) { displayFlags = flags; }
int DXGLisRestoring() { return 0; }
int DXGLpresent(int page, const SurfRect* rects, int count) { return 1; }
int DXGLdumpPage(int page, const char* pngPath) { return 0; }
