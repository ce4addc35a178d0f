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
// Sound kept for the mixer at most; older sound is dropped.
constexpr size_t AUDIO_KEEP = size_t(PMOV_AUDIO_RATE) * 8;

struct Frame {
    AVFrame* frame;
    int64_t ms;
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

struct PlatMovie {
    PlatMovieIO io{};
    AVIOContext* avio = nullptr;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* vdec = nullptr;
    AVCodecContext* adec = nullptr;
    int vstream = -1, astream = -1;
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
    // Decoding side (the worker, or the caller without one).
    int64_t frameIndex = 0;     // frames decoded in all passes
    int64_t passFrames = 0;     // frames of the current pass
    uint64_t audioFrames = 0;   // sound frames decoded in all passes
    uint64_t audioCut = 0;      // sound frames still to drop at a pass's start
    int inputDone = 0, flushed = 0;
    // Picture packets read while the reader looked for sound, in order,
    // and what they count against PMOV_QUEUE_BYTES.
    std::deque<AVPacket*> videoPackets;
    uint64_t videoBytes = 0;
    // Shared with the worker under lock.
    std::mutex lock;
    std::condition_variable cv;
    std::deque<Frame> queue;
    std::vector<int16_t> audio;
    size_t audioHead = 0;
    uint64_t audioBase = 0;    // the sound frame at audioHead, counted from the start
    uint64_t audioSkipTo = 0;  // frames below it are dropped as they come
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
    PlatMovie* m = static_cast<PlatMovie*>(o);
    int r = m->io.read(m->io.opaque, b, n);
    if (r < 0) return AVERROR(EIO);
    return r == 0 ? AVERROR_EOF : r;
}

int64_t ioSeek(void* o, int64_t off, int whence)
{
    PlatMovie* m = static_cast<PlatMovie*>(o);
    if (whence & AVSEEK_SIZE) return m->io.seek(m->io.opaque, 0, PMOV_SEEK_SIZE);
    return m->io.seek(m->io.opaque, off, whence & ~AVSEEK_FORCE);
}

int64_t frameTime(const PlatMovie* m, int64_t index)
{
    return index * 1000 * m->rate.den / m->rate.num;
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

// Drops the held sound below the frame asked to be skipped to (lock held).
void skipHeld(PlatMovie* m)
{
    const size_t held = (m->audio.size() - m->audioHead) / 2;
    const uint64_t drop = m->audioSkipTo > m->audioBase ? std::min<uint64_t>(held, m->audioSkipTo - m->audioBase) : 0;
    m->audioHead += size_t(drop) * 2;
    m->audioBase += drop;
}

// Appends n frames of sound (null: silence) to what the caller takes.
void appendSound(PlatMovie* m, const int16_t* pcm, uint64_t n)
{
    // A pass's sound longer than its pictures: the excess goes, so that
    // every pass's sound starts with its first picture.
    const uint64_t cut = std::min(n, m->audioCut);
    m->audioCut -= cut;
    if (pcm) pcm += cut * 2;
    n -= cut;
    if (n == 0) return;
    m->audioFrames += n;
    std::lock_guard<std::mutex> g(m->lock);
    if (pcm) m->audio.insert(m->audio.end(), pcm, pcm + n * 2);
    else m->audio.insert(m->audio.end(), size_t(n) * 2, int16_t(0));
    skipHeld(m);
    size_t held = (m->audio.size() - m->audioHead) / 2;
    if (held > AUDIO_KEEP) {
        m->audioHead += (held - AUDIO_KEEP) * 2;
        m->audioBase += held - AUDIO_KEEP;
    }
    if (m->audioHead > m->audio.size() / 2) {
        m->audio.erase(m->audio.begin(), m->audio.begin() + ptrdiff_t(m->audioHead));
        m->audioHead = 0;
    }
}

// Appends a decoded sound frame, resampled, to the shared sound.
void takeSound(PlatMovie* m, AVFrame* f)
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
    appendSound(m, buf.data(), uint64_t(n));
}

void drainAudio(PlatMovie* m)
{
    while (avcodec_receive_frame(m->adec, m->work) == 0) {
        takeSound(m, m->work);
        av_frame_unref(m->work);
    }
}

// Back to the first byte for the next pass of a looping movie.
int rewind(PlatMovie* m)
{
    if (m->vdec && m->adec) {
        // The next pass's sound starts with its first picture: the sound
        // of this one is padded with silence or cut to its pictures' time.
        const uint64_t due = uint64_t(m->frameIndex) * PMOV_AUDIO_RATE * uint64_t(m->rate.den) / uint64_t(m->rate.num);
        if (m->audioFrames < due) appendSound(m, nullptr, due - m->audioFrames);
        else m->audioCut = m->audioFrames - due;
    }
    for (AVPacket*& p : m->videoPackets) av_packet_free(&p);
    m->videoPackets.clear();
    m->videoBytes = 0;
    if (avio_seek(m->avio, 0, SEEK_SET) < 0) return 0;
    avformat_flush(m->fmt);
    if (m->vdec) avcodec_flush_buffers(m->vdec);
    if (m->adec) avcodec_flush_buffers(m->adec);
    m->inputDone = m->flushed = 0;
    m->passFrames = 0;
    return 1;
}

// What a queued picture packet counts against the cap: its bytes and its
// keeping, so that many tiny packets are held as few as big ones.
uint64_t packetCost(const AVPacket* q) { return uint64_t(q->size > 0 ? q->size : 0) + 256; }

// Reads the next packet: sound is decoded at once, pictures queued for
// the picture decoder. 0 at the end of the input.
int readPacket(PlatMovie* m)
{
    if (m->inputDone) return 0;
    int r = av_read_frame(m->fmt, m->pkt);
    if (r < 0) {
        m->inputDone = 1;
        // The sound's last frames need no pictures to come out.
        if (m->adec) {
            avcodec_send_packet(m->adec, nullptr);
            drainAudio(m);
        }
        return 0;
    }
    if (m->pkt->stream_index == m->vstream && m->vdec) {
        AVPacket* q = av_packet_alloc();
        if (q) {
            av_packet_move_ref(q, m->pkt);
            m->videoBytes += packetCost(q);
            m->videoPackets.push_back(q);
        }
    } else if (m->pkt->stream_index == m->astream && m->adec) {
        if (avcodec_send_packet(m->adec, m->pkt) == 0) drainAudio(m);
    }
    av_packet_unref(m->pkt);
    return 1;
}

// Sound decoded and not yet taken, in frames.
uint64_t soundHeld(PlatMovie* m)
{
    std::lock_guard<std::mutex> g(m->lock);
    return (m->audio.size() - m->audioHead) / 2;
}

// Whether the reader may read on for sound: the input goes on and the
// pictures read meanwhile stay within the cap.
bool soundCanRead(const PlatMovie* m)
{
    return m->adec && !m->inputDone && m->videoBytes < PMOV_QUEUE_BYTES;
}

// Reads for sound until frames are held (or no more can be read now).
void readSound(PlatMovie* m, uint64_t frames)
{
    while (soundCanRead(m) && soundHeld(m) < frames)
        if (!readPacket(m)) break;
}

// Decodes until one video frame is had; null at the end of the movie.
AVFrame* decodeFrame(PlatMovie* m)
{
    for (int passes = 0; passes < 2;) {
        if (m->vdec) {
            int r = avcodec_receive_frame(m->vdec, m->work);
            if (r == 0) {
                AVFrame* f = av_frame_clone(m->work);
                av_frame_unref(m->work);
                if (f && (f->width != m->width || f->height != m->height || f->format < 0)) {
                    // A size the header did not give is not ours to draw.
                    av_frame_free(&f);
                    continue;
                }
                if (!f) return nullptr;
                m->passFrames++;
                return f;
            }
            if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) m->inputDone = m->flushed = 1;
        }
        if (!m->videoPackets.empty()) {
            AVPacket* q = m->videoPackets.front();
            m->videoPackets.pop_front();
            m->videoBytes -= packetCost(q);
            const int sent = avcodec_send_packet(m->vdec, q);
            av_packet_free(&q);
            if (sent == AVERROR(ENOMEM)) {
                m->inputDone = 1;
                for (AVPacket*& p : m->videoPackets) av_packet_free(&p);
                m->videoPackets.clear();
                m->videoBytes = 0;
            }
            continue;
        }
        if (m->inputDone) {
            if (!m->flushed) {
                m->flushed = 1;
                if (m->vdec) avcodec_send_packet(m->vdec, nullptr);
                if (m->vdec) continue;
            }
            // End of this pass: again from the start when looping and the
            // pass gave something, else the movie is over.
            bool gave = m->vdec ? m->passFrames > 0 : m->audioFrames > 0;
            if (m->loop.load() && gave && rewind(m)) {
                passes++;
                if (!m->vdec) return nullptr;
                continue;
            }
            return nullptr;
        }
        const uint64_t before = m->audioFrames;
        readPacket(m);
        if (!m->vdec && m->audioFrames > before) return nullptr;
    }
    return nullptr;
}

