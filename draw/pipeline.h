// The one pixel pipeline of the compositor: key, tone, effective alpha,
// weighting, then blend, add, subtract or plain copy, in 32 variants (keyed,
// ignore, mode, toned) with scalar, SSE2, AVX2 and AVX-512BW rows, the widest
// the processor has (or SORANO_CPU allows) chosen at run time. Every draw routine instantiates these
// templates; an effect that departs from the plain draw
// names its departure with the Fx parameter:
//   Plain  the plain draws;
//   Fill   no key, no plain copy, e = c'A * (a + 1) >> 8 without the - 1;
//   Mask   a mask value per pixel (aux) scales the weight, no plain copy;
//          the lookup map's entry opacity is such a value (Fx::Lookup);
//   Select a byte per pixel (aux): 0 keeps the destination pixel.
// The arithmetic is per 8-bit lane in 16-bit intermediates, so every row
// gives the scalar row's integers. Internal to draw/.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include "base/surface.h"
#include "draw/cpu.h"
#include "draw/drawop.h"
#if defined(__SSE2__)
// GCC 12 warns inside its own AVX-512 headers (their undefined-value
// helpers) wherever those functions are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <emmintrin.h>
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace drawpipe {

enum class Fx : int { Plain, Fill, Mask, Select, Lookup = Mask };

struct PixParams {
    uint32_t key;
    int32_t a;  // 0..255
    int32_t f;  // tone factor of B, G, R (0..128); A uses 128
    int16_t add[4];  // tone add values, lanes B, G, R, A
};

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Variant index bits.
enum : int { V_KEY = 1, V_IGNORE = 2, V_TONE = 4, V_MODE_SHIFT = 3 };

// The lanes of one pixel combined with the weight factors fe (source) and fd
// (destination): W(e, s) + W(255 - e, d) when fe = (e + 1) >> 1 and
// fd = (256 - e) >> 1. Signed, in 16 bits: the beam gives a negative fe.
inline int weighLane(int s, int d, int fe, int fd)
{
    int v = ((s * fe) >> 7) + ((d * fd) >> 7);
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// One pixel through the pipeline; K keyed, I ignore source alpha, M mode, T
// toned. aux is the pixel's mask value (Mask) or selection byte (Select).
template <Fx X, bool K, bool I, int M, bool T>
inline uint32_t pixelOne(uint32_t s, uint32_t d, const PixParams& p, int aux)
{
    if (K && s == p.key)
        return d;
    if (X == Fx::Select && aux == 0)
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
    if (M == 0 && I && X != Fx::Mask)
        return uint32_t(sv[0]) | uint32_t(sv[1]) << 8 | uint32_t(sv[2]) << 16 | uint32_t(sv[3]) << 24;
    int e;
    if (X == Fx::Mask) {
        int x = I ? aux : std::max(sv[3] * aux - 1, 0) >> 8;
        e = std::max(x * (p.a + 1) - 1, 0) >> 8;
    } else if (I)
        e = p.a;
    else if (M == 0)
        e = sv[3];
    else if (X == Fx::Fill)
        e = (sv[3] * (p.a + 1)) >> 8;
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
            v = weighLane(sv[L], dv, fe, fd);
        r |= uint32_t(v) << (8 * L);
    }
    return r;
}

// The beam's departure: a solid colour weighed by per-pixel factors fe and
// fd (a negative fe subtracts), then the add values; no key or tone step.
inline uint32_t beamPixel(uint32_t c, uint32_t d, int fe, int fd, const int16_t add[4])
{
    uint32_t r = 0;
    for (int L = 0; L < 4; L++) {
        int v = weighLane(int((c >> (8 * L)) & 0xFF), int((d >> (8 * L)) & 0xFF), fe, fd);
        r |= uint32_t(clamp255(v + add[L])) << (8 * L);
    }
    return r;
}

// The palette's departure: per-lane factors straight from the weight
// arguments (f = (weight + 1) >> 1 in 16 bits), each product kept to 16
// bits and shifted arithmetically, sums saturating in 16 bits, then the add
// values, then 0..255.
struct LaneFactors {
    int16_t fs[4], fd[4], add[4];
};
inline int16_t signed16(int32_t v) { return int16_t(uint16_t(uint32_t(v) & 0xFFFF)); }
// A weight past full strength counts as full: a factor above 128 would take a
// byte's product past 16 bits, where it wraps.
inline int16_t laneFactor(int32_t weight)
{
    return int16_t((std::clamp<int32_t>(weight, -255, 255) + 1) >> 1);
}
inline LaneFactors laneFactors(const DrawArgs& in)
{
    LaneFactors f;
    for (int L = 0; L < 4; L++) {
        f.fs[L] = laneFactor(in.srcWeights[L]);
        f.fd[L] = laneFactor(in.dstWeights[L]);
        f.add[L] = signed16(in.toneAdd[L]);
    }
    return f;
}
inline int sat16i(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
inline int mul16(int v, int f) { return int(int16_t(uint16_t(uint32_t(v * f) & 0xFFFF))) >> 7; }
inline uint32_t factorPixel(uint32_t c, uint32_t d, const LaneFactors& f)
{
    uint32_t r = 0;
    for (int L = 0; L < 4; L++) {
        int u = mul16(int((c >> (8 * L)) & 0xFF), f.fs[L]);
        int v = mul16(int((d >> (8 * L)) & 0xFF), f.fd[L]);
        r |= uint32_t(clamp255(sat16i(sat16i(u + v) + f.add[L]))) << (8 * L);
    }
    return r;
}
#if defined(__SSE2__)
// Four pixels of factorPixel: FS, FD and ADD hold the lane factors twice.
inline __m128i factorPixels4(__m128i c, __m128i d, __m128i FS, __m128i FD, __m128i ADD)
{
    const __m128i zero = _mm_setzero_si128();
    auto half = [&](__m128i cl, __m128i dl) {
        __m128i u = _mm_srai_epi16(_mm_mullo_epi16(cl, FS), 7);
        __m128i v = _mm_srai_epi16(_mm_mullo_epi16(dl, FD), 7);
        return _mm_adds_epi16(_mm_adds_epi16(u, v), ADD);
    };
    return _mm_packus_epi16(half(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)),
        half(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
}
#endif

inline const uint8_t* advance(const uint8_t* aux, int i) { return aux ? aux + i : aux; }

// Strictly left to right, reading each source pixel just before its write, so a
// draw of a surface onto itself sees what it already wrote.
template <Fx X, bool K, bool I, int M, bool T>
void rowScalar(const uint32_t* s, uint32_t* d, int n, const PixParams& p, const uint8_t* aux)
{
    for (int i = 0; i < n; i++)
        d[i] = pixelOne<X, K, I, M, T>(s[i], d[i], p, X == Fx::Plain || X == Fx::Fill ? 0 : aux[i]);
}

#if defined(__SSE2__)
// The toned source of four pixels in bytes, before any weighting: v * f >> 7
// is the high word of (v << 8) * 2f, the add saturates in 16 bits and the
// pack clamps to 0..255, which gives clamp255((v * f >> 7) + add) exactly. F2
// holds 2f (256 for A, whose factor stays 128). The rows tone first and then
// run the untoned pipeline on these bytes: the alpha they weigh by is byte 3.
inline __m128i tonedBytes4(__m128i sv, __m128i F2, __m128i ADD)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, sv), F2);
    __m128i hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, sv), F2);
    return _mm_packus_epi16(_mm_adds_epi16(lo, ADD), _mm_adds_epi16(hi, ADD));
}

