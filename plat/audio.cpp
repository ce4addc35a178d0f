#include "plat/audio.h"
#include "plat/codepage.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

// ---------------------------------------------------------------- counted work

namespace {
// Counted threads running plus wakes owed to counted threads. A wake is
// counted before it is given and a waking thread counts itself before its
// wake is taken off, so the count never falls to 0 while work is under way.
std::atomic<int> work{0};
constexpr uint64_t COUNTED = uint64_t(1) << 32;

void workAdd(int d)
{
    if (work.fetch_add(d) + d == 0) work.notify_all();
}
}  // namespace

void AUDsettle()
{
    for (int w = work.load(); w != 0; w = work.load()) work.wait(w);
}

void AUDworkIdle() { workAdd(-1); }
void AUDworkBusy() { workAdd(1); }

// ---------------------------------------------------------------- events

PlatEvent::PlatEvent(int counted) : pending(counted ? COUNTED : 0) { sem_init(&sem, 0, 0); }
PlatEvent::~PlatEvent()
{
    uncount();
    sem_destroy(&sem);
}

void PlatEvent::signal(uint32_t bits)
{
    if (bits == 0) bits = 1;
    // Counted ahead and taken back when no wake came of it: the count may
    // stand too high for a moment, never too low.
    const bool counted = (pending.load() & COUNTED) != 0;
    if (counted) workAdd(1);
    // Only the first signal since the last wait posts; the rest merge into it.
    const uint64_t old = pending.fetch_or(bits);
    const bool wakes = uint32_t(old) == 0;
    if (counted && !(wakes && (old & COUNTED))) workAdd(-1);
    if (wakes) sem_post(&sem);
}

uint32_t PlatEvent::wait(int timeoutMs)
{
    const bool counted = (pending.load() & COUNTED) != 0;
    if (counted) workAdd(-1);
    int r;
    if (timeoutMs < 0) {
        do r = sem_wait(&sem); while (r != 0 && errno == EINTR);
    } else {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        int64_t ns = ts.tv_nsec + (int64_t)timeoutMs * 1000000;
        ts.tv_sec += ns / 1000000000;
        ts.tv_nsec = ns % 1000000000;
        do r = sem_timedwait(&sem, &ts); while (r != 0 && errno == EINTR);
    }
    if (counted) workAdd(1);
    if (r != 0) return 0;
    const uint64_t old = pending.fetch_and(COUNTED);
    // The wake owed is taken now that this thread counts itself.
    if ((old & COUNTED) && uint32_t(old)) workAdd(-1);
    return uint32_t(old);
}

void PlatEvent::uncount()
{
    const uint64_t old = pending.fetch_and(~COUNTED);
    if ((old & COUNTED) && uint32_t(old)) workAdd(-1);
}

void PlatSemaphore::credit()
{
    if (!counted) return;
    const int owed = count < sleepers ? count : sleepers;
    if (owed != credited) workAdd(owed - credited);
    credited = owed;
}

int PlatSemaphore::acquire(int timeoutMs)
{
    std::unique_lock<std::mutex> g(lock);
    if (count == 0 && counted) {
        sleepers++;
        workAdd(-1);
    }
    bool got = true;
    if (count == 0) {
        if (timeoutMs < 0)
            cv.wait(g, [&] { return count > 0; });
        else
            got = cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return count > 0; });
        if (counted) {
            workAdd(1);
            sleepers--;
        }
    }
    if (got) count--;
    credit();
    return got ? 1 : 0;
}

int PlatSemaphore::release()
{
    std::lock_guard<std::mutex> g(lock);
    int before = count;
    if (count < maxCount) count++;
    credit();
    cv.notify_one();
    return before;
}

int PlatSemaphore::value()
{
    std::lock_guard<std::mutex> g(lock);
    return count;
}

namespace {
struct ThreadStart {
    void (*fn)(void*);
    void* arg;
    int counted;
};
void* threadEntry(void* p)
{
    ThreadStart st = *(ThreadStart*)p;
    delete (ThreadStart*)p;
    st.fn(st.arg);
    if (st.counted) workAdd(-1);
    return nullptr;
}
}  // namespace

int PlatThread::start(void (*fn)(void*), void* arg, int counted)
{
    if (started) return 0;
    ThreadStart* st = new (std::nothrow) ThreadStart{fn, arg, counted ? 1 : 0};
    if (!st) return 0;
    // Counted from before it runs, so no wait sees it idle before it starts.
    if (counted) workAdd(1);
    if (pthread_create(&tid, nullptr, threadEntry, st) != 0) {
        if (counted) workAdd(-1);
        delete st;
        return 0;
    }
    started = 1;
    return 1;
}

