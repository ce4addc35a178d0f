// Panels built from tiles, waiting for a drawn frame, screen thumbnails and
// the colour filter, driven by compiled scripts and checked on the surfaces.
#include <climits>
#include <random>
#include <cstring>
#include <string>
#include <vector>
#include "base/picture.h"
#include "base/surface.h"
#include "engine/frame.h"
#include "lang/langtest.h"
#include "scene/reset.h"
#include "scene/snap.h"
#include "script/pagemode.h"

namespace {

uint32_t pixelAt(int id, int x, int y)
{
    SurfRec* r = DXGLgetSurf(id);
    uint32_t v;
    std::memcpy(&v, r->pixels + int64_t(y) * r->pitch + int64_t(x) * 4, 4);
    return v;
}

void putPixel(int id, int x, int y, uint32_t v)
{
    SurfRec* r = DXGLgetSurf(id);
    std::memcpy(r->pixels + int64_t(y) * r->pitch + int64_t(x) * 4, &v, 4);
}

int lane(uint32_t v, int b) { return int(v >> (8 * b) & 0xFF); }

class Redraw : public LangTest {
protected:
    int scripts = 0;
    void SetUp() override
    {
        LangTest::SetUp();
        SCENEreset();
        std::memset(&SurfSaveList, 0, sizeof SurfSaveList);
        surfSaveSuppress = 0;
        drawAll = drawSuspend = overlaysOff = 0;
    }
    void TearDown() override
    {
        for (int s = 0; s < SURF_COUNT; s++)
            DXGLfreeSurf(s);
        std::memset(&SurfSaveList, 0, sizeof SurfSaveList);
        SCENEreset();
        LangTest::TearDown();
    }
    // Runs one statement list as the main script, then ends it.
    void script(const std::string& body)
    {
        // A name of its own each time: the cache keeps scripts by name.
        const std::string name = "s" + std::to_string(++scripts) + ".gks";
        start(":Start\n" + body + "\n", name.c_str());
        runFrames(2);
    }
};

// ---- PartsBuilt ----

constexpr int kTw = 4, kTh = 3;
constexpr uint32_t kBlank = 0xFF5A5A5A;
uint32_t tileColour(int t) { return 0xFF000000u | uint32_t(t + 1) << 16 | 0x0077u; }

// The strip on surface 1: the present tiles one after the other, each filled
// with its own tile number's colour.
void makeStrip(uint32_t parts)
{
    ASSERT_EQ(DXGLcreateSurf(1, 16 * kTw, kTh, 0), 1);
    DXGLfillRect(1, nullptr, 0xFF000000);
    int k = 0;
    for (int t = 0; t < 16; t++)
        if (parts & (0x8000u >> t)) {
            SurfRect r = {k * kTw, 0, k * kTw + kTw, kTh};
            DXGLfillRect(1, &r, tileColour(t));
            k++;
        }
}

// The tile numbers found on surface 2 from (dx, dy), one row of the grid a
// string, read tile by tile until a blank cell.
std::vector<std::string> readGrid(int dx, int dy)
{
    std::vector<std::string> rows;
    SurfRec* d = DXGLgetSurf(2);
    for (int y = dy; y < d->height; y += kTh) {
        std::string row;
        for (int x = dx; x < d->width; x += kTw) {
            uint32_t v = pixelAt(2, x, y);
            if (v == kBlank)
                break;
            // Every pixel of a tile is the tile's colour.
            EXPECT_EQ(pixelAt(2, x + kTw - 1, y + kTh - 1), v) << x << "," << y;
            row += (row.empty() ? "" : " ") + std::to_string(int(v >> 16 & 0xFF) - 1);
        }
        if (row.empty())
            break;
        rows.push_back(row);
    }
    return rows;
}

struct PartsCase {
    const char* what;
    uint32_t parts;
    int cols, rows;
    std::vector<std::string> grid;
};

TEST_F(Redraw, PartsBuiltLaysTheTileGrid)
{
    const PartsCase cases[] = {
        {"all tiles, 2 middle columns, 1 middle row", 0xFFFF, 2, 1,
            {"0 1 2 2 3", "4 5 6 6 7", "8 9 10 10 11", "12 13 14 14 15"}},
        {"no second or middle row: the bottom right under the top", 0xF00F, 2, 1,
            {"0 1 2 2 3", "12 13 14 14 15"}},
        {"no middles", 0xFFFF, 0, 0, {"0 1 3", "4 5 7", "12 13 15"}},
        {"a missing tile takes no width and no place in the strip", 0xBFFF, 1, 0,
            {"0 2 3", "4 5 6 7", "12 13 14 15"}},
        {"one position: the right corner stands in for a missing left", 0x7FFF, -2, -2, {"3"}},
        {"nothing on the last row: no row", 0xFFF0, 1, 1, {"0 1 2 3", "4 5 6 7", "8 9 10 11"}},
        {"no columns at all", 0xFFFF, -3, 0, {}},
    };
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.what);
        makeStrip(c.parts);
        ASSERT_EQ(DXGLcreateSurf(2, 200, 100, 0), 1);
        DXGLfillRect(2, nullptr, kBlank);
        script("PartsBuilt 2, 8, 5, 1, 0, 0, " + std::to_string(kTw) + ", " + std::to_string(kTh) + ", " +
               std::to_string(c.parts) + ", " + std::to_string(c.cols) + ", " + std::to_string(c.rows));
        EXPECT_EQ(readGrid(8, 5), c.grid);
        // Nothing left of or above the panel.
        for (int y = 0; y < 100; y++)
            ASSERT_EQ(pixelAt(2, 7, y), kBlank) << y;
        for (int x = 0; x < 200; x++)
            ASSERT_EQ(pixelAt(2, x, 4), kBlank) << x;
    }
}

