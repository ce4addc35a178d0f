// Cell animation tasks: the task list with its call stacks, work words,
// task locals and extended effects.
#include <climits>
#include "draw/extprm.h"
#include "game/page.h"
#include "script/pagemode.h"
#include "scene/celltask.h"
#include "scene_fixture.h"
#include "script/flow.h"

namespace {

// Checks the cell task list both by direct CELL calls and by short scripts that the fixture runs
// for a number of frames. A task's index in activeTasks is also the index of its call stack in
// CallStack, so a removal has to shift both arrays together. Tests therefore name the stacks with
// mark(), change the list, and compare list() and the stack names afterwards. The script tests
// count turns in registers and work words, which shows which cell ran, in which frame and how far
// its turn went.
class CellTask : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // The stacks are global, so they are zeroed here; depth 0 and an empty file name then mean
        // an empty stack.
        std::memset(CallStack, 0, sizeof CallStack);
    }
    std::vector<int32_t> list() const
    {
        return std::vector<int32_t>(activeTasks.task, activeTasks.task + activeTasks.count);
    }
    // Marks a call stack so that it can be followed.
    void mark(int p, int depth)
    {
        // The frame name carries the index the stack had when it was marked, so after a shift the
        // text still tells where it came from.
        CallStack[p].depth = depth;
        std::snprintf(CallStack[p].frame[0].file, 32, "mark%d", p);
    }
};

}  // namespace

TEST_F(CellTask, ReAnimeKeepsTheListPositionWithAnEmptyStack)
{
    for (int n : {10, 11, 12})
        CELLalloc(n);
    int32_t s = addScript("anim.gks", ":A\nWait 1\n:B\nWait 1\n");
    curSlot = s;
    for (int n : {10, 11, 12})
        CELLsetAnime(n, "anim", 1);
    EXPECT_EQ(list(), (std::vector<int32_t>{10, 11, 12}));
    // Cell 11 is at index 1, so stack 1 is the one its restart must empty, while its neighbours
    // and the order of the list stay as they are.
    mark(1, 3);
    CELLsetAnime(11, "anim", 5);
    EXPECT_EQ(list(), (std::vector<int32_t>{10, 11, 12}));
    EXPECT_EQ(CallStack[1].depth, 0);
    EXPECT_EQ(CallStack[1].frame[0].file[0], 0);
    EXPECT_EQ(CELLget(11)->taskPc, 5u);
    EXPECT_EQ(CELLget(11)->taskSlot, s);
    EXPECT_STREQ(CELLget(11)->taskFile, "anim");
}

TEST_F(CellTask, StoppingAMiddleTaskMovesLaterTasksWithTheirStacks)
{
    // Cells 20 to 24 take indexes 0 to 4, with stack depths 1 to 5 and names mark0 to mark4.
    for (int n = 0; n < 5; n++) {
        CELLalloc(20 + n);
        CELLsetAnime(20 + n, "x", 1);
        mark(n, n + 1);
    }
    // Removing index 2 moves cells 23 and 24 down by one: the stack with depth 4, named mark3,
    // lands at index 2 and mark4 at index 3.
    CELLstopAnime(22);
    EXPECT_EQ(list(), (std::vector<int32_t>{20, 21, 23, 24}));
    EXPECT_STREQ(CallStack[2].frame[0].file, "mark3");
    EXPECT_EQ(CallStack[2].depth, 4);
    EXPECT_STREQ(CallStack[3].frame[0].file, "mark4");
    EXPECT_EQ(CallStack[4].depth, 0) << "the freed place is empty";
    EXPECT_EQ(CELLget(22)->taskPc, 0u);
    EXPECT_EQ(CELLtaskCallStack(23), 2);
    // A cell without a task and the main task 1500 both give the main stack, while a listed cell
    // gives its index.
    EXPECT_EQ(CELLtaskCallStack(22), CALL_STACK_MAIN);
    EXPECT_EQ(CELLtaskCallStack(1500), CALL_STACK_MAIN);
    // Freeing a record stops its task the same way.
    CELLfree(20);
    // Cell 20 was at index 0, so everything shifts once more and mark3 goes from index 2 to 1.
    EXPECT_EQ(list(), (std::vector<int32_t>{21, 23, 24}));
    EXPECT_STREQ(CallStack[1].frame[0].file, "mark3");
    // Re-creating a cell that animates takes it out of the list.
    CELLalloc(24);
    EXPECT_EQ(list(), (std::vector<int32_t>{21, 23}));
}

