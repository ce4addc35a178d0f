// The extended effects of the draw-operation table, drawn through the cell
// drawer onto surfaces made here: fill, wave, masks, rotation, beam,
// polyline, multi-draw and numbers.
#include <cstring>
#include <random>
#include <vector>
#include "draw/databuf.h"
#include "draw/effects.h"
#include "dtest.h"

namespace {

enum { DST = 1, SRC = 2, MASK = 3, DST2 = 4 };

// Base of the effect tests: an empty world with no data buffers. A test makes small surfaces, sets
// up a cell with cell() or a helper built on it, writes the parameter fields through fld(), draws
// with DRAWcell and reads pixels back with px().
struct Effects : DisplayWorld {
    void SetUp() override
    {
        DisplayWorld::SetUp();
        DBUFfreeAll();
    }
    void TearDown() override
    {
        activeDrawOpTable = DrawOpTable;
        // The polyline tests put spyBeam into this entry; left there, it would record beams in
        // later tests instead of drawing them.
        DrawOpTable[DRAWOP_EFFECT_BASE + 6] = &DRAWbeam;
        DBUFfreeAll();
        DisplayWorld::TearDown();
    }
    // A shown cell of the given effect with its own parameter slot.
    CellRec* cell(int n, int effect, SurfRect src, int x, int y) { return effectCell(n, SRC, effect, src, x, y); }
    // A reference into the parameter slot the cell holds. effectCell allocates no slot for effect
    // -1, so such cells are not to be written this way.
    int32_t& fld(const CellRec* c, int i) { return ExtPrmTable[c->extSlot].field[i]; }
    void surf(int id, int w, int h, uint32_t fill)
    {
        // A failed ASSERT leaves this helper, not the test that called it. Tests call it again for
        // the same id to start over with another size or fill.
        ASSERT_EQ(DXGLcreateSurf(id, w, h, 0), 1);
        fillSurf(id, fill);
    }
    bool sameSurface(int a, int b)
    {
        // The bounds come from a alone, so b has to be at least as large.
        SurfRec* r = SurfTable[a];
        for (int y = 0; y < r->height; y++)
            for (int x = 0; x < r->width; x++)
                if (px(a, x, y) != px(b, x, y)) {
                    ADD_FAILURE() << "differs at " << x << "," << y << std::hex << ": " << px(a, x, y)
                                  << " vs " << px(b, x, y);
                    return false;
                }
        return true;
    }
};

// ---- Fill ----

TEST_F(Effects, FillTable)
{
    // Mode 2 adds: at cell alpha 128 a colour lane of 32 gives 16, so 10, 20, 30 become 26, 36,
    // 46. A colour with alpha 0 leaves the destination as it was in modes 0 to 3, even where its
    // colour lanes are full.
    struct {
        const char* what;
        int mode, alpha;
        uint32_t colour, dst, want;
    } cases[] = {
        {"mode 0 opaque blue sets alpha", 0, 255, 0xFF0000FF, 0x11223344, 0xFF0000FF},
        {"alpha 0 mode 0", 0, 255, 0x000000FF, 0x11223344, 0x11223344},
        {"alpha 0 mode 1", 1, 100, 0x000000FF, 0x11223344, 0x11223344},
        {"alpha 0 mode 2", 2, 255, 0x00FFFFFF, 0x11223344, 0x11223344},
        {"alpha 0 mode 3", 3, 255, 0x00FFFFFF, 0x11223344, 0x11223344},
        {"mode 2 a=128 adds 16 and 127", 2, 128, argb(255, 32, 32, 32), argb(0, 10, 20, 30),
            argb(127, 26, 36, 46)},
        {"mode 1 a=255 is mode 0", 1, 255, argb(255, 1, 2, 3), 0, argb(255, 1, 2, 3)},
        // 128 x 6 >> 8 = 3, where the plain draws' - 1 would give 2.
        {"e without the - 1", 2, 5, argb(128, 255, 255, 255), 0, argb(2, 3, 3, 3)},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        surf(DST, 21, 3, k.dst);
        CellRec* c = cell(1, 0, {0, 0, 21, 3}, 0, 0);
        c->alphaMode = k.mode;
        c->alpha = k.alpha;
        fld(c, 1) = int32_t(k.colour);
        DRAWcell(DST, 1, nullptr);
        for (int x = 0; x < 21; x++)
            EXPECT_EQ(px(DST, x, 1), k.want) << std::hex << px(DST, x, 1) << " at " << x;
    }
}

TEST_F(Effects, FillWithSlotZeroChangesNothingAndStaysInsideClipAndSurface)
{
    surf(DST, 10, 10, 0x11223344);
    CellRec* c = cell(1, 0, {0, 0, 30, 30}, -5, -5);
    // The slot is handed back before the cell drops its number. A draw with slot 0 then has no
    // parameters and leaves the surface alone.
    DRAWextSlotFree(c->extSlot);
    c->extSlot = 0;
    DRAWcell(DST, 1, nullptr);
    EXPECT_EQ(px(DST, 0, 0), 0x11223344u);
    c->extSlot = DRAWextSlotAlloc(1);
    fld(c, 1) = int32_t(0xFF00FF00);
    // Right and bottom of a clip are exclusive: columns 2 to 5 and rows 3 to 6 are filled. The
    // cell itself covers the whole surface, from (-5, -5) to (25, 25).
    SurfRect clip = {2, 3, 6, 7};
    DRAWcell(DST, 1, &clip);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            bool in = x >= 2 && x < 6 && y >= 3 && y < 7;
            EXPECT_EQ(px(DST, x, y), in ? 0xFF00FF00u : 0x11223344u) << x << "," << y;
        }
    // No clip at all: the surface bounds the fill.
    DrawArgs a{};
    ExtPrmRec prm{};
    prm.field[1] = int32_t(0xFF0000FFu);
    a.prm = &prm;
    // The destination rectangle ends at (0, 0), yet (9, 9) is filled: the position comes from its
    // top left corner and the size from the source rectangle, so the fill would run from -100 to
    // 900 if the surface did not stop it.
    setDrawRects(&a, DST, {-100, -100, 0, 0}, nullptr, 0, {0, 0, 1000, 1000}, nullptr);
    EXPECT_EQ(DRAWfill(&a), 1);
    EXPECT_EQ(px(DST, 9, 9), 0xFF0000FFu);
    a.dstSurface = 77;
    EXPECT_EQ(DRAWfill(&a), 0);
}

