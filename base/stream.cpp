/*
 * Plays music by pairing a decoder with a ring buffer on a channel. STRMinit fetches the decoder
 * factory's entries, STRMload builds the pair and STRMplay starts the decoder, which feeds the
 * buffer through STRMbufWrite. A write takes a free segment from freeSeg, and the notify thread
 * gives it back once the mixer has played it, so the semaphore paces the decoder. ringLock keeps a
 * write from crossing with the thread's reset of the ring. STRMinit has to come before a load, and
 * a load before a play.
 */
#include "base/stream.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <unistd.h>
#include "base/dsl.h"
#include "base/app.h"

// ---------------------------------------------------------------- stream buffer

StreamBuffer::~StreamBuffer()
{
    // Both calls do nothing while state is -1, so a buffer that was not created, or is closed
    // already, can be deleted as well.
    STRMbufStop();
    STRMbufClose();
}

static bool validChannel(int ch) { return ch >= 0 && ch < DSL_CHANNELS; }

int StreamBuffer::STRMbufCreate(const StreamFormat& f, int)
{
    // Takes a closed buffer only; one that is open must go through STRMbufClose first.
    if (state.load() != -1 || !validChannel(channel)) return 0;
    DSLChannelRec* c = &DSLChannels[channel];
    uint64_t ring = (uint64_t)f.segmentBytes * STRM_SEGMENTS;
    DslWaveFormat want;
    DSLsetChannelFormat(&want, f.channels, f.bitsPerSample, f.rate);
    uint32_t ba = want.blockAlign;
    // A segment must hold whole frames: with a blockAlign of 4, 4096 bytes pass and 4098 do not.
    // The ring's size was multiplied in 64 bits, so a large segment cannot wrap round to a small
    // ring here.
    if (f.segmentBytes == 0 || ba == 0 || f.segmentBytes % ba != 0 || ring > 0x7fffffff) {
        DSLstop(channel);
        return 0;
    }
    DSLsetBufferFormat(channel, f.channels, f.bitsPerSample, f.rate, (uint32_t)ring);
    if (!DSLcreateStreamBuffer(channel)) {
        DSLstop(channel);
        state = -1;
        return 0;
    }
    state = 0;
    // Run dry, the ring plays silence until the next write, never a round's old sound.
    AUDmakeRing(c->buffer);
    // Counted: the ring's producer and its notification thread answer the mix.
    freeSeg = new (std::nothrow) PlatSemaphore(STRM_SEGMENTS, STRM_SEGMENTS, 1);
    events = new (std::nothrow) PlatEvent(1);
    writeOffset = 0;
    bool ok = freeSeg && events;
    if (ok) {
        // Each note lies on the first byte of its segment's last frame, not behind it. With
        // segments of 4096 bytes and 4-byte frames, note 0 is at 4092 with bit 1 and note 1 at
        // 8188 with bit 2.
        for (int k = 0; k < STRM_SEGMENTS; k++)
            notes[k] = AudNotify{f.segmentBytes * (uint32_t)(k + 1) - ba, events, 1u << k};
        stopRequest = 0;
        // The thread runs before the notes are attached, so it is there to take the first one.
        ok = notifyThread.start(STRMnotifyThread, this, 1) != 0;
    }
    if (ok) {
        ok = AUDsetNotify(c->buffer, notes, STRM_SEGMENTS) != 0;
        notifySet = ok;
    }
    if (!ok) {
        // Handles a half-built buffer: the notes and the thread are undone only if they were set
        // up, and deleting a null pointer does nothing.
        teardown();
        DSLstop(channel);
        state = -1;
        return 0;
    }
    // plays and writes are not reset here; they run on over later creations, and STRMplay relies
    // on a change in plays.
    started = 0;
    dataEnded = 0;
    return 1;
}

