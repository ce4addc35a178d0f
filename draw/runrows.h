// The plain draw's rows through a source's alpha runs (draw/runmap.h): clear
// runs keep the destination, opaque runs are copied where the variant makes
// an opaque pixel the source itself, and the rest go through the variant's
// pixel groups. Only the widest rows walk runs: their loops are inlined
// into the walk, so a run costs no call and the constants are set up once a
// row; elsewhere a call per run costs more than the pixels it saves.
// Internal to draw/.
#pragma once
#include "draw/pipeline.h"
#include "draw/runmap.h"

namespace drawpipe {

// s and d are column x0 of the source row and its place in the destination;
// n columns are drawn.
using RunRowFn = void (*)(const uint32_t* s, uint32_t* d, int n, const PixParams& p, const uint32_t* runs,
    int count, int64_t x0, bool copy);

#if defined(DRAW_HAVE_AVX512)
#define DRAW_T512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

DRAW_T512 inline void copyRun512(const uint32_t* s, uint32_t* d, int64_t n)
{
    int64_t k = 0;
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(d + k), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k)));
    if (k < n) {
        const __mmask8 live = __mmask8((1u << (n - k)) - 1);
        _mm256_mask_storeu_epi32(d + k, live, _mm256_maskz_loadu_epi32(live, s + k));
    }
}

template <Fx X, bool K, bool I, int M, bool T, bool ADDS>
DRAW_T512 inline void walk512(const uint32_t* s, uint32_t* d, int n, const Consts8& c, const uint32_t* runs,
    int count, int64_t x0, bool copy)
{
    const int64_t x1 = x0 + n;
    // Mixed runs (and opaque ones that cannot be copied) next to each other
    // are drawn as one.
    int64_t from = 0, pending = -1;
    for (int i = 0; i < count; i++) {
        const int64_t end = runEnd(runs[i]);
        const int64_t a = std::max(from, x0) - x0, b = std::min(end, x1) - x0;
        from = end;
        if (b <= a) {
            if (end >= x1)
                break;
            continue;
        }
        const uint32_t kind = runKind(runs[i]);
        if (kind == RUN_MIXED || (kind == RUN_OPAQUE && !copy)) {
            if (pending < 0)
                pending = a;
            continue;
        }
        if (pending >= 0)
            loopAvx512<X, K, I, M, T, ADDS>(s + pending, d + pending, int(a - pending), c, nullptr);
        pending = -1;
        if (kind == RUN_OPAQUE)
            copyRun512(s + a, d + a, b - a);
    }
    if (pending >= 0)
        loopAvx512<X, K, I, M, T, ADDS>(s + pending, d + pending, int(n - pending), c, nullptr);
}

template <Fx X, bool K, bool I, int M, bool T>
DRAW_T512 void runRowAvx512(const uint32_t* s, uint32_t* d, int n, const PixParams& p, const uint32_t* runs,
    int count, int64_t x0, bool copy)
{
    const Consts8 c = consts8(p);
    // As the row itself: a tone toward black has no add values to saturate.
    if (T && !c.adds)
        walk512<X, K, I, M, T, false>(s, d, n, c, runs, count, x0, copy);
    else
        walk512<X, K, I, M, T, true>(s, d, n, c, runs, count, x0, copy);
}
#undef DRAW_T512

template <int V>
constexpr RunRowFn runRowFnOf()
{
    return &runRowAvx512<Fx::Plain, bool(V & V_KEY), bool(V & V_IGNORE), (V >> V_MODE_SHIFT) & 3,
        bool(V & V_TONE)>;
}

template <int... V>
constexpr auto makeRunRows(std::integer_sequence<int, V...>)
{
    return std::array<RunRowFn, sizeof...(V)>{runRowFnOf<V>()...};
}

inline const std::array<RunRowFn, 32> runRows = makeRunRows(std::make_integer_sequence<int, 32>{});

// The run walk of variant v, or null where the processor has none.
inline RunRowFn runRowOf(int v)
{
    return useWidest ? runRows[v] : nullptr;
}
#else
inline RunRowFn runRowOf(int) { return nullptr; }
#endif

}  // namespace drawpipe
