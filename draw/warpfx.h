// Effects that resample the cell's picture line by line: a grid warp, a
// raster table of line displacements and a row blur. Each is a DrawOp.
#pragma once
#include <cstdint>
#include "draw/drawop.h"

int32_t DRAWmeshWarp(DrawArgs* a);  // 53: sampled through a grid of 16 x 16 cells
int32_t DRAWrasterShift(DrawArgs* a);  // 54: each line moved by a raster table line
int32_t DRAWblur(DrawArgs* a);  // 55: rows smoothed by recursive filters

// The blur's look-ahead length for a strength 0..2047 (built once).
int32_t DRAWblurLength(int32_t k);
// Frees the blur's kept row buffers (module reset).
void DRAWblurRelease();
