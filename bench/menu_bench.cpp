// The menu processor's frame: a full table (64 menus of 64 items, each with
// a cell and four bindings) beside a memcpy of the whole table, and a
// typical screen of 2 menus of 16 items.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "base/input.h"
#include "base/surface.h"
#include "game/menu.h"
#include "game/menuobj.h"
#include "script/cell.h"

namespace {
// Times MENUupdateFrame on a table that fill() builds before the loop, once at full size and once
// at 2 menus of 16 items. Frames after the first run on whatever state the earlier ones left. The
// memcpy benchmark gives the cost of merely passing over the table's bytes.
constexpr int HIT = 9;

void fill(int menus, int items)
{
    // Clearing the whole table removes the menus of a larger earlier fill, so only the requested
    // ones exist.
    std::memset(static_cast<void*>(MenuTable), 0, sizeof MenuTable);
    CELLstartup();
    if (!DXGLgetSurf(HIT)) {
        DXGLcreateSurf(HIT, 800, 600, 0);
        SurfRect all{0, 0, 800, 600};
        DXGLfillRect(HIT, &all, 0xFF101010u);
    }
    for (int m = 0; m < menus; m++) {
        MenuRec& r = MenuTable[m];
        r.flags = MMF_EXISTS | MMF_ENABLED | MMF_HIGHLIGHT_ON;
        for (int i = 0; i < items; i++) {
            // The 4,096 items of a full table share 1,400 cells, and a shared cell keeps the
            // position written last: cell 0 is set by items 0, 1400 and 2800 and ends at y 360.
            const int n = (m * items + i) % 1400;
            CellRec* c = CELLget(n) ? CELLget(n) : CELLalloc(n);
            c->x = (i % 8) * 100;
            c->y = (i / 8) * 60;
            c->srcW = 90;
            c->srcH = 50;
            MenuItemRec& it = r.items[i];
            it.flags = MIF_EXISTS | MIF_ENABLED | MIF_HIGHLIGHT | MIF_BLUE;
            it.kind = 2;
            it.cell = n;
            it.hitSurface = HIT;
            it.anim[0] = ItemAnimEntry{-103, 0, 4, 0};
            for (int b = 0; b < 4; b++)
                it.bindings[b] = ItemBindingRec{0xf2 | 0x1000000 | 0x10000, {100 + b, 1000, 0}};
        }
    }
    // This point lies in the grid place of item 1, whose cell is put at x 100, y 0 with a size of
    // 90 x 50.
    mouseX = 150;
    mouseY = 30;
}

void BM_MenuFrameFullTable(benchmark::State& state)
{
    fill(MENU_OBJ_COUNT, MENU_OBJ_ITEMS);
    for (auto _ : state)
        MENUupdateFrame();
}
BENCHMARK(BM_MenuFrameFullTable)->Unit(benchmark::kMicrosecond);

void BM_MenuTableMemcpy(benchmark::State& state)
{
    std::vector<unsigned char> copy(sizeof MenuTable);
    for (auto _ : state) {
        std::memcpy(copy.data(), static_cast<const void*>(MenuTable), sizeof MenuTable);
        // Makes the copy count as used, so the compiler has to perform it.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MenuTableMemcpy)->Unit(benchmark::kMicrosecond);

void BM_MenuFrameTypicalScreen(benchmark::State& state)
{
    fill(2, 16);
    for (auto _ : state)
        MENUupdateFrame();
}
BENCHMARK(BM_MenuFrameTypicalScreen)->Unit(benchmark::kMicrosecond);
}  // namespace