// Two pixels of an untoned source in 16-bit lanes (a toned row tones first).
template <Fx X, bool I, int M>
inline __m128i pixelHalf(__m128i sl, __m128i dl, __m128i AE1, __m128i FE, __m128i FD, __m128i MX)
{
    const __m128i c1 = _mm_set1_epi16(1);
    const __m128i c256 = _mm_set1_epi16(256);
    __m128i fe = FE, fd = FD;
    if (X == Fx::Mask) {
        __m128i x = MX;
        if (!I) {
            __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sl, 0xFF), 0xFF);
            x = _mm_srli_epi16(_mm_subs_epu16(_mm_mullo_epi16(sa, MX), c1), 8);
        }
        __m128i ea = _mm_srli_epi16(_mm_subs_epu16(_mm_mullo_epi16(x, AE1), c1), 8);
        fe = _mm_srli_epi16(_mm_add_epi16(ea, c1), 1);
        fd = _mm_srli_epi16(_mm_sub_epi16(c256, ea), 1);
    } else if (!I) {
        __m128i ea = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sl, 0xFF), 0xFF);
        if (M != 0 && X == Fx::Fill)
            ea = _mm_srli_epi16(_mm_mullo_epi16(ea, AE1), 8);
        else if (M != 0)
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

// Four aux bytes as the 16-bit lanes of pixels 0, 1 (lo) and 2, 3 (hi), and
// as 32-bit lanes.
inline void auxLanes(const uint8_t* aux, __m128i* lo, __m128i* hi, __m128i* wide)
{
    uint32_t w;
    std::memcpy(&w, aux, 4);
    __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(w)), _mm_setzero_si128());
    *wide = _mm_unpacklo_epi16(b, _mm_setzero_si128());
    __m128i pairs = _mm_unpacklo_epi16(b, b);
    *lo = _mm_unpacklo_epi32(pairs, pairs);
    *hi = _mm_unpackhi_epi32(pairs, pairs);
}