TEST_F(Redraw, PartsBuiltWithHugeCountsStopsAtTheEdges)
{
    makeStrip(0xFFFF);
    ASSERT_EQ(DXGLcreateSurf(2, 800, 600, 0), 1);
    DXGLfillRect(2, nullptr, kBlank);
    // 10^9 columns and rows: the edges end the work, the corners past them never come.
    script("PartsBuilt 2, 0, 0, 1, 0, 0, 4, 3, 0xFFFF, 1000000000, 1000000000");
    EXPECT_EQ(pixelAt(2, 0, 0), tileColour(0));
    EXPECT_EQ(pixelAt(2, 799, 0), tileColour(2));
    EXPECT_EQ(pixelAt(2, 0, 599), tileColour(8));
    EXPECT_EQ(pixelAt(2, 799, 599), tileColour(10));

    // Far left and far above: the tiles before the edge are stepped over,
    // the middle run still lands on its grid.
    DXGLfillRect(2, nullptr, kBlank);
    script("PartsBuilt 2, -2000000001, -2000000000, 1, 0, 0, 4, 3, 0xFFFF, 1000000000, 1000000000");
    // x: the corner and the second column take 8 pixels, then a middle every
    // 4, so the tile over x = 0 starts at x = -1. y: the top two rows take 6,
    // then a middle every 3, the one over y = 0 starting at -2.
    EXPECT_EQ(pixelAt(2, 0, 0), tileColour(10));
    EXPECT_EQ(pixelAt(2, 2, 2), tileColour(10));

    // Zero-sized tiles, or a missing source, draw nothing.
    DXGLfillRect(2, nullptr, kBlank);
    script("PartsBuilt 2, 0, 0, 1, 0, 0, 0, 3, 0xFFFF, 2, 1\nPartsBuilt 2, 0, 0, 1, 0, 0, 4, -1, 0xFFFF, 2, 1\n"
           "PartsBuilt 2, 0, 0, 5, 0, 0, 4, 3, 0xFFFF, 2, 1");
    EXPECT_EQ(pixelAt(2, 0, 0), kBlank);
}

// ---- RedrawWait ----

