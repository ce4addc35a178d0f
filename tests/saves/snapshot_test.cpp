// The page snapshot: taking it at a page start, checking a stored one and
// restoring play from it, with the lists that say what a page keeps.
#include "saves_fixture.h"
#include <functional>
#include <memory>
#include "base/app.h"
#include "base/picture.h"
#include "base/surface.h"
#include "draw/extprm.h"
#include "game/snaplists.h"
#include "game/pagetable.h"
#include "game/snapshot.h"
#include "scene/chip.h"
#include "lib/handler_call.h"
#include "plat/msgbox.h"
#include "scene/autodb.h"
#include "scene/snap.h"
#include "scene/surfnames.h"
#include "script/cell.h"
#include "script/compiler.h"
#include "script/flow.h"
#include "script/image.h"
#include "script/task.h"
#include "script/vm.h"

namespace {

using Words = std::vector<uint32_t>;

// Gives each test a running main task and a second script for cells. buildPage() then makes a page
// worth saving, taken() copies the words of the last snapshot, and playState() with expectSame()
// shows whether a refused restore left play alone.
class SnapshotTest : public SaveTest {
protected:
    // Slots of the two loaded scripts. SetUp asserts that both are above 0, since load() gives 0
    // for a source that does not compile.
    int32_t mainSlot = 0, animSlot = 0;

    void SetUp() override
    {
        SaveTest::SetUp();
        CELLstartup();
        gameRunning = 1;
        // No test may stop at a message box: none is shown, and each is answered with 0.
        PLATsetMessageBoxHeadless(1);
        PLATsetMessageBoxAnswer(0);
        mainSlot = load("main.gks", ":Start\n@1 = 1\n@2 = 2\n@3 = 3\nWait 1\nJump \"Start\"\n");
        animSlot = load("anim.gks", ":Start\n@10 = @10 + 1\nWait 1\nJump \"Start\"\n");
        ASSERT_GT(mainSlot, 0);
        ASSERT_GT(animSlot, 0);
        CellRec* m = CELLget(TASK_MAIN);
        ASSERT_NE(m, nullptr);
        m->taskSlot = mainSlot;
        m->taskPc = 3;
        // The whole name field is cleared before the short name goes in. Its bytes end up in the
        // snapshot, and stray ones behind the name would have to compare equal too.
        std::memset(m->taskFile, 0, sizeof m->taskFile);
        std::strcpy(m->taskFile, "main");
        // The snapshot's page-start frame names the running script, so the current slot has to be
        // that of the main task.
        curSlot = mainSlot;
    }
    void TearDown() override
    {
        gameRunning = 0;
        ENGreset();
        SaveTest::TearDown();
    }

    static int32_t load(const char* name, const char* src)
    {
        ScriptCompileResult r;
        if (!SCRcompileSource(src, std::strlen(src), &r))
            return 0;
        return SCRloadScriptFromMemory(name, r.image.data(), r.image.size());
    }

