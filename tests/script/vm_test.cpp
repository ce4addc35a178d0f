/*
 * Runs small scripts built with TestImage through the script VM and checks its statement loop,
 * operand stack, argument readers, operators, jumps and label lookup. A typical test puts a probe
 * into SCRhandlerTable, loads an image with startMain, calls SCRrunFrame and then looks at
 * RegisterFile, the probe's record and OperandStack. A frame returns 0 when the game goes on and 1
 * when it must stop. Handlers steer the loop by adding HS_ bits to handlerStatus. Nearly all of
 * this state is global, so the fixture resets it around each test, and scripts end in a yielding
 * statement because running off the code is fatal.
 */
#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "base/app.h"
#include "imgbuild.h"
#include "lib/handler_call.h"
#include "script/cell.h"
#include "script/flow.h"
#include "script/image.h"
#include "script/keyword.h"
#include "script/ops.h"
#include "script/vm.h"

namespace {

// Keywords whose handlers the tests replace with probes.
constexpr uint16_t PROBE = 150;   // SPrintf: no limit on its arguments
// Usually given yieldHandler, so that PROBE can record calls while this one parks the script.
constexpr uint16_t PROBE2 = 151;

// Record of what probeHandler saw, one entry per call, together with the statuses it is to answer
// with. It is global because handlers are plain function pointers; SetUp empties it.
struct Probe {
    int calls = 0;
    std::vector<std::vector<int32_t>> args;
    std::vector<uint32_t> statuses;  // status to set on each call (last repeats)
    std::vector<int32_t> tasks;
};
Probe probe;

// Reads every argument by moving the cursor from next to count. An argument that cannot be read
// still moves the cursor but leaves -7777 in v, so the tests can tell "nothing read" from a real
// 0. The status index is the number of earlier calls, held at the last entry: with {HS_WAIT,
// HS_WAIT, 0} the third and later calls add 0.
void probeHandler(ArgCursor* c)
{
    std::vector<int32_t> a;
    while (c->next < c->count) {
        int32_t v = -7777;
        SCRgetIntArg(c, &v);
        a.push_back(v);
    }
    probe.args.push_back(a);
    probe.tasks.push_back(curTaskId);
    if (!probe.statuses.empty())
        handlerStatus |= probe.statuses[std::min<size_t>(probe.calls, probe.statuses.size() - 1)];
    probe.calls++;
}

class VmTest : public ::testing::Test {
protected:
    // Copy of the whole handler table, taken in SetUp and written back in TearDown, because the
    // tests overwrite entries of the global one.
    KeywordHandler saved[KW_COUNT + 1];
    void SetUp() override
    {
        std::memcpy(saved, SCRhandlerTable, sizeof(saved));
        SCRreset();
        CELLstartup();
        // Must be set before a frame runs: with 0 SCRrunFrame returns 1 at once and runs no
        // statement.
        gameRunning = 1;
        probe = Probe();
        SCRhandlerTable[PROBE] = probeHandler;
    }
    void TearDown() override
    {
        std::memcpy(SCRhandlerTable, saved, sizeof(saved));
        SCRreset();
        for (int i = 0; i < CELL_COUNT; i++)
            CELLfree(i);
        gameRunning = 0;
    }
    // Loads the image as the main task's script from its first label.
    void startMain(const TestImage& t)
    {
        auto b = t.bytes();
        // Slot 0 is not a valid result, hence the check for a number above 0. The assertion leaves
        // only this helper, not the calling test.
        int32_t s = SCRloadScriptFromMemory("main.gks", b.data(), b.size());
        ASSERT_GT(s, 0);
        CellRec* m = CELLget(TASK_MAIN);
        m->taskSlot = s;
        m->taskPc = 1;  // the code start
    }
    // Starts a further task in cell n. The null label name asks for the script's entry, which also
    // works for an image without labels. The task runs only because it is appended to activeTasks;
    // the order of the calls is the order in which the tasks run. The main task is not in that
    // list.
    int32_t startCell(int n, const TestImage& t, const char* name)
    {
        auto b = t.bytes();
        int32_t s = SCRloadScriptFromMemory(name, b.data(), b.size());
        CellRec* c = CELLalloc(n);
        c->taskSlot = s;
        c->taskPc = SCRfindLabel(s, nullptr, 0);
        activeTasks.task[activeTasks.count++] = n;
        return s;
    }
};

// A main script that yields forever after its body: a probe set to 0x201.
TestImage& yieldForever(TestImage& t)
{
    // The closing statement waits in every frame, so the code never reaches its end, which would
    // make SCRrunFrame return 1. It works only if the test has put yieldHandler into PROBE2.
    t.label("Idle").kw(PROBE2, 0).end();
    return t;
}

// HS_WAIT ends the task's frame and keeps it on the same statement, so the next frame comes back
// here.
void yieldHandler(ArgCursor*) { handlerStatus |= HS_WAIT; }

}  // namespace

TEST_F(VmTest, RepeatAloneRunsTheStatementAgainInTheSameFrame)
{
    TestImage t;
    t.num(11).num(22).kw(PROBE, 2).end();
    // The first call asks for a repeat and the second yields, so both must happen within the
    // single SCRrunFrame below.
    probe.statuses = {HS_REPEAT, HS_YIELD};
    startMain(t);
    EXPECT_EQ(SCRrunFrame(), 0);
    ASSERT_EQ(probe.calls, 2);
    // The operand cells were pushed again for the second run.
    EXPECT_EQ(probe.args[1], (std::vector<int32_t>{11, 22}));
    EXPECT_EQ(OperandStack.count, 0);
}

TEST_F(VmTest, WaitStatusRunsTheStatementAgainNextFrame)
{
    TestImage t;
    t.num(3).kw(PROBE, 1).end();
    t.reg(7).num(1).kw(KW_ASSIGN, 1).end();
    yieldForever(t);
    SCRhandlerTable[PROBE2] = yieldHandler;
    // Two waits, then 0: frames one and two stop at the probe, and frame three passes it and
    // reaches the assignment to register 7.
    probe.statuses = {HS_WAIT, HS_WAIT, 0};
    startMain(t);
    EXPECT_EQ(SCRrunFrame(), 0);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(RegisterFile[7], 0);
    EXPECT_EQ(SCRrunFrame(), 0);
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(SCRrunFrame(), 0);
    EXPECT_EQ(probe.calls, 3);
    EXPECT_EQ(RegisterFile[7], 1);
    EXPECT_EQ(probe.args[2], std::vector<int32_t>{3});
}

