// The half-size reduction: 2x2 averages, the colour key against the opaque
// sample, clipping on both sides, and the plain quarter while smoothing is off.
#include <random>
#include <vector>
#include "draw/effects.h"
#include "draw/half.h"
#include "dtest.h"
#include "text/printf.h"

namespace {

// The alpha byte is 0, while samples are compared with the key after their alpha is set to ff, so
// this value matches no sample, not even white.
constexpr uint32_t NO_KEY = 0xFFFFFF;
// Odd last column and row of the source: never read.
constexpr uint32_t POISON = 0x5A0F1E2Du;

// The reduction of one block as it is described: samples made opaque, keyed
// ones replaced by the destination, channels summed and divided by four.
uint32_t model(const uint32_t s[4], uint32_t d, uint32_t key)
{
    uint32_t v[4];
    int counted = 0;
    for (int k = 0; k < 4; k++) {
        // The key is compared after alpha is forced, so a sample matches whatever its own alpha
        // was, and a key whose alpha byte is not ff matches nothing.
        v[k] = s[k] | 0xFF000000u;
        if (v[k] == key)
            v[k] = d;
        else
            counted++;
    }
    // The destination comes back whole, its alpha byte included.
    if (counted == 0)
        return d;
    uint32_t r = 0;
    for (int L = 0; L < 4; L++) {
        // Each byte is summed on its own, alpha too. A replaced sample brings the destination's
        // alpha along: two opaque samples over alpha 20 hex give (255 + 255 + 32 + 32) / 4 = 143,
        // which is 8f. The sum is at most 1020, so after the division it fits its byte again and
        // cannot spill into the next channel.
        uint32_t sum = 0;
        for (uint32_t x : v)
            sum += (x >> (8 * L)) & 0xFF;
        r |= (sum / 4) << (8 * L);
    }
    return r;
}

// Packs the rectangles and key into a zeroed DrawArgs and passes back the result of DRAWhalf,
// which the tests expect to be 1 even when nothing is drawn and 0 when a surface does not exist.
// The callers mostly leave the right and bottom of dr at 0, because the drawn size is expected to
// come from the source rectangle.
int32_t half(int dst, SurfRect dr, const SurfRect* dclip, int src, SurfRect sr, const SurfRect* sclip,
    uint32_t key = NO_KEY)
{
    DrawArgs a{};
    setDrawRects(&a, dst, dr, dclip, src, sr, sclip);
    a.keyColour = key;
    return DRAWhalf(&a);
}

// What a surface should hold: a copy made before the draw, changed by the model.
struct Expect {
    std::vector<uint32_t> pix;
    int w, h;
    uint32_t at(int x, int y) const { return pix[size_t(y) * w + x]; }
};

// Pixels are pushed row by row, which is the order Expect::at indexes. Take the copy after filling
// the surface and before the draw under test, or the expectation would already contain the result.
Expect snapshot(int id)
{
    SurfRec* r = SurfTable[id];
    Expect e{{}, r->width, r->height};
    for (int y = 0; y < r->height; y++)
        for (int x = 0; x < r->width; x++)
            e.pix.push_back(px(id, x, y));
    return e;
}

// Block (i, j) of source rectangle corner (sx, sy) onto (dx + i, dy + j), for
// the blocks wholly inside the source surface and destination pixels inside clip.
void modelDraw(Expect* e, int src, int sx, int sy, int w, int h, int dx, int dy, const SurfRect& clip,
    uint32_t key)
{
    // Source samples are read from the live surface, but the destination colour is read from e, so
    // e must hold the state before the draw. The sums below are plain int, so callers have to keep
    // the positions well within range.
    SurfRec* s = SurfTable[src];
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            int x = dx + i, y = dy + j;
            int u = sx + 2 * i, v = sy + 2 * j;
            if (x < clip.x1 || x >= clip.x2 || y < clip.y1 || y >= clip.y2 || x < 0 || y < 0 ||
                x >= e->w || y >= e->h)
                continue;
            // A block is dropped whole as soon as one of its samples lies outside; it is not
            // averaged from what remains. With a width of 83 the block at u = 80 reads columns 80
            // and 81 and is kept, while one at u = 82 would need column 83.
            if (u < 0 || v < 0 || u + 1 >= s->width || v + 1 >= s->height)
                continue;
            const uint32_t b[4] = {px(src, u, v), px(src, u + 1, v), px(src, u, v + 1),
                px(src, u + 1, v + 1)};
            e->pix[size_t(y) * e->w + x] = model(b, e->at(x, y), key);
        }
}

