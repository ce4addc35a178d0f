// Message-window commands: hiding and showing the message objects, the key
// words, the record ops, the button row and the page-wait icon that the
// cursor pass draws.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "base/cursor.h"
#include "base/display.h"
#include "base/input.h"
#include "base/surface.h"
#include "engine/drawlist.h"
#include "lang/langtest.h"
#include "lib/handler_call.h"
#include "scene/cellcmd.h"
#include "scene/reset.h"
#include "script/cell.h"
#include "script/pagemode.h"
#include "script/vm.h"
#include "text/msgcmd.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"
#include "text/printf.h"
#include "text/reset.h"

namespace {

// One recorded call of the play-sound hook. The members stand in the hook's argument order,
// because recordSound fills them by position.
struct SoundCall {
    std::string name;
    int channel, loopStart, loopEnd, left, right;
};
// SetUp empties this, so a test counts the sounds it caused itself.
std::vector<SoundCall> sounds;

// Stands in for the sound layer: it has the hook's exact signature, notes the arguments and plays
// nothing. The returned 3 is not checked by these tests.
int recordSound(const char* name, int channel, int loopStart, int loopEnd, int left, int right)
{
    sounds.push_back({name, channel, loopStart, loopEnd, left, right});
    return 3;
}

// Shared base of the command tests. The commands work on globals, so the same state is put back
// both before and after a test, and the sound hook is swapped for the recorder in between.
class MsgCmd : public ::testing::Test {
protected:
    // The hook found at SetUp, kept so that TearDown can put it back.
    int (*soundHook0)(const char*, int, int, int, int, int) = nullptr;

