// The lookup map, palette remap and mosaic effects drawn through the cell
// drawer onto surfaces made here, their buffers in data-buffer slots.
#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>
#include "draw/databuf.h"
#include "draw/effects.h"
#include "dtest.h"
#include "lib/mosaicref.h"
#include "script/math.h"

namespace {

enum { DST = 1, SRC = 2, MAP = 3, SMP = 4 };
enum { FX_LOOKUP = 18, FX_PALETTE = 19, FX_MOSAIC = 20 };

struct Remap : DisplayWorld {
    void SetUp() override
    {
        DisplayWorld::SetUp();
        DBUFfreeAll();
    }
    void TearDown() override
    {
        DBUFfreeAll();
        DisplayWorld::TearDown();
    }
    CellRec* cell(int n, int effect, SurfRect src, int x, int y)
    {
        CellRec* c = effectCell(n, SRC, effect, src, x, y);
        // A slot kept by the cell number keeps its fields: start clean.
        for (int& v : ExtPrmTable[c->extSlot].field)
            v = 0;
        return c;
    }
    int32_t& fld(const CellRec* c, int i) { return ExtPrmTable[c->extSlot].field[i]; }
    void surf(int id, int w, int h, uint32_t fill)
    {
        ASSERT_EQ(DXGLcreateSurf(id, w, h, 0), 1);
        fillSurf(id, fill);
    }
    // Lookup entries in slot: opacity, x and y offset each.
    void entries(int slot, const std::vector<std::array<int, 3>>& e)
    {
        uint8_t* b = DBUFalloc(slot, e.size() * 8);
        ASSERT_NE(b, nullptr);
        for (size_t k = 0; k < e.size(); k++) {
            b[8 * k + 3] = uint8_t(e[k][0]);
            b[8 * k + 4] = uint8_t(e[k][1]);
            b[8 * k + 5] = uint8_t(e[k][1] >> 8);
            b[8 * k + 6] = uint8_t(e[k][2]);
            b[8 * k + 7] = uint8_t(e[k][2] >> 8);
        }
    }
    void palette(int slot, const std::vector<uint32_t>& p)
    {
        uint8_t* b = DBUFalloc(slot, p.size() * 4);
        ASSERT_NE(b, nullptr);
        std::memcpy(b, p.data(), p.size() * 4);
    }
    // A lookup cell over a 1 x 1 source at (0, 0) of the destination.
    CellRec* lookupCell(int bb, int bg, int br)
    {
        CellRec* c = cell(1, FX_LOOKUP, {0, 0, 1, 1}, 0, 0);
        fld(c, 0) = MAP;
        fld(c, 1) = 5;
        fld(c, 2) = bb;
        fld(c, 3) = bg;
        fld(c, 4) = br;
        return c;
    }
};

// ---- Lookup map ----

// Entry k moves the pixel k columns to the right, so the column that
// changes names the entry.
TEST_F(Remap, LookupEntryFromTheMapBits)
{
    struct {
        const char* what;
        uint32_t map;
        int bits[3], offs[3], want;
    } cases[] = {
        {"128s at 1, 1, 1", 0xFF808080, {1, 1, 1}, {0, 0, 0}, 7},
        {"blue offset -1", 0xFF808080, {1, 1, 1}, {-1, 0, 0}, 6},
        {"red alone", 0x00800000, {1, 1, 1}, {0, 0, 0}, 4},
        {"offsets clamp", 0xFFFFFFFF, {1, 1, 1}, {0x10000 + 300, -300, 0}, 5},
        {"no bits: entry 0", 0xFFFFFFFF, {0, 0, 0}, {0, 0, 0}, 0},
        {"top two bits of blue", 0xFF0000C0, {2, 1, 0}, {0, 0, 0}, 3},
        {"alpha plays no part", 0x80000040, {2, 0, 0}, {0, 0, 0}, 1},
    };
    std::vector<std::array<int, 3>> e;
    for (int k = 0; k < 8; k++)
        e.push_back({255, k, 0});
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        surf(DST, 8, 1, 0);
        surf(SRC, 1, 1, 0xFFFFFFFF);
        surf(MAP, 1, 1, k.map);
        entries(5, e);
        CellRec* c = lookupCell(k.bits[0], k.bits[1], k.bits[2]);
        c->drawMode = 0x10003;
        for (int i = 0; i < 3; i++)
            fld(c, 5 + i) = k.offs[i];
        DRAWcell(DST, 1, nullptr);
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(px(DST, x, 0), x == k.want ? 0xFDFDFDFDu : 0u) << x;
    }
}

