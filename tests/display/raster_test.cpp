// The raster shift through the cell drawer: each destination line follows
// its own line of a raster table {dx, dy, key}, over a source whose pixels
// encode their (x, y).
#include <cstring>
#include <vector>
#include "draw/databuf.h"
#include "dtest.h"

namespace {

enum { DST = 1, SRC = 2, DST2 = 3 };
constexpr uint32_t kBack = 0xFF5A5A5Au;

struct Line {
    int16_t dx, dy, key;
};

void putTable(int slot, const std::vector<Line>& lines)
{
    uint8_t* b = DBUFalloc(slot, 6 * lines.size());
    ASSERT_NE(b, nullptr);
    std::memcpy(b, lines.data(), 6 * lines.size());
}

uint32_t pat(int x, int y) { return 0xFF000000u | uint32_t(y) << 8 | uint32_t(x); }

struct Raster : DisplayWorld {
    void SetUp() override
    {
        DisplayWorld::SetUp();
        DBUFfreeAll();
        ASSERT_EQ(DXGLcreateSurf(SRC, 64, 40, 0), 1);
        fillPattern(SRC);
        for (int id : {DST, DST2}) {
            ASSERT_EQ(DXGLcreateSurf(id, 200, 100, 0), 1);
            fillSurf(id, kBack);
        }
    }
    void TearDown() override
    {
        DBUFfreeAll();
        DisplayWorld::TearDown();
    }
    // Source rectangle (sx, sy, w, h) at (x, y); fields 1..6.
    CellRec* cell(int sx, int sy, int w, int h, int x, int y, std::vector<int32_t> f)
    {
        CellRec* c = CELLalloc(1);
        c->srcSurf = SRC;
        c->shown = 1;
        c->srcX = sx;
        c->srcY = sy;
        c->srcW = w;
        c->srcH = h;
        c->x = x;
        c->y = y;
        c->effect = 22 + 1;
        c->extSlot = DRAWextSlotAlloc(1);
        for (size_t i = 0; i < f.size(); i++)
            ExtPrmTable[c->extSlot].field[i + 1] = f[i];
        return c;
    }
    // Destination line y from x on shows source row sy from column sx on, n pixels.
    void expectRun(int y, int x, int sx, int sy, int n)
    {
        for (int k = 0; k < n; k++)
            ASSERT_EQ(px(DST, x + k, y), pat(sx + k, sy)) << "line " << y << " pixel " << k;
    }
    void expectUntouched(int y, int x0 = 0, int x1 = 200)
    {
        for (int x = x0; x < x1; x++)
            ASSERT_EQ(px(DST, x, y), kBack) << "line " << y << " at " << x;
    }
};

TEST_F(Raster, IdentityTableIsThePlainDraw)
{
    putTable(0, std::vector<Line>(20, Line{0, 0, 3}));
    cell(4, 6, 50, 20, 30, 40, {0, 0, 0, 10, 0, 10});
    DRAWcell(DST, 1, nullptr);
    CellRec* plain = CELLalloc(2);
    *plain = *CellTable[1];
    plain->effect = 0;
    DRAWcell(DST2, 2, nullptr);
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 200; x++)
            ASSERT_EQ(px(DST, x, y), px(DST2, x, y)) << x << "," << y;
}

