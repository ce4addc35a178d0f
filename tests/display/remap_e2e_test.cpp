// The lookup map, palette remap and mosaic from compiled scripts: buffers
// filled by the data-buffer commands, cells set up with CExtDraw and
// CExtPrm, run by the headless runner and checked on the page it wrote.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "lib/testlib.h"
#include "sky_game.h"

namespace {

TestPage runSky(const std::string& body)
{
    return runSkyGame(body, "remap_e2e");
}

// Cell 4 as a mosaic of 10 x 10 blocks sampling surface 24, the first
// block at the cell's position; each block's window starts 2 left of its
// grid point and dy down from it and holds w x h points.
std::string mosaicCell(int dy, int w, int h)
{
    return "CExtDraw 4, 20\n"
           "CExtPrm 4, 0, 24, 0\n"
           "CExtPrm 4, 1, 5, 0\n"
           "CExtPrm 4, 2, 5, 0\n"
           "CExtPrm 4, 3, 10, 0\n"
           "CExtPrm 4, 4, 10, 0\n"
           "CExtPrm 4, 7, -2, 0\n"
           "CExtPrm 4, 8, " + std::to_string(dy) + ", 0\n"
           "CExtPrm 4, 9, " + std::to_string(w) + ", 0\n"
           "CExtPrm 4, 10, " + std::to_string(h) + ", 0\n"
           "CExtPrm 4, 11, 1, 0\n"
           "CExtPrm 4, 12, 1, 0\n";
}

}  // namespace

