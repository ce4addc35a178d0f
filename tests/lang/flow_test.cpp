// Flow control as scripts: blocks, loops, waits, calls and their stacks,
// reservations and forced jumps.
#include <string>
#include <vector>
#include "langtest.h"
#include "game/page.h"
#include "script/pagemode.h"
#include "script/util.h"
#include "lib/testlib.h"

namespace {

// Runs short scripts through the compiler and the frame loop and checks flow control by the
// registers they leave behind. A test starts a source as the main task, sets the registers it
// reads, runs frames and then looks at the registers, the call stacks, the reservation and forced
// jump tables and the message boxes. Where a test has several cases or scripts, SetUp is called
// again between them, because registers, stacks and tables are shared by all scripts. A runFrames
// result of 0 means the script ended within its first frame. Some tests change the VM's state by
// hand to reach full stacks, other tasks or replay.
class Flow : public LangTest {};

// Outlives a single test, so a test that reads it has to clear it first. The text is copied into a
// string and does not depend on the caller's buffer.
std::vector<std::string> debugLines;
void captureDebug(int32_t, uint32_t, const char* text) { debugLines.push_back(text); }

// Both branches hold an inner If2, so a wrong pairing of Else or EndIf shows in the registers.
// With @10 = 1 and @11 = 0 the inner Else runs: @1 = 1, @2 = 2, @3 = 3, @4 = 4. @5 is outside all
// the blocks and is set in all cases.
const char* kNested =
    "If2 @10\n"
    "  @1 = 1\n"
    "  If2 @11\n"
    "    @2 = 1\n"
    "  Else\n"
    "    @2 = 2\n"
    "    If2 1\n"
    "      @3 = 3\n"
    "    EndIf\n"
    "  EndIf\n"
    "  @4 = 4\n"
    "Else\n"
    "  @1 = 9\n"
    "  If2 @11\n"
    "    @2 = 8\n"
    "  EndIf\n"
    "EndIf\n"
    "@5 = 5\n";

}  // namespace

TEST_F(Flow, NestedIfElse)
{
    struct Case { int32_t a, b, r1, r2, r3, r4; };
    const Case cases[] = {{1, 1, 1, 1, 0, 4}, {1, 0, 1, 2, 3, 4}, {0, 1, 9, 8, 0, 0}, {0, 0, 9, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "," + std::to_string(c.b));
        // A fresh start per row: the third row expects @3 and @4 to be 0 after the second row set
        // them to 3 and 4.
        SetUp();
        start(kNested);
        RegisterFile[10] = c.a, RegisterFile[11] = c.b;
        EXPECT_EQ(runFrames(2), 0);
        EXPECT_EQ(RegisterFile[1], c.r1);
        EXPECT_EQ(RegisterFile[2], c.r2);
        EXPECT_EQ(RegisterFile[3], c.r3);
        EXPECT_EQ(RegisterFile[4], c.r4);
        EXPECT_EQ(RegisterFile[5], 5);
        TearDown();
    }
}