// One step of decoding into the queue; 0 once the movie is over.
int decodeStep(PlatMovie* m)
{
    AVFrame* f = decodeFrame(m);
    if (!f) {
        if (!m->vdec && !m->inputDone) return 1;  // sound alone: more to come
        std::lock_guard<std::mutex> g(m->lock);
        m->eof = 1;
        m->cv.notify_all();
        return 0;
    }
    int64_t ms = frameTime(m, m->frameIndex++);
    std::lock_guard<std::mutex> g(m->lock);
    m->queue.push_back(Frame{f, ms});
    m->cv.notify_all();
    return 1;
}

// Sound alone is decoded this far ahead of what was taken.
constexpr size_t SOUND_AHEAD = PMOV_AUDIO_RATE;

// Whether sound is wanted ahead of what was taken (lock held).
bool soundWanted(const PlatMovie* m)
{
    return m->vdec && soundCanRead(m) && (m->audio.size() - m->audioHead) / 2 < SOUND_AHEAD;
}

bool wantMore(const PlatMovie* m)
{
    if (m->eof) return false;
    if (m->vdec) return m->queue.size() < AHEAD || soundWanted(m);
    return (m->audio.size() - m->audioHead) / 2 < SOUND_AHEAD;
}

void workerMain(PlatMovie* m)
{
    for (;;) {
        bool pictures;
        {
            std::unique_lock<std::mutex> g(m->lock);
            m->cv.wait(g, [&] { return m->stop || wantMore(m); });
            if (m->stop) return;
            pictures = !m->vdec || m->queue.size() < AHEAD;
        }
        // Pictures first while too few are ready; else the sound is read
        // ahead of them, one packet at a time, so a stop is never kept waiting.
        if (pictures) decodeStep(m);
        else readPacket(m);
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
    uint8_t* buf = static_cast<uint8_t*>(av_malloc(IO_BUFFER));
    if (buf) m->avio = avio_alloc_context(buf, IO_BUFFER, 0, m, ioRead, nullptr, ioSeek);
    if (!m->avio) av_free(buf);
    m->fmt = m->avio ? avformat_alloc_context() : nullptr;
    if (!m->fmt) {
        PMOVclose(m);
        return nullptr;
    }
    m->fmt->pb = m->avio;
    m->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    m->fmt->probesize = 1 << 20;
    m->fmt->max_analyze_duration = 2 * AV_TIME_BASE;
    AVDictionary* opts = nullptr;
    // Only the MPEG-1 system stream and the plain video and sound streams.
    av_dict_set(&opts, "format_whitelist", "mpeg,mpegvideo,mp3", 0);
    AVFormatContext* fmt = m->fmt;
    int r = avformat_open_input(&fmt, nullptr, nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        m->fmt = nullptr;  // freed by the failed open
        PMOVclose(m);
        return nullptr;
    }
    m->fmt = fmt;
    if (avformat_find_stream_info(m->fmt, nullptr) < 0) {
        PMOVclose(m);
        return nullptr;
    }
    for (unsigned i = 0; i < m->fmt->nb_streams; i++) {
        const AVCodecParameters* p = m->fmt->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && m->vstream < 0 &&
            (p->codec_id == AV_CODEC_ID_MPEG1VIDEO || p->codec_id == AV_CODEC_ID_MPEG2VIDEO))
            m->vstream = int(i);
        else if (p->codec_type == AVMEDIA_TYPE_AUDIO && m->astream < 0 && audioCodec(p->codec_id))
            m->astream = int(i);
    }
    if (m->vstream >= 0) {
        AVStream* s = m->fmt->streams[m->vstream];
        const AVCodecParameters* p = s->codecpar;
        if (p->width > 0 && p->height > 0 && int64_t(p->width) * p->height <= PMOV_MAX_PIXELS)
            m->vdec = openDecoder(avcodec_find_decoder(AV_CODEC_ID_MPEG1VIDEO), p);
        if (m->vdec) {
            m->width = p->width;
            m->height = p->height;
            AVRational fr = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
            // MPEG-1 rates lie between 23.976 and 60 frames a second.
            if (fr.num > 0 && fr.den > 0 && av_q2d(fr) >= 1.0 && av_q2d(fr) <= 120.0) m->rate = fr;
        } else {
            m->vstream = -1;
        }
    }
    if (m->astream >= 0) {
        const AVCodecParameters* p = m->fmt->streams[m->astream]->codecpar;
        m->adec = openDecoder(avcodec_find_decoder(p->codec_id), p);
        if (!m->adec) m->astream = -1;
    }
    m->pkt = av_packet_alloc();
    m->work = av_frame_alloc();
    if ((!m->vdec && !m->adec) || !m->pkt || !m->work) {
        PMOVclose(m);
        return nullptr;
    }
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
    for (AVPacket*& p : m->videoPackets) av_packet_free(&p);
    av_frame_free(&m->current);
    av_frame_free(&m->work);
    av_packet_free(&m->pkt);
    avcodec_free_context(&m->vdec);
    avcodec_free_context(&m->adec);
    sws_freeContext(m->sws);
    av_frame_free(&m->band);
    swr_free(&m->swr);
    av_channel_layout_uninit(&m->swrLayout);
    if (m->fmt) avformat_close_input(&m->fmt);
    if (m->avio) {
        av_freep(&m->avio->buffer);
        avio_context_free(&m->avio);
    }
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

double PMOVframeMs(PlatMovie* m) { return m ? 1000.0 * m->rate.den / m->rate.num : 0.0; }

void PMOVsetLoop(PlatMovie* m, int loop)
{
    if (m) m->loop.store(loop ? 1 : 0);
}

int PMOVstartWorker(PlatMovie* m)
{
    if (!m || m->threaded) return 0;
    if (syncWanted()) return 1;
    try {
        m->worker = std::thread(workerMain, m);
    } catch (...) {
        return 0;
    }
    m->threaded = 1;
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
            while (!m->queue.empty() && m->queue.front().ms <= ms) {
                av_frame_free(&m->current);
                m->current = m->queue.front().frame;
                m->currentMs = m->queue.front().ms;
                m->queue.pop_front();
                changed = 1;
            }
            if (m->threaded || m->eof) break;
            if (m->vdec ? !m->queue.empty() : !wantMore(m)) break;
        }
        // No worker: decode here until the due frame is known.
        decodeStep(m);
    }
    std::lock_guard<std::mutex> g(m->lock);
    if (m->threaded) m->cv.notify_all();
    if (m->eof && m->queue.empty() && ended) {
        int64_t endMs = m->vdec ? frameTime(m, m->frameIndex)
                                : int64_t(m->audioFrames * 1000 / PMOV_AUDIO_RATE);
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
    if (!m->threaded && m->vdec) readSound(m, maxFrames);
    std::lock_guard<std::mutex> g(m->lock);
    size_t held = (m->audio.size() - m->audioHead) / 2;
    size_t n = std::min<size_t>(held, maxFrames);
    if (n == 0) return 0;
    std::memcpy(out, m->audio.data() + m->audioHead, n * 4);
    m->audioHead += n * 2;
    m->audioBase += n;
    if (m->audioHead == m->audio.size()) {
        m->audio.clear();
        m->audioHead = 0;
    }
    if (m->threaded) m->cv.notify_all();
    return uint32_t(n);
}

