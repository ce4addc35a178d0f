// The pixel pipeline of the plain draws, checked against worked values and
// against a lane-by-lane model of the rules on random pixels.
#include <algorithm>
#include <limits>
#include <random>
#include <vector>
#include "dtest.h"

namespace {

// The rules written out lane by lane, without any of the shortcuts of the engine.
uint32_t modelPixel(uint32_t s, uint32_t d, const CellRec& c, const int32_t add[4], uint32_t key)
{
    // Both values are clamped because callers pass them out of range: the random tests draw alpha
    // from -20 to 279, and a table case uses -5.
    int a = std::clamp(c.alpha, 0, 255);
    int t = std::clamp(c.tone, 0, 255);
    int mode = c.alphaMode;
    // This must run before the weight is worked out. Left in mode 1, alpha 255 would take the
    // product formula below, and a source alpha of 128 would weigh (128 * 256 - 1) >> 8 = 127
    // instead of the 128 that mode 0 uses.
    if (mode == 1 && a == 255)
        mode = 0;
    if (mode < 0 || mode > 3) {
        mode = 0;
        a = 255;
    }
    // Bit 1 of the draw mode makes the weight come from the cell alone; without it the alpha of
    // the source pixel takes part.
    bool ignore = c.drawMode & 2;
    // The comparison covers all 32 bits, alpha included, and uses the raw source before toning.
    // 0xFFFFFF stands for no key, so a source pixel of exactly 0x00FFFFFF cannot be keyed out.
    if (key != 0xFFFFFF && s == key)
        return d;
    int sv[4], dv[4];
    for (int L = 0; L < 4; L++) {
        sv[L] = (s >> (8 * L)) & 255;
        dv[L] = (d >> (8 * L)) & 255;
    }
    // Tone 255 skips the whole step, so the add values count only below it. The factor is in
    // 128ths: tone 128 gives 129 >> 1 = 64, and a lane of 200 with an add of 10 becomes 200 * 64 /
    // 128 + 10 = 110. Tone 254 gives 127, which already takes 255 down to 253.
    if (t < 255) {
        int f = (t + 1) >> 1;
        for (int L = 0; L < 4; L++) {
            // A factor of 128 leaves alpha unscaled at every tone, but add[3] is still added to
            // it, and the changed alpha then feeds the weight below.
            int fl = L == 3 ? 128 : f;
            // Only the low 16 bits of an add value count, read as a signed number, so negative
            // adds darken the lane.
            int ad = int16_t(uint16_t(add[L] & 0xFFFF));
            sv[L] = std::clamp(int(std::floor(sv[L] * fl / 128.0)) + ad, 0, 255);
        }
    }
    auto pack = [](const int* v) {
        return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
    };
    // A plain copy returns the toned source with its own alpha and never looks at the destination.
    if (mode == 0 && ignore)
        return pack(sv);
    // The weight uses alpha after toning. In modes 1 to 3 the product falls just short of full:
    // source alpha 255 with cell alpha 255 gives (255 * 256 - 1) >> 8 = 254. That is why adding
    // white to black without the ignore flag ends at 0xFD per lane and not 0xFF. The max keeps a
    // source alpha of 0 from producing -1.
    int e = ignore ? a : (mode == 0 ? sv[3] : std::max(sv[3] * (a + 1) - 1, 0) >> 8);
    // Weights are reduced to 128ths, so 128 becomes 64 and 254 becomes 127. For a blend the two
    // factors add up to 128 for every e from 0 to 255, but each product is floored on its own, so
    // a lane can lose one: 255 over 255 at weight 128 gives 127 + 127 = 254.
    auto W = [](int x, int v) {
        if (x == 0)
            return 0;
        if (x == 255)
            return v;
        return int(std::floor(v * ((x + 1) >> 1) / 128.0));
    };
    int r[4];
    // Alpha goes through the same arithmetic as the colour lanes, so add and subtract change the
    // destination's alpha too. Modes 2 and 3 keep the destination at full weight and saturate at
    // 255 and 0.
    for (int L = 0; L < 4; L++) {
        if (mode == 2)
            r[L] = std::clamp(dv[L] + W(e, sv[L]), 0, 255);
        else if (mode == 3)
            r[L] = std::clamp(dv[L] - W(e, sv[L]), 0, 255);
        else
            r[L] = std::clamp(W(e, sv[L]) + W(255 - e, dv[L]), 0, 255);
    }
    return pack(r);
}

const int32_t noAdd[4] = {0, 0, 0, 0};

// A plain draw as the cell drawer makes it: the record holds the weights and
// tone that a cell with this draw state gives, with the given tone add values
// in place of those of its tone colour. Returns what the routine returns, or
// -1 when the cell drawer would not draw at all.
int32_t drawAs(DrawOp op, const CellRec& state, int dst, SurfRect dr, const SurfRect* dclip, int src,
    SurfRect sr, const SurfRect* sclip, const int32_t add[4] = noAdd, uint32_t key = 0xFFFFFF)
{
    // The key goes into a copy, so one state can be reused for many draws with different keys.
    CellRec c = state;
    c.colourKey = key;
    DrawArgs a{};
    // The index tells the state setup whether weights for a scaled or an unscaled cell are wanted.
    // The routine itself is called directly through op, so whatever the setup leaves in index does
    // not choose it.
    int index = op == &DRAWblitScaled ? DRAWIDX_SCALED : 0;
    // -1 stays apart from the results of the routines, which the tests expect to be 0 or 1.
    if (!DRAWcellState(&a, &c, &index))
        return -1;
    // The add values go in after the cell state has been set up, since they replace what the setup
    // derives from the tone colour.
    for (int L = 0; L < 4; L++)
        a.toneAdd[L] = add[L];
    setDrawRects(&a, dst, dr, dclip, src, sr, sclip);
    return op(&a);
}

int32_t blit(const CellRec& state, int dst, SurfRect dr, const SurfRect* dclip, int src, SurfRect sr,
    const SurfRect* sclip, const int32_t add[4] = noAdd, uint32_t key = 0xFFFFFF)
{
    return drawAs(&DRAWblit, state, dst, dr, dclip, src, sr, sclip, add, key);
}

// Passes neither add values nor a key, so drawAs falls back to zero adds and no key. Tests that
// need toning or keying on the scaled routine call drawAs themselves.
int32_t blitScaled(const CellRec& state, int dst, SurfRect dr, const SurfRect* dclip, int src,
    SurfRect sr, const SurfRect* sclip)
{
    return drawAs(&DRAWblitScaled, state, dst, dr, dclip, src, sr, sclip);
}

struct Pipe : DisplayWorld {
    // Draws a row of n equal source pixels over n equal destination pixels;
    // n = 7 covers both the four-pixel groups and the single-pixel tail.
    std::vector<uint32_t> run(uint32_t s, uint32_t d, CellRec state, const int32_t add[4],
        uint32_t key, int n = 7)
    {
        // Both surfaces are created anew under the same ids on each call, so nothing of an earlier
        // case stays in the pixels.
        EXPECT_EQ(DXGLcreateSurf(1, n, 1, 0), 1);
        EXPECT_EQ(DXGLcreateSurf(2, n, 1, 0), 1);
        fillSurf(1, s);
        fillSurf(2, d);
        // The result must be 1, so a state the cell drawer declines to draw, for which drawAs
        // gives -1, cannot go through here. Such states need drawAs and a check of the untouched
        // destination, as in the random tests.
        EXPECT_EQ(blit(state, 2, {0, 0, n, 1}, nullptr, 1, {0, 0, n, 1}, nullptr, add, key), 1);
        std::vector<uint32_t> out;
        for (int x = 0; x < n; x++)
            out.push_back(px(2, x, 0));
        return out;
    }
};

struct Worked {
    const char* what;
    uint32_t s, d;
    int mode, alpha, tone;
    bool ignore;
    // Indexed by byte lane from the lowest, so blue comes first: adds of {10, 20, 30, 0} on a grey
    // of 100 give argb(255, 130, 120, 110).
    int32_t add[4];
    uint32_t key;
    uint32_t want;
};

// The expected values follow from the 128ths rule. For a source alpha of 128 over an opaque
// destination both factors are 64: red is 200 / 2 = 100, blue is 100 / 2 = 50, and alpha is 64 +
// 127 = 191, the second term being 255 * 64 / 128 floored. A new entry must be a state that is
// really drawn, since run() expects a result of 1.
const Worked workedCases[] = {
    {"blend ignore a=128", argb(255, 0, 0, 200), argb(255, 0, 0, 100), 1, 128, 255, true, {},
        0xFFFFFF, argb(254, 0, 0, 150)},
    {"mode 0 source alpha 0", argb(0, 9, 9, 9), argb(255, 0, 0, 100), 0, 255, 255, false, {},
        0xFFFFFF, argb(255, 0, 0, 100)},
    {"mode 0 source alpha 255", argb(255, 1, 2, 3), argb(255, 0, 0, 100), 0, 255, 255, false, {},
        0xFFFFFF, argb(255, 1, 2, 3)},
    {"mode 0 source alpha 128", argb(128, 200, 0, 0), argb(255, 0, 0, 100), 0, 255, 255, false,
        {}, 0xFFFFFF, argb(191, 100, 0, 50)},
    {"add without ignore", 0xFFFFFFFF, 0, 2, 255, 255, false, {}, 0xFFFFFF, 0xFDFDFDFD},
    {"add with ignore", 0xFFFFFFFF, 0, 2, 255, 255, true, {}, 0xFFFFFF, 0xFFFFFFFF},
    {"subtract with ignore", argb(255, 64, 64, 64), argb(255, 48, 48, 48), 3, 255, 255, true, {},
        0xFFFFFF, 0},
    {"tone 128 with add", argb(255, 200, 200, 200), 0x12345678, 0, 255, 128, true, {10, 20, 30, 0},
        0xFFFFFF, argb(255, 130, 120, 110)},
    {"tone 254", 0xFFFFFFFF, 0, 0, 255, 254, true, {}, 0xFFFFFF, argb(255, 253, 253, 253)},
    {"tone 0 gives the add values", argb(77, 200, 100, 50), 0, 0, 255, 0, true, {1, 2, 3, 0},
        0xFFFFFF, argb(77, 3, 2, 1)},
    {"mode 1 alpha 255 is mode 0", argb(128, 200, 0, 0), argb(255, 0, 0, 100), 1, 255, 255, false,
        {}, 0xFFFFFF, argb(191, 100, 0, 50)},
    {"mode 1 alpha 0 leaves the destination", 0xFFFFFFFF, 0x11223344, 1, 0, 255, false, {},
        0xFFFFFF, 0x11223344},
    {"mode 7 is mode 0 at full alpha", argb(128, 200, 0, 0), argb(255, 0, 0, 100), 7, 3, 255,
        false, {}, 0xFFFFFF, argb(191, 100, 0, 50)},
    {"key differs in alpha: drawn", argb(0, 0, 255, 0), 0x11223344, 0, 255, 255, true, {},
        0xFF00FF00, argb(0, 0, 255, 0)},
    {"key equal: skipped", 0xFF00FF00, 0x11223344, 0, 255, 255, true, {}, 0xFF00FF00, 0x11223344},
    {"0xFFFFFF is no key", 0x00FFFFFF, 0x11223344, 0, 255, 255, true, {}, 0xFFFFFF, 0x00FFFFFF},
    {"key tested before toning", 0xFF00FF00, 0x11223344, 0, 255, 100, true, {}, 0xFF00FF00,
        0x11223344},
    {"negative alpha clamps to 0", 0xFFFFFFFF, 0x11223344, 1, -5, 255, false, {}, 0xFFFFFF,
        0x11223344},
    {"add clamps", argb(255, 200, 200, 200), argb(255, 100, 100, 100), 2, 255, 255, true, {},
        0xFFFFFF, 0xFFFFFFFF},
};

}  // namespace