void expectSurface(int id, const Expect& e)
{
    // Reporting stops after four differing pixels, so a wholly wrong picture does not flood the
    // log. The failures are not fatal, and the caller runs on.
    int bad = 0;
    for (int y = 0; y < e.h; y++)
        for (int x = 0; x < e.w && bad < 4; x++)
            if (px(id, x, y) != e.at(x, y)) {
                bad++;
                ADD_FAILURE() << std::hex << "at " << std::dec << x << "," << y << std::hex
                              << " want " << e.at(x, y) << " got " << px(id, x, y);
            }
}

void fillRandom(int id, std::mt19937& rng, uint32_t key, int keyEvery)
{
    SurfRec* r = SurfTable[id];
    for (int y = 0; y < r->height; y++)
        for (int x = 0; x < r->width; x++) {
            uint32_t v = rng();
            // A keyEvery of 0 plants no keyed pixels and also keeps the remainder from dividing by
            // zero. Otherwise about one pixel in keyEvery gets the key's colour.
            if (keyEvery && rng() % keyEvery == 0)
                v = (key & 0xFFFFFF) | (rng() & 0xFF000000u);  // any alpha byte matches
            px(id, x, y) = v;
        }
}

struct Half : DisplayWorld {
    void TearDown() override
    {
        // The flag is global and outlives a test. Clearing it here also covers a test that stopped
        // early at a failed assertion, which would otherwise leave smoothing off for the tests
        // after it.
        smoothOffFlag = 0;
        DisplayWorld::TearDown();
    }
};

struct BlockCase {
    const char* what;
    uint32_t s[4];  // (0,0), (1,0), (0,1), (1,1)
    // want is the complete pixel, alpha included. In the mixed colours case red is (16 + 17 + 0 +
    // 255) / 4 = 72, or 48 hex, with the remainder dropped.
    uint32_t d, key, want;
};

// Every case fills all 50 blocks of a 101x3 source rectangle the same way, so
// the row runs through the four-pixel groups and the tail alike. The surface
// is wider and taller than the rectangle, so only the halving keeps the
// poisoned column 100 and row 2 out.
const BlockCase blockCases[] = {
    {"average rounds down", {0xFF000000, 0xFF000000, 0xFF000000, 0xFF030303}, 0x11223344, NO_KEY,
        0xFF000000},
    {"mixed colours", {0xFF102030, 0xFF112233, 0xFF000000, 0xFFFFFFFF}, 0, NO_KEY, 0xFF485058},
    {"alpha 0 unkeyed counts as opaque", {0x00804020, 0x00804020, 0x00804020, 0x00804020}, 0x10101010,
        NO_KEY, 0xFF804020},
    {"source alpha bytes never count", {0x00FF0000, 0x80FF0000, 0x00000000, 0x12000000}, 0,
        NO_KEY, 0xFF7F0000},
    {"all four keyed keep the destination", {0x0000FF00, 0xFF00FF00, 0x8000FF00, 0x0100FF00},
        0x40123456, 0xFF00FF00, 0x40123456},
    {"two counted over the destination", {0xFF00FF00, 0xFF102030, 0x00405060, 0x7F00FF00},
        0x20080808, 0xFF00FF00, 0x8F182028},
    {"magenta key matches any alpha", {0x00FF00FF, 0xFFFF00FF, 0x80FF00FF, 0x00FFFFFF}, 0,
        0xFFFF00FF, 0x3F3F3F3F},
    {"a key without alpha ff never matches", {0x00FF00FF, 0xFFFF00FF, 0x00FF00FF, 0x00FF00FF},
        0x01020304, 0x00FF00FF, 0xFFFF00FF},
    {"no key never matches white", {0x00FFFFFF, 0xFFFFFFFF, 0x00FFFFFF, 0x00FFFFFF}, 0x01020304,
        NO_KEY, 0xFFFFFFFF},
};