// Takes things down in the order of their use: the notes first, so the mixer no longer signals the
// event, then the thread that waits on it, then the event and the semaphore.
void StreamBuffer::teardown()
{
    if (notifySet && validChannel(channel)) AUDsetNotify(DSLChannels[channel].buffer, nullptr, 0);
    notifySet = 0;
    if (notifyThread.running()) {
        // stopRequest works both ways: 1 asks the thread to leave, and the thread sets it back to
        // 0 as its answer. The first loop gives it 20 turns of 8 ms, about 160 ms; the second goes
        // on without a limit.
        stopRequest = 1;
        for (int i = 0; i < 20 && stopRequest.load(); i++) {
            events->signal(1);
            usleep(8000);
        }
        // The thread answers on its next wake-up; it is joined, never killed.
        while (stopRequest.load()) {
            events->signal(1);
            usleep(1000);
        }
        notifyThread.join();
    }
    delete events;
    events = nullptr;
    delete freeSeg;
    freeSeg = nullptr;
}

// The producer must be at rest by now, because teardown deletes the semaphore that STRMbufWrite
// waits on. Clearing notifySet here keeps teardown from removing the notes a second time.
int StreamBuffer::STRMbufClose()
{
    if (state.load() == -1) return 0;
    if (notifySet) AUDsetNotify(DSLChannels[channel].buffer, nullptr, 0);
    notifySet = 0;
    DSLstop(channel);
    teardown();
    started = 0;
    state = -1;
    return 1;
}

int StreamBuffer::STRMbufWrite(const void* data, uint32_t n, const std::atomic<int>* interrupt, int, int)
{
    // Once the data's end has played, what would follow it is not heard.
    if (state.load() != 0 || !freeSeg || dataEnded.load()) return 0;
    // Waits in short turns, so that a close, the data's end or an interrupt is noticed while the
    // ring is full. The interrupt is looked at only after a failed turn: with a segment free, the
    // write goes ahead.
    while (!freeSeg->acquire(8)) {
        if (state.load() != 0 || dataEnded.load()) return 0;
        if (interrupt && interrupt->load() != 0) return -1;
    }
    std::lock_guard<std::mutex> g(ringLock);
    // Checked again under the lock, since the notify thread sets dataEnded and then releases a
    // count just to wake a waiting writer, which arrives here.
    if (dataEnded.load()) return 0;
    DSLChannelRec* c = &DSLChannels[channel];
    uint32_t off = writeOffset.load();
    DSLwrite(channel, off, data, n);
    // The offset wraps at the ring's end: in a ring of 32768 bytes, 28672 + 4096 gives 0.
    if (c->dataBytes) writeOffset = (uint32_t)(((uint64_t)off + n) % c->dataBytes);
    // The ring starts with its first segment already in place. This branch also runs after the
    // notify thread has reset a dry ring, so one run can count more than one start.
    if (!started.load()) {
        DSLplay(channel, 1);
        started = 1;
        int l, r;
        {
            // The pair is copied and the lock let go before STRMbufSetVolume, which takes the same
            // mutex; calling it from inside this block would deadlock.
            std::lock_guard<std::mutex> v(volLock);
            l = volumeLeft;
            r = volumeRight;
        }
        STRMbufSetVolume(l, r);
        // Counted last: a volume set by whoever waits for the start wins.
        plays++;
    }
    writes++;
    return 1;
}

int StreamBuffer::STRMbufStop()
{
    if (state.load() == -1) return 0;
    // state stays 0, as stopping is not closing; the semaphore, the event and the thread remain
    // until STRMbufClose.
    started = 0;
    DSLstop(channel);
    return 1;
}

// The louder side becomes the channel's volume and the difference its pan: left 80 and right 50
// give volume 80 and pan -30. A closed buffer does not store the pair. The result is 0 either way.
int StreamBuffer::STRMbufSetVolume(int left, int right)
{
    if (state.load() == -1) return 0;
    std::lock_guard<std::mutex> g(volLock);
    volumeLeft = left;
    volumeRight = right;
    DSLsetVolume(channel, left > right ? left : right);
    DSLsetPan(channel, right - left);
    return 0;
}

