// FBX decoding against zlib's inflate on the same data, and pack lookups.
#include "base/fbx.h"
#include "base/file.h"
#include "base/pack.h"
#include "base/app.h"
#define FPK_NO_MAIN
#include "tools/fpk.cpp"
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <random>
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

// 64 packs of 200 entries each; the name looked for lies in the last one.
struct PackSet {
    std::string dir;
    PackSet()
    {
        char tmpl[] = "/tmp/sorano_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        snprintf(programFolderA, sizeof programFolderA, "%s", dir.c_str());
        sysUnicode = 0;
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