    void SetUp() override
    {
        SCRreset();
        TEXTreset();
        SCENEreset();
        CELLstartup();
        msgHidden = 0;
        cursorHideWord = 0;
        drawAll = 0;
        mouseX = mouseY = 0;
        sounds.clear();
        // Save first, then install. The other way round soundHook0 would hold recordSound, and
        // TearDown would leave the recorder in place for later tests.
        soundHook0 = MSGplaySoundHook;
        MSGplaySoundHook = recordSound;
    }
    void TearDown() override
    {
        MSGplaySoundHook = soundHook0;
        // Surfaces 40 and 50 are made by the button tests; the plain tests pass through here
        // without having created them.
        for (int id : {40, 50})
            DXGLfreeSurf(id);
        msgHidden = 0;
        cursorHideWord = 0;
        drawAll = 0;
        mouseX = mouseY = 0;
        TEXTreset();
        SCENEreset();
        SCRreset();
    }
    // Runs a handler directly with an argument list, without compiling a script. A list may be
    // shorter than the handler's full set, which is how the tests reach the defaults for missing
    // arguments.
    static void call(KeywordHandler h, std::vector<int32_t> args) { TESTcallHandler(h, args); }
    // Makes screen cell n with a known shown value for the hide and show commands to act on.
    static CellRec* cell(int n, int shown)
    {
        CellRec* c = CELLalloc(n);
        c->shown = shown;
        // Cleared so that a changed value of 1 seen later must come from the command under test.
        c->changed = 0;
        return c;
    }
    // Replay needs both parts: the mode bit says that a page is being replayed, and replayTask
    // says for which task. Naming the current task makes its commands count as replayed.
    static void startReplay()
    {
        PageModeWord |= PageModeReplay;
        replayTask = curTaskId;
    }
};

// ---- hiding and showing ----

TEST_F(MsgCmd, HideAndShowByModeAndRequest)
{
    // Runs a hide and then a show over four cells. A cell of mode -1 saves its shown flag at the
    // hide and takes it back at the show; a cell of mode 0 or 1 gets its mode as the shown value.
    // Adding 128 to a request leaves the saved flags out of it.
    struct Case {
        // Arguments for MsgHideSet. In the table 1, 5 and 129 ask for a hide, 0 and 128 for a
        // show.
        int32_t hide, show;
        // What msgHidden becomes and MsgHideGet reports: 1 after a hide that saved the flags, 2
        // after one that did not.
        int32_t hiddenAs;
        // final shown value of: mode -1 shown, mode -1 hidden, mode 0 shown, mode 1 hidden
        int32_t after[4];
        int32_t depthAfter;  // of the mode -1 cell that was shown
    };
    // Cell 10 through the first row: the hide pushes its 1, giving depth 1 and shown 0; the show
    // pops it, giving shown 1 and depth 0. In the third row the show does not pop, so it ends with
    // shown 0 and depth 1.
    const Case cases[] = {
        {1, 0, 1, {1, 0, 0, 1}, 0},  // remember, restore
        {129, 128, 2, {0, 0, 0, 1}, 0},  // neither remembers nor restores
        {1, 128, 1, {0, 0, 0, 1}, 1},  // remembered, not restored: the flag stays saved
        {129, 0, 2, {0, 0, 0, 1}, 0},  // nothing saved: the empty stack keeps it hidden
        {5, 0, 1, {1, 0, 0, 1}, 0},  // any other hide value is request 1
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "hide " << k.hide << " show " << k.show);
        // The row before ends with smoothOffSaved at 1. Without the reset, the check after the
        // hide would pass on that old value.
        TEXTreset();
        msgHidden = 0;
        const int cells[4] = {10, 11, 12, 13};
        const int32_t modes[4] = {-1, -1, 0, 1};
        const int32_t before[4] = {1, 0, 1, 0};
        for (int i = 0; i < 4; i++) {
            // The same cell numbers are allocated again for each row. The third row leaves a flag
            // saved on cell 10 and the fourth needs an empty stack, so this relies on CELLalloc
            // giving back a record with no saved flags.
            cell(cells[i], before[i]);
            if (modes[i] == -1)
                call(MSGcmdMsgCSet, {cells[i]});  // mode defaults to -1
            else
                call(MSGcmdMsgCSet, {cells[i], modes[i]});
        }
        // The hide must copy this 1 into smoothOffSaved. The flag is then set to 0 by hand before
        // the show, so the 1 found at the end can come from the saved copy alone.
        smoothOffFlag = 1;
        drawAll = 0;
        call(MSGcmdMsgHideSet, {k.hide});
        call(MSGcmdMsgHideUpd, {});
        EXPECT_EQ(msgHidden, k.hiddenAs);
        EXPECT_EQ(drawAll, 1);
        EXPECT_EQ(smoothOffSaved, 1);
        for (int n : cells) {
            EXPECT_EQ(CellTable[n]->shown, 0) << n;
            // Cells 11 and 13 were hidden to begin with and are marked as changed all the same.
            EXPECT_EQ(CellTable[n]->changed, 1) << n;
            // Cleared again so that the mark checked after the show belongs to the show.
            CellTable[n]->changed = 0;
        }
        // The argument is a register number, not a value: the answer lands in register 100.
        call(MSGcmdMsgHideGet, {100});
        EXPECT_EQ(RegisterFile[100], k.hiddenAs);

        smoothOffFlag = 0;
        drawAll = 0;
        call(MSGcmdMsgHideSet, {k.show});
        call(MSGcmdMsgHideUpd, {});
        EXPECT_EQ(msgHidden, 0);
        EXPECT_EQ(drawAll, 1);
        EXPECT_EQ(smoothOffFlag, 1) << "the flag saved at the hide comes back";
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(CellTable[cells[i]]->shown, k.after[i]) << cells[i];
            EXPECT_EQ(CellTable[cells[i]]->changed, 1) << cells[i];
        }
        // showDepth counts the flags still saved on the cell, which the shown value alone would
        // not reveal.
        EXPECT_EQ(CellTable[10]->showDepth, k.depthAfter);
        // A request that was carried out goes back to 0, so a further update would not repeat it.
        EXPECT_EQ(msgHideRequest, 0);
        EXPECT_EQ(msgShowRequest, 0);
    }
}

// Hide and show requests are kept in two separate words, so setting one does not cancel the other.
// An update looks at the current state and takes the request that fits it; the other waits until
// the state has turned.
TEST_F(MsgCmd, RequestsThatDoNotFitTheStateWait)
{
    CellRec* c = cell(10, 1);
    // With no objects listed a request does nothing and stays pending.
    call(MSGcmdMsgHideSet, {1});
    call(MSGcmdMsgHideUpd, {});
    EXPECT_EQ(msgHidden, 0);
    EXPECT_EQ(drawAll, 0);
    // The request survives the update, and listing a cell below is enough to let it go ahead.
    EXPECT_EQ(msgHideRequest, 1);

    call(MSGcmdMsgCSet, {10});
    // A show request while shown is kept for later; the hide goes ahead.
    call(MSGcmdMsgHideSet, {0});
    call(MSGcmdMsgHideUpd, {});
    EXPECT_EQ(msgHidden, 1);
    EXPECT_EQ(c->shown, 0);
    // MsgHideSet(0) is stored as 1 here, because 0 in the request word means that nothing is
    // pending.
    EXPECT_EQ(msgShowRequest, 1);
    // A hide request while hidden does nothing.
    call(MSGcmdMsgHideSet, {1});
    drawAll = 0;
    // Called directly to see its result, which names the state just entered. One call carries out
    // one request: the hide set above is still pending afterwards and is taken by the next call.
    EXPECT_EQ(MSGhideShow(), MSG_HIDE_SHOWN) << "the pending show request is carried out";
    EXPECT_EQ(c->shown, 1);
    EXPECT_EQ(msgHideRequest, 1);
    // A cell listed but gone is passed over.
    CELLfree(10);
    EXPECT_EQ(MSGhideShow(), MSG_HIDE_HIDDEN);
    // The list still holds an entry, so the state turns to hidden even though the cell behind it
    // is gone.
    EXPECT_EQ(msgHidden, 1);
}