TEST_F(CellTask, TheListHoldsFiftyAndNeverTheMainTask)
{
    for (int n = 0; n < 50; n++) {
        CELLalloc(n);
        CELLsetAnime(n, "x", 1);
    }
    CELLalloc(50);
    // The refused start must not leave its pc 7 in the record, or the cell would look as if it
    // were animating.
    CELLsetAnime(50, "x", 7);
    EXPECT_EQ(activeTasks.count, 50);
    EXPECT_EQ(CELLget(50)->taskPc, 0u) << "the 51st is refused";
    CELLstopAnime(-1);
    EXPECT_EQ(activeTasks.count, 0);
    CellRec* m = CELLget(1500);
    // The 9 is a marker: a start of the main task must neither list it nor replace its pc.
    m->taskPc = 9;
    CELLsetAnime(1500, "x", 1);
    EXPECT_EQ(activeTasks.count, 0);
    EXPECT_EQ(m->taskPc, 9u);
    run("CAStop 1500\nCAStop -1\n@100 = 1\n");
    EXPECT_EQ(RegisterFile[100], 1) << "the main task is never stopped by CAStop";
}

TEST_F(CellTask, AnimeRunsTheCellsScriptEveryFrame)
{
    // The jump to Idle keeps the main script out of the cell's code. In CWrk, -1 means the running
    // cell and op 16 adds, so four frames of one turn each leave 4 in work word 0.
    run("CMake 5\n"
        "CAnime 5, \"Spin\"\n"
        "CAChk 100, 5\n"
        "CAChk 101, 6\n"
        "Jump \"Idle\"\n"
        ":Spin\n"
        "CWrk -1, 0, 1, 16\n"
        "Wait 1\n"
        "Jump \"Spin\"\n",
        4);
    EXPECT_EQ(RegisterFile[100], 1);
    EXPECT_EQ(RegisterFile[101], 0);
    EXPECT_EQ(CELLget(5)->work[0], 4) << "one turn per frame";
}

TEST_F(CellTask, AStopFromACellEndsItsTurnAndFromTheMainScriptGoesOn)
{
    // Cell 1 comes first in the list and stops all tasks in its first turn, so cell 2 gets no turn
    // in any of the three frames.
    run("CMake 1\nCMake 2\n"
        "CAnime 1, \"One\"\n"
        "CAnime 2, \"Two\"\n"
        "Jump \"Idle\"\n"
        ":One\n"
        "CAStop -1, 1\n"
        "@100 = 1\n"
        "Wait 1\n"
        ":Two\n"
        "@101 = @101 + 1\n"
        "Wait 1\n"
        "Jump \"Two\"\n",
        3);
    EXPECT_EQ(RegisterFile[100], 0) << "the caller's turn ended";
    EXPECT_EQ(activeTasks.count, 0);
    EXPECT_EQ(RegisterFile[101], 0) << "every cell script stopped before its turn";
    // The main script runs before the cells, so the stop reaches cell 3 before its first turn, and
    // the main script carries on to set register 102.
    run("CMake 3\nCAnime 3, \"Three\"\nCAStop -1, 1\n@102 = 1\nJump \"Idle\"\n:Three\n@103 = 1\nWait 1\n");
    EXPECT_EQ(RegisterFile[102], 1);
    EXPECT_EQ(RegisterFile[103], 0);
}

