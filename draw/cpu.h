// Pixel-path levels: which row loops the draws take. The highest the
// processor has is used, unless SORANO_CPU (scalar, sse2, avx2 or avx512)
// names a lower one; so a machine can draw as an older one does.
#pragma once
#include <cstdint>

enum : int32_t { DRAW_CPU_SCALAR, DRAW_CPU_SSE2, DRAW_CPU_AVX2, DRAW_CPU_AVX512, DRAW_CPU_LEVELS };

// The highest level this build and processor can run.
int32_t DRAWcpuMachineLevel();
// The level in use: the machine's, capped by SORANO_CPU, read once.
int32_t DRAWcpuLevel();
// "scalar", "sse2", "avx2" or "avx512"; "" outside the levels.
const char* DRAWcpuLevelName(int32_t level);
// The level a name gives, or -1 for a name that is none.
int32_t DRAWcpuLevelOf(const char* name);
