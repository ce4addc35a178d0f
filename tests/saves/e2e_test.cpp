// A saved game across two runs of the runner: the first saves slot 3 in
// the middle of its script, the second, with the same save folder, finds
// the slot, loads it and goes on from the saved page as the first did.
#include <gtest/gtest.h>
#include <unistd.h>
#include "runner_run.h"

namespace {

// The same script in both runs: register 3,000 (not saved) tells whether
// the slot was found; a found slot is loaded.
const std::string kScript = std::string(":Start\n") + kLoadSlot3IfFound +
    "@10 = 77\n"
    "@11 = 88\n"
    "IPageStart(1)\n"
    "@12 = @12 + 1\n"
    "ISave(3)\n"
    "Wait 1000000\n";

class SavedGame : public RunnerGame {};

TEST_F(SavedGame, ASecondRunLoadsSlotThreeAndStandsWhereTheFirstDid)
{
    ASSERT_TRUE(writeScript(game, kScript.c_str()));
    TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 6 --save-dir saves --regs first.bin --page first.png", here);
    ASSERT_EQ(r.exitCode, 0x20) << r.out;
    ASSERT_EQ(TESTreadFile(here + "/saves/Save/ZEV_s03.dat").size(), 228484u);
    const std::string first = TESTreadFile(here + "/first.bin");
    ASSERT_EQ(regAt(first, 3000), 0) << "no slot before the first save";
    ASSERT_EQ(regAt(first, 12), 1);

    r = TESTrunRunner(TESTquote(game) + " --frames 6 --save-dir saves --regs second.bin --page second.png", here);
    ASSERT_EQ(r.exitCode, 0x20) << r.out;
    const std::string second = TESTreadFile(here + "/second.bin");
    ASSERT_NE(regAt(second, 3000), 0) << "slot 3 read as empty";
    // The saved registers are those of the page start, and the script went
    // on from there once.
    for (int n = 0; n < 2000; n++) ASSERT_EQ(regAt(second, n), regAt(first, n)) << "register " << n;
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    const std::vector<uint32_t> p1 = TESTreadPng(here + "/first.png", &w1, &h1);
    const std::vector<uint32_t> p2 = TESTreadPng(here + "/second.png", &w2, &h2);
    ASSERT_FALSE(p1.empty());
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(h1, h2);
    EXPECT_TRUE(p1 == p2) << "the display page differs";
}

}  // namespace
