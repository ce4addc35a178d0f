// Message blocks run from compiled scripts: the typewriter's pace, what
// shows a run whole, the continuation across frames, the window that "{"
// selects and the stand chains that a run shown whole lets finish.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>
#include "base/input.h"
#include "base/pacing.h"
#include "lang/langtest.h"
#include "lib/testlib.h"
#include "scene/autodb.h"
#include "scene/reset.h"
#include "script/cell.h"
#include "script/image.h"
#include "script/pagemode.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"
#include "text/reset.h"

namespace {

// One run handed to the drawer, read back from its debug print.
struct Draw {
    int frame;
    size_t length;
    std::string text;
    MsgWinRec* win;
};
std::vector<Draw> draws;
int frameNo = 0;

void captureDraw(int32_t, uint32_t, const char* text)
{
    size_t length = 0;
    int used = 0;
    if (std::sscanf(text, "MsgOut %zu: %n", &length, &used) < 1 || !used)
        return;
    draws.push_back(Draw{frameNo, length, text + used, curMsgWin});
}

constexpr int kShowingCell = 5;

class MsgBlock : public LangTest {
protected:
    int32_t period0 = 0;

    void SetUp() override
    {
        LangTest::SetUp();
        TEXTreset();
        SCENEreset();
        ASSERT_NE(CELLalloc(kShowingCell), nullptr);
        MsgWinTable[0].id = kShowingCell;
        period0 = framePacing.period;
        framePacing.period = 16;
        repeatMask2 = 0;
        draws.clear();
        frameNo = 0;
        TESTbackend().debugCapture = captureDraw;
    }
    void TearDown() override
    {
        TESTbackend().debugCapture = nullptr;
        framePacing.period = period0;
        repeatMask2 = 0;
        TEXTreset();
        SCENEreset();
        LangTest::TearDown();
    }
    // Runs up to max frames, numbered from 1 on; the frame in which the
    // script ended, 0 when it runs on.
    static int frames(int max)
    {
        const int first = frameNo + 1;
        for (frameNo = first; frameNo < first + max; frameNo++)
            if (SCRrunFrame())
                return frameNo;
        frameNo--;
        return 0;
    }
    static std::vector<int> drawFrames()
    {
        std::vector<int> f;
        for (const Draw& d : draws)
            f.push_back(d.frame);
        return f;
    }
    static std::vector<std::string> drawTexts()
    {
        std::vector<std::string> t;
        for (const Draw& d : draws)
            t.push_back(d.text);
        return t;
    }
    // Starts src with every text run that reads marker turned into a run
    // operand of another kind, as the text escapes hand them over.
    void startWithOperand(const std::string& src, const char* marker, uint16_t kind, uint32_t value)
    {
        start(src);
        ScriptSlot* slot = SCRslot(mainTask()->taskSlot);
        ASSERT_NE(slot, nullptr);
        int found = 0;
        for (uint32_t i = 0; i < slot->image.cellCount; i++) {
            ScriptCell& c = slot->image.code[i];
            if (c.kind == OPK_STRING && c.value < slot->image.poolSize &&
                !std::strcmp(slot->image.pool + c.value, marker)) {
                c = ScriptCell{0, 0, kind, value};
                found++;
            }
        }
        ASSERT_GT(found, 0) << marker;
    }
    static CellRec* mainTask() { return CELLget(TASK_MAIN); }
    static CellRec* showing() { return CELLget(kShowingCell); }
    static void putText(int reg, const std::string& s) { std::memcpy(&RegisterFile[reg], s.c_str(), s.size() + 1); }
};

TEST_F(MsgBlock, TypewriterPaceFollowsTheTextSpeed)
{
    struct Case {
        int32_t speed;
        const char* text;
        std::vector<int> frames;
    };
    const Case cases[] = {
        {40, "abcd", {4, 6, 9, 11}},  // 2.5 frames a unit on average
        {16, "abc", {2, 3, 4}},  // one a frame, from the frame after the statement
        {8, "abcd", {2, 2, 3, 3}},  // two a frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        SetUp();
        msgTextSpeed[0] = c.speed;
        start(std::string("{5 ") + c.text + "}\n");
        EXPECT_GT(frames(40), 0);
        EXPECT_EQ(drawFrames(), c.frames);
        std::vector<std::string> units;
        for (const char* p = c.text; *p; p++)
            units.push_back(std::string(1, *p));
        EXPECT_EQ(drawTexts(), units);
        EXPECT_EQ(showing()->changed, 1);
        EXPECT_EQ(mainTask()->msgResume, 0);
        TearDown();
    }
    SetUp();
}

TEST_F(MsgBlock, ZeroSpeedShowsTheRunWholeInItsFrame)
{
    msgTextSpeed[0] = 0;
    showing()->waitCount = 77;
    start("{5 abcd}\n");
    EXPECT_EQ(frames(10), 1);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].frame, 1);
    EXPECT_EQ(draws[0].text, "abcd");
    EXPECT_EQ(draws[0].win, &MsgWinTable[0]);
    EXPECT_EQ(showing()->waitCount, 0);
    EXPECT_EQ(showing()->changed, 1);
}

