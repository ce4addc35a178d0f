// Ogg Vorbis stream decoder: decodes one file held whole in memory, either
// streamed through a stream buffer by a worker thread of its own (segments
// of whole frames, at most 64 KB, optional loop), or whole into a channel's
// buffer. A small factory owns the decoder objects.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vorbis/vorbisfile.h>
#include "plat/audio.h"
#include "plat/window.h"

struct StreamBufferBase;

// Progress reports: (2, 0) on start, per second of audio and at the end of
// a run, (2, s) after a seek, (1, 0) once a finished stream has played.
using StreamCallback = int (*)(int code, int value, void* user);

enum : int {
    STRM_CMD_STOP = 0x8000,
    STRM_CMD_PAUSE = 0x8001,
    STRM_CMD_RESUME = 0x8002,
    STRM_CMD_SEEK = 0x8003,
    STRM_CMD_LOOP_START = 0x8004,
    STRM_CMD_LOOP_END = 0x8005,
};

enum { STRM_STAGING_BYTES = 262144, STRM_SEGMENT_BYTES = 65536, STRM_READ_BYTES = 8192, STRM_FACTORY_SLOTS = 33 };
// A loop pass of at most this many bytes is decoded once and then repeated
// from memory, so that a short loop costs what its bytes cost, not a seek
// for every pass.
enum : uint32_t { STRM_LOOP_KEEP_BYTES = 262144 };
// The most a sound decoded whole into a channel may hold: 512 MiB, about 50
// minutes of 16-bit stereo at 44.1 kHz. A sound that decodes to more is
// refused; streamed music has no such cap.
enum : uint32_t { STRM_WHOLE_CAP_BYTES = 512u << 20 };
// The highest rate taken as a sound's own; a file stating more makes it up.
// A sound decoded whole adds at most a second of it as silence; music
// stating more is refused: a ring played far faster than it is filled ends
// wherever the machine's speed puts it.
enum : uint32_t { STRM_RATE_MAX = 192000 };

struct StreamDecoderBase {
    virtual ~StreamDecoderBase() {}
    virtual void STRMdecSetHostWindow(WinHandle window, const char* caption) = 0;
    virtual void STRMdecSetFolders(const char* programFolder, const char* altFolder, int flag) = 0;
    virtual void STRMdecSetKey1Mode(int mode) = 0;
    virtual int STRMdecSetKey(int value) = 0;
    virtual void STRMdecSetKey2Mode(int mode) = 0;
    virtual int STRMdecSetKey2(int value) = 0;
    virtual int STRMdecReturnZero(int a, int b) = 0;
    virtual void STRMdecIgnore(int value) = 0;
    virtual int STRMdecFileExists(const char* name) = 0;
    virtual int STRMdecSetOutput(StreamBufferBase* output) = 0;
    virtual int STRMdecSetCallback(StreamCallback fn, void* user) = 0;
    virtual int STRMdecOpen(const char* name, int ignored) = 0;
    virtual int STRMdecClose() = 0;
    virtual int STRMdecGetState() = 0;
    virtual int STRMdecStart() = 0;
    virtual int STRMdecStop() = 0;
    virtual int STRMdecPause() = 0;
    virtual int STRMdecResume() = 0;
    virtual int32_t STRMdecTell() = 0;
    virtual int STRMdecSeek(int32_t sample) = 0;
    virtual int STRMdecSetVolume(int left, int right) = 0;
    virtual int STRMdecSetLoopStart(int32_t sample) = 0;
    virtual int STRMdecSetLoopEnd(int32_t sample) = 0;
    virtual int STRMdecDecodeToChannel(int channel) = 0;
};

struct StreamDecoder : StreamDecoderBase {
    StreamDecoder();
    ~StreamDecoder() override;
    void STRMdecSetHostWindow(WinHandle window, const char* caption) override;
    void STRMdecSetFolders(const char*, const char*, int) override {}
    void STRMdecSetKey1Mode(int) override {}
    int STRMdecSetKey(int value) override { return value; }
    void STRMdecSetKey2Mode(int) override {}
    int STRMdecSetKey2(int value) override { return value; }
    int STRMdecReturnZero(int, int) override { return 0; }
    void STRMdecIgnore(int) override {}
    int STRMdecFileExists(const char* name) override;
    int STRMdecSetOutput(StreamBufferBase* output) override;
    int STRMdecSetCallback(StreamCallback fn, void* user) override;
    int STRMdecOpen(const char* name, int ignored) override;
    int STRMdecClose() override;
    int STRMdecGetState() override { return state.load(); }
    int STRMdecStart() override;
    int STRMdecStop() override;
    int STRMdecPause() override;
    int STRMdecResume() override;
    int32_t STRMdecTell() override;
    int STRMdecSeek(int32_t sample) override;
    int STRMdecSetVolume(int left, int right) override;
    int STRMdecSetLoopStart(int32_t sample) override;
    int STRMdecSetLoopEnd(int32_t sample) override;
    int STRMdecDecodeToChannel(int channel) override;

