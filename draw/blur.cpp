// Blur: each row of the cell's picture smoothed by a first-order recursive
// filter running left to right, one running right to left, or both
// averaged, in integers with 11-bit fractions. Each step hangs on the one
// before, so the rows are filtered in blocks, one row per vector lane
// (draw/blur_rows.cpp); the results go through the pipeline's fill
// departure (e without the - 1), with the alpha lane 255 when the source
// alpha is ignored.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include "base/surface.h"
#include "draw/blur_rows.h"
#include "draw/pipeline.h"
#include "draw/warpfx.h"

using namespace drawpipe;

namespace {

int32_t BlurLengthTable[2048];
std::once_flag blurTableOnce;

void buildLengths()
{
    BlurLengthTable[0] = 0;
    for (int k = 1; k < 2048; k++) {
        double q = std::trunc(std::log(2.0 / 3.0) / std::log(double(k) / 2048.0));
        BlurLengthTable[k] = int32_t(q) / 2;
    }
}

// The kept scratch: the columns, right-to-left values and row buffers of
// one block. Grown, never shrunk, until the module reset.
uint8_t* scratch = nullptr;
size_t scratchSize = 0;

uint8_t* scratchOf(size_t bytes)
{
    if (bytes <= scratchSize)
        return scratch;
    std::free(scratch);
    scratchSize = 0;
    scratch = static_cast<uint8_t*>(std::aligned_alloc(64, (bytes + 63) & ~size_t(63)));
    if (scratch)
        scratchSize = bytes;
    return scratch;
}

// One row, channel by channel: the self-draw's rows and the kind every
// other is checked against. G holds W x 4 right-to-left values.
void blurRowScalar(const uint32_t* src, uint32_t* out, int32_t* G, int64_t W, int32_t k1, int32_t k2,
    int64_t L1, int64_t L2, uint32_t alphaOr)
{
    auto ch = [&](int64_t j, int c) { return int32_t((src[j] >> (8 * c)) & 0xFF); };
    if (k1 > 0 && k2 > 0) {
        for (int c = 0; c < 4; c++) {
            int32_t s = ch(W - 1, c) * 2048;
            for (int64_t j = W - 1; j >= 0; j--) {
                s = ((k2 * s) >> 11) + ch(std::max<int64_t>(j - L2, 0), c) * (2048 - k2);
                G[4 * j + c] = s;
            }
        }
        int32_t s[4];
        for (int c = 0; c < 4; c++)
            s[c] = ch(0, c) * 2048;
        for (int64_t j = 0; j < W; j++) {
            const int64_t q = std::min(j + L1, W - 1);
            uint32_t v = alphaOr;
            for (int c = 0; c < 4; c++) {
                s[c] = ((k1 * s[c]) >> 11) + ch(q, c) * (2048 - k1);
                v |= uint32_t((s[c] + G[4 * j + c]) >> 12) << (8 * c);
            }
            out[j] = v;
        }
        return;
    }
    const bool left = k1 > 0;
    const int32_t k = left ? k1 : k2;
    int32_t s[4];
    for (int c = 0; c < 4; c++)
        s[c] = ch(left ? 0 : W - 1, c) * 2048;
    for (int64_t n = 0, j = left ? 0 : W - 1; n < W; n++, j += left ? 1 : -1) {
        uint32_t v = alphaOr;
        for (int c = 0; c < 4; c++) {
            s[c] = ((k * s[c]) >> 11) + ch(j, c) * (2048 - k);
            v |= uint32_t(s[c] >> 11) << (8 * c);
        }
        out[j] = v;
    }
}

typedef void (*BlockFn)(const BlurBlock&);

bool cpuHas(const char* what)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (std::strcmp(what, "avx2") == 0)
        return __builtin_cpu_supports("avx2");
    if (std::strcmp(what, "avx512bw") == 0)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return true;
#else
    (void)what;
    return false;
#endif
}

const bool hasKind[BLUR_KINDS] = {true, cpuHas("sse2"), cpuHas("avx2"), cpuHas("avx512bw")};
// The widest rows the processor has, no wider than the pixel-path level (the
// kinds follow the levels one to one).
const int32_t fastestKind = [] {
    int32_t k = std::min<int32_t>(cpuLevel, BLUR_AVX512);
    while (k > BLUR_SCALAR && !hasKind[k])
        k--;
    return k;
}();

}  // namespace

int32_t DRAWblurLanes(int32_t kind)
{
    static const int32_t lanes[BLUR_KINDS] = {1, 4, 8, 16};
    return kind >= 0 && kind < BLUR_KINDS ? lanes[kind] : 1;
}

int32_t DRAWblurHas(int32_t kind) { return kind >= 0 && kind < BLUR_KINDS && hasKind[kind] ? 1 : 0; }

int32_t DRAWblurLength(int32_t k)
{
    std::call_once(blurTableOnce, buildLengths);
    return BlurLengthTable[std::clamp(k, 0, 2047)];
}

