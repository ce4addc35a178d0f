// Numbered surfaces: the surface table, creation and release, locks, fills,
// clipping, copies, names and sprite-sheet cell tables.
#pragma once
#include <atomic>
#include <cstdint>
#include "base/display.h"

enum : int {
    SURF_COUNT = 1008,
    SURF_SCRIPT_LAST = 999,  // scripts own 0..999 and 1006..1007 (and address the page 1001)
    SURF_WORK = 997,
    SURF_CURSOR = 998,
    SURF_CURSOR_BG = 999,
    SURF_PRIMARY = 1000,
    SURF_PAGE0 = 1001,
    SURF_PAGE1 = 1002,
    SURF_BRIDGE = 1003,
    SURF_PAGE_NAME0 = 1004,
    SURF_PAGE_NAME1 = 1005,
    SURF_SPARE0 = 1006,  // 1006 and 1007: no use of the display's, the scripts' own
    SURF_SPARE1 = 1007,
};

// A number the scripts may make, load, erase and replace: not one of the
// display's own surfaces 1000..1005.
inline bool DXGLisScriptSurf(int64_t id)
{
    return (id >= 0 && id <= SURF_SCRIPT_LAST) || id == SURF_SPARE0 || id == SURF_SPARE1;
}

// Kind and load bits of SurfRec::flags. Every kind lives in heap memory here;
// the kind bits are kept because scripts read them.
enum : uint32_t {
    SURF_KIND_HEAP = 0x80000000u,
    SURF_KIND_WANT_DDRAW = 0x40000000u,  // request only, never stored
    SURF_KIND_DIB = 0x20000000u,
    SURF_LOAD_ASYNC = 0x10000u,
    SURF_LOAD_DONE = 0x20000u,
    SURF_LOAD_FAILED = 0x40000u,
    SURF_CELLS_OWNED = 0x80000000u,  // SurfRec::cellTableFlags
};

// Largest surface accepted from scripts and picture headers, by side and by bytes.
enum : int { SURF_MAX_SIDE = 16384 };
constexpr int64_t SURF_MAX_BYTES = int64_t(256) << 20;

// One frame of a sprite sheet.
struct SurfCellRec {
    int32_t x, y, width, height, originX, originY;
};

struct SurfRec {
    uint32_t flags;
    uint32_t modeWord;  // free word of the scripts
    char name[32];
    int32_t width, height;
    int32_t bitsPerPixel, bytesPerPixel;
    int32_t pitch;
    int32_t byteSize;
    uint32_t cellTableFlags;
    int32_t cellCount;  // entries before the terminating one
    SurfCellRec* cellTable;
    uint8_t* pixels;
    uint8_t* backup;  // pixels held across a display switch
    int32_t locked;
    // Counts what wrote the pixels: whatever is kept of them (the draw
    // module's run map and weighed copy, the last presented page) stands
    // while this does. Every writer bumps it (a lock for writing does).
    uint64_t writes;
    void* runMap;  // the draw module's map of the pixels' alpha runs, freed with the record
    void* weighed;  // the draw module's weighed copy of the pixels, freed with the record
};

extern SurfRec* SurfTable[SURF_COUNT];
// Set by the window switches around a display re-creation.
extern int surfSaveSuppress;
// The page index of the frame step (always 0).
extern int surfPageIndex;

// The record of slot id (not page-mapped), or null. The loader thread
// publishes the records it makes into the table, so slots are read with
// acquire and changed by exchange.
inline SurfRec* DXGLgetSurf(int id)
{
    return (id >= 0 && id < SURF_COUNT) ? std::atomic_ref<SurfRec*>(SurfTable[id]).load(std::memory_order_acquire)
                                        : nullptr;
}
// Puts rec into slot id (0 to SURF_COUNT - 1) and returns what the slot held.
inline SurfRec* DXGLswapSurf(int id, SurfRec* rec)
{
    return std::atomic_ref<SurfRec*>(SurfTable[id]).exchange(rec, std::memory_order_acq_rel);
}
// Page mapping: 1001 the drawn page, 1002 the other, 1004/1005 the pages themselves.
int DXGLmapPage(int id);

SurfRec* DXGLallocSurfRec();
int DXGLallocSurf(int id);
SurfRec* DXGLcreateSurfRec(int width, int height, uint32_t flags);
int DXGLcreateSurf(int id, int width, int height, int flags);
int DXGLfreeSurfRec(SurfRec* rec);
int DXGLfreeSurf(int id);
int DXGLisSurfValid(int id);
int DXGLsetSurfName(int id, const char* text);

// A lock (lock 1) is a lock for writing; DXGLlockSurfRead locks for reading.
uint8_t* DXGLlockSurfRec(SurfRec* rec, int lock);
uint8_t* DXGLlockSurf(int id, int lock);
const uint8_t* DXGLlockSurfRecRead(SurfRec* rec);
const uint8_t* DXGLlockSurfRead(int id);
// What writes pixels without a lock says so.
inline void DXGLwroteSurfRec(SurfRec* rec)
{
    if (rec)
        rec->writes++;
}

int DXGLfillRect(int id, const SurfRect* rect, uint32_t colour);
// Clips b against clip (null: the extent of page 1001), moving the same edges
// of a by the same amounts; 1 when b is not empty afterwards.
int DXGLclipRects(SurfRect* a, SurfRect* b, const SurfRect* clip);

int DXGLsetCellTable(int id, SurfCellRec* table, int copy);
int DXGLfreeCellTable(int id);

