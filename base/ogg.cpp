#include "base/ogg.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include "base/dsl.h"
#include "base/file.h"
#include "base/resolve.h"
#include "base/stream.h"
#include "plat/debug.h"

// ---------------------------------------------------------------- memory file

size_t STRMmemRead(void* dst, size_t size, size_t count, void* source)
{
    StreamDecoder* d = (StreamDecoder*)source;
    if (!d || !d->image || d->readPos >= d->imageSize) return 0;
    uint64_t n = (uint64_t)size * count;
    uint64_t left = d->imageSize - d->readPos;
    if (n > left) n = left;
    memcpy(dst, d->image + d->readPos, (size_t)n);
    d->readPos += (uint32_t)n;
    d->imageBytesRead.fetch_add(n, std::memory_order_relaxed);
    return (size_t)n;
}

int STRMmemSeek(void* source, ogg_int64_t offset, int origin)
{
    StreamDecoder* d = (StreamDecoder*)source;
    if (!d || !d->image) return -1;
    int64_t base;
    switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = d->readPos; break;
    case SEEK_END: base = d->imageSize; break;
    default: return -1;
    }
    // Seeking from the end adds the (usually negative) offset to the size;
    // the position always stays within the image.
    int64_t p = base + offset;
    if (p < 0) p = 0;
    if (p > (int64_t)d->imageSize) p = d->imageSize;
    d->readPos = (uint32_t)p;
    return 0;
}

int STRMmemClose(void* source) { return source ? 0 : -1; }

long STRMmemTell(void* source)
{
    StreamDecoder* d = (StreamDecoder*)source;
    return d ? (long)d->readPos : -1;
}

static const ov_callbacks memCallbacks = {STRMmemRead, STRMmemSeek, STRMmemClose, STRMmemTell};

// ---------------------------------------------------------------- factory

static StreamDecoderBase* factorySlots[STRM_FACTORY_SLOTS];

int STRMinitFactory()
{
    for (auto& s : factorySlots) s = nullptr;
    return 1;
}

StreamDecoderBase* STRMcreateDecoder()
{
    for (auto& s : factorySlots) {
        if (!s) {
            s = new (std::nothrow) StreamDecoder;
            return s;
        }
    }
    return nullptr;
}

void STRMdestroyDecoder(StreamDecoderBase* d)
{
    if (!d) return;
    for (auto& s : factorySlots) {
        if (s == d) {
            delete s;
            s = nullptr;
            return;
        }
    }
}

void STRMdestroyAllDecoders()
{
    for (auto& s : factorySlots) {
        delete s;
        s = nullptr;
    }
}

// ---------------------------------------------------------------- decoder

StreamDecoder::StreamDecoder() { memset(&vf, 0, sizeof vf); }

StreamDecoder::~StreamDecoder()
{
    STRMdecClose();
    STRMdecStop();
    FILEfree(image);
    image = nullptr;
    if (vfOpen) ov_clear(&vf);
    vfOpen = 0;
    free(staging);
    staging = nullptr;
    free(loopKept);
    loopKept = nullptr;
}

void StreamDecoder::STRMdecSetHostWindow(WinHandle window, const char*) { hostWindow = window; }

int StreamDecoder::STRMdecFileExists(const char* name) { return name && FILEexistsA(name, 1, 1) ? 1 : 0; }

int StreamDecoder::STRMdecSetOutput(StreamBufferBase* out)
{
    if (workerRunning.load() || state.load() != 0) return 0;
    output = out;
    return 1;
}

int StreamDecoder::STRMdecSetCallback(StreamCallback fn, void* user)
{
    if (workerRunning.load() || state.load() != 0) return 0;
    callback = fn;
    callbackUser = user;
    return 1;
}

// A sound found and refused: one line naming it and why, once per name.
static void noteRefused(const char* name, const char* why)
{
    const char* shown = name && name[0] ? name : "(in memory)";
    if (FILEnoteFirst("sound refused", shown)) PLATauthorNote("sound \"%s\" refused: %s", shown, why);
}

static uint8_t* allocStaging(uint8_t* old)
{
    free(old);
    return (uint8_t*)calloc(1, STRM_STAGING_BYTES);
}

