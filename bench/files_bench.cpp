// FBX decoding against zlib's inflate on the same data, and pack lookups.
#include "base/fbx.h"
#include "base/file.h"
#include "base/pack.h"
#include "base/app.h"
#include "bench/fixture.h"
#include "plat/fs.h"
#define FPK_NO_MAIN
#include "tools/fpk.cpp"
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// About 3 MB: 24-bit picture rows with gradients, flat areas and grain, and script text.
const Bytes& mixedData()
{
    static Bytes data = [] {
        Bytes v;
        std::mt19937 rng(42);
        for (int pic = 0; pic < 4; pic++) {
            for (int y = 0; y < 400; y++) {
                for (int x = 0; x < 500; x++) {
                    int flat = ((x / 64 + y / 48 + pic) % 3) == 0;
                    uint8_t grain = flat ? 0 : (uint8_t)(rng() % 3);
                    v.push_back((uint8_t)(x / 2 + grain));
                    v.push_back((uint8_t)(y / 2 + grain));
                    v.push_back((uint8_t)(flat ? 200 : (x + y) / 4 + grain));
                }
            }
        }
        const char* lines[] = {"CSet(12, 340, 200, \"ch00012\");\n", "MsgWin 0, 1;\n", "\x83\x5c\x83\x89\x82\xcc\x89\xba\x82\xc5\n",
                               "if (r[150] == 0) { Wait 16; }\n", "LoadPic 3, \"bg01\", 0, 256;\n", "Call \"_sub.gks\", \"label_01\";\n"};
        while (v.size() < 3000000) {
            const char* l = lines[rng() % 6];
            v.insert(v.end(), l, l + strlen(l));
        }
        return v;
    }();
    return data;
}

void BM_FbxDecode(benchmark::State& state)
{
    const Bytes& in = mixedData();
    Bytes c = fpktool::fbxEncode(in.data(), in.size(), "bmp");
    Bytes out(in.size());
    for (auto _ : state) {
        if (!FBXdecode(out.data(), (uint32_t)out.size(), c.data(), (uint32_t)c.size())) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.size());
    state.counters["ratio"] = (double)c.size() / (double)in.size();
}
BENCHMARK(BM_FbxDecode)->Unit(benchmark::kMillisecond);

// zlib is reached at run time: the engine links it only through libpng.
using CompressFn = int (*)(uint8_t*, unsigned long*, const uint8_t*, unsigned long, int);
using UncompressFn = int (*)(uint8_t*, unsigned long*, const uint8_t*, unsigned long);

void BM_ZlibInflate(benchmark::State& state)
{
    void* z = dlopen("libz.so.1", RTLD_NOW);
    auto compress2 = z ? (CompressFn)dlsym(z, "compress2") : nullptr;
    auto uncompress = z ? (UncompressFn)dlsym(z, "uncompress") : nullptr;
    if (!compress2 || !uncompress) {
        state.SkipWithError("zlib not found");
        return;
    }
    const Bytes& in = mixedData();
    Bytes c(in.size() + in.size() / 100 + 1024);
    unsigned long clen = c.size();
    compress2(c.data(), &clen, in.data(), in.size(), 6);
    Bytes out(in.size());
    for (auto _ : state) {
        unsigned long olen = out.size();
        if (uncompress(out.data(), &olen, c.data(), clen) != 0) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.size());
    state.counters["ratio"] = (double)clen / (double)in.size();
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

std::string makeTempDir()
{
    char tmpl[] = "/tmp/sorano_bench_XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

// 64 packs of 200 entries each; the name looked for lies in the last one.
// The program folder points at the packs' folder only while the set lives.
struct PackSet {
    std::string dir = makeTempDir();
    BenchProgramFolder use{dir};
    PackSet()
    {
        int slots = 0;
        for (int p = 0; p < FPK_SLOTS; p++) {
            std::vector<std::string> names;
            for (int i = 0; i < 200; i++) names.push_back("f" + std::to_string(p) + "_" + std::to_string(i) + ".png");
            std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return FPKcompareNames(a.c_str(), b.c_str()) < 0; });
            const char* prefix = "Graph\\";
            uint32_t h = (uint32_t)((FPK_FIXED_HEADER + strlen(prefix) + 1 + 3) & ~3u);
            Bytes b(h + names.size() * FPK_ENTRY_SIZE, 0);
            auto put32 = [&](size_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
            memcpy(b.data(), "FPK\0" "0100", 8);
            put32(8, h);
            put32(12, (uint32_t)names.size());
            memcpy(&b[FPK_FIXED_HEADER], prefix, strlen(prefix));
            for (size_t i = 0; i < names.size(); i++) {
                size_t at = h + i * FPK_ENTRY_SIZE;
                put32(at + 4, (uint32_t)b.size());
                put32(at + 8, 1);
                memcpy(&b[at + 12], names[i].data(), names[i].size());
            }
            b.resize(b.size() + 1, 'x');
            for (size_t i = 0; i < names.size(); i++) {
                uint32_t off = (uint32_t)b.size() - 1;
                memcpy(&b[h + i * FPK_ENTRY_SIZE + 4], &off, 4);
            }
            std::string path = dir + "/p" + std::to_string(p) + ".fpk";
            FILE* f = fopen(path.c_str(), "wb");
            fwrite(b.data(), 1, b.size(), f);
            fclose(f);
            slots += FPKopen(("p" + std::to_string(p) + ".fpk").c_str(), 0, slots);
        }
    }
    ~PackSet()
    {
        FPKfreeAll();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)system(cmd.c_str());
    }
};