void PlatThread::join()
{
    if (!started) return;
    pthread_join(tid, nullptr);
    started = 0;
}

// ---------------------------------------------------------------- mixer

namespace {

struct Voice {
    std::atomic<int> handle{0};
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    uint32_t frames = 0;
    int channels = 0, bits = 0, rate = 0, blockAlign = 0;
    float coefL[8] = {}, coefR[8] = {};
    uint64_t step = 0;  // source frames per output frame, 32.32
    std::atomic<int> playing{0};
    std::atomic<int> looping{0};
    std::atomic<uint64_t> pos{0};  // 32.32 frames
    std::atomic<int64_t> seekTo{-1};
    std::atomic<int> volume{0}, pan{0};
    std::atomic<float> gainL{1.0f}, gainR{1.0f};
    // The bytes the mix may read (packWindow): what has been written and
    // published, a stretch of the ring ending where the last write ended.
    // A write takes its bytes out under the mix lock before its copy and
    // publishes them after it; the mix plays silence over the rest, as an
    // underrun does, so it never reads a byte that is being written.
    std::atomic<uint64_t> window{0};
    // A ring (a stream's or a movie's): what the mix has played leaves the
    // window, so a ring that runs dry plays silence, never its old bytes.
    // Set under the mix lock when the voice is made.
    std::atomic<int> ring{0};
    // Source frames the mix has moved the cursor over since the voice was made.
    std::atomic<uint64_t> advanced{0};
    // Changed only under the mix lock.
    AudNotify notes[AUD_MAX_NOTIFY] = {};
    int noteCount = 0;
    // The hardware loop, in frames: on reaching loopEnd the cursor goes on
    // from loopStart in the same mix. loopEnd 0 = none. Changed only under
    // the mix lock.
    uint32_t loopStart = 0, loopEnd = 0;
};

constexpr int ALL_VOICES = int(AUD_VOICES) + int(AUD_MOVIE_VOICES);
Voice voices[ALL_VOICES];
std::mutex mixLock;  // held by the mix and by voice creation, release and notification changes
int outRate = 0, outChannels = 0, isOpen = 0, manualMode = 0, wantManual = 0;
SDL_AudioDeviceID device = 0;
// A device being closed on closer, and whether the audio subsystem is still
// held for it: SDL's close waits out the device's buffer (46 ms with the
// dummy driver), which the player should not wait for at the end.
SDL_AudioDeviceID closing = 0;
PlatThread closer;
int audioHeld = 0;
uint32_t nextGen = 1;

enum { MIX_CHUNK = 4096 };
float mixBuf[MIX_CHUNK * 2];
std::atomic<AudWriteHook> writeHook{nullptr};

// A voice's readable stretch: len bytes from byte from, wrapping at the end.
uint64_t packWindow(uint64_t from, uint64_t len) { return from << 32 | len; }

// The window while a write of n bytes at pos is copied (its bytes out) and
// once it is published (its bytes in), from the window before it over a
// ring of bytes. A write at the window's end extends it; one inside it
// joins it; one elsewhere starts a new window, as what lay before it is
// older than the writer's jump.
void splitWindow(uint64_t old, uint64_t pos, uint64_t n, uint64_t bytes, uint64_t* during, uint64_t* after)
{
    uint64_t from = old >> 32, len = old & 0xffffffffu;
    uint64_t d = pos == (from + len) % bytes ? len : (pos + bytes - from) % bytes;
    // The part of the write that wraps onto the window's first bytes.
    uint64_t cut = d + n > bytes ? d + n - bytes : 0;
    if (d <= len) {
        *during = packWindow((from + cut) % bytes, d - cut);
        uint64_t reach = d + n > len ? d + n : len;
        if (reach >= bytes) *after = packWindow(d + n > len ? (pos + n) % bytes : from, bytes);
        else *after = packWindow(from, reach);
    } else {
        *during = cut >= len ? packWindow(pos, 0) : packWindow((from + cut) % bytes, len - cut);
        *after = packWindow(pos, n);
    }
}

// The window as the mix uses it: in bytes, with the voice's frame size.
struct Readable {
    uint64_t from, len, bytes, blockAlign;
    bool all;
};

Readable readableOf(const Voice* v)
{
    uint64_t w = v->window.load(std::memory_order_acquire);
    Readable r{w >> 32, w & 0xffffffffu, v->bytes, (uint64_t)v->blockAlign, false};
    r.all = r.len >= r.bytes;
    return r;
}

// Whether frame idx lies wholly in the window.
inline bool readableAt(const Readable& r, uint64_t idx)
{
    if (r.all) return true;
    uint64_t b = idx * r.blockAlign;
    uint64_t rel = b >= r.from ? b - r.from : b + r.bytes - r.from;
    return rel + r.blockAlign <= r.len;
}

// Frames from idx on, at most max, that are all readable or all not; which
// of the two in *live. The frames stay below the end of the ring.
uint64_t readableRun(const Readable& r, uint64_t idx, uint64_t max, bool* live)
{
    *live = true;
    if (r.all) return max;
    uint64_t b = idx * r.blockAlign;
    uint64_t rel = b >= r.from ? b - r.from : b + r.bytes - r.from;
    uint64_t k;
    if (rel + r.blockAlign <= r.len) {
        k = (r.len - rel) / r.blockAlign;
    } else {
        *live = false;
        // Past the window's end nothing is readable before the ring wraps;
        // before its start, the frames up to it are not.
        k = b < r.from ? (r.from - b + r.blockAlign - 1) / r.blockAlign : max;
    }
    return k < max ? k : max;
}

Voice* findVoice(int h)
{
    if (h <= 0) return nullptr;
    int slot = (h & 63) - 1;
    if (slot < 0 || slot >= ALL_VOICES) return nullptr;
    Voice* v = &voices[slot];
    return v->handle.load() == h ? v : nullptr;
}

// Down-mix weights: left channels to the left, right ones to the right,
// centre to both, the low-frequency channel dropped; each side sums to 1.
void downmixCoefs(int ch, float* l, float* r)
{
    for (int i = 0; i < 8; i++) l[i] = r[i] = 0;
    if (ch == 1) { l[0] = r[0] = 1; return; }
    if (ch == 2) { l[0] = 1; r[1] = 1; return; }
    // Layouts: 3 FL FR FC; 4 FL FR BL BR; 5 FL FR FC BL BR; 6 FL FR FC LFE BL BR;
    // 7 FL FR FC LFE BL BR BC; 8 FL FR FC LFE BL BR SL SR.
    static const signed char side[9][8] = {
        {}, {}, {},
        {-1, 1, 0},
        {-1, 1, -1, 1},
        {-1, 1, 0, -1, 1},
        {-1, 1, 0, 9, -1, 1},
        {-1, 1, 0, 9, -1, 1, 0},
        {-1, 1, 0, 9, -1, 1, -1, 1},
    };
    float sl = 0, sr = 0;
    for (int i = 0; i < ch; i++) {
        int s = side[ch][i];
        if (s == -1) l[i] = 1;
        else if (s == 1) r[i] = 1;
        else if (s == 0) l[i] = r[i] = 0.7071f;
        sl += l[i];
        sr += r[i];
    }
    for (int i = 0; i < ch; i++) {
        l[i] /= sl;
        r[i] /= sr;
    }
}

inline float sampleAt(const Voice* v, const uint8_t* p, int c)
{
    if (v->bits == 16) {
        int16_t s;
        memcpy(&s, p + 2 * c, 2);
        return (float)s;
    }
    return (float)((int)p[c] - 128) * 256.0f;
}

inline void frameAt(const Voice* v, uint32_t idx, float* l, float* r)
{
    const uint8_t* p = v->data + (size_t)idx * v->blockAlign;
    if (v->channels == 1) {
        float s = sampleAt(v, p, 0);
        *l = s;
        *r = s;
    } else if (v->channels == 2) {
        *l = sampleAt(v, p, 0);
        *r = sampleAt(v, p, 1);
    } else {
        float a = 0, b = 0;
        for (int c = 0; c < v->channels; c++) {
            float s = sampleAt(v, p, c);
            a += s * v->coefL[c];
            b += s * v->coefR[c];
        }
        *l = a;
        *r = b;
    }
}

// The window once the cursor has passed len bytes from byte from of a
// ring: the bytes passed are heard (or were silence) and leave it; when it
// passed the window's end, nothing is left to read until the next write.
uint64_t consumeWindow(uint64_t win, uint64_t from, uint64_t len, uint64_t bytes)
{
    if (len == 0 || bytes == 0) return win;
    uint64_t wf = win >> 32, wl = win & 0xffffffffu;
    uint64_t end = (wf + wl) % bytes;
    if (len >= bytes) return packWindow(end, 0);
    if (wl == 0) return win;
    uint64_t relEnd = (end + bytes - from % bytes) % bytes;
    if (relEnd != 0 && relEnd <= len) return packWindow(end, 0);
    uint64_t to = (from + len) % bytes;
    uint64_t rel = (to + bytes - wf) % bytes;
    if (rel > 0 && rel < wl) return packWindow(to, wl - rel);
    return win;
}

// The notifications (a bit each) of the frames [from, from + count) taken
// in unwrapped positions of a buffer of n frames.
uint32_t noteHits(const Voice* v, uint64_t from, uint64_t count)
{
    uint32_t hits = 0;
    if (v->noteCount == 0 || count == 0) return 0;
    uint64_t n = v->frames;
    for (int i = 0; i < v->noteCount; i++) {
        const AudNotify& nt = v->notes[i];
        if (!nt.event) continue;
        uint64_t f = nt.offset / (uint32_t)v->blockAlign;
        if (f >= n) continue;
        bool hit;
        if (count >= n) hit = true;
        else {
            uint64_t start = from % n;
            uint64_t d = (f + n - start) % n;
            hit = d < count;
        }
        if (hit) hits |= 1u << i;
    }
    return hits;
}

void fireNotes(const Voice* v, uint32_t hits)
{
    for (int i = 0; i < v->noteCount; i++)
        if (hits & (1u << i)) v->notes[i].event->signal(v->notes[i].bits);
}

void mixVoice(Voice* v, float* acc, int frames)
{
    Readable rd = readableOf(v);
    int64_t seek = v->seekTo.exchange(-1);
    uint64_t pos = seek >= 0 ? (uint64_t)seek << 32 : v->pos.load();
    uint64_t n = v->frames;
    if ((pos >> 32) >= n) pos = 0;
    if (v->ring) {
        // A ring reads from its cursor to the last write's end, never on
        // round into what lies before the cursor.
        uint64_t b = (pos >> 32) * rd.blockAlign;
        uint64_t rel = (b + rd.bytes - rd.from) % rd.bytes;
        if (rel < rd.len) {
            rd.from = b;
            rd.len -= rel;
        }
        rd.all = false;
    }
    bool loop = v->looping.load() != 0;
    float gl = v->gainL.load(), gr = v->gainR.load();
    uint64_t step = v->step;
    uint64_t startFrame = pos >> 32;
    uint64_t played = 0;  // source frames passed
    int i = 0;
    bool ended = false;
    // A ring's window follows its cursor round the buffer: no loop in it.
    const uint64_t le = v->ring ? 0 : v->loopEnd, ls = v->loopStart;
    // The frames passed since segFrom, without a loop turn between.
    uint64_t segFrom = startFrame, seg = 0;
    uint32_t hits = 0;
    if (step == (1ull << 32) && (pos & 0xffffffffu) == 0) {
        // Same rate: whole frames, no interpolation.
        uint64_t idx = pos >> 32;
        while (i < frames) {
            const uint64_t lim = le && idx < le ? le : n;
            uint64_t run = lim - idx;
            if (run > (uint64_t)(frames - i)) run = frames - i;
            bool live;
            run = readableRun(rd, idx, run, &live);
            if (!live) {
                // Not yet written: silence.
            } else if (v->bits == 16 && v->channels == 2) {
                const int16_t* s = (const int16_t*)(v->data + idx * 4);
                for (uint64_t k = 0; k < run; k++) {
                    acc[2 * (i + k)] += s[2 * k] * gl;
                    acc[2 * (i + k) + 1] += s[2 * k + 1] * gr;
                }
            } else if (v->bits == 16 && v->channels == 1) {
                const int16_t* s = (const int16_t*)(v->data + idx * 2);
                for (uint64_t k = 0; k < run; k++) {
                    acc[2 * (i + k)] += s[k] * gl;
                    acc[2 * (i + k) + 1] += s[k] * gr;
                }
            } else {
                for (uint64_t k = 0; k < run; k++) {
                    float l, r;
                    frameAt(v, (uint32_t)(idx + k), &l, &r);
                    acc[2 * (i + k)] += l * gl;
                    acc[2 * (i + k) + 1] += r * gr;
                }
            }
            i += (int)run;
            idx += run;
            played += run;
            seg += run;
            if (lim == le && idx == le) {
                hits |= noteHits(v, segFrom, seg);
                idx = segFrom = ls;
                seg = 0;
                continue;
            }
            if (idx >= n) {
                if (!loop) { ended = true; break; }
                idx = 0;
                if (v->ring) {
                    // Round again within one mix: what it passed is gone.
                    uint64_t w = consumeWindow(packWindow(rd.from, rd.len), startFrame * rd.blockAlign,
                        played * rd.blockAlign, rd.bytes);
                    rd.from = w >> 32;
                    rd.len = w & 0xffffffffu;
                }
            }
        }
        pos = idx << 32;
    } else {
        for (; i < frames; i++) {
            uint64_t idx = pos >> 32;
            if (idx >= n) {
                if (!loop) { ended = true; break; }
                // A step may pass more than the whole sound: a rate far above
                // the output's over a short one.
                pos -= (idx / n * n) << 32;
                idx %= n;
            }
            float frac = (float)(pos & 0xffffffffu) * (1.0f / 4294967296.0f);
            uint64_t nx = idx + 1;
            if (le && idx < le && nx >= le) nx = ls;
            else if (nx >= n) nx = loop ? 0 : idx;
            float l0 = 0, r0 = 0, l1 = 0, r1 = 0;
            if (readableAt(rd, idx)) frameAt(v, (uint32_t)idx, &l0, &r0);
            if (readableAt(rd, nx)) frameAt(v, (uint32_t)nx, &l1, &r1);
            acc[2 * i] += (l0 + (l1 - l0) * frac) * gl;
            acc[2 * i + 1] += (r0 + (r1 - r0) * frac) * gr;
            uint64_t before = pos >> 32;
            pos += step;
            played += (pos >> 32) - before;
            seg += (pos >> 32) - before;
            if (le && before < le && (pos >> 32) >= le) {
                // The loop turns: on from its start by what passed its end.
                uint64_t over = (pos >> 32) - le;
                hits |= noteHits(v, segFrom, seg - over);
                if (ls < le && over >= le - ls) hits |= noteHits(v, ls, le - ls);
                uint64_t to = ls < le ? ls + over % (le - ls) : ls + over;
                pos = to << 32 | (pos & 0xffffffffu);
                segFrom = ls < le ? to : ls;
                seg = ls < le ? 0 : over;
            }
        }
        if (!ended && (pos >> 32) >= n) {
            if (loop) pos -= (pos >> 32) / n * n << 32;
            else ended = true;
        }
    }
    if (v->ring) {
        // Under the mix lock, as every change of the window but a write's copy.
        uint64_t w = v->window.load(std::memory_order_relaxed);
        v->window.store(consumeWindow(w, startFrame * rd.blockAlign, played * rd.blockAlign, rd.bytes),
            std::memory_order_release);
    }
    v->advanced.fetch_add(played);
    if (ended) {
        v->playing.store(0);
        pos = 0;
    }
    // A cursor set while mixing wins over the mixed position.
    if (v->seekTo.load() < 0) v->pos.store(pos);
    // Signalled last, so a woken thread reads the cursor as it now stands.
    fireNotes(v, hits | noteHits(v, segFrom, seg));
}

void SDLCALL audioCallback(void*, Uint8* stream, int len)
{
    int frames = len / (2 * outChannels);
    AUDmix((int16_t*)stream, frames);
}

}  // namespace

