// Effect speed: the rotated draw of a 400x400 picture onto the 800x600 page
// beside pixman's nearest-neighbour affine rotation and the plain draw of the
// same picture, and the mask effect beside pixman's OVER through an a8 mask.
// Rates are in picture megapixels per second.
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <vector>
#include "base/surface.h"
#include "draw/celldraw.h"
#include "draw/drawop.h"
#include "draw/effects.h"
#include "script/cell.h"
#include "script/math.h"
#if HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {
// The 400x400 picture sits in the middle of the 800x600 page, with room for its turned corners:
// half its diagonal is about 283, less than half of H.
constexpr int W = 800, H = 600, P = 400;

// Reads the surface as packed 32-bit pixels. The pointer is taken from the table at each call, so
// the id must have been created first.
uint32_t* pixelsOf(int id) { return reinterpret_cast<uint32_t*>(SurfTable[id]->pixels); }

// A sprite-like picture: clear and opaque areas with soft edges between.
void makePicture(int id, int w, int h)
{
    DXGLcreateSurf(id, w, h, 0);
    // The fixed seed gives the same bits for the same size at every call, so pictureBits hands
    // pixman the very picture the engine draws.
    std::mt19937 rng(3);
    uint32_t* p = pixelsOf(id);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Diagonal stripes of 16-pixel tiles. At x = 20, y = 40 the sum is 1 + 2 = 3, which
            // takes a random alpha; bands 0 and 1 are wholly clear and wholly opaque.
            int band = (x / 16 + y / 16) % 4;
            uint32_t a = band == 0 ? 0 : band == 1 ? 255 : (rng() & 0xFF);
            p[y * w + x] = a << 24 | (rng() & 0xFFFFFF);
        }
}

