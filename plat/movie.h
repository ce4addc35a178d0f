// Platform movie decoder: MPEG-1 system and elementary streams (MPEG-1 video,
// MPEG audio) read from callbacks, memory or a file, decoded ahead by a
// worker of its own, converted into caller rows and resampled to 44.1 kHz
// stereo 16-bit sound. Times count in milliseconds from the first frame and
// keep rising across loops.
#pragma once
#include <cstdint>

// Input of a movie. read returns the bytes read (0 at the end, < 0 on error);
// seek takes SEEK_SET, SEEK_CUR, SEEK_END, or PMOV_SEEK_SIZE for the size.
// close (may be null) is called once when the decoder is done with it.
enum { PMOV_SEEK_SIZE = 0x10000 };
struct PlatMovieIO {
    void* opaque;
    int (*read)(void* opaque, uint8_t* buffer, int n);
    int64_t (*seek)(void* opaque, int64_t offset, int whence);
    void (*close)(void* opaque);
};

// Largest video accepted, in pixels.
enum { PMOV_MAX_PIXELS = 2048 * 1152 };
// Audio output of every movie.
enum { PMOV_AUDIO_RATE = 44100, PMOV_AUDIO_CHANNELS = 2 };
// Pictures and sound are read apart; beside sound, the pictures are read
// ahead of their decoding (so that a pass's end is known before its sound
// is taken), queueing their packets, as far as this many bytes of them.
enum { PMOV_QUEUE_BYTES = 16 << 20 };

struct PlatMovie;

// Opens a movie; the decoder owns io from here on, also on failure (null).
PlatMovie* PMOVopen(const PlatMovieIO* io);
// Over bytes the caller keeps alive until PMOVclose.
PlatMovie* PMOVopenMemory(const uint8_t* data, uint64_t size);
PlatMovie* PMOVopenPath(const char* path);
void PMOVclose(PlatMovie* m);

// The video's own size (0, 0 for sound alone) and its frame time in ms.
int PMOVvideoSize(PlatMovie* m, int* width, int* height);
int PMOVhasAudio(PlatMovie* m);
// 1 when the movie holds pictures that cannot be read (it plays as sound).
int PMOVpicturesLost(PlatMovie* m);
double PMOVframeMs(PlatMovie* m);
// Whether the end starts the movie again (safe from any thread).
void PMOVsetLoop(PlatMovie* m, int loop);

// Starts the worker that decodes ahead; without it (or with the test
// switch movieSync set) PMOVadvance decodes on the calling thread.
int PMOVstartWorker(PlatMovie* m);
// Makes the latest frame due at ms current; 1 when the current frame
// changed. *ended = 1 once nothing more will come and the last frame's time
// is over.
int PMOVadvance(PlatMovie* m, int64_t ms, int* ended);
// 1 when a frame is current.
int PMOVhasFrame(PlatMovie* m);
// Converts the current frame scaled to width x height into BGRA rows.
int PMOVconvert(PlatMovie* m, uint8_t* dst, int pitch, int width, int height);
// Takes up to maxFrames decoded sound frames (interleaved stereo); frames
// taken. Without a worker the sound is read here as far as asked for.
uint32_t PMOVtakeAudio(PlatMovie* m, int16_t* out, uint32_t maxFrames);
// Sound frames ready to take (read ahead first without a worker).
uint32_t PMOVaudioHeld(PlatMovie* m);
// Without a worker, reads until frames of sound are ready to take (or no
// more can be read), and no further; the sound frames ready.
uint32_t PMOVprimeAudio(PlatMovie* m, uint32_t frames);
// Bytes of decoded sound held for taking (silence is held as a count).
uint64_t PMOVaudioKept(PlatMovie* m);
// The next sound taken is at frame (counted from the movie's start) or
// later: what lies before it is dropped, now or as it is decoded.
void PMOVskipAudioTo(PlatMovie* m, uint64_t frame);

// Decodes the next video frame straight away and drops it (benchmarks and
// the fuzz target): 1 for a frame, 0 at the end.
int PMOVdecodeNext(PlatMovie* m);
// The same with the frame converted into rows as PMOVconvert does.
int PMOVdecodeNextInto(PlatMovie* m, uint8_t* dst, int pitch, int width, int height);
