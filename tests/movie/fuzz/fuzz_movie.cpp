// libFuzzer entry for the movie decoder: demux, decode, convert and resample
// whatever the bytes are (built with clang -fsanitize=fuzzer). The frames go
// into guarded rectangles, at the video's own size and at a size the last
// two bytes choose, and every byte around them is checked after each frame:
// the scaler's writes are out of the sanitizer's sight.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "plat/movie.h"
#include "tests/movie/guarded.h"

namespace {
// Own-size frames larger than this are converted at the chosen size only.
constexpr int64_t OWN_MAX = 256 * 256;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PlatMovie* m = PMOVopenMemory(data, size);
    if (!m) return 0;
    int vw = 0, vh = 0;
    PMOVvideoSize(m, &vw, &vh);
    const int cw = size >= 2 ? 1 + data[size - 1] % 64 : 64, ch = size >= 2 ? 1 + data[size - 2] % 48 : 48;
    GuardedRect chosen(cw, ch, 8, 1);
    const bool ownToo = vw > 0 && vh > 0 && int64_t(vw) * vh <= OWN_MAX;
    GuardedRect own(ownToo ? vw : 1, ownToo ? vh : 1, 8, 1);
    std::vector<int16_t> pcm(2 * 4096);
    // Bounded, so each run stays short whatever the stream claims.
    for (int i = 0; i < 48; i++) {
        GuardedRect& r = ownToo && i % 2 == 0 ? own : chosen;
        if (!PMOVdecodeNextInto(m, r.dst(), r.pitch, r.width, r.height)) break;
        if (const size_t n = r.spoiled()) {
            std::fprintf(stderr, "frame %d of a %dx%d video into %dx%d changed %zu bytes outside\n", i, vw, vh,
                r.width, r.height, n);
            std::abort();
        }
        while (PMOVtakeAudio(m, pcm.data(), 4096) == 4096) {}
    }
    PMOVclose(m);
    return 0;
}
