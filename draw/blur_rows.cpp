// The blur's vector rows: a block of R rows filtered together, one row per
// lane, so every channel's serial chain runs R rows wide. The block is
// transposed into columns first (T[j] holds column j of every row), the
// right-to-left values are kept per column and channel, the left-to-right
// run adds them and packs the pixels back into T, and a second transpose
// gives the rows. The kernel (draw/blur_kernel.inc) is built once per
// vector width, each inside its own target region.
#include <cstring>
#include "draw/blur_rows.h"
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace blur4 {
#define BLUR_R 4
#include "draw/blur_kernel.inc"
#undef BLUR_R
}  // namespace blur4

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace blur8 {
#define BLUR_R 8
#include "draw/blur_kernel.inc"
#undef BLUR_R
}  // namespace blur8
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif
namespace blur16 {
#define BLUR_R 16
#include "draw/blur_kernel.inc"
#undef BLUR_R
}  // namespace blur16
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

void DRAWblurBlockSse2(const BlurBlock& b) { blur4::block(b); }
void DRAWblurBlockAvx2(const BlurBlock& b) { blur8::block(b); }
void DRAWblurBlockAvx512(const BlurBlock& b) { blur16::block(b); }
#else
// No vector rows here: the callers take the scalar rows (DRAWblurHas).
void DRAWblurBlockSse2(const BlurBlock&) {}
void DRAWblurBlockAvx2(const BlurBlock&) {}
void DRAWblurBlockAvx512(const BlurBlock&) {}
#endif
