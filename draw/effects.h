// Extended draw effects of the draw-operation table, each a DrawOp; their
// parameters are the fields of the cell's slot (DrawArgs::prm).
#pragma once
#include <cstdint>
#include "draw/drawop.h"

int32_t DRAWfill(DrawArgs* a);  // 32: one colour over the cell's rectangle
int32_t DRAWwave(DrawArgs* a);  // 33: rows shifted by two sine waves
int32_t DRAWmask(DrawArgs* a);  // 34: opacity scaled by a mask surface
int32_t DRAWrotate(DrawArgs* a);  // 35: turned about a centre point
int32_t DRAWbeam(DrawArgs* a);  // 38: a smoothed straight beam of one colour
int32_t DRAWpolyline(DrawArgs* a);  // 39: beams through points of a data buffer
int32_t DRAWmulti(DrawArgs* a);  // 47: the picture at every record of a data buffer
int32_t DRAWlookupMap(DrawArgs* a);  // 50: pixels moved and faded by a map picture's entries
int32_t DRAWpalette(DrawArgs* a);  // 51: bits of each pixel pick a palette colour
int32_t DRAWmosaic(DrawArgs* a);  // 52: solid blocks sampled at random from a surface
int32_t DRAWnumber(DrawArgs* a);  // 61: a number in glyphs of the cell's picture
int32_t DRAWmaskRange(DrawArgs* a);  // 66: pixels chosen by windows of mask values
int32_t DRAWmaskOffset(DrawArgs* a);  // 67: the mask read at a given position

// Mask value of a mask pixel: ((B w1 + G w2) + R w3) + w4 with 16-bit
// wrapping products and 16-bit saturating sums, clamped to 0..255.
int DRAWmaskValue(uint32_t maskPixel, const int32_t w[4]);

// Records of recSize bytes from index first on, at most count, that lie
// wholly inside the block of data-buffer slot; the block, or null when none
// fit (a slot outside 0..31, empty, or too small).
const uint8_t* DRAWdataRecords(int slot, int64_t first, int64_t count, int64_t recSize, int64_t* n);
