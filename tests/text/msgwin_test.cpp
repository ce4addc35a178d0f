// Message windows: the record layout, size resolution and pen steps, TSet,
// the rules for finding a window, the prologue and out-of-table values.
#include <gtest/gtest.h>
#include <cstddef>
#include <cstring>
#include <set>
#include <utility>
#include "base/input.h"
#include "lib/handler_call.h"
#include "script/cell.h"
#include "script/pagemode.h"
#include "script/vm.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"
#include "text/reset.h"

namespace {

// Base for the tests that use the window table. The button masks are cleared along with the script
// and text state, because the prologue tests fill them with ones.
class MsgWin : public ::testing::Test {
protected:
    void SetUp() override
    {
        SCRreset();
        TEXTreset();
        CELLstartup();
        heldMask = pressedMask = releasedMask = repeatMask1 = repeatMask2 = 0;
    }
    void TearDown() override
    {
        TEXTreset();
        SCRreset();
        heldMask = pressedMask = releasedMask = repeatMask1 = repeatMask2 = 0;
    }
    static void tset(std::vector<int32_t> args) { TESTcallHandler(MSGcmdTSet, args); }
    // Marks the current task as the one whose page is replayed. The bit alone is not enough: a
    // task other than replayTask still runs its commands in full.
    static void startReplay()
    {
        PageModeWord |= PageModeReplay;
        replayTask = curTaskId;
    }
};

// Field k of side s lies at 0x118 + 8k + 4s. The last one, field 34 of side 1, is at 0x22C, so the
// block of 35 pairs ends at 0x230, where instant begins.
TEST(MsgWinLayout, FaceFieldsAreInterleavedBySide)
{
    MsgWinRec w{};
    const auto* base = reinterpret_cast<const unsigned char*>(&w);
    for (int k : {0, 1, 31, 32, 33, 34}) {
        EXPECT_EQ(reinterpret_cast<unsigned char*>(MSGfaceField(&w, 0, k)) - base, 0x118 + 8 * k);
        EXPECT_EQ(reinterpret_cast<unsigned char*>(MSGfaceField(&w, 1, k)) - base, 0x118 + 8 * k + 4);
        // Any side other than 0 is side 1.
        EXPECT_EQ(MSGfaceField(&w, -7, k), MSGfaceField(&w, 1, k));
    }
    EXPECT_EQ(reinterpret_cast<unsigned char*>(MSGfaceField(&w, 1, 34)) + 4 - base,
        std::ptrdiff_t(offsetof(MsgWinRec, instant)));
}

// Three entries in a row share one height, and the width is half of it: entries 12 to 14 are 8 by
// 16, and the last entry, 38, is 60 by 120.
TEST(MsgWinTables, SizeTableHasThreeVariantsOfEachSize)
{
    const int32_t heights[] = {6, 8, 10, 12, 16, 20, 24, 30, 40, 60, 80, 90, 120};
    for (int i = 0; i < TEXT_SIZE_COUNT; i++) {
        EXPECT_EQ(TextSizeTable[i].height, heights[i / 3]) << i;
        EXPECT_EQ(TextSizeTable[i].width, heights[i / 3] / 2) << i;
    }
}

// The table holds square rings of distance 1 to 4 one after another. Code that picks a range of
// indices depends on this order.
TEST(MsgWinTables, OutlineRingsRunClockwiseFromTheCorner)
{
    const std::pair<int, int> ring1[] = {{1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}};
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(OutlineOffsets[k].dx, ring1[k].first) << k;
        EXPECT_EQ(OutlineOffsets[k].dy, ring1[k].second) << k;
    }
    // Every ring r starts at (r, r) and holds each point at distance r once.
    for (int r = 1; r <= 4; r++) {
        // Ring r has 8r points, so the rings before it take up 4r(r - 1): ring 2 starts at 8, and
        // ring 4 runs from 48 to 79.
        const int first = 4 * r * (r - 1);
        EXPECT_EQ(OutlineOffsets[first].dx, r);
        EXPECT_EQ(OutlineOffsets[first].dy, r);
        std::set<std::pair<int, int>> seen;
        for (int k = first; k < first + 8 * r; k++) {
            const int ax = std::abs(OutlineOffsets[k].dx), ay = std::abs(OutlineOffsets[k].dy);
            // The distance is the larger of the two offsets, which makes the ring a square.
            EXPECT_EQ(std::max(ax, ay), r) << k;
            seen.insert({OutlineOffsets[k].dx, OutlineOffsets[k].dy});
        }
        // The set drops repeats, so a full count means that no point of the ring occurs twice.
        EXPECT_EQ(int(seen.size()), 8 * r);
    }
}

