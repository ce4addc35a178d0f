/*
 * Maps each operation index to its draw routine and holds the state and helpers those routines
 * share. A caller picks an entry through the active table and passes it one argument record. A
 * routine that reads a source surface can then get both surfaces locked and checked in one call
 * before it touches pixels.
 */
#include "draw/drawop.h"
#include "draw/effects.h"
#include "draw/half.h"
#include "draw/warpfx.h"
#include "base/surface.h"

CellRec* curDrawCell = nullptr;
CellRec DrawCopyCell;

// Entries 0..7 and 16..31 are the unscaled plain draw, 8..15 the scaled one.
// Effects without a routine of their own draw like an unscaled cell.
static constexpr DrawOp drawOpEntry(int i)
{
    // Index 49 gives case 17, the half-size draw; an index below 32 turns negative and matches no
    // case.
    switch (i - DRAWOP_EFFECT_BASE) {
    case 0: return &DRAWfill;
    case 1: return &DRAWwave;
    case 2: return &DRAWmask;
    case 3: return &DRAWrotate;
    case 6: return &DRAWbeam;
    case 7: return &DRAWpolyline;
    case 15: return &DRAWmulti;
    case 17: return &DRAWhalf;
    case 18: return &DRAWlookupMap;
    case 19: return &DRAWpalette;
    case 20: return &DRAWmosaic;
    case 21: return &DRAWmeshWarp;
    case 22: return &DRAWrasterShift;
    case 23: return &DRAWblur;
    case 29: return &DRAWnumber;
    case 34: return &DRAWmaskRange;
    case 35: return &DRAWmaskOffset;
    default: break;
    }
    return (i >= 8 && i < 16) ? &DRAWblitScaled : &DRAWblit;
}

DrawOp DrawOpTable[DRAWOP_COUNT] = {
#define E4(i) drawOpEntry(i), drawOpEntry(i + 1), drawOpEntry(i + 2), drawOpEntry(i + 3)
#define E16(i) E4(i), E4(i + 4), E4(i + 8), E4(i + 12)
    E16(0), E16(16), E16(32), E16(48), E16(64),
#undef E16
#undef E4
};
DrawOp* activeDrawOpTable = DrawOpTable;

void DRAWfixStep(DrawFixStep* out, int32_t numerator, int32_t denominator)
{
    out->sign = out->whole = out->fraction = out->accum = 0;
    if (denominator <= 0 || numerator == 0)
        return;
    out->sign = numerator > 0 ? 1 : -1;
    // 64-bit so that the most negative numerator has a magnitude.
    int64_t m = numerator > 0 ? int64_t(numerator) : -int64_t(numerator);
    int64_t d = denominator;
    // The sign goes back on before narrowing: -2147483648 over 1 has the magnitude 2147483648,
    // which int32_t cannot hold.
    out->whole = int32_t((m / d) * out->sign);
    // Rounded up and kept without sign: -7 over 3 gives sign -1, whole -2 and fraction (65536 + 2)
    // / 3 = 21846.
    out->fraction = int32_t(uint32_t(((m % d) * 65536 + d - 1) / d));
}

void DRAWselectTable()
{
    // There is one table; the pixel loops choose their own instructions.
    activeDrawOpTable = DrawOpTable;
}

int DRAWlockSurfaces(const DrawArgs* a, SurfRec** src, SurfRec** dst)
{
    *src = DXGLgetSurf(a->srcSurface);
    *dst = DXGLgetSurf(a->dstSurface);
    // Both are looked up before either is locked, so a missing one leaves the other untouched.
    if (!*src || !*dst)
        return 0;
    DXGLlockSurfRead(a->srcSurface);
    DXGLlockSurf(a->dstSurface, 1);
    auto ready = [](const SurfRec* r) {
        return r->pixels && r->bytesPerPixel == 4 && r->width > 0 && r->height > 0;
    };
    return ready(*src) && ready(*dst) ? 1 : 0;
}
