#include "base/picture.h"
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>
#include "base/file.h"
#include "base/loader.h"
#include "base/piccache.h"
#include "base/picdecode.h"
#include "base/resolve.h"
#include "plat/debug.h"

PendingLoadRec PendingLoadTable[SURF_COUNT];
std::atomic<int32_t> loaderPendingCount{0};
std::atomic<int32_t> loaderPermits{0};
SurfSaveListRec SurfSaveList;
uint32_t (*DXGLregistryLookup)(const char* path) = nullptr;

namespace {
// Both threads record layers; the page code reads the list on the main thread.
std::recursive_mutex saveListLock;
// Requests are written by the main thread and taken by the loader.
std::mutex requestLock;
// Records the loader replaced, freed later on the main thread: a draw may
// still hold the old record when the loader puts the new one in.
std::mutex retiredLock;
std::vector<SurfRec*> retired;
std::mutex threadLock;
std::thread loaderThread;
// The surface whose request the loader has taken, -1 when none.
std::atomic<int32_t> loaderCurrent{-1};
bool exitHookSet = false;

constexpr uint32_t ASYNC = SURF_LOAD_ASYNC;

// A record's name: the text's first 31 bytes, zero-padded.
void nameRec(SurfRec* rec, const char* text)
{
    std::memset(rec->name, 0, sizeof rec->name);
    std::memcpy(rec->name, text, strnlen(text, sizeof rec->name - 1));
}

uint32_t registryId(const char* path)
{
    return (DXGLregistryLookup && path) ? DXGLregistryLookup(path) : 0;
}

// A picture read from a file never gets a DirectDraw surface.
uint32_t fileKind(uint32_t flags)
{
    if (flags & SURF_KIND_WANT_DDRAW)
        return flags & ~SURF_KIND_WANT_DDRAW;
    if (!(flags & (SURF_KIND_HEAP | SURF_KIND_DIB)))
        return flags | SURF_KIND_DIB;
    return flags;
}

void setLayer(int idx, int layer, uint32_t regId, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w4, uint32_t w5)
{
    SurfLayerRec& l = SurfSaveList.layers[idx][layer];
    l.word[0] = w0;
    l.word[1] = w1;
    l.word[2] = w2;
    l.word[3] = 0xFFFFFF;
    l.word[4] = w4;
    l.word[5] = w5;
    SurfSaveList.registryIds[idx][layer] = regId;
}

void clearLayer(int idx, int layer)
{
    setLayer(idx, layer, 0, 0, 0, 0, 0, 0);
}

// The base layer of a loaded picture: with a registry id it becomes layer 0,
// without one layer 0 is cleared and the count stays 0.
void recordBaseLayer(int id, const char* path, int width, int height, uint32_t flags)
{
    std::lock_guard<std::recursive_mutex> g(saveListLock);
    int idx = DXGLsaveListIndex(id);
    if (idx < 0 || surfSaveSuppress)
        return;
    SurfSaveList.layerCount[idx] = 0;
    uint32_t reg = registryId(path);
    if (reg) {
        setLayer(idx, 0, reg, uint32_t(width) & 0xFFFF, uint32_t(height) & 0xFFFF, flags, 0, 0);
        SurfSaveList.layerCount[idx] = 1;
    } else {
        clearLayer(idx, 0);
    }
}

void dropLayers(int id)
{
    std::lock_guard<std::recursive_mutex> g(saveListLock);
    int idx = DXGLsaveListIndex(id);
    if (idx >= 0 && !surfSaveSuppress)
        SurfSaveList.layerCount[idx] = 0;
}

// Puts rec into slot id. The main thread frees the old record at once; the
// loader hands it to the main thread.
void install(int id, SurfRec* rec, bool loaderSide)
{
    SurfRec* old = DXGLswapSurf(id, rec);
    if (!old)
        return;
    if (loaderSide) {
        std::lock_guard<std::mutex> g(retiredLock);
        retired.push_back(old);
    } else {
        DXGLfreeSurfRec(old);
    }
}

// Resolves a picture name under "Graph"; a name found nowhere is told to
// the author once.
int resolvePicture(char* path, uint32_t size, const char* name)
{
    uint32_t info = 0;
    if (FILEresolvePath(path, size, &info, name, "Graph", RESOLVE_REQ_DEFAULT))
        return 1;
    FILEnoteMissing("picture", name, "Graph");
    return 0;
}

// Resolves and reads the picture, up to PIC_LOAD_TRIES times. path gets the
// resolved name. The image is released with FILEfree.
uint8_t* readPicture(const char* name, char* path, uint32_t* size, int showError)
{
    for (int t = 0; t < PIC_LOAD_TRIES; t++) {
        path[0] = 0;
        if (!resolvePicture(path, FILE_PATH_A, name))
            continue;
        void* block = FILEreadAllocCapped("picture", DXGL_PIC_MAX_FILE, path, 1, 1, showError, size);
        if (block)
            return static_cast<uint8_t*>(block);
        if (FileError == FILE_ERR_CAPACITY)
            break;  // told; another try would be refused the same way
    }
    PLATdebugPrint(-1, 0x1000, "DXGLloadSurf:Surface Load Error:[%s]\n", name);
    return nullptr;
}

enum BuildResult { BuildFailed, BuildDecodeFailed, BuildDone };

// Reads and decodes a picture into a new record that is in no slot. A
// picture that cannot be read or is not a picture fails like a missing file
// (*out stays null); one that fails while decoding leaves *out as made.
BuildResult buildFromFile(const char* name, uint32_t flags, char* path, int showError, SurfRec** out)
{
    *out = nullptr;
    uint32_t size = 0;
    uint8_t* image = readPicture(name, path, &size, showError);
    if (!image)
        return BuildFailed;
    int w = 0, h = 0;
    if (!DXGLpicProbe(image, size, &w, &h)) {
        PLATdebugPrint(-1, 0x1000, "DXGLloadSurf:Surface Load Error:[%s]\n", name);
        FILEfree(image);
        return BuildFailed;
    }
    SurfRec* rec = DXGLcreateSurfRec(w, h, fileKind(flags));
    if (!rec) {
        FILEfree(image);
        return BuildFailed;
    }
    *out = rec;
    // A BMP of a depth that is not read loads as a blank picture of its size.
    int bits = 0;
    if (DXGLbmpProbe(image, size, &bits, nullptr, nullptr) && !DXGLbmpReadsDepth(bits) &&
        FILEnoteFirst("picture depth", name))
        PLATauthorNote("picture \"%s\" is a BMP with bit count %d, which is not read (8, 16, 24 and 32 are): "
            "it loads blank at %dx%d", name, bits, w, h);
    int ok = DXGLpicDecode(DXGLlockSurfRec(rec, 1), w, h, rec->pitch, image, size);
    DXGLlockSurfRec(rec, 0);
    FILEfree(image);
    return ok ? BuildDone : BuildDecodeFailed;
}

// A picture as a record of its own, from the cache or the file; named after
// its resolved path and offered to the cache like any main-thread load.
SurfRec* loadScratch(const char* name, uint32_t flags, int step)
{
    char path[FILE_PATH_A];
    if (!resolvePicture(path, sizeof path, name))
        return nullptr;
    int hit = DXGLfindCached(path);
    int w = 0, h = 0;
    if (hit >= 0 && DXGLcachedInfo(hit, &w, &h, nullptr)) {
        SurfRec* rec = DXGLcreateSurfRec(w, h, flags);
        if (rec && DXGLloadCachedRec(rec, hit, step))
            return rec;
        DXGLfreeSurfRec(rec);
        return nullptr;
    }
    SurfRec* rec = nullptr;
    if (buildFromFile(name, flags, path, 1, &rec) != BuildDone) {
        DXGLfreeSurfRec(rec);
        return nullptr;
    }
    nameRec(rec, path);
    DXGLcacheSurfRec(rec, step);
    return rec;
}

using LoaderPause = DXGLloaderPauseGuard;

void startLoaderThread()
{
    std::lock_guard<std::mutex> g(threadLock);
    if (loaderThread.joinable())
        return;
    DXGLloaderSetStop(0);
    DXGLsetLoaderThread(1);
    loaderThread = std::thread(DXGLloaderThread);
    if (!exitHookSet) {
        exitHookSet = true;
        std::atexit(DXGLstopLoader);
    }
}

void queueRequest(int id, const char* name, uint32_t flags, int step)
{
    {
        // The count changes with the requests, under their lock: the loader's
        // reset after an empty look cannot undo a request made meanwhile.
        std::lock_guard<std::mutex> g(requestLock);
        PendingLoadRec& r = PendingLoadTable[id];
        // A surface queued again before the loader took it is still one request.
        const bool waiting = (r.flags.load(std::memory_order_relaxed) & ASYNC) != 0;
        std::memset(r.name, 0, sizeof r.name);
        std::strncpy(r.name, name, sizeof r.name - 1);
        r.step = step;
        r.flags.store(flags | ASYNC, std::memory_order_release);
        if (!waiting)
            loaderPendingCount.fetch_add(1);
    }
    startLoaderThread();
    DXGLwakeLoader();
}

// The loader thread's load of one request. It runs between the pause
// answers at the top of the loop, so it never pauses or resumes itself.
void loadQueued(int id, const char* name, uint32_t flags, int step)
{
    char path[FILE_PATH_A];
    SurfRec* rec = nullptr;
    // No box from this thread: the window's thread owns the dialogs.
    BuildResult r = buildFromFile(name, flags, path, 0, &rec);
    if (r == BuildFailed)
        return;
    if (r == BuildDone) {
        nameRec(rec, name);
        DXGLcacheSurfRec(rec, step);
        recordBaseLayer(id, path, rec->width, rec->height, rec->flags);
        rec->flags |= SURF_LOAD_DONE;
    } else {
        dropLayers(id);
        rec->flags |= SURF_LOAD_FAILED;
    }
    install(id, rec, true);
}

// Over rule of one pixel (B, G, R, A bytes) of src onto dst.
inline void over(uint8_t* t, const uint8_t* s)
{
    const uint32_t sa = s[3], da = t[3];
    const uint32_t a = 255 - ((255 - da) * (255 - sa)) / 255;
    t[3] = uint8_t(a);
    if (!a)
        return;
    const uint32_t wd = ((255 - sa) * da) / a, ws = (sa * 255) / a;
    for (int c = 0; c < 3; c++)
        t[c] = uint8_t((t[c] * wd + s[c] * ws) / 255);
}

inline uint8_t* pixelAt(const SurfRec* r, int64_t x, int64_t y)
{
    return r->pixels + y * r->pitch + x * r->bytesPerPixel;
}
}  // namespace