TEST(RemapEffectsEndToEnd, EachOnThePage)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const struct {
        const char* what;
        std::string script;
        std::vector<Probe> probes;
    } cases[] = {
        {"lookup map",
            // One entry (no bits): opacity 255, offset (10, 5). A green
            // 50 x 50 picture at (100, 100) lands at (110, 105) at weight
            // 254 (its alpha ignored): green 253, the sky's blue 192 >> 7.
            "PalAlloc 1, 2\n"
            "PalSet 1, 0, 0xFF000000, 0, 0\n"
            "PalSet 1, 1, 0x0005000A, 0, 0\n"
            "SMake 21, 50, 50\n"
            "SFillR 21, 0, 0, -1, -1, 0xFF00FF00\n"
            "SMake 22, 50, 50\n"
            "CMake 1, 21, 0, 0, 50, 50, 100, 100, 0, 10\n"
            "CExtDraw 1, 18\n"
            "CExtPrm 1, 0, 22, 0\n"
            "CExtPrm 1, 1, 1, 0\n"
            "CShow 1, 1\n",
            {{100, 100, kSky}, {109, 120, kSky}, {110, 105, 0x00FD01}, {159, 154, 0x00FD01},
                {160, 154, kSky}, {130, 155, kSky}}},
        {"palette remap",
            // Blue 2 of a grey picture picks entry 2, and with offset 1
            // entry 3, of a four-entry palette.
            "PalAlloc 2, 4\n"
            "PalSet 2, 2, 0xFFFF00FF, 0, 0\n"
            "PalSet 2, 3, 0xFF00FFFF, 0, 0\n"
            "SMake 23, 40, 40\n"
            "SFillR 23, 0, 0, -1, -1, 0xFF020202\n"
            "CMake 2, 23, 0, 0, 40, 40, 300, 100, 0, 10\n"
            "CExtDraw 2, 19\n"
            "CExtPrm 2, 1, 2, 0\n"
            "CExtPrm 2, 2, 4, 0\n"
            "CExtPrm 2, 3, 255, 0\n"
            "CShow 2, 1\n"
            "CMake 3, 23, 0, 0, 40, 40, 400, 100, 0, 10\n"
            "CExtDraw 3, 19\n"
            "CExtPrm 3, 1, 2, 0\n"
            "CExtPrm 3, 2, 4, 0\n"
            "CExtPrm 3, 3, 255, 0\n"
            "CExtPrm 3, 5, 1, 0\n"
            "CShow 3, 1\n",
            {{300, 100, 0xFF00FF}, {339, 139, 0xFF00FF}, {340, 139, kSky}, {400, 100, 0x00FFFF},
                {439, 139, 0x00FFFF}, {399, 100, kSky}}},
        {"mosaic",
            // Blocks of 10 from a red surface over a 50 x 50 cell at
            // (300, 300), the first starting at the cell's position; the
            // grid point past the source is left out (field 5 = 0).
            "SMake 24, 50, 50\n"
            "SFillR 24, 0, 0, -1, -1, 0xFFFF0000\n"
            "SMake 25, 50, 50\n"
            "SFillR 25, 0, 0, -1, -1, 0xFF000000\n"
            "CMake 4, 25, 0, 0, 50, 50, 300, 300, 0, 10\n"
            + mosaicCell(-2, 4, 4) + "CShow 4, 1\n",
            {{300, 300, 0xFF0000}, {349, 349, 0xFF0000}, {350, 300, kSky}, {299, 300, kSky},
                {300, 350, kSky}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        TestPage p = runSky(k.script);
        EXPECT_EQ(p.status, 0x6820 & 0xFF);
        ASSERT_EQ(p.w, 800);
        for (const Probe& q : k.probes)
            EXPECT_EQ(p.at(q.x, q.y), q.want) << std::hex << p.at(q.x, q.y) << " at " << std::dec << q.x << ","
                                               << q.y;
    }
}

// A row of five mosaic blocks, each picking one of four colours of a
// striped surface; a clip on the cell must neither shift the script's
// random numbers nor change the colours of the blocks it lets through.
TEST(RemapEffectsEndToEnd, AClippedMosaicTakesItsNumbersAllTheSame)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    auto run = [](const std::string& clip) {
        // Stripes one pixel wide in four colours: each block's 4 x 1
        // window meets all four.
        std::string stripes = "SMake 24, 50, 10\n";
        const char* colours[] = {"0xFFFF0000", "0xFF00FF00", "0xFFFFFF00", "0xFFFFFFFF"};
        for (int x = 0; x < 50; x++)
            stripes += "SFillR 24, " + std::to_string(x) + ", 0, 1, -1, " + colours[x % 4] + "\n";
        return runSky(stripes +
            "SMake 25, 50, 10\n"
            "SFillR 25, 0, 0, -1, -1, 0xFF000000\n"
            "CMake 4, 25, 0, 0, 50, 10, 300, 300, 0, 10\n"
            + mosaicCell(0, 4, 1) + clip + "CShow 4, 1\nWait 2\n@10 = %Random(65536)\n");
    };
    const TestPage whole = run("");
    ASSERT_EQ(whole.w, 800);
    ASSERT_GT(whole.regs.size(), 10u);
    // Five numbers taken by the script itself in place of the mosaic.
    const TestPage byHand =
        runSky("@11 = %Random(2) + %Random(2) + %Random(2) + %Random(2) + %Random(2)\nWait 2\n@10 = %Random(65536)\n");
    ASSERT_GT(byHand.regs.size(), 10u);
    EXPECT_EQ(whole.regs[10], byHand.regs[10]) << "an unclipped mosaic takes one number a block";
    const struct {
        const char* what;
        const char* clip;
        int x1, x2;  // the columns the clip lets through
    } cases[] = {
        {"a clip that meets no block", "CClip 4, 0, 0, 100, 100\n", 0, 0},
        {"a clip that meets two blocks", "CClip 4, 310, 300, 330, 310\n", 310, 330},
        {"a clip through the middle of a block", "CClip 4, 325, 300, 345, 310\n", 325, 345},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const TestPage p = run(k.clip);
        ASSERT_EQ(p.w, 800);
        ASSERT_GT(p.regs.size(), 10u);
        EXPECT_EQ(p.regs[10], whole.regs[10]);
        for (int x = 295; x < 355; x++) {
            const uint32_t want = x >= k.x1 && x < k.x2 ? whole.at(x, 305) : kSky;
            EXPECT_EQ(p.at(x, 305), want) << std::hex << p.at(x, 305) << " at " << std::dec << x;
        }
    }
}
