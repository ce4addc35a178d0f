/*
 * Probes the processor from the widest instruction set down, then lets an environment name lower
 * the result; level numbers double as indexes into the name table.
 */
#include "draw/cpu.h"
#include <cstdlib>
#include <cstring>

namespace {

// Indexed by level, so the order must follow the enum.
const char* const names[DRAW_CPU_LEVELS] = {"scalar", "sse2", "avx2", "avx512"};

int32_t machineLevel()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // The AVX-512 rows need BW and VL besides the foundation.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl"))
        return DRAW_CPU_AVX512;
    if (__builtin_cpu_supports("avx2"))
        return DRAW_CPU_AVX2;
    if (__builtin_cpu_supports("sse2"))
        return DRAW_CPU_SSE2;
#endif
    return DRAW_CPU_SCALAR;
}

}  // namespace

int32_t DRAWcpuMachineLevel()
{
    static const int32_t level = machineLevel();
    return level;
}

int32_t DRAWcpuLevel()
{
    static const int32_t level = [] {
        int32_t top = DRAWcpuMachineLevel();
        const char* want = std::getenv("SORANO_CPU");
        // An unset or unknown name gives -1 and leaves the machine's level; avx512 named on an
        // avx2 machine also stays at avx2, since the cap can only lower.
        int32_t cap = want ? DRAWcpuLevelOf(want) : -1;
        return cap >= 0 && cap < top ? cap : top;
    }();
    return level;
}

const char* DRAWcpuLevelName(int32_t level)
{
    return level >= 0 && level < DRAW_CPU_LEVELS ? names[level] : "";
}

int32_t DRAWcpuLevelOf(const char* name)
{
    for (int32_t i = 0; name && i < DRAW_CPU_LEVELS; i++)
        if (std::strcmp(name, names[i]) == 0)
            return i;
    return -1;
}