template <Fx X, bool K, bool I, int M, bool T>
void rowVector(const uint32_t* s, uint32_t* d, int n, const PixParams& p, const uint8_t* aux)
{
    const __m128i zero = _mm_setzero_si128();
    const short f2 = short(2 * p.f);
    const __m128i F2 = _mm_set_epi16(256, f2, f2, f2, 256, f2, f2, f2);
    const __m128i ADD = _mm_set_epi16(p.add[3], p.add[2], p.add[1], p.add[0], p.add[3], p.add[2],
        p.add[1], p.add[0]);
    const __m128i AE1 = _mm_set1_epi16(short(p.a + 1));
    const __m128i FE = _mm_set1_epi16(short((p.a + 1) >> 1));
    const __m128i FD = _mm_set1_epi16(short((256 - p.a) >> 1));
    const __m128i KEY = _mm_set1_epi32(int(p.key));
    constexpr bool S = X == Fx::Select;
    constexpr bool SKIP = K || S;  // some pixels keep the destination
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i mlo = zero, mhi = zero, m32 = zero;
        if (X == Fx::Mask || S)
            auxLanes(aux + i, &mlo, &mhi, &m32);
        __m128i skip = zero;
        if (K)
            skip = _mm_cmpeq_epi32(sv, KEY);
        if (S)
            skip = _mm_or_si128(skip, _mm_cmpeq_epi32(m32, zero));
        // The key is tested on the untoned pixel; from here on the toned one is the source.
        if (T)
            sv = tonedBytes4(sv, F2, ADD);
        __m128i r;
        if (M == 0 && I && X != Fx::Mask) {
            r = sv;
            if (SKIP) {
                __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
                r = _mm_or_si128(_mm_and_si128(skip, dv), _mm_andnot_si128(skip, sv));
            }
        } else {
            __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            if (M == 0 && !I && X != Fx::Mask) {
                // Whole groups of opaque or clear source pixels need no arithmetic.
                __m128i am = _mm_srli_epi32(sv, 24);
                int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(am, _mm_set1_epi32(255)));
                int clear = _mm_movemask_epi8(_mm_cmpeq_epi32(am, zero));
                if (SKIP) {
                    int skipped = _mm_movemask_epi8(skip);
                    opaque &= ~skipped;
                    clear |= skipped;
                }
                if (clear == 0xFFFF)
                    continue;
                if (opaque == 0xFFFF) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
                    continue;
                }
            }
            __m128i lo = pixelHalf<X, I, M>(_mm_unpacklo_epi8(sv, zero),
                _mm_unpacklo_epi8(dv, zero), AE1, FE, FD, mlo);
            __m128i hi = pixelHalf<X, I, M>(_mm_unpackhi_epi8(sv, zero),
                _mm_unpackhi_epi8(dv, zero), AE1, FE, FD, mhi);
            r = _mm_packus_epi16(lo, hi);
            if (SKIP)
                r = _mm_or_si128(_mm_and_si128(skip, dv), _mm_andnot_si128(skip, r));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
    }
    if (i < n)
        rowScalar<X, K, I, M, T>(s + i, d + i, n - i, p, advance(aux, i));
}

#if defined(__x86_64__) || defined(__i386__)
#define DRAW_HAVE_AVX2 1
// The same loops eight pixels at a time, for processors that have AVX2; chosen
// once per call like every other variant.

// The eight-pixel pieces both the AVX2 and the AVX-512 rows are made of.
// GCC inlines a function of another target only when told to; called, they
// cost the wider rows more than their width gains (the row constants, all
// of them worked out and passed through memory on every row).
#define DRAW_PIECE256 __attribute__((target("avx2"), always_inline))

// Eight aux bytes in the order the in-lane unpacks use: pixels 0, 1, 4, 5
// (lo) and 2, 3, 6, 7 (hi), and as 32-bit lanes.
DRAW_PIECE256 inline void auxLanes8(const uint8_t* aux, __m256i* lo, __m256i* hi,
    __m256i* wide)
{
    *wide = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(aux)));
    __m256i pairs = _mm256_mullo_epi32(*wide, _mm256_set1_epi32(0x00010001));
    *lo = _mm256_unpacklo_epi32(pairs, pairs);
    *hi = _mm256_unpackhi_epi32(pairs, pairs);
}

// Eight pixels a pass. Tone, and every draw weighed by the source's alpha,
// run on the split form below; the mask's draws and those that ignore the
// source's alpha unpack to 16-bit lanes.
#define DRAW_T256 __attribute__((target("avx2")))

struct Consts8 {
    __m256i AE1, FE, FD, KEY;
    __m256i F2E, F2O, ADDPE, ADDPO, ADDNE, ADDNO;  // toneSplit8's factors and adds
    bool adds;  // any tone add value but 0
};

DRAW_PIECE256 inline Consts8 consts8(const PixParams& p)
{
    Consts8 c;
    const uint32_t f = uint16_t(2 * p.f);
    c.AE1 = _mm256_set1_epi16(short(p.a + 1));
    c.FE = _mm256_set1_epi16(short((p.a + 1) >> 1));
    c.FD = _mm256_set1_epi16(short((256 - p.a) >> 1));
    c.KEY = _mm256_set1_epi32(int(p.key));
    c.F2E = _mm256_set1_epi32(int(f | f << 16));
    c.F2O = _mm256_set1_epi32(int(f | 256u << 16));
    // The add values, up and down, as the high bytes of the lanes of B, R
    // (even) and G, A (odd).
    uint32_t up[2] = {}, down[2] = {};
    for (int L = 0; L < 4; L++) {
        up[L & 1] |= uint32_t(std::clamp<int>(p.add[L], 0, 255)) << (8 + 16 * (L >> 1));
        down[L & 1] |= uint32_t(std::clamp<int>(-p.add[L], 0, 255)) << (8 + 16 * (L >> 1));
    }
    c.ADDPE = _mm256_set1_epi32(int(up[0]));
    c.ADDPO = _mm256_set1_epi32(int(up[1]));
    c.ADDNE = _mm256_set1_epi32(int(down[0]));
    c.ADDNO = _mm256_set1_epi32(int(down[1]));
    c.adds = (up[0] | up[1] | down[0] | down[1]) != 0;
    return c;
}

