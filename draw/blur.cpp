// Blur: each row of the cell's picture smoothed by a first-order recursive
// filter running left to right, one running right to left, or both
// averaged, in integers with 11-bit fractions. The filters run over eight
// rows at once (32 independent lanes), so the multiply chains overlap; the
// results go through the pipeline's fill departure (e without the - 1),
// with the alpha lane 255 when the source alpha is ignored.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include "base/surface.h"
#include "draw/pipeline.h"
#include "draw/warpfx.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace drawpipe;

namespace {

int32_t BlurLengthTable[2048];
std::once_flag blurTableOnce;

void buildLengths()
{
    BlurLengthTable[0] = 0;
    for (int k = 1; k < 2048; k++) {
        double q = std::trunc(std::log(2.0 / 3.0) / std::log(double(k) / 2048.0));
        BlurLengthTable[k] = int32_t(q) / 2;
    }
}

// The kept scratch: the right-to-left values and the packed results of
// one group of rows. Grown, never shrunk, until the module reset.
uint8_t* scratch = nullptr;
size_t scratchSize = 0;

uint8_t* scratchOf(size_t bytes)
{
    if (bytes <= scratchSize)
        return scratch;
    void* b = std::realloc(scratch, bytes);
    if (!b)
        return nullptr;
    scratch = static_cast<uint8_t*>(b);
    scratchSize = bytes;
    return scratch;
}

constexpr int kRows = 8;  // rows filtered together
constexpr int kLanes = 4 * kRows;

struct Group {
    const uint32_t* src[kRows];  // row r's first pixel; rows past the last repeat it
    int32_t* G;  // W x kLanes right-to-left values, for two ways
    uint32_t* out;  // kRows x W packed results
    int64_t W;
    int32_t k1, k2, L1, L2;  // strengths (0: that filter is off) and look-aheads
    uint32_t alphaOr;
};

// 16-byte vectors: the native size of every x86-64 processor, so no
// calling-convention change between the two builds of the group loop.
typedef int32_t v4i __attribute__((vector_size(16)));

inline __attribute__((always_inline)) v4i load4(const int32_t* p)
{
    v4i v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline __attribute__((always_inline)) void store4(int32_t* p, v4i v) { std::memcpy(p, &v, sizeof v); }

// A pixel's four channels as lanes, and back (every value is 0..255).
inline __attribute__((always_inline)) v4i lanesOf(uint32_t px)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    return v4i(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(px)), zero), zero));
#else
    return v4i{int32_t(px & 0xFF), int32_t((px >> 8) & 0xFF), int32_t((px >> 16) & 0xFF), int32_t(px >> 24)};
#endif
}

inline __attribute__((always_inline)) uint32_t pixelOf(v4i v)
{
#if defined(__SSE2__)
    const __m128i w = _mm_packs_epi32(__m128i(v), __m128i(v));
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
#else
    return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
#endif
}

// One filter over the group, s := ((k s) >> 11) + p (2048 - k), from column
// first toward the other end (step +1 or -1), taking pixel pick(j) for
// column j. With Emit the values are packed into the output at once (with
// the stored right-to-left values added when Both); else they are stored
// for the other filter.
template <bool Emit, bool Both, class Pick>
inline __attribute__((always_inline)) void filterRun(const Group& g, int32_t k, int64_t first, int64_t step,
    Pick pick)
{
    constexpr int shift = Both ? 12 : 11;
    const int32_t kc = 2048 - k;
    const int64_t W = g.W;
    v4i s[kRows];
#pragma GCC unroll 8
    for (int r = 0; r < kRows; r++)
        s[r] = lanesOf(g.src[r][first]) * 2048;
    for (int64_t n = 0, j = first; n < W; n++, j += step) {
        const int64_t q = pick(j);
#pragma GCC unroll 8
        for (int r = 0; r < kRows; r++) {
            s[r] = ((s[r] * k) >> 11) + lanesOf(g.src[r][q]) * kc;
            if (!Emit) {
                store4(g.G + j * kLanes + 4 * r, s[r]);
            } else {
                const v4i v = Both ? s[r] + load4(g.G + j * kLanes + 4 * r) : s[r];
                g.out[r * W + j] = pixelOf(v >> shift) | g.alphaOr;
            }
        }
    }
}