TEST_F(MsgBlock, UnitsKeepEscapeSignsAndDoubleByteCharactersWhole)
{
    msgTextSpeed[0] = 8;
    putText(300, "a#1\x82\xa0\\qb");
    startWithOperand("{5 R}\n", "R", OPK_INT, 300);
    EXPECT_GT(frames(10), 0);
    EXPECT_EQ(drawTexts(), (std::vector<std::string>{"a", "#1", "\x82\xa0", "\\q", "b"}));
    EXPECT_EQ(drawFrames(), (std::vector<int>{2, 2, 3, 3, 4}));
}

TEST_F(MsgBlock, InstantKeyShowsTheRestOfTheRunWhenEnabled)
{
    struct Case {
        uint32_t enable, repeat;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {0x1, 0x10, {"a", "bcd", "e", "f"}},
        {0x1, 0x01, {"a", "b", "c", "d", "e", "f"}},  // another key
        {0xCE, 0x10, {"a", "b", "c", "d", "e", "f"}},  // the key is not enabled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enable);
        SetUp();
        MsgKeyTable.masks[MsgKeyInstant] = 0x10;
        msgKeyEnable = c.enable;
        msgTextSpeed[0] = 40;
        start("{5 abcd}\nWait 1\n{5 ef}\n");
        frames(4);
        ASSERT_EQ(drawTexts(), std::vector<std::string>{"a"});
        repeatMask2 = c.repeat;
        frames(1);
        // The next run types again once the key is no longer reported.
        repeatMask2 = 0;
        EXPECT_GT(frames(40), 0);
        EXPECT_EQ(drawTexts(), c.texts);
        TearDown();
    }
    SetUp();
}

TEST_F(MsgBlock, InstantWindowSkipAndReplayShowRunsWhole)
{
    msgTextSpeed[0] = 40;
    start("{5 abcd}\n");
    frames(1);
    MsgWinTable[0].instant = 1;
    frames(1);
    EXPECT_EQ(drawTexts(), std::vector<std::string>{"abcd"});
    EXPECT_EQ(draws[0].frame, 2);

    SetUp();
    msgTextSpeed[0] = 40;
    PageModeWord |= PageModeSkipActive;
    start("{5 abcd}\n");
    EXPECT_EQ(frames(10), 1);
    EXPECT_EQ(drawTexts(), std::vector<std::string>{"abcd"});

    // A replayed page shows its runs whole in the window it is replayed into.
    SetUp();
    msgTextSpeed[0] = 40;
    MsgWinTable[2].id = 9;
    ASSERT_NE(CELLalloc(9), nullptr);
    replayMsgWinId = 9;
    PageModeWord |= PageModeReplay;
    replayTask = TASK_MAIN;
    textPrintOffset[0] = 3;
    start("{5 abcd}\n");
    EXPECT_EQ(frames(10), 1);
    ASSERT_EQ(drawTexts(), std::vector<std::string>{"abcd"});
    EXPECT_EQ(draws[0].win, &MsgWinTable[2]);
    EXPECT_EQ(mainTask()->msgWin, 2);
    EXPECT_EQ(textPrintOffset[0], 3);  // the prologue's second step is left out
}

TEST_F(MsgBlock, RunShownWholeLeavesNoDebtForTheNextTypedRun)
{
    msgTextSpeed[0] = 40;
    PageModeWord |= PageModeSkipActive;
    start("{5 ab}\nWait 1\n{5 cd}\n");
    frames(1);
    ASSERT_EQ(drawTexts(), std::vector<std::string>{"ab"});
    PageModeWord &= ~uint32_t(PageModeSkipActive);
    EXPECT_GT(frames(40), 0);
    // The typed run starts in frame 2 from an empty accumulator.
    EXPECT_EQ(drawFrames(), (std::vector<int>{1, 5, 7}));
}

