// Pages: the page table built from the registered scripts, the page start's
// skip rules and category call, the page end's waits, and the file registry
// that names the scripts and the music.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "base/cursor.h"
#include "base/input.h"
#include "base/pack.h"
#include "base/picture.h"
#include "base/sound.h"
#include "base/stream.h"
#include "engine/reset.h"
#include "game/filereg.h"
#include "game/globalstore.h"
#include "game/pagetable.h"
#include "game/sound.h"
#include "lang/langtest.h"
#include "lib/testlib.h"
#include "script/keyword.h"
#include "script/pagemode.h"
#include "text/escface.h"
#include "text/msgcfg.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"

namespace {

// Value of curPageId while no page is open: the tests expect it after a page end, after a reset
// and after a page start that was refused.
constexpr uint32_t kNoPage = 0xFFFFFFFFu;

// Finds the index of IPageStart in KeywordTable by name, so the tests hold no fixed number for it.
// Script cells carry this index as their kind.
int pageStartKind()
{
    for (int i = 0; i < KW_COUNT; i++)
        if (std::strcmp(KeywordTable[i].name, "IPageStart") == 0) return i;
    // Reached only if the table has no such name; -1 is no table index.
    return -1;
}

// Scripts run as the main task, with a program folder of their own and
// every module at its start.
class Pages : public LangTest {
protected:
    std::string dir;

