// Every kind of the blur's rows (each vector width forced, and the scalar
// rows) against the scalar rows, pixel for pixel, over random pictures,
// strengths, clips, tones, alpha modes and widths.
#include <algorithm>
#include <cstdio>
#include <random>
#include "draw/blur_rows.h"
#include "draw/warpfx.h"
#include "dtest.h"

namespace {

// SRC holds the picture to blur, DST takes the rows of the kind under test, and WANT takes the
// scalar rows that DST is compared with.
enum { SRC = 1, DST = 2, WANT = 3 };
constexpr int kSrcW = 840, kSrcH = 48, kDstW = 860, kDstH = 56;

// One random draw, kept whole so that the scalar run and the run under test get identical input.
// The two clips are filled in either way; clipSrc and clipDst decide whether they are passed on.
struct Draw {
    CellRec c{};
    ExtPrmRec prm{};
    SurfRect srcRect, dstRect, srcClip, dstClip;
    bool clipSrc, clipDst;
};

struct BlurRows : DisplayWorld {
    // The fixed seed gives each test the same sequence on every run, so a failing round can be
    // repeated.
    std::mt19937 rng{11};

    void SetUp() override
    {
        DisplayWorld::SetUp();
        ASSERT_EQ(DXGLcreateSurf(SRC, kSrcW, kSrcH, 0), 1);
        ASSERT_EQ(DXGLcreateSurf(DST, kDstW, kDstH, 0), 1);
        ASSERT_EQ(DXGLcreateSurf(WANT, kDstW, kDstH, 0), 1);
    }
    int pick(std::initializer_list<int> v) { return *(v.begin() + rng() % v.size()); }
    // The upper end is included: upTo(4) gives 0 to 4. n must not be negative, as -1 would make
    // the divisor zero.
    int upTo(int n) { return int(rng() % uint32_t(n + 1)); }

