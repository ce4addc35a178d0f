#include "plat/movie.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>
#include "plat/testbackend.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

enum { AHEAD = 4, IO_BUFFER = 32768 };
static_assert(PMOV_QUEUE_BYTES > 0);
// Bytes past each converted row that the scaler may write; rows converted
// at a time, few enough that the band stays in the cache for the copy out.
enum { SCRATCH_PAD = 256, BAND_ROWS = 16 };
// The check of straight conversion: its guard bytes on each side, and the
// largest destination it is tried for (beyond, every row goes through the band).
enum { DIRECT_GUARD = 4 * SCRATCH_PAD };
constexpr int64_t DIRECT_CHECK_MAX = int64_t(64) << 20;

// A conversion's sizes and the destination's alignment.
struct DirectKey {
    int srcW, srcH, srcFormat, w, h, align;
    bool operator==(const DirectKey&) const = default;
};
// Sound is read this far ahead of what was taken, and no further: the
// sound's own reader reads it again from the file wherever it lies, so no
// more is ever held.
constexpr uint64_t SOUND_AHEAD = PMOV_AUDIO_RATE;
// Sound stamped this close to where the last ended goes on from there;
// further off, it is placed at its stamp (silence between, or the overlap cut).
constexpr int64_t SOUND_SLACK = PMOV_AUDIO_RATE / 50;

// Decoded sound from frame at of the movie on: pcm, or silence when empty.
struct SoundChunk {
    uint64_t at, frames;
    std::vector<int16_t> pcm;
};

struct Frame {
    AVFrame* frame;
    int64_t ms;
};

// A demuxer over the movie's input with a place of its own in it.
struct Reader {
    PlatMovie* m = nullptr;
    int64_t pos = 0;
    AVIOContext* avio = nullptr;
    AVFormatContext* fmt = nullptr;
};

struct MemSource {
    const uint8_t* data;
    uint64_t size;
    uint64_t pos;
};

int memRead(void* o, uint8_t* b, int n)
{
    MemSource* m = static_cast<MemSource*>(o);
    if (n <= 0 || m->pos >= m->size) return 0;
    uint64_t k = std::min<uint64_t>(uint64_t(n), m->size - m->pos);
    std::memcpy(b, m->data + m->pos, size_t(k));
    m->pos += k;
    return int(k);
}

int64_t memSeek(void* o, int64_t off, int whence)
{
    MemSource* m = static_cast<MemSource*>(o);
    if (whence == PMOV_SEEK_SIZE) return int64_t(m->size);
    int64_t base = whence == SEEK_CUR ? int64_t(m->pos) : whence == SEEK_END ? int64_t(m->size) : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    if ((off > 0 && base > INT64_MAX - off)) return -1;
    int64_t p = base + off;
    if (p < 0 || uint64_t(p) > m->size) return -1;
    m->pos = uint64_t(p);
    return p;
}

void memClose(void* o) { delete static_cast<MemSource*>(o); }

int fdRead(void* o, uint8_t* b, int n)
{
    int fd = int(intptr_t(o));
    ssize_t r;
    do r = ::read(fd, b, size_t(n)); while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : int(r);
}

int64_t fdSeek(void* o, int64_t off, int whence)
{
    int fd = int(intptr_t(o));
    if (whence == PMOV_SEEK_SIZE) {
        off_t cur = lseek(fd, 0, SEEK_CUR);
        off_t end = lseek(fd, 0, SEEK_END);
        lseek(fd, cur, SEEK_SET);
        return end;
    }
    return lseek(fd, off, whence);
}

void fdClose(void* o) { ::close(int(intptr_t(o))); }

}  // namespace

// The pictures and the sound are read by demuxers of their own over the
// one input, so that neither waits for the other however the file lays
// them out: pic reads the pictures (and the sound of a movie without
// pictures), snd the sound beside pictures.
struct PlatMovie {
    PlatMovieIO io{};
    int64_t ioAt = 0;  // where the input's next read starts
    Reader pic, snd;
    AVCodecContext* vdec = nullptr;
    AVCodecContext* adec = nullptr;
    int vstream = -1, astream = -1;
    int audioId = -1;  // the sound stream's id, the same in both readers
    int picturesLost = 0;
    SwsContext* sws = nullptr;
    // The band of rows the scaler writes into before they are copied out:
    // it may write each row past its width, up to its vector size. The
    // frame holds the band's buffer, as the scaler's slice calls want.
    AVFrame* band = nullptr;
    size_t bandSize = 0;
    // The last conversion into rows that touch, and whether the scaler may
    // write those straight (directHolds).
    DirectKey direct{};
    int directOk = 0;
    SwrContext* swr = nullptr;
    int swrRate = 0, swrFormat = -1;
    AVChannelLayout swrLayout{};
    AVPacket* pkt = nullptr;
    AVFrame* work = nullptr;
    int width = 0, height = 0;
    AVRational rate{25, 1};
    // The first picture's stamp in the pictures' time base: the sound is
    // placed by its stamps from there (unknown: one after the other).
    int64_t zeroPts = AV_NOPTS_VALUE;
    AVRational vtb{1, 90000};
    // Picture reading (the worker, or the caller without one). Each packet
    // is stamped with its picture's number counted over all passes.
    int64_t picBase = 0;  // pictures of the passes before the reader's
    int64_t picRead = 0;  // picture packets read in the reader's pass
    int picDone = 0;      // the reader has met the movie's end
    // Picture packets read and not yet decoded; null ends a pass.
    std::deque<AVPacket*> videoPackets;
    uint64_t videoBytes = 0;
    int64_t frameIndex = 0;  // one past the latest picture decoded or dropped
    int skipToKey = 0;       // fallen behind: pictures up to the next key are dropped
    // Ends of the passes the pictures have finished and the sound not yet,
    // as picture numbers.
    std::deque<int64_t> passEnds;
    // Sound reading: where the sound reader's pass starts and its sound
    // goes on, in sound frames from the movie's start.
    uint64_t sndPassStart = 0, sndNext = 0;
    int sndAtEnd = 0;  // the reader met its pass's end
    int sndDone = 0;
    // Shared with the worker under lock.
    std::mutex lock;
    std::condition_variable cv;
    std::deque<Frame> queue;
    std::deque<SoundChunk> audio;
    uint64_t audioBase = 0;                 // the next sound frame taken
    uint64_t audioLimit = UINT64_MAX;       // sound is taken up to here only
    int64_t clockMs = INT64_MIN;            // the time the caller asked for last
    int eof = 0, stop = 0;
    std::atomic<int> loop{0};
    std::thread worker;
    int threaded = 0;
    // Caller side.
    AVFrame* current = nullptr;
    int64_t currentMs = -1;
    int64_t lastMs = -1;
};

