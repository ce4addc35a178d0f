// Draw list and presentation passes of the drawn frame.
#pragma once
#include "base/display.h"

extern int drawAll;
extern int drawSuspend;
extern int overlaysOff;
extern int dirtyCount;
extern SurfRect dirtyRects[16];

void SYSlistDrawCells();
void SYSsortDrawCells();
int SYSdrawNormalCells();
int SYSdrawOverlayCells(uint32_t flags);
int SYSdrawSoftCursor(uint32_t flags);
void SYSclearCellChanged();
// Presents the display page: the rectangle, or all of it when null.
int SYSpresent(const SurfRect* rect);