TEST_F(Redraw, RedrawWaitHoldsLaterLogicFramesOfAStep)
{
    start(":Start\n"
          "@100 = @100 + 1\n"
          "RedrawWait\n"
          "@101 = @101 + 1\n"
          "Wait 1\n"
          "Jump \"Start\"\n");
    RegisterFile[100] = RegisterFile[101] = 0;
    frameDrawn = 1;
    // First logic frame after a drawn one: through at once. The two after it
    // in the same step wait for the next drawn frame.
    ASSERT_EQ(SYSstepFrames(3), 0);
    EXPECT_EQ(RegisterFile[100], 2);
    EXPECT_EQ(RegisterFile[101], 1);
    EXPECT_EQ(frameDrawn, 1);
    ASSERT_EQ(SYSstepFrames(3), 0);
    EXPECT_EQ(RegisterFile[100], 3);
    EXPECT_EQ(RegisterFile[101], 2);
    // One logic frame a step never waits.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(SYSstepFrames(1), 0);
    EXPECT_EQ(RegisterFile[101], 5);
    frameDrawn = 0;
}

// ---- Thumbnails ----

// The sample positions, stepped as a pixel walk: 800 / X pixels a sample and
// one more each time the remainder, started at X / 2, reaches X.
std::vector<int> walk(int full, int n)
{
    std::vector<int> v;
    int pos = 0, acc = n / 2;
    for (int k = 0; k < n; k++) {
        v.push_back(pos);
        pos += full / n;
        acc += full % n;
        if (acc >= n) {
            acc -= n;
            pos++;
        }
    }
    return v;
}

// The thumbnail of surface id as averages of the walked samples; samples
// past the surface count as black.
std::vector<uint8_t> expectedThumb(int id, int w, int h, int sx, int sy)
{
    SurfRec* r = DXGLgetSurf(id);
    const std::vector<int> xs = walk(800, w * sx), ys = walk(600, h * sy);
    std::vector<uint8_t> out;
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++)
            for (int b = 0; b < 3; b++) {
                int sum = 0;
                for (int j = 0; j < sy; j++)
                    for (int i = 0; i < sx; i++) {
                        int x = xs[col * sx + i], y = ys[row * sy + j];
                        if (x < r->width && y < r->height)
                            sum += lane(pixelAt(id, x, y), b);
                    }
                out.push_back(uint8_t(sum / (sx * sy)));
            }
    return out;
}