TEST_F(Flow, SwitchCasesEndAtTheImplicitBreak)
{
    const char* src =
        "Switch @10\n"
        "Case 1\n"
        "  @1 = 1\n"
        "Case 2\n"
        "  @1 = 2\n"
        "  Switch @11\n"
        "  Case 7\n"
        "    @2 = 7\n"
        "  Case 8\n"
        "    @2 = 8\n"
        "  EndSwitch\n"
        "  @3 = 3\n"
        "Case 3\n"
        "  @1 = 3\n"
        "EndSwitch\n"
        "@5 = 5\n";
    struct Case { int32_t v, w, r1, r2, r3; };
    // A Case body ends where the next Case begins: 1 gives @1 = 1, not 2 or 3. With {2, 9} the
    // inner Switch finds no case, yet the outer body goes on after its EndSwitch and sets @3. The
    // values 0 and 4 match nothing and go straight to @5.
    const Case cases[] = {{0, 0, 0, 0, 0}, {1, 7, 1, 0, 0}, {2, 7, 2, 7, 3}, {2, 9, 2, 0, 3}, {3, 8, 3, 0, 0},
        {4, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        SetUp();
        start(src);
        RegisterFile[10] = c.v, RegisterFile[11] = c.w;
        EXPECT_EQ(runFrames(2), 0);
        EXPECT_EQ(RegisterFile[1], c.r1);
        EXPECT_EQ(RegisterFile[2], c.r2);
        EXPECT_EQ(RegisterFile[3], c.r3);
        EXPECT_EQ(RegisterFile[5], 5);
        TearDown();
    }
    // The value of the last Switch that ran stays for everyone.
    SetUp();
    start(src);
    RegisterFile[10] = 2, RegisterFile[11] = 8;
    runFrames(2);
    // The outer Switch stored 2 and the inner one then stored 8 over it: there is one value, not
    // one per nesting level.
    EXPECT_EQ(switchValue, 8);
}

TEST_F(Flow, ContinueRunsTheBlockStatementAgain)
{
    // The If2 body raises @1 and goes back to the condition, so it runs for 0 to 4 and stops when
    // @1 is 5.
    start(
        "If2 @1 < 5\n"
        "  @1 = @1 + 1\n"
        "  Continue\n"
        "EndIf\n"
        "Switch @2\n"
        "Case 0\n"
        "Case 1\n"
        "Case 2\n"
        "  @2 = @2 + 1\n"
        "  @3 = @3 + 10\n"
        "  Continue\n"
        "EndSwitch\n"
        "@4 = 4\n");
    EXPECT_EQ(runFrames(2), 0);
    EXPECT_EQ(RegisterFile[1], 5);
    // Case 0 and Case 1 have empty bodies; only the value 2 reaches the counting body.
    EXPECT_EQ(RegisterFile[2], 0);
    EXPECT_EQ(RegisterFile[3], 0);
    EXPECT_EQ(RegisterFile[4], 4);

    SetUp();
    start(
        "Switch @2\n"
        "Case 2\n"
        "  @2 = @2 + 1\n"
        "  @3 = @3 + 1\n"
        "  If2 @2 < 4\n"
        "    @5 = @5 + 1\n"
        "  EndIf\n"
        "Case 3\n"
        "  @2 = @2 + 1\n"
        "  @3 = @3 + 100\n"
        "  Continue\n"
        "EndSwitch\n");
    // Continue has to read @2 again. Had it kept the old value 3, Case 3 would match without end.
    RegisterFile[2] = 3;
    runFrames(2);
    // 3 -> Case 3 -> 4, Continue -> no case for 4 -> out.
    EXPECT_EQ(RegisterFile[2], 4);
    EXPECT_EQ(RegisterFile[3], 100);
}

// An explicit Break right before its EndIf/EndSwitch leaves its own block
// and nothing after it.
TEST_F(Flow, ExplicitBreakLeavesItsOwnBlock)
{
    // The blocks without a Break stand between the others to show that a block entered after a
    // broken one runs normally. In the last If2 the Break also skips a whole nested block, so @8,
    // @9 and @10 stay 0.
    start(
        "If2 1\n"
        "  @1 = 1\n"
        "  Break\n"
        "EndIf\n"
        "@2 = 2\n"
        "If2 1\n"
        "  @3 = 3\n"
        "EndIf\n"
        "Switch 1\n"
        "Case 1\n"
        "  @4 = 4\n"
        "  Break\n"
        "EndSwitch\n"
        "@5 = 5\n"
        "Switch 5\n"
        "Case 5\n"
        "  @6 = 6\n"
        "EndSwitch\n"
        "If2 1\n"
        "  @7 = 7\n"
        "  Break\n"
        "  @8 = 8\n"
        "  If2 1\n"
        "    @9 = 9\n"
        "  EndIf\n"
        "  @10 = 10\n"
        "EndIf\n"
        "@11 = 11\n");
    EXPECT_EQ(runFrames(2), 0);
    // Indexed by register number; entry 0 is a filler, since the check starts at @1.
    const int32_t want[] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 11};
    for (int r = 1; r <= 11; r++)
        EXPECT_EQ(RegisterFile[r], want[r]) << "@" << r;
}

TEST_F(Flow, LoopRunsItsBodyNTimes)
{
    // Label on the first cell of the script, and label further down.
    const char* first = ":Body\n@1 = @1 + 1\nLoop(@50, \"Body\")\n@2 = 7\n";
    const char* later = "@9 = 1\n:Body\n@1 = @1 + 1\nLoop(@50, \"Body\")\n@2 = 7\n";
    struct Case { int32_t n, runs; };
    // The body stands before the Loop statement, so it has already run once when the count is
    // read: 0, 1 and -1 all give one run, and 3 gives three.
    const Case cases[] = {{0, 1}, {1, 1}, {3, 3}, {-1, 1}, {10, 10}};
    for (const char* src : {first, later})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(src) + " n=" + std::to_string(c.n));
            SetUp();
            start(src);
            RegisterFile[50] = c.n;
            EXPECT_EQ(runFrames(2), 0);
            EXPECT_EQ(RegisterFile[1], c.runs);
            EXPECT_EQ(RegisterFile[2], 7);
            // The loop is over: the next Loop starts afresh.
            EXPECT_EQ(CELLget(TASK_MAIN)->loopPc, 0u);
            TearDown();
        }
}

