// Lookup map: a map surface read under the source rectangle picks, by a few
// bits of each channel, an entry of a data buffer that gives the pixel an
// opacity and an offset; each source pixel is blended at its displaced target
// with the pipeline's two-step weight (entry opacity, then the cell's alpha).
#include <algorithm>
#include <array>
#include <utility>
#include "base/surface.h"
#include "draw/databuf.h"
#include "draw/effects.h"
#include "draw/pipeline.h"
#include "plat/bytes.h"

using namespace drawpipe;

namespace {

struct LookupWalk {
    SurfRec *src, *dst, *map;
    const uint8_t* entries;
    int bits[3];  // blue, green, red
    int offset[3];
    int64_t sx, sy;  // source (and map) position of walk pixel (0, 0)
    int64_t hx, hy;  // its home in the destination
    int64_t i0, i1, j0, j1;  // walk pixels whose source and map positions exist
    Rect64 clip;
    PixParams p;
};

inline uint32_t entryIndex(uint32_t m, const LookupWalk& w)
{
    uint32_t index = 0;
    int at = 0;
    for (int c = 0; c < 3; c++) {
        int v = clamp255(int((m >> (8 * c)) & 0xFF) + w.offset[c]);
        index |= (uint32_t(v) >> (8 - w.bits[c])) << at;
        at += w.bits[c];
    }
    return index;
}

template <int V>
void walkVariant(const LookupWalk& w)
{
    constexpr bool K = V & V_KEY, I = V & V_IGNORE, T = V & V_TONE;
    constexpr int M = (V >> V_MODE_SHIFT) & 3;
    for (int64_t j = w.j0; j < w.j1; j++) {
        const uint32_t* srow = pixelRow(w.src, w.sy + j) + w.sx;
        const uint32_t* mrow = pixelRow(w.map, w.sy + j) + w.sx;
        for (int64_t i = w.i0; i < w.i1; i++) {
            ByteReader br = BYTESreader(w.entries + 8 * uint64_t(entryIndex(mrow[i], w)), 8);
            BYTESskip(&br, 3);
            const int o = BYTESu8(&br);
            if (o == 0)
                continue;
            const int64_t tx = w.hx + i + int16_t(BYTESu16(&br));
            const int64_t ty = w.hy + j + int16_t(BYTESu16(&br));
            if (tx < w.clip.x1 || tx >= w.clip.x2 || ty < w.clip.y1 || ty >= w.clip.y2)
                continue;
            uint32_t* d = pixelRow(w.dst, ty) + tx;
            // The source is read just before the write, so a map drawn onto
            // its own surface sees what it already wrote.
            *d = pixelOne<Fx::Lookup, K, I, M, T>(srow[i], *d, w.p, o);
        }
    }
}

template <int... V>
constexpr auto makeWalks(std::integer_sequence<int, V...>)
{
    return std::array<void (*)(const LookupWalk&), sizeof...(V)>{&walkVariant<V>...};
}
const auto walks = makeWalks(std::make_integer_sequence<int, 32>{});

}  // namespace

int32_t DRAWlookupMap(DrawArgs* a)
{
    const int32_t* f = a->prm ? a->prm->field : nullptr;
    auto field = [f](int i) { return f ? f[i] : 0; };
    LookupWalk w;
    w.src = DXGLgetSurf(a->srcSurface);
    w.dst = DXGLgetSurf(a->dstSurface);
    w.map = DXGLgetSurf(field(0));
    if (!w.src || !w.dst || !w.map)
        return 0;
    DXGLlockSurfRead(a->srcSurface);
    DXGLlockSurfRead(field(0));
    DXGLlockSurf(a->dstSurface, 1);
    auto ready = [](const SurfRec* r) { return r->pixels && r->bytesPerPixel == 4; };
    if (!ready(w.src) || !ready(w.dst) || !ready(w.map))
        return 0;
    const Rect64 S = rect64(a->srcRect);
    if (empty64(S))
        return 1;
    int total = 0;
    for (int c = 0; c < 3; c++) {
        w.bits[c] = field(2 + c);
        // More than 8 bits of a byte is no index.
        if (w.bits[c] < 0 || w.bits[c] > 8)
            return 1;
        total += w.bits[c];
        w.offset[c] = signed16(field(5 + c));
    }
    w.entries = static_cast<const uint8_t*>(DBUFblock(field(1), (uint64_t(1) << total) * 8));
    if (!w.entries)
        return 1;
    const Rect64 surfD = {0, 0, w.dst->width, w.dst->height};
    w.clip = cut64(a->dstClip ? rect64(*a->dstClip) : surfD, surfD);
    if (empty64(w.clip))
        return 1;
    w.sx = S.x1;
    w.sy = S.y1;
    w.hx = a->dstRect.x1;
    w.hy = a->dstRect.y1;
    // Walk pixels off the source or the map are skipped; the rest keep their place.
    const int64_t mw = std::min(w.src->width, w.map->width), mh = std::min(w.src->height, w.map->height);
    w.i0 = std::max<int64_t>(0, -S.x1);
    w.i1 = std::min<int64_t>(S.x2 - S.x1, mw - S.x1);
    w.j0 = std::max<int64_t>(0, -S.y1);
    w.j1 = std::min<int64_t>(S.y2 - S.y1, mh - S.y1);
    if (w.i1 <= w.i0 || w.j1 <= w.j0)
        return 1;
    const int v = drawParams(*a, &w.p);
    walks[size_t(v)](w);
    return 1;
}