TEST_F(VmTest, ShortArgumentListsKeepTheDefaults)
{
    static int32_t got[3];
    SCRhandlerTable[PROBE] = [](ArgCursor* c) {
        got[0] = -1, got[1] = 20, got[2] = 30;
        // Each reader returns the cursor, so the calls nest and the innermost takes the first
        // argument. With one argument given, the outer two find none and leave 20 and 30 in place.
        SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &got[0]), &got[1]), &got[2]);
        handlerStatus |= HS_YIELD;
    };
    TestImage t;
    t.num(5).kw(PROBE, 1).end();
    startMain(t);
    SCRrunFrame();
    EXPECT_EQ(got[0], 5);
    EXPECT_EQ(got[1], 20);
    EXPECT_EQ(got[2], 30);
}

TEST_F(VmTest, StringArgumentsFromPoolAndRegisters)
{
    static std::vector<std::string> got;
    got.clear();
    SCRhandlerTable[PROBE] = [](ArgCursor* c) {
        while (c->next < c->count) {
            char buf[64] = "unchanged";
            SCRgetStringArg(c, buf, sizeof(buf));
            got.push_back(buf);
        }
        handlerStatus |= HS_YIELD;
    };
    // Nine bytes with the NUL, so each text covers three registers of four bytes.
    std::memcpy(&RegisterFile[100], "from 100", 9);
    std::memcpy(&RegisterFile[200], "from 200", 9);
    RegisterFile[5] = 200;
    TestImage t;
    // A number names the register where the text starts, a register reference gives that number by
    // its value (register 5 holds 200), and a float is truncated first, 100.7 to 100. 5000 and -1
    // lie outside the registers, so the buffer keeps its old text.
    t.text("pool text").num(100).reg(5).flt(100.7f).num(5000).num(-1).kw(PROBE, 6).end();
    startMain(t);
    SCRrunFrame();
    EXPECT_EQ(got, (std::vector<std::string>{"pool text", "from 100", "from 200", "from 100", "unchanged", "unchanged"}));
}

TEST_F(VmTest, StringArgumentIsCutToTheBufferAtACharacterBoundary)
{
    static std::string got;
    SCRhandlerTable[PROBE] = [](ArgCursor* c) {
        char buf[6];
        // Filled with a non-zero byte so that a missing terminator would show.
        std::memset(buf, 'x', sizeof(buf));
        SCRgetStringArg(c, buf, sizeof(buf));
        got.assign(buf, strnlen(buf, sizeof(buf)));
        EXPECT_EQ(buf[got.size()], '\0');
        handlerStatus |= HS_YIELD;
    };
    // "ab" then two double-byte characters: 6 bytes do not fit 5, and the
    // second character may not be split.
    TestImage t;
    t.text("ab\x82\xa0\x82\xa2").kw(PROBE, 1).end();
    startMain(t);
    SCRrunFrame();
    EXPECT_EQ(got, "ab\x82\xa0");
    // Text kept at the very end of the registers without a NUL stops there.
    std::memset(&RegisterFile[4999], 'z', 4);
    TestImage u;
    u.num(4999).kw(PROBE, 1).end();
    SCRreset();
    // Written again after SCRreset, so that the expectation does not depend on registers surviving
    // a reset.
    std::memset(&RegisterFile[4999], 'z', 4);
    CELLstartup();
    startMain(u);
    SCRrunFrame();
    EXPECT_EQ(got, "zzzz");
}

TEST_F(VmTest, FloatsAreTruncatedTowardZero)
{
    float f = 7.9f;
    // The register holds the bits of a float, not a converted integer; OPK_REG_FLOAT makes the
    // reader take them as 7.9 and cut it to 7.
    std::memcpy(&RegisterFile[9], &f, 4);
    TestImage t;
    t.flt(2.9f).flt(-2.9f).cell(0, 0, OPK_REG_FLOAT, 9).flt(1e20f).kw(PROBE, 4).end();
    probe.statuses = {HS_YIELD};
    startMain(t);
    SCRrunFrame();
    // 1e20 does not fit in 32 bits. A plain C++ cast would be undefined there, so the reader has
    // to settle on a value: INT_MIN, the one x86 conversion instructions give.
    EXPECT_EQ(probe.args[0], (std::vector<int32_t>{2, -2, 7, INT_MIN}));
}

TEST_F(VmTest, ReferencesOutsideTheTablesReadAndWriteNothing)
{
    TestImage t;
    // Register indices end at 4999 and local indices at 63, so 5000 and 64 are each the first one
    // outside; 0xFFFFFFFF would be -1 if taken as signed.
    t.reg(5000).cell(0, 0, OPK_LOCAL, 64).cell(0, 0, OPK_REG, 0xFFFFFFFF).kw(PROBE, 3).end();
    t.reg(5000).num(1).kw(KW_ASSIGN, 1).end();
    t.cell(0, 0, OPK_LOCAL, 64).num(1).kw(KW_ASSIGN, 1).end();
    // A valid local after the two refused stores: its 9 shows that a bad reference drops the store
    // but does not stop the script.
    t.cell(0, 0, OPK_LOCAL, 3).num(9).kw(KW_ASSIGN, 1).end();
    probe.statuses = {0};
    yieldForever(t);
    SCRhandlerTable[PROBE2] = yieldHandler;
    startMain(t);
    SCRrunFrame();
    EXPECT_EQ(probe.args[0], (std::vector<int32_t>{-7777, -7777, -7777}));
    EXPECT_EQ(TaskLocals[TASK_MAIN][3], 9);
}