TEST_F(Flow, TwoLoopsInARowEachCountFromTheStart)
{
    // The If at the end sends the script through both loops a second time, with @3 going from 1 to
    // 2. Each loop must count afresh on that pass too: 2 + 2 = 4 and 3 + 3 = 6.
    start(
        ":A\n@1 = @1 + 1\nLoop(2, \"A\")\n"
        ":B\n@2 = @2 + 1\nLoop(3, \"B\")\n"
        "@3 = @3 + 1\nIf @3 < 2 \"A\"\n");
    EXPECT_EQ(runFrames(2), 0);
    EXPECT_EQ(RegisterFile[1], 4);
    EXPECT_EQ(RegisterFile[2], 6);
}

TEST_F(Flow, WaitYieldsItsFrames)
{
    start("@1 = 1\nWait 3\n@2 = 1\nWait 0\n@3 = 1\nWait(@20)\n@4 = 1\n");
    RegisterFile[20] = -1;
    for (int frame = 0; frame < 3; frame++) {
        // The result is 0 while the script is still running and 1 in the frame in which it ends.
        ASSERT_EQ(SCRrunFrame(), 0) << frame;
        EXPECT_EQ(RegisterFile[1], 1);
        EXPECT_EQ(RegisterFile[2], 0) << frame;
    }
    // The fourth frame goes on; Wait 0 and a negative wait do not hold it.
    EXPECT_EQ(SCRrunFrame(), 1);
    EXPECT_EQ(RegisterFile[2], 1);
    EXPECT_EQ(RegisterFile[3], 1);
    EXPECT_EQ(RegisterFile[4], 1);
}

TEST_F(Flow, NegativeWaitEndsARunningWait)
{
    start("Wait(@20)\n@2 = 1\n");
    RegisterFile[20] = 100;
    EXPECT_EQ(SCRrunFrame(), 0);
    EXPECT_EQ(SCRrunFrame(), 0);
    // The exact count is left open; what matters is that a wait is running when the register
    // changes.
    EXPECT_GT(CELLget(TASK_MAIN)->waitCount, 0);
    // The statement runs again each frame and reads its count afresh.
    RegisterFile[20] = -1;
    EXPECT_EQ(SCRrunFrame(), 1);
    EXPECT_EQ(RegisterFile[2], 1);
    // The wait must be cleared as well as passed, or the remaining count would be left on the
    // task.
    EXPECT_EQ(CELLget(TASK_MAIN)->waitCount, 0);
}

TEST_F(Flow, CallAndReturn)
{
    // The Jump to End keeps the main line from running into Sub, whose Return would then find an
    // empty stack. Sub2 calls Sub in turn, which needs two frames at once: Sub leaves @1 = 5, and
    // Sub2 makes @3 = 6 of it.
    start(
        ":Start\n"
        "@1 = 1\n"
        "Call \"Sub\"\n"
        "@2 = @1\n"
        "Call \"Sub2\"\n"
        "@4 = @3\n"
        "Jump \"End\"\n"
        ":Sub\n"
        "@1 = 5\n"
        "Return\n"
        ":Sub2\n"
        "Call \"Sub\"\n"
        "@3 = @1 + 1\n"
        "Return\n"
        ":End\n"
        "@9 = 9\n");
    EXPECT_EQ(runFrames(2), 0);
    EXPECT_EQ(RegisterFile[2], 5);
    EXPECT_EQ(RegisterFile[3], 6);
    EXPECT_EQ(RegisterFile[4], 6);
    EXPECT_EQ(RegisterFile[9], 9);
    EXPECT_EQ(CallStack[CALL_STACK_MAIN].depth, 0);
    EXPECT_EQ(boxes(), 0);
}

TEST_F(Flow, CallStackOverflowIsFatal)
{
    start(":Rec\n@1 = @1 + 1\nCall \"Rec\"\n");
    // The game ends in the first frame, after the box.
    EXPECT_EQ(runFrames(3), 0);
    // The register is raised before the call, so 33 means that 32 calls fitted and the next was
    // refused.
    EXPECT_EQ(RegisterFile[1], 33);
    // The refused call adds no frame: the depth stays at the limit.
    EXPECT_EQ(CallStack[CALL_STACK_MAIN].depth, CALL_STACK_DEPTH);
    EXPECT_EQ(boxes(), 1);
    EXPECT_STREQ(PLATlastMessageBoxText(), "Call stack over.\n");
}

TEST_F(Flow, ExtCallOverflowIsFatalToo)
{
    ASSERT_GT(load("other.gks", ":L\n@7 = 7\nReturn\n"), 0);
    start("ExtCall(\"other\", \"L\")\n@8 = 8\n");
    // Setting the depth is enough to make the stack count as full; no frame is read, as nothing
    // returns here.
    CallStack[CALL_STACK_MAIN].depth = CALL_STACK_DEPTH;
    EXPECT_EQ(runFrames(3), 0);
    // The called script was not entered, and the caller did not go on to @8 either: this overflow
    // ends the game.
    EXPECT_EQ(RegisterFile[7], 0);
    EXPECT_EQ(RegisterFile[8], 0);
    EXPECT_STREQ(PLATlastMessageBoxText(), "Call stack over.\n");
}

