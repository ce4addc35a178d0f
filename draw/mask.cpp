// Mask effects: a third surface reduced to one mask value per pixel scales
// the source's weight (mask, offset mask) or chooses the pixels that the
// plain pipeline draws (range mask). A mask position outside the mask
// surface has the value 0.
#include <algorithm>
#include <cstring>
#include <vector>
#include "base/surface.h"
#include "draw/effects.h"
#include "draw/pipeline.h"

using namespace drawpipe;

namespace {

// Keeps the low 16 bits of a weight as a signed number, as a 16-bit vector lane would: 40000
// becomes -25536 and 65536 becomes 0.
inline int16_t low16(int32_t v) { return int16_t(uint16_t(uint32_t(v) & 0xFFFF)); }
inline int sat16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

#if defined(DRAW_HAVE_AVX2)
// Eight at a time on processors with AVX2: the in-lane unpacks and packs
// keep pixels 0-3 in the low half and 4-7 in the high half.
__attribute__((target("avx2"))) inline __m256i maskSum8(__m256i v, __m256i WV, __m256i W4)
{
    // Each product keeps only its low 16 bits. The shuffles below then copy a pixel's first,
    // second or third product over all four of its lanes, so the sums run down whole lanes.
    __m256i p = _mm256_mullo_epi16(v, WV);
    __m256i pb = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(p, 0x00), 0x00);
    __m256i pg = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(p, 0x55), 0x55);
    __m256i pr = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(p, 0xAA), 0xAA);
    // The saturating additions must stay in this order to match DRAWmaskValue: 30000 + 10000 stops
    // at 32767, and adding -32767 then gives 0, where a plain sum would give 7233.
    return _mm256_adds_epi16(_mm256_adds_epi16(_mm256_adds_epi16(pb, pg), pr), W4);
}

// Writes whole groups of eight only and returns how many pixels it did; maskRow finishes the rest
// from that index.
__attribute__((target("avx2"))) int maskRowWide(const uint32_t* m, uint8_t* out, int n, const int32_t w[4])
{
    const __m256i zero = _mm256_setzero_si256();
    const int16_t a = low16(w[0]), b = low16(w[1]), c = low16(w[2]);
    // The arguments run from the highest lane down, so each pixel's lanes are a, b, c, 0 from the
    // bottom and its top byte adds nothing.
    const __m256i WV = _mm256_set_epi16(0, c, b, a, 0, c, b, a, 0, c, b, a, 0, c, b, a);
    const __m256i W4 = _mm256_set1_epi16(low16(w[3]));
    const __m256i byte0 = _mm256_set1_epi32(0xFF);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + k));
        __m256i t = _mm256_and_si256(_mm256_packus_epi16(maskSum8(_mm256_unpacklo_epi8(v, zero), WV, W4),
            maskSum8(_mm256_unpackhi_epi8(v, zero), WV, W4)), byte0);
        // The packs work within each 128-bit half, so pixels 0-3 end in the lowest four bytes of
        // the low half and 4-7 in those of the high half. That is why two separate words are
        // stored.
        t = _mm256_packus_epi16(_mm256_packs_epi32(t, t), zero);
        int32_t lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(t));
        int32_t hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(t, 1));
        std::memcpy(out + k, &lo, 4);
        std::memcpy(out + k + 4, &hi, 4);
    }
    return k;
}
#endif

// Mask values of n mask pixels, four at a time in the same 16-bit lane
// arithmetic as the single value.
void maskRow(const uint32_t* m, uint8_t* out, int n, const int32_t w[4])
{
    int k = 0;
#if defined(DRAW_HAVE_AVX2)
    if (useWide)
        k = maskRowWide(m, out, n, w);
#endif
#if defined(__SSE2__)
    // The plain loop and the vector loops have to give the same bytes, since the processor and
    // this switch alone decide which one runs.
    if (!useVector) {
        for (; k < n; k++)
            out[k] = uint8_t(DRAWmaskValue(m[k], w));
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i WV = _mm_set_epi16(0, low16(w[2]), low16(w[1]), low16(w[0]), 0, low16(w[2]),
        low16(w[1]), low16(w[0]));
    const __m128i W4 = _mm_set1_epi16(low16(w[3]));
    const __m128i byte0 = _mm_set1_epi32(0xFF);
    auto sum = [&](__m128i v) {
        __m128i p = _mm_mullo_epi16(v, WV);
        __m128i b = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0x00), 0x00);
        __m128i g = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0x55), 0x55);
        __m128i r = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0xAA), 0xAA);
        return _mm_adds_epi16(_mm_adds_epi16(_mm_adds_epi16(b, g), r), W4);
    };
    for (; k + 4 <= n; k += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + k));
        // Saturated to 0..255 by the pack; one byte per pixel kept.
        __m128i t = _mm_and_si128(_mm_packus_epi16(sum(_mm_unpacklo_epi8(v, zero)),
            sum(_mm_unpackhi_epi8(v, zero))), byte0);
        t = _mm_packus_epi16(_mm_packs_epi32(t, t), zero);
        int32_t bytes = _mm_cvtsi128_si32(t);
        std::memcpy(out + k, &bytes, 4);
    }
#endif
    // Takes the last pixels that fill no group of four, or the whole row where no vector code is
    // built in.
    for (; k < n; k++)
        out[k] = uint8_t(DRAWmaskValue(m[k], w));
}

// Scale passes the mask value 0..255 on as a weight, Range turns it into 0 or 1, and Offset works
// as Scale with the mask placed by fields 5 and 6.
enum class MaskKind { Scale, Range, Offset };

