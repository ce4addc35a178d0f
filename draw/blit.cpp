// Plain draws and the pixel pipeline: key, tone, effective alpha, weighting,
// then blend, add, subtract or plain copy. The arithmetic is per 8-bit lane
// in 16-bit intermediates, so the SSE2 loops give the scalar loops' integers.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>
#include "base/surface.h"
#include "draw/drawop.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace {

struct PixParams {
    uint32_t key;
    int32_t a;  // 0..255
    int32_t f;  // tone factor of B, G, R (0..128); A uses 128
    int16_t add[4];  // tone add values, lanes B, G, R, A
};

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// One pixel through the pipeline; K keyed, I ignore source alpha, M mode, T toned.
template <bool K, bool I, int M, bool T>
inline uint32_t pixelOne(uint32_t s, uint32_t d, const PixParams& p)
{
    if (K && s == p.key)
        return d;
    int sv[4];
    for (int L = 0; L < 4; L++)
        sv[L] = int((s >> (8 * L)) & 0xFF);
    if (T) {
        for (int L = 0; L < 4; L++) {
            int f = L == 3 ? 128 : p.f;
            sv[L] = clamp255(((sv[L] * f) >> 7) + p.add[L]);
        }
    }
    if (M == 0 && I)
        return uint32_t(sv[0]) | uint32_t(sv[1]) << 8 | uint32_t(sv[2]) << 16 | uint32_t(sv[3]) << 24;
    int e;
    if (I)
        e = p.a;
    else if (M == 0)
        e = sv[3];
    else
        e = std::max(sv[3] * (p.a + 1) - 1, 0) >> 8;
    // W(x, v) = v * ((x + 1) >> 1) >> 7 is exact at both ends: 0 at x = 0, v at x = 255.
    int fe = (e + 1) >> 1;
    int fd = (256 - e) >> 1;
    uint32_t r = 0;
    for (int L = 0; L < 4; L++) {
        int dv = int((d >> (8 * L)) & 0xFF);
        int w = (sv[L] * fe) >> 7;
        int v;
        if (M == 2)
            v = std::min(dv + w, 255);
        else if (M == 3)
            v = std::max(dv - w, 0);
        else
            v = w + ((dv * fd) >> 7);
        r |= uint32_t(v) << (8 * L);
    }
    return r;
}

// Strictly left to right, reading each source pixel just before its write, so a
// draw of a surface onto itself sees what it already wrote.
template <bool K, bool I, int M, bool T>
void rowScalar(const uint32_t* s, uint32_t* d, int n, const PixParams& p)
{
    for (int i = 0; i < n; i++)
        d[i] = pixelOne<K, I, M, T>(s[i], d[i], p);
}

#if defined(__SSE2__)
template <bool K, bool I, int M, bool T>
inline __m128i pixelHalf(__m128i sl, __m128i dl, __m128i F, __m128i ADD, __m128i AE1, __m128i FE,
    __m128i FD)
{
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i c1 = _mm_set1_epi16(1);
    const __m128i c256 = _mm_set1_epi16(256);
    if (T) {
        sl = _mm_srli_epi16(_mm_mullo_epi16(sl, F), 7);
        sl = _mm_adds_epi16(sl, ADD);
        sl = _mm_max_epi16(_mm_min_epi16(sl, c255), _mm_setzero_si128());
    }
    if (M == 0 && I)
        return sl;
    __m128i fe = FE, fd = FD;
    if (!I) {
        __m128i ea = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sl, 0xFF), 0xFF);
        if (M != 0)
            ea = _mm_srli_epi16(_mm_subs_epu16(_mm_mullo_epi16(ea, AE1), c1), 8);
        fe = _mm_srli_epi16(_mm_add_epi16(ea, c1), 1);
        fd = _mm_srli_epi16(_mm_sub_epi16(c256, ea), 1);
    }
    __m128i w = _mm_srli_epi16(_mm_mullo_epi16(sl, fe), 7);
    if (M == 2)
        return _mm_add_epi16(dl, w);  // the pack saturates
    if (M == 3)
        return _mm_sub_epi16(dl, w);
    return _mm_add_epi16(w, _mm_srli_epi16(_mm_mullo_epi16(dl, fd), 7));
}

