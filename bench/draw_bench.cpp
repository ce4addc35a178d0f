// Compositor speed: the plain draws of an 800x600 picture beside pixman's
// OVER and a plain memcpy of the same bytes, and one typical drawn frame.
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>
#include "base/display.h"
#include "engine/drawlist.h"
#include "base/surface.h"
#include "draw/celldraw.h"
#include "draw/cpu.h"
#include "draw/drawop.h"
#include "draw/half.h"
#include "draw/pipeline.h"
#include "draw/runmap.h"
#include "script/cell.h"
#if HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {
constexpr int W = 800, H = 600;

// The header names the rows the draws take (SORANO_CPU lowers them).
const bool levelNoted = [] {
    benchmark::AddCustomContext("pixel paths", DRAWcpuLevelName(DRAWcpuLevel()));
    return true;
}();

uint32_t* pixelsOf(int id)
{
    return reinterpret_cast<uint32_t*>(SurfTable[id]->pixels);
}

// A sprite-like picture: clear and opaque areas with soft edges between.
void makePicture(int id, int w, int h, uint32_t seed)
{
    DXGLcreateSurf(id, w, h, 0);
    std::mt19937 rng(seed);
    uint32_t* p = pixelsOf(id);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int band = (x / 16 + y / 16) % 4;
            uint32_t a = band == 0 ? 0 : band == 1 ? 255 : (rng() & 0xFF);
            p[y * w + x] = a << 24 | (rng() & 0xFFFFFF);
        }
}

// Every pixel partly transparent: no group can be skipped or copied.
void makeGradient(int id, int w, int h)
{
    DXGLcreateSurf(id, w, h, 0);
    uint32_t* p = pixelsOf(id);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            p[y * w + x] = uint32_t(1 + (x + y) % 254) << 24 | (uint32_t(x * 7 + y) & 0xFFFFFF);
}

// A figure: an opaque ellipse with a soft edge on a clear ground, as a
// character sprite is, so that long clear and opaque runs fill its rows.
void makeFigure(int id, int w, int h)
{
    DXGLcreateSurf(id, w, h, 0);
    uint32_t* p = pixelsOf(id);
    const double cx = w / 2.0, cy = h / 2.0, rx = w * 0.3, ry = h * 0.45;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const double r = ((x - cx) * (x - cx)) / (rx * rx) + ((y - cy) * (y - cy)) / (ry * ry);
            const uint32_t a = r > 1.05 ? 0 : r < 0.95 ? 255 : uint32_t(255 * (1.05 - r) / 0.1);
            p[y * w + x] = a << 24 | (uint32_t(x * 5 + y * 3) & 0xFFFFFF);
        }
}

// Picture 0 the sprite, 1 the gradient, 2 the figure.
void makeSource(int id, int w, int h, int picture)
{
    if (picture == 1)
        makeGradient(id, w, h);
    else if (picture == 2)
        makeFigure(id, w, h);
    else
        makePicture(id, w, h, 1);
}

// A benchmark run with run maps off: every source pixel weighed.
template <class F>
void withoutRunMaps(F run)
{
    drawRunMaps = 0;
    run();
    drawRunMaps = 1;
}
template <class F>
void withoutWeighed(F run)
{
    drawWeighed = 0;
    run();
    drawWeighed = 1;
}

