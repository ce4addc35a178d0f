// Movie decoding: an 800x600 MPEG-1 movie (6 Mb/s, GOP 15, B-frames)
// decoded into a surface with the colour conversion, beside FFmpeg's plain
// decode of the same bytes without conversion; one thread each, so the
// rates count frames per second of processor time.
#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include "base/surface.h"
#include "lib/moviedata.h"
#include "plat/movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Decodes one generated movie, held in memory, from start to end in each iteration, and divides
// the pictures actually delivered by the time taken. Two benchmarks go through the PMOV calls,
// with and without writing to a surface; the third drives FFmpeg directly through a custom reader.
// Opening and closing the movie is inside the timed loop in all three, so their rates include the
// same kind of set-up.
constexpr int FRAMES = 150;

const std::string& benchMovie()
{
    // The movie is encoded once, on the first call, and shared by the benchmarks. An empty string
    // means that encoding failed, and each caller tests for it before its loop.
    static const std::string data = [] {
        TestMovieSpec s;
        s.width = 800;
        s.height = 600;
        s.frames = FRAMES;
        s.audio = 0;
        s.bitRate = 6000000;
        s.gop = 15;
        s.bFrames = 2;
        s.pattern = 1;
        return TESTmakeMovie(s);
    }();
    return data;
}

void BM_MovieDecodeIntoSurface(benchmark::State& state)
{
    const std::string& d = benchMovie();
    if (d.empty()) {
        state.SkipWithError("encoding failed");
        return;
    }
    DXGLcreateSurf(5, 800, 600, 0);
    SurfRec* s = DXGLgetSurf(5);
    int64_t frames = 0;
    for (auto _ : state) {
        PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(d.data()), d.size());
        while (PMOVdecodeNextInto(m, s->pixels, s->pitch, 800, 600)) frames++;
        PMOVclose(m);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    DXGLfreeSurf(5);
}
BENCHMARK(BM_MovieDecodeIntoSurface)->Unit(benchmark::kMillisecond);

// Our decoder without the conversion, to split the cost of the two.
void BM_MovieDecodeOnly(benchmark::State& state)
{
    const std::string& d = benchMovie();
    if (d.empty()) {
        state.SkipWithError("encoding failed");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(d.data()), d.size());
        while (PMOVdecodeNext(m)) frames++;
        PMOVclose(m);
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MovieDecodeOnly)->Unit(benchmark::kMillisecond);

// Read position over a string that it does not own; pos runs from 0 to the string's size.
struct MemIn {
    const std::string* d;
    int64_t pos;
};

int memRead(void* o, uint8_t* b, int n)
{
    MemIn* m = static_cast<MemIn*>(o);
    int64_t k = std::min<int64_t>(n, int64_t(m->d->size()) - m->pos);
    // FFmpeg expects AVERROR_EOF at the end of the data, not 0. With 70,000 bytes and requests of
    // 32,768, the calls return 32768, 32768, 4464 and then this.
    if (k <= 0) return AVERROR_EOF;
    std::memcpy(b, m->d->data() + m->pos, size_t(k));
    m->pos += k;
    return int(k);
}

// The yardstick: demux and decode with the library's own calls, no conversion.
void BM_MoviePlainDecode(benchmark::State& state)
{
    const std::string& d = benchMovie();
    if (d.empty()) {
        state.SkipWithError("encoding failed");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        // A new reader for each iteration starts again at byte 0. It has to outlive io, which
        // keeps its address.
        MemIn in{&d, 0};
        // The buffer must come from av_malloc, because FFmpeg may free it and put another in its
        // place.
        uint8_t* buf = static_cast<uint8_t*>(av_malloc(32768));
        AVIOContext* io = avio_alloc_context(buf, 32768, 0, &in, memRead, nullptr, nullptr);
        AVFormatContext* fc = avformat_alloc_context();
        fc->pb = io;
        avformat_open_input(&fc, nullptr, av_find_input_format("mpeg"), nullptr);
        avformat_find_stream_info(fc, nullptr);
        int vs = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG1VIDEO);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(c, fc->streams[vs]->codecpar);
        // Has to be set before avcodec_open2, which sets up the decoder's threads.
        c->thread_count = 1;
        avcodec_open2(c, codec, nullptr);
        AVPacket* p = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        auto drain = [&] {
            while (avcodec_receive_frame(c, f) == 0) {
                frames++;
                av_frame_unref(f);
            }
        };
        while (av_read_frame(fc, p) >= 0) {
            // Packets of other streams are passed over. Taking out all ready pictures after each
            // packet leaves the decoder free to accept the next one.
            if (p->stream_index == vs && avcodec_send_packet(c, p) == 0) drain();
            av_packet_unref(p);
        }
        // A null packet tells the decoder that the input has ended. It then hands out the pictures
        // it still holds back for reordering, which would otherwise be missing from the count.
        avcodec_send_packet(c, nullptr);
        drain();
        av_frame_free(&f);
        av_packet_free(&p);
        avcodec_free_context(&c);
        avformat_close_input(&fc);
        // Closing the input leaves a caller's own AVIOContext alone, so it is freed here, after
        // its last user. The buffer is taken from io because buf may no longer be the current one.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MoviePlainDecode)->Unit(benchmark::kMillisecond);

}  // namespace
