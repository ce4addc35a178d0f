// Stand escapes run from compiled message text: how part values decode into
// the stand records, the chains they start on the AutoDB slots, and the
// waits of \StandW( and \StandE( (no sequencer runs here, so a test clears
// the slot to let them end; tests/autodb runs a chain to its end).
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>
#include "base/input.h"
#include "lang/langtest.h"
#include "lib/handler_call.h"
#include "scene/autodb.h"
#include "scene/reset.h"
#include "script/cell.h"
#include "script/pagemode.h"
#include "text/escstand.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"
#include "text/reset.h"

namespace {

constexpr int kShowingCell = 5;

using Words = std::vector<int32_t>;

class EscStand : public LangTest {
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        TEXTreset();
        SCENEreset();
        ASSERT_NE(CELLalloc(kShowingCell), nullptr);
        MsgWinTable[0].id = kShowingCell;
        repeatMask2 = 0;
    }
    void TearDown() override
    {
        repeatMask2 = 0;
        TEXTreset();
        SCENEreset();
        LangTest::TearDown();
    }
    // Runs one message block holding the escape; 1 when the script ended
    // within max frames.
    int runEscape(const std::string& escape, int max = 10)
    {
        start("{5 " + escape + "}\n@100 = 1\n");
        return runFrames(max) < max;
    }
    static int32_t part(int t, int p)
    {
        int32_t v = 12345;
        EXPECT_EQ(MSGgetStandPart(t, p, &v), 1);
        return v;
    }
    static Words parts(int t)
    {
        Words w;
        for (int p = 0; p < STAND_PART_COUNT; p++)
            w.push_back(part(t, p));
        return w;
    }
    static Words steps(int slot)
    {
        return Words(std::begin(AdbSlotTable[slot].steps), std::end(AdbSlotTable[slot].steps));
    }
    static Words durations(int slot)
    {
        return Words(std::begin(AdbSlotTable[slot].durations), std::end(AdbSlotTable[slot].durations));
    }
    static int activeSlots()
    {
        return int(std::count_if(std::begin(AdbSlotTable), std::end(AdbSlotTable),
                                 [](const AdbSlotRec& s) { return (s.flags & AdbSlotActive) != 0; }));
    }
    // Slot i runs a chain whose running step is step.
    static void busy(int i, int32_t step, int32_t position = 0)
    {
        AdbSlotRec& s = AdbSlotTable[i];
        s = AdbSlotRec{};
        std::fill(std::begin(s.steps), std::end(s.steps), -1);
        if (position >= 0 && position < ADB_CHAIN_STEPS)
            s.steps[position] = step;
        s.position = position;
        s.flags = AdbSlotActive;
    }
};