int StreamDecoder::STRMdecOpenImage(uint8_t* img, uint32_t size)
{
    if (image) {
        FILEfree(img);
        return 0;
    }
    image = img;
    imageSize = size;
    readPos = 0;
    startOffset = 0;
    staging = allocStaging(staging);
    if (!staging) {
        STRMdecClose();
        return 0;
    }
    stagingCapacity = STRM_STAGING_BYTES;
    fill = 0;
    writePtr = staging;
    segmentBytes = STRM_SEGMENT_BYTES;
    if (ov_open_callbacks(this, &vf, nullptr, 0, memCallbacks) < 0) {
        memset(&vf, 0, sizeof vf);
        noteRefused(name, "it is not an Ogg Vorbis stream");
        STRMdecClose();
        return 0;
    }
    vfOpen = 1;
    vorbis_info* vi = ov_info(&vf, -1);
    if (!vi || vi->channels < 1 || vi->rate <= 0) {
        noteRefused(name, "its stream gives no channels or no rate");
        STRMdecClose();
        return 0;
    }
    return 1;
}

int StreamDecoder::STRMdecOpen(const char* name, int)
{
    if (image || !name) return 0;
    uint32_t size = 0;
    uint8_t* img = (uint8_t*)FILEreadAlloc(name, 1, 1, 1, &size, 0, 0);
    if (!img) return 0;
    // Named first, so that a refusal names the file.
    snprintf(this->name, sizeof this->name, "%s", name);
    if (!STRMdecOpenImage(img, size)) {
        this->name[0] = 0;
        return 0;
    }
    return 1;
}

int StreamDecoder::STRMdecClose()
{
    if (!image && !vfOpen) return 0;
    STRMdecStop();
    FILEfree(image);
    image = nullptr;
    imageSize = 0;
    readPos = 0;
    name[0] = 0;
    if (vfOpen) ov_clear(&vf);
    vfOpen = 0;
    return 1;
}

int32_t StreamDecoder::totalSamples()
{
    if (!vfOpen) return INT32_MAX;
    ogg_int64_t t = ov_pcm_total(&vf, -1);
    if (t < 0) return 0;
    return t > INT32_MAX ? INT32_MAX : (int32_t)t;
}

void StreamDecoder::applyLoopStart(int32_t s)
{
    int32_t total = totalSamples();
    int32_t ls = s < 0 ? -1 : (s < total ? s : total);
    loopStart = ls;
    if (ls >= 0 && loopEnd >= 0 && ls > loopEnd) loopEnd = ls;
    if (output) output->STRMbufSetCounterLoop(loopStart, loopEnd);
}

void StreamDecoder::applyLoopEnd(int32_t e)
{
    int32_t total = totalSamples();
    int32_t le = e < 0 ? total : (e < total ? e : total);
    if (loopStart >= 0 && le >= 0 && loopStart >= le) le = loopStart;
    loopEnd = le;
    if (output) output->STRMbufSetCounterLoop(loopStart, loopEnd);
}

int StreamDecoder::STRMdecSetLoopStart(int32_t s)
{
    if (workerRunning.load() && state.load() != 0) {
        STRMpostCommand(STRM_CMD_LOOP_START, s);
        return 1;
    }
    worker.join();  // a run that ended by itself may still hold the stream
    applyLoopStart(s);
    return 1;
}

int StreamDecoder::STRMdecSetLoopEnd(int32_t e)
{
    if (workerRunning.load() && state.load() != 0) {
        STRMpostCommand(STRM_CMD_LOOP_END, e);
        return 1;
    }
    worker.join();  // a run that ended by itself may still hold the stream
    applyLoopEnd(e);
    return 1;
}

void StreamDecoder::report(int code, int value)
{
    if (callback) callback(code, value, callbackUser);
}

int StreamDecoder::STRMdecStart()
{
    // A worker still finishing its run counts as running.
    if (state.load() != 0 || workerRunning.load()) return 0;
    worker.join();  // an earlier run that ended by itself
    if (!output || !callback || !vfOpen || !image) return 0;
    const vorbis_info* vi = ov_info(&vf, -1);
    if (vi && (uint64_t)vi->rate > STRM_RATE_MAX) {
        char why[96];
        snprintf(why, sizeof why, "it states %llu Hz; music streams at up to %u Hz", (unsigned long long)vi->rate,
                 (unsigned)STRM_RATE_MAX);
        noteRefused(name, why);
        return 0;
    }
    readPos = startOffset;
    decodedBytes = 0;
    staging = allocStaging(staging);
    if (!staging) return 0;
    stagingCapacity = STRM_STAGING_BYTES;
    fill = 0;
    writePtr = staging;
    outputCreated = 0;
    {
        std::lock_guard<std::mutex> g(cmdLock);
        commands.clear();
        accepting = 1;
        cmdPending = 0;
    }
    // Playing from here on, so a caller never sees a started worker as idle.
    state = 1;
    workerRunning = 1;
    if (!worker.start(STRMworkerThreadProc, this, 1)) {
        state = 0;
        workerRunning = 0;
        std::lock_guard<std::mutex> g(cmdLock);
        accepting = 0;
        return 0;
    }
    return 1;
}

