/*
 * Encodes sound and pictures into finished media files held in memory: 16-bit samples to Ogg
 * Vorbis through libvorbis, and drawn frames with optional sound to an MPEG movie through FFmpeg.
 * Both encoders follow one course: write the headers, feed the input in pieces while collecting
 * what is ready, signal the end, then flush the rest. An empty result stands for failure. In the
 * movie encoder Enc holds the FFmpeg objects and a shared success flag, so that an early return
 * releases them.
 */
#include "plat/encode.h"
#include <cmath>
#include <cstring>
#include <string>
#include <vorbis/vorbisenc.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

// The samples are interleaved by channel, and a tail too short for one sample per channel is
// dropped. Settings libvorbis does not accept give an empty result.
std::vector<uint8_t> PLATencodeOgg(const std::vector<int16_t>& pcm, int channels, int rate, float quality, int serial)
{
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (channels <= 0 || vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet h0, h1, h2;
    vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
    ogg_stream_packetin(&os, &h0);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_page og;
    auto emit = [&] {
        out.insert(out.end(), og.header, og.header + og.header_len);
        out.insert(out.end(), og.body, og.body + og.body_len);
    };
    // Flushing here ends the header pages, since Vorbis in Ogg requires the audio to begin on a
    // fresh page.
    while (ogg_stream_flush(&os, &og))
        emit();
    const size_t frames = pcm.size() / size_t(channels);
    size_t done = 0;
    // With 2500 frames the passes take 1024, 1024, 452 and then 0.
    for (;;) {
        // The last call writes no samples: it ends the stream.
        const size_t n = frames - done < 1024 ? frames - done : 1024;
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; i++)
                for (int c = 0; c < channels; c++)
                    buf[c][i] = pcm[(done + i) * channels + c] / 32768.0f;
        }
        vorbis_analysis_wrote(&vd, int(n));
        done += n;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og))
                    emit();
            }
        }
        if (n == 0)
            break;
    }
    // Writes out the last page even if it is only partly filled.
    while (ogg_stream_flush(&os, &og))
        emit();
    ogg_stream_clear(&os);
    // The block and the analysis state refer to vi, so they are cleared before it.
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}


// Limited-range conversion; the top byte of c is ignored. White gives 235, 128, 128 and black 16,
// 128, 128. Results stay within 16 to 240, so the casts cannot overflow.
void PLATrgbToYuv(uint32_t c, uint8_t* y, uint8_t* u, uint8_t* v)
{
    const double r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    *y = uint8_t(lround(16 + 0.257 * r + 0.504 * g + 0.098 * b));
    *u = uint8_t(lround(128 - 0.148 * r - 0.291 * g + 0.439 * b));
    *v = uint8_t(lround(128 + 0.439 * r - 0.368 * g - 0.071 * b));
}

namespace {

struct Enc {
    AVFormatContext* oc = nullptr;
    AVCodecContext* v = nullptr;
    AVCodecContext* a = nullptr;
    AVStream* vs = nullptr;
    AVStream* as = nullptr;
    AVPacket* pkt = nullptr;
    // Once false it stays false; PLATencodeMovie then stops feeding frames and returns an empty
    // string.
    bool ok = true;

    ~Enc()
    {
        avcodec_free_context(&v);
        avcodec_free_context(&a);
        av_packet_free(&pkt);
        if (oc) {
            // The memory buffer behind pb is closed separately, as freeing the format context does
            // not release it. pb is null here once PLATencodeMovie has taken the result.
            if (oc->pb) {
                uint8_t* b = nullptr;
                avio_close_dyn_buf(oc->pb, &b);
                av_free(b);
            }
            avformat_free_context(oc);
        }
    }

    // Sends one frame and writes every packet the encoder has ready, which may be none or several.
    // A null frame ends the stream and brings out the packets still held back.
    void drain(AVCodecContext* c, AVStream* s, AVFrame* f)
    {
        if (avcodec_send_frame(c, f) < 0) {
            ok = false;
            return;
        }
        while (avcodec_receive_packet(c, pkt) == 0) {
            // Packets count time in the codec's units, but the muxer may have chosen others for
            // the stream when the header was written.
            av_packet_rescale_ts(pkt, c->time_base, s->time_base);
            pkt->stream_index = s->index;
            if (av_interleaved_write_frame(oc, pkt) < 0) ok = false;
        }
    }
};

}  // namespace

