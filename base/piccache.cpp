#include "base/piccache.h"
#include <unistd.h>
#include "base/surface.h"

PicCacheRec PicCache[PICCACHE_ENTRIES];
PicCacheStateRec PicCacheState;

int DXGLclearCache()
{
    for (PicCacheRec& e : PicCache) {
        DXGLfreeSurfRec(e.copy);
        e.copy = nullptr;
        e.age = 0;
    }
    PicCacheState.bytesInUse = 0;
    return 1;
}

int DXGLsetCacheBudget(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)
{
    DXGLclearCache();
    int32_t* p = PicCacheState.prm;
    p[0] = a; p[1] = b; p[2] = c; p[3] = d; p[4] = e;
    long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    uint64_t physical = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
    // The address space free to a 32-bit process of the original kind.
    uint64_t virt = 0x7FFF0000ull;
    uint64_t x = uint64_t(int64_t(b)) * virt / 100;
    uint64_t y = uint64_t(int64_t(a)) * physical / 100;
    uint64_t m = x > y ? x : y;
    uint64_t cc = uint64_t(int64_t(c));
    if (cc > m)
        m = cc;
    uint64_t ee = uint64_t(int64_t(e));
    PicCacheState.budget = int32_t(uint32_t(m > ee ? ee : m));
    return 1;
}