// The effective alpha of eight (toned) source pixels from the odd bytes so
// of the split form below, in byte alphaByte<M> of each pixel (the other
// bytes hold anything): the alpha itself in byte 3 for mode 0, else the
// multiply-high of the alpha's lane A << 8 by a + 1, which is A * (a + 1)
// >> 8 (Fill) and, with 1 taken off A << 8 first, max(A * (a + 1) - 1, 0)
// >> 8: the product then falls less than one short of a multiple of 256.
template <int M>
constexpr int alphaByte = M == 0 ? 3 : 2;
template <Fx X, int M>
DRAW_PIECE256 inline __m256i alphaBytes8(__m256i so, const Consts8& c)
{
    if (M == 0)
        return so;
    if (X == Fx::Fill)
        return _mm256_mulhi_epu16(so, c.AE1);
    return _mm256_mulhi_epu16(_mm256_subs_epu16(so, _mm256_set1_epi16(1)), c.AE1);
}

// The rows below work on the even bytes (B, R) and the odd ones (G, A) of
// each pixel in the high bytes of 16-bit lanes, with no unpack or pack: a
// multiply-high of v << 8 by 2f is v * f >> 7 exactly.
//
// Toning eight pixels into that form: v * 2f holds v * f >> 7 in its high
// byte; the add saturates in 16 bits with the add value in the high byte, up
// and then down, which clamps that byte to 0..255 whatever the low byte
// holds; then the low byte is cleared. Without add values (ADDS false) the
// saturating steps are left out.
template <bool ADDS>
DRAW_PIECE256 inline void toneSplit8(__m256i sv, const Consts8& c, __m256i* se, __m256i* so)
{
    const __m256i high = _mm256_set1_epi16(short(0xFF00));
    __m256i te = _mm256_mullo_epi16(_mm256_andnot_si256(high, sv), c.F2E);
    __m256i to = _mm256_mullo_epi16(_mm256_srli_epi16(sv, 8), c.F2O);
    if (ADDS) {
        te = _mm256_subs_epu16(_mm256_adds_epu16(te, c.ADDPE), c.ADDNE);
        to = _mm256_subs_epu16(_mm256_adds_epu16(to, c.ADDPO), c.ADDNO);
    }
    *se = _mm256_and_si256(te, high);
    *so = _mm256_and_si256(to, high);
}

// 2fe = (e + 1) & ~1 for the effective alpha in byte alphaByte<M> of each
// pixel of e, in both 16-bit halves of the pixel: a shuffle, which leaves
// the shift ports to the multiplies.
template <int M>
DRAW_PIECE256 inline __m256i splitWeight8(__m256i e)
{
    constexpr char b = char(alphaByte<M>);
    const __m256i dup = _mm256_setr_epi8(b, -1, b, -1, b + 4, -1, b + 4, -1, b + 8, -1, b + 8, -1, b + 12, -1,
        b + 12, -1, b, -1, b, -1, b + 4, -1, b + 4, -1, b + 8, -1, b + 8, -1, b + 12, -1, b + 12, -1);
    return _mm256_and_si256(_mm256_add_epi16(_mm256_shuffle_epi8(e, dup), _mm256_set1_epi16(1)),
        _mm256_set1_epi16(0x01FE));
}

// The blend of modes 0 and 1 of the source in the split form (se, so) by the
// effective alpha in e: every lane W(e, s) + W(255 - e, d). 2fd =
// (256 - e) & ~1 is 256 - 2fe whatever e's low bit; fe + fd is 128, so no
// sum leaves its byte.
template <int M>
DRAW_PIECE256 inline __m256i blendSplit8(__m256i se, __m256i so, __m256i dv, __m256i e)
{
    const __m256i odd = _mm256_set1_epi32(int(0xFF00FF00u));
    __m256i fe = splitWeight8<M>(e);
    __m256i fd = _mm256_sub_epi16(_mm256_set1_epi16(256), fe);
    __m256i re = _mm256_add_epi16(_mm256_mulhi_epu16(se, fe),
        _mm256_mulhi_epu16(_mm256_slli_epi16(dv, 8), fd));
    __m256i ro = _mm256_add_epi16(_mm256_mulhi_epu16(so, fe),
        _mm256_mulhi_epu16(_mm256_and_si256(dv, odd), fd));
    return _mm256_or_si256(re, _mm256_slli_epi16(ro, 8));
}

