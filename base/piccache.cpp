/*
 * Keeps copies of surface records in a fixed table and hands their pixels back, so that a picture
 * already loaded need not be loaded again. Storing drops the entries of highest age until both a
 * free entry and enough bytes are there, then ages the rest. Loading copies an entry into a
 * surface and makes it the youngest. The table and its byte count change together under one lock,
 * which is recursive because the functions here call one another while holding it.
 */
#include "base/piccache.h"
#include "plat/testbackend.h"
#include <strings.h>
#include <sys/sysinfo.h>
#include <cstdio>
#include <cstring>
#include <mutex>
#include "base/surface.h"

PicCacheRec PicCache[PICCACHE_ENTRIES];
// Starts zeroed, so the budget is 0 and nothing is stored until DXGLsetCacheBudget has run.
PicCacheStateRec PicCacheState;

namespace {
// The loader thread stores what it loads while the main thread may look up.
std::recursive_mutex cacheLock;
using Guard = std::lock_guard<std::recursive_mutex>;

// "MemAvailable" of /proc/meminfo in bytes, 0 when it cannot be read.
uint64_t memAvailable()
{
    FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f)
        return 0;
    char line[256];
    uint64_t kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long v;
        if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
            kb = v;
            break;
        }
    }
    std::fclose(f);
    // Stays 0 when no line matched, which sends the caller to sysinfo.
    return kb * 1024;
}

bool validIndex(int i) { return i >= 0 && i < PICCACHE_ENTRIES; }
}  // namespace

void DXGLgetMemoryStatus(uint64_t* availPhysical, uint64_t* availVirtual)
{
    if (PlatTestBackend* t = PLATtestBackend(); t && t->memoryStatus) {
        t->memoryStatus(availPhysical, availVirtual);
        return;
    }
    uint64_t phys = memAvailable();
    if (!phys) {
        struct sysinfo si;
        if (sysinfo(&si) == 0)
            phys = uint64_t(si.freeram) * (si.mem_unit ? si.mem_unit : 1);
    }
    *availPhysical = phys;
    // The address space free to a 32-bit process: the budget figures assume one.
    *availVirtual = 0x7FFF0000ull;
}

int DXGLclearCache()
{
    Guard g(cacheLock);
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
    Guard g(cacheLock);
    DXGLclearCache();
    int32_t* p = PicCacheState.prm;
    p[0] = a; p[1] = b; p[2] = c; p[3] = d; p[4] = e;
    uint64_t physical = 0, virt = 0;
    DXGLgetMemoryStatus(&physical, &virt);
    // Unsigned 64-bit products of the sign-extended parameters.
    uint64_t x = uint64_t(int64_t(b)) * virt / 100;
    uint64_t y = uint64_t(int64_t(a)) * physical / 100;
    // The larger share counts, c raises it and e caps it last, so e wins over c. With a = 10, b =
    // 5, c = 8000000, e = 64000000 and 1000000000 bytes physical, y is 100000000, x is 107370905
    // and the budget becomes 64000000.
    uint64_t m = x > y ? x : y;
    uint64_t cc = uint64_t(int64_t(c));
    if (cc > m)
        m = cc;
    uint64_t ee = uint64_t(int64_t(e));
    PicCacheState.budget = int32_t(uint32_t(m > ee ? ee : m));
    return 1;
}

// The lock is released on return, so the index is a position and not a hold on the entry: a later
// store may put another picture there.
int DXGLfindCached(const char* path)
{
    if (!path)
        return -1;
    Guard g(cacheLock);
    for (int i = 0; i < PICCACHE_ENTRIES; i++) {
        const SurfRec* r = PicCache[i].copy;
        // The length test turns down a path that agrees with a name over the whole field but runs
        // on past it.
        if (r && strncasecmp(r->name, path, sizeof r->name) == 0 && std::strlen(path) < sizeof r->name)
            return i;
    }
    return -1;
}

