/*
 * Holds the shared state of the draw passes and forwards the rectangle to present to DXGLpresent;
 * a null one means the whole page.
 */
#include "base/drawlist.h"

int drawAll = 0;
int drawSuspend = 0;
int overlaysOff = 0;
int dirtyCount = 0;
SurfRect dirtyRects[16];

void SYSlistDrawCells() {}
void SYSsortDrawCells() {}
int SYSdrawNormalCells() { return 0; }
int SYSdrawOverlayCells(uint32_t flags) { return (flags & 0x80000000u) ? 1 : 0; }
int SYSdrawSoftCursor(uint32_t flags) { return 0; }
void SYSclearCellChanged() {}
int SYSpresent(const SurfRect* rect) { return DXGLpresent(0, rect, 1); }
