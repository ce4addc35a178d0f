// The mesh warp through the cell drawer: a source whose pixels encode their
// own (x, y) shows where every destination pixel sampled, checked against
// the bilinear interpolation of the grid nodes in closed form.
#include <cstring>
#include <random>
#include <vector>
#include "draw/databuf.h"
#include "dtest.h"

namespace {

enum { DST = 1, SRC = 2, DST2 = 3 };
constexpr uint32_t kBack = 0xFF5A5A5Au;  // never a pattern pixel: their alpha is 0xFF with x, y < 256 in B, G

struct GridNodes {
    int w, h;
    std::vector<int16_t> xy;  // 2 per node, row by row
    int16_t& x(int c, int r) { return xy[size_t(2 * (r * w + c))]; }
    int16_t& y(int c, int r) { return xy[size_t(2 * (r * w + c) + 1)]; }
};

GridNodes zeroGrid(int w, int h) { return GridNodes{w, h, std::vector<int16_t>(size_t(2 * w * h))}; }

// Writes the grid into a data-buffer slot as the grid commands lay it out.
void putGrid(int slot, const GridNodes& g, int64_t shortBy = 0)
{
    uint8_t* b = DBUFalloc(slot, uint64_t(4 + 4 * g.w * g.h - shortBy));
    ASSERT_NE(b, nullptr);
    const uint16_t hdr[2] = {uint16_t(g.w), uint16_t(g.h)};
    std::memcpy(b, hdr, 4);
    std::memcpy(b + 4, g.xy.data(), size_t(4 * g.w * g.h - shortBy));
}

struct Warp {
    int slot = 0, gx = 0, gy = 0, C = 1, R = 1, ox = 0, oy = 0;
};

int64_t T(int64_t n, int64_t d) { return d * n / 16; }  // C++ division truncates toward zero

// Where destination pixel (DX + 16c + i, DY + 16r + j) samples.
void oracle(GridNodes& g, const Warp& w, int sx0, int sy0, int c, int r, int i, int j, int64_t* sx, int64_t* sy)
{
    auto P = [&](int cc, int rr, int64_t* x, int64_t* y) {
        *x = sx0 + w.ox + 16 * cc + g.x(w.gx + cc, w.gy + rr);
        *y = sy0 + w.oy + 16 * rr + g.y(w.gx + cc, w.gy + rr);
    };
    int64_t ax, ay, bx, by, cx, cy, dx, dy;
    P(c, r, &ax, &ay);
    P(c, r + 1, &bx, &by);
    P(c + 1, r, &cx, &cy);
    P(c + 1, r + 1, &dx, &dy);
    const int64_t lx = ax + T(j, bx - ax), ly = ay + T(j, by - ay);
    const int64_t rx = cx + T(j, dx - cx), ry = cy + T(j, dy - cy);
    *sx = lx + T(i, rx - lx);
    *sy = ly + T(i, ry - ly);
}

struct MeshWarp : DisplayWorld {
    void SetUp() override
    {
        DisplayWorld::SetUp();
        DBUFfreeAll();
        ASSERT_EQ(DXGLcreateSurf(SRC, 256, 256, 0), 1);
        fillPattern(SRC);
        for (int id : {DST, DST2}) {
            ASSERT_EQ(DXGLcreateSurf(id, 400, 300, 0), 1);
            fillSurf(id, kBack);
        }
    }
    void TearDown() override
    {
        DBUFfreeAll();
        DisplayWorld::TearDown();
    }
    CellRec* cell(SurfRect s, int x, int y, const Warp& w)
    {
        CellRec* c = effectCell(1, SRC, 21, s, x, y);
        int32_t* f = ExtPrmTable[c->extSlot].field;
        f[1] = w.slot;
        f[2] = w.gx;
        f[3] = w.gy;
        f[4] = w.C;
        f[5] = w.R;
        f[6] = w.ox;
        f[7] = w.oy;
        return c;
    }
    // Every pixel of dst against the closed form; pixels outside the warp or
    // sampling outside S keep the background.
    void expectWarp(int id, GridNodes& g, const Warp& w, SurfRect S, int DX, int DY, SurfRect clip)
    {
        int bad = 0;
        for (int y = 0; y < 300 && bad < 5; y++)
            for (int x = 0; x < 400 && bad < 5; x++) {
                uint32_t want = kBack;
                const int64_t u = x - DX, v = y - DY;
                if (u >= 0 && v >= 0 && u < 16 * w.C && v < 16 * w.R && x >= clip.x1 && x < clip.x2 &&
                    y >= clip.y1 && y < clip.y2) {
                    int64_t sx, sy;
                    oracle(g, w, S.x1, S.y1, int(u / 16), int(v / 16), int(u % 16), int(v % 16), &sx, &sy);
                    if (sx >= S.x1 && sx < S.x2 && sy >= S.y1 && sy < S.y2)
                        want = 0xFF000000u | uint32_t(sy) << 8 | uint32_t(sx);
                }
                if (px(id, x, y) != want) {
                    bad++;
                    ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << px(id, x, y) << " want " << want;
                }
            }
    }
};

TEST_F(MeshWarp, ZeroGridIsAPlainCopyCutToTheSourceRectangle)
{
    GridNodes g = zeroGrid(10, 8);
    putGrid(0, g);
    // 128 x 96 from (8 + 4, 4 + 2) of a 100 x 70 source rectangle: the right
    // and bottom of the warp fall outside it and keep the background.
    const Warp w{0, 1, 1, 8, 6, 4, 2};
    const SurfRect S = {8, 4, 108, 74};
    cell(S, 20, 30, w);
    DRAWcell(DST, 1, nullptr);
    EXPECT_EQ(px(DST, 20, 30), 0xFF00060Cu);
    EXPECT_EQ(px(DST, 20 + 95, 30), 0xFF00066Bu);  // x 107, the last column of S
    EXPECT_EQ(px(DST, 20 + 96, 30), kBack);
    expectWarp(DST, g, w, S, 20, 30, {0, 0, 400, 300});
}

TEST_F(MeshWarp, SpanDifferencesTruncateTowardZero)
{
    // The offsets a difference of +20 over one cell gives at pixels 0..15.
    const int plus[16] = {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18};
    for (int sign : {1, -1})
        for (bool down : {false, true}) {
            SCOPED_TRACE(testing::Message() << "sign " << sign << (down ? " down the edges" : " across"));
            fillSurf(DST, kBack);
            GridNodes g = zeroGrid(3, 3);
            // Across: nodes of column 1 (and on) move; down: nodes of row 1 move.
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++) {
                    if (!down && c >= 1)
                        g.x(c, r) = int16_t(20 * sign);
                    if (down && r >= 1)
                        g.y(c, r) = int16_t(20 * sign);
                }
            putGrid(0, g);
            const Warp w{0, 0, 0, 2, 2, 60, 60};
            cell({0, 0, 256, 256}, 10, 10, w);
            DRAWcell(DST, 1, nullptr);
            for (int k = 0; k < 16; k++) {
                uint32_t p = down ? px(DST, 10 + 3, 10 + k) : px(DST, 10 + k, 10 + 3);
                int got = down ? int((p >> 8) & 0xFF) - 60 - k : int(p & 0xFF) - 60 - k;
                EXPECT_EQ(got, sign * plus[k]) << "pixel " << k;
            }
            // The next cell starts at exactly the node's offset.
            uint32_t p = down ? px(DST, 13, 26) : px(DST, 26, 13);
            int got = down ? int((p >> 8) & 0xFF) - 60 - 16 : int(p & 0xFF) - 60 - 16;
            EXPECT_EQ(got, 20 * sign);
            expectWarp(DST, g, w, {0, 0, 256, 256}, 10, 10, {0, 0, 400, 300});
            CELLfree(1);
        }
}

