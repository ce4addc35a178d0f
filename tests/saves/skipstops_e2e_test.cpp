// Skip keys after each stop of a skip: a game of seven pages where the
// hold-to-skip key (Ctrl) skips into a stop, a choice, an unread page, a
// page reset or the script's own clear. Once the key is let go, each skip
// and auto key starts its mode again as on a fresh page; the key held
// through the stop does not start the skip again by itself.
#include <gtest/gtest.h>
#include <vector>
#include "runner_run.h"
#include "script/pagemode.h"

namespace {

// Register 50 is the page reached, 52 says the last page has ended, 53 is
// the page-mode word just before the stop. Page 5 holds while auto runs
// until the player has pressed and let go Return, which ends auto there.
std::string sevenPages(const std::string& stop, int stopPage, bool secondVisit)
{
    std::string src = kPagedGameStart;
    auto page = [&](int n) {
        src += "IPageStart(" + std::to_string(n) + ")\n@50 = " + std::to_string(n) + "\n";
        if (n == stopPage - 1 && stopPage == 3) src += "ISkipGet(53)\n" + stop;
        if (n == stopPage && stopPage == 2) src += "ISkipGet(53)\n" + stop;
        if (n == 5)
            src += "ISkipGet(60)\n"
                   "@61 = @60 & 0x4000000\n"
                   "If @61 == 0 \"Text5\"\n"
                   ":Down5\n"
                   "KeyStsGet 0, 62\n"
                   "@63 = @62 & 0x10\n"
                   "Wait 1\n"
                   "If @63 == 0 \"Down5\"\n"
                   ":Up5\n"
                   "KeyStsGet 0, 62\n"
                   "@63 = @62 & 0x10\n"
                   "Wait 1\n"
                   "If @63 != 0 \"Up5\"\n"
                   ":Text5\n";
        src += "{10 page " + std::to_string(n) + "}\nIPageEnd(10)\n";
    };
    for (int n = 1; n <= 7; n++) {
        page(n);
        // Shown twice, the page is read the second time.
        if (n == 2 && secondVisit) page(2);
    }
    return src + "@52 = 1\n:End\nWait 1\nJump \"End\"\n";
}

class SkipAfterStop : public RunnerGame {};

TEST_F(SkipAfterStop, EachKeyStartsItsModeAgain)
{
    if (!TESTtoolsBuilt()) GTEST_SKIP() << "tools not built";
    const struct {
        const char* what;
        std::string stop;  // script lines on the stop page or just before it
        int stopPage;
        bool secondVisit;
    } stops[] = {
        {"a choice that stops skip", "ISkipSet(0x200000, 1)\nISelect(0, 0)\nISelSet(0)\n", 2, false},
        {"an unread page with read pages only", "ISkipSet(0x20000, 1)\n", 3, false},
        {"an unread page after a read one", "ISkipSet(0x40000, 1)\n", 3, true},
        {"a page reset", "IPageReset()\n", 2, false},
        {"the script clearing skip", "ISkipSet(0x400, 2)\n", 2, false},
    };
    // Ctrl goes down on page 1 and is let go after the stop.
    const std::string intoStop = "10 key down Ctrl\n30 key up Ctrl\n";
    const struct {
        const char* what;
        std::string input;
        int page;  // the page the run stops at; 0 the stop page, 7 past its end
    } keys[] = {
        {"no key: the stop holds", intoStop, 0},
        {"Ctrl held again skips to the end", intoStop + "100 key down Ctrl\n290 key up Ctrl\n", 7},
        {"W held", intoStop + "100 key down W\n290 key up W\n", 7},
        {"E tapped runs past the page ends", intoStop + "100 key down E\n101 key up E\n", 7},
        {"D tapped starts auto, which Return ends at its page end",
            intoStop + "100 key down D\n101 key up D\n200 key down Return\n202 key up Return\n", 5},
    };
    for (const auto& s : stops) {
        SCOPED_TRACE(s.what);
        TESTremoveDir(game);
        ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/.keep", ""));
        ASSERT_TRUE(compile("_system", sevenPages(s.stop, s.stopPage, s.secondVisit)));
        for (const auto& k : keys) {
            SCOPED_TRACE(k.what);
            TESTremoveDir(here + "/saves");
            ASSERT_TRUE(TESTwriteFile(here + "/input.txt", k.input));
            const TestRunResult r =
                TESTrunRunner(TESTquote(game) + " --frames 300 --input input.txt --save-dir saves --regs regs.bin", here);
            ASSERT_EQ(r.exitCode, 0x20) << r.out;
            const std::string regs = TESTreadFile(here + "/regs.bin");
            EXPECT_EQ(regAt(regs, 53) & 0x404, 0x404) << "Ctrl skipped into the stop";
            const int page = k.page ? k.page : s.stopPage;
            EXPECT_EQ(regAt(regs, 50), page);
            EXPECT_EQ(regAt(regs, 52), page == 7 ? 1 : 0);
        }
    }
}

// The script's own stop, whatever bits it names: a game of four pages
// whose stop lies between pages 2 and 3. Register 50 is the page reached,
// 52 says the last page has ended and 53 is the page-mode word just before
// the stop.
std::string fourPagesStoppedAfterTwo(const std::string& stop)
{
    std::string src = kPagedGameStart;
    for (int n = 1; n <= 4; n++) {
        src += "IPageStart(" + std::to_string(n) + ")\n@50 = " + std::to_string(n) + "\n{10 page " +
               std::to_string(n) + "}\nIPageEnd(10)\n";
        if (n == 2) src += "ISkipGet(53)\n" + stop;
    }
    return src + "@52 = 1\n:End\nWait 1\nJump \"End\"\n";
}

class ScriptStop : public RunnerGame {
protected:
    struct Keys {
        const char* what;
        std::string input;
        bool runsOn;  // past the stop to the end, else it holds at page 3
    };
    // Runs the game stopped by each script line with each input; mode is the
    // bit of the mode that ran into the stop.
    void check(const std::vector<const char*>& stops, const std::vector<Keys>& keys, uint32_t mode)
    {
        for (const char* stop : stops) {
            SCOPED_TRACE(stop);
            TESTremoveDir(game);
            ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/.keep", ""));
            ASSERT_TRUE(compile("_system", fourPagesStoppedAfterTwo(std::string(stop) + "\n")));
            for (const auto& k : keys) {
                SCOPED_TRACE(k.what);
                TESTremoveDir(here + "/saves");
                ASSERT_TRUE(TESTwriteFile(here + "/input.txt", k.input));
                const TestRunResult r = TESTrunRunner(
                    TESTquote(game) + " --frames 400 --input input.txt --save-dir saves --regs regs.bin", here);
                ASSERT_EQ(r.exitCode, 0x20) << r.out;
                const std::string regs = TESTreadFile(here + "/regs.bin");
                EXPECT_EQ(uint32_t(regAt(regs, 53)) & mode, mode) << "the mode did not run into the stop";
                EXPECT_EQ(regAt(regs, 50), k.runsOn ? 4 : 3);
                EXPECT_EQ(regAt(regs, 52), k.runsOn ? 1 : 0);
            }
        }
    }
};

TEST_F(ScriptStop, HeldCtrlStartsSkipAgainOnlyOnceLetGoWhateverBitsTheScriptNames)
{
    if (!TESTtoolsBuilt()) GTEST_SKIP() << "tools not built";
    const std::vector<const char*> stops = {
        "ISkipSet 0x400, 2",        // skip alone
        "ISkipSet 0x1C0C, 2",       // the stop of the guide and the demo, the hold bit with it
        "ISkipSet 0x404, 2",        // skip and the hold bit
        "ISkipSet 0x4, 2\nISkipSet 0x400, 2",  // the hold bit first
        "ISkipSet 0x4000C0C, 2",    // both modes and the hold bit
        "ISkipSet 0x01000100, 0",   // a word of its own
        "ISkipSet 0x01000104, 0",   // a word of its own that names the hold bit
    };
    const std::vector<Keys> keys = {
        {"Ctrl held through the stop", "5 key down Ctrl\n", false},
        {"Ctrl let go after the stop", "5 key down Ctrl\n100 key up Ctrl\n", false},
        {"Ctrl let go and held again", "5 key down Ctrl\n100 key up Ctrl\n150 key down Ctrl\n", true},
        {"W held after Ctrl let go", "5 key down Ctrl\n100 key up Ctrl\n150 key down W\n", true},
        {"E tapped while Ctrl is still held", "5 key down Ctrl\n150 key down E\n151 key up E\n", true},
    };
    check(stops, keys, PageModeSkip | PageModeSkipHeld);
}

TEST_F(ScriptStop, TheAutoKeyStartsAutoAgainAfterTheScriptEndsIt)
{
    if (!TESTtoolsBuilt()) GTEST_SKIP() << "tools not built";
    const std::vector<const char*> stops = {
        "ISkipSet 0x4000000, 2",
        "ISkipSet 0x1C000008, 2",
        "ISkipSet 0x4000C0C, 2",
        "ISkipSet 0x01000100, 0",
        "ISkipSet 0x11000100, 0",  // a word of its own that names the key's bit
    };
    const std::vector<Keys> keys = {
        {"D tapped before the stop only", "5 key down D\n6 key up D\n", false},
        {"D tapped again", "5 key down D\n6 key up D\n250 key down D\n251 key up D\n", true},
        {"Delete tapped", "5 key down D\n6 key up D\n250 key down Delete\n251 key up Delete\n", true},
        {"keypad minus tapped", "5 key down D\n6 key up D\n250 key down KpMinus\n251 key up KpMinus\n", true},
    };
    check(stops, keys, PageModeAuto);
}

}  // namespace