    // Opens a file image already in memory (taken over; released with
    // FILEfree). Tests use it; STRMdecOpen reads the file and calls it.
    int STRMdecOpenImage(uint8_t* image, uint32_t size);

    // Memory file, and the name it was read by ("" for an image given).
    char name[260] = {};
    uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    uint32_t readPos = 0;
    uint32_t startOffset = 0;
    // Worker.
    PlatThread worker;
    std::atomic<int> workerRunning{0};
    std::atomic<int> state{0};
    StreamCallback callback = nullptr;
    void* callbackUser = nullptr;
    StreamBufferBase* output = nullptr;
    int outputCreated = 0;
    // Staging.
    uint8_t* staging = nullptr;
    uint32_t stagingCapacity = 0;
    uint8_t* writePtr = nullptr;
    uint32_t fill = 0;
    uint32_t segmentBytes = STRM_SEGMENT_BYTES;
    int64_t decodedBytes = 0;  // in this run: a loop may play for days
    std::atomic<int32_t> loopStart{-1}, loopEnd{-1};
    std::atomic<int32_t> tellPos{0};
    int64_t workerPos = 0;  // where the worker's next read starts
    OggVorbis_File vf;
    int vfOpen = 0;
    WinHandle hostWindow = nullptr;
    // Bytes the decoder has read from the image: the work a run costs.
    std::atomic<uint64_t> imageBytesRead{0};
    // The worker's kept loop pass: the loop points it was kept for, its
    // bytes, whether it is whole, and where the repeat from memory stands.
    uint8_t* loopKept = nullptr;
    uint32_t loopKeptCap = 0, loopKeptBytes = 0, loopPhase = 0;
    int32_t loopKeptStart = -1, loopKeptEnd = -1;
    bool loopKeeping = false, loopKeptWhole = false, loopRepeating = false;

    // Commands waiting for the worker; cmdPending interrupts its waits.
    struct Command {
        int cmd;
        int32_t arg;
        PlatEvent* done;
    };
    std::mutex cmdLock;
    std::condition_variable cmdCv;
    std::deque<Command> commands;
    int accepting = 0;
    std::atomic<int> cmdPending{0};

    int32_t totalSamples();
    int decodeWhole(uint64_t stated, uint8_t** out, uint64_t* bytes);
    void applyLoopStart(int32_t s);
    void applyLoopEnd(int32_t e);
    int STRMpostCommand(int cmd, int32_t arg);
    int STRMhandleCommand(const Command& c);
    // Serves one waiting command (wait: block until one comes); 1 when served.
    int serveOne(bool wait);
    void STRMfinish(int ended);
    void STRMseek(int32_t sample);
    // Adds k frames just read to the loop pass being kept.
    void keepLoopFrames(const uint8_t* data, int64_t k, int frameBytes, int32_t ls, int32_t le);
    // Goes round the loop to its start: from memory when the pass is kept
    // whole, else by a seek that starts keeping the next pass.
    void loopBack(int32_t ls, int32_t le);
    // Copies the kept pass on from where the repeat stands; the frames copied.
    int64_t repeatLoop(uint8_t* dst, uint32_t bytes, int frameBytes);
    void STRMworkerLoop();
    static void STRMworkerThreadProc(void* self);
    void report(int code, int value);
    // Writes w staged bytes to the output, serving commands that interrupt
    // the wait; 0 when the run must end (stopped), 1 otherwise.
    int writeOut(const uint8_t* data, uint32_t w);
};

// Memory callbacks of vorbisfile over a decoder's image.
size_t STRMmemRead(void* dst, size_t size, size_t count, void* source);
int STRMmemSeek(void* source, ogg_int64_t offset, int origin);
int STRMmemClose(void* source);
long STRMmemTell(void* source);

int STRMinitFactory();
StreamDecoderBase* STRMcreateDecoder();
void STRMdestroyDecoder(StreamDecoderBase* decoder);
void STRMdestroyAllDecoders();