// Modes 2 and 3 on the split form: every lane d + W(e, s) or d - W(e, s),
// which W keeps within a byte, saturating in the byte.
template <int M>
DRAW_PIECE256 inline __m256i addSplit8(__m256i se, __m256i so, __m256i dv, __m256i e)
{
    __m256i fe = splitWeight8<M>(e);
    __m256i w = _mm256_or_si256(_mm256_mulhi_epu16(se, fe), _mm256_slli_epi16(_mm256_mulhi_epu16(so, fe), 8));
    return M == 2 ? _mm256_adds_epu8(dv, w) : _mm256_subs_epu8(dv, w);
}

// Two pixels per 128-bit lane in 16-bit lanes, for the draws the split form
// does not take: those weighed by a mask (its lanes MX), and those that
// ignore the source's alpha, at the fixed weights.
template <Fx X, bool I, int M>
DRAW_PIECE256 inline __m256i pixelHalf8(__m256i sl, __m256i dl, const Consts8& c, __m256i MX)
{
    static_assert(X == Fx::Mask || I, "the split form takes the others");
    const __m256i c1 = _mm256_set1_epi16(1);
    __m256i fe = c.FE, fd = c.FD;
    if (X == Fx::Mask) {
        __m256i x = MX;
        if (!I) {
            __m256i sa = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sl, 0xFF), 0xFF);
            x = _mm256_srli_epi16(_mm256_subs_epu16(_mm256_mullo_epi16(sa, MX), c1), 8);
        }
        __m256i ea = _mm256_srli_epi16(_mm256_subs_epu16(_mm256_mullo_epi16(x, c.AE1), c1), 8);
        fe = _mm256_srli_epi16(_mm256_add_epi16(ea, c1), 1);
        fd = _mm256_srli_epi16(_mm256_sub_epi16(_mm256_set1_epi16(256), ea), 1);
    }
    __m256i w = _mm256_srli_epi16(_mm256_mullo_epi16(sl, fe), 7);
    if (M == 2)
        return _mm256_add_epi16(dl, w);  // the pack saturates
    if (M == 3)
        return _mm256_sub_epi16(dl, w);
    return _mm256_add_epi16(w, _mm256_srli_epi16(_mm256_mullo_epi16(dl, fd), 7));
}

// Eight whole pixels through the pipeline; aux holds eight bytes where the
// departure has them.
template <Fx X, bool K, bool I, int M, bool T, bool ADDS>
DRAW_T256 inline void group8Avx2(const uint32_t* s, uint32_t* d, const uint8_t* aux, const Consts8& c)
{
    const __m256i zero = _mm256_setzero_si256();
    constexpr bool S = X == Fx::Select;
    constexpr bool SKIP = K || S;  // some pixels keep the destination
    __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    __m256i mlo = zero, mhi = zero, m32 = zero;
    if (X == Fx::Mask || S)
        auxLanes8(aux, &mlo, &mhi, &m32);
    __m256i skip = zero;
    if (K)
        skip = _mm256_cmpeq_epi32(sv, c.KEY);
    if (S)
        skip = _mm256_or_si256(skip, _mm256_cmpeq_epi32(m32, zero));
    __m256i* dp = reinterpret_cast<__m256i*>(d);
    if (M == 0 && !I && X != Fx::Mask && !T) {
        // Whole groups of clear or opaque source pixels need no arithmetic;
        // on a picture's clear ground and opaque body that is most of them.
        const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
        if (!SKIP) {
            if (_mm256_testz_si256(sv, alpha))
                return;
            if (_mm256_testc_si256(sv, alpha)) {
                _mm256_storeu_si256(dp, sv);
                return;
            }
        } else {
            __m256i am = _mm256_and_si256(sv, alpha);
            __m256i clear = _mm256_or_si256(_mm256_cmpeq_epi32(am, zero), skip);
            if (_mm256_movemask_epi8(clear) == -1)
                return;
            __m256i opaque = _mm256_andnot_si256(skip, _mm256_cmpeq_epi32(am, alpha));
            if (_mm256_movemask_epi8(opaque) == -1) {
                _mm256_storeu_si256(dp, sv);
                return;
            }
        }
    }
    // The source in the split form; byte 3 of so is the (toned) alpha.
    __m256i se = _mm256_slli_epi16(sv, 8);
    __m256i so = _mm256_and_si256(sv, _mm256_set1_epi32(int(0xFF00FF00u)));
    if (T) {
        toneSplit8<ADDS>(sv, c, &se, &so);
        sv = _mm256_or_si256(_mm256_srli_epi16(se, 8), so);
    }
    __m256i r;
    __m256i dv = zero;
    if (M == 0 && I && X != Fx::Mask) {
        r = sv;
        if (SKIP)
            dv = _mm256_loadu_si256(dp);
    } else {
        dv = _mm256_loadu_si256(dp);
        if constexpr (!I && X != Fx::Mask && (M == 0 || M == 1)) {
            r = blendSplit8<M>(se, so, dv, alphaBytes8<X, M>(so, c));
        } else if constexpr (!I && X != Fx::Mask) {
            r = addSplit8<M>(se, so, dv, alphaBytes8<X, M>(so, c));
        } else {
            __m256i lo = pixelHalf8<X, I, M>(_mm256_unpacklo_epi8(sv, zero),
                _mm256_unpacklo_epi8(dv, zero), c, mlo);
            __m256i hi = pixelHalf8<X, I, M>(_mm256_unpackhi_epi8(sv, zero),
                _mm256_unpackhi_epi8(dv, zero), c, mhi);
            r = _mm256_packus_epi16(lo, hi);
        }
    }
    if (SKIP)
        r = _mm256_blendv_epi8(r, dv, skip);
    _mm256_storeu_si256(dp, r);
}

