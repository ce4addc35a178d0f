// A backlog replay end to end: scripts compiled by gsc, run by the headless
// runner. The story plays a page and two continued pages; the system script
// then replays them with IMsgDisp and reads back what the replay recorded.
#include <gtest/gtest.h>
#include "runner_run.h"

namespace {

const char kStory[] =
    ":Story\n"
    "IPageStart(10)\n"
    "IHistChk(210)\n"
    "IHistCntGet(220)\n"
    "@230 = @230 + 1\n"
    "IPageEnd(0, 0)\n"
    "IPageStart(11, 1)\n"
    "IHistChk(211)\n"
    "IPageEnd(0, 0)\n"
    "IPageStart(12, 1)\n"
    "IHistChk(212)\n"
    "IPageEnd(0, 0)\n"
    "Return\n";

const char kSystem[] =
    ":Start\n"
    "IFileSet(0, \"story.gks\")\n"
    "IPageInit()\n"
    "ExtCall(\"story\", \"Story\")\n"
    "IHistCntGet(301)\n"
    "IHistChk(302)\n"
    // The voice a replayed page reports when it kept none of its own.
    "MsgVoice(0, 0, 3, 4, 5, 6)\n"
    // Marks in four records of each replay table: a replay of three pages
    // overwrites the first three.
    "MsgRect(0x100000, 0, 7777, 7777, 7777, 7777)\n"
    "MsgRect(0x100001, 0, 7777, 7777, 7777, 7777)\n"
    "MsgRect(0x100002, 0, 7777, 7777, 7777, 7777)\n"
    "MsgRect(0x100003, 0, 7777, 7777, 7777, 7777)\n"
    "MsgVoice(0x100000, 0, 7777, 7777, 7777, 7777)\n"
    "MsgVoice(0x100001, 0, 7777, 7777, 7777, 7777)\n"
    "MsgVoice(0x100002, 0, 7777, 7777, 7777, 7777)\n"
    "MsgVoice(0x100003, 0, 7777, 7777, 7777, 7777)\n"
    "@210 = -5\n@211 = -5\n@212 = -5\n@220 = -5\n@230 = 0\n"
    "IHistGet(0, 303, 304)\n"
    "IMsgDisp(10, 0)\n"
    "@305 = 1\n"
    "IHistChk(306)\n"
    "MsgRect(0x100000, 0xff, 310, 311, 312, 313)\n"
    "MsgRect(0x100001, 0xff, 314, 315, 316, 317)\n"
    "MsgRect(0x100002, 0xff, 318, 319, 320, 321)\n"
    "MsgRect(0x100003, 0xff, 322, 323, 324, 325)\n"
    "MsgVoice(0x100000, 0xff, 330, 331, 332, 333)\n"
    "MsgVoice(0x100001, 0xff, 334, 335, 336, 337)\n"
    "MsgVoice(0x100002, 0xff, 338, 339, 340, 341)\n"
    "MsgVoice(0x100003, 0xff, 342, 343, 344, 345)\n"
    "IHistCntGet(350)\n"
    // A page no script holds, forty times: each call fails and pushes nothing.
    "@1 = 0\n"
    ":Again\n"
    "IMsgDisp(99, 0)\n"
    "@1 = @1 + 1\n"
    "If @1 < 40 \"Again\"\n"
    "@360 = 1\n"
    ":L\nWait 1\nJump \"L\"\n";

class Replay : public RunnerGame {};

TEST_F(Replay, ABacklogReplaysAPageWithItsContinuedPagesAndReturns)
{
    if (!TESTtoolsBuilt()) GTEST_SKIP() << "tools not built";
    ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/.keep", ""));
    ASSERT_TRUE(TESTwriteFile(game + "/Script/.keep", ""));
    ASSERT_TRUE(compile("story", kStory));
    ASSERT_TRUE(compile("_system", kSystem));
    const TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 4 --regs regs.bin", here);
    ASSERT_EQ(r.exitCode, 0x20) << r.out;
    EXPECT_EQ(r.out.find("Call stack"), std::string::npos) << r.out;
    const std::string regs = TESTreadFile(here + "/regs.bin");
    ASSERT_EQ(regs.size(), 5000u * 4);

    EXPECT_EQ(regAt(regs, 301), 3) << "three pages entered";
    EXPECT_EQ(regAt(regs, 302), 0) << "no replay outside";
    EXPECT_EQ(regAt(regs, 303), 10);
    // Inside the replay: the guard holds, guarded commands do nothing, the
    // rest of the page runs once.
    for (int n : {210, 211, 212}) EXPECT_EQ(regAt(regs, n), 1) << n;
    EXPECT_EQ(regAt(regs, 220), -5);
    EXPECT_EQ(regAt(regs, 230), 1);
    // Back after IMsgDisp, with the history as it was.
    EXPECT_EQ(regAt(regs, 305), 1);
    EXPECT_EQ(regAt(regs, 306), 0);
    EXPECT_EQ(regAt(regs, 350), 3);
    // Three extent and voice records, one per page; the fourth keeps its mark.
    for (int i = 0; i < 3; i++) {
        for (int w = 0; w < 4; w++) EXPECT_NE(regAt(regs, 310 + 4 * i + w), 7777) << "extent " << i;
        EXPECT_EQ(regAt(regs, 330 + 4 * i), -1) << "voice " << i << ": none kept";
        EXPECT_EQ(regAt(regs, 331 + 4 * i), 4) << "voice " << i;
        EXPECT_EQ(regAt(regs, 333 + 4 * i), 6) << "voice " << i;
    }
    for (int w = 0; w < 4; w++) {
        EXPECT_EQ(regAt(regs, 322 + w), 7777);
        EXPECT_EQ(regAt(regs, 342 + w), 7777);
    }
    // Forty failed replays left no frames behind and the script went on.
    EXPECT_EQ(regAt(regs, 1), 40);
    EXPECT_EQ(regAt(regs, 360), 1);
}

}  // namespace