void AUDgains(int volume, int pan, float* left, float* right)
{
    float g = volume <= -10000 ? 0.0f : volume >= 0 ? 1.0f : powf(10.0f, volume / 2000.0f);
    float l = g, r = g;
    if (pan < 0) r *= pan <= -10000 ? 0.0f : powf(10.0f, pan / 2000.0f);
    if (pan > 0) l *= pan >= 10000 ? 0.0f : powf(10.0f, -pan / 2000.0f);
    *left = l;
    *right = r;
}

void AUDsetManual(int manual) { wantManual = manual; }
int AUDgetManual() { return wantManual; }

namespace {
void closeDevice(void*) { SDL_CloseAudioDevice(closing); }

// A start without sound is told once, in one line.
void noteSilent(const char* what, const char* detail)
{
    static bool told = false;
    if (told) return;
    told = true;
    // SDL's text may hold what the environment gave it (SDL_AUDIODRIVER).
    if (detail && detail[0])
        std::fprintf(stderr, "sorano: %s (%s); the game runs without sound\n", what, CPshownUtf8(detail).c_str());
    else std::fprintf(stderr, "sorano: %s; the game runs without sound\n", what);
}

// alsa-lib writes every failure to standard error (eight lines for a
// machine without a sound card); the engine says in one line what came of
// the output instead. SDL opens the same library, so the handler holds.
void quietAlsaHandler(const char*, int, const char*, int, const char*, ...) {}

void quietAlsa()
{
    static bool done = false;
    if (done) return;
    done = true;
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set = reinterpret_cast<int (*)(Handler)>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set) set(quietAlsaHandler);
}