DXGLloaderPauseGuard::DXGLloaderPauseGuard() : mine(LoaderHandshake.load() != 2)
{
    DXGLpauseLoader(1);
}

DXGLloaderPauseGuard::~DXGLloaderPauseGuard()
{
    if (mine)
        DXGLpauseLoader(0);
}

int DXGLsaveListIndex(int id)
{
    std::lock_guard<std::recursive_mutex> g(saveListLock);
    for (int i = 0; i < SAVELIST_ENTRIES; i++)
        if (SurfSaveList.ids[i] != 0 && SurfSaveList.ids[i] == id + 1)
            return i;
    return -1;
}

int DXGLsaveListAddLayer(int id, uint32_t registryId, const uint32_t words[6])
{
    std::lock_guard<std::recursive_mutex> g(saveListLock);
    int idx = DXGLsaveListIndex(id);
    if (idx < 0 || surfSaveSuppress || !words)
        return 0;
    int n = SurfSaveList.layerCount[idx];
    if (n < 0 || n >= SAVELIST_LAYERS)
        return 0;
    for (int k = 0; k < 6; k++)
        SurfSaveList.layers[idx][n].word[k] = words[k];
    SurfSaveList.registryIds[idx][n] = registryId;
    SurfSaveList.layerCount[idx] = n + 1;
    return 1;
}