TEST_F(CellTask, EraseOfItsOwnCellEndsTheTurn)
{
    // The erase moves cell 2 to index 0 in the middle of the frame. If the frame loop stepped on
    // to index 1, cell 2 would lose that turn and register 101 would end at 1.
    run("CMake 1\nCMake 2\n"
        "CAnime 1, \"One\"\n"
        "CAnime 2, \"Two\"\n"
        "Jump \"Idle\"\n"
        ":One\n"
        "CErase 1\n"
        "@100 = 1\n"
        "Wait 1\n"
        ":Two\n"
        "@101 = @101 + 1\n"
        "Wait 1\n"
        "Jump \"Two\"\n",
        2);
    EXPECT_EQ(CELLget(1), nullptr);
    EXPECT_EQ(RegisterFile[100], 0);
    EXPECT_EQ(RegisterFile[101], 2) << "the next task runs in the place of the erased one";
}

TEST_F(CellTask, ExtAnimeStartsALabelOfAnotherScript)
{
    addScript("other.gks", ":Start\n@100 = 1\n:Go\n@101 = @101 + 1\nWait 1\nJump \"Go\"\n");
    // Starting at Go skips the write to register 100. The later start with an unknown script
    // leaves the running task alone, so register 101 still reaches 2.
    run("CMake 7\nCExtAnime 7, \"other.dat\", \"Go\"\nCExtAnime 7, \"none\", \"Go\"\nCMake 8\nCExtAnime 8, \"other\", \"Missing\"\n", 2);
    EXPECT_EQ(RegisterFile[100], 0);
    EXPECT_EQ(RegisterFile[101], 2);
    // Its jumps keep the name of the script it runs.
    EXPECT_STREQ(CELLget(7)->taskFile, "other");
    EXPECT_EQ(CELLtaskPosition(8), -1);
}

TEST_F(CellTask, WorkOperationTable)
{
    // Ops 1 to 4 are or, and-not, and, xor: 6 and 3 give 7, 4, 2, 5. Op 35 divides unsigned.
    // Division by zero gives 0, and INT_MIN by -1, which would overflow in plain C++, gives
    // INT_MIN with remainder 0.
    struct Case {
        int32_t start, value, op, result;
        bool reads;
    } cases[] = {
        {6, 3, 0, 3, false},
        {6, 3, 1, 7, false},
        {6, 3, 2, 4, false},
        {6, 3, 3, 2, false},
        {6, 3, 4, 5, false},
        {6, 3, 16, 9, false},
        {INT_MAX, 1, 16, INT_MIN, false},
        {6, 3, 17, 3, false},
        {INT_MIN, 1, 17, INT_MAX, false},
        {6, -3, 18, -18, false},
        {6, -3, 34, -18, false},
        {-7, 2, 19, -3, false},
        {-7, 2, 20, -1, false},
        {7, 0, 19, 0, false},
        {7, 0, 20, 0, false},
        {INT_MIN, -1, 19, INT_MIN, false},
        {INT_MIN, -1, 20, 0, false},
        {-8, 2, 35, int32_t(0xFFFFFFF8u / 2), false},
        {7, 0, 35, 0, false},
        {42, 100, 255, 42, true},
        {42, 100, 5, 42, true},
        {42, -1, 255, 42, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.start << " op " << k.op << " " << k.value);
        int32_t w = k.start;
        // A return of 0 says the op only reads: the word is unchanged.
        EXPECT_EQ(CELLworkOp(&w, k.value, k.op), k.reads ? 0 : 1);
        EXPECT_EQ(w, k.result);
    }
    // With op 255 the third argument is a register number, not a value. CLWrk -1 from the main
    // script means task 1500.
    run("CMake 3\nCWrk 3, 2, 5, 16\nCWrk 3, 2, 100, 255\nCWrk 3, 4, 1\nCLWrk 1500, 0, 1, 0\nCLWrk 1500, 0, 101, 255\n"
        "CLWrk 1501, 0, 1\nCLWrk -1, 63, 9\nCLWrk 20, 0, 8\n");
    EXPECT_EQ(CELLget(3)->work[2], 5);
    EXPECT_EQ(RegisterFile[100], 5);
    EXPECT_EQ(TaskLocals[1500][0], 1);
    EXPECT_EQ(RegisterFile[101], 1);
    EXPECT_EQ(TaskLocals[1500][63], 9);
    EXPECT_EQ(TaskLocals[20][0], 8) << "a task need not exist as a cell";
}

