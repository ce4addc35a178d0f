// Extended-draw parameter slots and the cell table.
#include "dtest.h"
#include "script/vm.h"

// Checks how parameter slots are claimed, changed, freed and swept, then how cell records start
// out, stack their shown value and leave the active task list. The slot number from
// DRAWextSlotAlloc is the handle that DRAWextPrmOp and DRAWextSlotFree take, and 0 means that no
// slot was given. DRAWextSlotSweep ties slots to cells: a slot survives only while its owner is in
// the cell table, so the sweep tests allocate their cells first.
TEST_F(DisplayWorld, SlotClaimsAndFrees)
{
    int a = DRAWextSlotAlloc(7);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(DRAWextSlotAlloc(7), a);
    int b = DRAWextSlotAlloc(9);
    EXPECT_EQ(b, 2);
    // Op 0 stores the operand and op 255 only returns the field, so the pair can write a value and
    // read it back later.
    DRAWextPrmOp(a, 4, 1234, 0);
    DRAWextSlotFree(a);
    // The lowest free slot goes to the next claim, with the old owner's values.
    EXPECT_EQ(DRAWextSlotAlloc(11), a);
    EXPECT_EQ(DRAWextPrmOp(a, 4, 0, 255), 1234);
    // Cell 7 lost slot 1 to cell 11 and cell 9 still holds slot 2, so its new claim gets 3.
    EXPECT_EQ(DRAWextSlotAlloc(7), 3);
    EXPECT_EQ(DRAWextSlotFree(0), 0);
    EXPECT_EQ(DRAWextSlotFree(5000), 0);
    EXPECT_EQ(DRAWextSlotFree(-3), 0);
}

TEST_F(DisplayWorld, CellZeroOwnsASlotOfItsOwn)
{
    // An owner word of 0 marks a free slot, so cell 0 has to be recorded in a way that differs
    // from "free".
    int z = DRAWextSlotAlloc(0);
    ASSERT_GT(z, 0);
    EXPECT_EQ(DRAWextSlotAlloc(0), z);
    int other = DRAWextSlotAlloc(5);
    EXPECT_NE(other, z);
    DRAWextPrmOp(z, 0, 42, 0);
    EXPECT_EQ(DRAWextPrmOp(other, 0, 0, 255), 0);
    // A sweep keeps cell 0's slot while cell 0 exists.
    CELLalloc(0);
    CELLalloc(5);
    DRAWextSlotSweep();
    EXPECT_EQ(DRAWextSlotAlloc(0), z);
    EXPECT_EQ(DRAWextSlotAlloc(5), other);
    EXPECT_EQ(DRAWextSlotAlloc(-1), 0);
    EXPECT_EQ(DRAWextSlotAlloc(1501), 0);
}

TEST_F(DisplayWorld, SweepFreesSlotsOfMissingCells)
{
    CELLalloc(3);
    CELLalloc(12);
    int s3 = DRAWextSlotAlloc(3), s12 = DRAWextSlotAlloc(12);
    CELLfree(12);
    // An owner word from a save that names no cell counts as missing.
    ExtPrmTable[40].owner = 99999;
    DRAWextSlotSweep();
    EXPECT_EQ(ExtPrmTable[40].owner, 0u);
    EXPECT_NE(ExtPrmTable[s3].owner, 0u);
    EXPECT_EQ(ExtPrmTable[s12].owner, 0u);
}

