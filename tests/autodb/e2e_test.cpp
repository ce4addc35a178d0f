// The AutoDB sequencer in a game run by the headless runner: chains whose
// target gives no object hold no wait for ever, and a slot cleared in the
// middle of its cross-fade takes the frozen screen with it.
#include <gtest/gtest.h>
#include <string>
#include "lib/testlib.h"

namespace {

// A blue sky over the whole page (cell 0).
const std::string kSky =
    "SMake 20, 800, 600\n"
    "SFillR 20, 0, 0, -1, -1, 0xFF0000C0\n"
    "CMake 0, 20, 0, 0, 800, 600, 0, 0, 0, 0\n"
    "CShow 0, 1\n";
constexpr uint32_t kSkyColour = 0x0000C0;

}  // namespace

// Out of range or missing, a target gives no object; either way 0x341
// finishes the chain and 0x340 does not wait for a step that cannot run.
// A hang would end the run by the runner's time limit instead.
TEST(AutoDbEndToEnd, ATargetWithoutAnObjectHoldsNoWaitForEver)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    struct Case {
        const char* what;
        int kind, index;
    };
    const Case targets[] = {
        {"register run past the file", 0, 4939},
        {"negative register", 0, -1},
        {"cell above the cell table", 0x10, 1600},
        {"the main task's record", 0x10, 1500},
        {"task past the cells", 0x11, 1500},
        {"unknown kind", 5, 10},
        {"missing cell", 0x10, 10},
    };
    for (const char* command : {"0x341", "0x340"}) {
        for (const Case& c : targets) {
            SCOPED_TRACE(std::string(command) + ": " + c.what);
            // Two 100-frame perspective steps on the target.
            const std::string src = ":Start\n" + kSky + "AutoDBCtrl -1, 0x100, 0, " + std::to_string(c.kind) + ", " +
                                    std::to_string(c.index) +
                                    "\n"
                                    "AutoDBCtrl -1, 0x200, 5, 0x1010, 0, 100, 0, 0, 0, 100, 0\n"
                                    "AutoDBCtrl -1, 0x300, 100, 0, 5, 5\n"
                                    "Wait 1\n"
                                    "AutoDBCtrl -1, " +
                                    command +
                                    "\n"
                                    "@101 = 1\n"
                                    "@10 = 1\n"
                                    ":Idle\nWait 1\nJump \"Idle\"\n";
            const TestPage p = TESTrunScriptGame(src, 100000, "autodb_wait", "--timeout 120");
            EXPECT_EQ(p.status, 0x6820 & 0xFF) << "the game ended by itself";
            ASSERT_GT(p.regs.size(), 101u);
            EXPECT_EQ(p.regs[101], 1) << "the script went past the wait";
        }
    }
}

// A slot cleared, or finished early, while its cross-fade holds the screen
// frees the fade's cell and surface: the live scene shows again.
TEST(AutoDbEndToEnd, ClearingAFadingSlotShowsTheSceneAgain)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const std::string start = ":Start\n" + kSky +
                              // A 1000-frame cross-fade on a register target: the capture
                              // (nothing to copy from: black) stays nearly opaque.
                              "AutoDBCtrl -1, 0x100, 0, 0, 1000\n"
                              "AutoDBCtrl -1, 0x200, 5, 0x1020, 0\n"
                              "AutoDBCtrl -1, 0x300, 1000, 0, 5\n"
                              "Wait 5\n";
    const std::string idle = ":Idle\nWait 1\nJump \"Idle\"\n";
    struct Case {
        const char* what;
        const char* clear;
        bool sky;
    };
    const Case cases[] = {
        {"fading", "", false},
        {"slot cleared", "AutoDBCtrl -1, 0x320, 0\n", true},
        {"finished early", "AutoDBCtrl -1, 0x341\n", true},
        {"all cleared", "AutoDBCtrl -1, 0xFFFF\n", true},
        {"tables reset", "AutoDBCtrl -1, 0\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestPage p = TESTrunScriptGame(start + c.clear + "Wait 5\n" + idle, 14, "autodb_fade");
        EXPECT_EQ(p.status, 0x6820 & 0xFF);
        ASSERT_EQ(p.w, 800);
        ASSERT_EQ(p.h, 600);
        for (const auto& [x, y] : {std::pair{100, 100}, std::pair{400, 300}, std::pair{799, 599}})
            EXPECT_EQ(p.at(x, y) == kSkyColour, c.sky) << x << "," << y << ": " << std::hex << p.at(x, y);
    }
}
