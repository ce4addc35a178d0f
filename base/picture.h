// Picture loading into numbered surfaces: synchronous and queued loads, the
// two compositing loaders, the loader thread with its load permits, and the
// SurfSaveList that tells a saved page how its surfaces were filled.
#pragma once
#include <atomic>
#include <cstdint>
#include "base/surface.h"

enum : int {
    PENDING_NAME_SIZE = 260,
    SAVELIST_ENTRIES = 80,
    SAVELIST_LAYERS = 4,
    PIC_LOAD_TRIES = 4,
};

// One queued request per surface number; flags bit 0x10000 = pending.
// The name is written before the flags and read after them.
struct PendingLoadRec {
    char name[PENDING_NAME_SIZE];
    std::atomic<uint32_t> flags;
    int32_t step;
};
extern PendingLoadRec PendingLoadTable[SURF_COUNT];
// Requests queued and not yet taken, and loads the thread may still start.
extern std::atomic<int32_t> loaderPendingCount;
extern std::atomic<int32_t> loaderPermits;

// How one layer of a listed surface was made (six words, see the loaders).
struct SurfLayerRec {
    uint32_t word[6];
};
struct SurfSaveListRec {
    int32_t ids[SAVELIST_ENTRIES];  // surface number + 1, 0 = free
    int32_t layerCount[SAVELIST_ENTRIES];
    uint32_t registryIds[SAVELIST_ENTRIES][SAVELIST_LAYERS];
    SurfLayerRec layers[SAVELIST_ENTRIES][SAVELIST_LAYERS];
};
extern SurfSaveListRec SurfSaveList;

// The file registry's id of a resolved picture path, 0 when none; set by
// the game side that keeps the registry (null: no ids).
extern uint32_t (*DXGLregistryLookup)(const char* path);

// The list entry of surface id (the first whose id is id + 1), or -1.
int DXGLsaveListIndex(int id);
// Keeps the list current for a surface made (base layer appended) or freed
// (layers dropped); nothing while surfSaveSuppress is set.
void DXGLsaveListMade(int id, int width, int height, uint32_t flags);
void DXGLsaveListFreed(int id);
// Appends a layer of six words to surface id's entry when it is listed with
// fewer than four layers and the list is not suppressed; 1 when appended.
int DXGLsaveListAddLayer(int id, uint32_t registryId, const uint32_t words[6]);

// Loads a picture (resolved with key "Graph") into surface id; flags 0x10000
// queues it for the loader thread. 1 or 0 (queued: 1).
int DXGLloadSurf(int id, const char* name, int flags, int step);
// Lays a picture over surface id at (x, y) by the over rule; a surface that
// is not valid, or listed with no layers, is loaded plainly instead.
int DXGLaddPic(int id, int x, int y, const char* name, int flags, int ignored, int step);
// Lays a colour picture and an alpha picture (blue byte = alpha) over a
// colour target and an alpha target at (x, y).
int DXGLaddPicPair(int colourId, int alphaId, int x, int y, const char* colourName,
    const char* alphaName, int flags, int step);

// Pauses the loader for the life of the guard, for work on surfaces it may
// be filling; resumes it only when this guard paused it, so work inside a
// longer pause (a display switch) keeps the loader paused.
struct DXGLloaderPauseGuard {
    bool mine;
    DXGLloaderPauseGuard();
    ~DXGLloaderPauseGuard();
    DXGLloaderPauseGuard(const DXGLloaderPauseGuard&) = delete;
    DXGLloaderPauseGuard& operator=(const DXGLloaderPauseGuard&) = delete;
};

// 1 while a queued request for surface id waits or is being loaded: the
// surface in the slot is then not yet the requested picture.
int DXGLloadPending(int id);

// The loader thread's procedure; it starts with the first queued request.
void DXGLloaderThread();
// Ends the loader thread and waits for it, its load under way done (the
// system stop, before anything the loader uses is freed; tests). Requests
// not yet taken stay queued.
void DXGLstopLoader();
// Frees the surface records that the loader thread replaced. Main thread,
// outside any draw; the picture commands call it, and so may the frame step.
void DXGLreapLoaded();
