#include "base/surface.h"
#include "base/picture.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "draw/drawop.h"
#include "scene/cell.h"

SurfRec* SurfTable[SURF_COUNT];
int surfSaveSuppress = 0;
int surfPageIndex = 0;

int DXGLmapPage(int id)
{
    switch (id) {
    case SURF_PAGE0: return SURF_PAGE0 + surfPageIndex;
    case SURF_PAGE1: return SURF_PAGE1 - surfPageIndex;
    case SURF_PAGE_NAME0: return SURF_PAGE0;
    case SURF_PAGE_NAME1: return SURF_PAGE1;
    default: return id;
    }
}

SurfRec* DXGLallocSurfRec()
{
    return static_cast<SurfRec*>(std::calloc(1, sizeof(SurfRec)));
}

int DXGLallocSurf(int id)
{
    if (id < 0 || id >= SURF_COUNT)
        return 0;
    DXGLfreeSurf(id);
    SurfTable[id] = DXGLallocSurfRec();
    return SurfTable[id] ? 1 : 0;
}

SurfRec* DXGLcreateSurfRec(int width, int height, uint32_t flags)
{
    // Sizes come from scripts and picture headers: refuse what no picture can be.
    if (width <= 0 || height <= 0 || width > SURF_MAX_SIDE || height > SURF_MAX_SIDE)
        return nullptr;
    int64_t pitch = int64_t(width) * 4;
    int64_t bytes = pitch * height;
    if (bytes > SURF_MAX_BYTES)
        return nullptr;
    if (flags & SURF_KIND_WANT_DDRAW)
        flags &= ~SURF_KIND_WANT_DDRAW;
    else if (!(flags & (SURF_KIND_HEAP | SURF_KIND_DIB)))
        flags |= SURF_KIND_DIB;
    SurfRec* r = DXGLallocSurfRec();
    if (!r)
        return nullptr;
    // DIB sections came zero-filled; heap blocks did not, but clean memory costs
    // little and nothing reads stale pixels that way.
    r->pixels = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
    if (!r->pixels) {
        std::free(r);
        return nullptr;
    }
    r->flags = flags;
    r->width = width;
    r->height = height;
    r->bitsPerPixel = 32;
    r->bytesPerPixel = 4;
    r->pitch = int32_t(pitch);
    r->byteSize = int32_t(bytes);
    return r;
}

int DXGLcreateSurf(int id, int width, int height, int flags)
{
    if (id < 0 || id >= SURF_COUNT)
        return 0;
    DXGLfreeSurf(id);
    SurfRec* r = DXGLcreateSurfRec(width, height, uint32_t(flags));
    if (!r)
        return 0;
    SurfTable[id] = r;
    DXGLsaveListMade(id, width, height, r->flags);
    return 1;
}

int DXGLfreeSurfRec(SurfRec* rec)
{
    if (!rec)
        return 0;
    if (rec->cellTableFlags & SURF_CELLS_OWNED)
        std::free(rec->cellTable);
    std::free(rec->pixels);
    std::free(rec->backup);
    std::free(rec);
    return 1;
}

int DXGLfreeSurf(int id)
{
    SurfRec* r = DXGLgetSurf(id);
    if (!r)
        return 0;
    SurfTable[id] = nullptr;
    DXGLfreeSurfRec(r);
    DXGLsaveListFreed(id);
    return 1;
}

int DXGLisSurfValid(int id)
{
    SurfRec* r = DXGLgetSurf(id);
    return r && r->pixels ? 1 : 0;
}

int DXGLsetSurfName(int id, const char* text)
{
    SurfRec* r = DXGLgetSurf(id);
    if (!r)
        return 0;
    std::memset(r->name, 0, sizeof r->name);
    if (text)
        std::strncpy(r->name, text, sizeof r->name - 1);
    return 1;
}

uint8_t* DXGLlockSurfRec(SurfRec* rec, int lock)
{
    if (!rec)
        return nullptr;
    // Every kind is memory here, so a lock only marks the record; one unlock
    // ends any number of locks.
    if (lock) {
        rec->locked = 1;
        return rec->pixels;
    }
    rec->locked = 0;
    return (rec->flags & (SURF_KIND_HEAP | SURF_KIND_DIB)) ? rec->pixels : nullptr;
}

uint8_t* DXGLlockSurf(int id, int lock)
{
    return DXGLlockSurfRec(DXGLgetSurf(id), lock);
}

int DXGLfillRect(int id, const SurfRect* rect, uint32_t colour)
{
    id = DXGLmapPage(id);
    SurfRec* r = DXGLgetSurf(id);
    if (!r || !r->pixels)
        return 0;
    if (r->bytesPerPixel != 4)
        return 1;
    SurfRect f = rect ? *rect : SurfRect{0, 0, r->width, r->height};
    f.x1 = std::max(f.x1, 0);
    f.y1 = std::max(f.y1, 0);
    f.x2 = std::min(f.x2, r->width);
    f.y2 = std::min(f.y2, r->height);
    if (f.x2 <= f.x1 || f.y2 <= f.y1)
        return 1;
    for (int y = f.y1; y < f.y2; y++) {
        uint32_t* p = reinterpret_cast<uint32_t*>(r->pixels + int64_t(y) * r->pitch) + f.x1;
        std::fill(p, p + (f.x2 - f.x1), colour);
    }
    return 1;
}