uint32_t PMOVaudioHeld(PlatMovie* m)
{
    if (!m) return 0;
    if (!m->threaded && m->vdec) readSound(m, SOUND_AHEAD);
    // Sound alone is decoded as the worker would.
    for (int guard = 0; !m->threaded && !m->vdec && guard < 100000; guard++) {
        {
            std::lock_guard<std::mutex> g(m->lock);
            if (!wantMore(m)) break;
        }
        if (!decodeStep(m)) break;
    }
    return uint32_t(std::min<uint64_t>(soundHeld(m), UINT32_MAX));
}

void PMOVskipAudioTo(PlatMovie* m, uint64_t frame)
{
    if (!m) return;
    {
        std::lock_guard<std::mutex> g(m->lock);
        m->audioSkipTo = std::max(m->audioSkipTo, frame);
        skipHeld(m);
        if (m->threaded) m->cv.notify_all();
    }
    // Without a worker, read until the sound reaches it.
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m->lock);
            if (m->threaded || m->audioBase >= m->audioSkipTo) return;
        }
        if (!soundCanRead(m) || !readPacket(m)) return;
    }
}

int PMOVdecodeNext(PlatMovie* m)
{
    if (!m || m->threaded) return 0;
    AVFrame* f = decodeFrame(m);
    if (!f) return 0;
    av_frame_free(&f);
    return 1;
}

int PMOVdecodeNextInto(PlatMovie* m, uint8_t* dst, int pitch, int width, int height)
{
    if (!m || m->threaded) return 0;
    AVFrame* f = decodeFrame(m);
    if (!f) return 0;
    int ok = convertInto(m, f, dst, pitch, width, height);
    av_frame_free(&f);
    return ok ? 1 : 0;
}
