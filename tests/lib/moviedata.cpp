#include "moviedata.h"
#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

const uint32_t TEST_MOVIE_COLOURS[12] = {
    0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0xFFFFFF, 0x000000, 0x808080, 0xFF8000, 0x8000FF, 0x008040,
};

bool TESTcolourNear(uint32_t a, uint32_t b, int tol)
{
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tol) return false;
    return true;
}

namespace {

struct Enc {
    AVFormatContext* oc = nullptr;
    AVCodecContext* v = nullptr;
    AVCodecContext* a = nullptr;
    AVStream* vs = nullptr;
    AVStream* as = nullptr;
    AVPacket* pkt = nullptr;
    bool ok = true;

    ~Enc()
    {
        avcodec_free_context(&v);
        avcodec_free_context(&a);
        av_packet_free(&pkt);
        if (oc) {
            if (oc->pb) {
                uint8_t* b = nullptr;
                avio_close_dyn_buf(oc->pb, &b);
                av_free(b);
            }
            avformat_free_context(oc);
        }
    }

    void drain(AVCodecContext* c, AVStream* s, AVFrame* f)
    {
        if (avcodec_send_frame(c, f) < 0) {
            ok = false;
            return;
        }
        while (avcodec_receive_packet(c, pkt) == 0) {
            av_packet_rescale_ts(pkt, c->time_base, s->time_base);
            pkt->stream_index = s->index;
            if (av_interleaved_write_frame(oc, pkt) < 0) ok = false;
        }
    }
};

void fillFrame(AVFrame* f, const TestMovieSpec& spec, int i)
{
    av_frame_make_writable(f);
    if (spec.pattern == 0) {
        uint32_t c = TEST_MOVIE_COLOURS[(i + spec.colourShift) % 12];
        double r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
        int Y = int(lround(16 + 0.257 * r + 0.504 * g + 0.098 * b));
        int U = int(lround(128 - 0.148 * r - 0.291 * g + 0.439 * b));
        int V = int(lround(128 + 0.439 * r - 0.368 * g - 0.071 * b));
        for (int y = 0; y < spec.height; y++)
            for (int x = 0; x < spec.width; x++) f->data[0][y * f->linesize[0] + x] = uint8_t(Y);
        for (int y = 0; y < spec.height / 2; y++)
            for (int x = 0; x < spec.width / 2; x++) {
                f->data[1][y * f->linesize[1] + x] = uint8_t(U);
                f->data[2][y * f->linesize[2] + x] = uint8_t(V);
            }
        return;
    }
    // Moving gradients, bars and a fine texture, so every macroblock has
    // detail and motion.
    for (int y = 0; y < spec.height; y++)
        for (int x = 0; x < spec.width; x++) {
            int bar = ((x + 4 * i) / 24) & 1;
            int texture = int(12.0 * std::sin(0.05 * (x + 2 * i)) * std::cos(0.07 * (y - i)));
            f->data[0][y * f->linesize[0] + x] = uint8_t(40 + (x + y + 3 * i) % 160 + bar * 30 + texture);
        }
    for (int y = 0; y < spec.height / 2; y++)
        for (int x = 0; x < spec.width / 2; x++) {
            f->data[1][y * f->linesize[1] + x] = uint8_t(64 + (x * 2 + i) % 128);
            f->data[2][y * f->linesize[2] + x] = uint8_t(64 + (y * 2 + 2 * i) % 128);
        }
}

}  // namespace