void DXGLsaveListMade(int id, int width, int height, uint32_t flags)
{
    std::lock_guard<std::recursive_mutex> g(saveListLock);
    int idx = DXGLsaveListIndex(id);
    if (idx < 0 || surfSaveSuppress)
        return;
    int n = SurfSaveList.layerCount[idx];
    if (n < 0 || n >= SAVELIST_LAYERS)
        return;
    setLayer(idx, n, 0, uint32_t(width) & 0xFFFF, uint32_t(height) & 0xFFFF, flags, 0, 0);
    SurfSaveList.layerCount[idx] = n + 1;
}

void DXGLsaveListFreed(int id)
{
    std::lock_guard<std::recursive_mutex> g(saveListLock);
    int idx = DXGLsaveListIndex(id);
    if (idx < 0 || surfSaveSuppress)
        return;
    SurfSaveList.layerCount[idx] = 0;
    clearLayer(idx, 0);
}

int DXGLloadPending(int id)
{
    if (id < 0 || id >= SURF_COUNT)
        return 0;
    std::lock_guard<std::mutex> g(requestLock);
    return ((PendingLoadTable[id].flags.load() & ASYNC) || loaderCurrent.load() == id) ? 1 : 0;
}

void DXGLreapLoaded()
{
    std::vector<SurfRec*> done;
    {
        std::lock_guard<std::mutex> g(retiredLock);
        done.swap(retired);
    }
    for (SurfRec* r : done)
        DXGLfreeSurfRec(r);
}