// Negative sizes go up from the base in steps of three entries, one height each. With base 9, -1
// and -2 give 9, -3 and -4 give 12, and -6 gives 15. Zero and positive sizes are table indices
// already and pass through.
TEST_F(MsgWin, NegativeSizesCountFromTheBase)
{
    textSizeBase = 9;
    const struct {
        int32_t in, out;
    } cases[] = {{-3, 12}, {-1, 9}, {-2, 9}, {-4, 12}, {-6, 15}, {0, 0}, {7, 7}, {38, 38}};
    for (const auto& c : cases)
        EXPECT_EQ(MSGresolveSize(c.in), c.out) << c.in;
}

// One unit is half the advance, rounded up, and the scale comes after that. For advance 21 at
// scale 2 this is 11 * 2 = 22; scaling first would give 21. Two units take the whole advance, so
// 21 gives 42.
TEST_F(MsgWin, PenStepRoundsHalfColumnsUpBeforeScaling)
{
    const struct {
        int32_t advance, units, scale, step;
    } cases[] = {{21, 1, 2, 22}, {21, 2, 2, 42}, {24, 2, 2, 48}, {21, 1, 1, 11}, {24, 1, 1, 12}, {0, 2, 1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MSGadvanceStep(c.advance, c.units, c.scale), c.step)
            << c.advance << " " << c.units << " " << c.scale;
}

// The scale comes from the cell whose number is the window's id. It is 2 when that cell has effect
// 18 and smoothing is not switched off, and falls back to 1 otherwise, also when the cell does not
// exist.
TEST_F(MsgWin, ScaleIsTwoOnlyUnderTheHalfSizeReductionWithSmoothing)
{
    MsgWinTable[0].id = 7;
    CellRec* cell = CELLalloc(7);
    ASSERT_NE(cell, nullptr);
    cell->effect = 18;
    EXPECT_EQ(MSGwinScale(&MsgWinTable[0]), 2);
    smoothOffFlag = 1;
    EXPECT_EQ(MSGwinScale(&MsgWinTable[0]), 1);
    smoothOffFlag = 0;
    cell->effect = 17;
    EXPECT_EQ(MSGwinScale(&MsgWinTable[0]), 1);
    CELLfree(7);
    EXPECT_EQ(MSGwinScale(&MsgWinTable[0]), 1);
}

// TSet fills the base values and the current ones together. baseSize keeps the -3 as written,
// while size holds the resolved 12, whose table entry supplies the 8 by 16 metrics.
TEST_F(MsgWin, TSetDefinesTheBaseAndCurrentMainStyle)
{
    textSizeBase = 9;
    // The arguments are id, size, three spare words, colour, a seventh value that shows up in none
    // of the fields checked here, and the flags.
    tset({5, -3, 11, 12, 13, 4, 99, int32_t(0x80000001u)});
    const MsgWinRec& w = MsgWinTable[0];
    EXPECT_EQ(w.id, 5);
    EXPECT_EQ(w.baseSize, -3);
    EXPECT_EQ(w.size, 12);
    EXPECT_EQ(w.width, 8);
    EXPECT_EQ(w.height, 16);
    EXPECT_EQ(w.advance, 8);
    EXPECT_EQ(w.lineHeight, 16);
    EXPECT_EQ(w.spare1, 11);
    EXPECT_EQ(w.spare2, 12);
    EXPECT_EQ(w.spare3, 13);
    // The top bit is set to show that the flags pass through a signed argument unharmed.
    EXPECT_EQ(w.flags, 0x80000001u);
    EXPECT_EQ(w.baseColour, 4);
    EXPECT_EQ(w.colour, 4);
    EXPECT_EQ(w.baseBackColour, -1);
    EXPECT_EQ(w.backColour, -1);
    EXPECT_EQ(w.baseOutlineColour, 0);
    EXPECT_EQ(w.outlineColour, 0);
    EXPECT_EQ(w.baseSpareColour1, -1);
    EXPECT_EQ(w.baseSpareColour2, -1);
    EXPECT_EQ(w.spareColour1, -1);
    EXPECT_EQ(w.spareColour2, -1);
    EXPECT_EQ(w.baseOutlineFirst, 0);
    EXPECT_EQ(w.baseOutlineLast, 0);
    EXPECT_EQ(w.outlineFirst, 0);
    EXPECT_EQ(w.outlineLast, 0);
    tset({5, -1, 0, 0, 0, 4, 0, 0});
    EXPECT_EQ(MsgWinTable[0].size, 9);
    // The second TSet has the same id, so it reuses record 0 and does not take the next free one.
    EXPECT_EQ(MsgWinTable[1].id, 0);
}

// A nonzero base advance or line height wins over the size table, whatever the size. Width and
// height have no override set here and still follow the table.
TEST_F(MsgWin, TSetTakesTheOverridesOverTheTable)
{
    MsgWinTable[0] = MsgWinRec{};
    MsgWinTable[0].id = 5;
    MsgWinTable[0].baseAdvance = 30;
    MsgWinTable[0].baseLineHeight = 44;
    for (int32_t size : {0, 12, 38}) {
        tset({5, size, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(MsgWinTable[0].advance, 30) << size;
        EXPECT_EQ(MsgWinTable[0].lineHeight, 44) << size;
        EXPECT_EQ(MsgWinTable[0].width, TextSizeTable[size].width) << size;
        EXPECT_EQ(MsgWinTable[0].height, TextSizeTable[size].height) << size;
    }
}

// Guards the fields that TSet does not own: redefining a window in the middle of its text must not
// move the pen or lose the ruby, face and waiting state.
TEST_F(MsgWin, RedefiningAWindowKeepsPenRubyFaceAndWaits)
{
    tset({5, 12, 0, 0, 0, 1, 0, 0});
    MsgWinRec& w = MsgWinTable[0];
    // Everything TSet does not own gets a mark of its own; the width and
    // height overrides stay 0, so those two come from the table.
    int32_t mark = 1000;
    // Gives each field its own number, so that two fields swapped by mistake show up as well as a
    // cleared one.
    auto set = [&](int32_t& f) { f = mark++; };
    for (int32_t* f : {&w.baseRubySize, &w.baseRubyWidth, &w.baseRubyHeight,
             &w.baseRubyAdvance, &w.baseRubyRaise, &w.baseRubyColour, &w.baseRubyBackColour,
             &w.baseRubyOutlineColour, &w.baseRubySpareColour1, &w.baseRubySpareColour2,
             &w.baseRubyOutlineFirst, &w.baseRubyOutlineLast, &w.spare4, &w.charInterval, &w.spare5,
             &w.spare6, &w.rubySize, &w.rubyWidth, &w.rubyHeight, &w.rubyAdvance, &w.rubyRaise,
             &w.rubyColour, &w.rubyBackColour, &w.rubyOutlineColour, &w.rubySpareColour1,
             &w.rubySpareColour2, &w.rubyOutlineFirst, &w.rubyOutlineLast, &w.spare7, &w.spare8, &w.originX,
             &w.originY, &w.lineStartColumn, &w.lineStartX, &w.column, &w.line, &w.penX, &w.penY,
             &w.nameNumber, &w.spare9, &w.instant, &w.waiting, &w.pageWaitShown, &w.waitIconX,
             &w.waitIconY, &w.waitIconKind, &w.waitPosX, &w.waitPosY})
        set(*f);
    for (int32_t& f : w.face)
        set(f);
    w.waitPosFlags = 0x0201;
    // Three bytes: the two of the character and the closing zero.
    std::memcpy(w.emphasis, "\x81\x45", 3);
    const MsgWinRec before = w;

    tset({5, 24, 1, 2, 3, 9, 0, 1});

    // Starts from the marked record and changes just what TSet may write. Size 24 has height 40
    // and width 20, and with no overrides the advance and line height follow these.
    MsgWinRec expect = before;
    expect.baseSize = 24;
    expect.spare1 = 1;
    expect.spare2 = 2;
    expect.spare3 = 3;
    expect.baseColour = expect.colour = 9;
    expect.flags = 1;
    expect.size = 24;
    expect.width = expect.advance = 20;
    expect.height = expect.lineHeight = 40;
    // Compares word by word, so that a failure prints the offset of the field that differs.
    for (size_t i = 0; i < sizeof w; i += 4)
        EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(&w) + i, reinterpret_cast<char*>(&expect) + i, 4), 0)
            << "word at 0x" << std::hex << i;
}

TEST_F(MsgWin, TSetDoesNothingWhileAPageIsReplayed)
{
    tset({5, 12, 0, 0, 0, 1, 0, 0});
    MsgWinRec before[MSG_WIN_COUNT];
    std::memcpy(before, MsgWinTable, sizeof before);
    startReplay();
    tset({5, 24, 1, 2, 3, 9, 0, 1});
    // Id 6 has no record yet, so this covers defining a new window, and the line before it
    // redefining an old one.
    tset({6, 24, 1, 2, 3, 9, 0, 1});
    EXPECT_EQ(std::memcmp(before, MsgWinTable, sizeof before), 0);
    // Another task than the replayed one still defines windows.
    replayTask = curTaskId + 1;
    tset({6, 24, 1, 2, 3, 9, 0, 1});
    EXPECT_EQ(MsgWinTable[1].id, 6);
}

// The two searches differ when the id is missing. Defining takes a free record, one with id 0, or
// gives -1 when there is none; selecting falls back to record 0.
TEST_F(MsgWin, FindingRules)
{
    MsgWinTable[0].id = 3;
    MsgWinTable[2].id = 5;
    MsgWinTable[4].id = 5;
    // TSet: the first with the id, else the first free one.
    EXPECT_EQ(MSGfindTSetWindow(5), 2);
    EXPECT_EQ(MSGfindTSetWindow(3), 0);
    // Record 0 is taken, so the first free one is 1.
    EXPECT_EQ(MSGfindTSetWindow(8), 1);
    // Selection: the first with the id, else record 0 whatever it holds.
    EXPECT_EQ(MSGfindWindow(5), 2);
    EXPECT_EQ(MSGfindWindow(8), 0);
    // Id 0 is searched for like any other and finds the first free record, not the fallback.
    EXPECT_EQ(MSGfindWindow(0), 1);

    // Leaves no record with id 0, so the table counts as full.
    for (int i = 0; i < MSG_WIN_COUNT; i++)
        MsgWinTable[i].id = 100 + i;
    EXPECT_EQ(MSGfindTSetWindow(8), -1);
    EXPECT_EQ(MSGfindTSetWindow(131), 31);
    MsgWinRec before[MSG_WIN_COUNT];
    std::memcpy(before, MsgWinTable, sizeof before);
    tset({8, 12, 0, 0, 0, 1, 0, 0});
    // With no room for id 8, the command must leave the whole table as it was.
    EXPECT_EQ(std::memcmp(before, MsgWinTable, sizeof before), 0);
}

// A size with no table entry is still stored in baseSize, but width, height and line height keep
// their last values, here 8, 16 and 16 from size 12. The advance override does not depend on the
// table and still applies.
TEST_F(MsgWin, SizesOutsideTheTableLeaveTableMetrics)
{
    tset({5, 12, 0, 0, 0, 1, 0, 0});
    MsgWinTable[0].baseAdvance = 30;
    textSizeBase = 9;
    // 39 is the first index past the table. -300 counts up from base 9 and ends far beyond it.
    const int32_t sizes[] = {39, 1000, INT32_MAX, -300, INT32_MIN};
    for (int32_t s : sizes) {
        tset({5, s, 0, 0, 0, 1, 0, 0});
        EXPECT_EQ(MsgWinTable[0].width, 8) << s;
        EXPECT_EQ(MsgWinTable[0].height, 16) << s;
        EXPECT_EQ(MsgWinTable[0].lineHeight, 16) << s;
        EXPECT_EQ(MsgWinTable[0].advance, 30) << s;
        EXPECT_EQ(MsgWinTable[0].baseSize, s);
    }
    // A far-off base from a save wraps instead of overflowing.
    textSizeBase = INT32_MAX;
    // -3 adds 3 to the base, and INT32_MAX + 3 wraps round to INT32_MIN + 2.
    EXPECT_EQ(MSGresolveSize(-3), INT32_MIN + 2);
    MsgWinRec w{};
    // A marker: the size resolves to no entry, so the raise must not be recalculated.
    w.rubyRaise = 77;
    MSGsetRubySize(&w, -3);
    EXPECT_EQ(w.rubyRaise, 77);
    EXPECT_EQ(MSGsizeEntry(-1), nullptr);
    EXPECT_EQ(MSGsizeEntry(39), nullptr);
    EXPECT_EQ(MSGsizeEntry(38), &TextSizeTable[38]);
}

// A refused lookup returns 0 and leaves its output as it was, so the outputs are given marker
// values first.
TEST_F(MsgWin, ColourAndOutlineLookupsRefuseOutsideTheirTables)
{
    TextColourSets[3][255] = 0xFF112233;
    activeColourSet = 3;
    uint32_t colour = 0xDEAD;
    EXPECT_EQ(MSGcolourOf(255, &colour), 1);
    EXPECT_EQ(colour, 0xFF112233u);
    colour = 0xDEAD;
    for (int32_t n : {-1, 256, INT32_MIN, INT32_MAX})
        EXPECT_EQ(MSGcolourOf(n, &colour), 0) << n;
    // Sets 0 to 6 exist, so 7 is the first one refused.
    for (int32_t set : {-1, 7, 1000}) {
        activeColourSet = set;
        EXPECT_EQ(MSGcolourOf(0, &colour), 0) << set;
    }
    EXPECT_EQ(colour, 0xDEADu);

    int32_t dx = 55, dy = 66;
    EXPECT_EQ(MSGoutlineOffset(79, &dx, &dy), 1);
    // Index 79 ends ring 4. The ring starts at 4,4 and runs round it, so its last point is the
    // neighbour 3,4.
    EXPECT_EQ(dx, 3);
    EXPECT_EQ(dy, 4);
    dx = 55;
    dy = 66;
    for (int32_t k : {-1, 80, INT32_MAX})
        EXPECT_EQ(MSGoutlineOffset(k, &dx, &dy), 0) << k;
    EXPECT_EQ(dx, 55);
    EXPECT_EQ(dy, 66);

    MsgWinRec w{};
    EXPECT_EQ(MSGfaceField(&w, 0, 35), nullptr);
    EXPECT_EQ(MSGfaceField(&w, 1, -1), nullptr);
    EXPECT_EQ(MSGwindowAt(32), nullptr);
    EXPECT_EQ(MSGwindowAt(-1), nullptr);
}

// The prologue makes the task's window current and ends auto or skip mode if a key started it. The
// buttons that stop such a mode are taken out of the input masks, so the same press does not also
// act on the new text.
TEST_F(MsgWin, PrologueTakesTheTaskWindowAndEndsKeyModes)
{
    MsgWinTable[3].id = 9;
    CellRec* task = CELLget(curTaskId);
    ASSERT_NE(task, nullptr);
    // The task's cell holds a table index, not a window id; the id 9 is read from record 3.
    task->msgWin = 3;
    // Two masks without shared bits, so the buttons left over show which of them was applied.
    MsgKeyTable.masks[MsgKeyAutoStop] = 0x0F;
    MsgKeyTable.masks[MsgKeySkipStop] = 0xF00;
    textPrintOffset[0] = 4;
    pagePrintOffset[1] = 5;

    // In the first row auto mode ends and loses the 0x0F buttons, leaving 0xFFFFFFF0. In the third
    // both modes end and both masks apply, leaving 0xFFFFF0F0. The advancing bit goes with a mode
    // that ends, and unrelated bits stay.
    const struct {
        uint32_t modes;  // page-mode bits before
        uint32_t after;  // page-mode bits after
        uint32_t buttons;  // button bits left in each of the five masks
    } cases[] = {
        {PageModeAutoByKey | PageModeAuto | PageModeAutoActive | PageModeAdvancing | PageModeSkipKeys, PageModeSkipKeys,
            0xFFFFFFF0},
        {PageModeSkipByKey | PageModeSkip | PageModeSkipActive | PageModeAdvancing | PageModeStopAtChoice,
            PageModeStopAtChoice, 0xFFFFF0FF},
        {PageModeAutoByKey | PageModeSkipByKey | PageModeSkip | PageModeAuto | PageModeAdvancing, 0, 0xFFFFF0F0},
        // Modes that the keys did not start go on.
        {PageModeSkip | PageModeSkipActive | PageModeAuto | PageModeAdvancing,
            PageModeSkip | PageModeSkipActive | PageModeAuto | PageModeAdvancing, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        PageModeWord = c.modes;
        // Filled again for each row, since the prologue takes bits out of them.
        heldMask = pressedMask = releasedMask = repeatMask1 = repeatMask2 = 0xFFFFFFFF;
        curMsgWin = nullptr;
        EXPECT_EQ(MSGprologue(), 1);
        EXPECT_EQ(curMsgWin, &MsgWinTable[3]);
        EXPECT_EQ(curMsgWinId, 9);
        EXPECT_EQ(PageModeWord, c.after) << std::hex << c.modes;
        for (uint32_t m : {heldMask, pressedMask, releasedMask, repeatMask1, repeatMask2})
            EXPECT_EQ(m, c.buttons) << std::hex << c.modes;
        EXPECT_EQ(textPrintOffset[0], 0);
        EXPECT_EQ(pagePrintOffset[1], 0);
    }
}

// During a replay the prologue still selects the window but leaves the modes, the buttons and the
// print offsets alone.
TEST_F(MsgWin, PrologueLeavesModesAndOffsetsWhileAPageIsReplayed)
{
    CELLget(curTaskId)->msgWin = 2;
    MsgWinTable[2].id = 4;
    const uint32_t modes = PageModeAutoByKey | PageModeAuto | PageModeSkipByKey | PageModeSkip;
    PageModeWord = modes;
    textPrintOffset[0] = 4;
    heldMask = 0xFFFFFFFF;
    startReplay();
    EXPECT_EQ(MSGprologue(), 1);
    EXPECT_EQ(curMsgWinId, 4);
    // The replay bit was added by startReplay; the rest is as it was set.
    EXPECT_EQ(PageModeWord, modes | PageModeReplay);
    EXPECT_EQ(heldMask, 0xFFFFFFFFu);
    EXPECT_EQ(textPrintOffset[0], 4);
    EXPECT_EQ(MSGreplayAtPage(), 0);
}

TEST_F(MsgWin, PrologueRefusesAWindowIndexOutsideTheTable)
{
    CellRec* task = CELLget(curTaskId);
    ASSERT_NE(task, nullptr);
    MsgWinTable[1].id = 6;
    task->msgWin = 1;
    // A valid call first, so that there is a known current window for the refused calls to leave
    // in place.
    ASSERT_EQ(MSGprologue(), 1);
    for (int32_t index : {32, -1, INT32_MAX}) {
        task->msgWin = index;
        PageModeWord = PageModeAutoByKey | PageModeAuto;
        textPrintOffset[0] = 3;
        // The index is checked before anything is written: on a refusal the window, the page modes
        // and the offset keep their values. 32 is the first index past the table.
        EXPECT_EQ(MSGprologue(), 0) << index;
        EXPECT_EQ(curMsgWin, &MsgWinTable[1]);
        EXPECT_EQ(curMsgWinId, 6);
        EXPECT_EQ(PageModeWord, PageModeAutoByKey | PageModeAuto);
        EXPECT_EQ(textPrintOffset[0], 3);
    }
}

TEST_F(MsgWin, ResetReturnsEveryWindowGlobal)
{
    // The marks sit in the last field of the last record and the last places of the arrays, where
    // a clear that stops short would miss them.
    MsgWinTable[31].waitPosY = 1;
    curMsgWin = &MsgWinTable[31];
    curMsgWinId = replayMsgWinId = 1;
    msgTextSpeed[0] = msgTextSpeed[1] = 1;
    curPageRead = textSizeBase = textSizeBasePending = 1;
    smoothOffFlag = smoothOffPending = smoothOffSaved = activeColourSet = 1;
    textPrintOffset[1] = pagePrintOffset[1] = 1;
    msgTextExtent.lastY = pageTextExtent.lastY = 1;
    TextColourSets[6][255] = 1;
    TEXTreset();
    static const MsgWinRec zero[MSG_WIN_COUNT] = {};
    // Compares the raw bytes of the whole table, which covers the fields not marked above too.
    EXPECT_EQ(std::memcmp(MsgWinTable, zero, sizeof zero), 0);
    EXPECT_EQ(curMsgWin, nullptr);
    for (int32_t v : {curMsgWinId, replayMsgWinId, msgTextSpeed[0], msgTextSpeed[1], curPageRead, textSizeBase,
             textSizeBasePending, smoothOffFlag, smoothOffPending, smoothOffSaved, activeColourSet,
             textPrintOffset[1], pagePrintOffset[1], msgTextExtent.lastY, pageTextExtent.lastY})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(TextColourSets[6][255], 0u);
}

}  // namespace
