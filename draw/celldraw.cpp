#include "draw/celldraw.h"
#include <cmath>
#include "base/movie.h"
#include "base/surface.h"
#include "draw/drawop.h"
#include "draw/extprm.h"
#include "script/cell.h"

SurfRect lastDrawRect;

namespace {
// Product in double precision truncated toward zero, kept inside 32 bits.
int32_t truncMul(double v, double s)
{
    double p = std::trunc(v * s);
    if (!(p > -2147483648.0))
        return INT32_MIN;
    if (p > 2147483647.0)
        return INT32_MAX;
    return int32_t(p);
}

int32_t sat32(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : int32_t(v));
}

// One axis of a scaled cell: source span and destination span.
void scaledAxis(int32_t s0, int32_t len, int32_t origin, int32_t pos, float scale, int32_t* src1,
    int32_t* src2, int32_t* dst1, int32_t* dst2)
{
    double s = scale;
    if (s >= 0) {
        *src1 = s0;
        *src2 = sat32(int64_t(s0) + len);
        int64_t d1 = int64_t(pos) - truncMul(origin, s);
        *dst1 = sat32(d1);
        *dst2 = sat32(int64_t(*dst1) + truncMul(len, s));
    } else {
        *src1 = sat32(int64_t(s0) + len - 1);
        *src2 = sat32(int64_t(s0) - 1);
        int64_t d1 = int64_t(truncMul(double(int64_t(len) - origin), s)) + pos - 1;
        *dst1 = sat32(d1);
        *dst2 = sat32(int64_t(*dst1) - truncMul(len, s));
    }
}
}  // namespace

int DRAWcellState(DrawArgs* out, const CellRec* c, int* index)
{
    int32_t* sw = out->srcWeights;
    int32_t* dw = out->dstWeights;
    int flags = *index;
    for (int L = 0; L < 4; L++) {
        sw[L] = L < 3 ? 255 : 0;
        dw[L] = 0;
    }
    // 64-bit: alpha and tone are any number a script gives.
    int64_t a = c->alpha;
    switch (c->alphaMode) {
    case 1:
        if (a < 255) {
            for (int L = 0; L < 4; L++) { sw[L] = int32_t(a); dw[L] = sat32(255 - a); }
            flags |= DRAWIDX_ALPHA;
        } else if (flags & DRAWIDX_SCALED) {
            for (int L = 0; L < 4; L++) { sw[L] = 255; dw[L] = 0; }
            flags |= DRAWIDX_ALPHA;
        }
        break;
    case 2:
    case 3:
        if (a <= 0)
            return 0;
        for (int L = 0; L < 4; L++) { sw[L] = int32_t(c->alphaMode == 2 ? a : -a); dw[L] = 255; }
        flags |= DRAWIDX_ALPHA;
        break;
    default: break;
    }
    int32_t* add = out->toneAdd;
    for (int L = 0; L < 4; L++)
        add[L] = 0;
    int64_t t = c->tone;
    if (t != 255) {
        flags |= DRAWIDX_TONE;
        for (int L = 0; L < 3; L++)
            sw[L] = sat32(t * sw[L] / 255);
        // Unsigned as the colour bytes are; a tone above 255 wraps the same way.
        uint32_t k = uint32_t(255 - t);
        for (int L = 0; L < 3; L++)
            add[L] = int32_t(((c->toneColour >> (8 * L)) & 0xFF) * k / 255);
    }
    if (c->colourKey != 0xFFFFFFu)
        flags |= DRAWIDX_KEY;
    out->tone = c->tone;
    out->alpha = c->alpha;
    out->alphaMode = c->alphaMode;
    out->drawMode = c->drawMode;
    out->keyColour = c->colourKey;
    *index = flags;
    return 1;
}

void DRAWcell(int dst, int n, const SurfRect* clip)
{
    DRAWcellRecord(dst, (n >= 0 && n < CELL_DRAWABLE) ? CellTable[n] : nullptr, clip);
}