TEST_F(Flow, ReturnWithoutACallIsFatal)
{
    start("@1 = 1\nReturn\n@2 = 2\n");
    EXPECT_EQ(runFrames(3), 0);
    EXPECT_EQ(RegisterFile[1], 1);
    EXPECT_EQ(RegisterFile[2], 0);
    EXPECT_EQ(boxes(), 1);
    EXPECT_STREQ(PLATlastMessageBoxText(), "Call stack under.\n");
    // The failed Return must not take the depth below 0.
    EXPECT_EQ(CallStack[CALL_STACK_MAIN].depth, 0);
}

TEST_F(Flow, CallSubCopiesItsArgumentsAndRefusesAFullStack)
{
    // The number after the label is the first register for the values that follow, and the call is
    // made with or without values. Sub counts the calls in @1, so 4 shows that a range partly
    // outside the registers does not stop the call.
    start(
        "CallSub(\"Sub\", 3000, 7, 8, 9)\n"
        "CallSub(\"Sub\")\n"
        "CallSub(\"Sub\", 4998, 1, 2, 3)\n"
        "CallSub(\"Sub\", -1, 5, 6)\n"
        "Jump \"End\"\n"
        ":Sub\n"
        "@1 = @1 + 1\n"
        "Return\n"
        ":End\n");
    EXPECT_EQ(runFrames(2), 0);
    EXPECT_EQ(RegisterFile[3000], 7);
    EXPECT_EQ(RegisterFile[3001], 8);
    EXPECT_EQ(RegisterFile[3002], 9);
    EXPECT_EQ(RegisterFile[4998], 1);
    // The range from 4998 meets the end of the registers: the second value takes 4999, and the
    // third would belong at 5000.
    EXPECT_EQ(RegisterFile[4999], 2);
    EXPECT_EQ(RegisterFile[0], 6);  // -1 is outside; register 0 gets the second
    EXPECT_EQ(RegisterFile[1], 4);

    // A full stack: the copies are made, the call is not, and only the debug print hears of it.
    SetUp();
    debugLines.clear();
    TESTbackend().debugCapture = captureDebug;
    // The overflow message names the current script file, so the name is fixed here for the text
    // compared below.
    std::strcpy(curScriptFile, "main.gks");
    start("CallSub(\"Sub\", 3000, 1)\n@2 = 2\nJump \"End\"\n:Sub\n@1 = 1\nReturn\n:End\n");
    CallStack[CALL_STACK_MAIN].depth = CALL_STACK_DEPTH;
    EXPECT_EQ(runFrames(2), 0);
    // The hook is taken out before the checks, because a failing ASSERT leaves the test at once
    // and would keep it in place.
    TESTbackend().debugCapture = nullptr;
    EXPECT_EQ(RegisterFile[3000], 1);
    EXPECT_EQ(RegisterFile[1], 0);
    EXPECT_EQ(RegisterFile[2], 2);
    ASSERT_EQ(debugLines.size(), 1u);
    EXPECT_EQ(debugLines[0], "CallSub stack overflow in [main.gks].\n");
    // Unlike a plain Call on a full stack, this is not fatal: no box, and @2 is still set.
    EXPECT_EQ(boxes(), 0);
}

TEST_F(Flow, CallPopReportsAndRemovesFrames)
{
    // The arguments after the count name the registers for the depth, the file text and the
    // offset. A count of 0 or less removes nothing; the depth reported is the one after the
    // removal, so CallPop(2) on three frames gives 1.
    start(
        "CallPush(\"main\", 8)\nCallPush(\"main\", 16)\nCallPush(\"main\", 24)\n"
        "CallPop(-1, 10, 100, 11)\n"   // top frame, nothing removed
        "CallPop(-9, 12, 110, 13)\n"   // beyond the bottom: the bottom frame
        "CallPop(0, 14)\n"
        "CallPop(2, 15, 120, 16)\n"    // the last removed: second from the top
        "CallPop(5, 17, 130, 18)\n"    // all that are left
        "CallPop(1, 19, 140, 20)\n");  // nothing left: only the depth
    // A marker value: the last CallPop finds no frame and must leave the offset register as it
    // was.
    RegisterFile[20] = -5;
    EXPECT_EQ(runFrames(2), 0);
    EXPECT_EQ(RegisterFile[10], 3);
    EXPECT_EQ(RegisterFile[11], 24);
    // The frame was pushed as "main" but is reported with the extension.
    EXPECT_EQ(regText(100), "main.gks");
    EXPECT_EQ(RegisterFile[12], 3);
    EXPECT_EQ(RegisterFile[13], 8);
    EXPECT_EQ(RegisterFile[14], 3);
    EXPECT_EQ(RegisterFile[15], 1);
    // Two of the frames 8, 16 and 24 go, from the top; the last one taken off is 16.
    EXPECT_EQ(RegisterFile[16], 16);
    EXPECT_EQ(regText(120), "main.gks");
    EXPECT_EQ(RegisterFile[17], 0);
    // Only the frame at 8 was left, so a count of 5 stops there.
    EXPECT_EQ(RegisterFile[18], 8);
    EXPECT_EQ(RegisterFile[19], 0);
    EXPECT_EQ(RegisterFile[20], -5);
    EXPECT_EQ(CallStack[CALL_STACK_MAIN].depth, 0);
}

