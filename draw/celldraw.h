// Cell drawer: one cell record to one call of the draw-operation table.
#pragma once
#include "base/display.h"

// The destination rectangle of the last cell that drew.
extern SurfRect lastDrawRect;

// Draws cell n onto surface dst; clip null means the whole destination.
void DRAWcell(int dst, int n, const SurfRect* clip);