// ---- Wave ----

struct Wave : Effects {
    // Fields 1 to 3 are amplitude, start phase and phase step per row of the sideways shift,
    // fields 4 to 6 the same for the vertical one. A full turn is 65536. The cell stands at x 20
    // in a surface 64 wide, which leaves room for shifts of 8 to both sides.
    CellRec* wave(int amp, int phase, int step, int vamp, int vphase, int vstep)
    {
        CellRec* c = cell(1, 1, {0, 0, 16, 64}, 20, 0);
        fld(c, 1) = amp;
        fld(c, 2) = phase;
        fld(c, 3) = step;
        fld(c, 4) = vamp;
        fld(c, 5) = vphase;
        fld(c, 6) = vstep;
        return c;
    }
    void SetUp() override
    {
        Effects::SetUp();
        ASSERT_EQ(DXGLcreateSurf(SRC, 16, 64, 0), 1);
        fillPattern(SRC);
        surf(DST, 64, 64, 0);
        surf(DST2, 64, 64, 0);
    }
};

TEST_F(Wave, AmplitudeZeroEqualsThePlainDraw)
{
    wave(0, 1000, 2048, 0, 5000, 300);
    DRAWcell(DST, 1, nullptr);
    cell(2, -1, {0, 0, 16, 64}, 20, 0);
    DRAWcell(DST2, 2, nullptr);
    EXPECT_TRUE(sameSurface(DST, DST2));
}

TEST_F(Wave, SinePeriodOf32RowsWithTheTopRowUnshifted)
{
    wave(8, 0, 2048, 0, 0, 0);
    DRAWcell(DST, 1, nullptr);
    // A step of 2048 takes 65536 / 2048 = 32 rows for one turn. Row 8 is at 16384, a quarter turn,
    // and shifts by +8; row 24 is at 49152 and shifts by -8.
    struct { int y, dx; } rows[] = {{0, 0}, {8, 8}, {16, 0}, {24, -8}, {32, 0}, {40, 8}};
    for (auto r : rows) {
        SCOPED_TRACE(r.y);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(px(DST, 20 + r.dx + i, r.y), px(SRC, i, r.y));
        EXPECT_EQ(px(DST, 20 + r.dx - 1, r.y), 0u);
        EXPECT_EQ(px(DST, 20 + r.dx + 16, r.y), 0u);
    }
}

TEST_F(Wave, ClippedTopKeepsThePhase)
{
    wave(8, 300, 1500, 3, 100, 900);
    DRAWcell(DST, 1, nullptr);
    // The phase counts from the top of the cell, not from the first visible row: if clipping
    // restarted it, row 10 would be drawn with the phase of row 0.
    SurfRect clip = {0, 10, 64, 64};
    DRAWcell(DST2, 1, &clip);
    for (int y = 10; y < 64; y++)
        for (int x = 0; x < 64; x++)
            ASSERT_EQ(px(DST, x, y), px(DST2, x, y)) << x << "," << y;
    EXPECT_EQ(px(DST2, 20, 0), 0u);
}

TEST_F(Wave, LargeVerticalAmplitudeRepeatsTheEdgeRows)
{
    // Step 0 gives the rows one common shift. Phase 16384 is the top of the sine and moves the
    // source row up by 1000, which is held at row 0; 49152 is its bottom and ends at row 63, the
    // last.
    wave(0, 0, 0, 1000, 16384, 0);
    DRAWcell(DST, 1, nullptr);
    for (int y = 0; y < 64; y++)
        EXPECT_EQ(px(DST, 25, y), px(SRC, 5, 0)) << y;
    wave(0, 0, 0, 1000, 49152, 0);
    DRAWcell(DST, 1, nullptr);
    for (int y = 0; y < 64; y++)
        EXPECT_EQ(px(DST, 25, y), px(SRC, 5, 63)) << y;
}

TEST_F(Wave, ColumnsOutsideTheSourceSurfaceAreSkippedWithoutShifting)
{
    CellRec* c = wave(0, 0, 0, 0, 0, 0);
    // The source columns are -4 to 11. Columns -4 to -1 draw nothing but keep their place, so
    // source column 0 lands at x 24.
    c->srcX = -4;  // four columns left of the surface
    DRAWcell(DST, 1, nullptr);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(px(DST, 20 + i, 3), 0u);
    for (int i = 4; i < 16; i++)
        EXPECT_EQ(px(DST, 20 + i, 3), px(SRC, i - 4, 3));
}

// ---- Masks ----

TEST(MaskValue, WeightTable)
{
    // Weights 0 to 2 multiply the blue, green and red lanes, weight 3 is added, and the result is
    // held to 0 to 255: 255 - 200 = 55. Products are cut to 16 bits, so 129 x 255 = 32895 becomes
    // -32641, and adding 32767 gives 126.
    struct {
        uint32_t pixel;
        int32_t w[4];
        int want;
    } cases[] = {
        {argb(0, 200, 100, 50), {1, 0, 0, 0}, 50},
        {argb(0, 200, 100, 50), {0, 0, 1, 0}, 200},
        {argb(0, 200, 100, 50), {0, 0, -1, 255}, 55},
        {argb(0, 200, 100, 50), {0, 0, 0, 255}, 255},
        {argb(0, 200, 100, 50), {0, 0, 0, 0}, 0},
        {argb(0, 0, 0, 255), {129, 0, 0, 0}, 0},  // 129 x 255 wraps to -32641
        {argb(0, 0, 0, 255), {129, 0, 0, 32767}, 126},
        {argb(0, 255, 255, 255), {127, 127, 127, 0}, 255},  // sums saturate
    };
    for (auto& k : cases)
        EXPECT_EQ(DRAWmaskValue(k.pixel, k.w), k.want) << std::hex << k.pixel;
}

