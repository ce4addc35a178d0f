// Chips: the table, the cell search, spawning, the motion and fade, the
// script commands and the restore of a saved record.
#include <cmath>
#include "draw/extprm.h"
#include "lib/handler_call.h"
#include "scene/chip.h"
#include "script/math.h"
#include "scene_fixture.h"

namespace {

// Checks the chip table by calling the command handlers directly, stepping passes with
// CHIPupdateAll and reading the raw words of the records. A head spawns members into free records;
// each member takes a cell from the head's range, is moved, then projected onto that cell, which
// is hidden or faded by its depth. Word 0 holds a chip's own number, word 1 its head, word 10 its
// current cell and words 11 to 13 the first cell, step and end of its range. The camera, the
// random state and the tables are global, so the outcome depends on the order of calls.
class Chips : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // Tests move the global camera and draw random numbers, so both start from a fixed state
        // and the expected positions can be recomputed.
        CHIPresetCamera(0);
        mathRandomState = 12345;
    }
    // A preset head through ChipAlloc: result in register 10.
    int32_t preset(int32_t p, int32_t first = 100, int32_t step = 1, int32_t end = 200, int32_t surface = 44,
                   int32_t scale = 65536)
    {
        // The -7 is neither a chip number nor the 0 of a failure, so any other result shows that
        // the handler wrote the register. The handler's first argument, 10, is the number of that
        // register.
        RegisterFile[10] = -7;
        TESTcallHandler(CHIPcmdChipAlloc, {10, p, first, step, end, surface, scale});
        return RegisterFile[10];
    }
    // Points into the record itself, so an assignment through it changes the chip.
    static int32_t* w(int n) { return ChipTable[n].w; }
    static int live()
    {
        int count = 0;
        // Counts by walking the records from 1, since record 0 is no chip; chipLiveCount can thus
        // be checked against it.
        for (int n = 1; n <= CHIP_LAST; n++)
            count += CHIPinUse(n);
        return count;
    }
};

}  // namespace

TEST_F(Chips, NumbersAreTakenLowestFreeFirstAndFreedWithTheirCells)
{
    // Argument 0 makes a head; a chip number makes a member of that head.
    EXPECT_EQ(CHIPalloc(0), 1);
    EXPECT_EQ(CHIPalloc(1), 2);
    EXPECT_EQ(CHIPalloc(1), 3);
    EXPECT_EQ(w(2)[1], 1) << "a member of head 1";
    EXPECT_EQ(w(3)[10], -1) << "no cell yet";
    EXPECT_EQ(chipLiveCount, 3);
    EXPECT_EQ(CHIPfree(2), 1);
    EXPECT_EQ(CHIPalloc(1), 2) << "the freed lower number comes first";
    EXPECT_EQ(CHIPalloc(0), 4) << "then past every chip in use";

    // ChipDel of a head frees its group and the members' cells, not others.
    w(3)[10] = 20;
    ASSERT_NE(CELLalloc(20), nullptr);
    w(4)[10] = 21;
    ASSERT_NE(CELLalloc(21), nullptr);
    // Chips 1 to 3 are the group of head 1, and chip 4 is a head of its own, so the live count
    // falls from 4 to 1.
    TESTcallHandler(CHIPcmdChipDel, {1});
    EXPECT_FALSE(CHIPinUse(1) || CHIPinUse(2) || CHIPinUse(3));
    EXPECT_EQ(CELLget(20), nullptr);
    EXPECT_TRUE(CHIPinUse(4));
    EXPECT_NE(CELLget(21), nullptr);
    EXPECT_EQ(chipLiveCount, 1);
    EXPECT_EQ(w(1)[0], 0) << "a freed record is zero";
    // A number outside the table or not in use frees nothing.
    EXPECT_EQ(CHIPfree(-1), 0);
    EXPECT_EQ(CHIPfree(4097), 0);
    EXPECT_EQ(CHIPfree(2), 0);
    // A current cell past the drawable ones is not the chip's to free.
    w(4)[10] = 1500;
    TESTcallHandler(CHIPcmdChipDel, {});  // no argument: 0, every chip
    EXPECT_EQ(live(), 0);
    EXPECT_EQ(chipLiveCount, 0);
    EXPECT_NE(CELLget(1500), nullptr) << "the main task stays";

    // A full table gives 0, and ChipAlloc stores it.
    for (int i = 0; i < CHIP_LAST; i++)
        ASSERT_NE(CHIPalloc(0), 0);
    EXPECT_EQ(CHIPalloc(0), 0);
    // The register goes from -7 to 0, so a failed allocation is reported and not just skipped.
    EXPECT_EQ(preset(0), 0);
}

