// Sound channel layer: 32 numbered channels, each holding at most one
// buffer of PCM data (a WAV sound, decoded Ogg data or a music ring) on the
// platform mixer; play, stop, status, volume, pan, hardware loops turned by
// the mixer at their ends, and a running position kept by a poller.
#pragma once
#include <atomic>
#include <cstdint>
#include "plat/audio.h"
#include "plat/window.h"

enum { DSL_CHANNELS = 32, DSL_PLAYING = 0x1000000 };

// The 40-byte wave format: the plain form, or the extensible one for more
// than two audio channels.
struct DslWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t cbSize;
    uint16_t validBits;
    uint32_t channelMask;
    uint8_t subFormat[16];
};
static_assert(sizeof(DslWaveFormat) == 40, "wave format is 40 bytes");

enum : uint16_t { DSL_FORMAT_PCM = 1, DSL_FORMAT_EXTENSIBLE = 0xFFFE };
extern const uint8_t DSL_SUBTYPE_PCM[16];

struct DSLChannelRec {
    char name[260];
    int buffer;  // mixer voice, 0 = none
    uint8_t* image;
    uint32_t dataBytes;
    std::atomic<uint32_t> flags;
    uint32_t dataOffset;
    DslWaveFormat format;
    std::atomic<int32_t> length;
    std::atomic<int32_t> runningPos;
    std::atomic<int32_t> counterLoopStart, counterLoopEnd;
    std::atomic<int32_t> lastPos;
    std::atomic<int32_t> loopStart, loopEnd;
    PlatEvent* loopEvent;
    AudNotify loopNotify;
    PlatThread loopThread;
    std::atomic<int32_t> stopRequest;
    int notify;  // the loop notification is set on the buffer
    int32_t stopCountdown;
};
extern DSLChannelRec DSLChannels[DSL_CHANNELS];

extern int dslSoundAvailable;
extern DslWaveFormat dslPrimaryFormat;
extern int dslLastResult;
// The last message the layer wrote to the debugger output.
extern std::atomic<const char*> dslLastMessage;

int DSLcreate(WinHandle window, int formatFlag);
int DSLrelease();
int DSLloadTable(int channel, const char* name);
int DSLcreateStreamBuffer(int channel);
// The same over PCM data already decoded (from malloc, the channel's
// dataBytes long), which the buffer takes over, also when it fails.
int DSLcreateBufferOver(int channel, void* data);
uint32_t DSLwrite(int channel, uint32_t position, const void* data, uint32_t n);
int DSLplay(int channel, int flags);
int DSLstop(int channel);
int DSLgetStatus(int channel, uint32_t* outFlags);
int DSLsetVolume(int channel, int volume);
int DSLsetPan(int channel, int pan);
int32_t DSLgetPlayPos(int channel);

// The channel format rule: fills fmt for c channels, b bits and rate r.
void DSLsetChannelFormat(DslWaveFormat* fmt, int c, int b, int r);
// The format (by the rule) and data bytes of channel ch's next buffer, set
// under the channel's lock since the poller reads both.
void DSLsetBufferFormat(int ch, int c, int b, int r, uint32_t dataBytes);
// The primary format chosen by a WAVE_FORMAT_ rate flag (all 0 when unknown).
void DSLformatFromFlag(DslWaveFormat* fmt, int formatFlag);
// Parses a WAV image of size bytes: the data chunk's offset and size (cut
// to the file) and the format. 1 / 0.
int DSLparseWav(const uint8_t* image, uint64_t size, uint32_t* dataOffset, uint32_t* dataBytes, DslWaveFormat* fmt);
// One poll of a playing channel whose play cursor reads p samples.
void DSLpollStep(DSLChannelRec* ch, int32_t p);
// Nonzero while the poller sleeps for want of a playing channel.
int DSLpollerParked();
// With on set the poller rests and the caller polls with DSLpoll, after
// each piece it mixes, so the running positions follow that mix only.
void DSLsetPollByHand(int on);
void DSLpoll();
int DSLmemEqual(const void* a, const void* b, uint32_t n);