namespace {

int ioRead(void* o, uint8_t* b, int n)
{
    Reader* r = static_cast<Reader*>(o);
    PlatMovie* m = r->m;
    if (m->ioAt != r->pos) {
        if (m->io.seek(m->io.opaque, r->pos, SEEK_SET) != r->pos) {
            m->ioAt = -1;
            return AVERROR(EIO);
        }
        m->ioAt = r->pos;
    }
    int k = m->io.read(m->io.opaque, b, n);
    if (k < 0) {
        m->ioAt = -1;
        return AVERROR(EIO);
    }
    r->pos += k;
    m->ioAt = r->pos;
    return k == 0 ? AVERROR_EOF : k;
}

int64_t ioSeek(void* o, int64_t off, int whence)
{
    Reader* r = static_cast<Reader*>(o);
    PlatMovie* m = r->m;
    whence &= ~AVSEEK_FORCE;
    if (whence & AVSEEK_SIZE) return m->io.seek(m->io.opaque, 0, PMOV_SEEK_SIZE);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = r->pos;
    else if (whence == SEEK_END) base = m->io.seek(m->io.opaque, 0, PMOV_SEEK_SIZE);
    else if (whence != SEEK_SET) return -1;
    if (base < 0 || (off > 0 && base > INT64_MAX - off) || base + off < 0) return -1;
    const int64_t p = m->io.seek(m->io.opaque, base + off, SEEK_SET);
    m->ioAt = p;
    if (p < 0) return -1;
    r->pos = p;
    return p;
}

int64_t frameTime(const PlatMovie* m, int64_t index)
{
    return index * 1000 * m->rate.den / m->rate.num;
}

// The sound frame at which picture index starts.
uint64_t soundAtPicture(const PlatMovie* m, int64_t index)
{
    return uint64_t(std::max<int64_t>(index, 0)) * PMOV_AUDIO_RATE * uint64_t(m->rate.den) / uint64_t(m->rate.num);
}

bool audioCodec(AVCodecID id)
{
    return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3;
}

AVCodecContext* openDecoder(const AVCodec* codec, const AVCodecParameters* par)
{
    if (!codec) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    if (avcodec_parameters_to_context(c, par) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    c->thread_count = 1;
    c->max_pixels = PMOV_MAX_PIXELS;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

int openReader(PlatMovie* m, Reader& r, const AVInputFormat* format)
{
    r.m = m;
    uint8_t* buf = static_cast<uint8_t*>(av_malloc(IO_BUFFER));
    if (buf) r.avio = avio_alloc_context(buf, IO_BUFFER, 0, &r, ioRead, nullptr, ioSeek);
    if (!r.avio) {
        av_free(buf);
        return 0;
    }
    r.fmt = avformat_alloc_context();
    if (!r.fmt) return 0;
    r.fmt->pb = r.avio;
    r.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    r.fmt->probesize = 1 << 20;
    r.fmt->max_analyze_duration = 2 * AV_TIME_BASE;
    AVDictionary* opts = nullptr;
    // Only the MPEG-1 system stream and the plain video and sound streams.
    av_dict_set(&opts, "format_whitelist", "mpeg,mpegvideo,mp3", 0);
    AVFormatContext* fmt = r.fmt;
    const int ok = avformat_open_input(&fmt, nullptr, format, &opts);
    av_dict_free(&opts);
    r.fmt = ok < 0 ? nullptr : fmt;  // a failed open frees it
    return ok >= 0;
}

void closeReader(Reader& r)
{
    if (r.fmt) avformat_close_input(&r.fmt);
    if (r.avio) {
        av_freep(&r.avio->buffer);
        avio_context_free(&r.avio);
    }
}

int rewindReader(Reader& r)
{
    if (avio_seek(r.avio, 0, SEEK_SET) < 0) return 0;
    avformat_flush(r.fmt);
    return 1;
}

// End of the held sound (lock held).
uint64_t heldEnd(const PlatMovie* m)
{
    return m->audio.empty() ? m->audioBase : std::max(m->audioBase, m->audio.back().at + m->audio.back().frames);
}

// Sound that may be taken now (lock held).
uint64_t soundReady(const PlatMovie* m)
{
    const uint64_t end = std::min(heldEnd(m), m->audioLimit);
    return end > m->audioBase ? end - m->audioBase : 0;
}

// Drops held sound below the next frame taken (lock held).
void dropTaken(PlatMovie* m)
{
    while (!m->audio.empty()) {
        SoundChunk& c = m->audio.front();
        if (c.at + c.frames <= m->audioBase) {
            m->audio.pop_front();
            continue;
        }
        if (c.at < m->audioBase) {
            const uint64_t cut = m->audioBase - c.at;
            if (!c.pcm.empty()) c.pcm.erase(c.pcm.begin(), c.pcm.begin() + ptrdiff_t(cut * 2));
            c.at += cut;
            c.frames -= cut;
        }
        break;
    }
}

// Drops held sound from frame end on (lock held).
void dropFrom(PlatMovie* m, uint64_t end)
{
    while (!m->audio.empty() && m->audio.back().at >= end) m->audio.pop_back();
    if (m->audio.empty()) return;
    SoundChunk& c = m->audio.back();
    if (c.at + c.frames > end) {
        c.frames = end - c.at;
        if (!c.pcm.empty()) c.pcm.resize(size_t(c.frames) * 2);
    }
}

// The frame at which the sound reader's pass must end: its pictures' end
// once the pictures have finished it, else none yet.
uint64_t soundPassEnd(const PlatMovie* m)
{
    return m->passEnds.empty() ? UINT64_MAX : soundAtPicture(m, m->passEnds.front());
}

// Sets what the caller may take: beside pictures, no sound past the
// pictures read of its pass, so that a pass's end cuts sound not yet taken.
void updateLimit(PlatMovie* m)
{
    uint64_t limit = UINT64_MAX;
    if (m->vdec && m->adec) {
        if (!m->passEnds.empty()) limit = soundPassEnd(m);
        else if (!m->picDone) limit = soundAtPicture(m, m->picBase + m->picRead);
    }
    std::lock_guard<std::mutex> g(m->lock);
    if (m->audioLimit != limit) {
        m->audioLimit = limit;
        m->cv.notify_all();
    }
}

// Places n frames of sound (null: silence) at frame at of the movie.
void placeSound(PlatMovie* m, uint64_t at, const int16_t* pcm, uint64_t n)
{
    // Near where the last ended it goes on from there; else at its place.
    if (at + SOUND_SLACK >= m->sndNext && at <= m->sndNext + SOUND_SLACK) at = m->sndNext;
    if (at < m->sndNext) {
        const uint64_t cut = std::min(n, m->sndNext - at);
        if (pcm) pcm += cut * 2;
        n -= cut;
        at += cut;
    }
    // A pass's sound longer than its pictures: the excess goes.
    const uint64_t end = soundPassEnd(m);
    if (at >= end) return;
    n = std::min(n, end - at);
    if (n == 0) return;
    std::lock_guard<std::mutex> g(m->lock);
    const uint64_t held = heldEnd(m);
    if (at > m->sndNext && at > held) {
        // Silence until the sound's stamp: counted, never stored.
        const uint64_t from = std::max(m->sndNext, held);
        m->audio.push_back(SoundChunk{from, at - from, {}});
    }
    m->sndNext = at + n;
    // Sound whose time was skipped goes as it comes.
    if (at + n <= m->audioBase) return;
    if (at < m->audioBase) {
        const uint64_t cut = m->audioBase - at;
        if (pcm) pcm += cut * 2;
        n -= cut;
        at = m->audioBase;
    }
    if (pcm) m->audio.push_back(SoundChunk{at, n, std::vector<int16_t>(pcm, pcm + n * 2)});
    else m->audio.push_back(SoundChunk{at, n, {}});
    m->cv.notify_all();
}

// The movie frame a decoded sound frame's stamp places it at (before its
// pass's start where the sound starts before the pictures); INT64_MIN: none.
int64_t soundStamp(const PlatMovie* m, const Reader& r, const AVFrame* f)
{
    const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (pts == AV_NOPTS_VALUE || m->zeroPts == AV_NOPTS_VALUE || !m->vdec) return INT64_MIN;
    const AVStream* s = nullptr;
    for (unsigned i = 0; i < r.fmt->nb_streams && !s; i++)
        if (r.fmt->streams[i]->id == m->audioId) s = r.fmt->streams[i];
    if (!s) return INT64_MIN;
    const AVRational out{1, PMOV_AUDIO_RATE};
    const int64_t t = av_rescale_q(pts, s->time_base, out) - av_rescale_q(m->zeroPts, m->vtb, out);
    return int64_t(m->sndPassStart) + t;
}

// Resamples a decoded sound frame into the held sound.
void takeSound(PlatMovie* m, const Reader& r, AVFrame* f)
{
    if (f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0 || f->nb_samples <= 0) return;
    if (!m->swr || m->swrRate != f->sample_rate || m->swrFormat != f->format ||
        av_channel_layout_compare(&m->swrLayout, &f->ch_layout) != 0) {
        swr_free(&m->swr);
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&m->swr, &out, AV_SAMPLE_FMT_S16, PMOV_AUDIO_RATE, &f->ch_layout,
                AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
            swr_init(m->swr) < 0) {
            swr_free(&m->swr);
            return;
        }
        m->swrRate = f->sample_rate;
        m->swrFormat = f->format;
        av_channel_layout_uninit(&m->swrLayout);
        av_channel_layout_copy(&m->swrLayout, &f->ch_layout);
    }
    int outMax = swr_get_out_samples(m->swr, f->nb_samples);
    if (outMax <= 0 || outMax > (1 << 20)) return;
    std::vector<int16_t> buf(size_t(outMax) * 2);
    uint8_t* outp = reinterpret_cast<uint8_t*>(buf.data());
    int n = swr_convert(m->swr, &outp, outMax, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (n <= 0) return;
    const int64_t at = soundStamp(m, r, f);
    if (at == INT64_MIN) {
        placeSound(m, m->sndNext, buf.data(), uint64_t(n));
        return;
    }
    // Sound before the pass's first picture is not heard: the pictures
    // start the movie's time, and the rest keeps its place from there.
    const int64_t lead = std::min<int64_t>(std::max<int64_t>(int64_t(m->sndPassStart) - at, 0), n);
    if (lead < n) placeSound(m, uint64_t(at + lead), buf.data() + lead * 2, uint64_t(n - lead));
}

void drainAudio(PlatMovie* m, const Reader& r)
{
    while (avcodec_receive_frame(m->adec, m->work) == 0) {
        takeSound(m, r, m->work);
        av_frame_unref(m->work);
    }
}

Reader& soundReader(PlatMovie* m) { return m->snd.fmt ? m->snd : m->pic; }

bool isSoundPacket(const PlatMovie* m, const Reader& r, const AVPacket* p)
{
    if (&r == &m->pic) return p->stream_index == m->astream;
    return p->stream_index >= 0 && unsigned(p->stream_index) < r.fmt->nb_streams &&
           r.fmt->streams[p->stream_index]->id == m->audioId &&
           r.fmt->streams[p->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

// The sound has no more to give: alone, that is the movie's end.
void soundOver(PlatMovie* m)
{
    m->sndDone = 1;
    if (m->vdec) return;
    std::lock_guard<std::mutex> g(m->lock);
    m->eof = 1;
    m->cv.notify_all();
}

// The sound reader at its pass's end: beside pictures, on into the next
// pass once the pictures have told where this one ends, padded to it with
// silence; alone, straight on when looping.
void soundPassOver(PlatMovie* m)
{
    Reader& r = soundReader(m);
    const bool alone = !m->vdec;
    if (alone && !(m->loop.load() && m->sndNext > m->sndPassStart)) {
        soundOver(m);
        return;
    }
    if (!alone && m->passEnds.empty()) {
        if (m->picDone) soundOver(m);  // the last pass: its sound plays out whole
        return;                        // else wait for the pictures' end
    }
    if (!alone) {
        const uint64_t end = soundPassEnd(m);
        if (m->sndNext < end) placeSound(m, m->sndNext, nullptr, end - m->sndNext);
        m->sndPassStart = m->sndNext = end;
        m->passEnds.pop_front();
    } else {
        m->sndPassStart = m->sndNext;
    }
    if (!rewindReader(r)) {
        soundOver(m);
        return;
    }
    avcodec_flush_buffers(m->adec);
    m->sndAtEnd = 0;
    updateLimit(m);
}

bool soundCanRead(const PlatMovie* m)
{
    return m->adec && !m->sndDone && (!m->sndAtEnd || !m->passEnds.empty() || m->picDone || !m->vdec);
}

// Reads the next packet of the sound and decodes it; 0 when none was read.
int readSound(PlatMovie* m)
{
    if (!soundCanRead(m)) return 0;
    if (m->sndAtEnd) {
        soundPassOver(m);
        return 1;
    }
    Reader& r = soundReader(m);
    for (;;) {
        int got = av_read_frame(r.fmt, m->pkt);
        if (got < 0) {
            // The sound's last frames need no more packets to come out.
            avcodec_send_packet(m->adec, nullptr);
            drainAudio(m, r);
            m->sndAtEnd = 1;
            soundPassOver(m);
            return 1;
        }
        const bool sound = isSoundPacket(m, r, m->pkt);
        if (sound && avcodec_send_packet(m->adec, m->pkt) == 0) drainAudio(m, r);
        av_packet_unref(m->pkt);
        if (sound) return 1;
    }
}

// What a queued picture packet counts against the cap: its bytes and its
// keeping, so that many tiny packets are held as few as big ones.
uint64_t packetCost(const AVPacket* q) { return q ? uint64_t(q->size > 0 ? q->size : 0) + 256 : 256; }

void queuePacket(PlatMovie* m, AVPacket* q)
{
    m->videoBytes += packetCost(q);
    m->videoPackets.push_back(q);
}

// Whether a picture packet holds a B-picture: the coding type in the
// header of the first picture it holds.
bool bPicture(const AVPacket* q)
{
    const uint8_t* b = q->data;
    for (int64_t i = 0; b && i + 5 < q->size; i++)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0) return (b[i + 5] >> 3 & 7) == 3;
    return false;
}

// Reads the next picture packet into the queue, stamped with its picture's
// number in the order shown; at the end of a pass, the pass's end. 0 once
// the pictures are over.
int readPicture(PlatMovie* m)
{
    if (m->picDone || !m->vdec) return 0;
    for (;;) {
        if (av_read_frame(m->pic.fmt, m->pkt) < 0) {
            queuePacket(m, nullptr);
            const bool again = m->loop.load() && m->picRead > 0 && rewindReader(m->pic);
            if (again) {
                const int64_t end = m->picBase + m->picRead;
                if (m->adec) {
                    // The sound still in this pass stops at its pictures' end.
                    if (m->passEnds.empty()) {
                        std::lock_guard<std::mutex> g(m->lock);
                        dropFrom(m, std::max(soundAtPicture(m, end), m->audioBase));
                    }
                    m->passEnds.push_back(end);
                }
                m->picBase = end;
                m->picRead = 0;
            } else {
                m->picDone = 1;
            }
            updateLimit(m);
            return 1;
        }
        if (m->pkt->stream_index != m->vstream) {
            av_packet_unref(m->pkt);
            continue;
        }
        AVPacket* q = av_packet_alloc();
        if (!q) {
            av_packet_unref(m->pkt);
            return 0;
        }
        av_packet_move_ref(q, m->pkt);
        if (m->zeroPts == AV_NOPTS_VALUE && m->picBase == 0 && m->picRead == 0)
            m->zeroPts = q->pts != AV_NOPTS_VALUE ? q->pts : q->dts;
        // A B-picture is shown before the reference picture read ahead of
        // it, so one place earlier than it is read; a reference picture's
        // place is set once the next is known (numberReference).
        const int64_t n = m->picBase + m->picRead++;
        q->flags &= ~AV_PKT_FLAG_DISPOSABLE;
        if (bPicture(q)) q->flags |= AV_PKT_FLAG_DISPOSABLE;
        q->pts = q->dts = (q->flags & AV_PKT_FLAG_DISPOSABLE) && n > m->picBase ? n - 1 : n;
        queuePacket(m, q);
        updateLimit(m);
        return 1;
    }
}

void dropPackets(PlatMovie* m)
{
    for (AVPacket*& p : m->videoPackets) av_packet_free(&p);
    m->videoPackets.clear();
    m->videoBytes = 0;
}

// Whether the worker's pictures lag the caller's clock so far that the
// one about to be decoded is over before it could be shown.
bool lateFor(PlatMovie* m, const AVPacket* q)
{
    if (!m->threaded) return false;
    std::lock_guard<std::mutex> g(m->lock);
    return frameTime(m, q->pts + 1) <= m->clockMs;
}

// The reference picture at the queue's front is shown after the
// B-pictures read behind it: numbers it so once the picture after them
// (or the pass's end) is queued, and says whether it was.
bool numberReference(PlatMovie* m)
{
    int64_t b = 0;
    for (size_t i = 1; i < m->videoPackets.size(); i++) {
        const AVPacket* p = m->videoPackets[i];
        if (p && (p->flags & AV_PKT_FLAG_DISPOSABLE)) {
            b++;
            continue;
        }
        AVPacket* q = m->videoPackets.front();
        q->pts = q->dts = q->pts + b;
        return true;
    }
    return false;
}

// Decodes the next picture into the queue: 1 for one (or progress), 0 at
// the movie's end.
int decodeStep(PlatMovie* m)
{
    for (int guard = 0; guard < (1 << 20); guard++) {
        if (m->vdec) {
            int r = avcodec_receive_frame(m->vdec, m->work);
            if (r == 0) {
                const int64_t index = m->work->pts != AV_NOPTS_VALUE ? m->work->pts : m->frameIndex;
                AVFrame* f = av_frame_clone(m->work);
                av_frame_unref(m->work);
                if (!f) return 0;
                if (m->width == 0 && m->height == 0 && f->width > 0 && f->height > 0 &&
                    int64_t(f->width) * f->height <= PMOV_MAX_PIXELS) {
                    // The probe never met the pictures: the first one tells their size.
                    m->width = f->width;
                    m->height = f->height;
                }
                if (f->width != m->width || f->height != m->height || f->format < 0) {
                    // A size the header did not give is not ours to draw.
                    av_frame_free(&f);
                    continue;
                }
                m->frameIndex = std::max(m->frameIndex, index + 1);
                std::lock_guard<std::mutex> g(m->lock);
                m->queue.push_back(Frame{f, frameTime(m, index)});
                m->cv.notify_all();
                return 1;
            }
            if (r == AVERROR_EOF) {
                // A pass drained: the decoder starts afresh for the next.
                avcodec_flush_buffers(m->vdec);
            } else if (r != AVERROR(EAGAIN)) {
                dropPackets(m);
                m->picDone = 1;
                updateLimit(m);
            }
        }
        if (m->videoPackets.empty()) {
            if (m->picDone || !m->vdec) {
                std::lock_guard<std::mutex> g(m->lock);
                m->eof = 1;
                m->cv.notify_all();
                return 0;
            }
            if (!readPicture(m)) return 0;
            continue;
        }
        AVPacket* q = m->videoPackets.front();
        if (q && !(q->flags & AV_PKT_FLAG_DISPOSABLE) && !numberReference(m)) {
            // The picture after the B-pictures that follow is not read yet.
            if (!m->picDone && m->videoBytes < PMOV_QUEUE_BYTES && readPicture(m)) continue;
        }
        m->videoPackets.pop_front();
        m->videoBytes -= packetCost(q);
        if (!q) {
            avcodec_send_packet(m->vdec, nullptr);
            m->skipToKey = 0;
            continue;
        }
        // Behind the clock: pictures go undecoded up to the next key picture,
        // so that the sound and the clock keep their time.
        if (q->flags & AV_PKT_FLAG_KEY) m->skipToKey = 0;
        else if (m->skipToKey || lateFor(m, q)) m->skipToKey = 1;
        PlatTestBackend* b = PLATtestBackend();
        if (m->skipToKey) {
            m->frameIndex = std::max(m->frameIndex, q->pts + 1);
            av_packet_free(&q);
            if (b && b->moviePicture) b->moviePicture(0);
            continue;
        }
        if (b && b->moviePicture) b->moviePicture(1);
        const int sent = avcodec_send_packet(m->vdec, q);
        av_packet_free(&q);
        if (sent == AVERROR(ENOMEM)) {
            dropPackets(m);
            m->picDone = 1;
            updateLimit(m);
        }
    }
    return 0;
}

// Sound alone: reads on; 0 at its end.
int soundStep(PlatMovie* m)
{
    if (readSound(m)) return 1;
    std::lock_guard<std::mutex> g(m->lock);
    m->eof = 1;
    m->cv.notify_all();
    return 0;
}

// What the reading side should do next (lock held): 1 read sound, 2 read
// pictures to let sound be taken, 3 decode a picture, 0 nothing.
int nextWork(const PlatMovie* m)
{
    const uint64_t held = heldEnd(m) - m->audioBase;
    if (held < SOUND_AHEAD && soundCanRead(m)) return 1;
    if (m->eof || !m->vdec) return 0;
    if (m->adec && !m->picDone && m->passEnds.empty() && m->audioLimit < m->audioBase + SOUND_AHEAD &&
        m->videoBytes < PMOV_QUEUE_BYTES)
        return 2;
    return m->queue.size() < AHEAD ? 3 : 0;
}

int doWork(PlatMovie* m, int what)
{
    switch (what) {
    case 1: return m->vdec ? readSound(m) : soundStep(m);
    case 2: return readPicture(m);
    case 3: return decodeStep(m);
    default: return 0;
    }
}

void workerMain(PlatMovie* m)
{
    for (;;) {
        int what;
        {
            std::unique_lock<std::mutex> g(m->lock);
            m->cv.wait(g, [&] { return m->stop || nextWork(m) != 0; });
            if (m->stop) return;
            what = nextWork(m);
        }
        // One step at a time, the sound first: a slow picture never keeps
        // the sound waiting longer than its own decode, nor a stop.
        doWork(m, what);
    }
}

// Without a worker: reads until frames of sound may be taken, or no more can be.
void fillSound(PlatMovie* m, uint64_t frames)
{
    for (int guard = 0; guard < (1 << 22); guard++) {
        int what = 0;
        {
            std::lock_guard<std::mutex> g(m->lock);
            if (soundReady(m) >= frames) return;
            const uint64_t held = heldEnd(m) - m->audioBase;
            // The sound asked for first, then the pictures that let it be
            // taken; further ahead only where no picture can be read.
            const bool pictures = m->vdec && m->adec && !m->picDone && m->videoBytes < PMOV_QUEUE_BYTES &&
                                  (m->audioLimit < heldEnd(m) || (m->sndAtEnd && m->passEnds.empty()));
            if (held < frames && soundCanRead(m)) what = 1;
            else if (pictures) what = 2;
            else if (held < SOUND_AHEAD && soundCanRead(m)) what = 1;
        }
        if (!what || !doWork(m, what)) return;
    }
}

bool syncWanted()
{
    PlatTestBackend* b = PLATtestBackend();
    return b && b->movieSync;
}

// Rows y0 to y0 + n of the conversion, row y written at data + y * linesize.
int convertRows(PlatMovie* m, const AVFrame* f, uint8_t* data, int64_t linesize, int64_t y0, int64_t n)
{
    AVFrame* b = m->band;
    b->data[0] = data;
    b->linesize[0] = int(linesize);
    int ok = sws_frame_start(m->sws, b, f) >= 0 && sws_send_slice(m->sws, 0, unsigned(f->height)) >= 0 &&
             sws_receive_slice(m->sws, unsigned(y0), unsigned(n)) >= 0;
    sws_frame_end(m->sws);
    return ok;
}

// Whether the scaler, writing rows 0 to top straight into rows of w pixels
// that touch, wrote nothing but those rows and the ones below them up to
// row h, and wrote each row as dst (converted band by band) holds it: what
// it writes past a row falls into the next, which it writes after. Tried
// on a block of the same size and alignment with guard bytes around.
bool directHolds(PlatMovie* m, const AVFrame* f, const uint8_t* dst, int w, int h, int64_t top)
{
    const int64_t pitch = int64_t(w) * 4, body = pitch * h;
    if (body > DIRECT_CHECK_MAX) return false;
    const size_t size = size_t(body) + 2 * DIRECT_GUARD;
    uint8_t* const block = static_cast<uint8_t*>(std::malloc(size));
    if (!block) return false;
    std::memset(block, 0xA5, size);
    uint8_t* at = block + DIRECT_GUARD;
    at -= (uintptr_t(at) - uintptr_t(dst)) & 63;
    bool ok = convertRows(m, f, at, pitch, 0, top);
    for (const uint8_t* p = block; ok && p < block + size; p++)
        ok = (p >= at && p < at + body) || *p == 0xA5;
    ok = ok && std::memcmp(at, dst, size_t(pitch * top)) == 0;
    std::free(block);
    return ok;
}

int convertInto(PlatMovie* m, const AVFrame* f, uint8_t* dst, int pitch, int w, int h)
{
    if (!f || !dst || w <= 0 || h <= 0 || pitch < int64_t(w) * 4) return 0;
    int flags = (w == f->width && h == f->height) ? SWS_FAST_BILINEAR : SWS_BILINEAR;
    m->sws = sws_getCachedContext(m->sws, f->width, f->height, AVPixelFormat(f->format), w, h,
        AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    if (!m->sws) return 0;
    // Bands start where the scaler can start one (every row or every
    // other, else only the frame's top).
    const int64_t align = std::max<int64_t>(sws_receive_slice_alignment(m->sws), 1);
    const int64_t rows = std::min<int64_t>(h, std::max<int64_t>(align, BAND_ROWS / align * align));
    // Every row padded by far more than any vector the scaler uses, aligned
    // for it, and two rows to spare below.
    const int64_t stride = (int64_t(w) * 4 + SCRATCH_PAD + 63) & ~int64_t(63);
    const int64_t bytes = stride * (rows + 2);
    if (stride > INT32_MAX || uint64_t(bytes) > SIZE_MAX) return 0;
    if (!m->band && !(m->band = av_frame_alloc())) return 0;
    if (m->bandSize < uint64_t(bytes)) {
        av_frame_unref(m->band);
        m->bandSize = 0;
        m->band->buf[0] = av_buffer_alloc(size_t(bytes));
        if (!m->band->buf[0]) return 0;
        m->bandSize = size_t(bytes);
    }
    m->band->format = AV_PIX_FMT_BGRA;
    m->band->width = w;
    m->band->height = h;
    // Rows that touch take all but the last band straight from the scaler,
    // once this size and place has shown that they can.
    const int64_t last = (h - 1) / rows * rows;
    const DirectKey key{f->width, f->height, f->format, w, h, int(uintptr_t(dst) & 63)};
    const bool touching = pitch == int64_t(w) * 4 && last > 0;
    int64_t from = 0;
    if (touching && m->direct == key && m->directOk) {
        if (!convertRows(m, f, dst, pitch, 0, last)) return 0;
        from = last;
    }
    uint8_t* const scratch = m->band->buf[0]->data;
    for (int64_t y0 = from; y0 < h; y0 += rows) {
        const int64_t n = std::min<int64_t>(rows, h - y0);
        // The scaler writes row y at data + y * stride: placed so that the
        // band's first row is the buffer's.
        uint8_t* const data = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(scratch) - uintptr_t(y0 * stride));
        if (!convertRows(m, f, data, stride, y0, n)) return 0;
        for (int64_t y = 0; y < n; y++)
            std::memcpy(dst + (y0 + y) * pitch, scratch + y * stride, size_t(w) * 4);
    }
    if (touching && !(m->direct == key)) {
        m->direct = key;
        m->directOk = directHolds(m, f, dst, w, h, last);
    }
    return 1;
}

}  // namespace

PlatMovie* PMOVopen(const PlatMovieIO* io)
{
    if (!io || !io->read || !io->seek) {
        if (io && io->close) io->close(io->opaque);
        return nullptr;
    }
    PlatMovie* m = new (std::nothrow) PlatMovie;
    if (!m) {
        if (io->close) io->close(io->opaque);
        return nullptr;
    }
    m->io = *io;
    // Damaged movies are expected input: the library keeps its reports to itself.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    if (!openReader(m, m->pic, nullptr) || avformat_find_stream_info(m->pic.fmt, nullptr) < 0) {
        PMOVclose(m);
        return nullptr;
    }
    AVFormatContext* fmt = m->pic.fmt;
    for (unsigned i = 0; i < fmt->nb_streams; i++) {
        const AVCodecParameters* p = fmt->streams[i]->codecpar;
        // A picture stream of the system stream holds pictures, whatever
        // the probe takes its damaged bytes for: never the sound.
        const bool pictureId = fmt->streams[i]->id >= 0x1E0 && fmt->streams[i]->id <= 0x1EF;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && m->vstream < 0 &&
            (p->codec_id == AV_CODEC_ID_MPEG1VIDEO || p->codec_id == AV_CODEC_ID_MPEG2VIDEO))
            m->vstream = int(i);
        else if (p->codec_type == AVMEDIA_TYPE_AUDIO && m->astream < 0 && audioCodec(p->codec_id) && !pictureId)
            m->astream = int(i);
        else if ((p->codec_type == AVMEDIA_TYPE_VIDEO && !(fmt->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) ||
                 pictureId)
            m->picturesLost = 1;  // pictures of no kind we read
    }
    if (m->vstream >= 0) m->picturesLost = 0;
    if (m->vstream >= 0) {
        AVStream* s = fmt->streams[m->vstream];
        const AVCodecParameters* p = s->codecpar;
        // A size the probe did not reach (the pictures lie far behind the
        // sound) comes with the first picture.
        const bool sized = p->width > 0 && p->height > 0;
        if ((!sized && p->width == 0 && p->height == 0) || (sized && int64_t(p->width) * p->height <= PMOV_MAX_PIXELS))
            m->vdec = openDecoder(avcodec_find_decoder(sized ? AV_CODEC_ID_MPEG1VIDEO : p->codec_id), p);
        if (m->vdec) {
            m->width = sized ? p->width : 0;
            m->height = sized ? p->height : 0;
            m->vtb = s->time_base;
            AVRational fr = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
            // MPEG-1 rates lie between 23.976 and 60 frames a second.
            if (fr.num > 0 && fr.den > 0 && av_q2d(fr) >= 1.0 && av_q2d(fr) <= 120.0) m->rate = fr;
        } else {
            m->vstream = -1;
            m->picturesLost = 1;
        }
    }
    if (m->astream >= 0) {
        const AVCodecParameters* p = fmt->streams[m->astream]->codecpar;
        m->adec = openDecoder(avcodec_find_decoder(p->codec_id), p);
        m->audioId = fmt->streams[m->astream]->id;
        if (!m->adec) m->astream = -1;
    }
    m->pkt = av_packet_alloc();
    m->work = av_frame_alloc();
    if ((!m->vdec && !m->adec) || !m->pkt || !m->work) {
        PMOVclose(m);
        return nullptr;
    }
    if (m->vdec && m->width == 0) {
        // Decode up to the first picture for its size (and its rate).
        decodeStep(m);
        if (m->width == 0) {
            avcodec_free_context(&m->vdec);
            dropPackets(m);
            for (Frame& f : m->queue) av_frame_free(&f.frame);
            m->queue.clear();
            m->vstream = -1;
            m->picturesLost = 1;
            m->eof = 0;
            if (!m->adec || !rewindReader(m->pic)) {
                PMOVclose(m);
                return nullptr;
            }
        } else {
            const AVRational fr = m->vdec->framerate;
            if (!(fr.num > 0 && fr.den > 0 && av_q2d(fr) >= 1.0 && av_q2d(fr) <= 120.0)) {}
            else if (fmt->streams[m->vstream]->avg_frame_rate.num <= 0) m->rate = fr;
        }
    }
    // The first picture's stamp starts the movie's time, read before any
    // sound is placed: the stream's start is the sound's where the probe
    // never met the pictures.
    if (m->vdec && m->zeroPts == AV_NOPTS_VALUE) readPicture(m);
    // Beside pictures, the sound has a reader of its own.
    if (m->vdec && m->adec && !openReader(m, m->snd, fmt->iformat)) {
        PMOVclose(m);
        return nullptr;
    }
    updateLimit(m);
    return m;
}

PlatMovie* PMOVopenMemory(const uint8_t* data, uint64_t size)
{
    if (!data && size) return nullptr;
    MemSource* s = new (std::nothrow) MemSource{data, size, 0};
    if (!s) return nullptr;
    PlatMovieIO io{s, memRead, memSeek, memClose};
    return PMOVopen(&io);
}

PlatMovie* PMOVopenPath(const char* path)
{
    if (!path) return nullptr;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    PlatMovieIO io{reinterpret_cast<void*>(intptr_t(fd)), fdRead, fdSeek, fdClose};
    return PMOVopen(&io);
}

void PMOVclose(PlatMovie* m)
{
    if (!m) return;
    if (m->threaded) {
        {
            std::lock_guard<std::mutex> g(m->lock);
            m->stop = 1;
            m->cv.notify_all();
        }
        m->worker.join();
    }
    for (Frame& f : m->queue) av_frame_free(&f.frame);
    dropPackets(m);
    av_frame_free(&m->current);
    av_frame_free(&m->work);
    av_packet_free(&m->pkt);
    avcodec_free_context(&m->vdec);
    avcodec_free_context(&m->adec);
    sws_freeContext(m->sws);
    av_frame_free(&m->band);
    swr_free(&m->swr);
    av_channel_layout_uninit(&m->swrLayout);
    closeReader(m->snd);
    closeReader(m->pic);
    if (m->io.close) m->io.close(m->io.opaque);
    delete m;
}

int PMOVvideoSize(PlatMovie* m, int* width, int* height)
{
    if (!m) return 0;
    if (width) *width = m->width;
    if (height) *height = m->height;
    return 1;
}

int PMOVhasAudio(PlatMovie* m) { return m && m->adec ? 1 : 0; }

int PMOVpicturesLost(PlatMovie* m) { return m ? m->picturesLost : 0; }

double PMOVframeMs(PlatMovie* m) { return m ? 1000.0 * m->rate.den / m->rate.num : 0.0; }

void PMOVsetLoop(PlatMovie* m, int loop)
{
    if (m) m->loop.store(loop ? 1 : 0);
}

int PMOVstartWorker(PlatMovie* m)
{
    if (!m || m->threaded) return 0;
    if (syncWanted()) return 1;
    // Set before the worker starts, which reads it.
    m->threaded = 1;
    try {
        m->worker = std::thread(workerMain, m);
    } catch (...) {
        m->threaded = 0;
        return 0;
    }
    return 1;
}

int PMOVadvance(PlatMovie* m, int64_t ms, int* ended)
{
    if (ended) *ended = 0;
    if (!m) return 0;
    int changed = 0;
    for (int guard = 0; guard < 100000; guard++) {
        {
            std::lock_guard<std::mutex> g(m->lock);
            m->clockMs = ms;
            while (!m->queue.empty() && m->queue.front().ms <= ms) {
                av_frame_free(&m->current);
                m->current = m->queue.front().frame;
                m->currentMs = m->queue.front().ms;
                m->queue.pop_front();
                changed = 1;
            }
            if (m->threaded || m->eof) break;
            if (m->vdec ? !m->queue.empty() : nextWork(m) == 0) break;
        }
        // No worker: decode here until the due frame is known.
        if (m->vdec) decodeStep(m);
        else soundStep(m);
    }
    std::lock_guard<std::mutex> g(m->lock);
    if (m->threaded) m->cv.notify_all();
    if (m->eof && m->queue.empty() && ended) {
        int64_t endMs = m->vdec ? frameTime(m, m->frameIndex) : int64_t(m->sndNext * 1000 / PMOV_AUDIO_RATE);
        if (ms >= endMs) *ended = 1;
    }
    return changed;
}

int PMOVhasFrame(PlatMovie* m) { return m && m->current ? 1 : 0; }

int PMOVconvert(PlatMovie* m, uint8_t* dst, int pitch, int width, int height)
{
    return m ? convertInto(m, m->current, dst, pitch, width, height) : 0;
}

uint32_t PMOVtakeAudio(PlatMovie* m, int16_t* out, uint32_t maxFrames)
{
    if (!m || !out) return 0;
    // Without a worker the sound is read here, as far as it is asked for.
    if (!m->threaded) fillSound(m, maxFrames);
    std::lock_guard<std::mutex> g(m->lock);
    const uint64_t n = std::min<uint64_t>(soundReady(m), maxFrames);
    uint64_t done = 0;
    while (done < n && !m->audio.empty()) {
        SoundChunk& c = m->audio.front();
        const uint64_t k = std::min(n - done, c.at + c.frames - m->audioBase);
        const uint64_t from = m->audioBase - c.at;
        if (c.pcm.empty()) std::memset(out + done * 2, 0, size_t(k) * 4);
        else std::memcpy(out + done * 2, c.pcm.data() + from * 2, size_t(k) * 4);
        done += k;
        m->audioBase += k;
        if (m->audioBase >= c.at + c.frames) m->audio.pop_front();
    }
    if (m->threaded && done) m->cv.notify_all();
    return uint32_t(done);
}

uint32_t PMOVprimeAudio(PlatMovie* m, uint32_t frames)
{
    if (!m) return 0;
    if (!m->threaded) fillSound(m, frames);
    std::lock_guard<std::mutex> g(m->lock);
    return uint32_t(std::min<uint64_t>(soundReady(m), UINT32_MAX));
}

uint32_t PMOVaudioHeld(PlatMovie* m) { return PMOVprimeAudio(m, SOUND_AHEAD); }

uint64_t PMOVaudioKept(PlatMovie* m)
{
    if (!m) return 0;
    std::lock_guard<std::mutex> g(m->lock);
    uint64_t bytes = 0;
    for (const SoundChunk& c : m->audio) bytes += c.pcm.size() * sizeof(int16_t);
    return bytes;
}

void PMOVskipAudioTo(PlatMovie* m, uint64_t frame)
{
    if (!m) return;
    {
        std::lock_guard<std::mutex> g(m->lock);
        m->audioBase = std::max(m->audioBase, frame);
        dropTaken(m);
        if (m->threaded) m->cv.notify_all();
    }
    // Without a worker, read until the sound reaches it.
    if (!m->threaded) fillSound(m, 1);
}

int PMOVdecodeNext(PlatMovie* m)
{
    if (!m || m->threaded || !m->vdec) return 0;
    if (m->queue.empty()) decodeStep(m);
    if (m->queue.empty()) return 0;
    av_frame_free(&m->queue.front().frame);
    m->queue.pop_front();
    return 1;
}

int PMOVdecodeNextInto(PlatMovie* m, uint8_t* dst, int pitch, int width, int height)
{
    if (!m || m->threaded || !m->vdec) return 0;
    if (m->queue.empty()) decodeStep(m);
    if (m->queue.empty()) return 0;
    AVFrame* f = m->queue.front().frame;
    m->queue.pop_front();
    int ok = convertInto(m, f, dst, pitch, width, height);
    av_frame_free(&f);
    return ok ? 1 : 0;
}