TEST_F(Half, BlockCasesOnAnOddSizedSource)
{
    ASSERT_EQ(DXGLcreateSurf(1, 104, 4, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(2, 60, 4, 0), 1);
    for (const BlockCase& c : blockCases) {
        SCOPED_TRACE(c.what);
        // The whole source is poisoned first and only columns 0 to 99 of rows 0 and 1 are then
        // overwritten, so a read outside the blocks shifts the average and shows up.
        fillSurf(1, POISON);
        for (int x = 0; x < 100; x += 2)
            for (int k = 0; k < 4; k++)
                px(1, x + (k & 1), k >> 1) = c.s[k];
        fillSurf(2, c.d);
        SurfRect sclip = {0, 0, 104, 4};
        SurfRect dclip = {0, 0, 60, 4};
        ASSERT_EQ(half(2, {3, 1, 0, 0}, &dclip, 1, {0, 0, 101, 3}, &sclip, c.key), 1);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 60; x++) {
                // 101 / 2 = 50 columns starting at x = 3 end before 53, and 3 / 2 = 1 row leaves
                // only y = 1. The other pixels must keep the fill colour.
                bool inside = y == 1 && x >= 3 && x < 53;
                ASSERT_EQ(px(2, x, y), inside ? c.want : c.d) << "at " << x << "," << y;
            }
    }
}

