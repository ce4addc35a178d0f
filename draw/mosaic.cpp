// Mosaic: a grid of solid blocks over the cell's area, each the colour of
// one sample picked at random from a window around its grid point, in the
// destination itself or another surface; the cell's picture, keyed, masks
// the blocks. Every block of the grid takes its number from the scripts'
// generator, in block order, whether the clip shows it or not, so a clip
// never shifts the script's random sequence nor the visible blocks' colours.
#include <algorithm>
#include <cstdint>
#include "base/surface.h"
#include "draw/effects.h"
#include "draw/pipeline.h"
#include "script/math.h"

using namespace drawpipe;

namespace {

enum : int { kMaxSamples = 256 };
// The dearest walk of a whole grid, in blocks times window points: about a
// page-wide mosaic of one-pixel blocks with full windows. A larger grid is a
// runaway cell; only its blocks in the clip are worked out, so it cannot
// stall the frame.
constexpr int64_t kMaxWalk = int64_t(1) << 27;

// Floor division for a positive divisor.
inline int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The block index range [k0, k1] of one axis whose blocks [base + k b, + b)
// meet [c1, c2), cut to the grid's 0..last.
inline bool blockRange(int64_t base, int64_t b, int64_t last, int64_t c1, int64_t c2, int64_t* k0,
    int64_t* k1)
{
    *k0 = std::max<int64_t>(0, floorDiv(c1 - base - b, b) + 1);
    *k1 = std::min<int64_t>(last, floorDiv(c2 - base - 1, b));
    return *k0 <= *k1;
}

}  // namespace