TEST_F(Chips, ChipPrmChangesAWordOrCopiesItIntoARegister)
{
    // Ops 1 to 4 are or, and-not, and, xor: 7 op 2 with 2 clears a bit and gives 5. Op 35 treats
    // -2 as 0xFFFFFFFE, and half of that is 0x7FFFFFFF.
    struct Case {
        int32_t start, value, op, want;
    } cases[] = {
        {5, 9, 0, 9},
        {5, 2, 1, 7},
        {7, 2, 2, 5},
        {7, 6, 3, 6},
        {7, 5, 4, 2},
        {7, 5, 16, 12},
        {7, 5, 17, 2},
        {7, -5, 18, -35},
        {7, 5, 34, 35},
        {-7, 2, 19, -3},
        {-7, 2, 20, -1},
        {-2, 2, 35, 0x7FFFFFFF},  // unsigned
        {-7, 0, 19, -7},  // a zero divisor leaves the word
        {-7, 0, 20, -7},
        {-7, 0, 35, -7},
        {INT32_MAX, 1, 16, INT32_MIN},  // wraps
    };
    const int32_t n = CHIPalloc(0);
    for (const Case& k : cases) {
        w(n)[50] = k.start;
        TESTcallHandler(CHIPcmdChipPrm, {n, 50, k.value, k.op});
        EXPECT_EQ(w(n)[50], k.want) << k.start << " op " << k.op << " " << k.value;
    }
    // Any other op copies the word into register value.
    w(n)[101] = 4242;
    for (int32_t op : {255, 0x80, 0xF0, 5}) {
        // Cleared before each op, so a value left by the previous one cannot pass for a copy.
        RegisterFile[10] = 0;
        TESTcallHandler(CHIPcmdChipPrm, {n, 101, 10, op});
        EXPECT_EQ(RegisterFile[10], 4242) << op;
        EXPECT_EQ(w(n)[101], 4242);
    }
    // Chip 0, past the table, not in use, word 102 or -1: nothing.
    RegisterFile[10] = 0;
    // Each refused target gets a read, which must leave register 10 at 0, and then a write of 77.
    // Chip n is the only one in use, so n + 1 is a free record, and word 102 is one past the last
    // word, 101.
    for (auto [chip, word] : {std::pair{0, 0}, std::pair{4097, 0}, std::pair{n + 1, 0}, std::pair{n, 102},
             std::pair{n, -1}}) {
        TESTcallHandler(CHIPcmdChipPrm, {chip, word, 10, 255});
        EXPECT_EQ(RegisterFile[10], 0) << chip << " word " << word;
        TESTcallHandler(CHIPcmdChipPrm, {chip, word, 77, 0});
    }
    EXPECT_EQ(w(n)[0], n);
    EXPECT_EQ(w(0)[0], 0) << "record 0 is never written";
    // A register number past the file is not written.
    TESTcallHandler(CHIPcmdChipPrm, {n, 101, REG_COUNT, 255});
    TESTcallHandler(CHIPcmdChipPrm, {n, 101, -1, 255});
}