int DXGLageCache(int index, int step)
{
    Guard g(cacheLock);
    for (int i = 0; i < PICCACHE_ENTRIES; i++) {
        PicCacheRec& e = PicCache[i];
        if (!e.copy)
            continue;
        if (i == index) {
            e.age = 0;
            e.step = step;
            continue;
        }
        // Summed in 64 bits; an age that would leave the range stays as it was. A larger step
        // makes an entry go sooner, and step 0 keeps its age.
        int64_t next = int64_t(e.age) + e.step;
        if (next >= 0 && next <= INT32_MAX)
            e.age = int32_t(next);
    }
    return 1;
}

int DXGLdropCached(int index)
{
    Guard g(cacheLock);
    if (!validIndex(index) || !PicCache[index].copy)
        return 0;
    PicCacheRec& e = PicCache[index];
    PicCacheState.bytesInUse -= e.copy->byteSize;
    DXGLfreeSurfRec(e.copy);
    e.copy = nullptr;
    e.age = 0;
    return 1;
}

int DXGLcacheSurfRec(const SurfRec* src, int step)
{
    Guard g(cacheLock);
    if (PicCacheState.budget < 1 || !src || !src->pixels || step < 0)
        return -1;
    const int64_t size = src->byteSize;
    const int64_t budget = PicCacheState.budget;
    int room = -1;
    // Each pass drops one entry, so the loop ends at the latest with an empty table. Of equal ages
    // the lower index goes first. The sum must stay below the budget: with 60 of 100 bytes in use,
    // 39 more fit but 40 cause a drop.
    for (;;) {
        int oldest = -1;
        room = -1;
        for (int i = 0; i < PICCACHE_ENTRIES; i++) {
            const PicCacheRec& e = PicCache[i];
            if (!e.copy) {
                if (room < 0)
                    room = i;
            } else if (oldest < 0 || e.age > PicCache[oldest].age) {
                oldest = i;
            }
        }
        if (room >= 0 && PicCacheState.bytesInUse + size < budget)
            break;
        if (oldest < 0)
            break;
        DXGLdropCached(oldest);
    }
    if (room < 0 || PicCacheState.bytesInUse + size >= budget)
        return -1;
    SurfRec* copy = DXGLcreateSurfRec(src->width, src->height, src->flags);
    if (!copy)
        return -1;
    std::memcpy(copy->name, src->name, sizeof copy->name);
    copy->name[sizeof copy->name - 1] = 0;
    const size_t n = size_t(copy->byteSize < src->byteSize ? copy->byteSize : src->byteSize);
    std::memcpy(copy->pixels, src->pixels, n);
    PicCache[room].copy = copy;
    // Counts the copy's own size, the same figure DXGLdropCached takes off again.
    PicCacheState.bytesInUse += copy->byteSize;
    // Must follow the assignment to the entry, as entries without a copy are skipped there.
    DXGLageCache(room, step);
    return room;
}

int DXGLcacheSurf(int id, int step)
{
    return DXGLcacheSurfRec(DXGLgetSurf(id), step);
}

int DXGLloadCachedRec(SurfRec* dst, int index, int step)
{
    Guard g(cacheLock);
    if (!dst || !dst->pixels || !validIndex(index) || !PicCache[index].copy)
        return 0;
    const SurfRec* src = PicCache[index].copy;
    std::memcpy(dst->name, src->name, sizeof dst->name);
    // The smaller size bounds the copy; a larger destination keeps its remaining bytes.
    const int32_t n = dst->byteSize < src->byteSize ? dst->byteSize : src->byteSize;
    DXGLwroteSurfRec(dst);
    if (n > 0)
        std::memcpy(dst->pixels, src->pixels, size_t(n));
    DXGLageCache(index, step);
    return 1;
}

int DXGLloadCached(int id, int index, int step)
{
    return DXGLloadCachedRec(DXGLgetSurf(id), index, step);
}

int DXGLcachedInfo(int index, int* width, int* height, uint32_t* flags)
{
    Guard g(cacheLock);
    if (!validIndex(index) || !PicCache[index].copy)
        return 0;
    const SurfRec* r = PicCache[index].copy;
    if (width) *width = r->width;
    if (height) *height = r->height;
    if (flags) *flags = r->flags;
    return 1;
}