int32_t StreamBuffer::STRMbufPosToSample(int32_t samples)
{
    if (!validChannel(channel)) return 0;
    DSLChannelRec* c = &DSLChannels[channel];
    uint32_t ba = c->format.blockAlign;
    if (ba == 0 || c->dataBytes == 0) return 0;
    // Counts samples from the write offset, and a negative count looks back. With 4-byte frames, a
    // ring of 32768 and offset 4096, -2048 samples give -4096, which the next line lifts to 28672,
    // or frame 7168. The remainder keeps its sign in C++, hence that correction.
    int64_t b = ((int64_t)ba * samples + writeOffset.load()) % c->dataBytes;
    if (b < 0) b += c->dataBytes;
    return (int32_t)(b / ba);
}

// Returns 1 even when the channel is out of range and nothing is stored, as do the two loop
// setters below.
int StreamBuffer::STRMbufSetLength(int32_t samples)
{
    if (validChannel(channel)) DSLChannels[channel].length = samples;
    return 1;
}

int StreamBuffer::STRMbufSetCounterLoop(int32_t start, int32_t end)
{
    if (validChannel(channel)) {
        DSLChannels[channel].counterLoopStart = start;
        DSLChannels[channel].counterLoopEnd = end;
    }
    return 1;
}

int StreamBuffer::STRMbufSetHardwareLoop(int32_t start, int32_t end)
{
    if (validChannel(channel)) {
        DSLChannels[channel].loopStart = start;
        DSLChannels[channel].loopEnd = end;
    }
    return 1;
}

// For the producer to call after its last data and before it writes silence, since the end is
// taken from the current write offset.
int StreamBuffer::STRMbufMarkEnd()
{
    if (state.load() != 0 || !validChannel(channel)) return 0;
    // Held so that the notify thread cannot reset the ring between the test of started and the
    // setting of the note.
    std::lock_guard<std::mutex> g(ringLock);
    DSLChannelRec* c = &DSLChannels[channel];
    const uint32_t ba = c->format.blockAlign;
    if (!started.load() || ba == 0 || c->dataBytes < ba) {
        // Nothing written plays any longer: the ring ran dry at the end.
        dataEnded = 1;
        return 1;
    }
    // The last frame written is the data's last.
    const uint32_t last = (uint32_t)(((uint64_t)writeOffset.load() + c->dataBytes - ba) % c->dataBytes);
    // The ninth note joins the eight of the segments. With 4-byte frames, offset 4096 puts it at
    // 4092; offset 0 in a ring of 32768 puts it at 32764, because the ring's size is added before
    // the frame is taken off.
    notes[STRM_SEGMENTS] = AudNotify{last, events, 1u << STRM_SEGMENTS};
    return AUDsetNotify(c->buffer, notes, STRM_SEGMENTS + 1);
}

void StreamBuffer::STRMnotifyThread(void* self)
{
    StreamBuffer* b = (StreamBuffer*)self;
    for (;;) {
        uint32_t bits = b->events->wait(-1);
        // Tested before the bits, because teardown signals with 1, which would otherwise count as
        // the end of segment 0.
        if (b->stopRequest.load()) break;
        // Several segments may have ended by one wake-up, so every bit is looked at and each one
        // set returns its own count.
        for (int k = 0; k < STRM_SEGMENTS; k++) {
            if (!(bits & (1u << k))) continue;
            std::lock_guard<std::mutex> g(b->ringLock);
            // release gives the count from before: 7 means that all 8 segments are free now.
            if (b->freeSeg->release() == STRM_SEGMENTS - 1) {
                // Nothing more is queued: the ring stops and starts again from
                // its beginning with the next write.
                int v = DSLChannels[b->channel].buffer;
                AUDstop(v);
                AUDsetCursor(v, 0);
                b->writeOffset = 0;
                b->started = 0;
            }
        }
        if (bits & (1u << STRM_SEGMENTS)) {
            // The data's last frame has played: the run is over as heard.
            // The ring stops, and its writer, waiting to put silence behind
            // the data, wakes to take the end.
            std::lock_guard<std::mutex> g(b->ringLock);
            b->dataEnded = 1;
            AUDstop(DSLChannels[b->channel].buffer);
            b->freeSeg->release();
        }
    }
    b->events->uncount();
    // Comes last, since teardown goes on to join and delete once it sees the 0.
    b->stopRequest = 0;
}

// ---------------------------------------------------------------- manager