std::string TESTmakeMovie(const TestMovieSpec& spec)
{
    // The muxer's advice on buffer sizes is no news to a fixture.
    av_log_set_level(AV_LOG_FATAL);
    Enc e;
    if (avformat_alloc_output_context2(&e.oc, nullptr, spec.muxer, nullptr) < 0 || !e.oc) return "";
    if (avio_open_dyn_buf(&e.oc->pb) < 0) return "";
    e.pkt = av_packet_alloc();
    const AVCodec* vc = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (!vc || !e.pkt) return "";
    e.v = avcodec_alloc_context3(vc);
    e.v->width = spec.width;
    e.v->height = spec.height;
    e.v->time_base = AVRational{1, spec.fps};
    e.v->framerate = AVRational{spec.fps, 1};
    e.v->pix_fmt = AV_PIX_FMT_YUV420P;
    e.v->gop_size = spec.gop;
    e.v->max_b_frames = spec.bFrames;
    e.v->thread_count = 1;
    if (spec.bitRate > 0) {
        e.v->bit_rate = spec.bitRate;
        e.v->rc_max_rate = spec.bitRate;
        e.v->rc_buffer_size = int(spec.bitRate);
    } else {
        e.v->flags |= AV_CODEC_FLAG_QSCALE;
        e.v->global_quality = FF_QP2LAMBDA * 2;
    }
    if (avcodec_open2(e.v, vc, nullptr) < 0) return "";
    e.vs = avformat_new_stream(e.oc, nullptr);
    avcodec_parameters_from_context(e.vs->codecpar, e.v);
    e.vs->time_base = e.v->time_base;
    if (spec.audio && std::string(spec.muxer) == "mpeg") {
        const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_MP2);
        if (!ac) return "";
        e.a = avcodec_alloc_context3(ac);
        e.a->sample_rate = 44100;
        e.a->sample_fmt = AV_SAMPLE_FMT_S16;
        e.a->bit_rate = 128000;
        AVChannelLayout st = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&e.a->ch_layout, &st);
        e.a->time_base = AVRational{1, 44100};
        if (avcodec_open2(e.a, ac, nullptr) < 0) return "";
        e.as = avformat_new_stream(e.oc, nullptr);
        avcodec_parameters_from_context(e.as->codecpar, e.a);
        e.as->time_base = e.a->time_base;
    }
    if (avformat_write_header(e.oc, nullptr) < 0) return "";

    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = spec.width;
    f->height = spec.height;
    av_frame_get_buffer(f, 32);
    AVFrame* af = nullptr;
    int64_t samplesDone = 0;
    const int64_t samplesAll = int64_t(spec.frames) * 44100 / spec.fps;
    if (e.a) {
        af = av_frame_alloc();
        af->format = AV_SAMPLE_FMT_S16;
        af->nb_samples = e.a->frame_size;
        af->sample_rate = 44100;
        av_channel_layout_copy(&af->ch_layout, &e.a->ch_layout);
        av_frame_get_buffer(af, 0);
    }
    for (int i = 0; i < spec.frames && e.ok; i++) {
        fillFrame(f, spec, i);
        f->pts = i;
        e.drain(e.v, e.vs, f);
        // Sound up to the end of this picture.
        int64_t upTo = int64_t(i + 1) * 44100 / spec.fps;
        while (af && samplesDone < upTo && samplesDone < samplesAll && e.ok) {
            av_frame_make_writable(af);
            int16_t* s = reinterpret_cast<int16_t*>(af->data[0]);
            for (int k = 0; k < af->nb_samples; k++) {
                int16_t v = int16_t(8000 * std::sin(2 * M_PI * 440.0 * double(samplesDone + k) / 44100.0));
                s[2 * k] = s[2 * k + 1] = v;
            }
            af->pts = samplesDone;
            samplesDone += af->nb_samples;
            e.drain(e.a, e.as, af);
        }
    }
    e.drain(e.v, e.vs, nullptr);
    if (e.a) e.drain(e.a, e.as, nullptr);
    av_frame_free(&f);
    av_frame_free(&af);
    if (av_write_trailer(e.oc) < 0 || !e.ok) return "";
    uint8_t* buf = nullptr;
    int n = avio_close_dyn_buf(e.oc->pb, &buf);
    e.oc->pb = nullptr;
    std::string out(reinterpret_cast<char*>(buf), size_t(n > 0 ? n : 0));
    av_free(buf);
    return out;
}
