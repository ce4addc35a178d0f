// Surface copies through the draw table's plain entries.
#include "draw/surfcopy.h"
#include <algorithm>
#include "base/surface.h"
#include "draw/drawop.h"

// Both public copies end here: the shared DrawCopyCell is refilled on each call, and curDrawCell
// still points at it after the return. The result is whatever the chosen table entry returns.
static int copyThroughTable(int srcId, const SurfRect* srcRect, int dstId, const SurfRect* dstRect,
    uint32_t key, const SurfRect* dstClip, const SurfRect* srcClip)
{
    DrawCopyCell.drawMode = 0x10003;
    DrawCopyCell.tone = 255;
    DrawCopyCell.alpha = 255;
    DrawCopyCell.alphaMode = 0;
    DrawCopyCell.toneColour = 0;
    curDrawCell = &DrawCopyCell;
    // No weights and no tone: an opaque copy.
    DrawArgs a{};
    a.dstSurface = dstId;
    a.dstRect = *dstRect;
    a.dstClip = dstClip;
    a.srcSurface = srcId;
    a.srcRect = *srcRect;
    a.srcClip = srcClip;
    a.drawMode = DrawCopyCell.drawMode;
    a.keyColour = key;
    // Key 0xFFFFFF takes entry 0; any other key, such as the soft cursor's 0xFF00FF00, takes entry
    // 1.
    int entry = key != 0xFFFFFFu ? 1 : 0;
    return activeDrawOpTable[entry](&a);
}

int DRAWcopyRect(int srcId, const SurfRect* srcRect, int dstId, const SurfRect* dstRect, uint32_t key)
{
    if (!srcRect || !dstRect)
        return 0;
    srcId = DXGLmapPage(srcId);
    dstId = DXGLmapPage(dstId);
    SurfRec* src = DXGLgetSurf(srcId);
    SurfRec* dst = DXGLgetSurf(dstId);
    if (!src || !dst)
        return 0;
    SurfRect sb = {0, 0, src->width, src->height};
    SurfRect db = {0, 0, dst->width, dst->height};
    // The block has the source rectangle's size at the destination's corner.
    SurfRect s = *srcRect;
    // The sums are made in 64 bits and clamped, so a corner at 2147483600 with a width of 100 ends
    // at 2147483647 instead of wrapping negative.
    SurfRect d = {dstRect->x1, dstRect->y1,
        int32_t(std::clamp<int64_t>(int64_t(dstRect->x1) + s.x2 - s.x1, INT32_MIN, INT32_MAX)),
        int32_t(std::clamp<int64_t>(int64_t(dstRect->y1) + s.y2 - s.y1, INT32_MIN, INT32_MAX))};
    // The clipped s and d only decide whether to draw; the table entry gets the caller's
    // rectangles, with the surface bounds as its clips.
    if (!DXGLclipRects(&d, &s, &sb) || !DXGLclipRects(&s, &d, &db))
        return 0;
    return copyThroughTable(srcId, srcRect, dstId, dstRect, key, &db, &sb);
}

int DRAWcopySurf(int srcId, const SurfRect* srcRect, int dstId, const SurfRect* dstRect, uint32_t key)
{
    if (!srcRect || !dstRect)
        return 0;
    // Neither surface is looked up here, and null clips are passed on.
    return copyThroughTable(DXGLmapPage(srcId), srcRect, DXGLmapPage(dstId), dstRect, key, nullptr,
        nullptr);
}