TEST_F(Remap, LookupWeights)
{
    struct {
        const char* what;
        int mode, alpha, opacity;
        bool ignore;
        uint32_t s, d, want;
        int tone = 255;
        uint32_t key = 0xFFFFFF;
    } cases[] = {
        // 255 x 127 >> 7: an opacity of 255 is a weight of 254.
        {"opaque over black", 0, 255, 255, true, 0xFFFFFFFF, 0, 0xFDFDFDFD},
        {"opaque over white", 0, 255, 255, true, 0xFFFFFFFF, 0xFFFFFFFF, 0xFEFEFEFE},
        {"add half", 2, 255, 128, true, argb(0xFF, 0x80, 0x80, 0x80), 0x10101010, argb(0x8F, 0x50, 0x50, 0x50)},
        {"add saturates", 2, 255, 128, true, 0xFFFFFFFF, 0xF0F0F0F0, 0xFFFFFFFF},
        {"subtract half", 3, 255, 128, true, argb(0xFF, 0x80, 0x80, 0x80), 0x50505050, argb(0x00, 0x10, 0x10, 0x10)},
        {"subtract stops at 0", 3, 255, 255, true, 0xFFFFFFFF, 0x10101010, 0},
        // Source alpha 128 at opacity 255: e1 = 127, e = 126; fe 63, fd 65.
        {"source alpha first", 0, 255, 255, false, argb(128, 255, 0, 100), argb(0, 0, 255, 100),
            argb(63 + 0, 125, 129, 49 + 50)},
        // Alpha 128 blends: e = (255 x 129 - 1) >> 8 = 128; fe 64, fd 64.
        {"cell alpha second", 1, 128, 255, true, argb(255, 255, 0, 0), argb(0, 0, 0, 255),
            argb(127, 127, 0, 127)},
        {"opacity 0 draws nothing", 0, 255, 0, true, 0xFFFFFFFF, 0x12345678, 0x12345678},
        // Tone 128: colour lanes 255 x 64 >> 7 = 127, then weighed to 126.
        {"toned", 0, 255, 255, true, 0xFFFFFFFF, 0, 0xFD7E7E7E, 128},
        {"keyed before toning", 0, 255, 255, true, 0xFFFFFFFF, 0x12345678, 0x12345678, 128, 0xFFFFFFFF},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        surf(DST, 1, 1, k.d);
        surf(SRC, 1, 1, k.s);
        surf(MAP, 1, 1, 0);
        entries(5, {{k.opacity, 0, 0}});
        CellRec* c = lookupCell(0, 0, 0);
        c->drawMode = k.ignore ? 0x10003 : 0x10001;
        c->alphaMode = k.mode;
        c->alpha = k.alpha;
        c->tone = k.tone;
        c->toneColour = 0;
        c->colourKey = k.key;
        DRAWcell(DST, 1, nullptr);
        EXPECT_EQ(px(DST, 0, 0), k.want) << std::hex << px(DST, 0, 0);
    }
}

// Two pixels moved onto one target blend there in walk order; the home of
// the moved one keeps what it had.
TEST_F(Remap, LookupCollisionsBlendInWalkOrder)
{
    surf(DST, 3, 1, 0);
    surf(SRC, 2, 1, 0xFFFFFFFF);
    px(SRC, 1, 0) = 0xFF000000;
    surf(MAP, 2, 1, 0);
    px(MAP, 1, 0) = 0xFFFFFFFF;
    entries(5, {{255, 1, 0}, {255, 0, 0}});
    CellRec* c = cell(1, FX_LOOKUP, {0, 0, 2, 1}, 0, 0);
    c->drawMode = 0x10003;
    fld(c, 0) = MAP;
    fld(c, 1) = 5;
    fld(c, 2) = 1;
    DRAWcell(DST, 1, nullptr);
    EXPECT_EQ(px(DST, 0, 0), 0u);
    // White first (253), then opaque black over it: 253 x 1 >> 7 = 1 in
    // each colour lane, 253 + 1 in alpha. The other order would leave 253.
    EXPECT_EQ(px(DST, 1, 0), 0xFE010101u);
    EXPECT_EQ(px(DST, 2, 0), 0u);
}

TEST_F(Remap, LookupOffTheSurfacesAndTheClip)
{
    // A source rectangle from column -1 over a 2-wide source: walk pixel 0
    // is skipped, pixels 1 and 2 keep their places; 3 is off the map.
    surf(DST, 6, 3, 0);
    surf(SRC, 3, 1, 0xFFFFFFFF);
    surf(MAP, 2, 1, 0);
    entries(5, {{255, 0, 1}});
    CellRec* c = cell(1, FX_LOOKUP, {-1, 0, 3, 1}, 0, 0);
    c->drawMode = 0x10003;
    fld(c, 0) = MAP;
    fld(c, 1) = 5;
    SurfRect clip = {0, 0, 2, 3};
    DRAWcell(DST, 1, &clip);
    for (int x = 0; x < 6; x++)
        EXPECT_EQ(px(DST, x, 1), x == 1 ? 0xFDFDFDFDu : 0u) << x;
    for (int x = 0; x < 6; x++)
        EXPECT_EQ(px(DST, x, 0), 0u) << x;
}