template <Fx X, bool K, bool I, int M, bool T, bool ADDS>
DRAW_T256 inline void loopAvx2(const uint32_t* s, uint32_t* d, int n, const Consts8& c, const PixParams& p,
    const uint8_t* aux)
{
    constexpr bool AUX = X == Fx::Mask || X == Fx::Select;
    int i = 0;
    for (; i + 8 <= n; i += 8)
        group8Avx2<X, K, I, M, T, ADDS>(s + i, d + i, AUX ? aux + i : nullptr, c);
    if (i < n)
        rowVector<X, K, I, M, T>(s + i, d + i, n - i, p, advance(aux, i));
}

template <Fx X, bool K, bool I, int M, bool T>
DRAW_T256 void rowAvx2(const uint32_t* s, uint32_t* d, int n, const PixParams& p, const uint8_t* aux)
{
    const Consts8 c = consts8(p);
    // A tone toward black has no add values to saturate.
    if constexpr (T) {
        if (!c.adds) {
            loopAvx2<X, K, I, M, T, false>(s, d, n, c, p, aux);
            return;
        }
    }
    loopAvx2<X, K, I, M, T, true>(s, d, n, c, p, aux);
}

#define DRAW_HAVE_AVX512 1
// Sixteen pixels a pass, for processors that have AVX-512BW and VL: two
// 256-bit halves of the AVX2 groups, with the key, selection and row ends
// in mask registers. (A 512-bit form ran slower: its multiplies lower the
// clock.)
#define DRAW_T512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

// Eight pixels (lanes outside live are neither read nor written) through the
// whole pipeline; aux holds eight readable bytes where the departure has them.
template <Fx X, bool K, bool I, int M, bool T, bool FULL, bool ADDS>
DRAW_T512 inline void group8(const uint32_t* s, uint32_t* d, const uint8_t* aux, __mmask8 live,
    const Consts8& c)
{
    const __m256i zero = _mm256_setzero_si256();
    constexpr bool S = X == Fx::Select;
    __m256i sv = FULL ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s))
                      : _mm256_maskz_loadu_epi32(live, s);
    __m256i mlo = zero, mhi = zero, m32 = zero;
    if (X == Fx::Mask || S)
        auxLanes8(aux, &mlo, &mhi, &m32);
    __mmask8 keep = 0;  // lanes that keep the destination
    if (K)
        keep = _mm256_cmpeq_epi32_mask(sv, c.KEY);
    if (S)
        keep |= _mm256_cmpeq_epi32_mask(m32, zero);
    if constexpr (M == 0 && !I && X != Fx::Mask && !T && FULL) {
        // Whole groups of clear or opaque source pixels need no arithmetic,
        // as on the AVX2 rows: a sprite's ground and body are most of it.
        const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
        if (!K && !S) {
            if (_mm256_testz_si256(sv, alpha))
                return;
            if (_mm256_testc_si256(sv, alpha)) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), sv);
                return;
            }
        } else {
            if (__mmask8(_mm256_testn_epi32_mask(sv, alpha) | keep) == 0xFF)
                return;
            const __mmask8 opaque = _mm256_cmpeq_epi32_mask(_mm256_and_si256(sv, alpha), alpha);
            if (__mmask8(opaque & ~keep) == 0xFF) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), sv);
                return;
            }
        }
    }
    const __mmask8 put = __mmask8(live & ~keep);
    auto store = [&](__m256i r) DRAW_T512 {
        if (FULL && !K && !S)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), r);
        else
            _mm256_mask_storeu_epi32(d, put, r);
    };
    // The source in the split form; byte 3 of so is the (toned) alpha.
    __m256i se = _mm256_slli_epi16(sv, 8);
    __m256i so = _mm256_and_si256(sv, _mm256_set1_epi32(int(0xFF00FF00u)));
    if (T) {
        toneSplit8<ADDS>(sv, c, &se, &so);
        sv = _mm256_or_si256(_mm256_srli_epi16(se, 8), so);
    }
    if (M == 0 && I && X != Fx::Mask) {
        store(sv);
        return;
    }
    __m256i dv = FULL ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d))
                      : _mm256_maskz_loadu_epi32(live, d);
    if constexpr (!I && X != Fx::Mask && (M == 0 || M == 1)) {
        store(blendSplit8<M>(se, so, dv, alphaBytes8<X, M>(so, c)));
    } else if constexpr (!I && X != Fx::Mask) {
        store(addSplit8<M>(se, so, dv, alphaBytes8<X, M>(so, c)));
    } else {
        __m256i lo = pixelHalf8<X, I, M>(_mm256_unpacklo_epi8(sv, zero),
            _mm256_unpacklo_epi8(dv, zero), c, mlo);
        __m256i hi = pixelHalf8<X, I, M>(_mm256_unpackhi_epi8(sv, zero),
            _mm256_unpackhi_epi8(dv, zero), c, mhi);
        store(_mm256_packus_epi16(lo, hi));
    }
}