template <bool K, bool I, int M, bool T>
void rowVector(const uint32_t* s, uint32_t* d, int n, const PixParams& p)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i F = _mm_set_epi16(128, short(p.f), short(p.f), short(p.f), 128, short(p.f),
        short(p.f), short(p.f));
    const __m128i ADD = _mm_set_epi16(p.add[3], p.add[2], p.add[1], p.add[0], p.add[3], p.add[2],
        p.add[1], p.add[0]);
    const __m128i AE1 = _mm_set1_epi16(short(p.a + 1));
    const __m128i FE = _mm_set1_epi16(short((p.a + 1) >> 1));
    const __m128i FD = _mm_set1_epi16(short((256 - p.a) >> 1));
    const __m128i KEY = _mm_set1_epi32(int(p.key));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i r;
        if (M == 0 && I && !T) {
            r = sv;
            if (K) {
                __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
                __m128i m = _mm_cmpeq_epi32(sv, KEY);
                r = _mm_or_si128(_mm_and_si128(m, dv), _mm_andnot_si128(m, sv));
            }
        } else {
            __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            if (M == 0 && !I && !T) {
                // Whole groups of opaque or clear source pixels need no arithmetic.
                __m128i am = _mm_srli_epi32(sv, 24);
                int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(am, _mm_set1_epi32(255)));
                int clear = _mm_movemask_epi8(_mm_cmpeq_epi32(am, zero));
                if (K) {
                    int keyed = _mm_movemask_epi8(_mm_cmpeq_epi32(sv, KEY));
                    opaque &= ~keyed;
                    clear |= keyed;
                }
                if (clear == 0xFFFF)
                    continue;
                if (opaque == 0xFFFF) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
                    continue;
                }
            }
            __m128i lo = pixelHalf<K, I, M, T>(_mm_unpacklo_epi8(sv, zero),
                _mm_unpacklo_epi8(dv, zero), F, ADD, AE1, FE, FD);
            __m128i hi = pixelHalf<K, I, M, T>(_mm_unpackhi_epi8(sv, zero),
                _mm_unpackhi_epi8(dv, zero), F, ADD, AE1, FE, FD);
            r = _mm_packus_epi16(lo, hi);
            if (K) {
                __m128i m = _mm_cmpeq_epi32(sv, KEY);
                r = _mm_or_si128(_mm_and_si128(m, dv), _mm_andnot_si128(m, r));
            }
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
    }
    for (; i < n; i++)
        d[i] = pixelOne<K, I, M, T>(s[i], d[i], p);
}

#if defined(__x86_64__) || defined(__i386__)
#define DRAW_HAVE_AVX2 1
// The same loops eight pixels at a time, for processors that have AVX2; chosen
// once per call like every other variant.
template <bool K, bool I, int M, bool T>
__attribute__((target("avx2"))) inline __m256i pixelHalf8(__m256i sl, __m256i dl, __m256i F,
    __m256i ADD, __m256i AE1, __m256i FE, __m256i FD)
{
    const __m256i c255 = _mm256_set1_epi16(255);
    const __m256i c1 = _mm256_set1_epi16(1);
    const __m256i c256 = _mm256_set1_epi16(256);
    if (T) {
        sl = _mm256_srli_epi16(_mm256_mullo_epi16(sl, F), 7);
        sl = _mm256_adds_epi16(sl, ADD);
        sl = _mm256_max_epi16(_mm256_min_epi16(sl, c255), _mm256_setzero_si256());
    }
    if (M == 0 && I)
        return sl;
    __m256i fe = FE, fd = FD;
    if (!I) {
        __m256i ea = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sl, 0xFF), 0xFF);
        if (M != 0)
            ea = _mm256_srli_epi16(_mm256_subs_epu16(_mm256_mullo_epi16(ea, AE1), c1), 8);
        fe = _mm256_srli_epi16(_mm256_add_epi16(ea, c1), 1);
        fd = _mm256_srli_epi16(_mm256_sub_epi16(c256, ea), 1);
    }
    __m256i w = _mm256_srli_epi16(_mm256_mullo_epi16(sl, fe), 7);
    if (M == 2)
        return _mm256_add_epi16(dl, w);
    if (M == 3)
        return _mm256_sub_epi16(dl, w);
    return _mm256_add_epi16(w, _mm256_srli_epi16(_mm256_mullo_epi16(dl, fd), 7));
}