TEST_F(Remap, LookupWithoutAFittingBufferDrawsNothing)
{
    struct {
        const char* what;
        int bits[3];
        int slot;
        uint64_t bytes;
    } cases[] = {
        {"nine bits", {9, 0, 0}, 5, 8u << 9},
        {"negative bits", {-1, 1, 1}, 5, 64},
        {"one entry short", {1, 1, 1}, 5, 63},
        {"slot out of range", {0, 0, 0}, 40, 8},
        {"negative slot", {0, 0, 0}, -1, 8},
        {"empty slot", {0, 0, 0}, 6, 8},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        surf(DST, 4, 4, 0x11111111);
        surf(SRC, 4, 4, 0xFFFFFFFF);
        surf(MAP, 4, 4, 0);
        DBUFfreeAll();
        uint8_t* b = DBUFalloc(5, k.bytes);
        for (uint64_t i = 3; b && i < k.bytes; i += 8)
            b[i] = 255;
        CellRec* c = cell(1, FX_LOOKUP, {0, 0, 4, 4}, 0, 0);
        fld(c, 0) = MAP;
        fld(c, 1) = k.slot;
        for (int i = 0; i < 3; i++)
            fld(c, 2 + i) = k.bits[i];
        DRAWcell(DST, 1, nullptr);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                ASSERT_EQ(px(DST, x, y), 0x11111111u) << x << "," << y;
    }
    // A missing map surface fails the draw.
    DrawArgs a{};
    ExtPrmRec prm{};
    prm.field[0] = 9;
    a.prm = &prm;
    setDrawRects(&a, DST, {0, 0, 4, 4}, nullptr, SRC, {0, 0, 4, 4}, nullptr);
    EXPECT_EQ(DRAWlookupMap(&a), 0);
}

// ---- Palette remap ----

// The palette's own arithmetic: weights held to full strength either way,
// 16-bit products, saturating sums.
uint32_t paletteOracle(uint32_t c, uint32_t d, const int32_t sw[4], const int32_t dw[4], const int32_t add[4])
{
    uint32_t r = 0;
    for (int L = 0; L < 4; L++) {
        const int fs = (std::clamp(sw[L], -255, 255) + 1) >> 1, fd = (std::clamp(dw[L], -255, 255) + 1) >> 1;
        int u = int16_t(uint16_t(int((c >> 8 * L) & 0xFF) * fs)) >> 7;
        int v = int16_t(uint16_t(int((d >> 8 * L) & 0xFF) * fd)) >> 7;
        int t = std::clamp(u + v, -32768, 32767);
        t = std::clamp(t + int(int16_t(add[L])), -32768, 32767);
        r |= uint32_t(std::clamp(t, 0, 255)) << 8 * L;
    }
    return r;
}

TEST_F(Remap, PaletteIndexFromTheBitField)
{
    struct {
        const char* what;
        uint32_t mask;
        int shift, offset;
        std::vector<std::pair<uint32_t, int>> pixelEntry;
    } cases[] = {
        {"blue picks", 0xFF, 0, 0, {{0xFF000000, 0}, {0xFF0000C8, 200}, {0x000000FF, 255}}},
        {"offset 16", 0xFF, 0, 16, {{0xFF000000, 16}, {0xFF0000EE, 254}, {0xFF0000EF, 255}, {0xFF0000FF, 255}}},
        {"offset -300", 0xFF, 0, -300, {{0xFF0000FF, 0}, {0xFF000000, 0}}},
        {"green by shift 8", 0xFF00, 8, 0, {{0xFF00FF00, 255}, {0xFF001100, 17}}},
        {"shift modulo 32", 0xFF00, 40, 0, {{0xFF003300, 0x33}}},
        {"a negative k clamps to 0", 0xFFFFFFFF, 0, 0, {{0xFF000005, 0}, {0x00000005, 5}}},
    };
    std::vector<uint32_t> pal(256);
    for (int k = 0; k < 256; k++)
        pal[size_t(k)] = 0xFF000000u | uint32_t(k) << 16 | uint32_t(255 - k);
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        const int n = int(k.pixelEntry.size());
        surf(DST, n, 1, 0x12345678);
        surf(SRC, n, 1, 0);
        for (int i = 0; i < n; i++)
            px(SRC, i, 0) = k.pixelEntry[size_t(i)].first;
        palette(7, pal);
        CellRec* c = cell(1, FX_PALETTE, {0, 0, n, 1}, 0, 0);
        fld(c, 1) = 7;
        fld(c, 2) = 256;
        fld(c, 3) = int32_t(k.mask);
        fld(c, 4) = k.shift;
        fld(c, 5) = k.offset;
        DRAWcell(DST, 1, nullptr);
        for (int i = 0; i < n; i++)
            // The default cell's alpha weight is 0: the colour with alpha 0.
            EXPECT_EQ(px(DST, i, 0), pal[size_t(k.pixelEntry[size_t(i)].second)] & 0xFFFFFF) << i;
    }
}

