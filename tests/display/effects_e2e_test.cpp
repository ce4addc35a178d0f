// The effects from compiled scripts: each family set up with CExtDraw and
// CExtPrm in a game of its own, run by the headless runner, and checked on
// the page it wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "lib/testlib.h"
#include "sky_game.h"
#include "script/compiler.h"

namespace {

TestPage runSky(const std::string& body)
{
    return runSkyGame(body, "effects_e2e");
}

using Page = TestPage;

struct Family {
    const char* what;
    const char* script;
    std::vector<Probe> probes;
};

}  // namespace

TEST(EffectsEndToEnd, EachFamilyOnThePage)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const Family families[] = {
        {"fill and wave",
            // A red fill of 50 x 50 at (100, 100); a green picture waved by
            // 8 pixels over 32 rows at (300, 100).
            "CMake 1, 20, 0, 0, 50, 50, 100, 100, 0, 10\n"
            "CExtDraw 1, 0\n"
            "CExtPrm 1, 1, 0xFFFF0000, 0\n"
            "CShow 1, 1\n"
            "SMake 21, 50, 50\n"
            "SFillR 21, 0, 0, -1, -1, 0xFF00FF00\n"
            "CMake 2, 21, 0, 0, 50, 50, 300, 100, 0, 10\n"
            "CExtDraw 2, 1\n"
            "CExtPrm 2, 1, 8, 0\n"
            "CExtPrm 2, 3, 2048, 0\n"
            "CShow 2, 1\n",
            {{100, 100, 0xFF0000}, {149, 149, 0xFF0000}, {99, 100, kSky}, {150, 149, kSky},
                {300, 100, 0x00FF00}, {353, 100, kSky}, {353, 108, 0x00FF00}, {300, 108, kSky},
                {300, 116, 0x00FF00}}},
        {"masks",
            // A white picture through a mask whose left half is white: the
            // left half takes e = 254, the right half stays sky.
            "SMake 22, 50, 50\n"
            "SFillR 22, 0, 0, -1, -1, 0xFFFFFFFF\n"
            "SMake 23, 50, 50\n"
            "SFillR 23, 0, 0, -1, -1, 0xFF000000\n"
            "SFillR 23, 0, 0, 25, 50, 0xFFFFFFFF\n"
            "CMake 3, 22, 0, 0, 50, 50, 100, 300, 0, 10\n"
            "CExtDraw 3, 2\n"
            "CExtPrm 3, 0, 23, 0\n"
            "CExtPrm 3, 1, 1, 0\n"
            "CShow 3, 1\n"
            // The same through the range effect: mask values from 128 up.
            "CMake 4, 22, 0, 0, 50, 50, 200, 300, 0, 10\n"
            "CExtDraw 4, 34\n"
            "CExtPrm 4, 0, 23, 0\n"
            "CExtPrm 4, 1, 1, 0\n"
            "CExtPrm 4, 5, 0, 0\n"
            "CExtPrm 4, 6, 0, 0\n"
            "CExtPrm 4, 7, 128, 0\n"
            "CShow 4, 1\n",
            {{110, 310, 0xFDFDFE}, {130, 310, kSky}, {210, 310, 0xFFFFFF}, {230, 310, kSky}}},
        {"rotate and beam",
            // A yellow 64 x 32 picture turned a quarter about its centre at
            // (532, 316); a white beam of width 4 from (100, 450) to (300, 450).
            "SMake 24, 64, 32\n"
            "SFillR 24, 0, 0, -1, -1, 0xFFFFFF00\n"
            "CMake 5, 24, 0, 0, 64, 32, 500, 300, 0, 10\n"
            "CExtDraw 5, 3\n"
            "CExtPrm 5, 1, 16384, 0\n"
            "CExtPrm 5, 2, 32, 0\n"
            "CExtPrm 5, 3, 16, 0\n"
            "CShow 5, 1\n"
            "CMake 6, 20, 0, 0, 1, 1, 0, 0, 0, 10\n"
            "CExtDraw 6, 6\n"
            "CExtPrm 6, 1, 0xFFFFFFFF, 0\n"
            "CExtPrm 6, 2, 100, 0\n"
            "CExtPrm 6, 3, 450, 0\n"
            "CExtPrm 6, 4, 300, 0\n"
            "CExtPrm 6, 5, 450, 0\n"
            "CExtPrm 6, 6, 4, 0\n"
            "CShow 6, 1\n",
            {{532, 290, 0xFFFF00}, {532, 340, 0xFFFF00}, {505, 316, kSky}, {560, 316, kSky},
                {200, 449, 0xFFFFFF}, {200, 452, 0xFFFFFF}, {200, 446, kSky}, {99, 450, kSky}}},
        {"number",
            // Glyphs of 8 x 8 in a strip, glyph k of blue 16 k; 42 at (600, 500).
            "SMake 25, 96, 8\n"
            "SFillR 25, 0, 0, 8, 8, 0xFF000000\n"
            "SFillR 25, 8, 0, 8, 8, 0xFF000010\n"
            "SFillR 25, 16, 0, 8, 8, 0xFF000020\n"
            "SFillR 25, 24, 0, 8, 8, 0xFF000030\n"
            "SFillR 25, 32, 0, 8, 8, 0xFF000040\n"
            "CMake 7, 25, 0, 0, 8, 8, 600, 500, 0, 10\n"
            "CExtDraw 7, 29\n"
            "CExtPrm 7, 1, 3, 0\n"
            "CExtPrm 7, 4, -1, 0\n"
            "CExtPrm 7, 5, -1, 0\n"
            "CExtPrm 7, 6, 8, 0\n"
            "CExtPrm 7, 7, 42, 0\n"
            "CExtPrm 7, 8, -1, 0\n"
            "CExtPrm 7, 9, -1, 0\n"
            "CExtPrm 7, 10, -1, 0\n"
            "CExtPrm 7, 11, -1, 0\n"
            "CShow 7, 1\n",
            {{603, 503, 0x000040}, {611, 503, 0x000020}, {619, 503, kSky}, {597, 503, kSky}}},
        {"polyline and multi-draw",
            // Points and copies written word by word into data buffers: a
            // white polyline from the cell at (100, 400) through (200, 400)
            // to (200, 450); red copies of a 10 x 10 picture at (300, 400)
            // and (350, 400).
            "PalAlloc 4, 18\n"
            "PalSet 4, 7, 0x42C80000, 0, 0\n"
            "PalSet 4, 13, 0x42C80000, 0, 0\n"
            "PalSet 4, 14, 0x42480000, 0, 0\n"
            "CMake 8, 20, 0, 0, 1, 1, 100, 400, 0, 10\n"
            "CExtDraw 8, 7\n"
            "CExtPrm 8, 1, 4, 0\n"
            "CExtPrm 8, 3, 3, 0\n"
            "CExtPrm 8, 5, 0xFFFFFFFF, 0\n"
            "CExtPrm 8, 6, 4, 0\n"
            "CShow 8, 1\n"
            "SMake 26, 10, 10\n"
            "SFillR 26, 0, 0, -1, -1, 0xFFFF0000\n"
            "PalAlloc 5, 22\n"
            "PalSet 5, 1, 0x43960000, 0, 0\n"
            "PalSet 5, 2, 0x43C80000, 0, 0\n"
            "PalSet 5, 5, 0x3F800000, 0, 0\n"
            "PalSet 5, 6, 0x3F800000, 0, 0\n"
            "PalSet 5, 12, 0x43AF0000, 0, 0\n"
            "PalSet 5, 13, 0x43C80000, 0, 0\n"
            "PalSet 5, 16, 0x3F800000, 0, 0\n"
            "PalSet 5, 17, 0x3F800000, 0, 0\n"
            "CMake 9, 26, 0, 0, 10, 10, 0, 0, 0, 10\n"
            "CExtDraw 9, 15\n"
            "CExtPrm 9, 1, 5, 0\n"
            "CExtPrm 9, 3, 2, 0\n"
            "CShow 9, 1\n",
            {{150, 400, 0xFFFFFF}, {150, 396, kSky}, {120, 430, kSky}, {305, 405, 0xFF0000},
                {355, 405, 0xFF0000}, {330, 405, kSky}, {5, 5, kSky}}},
    };
    for (const Family& f : families) {
        SCOPED_TRACE(f.what);
        Page p = runSky(f.script);
        EXPECT_EQ(p.status, 0x6820 & 0xFF);
        ASSERT_EQ(p.w, 800);
        for (const Probe& q : f.probes)
            EXPECT_EQ(p.at(q.x, q.y), q.want) << std::hex << q.x << "," << std::dec << q.y;
    }
}