TEST_F(DisplayWorld, FieldOperations)
{
    int s = DRAWextSlotAlloc(1);
    // x is the field's starting value and v the operand. Division truncates toward zero (-7 by 2
    // gives -3, remainder -1), a zero divisor gives 0, and INT32_MIN by -1 wraps instead of
    // trapping.
    struct {
        int32_t x, v;
        int op;
        int32_t want;
    } cases[] = {
        {5, 9, 0x00, 9}, {0xF0, 0x0F, 0x01, 0xFF}, {0xFF, 0x0F, 0x02, 0xF0}, {0xFF, 0x0F, 0x03, 0x0F},
        {0xFF, 0x0F, 0x04, 0xF0}, {INT32_MAX, 1, 0x10, INT32_MIN}, {3, 5, 0x11, -2},
        {70000, 70000, 0x12, int32_t(uint32_t(70000u * 70000u))}, {-3, 4, 0x22, -12},
        {-7, 2, 0x13, -3}, {-7, 2, 0x23, -3}, {-7, 2, 0x14, -1}, {-7, 0, 0x13, 0}, {-7, 0, 0x14, 0},
        {INT32_MIN, -1, 0x13, INT32_MIN}, {INT32_MIN, -1, 0x14, 0}, {77, 5, 0xFF, 77}, {77, 5, 0x99, 77},
    };
    for (auto& k : cases) {
        DRAWextPrmOp(s, 18, k.x, 0);
        EXPECT_EQ(DRAWextPrmOp(s, 18, k.v, k.op), k.want) << "op " << k.op << " x " << k.x;
    }
    // Slot 0, slots out of range and fields out of range change nothing.
    EXPECT_EQ(DRAWextPrmOp(0, 1, 5, 0), 0);
    EXPECT_EQ(DRAWextPrmOp(1502, 1, 5, 0), 0);
    EXPECT_EQ(DRAWextPrmOp(s, 19, 5, 0), 0);
    EXPECT_EQ(DRAWextPrmOp(s, -1, 5, 0), 0);
    EXPECT_EQ(DRAWextSlot(0)->field[1], 0);
}

TEST_F(DisplayWorld, CellDefaultsWordViewAndShowStack)
{
    CellRec* c = CELLalloc(4);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->word(0), 1001u);
    EXPECT_EQ(c->word(1), 0xFFFFFFFFu);
    EXPECT_EQ(c->word(4), 0x10003u);
    // 0x3F800000 is the bit pattern of the float 1.0; the word view shows raw bits.
    EXPECT_EQ(c->word(10), 0x3F800000u);
    EXPECT_EQ(c->word(17), 0x3F800000u);
    EXPECT_EQ(c->word(28), 255u);
    EXPECT_EQ(c->word(29), 255u);
    EXPECT_EQ(c->word(32), 0xFFFFFFu);
    EXPECT_EQ(c->shown, 0);
    EXPECT_EQ(c->changed, 0);
    c->setWord(48, 0x1234);
    EXPECT_EQ(c->taskPc, 0x1234u);
    EXPECT_EQ(c->word(62), 0u);
    c->setWord(-1, 5);
    EXPECT_EQ(ClipRectTable.count, 1);
    EXPECT_EQ(ClipRectTable.rect[0].x2, 800);
    EXPECT_EQ(ClipRectTable.rect[0].y2, 600);

    c->shown = 1;
    CELLpushShow(c);
    c->shown = 0;
    CELLpushShow(c);
    CELLpushShow(c);
    CELLpushShow(c);  // ignored at depth 3
    EXPECT_EQ(c->showDepth, 3);
    // The stack holds 1, 0, 0. Pops return them in reverse without touching shown, so the fourth
    // pop, on an empty stack, returns the current 9.
    c->shown = 9;
    EXPECT_EQ(CELLpopShow(c), 0);
    EXPECT_EQ(CELLpopShow(c), 0);
    EXPECT_EQ(CELLpopShow(c), 1);
    EXPECT_EQ(CELLpopShow(c), 9);
    c->showDepth = 77;  // from a damaged save
    EXPECT_EQ(CELLpopShow(c), 9);
    CELLpushShow(c);
    EXPECT_EQ(c->showDepth, 77);

    EXPECT_EQ(CELLalloc(1501), nullptr);
    EXPECT_EQ(CELLalloc(-1), nullptr);
    EXPECT_EQ(CELLget(1501), nullptr);
}

TEST_F(DisplayWorld, ReplacingACellStopsItsTaskFirst)
{
    // Cell 8 runs a script: it stands in the active task list.
    CELLalloc(8)->x = 5;
    activeTasks.task[0] = 8;
    activeTasks.count = 1;
    CellRec* again = CELLalloc(8);
    EXPECT_EQ(again->x, 0);
    EXPECT_EQ(activeTasks.count, 0) << "re-making the record stops its task";
    // Re-making the cell emptied the list, so the entry is put back to test CELLfree by itself.
    activeTasks.task[0] = 8;
    activeTasks.count = 1;
    CELLfree(8);
    EXPECT_EQ(activeTasks.count, 0) << "freeing the record stops its task";
    CELLfree(8);
    EXPECT_EQ(CellTable[8], nullptr);
    CELLstartup();
    ASSERT_NE(CellTable[1500], nullptr);
    EXPECT_EQ(CellTable[1500]->taskPc, 0u);
    CELLshutdown();
    EXPECT_EQ(CellTable[1500], nullptr);
}