template <bool K, bool I, int M, bool T>
__attribute__((target("avx2"))) void rowAvx2(const uint32_t* s, uint32_t* d, int n, const PixParams& p)
{
    const __m256i zero = _mm256_setzero_si256();
    const short f = short(p.f);
    const __m256i F = _mm256_set_epi16(128, f, f, f, 128, f, f, f, 128, f, f, f, 128, f, f, f);
    const __m256i ADD = _mm256_set_epi16(p.add[3], p.add[2], p.add[1], p.add[0], p.add[3], p.add[2],
        p.add[1], p.add[0], p.add[3], p.add[2], p.add[1], p.add[0], p.add[3], p.add[2], p.add[1],
        p.add[0]);
    const __m256i AE1 = _mm256_set1_epi16(short(p.a + 1));
    const __m256i FE = _mm256_set1_epi16(short((p.a + 1) >> 1));
    const __m256i FD = _mm256_set1_epi16(short((256 - p.a) >> 1));
    const __m256i KEY = _mm256_set1_epi32(int(p.key));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        __m256i r;
        if (M == 0 && I && !T) {
            r = sv;
            if (K) {
                __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
                __m256i m = _mm256_cmpeq_epi32(sv, KEY);
                r = _mm256_blendv_epi8(sv, dv, m);
            }
        } else {
            __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
            if (M == 0 && !I && !T) {
                __m256i am = _mm256_srli_epi32(sv, 24);
                int opaque = _mm256_movemask_epi8(_mm256_cmpeq_epi32(am, _mm256_set1_epi32(255)));
                int clear = _mm256_movemask_epi8(_mm256_cmpeq_epi32(am, zero));
                if (K) {
                    int keyed = _mm256_movemask_epi8(_mm256_cmpeq_epi32(sv, KEY));
                    opaque &= ~keyed;
                    clear |= keyed;
                }
                if (clear == -1)
                    continue;
                if (opaque == -1) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sv);
                    continue;
                }
            }
            __m256i lo = pixelHalf8<K, I, M, T>(_mm256_unpacklo_epi8(sv, zero),
                _mm256_unpacklo_epi8(dv, zero), F, ADD, AE1, FE, FD);
            __m256i hi = pixelHalf8<K, I, M, T>(_mm256_unpackhi_epi8(sv, zero),
                _mm256_unpackhi_epi8(dv, zero), F, ADD, AE1, FE, FD);
            r = _mm256_packus_epi16(lo, hi);
            if (K)
                r = _mm256_blendv_epi8(r, dv, _mm256_cmpeq_epi32(sv, KEY));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), r);
    }
    if (i < n)
        rowVector<K, I, M, T>(s + i, d + i, n - i, p);
}
#endif
#endif

using RowFn = void (*)(const uint32_t*, uint32_t*, int, const PixParams&);

struct RowSet {
    RowFn scalar;
    RowFn fast;
    RowFn wide;  // null where the processor has no wider loops
};

template <int V>
constexpr RowSet rowSetOf()
{
    constexpr bool K = V & 1, I = V & 2, T = V & 4;
    constexpr int M = (V >> 3) & 3;
#if defined(DRAW_HAVE_AVX2)
    return {&rowScalar<K, I, M, T>, &rowVector<K, I, M, T>, &rowAvx2<K, I, M, T>};
#elif defined(__SSE2__)
    return {&rowScalar<K, I, M, T>, &rowVector<K, I, M, T>, nullptr};
#else
    return {&rowScalar<K, I, M, T>, &rowScalar<K, I, M, T>, nullptr};
#endif
}

template <int... V>
constexpr auto makeRowSets(std::integer_sequence<int, V...>)
{
    return std::array<RowSet, sizeof...(V)>{rowSetOf<V>()...};
}

// Index: bit 0 keyed, bit 1 ignore, bit 2 toned, bits 3-4 mode.
const auto rowSets = makeRowSets(std::make_integer_sequence<int, 32>{});

#if defined(DRAW_HAVE_AVX2)
const bool useWide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
const bool useWide = false;
#endif

inline RowFn fastRow(int v)
{
    return useWide && rowSets[v].wide ? rowSets[v].wide : rowSets[v].fast;
}