// A cell saves at most three shown flags. When the stack is full, a hide still hides the cell but
// cannot save its flag, so the matching show pops an older one.
TEST_F(MsgCmd, ShowStackFullFromCellCommandsSavesNothingMore)
{
    CellRec* c = cell(10, 1);
    call(MSGcmdMsgCSet, {10});
    // Three pushes through the group show fill the stack: saved 1, 1, 0.
    CELLshowGroup(2, 0, 1, 1);
    // The third argument is the new shown value, and a nonzero fourth pushes the old one first.
    // From shown 1 the calls push 1, then 1, then 0; the last call pushes nothing and sets shown
    // back to 1.
    CELLshowGroup(2, 0, 0, 1);
    CELLshowGroup(2, 0, 0, 1);
    CELLshowGroup(2, 0, 1, 0);
    // The rest makes sense only from a full stack with the cell shown, hence ASSERT.
    ASSERT_EQ(c->showDepth, 3);
    ASSERT_EQ(c->shown, 1);
    call(MSGcmdMsgHideSet, {1});
    call(MSGcmdMsgHideUpd, {});
    EXPECT_EQ(c->shown, 0);
    EXPECT_EQ(c->showDepth, 3) << "a full stack takes no fourth flag";
    call(MSGcmdMsgHideSet, {0});
    call(MSGcmdMsgHideUpd, {});
    // The 1 before the hide found no room, so the top of the stack is still the 0 of the third
    // push. Popping it leaves the cell hidden at depth 2.
    EXPECT_EQ(c->shown, 0) << "the show brings back the third saved flag, not the one before the hide";
    EXPECT_EQ(c->showDepth, 2);
}

// While a page is replayed, the setters leave the state as it was, but the reset command still
// clears it. The hide is done before the replay starts, so that there is state to keep and later
// to clear.
TEST_F(MsgCmd, ResetAndReplay)
{
    cell(10, 1);
    call(MSGcmdMsgCSet, {10});
    call(MSGcmdMsgHideSet, {1});
    call(MSGcmdMsgHideUpd, {});
    ASSERT_EQ(msgHidden, 1);

    startReplay();
    call(MSGcmdMsgHideSet, {0});
    // msgHidden is 1 here, so outside a replay this request would have been noted.
    EXPECT_EQ(msgShowRequest, 0) << "a replayed page sets no request";
    call(MSGcmdMsgCSet, {11});
    // Cell 10 is the one entry; cell 11 was refused.
    EXPECT_EQ(MsgObjectList.count, 1);
    call(MSGcmdCurHideSet, {7});
    EXPECT_EQ(cursorHideWord, 0u);

    // The reset runs on replayed pages too.
    msgHideRequest = 2;
    // These words are set to nonzero by hand, and msgHidden is still 1 from the hide above, so the
    // zeros below are the work of the reset.
    msgShowRequest = 1;
    cursorHideWord = 0x808000;
    cursorDrawn = 1;
    call(MSGcmdMsgHideReset, {});
    EXPECT_EQ(MsgObjectList.count, 0);
    EXPECT_EQ(msgHideRequest, 0);
    EXPECT_EQ(msgShowRequest, 0);
    EXPECT_EQ(msgHidden, 0);
    EXPECT_EQ(cursorHideWord, 0u);
    EXPECT_EQ(cursorDrawn, 0) << "the cursor pass forgets what it drew";
    PageModeWord &= ~PageModeReplay;
}