TEST_F(MsgBlock, RunThatGotShorterOrAContinuationPastItsEndEnds)
{
    msgTextSpeed[0] = 40;
    putText(300, "abcdef");
    startWithOperand("{5 R}\n{5 z}\n", "R", OPK_INT, 300);
    frames(6);
    ASSERT_EQ(drawTexts(), (std::vector<std::string>{"a", "b"}));
    putText(300, "ab");
    EXPECT_GT(frames(40), 0);
    EXPECT_EQ(drawTexts(), (std::vector<std::string>{"a", "b", "z"}));

    // A continuation from a save that lies outside the run ends it as well.
    for (int32_t resume : {-5, 7, 100000, INT32_MIN}) {
        SCOPED_TRACE(resume);
        SetUp();
        msgTextSpeed[0] = 0;
        putText(300, "abcdef");
        startWithOperand("{5 R}\n{5 z}\n", "R", OPK_INT, 300);
        mainTask()->msgResume = resume;
        EXPECT_GT(frames(10), 0);
        EXPECT_EQ(drawTexts(), std::vector<std::string>{"z"});
    }
}

TEST_F(MsgBlock, RunWithoutAWindowEndsAndTheNextStartsAtItsBeginning)
{
    msgTextSpeed[0] = 40;
    start("{5 abcd}\nWait 1\n{5 efgh}\n");
    frames(6);
    ASSERT_EQ(drawTexts(), (std::vector<std::string>{"a", "b"}));
    // A window index from a save outside the table.
    mainTask()->msgWin = MSG_WIN_COUNT;
    frames(1);
    EXPECT_EQ(mainTask()->msgResume, 0);
    EXPECT_GT(frames(40), 0);
    EXPECT_EQ(drawTexts(), (std::vector<std::string>{"a", "b", "e", "f", "g", "h"}));
}

TEST_F(MsgBlock, RegisterTextLongerThanAnyBufferIsDrawnWhole)
{
    msgTextSpeed[0] = 0;
    const std::string longText(1500, 'x');
    putText(300, longText);
    startWithOperand("{5 R}\n", "R", OPK_INT, 300);
    EXPECT_GT(frames(10), 0);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].length, 1500u);
    EXPECT_EQ(draws[0].text.substr(0, 16), longText.substr(0, 16));

    // Text that runs to the end of the register file without its NUL.
    SetUp();
    msgTextSpeed[0] = 0;
    std::memset(&RegisterFile[REG_COUNT - 10], 'y', 40);
    startWithOperand("{5 R}\n", "R", OPK_REG_TEXT, REG_COUNT - 10);
    EXPECT_GT(frames(10), 0);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].text, std::string(40, 'y'));
}

TEST_F(MsgBlock, OperandKindsNameTheirText)
{
    struct Case {
        uint16_t kind;
        uint32_t value;
        const char* want;  // null: no text
    };
    float f = 300.7f;
    uint32_t fbits;
    std::memcpy(&fbits, &f, 4);
    const Case cases[] = {
        {OPK_INT, 300, "regs"},
        {OPK_FLOAT, fbits, "regs"},
        {OPK_REG, 20, "regs"},  // from the register that register 20 names
        {OPK_REG_FLOAT, 21, "regs"},
        {OPK_REG_TEXT, 300, "regs"},
        {OPK_LOCAL, 2, "regs"},
        {OPK_LOCAL_FLOAT, 3, "regs"},
        {OPK_LOCAL_TEXT, 4, "locals"},
        {OPK_LOCAL_TEXT, 62, "end12345"},  // up to the end of the task's locals, unterminated
        {OPK_INT, uint32_t(-1), nullptr},
        {OPK_INT, REG_COUNT, nullptr},
        {OPK_REG, REG_COUNT, nullptr},
        {OPK_REG_TEXT, uint32_t(-1), nullptr},
        {OPK_LOCAL_TEXT, TASK_LOCAL_COUNT, nullptr},
        {OPK_STRING, 0x7fffffff, nullptr},
        {OPK_PLACEHOLDER, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.kind << " " << c.value);
        SetUp();
        msgTextSpeed[0] = 0;
        putText(300, "regs");
        RegisterFile[20] = 300;
        RegisterFile[21] = static_cast<int32_t>(fbits);
        TaskLocals[TASK_MAIN][2] = 300;
        TaskLocals[TASK_MAIN][3] = static_cast<int32_t>(fbits);
        std::memcpy(&TaskLocals[TASK_MAIN][4], "locals", 7);
        std::memcpy(&TaskLocals[TASK_MAIN][62], "end12345", 8);
        startWithOperand("{5 R}\n{5 z}\n", "R", c.kind, c.value);
        EXPECT_GT(frames(10), 0);
        std::vector<std::string> want;
        if (c.want)
            want.push_back(c.want);
        want.push_back("z");
        EXPECT_EQ(drawTexts(), want);
        TearDown();
    }
    SetUp();
}

