// Choices: the pick kept in the history and in the chosen-option table,
// the table edits, and the colour sets of option text live and replayed.
#include <gtest/gtest.h>
#include "game/choice.h"
#include "game/snapshot.h"
#include "lib/handler_call.h"
#include "page_fixture.h"
#include "script/pagemode.h"
#include "text/msgwin.h"

namespace {

class Choices : public PageScripts {
protected:
    void SetUp() override
    {
        PageScripts::SetUp();
        globalFileArmed = 1;
    }
    static ChosenOptionRec& record(int i) { return GlobalStore.ChosenOptionTable[i]; }
};

TEST_F(Choices, APickClearsTheScriptBitsSetsItsOwnAndWritesOnce)
{
    record(0) = ChosenOptionRec{7, 0x00010001};
    // The page shown is the newest history entry's.
    setHistory({(1u << 28) | 3, (2u << 28) | 7});
    TESTcallHandler(PAGEcmdISelSet, {2});
    EXPECT_EQ(record(0).optionMask, 0x5u);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(PageHistory.choices[1], 2);
    EXPECT_EQ(PageHistory.choices[0], 0xff);

    // The same pick in another play changes nothing and writes nothing.
    setHistory({7});
    TESTcallHandler(PAGEcmdISelSet, {2});
    EXPECT_EQ(record(0).optionMask, 0x5u);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(PageHistory.choices[0], 2);

    // A new page takes the first free record; option 33 is bit 1.
    setHistory({9});
    TESTcallHandler(PAGEcmdISelSet, {33});
    EXPECT_EQ(record(1).pageId, 9u);
    EXPECT_EQ(record(1).optionMask, 0x2u);
    EXPECT_EQ(writes, 2);
}

TEST_F(Choices, AFullTableKeepsThePickInTheHistoryOnly)
{
    for (int i = 0; i < CHOSEN_OPTION_COUNT; i++) record(i) = ChosenOptionRec{uint32_t(100 + i), 1};
    const GlobalStoreRec before = GlobalStore;
    setHistory({5});
    PageModeWord = PageModeAutoByKey | PageModeSkipByKey | PageModeAuto;
    TESTcallHandler(PAGEcmdISelSet, {3});
    EXPECT_EQ(PageHistory.choices[0], 3);
    EXPECT_EQ(std::memcmp(&before, &GlobalStore, sizeof before), 0);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(PageModeWord, uint32_t(PageModeAuto)) << "the key-started bits go";
}

TEST_F(Choices, WithAnEmptyHistoryThePickGoesToTheOpenPagesRecord)
{
    PageHistory.count = 0;
    curPageId = (3u << 28) | 12;
    TESTcallHandler(PAGEcmdISelSet, {1});
    EXPECT_EQ(record(0).pageId, 12u);
    EXPECT_EQ(record(0).optionMask, 0x2u);
    EXPECT_EQ(PageHistory.choices[0], 0) << "no entry written";
}

TEST_F(Choices, GlobalSelSetEditsReadsAndLeavesTheMaskOnAZeroDivisor)
{
    const struct {
        int32_t op, value;
        uint32_t mask;
    } cases[] = {
        {0x00, 5, 5},   {0x01, 1, 0xd},  {0x02, 4, 8},   {0x03, 6, 4},   {0x04, 1, 0xd},
        {0x10, 1, 0xd}, {0x11, 1, 0xb},  {0x12, 2, 0x18}, {0x22, 2, 0x18}, {0x13, 5, 2},
        {0x14, 5, 2},   {0x13, -1, uint32_t(-12)}, {0x23, -1, 0},
    };
    for (const auto& k : cases) {
        record(0) = ChosenOptionRec{40, 0xc};
        writes = 0;
        TESTcallHandler(PAGEcmdIGblSelSet, {40, k.op, k.value});
        EXPECT_EQ(record(0).optionMask, k.mask) << std::hex << k.op;
        EXPECT_EQ(writes, 1) << std::hex << k.op;
    }
    for (int32_t op : {0x13, 0x14, 0x23}) {
        record(0) = ChosenOptionRec{40, 0xc};
        writes = 0;
        TESTcallHandler(PAGEcmdIGblSelSet, {40, op, 0});
        EXPECT_EQ(record(0).optionMask, 0xcu) << std::hex << op;
        EXPECT_EQ(writes, 0) << std::hex << op;
    }
    // Any other op reads; a page without a record reads 0.
    RegisterFile[40] = RegisterFile[41] = -1;
    TESTcallHandler(PAGEcmdIGblSelSet, {40, 0xff, 40});
    TESTcallHandler(PAGEcmdIGblSelSet, {41, 0xf0, 41});
    EXPECT_EQ(RegisterFile[40], 0xc);
    EXPECT_EQ(RegisterFile[41], 0);
    EXPECT_EQ(record(1).pageId, 0u);
    // An edit of a page without a record takes the first free one.
    TESTcallHandler(PAGEcmdIGblSelSet, {41, 1, 0x30});
    EXPECT_EQ(record(1).pageId, 41u);
    EXPECT_EQ(record(1).optionMask, 0x30u);
    writes = 0;
    TESTcallHandler(PAGEcmdIGblSelDel, {40});
    EXPECT_EQ(record(0).pageId, 0u);
    EXPECT_EQ(record(0).optionMask, 0u);
    EXPECT_EQ(writes, 1);
    TESTcallHandler(PAGEcmdIGblSelDel, {40});
    EXPECT_EQ(writes, 1);
}

TEST_F(Choices, OptionTextTakesItsColourSetLiveAndReplayed)
{
    const struct {
        bool replay;
        bool atTarget;
        int32_t option;
        bool end;  // ISelEnd in place of ISelStart
        int32_t expected;
    } cases[] = {
        // Live: record of page 4 has mask 0x00040002 (option 1 taken, option 2 flagged).
        {false, false, 1, false, 1},
        {false, false, 2, false, 2},
        {false, false, 0, false, 9},  // unchanged
        {false, false, 0, true, 0},
        // Replayed: option 1 was taken on the entry shown.
        {true, false, 1, false, 9},
        {true, false, 0, false, 4},
        {true, true, 0, false, 6},
        {true, false, 0, true, 3},
        {true, true, 0, true, 5},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.replay << k.atTarget << " option " << k.option << " end " << k.end);
        record(0) = ChosenOptionRec{4, 0x00040002};
        setHistory({4});
        PageHistory.choices[0] = 1;
        curPageId = 4;
        curPageFlags = 0;
        PageHistoryPos = 0;
        replayPageIndex = 0;
        replayTargetIndex = k.atTarget ? 0 : 1;
        PageModeWord = k.replay ? uint32_t(PageModeReplay) : 0u;
        replayTask = k.replay ? curTaskId : -1;
        activeColourSet = 9;
        TESTcallHandler(k.end ? PAGEcmdISelEnd : PAGEcmdISelStart, k.end ? std::vector<int32_t>{} : std::vector<int32_t>{k.option, 0});
        EXPECT_EQ(activeColourSet, k.expected);
    }
    // A page kept out of the history takes no colours from the table.
    PageModeWord = 0;
    replayTask = -1;
    curPageFlags = PageFlagNoHistory;
    activeColourSet = 9;
    TESTcallHandler(PAGEcmdISelStart, {1, 0});
    EXPECT_EQ(activeColourSet, 9);
}

