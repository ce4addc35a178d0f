// The plain draw's rows through a source's alpha runs (draw/runmap.h): clear
// runs keep the destination, opaque runs are copied where the variant makes
// an opaque pixel the source itself, and the rest go through the variant's
// pixel groups. The AVX2 and AVX-512 rows walk runs with their loops
// inlined into the walk, so a run costs no call and the constants are set
// up once a row; on the SSE2 rows a call per run costs more than the pixels
// it saves.
// Internal to draw/.
#pragma once
#include <cstring>
#include "draw/pipeline.h"
#include "draw/runmap.h"

namespace drawpipe {

// s and d are column x0 of the source row and its place in the destination;
// n columns are drawn.
using RunRowFn = void (*)(const uint32_t* s, uint32_t* d, int n, const PixParams& p, const uint32_t* runs,
    int count, int64_t x0, bool copy);

// The pieces of a row's runs within columns x0 .. x0 + n, relative to x0:
// pixels to weigh (mixed runs, and opaque ones that cannot be copied, next
// to each other as one piece) or to copy; clear runs are left out.
struct RunPieces {
    const uint32_t* runs;
    int count, i = 0;
    int64_t x0, x1, from = 0, pending = -1;
    bool copy, queued = false;
    int64_t qa = 0, qb = 0;  // an opaque run to copy after the piece before it
    RunPieces(const uint32_t* r, int c, int64_t at, int n, bool cp)
        : runs(r), count(c), x0(at), x1(at + n), copy(cp)
    {
    }
    // The next piece [*a, *b); *copyIt for an opaque run to copy.
    bool next(int64_t* a, int64_t* b, bool* copyIt)
    {
        if (queued) {
            queued = false;
            *a = qa, *b = qb, *copyIt = true;
            return true;
        }
        while (i < count) {
            const uint32_t r = runs[i++];
            const int64_t end = runEnd(r);
            const int64_t ra = std::max(from, x0) - x0, rb = std::min(end, x1) - x0;
            from = end;
            if (rb <= ra) {
                if (end >= x1)
                    i = count;
                continue;
            }
            const uint32_t kind = runKind(r);
            if (kind == RUN_MIXED || (kind == RUN_OPAQUE && !copy)) {
                if (pending < 0)
                    pending = ra;
                continue;
            }
            const int64_t drawFrom = pending;
            pending = -1;
            if (drawFrom >= 0) {
                if (kind == RUN_OPAQUE)
                    queued = true, qa = ra, qb = rb;
                *a = drawFrom, *b = ra, *copyIt = false;
                return true;
            }
            if (kind == RUN_OPAQUE) {
                *a = ra, *b = rb, *copyIt = true;
                return true;
            }
        }
        if (pending >= 0) {
            *a = pending, *b = x1 - x0, *copyIt = false;
            pending = -1;
            return true;
        }
        return false;
    }
};

// Rows of a draw from a weighed copy: shares and weights pitch of each
// apart, destination rows dPitch bytes apart.
struct WeighedRows {
    const uint32_t* share;
    const uint8_t* h;
    int64_t pitch;
    uint8_t* d;
    int64_t dPitch, n, rows;
};

#if defined(DRAW_HAVE_AVX2)
#define DRAW_T256 __attribute__((target("avx2")))

DRAW_PIECE256 inline void copyRun256(const uint32_t* s, uint32_t* d, int64_t n)
{
    int64_t k = 0;
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(d + k), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k)));
    std::memcpy(d + k, s + k, size_t(n - k) * 4);
}

template <Fx X, bool K, bool I, int M, bool T, bool ADDS>
DRAW_T256 inline void walk256(const uint32_t* s, uint32_t* d, int n, const Consts8& c, const PixParams& p,
    const uint32_t* runs, int count, int64_t x0, bool copy)
{
    RunPieces pieces(runs, count, x0, n, copy);
    int64_t a, b;
    bool copyIt;
    while (pieces.next(&a, &b, &copyIt)) {
        if (copyIt)
            copyRun256(s + a, d + a, b - a);
        else
            loopAvx2<X, K, I, M, T, ADDS>(s + a, d + a, int(b - a), c, p, nullptr);
    }
}