TEST_F(Flow, CallPushedFrameIsWhereReturnGoes)
{
    // Had the refused CallPush left a frame behind, Return would take that one, on top, and not go
    // to Back.
    start(
        "GetLabel(\"Back\", -1, 30)\n"
        "CallPush(\"main\", @30)\n"
        "CallPush(\"nosuchscript\", 0)\n"  // refused: the file does not load
        "Return\n"
        "@1 = 1\n"
        ":Back\n"
        "@2 = 2\n");
    EXPECT_EQ(runFrames(2), 0);
    EXPECT_EQ(RegisterFile[1], 0);
    EXPECT_EQ(RegisterFile[2], 2);
    EXPECT_EQ(boxes(), 0);
}

TEST_F(Flow, GetLabelAndGetExtLabel)
{
    ASSERT_GT(load("other.gks", "@1 = 1\n:There\n@2 = 2\n"), 0);
    start(
        "GetLabel(\"Here\", 100, 10)\n"
        "GetLabel(\"Missing\", 110, 11)\n"
        "GetExtLabel(\"other\", \"There\", 12)\n"
        "GetExtLabel(\"other\", \"Nope\", 13)\n"
        "GetExtLabel(\"nosuchscript\", \"There\", 14)\n"
        ":Here\n"
        "@15 = 15\n");
    // The marker shows that a missing label writes -1 as its offset but leaves the file registers
    // alone.
    RegisterFile[110] = 77;
    EXPECT_EQ(runFrames(2), 0);
    const int32_t slot = CELLget(TASK_MAIN)->taskSlot;
    // SCRfindLabel gives an address; scripts see offsets, so it is converted before the
    // comparison.
    EXPECT_EQ(RegisterFile[10], int32_t(SCRoffsetFromAddr(SCRfindLabel(slot, "Here", 0))));
    EXPECT_GT(RegisterFile[10], 0);
    EXPECT_EQ(regText(100), "main.gks");
    EXPECT_EQ(RegisterFile[11], -1);
    EXPECT_EQ(RegisterFile[110], 77);
    // The label lies behind the one statement @1 = 1, which takes up these 32 bytes.
    EXPECT_EQ(RegisterFile[12], 4 * 8);
    EXPECT_EQ(RegisterFile[13], -1);
    EXPECT_EQ(RegisterFile[14], -1);
    EXPECT_EQ(boxes(), 0);
}

TEST_F(Flow, OnJumpsToTheChosenLabel)
{
    const char* src =
        "On(@1, \"A\", \"B\", \"\", @40)\n"
        "@2 = 99\n"
        "Jump \"End\"\n"
        ":A\n@2 = 1\nJump \"End\"\n"
        ":B\n@2 = 2\nJump \"End\"\n"
        ":C\n@2 = 3\nJump \"End\"\n"
        ":End\n";
    struct Case { int32_t i, want; };
    // The index counts the labels from 0. 3 picks the last argument, and 4, -1 and 1000 are
    // outside the list: no jump is made and the next statement sets 99.
    const Case cases[] = {{0, 1}, {1, 2}, {2, 99}, {3, 3}, {4, 99}, {-1, 99}, {1000, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i);
        SetUp();
        start(src);
        RegisterFile[1] = c.i;
        // @40 holds the number of the register where the label text begins, not the text itself.
        RegisterFile[40] = 200;
        // Two bytes, the letter and its terminating zero.
        std::memcpy(&RegisterFile[200], "C", 2);
        EXPECT_EQ(runFrames(2), 0);
        EXPECT_EQ(RegisterFile[2], c.want);
        EXPECT_EQ(boxes(), 0);
        TearDown();
    }
}