TEST_F(Remap, PaletteBlendsByTheCellsWeights)
{
    struct {
        const char* what;
        int mode, alpha, tone;
        uint32_t key, c, d, want;
    } cases[] = {
        {"mode 1 alpha 128", 1, 128, 255, 0xFFFFFF, 0xFF80FF00, 0x40404040, argb(0x7F + 0x20, 0x40 + 0x20, 0x7F + 0x20, 0x20)},
        {"mode 2 adds", 2, 255, 255, 0xFFFFFF, 0x80808080, 0x10FF1010, argb(0x90, 0xFF, 0x90, 0x90)},
        // 255 x -127 >> 7 = -254 off each lane: 255 keeps 1.
        {"mode 3 alpha 255", 3, 255, 255, 0xFFFFFF, 0xFFFFFFFF, 0xFF10FF20, argb(1, 0, 1, 0)},
        {"keyed entry keeps the pixel", 0, 255, 255, 0xFF0000FF, 0xFF0000FF, 0x11223344, 0x11223344},
        {"key is the palette colour, not the source", 0, 255, 255, 0xFF000003, 0xFF0000FF, 0x11223344, 0x000000FF},
        // Tone 0 towards black: no colour share, no add.
        {"tone 0", 0, 255, 0, 0xFFFFFF, 0xFFFFFFFF, 0x11223344, 0},
        // An alpha or tone past 255 draws as 255 does (the destination's
        // alpha 255 keeps 1 of a subtraction, as above).
        {"mode 2 alpha 255 over grey", 2, 255, 255, 0xFFFFFF, 0xFFFFFFFF, 0xFF404040, 0xFFFFFFFF},
        {"mode 2 alpha 300 over grey", 2, 300, 255, 0xFFFFFF, 0xFFFFFFFF, 0xFF404040, 0xFFFFFFFF},
        {"mode 3 alpha 255 over grey", 3, 255, 255, 0xFFFFFF, 0xFFFFFFFF, 0xFF404040, 0x01000000},
        {"mode 3 alpha 300 over grey", 3, 300, 255, 0xFFFFFF, 0xFFFFFFFF, 0xFF404040, 0x01000000},
        {"mode 3 alpha 70000 over grey", 3, 70000, 255, 0xFFFFFF, 0xFFFFFFFF, 0xFF404040, 0x01000000},
        {"tone 300", 0, 255, 300, 0xFFFFFF, 0xFF808080, 0x11223344, 0x808080},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Seven pixels: the four-wide rows and the tail both.
        surf(DST, 7, 1, k.d);
        surf(SRC, 7, 1, 0xFF000003);
        palette(7, {0, 0, 0, k.c});
        CellRec* c = cell(1, FX_PALETTE, {0, 0, 7, 1}, 0, 0);
        c->alphaMode = k.mode;
        c->alpha = k.alpha;
        c->tone = k.tone;
        c->toneColour = 0;
        c->colourKey = k.key;
        fld(c, 1) = 7;
        fld(c, 2) = 4;
        fld(c, 3) = 0xFF;
        DRAWcell(DST, 1, nullptr);
        for (int x = 0; x < 7; x++)
            EXPECT_EQ(px(DST, x, 0), k.want) << std::hex << px(DST, x, 0) << " at " << std::dec << x;
    }
}

