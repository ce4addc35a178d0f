// Sound costs: the mixer with 32 voices as a share of one core, Ogg
// streaming through the decoder's worker against plain vorbisfile reads
// of the same data, and MPlay of looping music against music without a loop.
#include <benchmark/benchmark.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include "base/sound.h"
#include "bench/fixture.h"
#include "game/sound.h"
#include "lib/sounddata.h"

namespace {

// Ten seconds of two slow-beating sines a channel.
std::vector<uint8_t> encodeSine(int frames, int channels, int rate)
{
    std::vector<int16_t> pcm(size_t(frames) * channels);
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            pcm[size_t(i) * channels + c] = int16_t(32767.0f *
                (0.4f * sinf(float(i) * (0.03f + 0.01f * c)) + 0.1f * sinf(float(i) * 0.0007f)));
    return TESTencodeOgg(pcm, channels, rate, 0.5f, 7);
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

// The yardstick: plain vorbisfile reads of the whole file, as a command-line decoder does.
void BM_OggPlainDecode(benchmark::State& state)
{
    const auto& ogg = benchOgg();
    for (auto _ : state)
        benchmark::DoNotOptimize(TESTdecodeOgg(ogg));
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
        std::thread t([&] { benchmark::DoNotOptimize(TESTdecodeOgg(ogg)); });
        t.join();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 44100 * 10 * 4);
}
BENCHMARK(BM_OggPlainDecodeOnThread)->Unit(benchmark::kMillisecond)->UseRealTime();

int nullReport(int, int, void*) { return 0; }

// The same file streamed by the decoder's worker in 64 KB segments.
void BM_OggStreamDecode(benchmark::State& state)
{
    const auto& ogg = benchOgg();
    TESTSinkBuffer sink;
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

// MPlay and MStop of ten seconds of music: MPlay returns once the first
// segment is in the ring. The music without a loop is the yardstick; a loop
// of a frame or two costs the same.
void BM_MPlayStop(benchmark::State& state, int32_t loopStart, int32_t loopEnd)
{
    char tmpl[] = "/tmp/sorano_bench_XXXXXX";
    const std::string dir = mkdtemp(tmpl) ? tmpl : "";
    if (dir.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::filesystem::create_directory(dir + "/Sound");
    {
        const auto& ogg = benchOgg();
        std::ofstream(dir + "/Sound/m.ogg", std::ios::binary).write((const char*)ogg.data(), (std::streamsize)ogg.size());
    }
    {
        BenchProgramFolder use(dir);
        AUDsetManual(1);
        if (DSLcreate(reinterpret_cast<WinHandle>(0x10), 0x800) && STRMinit()) {
            for (auto _ : state) {
                if (SNDloadPlayBgm("m", 10, loopStart, loopEnd, 100, 100) != SND_KIND_STREAM) {
                    state.SkipWithError("the music did not play");
                    break;
                }
                SNDstopBgm(10);
            }
        } else {
            state.SkipWithError("no sound device");
        }
        SNDresetChannels();
        STRMrelease();
        DSLrelease();
        AUDsetManual(0);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK_CAPTURE(BM_MPlayStop, no_loop, -1, -1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MPlayStop, loop_0_1, 0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MPlayStop, loop_1000_1001, 1000, 1001)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MPlayStop, loop_1_3, 1, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
