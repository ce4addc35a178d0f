// The colour filter on an 800x600 surface in place, in colour and in grey
// (sepia), beside a per-pixel transcription of its formulas and a memcpy of
// the same bytes (the ceiling).
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>
#include "base/surface.h"
#include "scene/snap.h"

namespace {
constexpr int W = 800, H = 600, kSurf = 40;

const SnapCurve kColour[3] = {{100, 20, 150, 240}, {128, 0, 105, 255}, {60, 10, 200, 230}};
const SnapCurve kSepia[3] = {{255, 0, 255, 255}, {128, 0, 105, 255}, {128, 0, 90, 255}};
constexpr int32_t kStrength = 200;

// The fixed seed gives both filters the same pixels. Rows are found through the pitch, which need
// not equal 4 * W.
void makePicture(int id)
{
    DXGLcreateSurf(id, W, H, 0);
    std::mt19937 rng(7);
    SurfRec* r = DXGLgetSurf(id);
    for (int y = 0; y < H; y++) {
        uint32_t* p = reinterpret_cast<uint32_t*>(r->pixels + int64_t(y) * r->pitch);
        for (int x = 0; x < W; x++)
            p[x] = rng();
    }
}

void setRate(benchmark::State& st)
{
    // One round is 0.48 megapixels, so 1,000 rounds in a second show as 480.
    st.counters["MPix/s"] =
        benchmark::Counter(double(W) * H * double(st.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// The formulas as written, pixel by pixel and lane by lane.
int64_t curve(const SnapCurve& g, int64_t x)
{
    // Two straight pieces meet at the knee. With knee 100, y0 20, yk 150 and y255 240, x 50 gives
    // 20 + 130 * 50 / 100 = 85 and x 200 gives 150 + 90 * 100 / 155 = 208. A knee of 0 must skip
    // this branch, which divides by it; a knee of 255 takes it for each byte value, so the
    // division by 255 - knee is not reached.
    if (g.knee > 0 && x <= g.knee)
        return g.y0 + (int64_t(g.yk) - g.y0) * x / g.knee;
    return g.yk + (int64_t(g.y255) - g.yk) * (x - g.knee) / (255 - int64_t(g.knee));
}

uint8_t mix(int64_t y, int64_t x, int64_t s)
{
    // Strength 255 gives y alone and 0 leaves x. At 200, y 208 and x 200 give 52600 / 255 = 206,
    // rounded down.
    return uint8_t((y * s + x * (255 - s)) / 255);
}

void plainFilter(SurfRec* r, int mode, const SnapCurve c[3], int32_t s)
{
    for (int y = 0; y < r->height; y++) {
        uint8_t* p = r->pixels + int64_t(y) * r->pitch;
        for (int x = 0; x < r->width; x++, p += 4) {
            // All three are read before any is written, as the result goes back into the same
            // pixel. The fourth byte stays untouched.
            const int b = p[0], g = p[1], rd = p[2];
            if (mode == 0) {
                p[0] = mix(curve(c[0], b), b, s);
                p[1] = mix(curve(c[1], g), g, s);
                p[2] = mix(curve(c[2], rd), rd, s);
            } else {
                const int a = (rd + g + b) / 3;
                // In grey the curves run red, green, blue, the reverse of the colour branch, where
                // c[0] serves blue.
                p[2] = mix(curve(c[0], a), a, s);
                p[1] = mix(curve(c[1], a), a, s);
                p[0] = mix(curve(c[2], a), a, s);
            }
        }
    }
}

void BM_ColourFilter(benchmark::State& st, int mode)
{
    makePicture(kSurf);
    for (auto _ : st) {
        // Source and target are one surface, so each round filters the last one's output, as the
        // plain version does too.
        SNAPcolourFilter(kSurf, kSurf, kStrength, mode, mode == 0 ? kColour : kSepia);
        benchmark::ClobberMemory();
    }
    setRate(st);
    DXGLfreeSurf(kSurf);
}
BENCHMARK_CAPTURE(BM_ColourFilter, colour, 0);
BENCHMARK_CAPTURE(BM_ColourFilter, sepia, 1);

void BM_ColourFilterPlain(benchmark::State& st, int mode)
{
    makePicture(kSurf);
    SurfRec* r = DXGLgetSurf(kSurf);
    for (auto _ : st) {
        plainFilter(r, mode, mode == 0 ? kColour : kSepia, kStrength);
        benchmark::ClobberMemory();
    }
    setRate(st);
    DXGLfreeSurf(kSurf);
}
BENCHMARK_CAPTURE(BM_ColourFilterPlain, colour, 0);
BENCHMARK_CAPTURE(BM_ColourFilterPlain, sepia, 1);

void BM_ColourFilterMemcpy(benchmark::State& st)
{
    std::vector<uint32_t> a(size_t(W) * H, 0x12345678), b(size_t(W) * H);
    for (auto _ : st) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::ClobberMemory();
    }
    setRate(st);
}
BENCHMARK(BM_ColourFilterMemcpy);
}  // namespace