TEST_F(Chips, FindCellWalksTheHeadsRangeOnce)
{
    // A current cell of -1 starts the search at first, and end itself is excluded: 10 to 13 covers
    // 10, 11 and 12. The taken cells exist before the search, and a want of -1 means that none is
    // found.
    struct Case {
        const char* what;
        int32_t first, step, end, current;
        std::vector<int> taken;
        int32_t want;
    } cases[] = {
        {"the first free from the start", 10, 1, 13, -1, {}, 10},
        {"from the current cell on", 10, 1, 13, 11, {11}, 12},
        {"wraps to the first", 10, 1, 13, 11, {11, 12}, 10},
        {"full range", 10, 1, 13, -1, {10, 11, 12}, -1},
        {"full from the first, no second round", 10, 1, 13, 10, {10, 11, 12}, -1},
        {"stepping by 2", 10, 2, 20, 14, {14, 16, 18}, 10},
        {"stepping by 2, full", 10, 2, 20, 14, {10, 12, 14, 16, 18}, -1},
        {"odd cells stay untaken", 10, 2, 20, 14, {10, 12, 14, 16, 18, 11, 13}, -1},
        {"step 0 takes only a free start", 10, 0, 13, -1, {}, 10},
        {"step 0 ends the search", 10, 0, 13, -1, {10}, -1},
        {"negative step ends the search", 10, -1, 13, 12, {12}, -1},
        {"a current cell past the end wraps", 10, 1, 13, 40, {}, 10},
        {"outside the table", 1600, 1, 1700, -1, {}, -1},
        {"the drawable end", 1495, 1, 2000, -1, {1495, 1496, 1497, 1498, 1499}, -1},
        {"from below the table", -5, 1, 3, -1, {0}, 1},
        {"the widest range", INT32_MIN, 1, INT32_MAX, -1, {0, 1}, 2},
        {"a huge step", INT32_MIN, INT32_MAX, INT32_MAX, -1, {}, -1},
        {"a reversed range", 20, 1, 10, -1, {}, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Argument 0 frees every chip. With the drawable cells freed too, only the cells listed in
        // taken can block the search.
        CHIPfree(0);
        for (int c = 0; c < CELL_DRAWABLE; c++)
            CELLfree(c);
        const int32_t h = CHIPalloc(0);
        // In the huge step case the candidates are INT32_MIN, -1 and 2147483646, none of them a
        // drawable cell; one more step would no longer fit in 32 bits.
        w(h)[11] = k.first, w(h)[12] = k.step, w(h)[13] = k.end, w(h)[10] = k.current;
        for (int c : k.taken)
            ASSERT_NE(CELLalloc(c), nullptr);
        // The search does more than look: it creates the cell it finds and stores its number as
        // the head's current cell. A failed search must leave that word as it was.
        EXPECT_EQ(CHIPfindCell(h), k.want);
        if (k.want >= 0) {
            EXPECT_NE(CELLget(k.want), nullptr) << "created";
            EXPECT_EQ(w(h)[10], k.want) << "the head's current cell";
        } else {
            EXPECT_EQ(w(h)[10], k.current);
        }
        int made = 0;
        for (int c = 0; c < CELL_DRAWABLE; c++)
            made += CELLget(c) != nullptr;
        // Counting the cells over the whole drawable range catches one created on the way or lost,
        // which a look at the result alone would miss.
        EXPECT_EQ(made, int(k.taken.size()) + (k.want >= 0));
    }
}

TEST_F(Chips, APresetZeroMemberStartsOnTheXZDiscAndMovesInTheSamePass)
{
    // The 4 by 4 surface gives the member cells their source width 4 and their origin 2, the
    // middle.
    ASSERT_EQ(DXGLcreateSurf(44, 4, 4, 0), 1);
    const int32_t h = preset(0);
    ASSERT_EQ(h, 1);
    // Word 5 is the number of members in one burst, so a single pass brings the live count from 1
    // to 3.
    EXPECT_EQ(w(h)[5], 2);
    EXPECT_EQ(w(h)[95], 44);
    EXPECT_EQ(w(h)[101], 65536);
    EXPECT_FLOAT_EQ(ChipCamera.zoom, 1.0f) << "ChipAlloc resets the camera";
    EXPECT_FLOAT_EQ(ChipCamera.farZ, 5000.0f);
    w(h)[9] = 0;  // members stand still this time

    // The spawn draws z radius, x radius, angle, the y of the flat disc,
    // then setup kind 2 the angle a2.
    const uint32_t seed = mathRandomState;
    int32_t wantX[2], wantZ[2];
    for (int i = 0; i < 2; i++) {
        const int32_t rz = int32_t(MATHrandom(3072)), rx = int32_t(MATHrandom(3072)), a = int32_t(MATHrandom(65536));
        MATHrandom(0);
        MATHrandom(65536);
        // The cosine is in 1/65536 steps, hence the shift by 16: a radius of 3000 and a cosine of
        // 32768 give 1500.
        wantZ[i] = int32_t((int64_t(rz) * MATHcos(a)) >> 16);
        wantX[i] = int32_t((int64_t(rx) * MATHsin(a)) >> 16);
    }
    // Puts the state back, so the spawn draws the numbers just predicted.
    mathRandomState = seed;
    CHIPupdateAll();
    ASSERT_EQ(live(), 3);
    for (int i = 0; i < 2; i++) {
        const int32_t* m = w(2 + i);
        EXPECT_EQ(m[1], h);
        EXPECT_EQ(m[44], -1536);
        EXPECT_EQ(m[43], wantX[i]);
        EXPECT_EQ(m[45], wantZ[i]);
        EXPECT_EQ(m[10], 100 + i) << "cells from the head's range";
        // A member's own range is just its cell: for cell 100 it runs from 100 to 101, with the
        // end excluded.
        EXPECT_EQ(m[11], 100 + i);
        EXPECT_EQ(m[13], 101 + i);
        const CellRec* c = CELLget(100 + i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->srcSurf, 44);
        EXPECT_EQ(c->srcW, 4);
        EXPECT_EQ(c->originX, 2);
        EXPECT_EQ(c->alphaMode, 2);
    }

    // Moving by kind 2: members above the head move in the pass that made them.
    CHIPfree(0);
    // Empties the range, so the next preset does not meet cells of the previous one.
    for (int c = 100; c < 200; c++)
        CELLfree(c);
    const int32_t h2 = preset(0);
    ASSERT_EQ(h2, 1);
    CHIPupdateAll();
    for (int m : {2, 3}) {
        ASSERT_TRUE(CHIPinUse(m));
        // Members start at y -1536, so a value 6 to 11 higher shows exactly one move within the
        // pass that made them.
        EXPECT_GE(w(m)[44], -1536 + 6) << m;
        EXPECT_LE(w(m)[44], -1536 + 11) << m;
        EXPECT_EQ(w(m)[62], 4) << "radial velocity";
        // The distance starts at 768 and grows by the radial velocity, to 772 after one pass.
        EXPECT_EQ(w(m)[49], 768 + 4) << "distance";
    }
    // One below the head waits for the next pass.
    CHIPfree(0);
    for (int c = 100; c < 200; c++)
        CELLfree(c);
    // Two fillers push the preset to number 3. Once they are freed, its member takes number 1,
    // which the ascending pass has already gone by, so its y is still the starting -1536.
    CHIPalloc(0);
    CHIPalloc(0);
    const int32_t h3 = preset(0);
    ASSERT_EQ(h3, 3);
    CHIPfree(1);
    CHIPfree(2);
    w(h3)[5] = 1;
    CHIPupdateAll();
    ASSERT_TRUE(CHIPinUse(1));
    EXPECT_EQ(w(1)[44], -1536) << "spawned below the head";
}

TEST_F(Chips, DepthFadesAndHidesAMember)
{
    CellRec* c = CELLalloc(5);
    // Alpha is full up to 0xC000 and falls to 0 at 0x10000: at 0xE000, 8192 * 255 / 16384 gives
    // 127. Past 0x10000 the cell is hidden and its alpha is not written, so the -1 set below
    // remains.
    struct Case {
        int32_t d, alpha, shown;
    } cases[] = {
        {0, 255, 1}, {0xC000, 255, 1}, {0xC001, 254, 1}, {0xE000, 127, 1}, {0x10000, 0, 1}, {0x10001, -1, 0},
        {INT32_MAX, -1, 0}, {-0x10000, 255, 1},
    };
    for (const Case& k : cases) {
        c->alpha = -1;
        c->shown = 1;
        // Cleared each round, because even the case that only hides the cell has to mark it as
        // changed.
        c->changed = 0;
        CHIPfade(c, k.d);
        EXPECT_EQ(c->alpha, k.alpha) << std::hex << k.d;
        EXPECT_EQ(c->shown, k.shown) << std::hex << k.d;
        EXPECT_EQ(c->changed, 1);
    }
    // In ChipMode 1 the show stack grows to 3 and the cell stays hidden.
    TESTcallHandler(CHIPcmdChipMode, {1});
    for (int i = 0; i < 5; i++) {
        // Shown is set again each round, so each of the five calls has something to push; the
        // depth must still stop at 3.
        c->shown = 1;
        CHIPfade(c, 0);
        EXPECT_EQ(c->shown, 0);
    }
    EXPECT_EQ(c->showDepth, 3);
    CellRec* p = CELLalloc(6);
    const int32_t n = CHIPalloc(0);
    // Word 11 names the cell the projection writes to. Positions count 256 to a unit, so 2560 is
    // 10 units.
    w(n)[11] = 6, w(n)[13] = 7, w(n)[41] = 2560;
    CHIPsetCamera(ChipVec3{0, 0, 0}, 10, ChipVec3{0, 0, 0});
    for (int i = 0; i < 5; i++)
        CHIPproject(n);
    EXPECT_EQ(p->showDepth, 3);
    EXPECT_EQ(p->showStack[0], 1) << "shown by the first projection";
    EXPECT_EQ(p->shown, 0);
}

TEST_F(Chips, LeavingTheWorldBoundsFreesChipAndCell)
{
    const int32_t h = CHIPalloc(0);
    const int32_t m = CHIPalloc(h);
    w(m)[9] = 2;
    w(m)[10] = 30;
    ASSERT_NE(CELLalloc(30), nullptr);
    w(m)[11] = 30, w(m)[12] = 1, w(m)[13] = 31;
    // Words 26 to 31 are the lowest and highest x, y and z a member may have in the world.
    const int32_t bounds[6] = {-100, 100, -100, 100, -100, 100};
    std::memcpy(&w(m)[26], bounds, sizeof bounds);
    w(m)[57] = 60;  // falling 60 a pass
    // Words 22 to 25 bound the screen position. They are wide here, so only the world bounds can
    // end the member.
    w(m)[22] = -10000, w(m)[23] = 10000, w(m)[24] = -10000, w(m)[25] = 10000;
    CHIPupdateAll();
    EXPECT_EQ(w(m)[44], 60);
    EXPECT_TRUE(CHIPinUse(m));
    EXPECT_NE(CELLget(30), nullptr);
    // The second pass takes y from 60 to 120, beyond the upper bound of 100, and frees the chip
    // together with its cell.
    CHIPupdateAll();
    EXPECT_FALSE(CHIPinUse(m)) << "y 120 is past 100";
    EXPECT_EQ(CELLget(30), nullptr);
    EXPECT_TRUE(CHIPinUse(h));
    // A member whose cell went is freed at its next move.
    const int32_t m2 = CHIPalloc(h);
    w(m2)[9] = 2;
    w(m2)[10] = 31;
    CHIPupdateAll();
    EXPECT_FALSE(CHIPinUse(m2));
}

TEST_F(Chips, ScreenBoundsHideAMemberThatStaysInTheWorld)
{
    const int32_t h = CHIPalloc(0);
    const int32_t m = CHIPalloc(h);
    CHIPsetCamera(ChipVec3{0, 0, 0}, 10, ChipVec3{0, 0, 0});
    int32_t* k = w(m);
    k[9] = 2, k[10] = 30, k[11] = 30, k[12] = 1, k[13] = 31;
    ASSERT_NE(CELLalloc(30), nullptr);
    // Wide enough that the member is never dropped from the world; only the narrow screen window
    // below can affect it.
    const int32_t world[6] = {-100000, 100000, -100000, 100000, -100000, 100000};
    std::memcpy(&k[26], world, sizeof world);
    k[22] = 390, k[23] = 410, k[24] = 290, k[25] = 310;  // around the centre
    k[56] = 256;  // one unit right a pass: 80 pixels at distance 10
    CHIPupdateAll();
    // One unit at distance 10 is 800 * 1 / 10 = 80 pixels right of the centre 400, so x is 480,
    // past the bound of 410.
    EXPECT_EQ(CELLget(30)->x, 480);
    EXPECT_EQ(CELLget(30)->shown, 0);
    // The opposite velocity brings x back to 0, so the cell returns to 400 and has to be shown
    // again: the screen bounds hide it but do not free it.
    k[56] = -256;
    CHIPupdateAll();
    EXPECT_EQ(CELLget(30)->x, 400);
    EXPECT_EQ(CELLget(30)->shown, 1);
    EXPECT_TRUE(CHIPinUse(m));
}

TEST_F(Chips, WildKindGroupAndCountWordsDoNothing)
{
    // A head and a member whose table words lie outside the tables.
    const int32_t h = CHIPalloc(0);
    const int32_t m = CHIPalloc(h);
    const int32_t wild[] = {5, -1, 1000, INT32_MIN, INT32_MAX};
    for (int32_t v : wild) {
        SCOPED_TRACE(v);
        for (int n : {h, m})
            for (int word : {2, 7, 8, 9})
                w(n)[word] = v;
        w(m)[1] = v == 5 ? 0 : v;  // group: no chip in use
        // Cell 1500 exists, so code that went on despite the bad words would find a cell to
        // change; its changed flag is checked below.
        w(m)[10] = w(h)[10] = 1500;
        const ChipRec before[3] = {ChipTable[0], ChipTable[h], ChipTable[m]};
        // An unchanged random state shows that no spawn drew numbers, even one whose chips were
        // dropped again.
        const uint32_t seed = mathRandomState;
        EXPECT_EQ(CHIPupdateAll(), 0);
        EXPECT_EQ(mathRandomState, seed);
        EXPECT_EQ(std::memcmp(&before[1], &ChipTable[h], sizeof(ChipRec)), 0);
        EXPECT_EQ(std::memcmp(&before[2], &ChipTable[m], sizeof(ChipRec)), 0);
        EXPECT_EQ(live(), 2);
        EXPECT_EQ(CELLget(1500)->changed, 0);
    }
    // A member of no group in use is its own head: it takes its own cells.
    w(m)[1] = 4000;
    w(m)[7] = 2, w(m)[9] = 2;
    w(m)[10] = -1, w(m)[11] = 40, w(m)[12] = 1, w(m)[13] = 42;
    EXPECT_EQ(CHIPfindCell(w(m)[1]), -1) << "no such head";
    // Switches the head's own kinds off, so that this pass acts on the member alone.
    w(h)[8] = w(h)[2] = w(h)[7] = 0;
    w(h)[10] = -1;
    CHIPupdateAll();
    EXPECT_FALSE(CHIPinUse(m)) << "no cell to move in";
    EXPECT_EQ(ChipTable[4000].w[10], 0) << "the free record is left alone";
}

TEST_F(Chips, ASpawnThatFindsNoCellLeavesTheOthersCells)
{
    ASSERT_EQ(DXGLcreateSurf(44, 4, 4, 0), 1);
    // A preset 0 burst makes two members, but the range from 100 to 101 holds one cell, so the
    // second one has to be dropped.
    const int32_t h = preset(0, 100, 1, 101);  // one cell
    w(h)[9] = 0;
    CHIPupdateAll();
    ASSERT_EQ(live(), 2) << "the second of the burst found no cell";
    EXPECT_NE(CELLget(100), nullptr);
    // The next burst finds the range full as well. A dropped member that still carried the head's
    // current cell number would take cell 100 from the first member when it is freed.
    CHIPupdateAll();
    EXPECT_EQ(live(), 2);
    EXPECT_NE(CELLget(100), nullptr) << "still the first member's";
    EXPECT_TRUE(CHIPinUse(2));
    EXPECT_EQ(w(2)[10], 100);
}

TEST_F(Chips, BurstsAndSpawnChainsStayBounded)
{
    // A huge burst whose members are dropped at once, and members whose
    // setup spawns again.
    for (int32_t setup : {0, 1}) {
        CHIPfree(0);
        const int32_t h = CHIPalloc(0);
        // Carrying on after failed members would mean over two billion rounds, so the burst has to
        // end early. Setup 1 covers the other risk, members that spawn in turn without end.
        w(h)[2] = 1, w(h)[3] = 1, w(h)[5] = INT32_MAX, w(h)[7] = setup;
        CHIPupdateAll();
        EXPECT_EQ(live(), 1) << setup;
        EXPECT_EQ(chipLiveCount, 1);
        // The dropped members have to give their numbers back: with only head 1 left, the next
        // free one is 2.
        EXPECT_EQ(chipNextFree, 2);
    }
}

TEST_F(Chips, BeamAndTwinkleMembers)
{
    ASSERT_EQ(DXGLcreateSurf(44, 4, 4, 0), 1);
    CHIPsetCamera(ChipVec3{0, 0, 0}, 10, ChipVec3{0, 0, 0});
    const int32_t beam = preset(1, 100, 1, 140);
    w(beam)[8] = 0;  // keep the camera
    // With one member to a burst and the head at number 1, the first member is chip 2.
    w(beam)[5] = 1;
    CHIPresetCamera(0);
    CHIPupdateAll();
    const int32_t m = 2;
    ASSERT_TRUE(CHIPinUse(m));
    const CellRec* c = CELLget(w(m)[10]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->effect, 7);
    EXPECT_EQ(c->alphaMode, 0);
    ASSERT_GT(c->extSlot, 0);
    const ExtPrmRec* e = DRAWextSlot(c->extSlot);
    EXPECT_EQ(e->field[1], 0xFFFFF);
    EXPECT_EQ(e->field[6], 1);
    EXPECT_EQ(e->field[4], c->x) << "the trail's head at the cell";
    EXPECT_EQ(e->field[5], c->y);
    // Copied before the next pass overwrites them: the old head of the trail in fields 4 and 5
    // moves to 13 and 14, and the point held there to 11 and 12.
    const int32_t oldX = c->x, oldY = c->y;
    const int32_t trail13 = e->field[13], trail14 = e->field[14];
    CHIPupdateAll();
    // The second pass may free the member, and its trail then has nothing to compare.
    if (CHIPinUse(m)) {
        EXPECT_EQ(e->field[13], oldX) << "the trail shifts by one";
        EXPECT_EQ(e->field[14], oldY);
        EXPECT_EQ(e->field[11], trail13);
        EXPECT_EQ(e->field[12], trail14);
    }

    CHIPfree(0);
    const int32_t tw = preset(2, 200, 1, 240);
    w(tw)[8] = 0;
    w(tw)[5] = 1;
    for (int i = 0; i < 20; i++)
        CHIPupdateAll();
    int seen = 0;
    for (int n = 1; n <= CHIP_LAST; n++)
        if (CHIPinUse(n) && n != tw) {
            const CellRec* t = CELLget(w(n)[10]);
            ASSERT_NE(t, nullptr);
            // The sine runs from -65536 to 65536, so alpha swings around 127: the lowest value
            // gives -128 + 127 = -1 and the highest 128 + 127 = 255.
            EXPECT_EQ(t->alpha, int32_t((int64_t(MATHsin(w(n)[100])) * 128) >> 16) + 127);
            EXPECT_GE(t->alpha, -1);
            EXPECT_LE(t->alpha, 255);
            seen++;
        }
    // One pass adds at most one member here, so twenty passes are run to have several at different
    // angles.
    EXPECT_GT(seen, 5);
}

TEST_F(Chips, ChipUpdateRunsPassesAndARestoreRunsTheWarmUp)
{
    const int32_t h = CHIPalloc(0);
    // Word 3 is the limit of the counter in word 4. At this size it is not reached, so word 4
    // simply counts the passes.
    w(h)[3] = INT32_MAX;  // the counter climbs by one a pass
    TESTcallHandler(CHIPcmdChipUpdate, {5});
    EXPECT_EQ(w(h)[4], 5);
    // Zero and a negative count run no pass, so the counter stays at 5.
    TESTcallHandler(CHIPcmdChipUpdate, {0});
    TESTcallHandler(CHIPcmdChipUpdate, {-3});
    EXPECT_EQ(w(h)[4], 5);

    // The restore: every chip goes, the saved record comes back as a head of
    // its own, the camera is reset and the warm-up passes run, at most 4096.
    CHIPalloc(h);
    CHIPalloc(h);
    ChipRec saved = ChipTable[h];
    // The 77 stands for a number from another table state; the restore must replace it in both
    // words with the number the chip now gets.
    saved.w[0] = saved.w[1] = 77;
    // Starting from 0, the counter shows after the restore how many warm-up passes ran.
    saved.w[4] = 0;
    saved.w[10] = 5;  // a cell of the page that was left
    ASSERT_NE(CELLalloc(5), nullptr);
    // A zoom other than 1 makes the camera reset visible in the first case.
    CHIPsetZoom(0.25f);
    struct Case {
        int32_t warmup, passes;
    } cases[] = {{0, 0}, {3, 3}, {-5, 0}, {INT32_MAX, CHIP_WARMUP_MAX}};
    for (const Case& k : cases) {
        // Word 6 asks for the number of warm-up passes: 3 runs 3, -5 runs none, and INT32_MAX is
        // cut to CHIP_WARMUP_MAX.
        saved.w[6] = k.warmup;
        const int32_t n = CHIPrestoreAll(saved);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(live(), 1);
        EXPECT_EQ(w(n)[0], n);
        EXPECT_EQ(w(n)[1], n);
        EXPECT_EQ(w(n)[4], k.passes) << k.warmup;
        EXPECT_FLOAT_EQ(ChipCamera.zoom, 1.0f);
        // Frees the restored chip to show that it no longer refers to cell 5, the number in the
        // saved word 10; otherwise a cell that belongs to something else would go with it.
        CHIPfree(0);
        EXPECT_NE(CELLget(5), nullptr) << "not the restored chip's cell";
    }
}