TEST_F(Flow, WaitRCarriesOutTheReservation)
{
    // Kind 1 jumps and kind 2 calls, and WaitR carries them out at once instead of waiting. After
    // Sub returns, the script goes on behind the WaitR; running that WaitR 5 again would add five
    // frames to the two expected.
    start(
        "ReserveJump(1, -1, \"main\", \"There\")\n"
        "WaitR 5\n"
        "@1 = 1\n"
        ":There\n"
        "@2 = @2 + 1\n"
        "ReserveJump(2, -1, \"main\", \"Sub\")\n"
        "WaitR 5\n"
        "@3 = @3 + 1\n"
        "WaitR 2\n"
        "@4 = 4\n"
        "Jump \"End\"\n"
        ":Sub\n"
        "@5 = 5\n"
        "Return\n"
        ":End\n");
    // Jump, then call and return, then a plain two-frame wait.
    EXPECT_EQ(runFrames(10), 2);
    EXPECT_EQ(RegisterFile[1], 0);
    EXPECT_EQ(RegisterFile[2], 1);
    EXPECT_EQ(RegisterFile[3], 1);
    EXPECT_EQ(RegisterFile[4], 4);
    EXPECT_EQ(RegisterFile[5], 5);
    // A reservation is used up when it is carried out.
    for (const ReserveSlotRec& r : ReserveTable)
        EXPECT_EQ(r.kind, RESERVE_FREE);
}

TEST_F(Flow, ReserveJumpReplacesFreesAndTakesTheRunningFile)
{
    ASSERT_GT(load("second.gks", ":Entry\nReserveJump(1, -1, \"\", \"L\")\n:L\n"), 0);
    start("Connect \"second\"\n");
    runFrames(2);
    EXPECT_STREQ(curScriptFile, "second.gks");
    EXPECT_EQ(ReserveTable[0].kind, RESERVE_JUMP);
    // The -1 given by the script is stored as the running task.
    EXPECT_EQ(ReserveTable[0].task, TASK_MAIN);
    // The reservation was made while second.gks was running, so it holds that name and not
    // main.gks.
    EXPECT_STREQ(ReserveTable[0].file, "second.gks");
    EXPECT_STREQ(ReserveTable[0].label, "L");

    SetUp();
    // Task 5 gets slot 0 and keeps it when "b" replaces "a"; task 6 gets slot 1. The unknown kind
    // 7 is refused without harming task 6's entry.
    start(
        "ReserveJump(1, 5, \"a\", \"x\")\n"
        "ReserveJump(2, 5, \"b\", \"y\")\n"   // replaces task 5's
        "ReserveJump(1, 6, \"c\", \"z\")\n"
        "ReserveJump(7, 6, \"d\", \"w\")\n"   // no such kind
        "ReserveJump(0, 5)\n");
    runFrames(2);
    // Kind 0 frees task 5's slot, and task 6 stays in slot 1: the table is not closed up.
    EXPECT_EQ(ReserveTable[0].kind, RESERVE_FREE);
    EXPECT_EQ(ReserveTable[1].kind, RESERVE_JUMP);
    EXPECT_EQ(ReserveTable[1].task, 6);
    EXPECT_STREQ(ReserveTable[1].file, "c");

    SetUp();
    // The task -2 with kind 0 frees the entries of all tasks.
    start("ReserveJump(1, 5, \"a\", \"x\")\nReserveJump(1, 6, \"a\", \"x\")\nReserveJump(0, -2)\n");
    runFrames(2);
    for (const ReserveSlotRec& r : ReserveTable)
        EXPECT_EQ(r.kind, RESERVE_FREE);
}

TEST_F(Flow, ForceJumpDefinedThenFiredMovesTheMainTaskNextFrame)
{
    ASSERT_GT(load("other.gks", "@1 = 1\n:There\n@2 = 2\n:Idle\nWait 1\nJump \"Idle\"\n"), 0);
    // Kind 1 fills entry 3 and kind 0 fires it. Firing only raises the entry's mask in
    // ScriptRequestWord, so the script goes on to its Idle loop in this frame.
    start(
        "ForceJump(1, 3, 0, \"other\", \"There\", 0x2000000, 1, 2, 3, 4, 5, 6, 7, 8, 9)\n"
        "ForceJump(1, 8, 0, \"other\", \"There\", 1)\n"  // no entry 8
        "ForceJump(0, 3)\n"
        ":Idle\n@3 = @3 + 1\nWait 1\nJump \"Idle\"\n");
    EXPECT_EQ(SCRrunFrame(), 0);
    EXPECT_EQ(ScriptRequestWord, 0x2000000u);
    EXPECT_EQ(ForcedJumpTable[3].task, TASK_MAIN);
    EXPECT_EQ(ForcedJumpTable[3].words[8], 9);
    EXPECT_EQ(RegisterFile[2], 0);
    // The jump comes before the main task runs: @3 stays at 1, and There is entered behind the @1
    // statement.
    EXPECT_EQ(SCRrunFrame(), 0);
    EXPECT_EQ(RegisterFile[1], 0);
    EXPECT_EQ(RegisterFile[2], 2);
    EXPECT_EQ(RegisterFile[3], 1);
    EXPECT_EQ(ScriptRequestWord, 0u);
    EXPECT_STREQ(CELLget(TASK_MAIN)->taskFile, "other");
    // The request word was cleared, but the entry itself is still defined after use.
    EXPECT_EQ(ForcedJumpTable[3].mask, 0x2000000u);

    SetUp();
    // Kind 9 wipes an entry that was defined but not fired.
    start("ForceJump(1, 2, 0, \"x\", \"y\", 4)\nForceJump(9, 2)\n");
    runFrames(2);
    EXPECT_EQ(ForcedJumpTable[2].mask, 0u);
    EXPECT_EQ(ForcedJumpTable[2].file[0], 0);
}