StreamChannelRec StreamChannels[STRM_CHANNELS];

namespace {
int factoryStarted = 0;
StreamDecoderBase* (*createEntry)() = nullptr;
void (*destroyEntry)(StreamDecoderBase*) = nullptr;
void (*destroyAllEntry)() = nullptr;
// A decoder that belongs to no channel; the host data, the key settings and the file look-ups go
// through it.
StreamDecoderBase* probe = nullptr;
// The file each channel's stream was loaded from.
char loadedName[STRM_CHANNELS][260];

// Also clears up after a load that got only one of the two objects.
void freeChannel(int ch)
{
    StreamChannelRec* r = &StreamChannels[ch];
    loadedName[ch][0] = 0;
    // The decoder first: its worker is the stream buffer's producer.
    if (r->decoder) {
        if (destroyEntry) destroyEntry(r->decoder);
        else delete r->decoder;
    }
    r->decoder = nullptr;
    delete r->buffer;
    r->buffer = nullptr;
}

void sendHost()
{
    probe->STRMdecSetHostWindow(AppState.window, SYS_GAME_TITLE);
    probe->STRMdecSetFolders(programFolderA, altFolderA, 1);
}
}  // namespace

int STRMnullCallback(int, int, void*) { return 0; }

int STRMisReady() { return factoryStarted && createEntry && destroyEntry && destroyAllEntry; }

int STRMinit()
{
    if (!factoryStarted) factoryStarted = STRMinitFactory();
    createEntry = STRMcreateDecoder;
    destroyEntry = STRMdestroyDecoder;
    destroyAllEntry = STRMdestroyAllDecoders;
    probe = createEntry();
    if (!probe) {
        destroyAllEntry();
        factoryStarted = 0;
        createEntry = nullptr;
        destroyEntry = nullptr;
        destroyAllEntry = nullptr;
        return 0;
    }
    // The records are overwritten, not freed, so STRMrelease has to run before another STRMinit.
    for (auto& r : StreamChannels) r = StreamChannelRec{nullptr, nullptr};
    sendHost();
    probe->STRMdecSetKey1Mode(0);
    probe->STRMdecSetKey(0);
    probe->STRMdecSetKey2Mode(0);
    return 1;
}

int STRMrelease()
{
    // Channels and probe go back through destroyEntry while it is still set; the factory-wide call
    // and the clearing of the entries follow.
    for (int ch = 0; ch < STRM_CHANNELS; ch++) freeChannel(ch);
    if (probe && destroyEntry) destroyEntry(probe);
    probe = nullptr;
    if (destroyAllEntry) destroyAllEntry();
    factoryStarted = 0;
    createEntry = nullptr;
    destroyEntry = nullptr;
    destroyAllEntry = nullptr;
    return 1;
}

int STRMresendHost()
{
    if (!STRMisReady() || !probe) return 0;
    sendHost();
    return 1;
}

int STRMfileExists(const char* name)
{
    if (!STRMisReady() || !probe) return 0;
    return probe->STRMdecFileExists(name);
}

int STRMload(int ch, const char* name)
{
    if (!dslSoundAvailable || !STRMisReady() || !validChannel(ch)) return 0;
    freeChannel(ch);
    StreamChannelRec* r = &StreamChannels[ch];
    r->buffer = new (std::nothrow) StreamBuffer;
    r->decoder = createEntry();
    if (!r->buffer || !r->decoder) {
        freeChannel(ch);
        return 0;
    }
    // Set before the decoder gets the buffer, as STRMbufCreate picks its channel record by this
    // number.
    r->buffer->channel = ch;
    r->decoder->STRMdecSetOutput(r->buffer);
    r->decoder->STRMdecSetCallback(STRMnullCallback, nullptr);
    // A failed open leaves the pair on the channel with an empty loadedName; the next load or
    // STRMfree removes it.
    if (!r->decoder->STRMdecOpen(name, 0)) return 0;
    snprintf(loadedName[ch], sizeof loadedName[ch], "%s", name);
    return 1;
}