void DRAWblurRelease()
{
    std::free(scratch);
    scratch = nullptr;
    scratchSize = 0;
}

int32_t DRAWblur(DrawArgs* a) { return DRAWblurWith(a, fastestKind); }

int32_t DRAWblurWith(DrawArgs* a, int32_t kind)
{
    const int32_t* f = a->prm ? a->prm->field : nullptr;
    const int32_t k1 = f ? std::min(f[2], 2047) : 0, k2 = f ? std::min(f[3], 2047) : 0;
    if (k1 <= 0 && k2 <= 0) {
        // No filter: the plain draw, without the colour key.
        DrawArgs b = *a;
        b.keyColour = 0xFFFFFFu;
        return DRAWblit(&b);
    }
    std::call_once(blurTableOnce, buildLengths);
    SurfRec *src, *dst;
    if (!DRAWlockSurfaces(a, &src, &dst))
        return 0;
    Rect64 S, D;
    if (!sameSizeRects(*a, &S, &D) || !cutToSurfaces(&S, &D, src, dst))
        return 1;
    // Both filters run over the destination's own clipped columns.
    const int64_t W = D.x2 - D.x1, H = D.y2 - D.y1;
    if (!DRAWblurHas(kind))
        kind = BLUR_SCALAR;
    // Onto its own surface a row may read rows drawn before it: a block
    // reads all its rows before it writes any, which is the same only when
    // no row of the block is drawn before a later one of it is read.
    const int64_t dy = D.y1 - S.y1;
    const int64_t R = DRAWblurLanes(kind);
    const bool rowByRow = kind == BLUR_SCALAR || (src == dst && dy >= 1 && dy < R);
    const int64_t lanes = rowByRow ? 1 : R;
    // Columns, right-to-left values, the spare lanes' row and the rows
    // before the pipeline, each a multiple of 64 bytes.
    const size_t rowBytes = (size_t(W) * 4 + 63) & ~size_t(63);
    const size_t tBytes = rowBytes * size_t(lanes), gBytes = 4 * tBytes;
    uint8_t* block = scratchOf(tBytes + gBytes + rowBytes + tBytes);
    if (!block)
        return 0;
    uint32_t* T = reinterpret_cast<uint32_t*>(block);
    int32_t* G = reinterpret_cast<int32_t*>(block + tBytes);
    uint32_t* spare = reinterpret_cast<uint32_t*>(block + tBytes + gBytes);
    uint32_t* rows = reinterpret_cast<uint32_t*>(block + tBytes + gBytes + rowBytes);
    PixParams p;
    // No key; the filtered alpha always goes through the weighting.
    const int v = drawParams(*a, &p) & ~V_KEY;
    const RowFn fn = rowsOf<Fx::Fill>(v, false).fn;
    // The ignored-alpha plain variant copies: its rows go straight to the destination.
    const bool direct = v == V_IGNORE;
    const int32_t L1 = int32_t(std::min<int64_t>(BlurLengthTable[std::max(k1, 0)], W - 1));
    const int32_t L2 = int32_t(std::min<int64_t>(BlurLengthTable[std::max(k2, 0)], W - 1));
    const uint32_t alphaOr = (v & V_IGNORE) ? 0xFF000000u : 0;
    const size_t rowPixels = rowBytes / 4;
    if (rowByRow) {
        // The scalar rows read the source as they write: onto its own
        // surface a row is read whole first.
        const bool straight = direct && src != dst;
        for (int64_t y = 0; y < H; y++) {
            uint32_t* d = pixelRow(dst, D.y1 + y) + D.x1;
            uint32_t* o = straight ? d : rows;
            blurRowScalar(pixelRow(src, S.y1 + y) + S.x1, o, G, W, std::max(k1, 0), std::max(k2, 0), L1, L2,
                alphaOr);
            if (!straight)
                fn(rows, d, int(W), p, nullptr);
        }
        return 1;
    }
    const BlockFn run = kind == BLUR_AVX512 ? &DRAWblurBlockAvx512
        : kind == BLUR_AVX2                 ? &DRAWblurBlockAvx2
                                            : &DRAWblurBlockSse2;
    const uint32_t* in[16];
    uint32_t* out[16];
    BlurBlock b{in, out, T, G, W, std::max(k1, 0), std::max(k2, 0), L1, L2, alphaOr};
    for (int64_t y0 = 0; y0 < H; y0 += R) {
        const int64_t n = std::min<int64_t>(R, H - y0);
        for (int64_t r = 0; r < R; r++) {
            in[r] = pixelRow(src, S.y1 + y0 + std::min(r, n - 1)) + S.x1;
            out[r] = r >= n ? spare : direct ? pixelRow(dst, D.y1 + y0 + r) + D.x1 : rows + size_t(r) * rowPixels;
        }
        run(b);
        if (!direct)
            for (int64_t r = 0; r < n; r++)
                fn(rows + size_t(r) * rowPixels, pixelRow(dst, D.y1 + y0 + r) + D.x1, int(W), p, nullptr);
    }
    return 1;
}