// Any weights and add values: every pixel of the four-wide rows, the tail
// and a draw onto its own surface.
TEST_F(Remap, PaletteWeightsOfAnySizeFollowTheLaneArithmetic)
{
    std::mt19937 rng(21);
    std::vector<uint32_t> pal(16);
    for (auto& p : pal)
        p = rng();
    palette(3, pal);
    ExtPrmRec prm{};
    prm.field[1] = 3;
    prm.field[2] = 16;
    prm.field[3] = 0xF;
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE(round);
        const bool self = round % 4 == 0;
        surf(DST, 11, 2, 0);
        surf(SRC, 11, 2, 0);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 11; x++) {
                px(SRC, x, y) = rng();
                px(DST, x, y) = rng();
            }
        DrawArgs a{};
        a.prm = &prm;
        const int32_t picks[] = {0, 255, -255, 128, 1000, -1000, 32767, -32768, 65535, 20000};
        for (int L = 0; L < 4; L++) {
            a.srcWeights[L] = rng() % 2 ? picks[rng() % 10] : int32_t(rng());
            a.dstWeights[L] = rng() % 2 ? picks[rng() % 10] : int32_t(rng());
            a.toneAdd[L] = rng() % 2 ? int32_t(rng() % 600) - 300 : int32_t(rng());
        }
        a.keyColour = rng() % 3 ? 0xFFFFFF : pal[rng() % 16];
        const int s = self ? DST : SRC;
        SurfRect clip = {0, 0, 11, 2};
        setDrawRects(&a, DST, {0, 0, 11, 2}, &clip, s, {0, 0, 11, 2}, nullptr);
        std::vector<uint32_t> want;
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 11; x++) {
                uint32_t c = pal[px(s, x, y) & 0xF];
                want.push_back(c == a.keyColour ? px(DST, x, y)
                                                : paletteOracle(c, px(DST, x, y), a.srcWeights, a.dstWeights, a.toneAdd));
            }
        ASSERT_EQ(DRAWpalette(&a), 1);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 11; x++)
                ASSERT_EQ(px(DST, x, y), want[size_t(y * 11 + x)]) << x << "," << y;
    }
}

TEST_F(Remap, PaletteWithoutEnoughEntriesDrawsNothing)
{
    struct {
        const char* what;
        int slot, n;
    } cases[] = {{"n = 0", 7, 0}, {"n negative", 7, -5}, {"n past the buffer", 7, 5},
        {"slot out of range", 32, 4}, {"empty slot", 8, 1}, {"huge n", 7, INT32_MAX}};
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        surf(DST, 4, 4, 0x11111111);
        surf(SRC, 4, 4, 0xFF000002);
        palette(7, {1, 2, 3, 4});
        CellRec* c = cell(1, FX_PALETTE, {0, 0, 4, 4}, 0, 0);
        fld(c, 1) = k.slot;
        fld(c, 2) = k.n;
        fld(c, 3) = 0xFF;
        DRAWcell(DST, 1, nullptr);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                ASSERT_EQ(px(DST, x, y), 0x11111111u);
    }
}

// ---- Mosaic ----

struct Mosaic : Remap {
    // A mosaic cell over a w x h source at (x, y), sampling SMP, blocks
    // bw x bh, a one-point window, steps 1.
    CellRec* mosaic(int w, int h, int x, int y, int bw, int bh)
    {
        CellRec* c = cell(1, FX_MOSAIC, {0, 0, w, h}, x, y);
        fld(c, 0) = SMP;
        fld(c, 3) = bw;
        fld(c, 4) = bh;
        fld(c, 5) = 1;
        fld(c, 6) = 0x01020304;
        fld(c, 9) = 1;
        fld(c, 10) = 1;
        fld(c, 11) = 1;
        fld(c, 12) = 1;
        return c;
    }
    // Columns of row y that hold colour.
    std::pair<int, int> span(int y, uint32_t colour)
    {
        int lo = -1, hi = -1;
        for (int x = 0; x < SurfTable[DST]->width; x++)
            if (px(DST, x, y) == colour) {
                if (lo < 0)
                    lo = x;
                hi = x;
            }
        return {lo, hi};
    }
    // How many numbers the generator gave from state s0 on to reach s1.
    int drawsBetween(uint32_t s0, uint32_t s1)
    {
        uint32_t keep = mathRandomState;
        mathRandomState = s0;
        int n = 0;
        while (mathRandomState != s1 && n < 100000) {
            MATHrandom(2);
            n++;
        }
        mathRandomState = keep;
        return n;
    }
};

TEST_F(Mosaic, PhasesPlaceTheFirstBlock)
{
    struct {
        int phase, bw, firstLeft;  // the first block's left edge from the cell's x
    } cases[] = {{0, 8, -4}, {4, 8, 0}, {3, 5, -3}, {8, 8, -4}, {-4, 8, 0}, {1, 1, 0}};
    for (auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << k.phase << " bw " << k.bw);
        surf(DST, 200, 40, 0);
        surf(SMP, 64, 64, 0xFFFF0000);
        CellRec* c = mosaic(64, 16, 50, 10, k.bw, 4);
        fld(c, 1) = k.phase;
        DRAWcell(DST, 1, nullptr);
        EXPECT_EQ(span(12, 0xFFFF0000).first, 50 + k.firstLeft);
    }
}