void setRate(benchmark::State& st, int64_t pixels)
{
    st.counters["MPix/s"] = benchmark::Counter(double(pixels) * double(st.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
}

void blitBench(benchmark::State& st, int mode, int alpha, bool ignore, int picture, int tone = 255)
{
    makeSource(1, W, H, picture);
    DXGLcreateSurf(2, W, H, 0);
    DXGLfillRect(2, nullptr, 0xFF203040);
    static CellRec c;
    c = CellRec{};
    c.drawMode = ignore ? 0x10003 : 0x10001;
    c.alphaMode = mode;
    c.alpha = alpha;
    c.tone = tone;
    c.colourKey = 0xFFFFFF;
    SurfRect clip = {0, 0, W, H};
    for (auto _ : st) {
        // The record is made on every call, as the cell drawer makes it.
        DrawArgs a{};
        int index = 0;
        DRAWcellState(&a, &c, &index);
        a.dstSurface = 2;
        a.dstRect = {0, 0, W, H};
        a.dstClip = &clip;
        a.srcSurface = 1;
        a.srcRect = {0, 0, W, H};
        a.srcClip = &clip;
        DRAWblit(&a);
        benchmark::ClobberMemory();
    }
    setRate(st, int64_t(W) * H);
    DXGLfreeSurf(1);
    DXGLfreeSurf(2);
}

void BM_BlendSourceAlpha(benchmark::State& st) { blitBench(st, 0, 255, false, false); }
void BM_BlendSourceAlphaNoRunMap(benchmark::State& st)
{
    withoutRunMaps([&] { blitBench(st, 0, 255, false, false); });
}
BENCHMARK(BM_BlendSourceAlphaNoRunMap);
void BM_BlendFigure(benchmark::State& st) { blitBench(st, 0, 255, false, 2); }
void BM_BlendFigureNoRunMap(benchmark::State& st)
{
    withoutRunMaps([&] { blitBench(st, 0, 255, false, 2); });
}
BENCHMARK(BM_BlendFigure);
BENCHMARK(BM_BlendFigureNoRunMap);
void BM_BlendSourceAlphaGradient(benchmark::State& st) { blitBench(st, 0, 255, false, true); }
void BM_BlendCellAlpha128(benchmark::State& st) { blitBench(st, 1, 128, false, true); }
void BM_PlainCopy(benchmark::State& st) { blitBench(st, 0, 255, true, false); }
void BM_Add(benchmark::State& st) { blitBench(st, 2, 200, false, true); }
void BM_Subtract(benchmark::State& st) { blitBench(st, 3, 200, false, true); }
void BM_ToneSourceAlpha(benchmark::State& st) { blitBench(st, 0, 255, false, true, 128); }
BENCHMARK(BM_BlendSourceAlpha);
BENCHMARK(BM_BlendSourceAlphaGradient);
void BM_BlendSourceAlphaGradientNoWeighed(benchmark::State& st)
{
    withoutWeighed([&] { blitBench(st, 0, 255, false, true); });
}
BENCHMARK(BM_BlendSourceAlphaGradientNoWeighed);
BENCHMARK(BM_BlendCellAlpha128);
BENCHMARK(BM_PlainCopy);
BENCHMARK(BM_Add);
BENCHMARK(BM_Subtract);
BENCHMARK(BM_ToneSourceAlpha);

void BM_Scaled(benchmark::State& st)
{
    makeGradient(1, W / 2, H / 2);
    DXGLcreateSurf(2, W, H, 0);
    static CellRec c;
    c = CellRec{};
    c.drawMode = 0x10001;
    c.alpha = 255;
    c.tone = 255;
    c.colourKey = 0xFFFFFF;
    SurfRect clip = {0, 0, W, H};
    for (auto _ : st) {
        DrawArgs a{};
        int index = DRAWIDX_SCALED;
        DRAWcellState(&a, &c, &index);
        a.dstSurface = 2;
        a.dstRect = {0, 0, W, H};
        a.dstClip = &clip;
        a.srcSurface = 1;
        a.srcRect = {0, 0, W / 2, H / 2};
        DRAWblitScaled(&a);
        benchmark::ClobberMemory();
    }
    setRate(st, int64_t(W) * H);
    DXGLfreeSurf(1);
    DXGLfreeSurf(2);
}
BENCHMARK(BM_Scaled);

// One row kind at a time on the same pictures (arg 0 SSE2, 1 AVX2, 2 AVX-512BW,
// where the processor has it): the source-alpha draw of the sprite and of the
// gradient.
void rowBench(benchmark::State& st, bool gradient)
{
    using namespace drawpipe;
    if (gradient)
        makeGradient(1, W, H);
    else
        makePicture(1, W, H, 1);
    DXGLcreateSurf(2, W, H, 0);
    DXGLfillRect(2, nullptr, 0xFF203040);
    const RowSet& r = rowSets<Fx::Plain>[0];
    RowFn fn = st.range(0) == 0 ? r.fast : st.range(0) == 1 ? (useWide ? r.wide : nullptr)
                                                             : (useWidest ? r.widest : nullptr);
    if (!fn) {
        // Still runs, so that a run of every benchmark passes on any processor.
        st.SetLabel("not on this processor: the SSE2 row");
        fn = r.fast;
    }
    PixParams p{0xFFFFFF, 255, 128, {0, 0, 0, 0}};
    for (auto _ : st) {
        for (int y = 0; y < H; y++)
            fn(pixelsOf(1) + y * W, pixelsOf(2) + y * W, W, p, nullptr);
        benchmark::ClobberMemory();
    }
    setRate(st, int64_t(W) * H);
    DXGLfreeSurf(1);
    DXGLfreeSurf(2);
}
void BM_RowSprite(benchmark::State& st) { rowBench(st, false); }
void BM_RowGradient(benchmark::State& st) { rowBench(st, true); }
BENCHMARK(BM_RowSprite)->DenseRange(0, 2);
BENCHMARK(BM_RowGradient)->DenseRange(0, 2);

void BM_Memcpy(benchmark::State& st)
{
    std::vector<uint32_t> a(size_t(W) * H, 0x12345678), b(size_t(W) * H);
    for (auto _ : st) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::ClobberMemory();
    }
    setRate(st, int64_t(W) * H);
}
BENCHMARK(BM_Memcpy);

#if HAVE_PIXMAN
void pixmanBench(benchmark::State& st, int picture)
{
    makeSource(1, W, H, picture);
    DXGLcreateSurf(2, W, H, 0);
    DXGLfillRect(2, nullptr, 0xFF203040);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, pixelsOf(1), W * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, pixelsOf(2), W * 4);
    for (auto _ : st) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    setRate(st, int64_t(W) * H);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    DXGLfreeSurf(1);
    DXGLfreeSurf(2);
}
void BM_PixmanOver(benchmark::State& st) { pixmanBench(st, 0); }
void BM_PixmanOverGradient(benchmark::State& st) { pixmanBench(st, 1); }
void BM_PixmanOverFigure(benchmark::State& st) { pixmanBench(st, 2); }
BENCHMARK(BM_PixmanOver);
BENCHMARK(BM_PixmanOverGradient);
BENCHMARK(BM_PixmanOverFigure);