TEST_F(VmTest, TaskThatEndsItselfDoesNotSkipTheNext)
{
    SCRhandlerTable[PROBE] = [](ArgCursor* c) {
        probeHandler(c);
        // Task 3 stands first, so removing it turns {3, 4, 5} into {4, 5} while the frame loop is
        // still on place 0. A loop that simply went on to place 1 would run 5 and miss 4.
        if (curTaskId == 3) {
            // Leave the list: the later tasks move down one place.
            std::memmove(&activeTasks.task[0], &activeTasks.task[1], sizeof(int32_t) * (activeTasks.count - 1));
            activeTasks.count--;
            handlerStatus |= HS_TASK_END;
        } else {
            handlerStatus |= HS_YIELD;
        }
    };
    TestImage main;
    main.kw(PROBE2, 0).end();
    SCRhandlerTable[PROBE2] = yieldHandler;
    startMain(main);
    TestImage cell;
    cell.kw(PROBE, 0).end();
    for (int n : {3, 4, 5})
        startCell(n, cell, "cell.gks");
    EXPECT_EQ(SCRrunFrame(), 0);
    EXPECT_EQ(probe.tasks, (std::vector<int32_t>{3, 4, 5}));
    // Tasks 4 and 5 remain.
    EXPECT_EQ(activeTasks.count, 2);
}

TEST_F(VmTest, AddressZeroAndRunningOffTheCodeAreFatal)
{
    TestImage t;
    t.reg(1).num(2).kw(KW_ASSIGN, 1).end();
    startMain(t);
    CellRec* m = CELLget(TASK_MAIN);
    const uint32_t start = m->taskPc;
    // Addresses count cells from 1, so 0 means "no address" and must stop the game before any
    // statement runs.
    m->taskPc = 0;
    EXPECT_EQ(SCRrunFrame(), 1);
    EXPECT_EQ(RegisterFile[1], 0);
    // From the start the statement runs, then the end of the code stops the game.
    m->taskPc = start;
    EXPECT_EQ(SCRrunFrame(), 1);
    EXPECT_EQ(RegisterFile[1], 2);
    // An address past the sentinel is refused as well.
    m->taskPc = 1000;
    uint32_t status = 0;
    // SCRrunStatements is called without SCRrunFrame around it, so the test has to choose the
    // running slot itself.
    curSlot = m->taskSlot;
    SCRrunStatements(1000, &status);
    EXPECT_EQ(status, uint32_t(HS_FATAL));
}

TEST_F(VmTest, JumpToAMissingLabelStopsTheGame)
{
    TestImage t;
    // Keyword 107 jumps to the label its argument names. No such label exists, and the frame must
    // report a stop instead of going on with the next statement.
    t.text("Nowhere").kw(107, 1).end();
    startMain(t);
    EXPECT_EQ(SCRrunFrame(), 1);
}

TEST_F(VmTest, StoppedGameStopsTheLoop)
{
    TestImage t;
    t.kw(PROBE, 0).end();
    startMain(t);
    gameRunning = 0;
    EXPECT_EQ(SCRrunFrame(), 1);
    EXPECT_EQ(probe.calls, 0);
}

TEST_F(VmTest, PassOverCellsRunNothing)
{
    TestImage t;
    // Keywords 6 to 9 stand between the operand and its keyword. They must neither take the 1 nor
    // push anything, or the probe would see a different argument.
    t.num(1).kw(6, 0).kw(7, 0).kw(8, 0).kw(9, 0).kw(PROBE, 1).end();
    probe.statuses = {HS_YIELD};
    startMain(t);
    SCRrunFrame();
    EXPECT_EQ(probe.args[0], std::vector<int32_t>{1});
}

TEST_F(VmTest, ExpressionsAssignmentsAndIndirection)
{
    // @1 = @1 + @2 * 3; @@4 = 5; @(@6) = 8 with @6 = 30; a[i] = 10[5]
    RegisterFile[1] = 4, RegisterFile[2] = 5, RegisterFile[6] = 30;
    TestImage t;
    // Operands come before their operator and the target is pushed first: 5 * 3 = 15 by keyword
    // 16, 4 + 15 = 19 by keyword 19, then the assignment stores 19 in register 1.
    t.reg(1).reg(1).reg(2).num(3).kw(16, 1).kw(19, 1).kw(KW_ASSIGN, 1).end();
    t.cell(0, 0, OPK_LOCAL, 4).num(5).kw(KW_ASSIGN, 1).end();
    // Keyword 15 turns the value on top, here 30 from register 6, into a reference to the register
    // of that number, so the 8 lands in register 30.
    t.reg(6).kw(15, 1).num(8).kw(KW_ASSIGN, 1).end();
    // Keyword 5 adds base and index, 10 + 5 = 15, and keyword 15 then makes that a reference to
    // register 15.
    t.num(10).num(5).kw(5, 1).kw(15, 1).num(77).kw(KW_ASSIGN, 1).end();
    // The target is the plain number 3, which cannot be stored to, yet the assignment still leaves
    // 4 as the probe's argument.
    t.num(3).num(4).kw(KW_ASSIGN, 1).kw(PROBE, 1).end();
    probe.statuses = {HS_YIELD};
    startMain(t);
    SCRrunFrame();
    EXPECT_EQ(RegisterFile[1], 19);
    EXPECT_EQ(TaskLocals[TASK_MAIN][4], 5);
    EXPECT_EQ(RegisterFile[30], 8);
    EXPECT_EQ(RegisterFile[15], 77);
    // An assignment to a constant stores nothing and yields its value.
    EXPECT_EQ(probe.args[0], std::vector<int32_t>{4});
}

TEST_F(VmTest, WaitHoldsTheTaskForItsFrames)
{
    TestImage t;
    t.num(3).kw(121, 1).end();
    t.reg(1).num(1).kw(KW_ASSIGN, 1).end();
    yieldForever(t);
    SCRhandlerTable[PROBE2] = yieldHandler;
    startMain(t);
    // A wait of 3 holds the script in exactly three frames; the statement after it runs in the
    // fourth.
    for (int frame = 0; frame < 3; frame++) {
        EXPECT_EQ(SCRrunFrame(), 0);
        EXPECT_EQ(RegisterFile[1], 0) << frame;
    }
    EXPECT_EQ(SCRrunFrame(), 0);
    EXPECT_EQ(RegisterFile[1], 1);
}