// Up to sixteen pixels from s, d (and aux), the first n of them live.
template <Fx X, bool K, bool I, int M, bool T, bool FULL, bool ADDS>
DRAW_T512 inline void group16(const uint32_t* s, uint32_t* d, const uint8_t* aux, int n,
    const Consts8& c)
{
    constexpr bool AUX = X == Fx::Mask || X == Fx::Select;
    if (FULL) {
        group8<X, K, I, M, T, true, ADDS>(s, d, aux, 0xFF, c);
        group8<X, K, I, M, T, true, ADDS>(s + 8, d + 8, AUX ? aux + 8 : aux, 0xFF, c);
        return;
    }
    // A row end: its aux bytes copied where whole groups may be read.
    alignas(16) uint8_t tail[16] = {};
    if (AUX)
        std::memcpy(tail, aux, size_t(n));
    const unsigned live = (1u << n) - 1;
    group8<X, K, I, M, T, false, ADDS>(s, d, tail, __mmask8(live), c);
    if (n > 8)
        group8<X, K, I, M, T, false, ADDS>(s + 8, d + 8, tail + 8, __mmask8(live >> 8), c);
}

// Inlined into its row, as the AVX2 loop is into its own: called, it takes
// every constant of the row through memory, worked out whether used or not.
template <Fx X, bool K, bool I, int M, bool T, bool ADDS>
DRAW_T512 __attribute__((always_inline)) inline void loopAvx512(const uint32_t* s, uint32_t* d, int n,
    const Consts8& c, const uint8_t* aux)
{
    constexpr bool AUX = X == Fx::Mask || X == Fx::Select;
    int i = 0;
    for (; i + 16 <= n; i += 16)
        group16<X, K, I, M, T, true, ADDS>(s + i, d + i, AUX ? aux + i : nullptr, 16, c);
    if (i < n)
        group16<X, K, I, M, T, false, ADDS>(s + i, d + i, AUX ? aux + i : nullptr, n - i, c);
}

template <Fx X, bool K, bool I, int M, bool T>
DRAW_T512 void rowAvx512(const uint32_t* s, uint32_t* d, int n, const PixParams& p,
    const uint8_t* aux)
{
    const Consts8 c = consts8(p);
    // A tone toward black has no add values to saturate.
    if constexpr (T) {
        if (!c.adds) {
            loopAvx512<X, K, I, M, T, false>(s, d, n, c, aux);
            return;
        }
    }
    loopAvx512<X, K, I, M, T, true>(s, d, n, c, aux);
}
#undef DRAW_T512
#endif
#endif

// The gather of a scaled row: out[k] = srow[cols[k]] for every k below n.
// Where the samples of a group of eight columns lie within eight neighbouring
// source pixels (every enlargement gives such groups), the group is one load
// and one permute: lead[g] is the first of those pixels for group g, and
// perm[8 g + j] the place of column 8 g + j among them; lead[g] is -1 where
// the samples spread wider. The loads stay inside the row: lead + 8 <= width.
inline void gatherPlan(const int32_t* cols, int n, int64_t width, int32_t* lead, int32_t* perm)
{
    for (int g = 0; g < n / 8; g++) {
        const int32_t* c = cols + 8 * g;
        int32_t lo = *std::min_element(c, c + 8), hi = *std::max_element(c, c + 8);
        lead[g] = -1;
        if (hi - lo > 7 || width < 8)
            continue;
        lead[g] = int32_t(std::min<int64_t>(lo, width - 8));
        for (int j = 0; j < 8; j++)
            perm[8 * g + j] = c[j] - lead[g];
    }
}

inline void gatherRowScalar(const uint32_t* srow, const int32_t* cols, uint32_t* out, int n)
{
    for (int k = 0; k < n; k++)
        out[k] = srow[cols[k]];
}

#if defined(DRAW_HAVE_AVX2)
__attribute__((target("avx2"))) inline void gatherRowAvx2(const uint32_t* srow,
    const int32_t* cols, const int32_t* lead, const int32_t* perm, uint32_t* out, int n)
{
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        int32_t at = lead[k / 8];
        if (at < 0) {
            gatherRowScalar(srow, cols + k, out + k, 8);
            continue;
        }
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(srow + at));
        __m256i ix = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(perm + k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_permutevar8x32_epi32(v, ix));
    }
    gatherRowScalar(srow, cols + k, out + k, n - k);
}
#endif

using RowFn = void (*)(const uint32_t*, uint32_t*, int, const PixParams&, const uint8_t*);

struct RowSet {
    RowFn scalar;
    RowFn fast;
    RowFn wide;  // null where the build has no wider loops
    RowFn widest;  // AVX-512BW, or null
};

