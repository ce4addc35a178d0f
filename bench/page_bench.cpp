// A message page as a window shows it: three lines of 26 full-width
// characters drawn by the text drawer at twice the size with a one-pixel
// outline, then reduced to half size by draw table entry 49 onto the
// screen. Reported as the share of a 16 ms frame, glyph cache warm.
#include <benchmark/benchmark.h>
#include <string>
#include "base/surface.h"
#include "draw/drawop.h"
#include "plat/font.h"
#include "plat/reset.h"
#include "text/font.h"
#include "text/msgwin.h"
#include "text/reset.h"
#include "text/textdraw.h"

namespace {
constexpr int CANVAS = 991, SCREEN = 992;
constexpr int LINES = 3, CHARS = 26, PX = 24, LINE_H = 28, MARGIN = 8;
constexpr int PAGE_W = CHARS * PX + 2 * MARGIN, PAGE_H = LINES * LINE_H + 2 * MARGIN;
constexpr uint32_t KEY = 0xFF00FF00u;

// Line l: 26 level-1 kanji, each line its own.
std::string line(int l)
{
    std::string s;
    int n = 0;
    for (int lead = 0x88; n < (l + 1) * CHARS; lead++)
        for (int trail = lead == 0x88 ? 0x9F : 0x40; trail <= 0xFC && n < (l + 1) * CHARS; trail++) {
            if (trail == 0x7F) continue;
            if (n++ >= l * CHARS) s += std::string{char(lead), char(trail)};
        }
    return s;
}

struct Page {
    MsgWinRec win{};
    std::string text[LINES];
    int ok = 0;
    Page(int outlineLast)
    {
        TEXTreset();
        PLATfontEnumFaces();
        const int face = PLATfontFaceFind("IPAGothic");
        if (face < 0) return;
        FontTable[0][0].normal = PLATfontCreate(face, PX, PX / 2, 400, 0, 0);
        FontTable[0][0].dbl = PLATfontCreate(face, 2 * PX, PX, 400, 0, 0);
        TextFontMap[0] = {0, 0};
        TextColourSets[0][1] = 0xFFFFFFFFu;
        TextColourSets[0][2] = 0xFF202040u;
        win.size = 0;
        win.advance = PX;
        win.lineHeight = LINE_H;
        win.colour = 1;
        win.backColour = -1;
        win.outlineColour = 2;
        win.flags = outlineLast >= 0 ? uint32_t(MsgWinFlagOutline) : 0u;
        win.outlineFirst = outlineLast >= 0 ? 0 : -1;
        win.outlineLast = outlineLast;
        win.rubyColour = 1;
        win.rubyBackColour = -1;
        for (int l = 0; l < LINES; l++) text[l] = line(l);
        ok = FontTable[0][0].dbl && DXGLcreateSurf(CANVAS, 2 * PAGE_W, 2 * PAGE_H, 0) &&
             DXGLcreateSurf(SCREEN, 800, 600, 0);
    }
    ~Page()
    {
        DXGLfreeSurf(CANVAS);
        DXGLfreeSurf(SCREEN);
        TEXTreset();
        PLATfontReset();
    }
    // whole: the canvas cleared first and reduced onto the screen after.
    void draw(int whole)
    {
        if (whole)
            DXGLfillRect(CANVAS, nullptr, KEY);
        for (int l = 0; l < LINES; l++) {
            int64_t columns = 0;
            TEXTdrawUnits(CANVAS, &win, 2, 2 * MARGIN, 2 * (MARGIN + l * LINE_H), text[l].data(), nullptr,
                text[l].size(), &columns);
        }
        if (!whole)
            return;
        DrawArgs a;
        a.dstSurface = SCREEN;
        a.dstRect = {80, 440, 80 + PAGE_W, 440 + PAGE_H};
        a.srcSurface = CANVAS;
        a.srcRect = {0, 0, 2 * PAGE_W, 2 * PAGE_H};
        a.keyColour = KEY;
        DrawOpTable[DRAWOP_EFFECT_BASE + 17](&a);
    }
};

void pageBench(benchmark::State& state, int outlineLast, int whole = 1)
{
    Page page(outlineLast);
    if (!page.ok) {
        state.SkipWithError("IPAGothic not found");
        return;
    }
    page.draw(1);
    for (auto _ : state) page.draw(whole);
    // Seconds per page over 16 ms, and milliseconds per page.
    state.counters["frame_share"] =
        benchmark::Counter(double(state.iterations()) * 0.016, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["page_ms"] =
        benchmark::Counter(double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TextPageDoubleOutlined(benchmark::State& state) { pageBench(state, 7); }
BENCHMARK(BM_TextPageDoubleOutlined);

// Only the text drawer's part of it: no clearing, no reduction.
void BM_TextPageDoubleOutlinedDrawerOnly(benchmark::State& state) { pageBench(state, 7, 0); }
BENCHMARK(BM_TextPageDoubleOutlinedDrawerOnly);

// The same page without its outline: what the ring costs on top.
void BM_TextPageDoublePlain(benchmark::State& state) { pageBench(state, -1); }
BENCHMARK(BM_TextPageDoublePlain);
}  // namespace