TEST_F(VmTest, OperandOverflowIsDroppedNotWrittenPastTheStack)
{
    for (int argc : {127, 200, 255}) {
        SCOPED_TRACE(argc);
        // Starts each round with empty registers, cells and probe record, so that args[0] belongs
        // to this argument count.
        SetUp();
        TestImage t;
        // 300 pushes onto a stack of 256 cells: 0 to 255 are kept and the last 44 are dropped.
        // With 200 arguments the handler therefore sees 56 to 255.
        for (int i = 0; i < 300; i++)
            t.num(i);
        t.kw(PROBE, uint8_t(argc)).end();
        probe.statuses = {HS_YIELD};
        startMain(t);
        SCRrunFrame();
        ASSERT_EQ(probe.args.size(), 1u);
        ASSERT_EQ(probe.args[0].size(), size_t(argc));
        // 256 cells were kept; the handler's are the top ones.
        EXPECT_EQ(probe.args[0][0], 256 - argc);
        EXPECT_EQ(probe.args[0][argc - 1], 255);
    }
}

// Statements of 128 to 255 arguments run whole: a handler reads every
// argument in order, by the shared readers and by those of the commands
// that look at an argument before they take it.
TEST_F(VmTest, StatementsOf128To255ArgumentsRunWhole)
{
    for (int argc : {128, 200, 255}) {
        SCOPED_TRACE(argc);
        SetUp();
        SCRhandlerTable[PROBE2] = yieldHandler;
        TestImage t;
        t.label("Start");
        // The first argument is the base register 1000 and the rest are the values, so value i
        // goes to register 999 + i. With 128 arguments that fills 1000 to 1126, and 1127 has to
        // stay 0.
        for (int i = 0; i < argc; i++)
            t.num(i < 1 ? 1000 : i);
        t.kw(314, uint8_t(argc)).end();  // RegSet 1000, 1, 2, ...
        for (int i = 0; i < argc; i++)
            t.num(i);
        t.kw(PROBE, uint8_t(argc)).end();
        // On with an index past 127: the label that index names.
        t.num(argc - 2);
        for (int i = 0; i < argc - 1; i++)
            t.text(i == argc - 2 ? "Far" : "Near");
        t.kw(124, uint8_t(argc)).end();
        t.label("Near").reg(3).num(1).kw(KW_ASSIGN, 1).end();
        // Parks the script after "Near", so that a wrong jump cannot fall through into "Far" and
        // set register 4 as well.
        yieldForever(t);
        t.label("Far").reg(4).num(1).kw(KW_ASSIGN, 1).end();
        yieldForever(t);
        startMain(t);
        SCRrunFrame();
        for (int i = 1; i < argc; i++)
            ASSERT_EQ(RegisterFile[999 + i], i) << i;
        EXPECT_EQ(RegisterFile[999 + argc], 0) << "nothing past the last argument";
        ASSERT_EQ(probe.args.size(), 1u);
        ASSERT_EQ(probe.args[0].size(), size_t(argc));
        for (int i = 0; i < argc; i++)
            ASSERT_EQ(probe.args[0][i], i) << i;
        EXPECT_EQ(RegisterFile[3], 0);
        EXPECT_EQ(RegisterFile[4], 1) << "On went to the label its index names";
    }
}

// A handler that pushes before it has read all its arguments reads what
// lies past the stack's end as nothing.
TEST_F(VmTest, ArgumentsPastTheStacksEndReadAsNothing)
{
    constexpr uint16_t PUSHER = 152;
    SCRhandlerTable[PUSHER] = [](ArgCursor* c) {
        // Each push moves the handler's view of its arguments up by one cell, even when the full
        // stack drops the value. Argument i is then read from cell 200 + i: argument 0 gives 200,
        // argument 54 gives 254, and argument 56 would be cell 256, one past the end.
        for (int i = 0; i < 200; i++)
            SCRpushInt(c, 9);
        probeHandler(c);
    };
    SCRhandlerTable[PROBE2] = yieldHandler;
    TestImage t;
    for (int i = 0; i < 255; i++)
        t.num(i);
    t.kw(PUSHER, 255).end();
    yieldForever(t);
    startMain(t);
    SCRrunFrame();
    ASSERT_EQ(probe.args.size(), 1u);
    ASSERT_EQ(probe.args[0].size(), 255u);
    // The first arguments now read the cells above the 200 pushed.
    EXPECT_EQ(probe.args[0][0], 200);
    EXPECT_EQ(probe.args[0][54], 254);
    EXPECT_EQ(probe.args[0][56], -7777) << "past the stack: nothing read";
    EXPECT_EQ(probe.args[0][254], -7777);
    // The surplus pushes must not leave the count wrong once the statement is over.
    EXPECT_EQ(OperandStack.count, 0);
}

namespace {
// Runs one operator through its KeywordTable handler, without a script, and returns the single
// cell it has to leave on the stack.
int32_t runOp(uint16_t kw, std::vector<int32_t> in)
{
    TESTcallHandler(KeywordTable[kw].handler, in, kw);
    EXPECT_EQ(OperandStack.count, 1) << KeywordTable[kw].name;
    return int32_t(OperandStack.cell[0].value);
}
}  // namespace