// Field 0 names the mask surface and fields 1 to 4 hold the weights that DRAWmaskValue takes.
struct Mask : Effects {
    CellRec* masked(int effect, SurfRect src, int32_t w1, int32_t w2, int32_t w3, int32_t w4)
    {
        CellRec* c = cell(1, effect, src, 0, 0);
        fld(c, 0) = MASK;
        fld(c, 1) = w1;
        fld(c, 2) = w2;
        fld(c, 3) = w3;
        fld(c, 4) = w4;
        return c;
    }
};

TEST_F(Mask, WorkedValues)
{
    struct {
        const char* what;
        bool ignore;
        int mode, alpha;
        int32_t w4;
        uint32_t s, d, want;
    } cases[] = {
        {"full mask ignore mode 0 gives e = 254", true, 0, 255, 255, argb(255, 200, 200, 200),
            argb(255, 200, 100, 0), argb(254, 199, 198, 198)},
        {"m 128 mode 1 a 128 gives e = 64", true, 1, 128, 128, argb(255, 200, 200, 200),
            argb(255, 100, 100, 100), argb(254, 125, 125, 125)},
        {"source alpha 0 changes nothing", false, 0, 255, 255, argb(0, 200, 200, 200), 0x11223344,
            0x11223344},
        {"m 0 changes nothing", true, 2, 255, 0, 0xFFFFFFFF, 0x11223344, 0x11223344},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        surf(SRC, 19, 2, k.s);
        surf(DST, 19, 2, k.d);
        // A mask of zeros leaves the fourth weight as the mask value, so the table picks m through
        // w4 alone.
        surf(MASK, 19, 2, 0);
        CellRec* c = masked(2, {0, 0, 19, 2}, 0, 0, 0, k.w4);
        // Bit 1 of drawMode makes the draw ignore the source alpha. The third case leaves it
        // clear, and its alpha of 0 then hides the picture.
        c->drawMode = k.ignore ? 0x10003 : 0x10001;
        c->alphaMode = k.mode;
        c->alpha = k.alpha;
        DRAWcell(DST, 1, nullptr);
        for (int x = 0; x < 19; x++)
            EXPECT_EQ(px(DST, x, 1), k.want) << std::hex << px(DST, x, 1) << " at " << x;
    }
}

TEST_F(Mask, RangeWindows)
{
    surf(SRC, 16, 1, 0xFFABCDEF);
    surf(MASK, 16, 1, 0);
    for (int x = 0; x < 16; x++)
        px(MASK, x, 0) = uint32_t(x * 16);  // m = 0, 16, ..., 240 in the B lane
    // A pixel is drawn when lo <= m < hi or m >= top. With 0 and 128 that is m up to 112, so x
    // below 8; 5 and 5 is an empty window, and 256 is a top no mask value reaches. For top 200 the
    // first pixel is x 13, as 12 x 16 = 192 is too small.
    struct {
        int32_t lo, hi, top;
        int drawnBelow;  // pixels x < drawnBelow are drawn
    } cases[] = {{0, 0, 0, 16}, {0, 128, 256, 8}, {5, 5, 256, 0}, {0, 0, 200, -13}};
    for (auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.lo << " " << k.hi << " " << k.top);
        surf(DST, 16, 1, 0x11223344);
        CellRec* c = masked(34, {0, 0, 16, 1}, 1, 0, 0, 0);
        fld(c, 5) = k.lo;
        fld(c, 6) = k.hi;
        fld(c, 7) = k.top;
        DRAWcell(DST, 1, nullptr);
        for (int x = 0; x < 16; x++) {
            // A negative drawnBelow marks the case that the top limit decides; its size is not
            // used.
            bool drawn = k.drawnBelow >= 0 ? x < k.drawnBelow : x * 16 >= k.top;
            EXPECT_EQ(px(DST, x, 0), drawn ? 0xFFABCDEFu : 0x11223344u) << x;
        }
    }
}

TEST_F(Mask, OffsetAtTheSourceOriginEqualsTheMaskAndSmallMasksGiveZero)
{
    ASSERT_EQ(DXGLcreateSurf(SRC, 24, 20, 0), 1);
    fillPattern(SRC);
    ASSERT_EQ(DXGLcreateSurf(MASK, 24, 20, 0), 1);
    fillPattern(MASK);
    surf(DST, 30, 30, 0x80402010);
    surf(DST2, 30, 30, 0x80402010);
    CellRec* c = masked(2, {4, 2, 20, 14}, 16, 0, 0, 10);
    DRAWcell(DST, 1, nullptr);
    // The effect word holds the effect number plus one: 36 is effect 35, the offset mask, and 3
    // below is effect 2.
    c->effect = 36;
    // Fields 5 and 6 give the place in the mask that goes with the first source pixel. Set to the
    // source origin (4, 2), they repeat what effect 2 does.
    fld(c, 5) = 4;
    fld(c, 6) = 2;
    DRAWcell(DST2, 1, nullptr);
    EXPECT_TRUE(sameSurface(DST, DST2));
    // A mask of 4 x 4: positions past it read m = 0 and leave the destination.
    ASSERT_EQ(DXGLcreateSurf(MASK, 4, 4, 0), 1);
    fillSurf(MASK, 0);
    surf(DST, 30, 30, 0x80402010);
    c->effect = 3;
    c->srcX = 0;
    c->srcY = 0;
    fld(c, 1) = 0;
    // Inside the mask this weight alone makes m 255. Outside, m is 0 rather than 255, as the
    // weight does not apply where the mask has no pixel.
    fld(c, 4) = 255;
    DRAWcell(DST, 1, nullptr);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 16; x++) {
            bool in = x < 4 && y < 4;
            if (in)
                EXPECT_NE(px(DST, x, y), 0x80402010u) << x << "," << y;
            else
                EXPECT_EQ(px(DST, x, y), 0x80402010u) << x << "," << y;
        }
    // A missing mask surface fails and draws nothing.
    fld(c, 0) = 99;
    surf(DST, 30, 30, 0x80402010);
    DRAWcell(DST, 1, nullptr);
    EXPECT_EQ(px(DST, 0, 0), 0x80402010u);
}

