// Draw-operation table: the one record every draw routine takes, the current
// draw cell, the opaque-copy cell and the 16.16 step split.
#pragma once
#include <cstdint>
#include "base/display.h"
#include "draw/extprm.h"
#include "script/cell.h"

// The arguments of one draw. Colour arrays are four values in lane order
// B, G, R, A. Routines may rewrite the two rectangles. An empty record is an
// untoned, unkeyed draw by the source's own alpha.
struct DrawArgs {
    int32_t dstSurface = 0;
    SurfRect dstRect = {};
    const SurfRect* dstClip = nullptr;  // null: no clip
    int32_t srcSurface = 0;
    SurfRect srcRect = {};
    const SurfRect* srcClip = nullptr;  // null: no clip
    // Weights out of 255, worked out once by the caller from the alpha mode,
    // alpha and tone (DRAWcellState); all zero draws by the source's own alpha.
    int32_t srcWeights[4] = {};
    int32_t dstWeights[4] = {};
    int32_t tone = 255;  // 0..254 toned, 255 and above untoned
    int32_t toneAdd[4] = {};  // added to the lanes after toning; the low 16 bits count, signed
    // The alpha and alpha mode the weights came from, for effects that need
    // more than the weights.
    int32_t alpha = 255, alphaMode = 0;
    uint32_t drawMode = 0;  // CELL_DRAW_IGNORE_ALPHA: the source pixels' alpha is not used
    uint32_t keyColour = 0xFFFFFFu;  // 0xFFFFFF: no key
    ExtPrmRec* prm = nullptr;  // the effect's parameter slot; null for the plain draws
};

using DrawOp = int32_t (*)(DrawArgs*);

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
// The cell being drawn, for effects that read more of it than the record
// holds; set by the caller.
extern CellRec* curDrawCell;
// The fixed cell of the surface copies.
extern CellRec DrawCopyCell;

struct DrawFixStep {
    int32_t sign, whole, fraction, accum;
};
void DRAWfixStep(DrawFixStep* out, int32_t numerator, int32_t denominator);

void DRAWselectTable();

struct SurfRec;
struct RunMapHead;

// Plain draws: unscaled, and scaled or mirrored by nearest-neighbour sampling.
int32_t DRAWblit(DrawArgs* a);
// The unscaled draw worked out once and drawn a band of destination rows at a
// time; the bands together draw what DRAWblit draws. The source must not be
// written between the plan and its last band.
struct BlitPlan {
    SurfRec* src = nullptr;
    SurfRec* dst = nullptr;
    int64_t sx = 0, sy = 0, dx = 0, dy = 0;  // the first row's corners
    int32_t n = 0, rows = 0;  // 0 rows: nothing to draw
    int32_t variant = 0, copyOpaque = 0;
    uint32_t key = 0;
    int32_t a = 0, f = 0;
    int16_t add[4] = {};
    const RunMapHead* map = nullptr;  // the source's run map
    // Drawn from the source's weighed copy, looked up again for each band: a
    // draw of the same picture at another alpha may drop it in between.
    int32_t weighs = 0;
};
// What DRAWblit returns; a plan of 0 rows draws nothing.
int32_t DRAWblitPlan(DrawArgs* a, BlitPlan* plan);
void DRAWblitRows(const BlitPlan& plan, int64_t y1, int64_t y2);
int32_t DRAWblitScaled(DrawArgs* a);

// The two surfaces of a draw, locked, each a 32-bit block with pixels; 0
// when either is missing or not drawable (the draw then fails).
int DRAWlockSurfaces(const DrawArgs* a, SurfRec** src, SurfRec** dst);