TEST(Operators, ExactIntegerSemantics)
{
    // Keyword number, operands in push order (left one first) and the expected result.
    struct Case { uint16_t kw; std::vector<int32_t> in; int32_t out; };
    // The rows fix results that C++ leaves undefined or that are easy to change by mistake.
    // Division by zero gives 0, INT_MIN / -1 stays INT_MIN, and sums and products wrap at 32 bits.
    // A remainder takes the sign of its left operand. Shift counts use their low five bits, so 33
    // shifts by 1; keyword 22 keeps the sign where 51 fills with zeros. Keyword 49 gives INT_MIN
    // for the root of a negative number. Keyword 47 returns an angle with 16384 to the quarter
    // turn.
    const Case cases[] = {
        {17, {7, -2}, -3}, {18, {7, -2}, 1}, {18, {-7, 2}, -1}, {17, {5, 0}, 0}, {18, {5, 0}, 0},
        {17, {INT_MIN, -1}, INT_MIN}, {18, {INT_MIN, -1}, 0}, {22, {-8, 1}, -4}, {51, {-8, 1}, 2147483644},
        {21, {1, 33}, 2}, {50, {1, 33}, 2}, {19, {INT_MAX, 1}, INT_MIN}, {20, {INT_MIN, 1}, INT_MAX},
        {16, {0x10000, 0x10000}, 0}, {16, {-3, 7}, -21}, {13, {INT_MIN}, INT_MIN}, {11, {0}, -1},
        {12, {0}, 1}, {12, {5}, 0}, {10, {9}, 9}, {4, {9}, 9}, {5, {10, 5}, 15},
        {23, {-1, 0}, 1}, {24, {1, 1}, 0}, {25, {1, 1}, 1}, {26, {-2, -3}, 1}, {27, {4, 4}, 1}, {28, {4, 4}, 0},
        {29, {6, 3}, 2}, {30, {6, 3}, 5}, {31, {6, 3}, 7}, {32, {2, 0}, 0}, {32, {2, 3}, 1}, {33, {0, 0}, 0},
        {33, {0, -5}, 1}, {44, {0xFF, 0x0F}, 0xF0}, {49, {-4}, INT_MIN}, {49, {17}, 4}, {48, {3, 4}, 5},
        {47, {0, 1}, 16384}, {47, {-1, 0}, 32768}, {47, {0, -1}, -16384},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runOp(c.kw, c.in), c.out) << KeywordTable[c.kw].name << " " << c.in[0];
}

TEST_F(VmTest, PendingLoadComesBeforeTheForcedJumps)
{
    TestImage main;
    main.label("Here").kw(PROBE2, 0).end();
    SCRhandlerTable[PROBE2] = yieldHandler;
    startMain(main);
    TestImage other;
    other.label("First").reg(1).num(1).kw(KW_ASSIGN, 1).end();
    other.label("There").reg(2).num(2).kw(KW_ASSIGN, 1).end().kw(PROBE2, 0).end();
    auto b = other.bytes();
    // Loaded beforehand, so the forced jump finds its file already in a slot.
    ASSERT_GT(SCRloadScriptFromMemory("other.gks", b.data(), b.size()), 0);
    ForcedJumpRec& f = ForcedJumpTable[3];
    f = ForcedJumpRec{};
    // An entry fires when a bit of its mask is set in ScriptRequestWord, and moves the given task
    // to the label in the file.
    f.task = TASK_MAIN;
    f.mask = 0x2000000;
    std::strcpy(f.file, "other.gks");
    std::strcpy(f.label, "There");
    // Loading clears bit 24 first, so the trigger set with it fires at once.
    ScriptRequestWord = SRW_LOAD_PENDING | 0x2000000 | 5;
    EXPECT_EQ(SCRrunFrame(), 0);
    // Both the load bit and the trigger bit are used up, while the unrelated low bits, 5, must
    // survive.
    EXPECT_EQ(ScriptRequestWord, 5u);
    // "First" was not run: the jump went straight to "There", in the same frame.
    EXPECT_EQ(RegisterFile[1], 0);
    EXPECT_EQ(RegisterFile[2], 2);
    CellRec* m = CELLget(TASK_MAIN);
    EXPECT_STREQ(m->taskFile, "other.gks");
    EXPECT_EQ(m->taskSlot, SCRfindSlot(-1, "other"));
    // The entry stays defined: firing does not clear it.
    EXPECT_EQ(f.mask, 0x2000000u);
    // The table is global, so the entry is emptied again.
    f = ForcedJumpRec{};
}

TEST_F(VmTest, ExternalLabelsReportTheirSlotOnlyWhenFound)
{
    TestImage t = TestImage();
    t.label("L").kw(PROBE2, 0).end();
    auto b = t.bytes();
    int32_t s = SCRloadScriptFromMemory("ext.gks", b.data(), b.size());
    ASSERT_GT(s, 0);
    // A value that is no slot number, so that any write to out shows.
    int32_t out = -5;
    // The script was loaded as "ext.gks", so the file name has to match whatever its case.
    EXPECT_EQ(SCRfindExtLabel(&out, -1, "EXT.gks", "Missing", 1), 0u);
    EXPECT_EQ(out, -5);
    EXPECT_EQ(SCRfindExtLabel(&out, -1, "EXT.gks", "L", 1), 1u);
    EXPECT_EQ(out, s);
    // No file by that name anywhere: refused like a missing label.
    out = -5;
    EXPECT_EQ(SCRfindExtLabel(&out, -1, "nosuchscript.gks", "L", 1), 0u);
    EXPECT_EQ(out, -5);
}

TEST_F(VmTest, HandlerThatFreesTheRunningScriptStopsTheTask)
{
    SCRhandlerTable[PROBE] = [](ArgCursor* c) {
        probeHandler(c);
        // The statements still to come belong to the slot freed here. The loop has to notice this
        // after the handler returns, or it would go on reading code that is gone.
        SCRfreeSlot(curSlot);
    };
    TestImage t;
    t.kw(PROBE, 0).end().reg(1).num(1).kw(KW_ASSIGN, 1).end();
    startMain(t);
    EXPECT_EQ(SCRrunFrame(), 1);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(RegisterFile[1], 0);
}