// The counterparts of the drawn variants: ADD and OVER through a solid mask
// (the cell alpha) of the gradient, and OVER of the half-size gradient
// enlarged by nearest sampling.
void pixmanMaskBench(benchmark::State& st, pixman_op_t op, int alpha)
{
    makeGradient(1, W, H);
    DXGLcreateSurf(2, W, H, 0);
    DXGLfillRect(2, nullptr, 0xFF203040);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, pixelsOf(1), W * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, pixelsOf(2), W * 4);
    pixman_color_t mc = {0, 0, 0, uint16_t(alpha * 257)};
    pixman_image_t* mask = pixman_image_create_solid_fill(&mc);
    for (auto _ : st) {
        pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    setRate(st, int64_t(W) * H);
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    DXGLfreeSurf(1);
    DXGLfreeSurf(2);
}
void BM_PixmanAddMask(benchmark::State& st) { pixmanMaskBench(st, PIXMAN_OP_ADD, 200); }
void BM_PixmanOverMask(benchmark::State& st) { pixmanMaskBench(st, PIXMAN_OP_OVER, 128); }
BENCHMARK(BM_PixmanAddMask);
BENCHMARK(BM_PixmanOverMask);

void BM_PixmanScaledOver(benchmark::State& st)
{
    makeGradient(1, W / 2, H / 2);
    DXGLcreateSurf(2, W, H, 0);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, W / 2, H / 2, pixelsOf(1), (W / 2) * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, pixelsOf(2), W * 4);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : st) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    setRate(st, int64_t(W) * H);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    DXGLfreeSurf(1);
    DXGLfreeSurf(2);
}
BENCHMARK(BM_PixmanScaledOver);
#endif

// Half-size reduction of a whole 800x600 text page to 400x300, keyed as the
// text canvases are and unkeyed, beside a plain 2x2 box filter and pixman's
// bilinear scale by two (which samples each 2x2 block's centre). Rates count
// source pixels.
void makeTextPage(int id)
{
    DXGLcreateSurf(id, W, H, 0);
    uint32_t* p = pixelsOf(id);
    std::mt19937 rng(7);
    // Lines of 44-pixel glyphs with gaps between lines and glyphs, lines of
    // different lengths, about a third of each glyph cell inked.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            int line = y / 60;
            bool cell = y % 60 < 44 && x % 32 < 26 && x < W - 40 * (line % 5);
            bool ink = cell && rng() % 3 == 0;
            p[y * W + x] = ink ? (rng() & 0x00FFFFFF) : 0xFF00FF00;
        }
}

