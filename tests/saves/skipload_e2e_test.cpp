// Skip keys after a load: a game of seven pages whose second page saves
// into slot 1 and loads it. The load ends skip, and afterwards each skip
// key starts it again as on a fresh page, whatever key was held through
// the load.
#include <gtest/gtest.h>
#include "runner_run.h"

namespace {

// Register 50 is the page reached, 51 says the load happened, 52 that the
// last page has ended. After the load, page 2 holds until the hold-to-skip
// key (Ctrl or W) is let go, so that a key held into the load is let go on
// that page whatever the pace.
std::string sevenPages()
{
    std::string src = kPagedGameStart;
    for (int n = 1; n <= 7; n++) {
        src += "IPageStart(" + std::to_string(n) + ")\n@50 = " + std::to_string(n) + "\n";
        if (n == 2)
            src += "If2 @51 == 0\n"
                   "  ISave 1\n"
                   "  ILoadCall 1, \"_system\", \"Loaded\"\n"
                   "  Wait 1\n"
                   "EndIf\n"
                   ":Hold\n"
                   "KeyStsGet 0, 60\n"
                   "@61 = @60 & 0x400000\n"
                   "Wait 1\n"
                   "If @61 != 0 \"Hold\"\n";
        src += "{10 page " + std::to_string(n) + "}\nIPageEnd(10)\n";
    }
    return src + "@52 = 1\n:End\nWait 1\nJump \"End\"\n:Loaded\n@51 = 1\nReturn\n";
}

class SkipAfterLoad : public RunnerGame {};

TEST_F(SkipAfterLoad, EachSkipKeyStartsSkipAgain)
{
    if (!TESTtoolsBuilt()) GTEST_SKIP() << "tools not built";
    ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/.keep", ""));
    ASSERT_TRUE(compile("_system", sevenPages()));
    // Ctrl goes down on page 1 and skips into page 2's load.
    const std::string throughLoad = "10 key down Ctrl\n30 key up Ctrl\n";
    const struct {
        const char* what;
        std::string input;
        int page;  // the page the run stops at; 7 past its end
    } cases[] = {
        {"held through the load and let go: no skip starts by itself", throughLoad, 2},
        {"a tapped skip runs into the load and ends there", "10 key down E\n11 key up E\n", 2},
        {"Ctrl held again", throughLoad + "100 key down Ctrl\n200 key up Ctrl\n", 7},
        {"W held", throughLoad + "100 key down W\n200 key up W\n", 7},
        {"E tapped", throughLoad + "100 key down E\n101 key up E\n", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TESTremoveDir(here + "/saves");
        ASSERT_TRUE(TESTwriteFile(here + "/input.txt", c.input));
        const TestRunResult r =
            TESTrunRunner(TESTquote(game) + " --frames 300 --input input.txt --save-dir saves --regs regs.bin", here);
        ASSERT_EQ(r.exitCode, 0x20) << r.out;
        const std::string regs = TESTreadFile(here + "/regs.bin");
        EXPECT_EQ(regAt(regs, 51), 1) << "the load happened";
        EXPECT_EQ(regAt(regs, 50), c.page);
        EXPECT_EQ(regAt(regs, 52), c.page == 7 ? 1 : 0);
    }
}

}  // namespace