int StreamDecoder::STRMpostCommand(int cmd, int32_t arg)
{
    PlatEvent done;
    {
        std::lock_guard<std::mutex> g(cmdLock);
        if (!accepting) return 1;  // no worker to serve it
        commands.push_back(Command{cmd, arg, &done});
        cmdPending++;
    }
    cmdCv.notify_one();
    done.wait(-1);
    return 1;
}

int StreamDecoder::serveOne(bool wait)
{
    Command c;
    {
        std::unique_lock<std::mutex> g(cmdLock);
        if (wait && commands.empty()) {
            // Paused until the caller's next command.
            AUDworkIdle();
            cmdCv.wait(g, [&] { return !commands.empty(); });
            AUDworkBusy();
        }
        if (commands.empty()) return 0;
        c = commands.front();
        commands.pop_front();
        cmdPending--;
    }
    STRMhandleCommand(c);
    if (c.done) c.done->signal();
    return 1;
}

int StreamDecoder::STRMhandleCommand(const Command& c)
{
    switch (c.cmd) {
    case STRM_CMD_STOP: STRMfinish(0); break;
    case STRM_CMD_PAUSE:
        if (output) output->STRMbufNoopPause();
        state = 2;
        break;
    case STRM_CMD_RESUME:
        if (output) output->STRMbufNoopResume();
        state = 1;
        break;
    case STRM_CMD_SEEK: STRMseek(c.arg); break;
    case STRM_CMD_LOOP_START: applyLoopStart(c.arg); break;
    case STRM_CMD_LOOP_END: applyLoopEnd(c.arg); break;
    default: break;
    }
    return 1;
}

void StreamDecoder::STRMseek(int32_t s)
{
    if (s < 0) s = 0;
    if (output) output->STRMbufStop();
    readPos = startOffset;
    decodedBytes = 0;
    if (vfOpen) ov_pcm_seek(&vf, s);
    workerPos = s;
    tellPos = s;
    // Reads go on from the file; a pass being kept is cut.
    loopRepeating = false;
    loopKeeping = false;
    report(2, s);
}

void StreamDecoder::keepLoopFrames(const uint8_t* data, int64_t k, int frameBytes, int32_t ls, int32_t le)
{
    if (!loopKeeping) return;
    uint64_t n = (uint64_t)k * frameBytes;
    if (ls != loopKeptStart || le != loopKeptEnd || loopKeptBytes + n > STRM_LOOP_KEEP_BYTES) {
        loopKeeping = false;  // new loop points, or a pass too long to keep
        return;
    }
    if (loopKeptBytes + n > loopKeptCap) {
        uint64_t want = loopKeptCap ? (uint64_t)loopKeptCap * 2 : STRM_READ_BYTES * 2;
        if (want < loopKeptBytes + n) want = loopKeptBytes + n;
        if (want > STRM_LOOP_KEEP_BYTES) want = STRM_LOOP_KEEP_BYTES;
        uint8_t* grown = (uint8_t*)realloc(loopKept, (size_t)want);
        if (!grown) {
            loopKeeping = false;
            return;
        }
        loopKept = grown;
        loopKeptCap = (uint32_t)want;
    }
    memcpy(loopKept + loopKeptBytes, data, (size_t)n);
    loopKeptBytes += (uint32_t)n;
}

void StreamDecoder::loopBack(int32_t ls, int32_t le)
{
    workerPos = ls;
    // The pass just ended was kept from the loop start on: whole.
    if (loopKeeping && loopKeptStart == ls && loopKeptEnd == le) loopKeptWhole = true;
    loopKeeping = false;
    if (loopKeptWhole && loopKeptStart == ls && loopKeptEnd == le && loopKeptBytes > 0) {
        loopRepeating = true;
        loopPhase = 0;
        return;
    }
    ov_pcm_seek(&vf, ls);
    loopKeptWhole = false;
    loopKeptBytes = 0;
    loopKeptStart = ls;
    loopKeptEnd = le;
    loopKeeping = true;
}