// The list takes cells 0 to 1499, holds 32 entries and keeps them in the order they came. Adding
// past the end is ignored, and so is adding a cell twice.
TEST_F(MsgCmd, ObjectListBounds)
{
    // Only screen cells can be listed.
    for (int32_t n : {-1, 1500, 1501, 100000})
        call(MSGcmdMsgCSet, {n});
    EXPECT_EQ(MsgObjectList.count, 0);
    call(MSGcmdMsgCSet, {1499, 1});
    call(MSGcmdMsgCSet, {1499, 0});
    ASSERT_EQ(MsgObjectList.count, 1);
    EXPECT_EQ(MsgObjectList.entry[0].mode, 1) << "a listed cell keeps its first mode";
    for (int n = 0; n < 40; n++)
        call(MSGcmdMsgCSet, {n});
    EXPECT_EQ(MsgObjectList.count, MSG_OBJECT_MAX);
    // Cell 1499 has entry 0, so cells 0 to 30 fill entries 1 to 31, and cells 31 to 39 find no
    // room.
    EXPECT_EQ(MsgObjectList.entry[31].cell, 30);
    // Removing closes the gap; an unlisted cell changes nothing.
    call(MSGcmdMsgCReset, {1499});
    // Cell 35 was offered after the list was full, so it was not stored and there is nothing to
    // remove.
    call(MSGcmdMsgCReset, {35});
    ASSERT_EQ(MsgObjectList.count, 31);
    // With 1499 gone from entry 0, the others move down by one: cell 0 from entry 1 to 0, cell 30
    // from entry 31 to 30.
    EXPECT_EQ(MsgObjectList.entry[0].cell, 0);
    EXPECT_EQ(MsgObjectList.entry[30].cell, 30);
    // A cell number of -1 empties the whole list.
    call(MSGcmdMsgCReset, {-1});
    EXPECT_EQ(MsgObjectList.count, 0);

    // A count restored from outside is read inside the table only.
    cell(10, 1);
    // Written straight into the table, past the checks in MsgCSet, the way restored data would
    // arrive.
    MsgObjectList.entry[0] = {10, -1};
    // Far beyond the 32 entries. The hide must stop at the table's end and still reach cell 10 in
    // entry 0.
    MsgObjectList.count = 1000;
    call(MSGcmdMsgHideSet, {1});
    call(MSGcmdMsgHideUpd, {});
    EXPECT_EQ(CellTable[10]->shown, 0);
}

// ---- keys, cursor word, smoothing ----

TEST_F(MsgCmd, KeyWordsAndCursorWord)
{
    // The second argument picks the operation: 3 reads the word into a register, 1 sets bits, 2
    // clears bits, and another value such as 9 stores the argument whole.
    call(MSGcmdMsgKeySts, {200, 3});
    EXPECT_EQ(RegisterFile[200], 0xcf);
    call(MSGcmdMsgKeySts, {0x30, 1});
    // 0xcf with the bits of 0x30 added is 0xff; taking 0x0f away next leaves 0xf0.
    EXPECT_EQ(msgKeyEnable, 0xffu);
    call(MSGcmdMsgKeySts, {0x0f, 2});
    EXPECT_EQ(msgKeyEnable, 0xf0u);
    call(MSGcmdMsgKeySts, {0x5, 9});
    EXPECT_EQ(msgKeyEnable, 0x5u);
    call(MSGcmdMsgKeySts, {-1, 3});  // no register: nothing written

    call(MSGcmdMsgKeySet, {1, 2, 3, 4, 5, 6, 7, 8, -1});
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(MsgKeyTable.masks[i], uint32_t(i + 1));
    // The masks are unsigned, so an argument of -1 becomes a mask with all 32 bits set.
    EXPECT_EQ(MsgKeyTable.masks[8], 0xffffffffu);
    EXPECT_EQ(MsgKeyTable.skipOptions[3], 0x140000u) << "the option words stay";

    call(MSGcmdCurHideSet, {0x10203});
    call(MSGcmdCurHideGet, {201});
    EXPECT_EQ(cursorHideWord, 0x10203u);
    EXPECT_EQ(RegisterFile[201], 0x10203);
}

// Arguments 0 and 1 switch smoothing off and on, 128 saves the current flag and 129 brings it
// back. Register 9 holds the switch as the script sees it, while the pending word holds its
// opposite.
TEST_F(MsgCmd, SmoothSwitch)
{
    call(MSGcmdMsgSmooth, {0});
    EXPECT_EQ(RegisterFile[9], 0);
    EXPECT_EQ(smoothOffPending, 1);
    call(MSGcmdMsgSmooth, {1});
    EXPECT_EQ(RegisterFile[9], 1);
    EXPECT_EQ(smoothOffPending, 0);
    smoothOffFlag = 1;
    call(MSGcmdMsgSmooth, {128});
    EXPECT_EQ(smoothOffSaved, 1);
    // Cleared between save and restore, so that the 1 afterwards shows a real restore.
    smoothOffFlag = 0;
    call(MSGcmdMsgSmooth, {129});
    EXPECT_EQ(smoothOffFlag, 1);
    // A marker: argument 2 is no known request and must leave the register alone.
    RegisterFile[9] = 77;
    call(MSGcmdMsgSmooth, {2});
    EXPECT_EQ(RegisterFile[9], 77);
    EXPECT_EQ(smoothOffPending, 0);
}

// ---- record ops ----