// The output device. A driver asked for by name (SDL_AUDIODRIVER) is the
// only one tried; otherwise each that plays somewhere is tried in SDL's
// order until one opens a device, since a driver that starts may still
// have no device (ALSA without a card).
SDL_AudioDeviceID openOutput(const SDL_AudioSpec& want, SDL_AudioSpec& have, std::string& tried)
{
    const char* asked = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    tried = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
    if (id != 0 || (asked && asked[0])) return id;
    const std::string first = tried;
    // The others' libraries have their own ways to stderr (sndio writes
    // a line when it finds no server): what they say while tried goes.
    std::fflush(stderr);
    const int savedErr = dup(2);
    const int nul = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedErr >= 0 && nul >= 0) dup2(nul, 2);
    if (nul >= 0) close(nul);
    for (int i = 0; i < SDL_GetNumAudioDrivers() && id == 0; i++) {
        const char* drv = SDL_GetAudioDriver(i);
        if (!drv || first == drv || std::strcmp(drv, "disk") == 0 || std::strcmp(drv, "dummy") == 0) continue;
        if (SDL_AudioInit(drv) != 0) continue;
        tried += tried.empty() ? drv : std::string(", ") + drv;
        id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (savedErr >= 0) {
        dup2(savedErr, 2);
        close(savedErr);
    }
    return id;
}