TEST_F(CellTask, ExtDrawKeepsItsSlotAcrossEffects)
{
    run("CMake 4\nCExtDraw 4, 18\nCExtPrm 4, 2, 77\nCExtDraw 4, 5\nCExtPrm 4, 2, 100, 255\n");
    const CellRec* c = CELLget(4);
    EXPECT_EQ(c->effect, 6);
    ASSERT_GT(c->extSlot, 0);
    // Kept in a variable because the record's own slot number is 0 once the effect is removed. The
    // stored effect is one more than the script's number: 5 gives 6.
    int slot = c->extSlot;
    EXPECT_EQ(RegisterFile[100], 77);
    run("CExtDraw 4, 48\nCExtPrm 4, 19, 5\n");
    EXPECT_EQ(c->effect, 6) << "effect 48 changes nothing";
    run("CExtDraw 4, -1\n");
    EXPECT_EQ(c->effect, 0);
    EXPECT_EQ(c->extSlot, 0);
    EXPECT_EQ(ExtPrmTable[slot].owner, 0u);
    // A slot of a cell that is gone is swept by CExtDraw on an absent cell.
    run("CMake 9\nCExtDraw 9, 1\n");
    int slot9 = CELLget(9)->extSlot;
    // Freeing the cell does not release the slot, so its number has to be read beforehand.
    CELLfree(9);
    EXPECT_NE(ExtPrmTable[slot9].owner, 0u);
    run("CExtDraw 9, -1\n");
    EXPECT_EQ(ExtPrmTable[slot9].owner, 0u);
}

TEST_F(CellTask, ATaskThatRestartsItselfGoesOnAtTheNewLabel)
{
    // The second label runs in the same turn as the restart, so three frames give 3 in register
    // 102, not 2.
    run("CMake 2\n"
        "CAnime 2, \"First\"\n"
        "Jump \"Idle\"\n"
        ":First\n"
        "@100 = @100 + 1\n"
        "CAnime 2, \"Second\"\n"
        "@101 = 1\n"
        ":Second\n"
        "@102 = @102 + 1\n"
        "Wait 1\n"
        "Jump \"Second\"\n",
        3);
    EXPECT_EQ(RegisterFile[100], 1);
    EXPECT_EQ(RegisterFile[101], 0) << "the statements after the restart do not run";
    EXPECT_EQ(RegisterFile[102], 3);
    EXPECT_EQ(CELLtaskPosition(2), 0);
}

TEST_F(CellTask, ReplayedPagesOnlyReadTheArguments)
{
    // Cell 1 exists beforehand so that the skipped commands have a target on which a change would
    // show.
    CELLalloc(1);
    PageModeWord |= PageModeReplay;
    replayTask = TASK_MAIN;
    // Waits do not wait on a replayed page either: the script ends on a
    // missing label instead.
    startMain("CMake 3\nCWrk 1, 0, 5\nCAnime 1, \"Here\"\n:Here\nCShow 1, 1\nCLWrk -1, 0, 4\nJump \"Nowhere\"\n");
    EXPECT_EQ(SCRrunFrame(), 1);
    // The mode word is global, so the flag is cleared again once the script has run.
    PageModeWord &= ~PageModeReplay;
    EXPECT_EQ(CELLget(3), nullptr);
    EXPECT_EQ(CELLget(1)->work[0], 0);
    EXPECT_EQ(CELLget(1)->shown, 0);
    EXPECT_EQ(activeTasks.count, 0);
    EXPECT_EQ(TaskLocals[1500][0], 0);
}