TEST_F(VmTest, StartScriptEntersAtTheFirstLabel)
{
    TestImage t;
    // Code in front of the first label. It takes four cells, at addresses 1 to 4, which puts
    // "Entry" at 5; register 1 staying 0 shows that it was skipped.
    t.reg(1).num(1).kw(KW_ASSIGN, 1).end();
    t.label("Entry").reg(2).num(2).kw(KW_ASSIGN, 1).end();
    t.label("Later").kw(PROBE2, 0).end();
    auto b = t.bytes();
    int32_t s = SCRloadScriptFromMemory("_system.gks", b.data(), b.size());
    ASSERT_GT(s, 0);
    CellRec* m = CELLget(TASK_MAIN);
    // Stale state from an earlier script, which the start has to clear.
    m->msgResume = 9;
    EXPECT_EQ(SCRstartScript("_SYSTEM.GKS"), 1);
    EXPECT_EQ(m->taskPc, 5u);
    EXPECT_EQ(m->taskSlot, s);
    EXPECT_EQ(curSlot, s);
    EXPECT_EQ(m->msgResume, 0);
    // The task keeps the file name without its extension, and in lower case although the caller
    // wrote capitals.
    EXPECT_STREQ(m->taskFile, "_system");
    SCRhandlerTable[PROBE2] = yieldHandler;
    EXPECT_EQ(SCRrunFrame(), 0);
    EXPECT_EQ(RegisterFile[1], 0);
    EXPECT_EQ(RegisterFile[2], 2);
    // A script that is nowhere cannot be started.
    EXPECT_EQ(SCRstartScript("no_such_script.gks"), 0);
}

TEST_F(VmTest, IfJumpsOnlyWhenTrueByConstantOrRegisterLabel)
{
    std::memcpy(&RegisterFile[100], "Target", 7);
    TestImage t;
    t.num(0).text("Missing").kw(123, 2).end();      // false: the label is not even looked up
    t.num(1).num(100).kw(123, 2).end();              // label text from register 100
    t.reg(1).num(99).kw(KW_ASSIGN, 1).end();         // skipped
    t.label("Target").reg(2).num(1).kw(KW_ASSIGN, 1).end();
    t.reg(3).num(0).kw(KW_ASSIGN, 1).end();
    t.num(1).text("Target2").kw(123, 2).end();
    t.reg(1).num(98).kw(KW_ASSIGN, 1).end();
    // Reached by the second true jump, which takes its label from the pool instead of a register.
    t.label("Target2").kw(PROBE2, 0).end();
    SCRhandlerTable[PROBE2] = yieldHandler;
    startMain(t);
    EXPECT_EQ(SCRrunFrame(), 0);
    EXPECT_EQ(RegisterFile[1], 0);
    EXPECT_EQ(RegisterFile[2], 1);
    // startMain does not set taskFile; the jumps did.
    EXPECT_STREQ(CELLget(TASK_MAIN)->taskFile, "main");

    TestImage u;
    // The same missing label as above, but with a true condition: now it is looked up, and the
    // frame stops the game.
    u.num(1).text("Missing").kw(123, 2).end();
    SCRreset();
    CELLstartup();
    startMain(u);
    EXPECT_EQ(SCRrunFrame(), 1);
}

TEST_F(VmTest, OperatorRunsLeaveTheStackAsTheirHandlersWould)
{
    // One script, given by build, and the argument list the probe must record on each of its
    // calls.
    struct Case {
        const char* what;
        void (*build)(TestImage&);
        std::vector<std::vector<int32_t>> args;
    };
    const Case cases[] = {
        {"operands below an operator stay for the keyword",
            [](TestImage& t) { t.num(1).num(2).num(3).num(4).kw(19, 1).kw(PROBE, 3).end(); }, {{1, 2, 7}}},
        {"an operator whose left operand is an earlier result",
            [](TestImage& t) { t.num(2).num(3).kw(16, 1).num(4).num(5).kw(16, 1).kw(19, 1).kw(PROBE, 1).end(); },
            {{26}}},
        {"a register is read when its operator runs, after an assignment to it",
            [](TestImage& t) { t.reg(1).reg(1).num(5).kw(KW_ASSIGN, 1).kw(19, 1).kw(PROBE, 1).end(); }, {{10}}},
        {"an assignment to a float register in a run",
            [](TestImage& t) {
                // The assignment yields 3 for the first probe; the second statement reads the
                // register back as a float and must get 3 as well.
                t.cell(0, 0, OPK_REG_FLOAT, 9).num(3).kw(KW_ASSIGN, 1).kw(PROBE, 1).end();
                t.cell(0, 0, OPK_REG_FLOAT, 9).kw(PROBE, 1).end();
            },
            {{3}, {3}}},
        {"operands past the stack's end are dropped before the operator",
            [](TestImage& t) {
                // Cells 0 to 255 are kept, so the operator adds 254 + 255 = 509 and 253 lies just
                // below it.
                for (int i = 0; i < 300; i++)
                    t.num(i);
                t.kw(19, 1).kw(PROBE, 2).end();
            },
            {{253, 509}}},
        {"a false If with a computed condition leaves what lay below",
            [](TestImage& t) { t.num(7).num(1).num(2).kw(26, 1).text("L").kw(KW_IF, 2).kw(PROBE, 1).end(); }, {{7}}},
        {"a true If with a computed condition carries what lay below",
            [](TestImage& t) {
                // 2 > 1 holds, so the jump is taken with the 7 still on the stack, and the probe
                // at "L" receives it. The probe in between would record an empty list if the jump
                // did not happen.
                t.num(7).num(2).num(1).kw(26, 1).text("L").kw(KW_IF, 2).end().kw(PROBE, 0).end();
                t.label("L").kw(PROBE, 1).end();
            },
            {{7}}},
        {"a loop that jumps again to the same label",
            [](TestImage& t) {
                // Register 5 goes 1, 2, 3 and the jump is taken while it is below 3, so the same
                // label is reached twice by jump.
                t.label("Loop").reg(5).reg(5).num(1).kw(19, 1).kw(KW_ASSIGN, 1).end();
                t.reg(5).num(3).kw(24, 1).text("Loop").kw(KW_IF, 2).end().reg(5).kw(PROBE, 1).end();
            },
            {{3}}},
    };
    for (const Case& k : cases) {
        SCRreset();
        CELLstartup();
        probe = Probe();
        probe.statuses = {0};
        // Makes the moment of the read visible: after the assignment of 5 the sum is 5 + 5 = 10,
        // while reading the left operand as it was pushed would give 2 + 5 = 7.
        RegisterFile[1] = 2;
        TestImage t;
        k.build(t);
        yieldForever(t);
        SCRhandlerTable[PROBE2] = yieldHandler;
        startMain(t);
        EXPECT_EQ(SCRrunFrame(), 0) << k.what;
        EXPECT_EQ(probe.args, k.args) << k.what;
        EXPECT_EQ(OperandStack.count, 0) << k.what;
    }
}