TEST_F(Raster, KeyRangesChooseDrawnAndShiftedLines)
{
    // Keys 0..3 on lines 0..3, each line asking for dx 4, dy 1.
    const std::vector<Line> table = {{4, 1, 0}, {4, 1, 1}, {4, 1, 2}, {4, 1, 3}};
    enum What { Untouched, Plain, Shifted };
    struct Case {
        const char* what;
        int32_t f3, f4, f5, f6;
        What line[4];
    } cases[] = {
        {"all drawn, 2..3 shifted", 0, 3, 2, 3, {Plain, Plain, Shifted, Shifted}},
        {"1..2 drawn, all shifted", 1, 2, 0, 3, {Untouched, Shifted, Shifted, Untouched}},
        {"drawn range reversed", 3, 0, 0, 3, {Untouched, Untouched, Untouched, Untouched}},
        {"shifted range reversed", 0, 3, 3, 0, {Plain, Plain, Plain, Plain}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fillSurf(DST, kBack);
        putTable(0, table);
        cell(0, 10, 20, 4, 50, 10, {0, 0, k.f3, k.f4, k.f5, k.f6});
        DRAWcell(DST, 1, nullptr);
        for (int n = 0; n < 4; n++) {
            if (k.line[n] == Untouched)
                expectUntouched(10 + n);
            else if (k.line[n] == Plain)
                expectRun(10 + n, 50, 0, 10 + n, 20);
            else {
                expectUntouched(10 + n, 50, 54);
                expectRun(10 + n, 54, 0, 10 + n - 1, 20);
            }
        }
        CELLfree(1);
    }
}

TEST_F(Raster, ShiftsAreClippedAndRowsClampToTheSource)
{
    // Line 0: dx 5 against a clip ending at 70; line 1: dx -8 left of the
    // clip; line 2: dy past the top of the source, line 3 past its bottom.
    putTable(0, {{5, 0, 1}, {-8, 0, 1}, {0, 100, 1}, {0, -100, 1}});
    cell(2, 20, 30, 4, 44, 50, {0, 0, 0, 5, 0, 5});
    const SurfRect clip = {40, 0, 70, 100};
    DRAWcell(DST, 1, &clip);
    expectUntouched(50, 0, 49);  // the five pixels at the left keep the destination
    expectRun(50, 49, 2, 20, 21);  // 49..69, the rest lies past the clip
    expectUntouched(50, 70);
    expectRun(51, 40, 2 + 4, 21, 26);  // 36..39 dropped: the source column moves on
    expectUntouched(51, 66);
    expectRun(52, 44, 2, 0, 26);  // the source's first row repeated
    expectRun(53, 44, 2, 39, 26);  // and its last
}

TEST_F(Raster, TableLinesFollowTheFirstLineField)
{
    std::vector<Line> table;
    for (int n = 0; n < 12; n++)
        table.push_back({int16_t(n), 0, 1});
    putTable(0, table);
    cell(0, 0, 16, 10, 20, 20, {0, 1, 0, 5, 0, 5});
    // The clip's top below the cell: line 20 + n still takes table line 1 + n.
    const SurfRect clip = {0, 24, 200, 100};
    DRAWcell(DST, 1, &clip);
    for (int n = 0; n < 4; n++)
        expectUntouched(20 + n);
    for (int n = 4; n < 10; n++)
        expectRun(20 + n, 20 + 1 + n, 0, n, 16);
}

TEST_F(Raster, LinesPastTheTableAreLeftAlone)
{
    putTable(0, std::vector<Line>(5, Line{0, 0, 1}));  // one line short of the six
    cell(0, 0, 16, 6, 20, 20, {0, 0, 0, 5, 0, 5});
    DRAWcell(DST, 1, nullptr);
    for (int n = 0; n < 5; n++)
        expectRun(20 + n, 20, 0, n, 16);
    expectUntouched(25);
    // A first line before the table: those lines are left, the rest drawn.
    fillSurf(DST, kBack);
    CELLfree(1);
    cell(0, 0, 16, 6, 20, 20, {0, -2, 0, 5, 0, 5});
    DRAWcell(DST, 1, nullptr);
    expectUntouched(20);
    expectUntouched(21);
    for (int n = 2; n < 6; n++)
        expectRun(20 + n, 20, 0, n, 16);
    // An empty slot, or one outside the pool, draws nothing.
    for (int slot : {4, 32, -1}) {
        fillSurf(DST, kBack);
        CELLfree(1);
        cell(0, 0, 16, 6, 20, 20, {slot, 0, 0, 5, 0, 5});
        DRAWcell(DST, 1, nullptr);
        for (int n = 0; n < 6; n++)
            expectUntouched(20 + n);
    }
}

TEST_F(Raster, ColumnsLeftOfTheSourceSurfaceAreDropped)
{
    putTable(0, std::vector<Line>(3, Line{0, 0, 1}));
    cell(-3, 0, 10, 3, 20, 20, {0, 0, 0, 5, 0, 5});
    DRAWcell(DST, 1, nullptr);
    expectUntouched(20, 0, 23);
    expectRun(20, 23, 0, 0, 7);
    expectUntouched(20, 30);
}

}  // namespace