template <Fx X, bool K, bool I, int M, bool T>
DRAW_T256 void runRowAvx2(const uint32_t* s, uint32_t* d, int n, const PixParams& p, const uint32_t* runs,
    int count, int64_t x0, bool copy)
{
    const Consts8 c = consts8(p);
    // As the row itself: a tone toward black has no add values to saturate.
    if (T && !c.adds)
        walk256<X, K, I, M, T, false>(s, d, n, c, p, runs, count, x0, copy);
    else
        walk256<X, K, I, M, T, true>(s, d, n, c, p, runs, count, x0, copy);
}

// The blend of modes 0 and 1 from a weighed copy (draw/runmap.h): every byte
// its share plus W(255 - e, d) = d * h >> 7, h the pixel's weight; an
// opaque pixel (h 0) is its shares, a clear one (h 128) the destination.
// TESTS passes over whole clear groups and copies opaque ones, sixteen
// pixels (a run map's block) and then eight at a time; with so little
// arithmetic the tests cost more than they save on a picture whose groups
// are mostly mixed.
inline void weighedRowScalar(const uint32_t* share, const uint8_t* h, uint32_t* d, int64_t n)
{
    for (int64_t k = 0; k < n; k++) {
        uint32_t r = 0;
        for (int L = 0; L < 4; L++)
            r |= (((d[k] >> (8 * L)) & 0xFF) * h[k] >> 7) << (8 * L);
        d[k] = share[k] + r;
    }
}

// Eight pixels of weights h: each weight is loaded into both halves of the
// register, which a load does alone, and one shuffle spreads it over both
// 16-bit lanes of its pixel.
DRAW_T256 inline __m256i weighed8of(const uint32_t* share, const uint8_t* h, const uint32_t* d, __m256i odd,
    __m256i pairs)
{
    const __m256i* dp = reinterpret_cast<const __m256i*>(d);
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(share));
    int64_t eight;
    std::memcpy(&eight, h, 8);
    __m256i fd = _mm256_shuffle_epi8(_mm256_set1_epi64x(eight), pairs);
    fd = _mm256_add_epi16(fd, fd);
    const __m256i dv = _mm256_loadu_si256(dp);
    // Even bytes: the high half of (d << 8) * 2h, in the low byte. Odd
    // bytes: the low half of d * 2h (under 65536), whose high byte is the same.
    const __m256i re = _mm256_mulhi_epu16(_mm256_slli_epi16(dv, 8), fd);
    const __m256i ro = _mm256_mullo_epi16(_mm256_srli_epi16(dv, 8), fd);
    return _mm256_add_epi8(sv, _mm256_blendv_epi8(re, ro, odd));
}

DRAW_T256 inline void weighed8(const uint32_t* share, const uint8_t* h, uint32_t* d, __m256i odd, __m256i pairs)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), weighed8of(share, h, d, odd, pairs));
}

template <bool TESTS>
DRAW_T256 inline void weighedRowAvx2(const uint32_t* share, const uint8_t* h, uint32_t* d, int64_t n,
    __m256i odd, __m128i clear, __m256i pairs)
{
    // A row's last pixels past its groups of eight: the eight that end it,
    // worked out before the groups before them are drawn and stored after
    // them, which gives the pixels they share the same values again.
    const bool tail = n > 8 && (n & 7);
    const __m256i last = tail ? weighed8of(share + n - 8, h + n - 8, d + n - 8, odd, pairs) : __m256i{};
    int64_t k = 0;
    if (TESTS) {
        const __m128i clear16 = _mm_set1_epi8(char(0x80));
        for (; k + 16 <= n; k += 16) {
            const __m128i hv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + k));
            if (_mm_testc_si128(hv, clear16))
                continue;
            if (_mm_testz_si128(hv, hv)) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + k),
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(share + k)));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + k + 8),
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(share + k + 8)));
                continue;
            }
            weighed8(share + k, h + k, d + k, odd, pairs);
            weighed8(share + k + 8, h + k + 8, d + k + 8, odd, pairs);
        }
    }
    for (; k + 8 <= n; k += 8) {
        const __m128i hv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(h + k));
        if (TESTS && _mm_testc_si128(hv, clear))
            continue;
        if (TESTS && _mm_testz_si128(hv, hv)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + k),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(share + k)));
            continue;
        }
        weighed8(share + k, h + k, d + k, odd, pairs);
    }
    if (tail)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 8), last);
    else
        weighedRowScalar(share + k, h + k, d + k, n - k);
}

