/*
 * Paints a draw's target with blocks of flat colour, each centred on a grid point and coloured by
 * one random pick among the pixels sampled for that point. The rectangles come from the current
 * draw cell if there is one, else from the draw's own record. A mask surface may first drop a
 * point, and a point left without candidates paints nothing.
 */
#include "lib/mosaicref.h"
#include <cstdint>
#include "base/surface.h"
#include "script/math.h"

namespace {

uint32_t& at(SurfRec* s, int64_t x, int64_t y)
{
    return reinterpret_cast<uint32_t*>(s->pixels + y * s->pitch)[x];
}

// hi is exclusive, so 9 held to 0 and 8 becomes 7; the range must not be empty.
int64_t clampTo(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v >= hi ? hi - 1 : v); }

}  // namespace

int32_t TESTmosaicReference(DrawArgs* a)
{
    const int32_t* f = a->prm->field;
    SurfRec* smp = DXGLgetSurf(f[0]);
    if (!smp)
        return 0;
    const int64_t bw = f[3], bh = f[4];
    if (bw < 1 || bh < 1 || f[11] < 1 || f[12] < 1)
        return 1;
    SurfRec* dst = DXGLgetSurf(a->dstSurface);
    SurfRec* msk = DXGLgetSurf(a->srcSurface);
    const CellRec* c = curDrawCell;
    const int64_t cx = c ? c->x : a->dstRect.x1, cy = c ? c->y : a->dstRect.y1;
    const int64_t sx = c ? c->srcX : a->srcRect.x1, sy = c ? c->srcY : a->srcRect.y1;
    const int64_t sw = c ? c->srcW : int64_t(a->srcRect.x2) - a->srcRect.x1;
    const int64_t sh = c ? c->srcH : int64_t(a->srcRect.y2) - a->srcRect.y1;
    const SurfRect clip = *a->dstClip;
    const int64_t hw = bw / 2, hh = bh / 2;
    // The remainder keeps the sign of its left side, hence the two branches: with blocks 8 wide,
    // f[1] = 10 gives r = 6 and offset 2, and f[1] = 0 gives r = -4 and offset 0.
    int64_t r = (f[1] - hw) % bw;
    const int64_t ox = r > 0 ? r - hw : r + hw;
    r = (f[2] - hh) % bh;
    const int64_t oy = r > 0 ? r - hh : r + hh;
    const int64_t n = (sw - ox + hw + bw - 1) / bw, m = (sh - oy + hh + bh - 1) / bh;
    // The frame of the samples, cut to the sampled surface.
    int64_t fx1, fy1, fx2, fy2, shx = 0, shy = 0;
    // Sampling the destination itself uses the clip as the frame and shifts source coordinates to
    // target ones. Later blocks then read what earlier ones painted, so the grid order shapes the
    // result.
    if (f[0] == a->dstSurface) {
        fx1 = clip.x1; fy1 = clip.y1; fx2 = clip.x2; fy2 = clip.y2;
        shx = cx - sx;
        shy = cy - sy;
    } else {
        fx1 = sx; fy1 = sy; fx2 = sx + sw; fy2 = sy + sh;
    }
    if (fx1 < 0) fx1 = 0;
    if (fy1 < 0) fy1 = 0;
    if (fx2 > smp->width) fx2 = smp->width;
    if (fy2 > smp->height) fy2 = smp->height;
    for (int64_t gy = sy + oy; gy < sy + oy + (m + 1) * bh; gy += bh) {
        for (int64_t gx = sx + ox; gx < sx + ox + (n + 1) * bw; gx += bw) {
            const int64_t bx1 = gx - sx + (cx - hw), by1 = gy - sy + (cy - hh);
            const int64_t bx2 = bx1 + bw, by2 = by1 + bh;
            if (msk) {
                bool inside = sx <= gx && gx < sx + sw && sy <= gy && gy < sy + sh;
                bool test = inside || f[5] < 0;
                // Outside the source rectangle a zero f[5] drops the point, a positive one draws
                // it untested and a negative one still tests it against the mask.
                if (!inside && f[5] == 0)
                    continue;
                if (test) {
                    if (gx < 0 || gy < 0 || gx >= msk->width || gy >= msk->height)
                        continue;
                    if (at(msk, gx, gy) == a->keyColour)
                        continue;
                }
            }
            uint32_t cand[256];
            int count = 0, visited = 0;
            if (fx2 > fx1 && fy2 > fy1)
                for (int64_t y = gy + f[8]; y < gy + f[8] + f[10]; y += f[12])
                    for (int64_t x = gx + f[7]; x < gx + f[7] + f[9]; x += f[11]) {
                        // Pixels rejected as f[6] count as visited too. The break leaves one row
                        // only, but later rows then stop at their first pixel.
                        if (visited == 256)
                            break;
                        visited++;
                        uint32_t s = at(smp, clampTo(x + shx, fx1, fx2), clampTo(y + shy, fy1, fy2));
                        if (s != uint32_t(f[6]))
                            cand[count++] = s;
                    }
            if (count == 0)
                continue;
            // Picked before the target is checked, so the random sequence advances even without a
            // target surface.
            uint32_t colour = cand[MATHrandom(uint32_t(count))];
            if (!dst)
                continue;
            for (int64_t y = by1; y < by2; y++)
                for (int64_t x = bx1; x < bx2; x++)
                    if (x >= clip.x1 && x < clip.x2 && y >= clip.y1 && y < clip.y2 && x >= 0 && y >= 0 &&
                        x < dst->width && y < dst->height)
                        at(dst, x, y) = colour;
        }
    }
    return 1;
}