TEST_F(MsgCmd, RecordOpsReadWriteAndSkip)
{
    // Eight different values, so that a read shows which place it came from.
    msgTextExtent = {1, 2, 3, 4, 5, 6, 7, 8};
    // -99 marks a register that has not been written.
    for (int r = 100; r < 110; r++)
        RegisterFile[r] = -99;
    // A read of the first and last places; a negative register is skipped.
    call(MSGcmdMsgRect, {0x10000, 0xff, 100, -1, 102, 103});
    // The first argument has the half number in its upper 16 bits. Half 1 starts at the fifth
    // word, so registers 100, 102 and 103 get 5, 7 and 8.
    EXPECT_EQ(RegisterFile[100], 5);
    EXPECT_EQ(RegisterFile[101], -99);
    EXPECT_EQ(RegisterFile[102], 7);
    EXPECT_EQ(RegisterFile[103], 8);
    // Operations apply word by word; a missing argument is -1.
    call(MSGcmdMsgRect, {0, 0x10, 10, 20});
    // Operation 0x10 adds: 1 + 10 is 11 and 2 + 20 is 22. The two missing operands count as -1, so
    // 3 becomes 2 and 4 becomes 3.
    EXPECT_EQ(msgTextExtent.minX, 11);
    EXPECT_EQ(msgTextExtent.minY, 22);
    EXPECT_EQ(msgTextExtent.maxX, 2);
    EXPECT_EQ(msgTextExtent.maxY, 3);
    EXPECT_EQ(msgTextExtent.firstX, 5);
    // A zero divisor leaves the word.
    call(MSGcmdMsgRect, {0x10000, 0x13, 0, 2, 0, 0});
    // Operation 0x13 divides: 5 by 0 stays 5, and 6 by 2 gives 3.
    EXPECT_EQ(msgTextExtent.firstX, 5);
    EXPECT_EQ(msgTextExtent.firstY, 3);
    // A half past the two does nothing.
    call(MSGcmdMsgRect, {0x20000, 0, 0, 0, 0, 0});
    call(MSGcmdMsgRect, {0x20000, 0xff, 104, 105, 106, 107});
    EXPECT_EQ(RegisterFile[104], -99);
    // Operation 0 stores its operands, so a write that reached the second half would have left 0
    // here.
    EXPECT_EQ(msgTextExtent.lastY, 8);
    // The replay tables hold nothing yet: reads give 0, writes go nowhere.
    call(MSGcmdMsgRect, {0x100003, 0xff, 104, 105, -1, -1});
    EXPECT_EQ(RegisterFile[104], 0);
    EXPECT_EQ(RegisterFile[105], 0);
    call(MSGcmdMsgRect, {0x100000, 0, 50, 50, 50, 50});
    // Had the write gone to the live record instead of the replay tables, this would be 50.
    EXPECT_EQ(msgTextExtent.minX, 11);

    call(MSGcmdMsgFace, {7, 0, 3, 9});
    EXPECT_EQ(faceChar, 3);
    EXPECT_EQ(faceNumber, 9);
    call(MSGcmdMsgFace, {0, 0xff, -1, 106});
    EXPECT_EQ(RegisterFile[106], 9);

    call(MSGcmdMsgVoice, {0, 0, 1, 2, 120, 100});
    EXPECT_EQ(pageVoice.slot, 1);
    EXPECT_EQ(pageVoice.number, 120);
    // Operation 0x12 multiplies: slot 1 times 2 is 2, and the factors of 1 keep the number at 120
    // and the last word at 100 for the read below.
    call(MSGcmdMsgVoice, {0, 0x12, 2, 1, 1, 1});
    EXPECT_EQ(pageVoice.slot, 2);
    call(MSGcmdMsgVoice, {0, 0xff, 107, -5, 108, 109});
    EXPECT_EQ(RegisterFile[107], 2);
    EXPECT_EQ(RegisterFile[108], 120);
    EXPECT_EQ(RegisterFile[109], 100);
    call(MSGcmdMsgVoice, {0x100001, 0xff, 107, -1, -1, -1});
    EXPECT_EQ(RegisterFile[107], 0);

    // The voice-wait word: an op, then a read.
    call(MSGcmdSEKWaitSet, {0, 2});
    // Takes the word from 2 to 3; the further arguments 4 to 7 have no effect on it.
    call(MSGcmdSEKWaitSet, {1, 1, 4, 5, 6, 7});
    call(MSGcmdSEKWaitSet, {0xff, 110});
    EXPECT_EQ(RegisterFile[110], 3);
    // A read into register -1 has no result to check; it must simply return without writing.
    call(MSGcmdSEKWaitSet, {0xff, -1});
}

// ---- the button row ----