template <bool TESTS>
DRAW_T256 void weighedRowsAvx2(const WeighedRows& r)
{
    const __m256i odd = _mm256_set1_epi32(int(0xFF00FF00u));
    const __m128i clear = _mm_set_epi64x(0, int64_t(0x8080808080808080u));
    // Each weight into the low byte of both 16-bit lanes of its pixel: the
    // first four in the low half, the next four in the high half.
    const __m256i pairs = _mm256_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1,
        4, -1, 4, -1, 5, -1, 5, -1, 6, -1, 6, -1, 7, -1, 7, -1);
    for (int64_t y = 0; y < r.rows; y++)
        weighedRowAvx2<TESTS>(r.share + y * r.pitch, r.h + y * r.pitch,
            reinterpret_cast<uint32_t*>(r.d + y * r.dPitch), r.n, odd, clear, pairs);
}
#undef DRAW_T256
#endif

#if defined(DRAW_HAVE_AVX512)
#define DRAW_T512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

// The same walk with the widest groups; a walk per width, since a loop
// inlines only into a function of its own target.
template <Fx X, bool K, bool I, int M, bool T, bool ADDS>
DRAW_T512 inline void walk512(const uint32_t* s, uint32_t* d, int n, const Consts8& c, const uint32_t* runs,
    int count, int64_t x0, bool copy)
{
    RunPieces pieces(runs, count, x0, n, copy);
    int64_t a, b;
    bool copyIt;
    while (pieces.next(&a, &b, &copyIt)) {
        if (copyIt)
            copyRun256(s + a, d + a, b - a);
        else
            loopAvx512<X, K, I, M, T, ADDS>(s + a, d + a, int(b - a), c, nullptr);
    }
}

template <Fx X, bool K, bool I, int M, bool T>
DRAW_T512 void runRowAvx512(const uint32_t* s, uint32_t* d, int n, const PixParams& p, const uint32_t* runs,
    int count, int64_t x0, bool copy)
{
    const Consts8 c = consts8(p);
    if (T && !c.adds)
        walk512<X, K, I, M, T, false>(s, d, n, c, runs, count, x0, copy);
    else
        walk512<X, K, I, M, T, true>(s, d, n, c, runs, count, x0, copy);
}
#undef DRAW_T512
#endif

#if defined(DRAW_HAVE_AVX2)
template <int V, bool WIDEST>
constexpr RunRowFn runRowFnOf()
{
    constexpr bool K = V & V_KEY, I = V & V_IGNORE, T = V & V_TONE;
    constexpr int M = (V >> V_MODE_SHIFT) & 3;
#if defined(DRAW_HAVE_AVX512)
    if (WIDEST)
        return &runRowAvx512<Fx::Plain, K, I, M, T>;
#endif
    return &runRowAvx2<Fx::Plain, K, I, M, T>;
}

template <bool WIDEST, int... V>
constexpr auto makeRunRows(std::integer_sequence<int, V...>)
{
    return std::array<RunRowFn, sizeof...(V)>{runRowFnOf<V, WIDEST>()...};
}

template <bool WIDEST>
inline const std::array<RunRowFn, 32> runRows = makeRunRows<WIDEST>(std::make_integer_sequence<int, 32>{});

// The run walk of variant v, or null where the processor has none.
inline RunRowFn runRowOf(int v)
{
    return useWidest ? runRows<true>[v] : useWide ? runRows<false>[v] : nullptr;
}

// Whether blends draw from weighed copies: on the AVX2 and AVX-512 levels,
// whose rows they outrun (the AVX2 loops serve both).
inline bool weighedRows() { return useWide; }
#else
inline RunRowFn runRowOf(int) { return nullptr; }
inline bool weighedRows() { return false; }
template <bool TESTS>
inline void weighedRowsAvx2(const WeighedRows&) {}
#endif

}  // namespace drawpipe