int DXGLloadSurf(int id, const char* name, int flags, int step)
{
    if (id < 0 || id >= SURF_COUNT || !name)
        return 0;
    DXGLreapLoaded();
    char path[FILE_PATH_A];
    if (!resolvePicture(path, sizeof path, name))
        return 0;
    const uint32_t f = uint32_t(flags);
    int hit = DXGLfindCached(path);
    if (hit < 0 && (f & ASYNC)) {
        queueRequest(id, name, f, step);
        return 1;
    }
    LoaderPause pause;
    int w = 0, h = 0;
    if (hit >= 0 && DXGLcachedInfo(hit, &w, &h, nullptr)) {
        // A queued load served at once is a finished one, or SChk would
        // wait for it for ever.
        const uint32_t made = (f & ASYNC) ? f | SURF_LOAD_DONE : f;
        dropLayers(id);
        SurfRec* same = DXGLgetSurf(id);
        if (same && same->pixels && !same->backup && same->width == w && same->height == h &&
            same->bytesPerPixel == 4 && same->flags == fileKind(made)) {
            // A surface of the same make takes the pixels in place: it ends
            // as a new one would, without a second block of the picture's size.
            DXGLfreeCellTable(id);
            same->modeWord = 0;
            DXGLloadCachedRec(same, hit, step);
        } else {
            SurfRec* rec = DXGLcreateSurfRec(w, h, made);
            if (!rec) {
                DXGLfreeSurf(id);
                return 0;
            }
            DXGLloadCachedRec(rec, hit, step);
            install(id, rec, false);
        }
        recordBaseLayer(id, path, w, h, f);
        // The cached name stands only beside a registry id.
        if (!registryId(path))
            DXGLsetSurfName(id, path);
        return 1;
    }
    SurfRec* rec = nullptr;
    BuildResult r = buildFromFile(name, f, path, 1, &rec);
    if (r == BuildFailed)
        return 0;
    dropLayers(id);
    install(id, rec, false);
    if (r == BuildDecodeFailed)
        return 0;
    DXGLsetSurfName(id, path);
    DXGLcacheSurf(id, step);
    recordBaseLayer(id, path, rec->width, rec->height, rec->flags);
    return 1;
}