int64_t StreamDecoder::repeatLoop(uint8_t* dst, uint32_t bytes, int frameBytes)
{
    uint32_t done = 0;
    while (done < bytes) {
        uint32_t run = loopKeptBytes - loopPhase;
        if (run > bytes - done) run = bytes - done;
        memcpy(dst + done, loopKept + loopPhase, run);
        done += run;
        loopPhase += run;
        if (loopPhase >= loopKeptBytes) loopPhase = 0;
    }
    return done / frameBytes;
}

void StreamDecoder::STRMfinish(int ended)
{
    if (output) {
        if (!ended) output->STRMbufStop();
        output->STRMbufClose();
    }
    state = 0;
    report(2, 0);
}

int StreamDecoder::writeOut(const uint8_t* data, uint32_t w)
{
    for (;;) {
        int r = output->STRMbufWrite(data, w, &cmdPending, 0, 0);
        if (r != -1) return 1;
        while (serveOne(false)) {}
        while (state.load() == 2) serveOne(true);
        if (state.load() == 0) return 0;
    }
}

void StreamDecoder::STRMworkerThreadProc(void* self) { ((StreamDecoder*)self)->STRMworkerLoop(); }

void StreamDecoder::STRMworkerLoop()
{
    state = 1;
    vorbis_info* vi = ov_info(&vf, -1);
    int channels = vi ? vi->channels : 0;
    int rate = vi ? (int)vi->rate : 0;
    int64_t bps = (int64_t)rate * channels * 2;
    int frameBytes = channels * 2;
    // Segments of whole frames: the frame of 3, 5, 6 or 7 channels does not
    // divide 64 KiB, and the ring plays and counts whole frames.
    segmentBytes = frameBytes > 0 ? STRM_SEGMENT_BYTES / frameBytes * frameBytes : STRM_SEGMENT_BYTES;
    report(2, 0);
    ov_pcm_seek_page(&vf, 0);
    if (readPos >= imageSize) readPos = startOffset;
    workerPos = 0;
    tellPos = 0;
    int endFlag = 0;
    int64_t lastSecond = 0;
    int errorRun = 0;
    int64_t sinceLoop = 0;  // samples kept since the run or the last loop seek
    bool stopped = false;
    bool failed = frameBytes <= 0 || bps <= 0;
    loopKeeping = loopKeptWhole = loopRepeating = false;
    loopKeptBytes = 0;

    while (!failed) {
        if (endFlag && fill == 0) break;
        if (!endFlag) {
            int32_t ls = loopStart, le = loopEnd;
            if (le < 0) le = totalSamples();  // a loop end never set means the end
            // A loop whose start is at or past its end is no loop.
            bool looping = ls >= 0 && ls < le;
            if (loopRepeating && !(looping && ls == loopKeptStart && le == loopKeptEnd)) {
                // New loop points: reads go on in the file from the position.
                loopRepeating = false;
                ov_pcm_seek(&vf, workerPos);
            }
            int64_t k = 0;
            if (loopRepeating) {
                k = repeatLoop(writePtr, STRM_READ_BYTES / frameBytes * frameBytes, frameBytes);
                workerPos = ls + loopPhase / frameBytes;
                sinceLoop += k;
            } else {
                int bitstream = 0;
                long got = ov_read(&vf, (char*)writePtr, STRM_READ_BYTES, 0, 2, 1, &bitstream);
                k = got > 0 ? got / frameBytes : 0;
                int64_t t = ov_pcm_tell(&vf);
                int64_t p = workerPos;
                bool back = false;
                if (got == 0 || (got < 0 && ++errorRun >= 16)) {
                    // The end of the data, or decoder errors that keep coming:
                    // the loop goes on only when it produced something.
                    if (looping && sinceLoop > 0) {
                        back = true;
                        sinceLoop = 0;
                    } else {
                        endFlag = 1;
                    }
                    errorRun = 0;
                    k = 0;
                } else if (got < 0) {
                    k = 0;
                } else {
                    errorRun = 0;
                    if (t >= le && ls >= 0) {
                        // Only the samples before the loop end; a loop end lowered
                        // below the position keeps none and never moves back. An
                        // empty loop ends the stream right at its loop point.
                        int64_t keep = le - p;
                        if (keep < 0) keep = 0;
                        if (keep < k) k = keep;
                        sinceLoop = 0;
                        if (looping) {
                            back = true;
                        } else {
                            endFlag = 1;
                            workerPos = t;
                        }
                    } else {
                        if (t >= le) endFlag = 1;
                        workerPos = t;
                    }
                    sinceLoop += k;
                }
                keepLoopFrames(writePtr, k, frameBytes, ls, le);
                if (back) loopBack(ls, le);
            }
            tellPos = (int32_t)(workerPos > INT32_MAX ? INT32_MAX : workerPos);
            uint32_t kept = (uint32_t)(k * frameBytes);
            fill += kept;
            writePtr += kept;
            decodedBytes += kept;
        }
        if (endFlag || fill >= segmentBytes) {
            uint32_t w = fill < segmentBytes ? fill : segmentBytes;
            if (w > 0) {
                if (!outputCreated) {
                    StreamFormat f{channels, 16, rate, segmentBytes};
                    if (!output->STRMbufCreate(f, 0)) {
                        failed = true;
                        break;
                    }
                    output->STRMbufSetLength(totalSamples());
                    output->STRMbufSetHardwareLoop(-1, -1);
                    outputCreated = 1;
                }
                if (!writeOut(staging, w)) {
                    stopped = true;
                    break;
                }
                memmove(staging, staging + w, fill - w);
                fill -= w;
                writePtr = staging + fill;
            }
        }
        int64_t sec = decodedBytes / bps;
        if (sec != lastSecond) {
            lastSecond = sec;
            report(2, 0);
        }
        serveOne(false);
        while (state.load() == 2) serveOne(true);
        if (state.load() == 0) {
            stopped = true;
            break;
        }
    }

    if (!stopped) {
        if (endFlag && outputCreated) {
            // Silence behind the last data; the last write returns once it
            // has played, or as soon as the data's end has.
            output->STRMbufMarkEnd();
            memset(staging, 0, segmentBytes);
            int n = output->STRMbufSegmentCount() + 1;
            for (int i = 0; i < n && !stopped; i++)
                if (!writeOut(staging, segmentBytes)) stopped = true;
        }
        if (!stopped) {
            STRMfinish(1);
            report(1, 0);
        }
    }
    if (vfOpen) ov_clear(&vf);
    vfOpen = 0;
    free(loopKept);
    loopKept = nullptr;
    loopKeptCap = loopKeptBytes = 0;
    loopKeeping = loopKeptWhole = loopRepeating = false;
    {
        std::lock_guard<std::mutex> g(cmdLock);
        accepting = 0;
        while (!commands.empty()) {
            Command c = commands.front();
            commands.pop_front();
            cmdPending--;
            if (c.done) c.done->signal();
        }
    }
    state = 0;
    workerRunning = 0;
}

