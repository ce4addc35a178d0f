// Overlay mode and drawing suspension seen on the page the headless runner
// writes after a number of frame steps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "lib/testlib.h"
#include "script/compiler.h"

namespace {


using Page = TestPage;

// A blue sky (cell 0), a red square as an overlay cell (cell 1, priority 0)
// and a green normal cell over part of it (cell 2, priority 50).
const std::string kCells =
    ":Start\n"
    "SMake 20, 800, 600\n"
    "SFillR 20, 0, 0, -1, -1, 0xFF0000C0\n"
    "CMake 0, 20, 0, 0, 800, 600, 0, 0, 0, 0\n"
    "CShow 0, 1\n"
    "SMake 21, 100, 100\n"
    "SFillR 21, 0, 0, -1, -1, 0xFFFF0000\n"
    "CMake 1, 21, 0, 0, 100, 100, 100, 100, 0, 0\n"
    "COvl 1, 1, 0\n"
    "CShow 1, 1\n"
    "SMake 22, 100, 100\n"
    "SFillR 22, 0, 0, -1, -1, 0xFF00FF00\n"
    "CMake 2, 22, 0, 0, 100, 100, 150, 150, 0, 50\n"
    "CShow 2, 1\n"
    "Wait 3\n";
const std::string kIdle = ":Idle\nWait 1\nJump \"Idle\"\n";

constexpr uint32_t kSky = 0x0000C0, kRed = 0xFF0000, kGreen = 0x00FF00;

}  // namespace

TEST(RedrawEndToEnd, OverlaysOffDrawsOverlayCellsInPriorityOrder)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    // Overlays on: the overlay pass comes after every normal cell.
    Page on = TESTrunScriptGame(kCells + kIdle, 8, "redraw_e2e");
    EXPECT_EQ(on.status, 0x6820 & 0xFF);
    ASSERT_EQ(on.w, 800);
    EXPECT_EQ(on.at(175, 175), kRed);
    EXPECT_EQ(on.at(225, 225), kGreen);

    // Off: the overlay cell is a normal cell under the higher priority, and
    // the whole page is painted again, so no red is left in the overlap.
    Page off = TESTrunScriptGame(kCells + "OvlCtrl 0\n" + kIdle, 8, "redraw_e2e");
    ASSERT_EQ(off.w, 800);
    EXPECT_EQ(off.at(175, 175), kGreen);
    EXPECT_EQ(off.at(110, 110), kRed);
    EXPECT_EQ(off.at(225, 225), kGreen);
    EXPECT_EQ(off.at(50, 50), kSky);

    // On again: the overlay pass is back.
    Page back = TESTrunScriptGame(kCells + "OvlCtrl 0\nWait 2\nOvlCtrl 1\n" + kIdle, 12, "redraw_e2e");
    ASSERT_EQ(back.w, 800);
    EXPECT_EQ(back.at(175, 175), kRed);
}

TEST(RedrawEndToEnd, ForceNoDrawHoldsThePage)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    // The sky turns grey and every cell is to be repainted, but nothing is drawn.
    const std::string change = "ForceNoDraw 1\nSFillR 20, 0, 0, -1, -1, 0xFF808080\nRedrawAll\nWait 3\n";
    Page held = TESTrunScriptGame(kCells + change + kIdle, 12, "redraw_e2e");
    ASSERT_EQ(held.w, 800);
    EXPECT_EQ(held.at(50, 50), kSky);
    EXPECT_EQ(held.at(175, 175), kRed);

    // Requests made while suspended end with their frames: the script asks again.
    Page freed = TESTrunScriptGame(kCells + change + "ForceNoDraw 0\nRedrawAll\n" + kIdle, 12, "redraw_e2e");
    ASSERT_EQ(freed.w, 800);
    EXPECT_EQ(freed.at(50, 50), 0x808080u);
    EXPECT_EQ(freed.at(175, 175), kRed);
}