// 64 pixels at bw 8: ten grid points, the last two outside the source,
// drawn or not by field 5 when a mask picture is there.
TEST_F(Mosaic, GridPointsPastTheSourceFollowField5)
{
    struct {
        int rule;
        bool mask;
        int right;
    } cases[] = {{1, true, 50 + 76 - 1}, {0, true, 50 + 60 - 1}, {-1, true, 50 + 60 - 1},
        {0, false, 50 + 76 - 1}};
    for (auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "rule " << k.rule << " mask " << k.mask);
        resetWorld();
        surf(DST, 200, 40, 0);
        surf(SMP, 64, 64, 0xFFFF0000);
        if (k.mask)
            surf(SRC, 64, 16, 0xFF000000);
        CellRec* c = mosaic(64, 16, 50, 10, 8, 4);
        fld(c, 5) = k.rule;
        DRAWcell(DST, 1, nullptr);
        EXPECT_EQ(span(12, 0xFFFF0000), std::make_pair(46, k.right));
    }
}

TEST_F(Mosaic, WindowsPickTheirColours)
{
    surf(DST, 64, 64, 0);
    surf(SMP, 64, 64, 0xFF00FF00);
    // The right half of the sample surface is the skip colour.
    SurfRect right = {32, 0, 64, 64};
    DXGLfillRect(SMP, &right, 0x01020304);
    CellRec* c = mosaic(64, 64, 0, 0, 8, 8);
    fld(c, 1) = fld(c, 2) = 4;
    fld(c, 7) = fld(c, 8) = -4;
    fld(c, 9) = fld(c, 10) = 8;
    DRAWcell(DST, 1, nullptr);
    // One colour in a window gives that colour, alpha included; windows of
    // skip colour only leave their blocks.
    EXPECT_EQ(px(DST, 3, 3), 0xFF00FF00u);
    EXPECT_EQ(px(DST, 31, 60), 0xFF00FF00u);
    EXPECT_EQ(px(DST, 32, 0), 0u);
    EXPECT_EQ(px(DST, 63, 63), 0u);
}

TEST_F(Mosaic, TheGeneratorAdvancesOncePerDrawnBlock)
{
    surf(DST, 100, 100, 0);
    surf(SMP, 16, 16, 0xFF0000FF);
    surf(SRC, 16, 16, 0xFF000000);
    px(SRC, 12, 4) = 0xFF123456;  // keyed: the block of grid point (12, 4)
    struct {
        const char* what;
        SurfRect clip;
        uint32_t key;
        int draws;
    } cases[] = {
        {"nine blocks", {0, 0, 100, 100}, 0xFFFFFF, 9},
        {"one keyed away", {0, 0, 100, 100}, 0xFF123456, 8},
        {"a clip of one column of blocks", {10, 0, 18, 100}, 0xFFFFFF, 9},
        {"a clip that meets nothing", {60, 60, 100, 100}, 0xFFFFFF, 9},
        {"an empty clip", {20, 20, 20, 20}, 0xFFFFFF, 9},
        {"a clip that meets nothing, one keyed away", {60, 60, 100, 100}, 0xFF123456, 8},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        // 3 x 3 grid points at 4, 12 and 20 of the source.
        CellRec* c = mosaic(16, 16, 10, 10, 8, 8);
        fld(c, 1) = fld(c, 2) = 4;
        fld(c, 5) = 1;
        c->colourKey = k.key;
        mathRandomState = 12345;
        DRAWcell(DST, 1, &k.clip);
        EXPECT_EQ(drawsBetween(12345, mathRandomState), k.draws);
    }
    // A cell a billion pixels wide is no grid to walk whole: only its
    // blocks in the clip are worked out. They start at 4 - 8 k, so three
    // columns and two rows meet it.
    CellRec* c = mosaic(1000000000, 1000000000, -500000000, -500000000, 8, 8);
    c->srcSurf = 0;
    mathRandomState = 777;
    SurfRect clip = {0, 0, 16, 8};
    DRAWcell(DST, 1, &clip);
    EXPECT_EQ(drawsBetween(777, mathRandomState), 3 * 2);
}

// The mosaic is placed at the cell's position, not position - origin.
TEST_F(Mosaic, OriginDoesNotMoveIt)
{
    std::vector<uint32_t> pages[2];
    for (int o = 0; o < 2; o++) {
        surf(DST, 80, 80, 0);
        surf(SMP, 40, 40, 0);
        fillPattern(SMP);
        CellRec* c = mosaic(40, 40, 20, 20, 6, 6);
        c->originX = c->originY = 10 * o;
        mathRandomState = 99;
        DRAWcell(DST, 1, nullptr);
        for (int y = 0; y < 80; y++)
            for (int x = 0; x < 80; x++)
                pages[o].push_back(px(DST, x, y));
    }
    EXPECT_EQ(pages[0], pages[1]);
    EXPECT_NE(pages[0][size_t(20 * 80 + 20)], 0u);
}