int StreamDecoder::STRMdecStop()
{
    while (workerRunning.load() && state.load() != 0) {
        STRMpostCommand(STRM_CMD_STOP, 0);
        if (workerRunning.load() && state.load() != 0) usleep(8000);
    }
    // A worker that has set state 0 still clears the stream and answers the
    // commands left: the join waits for that, so nothing goes from under it.
    worker.join();
    return 1;
}

int StreamDecoder::STRMdecPause()
{
    if (state.load() == 1) STRMpostCommand(STRM_CMD_PAUSE, 0);
    return 1;
}

int StreamDecoder::STRMdecResume()
{
    if (state.load() == 2) STRMpostCommand(STRM_CMD_RESUME, 0);
    return 1;
}

int32_t StreamDecoder::STRMdecTell()
{
    int s = state.load();
    return s == 1 || s == 2 ? tellPos.load() : -1;
}

int StreamDecoder::STRMdecSeek(int32_t sample)
{
    int s = state.load();
    if (s != 1 && s != 2) return 0;
    STRMpostCommand(STRM_CMD_SEEK, sample);
    return 1;
}

int StreamDecoder::STRMdecSetVolume(int left, int right)
{
    if (!output) return 0;
    return output->STRMbufSetVolume(left, right);
}

// Decodes the whole stream into a buffer that grows with the data, never
// past the stated length (a file may hold more) nor past the cap. 1 with
// *out (bytes long, from malloc; null when nothing decoded), 0 on failure,
// -1 when the data passes the cap.
int StreamDecoder::decodeWhole(uint64_t stated, uint8_t** out, uint64_t* bytes)
{
    *out = nullptr;
    *bytes = 0;
    uint8_t* buf = nullptr;
    uint64_t have = 0, used = 0;
    for (;;) {
        if (used >= stated) break;
        if (have - used < STRM_READ_BYTES) {
            uint64_t want = have ? have * 2 : (uint64_t)STRM_STAGING_BYTES;
            uint64_t most = (uint64_t)STRM_WHOLE_CAP_BYTES + STRM_READ_BYTES;
            if (want > most) want = most;
            uint8_t* grown = (uint8_t*)realloc(buf, (size_t)want);
            if (!grown) {
                free(buf);
                return 0;
            }
            buf = grown;
            have = want;
        }
        int bitstream = 0;
        long got = ov_read(&vf, (char*)buf + used, STRM_READ_BYTES, 0, 2, 1, &bitstream);
        if (got <= 0) break;
        uint64_t n = (uint64_t)got;
        if (n > stated - used) n = stated - used;
        used += n;
        if (used > STRM_WHOLE_CAP_BYTES) {
            free(buf);
            return -1;
        }
    }
    if (used == 0) {
        free(buf);
        return 1;
    }
    uint8_t* fit = (uint8_t*)realloc(buf, (size_t)used);
    *out = fit ? fit : buf;
    *bytes = used;
    return 1;
}