TEST_F(Half, RandomPicturesMatchTheModel)
{
    std::mt19937 rng(4711);
    ASSERT_EQ(DXGLcreateSurf(1, 83, 41, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(2, 50, 30, 0), 1);
    struct Run {
        SurfRect sr;
        int dx, dy;
        uint32_t key;
    };
    // The second and third runs start on odd source columns, so blocks must be counted from the
    // rectangle's corner and not from even surface columns. All four results fit the 50x30
    // destination: the last is 9 / 2 = 4 by 5 / 2 = 2 pixels at (37, 25). Clipping is left to
    // other tests.
    const Run runs[] = {
        {{0, 0, 83, 41}, 0, 0, NO_KEY},
        {{1, 3, 80, 40}, 5, 2, 0xFF00FF00},
        {{7, 2, 60, 33}, 9, 11, 0xFFFF00FF},
        {{2, 0, 11, 5}, 37, 25, 0xFF00FF00},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(testing::Message() << "source " << r.sr.x1 << "," << r.sr.y1);
        fillRandom(1, rng, r.key, r.key == NO_KEY ? 0 : 3);
        // The destination gets random alpha bytes as well, since keyed samples carry them into the
        // average.
        fillRandom(2, rng, 0, 0);
        Expect e = snapshot(2);
        int w = (r.sr.x2 - r.sr.x1) / 2, h = (r.sr.y2 - r.sr.y1) / 2;
        modelDraw(&e, 1, r.sr.x1, r.sr.y1, w, h, r.dx, r.dy, {0, 0, 50, 30}, r.key);
        SurfRect sclip = {0, 0, 83, 41};
        // The negative right and bottom check that only the corner of the destination rectangle
        // counts.
        ASSERT_EQ(half(2, {r.dx, r.dy, -7, -7}, nullptr, 1, r.sr, &sclip, r.key), 1);
        expectSurface(2, e);
    }
}

TEST_F(Half, PlainAndFastRowsAgree)
{
    std::mt19937 rng(99);
    // In turn: no key, an opaque key, a key without alpha ff that must match nothing, and opaque
    // white, which differs from the first only in its alpha byte.
    for (uint32_t key : {0xFFFFFFu, 0xFF00FF00u, 0x00FF00FFu, 0xFFFFFFFFu}) {
        // Lengths 0 to 37 cover the empty row, rows shorter than a group of four, and whole groups
        // followed by each possible tail of 0 to 3 pixels.
        for (int n = 0; n <= 37; n++) {
            SCOPED_TRACE(testing::Message() << std::hex << "key " << key << std::dec << " n " << n);
            // The spare element stands for an odd last column in t and b, and in d it is a guard
            // behind the row. It also keeps the vectors from being empty when n is 0.
            std::vector<uint32_t> t(2 * n + 1), b(2 * n + 1), d(n + 1);
            for (auto* v : {&t, &b})
                for (uint32_t& x : *v)
                    x = rng() % 3 == 0 ? ((key & 0xFFFFFF) | (rng() & 0xFF000000u)) : rng();
            for (uint32_t& x : d)
                x = rng();
            // Both copies start from the same destination, because keyed samples read it. The
            // comparison below includes the guard element, so checking the guard in plain
            // afterwards covers fast too.
            std::vector<uint32_t> plain = d, fast = d;
            DRAWhalfRow(t.data(), b.data(), plain.data(), n, key, 0);
            DRAWhalfRow(t.data(), b.data(), fast.data(), n, key, 1);
            ASSERT_EQ(plain, fast);
            for (int i = 0; i < n; i++) {
                const uint32_t s[4] = {t[2 * i], t[2 * i + 1], b[2 * i], b[2 * i + 1]};
                ASSERT_EQ(plain[i], model(s, d[i], key)) << "pixel " << i;
            }
            EXPECT_EQ(plain[n], d[n]) << "nothing past the row";
        }
    }
}

TEST_F(Half, ClippedDestinationKeepsEachPixelsOwnBlock)
{
    std::mt19937 rng(5);
    ASSERT_EQ(DXGLcreateSurf(1, 64, 32, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(2, 40, 20, 0), 1);
    fillRandom(1, rng, 0, 0);
    struct Clip {
        SurfRect dr;
        SurfRect clip;
    };
    // The source reduces to 32x16 pixels. In the first case the first visible pixel is (10, 5),
    // which must show block (10 - 4, 5 - 2) = (6, 3), read from source (12, 6). Starting again at
    // block (0, 0) after clipping would shift the picture. In the fifth case the left edge plus 32
    // exceeds the int32_t range.
    const Clip clips[] = {
        {{4, 2, 0, 0}, {10, 5, 25, 12}},  // inside the rectangle on all sides
        {{4, 2, 0, 0}, {-100, -100, 100, 100}},  // wider than the surface
        {{-7, -3, 0, 0}, {0, 0, 40, 20}},  // off the top-left corner
        {{30, 15, 0, 0}, {0, 0, 40, 20}},  // off the bottom-right corner
        {{INT32_MAX - 3, 0, 0, 0}, {0, 0, 40, 20}},  // beyond the surface without wrapping
        {{INT32_MIN, INT32_MIN, 0, 0}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
    };
    for (const Clip& c : clips) {
        SCOPED_TRACE(testing::Message() << "at " << c.dr.x1 << "," << c.dr.y1);
        fillSurf(2, 0x01010101);
        Expect e = snapshot(2);
        // The model takes the 64-bit positions; these fit or lie wholly outside.
        int64_t dx = c.dr.x1, dy = c.dr.y1;
        // modelDraw adds in int and would overflow near INT32_MAX. The skipped positions lie
        // outside the surface, so the untouched snapshot is already the right expectation.
        if (dx > -1000 && dx < 1000)
            modelDraw(&e, 1, 0, 0, 32, 16, int(dx), int(dy), c.clip, NO_KEY);
        SurfRect sclip = {0, 0, 64, 32};
        ASSERT_EQ(half(2, c.dr, &c.clip, 1, {0, 0, 64, 32}, &sclip), 1);
        expectSurface(2, e);
    }
    // A clip that leaves nothing draws nothing and still succeeds.
    fillSurf(2, 0x01010101);
    // Left is greater than right, so the clip is empty. Pixel (15, 10), checked below, would be
    // covered by the 32x16 result without it.
    SurfRect none = {20, 20, 10, 30};
    EXPECT_EQ(half(2, {0, 0, 0, 0}, &none, 1, {0, 0, 64, 32}, nullptr), 1);
    EXPECT_EQ(px(2, 15, 10), 0x01010101u);
}

TEST_F(Half, BlocksLeavingTheSourceAreNotWritten)
{
    std::mt19937 rng(8);
    ASSERT_EQ(DXGLcreateSurf(1, 8, 6, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(2, 12, 12, 0), 1);
    fillRandom(1, rng, 0, 0);
    struct Src {
        SurfRect sr;
        const SurfRect* clip;
    };
    static const SurfRect whole = {0, 0, 8, 6}, part = {2, 1, 7, 6};
    // Dropped blocks must not move the others. In the first case the blocks start at columns -1,
    // 1, 3, 5 and 7; the first and last are dropped, and block 1 still lands at x = 1 + 1 = 2. In
    // the last case the only readable block is number 20 each way, which lands at (21, 21),
    // outside the 12x12 destination, so nothing changes.
    const Src cases[] = {
        {{-1, -1, 9, 7}, &whole},  // blocks straddle every edge
        {{-1, -1, 9, 7}, nullptr},  // the surface bounds the reads without a clip
        {{0, 0, 8, 6}, &part},  // a source clip inside the surface
        {{4, 2, 40, 40}, &whole},  // far past the bottom-right corner
        {{-40, -40, 2, 2}, &whole},
    };
    for (const Src& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.sr.x1 << "," << c.sr.y1 << " clip "
                                        << (c.clip ? c.clip->x1 : -1));
        fillSurf(2, 0x77777777);
        Expect e = snapshot(2);
        int w = (c.sr.x2 - c.sr.x1) / 2, h = (c.sr.y2 - c.sr.y1) / 2;
        // modelDraw knows no source clip, only the surface bounds, so this case is worked out
        // here. The block at column 6 is left out because it needs column 7, where the clip ends,
        // and the row of blocks at 0 because the clip starts at row 1.
        if (c.clip == &part) {
            // Only blocks wholly inside the clip: columns 2..5 and rows 2..5.
            for (int j = 1; j < 3; j++)
                for (int i = 1; i < 3; i++) {
                    const uint32_t b[4] = {px(1, 2 * i, 2 * j), px(1, 2 * i + 1, 2 * j),
                        px(1, 2 * i, 2 * j + 1), px(1, 2 * i + 1, 2 * j + 1)};
                    e.pix[size_t(1 + j) * 12 + 1 + i] = model(b, 0x77777777, NO_KEY);
                }
        } else {
            modelDraw(&e, 1, c.sr.x1, c.sr.y1, w, h, 1, 1, {0, 0, 12, 12}, NO_KEY);
        }
        ASSERT_EQ(half(2, {1, 1, 0, 0}, nullptr, 1, c.sr, c.clip), 1);
        expectSurface(2, e);
    }
    // Source rectangles at the ends of the number range read nothing.
    fillSurf(2, 0x77777777);
    // The first width, INT32_MAX - INT32_MIN, does not fit in int32_t. The second rectangle is one
    // column wide and has no whole block, and the third has blocks that all lie far left of the
    // surface.
    const SurfRect absurd[] = {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
        {INT32_MAX - 1, 0, INT32_MAX, 4}, {INT32_MIN, 0, INT32_MIN + 6, 4}};
    for (const SurfRect& sr : absurd)
        EXPECT_EQ(half(2, {0, 0, 0, 0}, nullptr, 1, sr, &whole), 1);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++)
            ASSERT_EQ(px(2, x, y), 0x77777777u);
}

TEST_F(Half, EmptyAndInvertedSourcesDrawNothing)
{
    ASSERT_EQ(DXGLcreateSurf(1, 16, 16, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(2, 16, 16, 0), 1);
    fillPattern(1);
    // A side of 1 gives 1 / 2 = 0 blocks. With both sides inverted the product of width and height
    // is positive, so each side has to be tested by itself. All of these still report success.
    const SurfRect rects[] = {{4, 4, 4, 10}, {4, 4, 5, 10}, {4, 4, 10, 5}, {10, 0, 0, 10},
        {0, 10, 10, 0}, {10, 10, 0, 0}, {10, 10, 9, 9}};
    for (const SurfRect& sr : rects) {
        fillSurf(2, 0x33333333);
        SurfRect sclip = {0, 0, 16, 16};
        EXPECT_EQ(half(2, {0, 0, 16, 16}, nullptr, 1, sr, &sclip), 1);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                ASSERT_EQ(px(2, x, y), 0x33333333u) << sr.x1 << "," << sr.y1 << "," << sr.x2 << "," << sr.y2;
    }
}

TEST_F(Half, SurfacesThatDoNotExistFail)
{
    ASSERT_EQ(DXGLcreateSurf(1, 16, 16, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(2, 16, 16, 0), 1);
    fillPattern(1);
    fillSurf(2, 0x33333333);
    // Surface 3 is not created in this test, and the other values include a negative id and both
    // ends of the int range. Each is tried as the source and then as the destination.
    for (int missing : {3, -1, int(SURF_COUNT), INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(half(2, {0, 0, 0, 0}, nullptr, missing, {0, 0, 16, 16}, nullptr), 0);
        EXPECT_EQ(half(missing, {0, 0, 0, 0}, nullptr, 1, {0, 0, 16, 16}, nullptr), 0);
    }
    EXPECT_EQ(px(2, 3, 3), 0x33333333u);
}

TEST_F(Half, OneSurfaceOntoItselfSeesItsOwnWrites)
{
    std::mt19937 rng(3);
    ASSERT_EQ(DXGLcreateSurf(1, 24, 12, 0), 1);
    fillRandom(1, rng, 0, 0);
    // Pixel by pixel in order, reading each block just before its write: the
    // pixel written at (2, 0) is read again by the block next to it.
    Expect e = snapshot(1);
    // modelDraw cannot serve here: it reads samples from the live surface, which stays unchanged
    // while the model runs. Samples are taken from e instead, so block (1, 0) sees the new value
    // at (2, 0). An implementation that loads several blocks before storing would differ at pixel
    // (3, 0).
    for (int j = 0; j < 6; j++)
        for (int i = 0; i < 12; i++) {
            int x = 2 + i;
            if (x >= 24)
                continue;
            const uint32_t b[4] = {e.at(2 * i, 2 * j), e.at(2 * i + 1, 2 * j), e.at(2 * i, 2 * j + 1),
                e.at(2 * i + 1, 2 * j + 1)};
            uint32_t& d = e.pix[size_t(j) * 24 + x];
            d = model(b, d, NO_KEY);
        }
    ASSERT_EQ(half(1, {2, 0, 0, 0}, nullptr, 1, {0, 0, 24, 12}, nullptr), 1);
    expectSurface(1, e);
}

struct HalfCell : Half {
    void SetUp() override
    {
        Half::SetUp();
        ASSERT_EQ(DXGLcreateSurf(1001, 800, 600, 0), 1);
        ASSERT_EQ(DXGLcreateSurf(5, 400, 200, 0), 1);
    }
    // Sets up cell 3 to show the whole of surface 5 at (100, 50), opaque and without a key. The
    // tests change it through the returned pointer and then draw it by its number.
    CellRec* canvasCell()
    {
        CellRec* c = CELLalloc(3);
        c->srcSurf = 5;
        c->shown = 1;
        c->srcW = 400;
        c->srcH = 200;
        c->x = 100;
        c->y = 50;
        c->alpha = 255;
        c->tone = 255;
        c->drawMode = 0x10001;
        c->colourKey = 0xFFFFFF;
        // The field holds the effect number plus one; 0 is what the smoothing test uses for a
        // plain draw.
        c->effect = 18;  // effect 17
        return c;
    }
};

TEST(DrawOpTableLayout, EffectSeventeenIsTheReduction)
{
    EXPECT_EQ(DrawOpTable[DRAWOP_EFFECT_BASE + 17], &DRAWhalf);
    EXPECT_EQ(DrawOpTable[DRAWOP_EFFECT_BASE + 16], &DRAWblit);
    // Its neighbour above is the lookup map, not a second reduction.
    EXPECT_EQ(DrawOpTable[DRAWOP_EFFECT_BASE + 18], &DRAWlookupMap);
}

TEST_F(HalfCell, TheCellsDrawStateDoesNotApply)
{
    std::mt19937 rng(17);
    fillRandom(5, rng, 0xFF00FF00, 4);
    fillSurf(1001, 0xFF102030);
    CellRec* c = canvasCell();
    // These alpha and tone settings are not passed to the model, so the expected picture is the
    // bare reduction: 200x100 pixels at (100, 50), with only the colour key taken from the cell.
    c->alphaMode = 1;
    c->alpha = 100;
    c->tone = 40;
    c->toneColour = 0xFFFFFF;
    c->colourKey = 0xFF00FF00;
    Expect e = snapshot(1001);
    modelDraw(&e, 5, 0, 0, 200, 100, 100, 50, {0, 0, 800, 600}, 0xFF00FF00);
    DRAWcell(1001, 3, nullptr);
    expectSurface(1001, e);
    EXPECT_EQ(lastDrawRect.x1, 100);
    EXPECT_EQ(lastDrawRect.x2, 500) << "the cell drawer records the source size";
}

TEST_F(HalfCell, SmoothingOffShowsTheTopLeftQuarterAsAPlainDraw)
{
    std::mt19937 rng(21);
    fillRandom(5, rng, 0xFF00FF00, 4);
    CellRec* c = canvasCell();
    c->alphaMode = 1;
    c->alpha = 128;
    c->colourKey = 0xFF00FF00;
    // The reference: the quarter by the plain keyed blend, at the same place.
    ASSERT_EQ(DXGLcreateSurf(6, 800, 600, 0), 1);
    fillSurf(6, 0xFF405060);
    // The same cell draws the reference first, with no effect and half the width and height, so
    // both draws share position, alpha and key. The full size must be restored afterwards, because
    // the reduction halves it itself.
    c->effect = 0;
    c->srcW = 200;
    c->srcH = 100;
    DRAWcell(6, 3, nullptr);
    Expect e = snapshot(6);
    c->effect = 18;
    c->srcW = 400;
    c->srcH = 200;

    smoothOffFlag = 1;
    fillSurf(1001, 0xFF405060);
    DRAWcell(1001, 3, nullptr);
    expectSurface(1001, e);
    // Two draws that both did nothing would also match each other, so one pixel inside the
    // quarter, which spans x 100 to 299 and y 50 to 149, must have changed. (300, 150) is the
    // first pixel diagonally past its corner.
    EXPECT_NE(px(1001, 150, 80), 0xFF405060u) << "the quarter was drawn";
    EXPECT_EQ(px(1001, 300, 150), 0xFF405060u) << "nothing past the quarter";
}

}  // namespace