void setRate(benchmark::State& st, int64_t pixels)
{
    // kIsRate divides the total by the run's time, so 1,000 draws of 160,000 pixels in one second
    // show as 160.
    st.counters["MPix/s"] = benchmark::Counter(double(pixels) * double(st.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
}

CellRec stateOf(bool blended)
{
    // Fields not named here stay zero. The blended and the copying state differ just in drawMode,
    // alphaMode and alpha.
    CellRec c{};
    c.drawMode = blended ? 0x10001 : 0x10003;
    c.alphaMode = blended ? 1 : 0;
    c.alpha = blended ? 200 : 255;
    c.tone = 255;
    c.colourKey = 0xFFFFFF;
    return c;
}

// The rotated draw, or with angle < 0 the plain draw of the same picture.
void rotateBench(benchmark::State& st, int angle, bool blended)
{
    MATHbuildTables();
    makePicture(1, P, P);
    DXGLcreateSurf(2, W, H, 0);
    // The page is filled once, not for each draw, so blended draws pile up on earlier results and
    // the fill stays out of the timing.
    DXGLfillRect(2, nullptr, 0xFF203040);
    static CellRec c;
    // The static record outlives each run, so it is set anew here; otherwise one benchmark would
    // start with the state of the one before.
    c = stateOf(blended);
    SurfRect clip = {0, 0, W, H}, sclip = {0, 0, P, P};
    ExtPrmRec prm{};
    prm.field[1] = angle;
    prm.field[2] = P / 2;
    prm.field[3] = P / 2;
    for (auto _ : st) {
        DrawArgs a{};
        int index = 0;
        // The argument block is built afresh in each pass, so the cost of setting up the state is
        // part of the measured draw.
        DRAWcellState(&a, &c, &index);
        a.dstSurface = 2;
        // Left, top, right and bottom of the centred picture: 200, 100, 600, 500.
        a.dstRect = {(W - P) / 2, (H - P) / 2, (W + P) / 2, (H + P) / 2};
        a.dstClip = &clip;
        a.srcSurface = 1;
        a.srcRect = {0, 0, P, P};
        a.srcClip = &sclip;
        a.prm = &prm;
        // The global points at the cell just for the length of the draw and is cleared after it.
        curDrawCell = &c;
        if (angle < 0)
            DRAWblit(&a);
        else
            DRAWrotate(&a);
        curDrawCell = nullptr;
        // Makes the compiler treat the drawn pixels as read, so that the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    // Counts the picture's 160,000 pixels whatever the angle, so turned and plain draws can be
    // compared directly.
    setRate(st, int64_t(P) * P);
    DXGLfreeSurf(1);
    DXGLfreeSurf(2);
}
}  // namespace

void BM_RotateBlend3000(benchmark::State& st) { rotateBench(st, 3000, true); }
void BM_RotateBlend16384(benchmark::State& st) { rotateBench(st, 16384, true); }
void BM_RotateCopy3000(benchmark::State& st) { rotateBench(st, 3000, false); }
void BM_RotateCopy16384(benchmark::State& st) { rotateBench(st, 16384, false); }
// The negative angle selects DRAWblit in rotateBench, giving the speed a rotation is held against.
void BM_RotateCeilingBlitBlend(benchmark::State& st) { rotateBench(st, -1, true); }
void BM_RotateCeilingBlitCopy(benchmark::State& st) { rotateBench(st, -1, false); }
BENCHMARK(BM_RotateBlend3000);
BENCHMARK(BM_RotateBlend16384);
BENCHMARK(BM_RotateCopy3000);
BENCHMARK(BM_RotateCopy16384);
BENCHMARK(BM_RotateCeilingBlitBlend);
BENCHMARK(BM_RotateCeilingBlitCopy);

void BM_Mask(benchmark::State& st)
{
    makePicture(1, W, H);
    DXGLcreateSurf(2, W, H, 0);
    DXGLfillRect(2, nullptr, 0xFF203040);
    DXGLcreateSurf(3, W, H, 0);
    // The ramp lies in bits 16 to 23: pixel 40 gives 280 % 256 = 24, stored as 0x180000. As 7 is
    // odd, all 256 levels occur before the ramp repeats.
    for (int i = 0; i < W * H; i++)
        pixelsOf(3)[i] = uint32_t(i * 7 % 256) << 16;
    static CellRec c;
    c = stateOf(false);
    // Joins the draw mode of the blended state to the full alpha of the copying one, a mix that
    // stateOf does not give.
    c.drawMode = 0x10001;
    c.alphaMode = 0;
    SurfRect clip = {0, 0, W, H};
    ExtPrmRec prm{};
    // The id of the mask surface filled above.
    prm.field[0] = 3;
    prm.field[3] = 1;  // the mask's R lane
    for (auto _ : st) {
        DrawArgs a{};
        int index = 0;
        DRAWcellState(&a, &c, &index);
        a.dstSurface = 2;
        a.dstRect = {0, 0, W, H};
        a.dstClip = &clip;
        a.srcSurface = 1;
        a.srcRect = {0, 0, W, H};
        a.srcClip = &clip;
        a.prm = &prm;
        curDrawCell = &c;
        DRAWmask(&a);
        curDrawCell = nullptr;
        benchmark::ClobberMemory();
    }
    setRate(st, int64_t(W) * H);
    for (int id : {1, 2, 3})
        DXGLfreeSurf(id);
}
BENCHMARK(BM_Mask);

#if HAVE_PIXMAN
namespace {
std::vector<uint32_t> pictureBits(int w, int h)
{
    makePicture(9, w, h);
    // The pixels are copied out before the surface is freed, so the caller owns them and id 9 is
    // free for the next call.
    std::vector<uint32_t> v(pixelsOf(9), pixelsOf(9) + size_t(w) * h);
    DXGLfreeSurf(9);
    return v;
}

// pixman given the same turn about the picture's centre, nearest samples,
// over the bounding box of the turned picture.
void pixmanRotate(benchmark::State& st, int angle, pixman_op_t op)
{
    MATHbuildTables();
    // The pixman images only refer to these vectors, which must therefore live until both images
    // are released.
    std::vector<uint32_t> s = pictureBits(P, P), d(size_t(W) * H, 0xFF203040);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, P, P, s.data(), P * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, d.data(), W * 4);
    // The engine's own sine and cosine, scaled by 65536, are turned into plain fractions, so both
    // sides use the same angle.
    const double cs = MATHcos(angle) / 65536.0, sn = MATHsin(angle) / 65536.0;
    // Destination to source: turned back about the page centre onto the picture centre.
    pixman_transform_t t;
    const double cx = W / 2.0, cy = H / 2.0;
    t.matrix[0][0] = pixman_double_to_fixed(cs);
    t.matrix[0][1] = pixman_double_to_fixed(sn);
    // The shift makes the centres meet: page point (400, 300) gives cs * 400 + sn * 300 plus this
    // term, which leaves 200, the picture's centre.
    t.matrix[0][2] = pixman_double_to_fixed(P / 2.0 - cs * cx - sn * cy);
    t.matrix[1][0] = pixman_double_to_fixed(-sn);
    t.matrix[1][1] = pixman_double_to_fixed(cs);
    t.matrix[1][2] = pixman_double_to_fixed(P / 2.0 + sn * cx - cs * cy);
    t.matrix[2][0] = t.matrix[2][1] = 0;
    t.matrix[2][2] = pixman_fixed_1;
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    // Half the side of the turned square's bounding box. At 45 degrees it is about 282.8, so the
    // box starts at (117, 17) and is 566 wide, still inside the page.
    const double half = (std::fabs(cs) + std::fabs(sn)) * P / 2.0;
    const int bx = int(std::floor(cx - half)), by = int(std::floor(cy - half));
    const int bw = int(std::ceil(2 * half)), bh = bw;
    for (auto _ : st) {
        // The source origin equals the destination origin because the transform expects page
        // coordinates.
        pixman_image_composite32(op, src, nullptr, dst, bx, by, 0, 0, bx, by, bw, bh);
        benchmark::ClobberMemory();
    }
    setRate(st, int64_t(P) * P);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
}  // namespace
void BM_PixmanRotateOver3000(benchmark::State& st) { pixmanRotate(st, 3000, PIXMAN_OP_OVER); }
void BM_PixmanRotateOver16384(benchmark::State& st) { pixmanRotate(st, 16384, PIXMAN_OP_OVER); }
void BM_PixmanRotateSrc3000(benchmark::State& st) { pixmanRotate(st, 3000, PIXMAN_OP_SRC); }
void BM_PixmanRotateSrc16384(benchmark::State& st) { pixmanRotate(st, 16384, PIXMAN_OP_SRC); }
BENCHMARK(BM_PixmanRotateOver3000);
BENCHMARK(BM_PixmanRotateOver16384);
BENCHMARK(BM_PixmanRotateSrc3000);
BENCHMARK(BM_PixmanRotateSrc16384);

void BM_PixmanMaskOver(benchmark::State& st)
{
    std::vector<uint32_t> s = pictureBits(W, H), d(size_t(W) * H, 0xFF203040);
    std::vector<uint8_t> m(size_t(W) * H);
    // The same ramp as in BM_Mask, here one byte per pixel.
    for (int i = 0; i < W * H; i++)
        m[size_t(i)] = uint8_t(i * 7 % 256);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, s.data(), W * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, d.data(), W * 4);
    // The stride is in bytes and pixman wants a multiple of four, which 800 is.
    pixman_image_t* msk = pixman_image_create_bits(PIXMAN_a8, W, H, reinterpret_cast<uint32_t*>(m.data()), W);
    for (auto _ : st) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, msk, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    setRate(st, int64_t(W) * H);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    pixman_image_unref(msk);
}
BENCHMARK(BM_PixmanMaskOver);
#endif