    // A page of our own: a listed cell running anim.gks, a listed surface
    // made empty, registers, the page's place and a history entry.
    void buildPage()
    {
        // Only listed cells and surfaces are put into the snapshot. These calls take the first
        // entry of each list, so cell 5 becomes block 0 and surface 20 surface entry 0 in the
        // words.
        TESTcallHandler(PAGEcmdIChrSet, {5});
        TESTcallHandler(PAGEcmdISurfSet, {20});
        ASSERT_TRUE(DXGLcreateSurf(20, 16, 8, 0));
        CellRec* c = CELLalloc(5);
        ASSERT_NE(c, nullptr);
        c->x = 40;
        c->y = 50;
        c->srcSurf = 20;
        c->changed = 1;
        c->shown = 1;
        c->extSlot = DRAWextSlotAlloc(5);
        ASSERT_GT(c->extSlot, 0);
        // A value found nowhere else, to show that the extra parameters travel with the cell.
        ExtPrmTable[c->extSlot].field[4] = 4444;
        // The animation is set with anim.gks as the current script, then the main one is put back,
        // because the snapshot is to be taken as if from the main script.
        const int32_t running = curSlot;
        curSlot = animSlot;
        CELLsetAnime(5, "anim.gks", 3);
        curSlot = running;
        // A listed cell without a script of its own.
        TESTcallHandler(PAGEcmdIChrSet, {6});
        // The cell has neither a script nor extra parameters, so its stored code offset must say
        // "none".
        CellRec* still = CELLalloc(6);
        ASSERT_NE(still, nullptr);
        still->changed = 1;
        RegisterFile[7] = 77;
        // One register near the start and one far up show that the copy is not limited to the low
        // ones.
        RegisterFile[1999] = -5;
        pageResumeOffset = 8;
        curPageId = 12;
        // A page start enters its page in the history before the snapshot is taken; the tests do
        // it by hand, in the same order.
        PAGEappendHistory(uint32_t(curPageId));
    }
    static Words taken()
    {
        // A copy is needed, as the next snapshot overwrites the same array.
        return Words(curPageSnapshot, curPageSnapshot + SNAPSHOT_WORDS);
    }
    // What a failed restore must leave alone.
    struct PlayState {
        std::vector<int32_t> regs;
        bool cell5, surf20;
        uint32_t mainPc;
        int32_t mainDepth;
    };
    // Needs a live main task. The cell and surface of buildPage() stand for all that a restore
    // would free.
    static PlayState playState()
    {
        return {std::vector<int32_t>(RegisterFile, RegisterFile + REG_COUNT), CELLget(5) != nullptr,
            DXGLgetSurf(20) != nullptr, CELLget(TASK_MAIN)->taskPc, CallStack[CALL_STACK_MAIN].depth};
    }
    static void expectSame(const PlayState& a, const PlayState& b)
    {
        EXPECT_EQ(a.regs, b.regs);
        EXPECT_EQ(a.cell5, b.cell5);
        EXPECT_EQ(a.surf20, b.surf20);
        EXPECT_EQ(a.mainPc, b.mainPc);
        EXPECT_EQ(a.mainDepth, b.mainDepth);
    }
};

// Takes a snapshot, wrecks play, restores and takes another. Equal words mean that nothing the
// snapshot holds was lost or altered on the way.
TEST_F(SnapshotTest, TakeRestoreTakeGivesEqualWords)
{
    buildPage();
    overlaysOff = 1;
    ASSERT_EQ(SAVEtakeSnapshot(0), 1);
    const Words first = taken();
    // The word has the opposite sense of the variable: overlaysOff of 1 is stored as 0.
    EXPECT_EQ(first[SNAP_OVERLAY], 0u);
    EXPECT_EQ(first[SNAP_PAGE_ID], 12u);
    EXPECT_EQ(first[SNAP_RESUME], 8u);
    EXPECT_EQ(first[SNAP_HIST_COUNT], 1u);
    EXPECT_EQ(first[SNAP_REGS + 7], 77u);
    // The page-start frame sits above the main stack.
    EXPECT_EQ(first[SNAP_STACK_DEPTHS + CALL_STACK_MAIN], 1u);
    // The cell's code address is stored as an offset, its text resume cleared.
    const uint32_t* cell = &first[SNAP_CELLS];
    EXPECT_EQ(cell[48], SCRoffsetFromAddr(3));
    EXPECT_EQ(cell[50], 0u);
    // Block 1 is cell 6. All ones stand for no code, and the restore turns them into a taskPc of
    // 0.
    EXPECT_EQ(first[SNAP_CELLS + SNAP_CELL_BLOCK + 48], 0xFFFFFFFFu);
    // Free list entries are empty blocks with no source surface.
    EXPECT_EQ(first[SNAP_CELLS + 2 * SNAP_CELL_BLOCK + 3], 0xFFFFFFFFu);
    EXPECT_EQ(first[SNAP_CELLS + 2 * SNAP_CELL_BLOCK + 48], 0u);
    // One layer, for making the empty surface.
    EXPECT_EQ(first[SNAP_SURF_COUNTS], 1u);

    // Play goes on elsewhere: other registers, the cell and surface gone.
    RegisterFile[7] = 0;
    RegisterFile[1999] = 0;
    // The slot number is read from the cell, so it has to be freed before the cell is.
    DRAWextSlotFree(CELLget(5)->extSlot);
    CELLfree(5);
    CELLfree(6);
    DXGLfreeSurf(20);
    overlaysOff = 0;
    CELLget(TASK_MAIN)->taskPc = 5;
    curPageId = 0xFFFFFFFFu;

    ASSERT_EQ(SAVErestoreSnapshot(first.data()), 1);
    EXPECT_EQ(RegisterFile[7], 77);
    EXPECT_EQ(RegisterFile[1999], -5);
    ASSERT_NE(CELLget(5), nullptr);
    EXPECT_EQ(CELLget(5)->x, 40);
    EXPECT_EQ(CELLget(5)->taskPc, 3u);
    // The stored offset led back to the same script and to its start.
    EXPECT_EQ(CELLtaskPosition(5), 0);
    EXPECT_EQ(DRAWextSlot(CELLget(5)->extSlot)->field[4], 4444);
    ASSERT_NE(CELLget(6), nullptr);
    EXPECT_EQ(CELLget(6)->taskPc, 0u);
    EXPECT_EQ(overlaysOff, 1);
    ASSERT_NE(DXGLgetSurf(20), nullptr);
    EXPECT_EQ(DXGLgetSurf(20)->width, 16);
    // The main task resumes at the page start; the page start enters the
    // page in the history again.
    EXPECT_EQ(CELLget(TASK_MAIN)->taskPc, SCRaddrFromOffset(8));
    EXPECT_EQ(CallStack[CALL_STACK_MAIN].depth, 0);
    EXPECT_EQ(curPageId, 12u);
    // The snapshot holds one entry, page 12, and the restore takes it off again. Otherwise the
    // page start would enter the page twice.
    EXPECT_EQ(PageHistory.count, 0);

    // This stands in for the page start after a load. Without it the second snapshot would hold a
    // history count of 0 and differ from the first.
    PAGEappendHistory(uint32_t(curPageId));
    ASSERT_EQ(SAVEtakeSnapshot(0), 1);
    const Words second = taken();
    // Comparing word by word names the first place that differs, which a comparison of the vectors
    // would not.
    for (int i = 0; i < SNAPSHOT_WORDS; i++)
        ASSERT_EQ(first[i], second[i]) << "word " << i;
}

// A page the history leaves out was never entered: a restore takes no
// entry away for it.
TEST_F(SnapshotTest, APageOutsideTheHistoryKeepsTheCountAcrossARestore)
{
    buildPage();
    ASSERT_EQ(PageHistory.count, 1);
    // The page is marked in the page table as well as by the flag given to the snapshot, so both
    // agree that it was left out.
    PageInfo.flags[12] = PageFlagNoHistory;
    ASSERT_EQ(SAVEtakeSnapshot(PageFlagNoHistory), 1);
    const Words w = taken();
    // The history grows to 2 after the snapshot; the restore must bring back the stored count of 1
    // and, unlike for an ordinary page, not lower it to 0.
    PAGEappendHistory(40);
    ASSERT_EQ(SAVErestoreSnapshot(w.data()), 1);
    EXPECT_EQ(PageHistory.count, 1);
    EXPECT_EQ(PageHistory.ids[0], 12u);
}

TEST_F(SnapshotTest, ContinuedAndNoSnapshotPages)
{
    buildPage();
    ASSERT_EQ(SAVEtakeSnapshot(0), 1);
    const Words before = taken();

    // A continued page refreshes only the history words.
    RegisterFile[7] = 1234;
    curPageId = 13;
    PAGEappendHistory(13);
    // The result is 0 although the history words change: it tells whether a new snapshot was
    // taken.
    EXPECT_EQ(SAVEtakeSnapshot(0x1), 0);
    Words now = taken();
    EXPECT_EQ(now[SNAP_HIST_COUNT], 2u);
    EXPECT_EQ(now[SNAP_HIST_IDS + 1], 13u);
    EXPECT_EQ(now[SNAP_REGS + 7], 77u);
    EXPECT_EQ(now[SNAP_PAGE_ID], 12u);
    // The history ids and their count lie side by side, so one range leaves out what may change.
    // Every other word must be as before.
    for (int i = 0; i < SNAPSHOT_WORDS; i++) {
        if (i < SNAP_HIST_IDS || i > SNAP_HIST_COUNT) {
            ASSERT_EQ(before[i], now[i]) << "word " << i;
        }
    }

    // Bit 16 leaves everything, the history too.
    const Words kept = now;
    PAGEappendHistory(14);
    RegisterFile[7] = 99;
    // Bit 16 wins over bit 0: the history has a third entry by now, yet the words still show two.
    EXPECT_EQ(SAVEtakeSnapshot(0x10000 | 0x1), 0);
    EXPECT_EQ(taken(), kept);
    EXPECT_EQ(SAVEtakeSnapshot(0x10000), 0);
    EXPECT_EQ(taken(), kept);
}

TEST_F(SnapshotTest, FullMainStackKeepsThePreviousSnapshot)
{
    buildPage();
    ASSERT_EQ(SAVEtakeSnapshot(0), 1);
    const Words before = taken();
    // No room is left for the page-start frame. The snapshot has to be given up before a word is
    // written, so that the previous one can still be saved.
    CallStack[CALL_STACK_MAIN].depth = CALL_STACK_DEPTH;
    RegisterFile[7] = 5;
    PAGEappendHistory(30);
    EXPECT_EQ(SAVEtakeSnapshot(0), 0);
    // Even the new history entry for page 30 stays out, unlike on a continued page.
    EXPECT_EQ(taken(), before);
}

TEST_F(SnapshotTest, KeptSurfaceAndCellBehindAHoleSurvive)
{
    buildPage();
    for (int s : {3, 7})
        TESTcallHandler(PAGEcmdISSurfSet, {s});
    TESTcallHandler(PAGEcmdISSurfReset, {3});
    for (int c : {30, 31})
        TESTcallHandler(PAGEcmdISChrSet, {c});
    TESTcallHandler(PAGEcmdISChrReset, {30});
    // Entries hold number + 1 and 0 is a hole, so 3 and 7 were stored as 4 and 8. With the 4
    // cleared the count is 1 but the live entry is at index 1: a search that stops at the count
    // would miss it.
    EXPECT_EQ(SurfKeepList.entry[0], 0);
    EXPECT_EQ(SurfKeepList.entry[1], 8);
    EXPECT_EQ(SurfKeepList.count, 1);
    ASSERT_EQ(SAVEtakeSnapshot(0), 1);
    const Words w = taken();
    // Of the three, 3 was taken off the list, 7 is still on it and 9 never was. Only 7 may outlive
    // the restore, and the cells follow the same pattern with 31.
    for (int s : {3, 7, 9})
        ASSERT_TRUE(DXGLcreateSurf(s, 4, 4, 0));
    for (int c : {30, 31, 32})
        ASSERT_NE(CELLalloc(c), nullptr);

    ASSERT_EQ(SAVErestoreSnapshot(w.data()), 1);
    EXPECT_EQ(DXGLgetSurf(3), nullptr);
    EXPECT_NE(DXGLgetSurf(7), nullptr);
    EXPECT_EQ(DXGLgetSurf(9), nullptr);
    EXPECT_EQ(CELLget(30), nullptr);
    EXPECT_NE(CELLget(31), nullptr);
    EXPECT_EQ(CELLget(32), nullptr);
}

TEST_F(SnapshotTest, SaveListCommandsFillHolesAndClearEntries)
{
    // The same surface may be listed twice: the entries become 5, 6, 5. One reset of surface 4
    // then clears both of its entries and the count drops from 3 to 1.
    for (int s : {4, 5, 4})
        TESTcallHandler(PAGEcmdISurfSet, {s});
    EXPECT_EQ(surfSaveCount, 3);
    // Layer data is put in by hand so that the reset has something to clear along with the number.
    SurfSaveList.layerCount[0] = 2;
    SurfSaveList.registryIds[0][0] = 9;
    TESTcallHandler(PAGEcmdISurfReset, {4});
    EXPECT_EQ(surfSaveCount, 1);
    EXPECT_EQ(SurfSaveList.ids[0], 0);
    EXPECT_EQ(SurfSaveList.ids[1], 6);
    EXPECT_EQ(SurfSaveList.ids[2], 0);
    EXPECT_EQ(SurfSaveList.layerCount[0], 0);
    EXPECT_EQ(SurfSaveList.registryIds[0][0], 0u);
    // An empty layer is not all zeros: this word goes back to 0xFFFFFF.
    EXPECT_EQ(SurfSaveList.layers[0][0].word[3], 0xFFFFFFu);
    TESTcallHandler(PAGEcmdISurfSet, {8});
    // The first hole is filled again before the list grows, with 8 + 1.
    EXPECT_EQ(SurfSaveList.ids[0], 9);
    TESTcallHandler(PAGEcmdIChrSet, {2});
    TESTcallHandler(PAGEcmdIChrSet, {3});
    // -1 empties the whole list rather than one entry.
    TESTcallHandler(PAGEcmdIChrReset, {-1});
    EXPECT_EQ(CellSaveList.count, 0);
    EXPECT_EQ(CellSaveList.entry[0], 0);
    EXPECT_EQ(CellSaveList.entry[1], 0);
}

// The largest number has no entry (number + 1): no list takes it.
TEST_F(SnapshotTest, SaveListsPassOverTheLargestNumber)
{
    const SurfSaveListRec surfaces = SurfSaveList;
    // Adding 1 to INT32_MAX would overflow, so the number has to be turned away before the sum is
    // made, when setting and when resetting alike.
    for (auto cmd : {PAGEcmdISurfSet, PAGEcmdISurfReset})
        TESTcallHandler(cmd, {INT32_MAX});
    EXPECT_EQ(std::memcmp(&SurfSaveList, &surfaces, sizeof surfaces), 0);
    EXPECT_EQ(surfSaveCount, 0);
    for (auto cmd : {PAGEcmdISSurfSet, PAGEcmdIChrSet, PAGEcmdISChrSet, PAGEcmdISSurfReset, PAGEcmdIChrReset,
             PAGEcmdISChrReset})
        TESTcallHandler(cmd, {INT32_MAX});
    for (const SnapListRec* l : {&SurfKeepList, &CellSaveList, &CellKeepList}) {
        EXPECT_EQ(l->count, 0);
        EXPECT_EQ(l->entry[0], 0);
    }
}

TEST_F(SnapshotTest, ColourFilterLayerIsAppliedAgain)
{
    buildPage();
    // The surface must be on the list before it is made and filtered, for its layers are recorded
    // in its list entry.
    TESTcallHandler(PAGEcmdISurfSet, {21});
    ASSERT_TRUE(DXGLcreateSurf(21, 4, 4, 0));
    const SnapCurve curves[3] = {{128, 200, 220, 255}, {128, 10, 100, 200}, {128, 60, 128, 255}};
    ASSERT_TRUE(SNAPcolourFilter(21, 21, 255, 0, curves));
    const SurfRec* s = DXGLgetSurf(21);
    ASSERT_TRUE(s && s->pixels);
    const std::string filtered(reinterpret_cast<const char*>(s->pixels), size_t(s->pitch) * s->height);
    // Pixels that were all zero would match an empty surface, and the comparison after the restore
    // would prove nothing.
    ASSERT_NE(filtered, std::string(filtered.size(), '\0'));
    ASSERT_EQ(SAVEtakeSnapshot(0), 1);
    const Words w = taken();
    const int e = DXGLsaveListIndex(21);
    ASSERT_GE(e, 0);
    // Two layers: the making of the surface and the filter upon it. The restore runs them again in
    // that order, as the pixels themselves are not compared with stored ones but made anew.
    EXPECT_EQ(w[SNAP_SURF_COUNTS + e], 2u);
    // Each surface has four layer ids in a row, so this is the id of layer 1. The filter comes
    // from no registered picture, hence all ones.
    EXPECT_EQ(w[SNAP_SURF_IDS + e * 4 + 1], 0xFFFFFFFFu);

    DXGLfreeSurf(21);
    ASSERT_EQ(SAVErestoreSnapshot(w.data()), 1);
    // The old pointer ended with the free above, so the surface is looked up again.
    s = DXGLgetSurf(21);
    ASSERT_TRUE(s && s->pixels);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->pixels), size_t(s->pitch) * s->height), filtered);
    EXPECT_EQ(SurfSaveList.layerCount[e], 2);
}

