/*
 * Shrinks surfaces into small packed pictures, draws such pictures back, and recolours surfaces
 * through tone curves. The script commands connect these parts: ScrSnap operations 16 and 17 fill
 * one of two shared buffers, and 32 and 33 draw the same buffers again. ColFilter chooses a fixed
 * or given set of curves for SNAPcolourFilter. Both commands read all their arguments before
 * SCRreplayGuard can end them.
 */
#include "scene/snap.h"
#include <algorithm>
#include <cstring>
#include "base/picture.h"
#include "base/surface.h"
#include "script/vm.h"

uint8_t SnapPageThumb[SNAP_THUMB_BYTES];
uint8_t SnapSaveThumb[SNAP_THUMB_BYTES];
int32_t snapSourceSurf = -1;
void (*SNAPpageThumbHook)(const uint8_t* thumb, size_t size) = nullptr;

namespace {
using i128 = __int128;

// The registry id that marks a colour-filter layer.
constexpr uint32_t kFilterLayerId = 0xFFFFFFFFu;

// These curves return their input: with the knee at 255 the first segment covers all bytes and
// gives x * 255 / 255.
const SnapCurve kGreyCurves[3] = {{255, 0, 255, 255}, {255, 0, 255, 255}, {255, 0, 255, 255}};
// Sepia: red as the grey level, green and blue bent down at the middle.
const SnapCurve kSepiaCurves[3] = {{255, 0, 255, 255}, {128, 0, 105, 255}, {128, 0, 90, 255}};

SurfRec* surfOf(int32_t id)
{
    return DXGLgetSurf(DXGLmapPage(id));
}

// Reads a surface's pixels under a lock, ending only a lock it took itself.
struct ReadLock {
    SurfRec* rec;
    // Must stay declared before pixels: members are initialised in this order, and the old lock
    // state has to be read before the lock call can change it.
    int was;
    const uint8_t* pixels;
    explicit ReadLock(SurfRec* r) : rec(r), was(r->locked), pixels(DXGLlockSurfRecRead(r)) {}
    ~ReadLock()
    {
        if (!was)
            DXGLlockSurfRec(rec, 0);
    }
    // A copy would end the same lock a second time.
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
};

// Scripts give the curves as any 32-bit values: the products need more than
// 64 bits at the extremes, so they are formed in 128.
i128 curveAt(const SnapCurve& g, int x)
{
    const i128 k = g.knee, y0 = g.y0, yk = g.yk, y255 = g.y255;
    // For the curve {128, 0, 105, 255}, x = 64 gives 105 * 64 / 128 = 52 and x = 200 gives 105 +
    // 150 * 72 / 127 = 190. A knee of 0 or less leaves y0 unused, and one above 255 leaves only
    // this first segment.
    if (k > 0 && x <= k)
        return y0 + (yk - y0) * x / k;
    // Here x > k, so 255 - k > 0.
    return yk + (y255 - yk) * (x - k) / (255 - k);
}

uint8_t mixAt(const SnapCurve& g, int x, int32_t s)
{
    // Strength 0 returns x and 255 the plain curve. A result outside a byte wraps rather than
    // clamps, so 300 becomes 44.
    const i128 v = (curveAt(g, x) * s + i128(x) * (255 - i128(s))) / 255;
    return uint8_t(uint64_t(v));
}

uint32_t packCurve(const SnapCurve& g)
{
    // Only the low byte of each value is kept: {128, 0, 105, 255} packs to 0xFF690080.
    return (uint32_t(g.knee) & 0xFF) | (uint32_t(g.y0) & 0xFF) << 8 | (uint32_t(g.yk) & 0xFF) << 16 |
           (uint32_t(g.y255) & 0xFF) << 24;
}

uint32_t* rowOf(SurfRec* r, int y)
{
    // The pitch counts bytes, so the offset is added before the cast.
    return reinterpret_cast<uint32_t*>(r->pixels + int64_t(y) * r->pitch);
}
}  // namespace