class MsgButtons : public MsgCmd {
protected:
    static constexpr int kHitCell = 20;
    void SetUp() override
    {
        // Has to come first: it resets the cells and the scene, which would undo what is built
        // below.
        MsgCmd::SetUp();
        // Frames 0..7 of the buttons' sheet, 10 pixels apart.
        ASSERT_EQ(DXGLcreateSurf(40, 80, 10, 0), 1);
        SurfCellRec frames[9] = {};
        // Frame f starts at x = f * 10, so frame 5 is at 50 and frameOf gets the number back by
        // division.
        for (int f = 0; f < 8; f++)
            frames[f] = {f * 10, 0, 10, 10, 0, 0};
        ASSERT_EQ(DXGLsetCellTable(40, frames, 1), 1);
        for (int k = 0; k < 4; k++) {
            CellRec* c = cell(10 + k, 1);
            c->srcSurf = 40;
            // The arguments are button, cell, first frame and hit cell.
            call(MSGcmdMWBTSet, {k, 10 + k, 0, kHitCell});
        }
        // The hit map: one opaque pixel value over the whole cell.
        ASSERT_EQ(DXGLcreateSurf(50, 16, 16, 0), 1);
        CellRec* h = cell(kHitCell, 1);
        h->srcSurf = 50;
        h->srcW = h->srcH = 16;
        mouseX = mouseY = 4;
        // The registers hold one bit per button. 90 has the four buttons of the row; 96, 97 and 98
        // put a button in state 0, 2 or 3. The update leaves the hover bit in 94 and the one
        // before it in 95.
        RegisterFile[90] = 0xf;
        RegisterFile[96] = 0;
        RegisterFile[97] = 0;
        RegisterFile[98] = 0;
        RegisterFile[94] = RegisterFile[95] = 0;
    }
    // Writes b shifted left by two under full alpha, so 3 becomes 0xFF00000C, while 0 gives a
    // fully transparent pixel. The largest value used, 63, gives 0xFC and still fits the lowest
    // byte.
    static void hitValue(uint32_t b) { DXGLfillRect(50, nullptr, b ? 0xFF000000u | b << 2 : 0); }
    static int frameOf(int k) { return CellTable[10 + k]->srcX / 10; }
    // Passes the same word for the four states, so a bit missing from s stops that button's hover
    // whatever its state. The casts are needed because a braced list does not allow narrowing from
    // unsigned.
    static void update(int32_t n, uint32_t s, int32_t flags)
    {
        call(MSGcmdMWBTUpdate, {n, int32_t(s), int32_t(s), int32_t(s), int32_t(s), flags});
    }
};

// A button's frame is twice its state, plus 1 when hovered. Button 2 in state 2 shows frame 4, and
// frame 5 with hover bit 0x4 when the hit value is 3.
TEST_F(MsgButtons, StatesFramesAndHover)
{
    // Button 1 blocked (state 0), 2 in state 2, 3 in state 3.
    RegisterFile[96] = 0x2;
    RegisterFile[97] = 0x4;
    RegisterFile[98] = 0x8;
    struct Case {
        uint32_t hit;  // button number + 1 under the mouse, 0 none
        uint32_t keep;  // the s words
        int32_t hover;
        int frames[4];
    };
    const Case cases[] = {
        {0, 0xf, 0, {2, 0, 4, 6}},
        {1, 0xf, 0x1, {3, 0, 4, 6}},
        {2, 0xf, 0, {2, 0, 4, 6}},  // the blocked button under the mouse hovers nothing
        {3, 0xf, 0x4, {2, 0, 5, 6}},
        {3, 0xb, 0, {2, 0, 4, 6}},  // its state's word lacks the bit
        {4, 0xf, 0x8, {2, 0, 4, 7}},
        {33, 0xf, 0, {2, 0, 4, 6}},  // past the row: nothing, and no shift past 31
        {63, 0xf, 0, {2, 0, 4, 6}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "hit " << k.hit << " keep " << k.keep);
        hitValue(k.hit);
        // Read before the update, which moves this value to register 95 and then stores the new
        // hover in 94.
        const int32_t last = RegisterFile[94];
        update(4, k.keep, 0);
        EXPECT_EQ(RegisterFile[95], last);
        EXPECT_EQ(RegisterFile[94], k.hover);
        for (int b = 0; b < 4; b++)
            EXPECT_EQ(frameOf(b), k.frames[b]) << "button " << b;
    }
    // The hover changed several times above, but the flag was 0 throughout.
    EXPECT_TRUE(sounds.empty());
}

