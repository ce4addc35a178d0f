// The save and keep lists take a number + 1: the largest number has no
// entry, and each command given it runs through and leaves the list alone.
#include <gtest/gtest.h>
#include "runner_run.h"

namespace {

class ListNumbers : public RunnerGame {};

TEST_F(ListNumbers, TheLargestNumberIsPassedOverByEveryListCommand)
{
    std::string src = ":Start\n";
    for (const char* cmd : {"ISurfSet", "ISSurfSet", "IChrSet", "ISChrSet", "ISurfReset", "ISSurfReset", "IChrReset",
                            "ISChrReset"})
        src += std::string(cmd) + "(0x7FFFFFFF)\n";
    src += "@1 = 1\n:L\nWait 1\nJump \"L\"\n";
    ASSERT_TRUE(writeScript(game, src.c_str()));
    const TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 2 --save-dir saves --regs regs.bin", here);
    ASSERT_EQ(r.exitCode, 0x20) << r.out;
    EXPECT_EQ(regAt(TESTreadFile(here + "/regs.bin"), 1), 1);
}

}  // namespace
