// Palette remap: a bit field of each source pixel, plus an offset, picks an
// entry of a palette in a data buffer; that colour is weighed against the
// destination by the factors of the weight arguments, the one draw that takes
// its blending from them.
#include <algorithm>
#include "base/surface.h"
#include "draw/databuf.h"
#include "draw/effects.h"
#include "draw/pipeline.h"
#include "plat/bytes.h"

using namespace drawpipe;

namespace {

struct PaletteRun {
    const uint8_t* entries;
    int32_t last;  // n - 1
    uint32_t mask, shift;
    int32_t offset;
    uint32_t key;
    LaneFactors f;
};

inline uint32_t entryOf(uint32_t s, const PaletteRun& r)
{
    int32_t k = int32_t(((s & r.mask) >> r.shift) + uint32_t(r.offset));
    k = std::clamp(k, 0, r.last);
    ByteReader br = BYTESreader(r.entries + 4 * uint64_t(k), 4);
    return BYTESu32(&br);
}

// Left to right, each source pixel read just before its write.
template <bool K>
void rowScalar(const uint32_t* s, uint32_t* d, int64_t n, const PaletteRun& r)
{
    for (int64_t i = 0; i < n; i++) {
        uint32_t c = entryOf(s[i], r);
        if (K && c == r.key)
            continue;
        d[i] = factorPixel(c, d[i], r.f);
    }
}

template <bool K>
void rowFast(const uint32_t* s, uint32_t* d, int64_t n, const PaletteRun& r)
{
    int64_t i = 0;
#if defined(__SSE2__)
    const LaneFactors& f = r.f;
    const __m128i FS = _mm_set_epi16(f.fs[3], f.fs[2], f.fs[1], f.fs[0], f.fs[3], f.fs[2], f.fs[1], f.fs[0]);
    const __m128i FD = _mm_set_epi16(f.fd[3], f.fd[2], f.fd[1], f.fd[0], f.fd[3], f.fd[2], f.fd[1], f.fd[0]);
    const __m128i ADD = _mm_set_epi16(f.add[3], f.add[2], f.add[1], f.add[0], f.add[3], f.add[2],
        f.add[1], f.add[0]);
    const __m128i KEY = _mm_set1_epi32(int(r.key));
    for (; i + 4 <= n; i += 4) {
        __m128i c = _mm_set_epi32(int(entryOf(s[i + 3], r)), int(entryOf(s[i + 2], r)),
            int(entryOf(s[i + 1], r)), int(entryOf(s[i], r)));
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i out = factorPixels4(c, dv, FS, FD, ADD);
        if (K) {
            __m128i skip = _mm_cmpeq_epi32(c, KEY);
            out = _mm_or_si128(_mm_and_si128(skip, dv), _mm_andnot_si128(skip, out));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
#endif
    rowScalar<K>(s + i, d + i, n - i, r);
}

}  // namespace

int32_t DRAWpalette(DrawArgs* a)
{
    Rect64 S, D;
    if (!sameSizeRects(*a, &S, &D))
        return 1;
    SurfRec *src, *dst;
    if (!DRAWlockSurfaces(a, &src, &dst))
        return 0;
    if (!cutToSurfaces(&S, &D, src, dst))
        return 1;
    const int32_t* f = a->prm ? a->prm->field : nullptr;
    auto field = [f](int i) { return f ? f[i] : 0; };
    // Fewer than one entry would index before the palette; more than the
    // buffer holds past it.
    const int32_t n = field(2);
    if (n < 1)
        return 1;
    PaletteRun r;
    r.entries = static_cast<const uint8_t*>(DBUFblock(field(1), uint64_t(n) * 4));
    if (!r.entries)
        return 1;
    r.last = n - 1;
    r.mask = uint32_t(field(3));
    r.shift = uint32_t(field(4)) & 31;
    r.offset = field(5);
    r.key = a->keyColour;
    r.f = laneFactors(*a);
    const bool keyed = r.key != 0xFFFFFFu;
    // A draw onto its own surface goes pixel by pixel, in order.
    auto row = src == dst || !useVector ? (keyed ? &rowScalar<true> : &rowScalar<false>)
                          : (keyed ? &rowFast<true> : &rowFast<false>);
    for (int64_t y = 0; y < D.y2 - D.y1; y++)
        row(pixelRow(src, S.y1 + y) + S.x1, pixelRow(dst, D.y1 + y) + D.x1, D.x2 - D.x1, r);
    return 1;
}
