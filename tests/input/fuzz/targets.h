// Fuzz target of the cursor files: the input is a .CUR or .ANI file, parsed
// from exactly its bytes, then every frame's size, hot spot and pixels read
// and the animation stepped. Must neither crash nor touch memory outside
// what it was given and made.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "input/cursorfile.h"
#include "plat/cursor.h"

inline int FUZZcursorFile(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> exact(data, data + size);
    PlatCursor* c = PLATcursorFromMemory(exact.empty() ? nullptr : exact.data(), size);
    if (!c) return 0;
    const int frames = PLATcursorFrameCount(c);
    uint32_t sum = 0;
    for (int n = 0; n < frames; n++) {
        int w = 0, h = 0, hx = 0, hy = 0;
        if (!PLATcursorFrameInfo(c, n, &w, &h, &hx, &hy) || w <= 0 || h <= 0) std::abort();
        for (int y = 0; y < h; y += 1 + h / 8)
            for (int x = 0; x < w; x += 1 + w / 8) sum += PLATcursorPixel(c, n, x, y);
        sum += PLATcursorPixel(c, n, w - 1, h - 1) + PLATcursorPixel(c, n, w, h) + PLATcursorPixel(c, n, -1, 0);
    }
    PLATcursorStepCount(c);
    const int now = PLATcursorCurrentFrame(c);
    if (frames > 0 && (now < 0 || now >= frames)) std::abort();
    PLATcursorFree(c);
    (void)sum;
    return 0;
}

// Cursors of one and several images, depths 32 and 1, and animations with
// and without rates and steps.
inline std::vector<std::string> FUZZcursorSeeds()
{
    using namespace curfile;
    const std::string a = solidCur(0xFF0000FF), b = makeCur(5, 3, 4, 2, [](int x, int y) {
        return (x + y) & 1 ? 0xFFFFFFFFu : 0x00000000u;
    }, 1);
    const std::string c = makeCur(16, 12, 5, 7, [](int x, int y) { return uint32_t(0x80000000u | x * 0x1010 | y); });
    return {a, b, c, makeAni({a, c}, {}, {}), makeAni({a, b, c}, {6, 12, 6}, {2, 0, 1}, 3), makeAni({b}, {5}, {0, 0})};
}
