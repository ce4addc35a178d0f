// Surface copies through the draw table's plain entries (key 0xFFFFFF: no
// colour key). Page numbers are mapped as the surfaces map them.
#pragma once
#include <cstdint>
#include "base/display.h"

// Copies the source rectangle to the destination's corner, both clipped to
// their surfaces.
int DRAWcopyRect(int srcId, const SurfRect* srcRect, int dstId, const SurfRect* dstRect, uint32_t key);
// Copies without clipping to the surfaces (the routine clips to the page).
int DRAWcopySurf(int srcId, const SurfRect* srcRect, int dstId, const SurfRect* dstRect, uint32_t key);
