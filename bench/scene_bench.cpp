// Picture loading through the loader: a picture-cache hit against a plain
// copy of the same pixels, and a load from a PNG file against libpng's
// simplified read of the same file; all report pixel bytes per second.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "base/file.h"
#include "base/pack.h"
#include "base/piccache.h"
#include "base/picture.h"
#include "base/app.h"
#include "base/surface.h"
#include "bench/fixture.h"

namespace {

constexpr int kW = 800;
constexpr int kH = 600;
// 800 * 600 * 4 = 1,920,000 bytes, the unit of work behind each rate reported here.
constexpr int64_t kBytes = int64_t(kW) * kH * 4;

std::vector<uint8_t> makePng()
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kW;
    image.height = kH;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(static_cast<size_t>(kBytes));
    uint32_t noise = 99;
    for (size_t i = 0; i < px.size(); i++) {
        noise = noise * 1103515245u + 12345u;
        // i / 4 % kW is the column, so the ramp runs from 0 to 199 and noise adds at most 7: 206
        // still fits a byte. Byte 3203 belongs to pixel 800, which is column 0 of the second row.
        // Alpha gets the same ramp as the colours.
        px[i] = uint8_t((i / 4 % kW) / 4 + (noise >> 29));
    }
    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, px.data(), 0, nullptr))
        return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr))
        return {};
    // The first call gave the room needed; the second sets size to the bytes really written.
    out.resize(size);
    return out;
}

// A program folder with Graph/bench.png, made once for the whole run; each
// benchmark points the program folder at it for its own run only.
struct Folder {
    std::string dir;
    // The encoded bytes stay here after the file is written, because the libpng benchmark sizes
    // its read buffer from them.
    std::vector<uint8_t> png;
    Folder()
    {
        char tmpl[] = "/tmp/scene_benchXXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        std::string graph = dir + "/Graph";
        mkdir(graph.c_str(), 0755);
        png = makePng();
        FILE* f = std::fopen((graph + "/bench.png").c_str(), "wb");
        if (f) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
    ~Folder()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
};
// Built on first use, so a run that selects just the copy benchmarks makes no folder.
Folder& folder()
{
    static Folder f;
    return f;
}

void BM_CacheHitLoad(benchmark::State& state)
{
    // This must stay in scope for the whole function, as the loads below name the picture without
    // a path.
    BenchProgramFolder use(folder().dir);
    // 64 << 20 is 67,108,864, ample beside the 1,920,000 pixel bytes of the one picture.
    DXGLsetCacheBudget(0, 0, 64 << 20, 0, 64 << 20);
    // This untimed load fills the cache. The lookup then proves it, since a picture that was not
    // kept would make the loop below time file decoding instead. The cache knows the picture by
    // its folder and a backslash, not by the bare name passed to the loader.
    if (!DXGLloadSurf(1, "bench.png", 0, 256) || DXGLfindCached("Graph\\bench.png") < 0) {
        state.SkipWithError("the picture did not reach the cache");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(DXGLloadSurf(2, "bench.png", 0, 256));
    state.SetBytesProcessed(state.iterations() * kBytes);
    DXGLfreeSurf(1);
    DXGLfreeSurf(2);
    DXGLsetCacheBudget(0, 0, 0, 0, 0);
}

// What a hit must not exceed: a fresh block the picture's size filled by copy.
void BM_PixelCopyIntoFreshBlock(benchmark::State& state)
{
    std::vector<uint8_t> src(static_cast<size_t>(kBytes), 0x5A);
    // Allocation and release are inside the loop on purpose: a load needs a block of its own, so
    // its cost belongs in the limit.
    for (auto _ : state) {
        uint8_t* dst = static_cast<uint8_t*>(calloc(static_cast<size_t>(kBytes), 1));
        std::memcpy(dst, src.data(), static_cast<size_t>(kBytes));
        benchmark::DoNotOptimize(dst);
        free(dst);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_PixelCopyIntoSameBlock(benchmark::State& state)
{
    // Both vectors are written before timing starts, so the loop pays for no first touch of their
    // memory.
    std::vector<uint8_t> src(static_cast<size_t>(kBytes), 0x5A), dst(static_cast<size_t>(kBytes));
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), static_cast<size_t>(kBytes));
        benchmark::DoNotOptimize(dst.data());
        // With the pointer made visible just above, this makes the compiler treat the copied bytes
        // as read; otherwise it could drop the copy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_LoadPngFile(benchmark::State& state)
{
    BenchProgramFolder use(folder().dir);
    // Zero budgets keep the cache out of it, so that each round goes back to the PNG file.
    DXGLsetCacheBudget(0, 0, 0, 0, 0);
    for (auto _ : state)
        if (!DXGLloadSurf(3, "bench.png", 0, 256))
            state.SkipWithError("load failed");
    state.SetBytesProcessed(state.iterations() * kBytes);
    DXGLfreeSurf(3);
}

void BM_LibpngSimplifiedReadFromFile(benchmark::State& state)
{
    Folder& f = folder();
    std::vector<uint8_t> out(static_cast<size_t>(kBytes));
    // An absolute path, so this benchmark needs no program folder setting.
    const std::string path = f.dir + "/Graph/bench.png";
    for (auto _ : state) {
        // The file is read each time, as the loader reads it.
        FILE* fp = std::fopen(path.c_str(), "rb");
        std::vector<uint8_t> data(f.png.size());
        // If the file cannot be opened, n is 0, libpng refuses the empty input and the benchmark
        // ends as skipped.
        size_t n = fp ? std::fread(data.data(), 1, data.size(), fp) : 0;
        if (fp)
            std::fclose(fp);
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, data.data(), n)) {
            state.SkipWithError("libpng refused the file");
            break;
        }
        image.format = PNG_FORMAT_BGRA;
        // A row stride of 0 means tightly packed rows, here 3,200 bytes each, which fill out
        // exactly.
        png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

}  // namespace

BENCHMARK(BM_CacheHitLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixelCopyIntoFreshBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixelCopyIntoSameBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadPngFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngSimplifiedReadFromFile)->Unit(benchmark::kMillisecond);