TEST_F(EscStand, PartValuesDecodeIntoPartNumberAndValue)
{
    struct Case {
        const char* values;
        std::vector<std::pair<int, int32_t>> changed;  // part, value
    };
    const Case cases[] = {
        {"307", {{3, 7}}},
        {"1199", {{11, -1}}},  // 99 is none
        {"99", {{0, -1}}},
        {"0,1598", {{0, 0}, {15, 98}}},
        {"305,-1,410", {{3, 5}}},  // the first negative value ends the list
        {"305,-7,410", {{3, 5}}},
        {"1650,1600,99999,305", {{3, 5}}},  // part numbers 16 and above are skipped, not ends
        {"2147483647,305", {{3, 5}}},
        // Values after the sixteenth are not read.
        {"100,100,100,100,100,100,100,100,100,100,100,100,100,100,100,101,205", {{1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        SetUp();
        // Stand part 0 is the word of the record's step flags, parts 1 to 15 its parameters.
        AdbStepTable[2].flags = 42;
        std::fill(std::begin(AdbStepTable[2].p), std::end(AdbStepTable[2].p), 42);
        Words want(STAND_PART_COUNT, 42);
        for (const auto& [p, v] : c.changed)
            want[p] = v;
        ASSERT_TRUE(runEscape(std::string("\\StandS(-1,2,") + c.values + ")"));
        EXPECT_EQ(parts(2), want);
        EXPECT_EQ(RegisterFile[100], 1);
        EXPECT_EQ(activeSlots(), 0);  // d < 0 starts nothing
        TearDown();
    }
    SetUp();
}

TEST_F(EscStand, SlotOutsideTheStandRecordsStoresNothing)
{
    for (const char* t : {"20", "-1", "-2147483648", "9999"}) {
        SCOPED_TRACE(t);
        SetUp();
        AdbStepTable[20].p[1] = 42;
        AdbStepTable[9999].p[1] = 42;
        ASSERT_TRUE(runEscape(std::string("\\StandS(0,") + t + ",305)\\StandM(5," + t + ",305)"));
        EXPECT_EQ(AdbStepTable[20].p[1], 42);
        EXPECT_EQ(AdbStepTable[9999].p[1], 42);
        EXPECT_EQ(activeSlots(), 0);
        TearDown();
    }
    SetUp();
    int32_t v = 0;
    EXPECT_EQ(MSGgetStandPart(20, 0, &v), 0);
    EXPECT_EQ(MSGgetStandPart(0, 16, &v), 0);
    EXPECT_EQ(MSGgetStandPart(-1, 0, &v), 0);
}

TEST_F(EscStand, ShowChainIsBuiltFromTheUpdatedParts)
{
    // Slot 2 with parts 5 and 6 none and parts 7 to 10 zero.
    AdbStepTable[2].p[4] = -1;
    AdbStepTable[2].p[5] = -1;
    // A slot left inactive by a save with a position and flags of its own.
    AdbSlotTable[0].position = 5;
    AdbSlotTable[0].frame = 9;
    AdbSlotTable[0].flags = AdbSlotToEnd | AdbSlotStepDone;
    ASSERT_TRUE(runEscape("\\StandS(0,2,101,200,305,412,1104)"));
    EXPECT_EQ(part(2, 1), 1);
    EXPECT_EQ(part(2, 2), 0);
    EXPECT_EQ(part(2, 3), 5);
    EXPECT_EQ(part(2, 4), 12);
    EXPECT_EQ(part(2, 11), 4);
    const AdbSlotRec& s = AdbSlotTable[0];
    EXPECT_EQ(s.target, 52);
    EXPECT_EQ(steps(0), (Words{1105, 1212, 1000, 1904, -1, -1, -1, -1}));
    EXPECT_EQ(durations(0), Words(8, 0));
    EXPECT_EQ(s.flags, 0x80000003u);
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(s.frame, 0);
    EXPECT_EQ(activeSlots(), 1);
}

TEST_F(EscStand, ShowChainSteps)
{
    struct Case {
        const char* escape;
        Words steps;
    };
    const Case cases[] = {
        // A layer that is none ends the layers; part 7 adds its step.
        {"\\StandS(0,4,300,499,703,801,902,1003,1105)", {100, 1003, 1123, 1905, -1, -1, -1, -1}},
        // Step numbers past the table are passed on as they are.
        {"\\StandS(0,3,198,298,398,498,598,698,1198)", {103098, 103198, 103298, 103398, 1000, 1998, -1, -1}},
        // Eight steps fill the chain.
        {"\\StandS(25,1,300,401,502,603,704,1199)", {100, 201, 302, 403, 1004, 1000, 1899, 1020}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escape);
        SetUp();
        msgTextSpeed[0] = 40;
        ASSERT_TRUE(runEscape(c.escape, 40));
        EXPECT_EQ(steps(0), c.steps);
        TearDown();
    }
    SetUp();
    // Parts restored from a save that would overflow a step number.
    AdbStepTable[2].p[0] = INT32_MIN;  // part 1
    AdbStepTable[2].p[9] = INT32_MAX;  // part 10
    ASSERT_TRUE(runEscape("\\StandS(0,2,305,499)"));
    EXPECT_EQ(steps(0), (Words{INT32_MIN, INT32_MAX, 1900, -1, -1, -1, -1, -1}));
}

TEST_F(EscStand, ShowChainGoesToTheFirstFreeSlotOrIsLost)
{
    busy(0, 5);
    busy(2, 5);
    ASSERT_TRUE(runEscape("\\StandS(0,7,399)"));
    EXPECT_EQ(AdbSlotTable[1].target, 57);
    EXPECT_EQ(steps(1), (Words{1000, 1900, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(steps(2), (Words{5, -1, -1, -1, -1, -1, -1, -1}));

    SetUp();
    for (int i = 0; i < ADB_SLOT_COUNT; i++)
        busy(i, 5);
    ASSERT_TRUE(runEscape("\\StandS(0,7,305)"));
    EXPECT_EQ(part(7, 3), 5);  // the parts are stored all the same
    for (int i = 0; i < ADB_SLOT_COUNT; i++)
        EXPECT_EQ(steps(i), (Words{5, -1, -1, -1, -1, -1, -1, -1})) << i;
}

// What the text looks like when the escape runs, and whether the chain then
// waits d frames for it with step 1020.
struct TypingCase {
    const char* what;
    int32_t speed;
    uint32_t modes;
    uint32_t enable, repeat;  // message key word, repeat-2 mask
    bool replay, instantWindow;
    bool typed;
};
const TypingCase kTyping[] = {
    {"typed", 40, 0, 0, 0, false, false, true},
    {"speed 0", 0, 0, 0, 0, false, false, false},
    {"skip", 40, PageModeSkipActive, 0, 0, false, false, false},
    {"skip requested only", 40, PageModeSkip, 0, 0, false, false, true},
    {"instant key", 40, 0, 0x1, 0x10, false, false, false},
    {"instant key not enabled", 40, 0, 0xCE, 0x10, false, false, true},
    {"another key", 40, 0, 0x1, 0x01, false, false, true},
    {"replay", 40, 0, 0, 0, true, false, false},
    {"instant window", 40, 0, 0, 0, false, true, false},
};

class EscStandTyping : public EscStand {
protected:
    // Runs "a" and then the escape, with the case's conditions set from the
    // second frame (the block start clears the window's instant switch).
    void runTyped(const TypingCase& c, const std::string& escape)
    {
        msgTextSpeed[0] = c.speed;
        MsgKeyTable.masks[MsgKeyInstant] = 0x10;
        msgKeyEnable = c.enable;
        if (c.replay) {
            PageModeWord |= PageModeReplay;
            replayTask = TASK_MAIN;
            replayMsgWinId = kShowingCell;
        }
        start("{5 a" + escape + "}\n@100 = 1\n");
        runFrames(1);
        PageModeWord |= c.modes;
        repeatMask2 = c.repeat;
        if (c.instantWindow)
            MsgWinTable[0].instant = 1;
        EXPECT_LT(runFrames(40), 40);
        EXPECT_EQ(RegisterFile[100], 1);
    }
};

TEST_F(EscStandTyping, ShowChainWaitsForTypedTextWithStep1020)
{
    for (const TypingCase& c : kTyping) {
        SCOPED_TRACE(c.what);
        SetUp();
        runTyped(c, "\\StandS(30,2,399)");
        if (c.typed) {
            EXPECT_EQ(steps(0), (Words{1000, 1900, 1020, -1, -1, -1, -1, -1}));
            EXPECT_EQ(durations(0), (Words{0, 0, 30, 0, 0, 0, 0, 0}));
        } else {
            EXPECT_EQ(steps(0), (Words{1000, 1900, -1, -1, -1, -1, -1, -1}));
            EXPECT_EQ(durations(0), Words(8, 0));
        }
        TearDown();
    }
    // d = 0 never waits.
    SetUp();
    runTyped(kTyping[0], "\\StandS(0,2,399)");
    EXPECT_EQ(steps(0), (Words{1000, 1900, -1, -1, -1, -1, -1, -1}));
}

TEST_F(EscStandTyping, MoveShownAtOnceIsSetToFinishAtOnce)
{
    for (const TypingCase& c : kTyping) {
        SCOPED_TRACE(c.what);
        SetUp();
        runTyped(c, "\\StandM(20,1,805)");
        EXPECT_EQ(part(1, 8), 5);
        EXPECT_EQ(AdbSlotTable[0].target, 51);
        EXPECT_EQ(steps(0), (Words{1500, 1900, -1, -1, -1, -1, -1, -1}));
        EXPECT_EQ(durations(0), (Words{0, 20, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ((AdbSlotTable[0].flags & AdbSlotToEnd) != 0, !c.typed);
        TearDown();
    }
    SetUp();
}

TEST_F(EscStand, MoveChainFlagsTheSlotThatTookIt)
{
    struct Case {
        const char* escape;
        int busySlots;  // slots 0 .. busySlots-1 run a chain beforehand
        int flagged;  // the slot with the to-end flag, -1 none
        Words durations;
    };
    const Case cases[] = {
        {"\\StandM(20,1,905,1012,1103)", 0, 0, {0, 20}},
        {"\\StandM(20,1)", 3, 3, {0, 20}},
        {"\\StandM(0,1)", 0, -1, {0, 0}},
        {"\\StandM(-4,1)", 0, -1, {0, -4}},  // the chain starts whatever d is
        {"\\StandM(20,1)", ADB_SLOT_COUNT, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escape);
        SetUp();
        for (int i = 0; i < c.busySlots; i++)
            busy(i, 5);
        PageModeWord |= PageModeSkip | PageModeSkipActive;
        ASSERT_TRUE(runEscape(c.escape));
        for (int i = 0; i < ADB_SLOT_COUNT; i++)
            EXPECT_EQ((AdbSlotTable[i].flags & AdbSlotToEnd) != 0, i == c.flagged) << i;
        if (c.busySlots < ADB_SLOT_COUNT) {
            const int s = c.busySlots;
            EXPECT_EQ(AdbSlotTable[s].target, 51);
            Words want = c.durations;
            want.resize(8, 0);
            EXPECT_EQ(durations(s), want);
        }
        TearDown();
    }
    SetUp();
    ASSERT_TRUE(runEscape("\\StandM(0,6,905,1012,1103)"));
    EXPECT_EQ(steps(0), (Words{1062, 1903, -1, -1, -1, -1, -1, -1}));
}

// Slots whose running step does not loop hold \StandW( and \StandE(.
struct HoldCase {
    const char* what;
    int32_t step, position;
    uint32_t flags;
    bool holds;
};
const HoldCase kHold[] = {
    {"plain step", 3, 0, AdbSlotActive, true},
    {"looping step", 4, 0, AdbSlotActive, false},
    {"looping step further on", 4, 2, AdbSlotActive, false},
    {"step past the table", 103398, 0, AdbSlotActive, true},
    {"negative step", -1, 0, AdbSlotActive, true},
    {"position past the chain", 4, 8, AdbSlotActive, true},
    {"negative position", 4, -1, AdbSlotActive, true},
    {"inactive", 3, 0, 0, false},
};

TEST_F(EscStand, WaitHoldsUntilTheSlotIsCleared)
{
    for (const HoldCase& c : kHold) {
        SCOPED_TRACE(c.what);
        SetUp();
        AdbStepTable[4].flags = AdbStepLoop;
        busy(5, 4);  // a looping chain never holds
        busy(7, c.step, c.position);
        AdbSlotTable[7].flags = c.flags;
        start("{5 \\StandW()}\n@100 = 1\n");
        if (!c.holds) {
            EXPECT_EQ(runFrames(1), 0);
            EXPECT_EQ(RegisterFile[100], 1);
            TearDown();
            continue;
        }
        EXPECT_EQ(runFrames(5), 5);
        EXPECT_EQ(RegisterFile[100], 0);
        EXPECT_EQ(AdbSlotTable[7].flags, c.flags);  // only looked at
        AdbSlotTable[7] = AdbSlotRec{};
        EXPECT_EQ(runFrames(1), 0);
        EXPECT_EQ(RegisterFile[100], 1);
        TearDown();
    }
    SetUp();
}

// A slot whose target gives no object runs no step and holds no wait.
TEST_F(EscStand, WaitDoesNotHoldForATargetWithoutAnObject)
{
    struct Case {
        const char* what;
        int32_t kind, index;
        bool holds;
    };
    const Case cases[] = {
        {"register run", AdbTargetRegs, 100, true},
        {"register run past the file", AdbTargetRegs, 4939, false},
        {"negative register", AdbTargetRegs, -1, false},
        {"cell", AdbTargetCell, kShowingCell, true},
        {"missing cell", AdbTargetCell, kShowingCell + 1, false},
        {"cell above the table", AdbTargetCell, 1600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_EQ(ADBsetTarget(3, c.kind, c.index), 1);
        busy(7, 3);
        AdbSlotTable[7].target = 3;
        start("{5 \\StandW()}\n@100 = 1\n");
        EXPECT_EQ(runFrames(3), c.holds ? 3 : 0);
        EXPECT_EQ(RegisterFile[100], c.holds ? 0 : 1);
        TearDown();
    }
    SetUp();
}

TEST_F(EscStand, EndFlagsStepsThatEndAndWaitsUntilNoneIsLeft)
{
    for (const HoldCase& c : kHold) {
        SCOPED_TRACE(c.what);
        SetUp();
        AdbStepTable[4].flags = AdbStepLoop;
        busy(5, 4);
        busy(7, c.step, c.position);
        AdbSlotTable[7].flags = c.flags;
        start("{5 \\StandE()}\n@100 = 1\n");
        if (!c.holds) {
            EXPECT_EQ(runFrames(1), 0);
            EXPECT_EQ(RegisterFile[100], 1);
            EXPECT_EQ(AdbSlotTable[7].flags, c.flags);
        } else {
            EXPECT_EQ(runFrames(3), 3);
            EXPECT_EQ(RegisterFile[100], 0);
            EXPECT_EQ(AdbSlotTable[7].flags, c.flags | AdbSlotStepDone);
            // What the sequencer would do with a finished last step.
            AdbSlotTable[7] = AdbSlotRec{};
            EXPECT_EQ(runFrames(1), 0);
            EXPECT_EQ(RegisterFile[100], 1);
        }
        EXPECT_EQ(AdbSlotTable[5].flags, AdbSlotActive);
        TearDown();
    }
    SetUp();
}

TEST_F(EscStand, EscapesWithoutAWindowDoNothing)
{
    CellRec* task = CELLget(TASK_MAIN);
    ASSERT_NE(task, nullptr);
    task->msgWin = MSG_WIN_COUNT;
    busy(0, 3);
    TESTcallHandler(MSGescStandS, {0, 2, 305});
    TESTcallHandler(MSGescStandM, {10, 2, 306});
    EXPECT_EQ(part(2, 3), 0);
    EXPECT_EQ(activeSlots(), 1);
    TESTcallHandler(MSGescStandW, {});
    EXPECT_EQ(handlerStatus, 0u);
    TESTcallHandler(MSGescStandE, {});
    EXPECT_EQ(handlerStatus, 0u);
    EXPECT_EQ(AdbSlotTable[0].flags, AdbSlotActive);
}

}  // namespace
