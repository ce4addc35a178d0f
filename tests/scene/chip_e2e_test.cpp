// Chips end to end: a compiled script makes a preset-0 head over a black
// screen and runs it in the headless runner; after 110 frames it stops the
// chips and at frame 120 copies their words into registers with ChipPrm.
// The page shows each member where the camera puts its output position.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "lib/testlib.h"
#include "script/compiler.h"

namespace {


// Registers 1000 + 5k hold words 0, 10, 39, 40, 41 of chip 2 + k.
const std::string kScript =
    ":Start\n"
    "SMake 20, 800, 600\n"
    "SFillR 20, 0, 0, -1, -1, 0xFF000000\n"
    "CMake 0, 20, 0, 0, 800, 600, 0, 0, 0, 0\n"
    "CShow 0, 1\n"
    "SMake 21, 4, 4\n"
    "SFillR 21, 0, 0, -1, -1, 0xFFFFFFFF\n"
    "ChipAlloc 200, 0, 100, 1, 400, 21, 524288\n"
    // The eye on the plane the members start from.
    "ChipPrm @200, 44, -1536, 0\n"
    ":Loop\n"
    "@201 = @201 + 1\n"
    "If2 @201 == 110\n"
    "  Jump \"Freeze\"\n"
    "EndIf\n"
    "If2 @201 == 120\n"
    "  Jump \"Read\"\n"
    "EndIf\n"
    "Wait 1\n"
    "Jump \"Loop\"\n"
    ":Freeze\n"
    "ChipPrm @200, 2, 0, 0\n"
    "@202 = 2\n"
    ":FreezeStep\n"
    "ChipPrm @202, 9, 0, 0\n"
    "@202 = @202 + 1\n"
    "If2 @202 < 400\n"
    "  Jump \"FreezeStep\"\n"
    "EndIf\n"
    "Wait 1\n"
    "Jump \"Loop\"\n"
    ":Read\n"
    "@202 = 2\n"
    "@203 = 1000\n"
    ":ReadStep\n"
    "ChipPrm @202, 0, @203, 255\n"
    "@203 = @203 + 1\n"
    "ChipPrm @202, 10, @203, 255\n"
    "@203 = @203 + 1\n"
    "ChipPrm @202, 39, @203, 255\n"
    "@203 = @203 + 1\n"
    "ChipPrm @202, 40, @203, 255\n"
    "@203 = @203 + 1\n"
    "ChipPrm @202, 41, @203, 255\n"
    "@203 = @203 + 1\n"
    "@202 = @202 + 1\n"
    "If2 @202 < 400\n"
    "  Jump \"ReadStep\"\n"
    "EndIf\n"
    "@204 = 1\n"
    ":Idle\n"
    "Wait 1\n"
    "Jump \"Idle\"\n";

}  // namespace

TEST(ChipEndToEnd, MembersShowWhereTheCameraPutsThem)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const TestPage a = TESTrunScriptGame(kScript, 120, "chip_e2e");
    const TestPage b = TESTrunScriptGame(kScript, 120, "chip_e2e");
    ASSERT_GE(a.regs.size(), 5000u);

    EXPECT_EQ(a.status, 0x6820 & 0xFF);
    ASSERT_EQ(a.w, 800);
    ASSERT_EQ(a.h, 600);
    EXPECT_EQ(a.regs[200], 1) << "the head";
    EXPECT_EQ(a.regs[204], 1) << "the script read the chips";
    EXPECT_TRUE(a.px == b.px) << "two runs give the same page";
    EXPECT_TRUE(a.regs == b.regs);

    // The head at (0, -6, 0) with angles 0 and distance 768 puts the eye on
    // itself, 6 units up, looking along +z: zoom 1 on the whole screen.
    int members = 0, checked = 0;
    for (int k = 0; k < 398; k++) {
        const int32_t* r = &a.regs[1000 + 5 * k];
        if (r[0] != 2 + k)
            continue;
        members++;
        EXPECT_GE(r[1], 100);
        EXPECT_LT(r[1], 400);
        const double x = r[2] / 256.0, y = r[3] / 256.0 + 6.0, z = r[4] / 256.0;
        if (z < 2.0)
            continue;
        const double pz = 5000.0 / 4999.0 * (1 - 1 / z);
        const int alpha = pz * 65536 > 0xC000 ? int((65536 - pz * 65536) * 255 / 16384) : 255;
        const int cx = int(400 + 800 * x / z), cy = int(300 + 800 * y / z);
        if (alpha < 40 || cx < 2 || cy < 2 || cx > 797 || cy > 597)
            continue;
        int best = 0;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                best = std::max(best, int(a.at(cx + dx, cy + dy) & 0xFF));
        EXPECT_GE(best, alpha * 3 / 4) << "chip " << 2 + k << " at " << cx << "," << cy;
        checked++;
    }
    EXPECT_GT(members, 50);
    EXPECT_GT(checked, 10);
    // Nothing but the members lights the black screen.
    int lit = 0;
    for (uint32_t p : a.px)
        lit += (p & 0xFFFFFF) != 0;
    EXPECT_GT(lit, checked);
    EXPECT_LT(lit, 800 * 600 / 20);
}
