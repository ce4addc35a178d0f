// Platform sound output: a software mixer of 32 PCM voices on SDL2 audio,
// and the events and semaphores the sound threads wait on.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>

// Counted work: what the sound threads that answer the mix (the stream
// decoders, the rings' notification threads, the loop threads) still have
// to do. A counted thread counts one while it runs; a counted event or
// semaphore counts each wake it owes such a thread. A mix driven by the
// game's clock waits for none to be left, so what those threads write
// never depends on how fast the machine runs them.
// Waits until no counted work is left. Only the thread that drives the
// mixer calls it, never while it holds a lock those threads take.
void AUDsettle();
// A counted thread about to block on something no counted wait covers
// (a command from the driving thread) stops counting, and counts again
// once it wakes.
void AUDworkIdle();
void AUDworkBusy();

// Auto-reset event carrying a set of bits. Signal never blocks and may be
// called from the audio callback; a wait returns the bits signalled since
// the last wait (0 on timeout) and resets the event. A counted event is
// waited on by a counted thread only, which calls uncount as it ends.
struct PlatEvent {
    explicit PlatEvent(int counted = 0);
    ~PlatEvent();
    PlatEvent(const PlatEvent&) = delete;
    PlatEvent& operator=(const PlatEvent&) = delete;
    void signal(uint32_t bits = 1);
    // timeoutMs < 0 waits without a limit.
    uint32_t wait(int timeoutMs);
    // Its waiter has gone: a wake owed no longer counts, nor any later one.
    void uncount();

private:
    sem_t sem;
    // The bits signalled (low 32) and whether wakes count (bit 32).
    std::atomic<uint64_t> pending{0};
};

// Counting semaphore with a maximum; not for the audio callback. A counted
// one is acquired by counted threads only.
struct PlatSemaphore {
    PlatSemaphore(int initial, int maximum, int counted = 0)
        : count(initial), maxCount(maximum), counted(counted) {}
    // 1 when a count was taken, 0 on timeout (timeoutMs < 0: no limit).
    int acquire(int timeoutMs);
    // Adds one count (up to the maximum); returns the count before.
    int release();
    int value();

private:
    // The wakes owed: counts that threads blocked here will take.
    void credit();
    std::mutex lock;
    std::condition_variable cv;
    int count, maxCount;
    int counted;
    int sleepers = 0, credited = 0;
};

// A joinable worker thread; start reports failure instead of throwing.
// A counted one counts as work from its start to its end.
struct PlatThread {
    int start(void (*fn)(void*), void* arg, int counted = 0);
    void join();
    int running() const { return started; }

private:
    pthread_t tid{};
    int started = 0;
};

// A position notification: when the voice plays the sample frame at the
// byte offset, the event is signalled with the bits.
struct AudNotify {
    uint32_t offset;
    PlatEvent* event;
    uint32_t bits;
};

// A stream ring takes nine: the end of each of its 8 segments and the end
// of its data.
enum { AUD_VOICES = 32, AUD_MAX_NOTIFY = 9 };
// Voices kept apart from the 32 above, one for each movie slot.
enum { AUD_MOVIE_VOICES = 8 };

// Opens the output at the rate with 1 or 2 channels, 16-bit. With manual set
// no device is opened: the caller drives the mixer with AUDmix. 1 / 0.
int AUDopen(int rate, int channels, int manual);
// Closes the device without waiting for it: the close finishes on a worker.
void AUDclose();
// Waits for a close under way; the audio subsystem goes too unless a
// device is open.
void AUDreset();
int AUDisOpen();
// Tests and benchmarks ask for the mixer to be driven by hand before the
// sound layer opens it.
void AUDsetManual(int manual);
int AUDgetManual();

// A voice of PCM data: 8 (unsigned) or 16 (signed) bits, 1-8 channels, any
// rate, block align = channels * bits / 8. The buffer starts silent.
// Returns a handle (> 0) or 0 when the format is refused or no voice is free.
int AUDcreateVoice(int channels, int bits, int rate, uint32_t bytes);
// The same over data already made (bytes long, from malloc), which the voice
// takes over: freed with the voice, or at once when none is made.
int AUDcreateVoiceOver(int channels, int bits, int rate, uint32_t bytes, void* data);
// The same on movie voice index (0..AUD_MOVIE_VOICES - 1), made a ring; 0
// when it is taken.
int AUDcreateMovieVoice(int index, int channels, int bits, int rate, uint32_t bytes);
// Makes a voice a ring that its writer keeps ahead of the cursor: what the
// mix plays leaves what may be read, so where the writer has not written
// since (it fell behind, or ran dry) the mix plays silence, never the bytes
// of a round before. Nothing written before counts.
int AUDmakeRing(int voice);
// Source frames the voice's cursor has moved since it was made (what the
// mix has played of it, silence over unwritten bytes included).
uint64_t AUDgetPlayed(int voice);
void AUDdestroyVoice(int voice);
// Copies n bytes into the buffer at pos, wrapping at its end; bytes copied.
// The mix plays silence over the bytes until the copy is done: it never
// reads what a writer has not yet published, however long the writer takes.
// A voice's writes come from one thread at a time.
uint32_t AUDwrite(int voice, uint32_t pos, const void* data, uint32_t n);
// Called by AUDwrite after its copy and before the mix may read the bytes
// (for tests that hold a writer there); none in the game.
using AudWriteHook = void (*)(int voice, uint32_t pos, const void* data, uint32_t n);
void AUDsetWriteHook(AudWriteHook hook);
int AUDplay(int voice, int looping);
int AUDstop(int voice);
// 1 playing, 0 stopped, -1 no such voice.
int AUDisPlaying(int voice);
// Play cursor in bytes (a whole sample frame); -1 for no such voice.
int64_t AUDgetCursor(int voice);
int AUDsetCursor(int voice, uint32_t bytePos);
// Volume in hundredths of a decibel (-10000..0), pan -10000..10000.
int AUDsetVolume(int voice, int volume);
int AUDsetPan(int voice, int pan);
int AUDgetVolume(int voice);
int AUDgetPan(int voice);
// The voice's hardware loop in frames: once the cursor reaches end it goes
// on from start, within the mix, whether or not the voice loops at its end
// (end is cut to the buffer; a start past it is 0). end 0 = none.
int AUDsetLoop(int voice, uint32_t start, uint32_t end);
// Replaces the voice's notifications (at most AUD_MAX_NOTIFY; n = 0 clears).
int AUDsetNotify(int voice, const AudNotify* list, int n);

// Mixes the next frames of output into out (interleaved, the output's
// channels). The audio callback uses it; tests call it to drive the mixer.
void AUDmix(int16_t* out, int frames);
// The output's rate and channels; 0 when it is not open.
int AUDoutputFormat(int* rate, int* channels);

// The gain law: linear factors for a volume and pan, left and right.
void AUDgains(int volume, int pan, float* left, float* right);
