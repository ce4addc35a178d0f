#include "sound_fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vorbis/vorbisenc.h>
#include "base/pack.h"
#include "base/app.h"
#include "lib/testlib.h"

static void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
static void put16(Bytes& b, uint16_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

Bytes makeRiff(const std::vector<Chunk>& chunks, const char* riff, const char* wave)
{
    Bytes b(riff, riff + 4);
    put32(b, 0);
    b.insert(b.end(), wave, wave + 4);
    for (const Chunk& c : chunks) {
        b.insert(b.end(), c.tag.begin(), c.tag.end());
        put32(b, c.sizeField >= 0 ? (uint32_t)c.sizeField : (uint32_t)c.body.size());
        b.insert(b.end(), c.body.begin(), c.body.end());
    }
    uint32_t riffSize = (uint32_t)(b.size() - 8);
    memcpy(&b[4], &riffSize, 4);
    return b;
}

Bytes fmtBody(int tag, int channels, int rate, int bits, int blockAlign, int extraSize, size_t extraBytes)
{
    if (blockAlign < 0) blockAlign = channels * bits / 8;
    Bytes b;
    put16(b, (uint16_t)tag);
    put16(b, (uint16_t)channels);
    put32(b, (uint32_t)rate);
    put32(b, (uint32_t)(rate * blockAlign));
    put16(b, (uint16_t)blockAlign);
    put16(b, (uint16_t)bits);
    if (extraSize >= 0) {
        put16(b, (uint16_t)extraSize);
        for (size_t i = 0; i < extraBytes; i++) b.push_back((uint8_t)(0xA0 + i));
    }
    return b;
}

Bytes makeWav(int channels, int bits, int rate, const Bytes& pcm)
{
    return makeRiff({{"fmt ", fmtBody(1, channels, rate, bits, -1, 0)}, {"data", pcm}});
}

Bytes pcmBytes(const Pcm& pcm)
{
    Bytes b(pcm.size() * 2);
    memcpy(b.data(), pcm.data(), b.size());
    return b;
}

Pcm sinePcm(int frames, int channels, int period, int amp)
{
    Pcm p((size_t)frames * channels);
    for (int i = 0; i < frames; i++) {
        int16_t s = (int16_t)lrint(amp * sin(2 * M_PI * i / period));
        for (int c = 0; c < channels; c++) p[(size_t)i * channels + c] = s;
    }
    return p;
}

Bytes encodeOgg(const Pcm& pcm, int channels, int rate)
{
    Bytes out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) return out;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);
    ogg_packet h0, h1, h2;
    vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
    ogg_stream_packetin(&os, &h0);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_page og;
    auto emit = [&](const ogg_page& pg) {
        out.insert(out.end(), pg.header, pg.header + pg.header_len);
        out.insert(out.end(), pg.body, pg.body + pg.body_len);
    };
    while (ogg_stream_flush(&os, &og)) emit(og);
    size_t frames = pcm.size() / channels;
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        size_t n = frames - done < 1024 ? frames - done : 1024;
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, (int)n);
            for (size_t i = 0; i < n; i++)
                for (int c = 0; c < channels; c++) buf[c][i] = pcm[(done + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&vd, (int)n);
            done += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) {
                    emit(og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        if (n == 0 && !eos) {
            while (ogg_stream_flush(&os, &og)) {
                emit(og);
                if (ogg_page_eos(&og)) eos = true;
            }
            eos = true;
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

namespace {
struct MemSrc {
    const Bytes* b;
    size_t pos;
};
size_t mread(void* d, size_t s, size_t n, void* src)
{
    MemSrc* m = (MemSrc*)src;
    size_t want = s * n, left = m->b->size() - m->pos;
    if (want > left) want = left;
    memcpy(d, m->b->data() + m->pos, want);
    m->pos += want;
    return want;
}
int mseek(void* src, ogg_int64_t off, int whence)
{
    MemSrc* m = (MemSrc*)src;
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (int64_t)m->pos : (int64_t)m->b->size();
    int64_t p = base + off;
    if (p < 0 || p > (int64_t)m->b->size()) return -1;
    m->pos = (size_t)p;
    return 0;
}
long mtell(void* src) { return (long)((MemSrc*)src)->pos; }
}  // namespace

Pcm decodeOggPlain(const Bytes& ogg, int* channels)
{
    Pcm out;
    MemSrc src{&ogg, 0};
    OggVorbis_File vf;
    ov_callbacks cb = {mread, mseek, nullptr, mtell};
    if (ov_open_callbacks(&src, &vf, nullptr, 0, cb) < 0) return out;
    if (channels) *channels = ov_info(&vf, -1)->channels;
    char buf[8192];
    int bs = 0;
    long n;
    while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bs)) != 0) {
        if (n < 0) continue;
        size_t at = out.size();
        out.resize(at + n / 2);
        memcpy(out.data() + at, buf, (size_t)n);
    }
    ov_clear(&vf);
    return out;
}

void SoundTest::SetUp()
{
    AUDsetManual(1);
    ASSERT_EQ(1, DSLcreate(fakeWindow(), 0x800));
    ASSERT_EQ(1, STRMinit());
}

void SoundTest::TearDown()
{
    STRMrelease();
    DSLrelease();
    AUDsetManual(0);
}

Pcm SoundTest::mix(int frames)
{
    Pcm out((size_t)frames * 2);
    AUDmix(out.data(), frames);
    return out;
}

void SoundTest::makeChannel(int ch, int channels, int bits, int rate, const Bytes& data)
{
    DSLChannelRec* c = &DSLChannels[ch];
    DSLsetChannelFormat(&c->format, channels, bits, rate);
    c->dataBytes = (uint32_t)data.size();
    ASSERT_EQ(1, DSLcreateStreamBuffer(ch));
    ASSERT_EQ(data.size(), DSLwrite(ch, 0, data.data(), (uint32_t)data.size()));
}

void SoundFilesTest::SetUp()
{
    dir = TESTmakeTempDir("sound");
    ASSERT_FALSE(dir.empty());
    sysUnicode = 0;
    snprintf(programFolderA, sizeof programFolderA, "%s", dir.c_str());
    for (size_t i = 0; i <= dir.size(); i++) programFolderW[i] = (char16_t)(unsigned char)dir.c_str()[i];
    altFolderA[0] = 0;
    altFolderW[0] = 0;
    FPKfreeAll();
    SoundTest::SetUp();
}

void SoundFilesTest::TearDown()
{
    SoundTest::TearDown();
    TESTremoveDir(dir);
}

void SoundFilesTest::put(const std::string& rel, const Bytes& data)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/" + rel, std::string(data.begin(), data.end())));
}