// The wide rows of every effect variant give what the same effect gives one
// pixel at a time (single pixels run the plain loop).
TEST_F(Mask, WideRowsMatchSinglePixelsInEveryVariant)
{
    std::mt19937 rng(7);
    const int n = 37;
    const uint32_t key = 0x80FF00FF;
    for (int effect : {0, 2, 34}) {
        for (int variant = 0; variant < 32; variant++) {
            SCOPED_TRACE(testing::Message() << "effect " << effect << " variant " << variant);
            // Bits 0 to 2 of the variant switch colour key, ignored source alpha and tone; bits 3
            // and 4 are the alpha mode, 0 to 3.
            bool keyed = variant & 1, ignore = variant & 2, toned = variant & 4;
            ASSERT_EQ(DXGLcreateSurf(SRC, n, 1, 0), 1);
            ASSERT_EQ(DXGLcreateSurf(MASK, n, 1, 0), 1);
            ASSERT_EQ(DXGLcreateSurf(DST, n, 1, 0), 1);
            ASSERT_EQ(DXGLcreateSurf(DST2, n, 1, 0), 1);
            for (int x = 0; x < n; x++) {
                uint32_t a = rng() % 3 == 0 ? (rng() % 2) * 255 : rng() % 256;
                px(SRC, x, 0) = keyed && rng() % 5 == 0 ? key : (a << 24 | (rng() & 0xFFFFFF));
                px(MASK, x, 0) = rng();
                // Both destinations start from the same random pixels; blending reads them, so
                // unequal starts would give false differences.
                px(DST, x, 0) = px(DST2, x, 0) = rng();
            }
            CellRec* c = masked(effect, {0, 0, n, 1}, int32_t(rng() % 3), 1, -1, int32_t(rng() % 300));
            // For effect 0 field 1 is the fill colour, not a weight.
            fld(c, 1) = effect == 0 ? int32_t(rng()) : fld(c, 1);
            fld(c, 5) = 40;
            fld(c, 6) = 160;
            fld(c, 7) = 220;
            c->drawMode = ignore ? 0x10003 : 0x10001;
            c->alphaMode = variant >> 3;
            c->alpha = 1 + int(rng() % 254);
            c->tone = toned ? int(rng() % 255) : 255;
            c->toneColour = rng();
            c->colourKey = keyed ? key : 0xFFFFFF;
            DRAWcell(DST, 1, nullptr);
            // Source position and cell position move together, so pixel x reads the same source
            // and mask column as in the wide draw.
            for (int x = 0; x < n; x++) {
                c->srcX = x;
                c->srcW = 1;
                c->x = x;
                DRAWcell(DST2, 1, nullptr);
            }
            for (int x = 0; x < n; x++)
                ASSERT_EQ(px(DST, x, 0), px(DST2, x, 0)) << "x " << x;
        }
    }
}

// ---- Rotated draw ----

struct Rotate : Effects {
    void SetUp() override
    {
        Effects::SetUp();
        ASSERT_EQ(DXGLcreateSurf(SRC, 64, 32, 0), 1);
        fillPattern(SRC);
        surf(DST, 200, 200, 0);
        surf(DST2, 200, 200, 0);
    }
};

TEST_F(Rotate, AngleZeroEqualsTheScaledDraw)
{
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        fillSurf(DST, 0);
        fillSurf(DST2, 0);
        CellRec* c = cell(1, 3, {0, 0, 64, 32}, 30, 40);
        c->scaleX = c->scaleY = scale;
        DRAWcell(DST, 1, nullptr);
        CellRec* p = cell(2, -1, {0, 0, 64, 32}, 30, 40);
        p->scaleX = p->scaleY = scale;
        DRAWcell(DST2, 2, nullptr);
        EXPECT_TRUE(sameSurface(DST, DST2));
    }
}

TEST_F(Rotate, QuarterTurnOfA64By32SourceGives32By64)
{
    // Colour-marked corners: red top-left, green top-right, blue bottom-left.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            px(SRC, x, y) = 0xFFFF0000;
            px(SRC, 63 - x, y) = 0xFF00FF00;
            px(SRC, x, 31 - y) = 0xFF0000FF;
        }
    CellRec* c = cell(1, 3, {0, 0, 64, 32}, 100, 100);
    // Field 1 is the angle, with 16384 for a quarter turn, and fields 2 and 3 the pivot inside the
    // source. The pivot (32, 16) is the centre and stays at (132, 116), so the turned picture
    // covers about x 116 to 148 and y 84 to 148.
    fld(c, 1) = 16384;
    fld(c, 2) = 32;
    fld(c, 3) = 16;
    DRAWcell(DST, 1, nullptr);
    // The box starts inside out, so the first pixel found sets its four sides; right and bottom
    // are exclusive. The scan can look for non-zero pixels because the pattern sets alpha 255.
    int x1 = 200, y1 = 200, x2 = -1, y2 = -1;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 200; x++)
            if (px(DST, x, y)) {
                x1 = std::min(x1, x), y1 = std::min(y1, y);
                x2 = std::max(x2, x + 1), y2 = std::max(y2, y + 1);
            }
    EXPECT_EQ(x2 - x1, 32);
    EXPECT_EQ(y2 - y1, 64);
    EXPECT_NEAR((x1 + x2) / 2.0, 132, 1.0);
    EXPECT_NEAR((y1 + y2) / 2.0, 116, 1.0);
    // Clockwise: the top-left corner turns to the top right, the top-right to
    // the bottom right, the bottom-left to the top left.
    EXPECT_EQ(px(DST, x2 - 2, y1 + 1), 0xFFFF0000u);
    EXPECT_EQ(px(DST, x2 - 2, y2 - 2), 0xFF00FF00u);
    EXPECT_EQ(px(DST, x1 + 1, y1 + 1), 0xFF0000FFu);
}