inline __attribute__((always_inline)) void blurGroupBody(const Group& g)
{
    const int64_t W = g.W, L1 = g.L1, L2 = g.L2;
    if (g.k1 > 0 && g.k2 > 0) {
        filterRun<false, false>(g, g.k2, W - 1, -1, [&](int64_t j) { return std::max(j - L2, int64_t(0)); });
        filterRun<true, true>(g, g.k1, 0, 1, [&](int64_t j) { return std::min(j + L1, W - 1); });
    } else if (g.k1 > 0) {
        filterRun<true, false>(g, g.k1, 0, 1, [](int64_t j) { return j; });
    } else {
        filterRun<true, false>(g, g.k2, W - 1, -1, [](int64_t j) { return j; });
    }
}

void blurGroupBase(const Group& g) { blurGroupBody(g); }
#if defined(DRAW_HAVE_AVX2)
__attribute__((target("avx2"))) void blurGroupWide(const Group& g) { blurGroupBody(g); }
#endif

}  // namespace

int32_t DRAWblurLength(int32_t k)
{
    std::call_once(blurTableOnce, buildLengths);
    return BlurLengthTable[std::clamp(k, 0, 2047)];
}

void DRAWblurRelease()
{
    std::free(scratch);
    scratch = nullptr;
    scratchSize = 0;
}

int32_t DRAWblur(DrawArgs* a)
{
    const int32_t* f = a->prm ? a->prm->field : nullptr;
    const int32_t k1 = f ? std::min(f[2], 2047) : 0, k2 = f ? std::min(f[3], 2047) : 0;
    if (k1 <= 0 && k2 <= 0) {
        // No filter: the plain draw, without the colour key.
        DrawArgs b = *a;
        b.keyColour = 0xFFFFFFu;
        return DRAWblit(&b);
    }
    std::call_once(blurTableOnce, buildLengths);
    SurfRec *src, *dst;
    if (!DRAWlockSurfaces(a, &src, &dst))
        return 0;
    Rect64 S = rect64(a->srcRect);
    if (empty64(S))
        return 1;
    Rect64 D = {a->dstRect.x1, a->dstRect.y1, a->dstRect.x1 + (S.x2 - S.x1), a->dstRect.y1 + (S.y2 - S.y1)};
    if (a->srcClip && !clipPair64(&D, &S, rect64(*a->srcClip)))
        return 1;
    if (a->dstClip && !clipPair64(&S, &D, rect64(*a->dstClip)))
        return 1;
    if (!clipPair64(&D, &S, Rect64{0, 0, src->width, src->height}) ||
        !clipPair64(&S, &D, Rect64{0, 0, dst->width, dst->height}))
        return 1;
    // Both filters run over the destination's own clipped columns.
    const int64_t W = D.x2 - D.x1, H = D.y2 - D.y1;
    const size_t lanes = size_t(W) * kLanes;
    uint8_t* block = scratchOf(lanes * sizeof(int32_t) + size_t(W) * kRows * sizeof(uint32_t));
    if (!block)
        return 0;
    PixParams p;
    // No key; the filtered alpha always goes through the weighting.
    const int v = drawParams(*a, &p) & ~V_KEY;
    const RowFn fn = rowsOf<Fx::Fill>(v, false).fn;
    Group g;
    g.G = reinterpret_cast<int32_t*>(block);
    g.out = reinterpret_cast<uint32_t*>(g.G + lanes);
    g.W = W;
    g.k1 = std::max(k1, 0);
    g.k2 = std::max(k2, 0);
    g.L1 = int32_t(std::min<int64_t>(BlurLengthTable[g.k1], W - 1));
    g.L2 = int32_t(std::min<int64_t>(BlurLengthTable[g.k2], W - 1));
    g.alphaOr = (v & V_IGNORE) ? 0xFF000000u : 0;
    // Onto its own surface a row may read rows drawn before it: one at a time.
    const int64_t step = src == dst ? 1 : kRows;
    for (int64_t y0 = 0; y0 < H; y0 += step) {
        const int64_t n = std::min<int64_t>(step, H - y0);
        for (int r = 0; r < kRows; r++)
            g.src[r] = pixelRow(src, S.y1 + y0 + std::min<int64_t>(r, n - 1)) + S.x1;
#if defined(DRAW_HAVE_AVX2)
        if (useWide)
            blurGroupWide(g);
        else
#endif
            blurGroupBase(g);
        for (int64_t r = 0; r < n; r++)
            fn(g.out + r * W, pixelRow(dst, D.y1 + y0 + r) + D.x1, int(W), p, nullptr);
    }
    return 1;
}
