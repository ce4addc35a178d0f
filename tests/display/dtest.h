// Shared fixtures of the display tests: clean tables, surfaces with known pixels.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include "base/display.h"
#include "engine/drawlist.h"
#include "base/surface.h"
#include "draw/celldraw.h"
#include "draw/drawop.h"
#include "draw/extprm.h"
#include "script/cell.h"

// Puts the surfaces, rectangles and clips of one draw into its record.
inline void setDrawRects(DrawArgs* a, int dst, SurfRect dr, const SurfRect* dclip, int src, SurfRect sr,
    const SurfRect* sclip)
{
    a->dstSurface = dst;
    a->dstRect = dr;
    a->dstClip = dclip;
    a->srcSurface = src;
    a->srcRect = sr;
    a->srcClip = sclip;
}

inline uint32_t argb(int a, int r, int g, int b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

inline uint32_t& px(int id, int x, int y)
{
    SurfRec* r = SurfTable[id];
    return reinterpret_cast<uint32_t*>(r->pixels + int64_t(y) * r->pitch)[x];
}

inline void fillSurf(int id, uint32_t v)
{
    DXGLfillRect(id, nullptr, v);
}

// Every pixel gets a value made from its position, so sampling shows.
inline void fillPattern(int id)
{
    SurfRec* r = SurfTable[id];
    for (int y = 0; y < r->height; y++)
        for (int x = 0; x < r->width; x++)
            px(id, x, y) = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
}

inline void resetWorld()
{
    for (int n = 0; n < CELL_COUNT; n++)
        CELLfree(n);
    for (int id = 0; id < SURF_COUNT; id++)
        DXGLfreeSurf(id);
    ClipRectTable.count = 1;
    ClipRectTable.rect[0] = {0, 0, 800, 600};
    drawAll = drawSuspend = overlaysOff = dirtyCount = 0;
    drawCount = overlayCount = 0;
    screenOffsetX = screenOffsetY = 0;
    curDrawCell = nullptr;
    for (int k = 0; k < 8; k++) {
        cursorCounter[k] = cursorFrame[k] = 0;
        CursorSaves[k] = CursorSaveRec{};
    }
    cursorDrawn = 0;
    for (auto& s : ExtPrmTable)
        s = ExtPrmRec{};
}

// A shown cell of surface srcSurf's rectangle src at (x, y); with effect
// 0 or more it draws that effect through a parameter slot of its own.
inline CellRec* effectCell(int n, int srcSurf, int effect, SurfRect src, int x, int y)
{
    CellRec* c = CELLalloc(n);
    c->srcSurf = srcSurf;
    c->shown = 1;
    c->srcX = src.x1;
    c->srcY = src.y1;
    c->srcW = src.x2 - src.x1;
    c->srcH = src.y2 - src.y1;
    c->x = x;
    c->y = y;
    if (effect >= 0) {
        c->effect = effect + 1;
        c->extSlot = DRAWextSlotAlloc(n);
    }
    return c;
}

// Draw state of the plain draws, as a cell would give it.
inline CellRec drawState(int alphaMode, int alpha, int tone, bool ignore)
{
    CellRec c{};
    c.drawMode = ignore ? 0x10003u : 0x10001u;
    c.alphaMode = alphaMode;
    c.alpha = alpha;
    c.tone = tone;
    return c;
}

struct DisplayWorld : ::testing::Test {
    void SetUp() override { resetWorld(); }
    void TearDown() override { resetWorld(); }
};