void BM_PackLookupHit(benchmark::State& state)
{
    PackSet set;
    const char* name = "Graph\\F63_117.PNG";
    if (!FILEexistsA(name, 1, 0)) state.SkipWithError("not found");
    for (auto _ : state) benchmark::DoNotOptimize(FILEexistsA(name, 1, 0));
}
BENCHMARK(BM_PackLookupHit);

} // namespace

namespace {

// A loose folder Graph of 200 pictures under a temporary program folder,
// looked up in another case than it was written, as game data names them.
struct LooseSet {
    std::string dir = makeTempDir();
    std::string hit, exact, miss;
    LooseSet()
    {
        std::string graph = dir + "/Graph";
        mkdir(graph.c_str(), 0755);
        for (int i = 0; i < 200; i++) {
            FILE* f = fopen((graph + "/F" + std::to_string(i) + ".png").c_str(), "wb");
            if (f) fclose(f);
        }
        hit = dir + "/graph/f117.PNG";
        exact = dir + "/Graph/F117.png";
        miss = dir + "/graph/f117.BMP";
        // A game's folders were written long before it runs.
        timespec t[2];
        clock_gettime(CLOCK_REALTIME, &t[0]);
        t[0].tv_sec -= 100;
        t[1] = t[0];
        utimensat(AT_FDCWD, graph.c_str(), t, 0);
        utimensat(AT_FDCWD, dir.c_str(), t, 0);
    }
    ~LooseSet()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)system(cmd.c_str());
        FSnoteChanged(dir.c_str());
    }
};

// The kept folder names: a hit costs the file's own open and close.
void BM_LooseLookupHit(benchmark::State& state)
{
    LooseSet set;
    int fd = FSopenRead(set.hit.c_str(), nullptr);
    if (fd < 0) state.SkipWithError("not found");
    else close(fd);
    for (auto _ : state) {
        fd = FSopenRead(set.hit.c_str(), nullptr);
        if (fd >= 0) close(fd);
        benchmark::DoNotOptimize(fd);
    }
}
BENCHMARK(BM_LooseLookupHit);

// The yardstick: the plain walk (every folder asked again) and the same
// open, given the name in its exact case so that no folder is read.
void BM_LooseLookupHitPlain(benchmark::State& state)
{
    LooseSet set;
    std::string real;
    if (!FSlocateFresh(set.exact.c_str(), real)) state.SkipWithError("not found");
    for (auto _ : state) {
        int fd = FSlocateFresh(set.exact.c_str(), real) ? open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
        if (fd >= 0) close(fd);
        benchmark::DoNotOptimize(fd);
    }
}
BENCHMARK(BM_LooseLookupHitPlain);

void BM_LooseLookupMiss(benchmark::State& state)
{
    LooseSet set;
    if (FSopenRead(set.miss.c_str(), nullptr) >= 0) state.SkipWithError("found");
    for (auto _ : state) benchmark::DoNotOptimize(FSopenRead(set.miss.c_str(), nullptr));
}
BENCHMARK(BM_LooseLookupMiss);

// The floor of a hit: the same open, checks and close of the file by its
// exact host path, with no lookup at all.
void BM_OpenOnly(benchmark::State& state)
{
    LooseSet set;
    for (auto _ : state) {
        int fd = open(set.exact.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        int flags;
        if (fd >= 0 && fstat(fd, &st) == 0 && (flags = fcntl(fd, F_GETFL)) >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        if (fd >= 0) close(fd);
        benchmark::DoNotOptimize(fd);
    }
}
BENCHMARK(BM_OpenOnly);

// The yardstick of a miss: the one look at the folder's time it costs.
void BM_StatOnce(benchmark::State& state)
{
    LooseSet set;
    std::string graph = set.dir + "/Graph";
    struct stat st;
    for (auto _ : state) benchmark::DoNotOptimize(stat(graph.c_str(), &st));
}
BENCHMARK(BM_StatOnce);

} // namespace