int32_t DRAWmosaic(DrawArgs* a)
{
    const int32_t* f = a->prm ? a->prm->field : nullptr;
    auto field = [f](int i) -> int64_t { return f ? f[i] : 0; };
    const int32_t sampledId = int32_t(field(0));
    SurfRec* smp = DXGLgetSurf(sampledId);
    if (!smp)
        return 0;
    const int64_t bw = field(3), bh = field(4), stepX = field(11), stepY = field(12);
    // A zero block or step would divide by zero or never end.
    if (bw < 1 || bh < 1 || stepX < 1 || stepY < 1)
        return 1;
    DXGLlockSurfRead(sampledId);
    if (!smp->pixels || smp->bytesPerPixel != 4)
        return 1;
    SurfRec* dst = DXGLgetSurf(a->dstSurface);
    if (dst) {
        DXGLlockSurf(a->dstSurface, 1);
        if (!dst->pixels || dst->bytesPerPixel != 4)
            dst = nullptr;
    }
    SurfRec* msk = DXGLgetSurf(a->srcSurface);
    if (msk) {
        DXGLlockSurfRead(a->srcSurface);
        if (!msk->pixels || msk->bytesPerPixel != 4)
            msk = nullptr;
    }
    // The cell's position and source rectangle; a call without a cell takes
    // the rectangles of its arguments.
    int64_t cx, cy, sx, sy, sw, sh;
    if (curDrawCell) {
        cx = curDrawCell->x;
        cy = curDrawCell->y;
        sx = curDrawCell->srcX;
        sy = curDrawCell->srcY;
        sw = curDrawCell->srcW;
        sh = curDrawCell->srcH;
    } else {
        cx = a->dstRect.x1;
        cy = a->dstRect.y1;
        sx = a->srcRect.x1;
        sy = a->srcRect.y1;
        sw = int64_t(a->srcRect.x2) - a->srcRect.x1;
        sh = int64_t(a->srcRect.y2) - a->srcRect.y1;
    }
    Rect64 clip;
    if (a->dstClip)
        clip = rect64(*a->dstClip);
    else if (dst)
        clip = Rect64{0, 0, dst->width, dst->height};
    else
        return 1;
    const Rect64 fillClip = dst ? cut64(clip, Rect64{0, 0, dst->width, dst->height}) : Rect64{0, 0, 0, 0};

    const int64_t hw = bw / 2, hh = bh / 2;
    int64_t r = (field(1) - hw) % bw;
    const int64_t ox = r > 0 ? r - hw : r + hw;
    r = (field(2) - hh) % bh;
    const int64_t oy = r > 0 ? r - hh : r + hh;
    const int64_t nx = (sw - ox + hw + bw - 1) / bw, ny = (sh - oy + hh + bh - 1) / bh;
    if (nx < 0 || ny < 0)
        return 1;
    // Block k's left edge: gx - sx + (cx - hw) with gx = sx + ox + k bw.
    const int64_t bx0 = ox + cx - hw, by0 = oy + cy - hh;
    // The blocks that meet the clip; kx0 > kx1 when none does.
    int64_t kx0, kx1, ky0, ky1;
    if (!blockRange(bx0, bw, nx, clip.x1, clip.x2, &kx0, &kx1) ||
        !blockRange(by0, bh, ny, clip.y1, clip.y2, &ky0, &ky1)) {
        kx0 = ky0 = 0;
        kx1 = ky1 = -1;
    }

    // The sampling frame, inside the sampled surface as well.
    const bool onPage = sampledId == a->dstSurface;
    const int64_t shiftX = onPage ? cx - sx : 0, shiftY = onPage ? cy - sy : 0;
    const Rect64 frame = cut64(onPage ? clip : Rect64{sx, sy, sx + sw, sy + sh},
        Rect64{0, 0, smp->width, smp->height});
    const int64_t wx = field(7), wy = field(8), ww = field(9), wh = field(10);
    // Without a sample no block takes a number or is drawn.
    if (empty64(frame) || ww <= 0 || wh <= 0)
        return 1;
    const int64_t points = std::min<int64_t>(kMaxSamples, std::min<int64_t>(kMaxSamples, (ww + stepX - 1) / stepX) *
        std::min<int64_t>(kMaxSamples, (wh + stepY - 1) / stepY));
    const bool wholeGrid = nx + 1 <= kMaxWalk && ny + 1 <= kMaxWalk && (nx + 1) * (ny + 1) * points <= kMaxWalk;
    const int64_t wx0 = wholeGrid ? 0 : kx0, wx1 = wholeGrid ? nx : kx1;
    const int64_t wy0 = wholeGrid ? 0 : ky0, wy1 = wholeGrid ? ny : ky1;
    const int64_t rule = field(5);
    const uint32_t skipColour = uint32_t(field(6));
    const uint32_t key = a->keyColour;
    uint32_t cand[kMaxSamples];
    for (int64_t ky = wy0; ky <= wy1; ky++) {
        const int64_t gy = sy + oy + ky * bh;
        for (int64_t kx = wx0; kx <= wx1; kx++) {
            const int64_t gx = sx + ox + kx * bw;
            if (msk) {
                const bool inside = sx <= gx && gx < sx + sw && sy <= gy && gy < sy + sh;
                if (inside || rule <= 0) {
                    if (!inside && rule == 0)
                        continue;
                    // A mask point off the mask's surface has nothing to test.
                    if (gx < 0 || gy < 0 || gx >= msk->width || gy >= msk->height)
                        continue;
                    if (pixelRow(msk, gy)[gx] == key)
                        continue;
                }
            }
            // A block the clip cuts away only needs to know that it has a
            // candidate: its number is taken all the same.
            const bool shown = ky0 <= ky && ky <= ky1 && kx0 <= kx && kx <= kx1;
            int count = 0, visited = 0;
            // At most kMaxSamples points of the window, row by row.
            for (int64_t y = gy + wy; y < gy + wy + wh && visited < kMaxSamples && (shown || !count); y += stepY) {
                const uint32_t* row = pixelRow(smp, std::clamp(y + shiftY, frame.y1, frame.y2 - 1));
                for (int64_t x = gx + wx; x < gx + wx + ww && visited < kMaxSamples && (shown || !count);
                     x += stepX) {
                    visited++;
                    const uint32_t s = row[std::clamp(x + shiftX, frame.x1, frame.x2 - 1)];
                    if (s != skipColour)
                        cand[count++] = s;
                }
            }
            if (count == 0)
                continue;
            const uint32_t colour = cand[MATHrandom(uint32_t(count))];
            if (!dst || !shown)
                continue;
            const int64_t x1 = std::max(bx0 + kx * bw, fillClip.x1), x2 = std::min(bx0 + kx * bw + bw, fillClip.x2);
            const int64_t y1 = std::max(by0 + ky * bh, fillClip.y1), y2 = std::min(by0 + ky * bh + bh, fillClip.y2);
            for (int64_t y = y1; y < y2; y++)
                std::fill(pixelRow(dst, y) + x1, pixelRow(dst, y) + std::max(x1, x2), colour);
        }
    }
    return 1;
}