TEST_F(MsgBlock, BlockSelectsTheWindowAndItsSpeed)
{
    MsgWinTable[3].id = 7;
    ASSERT_NE(CELLalloc(7), nullptr);
    msgTextSpeed[0] = 40;
    msgTextSpeed[1] = 0;
    curPageRead = 1;
    MsgWinTable[3].instant = 1;
    MsgWinTable[3].waiting = 1;
    textPrintOffset[1] = 4;
    start("{7 ab}\n");
    EXPECT_EQ(frames(10), 1);
    ASSERT_EQ(drawTexts(), std::vector<std::string>{"ab"});
    EXPECT_EQ(draws[0].win, &MsgWinTable[3]);
    EXPECT_EQ(mainTask()->msgWin, 3);
    EXPECT_EQ(MsgWinTable[3].charInterval, 0);
    EXPECT_EQ(MsgWinTable[3].instant, 0);
    EXPECT_EQ(MsgWinTable[3].waiting, 0);
    EXPECT_EQ(textPrintOffset[1], 0);
    // "}" clears only the current window.
    EXPECT_EQ(curMsgWin, nullptr);
    EXPECT_EQ(curMsgWinId, 0);

    // An id no window has selects the first record; a page-read value
    // outside the speed table leaves the speed alone.
    SetUp();
    curPageRead = 2;
    MsgWinTable[0].charInterval = 0;
    msgTextSpeed[0] = msgTextSpeed[1] = 40;
    mainTask()->msgWin = 3;
    start("{12 ab}\n");
    EXPECT_EQ(frames(10), 1);
    EXPECT_EQ(mainTask()->msgWin, 0);
    EXPECT_EQ(drawTexts(), std::vector<std::string>{"ab"});
}

TEST_F(MsgBlock, RunShownWholeFinishesStandStepsThatLeadToTheChainsEnd)
{
    AdbStepTable[4].flags = AdbStepLoop;
    struct Case {
        uint32_t flags;
        int32_t position;
        std::vector<int32_t> steps;
        bool done;
    };
    const Case cases[] = {
        {AdbSlotActive, 0, {3, -1}, true},
        {AdbSlotActive, 0, {3, 4, -1}, false},  // a looping step ahead
        {AdbSlotActive, 1, {4, 3, -1}, true},  // the walk starts at the running step
        {AdbSlotActive, 0, {3, 3, 3, 3, 3, 3, 3, 3}, true},
        {AdbSlotActive, 0, {3, 12000, 4}, true},  // a step outside the table ends the walk
        {AdbSlotActive, 0, {3, INT32_MIN, 4}, true},
        {AdbSlotActive, 8, {4}, false},  // a position outside the chain
        {AdbSlotActive, -1, {3}, false},
        {0, 0, {3, -1}, false},  // not active
    };
    auto fill = [&]() {
        for (size_t i = 0; i < std::size(cases); i++) {
            AdbSlotRec& s = AdbSlotTable[i];
            s = AdbSlotRec{};
            std::fill(std::begin(s.steps), std::end(s.steps), -1);
            std::copy(cases[i].steps.begin(), cases[i].steps.end(), s.steps);
            s.position = cases[i].position;
            s.flags = cases[i].flags;
        }
    };
    fill();
    msgTextSpeed[0] = 0;
    start("{5 ab}\n");
    EXPECT_EQ(frames(10), 1);
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ((AdbSlotTable[i].flags & AdbSlotStepDone) != 0, cases[i].done) << i;

    // A typed run leaves them running.
    SetUp();
    AdbStepTable[4].flags = AdbStepLoop;
    fill();
    msgTextSpeed[0] = 8;
    start("{5 ab}\n");
    EXPECT_GT(frames(10), 0);
    EXPECT_EQ(draws.size(), 2u);
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(AdbSlotTable[i].flags & AdbSlotStepDone, 0u) << i;
}

}  // namespace
