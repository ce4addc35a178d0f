// The blur through the cell drawer, against a direct transcription of the
// row filters, and its look-ahead lengths.
#include <algorithm>
#include <random>
#include <vector>
#include "draw/warpfx.h"
#include "dtest.h"

namespace {

enum { DST = 1, SRC = 2, DST2 = 3 };
// An opaque grey that marks pixels the draw must leave alone.
constexpr uint32_t kBack = 0xFF5A5A5Au;

// The blurred row of p (channels 0..255) at strengths k1, k2 (clamped as the
// fields are), straight from the filter definition, lanes packed.
std::vector<uint32_t> blurRef(const std::vector<uint32_t>& p, int k1, int k2)
{
    // Only the top is clamped: 5000 becomes 2047, which keeps the weight 2048 - k at 1 or more.
    // Zero and below stay as they are and mean that the direction is off.
    k1 = std::min(k1, 2047);
    k2 = std::min(k2, 2047);
    const int W = int(p.size());
    std::vector<uint32_t> out(p.size());
    // The four bytes are filtered independently, alpha included. Callers force alpha to 255
    // afterwards where the cell ignores the source alpha.
    for (int c = 0; c < 4; c++) {
        auto ch = [&](int j) { return int32_t((p[size_t(j)] >> (8 * c)) & 0xFF); };
        std::vector<int32_t> F(p.size()), G(p.size());
        const bool both = k1 > 0 && k2 > 0;
        if (k1 > 0) {
            // The look-ahead applies only when both directions run. It is cut to W - 1, so a row
            // of one pixel has none.
            const int L = both ? std::min(DRAWblurLength(k1), W - 1) : 0;
            // The running value is a channel scaled by 2048. Starting from the edge pixel acts as
            // if that pixel went on forever before the row, so the edge does not darken.
            int32_t s = ch(0) * 2048;
            for (int j = 0; j < W; j++) {
                // For a constant channel c this gives k1 * c + c * (2048 - k1) = 2048 * c, so flat
                // rows stay exact. The value never passes 255 * 2048 = 522240, and its product
                // with 2047 still fits in 32 bits. Reads past the end repeat the last pixel.
                s = ((k1 * s) >> 11) + ch(std::min(L + j, W - 1)) * (2048 - k1);
                F[size_t(j)] = s;
            }
        }
        if (k2 > 0) {
            const int L = both ? std::min(DRAWblurLength(k2), W - 1) : 0;
            // The same filter mirrored: it starts from the last pixel, runs leftwards and looks
            // ahead to the left, repeating pixel 0 beyond the start.
            int32_t s = ch(W - 1) * 2048;
            for (int j = W - 1; j >= 0; j--) {
                s = ((k2 * s) >> 11) + ch(std::max(j - L, 0)) * (2048 - k2);
                G[size_t(j)] = s;
            }
        }
        for (int j = 0; j < W; j++) {
            // Two directions are averaged, hence one more bit of shift than for a single one. The
            // result is at most 255, so the lanes cannot run into each other.
            int32_t v = both ? (F[size_t(j)] + G[size_t(j)]) >> 12 : (k1 > 0 ? F[size_t(j)] : G[size_t(j)]) >> 11;
            out[size_t(j)] |= uint32_t(v) << (8 * c);
        }
    }
    return out;
}

struct Blur : DisplayWorld {
    void SetUp() override
    {
        DisplayWorld::SetUp();
        ASSERT_EQ(DXGLcreateSurf(SRC, 320, 40, 0), 1);
        for (int id : {DST, DST2}) {
            ASSERT_EQ(DXGLcreateSurf(id, 400, 60, 0), 1);
            fillSurf(id, kBack);
        }
    }
    CellRec* cell(int n, SurfRect s, int x, int y, int k1, int k2)
    {
        // The strengths go into the parameter record that extSlot points to, not into the cell.
        // They are stored unclamped, so negative and oversized values reach the drawer.
        CellRec* c = effectCell(n, SRC, 23, s, x, y);
        ExtPrmTable[c->extSlot].field[2] = k1;
        ExtPrmTable[c->extSlot].field[3] = k2;
        return c;
    }
    std::vector<uint32_t> srcRow(int y, int x0, int w)
    {
        std::vector<uint32_t> r;
        for (int x = x0; x < x0 + w; x++)
            r.push_back(px(SRC, x, y));
        return r;
    }
    void randomSource(unsigned seed)
    {
        // Each test passes its own seed, so its picture does not depend on which tests ran before.
        std::mt19937 rng(seed);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 320; x++)
                px(SRC, x, y) = rng();
    }
};

