// Raster shift: destination line n of the cell follows line field 2 + n of a
// raster table {dx, dy, key}: drawn or left out, and moved sideways and
// taken from another source row when its key says so.
#include <algorithm>
#include "base/surface.h"
#include "draw/databuf.h"
#include "draw/pipeline.h"
#include "draw/warpfx.h"
#include "plat/bytes.h"

using namespace drawpipe;

int32_t DRAWrasterShift(DrawArgs* a)
{
    SurfRec *src, *dst;
    if (!DRAWlockSurfaces(a, &src, &dst))
        return 0;
    const int32_t* f = a->prm ? a->prm->field : nullptr;
    if (!f)
        return 1;
    const Rect64 S = rect64(a->srcRect);
    const int64_t W = S.x2 - S.x1, H = S.y2 - S.y1;
    if (W <= 0 || H <= 0)
        return 1;
    const Rect64 surfD = {0, 0, dst->width, dst->height};
    const Rect64 Cl = cut64(a->dstClip ? rect64(*a->dstClip) : surfD, surfD);
    // Rows clamp to the source clip cut to the surface.
    const Rect64 SC = cut64(a->srcClip ? rect64(*a->srcClip) : S, Rect64{0, 0, src->width, src->height});
    if (empty64(Cl) || empty64(SC))
        return 1;
    const int64_t DX = a->dstRect.x1, DY = a->dstRect.y1;
    const int64_t ys = std::max(DY, Cl.y1), ye = std::min(DY + H, Cl.y2);
    PixParams p;
    const int v = drawParams(*a, &p);
    const Rows rows = rowsOf<Fx::Plain>(v, src == dst);
    const int32_t slot = f[1];
    for (int64_t y = ys; y < ye; y++) {
        // A line past either end of the table leaves its destination line alone.
        const int64_t line = int64_t(f[2]) + (y - DY);
        if (line < 0)
            continue;
        const uint8_t* rec = static_cast<const uint8_t*>(DBUFblock(slot, 6 * uint64_t(line + 1)));
        if (!rec)
            continue;
        ByteReader br = BYTESreader(rec + 6 * uint64_t(line), 6);
        const int64_t dx = int16_t(BYTESu16(&br)), dy = int16_t(BYTESu16(&br));
        const int32_t key = int16_t(BYTESu16(&br));
        if (key < f[3] || key > f[4])
            continue;
        const bool shifted = f[5] <= key && key <= f[6];
        const int64_t shift = shifted ? dx : 0, row = shifted ? y - dy : y;
        const int64_t sy = std::clamp(S.y1 + (row - DY), SC.y1, SC.y2 - 1);
        // Column k of the line lands at x0 + k; those outside the clip or the
        // source surface are dropped without moving the rest.
        const int64_t x0 = DX + shift;
        const int64_t k0 = std::max({int64_t(0), Cl.x1 - x0, -S.x1});
        const int64_t k1 = std::min({W, Cl.x2 - x0, int64_t(src->width) - S.x1});
        if (k1 <= k0)
            continue;
        rows.fn(pixelRow(src, sy) + S.x1 + k0, pixelRow(dst, y) + x0 + k0, int(k1 - k0), p, nullptr);
    }
    return 1;
}