TEST_F(Mosaic, DegenerateGridsAndWindowsFinish)
{
    surf(DST, 64, 64, 0x11111111);
    // Rows 0 to 3 of the sample surface hold the skip colour, the rest red:
    // a 64 x 64 window visits its first 256 points only, all skip colour.
    surf(SMP, 64, 64, 0xFFFF0000);
    SurfRect top = {0, 0, 64, 4};
    DXGLfillRect(SMP, &top, 0x01020304);
    // The mask leaves out the grid points past the source, whose windows
    // would reach the red rows: one block is left, at (32, 32).
    surf(SRC, 64, 64, 0xFF000000);
    struct {
        const char* what;
        int field, value;
    } cases[] = {{"bw 0", 3, 0}, {"bh -1", 4, -1}, {"x step 0", 11, 0}, {"y step 0", 12, -3},
        {"a 64 x 64 window", 9, 64}};
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        CellRec* c = mosaic(64, 64, 32, 0, 64, 64);
        fld(c, 1) = 32;
        fld(c, 2) = 32;
        fld(c, 7) = -32;
        fld(c, 8) = -32;
        fld(c, 10) = 64;
        fld(c, 9) = 64;
        fld(c, 5) = 0;
        fld(c, k.field) = k.value;
        mathRandomState = 5;
        DRAWcell(DST, 1, nullptr);
        EXPECT_EQ(mathRandomState, 5u);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                ASSERT_EQ(px(DST, x, y), 0x11111111u) << x << "," << y;
    }
}

// Against the step-by-step oracle: seeded random cells over the page
// itself or another surface, masked or not, clipped or not; the same
// pixels and the same numbers taken from the generator.
TEST_F(Mosaic, MatchesTheOracle)
{
    std::mt19937 rng(8);
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE(round);
        resetWorld();
        surf(DST, 60, 50, 0);
        fillPattern(DST);
        surf(SMP, 1 + int(rng() % 50), 1 + int(rng() % 50), 0);
        fillPattern(SMP);
        for (int k = 0; k < 20; k++)
            px(SMP, int(rng() % SurfTable[SMP]->width), int(rng() % SurfTable[SMP]->height)) = 0x01020304;
        const bool masked = rng() % 2;
        if (masked) {
            surf(SRC, 1 + int(rng() % 40), 1 + int(rng() % 40), 0xFF000000);
            for (int k = 0; k < 30; k++)
                px(SRC, int(rng() % SurfTable[SRC]->width), int(rng() % SurfTable[SRC]->height)) = 0x00FFFFFF;
        }
        CellRec* c = cell(1, FX_MOSAIC, {int(rng() % 20) - 5, int(rng() % 20) - 5, 0, 0}, int(rng() % 70) - 10,
            int(rng() % 60) - 10);
        c->srcW = int(rng() % 50);
        c->srcH = int(rng() % 50);
        c->originX = int(rng() % 5);
        c->colourKey = rng() % 2 ? 0xFFFFFF : 0x00FFFFFF;
        fld(c, 0) = rng() % 3 ? SMP : DST;
        fld(c, 1) = int(rng() % 30) - 10;
        fld(c, 2) = int(rng() % 30) - 10;
        fld(c, 3) = 1 + int(rng() % 12);
        fld(c, 4) = 1 + int(rng() % 12);
        fld(c, 5) = int(rng() % 3) - 1;
        fld(c, 6) = 0x01020304;
        fld(c, 7) = int(rng() % 16) - 8;
        fld(c, 8) = int(rng() % 16) - 8;
        fld(c, 9) = int(rng() % 24);
        fld(c, 10) = int(rng() % 24);
        fld(c, 11) = 1 + int(rng() % 3);
        fld(c, 12) = 1 + int(rng() % 3);
        SurfRect clip = {int(rng() % 20), int(rng() % 20), 30 + int(rng() % 40), 25 + int(rng() % 30)};
        const SurfRect* cp = rng() % 2 ? &clip : nullptr;
        // The oracle first, then the effect from the same start.
        const uint32_t seed = rng();
        std::vector<uint32_t> before;
        for (int y = 0; y < 50; y++)
            for (int x = 0; x < 60; x++)
                before.push_back(px(DST, x, y));
        DrawOpTable[52] = &TESTmosaicReference;
        mathRandomState = seed;
        DRAWcell(DST, 1, cp);
        DrawOpTable[52] = &DRAWmosaic;
        const uint32_t wantState = mathRandomState;
        std::vector<uint32_t> want;
        for (int y = 0; y < 50; y++)
            for (int x = 0; x < 60; x++)
                want.push_back(px(DST, x, y));
        for (int y = 0; y < 50; y++)
            for (int x = 0; x < 60; x++)
                px(DST, x, y) = before[size_t(y * 60 + x)];
        mathRandomState = seed;
        DRAWcell(DST, 1, cp);
        ASSERT_EQ(mathRandomState, wantState);
        for (int y = 0; y < 50; y++)
            for (int x = 0; x < 60; x++)
                ASSERT_EQ(px(DST, x, y), want[size_t(y * 60 + x)]) << x << "," << y;
    }
}

