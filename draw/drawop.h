// Draw-operation table: the one signature of every draw routine, the current
// draw cell, the opaque-copy cell and the 16.16 step split.
#pragma once
#include <cstdint>
#include "base/display.h"
#include "script/cell.h"

// Arguments 10, 11 and 14 are always 0. Rectangles may be rewritten by the routine.
using DrawOp = int32_t (*)(int32_t dstSurface, SurfRect* dstRect, const SurfRect* dstClip,
    const int32_t* dstWeights, int32_t srcSurface, SurfRect* srcRect, const SurfRect* srcClip,
    const int32_t* srcWeights, int32_t prmField0, int32_t arg10, int32_t arg11, int32_t* prmFields,
    const int32_t* toneAdd, int32_t arg14, uint32_t keyColour);

enum : int {
    DRAWOP_COUNT = 80,
    DRAWOP_EFFECT_BASE = 32,  // entry 32 + n is extended effect n
    DRAWOP_EFFECT_COUNT = 48,
    // Plain-draw index bits.
    DRAWIDX_KEY = 1,
    DRAWIDX_ALPHA = 6,
    DRAWIDX_TONE = 4,
    DRAWIDX_SCALED = 8,
};

extern DrawOp DrawOpTable[DRAWOP_COUNT];
extern DrawOp* activeDrawOpTable;
// The cell whose draw state the routine reads; set by the caller.
extern CellRec* curDrawCell;
// The fixed cell of the surface copies.
extern CellRec DrawCopyCell;

struct DrawFixStep {
    int32_t sign, whole, fraction, accum;
};
void DRAWfixStep(DrawFixStep* out, int32_t numerator, int32_t denominator);

int DRAWhasMmx();
void DRAWselectTable();

// Plain draws: unscaled, and scaled or mirrored by nearest-neighbour sampling.
int32_t DRAWblit(int32_t dstSurface, SurfRect* dstRect, const SurfRect* dstClip,
    const int32_t* dstWeights, int32_t srcSurface, SurfRect* srcRect, const SurfRect* srcClip,
    const int32_t* srcWeights, int32_t prmField0, int32_t arg10, int32_t arg11, int32_t* prmFields,
    const int32_t* toneAdd, int32_t arg14, uint32_t keyColour);
int32_t DRAWblitScaled(int32_t dstSurface, SurfRect* dstRect, const SurfRect* dstClip,
    const int32_t* dstWeights, int32_t srcSurface, SurfRect* srcRect, const SurfRect* srcClip,
    const int32_t* srcWeights, int32_t prmField0, int32_t arg10, int32_t arg11, int32_t* prmFields,
    const int32_t* toneAdd, int32_t arg14, uint32_t keyColour);