int DXGLaddPic(int id, int x, int y, const char* name, int flags, int, int step)
{
    if (id < 0 || id >= SURF_COUNT || !name)
        return 0;
    int idx = DXGLsaveListIndex(id);
    if (!DXGLisSurfValid(id) || (idx >= 0 && SurfSaveList.layerCount[idx] == 0))
        return DXGLloadSurf(id, name, flags, step);
    DXGLreapLoaded();
    char path[FILE_PATH_A];
    if (!resolvePicture(path, sizeof path, name))
        return 0;
    LoaderPause pause;
    // The picture goes into a record of its own, never into another slot.
    SurfRec* pic = loadScratch(name, 0x800, step);
    if (!pic)
        return 0;
    SurfRec* t = DXGLgetSurf(id);
    if (t && t->bytesPerPixel == 4 && pic->bytesPerPixel == 4) {
        DXGLwroteSurfRec(t);
        for (int64_t py = 0; py < pic->height; py++) {
            int64_t ty = int64_t(y) + py;
            if (ty < 0 || ty >= t->height)
                continue;
            for (int64_t px = 0; px < pic->width; px++) {
                int64_t tx = int64_t(x) + px;
                if (tx < 0 || tx >= t->width)
                    continue;
                over(pixelAt(t, tx, ty), pixelAt(pic, px, py));
            }
        }
    }
    const int pw = pic->width, ph = pic->height;
    DXGLfreeSurfRec(pic);
    DXGLsetSurfName(id, "");
    std::lock_guard<std::recursive_mutex> g(saveListLock);
    idx = DXGLsaveListIndex(id);
    if (idx >= 0 && !surfSaveSuppress) {
        int n = SurfSaveList.layerCount[idx];
        if (n >= 0 && n < SAVELIST_LAYERS) {
            uint32_t reg = registryId(path);
            if (reg) {
                setLayer(idx, n, reg, uint32_t(pw) << 16 | (uint32_t(x) & 0xFFFF),
                    uint32_t(ph) << 16 | (uint32_t(y) & 0xFFFF), uint32_t(flags), 0, 0);
                SurfSaveList.layerCount[idx] = n + 1;
            } else {
                clearLayer(idx, n);
            }
        }
    }
    return 1;
}

int DXGLaddPicPair(int colourId, int alphaId, int x, int y, const char* colourName,
    const char* alphaName, int flags, int step)
{
    if (!colourName || !alphaName || !DXGLisSurfValid(colourId) || !DXGLisSurfValid(alphaId))
        return 0;
    DXGLreapLoaded();
    char colourPath[FILE_PATH_A], alphaPath[FILE_PATH_A];
    if (!resolvePicture(colourPath, sizeof colourPath, colourName) ||
        !resolvePicture(alphaPath, sizeof alphaPath, alphaName))
        return 0;
    LoaderPause pause;
    // Scratch records of their own: the primary surface and the display
    // pages stay where they are. Nothing here can wait for the loader.
    const uint32_t f = uint32_t(flags) & ~ASYNC;
    SurfRec* cp = loadScratch(colourName, f, step);
    SurfRec* ap = cp ? loadScratch(alphaName, f, step) : nullptr;
    if (!cp || !ap) {
        DXGLfreeSurfRec(cp);
        DXGLfreeSurfRec(ap);
        return 0;
    }
    SurfRec* ct = DXGLgetSurf(colourId);
    SurfRec* at = DXGLgetSurf(alphaId);
    if (ct && at && (cp->bytesPerPixel == 3 || cp->bytesPerPixel == 4) && ap->bytesPerPixel >= 1 &&
        ct->bytesPerPixel >= 3 && at->bytesPerPixel >= 3) {
        DXGLwroteSurfRec(ct);
        DXGLwroteSurfRec(at);
        // Only where all four surfaces have the pixel.
        for (int64_t py = 0; py < cp->height && py < ap->height; py++) {
            int64_t ty = int64_t(y) + py;
            if (ty < 0 || ty >= ct->height || ty >= at->height)
                continue;
            for (int64_t px = 0; px < cp->width && px < ap->width; px++) {
                int64_t tx = int64_t(x) + px;
                if (tx < 0 || tx >= ct->width || tx >= at->width)
                    continue;
                const uint32_t sa = pixelAt(ap, px, py)[0];
                uint8_t* ta = pixelAt(at, tx, ty);
                const uint32_t da = ta[0];
                const uint32_t a = 255 - ((255 - da) * (255 - sa)) / 255;
                if (a != da)
                    ta[0] = ta[1] = ta[2] = uint8_t(a);
                if (!a)
                    continue;
                const uint32_t wd = ((255 - sa) * da) / a, ws = (sa * 255) / a;
                uint8_t* tc = pixelAt(ct, tx, ty);
                const uint8_t* sc = pixelAt(cp, px, py);
                for (int c = 0; c < 3; c++)
                    tc[c] = uint8_t((tc[c] * wd + sc[c] * ws) / 255);
            }
        }
    }
    const int pw = cp->width, ph = cp->height;
    DXGLfreeSurfRec(cp);
    DXGLfreeSurfRec(ap);
    DXGLsetSurfName(colourId, "");
    std::lock_guard<std::recursive_mutex> g(saveListLock);
    int ci = DXGLsaveListIndex(colourId), ai = DXGLsaveListIndex(alphaId);
    if (ci >= 0 && ai >= 0 && !surfSaveSuppress) {
        int n = SurfSaveList.layerCount[ci];
        if (n >= 0 && n < SAVELIST_LAYERS) {
            uint32_t creg = registryId(colourPath), areg = registryId(alphaPath);
            if (creg && areg) {
                setLayer(ci, n, creg, uint32_t(pw) << 16 | (uint32_t(x) & 0xFFFF),
                    uint32_t(ph) << 16 | (uint32_t(y) & 0xFFFF), uint32_t(flags), uint32_t(ai), areg);
                SurfSaveList.layerCount[ci] = n + 1;
            } else {
                clearLayer(ci, n);
            }
        }
    }
    return 1;
}