int STRMfree(int ch)
{
    if (!validChannel(ch)) return 0;
    StreamChannelRec* r = &StreamChannels[ch];
    // Noted before the release: the result is 1 only if both objects were there, though a single
    // one is freed too.
    int both = r->decoder && r->buffer;
    freeChannel(ch);
    return both;
}

int STRMhasPlayed(int ch)
{
    if (!validChannel(ch)) return 0;
    const StreamBuffer* b = StreamChannels[ch].buffer;
    return b && b->plays.load() > 0 ? 1 : 0;
}

// Blocks the caller until the ring is heard to start or the decoder gives up.
int STRMplay(int ch, const char* name, int32_t loopStart, int32_t loopEnd, int left, int right)
{
    if (!validChannel(ch)) return 0;
    StreamChannelRec* r = &StreamChannels[ch];
    if (!r->decoder || !r->buffer) return 0;
    STRMstop(ch);
    r->buffer->STRMbufSetVolume(0, 0);
    r->decoder->STRMdecSetLoopStart(loopStart);
    r->decoder->STRMdecSetLoopEnd(loopEnd);
    // plays is not reset between runs, so a start shows as a change: from 2 to 3, for instance.
    int before = r->buffer->plays.load();
    if (!r->decoder->STRMdecStart()) return 0;
    // Until the first segment plays; a run that ends without playing ends the wait.
    while (r->buffer->plays.load() == before && r->decoder->STRMdecGetState() != 0) usleep(8000);
    // The count decides, not the decoder's state: a very short run may have started and finished
    // by the time the loop ends.
    if (r->buffer->plays.load() == before) return 0;
    r->buffer->STRMbufSetVolume(left, right);
    if (name) {
        strncpy(DSLChannels[ch].name, name, sizeof DSLChannels[ch].name - 1);
        // strncpy writes no terminator when the name fills the field.
        DSLChannels[ch].name[sizeof DSLChannels[ch].name - 1] = 0;
    }
    return 1;
}

namespace {
// 1 while the channel's run goes on as the player hears it: started, not
// stopped, and its data's last frame not yet played (the silence the
// decoder still writes behind it is not the music).
bool runHeard(const StreamChannelRec* r)
{
    return r->decoder && r->buffer && r->decoder->STRMdecGetState() != 0 && !r->buffer->dataEnded.load();
}
}  // namespace

int STRMisPlaying(int ch, const char* name)
{
    if (!validChannel(ch) || !name) return 0;
    StreamChannelRec* r = &StreamChannels[ch];
    if (!runHeard(r)) return 0;
    // Compares with the name given to STRMload, not the one STRMplay copied to the channel.
    return strcasecmp(loadedName[ch], name) == 0 ? 1 : 0;
}

int STRMstop(int ch)
{
    if (!validChannel(ch)) return 0;
    StreamChannelRec* r = &StreamChannels[ch];
    if (!r->decoder || !r->buffer) return 0;
    return r->decoder->STRMdecStop();
}

int STRMsetLoop(int ch, int32_t loopStart, int32_t loopEnd)
{
    if (!validChannel(ch)) return 0;
    StreamChannelRec* r = &StreamChannels[ch];
    if (!r->decoder || !r->buffer) return 0;
    r->decoder->STRMdecSetLoopStart(loopStart);
    r->decoder->STRMdecSetLoopEnd(loopEnd);
    return 1;
}

int STRMsetVolume(int ch, int left, int right)
{
    if (!validChannel(ch)) return 1;
    StreamChannelRec* r = &StreamChannels[ch];
    if (r->decoder && r->buffer) r->buffer->STRMbufSetVolume(left, right);
    return 1;
}

int32_t STRMgetPos(int ch)
{
    if (!validChannel(ch)) return -1;
    StreamChannelRec* r = &StreamChannels[ch];
    // The decoder's own position serves just as a test; the value returned is the channel's
    // running position.
    if (!runHeard(r) || r->decoder->STRMdecTell() < 0) return -1;
    return DSLChannels[ch].runningPos;
}

int STRMdecodeToChannel(int ch)
{
    if (!validChannel(ch) || !StreamChannels[ch].decoder) return -1;
    return StreamChannels[ch].decoder->STRMdecDecodeToChannel(ch);
}