int StreamDecoder::STRMdecDecodeToChannel(int ch)
{
    // The stream state belongs to a running worker.
    if (!vfOpen || workerRunning.load() || ch < 0 || ch >= DSL_CHANNELS || !staging || !dslSoundAvailable) return 0;
    vorbis_info* vi = ov_info(&vf, -1);
    if (!vi) return 0;
    int channels = vi->channels;
    int64_t total = ov_pcm_total(&vf, -1);
    if (total <= 0) {
        noteRefused(name, "it holds no frames");
        return 0;
    }
    if (channels < 1 || channels > 8) {
        char why[64];
        snprintf(why, sizeof why, "it has %d channels; a sound has 1 to 8", channels);
        noteRefused(name, why);
        return 0;
    }
    readPos = startOffset;
    ov_pcm_seek_page(&vf, 0);
    decodedBytes = 0;
    // The stated length (the last page's position) only bounds the data:
    // memory follows what is decoded, and at most a second of silence past it.
    uint8_t* pcm = nullptr;
    uint64_t bytes = 0;
    const uint64_t cap = STRM_WHOLE_CAP_BYTES;
    uint64_t stated = (uint64_t)total > cap ? cap + 1 : (uint64_t)total;
    int r = decodeWhole(stated * channels * 2, &pcm, &bytes);
    if (r < 0)
        PLATauthorNote("sound \"%s\" refused: it decodes to more than the %u MiB a sound may take", name[0] ? name : "(in memory)",
                       (unsigned)(STRM_WHOLE_CAP_BYTES >> 20));
    if (r > 0 && !pcm) noteRefused(name, "it decodes to no frames");
    if (r <= 0 || !pcm) return 0;
    // A stated length up to a second past the data (an encoder's last page
    // a little long) is the sound's length, the rest silence; one that
    // states more takes only what decodes. The second is at most one of
    // the highest rate: a rate the file makes up buys no more memory.
    const uint64_t frameBytes = (uint64_t)channels * 2, decoded = bytes / frameBytes;
    const uint64_t statedFrames = (uint64_t)total;
    const uint64_t second = (uint64_t)vi->rate < STRM_RATE_MAX ? (uint64_t)vi->rate : (uint64_t)STRM_RATE_MAX;
    if (statedFrames > decoded && statedFrames - decoded <= second && statedFrames * frameBytes <= cap) {
        const uint64_t statedBytes = statedFrames * frameBytes;
        uint8_t* grown = (uint8_t*)realloc(pcm, (size_t)statedBytes);
        if (!grown) {
            free(pcm);
            return 0;
        }
        memset(grown + bytes, 0, (size_t)(statedBytes - bytes));
        pcm = grown;
        bytes = statedBytes;
    }
    int32_t frames = (int32_t)(bytes / ((uint64_t)channels * 2));
    DSLChannelRec* c = &DSLChannels[ch];
    DSLsetBufferFormat(ch, channels, 16, (int)vi->rate, (uint32_t)bytes);
    c->length = frames;
    c->counterLoopStart = -1;
    c->counterLoopEnd = -1;
    // The loop points were kept within the stated length; the data may be shorter.
    int32_t ls = loopStart.load(), le = loopEnd.load();
    c->loopStart = ls > frames ? frames : ls;
    c->loopEnd = le > frames ? frames : le;
    return DSLcreateBufferOver(ch, pcm);
}
