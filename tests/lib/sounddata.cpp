#include "lib/sounddata.h"
#include <cstdio>
#include <cstring>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

std::vector<uint8_t> TESTencodeOgg(const std::vector<int16_t>& pcm, int channels, int rate, float quality, int serial)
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
    while (ogg_stream_flush(&os, &og))
        emit();
    const size_t frames = pcm.size() / size_t(channels);
    size_t done = 0;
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
    while (ogg_stream_flush(&os, &og))
        emit();
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

namespace {
struct MemoryFile {
    const std::vector<uint8_t>* data;
    size_t pos;
};

size_t memoryRead(void* dst, size_t size, size_t count, void* src)
{
    MemoryFile* m = static_cast<MemoryFile*>(src);
    size_t want = size * count;
    const size_t left = m->data->size() - m->pos;
    if (want > left)
        want = left;
    std::memcpy(dst, m->data->data() + m->pos, want);
    m->pos += want;
    return want;
}

int memorySeek(void* src, ogg_int64_t offset, int whence)
{
    MemoryFile* m = static_cast<MemoryFile*>(src);
    const int64_t size = int64_t(m->data->size());
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->pos) : size;
    const int64_t p = base + offset;
    if (p < 0 || p > size)
        return -1;
    m->pos = size_t(p);
    return 0;
}

long memoryTell(void* src) { return long(static_cast<MemoryFile*>(src)->pos); }
}  // namespace

long TESTdecodeOgg(const std::vector<uint8_t>& ogg, std::vector<int16_t>* out, int* channels)
{
    MemoryFile src{&ogg, 0};
    OggVorbis_File vf;
    const ov_callbacks cb = {memoryRead, memorySeek, nullptr, memoryTell};
    if (ov_open_callbacks(&src, &vf, nullptr, 0, cb) < 0)
        return -1;
    if (channels)
        *channels = ov_info(&vf, -1)->channels;
    char buf[8192];
    int section = 0;
    long total = 0, n;
    while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) != 0) {
        if (n < 0)
            continue;
        total += n;
        if (out) {
            const size_t at = out->size();
            out->resize(at + size_t(n) / 2);
            std::memcpy(out->data() + at, buf, size_t(n) / 2 * 2);
        }
    }
    ov_clear(&vf);
    return total;
}
