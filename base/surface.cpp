/*
 * Keeps surfaces in a table by id, as records with 32-bit pixels in plain memory. A record is
 * built outside the table and swapped into its slot, and whatever the swap brings out is freed,
 * which lets a loader install records at the same time. Pixels are reached through the lock calls
 * or DXGLfillRect, and those that may write raise the record's writes count. A record owns its
 * pixel blocks, but its cell table only when SURF_CELLS_OWNED is set.
 */
#include "base/surface.h"
#include "base/picture.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>

SurfRec* SurfTable[SURF_COUNT];
int surfSaveSuppress = 0;
int surfPageIndex = 0;

// With surfPageIndex 0 both page ids stay as they are; with 1 the first moves up by one and the
// second down by one. The two NAME ids give a fixed page whatever the index.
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
    // Zeroed, so that DXGLfreeSurfRec can take a record at any stage of filling. It ends in free,
    // so records must not come from new.
    return static_cast<SurfRec*>(std::calloc(1, sizeof(SurfRec)));
}

int DXGLallocSurf(int id)
{
    if (id < 0 || id >= SURF_COUNT)
        return 0;
    DXGLfreeSurf(id);
    SurfRec* r = DXGLallocSurfRec();
    // A record the loader put in meanwhile gives way to this one.
    DXGLfreeSurfRec(DXGLswapSurf(id, r));
    return r ? 1 : 0;
}

SurfRec* DXGLcreateSurfRec(int width, int height, uint32_t flags)
{
    // Sizes come from scripts and picture headers: refuse what no picture can be.
    if (width <= 0 || height <= 0 || width > SURF_MAX_SIDE || height > SURF_MAX_SIDE)
        return nullptr;
    // Worked out in 64 bits and checked before it is narrowed: 800 by 600 gives a pitch of 3200
    // and 1920000 bytes.
    int64_t pitch = int64_t(width) * 4;
    int64_t bytes = pitch * height;
    if (bytes > SURF_MAX_BYTES)
        return nullptr;
    // The request bit is dropped without a kind in its place. Unless HEAP or DIB was given too,
    // DXGLlockSurfRec then returns null on unlock.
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
    // The old surface goes first, so a creation that fails leaves the slot empty.
    DXGLfreeSurf(id);
    SurfRec* r = DXGLcreateSurfRec(width, height, uint32_t(flags));
    if (!r)
        return 0;
    DXGLfreeSurfRec(DXGLswapSurf(id, r));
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
    std::free(rec->runMap);
    std::free(rec->weighed);
    std::free(rec);
    return 1;
}

int DXGLfreeSurf(int id)
{
    if (id < 0 || id >= SURF_COUNT)
        return 0;
    // Taken out in one step: a record the loader installs meanwhile is
    // either freed here or left in the slot, and the one it replaced is
    // either freed here or on its retired list, never both.
    SurfRec* r = DXGLswapSurf(id, nullptr);
    if (!r)
        return 0;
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
    // Clearing the whole field supplies the terminator, as the copy stops one byte short.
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
        rec->writes++;
        return rec->pixels;
    }
    rec->locked = 0;
    return (rec->flags & (SURF_KIND_HEAP | SURF_KIND_DIB)) ? rec->pixels : nullptr;
}

uint8_t* DXGLlockSurf(int id, int lock)
{
    return DXGLlockSurfRec(DXGLgetSurf(id), lock);
}

const uint8_t* DXGLlockSurfRecRead(SurfRec* rec)
{
    if (!rec)
        return nullptr;
    // Marks the record as locked but leaves writes alone, as nothing is to change.
    rec->locked = 1;
    return rec->pixels;
}

const uint8_t* DXGLlockSurfRead(int id)
{
    return DXGLlockSurfRecRead(DXGLgetSurf(id));
}

int DXGLfillRect(int id, const SurfRect* rect, uint32_t colour)
{
    // The page id is mapped here, whereas the lock calls take the id as it stands.
    id = DXGLmapPage(id);
    SurfRec* r = DXGLgetSurf(id);
    if (!r || !r->pixels)
        return 0;
    // Another pixel size counts as done, with nothing drawn.
    if (r->bytesPerPixel != 4)
        return 1;
    SurfRect f = rect ? *rect : SurfRect{0, 0, r->width, r->height};
    // The right and bottom edges are exclusive. On a surface 100 wide, x from -10 to 20 becomes 0
    // to 20, and 20 pixels are filled per row.
    f.x1 = std::max(f.x1, 0);
    f.y1 = std::max(f.y1, 0);
    f.x2 = std::min(f.x2, r->width);
    f.y2 = std::min(f.y2, r->height);
    if (f.x2 <= f.x1 || f.y2 <= f.y1)
        return 1;
    // Raised after the empty test, so a fill that lies wholly outside does not count as a write.
    r->writes++;
    for (int y = f.y1; y < f.y2; y++) {
        uint32_t* p = reinterpret_cast<uint32_t*>(r->pixels + int64_t(y) * r->pitch) + f.x1;
        std::fill(p, p + (f.x2 - f.x1), colour);
    }
    return 1;
}

// Cuts b to the clip and moves the same edges of a by the same amount, so the two stay matched at
// equal scale. With clip x1 0, b x1 -10 and a x1 5, b starts at 0 and a at 15. Both may have been
// altered even when the result is 0.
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
    // The table ends at the first entry without width or height, or at 65536 entries.
    while (count < 65536 && table[count].width != 0 && table[count].height != 0)
        count++;
    // Without a copy the table stays the caller's and must outlive its use by this surface.
    if (!copy) {
        DXGLfreeCellTable(id);
        r->cellTable = table;
        r->cellCount = count;
        return 1;
    }
    // Room for the entries and the terminating one.
    SurfCellRec* own = static_cast<SurfCellRec*>(std::calloc(size_t(count) + 1, sizeof(SurfCellRec)));
    // The old table is still in place here, so a failed allocation changes nothing.
    if (!own)
        return 0;
    std::memcpy(own, table, size_t(count) * sizeof(SurfCellRec));
    DXGLfreeCellTable(id);
    r->cellTable = own;
    r->cellCount = count;
    // Set after DXGLfreeCellTable, which clears this flag.
    r->cellTableFlags |= SURF_CELLS_OWNED;
    return 1;
}