TEST(BlurLengths, TellingRows)
{
    // The length stays 0 up to 1672, then climbs steeply near the top: 2046 gives 207 and 2047
    // gives 415.
    const struct {
        int k, L;
    } rows[] = {{0, 0}, {1, 0}, {1672, 0}, {1673, 1}, {1851, 2}, {1950, 4}, {2000, 8}, {2040, 51},
        {2046, 207}, {2047, 415}};
    for (const auto& r : rows)
        EXPECT_EQ(DRAWblurLength(r.k), r.L) << r.k;
}

TEST_F(Blur, NoStrengthIsThePlainDrawWithoutKey)
{
    randomSource(1);
    const std::pair<int, int> strengths[] = {{0, 0}, {-1, 0}, {0, -7}, {-5, -5}};
    for (auto [k1, k2] : strengths) {
        SCOPED_TRACE(testing::Message() << k1 << ", " << k2);
        fillSurf(DST, kBack);
        fillSurf(DST2, kBack);
        CellRec* c = cell(1, {5, 3, 105, 33}, 10, 7, k1, k2);
        // The key is the colour of the second pixel in the cell's top row, so a draw that honoured
        // it would leave a hole there and differ from the plain one.
        c->colourKey = px(SRC, 6, 3);
        c->drawMode = 0x10001;
        DRAWcell(DST, 1, nullptr);
        CellRec* plain = CELLalloc(2);
        *plain = *c;
        // The copy keeps position, source and draw mode; just the effect and the key differ from
        // the blurred cell.
        plain->effect = 0;
        plain->colourKey = 0xFFFFFF;
        DRAWcell(DST2, 2, nullptr);
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 400; x++)
                ASSERT_EQ(px(DST, x, y), px(DST2, x, y)) << x << "," << y;
        CELLfree(1);
        CELLfree(2);
    }
}

TEST_F(Blur, UniformRowsStayAndAnImpulseDecays)
{
    fillSurf(SRC, 0xFF3C7AB4u);
    // One direction each way, then both at full strength, where the look-ahead of 415 exceeds the
    // 300 columns, then a pair with one value over the limit.
    const std::pair<int, int> strengths[] = {{1000, 0}, {0, 1500}, {2047, 2047}, {1, 5000}};
    for (auto [k1, k2] : strengths) {
        SCOPED_TRACE(testing::Message() << k1 << ", " << k2);
        fillSurf(DST, kBack);
        cell(1, {0, 0, 300, 4}, 0, 0, k1, k2);
        DRAWcell(DST, 1, nullptr);
        for (int x = 0; x < 300; x++)
            ASSERT_EQ(px(DST, x, 2), 0xFF3C7AB4u) << x;
        CELLfree(1);
    }
    // One white pixel, then black: each step keeps 1000/2048 of the running value.
    fillSurf(SRC, 0xFF000000u);
    // The white pixel is also the filter's starting value, so the first output is the full 255.
    px(SRC, 0, 0) = 0xFFFFFFFFu;
    cell(1, {0, 0, 40, 1}, 0, 0, 1000, 0);
    DRAWcell(DST, 1, nullptr);
    // The running value goes 522240, 255000, 124511, 60796, 29685; shifted right by 11 these give
    // the five numbers. The fraction is carried between steps, not rounded off with each pixel.
    const uint32_t want[] = {255, 124, 60, 29, 14};
    for (int x = 0; x < 5; x++)
        EXPECT_EQ(px(DST, x, 0), 0xFF000000u | want[x] * 0x010101u) << x;
}

TEST_F(Blur, RowsFollowTheFilters)
{
    randomSource(2);
    const int strengths[] = {-3, 0, 1, 700, 1673, 2000, 2047, 5000};
    // Width 1 leaves no neighbour, and 300 is shorter than the look-ahead of strength 2047, so the
    // cut at the row's end is reached.
    const int widths[] = {1, 2, 9, 300};
    std::mt19937 rng(3);
    for (int k1 : strengths)
        for (int k2 : strengths)
            for (int w : widths) {
                if (k1 <= 0 && k2 <= 0)
                    continue;
                SCOPED_TRACE(testing::Message() << k1 << ", " << k2 << " width " << w);
                fillSurf(DST, kBack);
                // The ranges keep the rectangle inside the 320 by 40 source: sy is at most 19 and
                // h at most 20.
                const int sx = int(rng() % (320 - w + 1)), sy = int(rng() % 20), h = 1 + int(rng() % 20);
                // Nine rows and more take the grouped path and its last, partial group.
                cell(1, {sx, sy, sx + w, sy + h}, 7, 3, k1, k2);
                DRAWcell(DST, 1, nullptr);
                for (int r = 0; r < h; r++) {
                    std::vector<uint32_t> want = blurRef(srcRow(sy + r, sx, w), k1, k2);
                    for (int j = 0; j < w; j++)
                        ASSERT_EQ(px(DST, 7 + j, 3 + r), want[size_t(j)] | 0xFF000000u) << "row " << r << " col " << j;
                }
                CELLfree(1);
            }
}

