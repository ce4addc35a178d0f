// Picture cache: copies of recently loaded pictures within a byte budget.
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
// Frees every copy. Returns 1.
int DXGLclearCache();
