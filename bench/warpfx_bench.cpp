// Blur and mesh-warp speed over the 800x600 page: each effect beside a
// direct scalar transcription of its formulas (the tests' oracle, drawn as
// a default opaque cell) and the plain draw of the same area as the
// ceiling. Rates are in megapixels per second.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>
#include "base/surface.h"
#include "draw/celldraw.h"
#include "draw/blur_rows.h"
#include "draw/databuf.h"
#include "draw/drawop.h"
#include "draw/warpfx.h"
#include "script/cell.h"

namespace {
constexpr int W = 800, H = 600;
// Block sizes are in cells of 16 pixels: 50 * 16 = 800 and 37 * 16 = 592. A 38th row would end at
// 608, past the page, and meshReference does not check its destination index.
constexpr int C = 50, R = 37;  // the mesh block: 800 x 592

// Callers index the result as y * W + x, which holds only for a surface W wide with a pitch of W *
// 4 bytes. The pointer is good from makeSurfaces until the surface is freed.
uint32_t* pixelsOf(int id) { return reinterpret_cast<uint32_t*>(SurfTable[id]->pixels); }

// Takes the pixels of one iteration and must run after the timing loop, when the iteration count
// is final. The counter holds total megapixels, and kIsRate divides it by the elapsed time.
void setRate(benchmark::State& st, int64_t pixels)
{
    st.counters["MPix/s"] = benchmark::Counter(double(pixels) * double(st.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
}

void makeSurfaces()
{
    DXGLcreateSurf(1, W, H, 0);
    // The fixed seed gives every benchmark the same picture, so their rates compare.
    std::mt19937 rng(5);
    for (int i = 0; i < W * H; i++)
        pixelsOf(1)[i] = rng() | 0xFF000000u;
    DXGLcreateSurf(2, W, H, 0);
    DXGLfillRect(2, nullptr, 0xFF203040);
}

// With alphaMode left 0, tone 255 and the key at 0xFFFFFF, DRAWcellState sets no alpha, tone or
// key flag.
CellRec opaqueCell(int w, int h)
{
    CellRec c{};
    c.drawMode = 0x10003;  // the source alpha ignored: an opaque copy
    c.alpha = 255;
    c.tone = 255;
    c.colourKey = 0xFFFFFF;
    c.srcW = w;
    c.srcH = h;
    return c;
}

enum class Kind { Effect, Reference, Blit, Rows };

// The blur's filters as written: per row and channel, both directions, then
// the opaque copy with alpha 255.
void blurReference(int k)
{
    // The look-ahead stays inside the row. For k = 2000, ln(2/3) / ln(2000/2048) is about 17.1,
    // cut to 17 and halved to L = 8.
    const int L = std::min(DRAWblurLength(k), W - 1);
    static std::vector<int32_t> F(W), G(W);
    for (int y = 0; y < H; y++) {
        const uint32_t* p = pixelsOf(1) + y * W;
        uint32_t* d = pixelsOf(2) + y * W;
        // The channels are ORed in below, so the previous iteration's colours must be cleared
        // first.
        for (int j = 0; j < W; j++)
            d[j] = 0xFF000000u;
        for (int c = 0; c < 4; c++) {
            auto ch = [&](int j) { return int32_t((p[j] >> (8 * c)) & 0xFF); };
            // Starts at the steady state of the edge value, as if that pixel went on forever: k *
            // ch + ch * (2048 - k) is ch * 2048 again, so a flat row stays exact.
            int32_t s = ch(0) * 2048;
            for (int j = 0; j < W; j++) {
                s = ((k * s) >> 11) + ch(std::min(L + j, W - 1)) * (2048 - k);
                F[j] = s;
            }
            s = ch(W - 1) * 2048;
            for (int j = W - 1; j >= 0; j--) {
                s = ((k * s) >> 11) + ch(std::max(j - L, 0)) * (2048 - k);
                G[j] = s;
            }
            // Each sum carries 11 fraction bits, and the twelfth shift averages the two: a flat
            // 200 gives (409600 + 409600) >> 12 = 200. Alpha is filtered too but not stored.
            if (c < 3)
                for (int j = 0; j < W; j++)
                    d[j] |= uint32_t((F[j] + G[j]) >> 12) << (8 * c);
        }
    }
}

// Division truncates toward zero, where a shift would round down: -8 * 1 / 16 is 0, not -1.
inline int64_t part16(int64_t d, int64_t n) { return d * n / 16; }

// The warp as its closed form reads: every pixel from its cell's four nodes.
void meshReference(const int16_t* nodes, int gw)
{
    // Nodes are x, y offset pairs, gw to a row, added to the node's resting place at 16 * c, 16 *
    // r.
    auto node = [&](int c, int r, int64_t* x, int64_t* y) {
        *x = 16 * c + nodes[2 * (r * gw + c)];
        *y = 16 * r + nodes[2 * (r * gw + c) + 1];
    };
    for (int y = 0; y < 16 * R; y++)
        for (int x = 0; x < 16 * C; x++) {
            const int c = x / 16, r = y / 16, i = x % 16, j = y % 16;
            int64_t ax, ay, bx, by, cx, cy, dx, dy;
            node(c, r, &ax, &ay);
            node(c, r + 1, &bx, &by);
            node(c + 1, r, &cx, &cy);
            node(c + 1, r + 1, &dx, &dy);
            // Goes down the left and right edges first, then across between them. Each step
            // truncates, so the order affects the result. On a zero grid x = 5 gives 0 + 16 * 5 /
            // 16 = 5, a straight copy.
            const int64_t lx = ax + part16(bx - ax, j), ly = ay + part16(by - ay, j);
            const int64_t rx = cx + part16(dx - cx, j), ry = cy + part16(dy - cy, j);
            const int64_t sx = lx + part16(rx - lx, i), sy = ly + part16(ry - ly, i);
            // Edge nodes may point outside the source; such pixels keep what the destination held.
            if (sx >= 0 && sx < W && sy >= 0 && sy < H)
                pixelsOf(2)[y * W + x] = pixelsOf(1)[sy * W + sx];
        }
}

void run(benchmark::State& st, DrawOp op, int w, int h, ExtPrmRec* prm)
{
    static CellRec c;
    c = opaqueCell(w, h);
    SurfRect clip = {0, 0, W, H};
    for (auto _ : st) {
        DrawArgs a{};
        int index = 0;
        // The arguments are rebuilt on each pass, so this setup is part of the measured time. The
        // index is dropped because the caller has already picked the op.
        DRAWcellState(&a, &c, &index);
        a.dstSurface = 2;
        a.dstRect = {0, 0, w, h};
        a.dstClip = &clip;
        a.srcSurface = 1;
        a.srcRect = {0, 0, w, h};
        a.srcClip = &clip;
        a.prm = prm;
        // Set around the call just as DRAWcellRecord does for a real draw.
        curDrawCell = &c;
        op(&a);
        curDrawCell = nullptr;
        benchmark::ClobberMemory();
    }
}

// The blur with one kind of rows forced (the range argument).
int32_t blurRowsForced = BLUR_SCALAR;
// A DrawOp takes only the arguments, so the kind of rows travels in blurRowsForced, which must be
// set before run starts.
int32_t blurForced(DrawArgs* a) { return DRAWblurWith(a, blurRowsForced); }

void blurBench(benchmark::State& st, Kind kind)
{
    // Only the Rows benchmark is registered with an argument, so range(0) may be read only here.
    if (kind == Kind::Rows) {
        blurRowsForced = int32_t(st.range(0));
        if (!DRAWblurHas(blurRowsForced)) {
            // Still runs, so that a run of every benchmark passes on any processor.
            st.SetLabel("not on this processor: the scalar rows");
            blurRowsForced = BLUR_SCALAR;
        }
    }
    makeSurfaces();
    ExtPrmRec prm{};
    // Fields 2 and 3 are the left-to-right and right-to-left strengths; both must be above 0 for
    // both filters to run.
    prm.field[2] = prm.field[3] = 2000;
    if (kind == Kind::Reference) {
        for (auto _ : st) {
            blurReference(2000);
            benchmark::ClobberMemory();
        }
    } else {
        run(st, kind == Kind::Effect ? &DRAWblur : kind == Kind::Rows ? &blurForced : &DRAWblit, W, H, &prm);
    }
    setRate(st, int64_t(W) * H);
    DXGLfreeSurf(1);
    DXGLfreeSurf(2);
}

// A zero grid, or one of random offsets up to 8 in each direction.
void meshBench(benchmark::State& st, Kind kind, bool warped)
{
    makeSurfaces();
    // One more node than cells each way, since the last cell also reads its right and lower nodes.
    const int gw = C + 1, gh = R + 1;
    // A 4-byte header of two 16-bit counts, then 4 bytes per node: 4 + 4 * 51 * 38 = 7756 bytes.
    uint8_t* b = DBUFalloc(0, uint64_t(4 + 4 * gw * gh));
    const uint16_t hdr[2] = {uint16_t(gw), uint16_t(gh)};
    std::memcpy(b, hdr, 4);
    std::mt19937 rng(9);
    if (warped)
        for (int i = 0; i < 2 * gw * gh; i++) {
            // The remainder is 0 to 16, so offsets run from -8 to 8.
            const int16_t v = int16_t(int(rng() % 17) - 8);
            std::memcpy(b + 4 + 2 * i, &v, 2);
        }
    ExtPrmRec prm{};
    prm.field[1] = 0;
    // These count cells, 50 x 37, while the header counts nodes, 51 x 38.
    prm.field[4] = C;
    prm.field[5] = R;
    if (kind == Kind::Reference) {
        for (auto _ : st) {
            meshReference(reinterpret_cast<const int16_t*>(b + 4), gw);
            benchmark::ClobberMemory();
        }
    } else {
        run(st, kind == Kind::Effect ? &DRAWmeshWarp : &DRAWblit, 16 * C, 16 * R, &prm);
    }
    // Counts the block's 473600 pixels, not the page's 480000.
    setRate(st, int64_t(16 * C) * 16 * R);
    DBUFfree(0);
    DXGLfreeSurf(1);
    DXGLfreeSurf(2);
}
}  // namespace

void BM_BlurBoth2000(benchmark::State& st) { blurBench(st, Kind::Effect); }
void BM_BlurReferenceBoth2000(benchmark::State& st) { blurBench(st, Kind::Reference); }
void BM_BlurCeilingBlit(benchmark::State& st) { blurBench(st, Kind::Blit); }
void BM_BlurBoth2000Rows(benchmark::State& st) { blurBench(st, Kind::Rows); }
void BM_MeshWarpZeroGrid(benchmark::State& st) { meshBench(st, Kind::Effect, false); }
void BM_MeshWarpReferenceZeroGrid(benchmark::State& st) { meshBench(st, Kind::Reference, false); }
void BM_MeshWarpRandomGrid(benchmark::State& st) { meshBench(st, Kind::Effect, true); }
void BM_MeshWarpReferenceRandomGrid(benchmark::State& st) { meshBench(st, Kind::Reference, true); }
void BM_MeshWarpCeilingBlit(benchmark::State& st) { meshBench(st, Kind::Blit, false); }
BENCHMARK(BM_BlurBoth2000);
BENCHMARK(BM_BlurReferenceBoth2000);
BENCHMARK(BM_BlurCeilingBlit);
// 0 scalar, 1 SSE2, 2 AVX2, 3 AVX-512 rows.
BENCHMARK(BM_BlurBoth2000Rows)->DenseRange(BLUR_SCALAR, BLUR_AVX512);
BENCHMARK(BM_MeshWarpZeroGrid);
BENCHMARK(BM_MeshWarpReferenceZeroGrid);
BENCHMARK(BM_MeshWarpRandomGrid);
BENCHMARK(BM_MeshWarpReferenceRandomGrid);
BENCHMARK(BM_MeshWarpCeilingBlit);
