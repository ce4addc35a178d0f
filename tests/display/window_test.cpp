// The window's picture: what the show writes into the window's buffer at
// whole and at fractional scales, and that a show of a rectangle changes
// only what that rectangle covers.
#include <SDL.h>
#include <random>
#include <vector>
#include <gtest/gtest.h>
#include "plat/video.h"

namespace {
struct WindowCase {
    int w, h;  // the window
    int px, py, pw, ph;  // where the picture lies in it
};

uint32_t at(SDL_Surface* s, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + int64_t(y) * s->pitch)[x] &
        0xFFFFFFu;
}
}  // namespace

TEST(WindowPicture, NearestScaleFillsTheWindowAndRectanglesChangeOnlyTheirPart)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    const WindowCase cases[] = {
        {800, 600, 0, 0, 800, 600},
        {1600, 1200, 0, 0, 1600, 1200},
        {1000, 600, 100, 0, 800, 600},
        {1366, 768, 171, 0, 1024, 768},
        {640, 600, 0, 60, 640, 480},
    };
    std::mt19937 rng(5);
    std::vector<uint32_t> pic(800 * 600);
    for (uint32_t& v : pic)
        v = 0xFF000000u | (rng() & 0xFFFFFF);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pic.data());
    int ran = 0;
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.w);
        SDL_Window* w = SDL_CreateWindow("t", 0, 0, c.w, c.h, SDL_WINDOW_HIDDEN);
        ASSERT_NE(w, nullptr) << SDL_GetError();
        ASSERT_EQ(PLATvideoOpen(w, 800, 600), 1);
        SDL_Surface* s = SDL_GetWindowSurface(w);
        if (!PLATvideoHasOutput() || !s || s->format->BytesPerPixel != 4) {
            PLATvideoClose();
            SDL_DestroyWindow(w);
            continue;
        }
        ran++;
        ASSERT_EQ(PLATvideoShow(p, 3200, 0, 0, 800, 600, 0), 1);
        // Every window pixel shows the picture pixel under its centre; the bars are black.
        auto expected = [&](int x, int y) -> uint32_t {
            if (x < c.px || y < c.py || x >= c.px + c.pw || y >= c.py + c.ph)
                return 0;
            int sx = int((2 * int64_t(x - c.px) + 1) * 800 / (2 * int64_t(c.pw)));
            int sy = int((2 * int64_t(y - c.py) + 1) * 600 / (2 * int64_t(c.ph)));
            return pic[size_t(sy) * 800 + size_t(sx)] & 0xFFFFFFu;
        };
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                ASSERT_EQ(at(s, x, y), expected(x, y)) << x << "," << y;
        // A changed rectangle: only the window pixels it maps to change.
        std::vector<uint32_t> before(size_t(c.w) * c.h);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                before[size_t(y) * c.w + x] = at(s, x, y);
        for (uint32_t& v : pic)
            v ^= 0x00FFFFFFu;
        ASSERT_EQ(PLATvideoShow(p, 3200, 101, 33, 17, 9, 0), 1);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                bool in = x >= c.px && y >= c.py && x < c.px + c.pw && y < c.py + c.ph;
                int sx = in ? int((2 * int64_t(x - c.px) + 1) * 800 / (2 * int64_t(c.pw))) : -1;
                int sy = in ? int((2 * int64_t(y - c.py) + 1) * 600 / (2 * int64_t(c.ph))) : -1;
                bool inRect = sx >= 101 && sx < 118 && sy >= 33 && sy < 42;
                ASSERT_EQ(at(s, x, y), inRect ? expected(x, y) : before[size_t(y) * c.w + x]) << x << "," << y;
            }
        // Nothing to show: nothing changes.
        for (uint32_t& v : pic)
            v ^= 0x00FFFFFFu;
        ASSERT_EQ(PLATvideoShowRects(p, 3200, nullptr, 0, 0), 1);
        const int mx = c.px + c.pw / 2, my = c.py + c.ph / 2;
        EXPECT_EQ(at(s, mx, my), before[size_t(my) * c.w + mx]);
        PLATvideoClose();
        SDL_DestroyWindow(w);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (!ran)
        GTEST_SKIP() << "no window buffer";
}
