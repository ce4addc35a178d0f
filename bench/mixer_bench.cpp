// Sound costs: the mixer with 32 voices as a share of one core, and Ogg
// streaming through the decoder's worker against plain vorbisfile reads
// of the same data.
#include <benchmark/benchmark.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>
#include <vorbis/vorbisenc.h>
#include "base/sound.h"

namespace {

std::vector<uint8_t> encodeSine(int frames, int channels, int rate)
{
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, channels, rate, 0.5f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 7);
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
    while (ogg_stream_flush(&os, &og)) emit();
    int done = 0;
    for (;;) {
        int n = frames - done < 1024 ? frames - done : 1024;
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, n);
            for (int i = 0; i < n; i++)
                for (int c = 0; c < channels; c++)
                    buf[c][i] = 0.4f * sinf((float)(done + i) * (0.03f + 0.01f * c)) + 0.1f * sinf((float)(done + i) * 0.0007f);
        }
        vorbis_analysis_wrote(&vd, n);
        done += n;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) emit();
            }
        }
        if (n == 0) break;
    }
    while (ogg_stream_flush(&os, &og)) emit();
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

const std::vector<uint8_t>& benchOgg()
{
    static std::vector<uint8_t> ogg = encodeSine(44100 * 10, 2, 44100);
    return ogg;
}

// 32 voices: most 44.1 kHz stereo 16-bit, some resampled mono and 8-bit.
void BM_Mixer32Voices(benchmark::State& state)
{
    AUDopen(44100, 2, 1);
    std::vector<int> voices;
    for (int i = 0; i < AUD_VOICES; i++) {
        int kind = i % 8;
        int ch = kind == 6 ? 1 : 2, bits = kind == 7 ? 8 : 16, rate = kind == 6 ? 22050 : 44100;
        uint32_t bytes = (uint32_t)(rate * ch * bits / 8);
        int v = AUDcreateVoice(ch, bits, rate, bytes);
        std::vector<uint8_t> noise(bytes);
        for (auto& b : noise) b = (uint8_t)rand();
        AUDwrite(v, 0, noise.data(), bytes);
        AUDsetVolume(v, -600 - 50 * i);
        AUDsetPan(v, (i - 16) * 300);
        AUDplay(v, 1);
        voices.push_back(v);
    }
    const int frames = 1024;
    std::vector<int16_t> out(frames * 2);
    for (auto _ : state) {
        AUDmix(out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    // Percent of one core spent per second of output.
    double audioSeconds = (double)state.iterations() * frames / 44100.0;
    state.counters["core_percent"] = benchmark::Counter(audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (int v : voices) AUDdestroyVoice(v);
    AUDclose();
}
BENCHMARK(BM_Mixer32Voices)->Unit(benchmark::kMicrosecond);

struct MemFile {
    const std::vector<uint8_t>* data;
    size_t pos;
};
size_t memRead(void* d, size_t s, size_t n, void* src)
{
    MemFile* m = (MemFile*)src;
    size_t want = s * n, left = m->data->size() - m->pos;
    if (want > left) want = left;
    memcpy(d, m->data->data() + m->pos, want);
    m->pos += want;
    return want;
}
int memSeek(void* src, ogg_int64_t off, int whence)
{
    MemFile* m = (MemFile*)src;
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (int64_t)m->pos : (int64_t)m->data->size();
    int64_t p = base + off;
    if (p < 0 || p > (int64_t)m->data->size()) return -1;
    m->pos = (size_t)p;
    return 0;
}
long memTell(void* src) { return (long)((MemFile*)src)->pos; }

// The yardstick: plain vorbisfile reads of the whole file, as a command-line decoder does.
void BM_OggPlainDecode(benchmark::State& state)
{
    const auto& ogg = benchOgg();
    std::vector<char> buf(8192);
    for (auto _ : state) {
        MemFile f{&ogg, 0};
        OggVorbis_File vf;
        ov_callbacks cb = {memRead, memSeek, nullptr, memTell};
        ov_open_callbacks(&f, &vf, nullptr, 0, cb);
        int bs = 0;
        long total = 0, n;
        while ((n = ov_read(&vf, buf.data(), (int)buf.size(), 0, 2, 1, &bs)) != 0)
            if (n > 0) total += n;
        benchmark::DoNotOptimize(total);
        ov_clear(&vf);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 44100 * 10 * 4);
}
BENCHMARK(BM_OggPlainDecode)->Unit(benchmark::kMillisecond);

// The same plain reads on a fresh thread per run, as the decoder's worker
// runs: separates the cost of a new thread on another core from the
// decoder's own.
void BM_OggPlainDecodeOnThread(benchmark::State& state)
{
    const auto& ogg = benchOgg();
    for (auto _ : state) {
        std::thread t([&] {
            std::vector<char> buf(8192);
            MemFile f{&ogg, 0};
            OggVorbis_File vf;
            ov_callbacks cb = {memRead, memSeek, nullptr, memTell};
            ov_open_callbacks(&f, &vf, nullptr, 0, cb);
            int bs = 0;
            long total = 0, n;
            while ((n = ov_read(&vf, buf.data(), (int)buf.size(), 0, 2, 1, &bs)) != 0)
                if (n > 0) total += n;
            benchmark::DoNotOptimize(total);
            ov_clear(&vf);
        });
        t.join();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 44100 * 10 * 4);
}
BENCHMARK(BM_OggPlainDecodeOnThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// An output that takes every segment at once.
struct SinkBuffer : StreamBufferBase {
    std::atomic<int> open{0};
    int STRMbufCreate(const StreamFormat&, int) override { return open.exchange(1) == 0; }
    int STRMbufClose() override { return open.exchange(0); }
    int STRMbufWrite(const void* d, uint32_t, const std::atomic<int>*, int, int) override
    {
        benchmark::DoNotOptimize(d);
        return open.load();
    }
    int STRMbufStop() override { return open.load(); }
    int STRMbufNoopPause() override { return 0; }
    int STRMbufNoopResume() override { return 0; }
    int STRMbufSetVolume(int, int) override { return 0; }
    int STRMbufSegmentCount() override { return 8; }
    int32_t STRMbufPosToSample(int32_t s) override { return s; }
    int STRMbufSetLength(int32_t) override { return 1; }
    int STRMbufSetCounterLoop(int32_t, int32_t) override { return 1; }
    int STRMbufSetHardwareLoop(int32_t, int32_t) override { return 1; }
};

int nullReport(int, int, void*) { return 0; }

// The same file streamed by the decoder's worker in 64 KB segments.
void BM_OggStreamDecode(benchmark::State& state)
{
    const auto& ogg = benchOgg();
    SinkBuffer sink;
    for (auto _ : state) {
        StreamDecoder d;
        uint8_t* img = (uint8_t*)malloc(ogg.size());
        memcpy(img, ogg.data(), ogg.size());
        d.STRMdecOpenImage(img, (uint32_t)ogg.size());
        d.STRMdecSetOutput(&sink);
        d.STRMdecSetCallback(nullReport, nullptr);
        d.STRMdecSetLoopStart(-1);
        d.STRMdecSetLoopEnd(-1);
        d.STRMdecStart();
        while (d.workerRunning.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 44100 * 10 * 4);
}
BENCHMARK(BM_OggStreamDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