int DXGLclipRects(SurfRect* a, SurfRect* b, const SurfRect* clip)
{
    SurfRect c;
    if (clip) {
        c = *clip;
    } else {
        SurfRec* page = DXGLgetSurf(SURF_PAGE0);
        c = {0, 0, page ? page->width : 0, page ? page->height : 0};
    }
    // 64-bit moves: rectangles from scripts may lie anywhere.
    auto mv = [](int32_t v, int64_t by) {
        int64_t r = int64_t(v) + by;
        return int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
    };
    if (c.x1 > b->x1) { a->x1 = mv(a->x1, int64_t(c.x1) - b->x1); b->x1 = c.x1; }
    if (c.y1 > b->y1) { a->y1 = mv(a->y1, int64_t(c.y1) - b->y1); b->y1 = c.y1; }
    if (c.x2 < b->x2) { a->x2 = mv(a->x2, int64_t(c.x2) - b->x2); b->x2 = c.x2; }
    if (c.y2 < b->y2) { a->y2 = mv(a->y2, int64_t(c.y2) - b->y2); b->y2 = c.y2; }
    return (b->x2 > b->x1 && b->y2 > b->y1) ? 1 : 0;
}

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
    int entry = key != 0xFFFFFFu ? 1 : 0;
    return activeDrawOpTable[entry](&a);
}

int DXGLcopyRect(int srcId, const SurfRect* srcRect, int dstId, const SurfRect* dstRect, uint32_t key)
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
    SurfRect d = {dstRect->x1, dstRect->y1,
        int32_t(std::clamp<int64_t>(int64_t(dstRect->x1) + s.x2 - s.x1, INT32_MIN, INT32_MAX)),
        int32_t(std::clamp<int64_t>(int64_t(dstRect->y1) + s.y2 - s.y1, INT32_MIN, INT32_MAX))};
    if (!DXGLclipRects(&d, &s, &sb) || !DXGLclipRects(&s, &d, &db))
        return 0;
    return copyThroughTable(srcId, srcRect, dstId, dstRect, key, &db, &sb);
}

int DXGLcopySurf(int srcId, const SurfRect* srcRect, int dstId, const SurfRect* dstRect, uint32_t key)
{
    if (!srcRect || !dstRect)
        return 0;
    return copyThroughTable(DXGLmapPage(srcId), srcRect, DXGLmapPage(dstId), dstRect, key, nullptr,
        nullptr);
}

int DXGLfreeCellTable(int id)
{
    SurfRec* r = DXGLgetSurf(id);
    if (!r)
        return 0;
    if (r->cellTableFlags & SURF_CELLS_OWNED)
        std::free(r->cellTable);
    r->cellTableFlags &= ~SURF_CELLS_OWNED;
    r->cellTable = nullptr;
    r->cellCount = 0;
    return 1;
}

int DXGLsetCellTable(int id, SurfCellRec* table, int copy)
{
    SurfRec* r = DXGLgetSurf(id);
    if (!r || !table)
        return 0;
    int count = 0;
    while (count < 65536 && table[count].width != 0 && table[count].height != 0)
        count++;
    if (!copy) {
        DXGLfreeCellTable(id);
        r->cellTable = table;
        r->cellCount = count;
        return 1;
    }
    // Room for the entries and the terminating one.
    SurfCellRec* own = static_cast<SurfCellRec*>(std::calloc(size_t(count) + 1, sizeof(SurfCellRec)));
    if (!own)
        return 0;
    std::memcpy(own, table, size_t(count) * sizeof(SurfCellRec));
    DXGLfreeCellTable(id);
    r->cellTable = own;
    r->cellCount = count;
    r->cellTableFlags |= SURF_CELLS_OWNED;
    return 1;
}

int DXGLselectCell(int cell, int entry, int surface)
{
    CellRec* c = CELLget(cell);
    if (!c)
        return 0;
    SurfRec* r = DXGLgetSurf(surface == -1 ? c->srcSurf : surface);
    // The entry number comes from scripts: outside the table nothing changes.
    if (!r || !r->cellTable || entry < 0 || entry >= std::max(r->cellCount, 1))
        return 0;
    const SurfCellRec& e = r->cellTable[entry];
    if (c->srcX == e.x && c->srcY == e.y && c->srcW == e.width && c->srcH == e.height &&
        c->originX == e.originX && c->originY == e.originY)
        return 1;
    c->srcX = e.x;
    c->srcY = e.y;
    c->srcW = e.width;
    c->srcH = e.height;
    c->originX = e.originX;
    c->originY = e.originY;
    if (c->shown)
        c->changed = 1;
    return 1;
}