TEST_F(MeshWarp, SeededRandomGridsFollowTheClosedForm)
{
    std::mt19937 rng(2101);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 60; round++) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        fillSurf(DST, kBack);
        GridNodes g = zeroGrid(uni(2, 12), uni(2, 10));
        // Free nodes, mostly zero nodes (cells that move whole beside warped
        // ones), or one offset for all (the whole block moved).
        const int kind = round % 3;
        const int16_t shared = int16_t(uni(-30, 30));
        for (auto& v : g.xy)
            v = kind == 0 ? int16_t(uni(-40, 40)) : kind == 1 ? int16_t(uni(0, 9) < 7 ? 0 : uni(-9, 9)) : shared;
        putGrid(3, g);
        Warp w;
        w.slot = 3;
        w.C = uni(1, g.w - 1);
        w.R = uni(1, g.h - 1);
        w.gx = uni(0, g.w - 1 - w.C);
        w.gy = uni(0, g.h - 1 - w.R);
        w.ox = uni(-20, 60);
        w.oy = uni(-20, 60);
        const int sx = uni(0, 60), sy = uni(0, 60);
        const SurfRect S = {sx, sy, sx + uni(20, 196), sy + uni(20, 196)};
        const int DX = uni(-40, 300), DY = uni(-40, 220);
        cell(S, DX, DY, w);
        DRAWcell(DST, 1, nullptr);
        expectWarp(DST, g, w, S, DX, DY, {0, 0, 400, 300});
        CELLfree(1);
        if (HasFailure())
            break;
    }
}

