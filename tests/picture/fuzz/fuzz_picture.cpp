// libFuzzer entry for the picture decoders (built with clang -fsanitize=fuzzer).
#include <cstdint>
#include <cstdlib>
#include "base/picdecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int w = 0, h = 0;
    if (!DXGLpicProbe(data, size, &w, &h))
        return 0;
    // Large but valid headers are only probed, to keep each run short.
    if (int64_t(w) * h > (int64_t(1) << 22))
        return 0;
    void* pixels = std::malloc(size_t(w) * h * 4);
    if (!pixels)
        return 0;
    DXGLpicDecode(static_cast<uint8_t*>(pixels), w, h, w * 4, data, size);
    std::free(pixels);
    return 0;
}