TEST_F(Blur, TwoWayCellsInsideTheClipFilterTheirOwnColumns)
{
    randomSource(4);
    // Right of the clip's left edge, narrower than the clip, and cut on
    // both sides by it: the filters run over the drawn columns only.
    struct Case {
        int x;
        SurfRect clip;
    } cases[] = {{50, {0, 0, 400, 60}}, {50, {20, 0, 380, 60}}, {10, {30, 0, 90, 60}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x);
        fillSurf(DST, kBack);
        cell(1, {0, 0, 100, 12}, k.x, 4, 2000, 1900);
        DRAWcell(DST, 1, &k.clip);
        // In the third case the cell spans 10 to 110 and the clip 30 to 90, so source columns 20
        // to 79 are filtered. Both filters start from the pixels at the clip's edges, not from
        // those of the cell.
        const int x0 = std::max(k.x, k.clip.x1), x1 = std::min(k.x + 100, k.clip.x2);
        for (int r = 0; r < 12; r++) {
            std::vector<uint32_t> want = blurRef(srcRow(r, x0 - k.x, x1 - x0), 2000, 1900);
            for (int x = 0; x < 400; x++) {
                // Columns beside the drawn span must still hold the background.
                uint32_t w = x >= x0 && x < x1 ? want[size_t(x - x0)] | 0xFF000000u : kBack;
                ASSERT_EQ(px(DST, x, 4 + r), w) << "row " << r << " at " << x;
            }
        }
        CELLfree(1);
    }
}

TEST_F(Blur, WeightHasNoMinusOneAndIgnoredAlphaIs255)
{
    // Alpha 254 at cell alpha 127: e = 254 * 128 >> 8 = 127 (the plain
    // draws give 126), so white over black gives 255 * 64 >> 7 = 127.
    fillSurf(SRC, 0xFEFFFFFFu);
    fillSurf(DST, 0xFF000000u);
    CellRec* c = cell(1, {0, 0, 20, 2}, 0, 0, 900, 900);
    c->drawMode = 0x10001;
    c->alphaMode = 1;
    c->alpha = 127;
    DRAWcell(DST, 1, nullptr);
    EXPECT_EQ(px(DST, 5, 1) & 0xFFFFFF, 0x7F7F7Fu);
    // A default cell (the source alpha ignored) writes alpha 255.
    CELLfree(1);
    fillSurf(SRC, 0x40808080u);
    // Starting from alpha 0 shows that the 255 is written by the draw.
    fillSurf(DST, 0);
    cell(1, {0, 0, 20, 2}, 0, 0, 900, 0);
    DRAWcell(DST, 1, nullptr);
    EXPECT_EQ(px(DST, 5, 1), 0xFF808080u);
}

TEST_F(Blur, OntoItsOwnSurface)
{
    // Each row is read before it is drawn, the rows above already blurred.
    randomSource(5);
    // DST2 is created again at the size of SRC to hold a copy of it. SRC itself is not drawn on,
    // so the expected rows come from unblurred pixels.
    ASSERT_EQ(DXGLcreateSurf(DST2, 320, 40, 0), 1);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 320; x++)
            px(DST2, x, y) = px(SRC, x, y);
    std::vector<std::vector<uint32_t>> rows;
    for (int y = 0; y < 10; y++)
        rows.push_back(srcRow(y, 0, 50));
    // The cell lands exactly on its own source, so a row written before both directions had read
    // it would feed blurred pixels back into the filter.
    CellRec* c = cell(1, {0, 0, 50, 10}, 0, 0, 1500, 1500);
    c->srcSurf = DST2;
    DRAWcell(DST2, 1, nullptr);
    for (int r = 0; r < 10; r++) {
        std::vector<uint32_t> want = blurRef(rows[size_t(r)], 1500, 1500);
        for (int j = 0; j < 50; j++)
            ASSERT_EQ(px(DST2, j, r), want[size_t(j)] | 0xFF000000u) << r << "," << j;
    }
}

}  // namespace
