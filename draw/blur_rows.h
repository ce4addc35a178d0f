// The blur's row filters, internal to draw/: one row at a time in plain
// integers, or a block of rows at once, one row per vector lane (4, 8 or 16
// lanes). Every kind gives the same integers.
#pragma once
#include <cstdint>
#include "draw/drawop.h"

enum : int32_t { BLUR_SCALAR, BLUR_SSE2, BLUR_AVX2, BLUR_AVX512, BLUR_KINDS };

// One block of rows through the filters, k1 left to right and k2 right to
// left (0: that filter is off), with the look-aheads L1, L2 when both run.
struct BlurBlock {
    const uint32_t* const* src;  // a row pointer per lane; spare lanes repeat a row
    uint32_t* const* out;  // where each lane's W packed results go
    uint32_t* T;  // W x lanes pixels, 64-byte aligned
    int32_t* G;  // W x 4 x lanes right-to-left values, 64-byte aligned
    int64_t W;
    int32_t k1, k2, L1, L2;
    uint32_t alphaOr;
};

// The lanes of a kind (1 for the scalar rows).
int32_t DRAWblurLanes(int32_t kind);
// 1 when this processor runs that kind.
int32_t DRAWblurHas(int32_t kind);
// The blur drawn with that kind of rows (a kind the processor lacks takes
// the scalar rows); DRAWblur takes the fastest.
int32_t DRAWblurWith(DrawArgs* a, int32_t kind);

void DRAWblurBlockSse2(const BlurBlock& b);
void DRAWblurBlockAvx2(const BlurBlock& b);
void DRAWblurBlockAvx512(const BlurBlock& b);