// Each forged snapshot is refused before anything is freed.
TEST_F(SnapshotTest, CheckRefusesForgedSnapshotsAndPlayStays)
{
    // Starts from a snapshot that passes and spoils one thing at a time, so each refusal can be
    // laid to that one change. Restoring must refuse what the check refuses, with play as it was.
    buildPage();
    ASSERT_EQ(SAVEtakeSnapshot(0), 1);
    const Words good = taken();
    ASSERT_EQ(SAVEcheckSnapshot(good.data()), 1);
    // A frame is 9 words: a 32-byte script name in words 0 to 7 and the resume offset in word 8.
    // This is the first frame of the main stack, which holds the page start.
    const uint32_t mainTop = SNAP_STACKS + CALL_STACK_MAIN * CALL_STACK_DEPTH * 9;
    struct Forgery {
        const char* what;
        std::function<void(Words&)> forge;
    };
    const Forgery cases[] = {
        // 40 frames each naming a real place: only the depth is wrong.
        {"stack depth 40",
            [&](Words& w) {
                // 36 bytes are one whole frame.
                for (int i = 0; i < 40; i++)
                    std::memcpy(&w[SNAP_STACKS + (3 * CALL_STACK_DEPTH + i) * 9], &w[mainTop], 36);
                w[SNAP_STACK_DEPTHS + 3] = 40;
            }},
        {"empty main stack", [](Words& w) { w[SNAP_STACK_DEPTHS + CALL_STACK_MAIN] = 0; }},
        {"negative depth", [](Words& w) { w[SNAP_STACK_DEPTHS] = uint32_t(-1); }},
        {"9,000 history entries", [](Words& w) { w[SNAP_HIST_COUNT] = 9000; }},
        {"resume offset outside its script", [&](Words& w) { w[mainTop + 8] = 0x100000; }},
        {"resume offset off a cell", [&](Words& w) { w[mainTop + 8] = 12; }},
        {"unknown main script", [&](Words& w) { std::memcpy(&w[mainTop], "nothere.gks", 12); }},
        {"unterminated frame name", [&](Words& w) { std::memset(&w[mainTop], 'a', 32); }},
        {"cell offset outside its script", [](Words& w) { w[SNAP_CELLS + 48] = 0x7FFFFFF8; }},
        {"cell file unterminated", [](Words& w) { std::memset(&w[SNAP_CELLS + 39], 'b', 32); }},
        {"music channel 32", [](Words& w) { w[SNAP_BGM + 2] = 32; }},
        {"layer count 5", [](Words& w) { w[SNAP_SURF_COUNTS] = 5; }},
        {"partner position 80",
            [](Words& w) {
                w[SNAP_SURF_IDS] = 3;
                w[SNAP_SURF_LAYERS] = 0x10000;
                w[SNAP_SURF_LAYERS + 4] = 80;
            }},
        {"empty surface too wide", [](Words& w) { w[SNAP_SURF_LAYERS] = 0xFFFF; }},
        {"page number 40,000", [](Words& w) { w[SNAP_PAGE_ID] = 40000; }},
        {"cursor name unterminated", [](Words& w) { std::memset(&w[SNAP_CURSOR_NAME], 'c', 32); }},
        {"message objects 33", [](Words& w) { w[SNAP_MSGOBJ_STATE] = 33; }},
        {"chip passes 1,001",
            [](Words& w) {
                w[SNAP_CHIP + 5] = 1;
                w[SNAP_CHIP + 6] = 1001;
            }},
        {"AutoDB target outside",
            [](Words& w) {
                // The slot is marked active together with the bad target, so that the target
                // belongs to a slot in use.
                w[SNAP_ADB_SLOTS + 27] = AdbSlotActive;
                w[SNAP_ADB_SLOTS] = 1000;
            }},
        {"AutoDB step outside",
            [](Words& w) {
                w[SNAP_ADB_SLOTS + 27] = AdbSlotActive;
                w[SNAP_ADB_SLOTS + 1] = 10000;
            }},
        {"AutoDB target record's register", [](Words& w) { w[SNAP_ADB_TARGETS + 1] = 4990; }},
        {"event queue of 16", [](Words& w) { w[SNAP_EVT_COUNTS + 2] = 16; }},
        {"event index 1,024",
            [](Words& w) {
                // With a count of 1 the first queue entry is live, and its index has to be within
                // range.
                w[SNAP_EVT_COUNTS] = 1;
                w[SNAP_EVT_QUEUES] = 1024;
            }},
        {"65 map objects", [](Words& w) { w[SNAP_EVT_MAP_COUNT] = 65; }},
    };
    // Play as it stands after the page went on.
    RegisterFile[7] = 4321;
    const PlayState before = playState();
    for (const Forgery& f : cases) {
        SCOPED_TRACE(f.what);
        // A fresh copy each time, so that one forgery cannot hide behind another.
        Words w = good;
        f.forge(w);
        EXPECT_EQ(SAVEcheckSnapshot(w.data()), 0);
        EXPECT_EQ(SAVErestoreSnapshot(w.data()), 0);
        expectSame(before, playState());
    }
    // The good words still restore after all the refusals, so none of them left the game in a
    // state that blocks a load.
    EXPECT_EQ(SAVErestoreSnapshot(good.data()), 1);
}