TEST_F(VmTest, IfJumpAfterAHandlerNamesTheRunningScriptAgain)
{
    static std::vector<std::string> files;
    files.clear();
    // A handler that renames the task between two jumps to the same label.
    SCRhandlerTable[PROBE] = [](ArgCursor* c) {
        probeHandler(c);
        // Noted before the renaming below, so the list shows what the latest jump left in the
        // task.
        files.push_back(curTask->taskFile);
        std::strcpy(curTask->taskFile, "other");
        curTask->taskSlot = 0;
    };
    TestImage t;
    t.label("Loop").reg(5).reg(5).num(1).kw(19, 1).kw(KW_ASSIGN, 1).end();
    t.kw(PROBE, 0).end();
    t.reg(5).num(3).kw(24, 1).text("Loop").kw(KW_IF, 2).end();
    yieldForever(t);
    SCRhandlerTable[PROBE2] = yieldHandler;
    startMain(t);
    EXPECT_EQ(SCRrunFrame(), 0);
    // The first pass finds the empty name, since no jump has happened yet. Register 5 then is 1
    // and 2, so two jumps follow, and each must write "main" over the handler's "other", even
    // though the label is the same as last time.
    EXPECT_EQ(files, (std::vector<std::string>{"", "main", "main"}));
}

TEST_F(VmTest, LabelsOfOneNameOrOneBucketFindTheFirstOfThatName)
{
    // Labels by the same pool string, by copies of one name, and by other
    // names of the same bucket, mixed in the table: each name finds its
    // first label, and a name of that bucket that is not there finds none.
    const uint32_t bucket = SCRhashName("A", 1);
    std::vector<std::string> sameBucket;
    // Tries C0, C1 and so on until four names fall into the bucket of "A". Three get labels; the
    // fourth stays out of the table and has to be reported as missing although its bucket is full.
    for (int i = 0; sameBucket.size() < 4; i++) {
        const std::string n = "C" + std::to_string(i);
        if (SCRhashName(n.c_str(), uint32_t(n.size())) == bucket)
            sameBucket.push_back(n);
    }
    TestImage t;
    // Each statement is three cells of 8 bytes, so statement n starts at byte n * 3 * 8, which is
    // what the labels store.
    for (int i = 0; i < 12; i++)
        t.num(i).kw(PROBE2, 1).end();
    const uint32_t a = t.str("A");
    struct { uint32_t name, cell; } table[] = {
        {t.str(sameBucket[0].c_str()), 1}, {a, 2}, {a, 3}, {t.str("A"), 4}, {t.str(sameBucket[1].c_str()), 5},
        {a, 6}, {t.str(sameBucket[0].c_str()), 7}, {t.str(sameBucket[2].c_str()), 8}, {t.str("A"), 9}, {a, 10},
    };
    for (auto& l : table)
        t.labels.push_back({l.name, l.cell * 3 * 8});
    auto b = t.bytes();
    int32_t s = SCRloadScriptFromMemory("dup.gks", b.data(), b.size());
    ASSERT_GT(s, 0);
    // The lowest entry in table order wins: "A" is at 2, 3, 4, 6, 9 and 10 and must give 2. A 0
    // here stands for "not found"; no label points at statement 0.
    const struct { std::string name; uint32_t cell; } want[] = {
        {"A", 2}, {sameBucket[0], 1}, {sameBucket[1], 5}, {sameBucket[2], 8}, {sameBucket[3], 0},
    };
    for (auto& w : want)
        EXPECT_EQ(SCRfindLabel(s, w.name.c_str(), 0), w.cell ? SCRaddrFromOffset(w.cell * 3 * 8) : 0u) << w.name;
}

TEST_F(VmTest, LabelsIntoOneLongNameFindTheirOwnWholeName)
{
    // Labels whose names start inside one long identifier: each is named
    // by the rest of it, whatever its length, and a name that is only the
    // start of one, or runs on past its end, finds none.
    TestImage t;
    for (int i = 0; i < 6; i++)
        t.num(i).kw(PROBE2, 1).end();
    // 300 single bytes, one double-byte character and 40 more bytes. A start of 300 falls on the
    // character's first byte, and none falls on its second.
    const std::string run = std::string(300, 'a') + "\x82\xA0" + std::string(40, 'b');
    const uint32_t at = t.str(run.c_str());
    const uint32_t starts[] = {0, 100, 250, 290, 300, 320};
    for (uint32_t i = 0; i < 6; i++)
        t.labels.push_back({at + starts[i], i * 3 * 8});
    auto b = t.bytes();
    int32_t s = SCRloadScriptFromMemory("long.gks", b.data(), b.size());
    ASSERT_GT(s, 0);
    for (uint32_t i = 0; i < 6; i++)
        EXPECT_EQ(SCRfindLabel(s, run.c_str() + starts[i], 0), SCRaddrFromOffset(i * 3 * 8)) << starts[i];
    // Each is close to a real name: cut short at the end, taken from the middle, or one byte too
    // long. The run of 301 letters agrees with the first name for 300 bytes and then differs.
    const std::string misses[] = {run.substr(0, 299), run.substr(100, 64), run.substr(250, 65), run + "c",
                                  run.substr(250) + "c", std::string(301, 'a')};
    for (const std::string& m : misses)
        EXPECT_EQ(SCRfindLabel(s, m.c_str(), 0), 0u) << m.size();
}