std::string PLATencodeMovie(const PlatMovieSpec& spec)
{
    // A positive fps is also needed by the divisions below.
    if (spec.width <= 0 || spec.height <= 0 || spec.fps <= 0 || spec.frames < 0) return "";
    // The muxer's advice on buffer sizes is no news to a maker of data.
    av_log_set_level(AV_LOG_FATAL);
    Enc e;
    if (avformat_alloc_output_context2(&e.oc, nullptr, spec.muxer, nullptr) < 0 || !e.oc) return "";
    if (avio_open_dyn_buf(&e.oc->pb) < 0) return "";
    e.pkt = av_packet_alloc();
    const AVCodec* vc = avcodec_find_encoder(spec.mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO);
    if (!vc || !e.pkt) return "";
    if (spec.pictures) {
        e.v = avcodec_alloc_context3(vc);
        if (!e.v) return "";
        e.v->width = spec.width;
        e.v->height = spec.height;
        e.v->time_base = AVRational{1, spec.fps};
        e.v->framerate = AVRational{spec.fps, 1};
        e.v->pix_fmt = AV_PIX_FMT_YUV420P;
        e.v->gop_size = spec.gop;
        e.v->max_b_frames = spec.bFrames;
        e.v->thread_count = 1;
        // With a bit rate, the peak equals the average and the rate buffer holds one second of
        // bits. Without one, a fixed quantiser of 2 sets the quality and the size follows.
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
    }
    // For other muxers a request for sound is passed over and the movie is made without it.
    if (spec.audio && (std::string(spec.muxer) == "mpeg" || std::string(spec.muxer) == "vob")) {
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
    // The streams must all exist by now, since the header describes them.
    if (avformat_write_header(e.oc, nullptr) < 0) return "";

    AVFrame* f = av_frame_alloc();
    if (!f) return "";
    f->format = AV_PIX_FMT_YUV420P;
    f->width = spec.width;
    f->height = spec.height;
    // From here failures set ok instead of returning, because f and af are not owned by Enc and
    // are freed only after the loop.
    if (av_frame_get_buffer(f, 32) < 0) e.ok = false;
    AVFrame* af = nullptr;
    int64_t samplesDone = 0;
    // A negative soundFrames means sound as long as the pictures: 30 frames at 25 fps give 52920
    // samples.
    const int64_t samplesAll = spec.soundFrames >= 0 ? spec.soundFrames : int64_t(spec.frames) * 44100 / spec.fps;
    if (e.a) {
        af = av_frame_alloc();
        if (!af) {
            e.ok = false;
        } else {
            af->format = AV_SAMPLE_FMT_S16;
            // The encoder takes blocks of exactly this many samples per channel.
            af->nb_samples = e.a->frame_size;
            af->sample_rate = 44100;
            av_channel_layout_copy(&af->ch_layout, &e.a->ch_layout);
            if (av_frame_get_buffer(af, 0) < 0) e.ok = false;
        }
    }
    for (int i = 0; i < spec.frames && e.ok; i++) {
        // The encoder may still hold the last picture's buffer, so drawing needs one that is not
        // shared.
        if (av_frame_make_writable(f) < 0) {
            e.ok = false;
            break;
        }
        if (spec.draw)
            spec.draw(spec.user, i, PlatMoviePlanes{f->data[0], f->data[1], f->data[2], f->linesize[0], f->linesize[1],
                                        spec.width, spec.height});
        f->pts = i;
        if (e.v) e.drain(e.v, e.vs, f);
        // Sound up to the end of this picture; after the last, all of it.
        int64_t upTo = i + 1 == spec.frames ? samplesAll : int64_t(i + 1) * 44100 / spec.fps;
        // Blocks have a fixed size, so sound runs slightly ahead. At 25 fps and 1152 samples a
        // block, the first picture needs 1764 samples and gets 2304. The final block is likewise
        // whole, so the sound may run past samplesAll by less than one block.
        while (af && samplesDone < upTo && samplesDone < samplesAll && e.ok) {
            av_frame_make_writable(af);
            int16_t* s = reinterpret_cast<int16_t*>(af->data[0]);
            if (spec.sound) {
                spec.sound(spec.user, samplesDone, af->nb_samples, s);
            } else {
                // The default is a 440 Hz tone; counting from samplesDone keeps its phase unbroken
                // between blocks.
                for (int k = 0; k < af->nb_samples; k++) {
                    int16_t v = int16_t(8000 * std::sin(2 * M_PI * 440.0 * double(samplesDone + k) / 44100.0));
                    s[2 * k] = s[2 * k + 1] = v;
                }
            }
            af->pts = samplesDone;
            samplesDone += af->nb_samples;
            e.drain(e.a, e.as, af);
        }
    }
    // Both encoders are emptied before the trailer, or their delayed packets would be lost.
    if (e.v) e.drain(e.v, e.vs, nullptr);
    if (e.a) e.drain(e.a, e.as, nullptr);
    av_frame_free(&f);
    av_frame_free(&af);
    if (av_write_trailer(e.oc) < 0 || !e.ok) return "";
    uint8_t* buf = nullptr;
    // Closing hands over the finished bytes, which must then be freed with av_free.
    int n = avio_close_dyn_buf(e.oc->pb, &buf);
    // Keeps the destructor of Enc from closing the same buffer again.
    e.oc->pb = nullptr;
    std::string out(reinterpret_cast<char*>(buf), size_t(n > 0 ? n : 0));
    av_free(buf);
    return out;
}
