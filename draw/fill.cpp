// Fill and wave effects. The fill combines one colour with the destination
// through the pipeline's fill departure; the wave draws each row as the plain
// draw does, displaced by two sines.
#include <algorithm>
#include <vector>
#include "base/surface.h"
#include "draw/effects.h"
#include "draw/pipeline.h"
#include "script/math.h"

using namespace drawpipe;

int32_t DRAWfill(DrawArgs* a)
{
    const SurfRect& sr = a->srcRect;
    Rect64 D = {a->dstRect.x1, a->dstRect.y1, int64_t(a->dstRect.x1) + (int64_t(sr.x2) - sr.x1),
        int64_t(a->dstRect.y1) + (int64_t(sr.y2) - sr.y1)};
    if (a->dstClip)
        D = cut64(D, rect64(*a->dstClip));
    if (empty64(D))
        return 1;
    SurfRec* dst = DXGLgetSurf(a->dstSurface);
    if (!dst)
        return 0;
    DXGLlockSurf(a->dstSurface, 1);
    if (!dst->pixels || dst->bytesPerPixel != 4)
        return 0;
    // Never outside the pixel block, clip or not.
    D = cut64(D, Rect64{0, 0, dst->width, dst->height});
    if (empty64(D))
        return 1;
    PixParams p;
    // No key test, and the colour's own alpha always counts.
    int v = drawParams(*a, &p) & ~(V_KEY | V_IGNORE);
    const uint32_t colour = a->prm ? uint32_t(a->prm->field[1]) : 0;
    const int n = int(D.x2 - D.x1);
    static thread_local std::vector<uint32_t> row;
    row.assign(size_t(n), colour);
    RowFn fn = rowsOf<Fx::Fill>(v, false).fn;
    for (int64_t y = D.y1; y < D.y2; y++)
        fn(row.data(), pixelRow(dst, y) + D.x1, n, p, nullptr);
    return 1;
}

int32_t DRAWwave(DrawArgs* a)
{
    SurfRec *src, *dst;
    if (!DRAWlockSurfaces(a, &src, &dst))
        return 0;
    const Rect64 S = rect64(a->srcRect);
    const int64_t w = S.x2 - S.x1;
    if (w <= 0 || S.y2 <= S.y1)
        return 1;
    const Rect64 D = {a->dstRect.x1, a->dstRect.y1, a->dstRect.x1 + w, a->dstRect.y1 + (S.y2 - S.y1)};
    // Without a clip the destination surface bounds the writes.
    const Rect64 surfD = {0, 0, dst->width, dst->height};
    const Rect64 C = cut64(a->dstClip ? rect64(*a->dstClip) : surfD, surfD);
    // Rows clamp to the source clip cut to the surface.
    const Rect64 SC = cut64(a->srcClip ? rect64(*a->srcClip) : S, Rect64{0, 0, src->width, src->height});
    if (empty64(C) || SC.y2 <= SC.y1)
        return 1;
    PixParams p;
    int v = drawParams(*a, &p);
    const Rows rows = rowsOf<Fx::Plain>(v, src == dst);
    const int32_t* f = a->prm ? a->prm->field : nullptr;
    auto field = [f](int i) { return f ? f[i] : 0; };
    const int64_t y0 = std::max(D.y1, C.y1), y1 = std::min(D.y2, C.y2);
    for (int64_t y = y0; y < y1; y++) {
        // The phases of row j in closed form: rows above the clip still count,
        // so the wave stays fixed to the cell's top row.
        uint32_t j = uint32_t(uint64_t(y - D.y1));
        int32_t p1 = int32_t(uint32_t(field(2)) + j * uint32_t(field(3)));
        int32_t p2 = int32_t(uint32_t(field(5)) + j * uint32_t(field(6)));
        // Products keep their low 32 bits; the shift is arithmetic.
        int64_t dx = int32_t(uint32_t(MATHsin(p1)) * uint32_t(field(1))) >> 16;
        int64_t dy = int32_t(uint32_t(MATHsin(p2)) * uint32_t(field(4))) >> 16;
        int64_t r = std::clamp(S.y1 + (y - D.y1) - dy, SC.y1, SC.y2 - 1);
        // Columns i land at D.x1 + dx + i; those outside the clip or the source
        // surface are skipped without shifting the rest.
        int64_t x = D.x1 + dx;
        int64_t i0 = std::max({int64_t(0), C.x1 - x, -S.x1});
        int64_t i1 = std::min({w, C.x2 - x, int64_t(src->width) - S.x1});
        if (i1 <= i0)
            continue;
        rows.fn(pixelRow(src, r) + S.x1 + i0, pixelRow(dst, y) + x + i0, int(i1 - i0), p, nullptr);
    }
    return 1;
}