// The sound marks the step onto another button, so the command compares the new hover with the
// last one. Resting on a button and leaving the row are both silent.
TEST_F(MsgButtons, MoveSoundOnlyOnANewHoverWithTheFlag)
{
    hitValue(1);
    update(4, 0xf, 0);
    EXPECT_TRUE(sounds.empty()) << "no flag, no sound";
    hitValue(2);
    update(4, 0xf, MSG_BT_MOVE_SOUND);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].name, "SEcmove");
    EXPECT_EQ(sounds[0].channel, 31);
    EXPECT_EQ(sounds[0].loopStart, -1);
    EXPECT_EQ(sounds[0].loopEnd, -1);
    EXPECT_EQ(sounds[0].left, 100);
    EXPECT_EQ(sounds[0].right, 100);
    update(4, 0xf, MSG_BT_MOVE_SOUND);
    EXPECT_EQ(sounds.size(), 1u) << "still over the same button";
    hitValue(0);
    // Leaving makes no sound but sets the hover to 0, so the return to button 1 counts as new and
    // brings the total to 2.
    update(4, 0xf, MSG_BT_MOVE_SOUND);
    hitValue(2);
    update(4, 0xf, MSG_BT_MOVE_SOUND);
    EXPECT_EQ(sounds.size(), 2u) << "back over it";
    // TearDown puts the saved hook back, so clearing it here does not reach other tests.
    MSGplaySoundHook = nullptr;
    hitValue(3);
    update(4, 0xf, MSG_BT_MOVE_SOUND);
    EXPECT_EQ(RegisterFile[94], 0x4) << "without a sound layer the row still works";
}

TEST_F(MsgButtons, CountsChangedFlagAndBounds)
{
    // The changed flag follows a new rectangle only.
    hitValue(0);
    // The first update gives the cells their frames; only then can a repeated one find nothing to
    // change.
    update(4, 0xf, 0);
    for (int k = 0; k < 4; k++)
        CellTable[10 + k]->changed = 0;
    update(4, 0xf, 0);
    EXPECT_EQ(CellTable[10]->changed, 0);
    hitValue(1);
    update(4, 0xf, 0);
    // Button 0 goes from frame 2 to its hover frame 3, while button 1 keeps frame 2 and so stays
    // unmarked.
    EXPECT_EQ(CellTable[10]->changed, 1);
    EXPECT_EQ(CellTable[11]->changed, 0);

    // Only the first n buttons take a frame.
    hitValue(4);
    update(2, 0xf, 0);
    // Button 3 is under the mouse but outside a count of 2, so it keeps frame 2 instead of turning
    // to 3.
    EXPECT_EQ(frameOf(3), 2);
    // Counts past the row or below 0.
    RegisterFile[90] = -1;
    // The mask bits are all set here, so it is the row length of 32 that has to bound a count of
    // 1000.
    update(1000, 0xffffffffu, 0);
    EXPECT_EQ(RegisterFile[94], 0x8);
    update(-3, 0xf, 0);
    // A negative count handles no button, yet the old hover still moves to register 95 and the new
    // one becomes 0.
    EXPECT_EQ(RegisterFile[95], 0x8);
    EXPECT_EQ(RegisterFile[94], 0);

    // A frame base far out selects nothing and breaks nothing.
    call(MSGcmdMWBTSet, {0, 10, 0x7fffffff, kHitCell});
    // The base is the largest 32-bit integer, so adding a state's frame offset to it would
    // overflow. Returning normally is the whole check.
    update(4, 0xf, 0);
    // Indices outside the row define nothing.
    const MsgButtonRec kept = MsgButtonTable[31];
    call(MSGcmdMWBTSet, {32, 1, 2, 3});
    call(MSGcmdMWBTSet, {-1, 1, 2, 3});
    // Entry 31 is the last of the row. Comparing the full record shows that index 32 was refused
    // and not clamped onto it.
    EXPECT_EQ(std::memcmp(&MsgButtonTable[31], &kept, sizeof kept), 0);
    call(MSGcmdMWBTSet, {31, 1, 2, 3});
    EXPECT_EQ(MsgButtonTable[31].hitCell, 3);
}

// ---- the page-wait icon ----