// The draw parameters of a call, worked out once from the record. Lane A of
// the weights, which tone leaves alone, carries the alpha mode (DRAWcellState):
// a full destination weight beside a signed source weight adds or subtracts;
// no weights draw by the source's own alpha; anything else blends at the
// source weight, and an opaque blend is the source-alpha draw again.
int drawParams(const DrawArgs& in, PixParams* p)
{
    int64_t sa = in.srcWeights[3], da = in.dstWeights[3];
    int mode, a;
    if (da == 255 && sa != 0) {
        mode = sa > 0 ? 2 : 3;
        a = int(std::min<int64_t>(sa > 0 ? sa : -sa, 255));
    } else if (da == 0 && sa == 0) {
        mode = 0;
        a = 255;
    } else {
        a = int(std::clamp<int64_t>(sa, 0, 255));
        mode = a == 255 ? 0 : 1;
    }
    int t = std::clamp(in.tone, 0, 255);
    bool ignore = (in.drawMode & CELL_DRAW_IGNORE_ALPHA) != 0;
    bool toned = t < 255;
    bool keyed = in.keyColour != 0xFFFFFFu;
    p->key = in.keyColour;
    p->a = a;
    p->f = (t + 1) >> 1;
    for (int L = 0; L < 4; L++)
        p->add[L] = toned ? int16_t(uint16_t(uint32_t(in.toneAdd[L]) & 0xFFFF)) : 0;
    return (keyed ? 1 : 0) | (ignore ? 2 : 0) | (toned ? 4 : 0) | (mode << 3);
}

inline bool rectEmpty(const SurfRect& r) { return r.x2 <= r.x1 || r.y2 <= r.y1; }

struct Rect64 {
    int64_t x1, y1, x2, y2;
};
inline Rect64 rect64(const SurfRect& r) { return {r.x1, r.y1, r.x2, r.y2}; }

// Clip b to clip, moving the same edges of a by the same amounts.
bool clipPair64(Rect64* a, Rect64* b, const Rect64& clip)
{
    if (clip.x1 > b->x1) { a->x1 += clip.x1 - b->x1; b->x1 = clip.x1; }
    if (clip.y1 > b->y1) { a->y1 += clip.y1 - b->y1; b->y1 = clip.y1; }
    if (clip.x2 < b->x2) { a->x2 += clip.x2 - b->x2; b->x2 = clip.x2; }
    if (clip.y2 < b->y2) { a->y2 += clip.y2 - b->y2; b->y2 = clip.y2; }
    return b->x2 > b->x1 && b->y2 > b->y1;
}

}  // namespace

int32_t DRAWblit(DrawArgs* a)
{
    // In 64 bits: rectangles from scripts may lie anywhere without wrapping.
    Rect64 S = rect64(a->srcRect);
    Rect64 D = {a->dstRect.x1, a->dstRect.y1, a->dstRect.x1 + (S.x2 - S.x1),
        a->dstRect.y1 + (S.y2 - S.y1)};
    if (S.x2 <= S.x1 || S.y2 <= S.y1)
        return 1;
    if (a->srcClip && !clipPair64(&D, &S, rect64(*a->srcClip)))
        return 1;
    if (a->dstClip && !clipPair64(&S, &D, rect64(*a->dstClip)))
        return 1;
    SurfRec *src, *dst;
    if (!DRAWlockSurfaces(a, &src, &dst))
        return 0;
    PixParams p;
    int v = drawParams(*a, &p);
    // The caller keeps unclipped rectangles inside their surfaces; reading or
    // writing outside the pixel blocks is never allowed, so cut to them here.
    if (!clipPair64(&D, &S, Rect64{0, 0, src->width, src->height}) ||
        !clipPair64(&S, &D, Rect64{0, 0, dst->width, dst->height}))
        return 1;
    int n = int(D.x2 - D.x1);
    // Overlapping rows of one surface run pixel by pixel so that writes are seen.
    bool self = src == dst;
    RowFn fn = self ? rowSets[v].scalar : fastRow(v);
    for (int64_t y = 0; y < D.y2 - D.y1; y++) {
        const uint32_t* sp = reinterpret_cast<const uint32_t*>(
            src->pixels + (S.y1 + y) * src->pitch + S.x1 * 4);
        uint32_t* dp = reinterpret_cast<uint32_t*>(dst->pixels + (D.y1 + y) * dst->pitch + D.x1 * 4);
        fn(sp, dp, n, p);
    }
    return 1;
}

