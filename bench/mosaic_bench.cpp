// Mosaic speed: 8 x 8 blocks over the 800 x 600 page, each picked from a
// 4 x 4 window at step 2 of the page itself, beside the step-by-step
// oracle of the tests and the plain draw of the same area. Rates are in
// page megapixels per second.
#include <benchmark/benchmark.h>
#include <random>
#include "base/surface.h"
#include "draw/drawop.h"
#include "draw/effects.h"
#include "lib/mosaicref.h"
#include "script/cell.h"

namespace {
constexpr int W = 800, H = 600;
enum { PAGE = 2, PICTURE = 1 };

void makeSurfaces()
{
    DXGLcreateSurf(PAGE, W, H, 0);
    DXGLcreateSurf(PICTURE, W, H, 0);
    std::mt19937 rng(5);
    for (int id : {PAGE, PICTURE}) {
        SurfRec* s = SurfTable[id];
        for (int y = 0; y < H; y++) {
            uint32_t* row = reinterpret_cast<uint32_t*>(s->pixels + int64_t(y) * s->pitch);
            for (int x = 0; x < W; x++)
                row[x] = 0xFF000000u | (rng() & 0xFFFFFF);
        }
    }
}

// 0 the effect, 1 the oracle, 2 the plain draw.
void mosaicBench(benchmark::State& st, int which)
{
    makeSurfaces();
    static CellRec c;
    c = CellRec{};
    c.drawMode = 0x10003;
    c.tone = 255;
    c.alpha = 255;
    c.colourKey = 0xFFFFFF;
    c.srcW = W;
    c.srcH = H;
    ExtPrmRec prm{};
    prm.field[0] = PAGE;
    prm.field[1] = prm.field[2] = 4;
    prm.field[3] = prm.field[4] = 8;
    prm.field[6] = 0x01020304;
    prm.field[7] = prm.field[8] = -2;
    prm.field[9] = prm.field[10] = 4;
    prm.field[11] = prm.field[12] = 2;
    SurfRect clip = {0, 0, W, H};
    for (auto _ : st) {
        DrawArgs a{};
        a.dstSurface = PAGE;
        a.dstRect = {0, 0, W, H};
        a.dstClip = &clip;
        // No mask picture for the mosaic; the plain draw copies the picture.
        a.srcSurface = which == 2 ? PICTURE : 9;
        a.srcRect = {0, 0, W, H};
        a.srcClip = which == 2 ? &clip : nullptr;
        a.drawMode = c.drawMode;
        a.prm = &prm;
        curDrawCell = &c;
        if (which == 0)
            DRAWmosaic(&a);
        else if (which == 1)
            TESTmosaicReference(&a);
        else
            DRAWblit(&a);
        curDrawCell = nullptr;
        benchmark::ClobberMemory();
    }
    st.counters["MPix/s"] = benchmark::Counter(double(W) * H * double(st.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
    DXGLfreeSurf(PAGE);
    DXGLfreeSurf(PICTURE);
}
}  // namespace

void BM_Mosaic8x8Window4x4Step2(benchmark::State& st) { mosaicBench(st, 0); }
void BM_MosaicReference(benchmark::State& st) { mosaicBench(st, 1); }
void BM_MosaicCeilingBlit(benchmark::State& st) { mosaicBench(st, 2); }
BENCHMARK(BM_Mosaic8x8Window4x4Step2);
BENCHMARK(BM_MosaicReference);
BENCHMARK(BM_MosaicCeilingBlit);
