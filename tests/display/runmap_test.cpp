// The plain draw through a source's alpha run map (clear runs skipped, opaque
// runs copied) against the same draw without one, and the map following
// every write of its surface.
#include <cstring>
#include <random>
#include <vector>
#include "dtest.h"
#include "draw/cpu.h"
#include "draw/runmap.h"
#include "draw/runrows.h"

namespace {

enum { SRC = 1, DST = 2, OTHER = 3 };

// Runs of clear, opaque, mixed and key-coloured pixels of random lengths,
// so that blocks of every kind and their edges fall anywhere.
void runsPicture(int id, int w, int h, std::mt19937& rng, uint32_t key)
{
    DXGLcreateSurf(id, w, h, 0);
    for (int y = 0; y < h; y++) {
        int kind = 0, left = 0;
        for (int x = 0; x < w; x++) {
            if (left-- <= 0) {
                kind = int(rng() % 4);
                left = rng() % 3 == 0 ? int(rng() % 6) : int(rng() % 140);
            }
            uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : (rng() & 0xFF);
            uint32_t v = a << 24 | (rng() & 0xFFFFFF);
            // The key is opaque: it also sits inside opaque runs.
            const bool keyed = (kind == 3 && rng() % 4 == 0) || (kind == 1 && rng() % 24 == 0);
            px(id, x, y) = keyed ? key : v;
        }
    }
}

// Rows of 64-column clear, opaque and mixed runs, shifted row by row: every
// row has runs a map keeps.
void bandsPicture(int id, int w, int h, std::mt19937& rng)
{
    DXGLcreateSurf(id, w, h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int band = (x / 64 + y) % 3;
            const uint32_t a = band == 0 ? 0 : band == 1 ? 255 : (rng() & 0xFF);
            px(id, x, y) = a << 24 | (rng() & 0xFFFFFF);
        }
}

void randomArgs(DrawArgs* a, std::mt19937& rng, uint32_t key)
{
    *a = DrawArgs{};
    switch (rng() % 5) {
    case 0: break;  // by the source's alpha
    case 1: a->srcWeights[3] = int32_t(rng() % 256); a->dstWeights[3] = int32_t(rng() % 255); break;
    case 2: a->srcWeights[3] = 1 + int32_t(rng() % 300); a->dstWeights[3] = 255; break;
    case 3: a->srcWeights[3] = -1 - int32_t(rng() % 300); a->dstWeights[3] = 255; break;
    default: a->srcWeights[3] = 255; break;
    }
    if (rng() % 2 == 0) {
        a->tone = rng() % 2 ? 128 : int32_t(rng() % 255);
        for (int L = 0; L < 4; L++)
            a->toneAdd[L] = rng() % 3 == 0 ? 0 : int32_t(rng() % 601) - 300;
    } else {
        a->tone = 255;
    }
    if (rng() % 6 == 0)
        a->drawMode = CELL_DRAW_IGNORE_ALPHA;
    a->keyColour = rng() % 4 == 0 ? key : 0xFFFFFFu;
}

std::vector<uint32_t> pixelsOf(int id)
{
    SurfRec* r = SurfTable[id];
    std::vector<uint32_t> v(size_t(r->width) * r->height);
    for (int y = 0; y < r->height; y++)
        std::memcpy(&v[size_t(y) * r->width], r->pixels + int64_t(y) * r->pitch, size_t(r->width) * 4);
    return v;
}

void putPixels(int id, const std::vector<uint32_t>& v)
{
    SurfRec* r = SurfTable[id];
    uint8_t* p = DXGLlockSurf(id, 1);
    for (int y = 0; y < r->height; y++)
        std::memcpy(p + int64_t(y) * r->pitch, &v[size_t(y) * r->width], size_t(r->width) * 4);
}

// The draw onto a fresh copy of start, with run maps on or off.
std::vector<uint32_t> drawOnto(const std::vector<uint32_t>& start, DrawArgs a, int maps)
{
    putPixels(DST, start);
    drawRunMaps = maps;
    EXPECT_EQ(DRAWblit(&a), 1);
    drawRunMaps = 1;
    return pixelsOf(DST);
}

// Every pixel partly clear but for scattered clear, opaque and key-coloured
// pixels and clear or opaque stretches (one in oneIn, shorter than stretch,
// between mixed ones shorter than mixedStretch): seldom a run worth a map.
void mixedPicture(int id, int w, int h, std::mt19937& rng, uint32_t key, int stretch = 9, int oneIn = 6,
    int mixedStretch = 60)
{
    DXGLcreateSurf(id, w, h, 0);
    for (int y = 0; y < h; y++) {
        int kind = 0, left = 0;
        for (int x = 0; x < w; x++) {
            if (left-- <= 0) {
                kind = rng() % uint32_t(oneIn) == 0 ? 1 + int(rng() % 2) : 0;
                left = int(rng() % uint32_t(kind ? stretch : mixedStretch));
            }
            uint32_t a = kind == 1 ? 0 : kind == 2 ? 255 : 1 + (rng() % 254);
            if (rng() % 16 == 0)
                a = rng() % 2 ? 0 : 255;
            px(id, x, y) = rng() % 64 == 0 ? key : (a << 24 | (rng() & 0xFFFFFF));
        }
    }
}

bool weighedMade(int id)
{
    const auto* w = static_cast<const WeighedHead*>(SurfTable[id]->weighed);
    return w && w->made;
}

// A mixed picture of w x h pixels in SRC, from seed, and a destination of
// its size: the plain draw of the whole picture onto it.
DrawArgs wholeDraw(uint32_t seed, int w, int h)
{
    std::mt19937 rng(seed);
    mixedPicture(SRC, w, h, rng, 0);
    DXGLcreateSurf(DST, w, h, 0);
    DrawArgs a{};
    a.tone = 255;
    setDrawRects(&a, DST, {0, 0, w, h}, nullptr, SRC, {0, 0, w, h}, nullptr);
    return a;
}

struct RunMaps : ::testing::Test {
    void SetUp() override { resetWorld(); }
    void TearDown() override
    {
        drawRunMaps = 1;
        drawWeighed = 1;
        resetWorld();
    }
};

TEST_F(RunMaps, DrawLikeThePlainPathInEveryVariant)
{
    std::mt19937 rng(2512);
    for (int trial = 0; trial < 1500; trial++) {
        SCOPED_TRACE(trial);
        const uint32_t key = 0xFF00FF00u | (rng() & 0xFF);
        const int sw = 1 + int(rng() % 300), sh = 1 + int(rng() % 12);
        runsPicture(SRC, sw, sh, rng, key);
        const int dw = sw / 2 + 1 + int(rng() % 320), dh = 1 + int(rng() % 14);
        runsPicture(DST, dw, dh, rng, key);
        const std::vector<uint32_t> start = pixelsOf(DST);
        DrawArgs a;
        randomArgs(&a, rng, key);
        // Windows anywhere, partly outside either surface, clipped or not.
        const int sx = int(rng() % 40) - 10, sy = int(rng() % uint32_t(sh + 4)) - 2;
        const int w = rng() % 4 == 0 ? 1 + int(rng() % 40) : sw / 2 + int(rng() % uint32_t(sw + 20));
        const int h = 1 + int(rng() % uint32_t(sh + 4));
        const int dx = int(rng() % 40) - 10, dy = int(rng() % uint32_t(dh + 4)) - 2;
        SurfRect sclip = {int(rng() % 8), 0, sw - int(rng() % 8), sh};
        SurfRect dclip = {int(rng() % 8), int(rng() % 2), dw - int(rng() % 8), dh};
        setDrawRects(&a, DST, {dx, dy, dx + w, dy + h}, rng() % 2 ? &dclip : nullptr, SRC,
            {sx, sy, sx + w, sy + h}, rng() % 2 ? &sclip : nullptr);
        const std::vector<uint32_t> want = drawOnto(start, a, 0);
        // The first draw only notes the pixels, the second makes the map,
        // the third draws through the map it made.
        for (int pass = 0; pass < 3; pass++)
            ASSERT_EQ(drawOnto(start, a, 1), want) << "pass " << pass;
    }
}

TEST_F(RunMaps, AreMadeOnlyForPixelsDrawnFromInFullUnchanged)
{
    std::mt19937 rng(7);
    bandsPicture(SRC, 200, 4, rng);
    DXGLcreateSurf(DST, 200, 4, 0);
    DrawArgs a{};
    a.tone = 255;
    setDrawRects(&a, DST, {0, 0, 200, 4}, nullptr, SRC, {0, 0, 200, 4}, nullptr);
    SurfRec* s = SurfTable[SRC];
    const int64_t whole = 200 * 4;
    EXPECT_EQ(DRAWrunMapOf(s, whole), nullptr);
    EXPECT_NE(DRAWrunMapOf(s, whole), nullptr);
    // Drawn a row at a time (as a pass in bands draws), the map waits until
    // as many pixels as the picture has were drawn.
    DXGLlockSurf(SRC, 1);
    for (int row = 0; row < 4; row++)
        EXPECT_EQ(DRAWrunMapOf(s, 200), nullptr) << row;
    EXPECT_NE(DRAWrunMapOf(s, 200), nullptr);
    // Any write of the source drops the rows.
    DXGLlockSurf(SRC, 1);
    EXPECT_EQ(DRAWrunMapOf(s, whole), nullptr);
    RunMapHead* m = DRAWrunMapOf(s, whole);
    ASSERT_NE(m, nullptr);
    // The runs cover the row and join blocks of one kind.
    int count = 0;
    const uint32_t* runs = DRAWrunRow(m, 0, &count);
    // 64 clear, 64 opaque, then mixed: the last 8 clear columns are too few
    // to skip on their own.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(runs[0], 64u | RUN_CLEAR << 24);
    EXPECT_EQ(runs[1], 128u | RUN_OPAQUE << 24);
    EXPECT_EQ(runs[2], 200u | RUN_MIXED << 24);
    for (int i = 1; i < count; i++) {
        EXPECT_NE(runKind(runs[i]), runKind(runs[i - 1]));
        EXPECT_GT(runEnd(runs[i]), runEnd(runs[i - 1]));
    }
    // Reading the source, or drawing from it, writes nothing.
    DXGLlockSurfRead(SRC);
    EXPECT_EQ(DRAWblit(&a), 1);
    EXPECT_EQ(DRAWrunMapOf(s, whole), m);
    // A picture without a run long enough to skip or copy is drawn plainly.
    DXGLfillRect(SRC, nullptr, 0x80FFFFFFu);
    const SurfRect dots = {0, 0, 1, 4};
    DXGLfillRect(SRC, &dots, 0);
    for (int pass = 0; pass < 3; pass++)
        EXPECT_EQ(DRAWrunMapOf(s, whole), nullptr) << pass;
    const SurfRect wide = {50, 0, 150, 4};
    DXGLfillRect(SRC, &wide, 0);
    EXPECT_EQ(DRAWrunMapOf(s, whole), nullptr);
    EXPECT_NE(DRAWrunMapOf(s, whole), nullptr);
}

// Each way the engine writes a surface's pixels, after the source's map is
// made: the next draw shows the new pixels.
TEST_F(RunMaps, FollowEveryWriteOfTheirSurface)
{
    // Run maps are made only for the rows that walk them.
    if (!drawpipe::runRowOf(0))
        GTEST_SKIP() << "no run walks at this pixel-path level";
    std::mt19937 rng(99);
    const int W = 200, H = 6;
    bandsPicture(SRC, W, H, rng);
    runsPicture(OTHER, W, H, rng, 0);
    DXGLcreateSurf(DST, W, H, 0);
    DrawArgs a{};
    a.tone = 255;
    setDrawRects(&a, DST, {0, 0, W, H}, nullptr, SRC, {0, 0, W, H}, nullptr);
    const std::vector<uint32_t> start(size_t(W) * H, 0xFF204060u);
    struct Writer {
        const char* name;
        void (*write)();
    };
    const Writer writers[] = {
        {"fill", [] { DXGLfillRect(SRC, nullptr, 0x00000000u); }},
        {"fill opaque", [] {
             const SurfRect r = {0, 0, 40, 3};
             DXGLfillRect(SRC, &r, 0xFF112233u);
         }},
        {"a draw onto it", [] {
             DrawArgs b{};
             b.tone = 255;
             b.drawMode = CELL_DRAW_IGNORE_ALPHA;
             setDrawRects(&b, SRC, {10, 0, 70, 6}, nullptr, OTHER, {0, 0, 60, 6}, nullptr);
             DRAWblit(&b);
         }},
        {"a lock", [] {
             uint32_t* p = reinterpret_cast<uint32_t*>(DXGLlockSurf(SRC, 1));
             for (int i = 0; i < 200 * 6; i += 3)
                 p[i] = 0x80FFFFFFu;
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        // Each round starts from pictures whose rows have runs to keep.
        bandsPicture(SRC, W, H, rng);
        for (int pass = 0; pass < 3; pass++)
            drawOnto(start, a, 1);
        ASSERT_NE(DRAWrunMapOf(SurfTable[SRC], W * H), nullptr);
        w.write();
        const std::vector<uint32_t> want = drawOnto(start, a, 0);
        for (int pass = 0; pass < 3; pass++)
            EXPECT_EQ(drawOnto(start, a, 1), want) << "pass " << pass;
    }
}

// The blend from a weighed copy against the plain path: mostly mixed
// pictures at every edge width, by the source's alpha and at a cell alpha,
// with the other variants (which must not take the copy) among them.
TEST_F(RunMaps, WeighedCopiesBlendLikeThePlainPath)
{
    std::mt19937 rng(4071);
    const int edges[] = {32, 33, 39, 40, 47, 63, 64, 65, 95, 97};
    int weighedDraws = 0, tested = 0, narrowDraws = 0;
    for (int trial = 0; trial < 600; trial++) {
        SCOPED_TRACE(trial);
        const uint32_t key = 0xFF00FF00u | (rng() & 0xFF);
        const int sw = trial < 40 ? edges[trial % 10] : 32 + int(rng() % 300);
        const int sh = 1 + int(rng() % 10);
        // Now and then clear and opaque stretches are as common as mixed ones.
        const bool often = rng() % 3 == 0;
        mixedPicture(SRC, sw, sh, rng, key, often ? 20 : 9, often ? 2 : 6, often ? 20 : 60);
        const int dw = sw + int(rng() % 40), dh = sh + int(rng() % 4);
        runsPicture(DST, dw, dh, rng, key);
        const std::vector<uint32_t> start = pixelsOf(DST);
        DrawArgs a;
        randomArgs(&a, rng, key);
        if (rng() % 3 != 0) {
            // Mostly the variants the copy serves: modes 0 and 1, no key or tone.
            a.tone = 255;
            a.keyColour = 0xFFFFFFu;
            a.drawMode = 0;
            for (int L = 0; L < 4; L++)
                a.srcWeights[L] = a.dstWeights[L] = 0;
            if (rng() % 2)
                a.srcWeights[3] = int32_t(rng() % 256), a.dstWeights[3] = int32_t(rng() % 255);
        }
        // The whole picture, then windows of it anywhere.
        const int sx = trial % 2 ? 0 : int(rng() % 40) - 10, sy = trial % 2 ? 0 : int(rng() % 3) - 1;
        const int w = trial % 2 ? sw : 1 + int(rng() % uint32_t(sw + 10));
        const int h = trial % 2 ? sh : 1 + int(rng() % uint32_t(sh + 2));
        const int dx = int(rng() % 12) - 4, dy = int(rng() % 3) - 1;
        setDrawRects(&a, DST, {dx, dy, dx + w, dy + h}, nullptr, SRC, {sx, sy, sx + w, sy + h}, nullptr);
        const std::vector<uint32_t> want = drawOnto(start, a, 0);
        for (int pass = 0; pass < 4; pass++) {
            ASSERT_EQ(drawOnto(start, a, 1), want) << "pass " << pass;
            weighedDraws += weighedMade(SRC);
            tested += weighedMade(SRC) && !static_cast<const WeighedHead*>(SurfTable[SRC]->weighed)->mixed;
        }
        // Draws too narrow to walk runs take a copy that is already made,
        // and only at its own alpha (numbers of their own, so that the
        // trials above stay as they were).
        std::mt19937 nrng{uint32_t(trial)};
        for (int k = 0; k < 3; k++) {
            SCOPED_TRACE(k);
            DrawArgs b = a;
            const int nw = trial < 40 && k == 0 ? 8 + trial % 25 : 1 + int(nrng() % 31);
            const int nh = 1 + int(nrng() % uint32_t(sh + 1));
            const int nx = int(nrng() % uint32_t(sw + 8)) - 4, ny = int(nrng() % uint32_t(sh + 2)) - 1;
            if (k == 2)
                b.srcWeights[3] = (b.srcWeights[3] + 1 + int32_t(nrng() % 60)) % 256;
            setDrawRects(&b, DST, {dx, dy, dx + nw, dy + nh}, nullptr, SRC, {nx, ny, nx + nw, ny + nh}, nullptr);
            narrowDraws += weighedMade(SRC) && nw >= 8 && k < 2;
            ASSERT_EQ(drawOnto(start, b, 1), drawOnto(start, b, 0));
        }
    }
    // Not a test of nothing: from the AVX2 level up, many draws took copies.
    if (DRAWcpuLevel() >= DRAW_CPU_AVX2) {
        EXPECT_GT(weighedDraws, 300);
        EXPECT_GT(tested, 30);
        EXPECT_GT(narrowDraws, 200);
    }
}

// The copy follows writes of its picture and the cell alpha it was made at,
// and draws pictures of whole clear and opaque groups with tests for them.
TEST_F(RunMaps, WeighedCopiesFollowTheirPictureAndAlpha)
{
    // Every level from AVX2 up draws blends from copies, the widest too,
    // whose own rows are slower at it.
    if (DRAWcpuLevel() < DRAW_CPU_AVX2)
        GTEST_SKIP() << "these rows draw no copies";
    const int W = 120, H = 5;
    DrawArgs a = wholeDraw(12, W, H);
    const std::vector<uint32_t> start(size_t(W) * H, 0xC0406080u);
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        const std::vector<uint32_t> want = drawOnto(start, a, 0);
        for (int pass = 0; pass < 3; pass++)
            EXPECT_EQ(drawOnto(start, a, 1), want) << "pass " << pass;
        EXPECT_TRUE(weighedMade(SRC));
    };
    check("by the source's alpha");
    a.srcWeights[3] = 100;
    a.dstWeights[3] = 155;
    check("at alpha 100");
    a.srcWeights[3] = 150;
    check("at alpha 150");
    uint32_t* p = reinterpret_cast<uint32_t*>(DXGLlockSurf(SRC, 1));
    for (int i = 0; i < W * H; i += 7)
        p[i] = 0x40FFFFFFu;
    // Nor does a draw too narrow to make a copy take the one made before.
    DrawArgs narrow = a;
    setDrawRects(&narrow, DST, {3, 0, 23, H}, nullptr, SRC, {0, 0, 20, H}, nullptr);
    EXPECT_EQ(drawOnto(start, narrow, 1), drawOnto(start, narrow, 0));
    check("after a write");
    // Half the groups clear or opaque: the rows from the copy pass over clear
    // groups and copy opaque ones, by the source's alpha and at a cell alpha.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if ((x / 8) % 2)
                px(SRC, x, y) = (x / 16) % 2 ? 0 : 0xFF000000u | uint32_t(x);
    DXGLlockSurf(SRC, 1);
    check("in groups, at alpha 150");
    EXPECT_EQ(static_cast<const WeighedHead*>(SurfTable[SRC]->weighed)->mixed, 1);
    a.srcWeights[3] = a.dstWeights[3] = 0;
    check("in groups");
    EXPECT_EQ(static_cast<const WeighedHead*>(SurfTable[SRC]->weighed)->mixed, 0);
}

// A plan drawn after another plan of the same picture at another alpha has
// dropped the copy it was made with draws as the plain path does (through
// no copy at all, or a freed one).
TEST_F(RunMaps, APlanDrawsRightAfterItsCopyIsDropped)
{
    const int W = 120, H = 5;
    DrawArgs a = wholeDraw(31, W, H);
    const std::vector<uint32_t> start(size_t(W) * H, 0xC0406080u);
    a.srcWeights[3] = 100;
    a.dstWeights[3] = 155;
    const std::vector<uint32_t> want = drawOnto(start, a, 0);
    for (int pass = 0; pass < 3; pass++)
        drawOnto(start, a, 1);
    EXPECT_EQ(weighedMade(SRC), drawpipe::weighedRows());
    DrawArgs b = a;
    b.srcWeights[3] = 150;
    putPixels(DST, start);
    BlitPlan first, second;
    ASSERT_EQ(DRAWblitPlan(&a, &first), 1);
    ASSERT_EQ(DRAWblitPlan(&b, &second), 1);
    DRAWblitRows(first, 0, H);
    EXPECT_EQ(pixelsOf(DST), want);
}

}  // namespace