TEST_F(MeshWarp, ClippedLinesEqualTheUnclippedRows)
{
    GridNodes g = zeroGrid(6, 6);
    std::mt19937 rng(7);
    for (auto& v : g.xy)
        v = int16_t(int(rng() % 31) - 15);
    putGrid(0, g);
    const Warp w{0, 0, 0, 5, 5, 30, 30};
    cell({0, 0, 256, 256}, 40, 20, w);
    DRAWcell(DST, 1, nullptr);
    // Top below the warp's top, left and right inside a cell.
    const SurfRect clip = {63, 45, 101, 300};
    DRAWcell(DST2, 1, &clip);
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 400; x++) {
            const bool in = x >= clip.x1 && x < clip.x2 && y >= clip.y1 && y < clip.y2;
            ASSERT_EQ(px(DST2, x, y), in ? px(DST, x, y) : kBack) << x << "," << y;
        }
    // A warp that starts far above the surface draws only its visible lines.
    GridNodes tall = zeroGrid(2, 40000);
    putGrid(1, tall);
    fillSurf(DST, kBack);
    CELLfree(1);
    cell({0, 0, 256, 256}, 0, -16 * 39990, Warp{1, 0, 0, 1, 39999, 0, -16 * 39990 + 5});
    DRAWcell(DST, 1, nullptr);
    // Line 0 of the surface is warp line 16 * 39990; the offset brings it to row 5.
    EXPECT_EQ(px(DST, 0, 0), 0xFF000500u);
    EXPECT_EQ(px(DST, 15, 143), 0xFF00940Fu);
    EXPECT_EQ(px(DST, 0, 144), kBack);
}

TEST_F(MeshWarp, OutOfRangeWindowsAndShortGridsDrawNothing)
{
    struct Case {
        const char* what;
        int gridW, gridH;
        int64_t shortBy;
        Warp w;
    } cases[] = {
        {"window right of the grid", 4, 4, 0, {0, 1, 0, 3, 1, 0, 0}},
        {"window below the grid", 4, 4, 0, {0, 0, 1, 1, 3, 0, 0}},
        {"negative column", 4, 4, 0, {0, -1, 0, 1, 1, 0, 0}},
        {"negative row", 4, 4, 0, {0, 0, -1, 1, 1, 0, 0}},
        {"256 cells across", 300, 2, 0, {0, 0, 0, 256, 1, 0, 0}},
        {"block one byte short", 4, 4, 1, {0, 0, 0, 1, 1, 0, 0}},
        {"slot outside the pool", 4, 4, 0, {32, 0, 0, 1, 1, 0, 0}},
        {"empty slot", 4, 4, 0, {5, 0, 0, 1, 1, 0, 0}},
        {"no cells", 4, 4, 0, {0, 0, 0, 0, 1, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DBUFfreeAll();
        putGrid(0, zeroGrid(k.gridW, k.gridH), k.shortBy);
        cell({0, 0, 256, 256}, 0, 0, k.w);
        DRAWcell(DST, 1, nullptr);
        for (int y = 0; y < 300; y += 7)
            for (int x = 0; x < 400; x += 7)
                ASSERT_EQ(px(DST, x, y), kBack) << x << "," << y;
        CELLfree(1);
    }
    // 255 cells across is the widest warp and draws.
    DBUFfreeAll();
    putGrid(0, zeroGrid(256, 2));
    cell({0, 0, 256, 256}, 0, 0, Warp{0, 0, 0, 255, 1, 0, 0});
    DRAWcell(DST, 1, nullptr);
    EXPECT_EQ(px(DST, 255, 15), 0xFF000FFFu);
    EXPECT_EQ(px(DST, 256, 15), kBack);  // outside the source
}

TEST_F(MeshWarp, OntoItsOwnSurface)
{
    // The pattern's top-left block warped onto its own bottom-right part:
    // what it reads is never what it writes, so the closed form holds.
    ASSERT_EQ(DXGLcreateSurf(DST2, 256, 256, 0), 1);
    fillPattern(DST2);
    GridNodes g = zeroGrid(5, 5);
    std::mt19937 rng(11);
    for (auto& v : g.xy)
        v = int16_t(int(rng() % 15) - 7);
    putGrid(0, g);
    const Warp w{0, 0, 0, 4, 4, 10, 10};
    CellRec* c = cell({0, 0, 100, 100}, 150, 150, w);
    c->srcSurf = DST2;
    DRAWcell(DST2, 1, nullptr);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int64_t sx, sy;
            oracle(g, w, 0, 0, x / 16, y / 16, x % 16, y % 16, &sx, &sy);
            ASSERT_EQ(px(DST2, 150 + x, 150 + y), 0xFF000000u | uint32_t(sy) << 8 | uint32_t(sx)) << x << "," << y;
        }
}

TEST_F(MeshWarp, DrawsThroughThePipeline)
{
    // The key is compared with the raw source pixel; alpha blends the rest.
    GridNodes g = zeroGrid(2, 2);
    putGrid(0, g);
    CellRec* c = cell({0, 0, 256, 256}, 0, 0, Warp{0, 0, 0, 1, 1, 0, 0});
    c->colourKey = 0xFF000305u;
    c->alphaMode = 1;
    c->alpha = 128;
    fillSurf(DST, 0xFF000000u);
    DRAWcell(DST, 1, nullptr);
    EXPECT_EQ(px(DST, 5, 3), 0xFF000000u);
    // Lane x = 6 blended at 128 over 0: 6 * 64 >> 7 = 3.
    EXPECT_EQ(px(DST, 6, 3) & 0xFF, 3u);
}

}  // namespace