    // Random pixels; a third of the pictures runs in flat stretches, where
    // the filters settle, and has opaque or clear alpha.
    void randomSurface(int id)
    {
        // In a flat picture the colour changes at about one pixel in 16, and a run carries on from
        // one row into the next. The alpha is drawn anew for each pixel, so it varies inside a
        // run.
        const bool flat = rng() % 3 == 0;
        uint32_t v = rng();
        for (int y = 0; y < SurfTable[id]->height; y++)
            for (int x = 0; x < SurfTable[id]->width; x++) {
                if (!flat || rng() % 16 == 0)
                    v = rng();
                px(id, x, y) = flat ? (v & 0xFFFFFF) | (rng() % 2 ? 0xFF000000u : 0) : v;
            }
    }
    Draw randomDraw(int w)
    {
        Draw d;
        // Zero and below turn a direction off, 1672 and 1673 lie on either side of the step from
        // look-ahead 0 to 1, and 5000 lies above the 2047 limit.
        const int strengths[] = {-4, 0, 1, 2, 700, 1672, 1673, 1851, 2000, 2040, 2046, 2047, 5000};
        auto strength = [&] { return rng() % 4 == 0 ? upTo(2047) : strengths[rng() % std::size(strengths)]; };
        // Both are drawn again until at least one is positive, since with neither there is nothing
        // to blur.
        do {
            d.prm.field[2] = strength();
            d.prm.field[3] = strength();
        } while (d.prm.field[2] <= 0 && d.prm.field[3] <= 0);
        d.c.drawMode = rng() % 2 ? 0x10003u : 0x10001u;
        d.c.alphaMode = pick({0, 1, 2, 3});
        d.c.alpha = pick({1, 127, 254, 255, 300, upTo(255)});
        d.c.tone = pick({255, 255, 0, 128, 400, upTo(255)});
        d.c.toneColour = rng() & 0xFFFFFF;
        d.c.colourKey = rng() % 2 ? 0xFFFFFFu : rng();
        const int h = 1 + upTo(40);
        const int sx = upTo(kSrcW - w), sy = upTo(kSrcH - std::min(h, kSrcH));
        d.srcRect = {sx, sy, sx + w, sy + h};
        // Partly off the destination at times.
        const int dx = upTo(kDstW - w + 8) - 4, dy = upTo(kDstH - 8) - 4;
        d.dstRect = {dx, dy, dx + w, dy + h};
        d.clipSrc = rng() % 3 == 0;
        d.clipDst = rng() % 3 == 0;
        // A clip takes at most w / 2 columns off each side of the surface, so for width 800 at
        // least 40 source columns remain. A short draw near an edge can still be clipped away
        // entirely.
        d.srcClip = {upTo(w / 2), upTo(4), kSrcW - upTo(w / 2), kSrcH - upTo(4)};
        d.dstClip = {upTo(w / 2), upTo(6), kDstW - upTo(w / 2), kDstH - upTo(6)};
        return d;
    }
    int run(Draw& d, int src, int dst, int32_t kind)
    {
        DrawArgs a{};
        int index = 0;
        // A refused state draws nothing and gives -1. Both runs must then agree on that result and
        // on the untouched pictures.
        if (!DRAWcellState(&a, &d.c, &index))
            return -1;
        setDrawRects(&a, dst, d.dstRect, d.clipDst ? &d.dstClip : nullptr, src, d.srcRect,
            d.clipSrc ? &d.srcClip : nullptr);
        a.prm = &d.prm;
        // This global names the cell while the rows are drawn, and is cleared so that no pointer
        // to the test's local outlives the call.
        curDrawCell = &d.c;
        const int r = DRAWblurWith(&a, kind);
        curDrawCell = nullptr;
        return r;
    }
    // WANT starts as DST is now.
    void keepBack()
    {
        // Blending reads the background, so both runs must start from equal pixels.
        for (int y = 0; y < kDstH; y++)
            for (int x = 0; x < kDstW; x++)
                px(WANT, x, y) = px(DST, x, y);
    }
    void expectSame(const char* what)
    {
        // The whole surface is compared, so a write outside the drawn rectangle fails as well.
        for (int y = 0; y < kDstH; y++)
            for (int x = 0; x < kDstW; x++)
                ASSERT_EQ(px(DST, x, y), px(WANT, x, y)) << what << " at " << x << "," << y;
    }
};

TEST_F(BlurRows, EveryKindGivesTheScalarPixels)
{
    // The widths sit around 8 and 16 to reach the leftover pixels of a vector step; 800 is longer
    // than the largest look-ahead, 415.
    const int widths[] = {1, 2, 7, 8, 9, 15, 16, 17, 33, 800};
    for (int32_t kind = BLUR_SCALAR; kind < BLUR_KINDS; kind++) {
        if (!DRAWblurHas(kind)) {
            std::printf("blur rows kind %d: not on this processor\n", kind);
            continue;
        }
        for (int w : widths)
            for (int round = 0; round < 12; round++) {
                Draw d = randomDraw(w);
                SCOPED_TRACE(testing::Message() << "kind " << kind << " width " << w << " round " << round
                                                << " k " << d.prm.field[2] << ", " << d.prm.field[3]
                                                << " mode " << d.c.alphaMode << " alpha " << d.c.alpha
                                                << " tone " << d.c.tone << " draw " << d.c.drawMode);
                // One source serves four rounds, while the destination is new in each.
                if (round % 4 == 0)
                    randomSurface(SRC);
                randomSurface(DST);
                keepBack();
                const int want = run(d, SRC, WANT, BLUR_SCALAR);
                ASSERT_EQ(run(d, SRC, DST, kind), want);
                expectSame("onto another surface");
            }
    }
}

TEST_F(BlurRows, OntoItsOwnSurfaceEveryKindGivesTheScalarPixels)
{
    // Row offsets inside a block and beyond it, up and down.
    const int shifts[] = {-17, -1, 0, 1, 3, 7, 8, 15, 16, 17};
    for (int32_t kind = BLUR_SCALAR; kind < BLUR_KINDS; kind++) {
        if (!DRAWblurHas(kind))
            continue;
        for (int shift : shifts)
            for (int w : {9, 33, 800}) {
                Draw d = randomDraw(w);
                SCOPED_TRACE(testing::Message() << "kind " << kind << " shift " << shift << " width " << w);
                const int h = 1 + upTo(30);
                // With sy at least 18 and a shift of -17, the first drawn row is 1 or lower down.
                // The source ends by row 53 of 56, but a downward shift can push the drawn rows
                // off the bottom.
                const int sy = 18 + upTo(4);
                d.srcRect = {upTo(kDstW - w), sy, 0, sy + h};
                // The right edge needs the random x1, so it is set after it. The rectangles of
                // randomDraw are replaced here, while its clips stay in force.
                d.srcRect.x2 = d.srcRect.x1 + w;
                const int dx = std::clamp(d.srcRect.x1 + upTo(6) - 3, 0, kDstW - w);
                d.dstRect = {dx, sy + shift, dx + w, sy + shift + h};
                randomSurface(DST);
                keepBack();
                // Each run reads and writes its own copy, so the scalar result cannot feed the run
                // under test. With overlapping rows, the order of reading and writing shows in the
                // pixels.
                const int want = run(d, WANT, WANT, BLUR_SCALAR);
                ASSERT_EQ(run(d, DST, DST, kind), want);
                expectSame("onto its own surface");
            }
    }
}

}  // namespace
