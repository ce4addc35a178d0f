// The blur's vector rows: a block of R rows filtered together, one row per
// lane, so every channel's serial chain runs R rows wide. The block is
// transposed into columns first (T[j] holds column j of every row), the
// right-to-left values are kept per column and channel, the left-to-right
// run adds them and packs the pixels back into T, and a second transpose
// gives the rows. Built once per vector width, each under its own target.
#include <cstring>
#include "draw/blur_rows.h"

namespace {

#define BLUR_INLINE inline __attribute__((always_inline))

template <int R>
struct Lanes {
    typedef int32_t V __attribute__((vector_size(4 * R)));
    typedef uint32_t U __attribute__((vector_size(4 * R)));
};

// Interleaves of the low and the high halves of two vectors.
template <int R, class U>
BLUR_INLINE void interleave(const U& a, const U& b, U* lo, U* hi)
{
    if constexpr (R == 4) {
        *lo = __builtin_shufflevector(a, b, 0, 4, 1, 5);
        *hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    } else if constexpr (R == 8) {
        *lo = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
        *hi = __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
    } else {
        *lo = __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        *hi = __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    }
}

// R x R transpose in place: log2 R rounds of the perfect shuffle.
template <int R, class U>
BLUR_INLINE void transpose(U* m)
{
    for (int round = 1; round < R; round *= 2) {
        U t[R];
#pragma GCC unroll 16
        for (int i = 0; i < R / 2; i++)
            interleave<R>(m[i], m[i + R / 2], &t[2 * i], &t[2 * i + 1]);
#pragma GCC unroll 16
        for (int i = 0; i < R; i++)
            m[i] = t[i];
    }
}

// Channel c of every lane's pixel, and the four channels packed back.
template <class V, class U>
BLUR_INLINE void channel(const U& p, int c, V* out)
{
    *out = V((p >> (8 * c)) & 0xFFu);
}

template <class V, class U>
BLUR_INLINE void pack(const V* v, int shift, uint32_t alphaOr, U* out)
{
    *out = U(v[0] >> shift) | (U(v[1] >> shift) << 8) | (U(v[2] >> shift) << 16) | (U(v[3] >> shift) << 24) |
        alphaOr;
}

template <int R>
BLUR_INLINE void blurBlockBody(const BlurBlock& b)
{
    typedef typename Lanes<R>::V V;
    typedef typename Lanes<R>::U U;
    const int64_t W = b.W;
    U* T = reinterpret_cast<U*>(__builtin_assume_aligned(b.T, 64));
    V* G = reinterpret_cast<V*>(__builtin_assume_aligned(b.G, 64));

    // Rows to columns.
    int64_t j0 = 0;
    for (; j0 + R <= W; j0 += R) {
        U m[R];
#pragma GCC unroll 16
        for (int r = 0; r < R; r++)
            std::memcpy(&m[r], b.src[r] + j0, sizeof(U));
        transpose<R>(m);
#pragma GCC unroll 16
        for (int i = 0; i < R; i++)
            T[j0 + i] = m[i];
    }
    for (int64_t j = j0; j < W; j++)
        for (int r = 0; r < R; r++)
            T[j][r] = b.src[r][j];

    const int32_t k1 = b.k1, k2 = b.k2;
    if (k1 > 0 && k2 > 0) {
        const int64_t L1 = b.L1, L2 = b.L2;
        const int32_t kc = 2048 - k2;
        V s[4];
        for (int c = 0; c < 4; c++)
            channel(T[W - 1], c, &s[c]), s[c] *= 2048;
        for (int64_t j = W - 1; j >= 0; j--) {
            const U p = T[j - L2 > 0 ? j - L2 : 0];
#pragma GCC unroll 4
            for (int c = 0; c < 4; c++) {
                V x;
                channel(p, c, &x);
                s[c] = ((s[c] * k2) >> 11) + x * kc;
                G[4 * j + c] = s[c];
            }
        }
        // Column j is packed over T[j] after its last read: later columns
        // read at j + L1 or the last column, both past j.
        const int32_t kd = 2048 - k1;
        for (int c = 0; c < 4; c++)
            channel(T[0], c, &s[c]), s[c] *= 2048;
        for (int64_t j = 0; j < W; j++) {
            const U p = T[j + L1 < W - 1 ? j + L1 : W - 1];
            V v[4];
#pragma GCC unroll 4
            for (int c = 0; c < 4; c++) {
                V x;
                channel(p, c, &x);
                s[c] = ((s[c] * k1) >> 11) + x * kd;
                v[c] = s[c] + G[4 * j + c];
            }
            pack(v, 12, b.alphaOr, &T[j]);
        }
    } else {
        const bool left = k1 > 0;
        const int32_t k = left ? k1 : k2, kc = 2048 - k;
        const int64_t step = left ? 1 : -1;
        V s[4];
        for (int c = 0; c < 4; c++)
            channel(T[left ? 0 : W - 1], c, &s[c]), s[c] *= 2048;
        for (int64_t n = 0, j = left ? 0 : W - 1; n < W; n++, j += step) {
            const U p = T[j];
#pragma GCC unroll 4
            for (int c = 0; c < 4; c++) {
                V x;
                channel(p, c, &x);
                s[c] = ((s[c] * k) >> 11) + x * kc;
            }
            pack(s, 11, b.alphaOr, &T[j]);
        }
    }

    // Columns back to rows.
    for (j0 = 0; j0 + R <= W; j0 += R) {
        U m[R];
#pragma GCC unroll 16
        for (int i = 0; i < R; i++)
            m[i] = T[j0 + i];
        transpose<R>(m);
#pragma GCC unroll 16
        for (int r = 0; r < R; r++)
            std::memcpy(b.out[r] + j0, &m[r], sizeof(U));
    }
    for (int64_t j = j0; j < W; j++)
        for (int r = 0; r < R; r++)
            b.out[r][j] = T[j][r];
}

}  // namespace

void DRAWblurBlockSse2(const BlurBlock& b) { blurBlockBody<4>(b); }
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void DRAWblurBlockAvx2(const BlurBlock& b) { blurBlockBody<8>(b); }
__attribute__((target("avx512f,avx512bw"))) void DRAWblurBlockAvx512(const BlurBlock& b)
{
    blurBlockBody<16>(b);
}
#else
void DRAWblurBlockAvx2(const BlurBlock& b) { blurBlockBody<8>(b); }
void DRAWblurBlockAvx512(const BlurBlock& b) { blurBlockBody<16>(b); }
#endif