namespace {
// The record of cell c's draw onto dst within clip, its clips kept in dclip
// and sclip; 0 when the cell draws nothing.
int cellArgs(int dst, const CellRec* c, const SurfRect* clip, DrawArgs* out, SurfRect* dclipOut,
    SurfRect* sclipOut, int* flagsOut)
{
    if (!c || !c->shown || c->alpha == 0)
        return 0;
    SurfRec* dsurf = DXGLgetSurf(dst);
    if (!dsurf)
        return 0;
    // The cell's clip index comes from scripts and saves: outside the table
    // nothing is drawn.
    const SurfRect* cellClip = CELLclipRect(c->clipIndex);
    if (!cellClip)
        return 0;
    SurfRect& dclip = *dclipOut;
    dclip = clip ? *clip : SurfRect{0, 0, dsurf->width, dsurf->height};
    SurfRect unused = dclip;
    DXGLclipRects(&unused, &dclip, cellClip);

    SurfRec* ssurf = DXGLgetSurf(c->srcSurf);
    SurfRect& sclip = *sclipOut;
    sclip = {0, 0, ssurf ? ssurf->width : 0, ssurf ? ssurf->height : 0};

    int flags = 0;
    SurfRect srect, drect;
    if (c->scaleX == 1.0f && c->scaleY == 1.0f) {
        srect = {c->srcX, c->srcY, sat32(int64_t(c->srcX) + c->srcW),
            sat32(int64_t(c->srcY) + c->srcH)};
        int64_t x1 = int64_t(c->x) - c->originX, y1 = int64_t(c->y) - c->originY;
        drect = {sat32(x1), sat32(y1), sat32(x1 + c->srcW), sat32(y1 + c->srcH)};
    } else {
        flags |= DRAWIDX_SCALED;
        scaledAxis(c->srcX, c->srcW, c->originX, c->x, c->scaleX, &srect.x1, &srect.x2, &drect.x1,
            &drect.x2);
        scaledAxis(c->srcY, c->srcH, c->originY, c->y, c->scaleY, &srect.y1, &srect.y2, &drect.y1,
            &drect.y2);
    }

    DrawArgs& args = *out;
    args = DrawArgs{};
    args.dstSurface = dst;
    args.dstRect = drect;
    args.dstClip = &dclip;
    args.srcSurface = c->srcSurf;
    args.srcRect = srect;
    args.srcClip = ssurf ? &sclip : nullptr;
    *flagsOut = flags;
    return DRAWcellState(&args, c, flagsOut);
}
}  // namespace

int DRAWcellPlan(int dst, int n, const SurfRect* clip, BlitPlan* plan)
{
    const CellRec* c = (n >= 0 && n < CELL_DRAWABLE) ? CellTable[n] : nullptr;
    plan->rows = 0;
    if (!c || c->effect != 0 || MOVfindBySurface(c->srcSurf) >= 0)
        return 0;
    DrawArgs args;
    SurfRect dclip, sclip;
    int flags = 0;
    if (!cellArgs(dst, c, clip, &args, &dclip, &sclip, &flags))
        return 1;
    if (activeDrawOpTable[flags & 15] != &DRAWblit)
        return 0;
    DRAWblitPlan(&args, plan);
    return 1;
}

void DRAWcellRecord(int dst, CellRec* c, const SurfRect* clip)
{
    DrawArgs args;
    SurfRect dclip, sclip;
    int flags = 0;
    if (!cellArgs(dst, c, clip, &args, &dclip, &sclip, &flags))
        return;
    const SurfRect drect = args.dstRect;

    lastDrawRect = drect;
    curDrawCell = c;
    DrawOp op;
    if (c->effect != 0) {
        int e = c->effect - 1;
        // Effect numbers come from scripts and saves; those without an entry
        // draw like an effect without a routine of its own.
        op = (e >= 0 && e < DRAWOP_EFFECT_COUNT) ? activeDrawOpTable[DRAWOP_EFFECT_BASE + e] : &DRAWblit;
        // The slot number is range-checked: out of range reads the zero record.
        ExtPrmRec* slot = const_cast<ExtPrmRec*>(DRAWextSlot(c->extSlot));
        static ExtPrmRec scratch;
        if (slot == DRAWextSlot(0)) {
            // The zero record must stay zero whatever the effect writes.
            scratch = ExtPrmRec{};
            slot = &scratch;
        }
        args.prm = slot;
    } else {
        op = activeDrawOpTable[flags & 15];
    }
    // A playing movie writes its target surface under the slot's lock.
    const int movieSlot = MOVfindBySurface(c->srcSurf);
    if (movieSlot >= 0)
        MOVlockSlot(movieSlot);
    op(&args);
    if (movieSlot >= 0)
        MOVunlockSlot(movieSlot);
    curDrawCell = nullptr;
}
