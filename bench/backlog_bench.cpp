// The backlog controller's frame: six controls with pictures and a thumb
// dragged to a new slot every frame, over a few pages and over the most a
// register can hold; the slot search keeps the frame the same length.
#include <benchmark/benchmark.h>
#include <climits>
#include <cstdint>
#include "base/input.h"
#include "base/surface.h"
#include "game/backlog.h"
#include "script/cell.h"
#include "script/handler.h"

namespace {
constexpr int PIC = 40, TRACK = 41;

void screen(int32_t total)
{
    CELLstartup();
    if (!DXGLgetSurf(PIC)) {
        DXGLcreateSurf(PIC, 200, 20, 0);
        SurfRect all{0, 0, 200, 20};
        DXGLfillRect(PIC, &all, 0xFF808080u);
        SurfCellRec pics[11] = {};
        for (int i = 0; i < 10; i++) pics[i] = {20 * i, 0, 20, 20, 0, 0};
        DXGLsetCellTable(PIC, pics, 1);
        DXGLcreateSurf(TRACK, 4, 4, 0);
        SurfCellRec track[2] = {{700, 100, 16, 400, 0, 0}, {}};
        DXGLsetCellTable(TRACK, track, 1);
    }
    BACKLOGrun(0, 0, nullptr, 0);
    for (int k = 0; k < 6; k++) {
        const int n = 10 + k;
        CellRec* c = CELLget(n) ? CELLget(n) : CELLalloc(n);
        c->srcSurf = PIC;
        c->x = 600;
        c->y = 30 * k;
        c->srcW = c->srcH = 20;
        c->shown = 1;
        const uint32_t flags = BLF_ACTIVE | BLF_PICTURE | BLF_HIT | (k == 0 ? BLF_HIT_PICTURE | BLF_HIT_SOURCE : 0);
        int32_t rec[1 + BACKLOG_CTRL_WORDS] = {k, int32_t(flags), n, PIC, 0, k < 2 ? TRACK : -1, k < 2 ? 0 : -1};
        BACKLOGrun(1, 0, rec, 1 + BACKLOG_CTRL_WORDS);
    }
    RegisterFile[REG_BACKLOG_TOTAL] = total;
    RegisterFile[REG_BACKLOG_POS] = 0;
    BACKLOGrun(0xf, 0, nullptr, 0);
    mouseX = 705;
    heldMask = 0x10;
}

void BM_BacklogFrameDrag(benchmark::State& state)
{
    screen(int32_t(state.range(0)));
    int flip = 0;
    for (auto _ : state) {
        mouseY = (flip ^= 1) ? 150 : 450;
        benchmark::DoNotOptimize(BACKLOGrun(0x40, 0, nullptr, 0));
    }
    heldMask = 0;
}
BENCHMARK(BM_BacklogFrameDrag)->Arg(8)->Arg(10000)->Arg(INT_MAX)->Unit(benchmark::kNanosecond);
}  // namespace