void makeGradient(int id, int w, int h)
{
    ASSERT_EQ(DXGLcreateSurf(id, w, h, 0), 1);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            putPixel(id, x, y, 0x80000000u | uint32_t((x * y) & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t(x & 0xFF));
}

TEST_F(Redraw, ThumbnailAveragesTheWalkedSamples)
{
    makeGradient(3, 800, 600);
    script("ScrSnap 16, 3\nScrSnap 17, 3");
    const std::vector<uint8_t> want = expectedThumb(3, 112, 84, 2, 2);
    ASSERT_EQ(want.size(), size_t(SNAP_THUMB_BYTES));
    EXPECT_EQ(std::memcmp(SnapPageThumb, want.data(), want.size()), 0);
    EXPECT_EQ(std::memcmp(SnapSaveThumb, want.data(), want.size()), 0);

    // Other shapes through the function itself.
    struct Shape {
        int w, h, sx, sy;
    } shapes[] = {{1, 1, 1, 1}, {799, 3, 1, 1}, {7, 5, 3, 4}, {100, 100, 9, 7}};
    for (const Shape& s : shapes) {
        std::vector<uint8_t> got(size_t(s.w) * s.h * 3, 0xEE);
        ASSERT_EQ(SNAPmakeThumbnail(got.data(), got.size(), 3, s.w, s.h, s.sx, s.sy), 1);
        EXPECT_EQ(got, expectedThumb(3, s.w, s.h, s.sx, s.sy)) << s.w << "x" << s.h << " " << s.sx << "," << s.sy;
    }
}

TEST_F(Redraw, ThumbnailOfASmallSourceReadsBlackPastIt)
{
    // Too small a source once read past its rows; the sanitizers watch this too.
    const int sizes[][2] = {{400, 300}, {1, 1}, {800, 10}, {13, 600}};
    for (auto& sz : sizes) {
        SCOPED_TRACE(std::to_string(sz[0]) + "x" + std::to_string(sz[1]));
        ASSERT_EQ(DXGLcreateSurf(4, sz[0], sz[1], 0), 1);
        DXGLfillRect(4, nullptr, 0xFFC8A064);
        script("ScrSnap 16, 4");
        EXPECT_EQ(std::memcmp(SnapPageThumb, expectedThumb(4, 112, 84, 2, 2).data(), SNAP_THUMB_BYTES), 0);
    }
    // A quarter-size source fills the top-left quarter of the thumbnail.
    ASSERT_EQ(DXGLcreateSurf(4, 400, 300, 0), 1);
    DXGLfillRect(4, nullptr, 0xFFC8A064);
    script("ScrSnap 16, 4");
    EXPECT_EQ(SnapPageThumb[0], 0x64);
    EXPECT_EQ(SnapPageThumb[(83 * 112 + 111) * 3], 0);
}

TEST_F(Redraw, ThumbnailRefusesBadShapesAndShortBuffers)
{
    makeGradient(3, 800, 600);
    struct Bad {
        const char* what;
        int w, h, sx, sy;
        size_t size;
    } bad[] = {
        {"sy 0", 112, 84, 2, 0, SNAP_THUMB_BYTES}, {"sy -1", 112, 84, 2, -1, SNAP_THUMB_BYTES},
        {"sx 0", 112, 84, 0, 2, SNAP_THUMB_BYTES}, {"w 0", 0, 84, 2, 2, SNAP_THUMB_BYTES},
        {"w 800", 800, 1, 1, 1, 2400}, {"h 0", 112, 0, 2, 2, SNAP_THUMB_BYTES},
        {"one byte short", 112, 84, 2, 2, SNAP_THUMB_BYTES - 1}, {"h past the buffer", 112, 85, 2, 2, SNAP_THUMB_BYTES},
    };
    std::vector<uint8_t> buf(SNAP_THUMB_BYTES + 400, 0xEE);
    for (const Bad& b : bad) {
        EXPECT_EQ(SNAPmakeThumbnail(buf.data(), b.size, 3, b.w, b.h, b.sx, b.sy), 0) << b.what;
        for (uint8_t v : buf)
            ASSERT_EQ(v, 0xEE) << b.what;
    }
    EXPECT_EQ(SNAPmakeThumbnail(buf.data(), buf.size(), 77, 112, 84, 2, 2), 0) << "no surface";
    EXPECT_EQ(SNAPmakeThumbnail(nullptr, 0, 3, 112, 84, 2, 2), 0);
}

std::vector<std::pair<const uint8_t*, size_t>> hookCalls;

TEST_F(Redraw, ScrSnapCommands)
{
    hookCalls.clear();
    SNAPpageThumbHook = [](const uint8_t* t, size_t n) { hookCalls.push_back({t, n}); };
    ASSERT_EQ(DXGLcreateSurf(3, 800, 600, 0), 1);
    DXGLfillRect(3, nullptr, 0xFF102030);
    script("ScrSnap 0, 5");
    EXPECT_EQ(snapSourceSurf, 5);
    script("ScrSnap 17, 3");
    EXPECT_TRUE(hookCalls.empty()) << "the save screens' buffer is not the page's";
    EXPECT_EQ(SnapSaveThumb[SNAP_THUMB_BYTES - 1], 0x10);
    EXPECT_EQ(SnapPageThumb[0], 0);
    script("ScrSnap 16, 3");
    ASSERT_EQ(hookCalls.size(), 1u);
    EXPECT_EQ(hookCalls[0].second, size_t(SNAP_THUMB_BYTES));
    EXPECT_EQ(SnapPageThumb[0], 0x30);
    // A missing surface keeps the buffer and still hands it to the snapshot.
    DXGLfillRect(3, nullptr, 0xFF000000);
    script("ScrSnap 16, 88");
    EXPECT_EQ(hookCalls.size(), 2u);
    EXPECT_EQ(SnapPageThumb[0], 0x30);
    SNAPpageThumbHook = nullptr;
    script("ScrSnap 16, 3\nScrSnap 99, 3");
    EXPECT_EQ(SnapPageThumb[0], 0) << "no snapshot yet: the copy is dropped, the thumbnail made";

    // Drawn back at x 750 of an 800-wide page: 50 columns, the fourth byte kept.
    std::memset(SnapPageThumb, 0x44, SNAP_THUMB_BYTES);
    ASSERT_EQ(DXGLcreateSurf(6, 800, 600, 0), 1);
    DXGLfillRect(6, nullptr, 0x7F010203);
    script("ScrSnap 32, 6, 750, 10\nScrSnap 33, 6, -100, 590");
    for (int x = 0; x < 800; x++) {
        const uint32_t want = (x >= 750) ? 0x7F444444u : 0x7F010203u;
        ASSERT_EQ(pixelAt(6, x, 10), want) << x;
        ASSERT_EQ(pixelAt(6, x, 93), want) << x;
        ASSERT_EQ(pixelAt(6, x, 94), 0x7F010203u) << x;
        ASSERT_EQ(pixelAt(6, x, 9), 0x7F010203u) << x;
    }
    // The second buffer, half off the left and bottom edges: rows 590..599, columns 0..11.
    EXPECT_EQ(pixelAt(6, 11, 599), 0x7F102030u);
    EXPECT_EQ(pixelAt(6, 12, 599), 0x7F010203u);
    EXPECT_EQ(pixelAt(6, 11, 589), 0x7F010203u);

    // The scene reset clears both buffers and the source word.
    std::memset(SnapSaveThumb, 0x55, SNAP_THUMB_BYTES);
    SCENEreset();
    EXPECT_EQ(snapSourceSurf, -1);
    for (int i = 0; i < SNAP_THUMB_BYTES; i++)
        ASSERT_TRUE(SnapPageThumb[i] == 0 && SnapSaveThumb[i] == 0) << i;
}

// ---- Colour filter ----

struct FilterCase {
    const char* what;
    std::string args;  // strength, mode and the values
    uint32_t in, out;  // 0xAARRGGBB
};

TEST_F(Redraw, ColourFilterMapsPixels)
{
    const FilterCase cases[] = {
        {"sepia: grey 128", "255, 17", 0x11808080, 0x1180695A},
        {"sepia: white stays white", "255, 17", 0x22FFFFFF, 0x22FFFFFF},
        {"plain grey", "255, 1", 0x33C86432, 0x33747474},
        {"strength 0 in colour mode leaves the colours", "0, 0, 9, 9, 9, 9, 1, 2, 3, 4, 200, 6, 7, 8", 0x44C86432,
            0x44C86432},
        {"strength 0 in grey mode gives the grey level", "0, 17", 0x44C86432, 0x44747474},
        {"half strength sepia on grey 128", "128, 17", 0x55808080, 0x5580746C},
        {"grey mode (mode & 15): group 0 drives red", "255, 0x101, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 255, 255",
            0x66C86432, 0x66007474},
        {"colour mode: group 0 drives blue", "255, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 255, 255", 0x66C86432,
            0x66C86400},
        {"identity curves in colour mode", "77, 0, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255", 0x01C86432,
            0x01C86432},
        {"below the knee", "255, 0, 100, 50, 150, 250", 0x00000064, 0x00000096},
        {"above the knee", "255, 0, 100, 50, 150, 250", 0x000000C8, 0x000000D6},
        {"the mix keeps its low 8 bits", "255, 0, 0, 300, 300, 300, 0, -1, -1, -1", 0x00000000, 0x0000FF2C},
        {"other modes change nothing", "255, 5, 255, 0, 0, 0", 0x12345678, 0x12345678},
        {"curves past 64-bit products", "255, 0, 0x80000000, 0x80000000, 0x80000000, 0x7FFFFFFF", 0x000000FF,
            0x000000FF},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(DXGLcreateSurf(7, 3, 2, 0), 1);
        DXGLfillRect(7, nullptr, c.in);
        script("ColFilter 7, 7, " + c.args);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++)
                ASSERT_EQ(pixelAt(7, x, y), c.out) << std::hex << pixelAt(7, x, y);
    }
}