int32_t DRAWblitScaled(DrawArgs* a)
{
    if (rectEmpty(a->dstRect))
        return 1;
    SurfRec *src, *dst;
    if (!DRAWlockSurfaces(a, &src, &dst))
        return 0;
    PixParams p;
    int v = drawParams(*a, &p);
    const SurfRect R = a->dstRect;
    const SurfRect Sr = a->srcRect;
    // Source extents are limited so that the 16.16 products fit in 32 bits.
    int64_t sw = std::clamp<int64_t>(int64_t(Sr.x2) - Sr.x1, -32767, 32767);
    int64_t sh = std::clamp<int64_t>(int64_t(Sr.y2) - Sr.y1, -32767, 32767);
    int64_t dw = int64_t(R.x2) - R.x1, dh = int64_t(R.y2) - R.y1;
    int32_t rx = int32_t(sw * 65536 / dw), ry = int32_t(sh * 65536 / dh);
    DrawFixStep stx, sty;
    DRAWfixStep(&stx, rx, 65536);
    DRAWfixStep(&sty, ry, 65536);
    // Without a clip nothing bounds the writes but the surface itself.
    SurfRect clip = a->dstClip ? *a->dstClip : SurfRect{0, 0, dst->width, dst->height};
    clip.x1 = std::max(clip.x1, 0);
    clip.y1 = std::max(clip.y1, 0);
    clip.x2 = std::min(clip.x2, dst->width);
    clip.y2 = std::min(clip.y2, dst->height);
    int64_t x0 = std::max<int64_t>(R.x1, clip.x1), x1 = std::min<int64_t>(R.x2, clip.x2);
    int64_t y0 = std::max<int64_t>(R.y1, clip.y1), y1 = std::min<int64_t>(R.y2, clip.y2);
    if (x0 >= x1 || y0 >= y1)
        return 1;
    const int n = int(x1 - x0);
    const uint64_t arx = uint64_t(rx < 0 ? -int64_t(rx) : rx);
    const uint64_t ary = uint64_t(ry < 0 ? -int64_t(ry) : ry);
    // Sample column of every visible destination column, worked out once for all
    // rows: i * |rx| / 65536 is what the 16.16 accumulator reaches after i steps.
    // Clipped columns still count, so clipping never shifts the picture; samples
    // outside the source surface are skipped.
    static thread_local std::vector<int32_t> cols;
    static thread_local std::vector<uint32_t> rowBuf;
    cols.resize(n);
    for (int k = 0; k < n; k++) {
        uint64_t i = uint64_t(x0 + k - R.x1);
        int64_t sx = int64_t(Sr.x1) + stx.sign * int64_t((i * arx) >> 16);
        cols[k] = (sx < 0 || sx >= src->width) ? -1 : int32_t(sx);
    }
    bool self = src == dst;
    RowFn fn = fastRow(v);
    RowFn one = rowSets[v].scalar;
    // Columns move one way, so those inside the source form one run.
    int kb = 0, ke = n;
    while (kb < n && (cols[kb] < 0 || cols[kb] >= src->width))
        kb++;
    while (ke > kb && (cols[ke - 1] < 0 || cols[ke - 1] >= src->width))
        ke--;
    if (kb >= ke)
        return 1;
    rowBuf.resize(n);
    int64_t gathered = -1;
    for (int64_t y = y0; y < y1; y++) {
        uint64_t j = uint64_t(y - R.y1);
        int64_t sy = int64_t(Sr.y1) + sty.sign * int64_t((j * ary) >> 16);
        if (sy < 0 || sy >= src->height)
            continue;
        const uint32_t* srow = reinterpret_cast<const uint32_t*>(src->pixels + sy * src->pitch);
        uint32_t* drow = reinterpret_cast<uint32_t*>(dst->pixels + y * dst->pitch);
        if (self) {
            for (int k = kb; k < ke; k++)
                one(srow + cols[k], drow + x0 + k, 1, p);
            continue;
        }
        // An enlarged picture repeats source rows: gather each once.
        if (sy != gathered) {
            for (int k = kb; k < ke; k++)
                rowBuf[k] = srow[cols[k]];
            gathered = sy;
        }
        fn(rowBuf.data() + kb, drow + x0 + kb, ke - kb, p);
    }
    return 1;
}