TEST_F(Choices, AReplayRunIntoContinuedPagesReadsThePickOfThePageItIsAt)
{
    // Page 10 (option 1 taken), then its continued pages 11 (option 2 taken)
    // and 12 (nothing taken); the replay started at page 10.
    const struct {
        int32_t pos, pageIndex, option;
        bool atTarget;
        int32_t expected;
    } cases[] = {
        {0, 0, 1, false, 9},
        {0, 0, 2, false, 4},
        {0, 1, 2, false, 9},
        {0, 1, 1, false, 4},
        {0, 1, 1, true, 6},
        {0, 2, 0, false, 4},
        {1, 1, 0, false, 4},
        {1, 1, 0xff, false, 9},  // page 12 has no pick
        {0, 3, 0xff, false, 4},  // past the newest entry
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << k.pos << " + " << k.pageIndex << " option " << k.option);
        setHistory({10, 11, 12});
        PageHistory.choices[0] = 1;
        PageHistory.choices[1] = 2;
        PageHistoryPos = k.pos;
        replayPageIndex = k.pageIndex;
        replayTargetIndex = k.atTarget ? k.pageIndex : -1;
        PageModeWord = PageModeReplay;
        replayTask = curTaskId;
        activeColourSet = 9;
        TESTcallHandler(PAGEcmdISelStart, {k.option, 0});
        EXPECT_EQ(activeColourSet, k.expected);
    }
}

TEST_F(Choices, TheChoicePointStopsSkipAndAutoOnlyWhenAsked)
{
    const uint32_t running = PageModeSkip | PageModeSkipActive | PageModeAuto | PageModeAutoActive;
    PageModeWord = running;
    TESTcallHandler(PAGEcmdISelect, {0, 0});
    EXPECT_EQ(PageModeWord, running);
    PageModeWord = running | PageModeStopAtChoice;
    TESTcallHandler(PAGEcmdISelect, {0, 0});
    EXPECT_EQ(PageModeWord, uint32_t(PageModeStopAtChoice));
}

}  // namespace