TEST_F(SnapshotTest, LayerNamesAreCutAt15Bytes)
{
    // The entry is filled without an ending zero, so the string read back below ends only where
    // the call put one.
    std::memset(SurfNameTable[4], 'x', SURFNAME_ENTRY_SIZE);
    // Layer names take 16 bytes each, so layer 1 starts at byte 16. The folder is dropped, then 15
    // bytes are kept and a zero ends them.
    SAVEsetLayerName(4, 1, "Graph\\averyveryverylongname.bmp");
    EXPECT_EQ(std::string(&SurfNameTable[4][16]), "averyveryverylo");
    // The next layer's place is untouched.
    EXPECT_EQ(SurfNameTable[4][32], 'x');
    // An entry has room for layers 0 to 7: layer 8 would begin at byte 128, right behind the 127
    // checked below. Surface 1000 is refused as well.
    SAVEsetLayerName(4, 8, "ignored");
    SAVEsetLayerName(1000, 0, "ignored");
    EXPECT_EQ(SurfNameTable[4][127], 'x');
}

TEST_F(SnapshotTest, HistoryDropsItsOldestWhenFull)
{
    // Two ids more than fit: 0 and 1 are pushed out, 2 becomes the oldest and SNAP_HISTORY_MAX + 1
    // the newest.
    for (int i = 0; i < SNAP_HISTORY_MAX + 2; i++)
        PAGEappendHistory(uint32_t(i));
    EXPECT_EQ(PageHistory.count, SNAP_HISTORY_MAX);
    EXPECT_EQ(PageHistory.ids[0], 2u);
    EXPECT_EQ(PageHistory.ids[SNAP_HISTORY_MAX - 1], uint32_t(SNAP_HISTORY_MAX + 1));
    // A page just entered has no choice yet, which is marked 0xFF.
    EXPECT_EQ(PageHistory.choices[SNAP_HISTORY_MAX - 1], 0xFF);
}