template <Fx X, int V>
constexpr RowSet rowSetOf()
{
    constexpr bool K = V & V_KEY, I = V & V_IGNORE, T = V & V_TONE;
    constexpr int M = (V >> V_MODE_SHIFT) & 3;
#if defined(DRAW_HAVE_AVX512)
    return {&rowScalar<X, K, I, M, T>, &rowVector<X, K, I, M, T>, &rowAvx2<X, K, I, M, T>,
        &rowAvx512<X, K, I, M, T>};
#elif defined(__SSE2__)
    return {&rowScalar<X, K, I, M, T>, &rowVector<X, K, I, M, T>, nullptr, nullptr};
#else
    return {&rowScalar<X, K, I, M, T>, &rowScalar<X, K, I, M, T>, nullptr, nullptr};
#endif
}

template <Fx X, int... V>
constexpr auto makeRowSets(std::integer_sequence<int, V...>)
{
    return std::array<RowSet, sizeof...(V)>{rowSetOf<X, V>()...};
}

// Index: bit 0 keyed, bit 1 ignore, bit 2 toned, bits 3-4 mode.
template <Fx X>
inline const std::array<RowSet, 32> rowSets = makeRowSets<X>(std::make_integer_sequence<int, 32>{});

// The level the rows are chosen by, once for the run.
inline const int32_t cpuLevel = DRAWcpuLevel();
inline const bool useVector = cpuLevel >= DRAW_CPU_SSE2;
#if defined(DRAW_HAVE_AVX2)
inline const bool useWide = cpuLevel >= DRAW_CPU_AVX2;
#else
inline const bool useWide = false;
#endif
#if defined(DRAW_HAVE_AVX512)
inline const bool useWidest = cpuLevel >= DRAW_CPU_AVX512;
#else
inline const bool useWidest = false;
#endif

// The variant's loops: the fastest the processor has, or the plain one for
// a draw that reads pixels it writes.
struct Rows {
    RowFn fn;  // whole rows
    RowFn one;  // pixel by pixel, in order
};
template <Fx X>
inline Rows rowsOf(int v, bool self)
{
    const RowSet& r = rowSets<X>[v];
    RowFn fast = useWidest && r.widest ? r.widest
        : useWide && r.wide            ? r.wide
        : useVector                    ? r.fast
                                       : r.scalar;
    return {self ? r.scalar : fast, r.scalar};
}

// The draw parameters of a call, worked out once from the record. Lane A of
// the weights, which tone leaves alone, carries the alpha mode (DRAWcellState):
// a full destination weight beside a signed source weight adds or subtracts;
// no weights draw by the source's own alpha; anything else blends at the
// source weight, and an opaque blend is the source-alpha draw again.
// Returns the variant index.
inline int drawParams(const DrawArgs& in, PixParams* p)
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
    return (keyed ? V_KEY : 0) | (ignore ? V_IGNORE : 0) | (toned ? V_TONE : 0) | (mode << V_MODE_SHIFT);
}

struct Rect64 {
    int64_t x1, y1, x2, y2;
};
inline Rect64 rect64(const SurfRect& r) { return {r.x1, r.y1, r.x2, r.y2}; }
inline bool empty64(const Rect64& r) { return r.x2 <= r.x1 || r.y2 <= r.y1; }
inline Rect64 cut64(const Rect64& a, const Rect64& b)
{
    return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

// Clip b to clip, moving the same edges of a by the same amounts.
inline bool clipPair64(Rect64* a, Rect64* b, const Rect64& clip)
{
    if (clip.x1 > b->x1) { a->x1 += clip.x1 - b->x1; b->x1 = clip.x1; }
    if (clip.y1 > b->y1) { a->y1 += clip.y1 - b->y1; b->y1 = clip.y1; }
    if (clip.x2 < b->x2) { a->x2 += clip.x2 - b->x2; b->x2 = clip.x2; }
    if (clip.y2 < b->y2) { a->y2 += clip.y2 - b->y2; b->y2 = clip.y2; }
    return b->x2 > b->x1 && b->y2 > b->y1;
}

// The rectangles of a draw at the source's own size (the destination's from
// its corner), cut by the draw's clips; false when nothing is left.
inline bool sameSizeRects(const DrawArgs& a, Rect64* S, Rect64* D)
{
    *S = rect64(a.srcRect);
    *D = {a.dstRect.x1, a.dstRect.y1, a.dstRect.x1 + (S->x2 - S->x1), a.dstRect.y1 + (S->y2 - S->y1)};
    if (empty64(*S))
        return false;
    if (a.srcClip && !clipPair64(D, S, rect64(*a.srcClip)))
        return false;
    return !(a.dstClip && !clipPair64(S, D, rect64(*a.dstClip)));
}

// The caller keeps unclipped rectangles inside their surfaces; reading or
// writing outside the pixel blocks is never allowed, so cut to them too.
inline bool cutToSurfaces(Rect64* S, Rect64* D, const SurfRec* src, const SurfRec* dst)
{
    return clipPair64(D, S, Rect64{0, 0, src->width, src->height}) &&
        clipPair64(S, D, Rect64{0, 0, dst->width, dst->height});
}

// Row y of a locked 32-bit surface.
inline uint32_t* pixelRow(SurfRec* s, int64_t y)
{
    return reinterpret_cast<uint32_t*>(s->pixels + y * s->pitch);
}

}  // namespace drawpipe