TEST_F(Rotate, FullTurnsAgreeAndAClippedTopEqualsTheSameRowsUnclipped)
{
    CellRec* c = cell(1, 3, {0, 0, 64, 32}, 60, 60);
    fld(c, 1) = 3000;
    fld(c, 2) = 20;
    fld(c, 3) = 10;
    DRAWcell(DST, 1, nullptr);
    // Angles wrap at 65536, so a full turn more must give the same pixels.
    fld(c, 1) = 3000 + 65536;
    DRAWcell(DST2, 1, nullptr);
    EXPECT_TRUE(sameSurface(DST, DST2));
    fillSurf(DST2, 0);
    SurfRect clip = {0, 70, 200, 200};
    DRAWcell(DST2, 1, &clip);
    for (int y = 70; y < 200; y++)
        for (int x = 0; x < 200; x++)
            ASSERT_EQ(px(DST, x, y), px(DST2, x, y)) << x << "," << y;
}

TEST_F(Rotate, HugeScaleZeroSourceAndMirroredCellsAreSafe)
{
    CellRec* c = cell(1, 3, {0, 0, 64, 32}, 100, 100);
    fld(c, 1) = 5000;
    c->scaleX = c->scaleY = 1e6f;
    DRAWcell(DST, 1, nullptr);  // only the visible rows and columns are walked
    // One source pixel now covers a million destination pixels each way, so a place 20 right and
    // 50 down of the cell's position still reads source pixel (0, 0).
    EXPECT_EQ(px(DST, 120, 150), px(SRC, 0, 0));
    fillSurf(DST, 0);
    c->scaleX = c->scaleY = 1.0f;
    c->srcW = 0;
    DRAWcell(DST, 1, nullptr);
    // A width of 0 and a negative scale draw nothing with this effect, so the one scan below
    // serves for both draws.
    c->srcW = 64;
    c->scaleX = -1.0f;
    DRAWcell(DST, 1, nullptr);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 200; x++)
            ASSERT_EQ(px(DST, x, y), 0u);
}

// ---- Beam and polyline ----

struct Beam : Effects {
    void SetUp() override
    {
        Effects::SetUp();
        surf(DST, 300, 100, 0x11223344);
    }
    // Field 1 is the colour, 2 to 5 the two end points, 6 the width, 7 and 8 one value for either
    // end. A beam needs no picture, so srcSurf is 0.
    CellRec* beam(int x1, int y1, int x2, int y2, int w, int e1 = 0, int e2 = 0)
    {
        CellRec* c = cell(1, 6, {0, 0, 1, 1}, 0, 0);
        c->srcSurf = 0;
        fld(c, 1) = int32_t(0xFFFF8000);
        fld(c, 2) = x1;
        fld(c, 3) = y1;
        fld(c, 4) = x2;
        fld(c, 5) = y2;
        fld(c, 6) = w;
        fld(c, 7) = e1;
        fld(c, 8) = e2;
        return c;
    }
};

TEST_F(Beam, HorizontalBeamCoversItsRowsAndColumns)
{
    beam(100, 50, 200, 50, 4);
    DRAWcell(DST, 1, nullptr);
    for (int y = 40; y < 60; y++)
        for (int x = 90; x < 210; x++) {
            // Width 4 around y 50 covers rows 49 to 52, and the columns go on to 201, one past the
            // end point's 200.
            bool in = y >= 49 && y <= 52 && x >= 100 && x <= 201;
            EXPECT_EQ(px(DST, x, y), in ? 0xFFFF8000u : 0x11223344u) << x << "," << y;
        }
}

TEST_F(Beam, DegenerateBeamsReturnCleanlyAndLongOnesKeepTheirDirection)
{
    DrawArgs a{};
    ExtPrmRec prm{};
    prm.field[1] = -1;
    prm.field[2] = 10, prm.field[3] = 10, prm.field[4] = 11, prm.field[5] = 10;
    prm.field[6] = 3, prm.field[7] = -1, prm.field[8] = -2;
    a.prm = &prm;
    a.dstSurface = DST;
    SurfRect clip = {0, 0, 300, 100};
    a.dstClip = &clip;
    EXPECT_EQ(DRAWbeam(&a), 1);
    EXPECT_EQ(px(DST, 10, 10), 0x11223344u);
    prm.field[6] = 0;
    EXPECT_EQ(DRAWbeam(&a), 1);
    // The beam runs ten times as far as the surface. Rows 30 and 70 staying clear show that
    // cutting it does not tilt it.
    beam(0, 50, 3000, 50, 4);
    DRAWcell(DST, 1, nullptr);
    EXPECT_EQ(px(DST, 150, 50), 0xFFFF8000u);
    EXPECT_EQ(px(DST, 299, 51), 0xFFFF8000u);
    EXPECT_EQ(px(DST, 150, 30), 0x11223344u);
    EXPECT_EQ(px(DST, 150, 70), 0x11223344u);
}

TEST_F(Beam, ToneAddReachesPixelsOfNoCoverage)
{
    CellRec* c = beam(100, 50, 200, 50, 4);
    c->tone = 128;
    c->toneColour = 0xFFFFFF;  // add 127 per colour lane
    DRAWcell(DST, 1, nullptr);
    // Row 48 is just outside the rows the beam colours, 49 to 52, but it still gets the tone's 127
    // while its alpha stays 0x11. Row 40 is not touched.
    EXPECT_EQ(px(DST, 150, 48), argb(0x11, 0x22 + 127, 0x33 + 127, 0x44 + 127));
    EXPECT_EQ(px(DST, 150, 40), 0x11223344u);
}

