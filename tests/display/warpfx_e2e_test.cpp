// Mesh warp, raster shift and blur from compiled scripts: the grid and the
// raster table filled by the data-buffer commands, the effects set up with
// CExtDraw and CExtPrm, run by the headless runner and checked on the page.
#include <gtest/gtest.h>
#include <string>
#include "lib/testlib.h"
#include "sky_game.h"

namespace {

TestPage runSky(const std::string& body)
{
    return runSkyGame(body, "warpfx_e2e");
}

}  // namespace

TEST(WarpEffectsEndToEnd, GridTableAndBlurOnThePage)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    TestPage p = runSky(
        // Mesh warp: red left half, green right half, 4 x 4 cells at (100, 100);
        // the middle node moves 8 to the right.
        "SMake 21, 64, 64\n"
        "SFillR 21, 0, 0, 32, 64, 0xFFFF0000\n"
        "SFillR 21, 32, 0, 32, 64, 0xFF00FF00\n"
        "PDiv16Alloc 0, 5, 5\n"
        "PDiv16Set 0, 2, 2, 0, 8, 0, 0, 0\n"
        "CMake 1, 21, 0, 0, 64, 64, 100, 100, 0, 10\n"
        "CExtDraw 1, 21\n"
        "CExtPrm 1, 1, 0, 0\n"
        "CExtPrm 1, 4, 4, 0\n"
        "CExtPrm 1, 5, 4, 0\n"
        "CShow 1, 1\n"
        // Raster shift: a white band of 16 lines at (300, 100), line 4 moved 10 right.
        "SMake 22, 64, 16\n"
        "SFillR 22, 0, 0, -1, -1, 0xFFFFFFFF\n"
        "RstExAlloc 1, 16\n"
        "@114 = 10\n"
        "@115 = 0\n"
        "@116 = 1\n"
        "RstExSet 1, 4, 114, 115, 116\n"
        "CMake 2, 22, 0, 0, 64, 16, 300, 100, 0, 10\n"
        "CExtDraw 2, 22\n"
        "CExtPrm 2, 1, 1, 0\n"
        "CExtPrm 2, 4, 1, 0\n"
        "CExtPrm 2, 5, 1, 0\n"
        "CExtPrm 2, 6, 1, 0\n"
        "CShow 2, 1\n"
        // Blur: white then black halves at (500, 100), smoothed both ways.
        "SMake 23, 64, 8\n"
        "SFillR 23, 0, 0, 32, 8, 0xFFFFFFFF\n"
        "SFillR 23, 32, 0, 32, 8, 0xFF000000\n"
        "CMake 3, 23, 0, 0, 64, 8, 500, 100, 0, 10\n"
        "CExtDraw 3, 23\n"
        "CExtPrm 3, 2, 1000, 0\n"
        "CExtPrm 3, 3, 1000, 0\n"
        "CShow 3, 1\n");
    EXPECT_EQ(p.status, 0x6820 & 0xFF);
    ASSERT_EQ(p.w, 800);
    // Warp: row 0 is a plain copy; on row 32 column 28 samples x 34 (green).
    EXPECT_EQ(p.at(128, 100), 0xFF0000u);
    EXPECT_EQ(p.at(128, 132), 0x00FF00u);
    EXPECT_EQ(p.at(120, 132), 0xFF0000u);  // column 20 samples x 22
    // Raster: line 4 keeps the sky at its left and reaches 10 further right.
    EXPECT_EQ(p.at(303, 103), 0xFFFFFFu);
    EXPECT_EQ(p.at(303, 104), kSky);
    EXPECT_EQ(p.at(368, 104), 0xFFFFFFu);
    EXPECT_EQ(p.at(368, 103), kSky);
    // Blur: the far ends keep their colours, the edge between them is grey.
    // (the white end settles one step short: the filter truncates).
    EXPECT_GE(p.at(500, 104) & 0xFF, 250u);
    EXPECT_EQ(p.at(563, 104), 0x000000u);
    const uint32_t edge = p.at(531, 104) & 0xFF;  // 255 from the left, 130 from the right
    EXPECT_GT(edge, 150u);
    EXPECT_LT(edge, 230u);
    EXPECT_EQ(p.at(531, 104), edge * 0x010101u);
}
