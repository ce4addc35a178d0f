/*
 * Runs 32 sound channels on the AUD mixer, from a WAV file, a stream or ready PCM data to playback
 * with an optional loop. DSLcreate must succeed first, as loading, playing and querying fail while
 * dslSoundAvailable is 0. A load or create call drops the channel's old buffer and makes a new one
 * from the record's format and dataBytes; DSLplay then starts it. One poller thread turns play
 * cursors into running positions, and each looping channel has its own thread that resets the
 * position at the loop end. These threads share DSLChannels through atomics and one lock per
 * channel.
 */
#include "base/dsl.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <strings.h>
#include <unistd.h>
#include "base/file.h"
#include "plat/bytes.h"

// The index is the channel number. loopThreadProc subtracts this base from a record's address to
// find its lock, so records must stay in this array.
DSLChannelRec DSLChannels[DSL_CHANNELS];
// Becomes 1 only after the device is open, the records are cleared and the poller runs.
int dslSoundAvailable = 0;
DslWaveFormat dslPrimaryFormat;
int dslLastResult = 0;
std::atomic<const char*> dslLastMessage{""};

const uint8_t DSL_SUBTYPE_PCM[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

namespace {

WinHandle hostWindow = nullptr;
PlatThread pollerThread;
std::atomic<int> pollerStop{0};
PlatEvent pollerWake;
// The poller waits without a timeout while no channel plays; a play wakes it.
std::atomic<int> pollerParked{0};
// Set while DSLpoll does the poller's work: the poller then stays parked.
std::atomic<int> pollByHand{0};
// Buffer replacement, writes and the poller's reading of a channel exclude each other.
std::mutex chanLock[DSL_CHANNELS];

// Errors go to the debugger output, which nobody reads here.
void debugOut(const char* text) { dslLastMessage = text; }

inline bool validChannel(int ch) { return ch >= 0 && ch < DSL_CHANNELS; }

// Resets the fields but frees nothing: a voice, image or loop event still held here would be lost,
// so they must be released before.
void clearChannel(DSLChannelRec* c)
{
    memset(c->name, 0, sizeof c->name);
    c->buffer = 0;
    c->image = nullptr;
    c->dataBytes = 0;
    c->flags = 0;
    c->dataOffset = 0;
    memset(&c->format, 0, sizeof c->format);
    c->length = 0;
    c->runningPos = 0;
    // With both at 0 DSLpollStep sees no loop, since it needs the start below the end.
    c->counterLoopStart = 0;
    c->counterLoopEnd = 0;
    c->lastPos = 0;
    c->loopStart = 0;
    c->loopEnd = 0;
    c->loopEvent = nullptr;
    c->loopNotify = AudNotify{};
    c->stopRequest = 0;
    c->notify = 0;
    c->stopCountdown = 0;
}

void freeImage(DSLChannelRec* c)
{
    FILEfree(c->image);
    c->image = nullptr;
}

// The mix turns the cursor at the loop end itself, sample for sample (a
// thread woken after the fact would let the sound run on past it); the
// thread keeps the positions counting from where the loop went on.
void loopThreadProc(void* arg)
{
    DSLChannelRec* c = (DSLChannelRec*)arg;
    PlatEvent* ev = c->loopEvent;
    for (;;) {
        // endLoopThread signals the same event to end the thread, so each wake checks stopRequest
        // before it is taken as a loop end.
        ev->wait(-1);
        if (c->stopRequest.load() || !c->buffer) break;
        int ba = c->format.blockAlign;
        int64_t cur = AUDgetCursor(c->buffer);
        if (cur < 0 || ba == 0) break;
        // Both positions change under the lock pollAll holds, so DSLpollStep cannot pair a lastPos
        // from before the turn with a runningPos from after it. The byte cursor becomes frames:
        // 400 with a block of 4 gives 100.
        std::lock_guard<std::mutex> g(chanLock[c - DSLChannels]);
        c->lastPos = (int32_t)(cur / ba);
        c->runningPos = (int32_t)(cur / ba);
    }
    ev->uncount();
    // This is the answer endLoopThread waits for, so it comes after the last use of the event.
    c->stopRequest = 0;
}

// The stop protocol: ask, signal and wait in 8 ms steps (at most 160 ms for
// an answer), then join; the thread always answers, so none is killed.
void endLoopThread(DSLChannelRec* c)
{
    // The caller must not hold the channel's lock: the thread may need it to finish a wake before
    // it can see the request, and both would wait forever.
    if (c->loopThread.running()) {
        c->stopRequest = 1;
        c->stopCountdown = 160;
        while (c->stopRequest.load() && c->stopCountdown > 0) {
            if (c->loopEvent) c->loopEvent->signal();
            usleep(8000);
            c->stopCountdown -= 8;
        }
        while (c->stopRequest.load()) {
            if (c->loopEvent) c->loopEvent->signal();
            usleep(1000);
        }
        c->loopThread.join();
        c->stopRequest = 0;
    }
    // Deleted only after the join, as the thread waits on it. Without a loop the pointer is null
    // and the delete does nothing.
    delete c->loopEvent;
    c->loopEvent = nullptr;
}

// Must run before endLoopThread deletes loopEvent, so the mixer no longer holds a notification
// that points to it. The notify flag makes a second call do nothing.
void releaseNotify(DSLChannelRec* c)
{
    if (c->notify) {
        AUDsetNotify(c->buffer, nullptr, 0);
        AUDsetLoop(c->buffer, 0, 0);
        c->notify = 0;
    }
}

// Ends the loop and stops the buffer of a playing channel.
void stopPlaying(DSLChannelRec* c)
{
    if (!(c->flags.load() & DSL_PLAYING)) return;
    releaseNotify(c);
    endLoopThread(c);
    // The cursor is not rewound as in DSLstop, because the callers go on to drop the buffer.
    AUDstop(c->buffer);
    c->flags &= ~(uint32_t)DSL_PLAYING;
}

// The lock keeps the voice alive while pollAll reads its cursor. Afterwards buffer is 0, which
// makes pollAll pass the channel by.
void releaseBuffer(int ch)
{
    DSLChannelRec* c = &DSLChannels[ch];
    std::lock_guard<std::mutex> g(chanLock[ch]);
    if (c->buffer) AUDdestroyVoice(c->buffer);
    c->buffer = 0;
}

// A buffer in the channel's format, refused as the device would refuse it;
// over data when given (taken over either way), else silent.
int createBuffer(int ch, uint8_t* data = nullptr)
{
    DSLChannelRec* c = &DSLChannels[ch];
    const DslWaveFormat& f = c->format;
    bool pcm = f.formatTag == DSL_FORMAT_PCM ||
               (f.formatTag == DSL_FORMAT_EXTENSIBLE && f.cbSize >= 22 && DSLmemEqual(f.subFormat, DSL_SUBTYPE_PCM, 16));
    // Only whole 8- or 16-bit samples pass, with a block that matches exactly: 2 channels of 16
    // bits need 2 * 16 / 8 = 4. The data must hold at least one such block.
    if (!pcm || f.channels < 1 || f.channels > 8 || f.samplesPerSec == 0 || f.blockAlign == 0 ||
        (f.bitsPerSample != 8 && f.bitsPerSample != 16) || f.blockAlign != f.channels * f.bitsPerSample / 8 ||
        c->dataBytes < f.blockAlign) {
        free(data);
        return 0;
    }
    int v = data ? AUDcreateVoiceOver(f.channels, f.bitsPerSample, (int)f.samplesPerSec, c->dataBytes, data)
                 : AUDcreateVoice(f.channels, f.bitsPerSample, (int)f.samplesPerSec, c->dataBytes);
    if (!v) return 0;
    // The voice is made outside the lock, which is held just to publish its number.
    std::lock_guard<std::mutex> g(chanLock[ch]);
    c->buffer = v;
    return 1;
}

void pollAll()
{
    for (int ch = 0; ch < DSL_CHANNELS; ch++) {
        DSLChannelRec* c = &DSLChannels[ch];
        if (!(c->flags.load() & DSL_PLAYING)) continue;
        std::lock_guard<std::mutex> g(chanLock[ch]);
        // Checked under the lock, since the buffer may have been released after the flag was read.
        if (!c->buffer) continue;
        // DSLgetPlayPos takes no lock itself and must not start to, as this thread already holds
        // the channel's. Its -1 for a stopped voice leaves the running position as it was.
        int32_t p = DSLgetPlayPos(ch);
        if (p >= 0) DSLpollStep(c, p);
    }
}

void pollerProc(void*)
{
    pthread_setname_np(pthread_self(), "sndpoll");
    for (;;) {
        // Parked is set before the channels are read, and a play sets its
        // flag before it reads parked: one of the two always sees the other.
        pollerParked = 1;
        bool playing = false;
        // With pollByHand set the scan finds nothing, so the thread parks even while channels
        // play.
        for (int ch = 0; ch < DSL_CHANNELS && !playing && !pollByHand.load(); ch++)
            playing = (DSLChannels[ch].flags.load() & DSL_PLAYING) != 0;
        if (playing) pollerParked = 0;
        pollerWake.wait(playing ? 8 : -1);
        pollerParked = 0;
        if (pollerStop.load()) {
            pollerStop = 0;
            return;
        }
        // Read again because hand polling may have been switched on during the wait.
        if (!pollByHand.load()) pollAll();
    }
}

// The poller is joined first, so it reads no channel while these are being stopped.
void stopLoopThreads()
{
    if (pollerThread.running()) {
        pollerStop = 1;
        pollerWake.signal();
        pollerThread.join();
        pollerStop = 0;
    }
    for (int ch = 0; ch < DSL_CHANNELS; ch++) {
        stopPlaying(&DSLChannels[ch]);
        // stopPlaying returns early for a channel without the playing flag, which can still have a
        // loop armed, for instance when AUDplay failed in DSLplay.
        releaseNotify(&DSLChannels[ch]);
        endLoopThread(&DSLChannels[ch]);
    }
}

// Needs stopLoopThreads first, since the threads read these voices. The device closes last, after
// its voices are gone.
void releaseAll()
{
    for (int ch = 0; ch < DSL_CHANNELS; ch++) {
        releaseBuffer(ch);
        freeImage(&DSLChannels[ch]);
    }
    AUDclose();
}

// Reads and parses the channel's WAV file.
int loadFile(int ch)
{
    DSLChannelRec* c = &DSLChannels[ch];
    if (!c->name[0]) return 0;
    if (strcasecmp(FILEextA(c->name), "wav") != 0) return 0;
    uint32_t size = 0;
    uint8_t* img = (uint8_t*)FILEreadAlloc(c->name, 1, 1, 1, &size, 0, 0);
    if (!img) {
        debugOut("Sound Load Error");
        return 0;
    }
    DslWaveFormat fmt;
    uint32_t off = 0, bytes = 0;
    if (!DSLparseWav(img, size, &off, &bytes, &fmt)) {
        FILEfree(img);
        return 0;
    }
    // The record changes only once the parse has succeeded, so a damaged file leaves the earlier
    // format and sizes. From here the channel owns the image until freeImage.
    c->image = img;
    c->dataOffset = off;
    c->dataBytes = bytes;
    c->format = fmt;
    return 1;
}

// Leaves format and dataBytes alone, because createBuffer builds the next voice from them. The
// calls after stopPlaying cover a loop armed on a channel that is not playing.
void prepareReplace(int ch)
{
    DSLChannelRec* c = &DSLChannels[ch];
    stopPlaying(c);
    releaseNotify(c);
    endLoopThread(c);
    releaseBuffer(ch);
}

}  // namespace

// A count of 0 is equal without either pointer being read.
int DSLmemEqual(const void* a, const void* b, uint32_t n) { return n == 0 || memcmp(a, b, n) == 0; }

void DSLsetChannelFormat(DslWaveFormat* fmt, int c, int b, int r)
{
    memset(fmt, 0, sizeof *fmt);
    fmt->channels = (uint16_t)c;
    fmt->bitsPerSample = (uint16_t)b;
    fmt->samplesPerSec = (uint32_t)r;
    // Rounds up to whole bytes: 2 channels of 16 bits give 39 / 8 = 4, and 1 channel of 12 bits
    // gives 19 / 8 = 2.
    fmt->blockAlign = (uint16_t)((c * b + 7) / 8);
    fmt->avgBytesPerSec = fmt->blockAlign * (uint32_t)r;
    if (c <= 2) {
        fmt->formatTag = DSL_FORMAT_PCM;
        fmt->cbSize = 0;
        return;
    }
    fmt->formatTag = DSL_FORMAT_EXTENSIBLE;
    // The bytes that follow cbSize: 2 for validBits, 4 for channelMask and 16 for subFormat.
    fmt->cbSize = 22;
    fmt->validBits = (uint16_t)b;
    // Each mask has one bit per channel, so 0x33 has four set and 0x13F seven. Other counts get 0,
    // which names no speakers.
    switch (c) {
    case 3: fmt->channelMask = 0x7; break;
    case 4: fmt->channelMask = 0x33; break;
    case 5: fmt->channelMask = 0x37; break;
    case 6: fmt->channelMask = 0x3F; break;
    case 7: fmt->channelMask = 0x13F; break;
    case 8: fmt->channelMask = 0xFF; break;
    default: fmt->channelMask = 0; break;
    }
    memcpy(fmt->subFormat, DSL_SUBTYPE_PCM, 16);
}

// Changes only the record. DSLcreateStreamBuffer and DSLcreateBufferOver build from these values,
// while a successful DSLloadTable replaces them from the file.
void DSLsetBufferFormat(int ch, int c, int b, int r, uint32_t dataBytes)
{
    if (!validChannel(ch)) return;
    DSLChannelRec* rec = &DSLChannels[ch];
    std::lock_guard<std::mutex> g(chanLock[ch]);
    DSLsetChannelFormat(&rec->format, c, b, r);
    rec->dataBytes = dataBytes;
}

void DSLformatFromFlag(DslWaveFormat* fmt, int flag)
{
    // A flag with no bit or several bits set matches nothing and leaves all zeros, which DSLcreate
    // detects by the zero rate.
    memset(fmt, 0, sizeof *fmt);
    static const int rates[5] = {11025, 22050, 44100, 48000, 96000};
    for (int g = 0; g < 5; g++) {
        for (int k = 0; k < 4; k++) {
            // Each rate has four bits: the low bit of k picks stereo and the next one 16 bits.
            // Flag 0x80 is bit 7, so g is 1 and k is 3: 22050 Hz, stereo, 16 bits.
            if ((uint32_t)flag == (1u << (4 * g + k))) {
                DSLsetChannelFormat(fmt, (k & 1) ? 2 : 1, (k & 2) ? 16 : 8, rates[g]);
                return;
            }
        }
    }
}

int DSLparseWav(const uint8_t* img, uint64_t size, uint32_t* dataOffset, uint32_t* dataBytes, DslWaveFormat* fmt)
{
    ByteReader r = BYTESreader(img, size);
    if (!BYTEStag(&r, "RIFF", 4) || !BYTESskip(&r, 4) || !BYTEStag(&r, "WAVE", 4)) return 0;
    // The first "fmt " chunk; its body must lie within the file.
    uint64_t fs;
    for (;;) {
        bool isFmt = BYTEStag(&r, "fmt ", 4);
        fs = BYTESu32(&r);
        // A file that ends before a format chunk turns up fails here.
        if (!BYTESok(&r)) return 0;
        if (isFmt) break;
        if (!BYTESskip(&r, fs)) return 0;
    }
    if (fs < 16) return 0;
    ByteReader body = BYTESsub(&r, fs);
    if (!BYTESok(&body)) return 0;
    // A 16-byte format chunk has no extra size field.
    BYTESseek(&body, 16);
    uint64_t extra = fs >= 18 ? BYTESu16(&body) : 0;
    uint64_t take = 18 + (extra < 22 ? extra : 22);
    // A 40-byte chunk with 22 extra bytes gives 18 + 22 = 40, the size of raw. A 16-byte chunk
    // gives 18, cut to 16, so cbSize stays 0. However large the chunk, no more than 40 bytes are
    // copied.
    if (take > fs) take = fs;
    // The bytes taken, and zeros after them, as the 40-byte format.
    uint8_t raw[sizeof(DslWaveFormat)] = {};
    memcpy(raw, body.data, (size_t)take);
    ByteReader f = BYTESreader(raw, sizeof raw);
    memset(fmt, 0, sizeof *fmt);
    fmt->formatTag = BYTESu16(&f);
    fmt->channels = BYTESu16(&f);
    fmt->samplesPerSec = BYTESu32(&f);
    fmt->avgBytesPerSec = BYTESu32(&f);
    fmt->blockAlign = BYTESu16(&f);
    fmt->bitsPerSample = BYTESu16(&f);
    fmt->cbSize = BYTESu16(&f);
    fmt->validBits = BYTESu16(&f);
    fmt->channelMask = BYTESu32(&f);
    memcpy(fmt->subFormat, BYTESbytes(&f, 16), 16);
    // The "data" chunk after it.
    for (;;) {
        bool isData = BYTEStag(&r, "data", 4);
        uint64_t cs = BYTESu32(&r);
        if (!BYTESok(&r)) return 0;
        // A data chunk of 0 bytes still parses; createBuffer refuses it later, as it needs one
        // full block.
        if (isData) {
            uint64_t db = BYTESpos(&r);
            uint64_t left = BYTESremaining(&r);
            if (cs > left) cs = left;  // never past the end of the file
            *dataOffset = (uint32_t)db;
            *dataBytes = (uint32_t)cs;
            return 1;
        }
        if (!BYTESskip(&r, cs)) return 0;
    }
}

void DSLpollStep(DSLChannelRec* c, int32_t p)
{
    int32_t last = c->lastPos;
    // Added in 64 bits, so a count near the top of the 32-bit range does not overflow before it is
    // reduced below.
    int64_t run = (int64_t)c->runningPos + p - last;
    uint32_t ba = __atomic_load_n(&c->format.blockAlign, __ATOMIC_RELAXED);
    // A cursor behind the last one has wrapped round the buffer, counted as one turn. With 1000
    // frames, last 900, p 100 and a position of 5900, run is 5100 + 1000 = 6100.
    if (p < last && ba) run += c->dataBytes / ba;
    c->lastPos = p;
    int32_t len = c->length;
    int32_t cle = c->counterLoopEnd, cls = c->counterLoopStart;
    bool loop = cle >= 0 && cls >= 0 && cls < cle;
    // The loop is met before the length: a loop that runs to the end of the
    // music ends at the length itself. A poll may span a short loop many
    // times over.
    if (loop && run >= cle) run = cls + (run - cle) % ((int64_t)cle - cls);
    if (len > 0) run %= len;
    else run &= INT32_MAX;  // no length (a looping sound): the count wraps by design
    if (!loop && cle >= 0 && run >= cle) run -= (int64_t)cle - cls;
    c->runningPos = (int32_t)run;
}

int DSLpollerParked() { return pollerParked.load(); }

void DSLsetPollByHand(int on) { pollByHand = on ? 1 : 0; }

void DSLpoll()
{
    if (dslSoundAvailable) pollAll();
}

int DSLcreate(WinHandle window, int formatFlag)
{
    if (!window) {
        debugOut("DSLcreate : Windows Handle error\n");
        return 0;
    }
    hostWindow = window;
    // An open session is released first, because clearing the records below would lose its voices
    // and threads.
    if (dslSoundAvailable) DSLrelease();
    DSLformatFromFlag(&dslPrimaryFormat, formatFlag);
    if (dslPrimaryFormat.samplesPerSec == 0) {
        debugOut("DSLcreate : SetFormat play format error\n");
        return 0;
    }
    if (!AUDopen((int)dslPrimaryFormat.samplesPerSec, dslPrimaryFormat.channels, AUDgetManual())) {
        debugOut("DSLcreate : DirectSoundCreate error\n");
        return 0;
    }
    // Done before the poller starts, since it reads the playing flags at once.
    for (int ch = 0; ch < DSL_CHANNELS; ch++) clearChannel(&DSLChannels[ch]);
    pollerStop = 0;
    if (!pollerThread.start(pollerProc, nullptr)) {
        AUDclose();
        return 0;
    }
    dslSoundAvailable = 1;
    return 1;
}

// The threads end before the voices they read are destroyed. Returns 1 even when nothing was open.
int DSLrelease()
{
    if (dslSoundAvailable) {
        stopLoopThreads();
        releaseAll();
    }
    dslSoundAvailable = 0;
    return 1;
}

int DSLloadTable(int ch, const char* name)
{
    if (!dslSoundAvailable || !validChannel(ch) || !name) return 0;
    DSLChannelRec* c = &DSLChannels[ch];
    // The old sound goes before the new file is read, so a failed load leaves the channel without
    // a buffer.
    prepareReplace(ch);
    strncpy(c->name, name, sizeof c->name - 1);
    // strncpy adds no terminator to a name that fills its count, so a longer one is cut to 259
    // characters here.
    c->name[sizeof c->name - 1] = 0;
    if (!loadFile(ch)) return 0;
    if (!createBuffer(ch)) {
        freeImage(c);
        debugOut("DSLloadTable : CreateSoundBuffer  error\n");
        return 0;
    }
    AUDwrite(c->buffer, 0, c->image + c->dataOffset, c->dataBytes);
    freeImage(c);
    return 1;
}

// The format and dataBytes must be set beforehand, as by DSLsetBufferFormat. The buffer starts
// silent and is filled through DSLwrite.
int DSLcreateStreamBuffer(int ch)
{
    if (!dslSoundAvailable || !validChannel(ch)) return 0;
    DSLChannelRec* c = &DSLChannels[ch];
    prepareReplace(ch);
    c->name[0] = 0;
    if (!createBuffer(ch)) {
        debugOut("DSLloadTable : CreateSoundBuffer  error\n");
        return 0;
    }
    return 1;
}

int DSLcreateBufferOver(int ch, void* data)
{
    if (!dslSoundAvailable || !validChannel(ch)) {
        // The data belongs to this call even when the channel is refused, so the caller must not
        // free it again.
        free(data);
        return 0;
    }
    DSLChannelRec* c = &DSLChannels[ch];
    prepareReplace(ch);
    c->name[0] = 0;
    if (!createBuffer(ch, (uint8_t*)data)) {
        debugOut("DSLloadTable : CreateSoundBuffer  error\n");
        return 0;
    }
    return 1;
}

uint32_t DSLwrite(int ch, uint32_t position, const void* data, uint32_t n)
{
    if (!dslSoundAvailable || !validChannel(ch) || !data) return 0;
    DSLChannelRec* c = &DSLChannels[ch];
    // Keeps releaseBuffer from destroying the voice during the write.
    std::lock_guard<std::mutex> g(chanLock[ch]);
    // Position and length are checked separately, so a write may reach past the end: 900 and 200
    // pass for 1000 bytes, and AUDwrite deals with the part beyond.
    if (!c->buffer || position >= c->dataBytes || n > c->dataBytes) return 0;
    return AUDwrite(c->buffer, position, data, n);
}

int DSLplay(int ch, int flags)
{
    if (!dslSoundAvailable || !validChannel(ch)) return 0;
    DSLChannelRec* c = &DSLChannels[ch];
    if (!c->buffer) return 0;
    // A loop armed by an earlier play is ended before a new one starts.
    releaseNotify(c);
    endLoopThread(c);
    int32_t le = c->loopEnd;
    if (le > 0) {
        c->loopEvent = new PlatEvent(1);
        uint32_t ba = c->format.blockAlign;
        // The byte offset of the last frame before the loop end: with a block of 4 and an end of
        // 1000 it is 4 * 999 = 3996.
        c->loopNotify = AudNotify{(uint32_t)((uint64_t)ba * (uint32_t)(le - 1)), c->loopEvent, 1};
        // Cleared before the thread starts, which would otherwise quit at its first wake.
        c->stopRequest = 0;
        bool ok = c->loopThread.start(loopThreadProc, c, 1);
        if (ok) {
            ok = AUDsetNotify(c->buffer, &c->loopNotify, 1) != 0;
            if (ok) c->notify = 1;
            int32_t ls = c->loopStart;
            // The loop bounds are passed in frames, unlike the byte offset of the notification. A
            // negative start counts as 0.
            if (ok) ok = AUDsetLoop(c->buffer, (uint32_t)(ls > 0 ? ls : 0), (uint32_t)le) != 0;
        }
        if (!ok) {
            endLoopThread(c);
            DSLstop(ch);
            return 0;
        }
    }
    // Reset before the flag below lets pollAll count the channel.
    c->lastPos = 0;
    c->runningPos = 0;
    if (!AUDplay(c->buffer, flags & 1)) {
        debugOut("DSLloadTable : play  error\n");
        return 0;
    }
    c->flags |= DSL_PLAYING;
    if (pollerParked.load()) pollerWake.signal();
    return 1;
}

// Also rewinds, so the next play starts from the beginning. A channel that has a buffer but is not
// playing returns 1 and keeps its cursor.
int DSLstop(int ch)
{
    if (!dslSoundAvailable || !validChannel(ch)) return 0;
    DSLChannelRec* c = &DSLChannels[ch];
    if (!c->buffer) return 0;
    if (c->flags.load() & DSL_PLAYING) {
        releaseNotify(c);
        endLoopThread(c);
        AUDstop(c->buffer);
        AUDsetCursor(c->buffer, 0);
        c->flags &= ~(uint32_t)DSL_PLAYING;
    }
    return 1;
}

int DSLgetStatus(int ch, uint32_t* out)
{
    if (!dslSoundAvailable || !validChannel(ch)) return 0;
    DSLChannelRec* c = &DSLChannels[ch];
    if (!c->buffer) return 0;
    int st = AUDisPlaying(c->buffer);
    if (st < 0) {
        debugOut("DSLloadTable : GetStatus  error\n");
        return 0;
    }
    if (out) *out = st ? DSL_PLAYING : 0;
    // More than a query: a voice that has run out gets its loop thread ended and its flag cleared
    // here. The call can therefore block, and must not be made with the channel's lock held.
    if (!st) {
        releaseNotify(c);
        endLoopThread(c);
        c->flags &= ~(uint32_t)DSL_PLAYING;
    }
    return 1;
}

int DSLsetVolume(int ch, int v)
{
    if (!dslSoundAvailable || !validChannel(ch) || !DSLChannels[ch].buffer) return 0;
    if (v < 0) v = 0;
    if (v > 100) v = 100;
    // Maps 0 to 100 onto -10000 to 0, so 50 gives -5000.
    if (!AUDsetVolume(DSLChannels[ch].buffer, 100 * v - 10000)) {
        debugOut("DSLsetVolume : SetVolume  error\n");
        return 0;
    }
    return 1;
}

int DSLsetPan(int ch, int p)
{
    if (!dslSoundAvailable || !validChannel(ch) || !DSLChannels[ch].buffer) return 0;
    if (p < -100) p = -100;
    if (p > 100) p = 100;
    // Maps -100 to 100 onto -10000 to 10000, with 0 in the middle.
    if (!AUDsetPan(DSLChannels[ch].buffer, 100 * p)) {
        debugOut("DSLsetPan : SetPan  error\n");
        return 0;
    }
    return 1;
}

int32_t DSLgetPlayPos(int ch)
{
    if (!dslSoundAvailable || !validChannel(ch)) return -1;
    DSLChannelRec* c = &DSLChannels[ch];
    // Read once: a stream may be setting the format of its next buffer.
    uint32_t ba = __atomic_load_n(&c->format.blockAlign, __ATOMIC_RELAXED);
    if (!c->buffer || ba == 0) return -1;
    // Anything but 1 counts as not playing, which covers the negative error result too.
    if (AUDisPlaying(c->buffer) != 1) return -1;
    int64_t cur = AUDgetCursor(c->buffer);
    if (cur < 0) return -1;
    // From bytes to whole frames, rounded down: 4098 with a block of 4 gives 1024.
    return (int32_t)(cur / ba);
}