TEST_F(Mosaic, MissingSurfaces)
{
    DrawArgs a{};
    ExtPrmRec prm{};
    prm.field[0] = SMP;
    prm.field[3] = prm.field[4] = prm.field[11] = prm.field[12] = 1;
    prm.field[9] = prm.field[10] = 1;
    a.prm = &prm;
    SurfRect clip = {0, 0, 8, 8};
    setDrawRects(&a, DST, {0, 0, 8, 8}, &clip, SRC, {0, 0, 8, 8}, nullptr);
    // No sampled surface: the draw fails.
    EXPECT_EQ(DRAWmosaic(&a), 0);
    // No destination: the blocks still take their numbers, all 9 x 9 of
    // the grid, which reaches one block past the source.
    surf(SMP, 8, 8, 0xFF00FF00);
    mathRandomState = 3;
    EXPECT_EQ(DRAWmosaic(&a), 1);
    EXPECT_EQ(drawsBetween(3, mathRandomState), 81);
}

// ---- All three ----

TEST_F(Remap, TableEntries)
{
    EXPECT_EQ(DrawOpTable[50], &DRAWlookupMap);
    EXPECT_EQ(DrawOpTable[51], &DRAWpalette);
    EXPECT_EQ(DrawOpTable[52], &DRAWmosaic);
}

// Fields, cells and buffers from scripts and saves may hold anything: no
// read or write leaves its surface or block (the sanitizer build checks).
TEST_F(Remap, WildParametersStayInsideSurfacesAndBlocks)
{
    std::mt19937 rng(52);
    const int32_t picks[] = {0, 1, -1, 2, 8, 9, 255, 256, 65536, -65536, INT32_MAX, INT32_MIN};
    auto wild = [&] { return rng() % 3 == 0 ? int32_t(rng()) : picks[rng() % 12]; };
    for (int round = 0; round < 6000; round++) {
        SCOPED_TRACE(round);
        const int effect = FX_LOOKUP + int(rng() % 3);
        ASSERT_EQ(DXGLcreateSurf(DST, 1 + int(rng() % 40), 1 + int(rng() % 40), 0), 1);
        ASSERT_EQ(DXGLcreateSurf(SRC, 1 + int(rng() % 40), 1 + int(rng() % 40), 0), 1);
        ASSERT_EQ(DXGLcreateSurf(MAP, 1 + int(rng() % 20), 1 + int(rng() % 20), 0), 1);
        fillPattern(SRC);
        fillPattern(MAP);
        const int slot = int(rng() % 4);
        uint8_t* b = DBUFalloc(slot, rng() % 300);
        for (uint32_t i = 0; b && i < DataBufTable[slot].size; i++)
            b[i] = uint8_t(rng());
        CellRec* c = cell(1, effect, {int32_t(rng() % 50) - 10, int32_t(rng() % 50) - 10, 0, 0}, 0, 0);
        c->srcW = rng() % 4 ? int32_t(rng() % 60) - 5 : wild();
        c->srcH = rng() % 4 ? int32_t(rng() % 60) - 5 : wild();
        c->x = rng() % 4 ? int32_t(rng() % 80) - 20 : wild();
        c->y = rng() % 4 ? int32_t(rng() % 80) - 20 : wild();
        c->alphaMode = int(rng() % 5);
        c->alpha = int(rng() % 300);
        c->tone = rng() % 2 ? 255 : int(rng() % 300);
        c->drawMode = rng() % 2 ? 0x10003 : 0x10001;
        c->colourKey = rng() % 2 ? 0xFFFFFF : rng();
        for (int i = 1; i < EXTPRM_FIELDS; i++)
            fld(c, i) = rng() % 3 ? int32_t(rng() % 20) - 4 : wild();
        fld(c, 0) = rng() % 4 ? (rng() % 2 ? MAP : DST) : wild();
        fld(c, 1) = rng() % 4 ? slot : wild();
        CellRec before = *c;
        DRAWcell(DST, 1, nullptr);
        ASSERT_EQ(std::memcmp(&before, c, sizeof before), 0);
    }
}

}  // namespace
