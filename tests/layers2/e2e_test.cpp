// A layer a script describes and opens, seen on the page the headless
// runner writes: its background and button cells are drawn over the scene.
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

// A blue sky; layer 1 with an orange background (cell 10, 200 x 100 at
// 300, 200) and one white button (cell 11, 100 x 20, 20 in and 40 down)
// whose last 20 columns are the key colour, through which the background shows.
const std::string kLayer =
    ":Start\n"
    "SMake 20, 800, 600\n"
    "SFillR 20, 0, 0, -1, -1, 0xFF0000C0\n"
    "CMake 0, 20, 0, 0, 800, 600, 0, 0, 0, 0\n"
    "CShow 0, 1\n"
    "SMake 23, 200, 100\n"
    "SFillR 23, 0, 0, -1, -1, 0xFFFF8000\n"
    "SMake 24, 100, 20\n"
    "SFillR 24, 0, 0, -1, -1, 0xFFFFFFFF\n"
    "SFillR 24, 80, 0, 20, 20, 0xFF00FF00\n"
    "ExCmdCtrl -1, 1, 1, 0, -2147483648, 1, 0, 0, 320, 0, 336, 0\n"
    "ExCmdCtrl -1, 1, 1, 1, 23, -1, 10, 0, 0, 200, 100, 0, 0, 300, 200, 0, 100\n"
    "ExCmdCtrl -1, 1, 1, 2, 24, -1, 11, 0, 0, 100, 20, -20, -40, 0, 0, 0, 101\n"
    "ExCmdCtrl -1, 1, 1, 3, 24, -1, 0, 0, 0, 100, 20, -20, -40\n"
    "ExCmdCtrl -1, 0x13, -1, -1, 0x101\n"
    ":Idle\n"
    "Wait 1\n"
    "Jump \"Idle\"\n";

constexpr uint32_t kSky = 0x0000C0, kOrange = 0xFF8000, kWhite = 0xFFFFFF;

}  // namespace

TEST(LayersEndToEnd, AnOpenedLayerDrawsItsBackgroundAndButtons)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    Page p = TESTrunScriptGame(kLayer, 6, "layers_e2e");
    EXPECT_EQ(p.status, 0x6820 & 0xFF);
    ASSERT_EQ(p.w, 800);
    ASSERT_EQ(p.h, 600);
    EXPECT_EQ(p.at(100, 100), kSky);
    EXPECT_EQ(p.at(305, 205), kOrange);
    EXPECT_EQ(p.at(495, 295), kOrange);
    EXPECT_EQ(p.at(500, 250), kSky);
    EXPECT_EQ(p.at(325, 245), kWhite);
    EXPECT_EQ(p.at(395, 255), kWhite);
    EXPECT_EQ(p.at(415, 255), kOrange);
    EXPECT_EQ(p.at(425, 250), kOrange);
}

// The window's close box, from the runner's input: the first close opens
// layer 1 with its cells drawn, the second, while it is open, ends the game
// through the layer's game-end event.
TEST(LayersEndToEnd, TheCloseBoxOpensLayerOneAndASecondCloseEndsTheGame)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    std::string described = kLayer;
    const std::string open = "ExCmdCtrl -1, 0x13, -1, -1, 0x101\n";
    described.erase(described.find(open), open.size());
    const std::string dir = TESTmakeTempDir("layers_close");
    ASSERT_FALSE(dir.empty());
    const std::string once = dir + "/once.txt", twice = dir + "/twice.txt";
    ASSERT_TRUE(TESTwriteFile(once, "3 window close\n"));
    ASSERT_TRUE(TESTwriteFile(twice, "3 window close\n6 window close\n"));

    const Page none = TESTrunScriptGame(described, 8, "layers_close");
    EXPECT_EQ(none.at(305, 205), kSky) << "no layer without a close";
    const Page first = TESTrunScriptGame(described, 8, "layers_close", "--input " + TESTquote(once));
    EXPECT_EQ(first.status, 0x6820 & 0xFF);
    ASSERT_EQ(first.w, 800);
    EXPECT_EQ(first.at(305, 205), kOrange);
    EXPECT_EQ(first.at(325, 245), kWhite);
    ASSERT_GT(first.regs.size(), 10u);
    EXPECT_EQ(first.regs[10], 0) << "the first close only asks";

    const Page second = TESTrunScriptGame(described, 60, "layers_close", "--input " + TESTquote(twice));
    EXPECT_EQ(second.status, 0x6820 & 0xFF);
    ASSERT_GT(second.regs.size(), 10u);
    EXPECT_EQ(second.regs[10], 1) << "the game-end event ends the game";
    TESTremoveDir(dir);
}