// Waits for a close under way; with release the subsystem goes too.
void finishClose(bool release)
{
    closer.join();
    closing = 0;
    if (release && audioHeld && !device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioHeld = 0;
    }
}
}  // namespace

int AUDopen(int rate, int channels, int manual)
{
    if (isOpen) AUDclose();
    if (rate <= 0 || (channels != 1 && channels != 2)) return 0;
    outRate = rate;
    outChannels = channels;
    manualMode = manual;
    finishClose(manual != 0);
    if (!manual) {
        quietAlsa();
        if (!audioHeld && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            noteSilent("the sound system could not start", SDL_GetError());
            return 0;
        }
        audioHeld = 1;
        SDL_AudioSpec want{}, have{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = (Uint8)channels;
        want.samples = 1024;
        want.callback = audioCallback;
        std::string tried;
        device = openOutput(want, have, tried);
        if (device == 0) {
            noteSilent("no sound device could be opened", tried.empty() ? "" : ("tried " + tried).c_str());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            audioHeld = 0;
            return 0;
        }
    }
    isOpen = 1;
    if (device) SDL_PauseAudioDevice(device, 0);
    return 1;
}

void AUDclose()
{
    if (device) {
        // Once paused the callback never runs again, so the voices can go
        // at once; the close itself finishes on closer. The subsystem stays
        // held until the next open or reset, as quitting it would close the
        // device here and wait.
        SDL_PauseAudioDevice(device, 1);
        closing = device;
        device = 0;
        if (!closer.start(closeDevice, nullptr)) {
            SDL_CloseAudioDevice(closing);
            closing = 0;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            audioHeld = 0;
        }
    }
    for (int i = 0; i < ALL_VOICES; i++) {
        int h = voices[i].handle.load();
        if (h) AUDdestroyVoice(h);
    }
    isOpen = 0;
}

int AUDisOpen() { return isOpen; }

int AUDoutputFormat(int* rate, int* channels)
{
    if (rate) *rate = isOpen ? outRate : 0;
    if (channels) *channels = isOpen ? outChannels : 0;
    return isOpen;
}

void AUDreset() { finishClose(true); }

namespace {
int createIn(int first, int end, int channels, int bits, int rate, uint32_t bytes, uint8_t* given = nullptr);
}

int AUDcreateVoice(int channels, int bits, int rate, uint32_t bytes)
{
    return createIn(0, AUD_VOICES, channels, bits, rate, bytes);
}

int AUDcreateVoiceOver(int channels, int bits, int rate, uint32_t bytes, void* data)
{
    if (!data) return 0;
    return createIn(0, AUD_VOICES, channels, bits, rate, bytes, (uint8_t*)data);
}

int AUDcreateMovieVoice(int index, int channels, int bits, int rate, uint32_t bytes)
{
    if (index < 0 || index >= AUD_MOVIE_VOICES) return 0;
    const int h = createIn(AUD_VOICES + index, AUD_VOICES + index + 1, channels, bits, rate, bytes);
    if (h) AUDmakeRing(h);
    return h;
}

namespace {
int createIn(int first, int end, int channels, int bits, int rate, uint32_t bytes, uint8_t* given)
{
    bool ok = isOpen && channels >= 1 && channels <= 8 && (bits == 8 || bits == 16) && rate > 0;
    int blockAlign = ok ? channels * bits / 8 : 0;
    if (!ok || bytes < (uint32_t)blockAlign) {
        free(given);
        return 0;
    }
    uint8_t* data = given;
    if (!data) {
        data = (uint8_t*)malloc(bytes);
        if (!data) return 0;
        memset(data, bits == 8 ? 0x80 : 0, bytes);
    }
    std::lock_guard<std::mutex> g(mixLock);
    for (int s = first; s < end; s++) {
        Voice* v = &voices[s];
        if (v->handle.load() != 0) continue;
        v->data = data;
        v->bytes = bytes;
        v->frames = bytes / blockAlign;
        v->channels = channels;
        v->bits = bits;
        v->rate = rate;
        v->blockAlign = blockAlign;
        downmixCoefs(channels, v->coefL, v->coefR);
        v->step = (uint64_t)(((unsigned __int128)rate << 32) / (unsigned)outRate);
        v->playing = 0;
        v->looping = 0;
        v->pos = 0;
        v->seekTo = -1;
        v->volume = 0;
        v->pan = 0;
        v->gainL = 1.0f;
        v->gainR = 1.0f;
        v->noteCount = 0;
        v->loopStart = v->loopEnd = 0;
        // Made silent or given whole: all of it may be read.
        v->window = packWindow(0, bytes);
        v->ring = 0;
        v->advanced = 0;
        nextGen = (nextGen + 1) & 0xffffff;
        if (nextGen == 0) nextGen = 1;
        int h = (int)(nextGen << 6) | (s + 1);
        v->handle.store(h);
        return h;
    }
    free(data);
    return 0;
}
}  // namespace

void AUDdestroyVoice(int voice)
{
    uint8_t* data = nullptr;
    {
        std::lock_guard<std::mutex> g(mixLock);
        Voice* v = findVoice(voice);
        if (!v) return;
        v->handle.store(0);
        v->playing = 0;
        v->noteCount = 0;
        data = v->data;
        v->data = nullptr;
        v->bytes = v->frames = 0;
    }
    free(data);
}

uint32_t AUDwrite(int voice, uint32_t pos, const void* src, uint32_t n)
{
    Voice* v = findVoice(voice);
    if (!v || !src) return 0;
    if (n > v->bytes) n = v->bytes;
    pos %= v->bytes;
    uint32_t first = v->bytes - pos;
    if (first > n) first = n;
    uint64_t during, after, cursorAt = 0, passedAt = 0;
    {
        // The mix reads only under this lock, so once the bytes are out of
        // the window here no mix reads them while they change.
        std::lock_guard<std::mutex> g(mixLock);
        splitWindow(v->window.load(std::memory_order_relaxed), pos, n, v->bytes, &during, &after);
        v->window.store(during, std::memory_order_release);
        cursorAt = (v->pos.load() >> 32) * (uint64_t)v->blockAlign;
        passedAt = v->advanced.load();
    }
    memcpy(v->data + pos, src, first);
    memcpy(v->data, (const uint8_t*)src + first, n - first);
    if (AudWriteHook hook = writeHook.load(std::memory_order_relaxed)) hook(voice, pos, src, n);
    if (v->ring) {
        // A ring's mix has taken bytes out of the window meanwhile: the write
        // joins the window as it stands now, less what the cursor passed
        // during the copy (heard as silence, so never to be heard late).
        std::lock_guard<std::mutex> g(mixLock);
        uint64_t none;
        splitWindow(v->window.load(std::memory_order_relaxed), pos, n, v->bytes, &none, &after);
        const uint64_t passed = (v->advanced.load() - passedAt) * (uint64_t)v->blockAlign;
        v->window.store(consumeWindow(after, cursorAt, passed, v->bytes), std::memory_order_release);
        return n;
    }
    // After the copy: the mix takes the window before it reads.
    v->window.store(after, std::memory_order_release);
    return n;
}

void AUDsetWriteHook(AudWriteHook hook) { writeHook.store(hook); }

int AUDmakeRing(int voice)
{
    std::lock_guard<std::mutex> g(mixLock);
    Voice* v = findVoice(voice);
    if (!v) return 0;
    v->ring = 1;
    // Nothing written yet is to be heard.
    v->window.store(packWindow((v->pos.load() >> 32) * (uint64_t)v->blockAlign, 0), std::memory_order_release);
    return 1;
}

uint64_t AUDgetPlayed(int voice)
{
    Voice* v = findVoice(voice);
    return v ? v->advanced.load() : 0;
}

int AUDplay(int voice, int looping)
{
    Voice* v = findVoice(voice);
    if (!v) return 0;
    v->looping.store(looping ? 1 : 0);
    v->playing.store(1);
    return 1;
}

int AUDstop(int voice)
{
    Voice* v = findVoice(voice);
    if (!v) return 0;
    v->playing.store(0);
    return 1;
}

int AUDisPlaying(int voice)
{
    Voice* v = findVoice(voice);
    return v ? v->playing.load() : -1;
}

int64_t AUDgetCursor(int voice)
{
    Voice* v = findVoice(voice);
    if (!v) return -1;
    int64_t s = v->seekTo.load();
    uint64_t f = s >= 0 ? (uint64_t)s : v->pos.load() >> 32;
    if (f >= v->frames) f = 0;
    return (int64_t)f * v->blockAlign;
}

int AUDsetCursor(int voice, uint32_t bytePos)
{
    Voice* v = findVoice(voice);
    if (!v) return 0;
    uint64_t f = bytePos / (uint32_t)v->blockAlign;
    if (f >= v->frames) f = 0;
    v->pos.store(f << 32);
    v->seekTo.store((int64_t)f);
    return 1;
}

static void updateGains(Voice* v)
{
    float l, r;
    AUDgains(v->volume.load(), v->pan.load(), &l, &r);
    v->gainL.store(l);
    v->gainR.store(r);
}

int AUDsetVolume(int voice, int volume)
{
    Voice* v = findVoice(voice);
    if (!v) return 0;
    if (volume < -10000) volume = -10000;
    if (volume > 0) volume = 0;
    v->volume.store(volume);
    updateGains(v);
    return 1;
}

int AUDsetPan(int voice, int pan)
{
    Voice* v = findVoice(voice);
    if (!v) return 0;
    if (pan < -10000) pan = -10000;
    if (pan > 10000) pan = 10000;
    v->pan.store(pan);
    updateGains(v);
    return 1;
}

int AUDgetVolume(int voice)
{
    Voice* v = findVoice(voice);
    return v ? v->volume.load() : 0;
}

int AUDgetPan(int voice)
{
    Voice* v = findVoice(voice);
    return v ? v->pan.load() : 0;
}

int AUDsetLoop(int voice, uint32_t start, uint32_t end)
{
    std::lock_guard<std::mutex> g(mixLock);
    Voice* v = findVoice(voice);
    if (!v) return 0;
    if (end > v->frames) end = v->frames;
    v->loopEnd = end;
    v->loopStart = start < v->frames ? start : 0;
    return 1;
}

int AUDsetNotify(int voice, const AudNotify* list, int n)
{
    if (n < 0 || n > AUD_MAX_NOTIFY || (n > 0 && !list)) return 0;
    std::lock_guard<std::mutex> g(mixLock);
    Voice* v = findVoice(voice);
    if (!v) return 0;
    for (int i = 0; i < n; i++) v->notes[i] = list[i];
    v->noteCount = n;
    return 1;
}

void AUDmix(int16_t* out, int frames)
{
    std::lock_guard<std::mutex> g(mixLock);
    while (frames > 0) {
        int chunk = frames < MIX_CHUNK ? frames : MIX_CHUNK;
        memset(mixBuf, 0, sizeof(float) * 2 * chunk);
        if (isOpen) {
            for (int s = 0; s < ALL_VOICES; s++) {
                Voice* v = &voices[s];
                if (v->handle.load() && v->playing.load() && v->frames) mixVoice(v, mixBuf, chunk);
            }
        }
        int oc = outChannels == 1 ? 1 : 2;
        for (int i = 0; i < chunk; i++) {
            if (oc == 2) {
                for (int c = 0; c < 2; c++) {
                    float x = mixBuf[2 * i + c];
                    x = x > 32767.0f ? 32767.0f : x < -32768.0f ? -32768.0f : x;
                    out[2 * i + c] = (int16_t)lrintf(x);
                }
            } else {
                float x = 0.5f * (mixBuf[2 * i] + mixBuf[2 * i + 1]);
                x = x > 32767.0f ? 32767.0f : x < -32768.0f ? -32768.0f : x;
                out[i] = (int16_t)lrintf(x);
            }
        }
        out += chunk * oc;
        frames -= chunk;
    }
}