TEST_F(SnapshotTest, ThumbnailRefreshNeedsATakenSnapshot)
{
    // Before the first snapshot there are no words whose thumbnail could be renewed.
    EXPECT_EQ(SAVEupdateSnapshotThumb(), 0);
    buildPage();
    ASSERT_EQ(SAVEtakeSnapshot(0), 1);
    RegisterFile[160] = 1;
    ASSERT_TRUE(DXGLcreateSurf(309, 800, 600, 0));
    // With the same byte everywhere, shrinking the picture yields 0xC0 again, so the test need not
    // know how the pixels are sampled.
    std::memset(DXGLgetSurf(309)->pixels, 0xC0, size_t(DXGLgetSurf(309)->pitch) * 600);
    EXPECT_EQ(SAVEupdateSnapshotThumb(), 1);
    EXPECT_EQ(curPageSnapshot[SNAP_THUMB] & 0xFF, 0xC0u);
    EXPECT_EQ(snapSourceSurf, 1001);
}

TEST_F(SnapshotTest, ResetReturnsTheSnapshotState)
{
    buildPage();
    TESTcallHandler(PAGEcmdISSurfSet, {3});
    ASSERT_EQ(SAVEtakeSnapshot(0), 1);
    // The reset is called here and once more in TearDown, so it must bear being run twice.
    ENGreset();
    EXPECT_EQ(snapshotTaken, 0);
    EXPECT_EQ(curPageId, 0xFFFFFFFFu);
    EXPECT_EQ(pageResumeOffset, 0);
    EXPECT_EQ(PageHistory.count, 0);
    EXPECT_EQ(SurfKeepList.count, 0);
    EXPECT_EQ(CellSaveList.count, 0);
    EXPECT_EQ(surfSaveCount, 0);
    // The words themselves are wiped too: the 77 that buildPage() put in register 7 is gone.
    EXPECT_EQ(curPageSnapshot[SNAP_REGS + 7], 0u);
}

}  // namespace

