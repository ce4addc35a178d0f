#include "base/movie.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>
#include "base/display.h"
#include "base/file.h"
#include "base/resolve.h"
#include "base/sound.h"
#include "base/surface.h"
#include "plat/audio.h"
#include "plat/clock.h"
#include "plat/debug.h"
#include "plat/fs.h"
#include "plat/movie.h"

MovieSlotRec MovieSlotTable[MOV_SLOTS];
int movieClosingFlag = 0;
int movieStackDepth = 0;
void (*MOVhideCellHook)(int cell) = nullptr;

namespace {

MovieSlotRec saveStack[MOV_STACK][MOV_SLOTS];
std::mutex slotLocks[MOV_SLOTS];
std::atomic<int> slotLockHeld[MOV_SLOTS];

// Sound ring of a slot's voice: one second.
constexpr uint32_t RING_FRAMES = PMOV_AUDIO_RATE;
constexpr uint32_t RING_BYTES = RING_FRAMES * 4;
// Frames past its cursor that a playing voice's mix may be reading.
constexpr uint64_t MIX_LEAD_FRAMES = 2048;
// Sound read before a movie's voice starts: a few device buffers, room
// for a slow frame before the next feed.
constexpr uint32_t PRIME_FRAMES = 8192;

// The voice of a movie that ended by itself, left to play out what its
// ring holds: until its cursor has passed until.
struct DrainRec {
    int32_t voice;
    uint64_t until;
};
DrainRec drains[MOV_SLOTS];

void dropDrain(int s)
{
    if (drains[s].voice) AUDdestroyVoice(drains[s].voice);
    drains[s] = DrainRec{};
}
// Tries of temporary names before a packed movie's copy is given up.
constexpr int TEMP_TRIES = 256;

// Temporary copies of packed movies: each in the private folder, counted by
// the slot and the saved states that read it, deleted with the last.
struct TempFileRec {
    char path[MOV_NAME];
    int refs;
};
TempFileRec tempFiles[MOV_TEMP_FILES];
char tempDir[MOV_NAME];
// The private folder, open and locked for its life: a clean-up leaves a
// folder it cannot lock.
int tempDirFd = -1;

// A window lies on the page only from its present to the next draw: what
// the program drew under it (under) and what the window put there (over),
// so that lifting it leaves the page as the program drew it.
struct WindowCover {
    int32_t page;  // the surface it lies on; 0: none
    int32_t x1, y1, x2, y2;
    int32_t pageW, pageH;
    uint32_t* under;
    uint32_t* over;
    size_t capacity;  // pixels of each block
};
WindowCover covers[MOV_SLOTS];
int32_t coverOrder[MOV_SLOTS];  // slots in the order they were laid
int32_t coverCount = 0;
uint32_t shownAtPresent = 0;  // the slots whose window the last present showed

bool validSlot(int s) { return s >= 0 && s < MOV_SLOTS; }

void copyName(char* out, const char* in)
{
    size_t n = in ? strnlen(in, MOV_NAME - 1) : 0;
    std::memcpy(out, in, n);
    out[n] = 0;
}

TempFileRec* findTemp(const char* path)
{
    if (!path[0]) return nullptr;
    for (TempFileRec& t : tempFiles)
        if (t.path[0] && std::strcmp(t.path, path) == 0) return &t;
    return nullptr;
}

void tempRef(const char* path)
{
    if (TempFileRec* t = findTemp(path)) t->refs++;
}

void tempUnref(const char* path)
{
    TempFileRec* t = findTemp(path);
    if (!t) return;
    if (--t->refs > 0) return;
    unlink(t->path);
    *t = TempFileRec{};
}

void tempDeleteAll()
{
    for (TempFileRec& t : tempFiles) {
        if (t.path[0]) unlink(t.path);
        t = TempFileRec{};
    }
    if (tempDir[0]) rmdir(tempDir);
    tempDir[0] = 0;
    if (tempDirFd >= 0) close(tempDirFd);
    tempDirFd = -1;
}

const char* tempBase()
{
    const char* base = getenv("TMPDIR");
    return base && base[0] ? base : "/tmp";
}

// The private folder is "zevmovie-<pid>-XXXXXX" under the temporary folder.
// A game killed while it played leaves its copies there; a later start
// removes those folders of this user whose process is gone, with the plain
// files in them (a folder inside keeps one). The process id alone cannot
// tell: a game in another PID namespace may run under an id that is dead
// here, so only a folder whose lock can be taken goes, removed under it.
void removeStaleFolders()
{
    DIR* d = opendir(tempBase());
    if (!d) return;
    const int baseFd = dirfd(d);
    while (dirent* e = readdir(d)) {
        unsigned pid = 0;
        char tail[8] = "";
        int end = 0;
        if (sscanf(e->d_name, "zevmovie-%u-%7[A-Za-z0-9]%n", &pid, tail, &end) != 2 || e->d_name[end] ||
            std::strlen(tail) != 6)
            continue;
        if (pid == 0 || pid > unsigned(INT32_MAX) || pid_t(pid) == getpid() || kill(pid_t(pid), 0) == 0 ||
            errno != ESRCH)
            continue;
        const int fd = FSlockIfFree(baseFd, e->d_name, O_RDONLY | O_DIRECTORY);
        struct stat st;
        if (fd < 0) continue;
        if (fstat(fd, &st) != 0 || st.st_uid != getuid()) {
            close(fd);
            continue;
        }
        // Read through a descriptor of its own: the lock stays with fd.
        const int listFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* in = listFd >= 0 ? fdopendir(listFd) : nullptr;
        if (!in) {
            if (listFd >= 0) close(listFd);
            close(fd);
            continue;
        }
        while (dirent* f = readdir(in)) {
            struct stat fs;
            if (fstatat(fd, f->d_name, &fs, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(fs.st_mode))
                unlinkat(fd, f->d_name, 0);
        }
        closedir(in);
        unlinkat(baseFd, e->d_name, AT_REMOVEDIR);
        close(fd);
    }
    closedir(d);
}

// Makes the private folder and takes its lock; 1 when it is there.
int makeTempDir()
{
    const int baseFd = open(tempBase(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return 0;
    int made = 0;
    for (int tries = 0; tries < 3 && !made; tries++) {
        char tmpl[MOV_NAME];
        if (snprintf(tmpl, sizeof tmpl, "%s/zevmovie-%d-XXXXXX", tempBase(), int(getpid())) >= int(sizeof tmpl) ||
            !mkdtemp(tmpl))
            break;
        const char* name = std::strrchr(tmpl, '/') + 1;
        const int fd = openat(baseFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int locked = fd >= 0 ? FSlockMade(baseFd, name, fd) : -1;
        if (locked > 0) {
            copyName(tempDir, tmpl);
            tempDirFd = fd;
            made = 1;
            continue;
        }
        if (fd >= 0) close(fd);
        // Removed before the lock was ours: made again; else it goes.
        if (locked < 0) {
            rmdir(tmpl);
            break;
        }
    }
    close(baseFd);
    return made;
}

// Writes a packed movie to a new file of the private folder; 1 and its path.
int writeTemp(const uint8_t* data, uint32_t size, const char* name, char* out)
{
    TempFileRec* slot = nullptr;
    for (TempFileRec& t : tempFiles)
        if (!t.path[0]) {
            slot = &t;
            break;
        }
    if (!slot) return 0;
    if (!tempDir[0] && !makeTempDir()) return 0;
    const char* ext = FILEextA(FILEnamePartA(name));
    char extPart[16] = "";
    if (*ext && strnlen(ext, 12) < 12 && !std::strpbrk(ext, "/\\")) snprintf(extPart, sizeof extPart, ".%s", ext);
    for (int n = 1; n <= TEMP_TRIES; n++) {
        char path[MOV_NAME];
        if (snprintf(path, sizeof path, "%s/ZEV%04X%s", tempDir, unsigned(n & 0xFFFF), extPart) >= int(sizeof path))
            return 0;
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return 0;
        }
        uint64_t done = 0;
        while (done < size) {
            ssize_t w = write(fd, data + done, size - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += uint64_t(w);
        }
        int closed = close(fd);
        if (done == size && closed == 0) {
            copyName(slot->path, path);
            slot->refs = 1;
            copyName(out, path);
            return 1;
        }
        // A copy cut short is no movie: it goes, and the next name is tried.
        unlink(path);
    }
    return 0;
}

// Input of a stream read through the file layer (a loose file or a pack entry).
struct FileSource {
    FileHandle* h;
    uint32_t size;
};

int fileRead(void* o, uint8_t* b, int n)
{
    FileSource* s = static_cast<FileSource*>(o);
    return n > 0 ? int(FILEread(s->h, b, uint32_t(n))) : 0;
}

int64_t fileSeek(void* o, int64_t off, int whence)
{
    FileSource* s = static_cast<FileSource*>(o);
    if (whence == PMOV_SEEK_SIZE) return s->size;
    int64_t base = whence == SEEK_CUR ? int64_t(FILEtell(s->h)) : whence == SEEK_END ? int64_t(s->size) : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    if (off > int64_t(UINT32_MAX) || off < -int64_t(UINT32_MAX)) return -1;
    int64_t p = base + off;
    if (p < 0 || p > int64_t(s->size)) return -1;
    return FILEseek(s->h, uint32_t(p));
}

void fileClose(void* o)
{
    FileSource* s = static_cast<FileSource*>(o);
    FILEclose(s->h);
    delete s;
}

PlatMovie* openDecoder(const char* path, uint32_t flags, const uint8_t* image, uint32_t imageSize)
{
    if (image) return PMOVopenMemory(image, imageSize);
    if (flags & MOV_STREAM_TEMP) return PMOVopenPath(path);
    uint32_t size = 0;
    FileHandle* h = FILEopenA(path, 1, 1, 1, 0, &size);
    if (!h) return nullptr;
    FileSource* s = new FileSource{h, size};
    PlatMovieIO io{s, fileRead, fileSeek, fileClose};
    return PMOVopen(&io);
}

// Opens a stream; a movie whose pictures cannot be read is named once.
PlatMovie* openStream(const char* name, const char* path, uint32_t flags, const uint8_t* image, uint32_t imageSize)
{
    PlatMovie* m = openDecoder(path, flags, image, imageSize);
    if (m && PMOVpicturesLost(m) && FILEnoteFirst("movie pictures", name))
        PLATauthorNote("movie \"%s\": its pictures cannot be read; only its sound plays", name);
    return m;
}

// Frees what a stream owns: its decoder, image and temporary copy.
void releaseStream(MovieSlotRec& r, int i)
{
    PMOVclose(r.decoders[i]);
    r.decoders[i] = nullptr;
    std::free(r.images[i]);
    r.images[i] = nullptr;
    r.imageSizes[i] = 0;
    if (r.streamFlags[i] & MOV_STREAM_TEMP) tempUnref(r.paths[i]);
    r.paths[i][0] = 0;
}

void hideCell(int n)
{
    if (n >= 0 && MOVhideCellHook) MOVhideCellHook(n);
}

// The slot's picture: stream 0 fills the area, each extra stream its part
// of it, blended by its opacity.
void drawStream(PlatMovie* m, uint8_t* dst, int pitch, int dw, int dh, int64_t x, int64_t y, int64_t w,
    int64_t h, float opacity)
{
    if (!m || !PMOVhasFrame(m) || w <= 0 || h <= 0 || w > SURF_MAX_SIDE || h > SURF_MAX_SIDE || opacity <= 0.0f) return;
    if (x >= dw || y >= dh || x + w <= 0 || y + h <= 0) return;
    if (opacity >= 1.0f && x >= 0 && y >= 0 && x + w <= dw && y + h <= dh) {
        PMOVconvert(m, dst + y * pitch + x * 4, pitch, int(w), int(h));
        return;
    }
    // Cut by the edges or blended: the frame at its own size, then scaled
    // over the visible part only, so a huge rectangle costs no more memory.
    int vw = 0, vh = 0;
    PMOVvideoSize(m, &vw, &vh);
    if (vw <= 0 || vh <= 0) return;
    std::vector<uint32_t> tmp(size_t(vw) * size_t(vh));
    if (!PMOVconvert(m, reinterpret_cast<uint8_t*>(tmp.data()), vw * 4, vw, vh)) return;
    const int64_t x1 = std::max<int64_t>(x, 0), y1 = std::max<int64_t>(y, 0);
    const int64_t x2 = std::min<int64_t>(x + w, dw), y2 = std::min<int64_t>(y + h, dh);
    const uint32_t a = opacity >= 1.0f ? 256 : uint32_t(opacity * 256.0f);
    for (int64_t yy = y1; yy < y2; yy++) {
        uint32_t* d = reinterpret_cast<uint32_t*>(dst + yy * pitch);
        const uint32_t* row = tmp.data() + size_t((yy - y) * vh / h) * size_t(vw);
        for (int64_t xx = x1; xx < x2; xx++) {
            const uint32_t s = row[(xx - x) * vw / w];
            if (a == 256) {
                d[xx] = s;
                continue;
            }
            uint32_t o = d[xx], out = 0;
            for (int sh = 0; sh < 32; sh += 8)
                out |= ((((s >> sh) & 255) * a + ((o >> sh) & 255) * (256 - a)) >> 8) << sh;
            d[xx] = out;
        }
    }
}

void composeSlot(MovieSlotRec& r, uint8_t* dst, int pitch, int dw, int dh, int64_t x, int64_t y, int64_t w, int64_t h)
{
    for (int i = 0; i < r.streamCount && i < MOV_STREAMS; i++) {
        const float* q = r.streamRects[i];
        int64_t sx = x + int64_t(double(w) * q[0]), sy = y + int64_t(double(h) * q[1]);
        int64_t ex = x + int64_t(double(w) * q[2]), ey = y + int64_t(double(h) * q[3]);
        drawStream(r.decoders[i], dst, pitch, dw, dh, sx, sy, ex - sx, ey - sy, r.streamOpacity[i]);
    }
}

// The window's rectangle: the slot's, with -1 for the video's own size.
void windowRect(MovieSlotRec& r, int64_t* w, int64_t* h)
{
    int vw = 0, vh = 0;
    PMOVvideoSize(r.decoders[0], &vw, &vh);
    *w = r.width == -1 ? vw : r.width;
    *h = r.height == -1 ? vh : r.height;
}

bool windowShownNow(const MovieSlotRec& r) { return r.built && r.active && r.windowFlag == 1; }

// Puts back what the program drew under a window, where the page still
// holds what the window put there; anything drawn over it since stays.
void liftCover(WindowCover& c)
{
    SurfRec* pg = c.page ? DXGLgetSurf(c.page) : nullptr;
    if (pg && pg->pixels && pg->width == c.pageW && pg->height == c.pageH) {
        DXGLwroteSurfRec(pg);
        const size_t w = size_t(c.x2 - c.x1);
        for (int32_t y = c.y1; y < c.y2; y++) {
            uint32_t* d = reinterpret_cast<uint32_t*>(pg->pixels + int64_t(y) * pg->pitch) + c.x1;
            const uint32_t* u = c.under + size_t(y - c.y1) * w;
            const uint32_t* o = c.over + size_t(y - c.y1) * w;
            for (size_t x = 0; x < w; x++)
                if (d[x] == o[x]) d[x] = u[x];
        }
    }
    c.page = 0;
}

// Lays slot s's window on the page, keeping what lies under it.
void layWindow(int s, SurfRec* pg, int pageSurface)
{
    MovieSlotRec& r = MovieSlotTable[s];
    int64_t w = 0, h = 0;
    windowRect(r, &w, &h);
    const int64_t x1 = std::max<int64_t>(r.x, 0), y1 = std::max<int64_t>(r.y, 0);
    const int64_t x2 = std::min<int64_t>(int64_t(r.x) + std::max<int64_t>(w, 0), pg->width);
    const int64_t y2 = std::min<int64_t>(int64_t(r.y) + std::max<int64_t>(h, 0), pg->height);
    WindowCover& c = covers[s];
    c.page = 0;
    bool kept = false;
    if (x2 > x1 && y2 > y1) {
        const size_t n = size_t(x2 - x1) * size_t(y2 - y1);
        if (n > c.capacity) {
            std::free(c.under);
            std::free(c.over);
            c.under = static_cast<uint32_t*>(std::malloc(n * 4));
            c.over = static_cast<uint32_t*>(std::malloc(n * 4));
            c.capacity = c.under && c.over ? n : 0;
        }
        kept = c.capacity >= n;
    }
    auto copyArea = [&](uint32_t* to) {
        const size_t rowBytes = size_t(x2 - x1) * 4;
        for (int64_t y = y1; y < y2; y++)
            std::memcpy(to + size_t(y - y1) * size_t(x2 - x1), pg->pixels + y * pg->pitch + x1 * 4, rowBytes);
    };
    if (kept) copyArea(c.under);
    DXGLwroteSurfRec(pg);
    composeSlot(r, pg->pixels, pg->pitch, pg->width, pg->height, r.x, r.y, w, h);
    if (!kept) return;
    copyArea(c.over);
    c = WindowCover{pageSurface, int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2), pg->width, pg->height, c.under,
        c.over, c.capacity};
    coverOrder[coverCount++] = s;
}

void freeCovers()
{
    for (WindowCover& c : covers) {
        std::free(c.under);
        std::free(c.over);
        c = WindowCover{};
    }
    for (int32_t& o : coverOrder) o = 0;
    coverCount = 0;
    shownAtPresent = 0;
}

// The sound of every stream, mixed into the slot's voice; the first stream
// with sound leads, the others add what they have for the same stretch.
// The voice plays from the movie's start on, and sound frame k of the
// movie lies at frame k of the ring: the ring holds the sound up to a second
// ahead of the mix, and sound that comes after its time is dropped, so a
// ring run dry plays silence for what it lacked and goes on in step.
void feedSound(MovieSlotRec& r, int s)
{
    PlatMovie* lead = nullptr;
    for (int i = 0; i < r.streamCount && i < MOV_STREAMS && !lead; i++)
        if (r.decoders[i] && PMOVhasAudio(r.decoders[i])) lead = r.decoders[i];
    if (!lead || !AUDisOpen()) return;
    bool fresh = false;
    if (!r.voice) {
        dropDrain(s);
        r.voice = AUDcreateMovieVoice(s, 2, 16, PMOV_AUDIO_RATE, RING_BYTES);
        if (!r.voice) return;
        int vol = 0, bal = 0;
        MOVvolumeFor(r.names[0], &vol, &bal);
        AUDsetVolume(r.voice, vol);
        AUDsetPan(r.voice, bal);
        r.written = 0;
        r.soundFrom = std::max(r.soundFrom, uint64_t(std::max<int64_t>(r.positionMs, 0)) * PMOV_AUDIO_RATE / 1000);
        fresh = true;
    }
    r.played = AUDgetPlayed(r.voice);
    // Fallen behind: the sound whose time the mix has passed goes unheard
    // (what it is passing now it plays as silence, the write being
    // unpublished while the mix reads).
    const uint64_t floor = fresh ? 0 : r.played;
    std::vector<int16_t> pcm;
    while (r.written < floor) {
        const uint32_t want = uint32_t(std::min<uint64_t>(floor - r.written, 4096));
        pcm.resize(size_t(want) * 2);
        const uint32_t k = PMOVtakeAudio(lead, pcm.data(), want);
        if (k == 0) break;
        for (int i = 0; i < r.streamCount && i < MOV_STREAMS; i++)
            if (r.decoders[i] && r.decoders[i] != lead && PMOVhasAudio(r.decoders[i]))
                PMOVtakeAudio(r.decoders[i], pcm.data(), k);
        r.written += k;
    }
    if (r.written >= floor) {
        const uint64_t queued = r.written - std::min(r.written, r.played);
        if (queued + MIX_LEAD_FRAMES < RING_FRAMES) {
            const uint32_t room = uint32_t(RING_FRAMES - MIX_LEAD_FRAMES - queued);
            pcm.resize(size_t(room) * 2);
            const uint32_t n = PMOVtakeAudio(lead, pcm.data(), room);
            if (n > 0) {
                std::vector<int16_t> more;
                for (int i = 0; i < r.streamCount && i < MOV_STREAMS; i++) {
                    PlatMovie* m = r.decoders[i];
                    if (!m || m == lead || !PMOVhasAudio(m)) continue;
                    more.resize(size_t(n) * 2);
                    const uint32_t k = PMOVtakeAudio(m, more.data(), n);
                    for (size_t j = 0; j < size_t(k) * 2; j++)
                        pcm[j] = int16_t(std::clamp(int(pcm[j]) + int(more[j]), -32768, 32767));
                }
                AUDwrite(r.voice, uint32_t(r.written % RING_FRAMES * 4), pcm.data(), n * 4);
                r.written += n;
            }
        }
    }
    // Played from the start, written or not: the mix's count of it is the
    // movie's clock.
    if (!r.paused && AUDisPlaying(r.voice) != 1) AUDplay(r.voice, 1);
}

// A movie that ended by itself leaves its voice to play out what was
// written; the slot is free at once.
void drainSound(MovieSlotRec& r, int s)
{
    if (!r.voice) return;
    if (!r.paused) feedSound(r, s);
    dropDrain(s);
    drains[s] = DrainRec{r.voice, r.written};
    if (r.paused) AUDstop(r.voice);
    r.voice = 0;
}

// Moves the slot to its clock's time: the due frames to the target, the
// sound to the voice. 0 when the movie has ended.
int stepSlot(int s)
{
    MovieSlotRec& r = MovieSlotTable[s];
    int changed = 0, ended = 0;
    for (int i = 0; i < r.streamCount && i < MOV_STREAMS; i++) {
        int e = 0;
        if (r.decoders[i] && PMOVadvance(r.decoders[i], r.positionMs, &e)) changed = 1;
        if (i == 0) ended = e || !r.decoders[0];
    }
    SurfRec* t = DXGLgetSurf(r.targetSurface);
    if (changed && t && t->pixels) {
        MOVlockSlot(s);
        DXGLwroteSurfRec(t);
        composeSlot(r, t->pixels, t->pitch, t->width, t->height, 0, 0, t->width, t->height);
        MOVunlockSlot(s);
    }
    feedSound(r, s);
    return ended ? 0 : 1;
}

void closeSlot(int s)
{
    MovieSlotRec& r = MovieSlotTable[s];
    if (!r.built) return;
    movieClosingFlag = 1;
    MOVstop(s);
    if (r.voice) AUDdestroyVoice(r.voice);
    for (int i = 0; i < MOV_STREAMS; i++) releaseStream(r, i);
    r = MovieSlotRec{};
    drawSuspend = 0;
    movieClosingFlag = 0;
}

// Opens the first stream of a slot, closing what it held; the slot takes
// over image.
int buildSlot(int s, const char* name, const char* path, uint32_t flags, uint8_t* image, uint32_t imageSize)
{
    closeSlot(s);
    MovieSlotRec& r = MovieSlotTable[s];
    PlatMovie* m = openStream(name, path, flags, image, imageSize);
    if (!m) {
        std::free(image);
        if (flags & MOV_STREAM_TEMP) tempUnref(path);
        return 0;
    }
    r.slot = s;
    copyName(r.names[0], name);
    copyName(r.paths[0], path);
    r.streamFlags[0] = flags;
    r.images[0] = image;
    r.imageSizes[0] = imageSize;
    r.decoders[0] = m;
    r.streamCount = 1;
    r.streamRects[0][2] = r.streamRects[0][3] = 1.0f;
    r.streamOpacity[0] = 1.0f;
    r.windowFlag = 1;
    r.cellA = r.cellB = -1;
    r.built = 1;
    return 1;
}

// Adds an extra stream at the rectangle (in the slot's pixels); 0 when the
// slot is full or the stream cannot be read.
int addStream(int s, const char* name, const char* path, uint32_t flags, uint8_t* image, uint32_t imageSize, int x,
    int y, int w, int h, float opacity)
{
    MovieSlotRec& r = MovieSlotTable[s];
    int i = r.streamCount;
    PlatMovie* m = i < MOV_STREAMS ? openStream(name, path, flags, image, imageSize) : nullptr;
    if (!m) {
        std::free(image);
        if (flags & MOV_STREAM_TEMP) tempUnref(path);
        return 0;
    }
    // Relative to the slot's size, or the video's own where the slot keeps none.
    int vw = 0, vh = 0;
    PMOVvideoSize(r.decoders[0], &vw, &vh);
    double W = r.width > 0 ? r.width : vw, H = r.height > 0 ? r.height : vh;
    if (W <= 0 || H <= 0) {
        r.streamRects[i][0] = r.streamRects[i][1] = 0.0f;
        r.streamRects[i][2] = r.streamRects[i][3] = 1.0f;
    } else {
        r.streamRects[i][0] = float(x / W);
        r.streamRects[i][1] = float(y / H);
        r.streamRects[i][2] = float((double(x) + w) / W);
        r.streamRects[i][3] = float((double(y) + h) / H);
    }
    r.streamOpacity[i] = opacity;
    copyName(r.names[i], name);
    copyName(r.paths[i], path);
    r.streamFlags[i] = flags;
    r.images[i] = image;
    r.imageSizes[i] = imageSize;
    r.decoders[i] = m;
    PMOVsetLoop(m, r.loop);
    if (r.active) PMOVstartWorker(m);
    r.streamCount = i + 1;
    return 1;
}

// Finds the movie and readies what its stream reads: the resolved path, a
// temporary copy, or a memory image.
int prepare(const char* name, uint32_t openFlags, char* resolved, char* path, uint32_t* streamFlags, uint8_t** image,
    uint32_t* imageSize)
{
    uint32_t info = 0;
    *image = nullptr;
    *imageSize = 0;
    *streamFlags = openFlags >> 16;
    if (!name || !FILEresolvePath(resolved, MOV_NAME, &info, name, "Movie", RESOLVE_REQ_DEFAULT)) {
        PLATdebugPrint(-1, 0x1000, "Movie Load Error:[%s]", name ? name : "");
        FILEnoteMissing("movie", name, "Movie");
        return 0;
    }
    copyName(path, resolved);
    // The temporary and memory bits stand only for how a packed movie is read.
    *streamFlags &= ~(MOV_STREAM_TEMP | MOV_STREAM_MEMORY);
    // A scrambled entry is restored only by a whole read: it goes to memory.
    if ((info & RESOLVE_IN_PACK) && (info & RESOLVE_SCRAMBLED) && !(openFlags & MOV_OPEN_TEMP))
        openFlags |= MOV_OPEN_MEMORY;
    if (!(info & RESOLVE_IN_PACK) || !(openFlags & (MOV_OPEN_TEMP | MOV_OPEN_MEMORY))) return 1;
    uint32_t size = 0;
    void* data = FILEreadAllocCapped("movie", FILE_CAP_MOVIE, resolved, 1, 1, 0, &size);
    if (!data) return 0;
    if (openFlags & MOV_OPEN_TEMP) {
        int ok = writeTemp(static_cast<uint8_t*>(data), size, resolved, path);
        FILEfree(data);
        if (!ok) return 0;
        *streamFlags |= MOV_STREAM_TEMP;
        return 1;
    }
    // The slot frees its images with free(): keep one of our own.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!copy) {
        FILEfree(data);
        return 0;
    }
    std::memcpy(copy, data, size);
    FILEfree(data);
    *image = copy;
    *imageSize = size;
    *streamFlags |= MOV_STREAM_MEMORY;
    return 1;
}

template <typename F>
int eachSlot(int slot, F f)
{
    if (slot == -1) {
        int any = 0;
        for (int s = 0; s < MOV_SLOTS; s++) any |= f(s);
        return any;
    }
    return validSlot(slot) ? f(slot) : 0;
}

// Frees what one saved level owns.
void dropLevel(int level)
{
    for (MovieSlotRec& r : saveStack[level]) {
        for (int i = 0; i < MOV_STREAMS; i++) {
            std::free(r.images[i]);
            if (r.streamFlags[i] & MOV_STREAM_TEMP) tempUnref(r.paths[i]);
        }
        r = MovieSlotRec{};
    }
}

}  // namespace

int MOVusesSePair(const char* name)
{
    const char* part = FILEnamePartA(name ? name : "");
    return (part[0] == 'e' || part[0] == 'E') && (part[1] == 'f' || part[1] == 'F');
}

void MOVvolumeFromPair(int left, int right, int* volume, int* balance)
{
    *volume = 100 * std::max(left, right) - 10000;
    *balance = 100 * (right - left);
}

void MOVvolumeFor(const char* name, int* volume, int* balance)
{
    const int32_t* pair = MOVusesSePair(name) ? SNDseMaster : SNDbgmMaster;
    MOVvolumeFromPair(pair[0], pair[1], volume, balance);
}

int MOVinit()
{
    MOVcleanup();
    removeStaleFolders();
    return 1;
}

int MOVcleanup()
{
    for (int s = 0; s < MOV_SLOTS; s++) {
        closeSlot(s);
        dropDrain(s);
    }
    for (int l = 0; l < MOV_STACK; l++) dropLevel(l);
    movieStackDepth = 0;
    for (MovieSlotRec& r : MovieSlotTable) r = MovieSlotRec{};
    freeCovers();
    tempDeleteAll();
    return 1;
}

int MOVopenA(int slot, const char* name, int surface, int x, int y, int width, int height, uint32_t flags,
    int loop, float, int cellA, int cellB)
{
    if (!validSlot(slot)) return 0;
    char resolved[MOV_NAME], path[MOV_NAME];
    uint32_t sf = 0, size = 0;
    uint8_t* image = nullptr;
    if (!prepare(name, flags, resolved, path, &sf, &image, &size)) return 0;
    buildSlot(slot, resolved, path, sf, image, size);
    MOVsetRect(slot, surface, x, y, width, height, int(flags & 0xFFFF));
    MOVsetLoop(slot, loop);
    MOVrun(slot, cellA, cellB);
    return 1;
}

int MOVopenW(int slot, const char* name, int surface, int x, int y, int width, int height, uint32_t flags,
    int loop, float opacity)
{
    if (!validSlot(slot)) return 0;
    MovieSlotRec& r = MovieSlotTable[slot];
    // A slot mixes at most four streams.
    if (r.built && r.streamCount >= MOV_STREAMS) return 0;
    char resolved[MOV_NAME], path[MOV_NAME];
    uint32_t sf = 0, size = 0;
    uint8_t* image = nullptr;
    if (!prepare(name, flags, resolved, path, &sf, &image, &size)) return 0;
    if (!r.built || r.streamCount == 0) {
        buildSlot(slot, resolved, path, sf, image, size);
        MOVsetRect(slot, surface, x, y, width, height, int(flags & 0xFFFF));
        MOVsetLoop(slot, loop);
        return 1;
    }
    return addStream(slot, resolved, path, sf, image, size, x, y, width, height, opacity);
}

int MOVclose(int slot)
{
    return eachSlot(slot, [](int s) {
        if (!MovieSlotTable[s].built) return 0;
        closeSlot(s);
        return 1;
    });
}

int MOVsetRect(int slot, int surface, int x, int y, int width, int height, int windowFlag)
{
    if (!validSlot(slot) || !MovieSlotTable[slot].built) return 0;
    MovieSlotRec& r = MovieSlotTable[slot];
    r.targetSurface = surface;
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
    r.windowFlag = windowFlag;
    return 1;
}

int MOVsetLoop(int slot, int loop)
{
    if (!validSlot(slot) || !MovieSlotTable[slot].built) return 0;
    MovieSlotRec& r = MovieSlotTable[slot];
    r.loop = loop;
    for (PlatMovie* m : r.decoders) PMOVsetLoop(m, loop);
    return 1;
}

int MOVrun(int slot, int cellA, int cellB)
{
    if (!validSlot(slot) || !MovieSlotTable[slot].built) return 0;
    MovieSlotRec& r = MovieSlotTable[slot];
    if (r.windowFlag == 1) drawSuspend = 1;
    r.active = 1;
    r.paused = 0;
    r.cellA = cellA;
    r.cellB = cellB;
    for (PlatMovie* m : r.decoders)
        if (m) {
            // What the mix takes before the next frame's feed is there
            // before the voice starts, and no more: the voice starts in
            // the mix that follows, and the worker reads the rest ahead.
            PMOVprimeAudio(m, PRIME_FRAMES);
            PMOVstartWorker(m);
        }
    r.lastTick = PLATtickCount();
    // The first frame is there from the start.
    if (!stepSlot(slot)) {
        MOVstop(slot);
        closeSlot(slot);
    }
    return 1;
}

int MOVstop(int slot)
{
    return eachSlot(slot, [](int s) {
        MovieSlotRec& r = MovieSlotTable[s];
        if (!r.built) return 0;
        hideCell(r.cellA);
        hideCell(r.cellB);
        if (r.voice) AUDstop(r.voice);
        r.active = 0;
        return 1;
    });
}

int MOVpause(int slot, int pause)
{
    return eachSlot(slot, [pause](int s) {
        MovieSlotRec& r = MovieSlotTable[s];
        if (!r.built || !r.active) return 0;
        if (pause && !r.paused) {
            r.paused = 1;
            if (r.voice) AUDstop(r.voice);
        } else if (!pause && r.paused) {
            r.paused = 0;
            r.lastTick = PLATtickCount();
            if (r.voice) AUDplay(r.voice, 1);
        } else {
            return 0;
        }
        return 1;
    });
}

int MOVanyActive()
{
    for (const MovieSlotRec& r : MovieSlotTable)
        if (r.active) return 1;
    return 0;
}

int MOVpumpEvents()
{
    int any = 0;
    const uint32_t now = PLATtickCount();
    for (int s = 0; s < MOV_SLOTS; s++) {
        MovieSlotRec& r = MovieSlotTable[s];
        if (!r.built || !r.active || r.paused) continue;
        any = 1;
        // With a voice the movie keeps the time of its sound as the mix
        // plays it; without, the program's clock.
        if (r.voice)
            r.positionMs = int64_t((r.soundFrom + AUDgetPlayed(r.voice)) * 1000 / PMOV_AUDIO_RATE);
        else
            r.positionMs += int64_t(uint32_t(now - r.lastTick));
        r.lastTick = now;
        if (!stepSlot(s)) {
            drainSound(r, s);
            MOVstop(s);
            closeSlot(s);
        }
    }
    for (int s = 0; s < MOV_SLOTS; s++)
        if (drains[s].voice && (!AUDisOpen() || AUDisPlaying(drains[s].voice) != 1 ||
                                   AUDgetPlayed(drains[s].voice) >= drains[s].until))
            dropDrain(s);
    return any;
}

int MOVfindBySurface(int surface)
{
    for (int s = 0; s < MOV_SLOTS; s++) {
        const MovieSlotRec& r = MovieSlotTable[s];
        if (r.built && r.active && r.targetSurface == surface) return s;
    }
    return -1;
}

void MOVlockSlot(int slot)
{
    if (!validSlot(slot)) return;
    slotLocks[slot].lock();
    slotLockHeld[slot].store(1);
}

void MOVunlockSlot(int slot)
{
    if (!validSlot(slot)) return;
    slotLockHeld[slot].store(0);
    slotLocks[slot].unlock();
}

int MOVslotLockHeld(int slot) { return validSlot(slot) ? slotLockHeld[slot].load() : 0; }

int MOVdrawWindows(int pageSurface)
{
    MOVliftWindows();
    SurfRec* pg = DXGLgetSurf(pageSurface);
    if (!pg || !pg->pixels) return 0;
    int n = 0;
    shownAtPresent = 0;
    for (int s = 0; s < MOV_SLOTS; s++) {
        if (!windowShownNow(MovieSlotTable[s])) continue;
        layWindow(s, pg, pageSurface);
        shownAtPresent |= 1u << s;
        n++;
    }
    return n;
}

void MOVliftWindows()
{
    // The last laid first: each one then finds the page as it was laid on.
    while (coverCount > 0) liftCover(covers[coverOrder[--coverCount]]);
}

int MOVwindowGone()
{
    for (int s = 0; s < MOV_SLOTS; s++)
        if ((shownAtPresent >> s & 1) && !windowShownNow(MovieSlotTable[s])) return 1;
    return 0;
}

int MOVwindowShown()
{
    for (const MovieSlotRec& r : MovieSlotTable)
        if (windowShownNow(r)) return 1;
    return 0;
}

int MOVpushState(int keepSound)
{
    if (movieStackDepth >= MOV_STACK) return 1;
    int32_t kept[MOV_SLOTS] = {};
    for (int s = 0; s < MOV_SLOTS; s++) {
        MovieSlotRec& r = MovieSlotTable[s];
        if (!r.built || !r.active) continue;
        r.pausedBeforePush = r.paused;
        if (keepSound && !r.paused && !r.pushed && r.voice) {
            // Paused for the pump only: the voice plays on from its ring.
            kept[s] = r.voice;
            r.paused = 1;
        } else {
            MOVpause(s, 1);
        }
        if (!r.pushed) {
            // Where the voice stopped, which is past the last pump's time:
            // the rebuilt slot's sound goes on from there, none of it twice.
            r.savedFrame = r.voice ? r.soundFrom + AUDgetPlayed(r.voice)
                                   : uint64_t(std::max<int64_t>(r.positionMs, 0)) * PMOV_AUDIO_RATE / 1000;
            r.savedPositionMs = r.voice ? int64_t(r.savedFrame * 1000 / PMOV_AUDIO_RATE) : r.positionMs;
        }
        r.pushed = 1;
    }
    MovieSlotRec* level = saveStack[movieStackDepth];
    for (int s = 0; s < MOV_SLOTS; s++) {
        MovieSlotRec& c = level[s];
        c = MovieSlotTable[s];
        // The level owns copies of what it needs to rebuild the slot; the
        // live slot's decoders and voice stay the live slot's.
        for (int i = 0; i < MOV_STREAMS; i++) {
            c.decoders[i] = nullptr;
            if (c.images[i]) {
                uint8_t* copy = static_cast<uint8_t*>(std::malloc(c.imageSizes[i] ? c.imageSizes[i] : 1));
                if (copy) std::memcpy(copy, c.images[i], c.imageSizes[i]);
                c.images[i] = copy;
                if (!copy) c.imageSizes[i] = 0;
            }
            if (c.streamFlags[i] & MOV_STREAM_TEMP) tempRef(c.paths[i]);
        }
        c.voice = 0;
        c.keptVoice = kept[s];
    }
    movieStackDepth++;
    return 1;
}

int MOVpopState()
{
    if (movieStackDepth <= 0) return 1;
    movieStackDepth--;
    MovieSlotRec* level = saveStack[movieStackDepth];
    for (int s = 0; s < MOV_SLOTS; s++) {
        MovieSlotRec& c = level[s];
        if (!c.built || !c.active || !c.pushed) continue;
        // The voice left playing through the push goes on in the rebuilt
        // slot, with what its ring holds.
        MovieSlotRec& live = MovieSlotTable[s];
        const int32_t kept = c.keptVoice && live.voice == c.keptVoice ? live.voice : 0;
        const uint64_t keptWritten = live.written, keptFrom = live.soundFrom;
        if (kept) live.voice = 0;
        closeSlot(s);
        if (c.images[0] == nullptr && (c.streamFlags[0] & MOV_STREAM_MEMORY)) {  // its copy failed
            if (kept) AUDdestroyVoice(kept);
            continue;
        }
        // The rebuilt slot takes over the level's copies.
        uint8_t* img0 = c.images[0];
        c.images[0] = nullptr;
        const uint32_t f0 = c.streamFlags[0];
        c.streamFlags[0] &= ~MOV_STREAM_TEMP;  // the reference moves with the path
        if (!buildSlot(s, c.names[0], c.paths[0], f0, img0, c.imageSizes[0])) {
            if (kept) AUDdestroyVoice(kept);
            continue;
        }
        MOVsetRect(s, c.targetSurface, c.x, c.y, c.width, c.height, c.windowFlag);
        MOVsetLoop(s, c.loop);
        const int64_t W = c.width, H = c.height;
        for (int j = 1; j < c.streamCount && j < MOV_STREAMS; j++) {
            const float* q = c.streamRects[j];
            uint8_t* img = c.images[j];
            c.images[j] = nullptr;
            const uint32_t fj = c.streamFlags[j];
            c.streamFlags[j] &= ~MOV_STREAM_TEMP;
            addStream(s, c.names[j], c.paths[j], fj, img, c.imageSizes[j], int(double(W) * q[0]),
                int(double(H) * q[1]), int(double(W) * (q[2] - q[0])), int(double(H) * (q[3] - q[1])),
                c.streamOpacity[j]);
            // Exactly as saved: the rebuild keeps the stored rectangle.
            MovieSlotRec& r = MovieSlotTable[s];
            if (r.streamCount == j + 1)
                for (int k = 0; k < 4; k++) r.streamRects[j][k] = q[k];
        }
        MovieSlotRec& r = MovieSlotTable[s];
        r.positionMs = c.savedPositionMs;
        r.soundFrom = c.savedFrame;
        uint64_t soundAt = c.savedFrame;
        if (kept) {
            // At the kept voice's time; its sound goes on after what it holds.
            r.voice = kept;
            r.written = keptWritten;
            r.soundFrom = keptFrom;
            r.positionMs = int64_t((keptFrom + AUDgetPlayed(kept)) * 1000 / PMOV_AUDIO_RATE);
            soundAt = keptFrom + keptWritten;
        }
        // Back to the saved place before the workers start; the sound
        // before it was heard before the push (or is in the kept ring).
        for (PlatMovie* m : r.decoders) {
            if (!m) continue;
            int ended = 0;
            PMOVadvance(m, r.positionMs, &ended);
            PMOVskipAudioTo(m, soundAt);
        }
        MOVrun(s, c.cellA, c.cellB);
        if (c.pausedBeforePush && MovieSlotTable[s].built) MOVpause(s, 1);
    }
    dropLevel(movieStackDepth);
    return 1;
}

int MOVtempFileCount()
{
    int n = 0;
    for (const TempFileRec& t : tempFiles)
        if (t.path[0]) n++;
    return n;
}
