// libFuzzer entry for the movie decoder: demux, decode, convert and resample
// whatever the bytes are (built with clang -fsanitize=fuzzer).
#include <cstddef>
#include <cstdint>
#include <vector>
#include "plat/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PlatMovie* m = PMOVopenMemory(data, size);
    if (!m) return 0;
    std::vector<uint32_t> rows(64 * 48);
    std::vector<int16_t> pcm(2 * 4096);
    // Bounded, so each run stays short whatever the stream claims.
    for (int i = 0; i < 48; i++) {
        if (!PMOVdecodeNextInto(m, reinterpret_cast<uint8_t*>(rows.data()), 64 * 4, 64, 48)) break;
        while (PMOVtakeAudio(m, pcm.data(), 4096) == 4096) {}
    }
    PMOVclose(m);
    return 0;
}
