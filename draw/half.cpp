// Half-size reduction: text drawn at twice its size reaches the screen at its
// own size with averaged edges. The draw state of the cell does not apply;
// only the colour key does, matched against the sample made opaque.
#include "draw/half.h"
#include <algorithm>
#include "base/surface.h"
#include "draw/cpu.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int32_t (*DRAWsmoothOffHook)() = nullptr;

namespace {

constexpr uint32_t OPAQUE = 0xFF000000u;

// Channels summed two at a time in 16-bit fields: four bytes never carry out.
inline uint32_t halfPixel(uint32_t p, uint32_t q, uint32_t r, uint32_t s, uint32_t d, uint32_t key,
    bool keyed)
{
    p |= OPAQUE;
    q |= OPAQUE;
    r |= OPAQUE;
    s |= OPAQUE;
    if (keyed) {
        // A keyed sample counts as the destination: all four keyed leave it as it is.
        if (p == key) p = d;
        if (q == key) q = d;
        if (r == key) r = d;
        if (s == key) s = d;
    }
    const uint32_t m = 0x00FF00FFu;
    uint32_t lo = (p & m) + (q & m) + (r & m) + (s & m);
    uint32_t hi = ((p >> 8) & m) + ((q >> 8) & m) + ((r >> 8) & m) + ((s >> 8) & m);
    return ((lo >> 2) & m) | (((hi >> 2) & m) << 8);
}

// Reads each block just before its pixel is written, so a reduction of a
// surface onto itself sees what it already wrote.
void rowScalar(const uint32_t* t, const uint32_t* b, uint32_t* d, int n, uint32_t key, bool keyed)
{
    for (int i = 0; i < n; i++)
        d[i] = halfPixel(t[2 * i], t[2 * i + 1], b[2 * i], b[2 * i + 1], d[i], key, keyed);
}

#if defined(__SSE2__)
inline __m128i evens(__m128i a, __m128i b)
{
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
inline __m128i odds(__m128i a, __m128i b)
{
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

// Four destination pixels a step: the four samples of each land in the same
// lane of four registers, and are summed in 16-bit lanes.
template <bool K>
void rowVector(const uint32_t* t, const uint32_t* b, uint32_t* d, int n, uint32_t key)
{
    const __m128i A = _mm_set1_epi32(int(OPAQUE));
    const __m128i KEY = _mm_set1_epi32(int(key));
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i* tp = reinterpret_cast<const __m128i*>(t + 2 * i);
        const __m128i* bp = reinterpret_cast<const __m128i*>(b + 2 * i);
        __m128i t0 = _mm_loadu_si128(tp), t1 = _mm_loadu_si128(tp + 1);
        __m128i b0 = _mm_loadu_si128(bp), b1 = _mm_loadu_si128(bp + 1);
        __m128i s0 = _mm_or_si128(evens(t0, t1), A), s1 = _mm_or_si128(odds(t0, t1), A);
        __m128i s2 = _mm_or_si128(evens(b0, b1), A), s3 = _mm_or_si128(odds(b0, b1), A);
        if (K) {
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            auto pick = [&](__m128i v) {
                __m128i m = _mm_cmpeq_epi32(v, KEY);
                return _mm_xor_si128(v, _mm_and_si128(m, _mm_xor_si128(v, dv)));
            };
            s0 = pick(s0);
            s1 = pick(s1);
            s2 = pick(s2);
            s3 = pick(s3);
        }
        __m128i lo = _mm_add_epi16(
            _mm_add_epi16(_mm_unpacklo_epi8(s0, zero), _mm_unpacklo_epi8(s1, zero)),
            _mm_add_epi16(_mm_unpacklo_epi8(s2, zero), _mm_unpacklo_epi8(s3, zero)));
        __m128i hi = _mm_add_epi16(
            _mm_add_epi16(_mm_unpackhi_epi8(s0, zero), _mm_unpackhi_epi8(s1, zero)),
            _mm_add_epi16(_mm_unpackhi_epi8(s2, zero), _mm_unpackhi_epi8(s3, zero)));
        __m128i r = _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
    }
    rowScalar(t + 2 * i, b + 2 * i, d + i, n - i, key, K);
}
#endif

void row(const uint32_t* t, const uint32_t* b, uint32_t* d, int n, uint32_t key, bool vector)
{
    // The sample is made opaque before the compare: a key with another alpha never matches.
    bool keyed = (key & OPAQUE) == OPAQUE;
#if defined(__SSE2__)
    if (vector) {
        if (keyed)
            rowVector<true>(t, b, d, n, key);
        else
            rowVector<false>(t, b, d, n, key);
        return;
    }
#else
    (void)vector;
#endif
    rowScalar(t, b, d, n, key, keyed);
}


int32_t sat32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Blocks counted from the source rectangle's corner; block (i, j) is drawn
// at (destination x1 + i, destination y1 + j).
struct Blocks {
    int64_t x1, y1, x2, y2;
    bool empty() const { return x2 <= x1 || y2 <= y1; }
    // Keeps the blocks whose destination pixel lies inside c.
    void cutDst(const SurfRect& c, int64_t dx, int64_t dy)
    {
        x1 = std::max(x1, c.x1 - dx);
        y1 = std::max(y1, c.y1 - dy);
        x2 = std::min(x2, c.x2 - dx);
        y2 = std::min(y2, c.y2 - dy);
    }
    // Keeps the blocks whose four source pixels all lie inside c.
    void cutSrc(const SurfRect& c, int64_t sx, int64_t sy)
    {
        x1 = std::max(x1, (c.x1 - sx + 1) >> 1);
        y1 = std::max(y1, (c.y1 - sy + 1) >> 1);
        x2 = std::min(x2, (c.x2 - sx) >> 1);
        y2 = std::min(y2, (c.y2 - sy) >> 1);
    }
};
}  // namespace

void DRAWhalfRow(const uint32_t* top, const uint32_t* bottom, uint32_t* dst, int n, uint32_t key,
    int vector)
{
    if (n > 0)
        row(top, bottom, dst, n, key, vector != 0);
}

int32_t DRAWhalf(DrawArgs* a)
{
    // In 64 bits: rectangles come from scripts. Division truncates toward
    // zero, so an odd last column or row is never read.
    const int64_t sx = a->srcRect.x1, sy = a->srcRect.y1;
    const int64_t w = (a->srcRect.x2 - sx) / 2, h = (a->srcRect.y2 - sy) / 2;
    const int64_t dx = a->dstRect.x1, dy = a->dstRect.y1;
    if (DRAWsmoothOffHook && DRAWsmoothOffHook()) {
        // Text is at its own size: the top-left quarter, as a plain draw.
        DrawArgs q = *a;
        q.dstRect = {a->dstRect.x1, a->dstRect.y1, sat32(dx + w), sat32(dy + h)};
        q.srcRect = {a->srcRect.x1, a->srcRect.y1, sat32(sx + w), sat32(sy + h)};
        return DRAWblit(&q);
    }
    if (w <= 0 || h <= 0)
        return 1;
    Blocks B = {0, 0, w, h};
    if (a->dstClip) {
        B.cutDst(*a->dstClip, dx, dy);
        if (B.empty())
            return 1;
    }
    SurfRec *src, *dst;
    if (!DRAWlockSurfaces(a, &src, &dst))
        return 0;
    // Never outside the pixel blocks: a pixel whose block is not wholly inside
    // the source (and its clip) is not written.
    B.cutDst(SurfRect{0, 0, dst->width, dst->height}, dx, dy);
    B.cutSrc(SurfRect{0, 0, src->width, src->height}, sx, sy);
    if (a->srcClip)
        B.cutSrc(*a->srcClip, sx, sy);
    if (B.empty())
        return 1;
    const int n = int(B.x2 - B.x1);
    // One surface onto itself runs pixel by pixel so that writes are seen.
    static const bool useVector = DRAWcpuLevel() >= DRAW_CPU_SSE2;
    const bool vector = useVector && src != dst;
    const uint32_t key = a->keyColour;
    for (int64_t j = B.y1; j < B.y2; j++) {
        const uint8_t* t = src->pixels + (sy + 2 * j) * src->pitch + (sx + 2 * B.x1) * 4;
        const uint32_t* tp = reinterpret_cast<const uint32_t*>(t);
        const uint32_t* bp = reinterpret_cast<const uint32_t*>(t + src->pitch);
        uint32_t* dp = reinterpret_cast<uint32_t*>(dst->pixels + (dy + j) * dst->pitch + (dx + B.x1) * 4);
        row(tp, bp, dp, n, key, vector);
    }
    return 1;
}