void halfBench(benchmark::State& st, uint32_t key)
{
    makeTextPage(1);
    DXGLcreateSurf(2, W / 2, H / 2, 0);
    DXGLfillRect(2, nullptr, 0xFF203040);
    SurfRect clip = {0, 0, W / 2, H / 2}, sclip = {0, 0, W, H};
    for (auto _ : st) {
        DrawArgs a{};
        a.dstSurface = 2;
        a.dstRect = {0, 0, W, H};
        a.dstClip = &clip;
        a.srcSurface = 1;
        a.srcRect = {0, 0, W, H};
        a.srcClip = &sclip;
        a.keyColour = key;
        DRAWhalf(&a);
        benchmark::ClobberMemory();
    }
    setRate(st, int64_t(W) * H);
    DXGLfreeSurf(1);
    DXGLfreeSurf(2);
}
void BM_HalfKeyed(benchmark::State& st) { halfBench(st, 0xFF00FF00); }
void BM_HalfUnkeyed(benchmark::State& st) { halfBench(st, 0xFFFFFF); }
BENCHMARK(BM_HalfKeyed);
BENCHMARK(BM_HalfUnkeyed);

// The yardstick: the obvious per-channel loop, no key.
void BM_HalfBoxFilter(benchmark::State& st)
{
    makeTextPage(1);
    const uint32_t* s = pixelsOf(1);
    std::vector<uint32_t> d(size_t(W / 2) * (H / 2));
    for (auto _ : st) {
        for (int y = 0; y < H / 2; y++) {
            const uint32_t* t = s + size_t(2 * y) * W;
            const uint32_t* b = t + W;
            uint32_t* o = d.data() + size_t(y) * (W / 2);
            for (int x = 0; x < W / 2; x++) {
                uint32_t r = 0;
                for (int L = 0; L < 32; L += 8) {
                    uint32_t sum = ((t[2 * x] >> L) & 0xFF) + ((t[2 * x + 1] >> L) & 0xFF) +
                        ((b[2 * x] >> L) & 0xFF) + ((b[2 * x + 1] >> L) & 0xFF);
                    r |= (sum >> 2) << L;
                }
                o[x] = r;
            }
        }
        benchmark::DoNotOptimize(d.data());
        benchmark::ClobberMemory();
    }
    setRate(st, int64_t(W) * H);
    DXGLfreeSurf(1);
}
BENCHMARK(BM_HalfBoxFilter);

#if HAVE_PIXMAN
void BM_PixmanHalfBilinear(benchmark::State& st)
{
    makeTextPage(1);
    DXGLcreateSurf(2, W / 2, H / 2, 0);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, pixelsOf(1), W * 4);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, W / 2, H / 2, pixelsOf(2), (W / 2) * 4);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_int_to_fixed(2), pixman_int_to_fixed(2));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : st) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W / 2, H / 2);
        benchmark::ClobberMemory();
    }
    setRate(st, int64_t(W) * H);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    DXGLfreeSurf(1);
    DXGLfreeSurf(2);
}
BENCHMARK(BM_PixmanHalfBilinear);
#endif

// A full-screen background, ten 200x300 alpha sprites and a message-window
// panel, drawn through the draw list and the cell drawer.
void typicalScene()
{
    // Whatever benchmarks ran before, the scene is these cells alone.
    for (int n = 0; n < CELL_DRAWABLE; n++)
        CELLfree(n);
    SYSresetDrawList();
    drawAll = drawSuspend = overlaysOff = 0;
    screenOffsetX = screenOffsetY = 0;
    ClipRectTable.count = 1;
    ClipRectTable.rect[0] = {0, 0, W, H};
    DXGLinitDisplay(nullptr, W, H, 32, 0x300);
    makePicture(10, W, H, 2);
    makePicture(11, 200, 300, 3);
    makeGradient(12, 760, 180);
    CellRec* bg = CELLalloc(0);
    bg->srcSurf = 10;
    bg->srcW = W;
    bg->srcH = H;
    for (int i = 0; i < 10; i++) {
        CellRec* c = CELLalloc(10 + i);
        c->srcSurf = 11;
        c->srcW = 200;
        c->srcH = 300;
        c->x = 60 * i;
        c->y = 40 + 20 * i;
        c->drawMode = 0x10001;
        c->priority = 1;
    }
    CellRec* panel = CELLalloc(40);
    panel->srcSurf = 12;
    panel->srcW = 760;
    panel->srcH = 180;
    panel->x = 20;
    panel->y = 400;
    panel->alphaMode = 1;
    panel->alpha = 200;
    panel->drawMode = 0x10001;
    panel->priority = 2;
    for (int n : {0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 40})
        CellTable[n]->shown = 1;
}

void drawFrame()
{
    SYSlistDrawCells();
    SYSsortDrawCells();
    SYSdrawNormalCells();
    SYSclearCellChanged();
}