TEST_F(Flow, ConnectAndExtJumpEnterOtherScripts)
{
    ASSERT_GT(load("other.gks", "@1 = 1\n:Entry\n@2 = @2 + 1\n:There\n@3 = @3 + 1\n"), 0);
    // Connect does not come back, so @9 stays 0; the same holds for ExtJump below.
    start("Connect \"other\"\n@9 = 9\n");
    EXPECT_EQ(runFrames(2), 0);
    EXPECT_EQ(RegisterFile[1], 0);  // the first label is the entry
    EXPECT_EQ(RegisterFile[2], 1);
    EXPECT_EQ(RegisterFile[9], 0);
    EXPECT_STREQ(curScriptFile, "other.gks");

    SetUp();
    ASSERT_GT(load("other.gks", "@1 = 1\n:Entry\n@2 = @2 + 1\n:There\n@3 = @3 + 1\n"), 0);
    start("ExtJump(\"other\", \"There\")\n@9 = 9\n");
    EXPECT_EQ(runFrames(2), 0);
    EXPECT_EQ(RegisterFile[2], 0);
    EXPECT_EQ(RegisterFile[3], 1);
    EXPECT_EQ(RegisterFile[9], 0);

    // A script that is nowhere: Connect changes nothing else and goes on.
    SetUp();
    start("Connect \"nosuchscript\"\n@9 = 9\n");
    EXPECT_EQ(runFrames(2), 0);
    EXPECT_EQ(RegisterFile[9], 9);
    EXPECT_EQ(boxes(), 0);
}

TEST_F(Flow, CellTasksCallOnTheirOwnStackAndConnectMovesTheMainTask)
{
    ASSERT_GT(load("other.gks", ":Entry\n@5 = 5\n:Idle\nWait 1\nJump \"Idle\"\n"), 0);
    // The main task runs before the cell's in a frame: it counts @1 once, and the cell's Connect
    // then moves it for the next frame.
    start(":Idle\n@1 = @1 + 1\nWait 1\nJump \"Idle\"\n");
    const int32_t cellSlot = load("cell.gks", ":Go\nCall \"Sub\"\n:Sub\nConnect \"other\"\n@6 = 6\n:W\nWait 1\nJump \"W\"\n");
    ASSERT_GT(cellSlot, 0);
    CellRec* c = CELLalloc(7);
    ASSERT_NE(c, nullptr);
    c->taskSlot = cellSlot;
    c->taskPc = SCRfindLabel(cellSlot, nullptr, 0);
    // The place in this list, not the cell number 7, chooses the call stack: place 0 uses
    // CallStack[0].
    activeTasks.task[0] = 7;
    activeTasks.count = 1;
    EXPECT_EQ(SCRrunFrame(), 0);
    // Sub goes into its own idle loop without a Return, so its frame is still there.
    EXPECT_EQ(CallStack[0].depth, 1);
    EXPECT_EQ(CallStack[CALL_STACK_MAIN].depth, 0);
    EXPECT_EQ(RegisterFile[6], 6);  // the cell's task went on
    EXPECT_STREQ(CELLget(TASK_MAIN)->taskFile, "other");
    EXPECT_EQ(SCRrunFrame(), 0);
    EXPECT_EQ(RegisterFile[5], 5);  // the main task now runs the other script
    EXPECT_EQ(RegisterFile[1], 1);
    // The list is shared state, so the cell is taken out of it again.
    activeTasks.count = 0;
}

TEST_F(Flow, BlockIndexesOutsideTheTableDoNothing)
{
    // Hand-made statements with indexes the compiler never writes.
    start("If2 0\n@2 = 2\nEndIf\n@1 = 1\n");
    ScriptSlot* s = SCRslot(CELLget(TASK_MAIN)->taskSlot);
    ASSERT_NE(s, nullptr);
    // The first cell must be the integer operand that holds the block index; otherwise the next
    // line would damage something else.
    ASSERT_EQ(s->image.code[0].kind, OPK_INT);
    s->image.code[0].value = 7;  // If2's own index
    EXPECT_EQ(runFrames(2), 0);
    // The condition is 0, so a valid index would skip the body. With index 7 there is no block to
    // leave, and the script simply runs on into it.
    EXPECT_EQ(RegisterFile[2], 2);
    EXPECT_EQ(RegisterFile[1], 1);
}