TEST_F(VmTest, LabelsOfAnyLengthAndOverlapFindTheirFirstLabel)
{
    // Names inside one run of single bytes, of double-byte leads (each
    // label pairs its bytes from its own start), and long names with a
    // later copy elsewhere: each name finds its first label, and a name
    // that stops short of one or runs on past it finds none; a lookup
    // compares about its name's length, not that of every name alike.
    TestImage t;
    for (int i = 0; i < 64; i++)
        t.end();
    uint32_t cell = 0;
    std::vector<std::pair<std::string, uint32_t>> want;
    // Puts a label on the next free cell and returns that cell's number, so each label has an
    // address of its own and a hit on a later copy would show.
    auto add = [&](uint32_t off) {
        t.labels.push_back({off, cell * 8});
        return cell++;
    };
    // The second run has 15 lead bytes before "ab". Read from its start they form seven pairs and
    // the last lead takes the "a" with it; read from one byte later there are seven pairs and "ab"
    // stays two single characters.
    const std::string runs[] = {std::string(20, 'x'), std::string(15, '\x88') + "ab", std::string(70000, 'L') + "\x82\xA0"};
    for (const std::string& run : runs) {
        const uint32_t at = t.str(run.c_str());
        for (uint32_t i : {0u, 1u, 2u, 13u, 14u})
            want.push_back({run.substr(i), add(at + i)});
    }
    const std::string longName = std::string(5000, 'q') + "\x88\x9f" + std::string(5000, 'r');
    const uint32_t ln = t.str(longName.c_str());
    want.push_back({longName, add(ln)});
    add(t.str(longName.c_str()));  // a copy, never found
    add(t.str((std::string(5000, 'q') + "x").c_str()));
    want.push_back({longName.substr(1), add(ln + 1)});
    add(t.str(longName.substr(1).c_str()));  // a later copy of the name just made
    ASSERT_LE(cell, 64u);
    auto b = t.bytes();
    int32_t s = SCRloadScriptFromMemory("long.gks", b.data(), b.size());
    ASSERT_GT(s, 0);
    for (auto& w : want) {
        // Cleared before each lookup, so the limit below applies to that lookup alone. For the
        // name of 20 letters it is 2 * 20 + 16 = 56 steps.
        SCRlabelWork = LabelWork{};
        EXPECT_EQ(SCRfindLabel(s, w.first.c_str(), 0), SCRaddrFromOffset(w.second * 8)) << w.first.size();
        EXPECT_LE(SCRlabelWork.lookupSteps, 2 * w.first.size() + 16) << w.first.size();
    }
    // The name with 69990 letters would begin at offset 10 of its run, where no label starts; the
    // others are one unit too long or break off before the name's end.
    const std::string misses[] = {std::string(21, 'x'), std::string(16, '\x88') + "ab",
                                  std::string(70000, 'L'), std::string(69990, 'L') + "\x82\xA0", longName + "r",
                                  longName.substr(0, 9999), std::string(4999, 'q') + "\x88\x9f"};
    for (const std::string& m : misses)
        EXPECT_EQ(SCRfindLabel(s, m.c_str(), 0), 0u) << m.size();
}

namespace {
// An image of 4096 cells and labels at the given pool offsets, label i at cell i % 4096.
std::vector<uint8_t> manyLabels(TestImage& t, const std::vector<uint32_t>& offsets)
{
    for (int i = 0; i < 4096; i++)
        t.end();
    // Labels outnumber cells, so they share them: label 4096 points at cell 0 again.
    for (size_t i = 0; i < offsets.size(); i++)
        t.labels.push_back({offsets[i], uint32_t(i % 4096) * 8});
    return t.bytes();
}
}  // namespace

TEST_F(VmTest, LabelTableWorkGrowsWithTheImageAndTheName)
{
    // Crafted tables: labels one byte apart into one long identifier, labels
    // whose names share their first 64 bytes, and an ordinary table. Loading
    // reads the pool a bounded number of times, and a lookup costs its
    // name's length and a few compares, however the names overlap.
    struct Case {
        // Name of the case for failure messages, and a function that fills the pool and returns
        // each label's name offset.
        const char* what;
        std::function<std::vector<uint32_t>(TestImage&)> make;
    };
    const Case cases[] = {
        {"into one identifier",
         [](TestImage& t) {
             // Every byte of the identifier starts a name, so the names are 262144 down to 1 long,
             // over 34 billion bytes if each were read in full. The limit below allows only about
             // 1.3 million steps.
             const uint32_t at = t.str(std::string(262144, 'a').c_str());
             std::vector<uint32_t> o;
             for (uint32_t i = 0; i < 262144; i++)
                 o.push_back(at + i);
             return o;
         }},
        {"one 64-byte start",
         [](TestImage& t) {
             std::vector<uint32_t> o;
             // A hash or compare that looked only at the first 64 bytes could not tell any of
             // these names apart.
             for (uint32_t i = 0; i < 100000; i++)
                 o.push_back(t.str((std::string(64, 'S') + std::to_string(i)).c_str()));
             return o;
         }},
        {"ordinary", [](TestImage& t) {
             std::vector<uint32_t> o;
             for (uint32_t i = 0; i < 100000; i++)
                 o.push_back(t.str(("L" + std::to_string(i)).c_str()));
             return o;
         }},
    };
    for (const Case& c : cases) {
        TestImage t;
        const std::vector<uint32_t> offsets = c.make(t);
        const auto b = manyLabels(t, offsets);
        // Cleared before loading, so that loadSteps covers this image alone.
        SCRlabelWork = LabelWork{};
        int32_t s = SCRloadScriptFromMemory("work.gks", b.data(), b.size());
        ASSERT_GT(s, 0) << c.what;
        EXPECT_LE(SCRlabelWork.loadSteps, t.pool.size() + 4 * offsets.size()) << c.what;
        // First, middle and last but one. In the first case the last of these is the name "aa",
        // for which the limit is 2 * 2 + 16 = 20 steps despite 262144 labels that begin alike.
        for (size_t i : {size_t(0), offsets.size() / 2, offsets.size() - 2}) {
            const char* name = t.pool.c_str() + offsets[i];
            const uint64_t len = std::strlen(name);
            SCRlabelWork = LabelWork{};
            EXPECT_EQ(SCRfindLabel(s, name, 0), SCRaddrFromOffset(uint32_t(i % 4096) * 8)) << c.what << " " << i;
            EXPECT_LE(SCRlabelWork.lookupSteps, 2 * len + 16) << c.what << " " << i;
        }
        // All cases load under the same file name, so the slot is given back before the next one.
        SCRfreeSlot(s);
    }
}