TEST_F(Redraw, ColourFilterBetweenSurfacesCoversTheCommonArea)
{
    ASSERT_EQ(DXGLcreateSurf(8, 5, 2, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(9, 3, 4, 0), 1);
    DXGLfillRect(8, nullptr, 0xAA808080);
    DXGLfillRect(9, nullptr, 0x0F000000);
    script("ColFilter 9, 8, 255, 17");
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(pixelAt(9, x, y), y < 2 ? 0x0F80695Au : 0x0F000000u) << x << "," << y;
    EXPECT_EQ(pixelAt(8, 4, 1), 0xAA808080u) << "the source is only read";
    EXPECT_EQ(SNAPcolourFilter(9, 55, 255, 0, nullptr), 0);
}

TEST_F(Redraw, ColourFilterInPlaceRecordsALayer)
{
    ASSERT_EQ(DXGLcreateSurf(10, 4, 4, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(11, 4, 4, 0), 1);
    SurfSaveList.ids[2] = 10 + 1;
    SurfSaveList.layerCount[2] = 1;
    SurfSaveList.ids[3] = 11 + 1;
    script("ColFilter 10, 10, 200, 17\n"
           "ColFilter 11, 10, 200, 17\n"
           "ColFilter 10, 10, 0x1FF, 0x20, 0x1234, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12");
    ASSERT_EQ(SurfSaveList.layerCount[2], 3);
    EXPECT_EQ(SurfSaveList.layerCount[3], 0) << "a filter from another surface is no layer";
    const uint32_t sepia[6] = {0, 0, 1u << 8 | 200, 0xFFFF00FFu, 0xFF690080u, 0xFF5A0080u};
    // Mode 0x20 filters as mode 0; each value keeps its low byte.
    const uint32_t given[6] = {0, 0, 0xFF, 0x04030234u, 0x08070605u, 0x0C0B0A09u};
    for (int k = 0; k < 6; k++) {
        EXPECT_EQ(SurfSaveList.layers[2][1].word[k], sepia[k]) << k;
        EXPECT_EQ(SurfSaveList.layers[2][2].word[k], given[k]) << k;
    }
    EXPECT_EQ(SurfSaveList.registryIds[2][1], 0xFFFFFFFFu);
    EXPECT_EQ(SurfSaveList.registryIds[2][2], 0xFFFFFFFFu);
    // A fourth layer fits, a fifth does not; nothing while the list is suppressed.
    script("ColFilter 10, 10, 1, 1\nColFilter 10, 10, 2, 1");
    EXPECT_EQ(SurfSaveList.layerCount[2], 4);
    EXPECT_EQ(SurfSaveList.layers[2][3].word[2], 1u << 8 | 1);
    SurfSaveList.layerCount[2] = 2;
    surfSaveSuppress = 1;
    script("ColFilter 10, 10, 1, 1");
    surfSaveSuppress = 0;
    EXPECT_EQ(SurfSaveList.layerCount[2], 2);
}

// ---- Page replay ----

TEST_F(Redraw, OnlyTheTimedAndPictureCommandsKeepStillInAReplay)
{
    ASSERT_EQ(DXGLcreateSurf(3, 800, 600, 0), 1);
    DXGLfillRect(3, nullptr, 0xFF808080);
    makeStrip(0xFFFF);
    ASSERT_EQ(DXGLcreateSurf(2, 40, 30, 0), 1);
    DXGLfillRect(2, nullptr, kBlank);
    frameDrawn = 0;
    PageModeWord |= PageModeReplay;
    replayTask = TASK_MAIN;
    script("ScrSnap 0, 3\nScrSnap 16, 3\nColFilter 3, 3, 255, 17\nRedrawWait\n@100 = 1\n"
           "OvlCtrl 0\nForceNoDraw 1\nPartsBuilt 2, 0, 0, 1, 0, 0, 4, 3, 0xFFFF, 2, 1");
    PageModeWord &= ~PageModeReplay;
    replayTask = -1;
    // Thumbnails, the filter and the wait keep still...
    EXPECT_EQ(snapSourceSurf, -1);
    EXPECT_EQ(SnapPageThumb[0], 0);
    EXPECT_EQ(pixelAt(3, 0, 0), 0xFF808080u);
    EXPECT_EQ(RegisterFile[100], 1) << "RedrawWait does not wait in a replay";
    // ...the drawing words and the panel do not.
    EXPECT_EQ(overlaysOff, 1);
    EXPECT_EQ(drawAll, 1);
    EXPECT_EQ(drawSuspend, 1);
    EXPECT_EQ(pixelAt(2, 0, 0), tileColour(0));
}

// ---- Edge arguments ----

// Scripts are outside data: every argument from the edges of its range,
// on surfaces of odd sizes, the page and missing ones. Nothing may read or
// write outside a surface or a buffer (the sanitizer build runs this too).
TEST_F(Redraw, EdgeArgumentsStayInside)
{
    const int32_t edges[] = {0, 1, -1, 2, 3, 15, 16, 17, 111, 112, 255, 256, 599, 600, 750, 799, 800, 1001,
        0xFFFF, 0xF00F, 1000000000, INT_MAX, INT_MIN, INT_MIN + 1, -65536};
    const int32_t surfs[] = {3, 4, 5, 6, 7, 1001, 1002, -1, 1008, INT_MIN, 999};
    ASSERT_EQ(DXGLcreateSurf(3, 800, 600, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(4, 1, 1, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(5, 37, 23, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(6, 801, 3, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(7, 2, 650, 0), 1);
    const int kSnapOps[] = {0, 16, 17, 32, 33, 1};
    const int kModes[] = {0, 1, 17, 2, 16, 0x11};
    std::mt19937 rng(1234);
    auto any = [&](const auto& table) {
        const int32_t v = (rng() % 4) ? table[rng() % std::size(table)] : int32_t(rng());
        return v == INT_MIN ? std::string("0x80000000") : std::to_string(v);
    };
    for (int round = 0; round < 40; round++) {
        std::string body;
        for (int k = 0; k < 12; k++) {
            switch (rng() % 4) {
            case 0:
                // Tiles are never smaller than 1 pixel here: a 1 x 1 tile
                // over the big surface is slow under the sanitizers, not wrong.
                body += "PartsBuilt " + any(surfs) + ", " + any(edges) + ", " + any(edges) + ", " + any(surfs) +
                        ", " + any(edges) + ", " + any(edges) + ", " + std::to_string(rng() % 40 + 2) + ", " +
                        std::to_string(rng() % 40 + 2) + ", " + any(edges) + ", " + any(edges) + ", " +
                        any(edges) + "\n";
                break;
            case 1:
                body += "ScrSnap " + std::to_string(kSnapOps[rng() % 6]) + ", " + any(surfs) +
                        ", " + any(edges) + ", " + any(edges) + "\n";
                break;
            default: {
                body += "ColFilter " + any(surfs) + ", " + any(surfs) + ", " + any(edges) + ", " +
                        std::to_string(kModes[rng() % 6]);
                for (int v = 0; v < 12; v++)
                    body += ", " + any(edges);
                body += "\n";
                break;
            }
            }
        }
        script(body);
    }
    drawAll = drawSuspend = overlaysOff = 0;
}

}  // namespace