int SNAPmakeThumbnail(uint8_t* dst, size_t dstSize, int32_t surface, int32_t w, int32_t h, int32_t sx, int32_t sy)
{
    if (!dst || w < 1 || w > 799 || h < 1 || sx < 1 || sy < 1)
        return 0;
    if (uint64_t(w) * uint64_t(h) * 3 > dstSize)
        return 0;
    SurfRec* rec = surfOf(surface);
    if (!rec || !rec->pixels || rec->bytesPerPixel < 3)
        return 0;
    ReadLock lock(rec);
    const uint8_t* px = lock.pixels;
    if (!px)
        return 0;
    const int64_t X = int64_t(w) * sx, Y = int64_t(h) * sy;
    const int64_t bpp = rec->bytesPerPixel, pitch = rec->pitch;
    // Skipped samples count in the divisor too, which is what makes them black: three samples of
    // 200 and one skipped give 600 / 4 = 150.
    const uint64_t n = uint64_t(sx) * uint64_t(sy);
    // Sample k of X lies at floor((800 k + floor(X / 2)) / X).
    auto sampleCol = [&](int64_t k) { return (SNAP_SOURCE_W * k + X / 2) / X; };
    auto sampleRow = [&](int64_t j) { return (SNAP_SOURCE_H * j + Y / 2) / Y; };
    uint8_t* out = dst;
    for (int32_t r = 0; r < h; r++) {
        for (int32_t i = 0; i < w; i++) {
            uint64_t sum[3] = {0, 0, 0};
            for (int64_t j = int64_t(r) * sy; j < int64_t(r) * sy + sy; j++) {
                const int64_t y = sampleRow(j);
                // Past a source smaller than the screen the samples are black.
                if (y >= rec->height)
                    continue;
                const uint8_t* line = px + y * pitch;
                for (int64_t k = int64_t(i) * sx; k < int64_t(i) * sx + sx; k++) {
                    const int64_t x = sampleCol(k);
                    if (x >= rec->width)
                        continue;
                    const uint8_t* p = line + x * bpp;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            // The output is packed, 3 bytes a pixel with no padding between rows, as
            // SNAPdrawThumbnail expects.
            for (int b = 0; b < 3; b++)
                *out++ = uint8_t(sum[b] / n);
        }
    }
    return 1;
}

int SNAPdrawThumbnail(int32_t surface, int32_t x, int32_t y, const uint8_t* thumb, size_t thumbSize, int32_t w,
    int32_t h)
{
    if (!thumb)
        return 0;
    // Has to precede the size test, where a negative w or h would turn into a huge unsigned
    // number.
    if (w <= 0 || h <= 0)
        return 1;
    if (uint64_t(w) * uint64_t(h) * 3 > thumbSize)
        return 0;
    SurfRec* rec = surfOf(surface);
    if (!rec || !rec->pixels || rec->bytesPerPixel < 3)
        return 0;
    const int64_t bpp = rec->bytesPerPixel;
    // The visible columns of the thumbnail. On a surface 800 wide, x = -10 starts at column 10 and
    // x = 750 ends before column 50 for w = 112. Wholly outside, the range is empty and the call
    // still returns 1.
    const int64_t c0 = std::max<int64_t>(0, -int64_t(x)), c1 = std::min<int64_t>(w, int64_t(rec->width) - x);
    const int64_t r0 = std::max<int64_t>(0, -int64_t(y)), r1 = std::min<int64_t>(h, int64_t(rec->height) - y);
    DXGLwroteSurfRec(rec);
    for (int64_t r = r0; r < r1; r++) {
        uint8_t* line = rec->pixels + (y + r) * int64_t(rec->pitch);
        const uint8_t* src = thumb + (r * w) * 3;
        for (int64_t c = c0; c < c1; c++) {
            uint8_t* p = line + (x + c) * bpp;
            p[0] = src[c * 3 + 0];
            p[1] = src[c * 3 + 1];
            p[2] = src[c * 3 + 2];
        }
    }
    return 1;
}

int SNAPcolourFilter(int32_t dst, int32_t src, int32_t strength, int32_t mode, const SnapCurve curves[3])
{
    // Pages are mapped first so that the in-place test below compares the surfaces really used,
    // not the numbers passed in.
    const int32_t dstId = DXGLmapPage(dst), srcId = DXGLmapPage(src);
    SurfRec* d = DXGLgetSurf(dstId);
    SurfRec* s = DXGLgetSurf(srcId);
    if (!d || !s || !curves)
        return 0;
    const int w = std::min(d->width, s->width), h = std::min(d->height, s->height);
    // Other pixel layouts are left unchanged, yet the call still returns 1 and an in-place filter
    // is still recorded.
    const bool pixels = d->pixels && s->pixels && d->bytesPerPixel == 4 && s->bytesPerPixel == 4;
    DXGLwroteSurfRec(d);
    if (pixels && mode == 0) {
        // Each lane through its own curve: one table a lane, shifted in place.
        uint32_t lane[3][256];
        for (int b = 0; b < 3; b++)
            for (int x = 0; x < 256; x++)
                lane[b][x] = uint32_t(mixAt(curves[b], x, strength)) << (8 * b);
        for (int y = 0; y < h; y++) {
            const uint32_t* p = rowOf(s, y);
            uint32_t* q = rowOf(d, y);
            for (int x = 0; x < w; x++) {
                const uint32_t v = p[x];
                // The source pixel was read into v before this write, so src and dst may be the
                // same surface. The top byte kept is that of dst.
                q[x] = (q[x] & 0xFF000000u) | lane[0][v & 0xFF] | lane[1][v >> 8 & 0xFF] | lane[2][v >> 16 & 0xFF];
            }
        }
    } else if (pixels && mode == 1) {
        // Every output lane hangs on the sum of the three: one packed table.
        uint32_t grey[766];
        // Three bytes sum to at most 765, hence 766 entries. The grey level is cut down: 30 + 60 +
        // 91 = 181 gives 60.
        for (int sum = 0; sum < 766; sum++) {
            const int a = sum / 3;
            grey[sum] = uint32_t(mixAt(curves[0], a, strength)) << 16 |
                        uint32_t(mixAt(curves[1], a, strength)) << 8 | uint32_t(mixAt(curves[2], a, strength));
        }
        for (int y = 0; y < h; y++) {
            const uint32_t* p = rowOf(s, y);
            uint32_t* q = rowOf(d, y);
            for (int x = 0; x < w; x++) {
                const uint32_t v = p[x];
                q[x] = (q[x] & 0xFF000000u) | grey[(v & 0xFF) + (v >> 8 & 0xFF) + (v >> 16 & 0xFF)];
            }
        }
    }
    if (dstId == srcId) {
        // Strength takes the low byte and mode the bits above it, so mode 1 at 255 is stored as
        // 0x1FF.
        const uint32_t words[6] = {0, 0, uint32_t(mode) << 8 | (uint32_t(strength) & 0xFF), packCurve(curves[0]),
            packCurve(curves[1]), packCurve(curves[2])};
        DXGLsaveListAddLayer(dstId, kFilterLayerId, words);
    }
    return 1;
}

void SNAPcmdScrSnap(ArgCursor* c)
{
    int32_t op = -1, s = -1, x = 0, y = 0;
    SCRgetIntArg(c, &op);
    SCRgetIntArg(c, &s);
    SCRgetIntArg(c, &x);
    SCRgetIntArg(c, &y);
    if (SCRreplayGuard())
        return;
    switch (op) {
    case 0: snapSourceSurf = s; break;
    case 16:
        // Each thumbnail pixel is the mean of 2 x 2 samples.
        SNAPmakeThumbnail(SnapPageThumb, sizeof SnapPageThumb, s, SNAP_THUMB_W, SNAP_THUMB_H, 2, 2);
        // The snapshot gets the buffer even when no new thumbnail was made.
        if (SNAPpageThumbHook)
            SNAPpageThumbHook(SnapPageThumb, sizeof SnapPageThumb);
        break;
    case 17: SNAPmakeThumbnail(SnapSaveThumb, sizeof SnapSaveThumb, s, SNAP_THUMB_W, SNAP_THUMB_H, 2, 2); break;
    case 32: SNAPdrawThumbnail(s, x, y, SnapPageThumb, sizeof SnapPageThumb, SNAP_THUMB_W, SNAP_THUMB_H); break;
    case 33: SNAPdrawThumbnail(s, x, y, SnapSaveThumb, sizeof SnapSaveThumb, SNAP_THUMB_W, SNAP_THUMB_H); break;
    default: break;
    }
}

void SNAPcmdColFilter(ArgCursor* c)
{
    int32_t dst = -1, src = -1, strength = 0, mode = -1;
    int32_t v[12] = {};
    SCRgetIntArg(c, &dst);
    SCRgetIntArg(c, &src);
    SCRgetIntArg(c, &strength);
    SCRgetIntArg(c, &mode);
    // All 12 values are read in every mode, even where fixed curves replace them.
    for (int32_t& x : v)
        SCRgetIntArg(c, &x);
    if (SCRreplayGuard())
        return;
    if (mode == 1) {
        SNAPcolourFilter(dst, src, strength, 1, kGreyCurves);
    } else if (mode == 17) {
        // Sepia is the grey filter with other curves, so it also passes mode 1 on.
        SNAPcolourFilter(dst, src, strength, 1, kSepiaCurves);
    } else {
        const SnapCurve given[3] = {{v[0], v[1], v[2], v[3]}, {v[4], v[5], v[6], v[7]}, {v[8], v[9], v[10], v[11]}};
        // Only the low four bits choose the filter: 16 acts as mode 0 and 33 as mode 1 with the
        // given curves, while -1 becomes 15 and changes no pixel.
        SNAPcolourFilter(dst, src, strength, mode & 15, given);
    }
}

// The thumbnail hook stays installed, as it is not touched here.
void SNAPreset()
{
    std::memset(SnapPageThumb, 0, sizeof SnapPageThumb);
    std::memset(SnapSaveThumb, 0, sizeof SnapSaveThumb);
    snapSourceSurf = -1;
}
