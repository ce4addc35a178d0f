// The scaled draw against a per-pixel model of nearest sampling: every
// visible destination pixel takes source column x1 + trunc(i * rx / 65536)
// and row y1 + trunc(j * ry / 65536), rx and ry the 16.16 steps, and goes
// through the scalar pixel of the draw's variant; samples outside the source
// keep the destination. Random factors (enlarging, shrinking, mirrored, 1:1),
// clips, and source rectangles partly outside their surface.
#include <algorithm>
#include <random>
#include <vector>
#include "draw/pipeline.h"
#include "dtest.h"

namespace {

struct ScaledCase {
    int srcW, srcH, dstW, dstH;
    SurfRect dr, sr;
    bool clipped;
    SurfRect clip;
    CellRec state;
    uint32_t key;
};

std::vector<uint32_t> modelScaled(const ScaledCase& c, const std::vector<uint32_t>& s,
    const std::vector<uint32_t>& d)
{
    CellRec cell = c.state;
    cell.colourKey = c.key;
    DrawArgs a{};
    int index = DRAWIDX_SCALED;
    DRAWcellState(&a, &cell, &index);
    drawpipe::PixParams p;
    int v = drawpipe::drawParams(a, &p);
    drawpipe::RowFn one = drawpipe::rowSets<drawpipe::Fx::Plain>[v].scalar;
    std::vector<uint32_t> out = d;
    int64_t sw = std::clamp<int64_t>(int64_t(c.sr.x2) - c.sr.x1, -32767, 32767);
    int64_t sh = std::clamp<int64_t>(int64_t(c.sr.y2) - c.sr.y1, -32767, 32767);
    int64_t dw = int64_t(c.dr.x2) - c.dr.x1, dh = int64_t(c.dr.y2) - c.dr.y1;
    if (dw <= 0 || dh <= 0)
        return out;
    int64_t rx = sw * 65536 / dw, ry = sh * 65536 / dh;
    SurfRect clip = c.clipped ? c.clip : SurfRect{0, 0, c.dstW, c.dstH};
    for (int y = 0; y < c.dstH; y++)
        for (int x = 0; x < c.dstW; x++) {
            if (x < c.dr.x1 || x >= c.dr.x2 || y < c.dr.y1 || y >= c.dr.y2)
                continue;
            if (x < clip.x1 || x >= clip.x2 || y < clip.y1 || y >= clip.y2)
                continue;
            int64_t sx = c.sr.x1 + (x - c.dr.x1) * rx / 65536;
            int64_t sy = c.sr.y1 + (y - c.dr.y1) * ry / 65536;
            if (sx < 0 || sx >= c.srcW || sy < 0 || sy >= c.srcH)
                continue;
            one(&s[size_t(sy * c.srcW + sx)], &out[size_t(y * c.dstW + x)], 1, p, nullptr);
        }
    return out;
}

// A source extent for a destination extent dst: enlarged by a whole or a
// broken factor, shrunk, 1:1, or any of them mirrored.
int sourceExtent(std::mt19937& rng, int dst)
{
    int e;
    switch (rng() % 7) {
    case 0: e = std::max(1, dst / int(2 + rng() % 6)); break;  // whole-number enlargement
    case 1: e = std::max(1, int(dst * (0.3 + 0.7 * (rng() % 1000) / 1000.0))); break;
    case 2: e = dst * int(2 + rng() % 3) + int(rng() % 5); break;  // reduction
    case 3: e = dst; break;
    case 4: e = dst + 1 + int(rng() % uint32_t(dst / 4 + 1)); break;  // slight reduction
    default: e = 1 + int(rng() % uint32_t(dst + 8)); break;
    }
    return rng() % 4 == 0 ? -e : e;
}

struct Scaled : DisplayWorld {
    // Draws case c of source pixels s over destination pixels d; reports up to
    // three pixels that differ from the model and returns how many did.
    int drawAndCompare(const ScaledCase& c, const std::vector<uint32_t>& s,
        const std::vector<uint32_t>& d)
    {
        EXPECT_EQ(DXGLcreateSurf(1, c.srcW, c.srcH, 0), 1);
        EXPECT_EQ(DXGLcreateSurf(2, c.dstW, c.dstH, 0), 1);
        for (int y = 0; y < c.srcH; y++)
            for (int x = 0; x < c.srcW; x++)
                px(1, x, y) = s[size_t(y * c.srcW + x)];
        for (int y = 0; y < c.dstH; y++)
            for (int x = 0; x < c.dstW; x++)
                px(2, x, y) = d[size_t(y * c.dstW + x)];
        CellRec cell = c.state;
        cell.colourKey = c.key;
        DrawArgs a{};
        int index = DRAWIDX_SCALED;
        DRAWcellState(&a, &cell, &index);
        setDrawRects(&a, 2, c.dr, c.clipped ? &c.clip : nullptr, 1, c.sr, nullptr);
        EXPECT_EQ(DRAWblitScaled(&a), 1);
        std::vector<uint32_t> want = modelScaled(c, s, d);
        int bad = 0;
        for (int y = 0; y < c.dstH; y++)
            for (int x = 0; x < c.dstW; x++)
                if (px(2, x, y) != want[size_t(y * c.dstW + x)] && ++bad <= 3)
                    ADD_FAILURE() << std::hex << "at " << std::dec << x << "," << y << std::hex
                                  << " want " << want[size_t(y * c.dstW + x)] << " got " << px(2, x, y);
        return bad;
    }
};

TEST_F(Scaled, RandomFactorsMatchThePerPixelModel)
{
    std::mt19937 rng(2525);
    const uint32_t key = 0x80FF00FF;
    for (int round = 0; round < 400; round++) {
        ScaledCase c;
        // Sources narrower than eight pixels as well as wide ones.
        c.srcW = 1 + int(rng() % 70);
        c.srcH = 1 + int(rng() % 12);
        c.dstW = 1 + int(rng() % 160);
        c.dstH = 1 + int(rng() % 12);
        int dw = 1 + int(rng() % uint32_t(c.dstW + 20));
        int dh = 1 + int(rng() % uint32_t(c.dstH + 6));
        int dx = int(rng() % uint32_t(c.dstW + 10)) - 10, dy = int(rng() % uint32_t(c.dstH + 4)) - 4;
        c.dr = {dx, dy, dx + dw, dy + dh};
        int sw = sourceExtent(rng, dw), sh = sourceExtent(rng, dh);
        // Mostly inside the source, sometimes hanging over either edge.
        int sx = rng() % 3 == 0 ? int(rng() % uint32_t(c.srcW + 12)) - 6
                                : (sw > 0 ? int(rng() % uint32_t(c.srcW)) / 2 : c.srcW - 1 - int(rng() % 3));
        int sy = int(rng() % uint32_t(c.srcH + 2)) - 1;
        c.sr = {sx, sy, sx + sw, sy + sh};
        c.clipped = rng() % 2 == 0;
        int cx = int(rng() % uint32_t(c.dstW + 4)) - 4, cy = int(rng() % uint32_t(c.dstH)) - 1;
        c.clip = {cx, cy, cx + 1 + int(rng() % uint32_t(c.dstW + 8)), cy + 1 + int(rng() % uint32_t(c.dstH + 4))};
        int variant = int(rng() % 32);
        bool keyed = variant & 1, ignore = variant & 2, toned = variant & 4;
        c.state = drawState(variant >> 3, int(rng() % 300) - 20, toned ? int(rng() % 255) : 255, ignore);
        if (toned && rng() % 2)
            c.state.toneColour = rng() & 0xFFFFFF;
        c.key = keyed ? key : 0xFFFFFF;
        SCOPED_TRACE(testing::Message() << "round " << round << " src " << c.srcW << "x" << c.srcH
                                        << " rect " << c.sr.x1 << "," << c.sr.y1 << "," << c.sr.x2
                                        << "," << c.sr.y2 << " dst " << c.dstW << "x" << c.dstH
                                        << " rect " << c.dr.x1 << "," << c.dr.y1 << "," << c.dr.x2
                                        << "," << c.dr.y2 << " variant " << variant);
        std::vector<uint32_t> s(size_t(c.srcW * c.srcH)), d(size_t(c.dstW * c.dstH));
        for (auto& v : s) {
            uint32_t a = rng() % 4 == 0 ? 0 : (rng() % 3 == 0 ? 255 : rng() % 256);
            v = rng() % 9 == 0 ? key : (a << 24 | (rng() & 0xFFFFFF));
        }
        for (auto& v : d)
            v = rng();
        if (drawAndCompare(c, s, d))
            return;
    }
}

// Whole-number enlargements of a wide picture, as cells are drawn at two or
// three times their size, reaching the last source column (whose groups load
// from the row's end) and mirrored.
TEST_F(Scaled, WholeEnlargementsToTheRowEndsMatchThePerPixelModel)
{
    std::mt19937 rng(77);
    struct {
        int srcW, factor;
        bool mirrored;
    } cases[] = {{9, 2, false}, {10, 2, true}, {33, 3, false}, {33, 3, true}, {200, 2, false},
        {200, 4, true}, {8, 7, false}, {17, 5, true}};
    for (auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "width " << k.srcW << " factor " << k.factor
                                        << (k.mirrored ? " mirrored" : ""));
        ScaledCase c;
        c.srcW = k.srcW;
        c.srcH = 3;
        c.dstW = k.srcW * k.factor + 3;
        c.dstH = 3 * k.factor;
        c.dr = {1, 0, 1 + k.srcW * k.factor, c.dstH};
        c.sr = k.mirrored ? SurfRect{k.srcW - 1, 0, -1, 3} : SurfRect{0, 0, k.srcW, 3};
        c.clipped = false;
        c.clip = {};
        c.state = drawState(0, 255, 100, false);
        c.state.toneColour = 0x406080;
        c.key = 0xFFFFFF;
        std::vector<uint32_t> s(size_t(c.srcW * c.srcH)), d(size_t(c.dstW * c.dstH));
        for (auto& v : s)
            v = rng();
        for (auto& v : d)
            v = rng();
        EXPECT_EQ(drawAndCompare(c, s, d), 0);
    }
}

}  // namespace
