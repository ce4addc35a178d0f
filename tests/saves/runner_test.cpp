// The runner's --save-dir: one run keeps the global file there, the next
// with the same folder reads it back; the game folder is left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include "runner_run.h"

namespace {

class RunnerSaves : public RunnerGame {};

TEST_F(RunnerSaves, ASecondRunWithTheSameSaveFolderReadsWhatTheFirstKept)
{
    // The first run sets a flag and a value, and marks a change at every
    // frame up to its end: the stop writes the last of them.
    ASSERT_TRUE(writeScript(game, ":Start\nILoadGbl()\n@100 = 1234\nIGblValSet(5, 100, 1)\nIGblFlgSet(7)\n"
                                  ":L\n@1 = @1 + 1\nIGblValSet(6, 1, 1)\nWait 1\nJump \"L\"\n"));
    TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 8 --save-dir saves --regs first.bin", here);
    ASSERT_EQ(r.exitCode, 0x20) << r.out;
    struct stat st;
    ASSERT_EQ(stat((here + "/saves").c_str(), &st), 0) << r.out;
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(TESTreadFile(here + "/saves/ZEV_gbl.dat").size(), 8628u);
    // Nothing is written into the game folder.
    EXPECT_NE(access((game + "/ZEV_gbl.dat").c_str(), F_OK), 0);
    const int32_t lastCount = regAt(TESTreadFile(here + "/first.bin"), 1);
    ASSERT_GT(lastCount, 0);

    ASSERT_TRUE(writeScript(game, ":Start\nILoadGbl()\nIGblValGet(200, 5, 2)\nIGblFlgGet(202, 7)\nWait 1000000\n"));
    r = TESTrunRunner(TESTquote(game) + " --frames 2 --save-dir " + TESTquote(here + "/saves") + " --regs second.bin", here);
    ASSERT_EQ(r.exitCode, 0x20) << r.out;
    std::string regs = TESTreadFile(here + "/second.bin");
    EXPECT_EQ(regAt(regs, 200), 1234);
    EXPECT_EQ(regAt(regs, 201), lastCount);
    EXPECT_EQ(regAt(regs, 202), 1);

    // Another folder holds nothing of it.
    r = TESTrunRunner(TESTquote(game) + " --frames 2 --save-dir other --regs third.bin", here);
    ASSERT_EQ(r.exitCode, 0x20) << r.out;
    EXPECT_EQ(regAt(TESTreadFile(here + "/third.bin"), 200), 0);
}

TEST_F(RunnerSaves, SaveDirNeedsAValue)
{
    ASSERT_TRUE(TESTmakeMinimalGame(game));
    TestRunResult r = TESTrunRunner(TESTquote(game) + " --save-dir", here);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    r = TESTrunRunner(TESTquote(game) + " --save-dir ''", here);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    r = TESTrunRunner("--help", here);
    EXPECT_NE(r.out.find("--save-dir DIR"), std::string::npos) << r.out;
}

}  // namespace