TEST_F(Flow, CallFromAnotherTaskPushesItsOwnReturnPoint)
{
    ASSERT_GT(load("other.gks", "@1 = 1\n:L\n@2 = 2\n"), 0);
    start(":Idle\nWait 1\nJump \"Idle\"\n");
    const int32_t cellSlot = load("cell.gks", "@3 = 3\n:Here\n@4 = 4\n");
    CellRec* c = CELLalloc(9);
    ASSERT_NE(c, nullptr);
    c->taskSlot = cellSlot;
    c->taskPc = SCRfindLabel(cellSlot, "Here", 0);
    // Task 4 just fills place 0, so that task 9 is at place 1 and a mix-up of place and task
    // number would show.
    activeTasks.task[0] = 4;
    activeTasks.task[1] = 9;
    activeTasks.count = 2;
    // Taken before the call, which overwrites taskPc; the pushed frame must hold this point.
    const uint32_t back = c->taskPc;
    // The extension goes and ".gks" comes; the stack is the task's place in the list.
    const uint32_t to = SCRcallTaskLabel(9, "other.txt", "L");
    EXPECT_EQ(to, SCRfindLabel(SCRfindSlot(-1, "other"), "L", 0));
    // The program counter, the slot and the file name have to move together, or the task would
    // read one script at another's address.
    EXPECT_EQ(c->taskPc, to);
    EXPECT_EQ(c->taskSlot, SCRfindSlot(-1, "other"));
    EXPECT_STREQ(c->taskFile, "other");
    ASSERT_EQ(CallStack[1].depth, 1);
    EXPECT_STREQ(CallStack[1].frame[0].file, "cell.gks");
    EXPECT_EQ(CallStack[1].frame[0].offset, SCRoffsetFromAddr(back));
    EXPECT_EQ(CallStack[CALL_STACK_MAIN].depth, 0);
    // A full stack refuses and changes nothing.
    CallStack[1].depth = CALL_STACK_DEPTH;
    // 0 is the sign of a refused call, and the task stays where the first call put it.
    EXPECT_EQ(SCRcallTaskLabel(9, "cell", "Here"), 0u);
    EXPECT_EQ(c->taskPc, to);
    activeTasks.count = 0;
}

TEST_F(Flow, ExtCallSubOnAFullStackOnlyTellsTheDebugPrint)
{
    ASSERT_GT(load("other.gks", ":L\n@7 = 7\nReturn\n"), 0);
    debugLines.clear();
    TESTbackend().debugCapture = captureDebug;
    start("ExtCallSub(\"other\", \"L\", 3000, 5)\n@8 = 8\n");
    std::strcpy(curScriptFile, "main.gks");
    // Set by hand after the start, so that the first call already finds the stack full.
    CallStack[CALL_STACK_MAIN].depth = CALL_STACK_DEPTH;
    EXPECT_EQ(runFrames(2), 0);
    TESTbackend().debugCapture = nullptr;
    // The value is copied before the stack is checked, so it arrives although the call is refused.
    EXPECT_EQ(RegisterFile[3000], 5);
    EXPECT_EQ(RegisterFile[7], 0);
    EXPECT_EQ(RegisterFile[8], 8);
    ASSERT_EQ(debugLines.size(), 1u);
    EXPECT_EQ(debugLines[0], "ExtCallSub stack overflow in [main.gks].\n");
}

TEST_F(Flow, ReplayedPageNeitherWaitsNorTakesItsReservation)
{
    start("ReserveJump(1, -1, \"main\", \"There\")\nWaitR 5\nWait 5\n@1 = 1\n:There\n@2 = 2\n");
    // Both the mode bit and the task number are set, so the main task counts as the one being
    // replayed.
    PageModeWord |= PageModeReplay;
    replayTask = TASK_MAIN;
    const int frames = runFrames(3);
    // Both globals are put back before the checks, which is why the frame count is kept in a
    // variable.
    PageModeWord &= ~PageModeReplay;
    replayTask = -1;
    EXPECT_EQ(frames, 0);
    // The reserved jump to There would have skipped this statement, and Wait 5 would have held the
    // script beyond the three frames.
    EXPECT_EQ(RegisterFile[1], 1);
    EXPECT_EQ(RegisterFile[2], 2);
    // The reservation is still in the table, as the replay passed over it without using it up.
    EXPECT_EQ(ReserveTable[0].kind, RESERVE_JUMP);
}
