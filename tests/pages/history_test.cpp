// The page history: the entry step of the page start (revisits, the cut-back
// to a group start, the full table), the history commands, and a replay
// that fails before it starts.
#include <gtest/gtest.h>
#include <vector>
#include "game/snapshot.h"
#include "lib/handler_call.h"
#include "page_fixture.h"
#include "plat/msgbox.h"
#include "script/pagemode.h"

namespace {

class History : public PageScripts {
protected:
    uint32_t idA = 0, idB = 0;
    void SetUp() override
    {
        PageScripts::SetUp();
        idA = registerFile("a.gks", 0);
        idB = registerFile("b.gks", 1);
    }
    static void place(int page, uint32_t scriptId, uint32_t flags = 0)
    {
        PageInfo.scriptId[page] = scriptId;
        PageInfo.flags[page] = flags;
    }
    static std::vector<uint32_t> ids()
    {
        return std::vector<uint32_t>(PageHistory.ids, PageHistory.ids + PageHistory.count);
    }
    // Runs IPageStart(page) as a statement of script file.
    void enter(const char* file, int page)
    {
        run(file, ":Start\nIPageStart(" + std::to_string(page) + ")\n:L\nWait 1\nJump \"L\"\n");
    }
};

TEST_F(History, RevisitingTheNewestPageReplacesIt)
{
    place(3, idA);
    setHistory({1, 3});
    PageHistory.choices[1] = 2;
    enter("a.gks", 3);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(PageHistory.choices[1], 0xff);
    EXPECT_EQ(PageHistoryPos, 2);
}

TEST_F(History, OnePageNumberInTwoScriptsGivesTwoEntries)
{
    place(5, idA);
    enter("a.gks", 5);
    enter("b.gks", 5);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{5, 5}));
    // A script the registry does not know cuts nothing back either.
    enter("c.gks", 5);
    EXPECT_EQ(PageHistory.count, 3);
}

TEST_F(History, CutBackRunsFromTheOldEntryToTheNextGroupStart)
{
    const struct {
        const char* what;
        uint32_t flags[5];  // of pages 1..5
        std::vector<uint32_t> after;
    } cases[] = {
        {"no group start: all from the old entry on", {0, 0, 0, 0, 0}, {1, 2}},
        {"a group start after it goes with it", {0, 0, 0, PageFlagGroupStart, 0}, {1, 5, 2}},
        {"an old group start goes alone", {0, PageFlagGroupStart, 0, 0, 0}, {1, 3, 4, 5, 2}},
        {"the first group start ends it", {0, 0, PageFlagGroupStart, PageFlagGroupStart, 0}, {1, 4, 5, 2}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        for (int p = 1; p <= 5; p++) place(p, idA, k.flags[p - 1]);
        setHistory({1, 2, 3, 4, 5});
        enter("a.gks", 2);
        EXPECT_EQ(ids(), k.after);
    }
}

TEST_F(History, TheFullHistoryDropsTheOldestPageWithItsContinuedPages)
{
    place(2, idA, PageFlagContinued);
    place(7, idA);
    PageHistory.count = SNAP_HISTORY_MAX;
    for (int i = 0; i < SNAP_HISTORY_MAX; i++) PageHistory.ids[i] = i == 0 ? 1 : i < 3 ? 2 : 9;
    enter("a.gks", 7);
    EXPECT_EQ(PageHistory.count, SNAP_HISTORY_MAX - 2);
    EXPECT_EQ(PageHistory.ids[0], 9u);
    EXPECT_EQ(PageHistory.ids[PageHistory.count - 1], 7u);
}

TEST_F(History, CommandsReadSelectAndRewind)
{
    place(4, idA, 0x1F305);
    place(6, idA);
    place(8, idB);
    setHistory({(2u << 28) | 4, 6, 8, 6, (1u << 28) | 9});
    run("a.gks", ":Start\n"
                 "IHistCntGet(100)\n"
                 "IHistGet(0, 101, 102)\n"
                 "@103 = -1\n@104 = -1\n"
                 "IHistGet(5, 103, 104)\n"
                 "IHistGet(-1, 103, 104)\n"
                 "IHistRewind(6)\n"
                 "IHistCntGet(105)\n"
                 "IHistRewind(8)\n"
                 "IHistCntGet(106)\n"
                 ":L\nWait 1\nJump \"L\"\n");
    EXPECT_EQ(RegisterFile[100], 5);
    EXPECT_EQ(RegisterFile[101], 4);
    EXPECT_EQ(RegisterFile[102], 0x12305) << "the entry's kind in bits 12-15";
    // Indices outside the history change nothing.
    EXPECT_EQ(RegisterFile[103], -1);
    EXPECT_EQ(RegisterFile[104], -1);
    // The last entry of page 6 and all after it go; page 8 lies in another script.
    EXPECT_EQ(RegisterFile[105], 3);
    EXPECT_EQ(RegisterFile[106], 3);
    EXPECT_EQ(curPageId, 8u) << "the argument when no entry was found";
    EXPECT_EQ(PageHistoryPos, 0);
    setHistory({6});
    TESTcallHandler(PAGEcmdIHistReset, {});
    EXPECT_EQ(PageHistory.count, 0);
}

TEST_F(History, AFailedReplayLeavesTheCallStackAsItWas)
{
    place(3, idA);
    place(4, 77);   // a script the registry does not name
    place(5, idB);  // registered, but not loadable
    const std::string src = ":Start\n"
                            "IHistChk(50)\n"
                            "@1 = 0\n"
                            ":Again\n"
                            "IMsgDisp(@2, 0)\n"
                            "@1 = @1 + 1\n"
                            "If @1 < 40 \"Again\"\n"
                            "@3 = 1\n"
                            ":L\nWait 1\nJump \"L\"\n";
    // Page 3 names script a, which holds no IPageStart(3) where the table says.
    for (int32_t page : {-1, 40000, 3, 4, 5}) {
        SCOPED_TRACE(page);
        RegisterFile[2] = page;
        RegisterFile[3] = 0;
        const int boxes = PLATmessageBoxCount();
        run("a.gks", src);
        EXPECT_EQ(RegisterFile[3], 1);
        EXPECT_EQ(RegisterFile[50], 0);
        EXPECT_EQ(SCRtaskCallStack(TASK_MAIN)->depth, 0);
        EXPECT_EQ(PLATmessageBoxCount(), boxes);
        EXPECT_FALSE(PageModeWord & PageModeReplay);
    }
}

}  // namespace