// Returns 0 when a surface is missing or has no 32-bit pixels, and 1 otherwise, even if nothing is
// left to draw. Each row is done in two steps: its mask values go into aux, then the row function
// blends source into destination with them.
int32_t maskDraw(DrawArgs* a, MaskKind kind)
{
    Rect64 S, D;
    if (!sameSizeRects(*a, &S, &D))
        return 1;
    const int32_t* f = a->prm ? a->prm->field : nullptr;
    auto field = [f](int i) { return f ? f[i] : 0; };
    SurfRec* src = DXGLgetSurf(a->srcSurface);
    SurfRec* dst = DXGLgetSurf(a->dstSurface);
    SurfRec* msk = DXGLgetSurf(field(0));
    if (!src || !dst || !msk)
        return 0;
    DXGLlockSurfRead(a->srcSurface);
    DXGLlockSurfRead(field(0));
    DXGLlockSurf(a->dstSurface, 1);
    auto ready = [](const SurfRec* r) { return r->pixels && r->bytesPerPixel == 4; };
    if (!ready(src) || !ready(dst) || !ready(msk))
        return 0;
    // Only source and destination cut the rectangles. The mask takes no part, so its own edges are
    // handled row by row below.
    if (!cutToSurfaces(&S, &D, src, dst))
        return 1;
    PixParams p;
    const int v = drawParams(*a, &p);
    const int32_t w[4] = {field(1), field(2), field(3), field(4)};
    // The mask lies on the source's coordinates, or from the offset fields on.
    int64_t mdx = 0, mdy = 0;
    if (kind == MaskKind::Offset) {
        // Measured from the uncut source rectangle, so cutting does not slide the mask: with
        // srcRect.x1 100 and field 5 at 10, mdx is -90, and a row cut to start at source column
        // 104 reads mask column 14.
        mdx = int64_t(field(5)) - a->srcRect.x1;
        mdy = int64_t(field(6)) - a->srcRect.y1;
    }
    const bool range = kind == MaskKind::Range;
    // Fields 5 and 6 are bounds here but a position for the offset kind, so these three values
    // count only when range is set.
    const int32_t lo = field(5), hi = field(6), top = field(7);
    const Rows rows = range ? rowsOf<Fx::Select>(v, src == dst) : rowsOf<Fx::Mask>(v, src == dst);
    const int n = int(D.x2 - D.x1);
    // Kept between calls to save allocations. Resizing does not clear old bytes, so every row must
    // write all n entries.
    static thread_local std::vector<uint8_t> aux;
    aux.resize(size_t(n) + 8);  // the wide rows read aux in whole groups
    for (int64_t y = 0; y < D.y2 - D.y1; y++) {
        const int64_t sy = S.y1 + y, my = sy + mdy;
        const int64_t mx0 = S.x1 + mdx;
        if (my >= 0 && my < msk->height) {
            const uint32_t* mrow = pixelRow(msk, my);
            // Entries k0 to k1 lie on the mask. With n 10 and a mask 100 wide, mx0 -3 gives 3 to
            // 10 and mx0 95 gives 0 to 5. The lower bound k0 in the second clamp leaves an empty
            // span when the row misses the mask.
            int64_t k0 = std::clamp<int64_t>(-mx0, 0, n), k1 = std::clamp<int64_t>(msk->width - mx0, k0, n);
            std::fill(aux.begin(), aux.begin() + k0, uint8_t(0));
            std::fill(aux.begin() + k1, aux.begin() + n, uint8_t(0));
            if (k1 > k0)
                maskRow(mrow + mx0 + k0, aux.data() + k0, int(k1 - k0), w);
        } else {
            std::fill(aux.begin(), aux.begin() + n, uint8_t(0));
        }
        if (range) {
            for (int k = 0; k < n; k++) {
                int m = aux[size_t(k)];
                // With lo 64, hi 128 and top 200, values 64 to 127 and 200 to 255 are drawn. The
                // zeros set off the mask are tested too, so a range that holds 0 draws those
                // pixels.
                aux[size_t(k)] = ((lo <= m && m < hi) || m >= top) ? 1 : 0;
            }
        }
        rows.fn(pixelRow(src, sy) + S.x1, pixelRow(dst, D.y1 + y) + D.x1, n, p, aux.data());
    }
    return 1;
}

}  // namespace

// The single-pixel form of the sum the vector loops compute; a change here must be made there as
// well. Weights are whole numbers with no scaling: channels 80, 64 and 48 with weights 1, 1, 1 and
// constant -128 give 64.
int DRAWmaskValue(uint32_t m, const int32_t w[4])
{
    // The product wraps rather than saturates: 255 * 200 is 51000, which counts as -14536.
    auto prod = [](uint32_t lane, int32_t weight) {
        return int(int16_t(uint16_t(uint32_t(int(lane) * low16(weight)) & 0xFFFF)));
    };
    int t = sat16(prod(m & 0xFF, w[0]) + prod((m >> 8) & 0xFF, w[1]));
    t = sat16(t + prod((m >> 16) & 0xFF, w[2]));
    t = sat16(t + low16(w[3]));
    return clamp255(t);
}

int32_t DRAWmask(DrawArgs* a) { return maskDraw(a, MaskKind::Scale); }
int32_t DRAWmaskRange(DrawArgs* a) { return maskDraw(a, MaskKind::Range); }
int32_t DRAWmaskOffset(DrawArgs* a) { return maskDraw(a, MaskKind::Offset); }