TEST_F(Pipe, WorkedValuesEveryVariant)
{
    for (const Worked& w : workedCases) {
        SCOPED_TRACE(w.what);
        auto out = run(w.s, w.d, drawState(w.mode, w.alpha, w.tone, w.ignore), w.add, w.key);
        for (uint32_t v : out)
            EXPECT_EQ(v, w.want) << std::hex << v;
    }
}

TEST_F(Pipe, RandomPixelsMatchTheLaneModelInAllVariants)
{
    // A fixed seed repeats the same pixels on each run, so a reported variant and round can be
    // reproduced.
    std::mt19937 rng(12345);
    // 61 is 3 * 16 + 8 + 4 + 1, so a row needs groups of every size and a single pixel at the end.
    const int n = 61;
    ASSERT_EQ(DXGLcreateSurf(1, n, 9, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(2, n, 9, 0), 1);
    // The key has an alpha of 0x80, so a comparison of the colour lanes alone would not be enough
    // to match the model.
    const uint32_t key = 0x80FF00FF;
    for (int variant = 0; variant < 32; variant++) {
        // The low three bits are flags and the rest is the mode. Variant 21, binary 10101, is
        // keyed, uses source alpha, is toned and has mode 2.
        bool keyed = variant & 1, ignore = variant & 2, toned = variant & 4;
        int mode = variant >> 3;
        for (int round = 0; round < 6; round++) {
            SCOPED_TRACE(testing::Message() << "variant " << variant << " round " << round);
            // Tone is drawn from 0 to 254 when toning is wanted, because 255 would switch it off.
            CellRec c = drawState(mode, int(rng() % 300) - 20, toned ? int(rng() % 255) : 255, ignore);
            int32_t add[4] = {int32_t(rng() % 600) - 300, int32_t(rng() % 256), int32_t(rng() % 256),
                int32_t(rng() % 40) - 20};
            std::vector<uint32_t> s(n * 9), d(n * 9);
            for (int i = 0; i < n * 9; i++) {
                // Plenty of fully opaque and fully clear pixels, as sprites have.
                uint32_t a = (rng() % 4 == 0) ? 0 : (rng() % 3 == 0 ? 255 : rng() % 256);
                s[i] = (a << 24) | (rng() & 0xFFFFFF);
                // One pixel in five is set to the key on purpose; random 32-bit values would
                // hardly ever hit it.
                if (keyed && rng() % 5 == 0)
                    s[i] = key;
                d[i] = rng();
            }
            uint32_t k = keyed ? key : 0xFFFFFF;
            // Both routines, the scaled one at 1:1, which gets the weights of a scaled cell.
            for (DrawOp op : {&DRAWblit, &DRAWblitScaled}) {
                SCOPED_TRACE(op == &DRAWblit ? "unscaled" : "scaled");
                // Both surfaces are loaded again for each routine, because the first one has
                // changed the destination and both must start from the same pixels.
                for (int y = 0; y < 9; y++)
                    for (int x = 0; x < n; x++) {
                        px(1, x, y) = s[y * n + x];
                        px(2, x, y) = d[y * n + x];
                    }
                // Written behind the surface's back: a lock for writing says so.
                DXGLlockSurf(1, 1);
                // Add or subtract of nothing is not drawn: the model keeps the destination too.
                drawAs(op, c, 2, {0, 0, n, 9}, nullptr, 1, {0, 0, n, 9}, nullptr, add, k);
                // At most three mismatches are reported per draw, so a broken variant does not
                // flood the log with hundreds of lines.
                int bad = 0;
                for (int i = 0; i < n * 9 && bad < 3; i++) {
                    uint32_t want = modelPixel(s[i], d[i], c, add, k);
                    uint32_t got = px(2, i % n, i / n);
                    if (want != got) {
                        bad++;
                        ADD_FAILURE() << std::hex << "s " << s[i] << " d " << d[i] << " want "
                                      << want << " got " << got;
                    }
                }
            }
        }
    }
}

// The same model at the edge widths of every row (four, eight and sixteen
// pixels a pass), over pictures whose rows hold whole clear and opaque groups
// beside mixed ones, as the sorted source-alpha loop sees them.
TEST_F(Pipe, EdgeWidthsAndBandedPicturesMatchTheLaneModel)
{
    std::mt19937 rng(67890);
    const uint32_t key = 0x80FF00FF;
    const int rows = 5;
    // The widths sit on and beside multiples of 16, and 1 leaves nothing but a tail. The last,
    // 1057, is 66 * 16 + 1: a long run of full groups with one pixel over.
    for (int n : {1, 15, 16, 17, 31, 33, 16 * 64 + 33}) {
        ASSERT_EQ(DXGLcreateSurf(1, n, rows, 0), 1);
        ASSERT_EQ(DXGLcreateSurf(2, n, rows, 0), 1);
        for (int variant = 0; variant < 32; variant++) {
            bool keyed = variant & 1, ignore = variant & 2, toned = variant & 4;
            int mode = variant >> 3;
            SCOPED_TRACE(testing::Message() << "width " << n << " variant " << variant);
            CellRec c = drawState(mode, int(rng() % 300) - 20, toned ? int(rng() % 255) : 255, ignore);
            int32_t add[4] = {int32_t(rng() % 600) - 300, int32_t(rng() % 256), int32_t(rng() % 256),
                int32_t(rng() % 40) - 20};
            std::vector<uint32_t> s(n * rows), d(n * rows);
            for (int i = 0; i < n * rows; i++) {
                int x = i % n, y = i / n;
                // Bands of 16 pixels repeat as clear, opaque, mixed, mixed. The 5 * y moves them 5
                // pixels left per row: row 0 turns opaque at x 16, row 1 at x 11. Band edges
                // therefore fall both on and inside the groups of a pass.
                int band = ((x + 5 * y) / 16) % 4;
                uint32_t a = band == 0 ? 0 : band == 1 ? 255 : rng() % 256;
                s[i] = (a << 24) | (rng() & 0xFFFFFF);
                // A keyed pixel replaces the band's alpha with that of the key, so clear and
                // opaque bands get broken up as well.
                if (keyed && rng() % 7 == 0)
                    s[i] = key;
                d[i] = rng();
            }
            uint32_t k = keyed ? key : 0xFFFFFF;
            for (DrawOp op : {&DRAWblit, &DRAWblitScaled}) {
                SCOPED_TRACE(op == &DRAWblit ? "unscaled" : "scaled");
                for (int y = 0; y < rows; y++)
                    for (int x = 0; x < n; x++) {
                        px(1, x, y) = s[y * n + x];
                        px(2, x, y) = d[y * n + x];
                    }
                drawAs(op, c, 2, {0, 0, n, rows}, nullptr, 1, {0, 0, n, rows}, nullptr, add, k);
                int bad = 0;
                for (int i = 0; i < n * rows && bad < 3; i++) {
                    uint32_t want = modelPixel(s[i], d[i], c, add, k);
                    uint32_t got = px(2, i % n, i / n);
                    if (want != got) {
                        bad++;
                        ADD_FAILURE() << std::hex << "s " << s[i] << " d " << d[i] << " want "
                                      << want << " got " << got;
                    }
                }
            }
        }
    }
}

TEST_F(Pipe, ScaledSixteenToTwentyAndItsMirror)
{
    ASSERT_EQ(DXGLcreateSurf(1, 16, 12, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(2, 20, 12, 0), 1);
    fillPattern(1);
    CellRec c = drawState(0, 255, 255, true);
    SurfRect clip = {0, 0, 20, 12};
    ASSERT_EQ(blitScaled(c, 2, {0, 0, 20, 12}, &clip, 1, {0, 0, 16, 12}, nullptr), 1);
    // The step 16 / 20 is held in 65536ths and cut to 52428, slightly under 0.8. Column 5
    // therefore samples 5 * 52428 / 65536 = 3.9999, which is 3 and not 4; columns 10 and 15 fall
    // short in the same way.
    const int forward[20] = {0, 0, 1, 2, 3, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 11, 12, 13, 14, 15};
    for (int x = 0; x < 20; x++)
        EXPECT_EQ(px(2, x, 5) & 0xFF, uint32_t(forward[x])) << "column " << x;
    EXPECT_EQ((px(2, 0, 5) >> 8) & 0xFF, 5u);

    // A reversed source rectangle mirrors. It starts at column 15 and its end, -1, is exclusive,
    // so column 0 is still included.
    ASSERT_EQ(blitScaled(c, 2, {0, 0, 20, 12}, &clip, 1, {15, 0, -1, 12}, nullptr), 1);
    // Each entry is 15 minus the forward entry: the step is cut by its magnitude, so column 5
    // gives 15 - 3 = 12.
    const int mirrored[20] = {15, 15, 14, 13, 12, 12, 11, 10, 9, 8, 8, 7, 6, 5, 4, 4, 3, 2, 1, 0};
    for (int x = 0; x < 20; x++)
        EXPECT_EQ(px(2, x, 3) & 0xFF, uint32_t(mirrored[x])) << "column " << x;
}

TEST_F(Pipe, ClippingCutsTheScaledPictureWithoutShiftingIt)
{
    ASSERT_EQ(DXGLcreateSurf(1, 16, 4, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(2, 40, 8, 0), 1);
    fillPattern(1);
    CellRec c = drawState(0, 255, 255, true);
    // Unclipped reference at x 10.
    SurfRect clip = {0, 0, 40, 8};
    SurfRect dr = {10, 0, 30, 8}, sr = {0, 0, 16, 4};
    blitScaled(c, 2, dr, &clip, 1, sr, nullptr);
    std::vector<uint32_t> ref;
    for (int x = 10; x < 30; x++)
        ref.push_back(px(2, x, 5));
    fillSurf(2, 0);
    // The cut starts 7 columns and 3 rows into the picture. Sampling must go on from there: column
    // 17 still shows source column 7 * 52428 / 65536 = 5. Starting over at the clip edge would
    // show column 0.
    SurfRect cut = {17, 3, 40, 8};
    blitScaled(c, 2, dr, &cut, 1, sr, nullptr);
    for (int x = 10; x < 30; x++) {
        if (x < 17)
            EXPECT_EQ(px(2, x, 5), 0u);
        else
            EXPECT_EQ(px(2, x, 5), ref[x - 10]) << "column " << x;
    }
    EXPECT_EQ(px(2, 20, 2), 0u);
    // Four source rows over eight give a step of one half, so row 3 samples 1.5, cut to 1.
    EXPECT_EQ((px(2, 20, 3) >> 8) & 0xFF, 1u) << "row 3 samples source row 1";
}

TEST_F(Pipe, ScaledSamplesOutsideTheSourceAreSkipped)
{
    ASSERT_EQ(DXGLcreateSurf(1, 4, 1, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(2, 8, 2, 0), 1);
    fillPattern(1);
    fillSurf(2, 0x12345678);
    CellRec c = drawState(0, 255, 255, true);
    SurfRect clip = {0, 0, 8, 2};
    // Two columns left of the surface and two right of it, two rows below it.
    ASSERT_EQ(blitScaled(c, 2, {0, 0, 8, 2}, &clip, 1, {-2, 0, 6, 2}, nullptr), 1);
    const uint32_t keep = 0x12345678;
    // The scale is 1:1 here, so column x samples source column x - 2, and only x 2 to 5 land on
    // the surface of width 4. The outer columns are left alone, not filled with the nearest edge
    // pixel.
    const uint32_t want[8] = {keep, keep, 0xFF000000, 0xFF000001, 0xFF000002, 0xFF000003, keep, keep};
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(px(2, x, 0), want[x]) << "column " << x;
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(px(2, x, 1), keep) << "row 1 samples source row 1, which is outside";
}

TEST_F(Pipe, SelfOverlappingCopyRunsTopDownLeftToRight)
{
    ASSERT_EQ(DXGLcreateSurf(1, 9, 4, 0), 1);
    fillPattern(1);
    CellRec c = drawState(0, 255, 255, true);
    // One pixel right: every pixel reads the one the same call just wrote.
    blit(c, 1, {1, 0, 0, 0}, nullptr, 1, {0, 0, 8, 1}, nullptr);
    // Pixel 0 spreads along the whole row. A routine that loaded four pixels before storing them
    // would leave 0, 0, 1, 2, 3 instead, so grouped copying must not change the result of an
    // overlapping draw.
    for (int x = 0; x < 9; x++)
        EXPECT_EQ(px(1, x, 0), 0xFF000000u) << "column " << x;
    // One row down: each row reads the row above after it was written, so all end as row 0.
    fillPattern(1);
    // Copying from the bottom row up, or through a temporary picture, would shift the rows by one
    // instead of repeating row 0.
    blit(c, 1, {0, 1, 0, 0}, nullptr, 1, {0, 0, 9, 3}, nullptr);
    for (int y = 0; y < 4; y++)
        EXPECT_EQ(px(1, 4, y), 0xFF000004u) << "row " << y;
    // Scaled onto itself, same rule.
    fillPattern(1);
    SurfRect clip = {0, 0, 9, 4};
    blitScaled(c, 1, {1, 0, 9, 1}, &clip, 1, {0, 0, 8, 1}, nullptr);
    for (int x = 0; x < 9; x++)
        EXPECT_EQ(px(1, x, 0), 0xFF000000u) << "column " << x;
}

TEST_F(Pipe, BlitTakesItsSizeFromTheSourceAndClipsBothSides)
{
    ASSERT_EQ(DXGLcreateSurf(1, 10, 10, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(2, 10, 10, 0), 1);
    fillPattern(1);
    CellRec c = drawState(0, 255, 255, true);
    SurfRect dclip = {0, 0, 10, 10}, sclip = {0, 0, 10, 10};
    // x2, y2 of the destination rectangle disagree: ignored.
    blit(c, 2, {2, 3, 3, 4}, &dclip, 1, {1, 1, 4, 3}, &sclip);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            bool in = x >= 2 && x < 5 && y >= 3 && y < 5;
            // Destination (2, 3) takes source (1, 1), hence x - 1 and y - 2. The 0 expected
            // elsewhere relies on a newly created surface starting out as zero, since the test
            // does not fill it first.
            uint32_t want = in ? (0xFF000000u | uint32_t(y - 2) << 8 | uint32_t(x - 1)) : 0u;
            EXPECT_EQ(px(2, x, y), want) << x << "," << y;
        }
    // Source partly outside its clip: the destination moves with it.
    fillSurf(2, 0);
    // The source is 5 wide, but columns -2 and -1 lie outside its clip. The remaining 3 columns
    // land at x 2 to 4, where they would have been without the cut, so x 1 stays untouched.
    blit(c, 2, {0, 0, 0, 0}, &dclip, 1, {-2, 0, 3, 1}, &sclip);
    EXPECT_EQ(px(2, 1, 0), 0u);
    EXPECT_EQ(px(2, 2, 0), 0xFF000000u);
    EXPECT_EQ(px(2, 4, 0), 0xFF000002u);
}

TEST_F(Pipe, ResultsForMissingSurfacesAndEmptyRectangles)
{
    ASSERT_EQ(DXGLcreateSurf(2, 10, 10, 0), 1);
    CellRec c = drawState(0, 255, 255, true);
    SurfRect dclip = {0, 0, 10, 10};
    SurfRect sr = {0, 0, 4, 4};
    // Surface 7 is never created here. The result is 0 when there is something to draw but no
    // source, and 1 when nothing is left to draw.
    EXPECT_EQ(blit(c, 2, {0, 0, 0, 0}, &dclip, 7, sr, nullptr), 0);
    // Wholly clipped away: done, whatever the source.
    EXPECT_EQ(blit(c, 2, {20, 20, 0, 0}, &dclip, 7, sr, nullptr), 1);
    // A destination of zero width counts as done before the missing source matters; the next call
    // has a real area and so reports 0.
    EXPECT_EQ(blitScaled(c, 2, {0, 0, 0, 5}, &dclip, 7, sr, nullptr), 1);
    EXPECT_EQ(blitScaled(c, 2, {0, 0, 5, 5}, &dclip, 7, sr, nullptr), 0);
    // Reversed without scaling: nothing.
    EXPECT_EQ(blit(c, 2, {0, 0, 0, 0}, nullptr, 2, {4, 0, 0, 4}, nullptr), 1);
}

TEST(DrawFixStep, SplitsSteps)
{
    // The whole part carries the sign while the fraction is a positive count of 65536ths: -5/3 is
    // -1 and 43691, from 2/3 * 65536 rounded up. The separate sign is needed for steps below one,
    // such as -52428/65536, whose whole part is 0. A zero step and a divisor of zero or less give
    // all zeros.
    struct {
        int32_t n, d;
        DrawFixStep want;
    } cases[] = {
        {5, 3, {1, 1, 43691, 0}},
        {-5, 3, {-1, -1, 43691, 0}},
        {0, 3, {0, 0, 0, 0}},
        {5, 0, {0, 0, 0, 0}},
        {5, -4, {0, 0, 0, 0}},
        {65536 * 3 + 1, 65536, {1, 3, 1, 0}},
        {-52428, 65536, {-1, 0, 52428, 0}},
        {INT32_MIN, 65536, {-1, -32768, 0, 0}},
    };
    for (auto& c : cases) {
        // Filling the fields with 9 shows up any that the call leaves unwritten, above all in the
        // cases that expect zeros.
        DrawFixStep s = {9, 9, 9, 9};
        DRAWfixStep(&s, c.n, c.d);
        EXPECT_EQ(s.sign, c.want.sign) << c.n << "/" << c.d;
        EXPECT_EQ(s.whole, c.want.whole) << c.n << "/" << c.d;
        EXPECT_EQ(s.fraction, c.want.fraction) << c.n << "/" << c.d;
        EXPECT_EQ(s.accum, 0);
    }
}

TEST(DrawOpTableLayout, PlainAndEffectEntries)
{
    // Entries 8 to 15 of each plain table row are the scaled draws, so the scaled flag is the bit
    // of value 8 in the index.
    for (int i = 0; i < 32; i++) {
        DrawOp want = (i >= 8 && i < 16) ? &DRAWblitScaled : &DRAWblit;
        EXPECT_EQ(DrawOpTable[i], want) << "entry " << i;
    }
    // Effects without a routine of their own fall back to the unscaled draw.
    for (int i : {36, 37, 40, 41, 42, 43, 44, 45, 46, 48, 56, 57, 58, 59, 60, 62, 63, 64, 65, 68, 72, 79})
        EXPECT_EQ(DrawOpTable[i], &DRAWblit) << "entry " << i;
    DRAWselectTable();
    EXPECT_EQ(activeDrawOpTable, DrawOpTable);
}

TEST_F(Pipe, AbsurdRectanglesNeverReachOutsideTheSurfaces)
{
    ASSERT_EQ(DXGLcreateSurf(1, 16, 16, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(2, 16, 16, 0), 1);
    fillPattern(1);
    CellRec c = drawState(1, 200, 100, false);
    // The span from small to big does not fit in 32 bits, so sizes and clip offsets taken from
    // these rectangles overflow unless worked out in a wider type.
    const int32_t big = INT32_MAX, small = INT32_MIN;
    SurfRect rects[] = {{small, small, big, big}, {big - 1, 0, big, 1}, {small, 0, small + 20, 16},
        {-5, -5, 40, 40}, {0, 0, 16, 16}, {10, 10, -big, -big}};
    SurfRect clips[] = {{small, small, big, big}, {0, 0, 16, 16}, {-100, -100, 100, 100}};
    int runs = 0;
    // The results are ignored on purpose: the point is that each call returns without touching
    // memory beyond the pixels, which shows best under a memory checker. The count, 6 * 6 * 3 =
    // 108, only confirms that the loops ran in full.
    for (auto& d : rects)
        for (auto& sr : rects)
            for (auto& cl : clips) {
                blit(c, 2, d, &cl, 1, sr, &cl);
                blit(c, 2, d, nullptr, 1, sr, nullptr);
                blitScaled(c, 2, d, &cl, 1, sr, nullptr);
                runs++;
            }
    EXPECT_EQ(runs, 108);
    // Cells with absurd fields, as a damaged save could give them.
    ASSERT_EQ(DXGLcreateSurf(1001, 32, 32, 0), 1);
    CellRec* k = CELLalloc(1);
    k->srcSurf = 1;
    k->shown = 1;
    // Negative, zero, huge, infinite and NaN scales all have to get through the conversion from
    // float to integer sizes in the cell drawer.
    const float scales[] = {1.0f, -1.0f, 1e30f, -1e30f, 0.0f, std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity()};
    const int32_t values[] = {0, 5, -7, big, small};
    for (float sc : scales)
        for (int32_t v : values) {
            k->scaleX = sc;
            k->scaleY = 1.0f;
            k->x = v;
            k->srcW = v;
            k->srcH = 12;
            // Negating INT32_MIN overflows, so that value is paired with INT32_MAX instead.
            k->originX = v == small ? big : -v;
            DRAWcell(1001, 1, nullptr);
        }
}