    // The engine is reset before the language setup, so nothing an earlier test left in the
    // globals reaches this one. If the folder cannot be made, the fatal assert keeps gtest from
    // running the test body.
    void SetUp() override
    {
        ENGreset();
        LangTest::SetUp();
        dir = TESTmakeTempDir("pages");
        ASSERT_FALSE(dir.empty());
        TESTuseProgramFolder(dir);
    }
    // Undoes SetUp in order: the script side first, then the engine, then the packs, and the
    // folder last, once these have finished with it.
    void TearDown() override
    {
        LangTest::TearDown();
        ENGreset();
        FPKfreeAll();
        TESTremoveDir(dir);
    }
    // A script registered under number 0 and findable as a script file.
    int32_t registered(const char* name, const std::string& src)
    {
        // The file on disk is what makes a rebuild scan the script, since a script that is loaded
        // but has no file is skipped. The checks are EXPECTs because an ASSERT cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(TESTwriteFile(dir + "/" + name, src));
        const int32_t s = load(name, src);
        EXPECT_GT(s, 0);
        return s;
    }
    // Runs the main task one frame at a time.
    static void frame() { SCRrunFrame(); }
};

TEST_F(Pages, RebuildTakesPageAndFlagsOfOneAndTwoOperandStarts)
{
    // One start without a flags operand and one with it, so that both statement lengths are
    // scanned.
    const std::string src = ":Start\nIPageStart(5)\n@1 = 1\nIPageStart(7, 0x1020003)\n@2 = 2\n:L\nWait 1\nJump \"L\"\n";
    const int32_t s = registered("main.gks", src);
    enterMain(s);
    RegisterFile[3000] = 0;
    // Registered by the script itself, then the table built.
    start(":Start\nIFileSet(0, \"main.gks\")\nIPageInit()\n:L\nWait 1\nJump \"L\"\n", "boot.gks");
    // One frame runs the boot script up to its Wait. The registration must come before IPageInit,
    // because the rebuild scans the scripts the registry names at that moment.
    frame();
    // The stored id is the file number plus one, so number 0 gives 1 and an id of 0 can mean that
    // no script starts the page.
    EXPECT_EQ(PageInfo.scriptId[5], 1u);
    EXPECT_EQ(PageInfo.scriptId[7], 1u);
    // A start without a flags operand gets flags 0.
    EXPECT_EQ(PageInfo.flags[5], 0u);
    EXPECT_EQ(PageInfo.flags[7], 0x1020003u);
    // Each position is the first operand cell of its statement.
    const ScriptCell* code = SCRslot(s)->image.code;
    // Operand cells come before their keyword cell, and PAGEscriptPos returns the cell index plus
    // one, which leaves 0 for "not found". For page 7 with two operands, code[addr - 1] holds 7,
    // code[addr] the flags and code[addr + 1] the keyword.
    const int kind = pageStartKind();
    for (auto [page, operands] : {std::pair{5, 1}, std::pair{7, 2}}) {
        // A value no page here has, so the comparison below shows that the call wrote the flags.
        uint32_t flags = 0xdead;
        const uint32_t addr = PAGEscriptPos(s, page, &flags);
        ASSERT_NE(addr, 0u) << page;
        EXPECT_EQ(flags, PageInfo.flags[page]);
        EXPECT_EQ(code[addr - 1].value, uint32_t(page));
        EXPECT_EQ(code[addr - 1 + operands].kind, kind) << page;
    }
    // Pages the scripts do not start are not in the table.
    EXPECT_EQ(PageInfo.scriptId[6], 0u);
    // The flags pointer may be null when the caller does not need them.
    EXPECT_EQ(PAGEscriptPos(s, 6, nullptr), 0u);
}

TEST_F(Pages, RebuildSkipsScriptsItCannotFindAndKeepsTheCacheAsItWas)
{
    // Registered but without a script file: not scanned.
    load("lost.gks", ":Start\nIPageStart(9)\n");
    // Found as a file and not in the cache: loaded, scanned and let go.
    const std::string src = ":Start\nIPageStart(11, 4)\n";
    // The source under Script, the image where the loader looks.
    ASSERT_TRUE(TESTwriteFile(dir + "/Script/other.gks", src));
    // The image is compiled from the same source, so the page scanned from it is the 11 written
    // above.
    ASSERT_TRUE(TESTwriteFile(dir + "/ScrBin/other.gkx", compileImage(src)));
    for (const char* name : {"lost.gks", "other.gks", "pic.png"}) {
        // The count goes up before the id is set from it, so the ids are 1, 2 and 3 and other.gks
        // is the 2 expected below. The picture gets an entry as well, to show that a file that is
        // no script does not upset the scan.
        FileRegEntry& e = FileRegistry.entry[FileRegistry.count++];
        std::strcpy(e.name, name);
        e.id = uint32_t(FileRegistry.count);
    }
    EXPECT_EQ(PAGEloadPageInfo(), 1);
    // lost.gks sits in the cache, yet its page 9 is missing: the script file decides, not the
    // cached script.
    EXPECT_EQ(PageInfo.scriptId[9], 0u);
    EXPECT_EQ(PageInfo.scriptId[11], 2u);
    EXPECT_EQ(PageInfo.flags[11], 4u);
    // Slot 0 means not in the cache. The script loaded just for the scan is gone again, while the
    // one that was there before stays.
    EXPECT_EQ(SCRfindSlot(-1, "other.gks"), 0);
    EXPECT_NE(SCRfindSlot(-1, "lost.gks"), 0);
}

TEST_F(Pages, APageInfoFileOfTheRightSizeIsTheTableAndAnyOtherIsIgnored)
{
    std::string file(PAGE_INFO_FILE_SIZE, '\0');
    // The file is eight bytes and then three tables of PAGE_COUNT words: script ids, positions,
    // flags. Page 39999 of the second table therefore lies at 8 + 4 * PAGE_COUNT + 4 * 39999.
    auto word = [&](size_t table, size_t page, uint32_t v) {
        std::memcpy(&file[8 + table * 4 * PAGE_COUNT + 4 * page], &v, 4);
    };
    // The highest page number is used because a wrong table size or offset shows there first;
    // 40000 is already refused by the page start.
    word(0, 39999, 3);
    word(1, 39999, 0x40);
    word(2, 39999, 0x20000);
    ASSERT_TRUE(TESTwriteFile(dir + "/ScrBin/PageInfo.GKX", file));
    ASSERT_EQ(PAGEloadPageInfo(), 1);
    EXPECT_EQ(PageInfo.scriptId[39999], 3u);
    EXPECT_EQ(PageInfo.position[39999], 0x40u);
    EXPECT_EQ(PageInfo.flags[39999], 0x20000u);
    // One byte short: rebuilt, and with nothing registered the table is empty.
    ASSERT_TRUE(TESTwriteFile(dir + "/ScrBin/PageInfo.GKX", file.substr(1)));
    // Falling back to a rebuild still counts as success. The entry from the first load must not
    // survive it, so the rebuild has to clear the table.
    ASSERT_EQ(PAGEloadPageInfo(), 1);
    EXPECT_EQ(PageInfo.scriptId[39999], 0u);
}

TEST_F(Pages, RebuildReadsNoCellBeforeTheCode)
{
    // An IPageStart as the very first cell of an image (a jump target, so
    // the loader takes it): its operands would lie before the code.
    const int kind = pageStartKind();
    // The keyword is at index 0, where the operand cells of an ordinary statement would already
    // have gone by.
    const ScriptCell code[] = {{0, 2, uint16_t(kind), 0}, {0, 0, KW_STATEMENT_END, 0}};
    const LabelEntry label{0, GSX_NONE, 0, 0};
    std::vector<uint8_t> img(4096);
    const size_t n = SCRbuildImage(img.data(), img.size(), "", 0, &label, 1, nullptr, 0, code, 2);
    ASSERT_GT(n, 0u);
    // The content does not matter: the file makes the script findable, and the image scanned is
    // the one loaded from memory on the next line.
    ASSERT_TRUE(TESTwriteFile(dir + "/odd.gks", "x"));
    ASSERT_GT(SCRloadScriptFromMemory("odd.gks", img.data(), n), 0);
    FileRegEntry& e = FileRegistry.entry[0];
    std::strcpy(e.name, "odd.gks");
    e.id = 1;
    FileRegistry.count = 1;
    // A stale id in page 0 must be gone afterwards, which shows both that the table is cleared and
    // that nothing was taken from the odd statement.
    PageInfo.scriptId[0] = 77;
    EXPECT_EQ(PAGErebuildPageInfo(), 1);
    EXPECT_EQ(PageInfo.scriptId[0], 0u);
}

TEST_F(Pages, APositionIsAJumpTargetOnlyAtAnIPageStartOfItsScript)
{
    const int32_t s = load("main.gks", ":Start\nIPageStart(5)\n@1 = 1\n");
    const int32_t other = load("other.gks", ":Start\n@1 = 1\n@2 = 2\n@3 = 3\n");
    FileRegEntry& e = FileRegistry.entry[0];
    std::strcpy(e.name, "main.gks");
    e.id = 1;
    ASSERT_TRUE(TESTwriteFile(dir + "/main.gks", "x"));
    PAGErebuildPageInfo();
    // Positions count bytes and a cell takes eight. This start has one operand, so good + 8 is its
    // keyword cell and good + 1 falls inside the operand cell.
    const uint32_t good = PageInfo.position[5];
    // The unchanged position has to work first, or the zeros below would prove nothing about the
    // changed ones.
    ASSERT_NE(PAGEscriptPos(s, 5, nullptr), 0u);
    const struct {
        uint32_t position;
        int32_t slot, page;
    } bad[] = {
        {good, other, 5},  // another script's cells
        {good + 1, s, 5},  // inside a cell
        {good + 8, s, 5},  // the keyword itself
        {0x7FFFFFF8u, s, 5},  // past the code
        {good, s, -1},
        {good, s, 40000},
        {good, 0, 5},
        {good, s, 6},  // a page no script starts
    };
    for (const auto& b : bad) {
        // Only page 5 gets the planted position, so the rows with another page number are refused
        // for their page and not for the position.
        PageInfo.position[5] = b.position;
        uint32_t flags = 0xdead;
        EXPECT_EQ(PAGEscriptPos(b.slot, b.page, &flags), 0u) << b.position << " " << b.slot << " " << b.page;
        // A refused lookup leaves the caller's flags as they were.
        EXPECT_EQ(flags, 0xdeadu);
    }
}

TEST_F(Pages, PageStartOpensThePageAndEntersItInTheHistory)
{
    PageInfo.flags[12] = 0x20000;  // not in history
    // The Wait between the two starts puts each page in a frame of its own, so the history can be
    // checked after each.
    start(":Start\nIPageStart(3)\n@1 = 1\nWait 1\nIPageStart(12)\n@2 = 1\n:L\nWait 1\nJump \"L\"\n");
    curPageKind = 2;
    frame();
    // The kind goes above bit 27 and the page number below it: kind 2 and page 3 give 0x20000003.
    // The history stores the same combined value.
    EXPECT_EQ(curPageId, (2u << 28) | 3u);
    EXPECT_EQ(msgPageState, 1);
    // The offset of the statement from the start of the code: its operand follows ":Start".
    const ScriptCell* code = SCRslot(CELLget(TASK_MAIN)->taskSlot)->image.code;
    // The resume offset is in bytes, so dividing by the cell size of eight gives the index of the
    // page operand, and the keyword is one cell on.
    EXPECT_EQ(code[pageResumeOffset / 8].value, 3u);
    EXPECT_EQ(code[pageResumeOffset / 8 + 1].kind, pageStartKind());
    ASSERT_EQ(PageHistory.count, 1);
    EXPECT_EQ(PageHistory.ids[0], (2u << 28) | 3u);
    EXPECT_EQ(PageHistory.choices[0], 0xff);
    frame();
    EXPECT_EQ(RegisterFile[2], 1);
    EXPECT_EQ(curPageId, (2u << 28) | 12u);
    // Page 12 is open but its flag kept it out, so the count is still that of page 3 alone.
    EXPECT_EQ(PageHistory.count, 1);
}

TEST_F(Pages, PageNumbersOutsideTheTableDoNothing)
{
    for (int32_t page : {-1, 40000, 0x7FFFFFFF}) {
        SCOPED_TRACE(page);
        // The loop starts afresh in each round, since the registers and page state of the round
        // before would hide a change.
        ENGreset();
        LangTest::SetUp();
        // These values differ from what an opened page would leave: the state would become 1 and,
        // for an unread page, the read mark 0. The skip bits under the read-only option would be
        // cleared too.
        msgPageState = 0x55;
        curPageRead = 1;
        PageModeWord = PageModeSkip | PageModeSkipActive | PageModeSkipReadOnly;
        start(":Start\nIPageStart(@100)\n@1 = 1\n:L\nWait 1\nJump \"L\"\n");
        // The page number is read when the statement runs, so the register can be set after the
        // script is started.
        RegisterFile[100] = page;
        frame();
        // The refused start does not stop the script; the next statement runs in the same frame.
        EXPECT_EQ(RegisterFile[1], 1);
        EXPECT_EQ(curPageId, kNoPage);
        EXPECT_EQ(msgPageState, 0x55);
        EXPECT_EQ(curPageRead, 1);
        EXPECT_EQ(PageHistory.count, 0);
        EXPECT_TRUE(PageModeWord & PageModeSkip);
    }
}

TEST_F(Pages, SkipStopsAtUnreadPagesAsItsOptionSays)
{
    // The read-only option stops at an unread page whatever came before. The other option stops
    // just at the step from read to unread text, so prevRead 1 with read 0 stops and prevRead 0
    // with read 0 goes on. With neither option, skip runs through.
    const struct {
        uint32_t option;
        int32_t prevRead, read;
        bool stops;
    } cases[] = {
        {PageModeSkipReadOnly, 1, 0, true},
        {PageModeSkipReadOnly, 0, 0, true},
        {PageModeSkipReadOnly, 1, 1, false},
        {PageModeStopAtUnread, 1, 0, true},
        {PageModeStopAtUnread, 0, 0, false},  // already in unread text
        {PageModeStopAtUnread, 0, 1, false},
        {0, 1, 0, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.option << " " << k.prevRead << " " << k.read);
        ENGreset();
        LangTest::SetUp();
        if (k.read) SAVEsetPageRead(20);
        // At the page start this is still the mark of the page before. The start moves it to
        // prevPageRead and then loads the new page's own mark, and the stop rules compare the two.
        curPageRead = k.prevRead;
        PageModeWord = k.option | PageModeSkip | PageModeSkipActive | PageModeAdvancing;
        start(":Start\nIPageStart(20)\n:L\nWait 1\nJump \"L\"\n");
        frame();
        EXPECT_EQ(prevPageRead, k.prevRead);
        EXPECT_EQ(curPageRead, k.read);
        // True when both skip bits are gone, so a stop that clears one of them fails the test.
        EXPECT_EQ(!(PageModeWord & (PageModeSkip | PageModeSkipActive)), k.stops);
        EXPECT_TRUE(PageModeWord & PageModeAdvancing);
    }
}

TEST_F(Pages, CategoryCallPushesItsFrameOnlyWhenTheLabelIsFound)
{
    load("cat.gks", ":Start\n:C\n@5 = 5\nReturn\n");
    // The categories are in the top byte of the flags: 0x02000000 gives 2, which register 23
    // accepts.
    PageInfo.flags[4] = 0x02000000;
    RegisterFile[23] = 2;
    std::strcpy(categoryCall.file, "cat.gks");
    std::strcpy(categoryCall.label, "Missing");
    // Page 4 is started twice, a frame apart, so the label can be changed between the two calls.
    start(":Start\nIPageStart(4)\n@1 = @1 + 1\nWait 1\nIPageStart(4)\n@2 = 1\n:L\nWait 1\nJump \"L\"\n");
    frame();
    // The label is looked up before the return frame is pushed. With no label the depth stays 0,
    // the script goes on and no message box appears.
    EXPECT_EQ(CallStack[CALL_STACK_MAIN].depth, 0);
    EXPECT_EQ(RegisterFile[1], 1);
    EXPECT_EQ(boxes(), 0);
    // Found: the call runs and returns after the page start.
    std::strcpy(categoryCall.label, "C");
    frame();
    EXPECT_EQ(RegisterFile[5], 5);
    EXPECT_EQ(RegisterFile[2], 1);
    // The Return in the called script took the pushed frame off again.
    EXPECT_EQ(CallStack[CALL_STACK_MAIN].depth, 0);
    // Register 24 refuses the page's categories.
    RegisterFile[5] = 0;
    RegisterFile[24] = 2;
    start(":Start\nIPageStart(4)\n@6 = 1\n:L\nWait 1\nJump \"L\"\n", "again.gks");
    frame();
    EXPECT_EQ(RegisterFile[5], 0);
    EXPECT_EQ(RegisterFile[6], 1);
}

TEST_F(Pages, CategoryCallOnAFullStackIsFatal)
{
    load("cat.gks", ":Start\n:C\n@5 = 5\nReturn\n");
    PageInfo.flags[4] = 0x01000000;
    RegisterFile[23] = 1;
    std::strcpy(categoryCall.file, "cat.gks");
    std::strcpy(categoryCall.label, "C");
    // The stack is filled by hand, so the found label has no room for its return frame.
    CallStack[CALL_STACK_MAIN].depth = CALL_STACK_DEPTH;
    start(":Start\nIPageStart(4)\n@1 = 1\n:L\nWait 1\nJump \"L\"\n");
    // The run ends with one message box. Neither the called script nor the statement after the
    // page start has run.
    EXPECT_EQ(runFrames(3), 0);
    EXPECT_EQ(boxes(), 1);
    EXPECT_EQ(RegisterFile[5], 0);
    EXPECT_EQ(RegisterFile[1], 0);
}

// Scripts that open page 3 and end it in window 0.
const char kOnePage[] = ":Start\nIPageStart(3)\nIPageEnd(0)\n@1 = 1\n:L\nWait 1\nJump \"L\"\n";

TEST_F(Pages, AHeldAdvanceKeyMustBeLetGoAndPressedAgain)
{
    start(kOnePage);
    // The key is down before the page end is reached, as when it is still held from the page
    // before.
    repeatMask2 = 0x10;
    frame();
    EXPECT_EQ(curPageId, 3u);
    // waiting 1 means that the window wants the key released first; 0 means that it takes the next
    // press.
    EXPECT_EQ(MsgWinTable[0].waiting, 1);
    EXPECT_EQ(MsgWinTable[0].pageWaitShown, 1);
    // The read bit is set as the page end is reached.
    EXPECT_EQ(SAVEtestPageRead(3), 1);
    frame();
    EXPECT_EQ(curPageId, 3u);
    // Letting go only moves the window to its second step; the page stays open until a new press.
    repeatMask2 = 0;
    frame();
    EXPECT_EQ(MsgWinTable[0].waiting, 0);
    EXPECT_EQ(curPageId, 3u);
    EXPECT_EQ(stopLogicFrames, 0);
    repeatMask2 = 0x10;
    frame();
    EXPECT_EQ(curPageId, kNoPage);
    // The page end stops the script for this frame, which is why the assignment behind it has not
    // run yet.
    EXPECT_EQ(stopLogicFrames, 1);
    EXPECT_EQ(MsgWinTable[0].pageWaitShown, 0);
    // The script goes on after the page end in the next frame.
    EXPECT_EQ(RegisterFile[1], 0);
    frame();
    EXPECT_EQ(RegisterFile[1], 1);
}

TEST_F(Pages, AdvanceKeysOverAWindowButtonOrSwitchedOffDoNotEndThePage)
{
    start(kOnePage);
    frame();
    // No key was down, so the release step is already over and the next press would end the page.
    ASSERT_EQ(MsgWinTable[0].waiting, 0);
    RegisterFile[94] = 1;
    repeatMask2 = 0x10;
    frame();
    EXPECT_EQ(curPageId, 3u);
    RegisterFile[94] = 0;
    // Bit 0x2 of msgKeyEnable is the switch for the advance keys.
    msgKeyEnable &= ~0x2u;
    frame();
    EXPECT_EQ(curPageId, 3u);
    // The key mask has been set since the first refused frame, yet the page ends as soon as the
    // switch is back on: a refused press does not send the window back to waiting for a release.
    msgKeyEnable |= 0x2;
    frame();
    EXPECT_EQ(curPageId, kNoPage);
}

TEST_F(Pages, WaitZeroMarksThePageReadAndGoesOnAtOnce)
{
    // The second operand is the wait. With 0 the page start, the page end and the assignment all
    // run in one frame.
    start(":Start\nIPageStart(3)\nIPageEnd(0, 0)\n@1 = 1\n:L\nWait 1\nJump \"L\"\n");
    frame();
    EXPECT_EQ(RegisterFile[1], 1);
    EXPECT_EQ(SAVEtestPageRead(3), 1);
    EXPECT_EQ(curPageId, kNoPage);
    EXPECT_EQ(stopLogicFrames, 0);
}

TEST_F(Pages, HiddenMessageObjectsHoldThePage)
{
    start(kOnePage);
    msgHidden = 1;
    repeatMask2 = 0;
    frame();
    frame();
    // The hold comes before the release step: no key is down, and the window still waits for a
    // release after two frames.
    EXPECT_EQ(MsgWinTable[0].waiting, 1);
    EXPECT_EQ(MsgWinTable[0].pageWaitShown, 0);
    // A window that does not hold goes on to its key wait.
    MsgWinTable[0].flags |= MsgWinFlagNoHold;
    // Set by hand to put the window past its release step, so that the press below counts at once.
    // The message objects are still hidden.
    MsgWinTable[0].waiting = 0;
    frame();
    EXPECT_EQ(MsgWinTable[0].pageWaitShown, 1);
    repeatMask2 = 0x10;
    frame();
    EXPECT_EQ(curPageId, kNoPage);
}

// The page wait of \p inside an open page shows the page's icon too.
TEST_F(Pages, ThePageWaitEscapeTakesTheOpenPagesIcon)
{
    // The icon kind starts at bit 8 of the page flags, so 0x700 gives 7.
    PageInfo.flags[3] = 0x700;
    start(":Start\nIPageStart(3)\n{0 \\p}\n@1 = 1\n:L\nWait 1\nJump \"L\"\n");
    frame();
    EXPECT_EQ(curPageId, 3u);
    EXPECT_EQ(MsgWinTable[0].waitIconKind, 7);
}

TEST_F(Pages, TheWaitIconTakesThePenTheCellAndThePagesKind)
{
    PageInfo.flags[3] = 0x500;
    MsgWinTable[0].penX = 40;
    MsgWinTable[0].penY = 30;
    MsgWinTable[0].waitPosX = 7;
    MsgWinTable[0].waitPosY = 9;
    // x: own offset, pen, no cell; y: the pen only.
    MsgWinTable[0].waitPosFlags = 0x0005;
    start(kOnePage);
    frame();
    // x adds the window's offset and the pen, 7 + 40 = 47. For y the offset of 9 is not asked for,
    // so the pen's 30 stands alone.
    EXPECT_EQ(MsgWinTable[0].waitIconX, 7 + 40);
    EXPECT_EQ(MsgWinTable[0].waitIconY, 30);
    EXPECT_EQ(MsgWinTable[0].waitIconKind, 5);
    // No text was printed, so the extent starts from the pen itself.
    EXPECT_EQ(pageTextExtent.minX, 40);
    EXPECT_EQ(pageTextExtent.lastY, 30);
}

TEST_F(Pages, SkipEndsThePageAtOnceAndThinsOutTheDraws)
{
    // Every third page end asks for a drawn frame, the first one included.
    RegisterFile[0] = 0;
    // The loop has no Wait: the page end itself stops the script in each round. The 3 is the
    // number of page ends for one drawn frame.
    start(":Start\nCfgCtrl(0xFF00, 0x40, 3)\n:L\nIPageStart(3)\nIPageEnd(0)\n@1 = @1 + 1\nJump \"L\"\n");
    PageModeWord = PageModeSkip | PageModeSkipActive;
    std::vector<int> requests;
    for (int i = 0; i < 7; i++) {
        // Cleared by hand, so each round shows that its own page end set it again.
        stopLogicFrames = 0;
        frame();
        EXPECT_EQ(stopLogicFrames, 1);
        EXPECT_EQ(curPageId, kNoPage);
        // The page end stops the frame before the assignment, so frame i has run it i times: 0
        // after the first frame, 1 after the second.
        EXPECT_EQ(RegisterFile[1], i);
        requests.push_back(skipDrawRequest);
        // The frame step then leaves out the drawn frames that were not asked for.
        EXPECT_EQ(PAGEtakeSkipDrawOmit(), requests.back() ? 0 : 1);
    }
    // Seven page ends at one drawn frame in three: the first, the fourth and the seventh ask for
    // it.
    EXPECT_EQ(requests, (std::vector<int>{1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(SAVEtestPageRead(3), 1);
}

TEST_F(Pages, AutoEndsThePageWhenTheTimeHasPassedAndTheVoicesHaveStopped)
{
    // In manual mode the sound moves on only when AUDmix is called, so the voice cannot end by
    // itself while the frames run.
    AUDsetManual(1);
    ASSERT_EQ(1, DSLcreate(reinterpret_cast<WinHandle>(0x10), 0x800));
    ASSERT_EQ(1, STRMinit());
    // A short WAV on the first voice slot's channel.
    std::string wav = "RIFF....WAVEfmt ";
    auto put32 = [&](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    // A plain PCM header: 16 bytes of format, two channels, 44100 Hz, four bytes for a stereo
    // sample pair.
    put32(16), put16(1), put16(2), put32(44100), put32(44100 * 4), put16(4), put16(16);
    wav += "data";
    put32(4000 * 4);
    wav.append(4000 * 4, '\x10');
    // The RIFF size leaves out the first eight bytes. The file has 44 bytes of header and 16000 of
    // data, so 16036 goes over the four dots.
    const uint32_t riff = uint32_t(wav.size() - 8);
    std::memcpy(&wav[4], &riff, 4);
    ASSERT_TRUE(TESTwriteFile(dir + "/Sound/v1.WAV", wav));
    ASSERT_EQ(SND_KIND_BUFFER, SNDloadPlayPcm("v1", 3, -1, -1, 100, 100));
    // Must name the channel the file was started on, because the page end finds the voices through
    // this table.
    voiceSlotChannels[0] = 3;
    msgVoiceWait = 1;  // unread pages wait for the voices
    msgAutoWait[0] = 48;
    // The long second time would keep the page open for the whole test, so its end shows that the
    // unread page used the first one.
    msgAutoWait[1] = 5000;
    PageModeWord = PageModeAuto | PageModeAutoActive;
    start(kOnePage);
    for (int i = 0; i < 5; i++) frame();
    // The time has passed, the voice still plays.
    EXPECT_EQ(autoWaitClock, 80);
    EXPECT_EQ(curPageId, 3u);
    EXPECT_EQ(MsgWinTable[0].pageWaitShown, 1);
    // 6000 sample pairs are more than the 4000 of the voice, so it has stopped after this one
    // call.
    std::vector<int16_t> out(6000 * 2);
    AUDmix(out.data(), 6000);
    frame();
    EXPECT_EQ(curPageId, kNoPage);
    EXPECT_EQ(stopLogicFrames, 1);
    // Streams are released before the sound device, in the reverse order of their start.
    STRMrelease();
    DSLrelease();
    AUDsetManual(0);
}

TEST_F(Pages, TheAutoKeyHeldDuringTheAutoWaitEndsAuto)
{
    // A hundred frames' worth, so the time cannot end the page during this test.
    msgAutoWait[0] = 16 * 100;
    PageModeWord = PageModeAuto | PageModeAutoActive;
    start(kOnePage);
    frame();
    EXPECT_EQ(autoWaitClock, 16);
    // The advance key's bit is taken out, so it must be the auto key that ends the mode. The
    // assert below makes sure a key is left to test with.
    heldMask = MsgKeyTable.masks[MsgKeyAutoStop] & ~0x10u;
    ASSERT_NE(heldMask, 0u);
    frame();
    EXPECT_FALSE(PageModeWord & (PageModeAuto | PageModeAutoActive));
    EXPECT_EQ(MsgWinTable[0].pageWaitShown, 0);
    EXPECT_EQ(curPageId, 3u);
    // The page now waits for the advance key.
    heldMask = 0;
    // The press falls in the first frame of the new key wait, so it is taken for a key still held
    // and must be let go first.
    repeatMask2 = 0x10;
    frame();
    EXPECT_EQ(curPageId, 3u);
    EXPECT_EQ(MsgWinTable[0].waiting, 1);
}

TEST_F(Pages, PageResetClearsThePageStateAndTheModes)
{
    curPageRead = 1;
    pagePrintOffset[0] = 5;
    pageVoiceKept = 1;
    PageModeWord = PageModeSkip | PageModeSkipActive | PageModeAuto | PageModeAutoActive | PageModeSkipReadOnly;
    start(":Start\nIPageReset()\n:L\nWait 1\nJump \"L\"\n");
    frame();
    EXPECT_EQ(curPageRead, 0);
    // The reset hands the read mark on as a page start does, so the old 1 is now that of the page
    // before.
    EXPECT_EQ(prevPageRead, 1);
    EXPECT_EQ(msgPageState, 1);
    EXPECT_EQ(pageVoiceKept, 0);
    EXPECT_EQ(pagePrintOffset[0], 0);
    // The skip and auto modes are ended, but the option that says where skip stops is kept.
    EXPECT_EQ(PageModeWord, uint32_t(PageModeSkipReadOnly));
}

TEST_F(Pages, ResetReturnsThePageGlobals)
{
    start(":Start\nIFileSet(4, \"a.gks\")\nIPageStart(3)\n:L\nWait 1\nJump \"L\"\n");
    frame();
    PageInfo.flags[8] = 1;
    // Everything is moved off its start value first, or the checks after the reset would pass
    // without it.
    stopLogicFrames = skipDrawCountdown = skipDrawRequest = skipPageEndRan = 1;
    std::strcpy(categoryCall.file, "x");
    ASSERT_NE(curPageId, kNoPage);
    ENGreset();
    EXPECT_EQ(curPageId, kNoPage);
    EXPECT_EQ(PageHistory.count, 0);
    EXPECT_EQ(PageInfo.flags[8], 0u);
    EXPECT_EQ(FileRegistry.count, 0);
    EXPECT_EQ(PAGEfileName(5), nullptr);
    EXPECT_EQ(stopLogicFrames + skipDrawCountdown + skipDrawRequest + skipPageEndRan, 0);
    EXPECT_EQ(categoryCall.file[0], 0);
}

TEST_F(Pages, HistoryDropsTheOldestPageWithItsContinuedPagesWhenFull)
{
    PageInfo.flags[2] = PageFlagContinued;
    // Fills the history exactly: page 1, two entries of the continued page 2, and page 9 for the
    // rest.
    for (int i = 0; i < SNAP_HISTORY_MAX; i++) PAGEappendHistory(i < 3 ? uint32_t(i == 0 ? 1 : 2) : 9);
    ASSERT_EQ(PageHistory.count, SNAP_HISTORY_MAX);
    PAGEappendHistory(7);
    // The oldest entry goes together with the two continued ones after it, and 7 is added: three
    // less and one more gives SNAP_HISTORY_MAX - 2. Page 9 is not a continued page, so the removal
    // ends there.
    EXPECT_EQ(PageHistory.count, SNAP_HISTORY_MAX - 2);
    EXPECT_EQ(PageHistory.ids[0], 9u);
    EXPECT_EQ(PageHistory.ids[PageHistory.count - 1], 7u);
}

// The registry.

TEST_F(Pages, RegistryEntriesAreTakenFreedAndNamed)
{
    start(":Start\nIFileSet(0, \"main.gks\", 1, 2)\nIFileSet(0, \"main.gks\")\nIFileSet(5, \"pic.png\", 5, 0, 9)\n"
          "IFileSet(-1, \"bad.png\", 3)\n:L\nWait 1\nJump \"L\"\n");
    frame();
    // Four calls, three entries: a repeated number takes an entry of its own, and the negative
    // number is refused.
    EXPECT_EQ(FileRegistry.count, 3);
    EXPECT_STREQ(PAGEfileName(1), "main.gks");
    EXPECT_STREQ(PAGEfileName(6), "pic.png");
    EXPECT_EQ(PAGEfileName(0), nullptr);
    EXPECT_EQ(FileRegistry.entry[1].id, 1u);
    const int32_t v[8] = {5, 0, 9};
    // The low bits ask for equal values: 0x5 tests values 0 and 2, and entry 2 has 5 and 9. The
    // last argument picks the match by its rank, so asking for a second one gives -1, and a mask
    // of 0 takes entries in order.
    EXPECT_EQ(PAGEfindFileByAttr(0x5, v, 0), 2);
    EXPECT_EQ(PAGEfindFileByAttr(0x5, v, 1), -1);
    EXPECT_EQ(PAGEfindFileByAttr(0, v, 2), 2);
    EXPECT_EQ(PAGEfileAttr(2, 2), 9);
    const int32_t three[8] = {3};
    // Bit 0 wants value 0 equal to 3 and bit 8 wants it unequal, so no entry can pass.
    EXPECT_EQ(PAGEfindFileByAttr(0x0101, three, 0), -1);
    // Attribute tests: at least, a common bit, unequal.
    const int32_t two[8] = {2};
    // Value 0 is 1 in the first entry and 5 in the third, so the third is the first with at least
    // 2. Neither 1 nor 5 shares a bit with 2, so the next test finds nothing.
    EXPECT_EQ(PAGEfindFileByAttr(0x10000, two, 0), 2);
    EXPECT_EQ(PAGEfindFileByAttr(0x1000000, two, 0), -1);
    EXPECT_EQ(PAGEfindFileByAttr(0x100, v, 0), 0);
    // Freed: ids of number 0 only, the values stay for the next taker.
    start(":Start\nIFileReset(0)\nIFileSet(8, \"x.ogg\")\n:L\nWait 1\nJump \"L\"\n", "b.gks");
    frame();
    // Both entries of number 0 are freed and one is taken again, so the count goes from 3 to 2.
    // The new file takes the lowest free entry.
    EXPECT_EQ(FileRegistry.count, 2);
    EXPECT_EQ(PAGEfileName(1), nullptr);
    EXPECT_STREQ(FileRegistry.entry[0].name, "x.ogg");
    EXPECT_EQ(FileRegistry.entry[0].values[1], 2);
    start(":Start\nIFileReset(-1)\n:L\nWait 1\nJump \"L\"\n", "c.gks");
    frame();
    EXPECT_EQ(FileRegistry.count, 0);
    // Even a mask that tests nothing finds no entry, because free entries are passed over.
    EXPECT_EQ(PAGEfindFileByAttr(0, v, 0), -1);
}

TEST_F(Pages, RegistryCutsLongNamesAndIgnoresAFullTable)
{
    start(":Start\nIFileSet(1, \"abcdefghijklmnopqrstuvwxyz0123456789.png\", 4)\n:L\nWait 1\nJump \"L\"\n");
    frame();
    // The name is cut to 31 characters, and the extension is lost with the rest.
    EXPECT_EQ(std::string(PAGEfileName(2)), std::string("abcdefghijklmnopqrstuvwxyz01234"));
    // Fills the free entries by hand and leaves the taken one alone; the count has to be set to
    // match.
    for (FileRegEntry& e : FileRegistry.entry) e.id = e.id ? e.id : 50;
    FileRegistry.count = FILE_REG_COUNT;
    start(":Start\nIFileSet(2, \"more.png\", 4)\n@1 = 1\n:L\nWait 1\nJump \"L\"\n", "b.gks");
    frame();
    // A full table does not stop the script; the call is simply without effect.
    EXPECT_EQ(RegisterFile[1], 1);
    EXPECT_EQ(FileRegistry.count, FILE_REG_COUNT);
    EXPECT_EQ(PAGEfileName(3), nullptr);
}

TEST_F(Pages, RegistryLookupMatchesTheWholeNameBeforeTheExtension)
{
    start(":Start\nIFileSet(0, \"bgm010.ogg\")\nIFileSet(1, \"BGM01.ogg\")\nIFileSet(2, \"Graph\\\\bg\")\n"
          ":L\nWait 1\nJump \"L\"\n");
    frame();
    ASSERT_EQ(FileRegistry.count, 3);
    // The installed lookup the picture loaders and the page music use.
    ASSERT_NE(DXGLregistryLookup, nullptr);
    // The extension and the case of letters do not count, but the rest must match in full: bgm01
    // gives 2 although bgm010 stands earlier in the table, and bgm0 gives nothing. The result is
    // the id, with 0 for no match.
    const struct {
        const char* path;
        uint32_t id;
    } cases[] = {
        {"bgm01.ogg", 2},
        {"bgm010.WAV", 1},
        {"bgm0.ogg", 0},
        {"Graph\\BG.png", 3},
        {"Graph\\bg1.png", 0},
        {"", 0},
    };
    // The installed pointer and the function must give the same answer for each path.
    for (const auto& k : cases) {
        EXPECT_EQ(DXGLregistryLookup(k.path), k.id) << k.path;
        EXPECT_EQ(PAGEregistryLookup(k.path), k.id) << k.path;
    }
    // A null path counts as not found, like the empty one.
    EXPECT_EQ(PAGEregistryLookup(nullptr), 0u);
}

}  // namespace