class WaitIcon : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEXTreset();
        INPresetCursor();
        SYSresetDrawList();
        ASSERT_EQ(DXGLinitDisplay(nullptr, 800, 600, 32, 0x300), 1);
        ASSERT_EQ(DXGLcreateSurf(998, 16, 16, 0), 1);
        ASSERT_EQ(DXGLcreateSurf(999, 16, 16, 0), 1);
        // The icon's sheet is solid red and the screen black, so a single pixel tells whether the
        // icon covers that place.
        DXGLfillRect(998, nullptr, 0xFFFF0000u);
        DXGLfillRect(1001, nullptr, 0xFF000000u);
        // Wait-icon kind 3 draws cursor kind 2: a 4x4 red square, hot spot 1,1.
        CursorAnimTable[2 * CURSOR_FRAMES] = {5, 0, 0, 0, 4, 4, 1, 1};
        // The wait icons' entries start at index 1, so kind 3 is looked up at index 4.
        CursorKindTable[1 + 3] = 2;
    }
    void TearDown() override
    {
        SYSresetDrawList();
        DXGLshutdownDisplay();
        INPresetCursor();
        TEXTreset();
    }
    static uint32_t px(int x, int y)
    {
        SurfRec* r = SurfTable[1001];
        // The pitch counts bytes, so the row offset is added to the byte pointer before the cast;
        // x then counts 32-bit pixels.
        return reinterpret_cast<uint32_t*>(r->pixels + int64_t(y) * r->pitch)[x];
    }
    // Fills in by hand what a window holds while it waits at the end of a page.
    static void showIcon(int w, int x, int y)
    {
        MsgWinTable[w].pageWaitShown = 1;
        MsgWinTable[w].waitIconX = x;
        MsgWinTable[w].waitIconY = y;
        MsgWinTable[w].waitIconKind = 3;
    }
};

TEST_F(WaitIcon, TheFirstWaitingWindowDrawsItsIcon)
{
    EXPECT_EQ(SYSdrawSoftCursor(0), 0) << "no window waits";
    showIcon(6, 300, 300);
    // Window 6 was set up first, but window 4 comes earlier in the table and is the one drawn.
    showIcon(4, 100, 120);
    EXPECT_EQ(SYSdrawSoftCursor(0), 1);
    // The hot spot 1,1 puts the corner of the icon at 99,119, so its 4 by 4 pixels end at 102,122,
    // and 103,123 is the first place outside.
    EXPECT_EQ(px(99, 119), 0xFFFF0000u);
    EXPECT_EQ(px(102, 122), 0xFFFF0000u);
    EXPECT_EQ(px(103, 123), 0xFF000000u);
    EXPECT_EQ(px(300, 300), 0xFF000000u) << "only the first window in table order";
    EXPECT_EQ(cursorDrawn, 1);

    // Byte 1 of the cursor word hides it: the old place comes back.
    cursorHideWord = 0x100;
    EXPECT_EQ(SYSdrawSoftCursor(0), 0);
    EXPECT_EQ(px(100, 120), 0xFF000000u);
    cursorHideWord = 0;
    MsgWinTable[4].pageWaitShown = 0;
    // With window 4 no longer waiting, the search goes on to window 6.
    EXPECT_EQ(SYSdrawSoftCursor(0), 1);
    EXPECT_EQ(px(300, 300), 0xFFFF0000u);
}

// ---- through compiled scripts ----

class MsgCmdScript : public LangTest {
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        TEXTreset();
        SCENEreset();
        msgHidden = 0;
        cursorHideWord = 0;
    }
    void TearDown() override
    {
        msgHidden = 0;
        cursorHideWord = 0;
        TEXTreset();
        SCENEreset();
        LangTest::TearDown();
    }
};

TEST_F(MsgCmdScript, CommandsRunFromAScript)
{
    // Cell 7 exists before the script lists it. Cell 8 is listed without being allocated and is
    // passed over by the hide and the show.
    ASSERT_NE(CELLalloc(7), nullptr);
    CellTable[7]->shown = 1;
    start("MsgKeySts(100, 3)\n"
          "MsgCSet(7)\n"
          "MsgCSet(8, 1)\n"
          "MsgHideSet(1)\n"
          "MsgHideUpd\n"
          "MsgHideGet(101)\n"
          "CurHideSet(66051)\n"
          "CurHideGet(102)\n"
          "MsgFace(0, 0, 4, 5)\n"
          "MsgFace(0, 255, 103, 104)\n"
          "MWBTSet(3, 7, 0, 7)\n"
          "MsgHideSet(0)\n"
          "MsgHideUpd\n"
          "MsgHideGet(105)\n");
    // The checks run after the whole script, so the state in the middle is seen through registers:
    // 101 was read while hidden, 105 after the show.
    runFrames(5);
    EXPECT_EQ(RegisterFile[100], 0xcf);
    EXPECT_EQ(RegisterFile[101], 1);
    // 66051 is 0x10203.
    EXPECT_EQ(RegisterFile[102], 66051);
    EXPECT_EQ(RegisterFile[103], 4);
    EXPECT_EQ(RegisterFile[104], 5);
    EXPECT_EQ(MsgButtonTable[3].cell, 7);
    EXPECT_EQ(RegisterFile[105], 0);
    EXPECT_EQ(MsgObjectList.count, 2);
    // The hide saved this cell's 1 and the show brought it back.
    EXPECT_EQ(CellTable[7]->shown, 1);
}

}  // namespace
