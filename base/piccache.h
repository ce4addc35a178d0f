// Picture cache: copies of recently loaded pictures within a byte budget,
// keyed by the picture's name (its resolved path), oldest evicted first.
// Both the main thread and the picture loader thread use it; every entry
// point takes the cache's own lock.
#pragma once
#include <cstdint>

struct SurfRec;

enum : int { PICCACHE_ENTRIES = 256 };

struct PicCacheRec {
    SurfRec* copy;  // null = free entry
    int32_t age;
    int32_t step;
};

struct PicCacheStateRec {
    int32_t bytesInUse;
    int32_t budget;  // below 1: no caching
    int32_t prm[5];  // percent of free physical, percent of free virtual, minimum, kept, maximum
};

extern PicCacheRec PicCache[PICCACHE_ENTRIES];
extern PicCacheStateRec PicCacheState;

// Empties the cache, stores the parameters and computes the budget. Returns 1.
int DXGLsetCacheBudget(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
// Frees every copy; ages become 0, steps stay. Returns 1.
int DXGLclearCache();
// Index of the first entry whose name equals path (any case), or -1.
int DXGLfindCached(const char* path);
// The entry gets age 0 and the step; every other used entry ages by its own step.
int DXGLageCache(int index, int step);
// Frees one entry; 0 when it is free.
int DXGLdropCached(int index);
// Stores a copy of surface id; the entry index, or -1 when nothing was stored.
int DXGLcacheSurf(int id, int step);
// Copies entry index into surface id (made with the entry's size); 1 or 0.
int DXGLloadCached(int id, int index, int step);
// The same two on a record that is not in the surface table.
int DXGLcacheSurfRec(const SurfRec* rec, int step);
int DXGLloadCachedRec(SurfRec* rec, int index, int step);
// Width, height and flags of a used entry; 0 for a free one.
int DXGLcachedInfo(int index, int* width, int* height, uint32_t* flags);

// Memory free now, in bytes: available physical memory and the address
// space a 32-bit process could still take (the budget's figures assume one).
void DXGLgetMemoryStatus(uint64_t* availPhysical, uint64_t* availVirtual);