// Replacing or removing the n-th event of a layer that has fewer events
// touches no event of another layer, even when one stands just behind the
// layer's last event.
TEST(LayersEndToEnd, ReplaceAndRemoveActOnlyOnEventsOfTheNamedLayer)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    // The queue holds 0x205 (layer 2) then 0x305 (layer 3); the codes are
    // messages the next drain drops, so the slice sees them all.
    const std::string src =
        ":Start\n"
        "ExCmdCtrl -1, 0x13, 2, -1, 0x205\n"
        "ExCmdCtrl -1, 0x13, 3, -1, 0x305\n"
        "ExCmdCtrl 600, 0x14, 2, 5, 0x2AA\n"
        "ExCmdCtrl 601, 0x12, 3, 0\n"
        "ExCmdCtrl 602, 0x12, 2, 0\n"
        "ExCmdCtrl 603, 0x15, 2, 5\n"
        "ExCmdCtrl 604, 0x11, -1\n"
        "ExCmdCtrl 605, 0x12, 3, 0\n"
        "ExCmdCtrl 606, 0x12, 2, 0\n"
        // The layer's own event is still replaced and removed.
        "ExCmdCtrl 607, 0x14, 2, 0, 0x2BB\n"
        "ExCmdCtrl 608, 0x12, 2, 0\n"
        "ExCmdCtrl 609, 0x15, 2, -1\n"
        "ExCmdCtrl 610, 0x11, 2\n"
        "ExCmdCtrl 611, 0x12, 3, 0\n"
        "@620 = 1\n"
        ":Idle\nWait 1\nJump \"Idle\"\n";
    const Page p = TESTrunScriptGame(src, 3, "layers_queue");
    EXPECT_EQ(p.status, 0x6820 & 0xFF);
    ASSERT_GT(p.regs.size(), 620u);
    EXPECT_EQ(p.regs[620], 1);
    EXPECT_EQ(p.regs[600], 1) << "layer 2 has one event";
    EXPECT_EQ(p.regs[601], 0x305) << "layer 3's event is not replaced";
    EXPECT_EQ(p.regs[602], 0x205);
    EXPECT_EQ(p.regs[603], 1);
    EXPECT_EQ(p.regs[604], 2) << "nothing removed";
    EXPECT_EQ(p.regs[605], 0x305);
    EXPECT_EQ(p.regs[606], 0x205);
    EXPECT_EQ(p.regs[607], 0);
    EXPECT_EQ(p.regs[608], 0x2BB);
    EXPECT_EQ(p.regs[609], 0);
    EXPECT_EQ(p.regs[610], 0);
    EXPECT_EQ(p.regs[611], 0x305);
}

// A game that describes no layer 1: the close box opens it as its flag
// only, so no cell is made afresh from empty records and the scene stays;
// the second click ends the game, as it does through a layer 1 that asks.
TEST(LayersEndToEnd, TheCloseBoxWithoutALayerOneKeepsTheSceneAndTheSecondEnds)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const std::string dir = TESTmakeTempDir("layers_undescribed");
    ASSERT_FALSE(dir.empty());
    const std::string once = dir + "/once.txt", twice = dir + "/twice.txt";
    ASSERT_TRUE(TESTwriteFile(once, "1 mouse move 400 300\n3 window close\n"));
    ASSERT_TRUE(TESTwriteFile(twice, "1 mouse move 400 300\n3 window close\n8 window close\n"));
    // Each frame @101 reads cell 0's picture under the pointer.
    const std::string src =
        ":Start\n"
        "SMake 20, 800, 600\n"
        "SFillR 20, 0, 0, -1, -1, 0xFF0000C0\n"
        "CMake 0, 20, 0, 0, 800, 600, 0, 0, 0, 0\n"
        "CShow 0, 1\n"
        ":Idle\n"
        "@100 = @100 + 1\n"
        "MChkChr 101, 0\n"
        "Wait 1\n"
        "Jump \"Idle\"\n";
    const Page first = TESTrunScriptGame(src, 12, "layers_undescribed", "--input " + TESTquote(once));
    EXPECT_EQ(first.status, 0x6820 & 0xFF);
    ASSERT_EQ(first.w, 800);
    ASSERT_EQ(first.h, 600);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{400, 300}, std::pair{799, 599}})
        EXPECT_EQ(first.at(x, y), kSky) << x << "," << y;
    ASSERT_GT(first.regs.size(), 101u);
    EXPECT_EQ(uint32_t(first.regs[101]), 0xFF0000C0u) << "cell 0 still shows the sky";
    EXPECT_EQ(first.regs[10], 0) << "the first click only asks";
    EXPECT_GE(first.regs[100], 10) << "the script ran on";

    const Page second = TESTrunScriptGame(src, 60, "layers_undescribed", "--input " + TESTquote(twice));
    EXPECT_EQ(second.status, 0x6820 & 0xFF);
    ASSERT_GT(second.regs.size(), 101u);
    EXPECT_EQ(second.regs[10], 1) << "the second click ends the game";
    EXPECT_LT(second.regs[100], 20);
    EXPECT_EQ(uint32_t(second.regs[101]), 0xFF0000C0u);
    TESTremoveDir(dir);
}