void DXGLloaderThread()
{
    pthread_setname_np(pthread_self(), "picloader");
    while (!DXGLloaderStopAsked()) {
        const int32_t hs = LoaderHandshake.load();
        if (hs == 1) {
            DXGLloaderAnswerPause();
            continue;
        }
        // Nothing to do: sleep until a request, new permits, a pause, a
        // resume or the stop wakes it (every one of them does).
        if (hs == 2 || loaderPendingCount.load() <= 0 || loaderPermits.load() <= 0) {
            DXGLloaderIdle(-1);
            continue;
        }
        int id = -1;
        char name[PENDING_NAME_SIZE];
        uint32_t flags = 0;
        int step = 0;
        {
            std::lock_guard<std::mutex> g(requestLock);
            for (int i = 0; i < SURF_COUNT; i++) {
                if (PendingLoadTable[i].flags.load(std::memory_order_acquire) & ASYNC) {
                    id = i;
                    break;
                }
            }
            if (id >= 0) {
                PendingLoadRec& r = PendingLoadTable[id];
                flags = r.flags.load(std::memory_order_acquire);
                std::memcpy(name, r.name, sizeof name);
                name[sizeof name - 1] = 0;
                step = r.step;
                // Taken: a request queued again meanwhile waits for its own turn.
                loaderCurrent.store(id);
                r.flags.store(0, std::memory_order_release);
                std::memset(r.name, 0, sizeof r.name);
                r.step = 0;
            } else {
                // Nothing waits: the count says so before the lock lets a new request in.
                loaderPendingCount.store(0);
            }
        }
        if (id < 0)
            continue;
        loadQueued(id, name, flags, step);
        {
            std::lock_guard<std::mutex> g(requestLock);
            loaderCurrent.store(-1);
            loaderPendingCount.fetch_sub(1);
        }
        loaderPermits.fetch_sub(1);
    }
    DXGLsetLoaderThread(0);
}

void DXGLstopLoader()
{
    std::lock_guard<std::mutex> g(threadLock);
    if (!loaderThread.joinable())
        return;
    DXGLloaderSetStop(1);
    loaderThread.join();
    DXGLloaderSetStop(0);
    // No thread is left to answer a pause: a new one starts free to run.
    LoaderHandshake.store(0);
}