// The first group head goes into the snapshot whole; a restore frees every
// chip and brings the head back as a group of its own, warm-up passes run.
TEST_F(SnapshotTest, TheFirstChipHeadIsKeptAndRestored)
{
    buildPage();
    ASSERT_EQ(SAVEtakeSnapshot(0), 1);
    // All zeros are the record of "no chip", which a restore can tell from a head, since a head's
    // word 1 is its own number and above 0.
    for (int i = 0; i < SNAP_CHIP_WORDS; i++)
        ASSERT_EQ(curPageSnapshot[SNAP_CHIP + i], 0u) << "no chip, no record";

    const int32_t head = CHIPalloc(0);
    ASSERT_GT(head, 0);
    ASSERT_EQ(ChipTable[head].w[1], head);
    ChipTable[head].w[40] = 4242;  // a word of its own to find again
    ChipTable[head].w[6] = 0;      // no warm-up passes
    // A member given the head's number joins its group. It is there to show that the snapshot
    // keeps the head alone.
    const int32_t member = CHIPalloc(head);
    ASSERT_GT(member, 0);
    ASSERT_EQ(SAVEtakeSnapshot(0), 1);
    EXPECT_EQ(curPageSnapshot[SNAP_CHIP + 1], uint32_t(head));
    EXPECT_EQ(curPageSnapshot[SNAP_CHIP + 40], 4242u);
    const Words saved = taken();

    CHIPfree(0);
    // A chip that the snapshot knows nothing of, for the restore to free.
    const int32_t other = CHIPalloc(0);
    ASSERT_GT(other, 0);
    ASSERT_EQ(SAVErestoreSnapshot(saved.data()), 1);
    int live = 0, found = 0;
    // Chip numbers start at 1. The search is needed because the restored head need not get its old
    // number.
    for (int n = 1; n < CHIP_COUNT; n++)
        if (CHIPinUse(n)) {
            live++;
            found = n;
        }
    ASSERT_EQ(live, 1) << "the member and the other chip are gone";
    // Word 1 must name the number it has now, not the saved one, or the head would belong to a
    // group that is not there.
    EXPECT_EQ(ChipTable[found].w[1], found);
    EXPECT_EQ(ChipTable[found].w[40], 4242);
}