void endScene(benchmark::State& st)
{
    st.counters["frame_share"] = benchmark::Counter(0.016 * double(st.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (int n = 0; n < 50; n++)
        CELLfree(n);
    DXGLshutdownDisplay();
    partialRedraw = 1;
}

// Every cell drawn whole (1.22 Mpixels written); Plain with the cut pass
// switched off, which must cost the same.
void fullFrame(benchmark::State& st, int cut)
{
    typicalScene();
    partialRedraw = cut;
    for (auto _ : st) {
        drawAll = 1;
        drawFrame();
        drawAll = 0;
        benchmark::ClobberMemory();
    }
    endScene(st);
}
void BM_TypicalFrame(benchmark::State& st) { fullFrame(st, 1); }
void BM_TypicalFramePlain(benchmark::State& st) { fullFrame(st, 0); }
void BM_TypicalFrameNoRunMap(benchmark::State& st)
{
    withoutRunMaps([&] { fullFrame(st, 1); });
}
BENCHMARK(BM_TypicalFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypicalFramePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypicalFrameNoRunMap)->Unit(benchmark::kMillisecond);
void BM_TypicalFrameNoWeighed(benchmark::State& st)
{
    withoutWeighed([&] { fullFrame(st, 1); });
}
BENCHMARK(BM_TypicalFrameNoWeighed)->Unit(benchmark::kMillisecond);
// The full frame at other band sizes; 4 MB is one band, the whole page.
void BM_TypicalFrameBand(benchmark::State& st)
{
    passBandBytes = int(st.range(0));
    fullFrame(st, 1);
    passBandBytes = PASS_BAND_BYTES;
}
BENCHMARK(BM_TypicalFrameBand)->Arg(16384)->Arg(65536)->Arg(1 << 22)->Unit(benchmark::kMillisecond);

// The same scene where one sprite (the sixth, under four others and the
// panel) moves by 4 pixels a frame, drawn and presented (headless: to the
// primary): the cut pass redraws where it was and where it is; Plain
// redraws every cell whole, as the draw list asks.
void oneSpriteFrame(benchmark::State& st, int cut)
{
    typicalScene();
    partialRedraw = cut;
    drawAll = 1;
    drawFrame();
    drawAll = 0;
    int step = 0;
    DXGLpresent(0, nullptr, 1);
    SYSpassPresented();
    for (auto _ : st) {
        CellRec* c = CellTable[15];
        c->x += (step++ & 1) ? -4 : 4;
        c->changed = 1;
        drawFrame();
        // The frame step presents the cut rectangles, or the whole page.
        if (passRectCount >= 0)
            DXGLpresent(0, passRects, passRectCount);
        else
            DXGLpresent(0, nullptr, 1);
        SYSpassPresented();
        benchmark::ClobberMemory();
    }
    st.counters["cut_rects"] = passRectCount;
    if (cut && passRectCount < 0)
        st.SkipWithError("the pass was not cut to the moved sprite");
    endScene(st);
}
void BM_OneSpriteFrame(benchmark::State& st) { oneSpriteFrame(st, 1); }
void BM_OneSpriteFramePlain(benchmark::State& st) { oneSpriteFrame(st, 0); }
void BM_OneSpriteFrameNoRunMap(benchmark::State& st)
{
    withoutRunMaps([&] { oneSpriteFrame(st, 1); });
}
BENCHMARK(BM_OneSpriteFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneSpriteFramePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneSpriteFrameNoRunMap)->Unit(benchmark::kMillisecond);

// The floor of a full frame: memcpy of the 1.22 Mpixels it writes (the
// background, ten sprites and the panel), each from a picture of its own.
void BM_TypicalFrameMemcpy(benchmark::State& st)
{
    const size_t px[3] = {size_t(W) * H, 200 * 300, 760 * 180};
    std::vector<uint32_t> src[3], page(size_t(W) * H);
    for (int i = 0; i < 3; i++)
        src[i].assign(px[i], 0x80402010u + uint32_t(i));
    for (auto _ : st) {
        std::memcpy(page.data(), src[0].data(), px[0] * 4);
        for (int i = 0; i < 10; i++)
            for (int y = 0; y < 300; y++)
                std::memcpy(page.data() + size_t(40 + 20 * i + y) * W + 60 * i, src[1].data() + size_t(y) * 200, 800);
        for (int y = 0; y < 180; y++)
            std::memcpy(page.data() + size_t(400 + y) * W + 20, src[2].data() + size_t(y) * 760, 760 * 4);
        benchmark::ClobberMemory();
    }
    st.counters["frame_share"] = benchmark::Counter(0.016 * double(st.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypicalFrameMemcpy)->Unit(benchmark::kMillisecond);
}  // namespace