struct Segment {
    int x1, y1, x2, y2;
    bool operator==(const Segment& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};
std::vector<Segment> segments;
// Stands in for DRAWbeam in the table: a polyline draws its segments through that entry, so the
// spy sees the end points in fields 2 to 5 and returns 1 as a beam does.
int32_t spyBeam(DrawArgs* a)
{
    const int32_t* f = a->prm->field;
    segments.push_back({f[2], f[3], f[4], f[5]});
    return 1;
}

void putPoint(uint8_t* block, int i, uint32_t flags, float x, float y)
{
    // A point record is 24 bytes, with flags, x and y in the first twelve. The rest is not written
    // here.
    std::memcpy(block + 24 * i, &flags, 4);
    std::memcpy(block + 24 * i + 4, &x, 4);
    std::memcpy(block + 24 * i + 8, &y, 4);
}

TEST_F(Effects, PolylineRecordsThroughEntry38)
{
    surf(DST, 100, 100, 0);
    DrawOpTable[DRAWOP_EFFECT_BASE + 6] = &spyBeam;
    // The points are x 10 to 50 in steps of 10. Bit 31 drops a point and joins its neighbours, 20
    // to 40; bit 0 ends the line after that point. 24 * 3 + 10 bytes hold three whole records, so
    // the cut fourth is not used. A count of 9 from record 3 stops at the block's end, leaving one
    // segment.
    struct {
        const char* what;
        uint32_t flags[5];
        uint64_t bytes;
        int first, count;
        std::vector<Segment> want;
    } cases[] = {
        {"record 3 skipped", {0, 0, 0x80000000u, 0, 0}, 120, 0, 5, {{10, 0, 20, 0}, {20, 0, 40, 0}, {40, 0, 50, 0}}},
        {"bit 0 on record 2 ends it", {0, 1, 0, 0, 0}, 120, 0, 5, {{10, 0, 20, 0}}},
        {"bit 0 on the first point does not", {1, 0, 0, 0, 0}, 120, 0, 2, {{10, 0, 20, 0}}},
        {"a short block is cut", {0, 0, 0, 0, 0}, 24 * 3 + 10, 0, 5, {{10, 0, 20, 0}, {20, 0, 30, 0}}},
        {"from record 3 on", {0, 0, 0, 0, 0}, 120, 3, 9, {{40, 0, 50, 0}}},
        {"a negative first record", {0, 0, 0, 0, 0}, 120, -1, 5, {}},
        {"no block", {0, 0, 0, 0, 0}, 0, 0, 5, {}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        segments.clear();
        // Without this the last case would still find the block of the case before it.
        DBUFfree(5);
        if (k.bytes) {
            uint8_t* b = DBUFalloc(5, 120);
            for (int i = 0; i < 5; i++)
                putPoint(b, i, k.flags[i], float(10 * (i + 1)), 0.0f);
            if (k.bytes < 120) {
                // The bytes are copied out first, because the second DBUFalloc on slot 5 replaces
                // the block that b points to.
                std::vector<uint8_t> copy(b, b + k.bytes);
                uint8_t* s = DBUFalloc(5, k.bytes);
                std::memcpy(s, copy.data(), k.bytes);
            }
        }
        CellRec* c = cell(1, 7, {0, 0, 1, 1}, 0, 0);
        fld(c, 1) = 5;
        fld(c, 2) = k.first;
        fld(c, 3) = k.count;
        DRAWcell(DST, 1, nullptr);
        EXPECT_EQ(segments, k.want);
    }
    // A slot outside the pool draws nothing.
    segments.clear();
    CellRec* c = cell(1, 7, {0, 0, 1, 1}, 0, 0);
    fld(c, 1) = 40;
    fld(c, 3) = 5;
    DRAWcell(DST, 1, nullptr);
    EXPECT_TRUE(segments.empty());
}

TEST_F(Effects, PolylineFollowsTheCellScaleAndAngle)
{
    surf(DST, 100, 100, 0);
    DrawOpTable[DRAWOP_EFFECT_BASE + 6] = &spyBeam;
    segments.clear();
    uint8_t* b = DBUFalloc(2, 48);
    putPoint(b, 0, 0, 0.0f, 0.0f);
    putPoint(b, 1, 0, 10.0f, 0.0f);
    CellRec* c = cell(1, 7, {0, 0, 1, 1}, 50, 40);
    c->scaleX = c->scaleY = 2.0f;
    fld(c, 1) = 2;
    fld(c, 3) = 2;
    // The second point is 10 right, 20 after the scale of 2, and 20 down after a clockwise quarter
    // turn; with the cell at (50, 40) it becomes (50, 60).
    fld(c, 4) = 16384;
    DRAWcell(DST, 1, nullptr);
    EXPECT_EQ(segments, (std::vector<Segment>{{50, 40, 50, 60}}));
}

// ---- Multi-draw ----

void putCopy(uint8_t* block, int i, uint32_t flags, float x, float y, float sx, float sy)
{
    // A copy record is 44 bytes: flags, then seven floats, of which the first two are the position
    // and the fifth and sixth the scales.
    uint8_t* r = block + 44 * i;
    float v[7] = {x, y, 3.0f, 4.0f, sx, sy, 1.0f};
    std::memcpy(r, &flags, 4);
    std::memcpy(r + 4, v, sizeof v);
}

TEST_F(Effects, MultiDrawPositionsScalesAndTheCellKept)
{
    surf(SRC, 4, 2, 0xFFFFFFFF);
    // The records give the place on their own: the cell stands at (7, 1), yet 10.75 lands at 10.
    // Fractions are cut towards zero, so -0.5 becomes 0, and a picture of 4 columns at scale 2
    // covers 5 to 12.
    struct {
        const char* what;
        float x, sx;
        uint32_t flags;
        int from, to;  // columns drawn in row 0, to exclusive
    } cases[] = {
        {"10.75 lands at 10", 10.75f, 1.0f, 0, 10, 14},
        {"-0.5 lands at 0", -0.5f, 1.0f, 0, 0, 4},
        {"scale 2", 5.0f, 2.0f, 0, 5, 13},
        {"negative scale draws nothing", 20.0f, -1.0f, 0, 0, 0},
        {"bit 31 skips", 10.0f, 1.0f, 0x80000000u, 0, 0},
        {"other flags draw", 10.0f, 1.0f, 0x7FFFFFFFu, 10, 14},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        surf(DST, 40, 4, 0);
        uint8_t* b = DBUFalloc(3, 44);
        putCopy(b, 0, k.flags, k.x, 0.0f, k.sx, k.sx);
        CellRec* c = cell(1, 15, {0, 0, 4, 2}, 7, 1);
        fld(c, 1) = 3;
        fld(c, 3) = 1;
        CellRec before = *c;
        DRAWcell(DST, 1, nullptr);
        EXPECT_EQ(std::memcmp(&before, c, sizeof before), 0);
        for (int x = 0; x < 40; x++)
            EXPECT_EQ(px(DST, x, 0), x >= k.from && x < k.to ? 0xFFFFFFFFu : 0u) << x;
    }
    // Records past the block are not read.
    surf(DST, 40, 4, 0);
    uint8_t* b = DBUFalloc(3, 44 * 2);
    putCopy(b, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    putCopy(b, 1, 0, 20.0f, 0.0f, 1.0f, 1.0f);
    CellRec* c = cell(1, 15, {0, 0, 4, 2}, 0, 0);
    fld(c, 1) = 3;
    // Starts at record 1 of 2 and asks for 1000, so one record is left to draw and the one at x 0
    // is passed over.
    fld(c, 2) = 1;
    fld(c, 3) = 1000;
    DRAWcell(DST, 1, nullptr);
    EXPECT_EQ(px(DST, 0, 0), 0u);
    EXPECT_EQ(px(DST, 20, 0), 0xFFFFFFFFu);
}

// ---- Numbers ----

struct Number : Effects {
    enum { GW = 4 };
    void SetUp() override
    {
        Effects::SetUp();
        // A strip of solid glyphs: glyph k is blue 10 + k.
        ASSERT_EQ(DXGLcreateSurf(SRC, GW * 12, 2, 0), 1);
        for (int k = 0; k < 12; k++)
            for (int x = 0; x < GW; x++)
                px(SRC, k * GW + x, 0) = px(SRC, k * GW + x, 1) = argb(255, 0, 0, 10 + k);
        surf(DST, 200, 2, 0);
    }
    CellRec* number(int value, int maxGlyphs, int signMode, int signPos, int align, int fill,
        int advance = GW)
    {
        CellRec* c = cell(1, 29, {0, 0, GW, 2}, 40, 0);
        int32_t f[12] = {0, maxGlyphs, signMode, signPos, align, fill, advance, value, -1, -1, -1, -1};
        // Starts at 1, so the first entry of f is a filler that keeps the indices equal to the
        // field numbers.
        for (int i = 1; i < 12; i++)
            fld(c, i) = f[i];
        return c;
    }
    // Reads the glyph number back from the blue lane. An empty pixel gives -1, and glyph 0 stays
    // apart from it because its alpha is set.
    int glyphAt(int x) { return px(DST, x, 0) ? int(px(DST, x, 0) & 0xFF) - 10 : -1; }
    std::vector<int> read(int from)
    {
        std::vector<int> g;
        for (int x = from; x < 200 && glyphAt(x) >= 0; x += GW)
            g.push_back(glyphAt(x));
        return g;
    }
};

TEST_F(Number, GlyphTable)
{
    // Glyphs 0 to 9 are the digits, 10 the minus sign and 11 the sign of zero in sign mode 2. The
    // sign counts towards the glyph limit: -5 in four is two fills, sign and digit. Too long a
    // number keeps its last digits. INT32_MIN has no positive counterpart in 32 bits, so its ten
    // digits cannot come from a plain negation.
    struct {
        const char* what;
        int value, maxGlyphs, signMode, signPos, fill;
        std::vector<int> want;
    } cases[] = {
        {"-5 sign next to the digits", -5, 4, 0, 0, 0, {0, 0, 10, 5}},
        {"-5 sign in front", -5, 4, 0, 1, 0, {10, 0, 0, 5}},
        {"12345 in three", 12345, 3, 0, 0, -1, {3, 4, 5}},
        {"0 with sign mode 1", 0, 5, 1, 0, -1, {0}},
        {"0 with sign mode 2", 0, 5, 2, 0, -1, {11, 0}},
        {"-7 with mode -1", -7, 5, -1, 0, -1, {7}},
        {"-7 with sign position 2", -7, 5, 0, 2, -1, {7}},
        {"most negative", INT32_MIN, 11, 0, 0, -1, {10, 2, 1, 4, 7, 4, 8, 3, 6, 4, 8}},
        {"field 1 of 30 stops at 20", 5, 30, 0, 0, 0, std::vector<int>(19, 0)},
        {"field 1 of 0", 5, 0, 0, 0, 0, {}},
    };
    // Row 8 expects twenty glyphs, nineteen fills and the 5; this index has to follow the row if
    // the table changes.
    cases[8].want.push_back(5);
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        fillSurf(DST, 0);
        number(k.value, k.maxGlyphs, k.signMode, k.signPos, -1, k.fill);
        DRAWcell(DST, 1, nullptr);
        EXPECT_EQ(read(40), k.want);
        EXPECT_EQ(glyphAt(39), -1);
    }
}

TEST_F(Number, AlignmentsAndMirroring)
{
    // With three digits 10 apart, alignment -1 starts at x, 0 puts the last digit at x, and 1 puts
    // the middle one there.
    struct {
        int align;
        int at[3];
    } cases[] = {{-1, {0, 10, 20}}, {0, {-20, -10, 0}}, {1, {-10, 0, 10}}};
    for (auto& k : cases) {
        SCOPED_TRACE(k.align);
        fillSurf(DST, 0);
        CellRec* c = number(123, 3, 0, 0, k.align, -1, 10);
        c->x = 100;
        CellRec before = *c;
        DRAWcell(DST, 1, nullptr);
        EXPECT_EQ(std::memcmp(&before, c, sizeof before), 0);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(glyphAt(100 + k.at[i]), i + 1) << i;
    }
    fillSurf(DST, 0);
    CellRec* c = number(123, 3, 0, 0, -1, -1, 10);
    c->x = 100;
    // With a negative scale the digits run leftwards from x, the first nearest to it.
    c->scaleX = -1.0f;
    DRAWcell(DST, 1, nullptr);
    EXPECT_EQ(glyphAt(100 - 25), 3);
    EXPECT_EQ(glyphAt(100 - 15), 2);
    EXPECT_EQ(glyphAt(100 - 5), 1);
}

TEST_F(Effects, TableEntriesOfTheEffects)
{
    // Entries are 32 plus the effect number: 61 is effect 29, the number.
    struct {
        int entry;
        DrawOp op;
    } cases[] = {{32, &DRAWfill}, {33, &DRAWwave}, {34, &DRAWmask}, {35, &DRAWrotate},
        {38, &DRAWbeam}, {39, &DRAWpolyline}, {47, &DRAWmulti}, {61, &DRAWnumber},
        {66, &DRAWmaskRange}, {67, &DRAWmaskOffset}};
    for (auto& k : cases)
        EXPECT_EQ(DrawOpTable[k.entry], k.op) << k.entry;
}

}  // namespace

namespace {

// Extreme and ordinary values for fields, rectangles and cell words.
int32_t wild(std::mt19937& rng)
{
    static const int32_t picks[] = {0, 1, -1, 2, 3, 7, 16, 31, 32, 48, 255, 256, 16384, 65536, 1 << 20,
        -65536, 32767, -32768, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    // About a third of the values are random 32-bit numbers; the others come from the list, which
    // holds limits and their neighbours. The divisor is taken from the array, so new entries need
    // no other change.
    return rng() % 3 == 0 ? int32_t(rng()) : picks[rng() % (sizeof picks / sizeof picks[0])];
}

}  // namespace

// Parameters, cell words and data buffers from scripts and saves may hold
// anything: no effect reads or writes outside its surfaces and blocks (the
// sanitizer build checks every access) or changes the cell it draws.
TEST_F(Effects, WildParametersStayInsideSurfacesAndBlocks)
{
    std::mt19937 rng(2024);
    // The pick below takes one of ten, so its divisor has to change with this list.
    const int effects[] = {0, 1, 2, 3, 6, 7, 15, 29, 34, 35};
    for (int round = 0; round < 10000; round++) {
        SCOPED_TRACE(round);
        const int effect = effects[rng() % 10];
        ASSERT_EQ(DXGLcreateSurf(DST, 1 + int(rng() % 40), 1 + int(rng() % 40), 0), 1);
        ASSERT_EQ(DXGLcreateSurf(SRC, 1 + int(rng() % 40), 1 + int(rng() % 40), 0), 1);
        ASSERT_EQ(DXGLcreateSurf(MASK, 1 + int(rng() % 20), 1 + int(rng() % 20), 0), 1);
        fillPattern(SRC);
        fillPattern(MASK);
        const int slot = int(rng() % 4);
        uint8_t* b = DBUFalloc(slot, rng() % 200);
        for (uint32_t i = 0; b && i < DataBufTable[slot].size; i++)
            b[i] = uint8_t(rng());
        CellRec* c = cell(1, effect, {int32_t(rng() % 50) - 10, int32_t(rng() % 50) - 10, 0, 0}, 0, 0);
        // Three times in four the size is near that of the surfaces, so pixels can get drawn;
        // otherwise it may be extreme.
        c->srcW = rng() % 4 ? int32_t(rng() % 60) - 5 : wild(rng);
        c->srcH = rng() % 4 ? int32_t(rng() % 60) - 5 : wild(rng);
        c->x = rng() % 4 ? int32_t(rng() % 80) - 20 : wild(rng);
        c->y = rng() % 4 ? int32_t(rng() % 80) - 20 : wild(rng);
        c->originX = rng() % 4 ? int32_t(rng() % 20) : wild(rng);
        static const float scales[] = {1.0f, 2.0f, 0.5f, -1.0f, -0.3f, 0.0f, 1e6f, -1e9f, 3.7f};
        c->scaleX = scales[rng() % 9];
        c->scaleY = rng() % 2 ? c->scaleX : scales[rng() % 9];
        c->alphaMode = int(rng() % 5);
        c->alpha = int(rng() % 300);
        c->tone = rng() % 2 ? 255 : int(rng() % 300);
        c->toneColour = rng();
        c->drawMode = rng() % 2 ? 0x10003 : 0x10001;
        c->colourKey = rng() % 2 ? 0xFFFFFF : rng();
        for (int i = 1; i < EXTPRM_FIELDS; i++)
            fld(c, i) = rng() % 3 ? int32_t(rng() % 64) - 8 : wild(rng);
        // Set apart from the loop, which starts at field 1: field 0 is the mask surface, and
        // unless it is a real one three times in four, the mask effects would seldom get to draw.
        fld(c, 0) = rng() % 4 ? MASK : wild(rng);
        // The polyline and the multi-draw read their buffer slot from field 1, so the random value
        // is replaced by the slot filled above in about three rounds of four.
        if (effect == 7 || effect == 15)
            fld(c, 1) = rng() % 4 ? slot : wild(rng);
        CellRec before = *c;
        DRAWcell(DST, 1, nullptr);
        ASSERT_EQ(std::memcmp(&before, c, sizeof before), 0);
    }
}
