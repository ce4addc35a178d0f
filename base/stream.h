// Stream buffers (a channel played as a ring of 8 segments that a producer
// fills one at a time) and the stream manager that pairs a decoder and a
// stream buffer on each of the 32 channels.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include "base/ogg.h"
#include "plat/audio.h"

struct StreamFormat {
    int channels;
    int bitsPerSample;
    int rate;
    uint32_t segmentBytes;
};

enum { STRM_SEGMENTS = 8, STRM_CHANNELS = 32 };

struct StreamBufferBase {
    virtual ~StreamBufferBase() {}
    virtual int STRMbufCreate(const StreamFormat& format, int ignored) = 0;
    virtual int STRMbufClose() = 0;
    // 1 written, 0 closed, -1 the wait for a free segment was cut short
    // because *interrupt became nonzero (nothing written).
    virtual int STRMbufWrite(const void* data, uint32_t n, const std::atomic<int>* interrupt, int ignored1, int ignored2) = 0;
    virtual int STRMbufStop() = 0;
    virtual int STRMbufNoopPause() = 0;
    virtual int STRMbufNoopResume() = 0;
    virtual int STRMbufSetVolume(int left, int right) = 0;
    virtual int STRMbufSegmentCount() = 0;
    virtual int32_t STRMbufPosToSample(int32_t samples) = 0;
    virtual int STRMbufSetLength(int32_t samples) = 0;
    virtual int STRMbufSetCounterLoop(int32_t start, int32_t end) = 0;
    virtual int STRMbufSetHardwareLoop(int32_t start, int32_t end) = 0;
    // The data ends with what has been written so far: once its last frame
    // has played, the run is over as the player hears it, though silence
    // may still be written behind it.
    virtual int STRMbufMarkEnd() { return 0; }
};

struct StreamBuffer : StreamBufferBase {
    StreamBuffer() {}
    ~StreamBuffer() override;
    int STRMbufCreate(const StreamFormat& format, int ignored) override;
    int STRMbufClose() override;
    int STRMbufWrite(const void* data, uint32_t n, const std::atomic<int>* interrupt, int ignored1, int ignored2) override;
    int STRMbufStop() override;
    int STRMbufNoopPause() override { return 0; }
    int STRMbufNoopResume() override { return 0; }
    int STRMbufSetVolume(int left, int right) override;
    int STRMbufSegmentCount() override { return STRM_SEGMENTS; }
    int32_t STRMbufPosToSample(int32_t samples) override;
    int STRMbufSetLength(int32_t samples) override;
    int STRMbufSetCounterLoop(int32_t start, int32_t end) override;
    int STRMbufSetHardwareLoop(int32_t start, int32_t end) override;
    int STRMbufMarkEnd() override;

    // Free segments (for tests and the manager).
    int freeSegments() { return freeSeg ? freeSeg->value() : 0; }

    int channel = 0;
    std::atomic<int> state{-1};
    PlatSemaphore* freeSeg = nullptr;
    // The segments' ends, then the data's end once it is known.
    AudNotify notes[STRM_SEGMENTS + 1] = {};
    PlatEvent* events = nullptr;  // one event; bit k = the end of segment k, bit 8 the data's end
    int notifySet = 0;
    PlatThread notifyThread;
    std::atomic<int> stopRequest{0};
    int volumeLeft = 0, volumeRight = 0;
    std::atomic<uint32_t> writeOffset{0};
    std::atomic<int> started{0};
    std::atomic<int> plays{0};  // counts the starts of the ring
    std::atomic<uint32_t> writes{0};  // segments written
    // 1 once the last frame of the data has played (STRMbufMarkEnd): the
    // ring is stopped and takes no more writes.
    std::atomic<int> dataEnded{0};
    // The ring reset of the notify thread and the producer's write are serialised.
    std::mutex ringLock;
    std::mutex volLock;  // the volume pair, set by the caller and by the first write

    static void STRMnotifyThread(void* self);
    void teardown();
};

struct StreamChannelRec {
    StreamDecoderBase* decoder;
    StreamBuffer* buffer;
};
extern StreamChannelRec StreamChannels[STRM_CHANNELS];

int STRMinit();
int STRMrelease();
int STRMresendHost();
int STRMisReady();
int STRMfileExists(const char* name);
int STRMload(int channel, const char* name);
int STRMfree(int channel);
// 1 when the channel's stream has started playing since its load: its
// decoder is spent and its channel buffer holds the ring.
int STRMhasPlayed(int channel);
int STRMplay(int channel, const char* name, int32_t loopStart, int32_t loopEnd, int left, int right);
// 1 while the channel's stream, loaded from name (case aside), plays: its
// run was started and has neither ended nor been stopped.
int STRMisPlaying(int channel, const char* name);
int STRMstop(int channel);
int STRMsetLoop(int channel, int32_t loopStart, int32_t loopEnd);
int STRMsetVolume(int channel, int left, int right);
int32_t STRMgetPos(int channel);
int STRMdecodeToChannel(int channel);
int STRMnullCallback(int code, int value, void* user);
