// The system commands called as the machine calls them: message boxes, the
// configuration pages and settings, the window menu and the layer commands.
#include "sys_fixture.h"
#include "base/pacing.h"
#include "engine/shell.h"
#include "game/layer.h"
#include "game/system.h"
#include "plat/sysinfo.h"
#include "plat/window.h"
#include "script/pagemode.h"
#include "text/font.h"
#include "text/msgcfg.h"
#include "text/msgwin.h"

namespace {
using MsgBox = SysTest;

struct StyleCase {
    // Three bytes read apart from each other: the lowest picks the icon, the next the buttons, the
    // third the default button. 0x20403 has 3 for the warning icon (0x30), 4 for Yes, No and
    // Cancel (0x3) and 2 for the third button (0x200), together 0x233.
    int32_t flags;
    uint32_t type;
};

TEST_F(MsgBox, FlagsChooseIconButtonsAndDefault)
{
    const StyleCase cases[] = {
        {0x10201, 0x141}, // information, OK and Cancel, Cancel as default
        {0x1, 0x40},      {0x2, 0x40},      {0x3, 0x30},  {0x4, 0x0}, {0x300, 0x4},
        {0x20403, 0x233}, {0x500, 0x0},     {0x30000, 0x0},
    };
    putText(100, "x");
    for (const StyleCase& c : cases) {
        boxes.clear();
        TESTcallHandler(SYScmdMsgBox, {c.flags, 100, 200});
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].type, c.type) << std::hex << c.flags;
        EXPECT_EQ(boxes[0].caption, SYS_GAME_TITLE);
        EXPECT_EQ(handlerStatus, 0u); // the statement does not wait
    }
}

// The result is a number from 1 to 4 in the top byte, in the order OK, Cancel, Yes, No. It is not
// the dialog's own code: IDYES is 6 but gives 0x3000000, and IDNO is 7 but gives 0x4000000.
TEST_F(MsgBox, TheButtonPressedGoesToTheResultRegister)
{
    struct {
        int32_t flags;
        int answer;
        int32_t result;
    } cases[] = {
        {0x10201, IDOK, 0x1000000}, {0x10201, IDCANCEL, 0x2000000}, {0x300, IDYES, 0x3000000},
        {0x400, IDNO, 0x4000000},   {0x0, IDOK, 0x1000000},
    };
    putText(100, "x");
    for (const auto& c : cases) {
        PLATsetMessageBoxAnswer(c.answer);
        RegisterFile[200] = -5;
        TESTcallHandler(SYScmdMsgBox, {c.flags, 100, 200});
        EXPECT_EQ(RegisterFile[200], c.result) << c.answer;
    }
    // A result register outside the file is no register.
    TESTcallHandler(SYScmdMsgBox, {0, 100, REG_COUNT});
    TESTcallHandler(SYScmdMsgBox, {0, 100, -1});
    EXPECT_EQ(boxes.size(), 7u);
}

// In the register text, n or N after a backslash gives a line feed, the other characters tried
// stand for themselves, and a backslash at the very end drops out. The scan has to step by whole
// characters: taken byte by byte, the trail byte 0x5c followed by n would turn into a line feed.
TEST_F(MsgBox, BackslashEscapesBecomeLineFeedsAndBackslashes)
{
    const struct {
        const char* source;
        const char* shown;
    } cases[] = {
        {"one\\ntwo", "one\ntwo"},
        {"one\\Ntwo", "one\ntwo"},
        {"a\\\\b", "a\\b"},
        {"a\\qb", "aqb"},
        {"end\\", "end"},
        // The trail byte of this character is a backslash: it stays part of it.
        {"\x95\x5cn", "\x95\x5cn"},
        // A backslash before a double-byte character drops; the character stays whole.
        {"\\\x88\x9f", "\x88\x9f"},
    };
    for (const auto& c : cases) {
        boxes.clear();
        putText(100, c.source);
        TESTcallHandler(SYScmdMsgBox, {0, 100, 200});
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.shown) << c.source;
    }
}

TEST_F(MsgBox, LongTextIsCutOnACharacterBoundary)
{
    // 1,022 bytes and a double-byte character do not fit 1,023.
    putText(100, std::string(1022, 'a') + "\x88\x9f" + "tail");
    TESTcallHandler(SYScmdMsgBox, {0, 100, 200});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(1022, 'a'));
    // Escapes shrink the text: 1,023 line feeds from 2,046 source bytes fit whole.
    std::string lf;
    // 1,100 escapes are 2,200 source bytes and would make 1,100 line feeds. The limit of 1,023
    // counts the bytes written; counted on the source it would stop after 511 line feeds.
    for (int i = 0; i < 1100; i++) lf += "\\n";
    putText(100, lf);
    TESTcallHandler(SYScmdMsgBox, {0, 100, 200});
    EXPECT_EQ(boxes[1].text, std::string(1023, '\n'));
    // A text that runs to the end of the register file ends there.
    std::memset(&RegisterFile[REG_COUNT - 2], 'z', 8);
    TESTcallHandler(SYScmdMsgBox, {0, REG_COUNT - 2, 200});
    EXPECT_EQ(boxes[2].text, "zzzzzzzz");
}

TEST_F(MsgBox, TimeInTheBoxIsNotCaughtUp)
{
    // The fake clock starts at 1000 in SetUp and the hook adds 5000 while the box is open, so the
    // handler has to move lastFrameTime to 6000. Left at 1000, it would make the frame loop owe
    // five seconds of frames.
    framePacing.lastFrameTime = 1000;
    duringBox = [] { PLATadvanceFakeClock(5000); };
    putText(100, "x");
    TESTcallHandler(SYScmdMsgBox, {0, 100, 200});
    EXPECT_EQ(framePacing.lastFrameTime, SYSclockMs(&frameTimer));
    EXPECT_EQ(framePacing.lastFrameTime, 6000);
}

TEST_F(MsgBox, ReplayedPageShowsNoBox)
{
    PageModeWord |= PageModeReplay;
    replayTask = curTaskId;
    RegisterFile[200] = 7;
    TESTcallHandler(SYScmdMsgBox, {0, 100, 200});
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(RegisterFile[200], 7);
}

using CfgCtrl = SysTest;

// With 0xff00 first, the second argument names a setting and the third gives its value. Setting 1
// turns 1 into 4, 3 into 16, and 0, -1 and 255 into 1; the other values tried give 8.
TEST_F(CfgCtrl, CatchUpCapFromTheSetting)
{
    const struct {
        int32_t v, cap;
    } cases[] = {{1, 4}, {3, 16}, {0, 1}, {-1, 1}, {255, 1}, {2, 8}, {7, 8}, {4, 8}};
    for (const auto& c : cases) {
        framePacing.catchUpCap = 99;
        TESTcallHandler(SYScmdCfgCtrl, {0xff00, 1, c.v});
        EXPECT_EQ(framePacing.catchUpCap, c.cap) << c.v;
    }
}

// Settings 0x20, 0x21 and 0x22 store the level in registers 1, 2 and 3 and set the BGM, SE and
// VOICE masters. The master does not follow the level in a straight line: 1 gives 33, 10 gives 66
// and 50 gives 90. The level is clamped before it is stored, so 150 becomes 100 and -5 becomes 0.
TEST_F(CfgCtrl, LevelsSetTheirRegisterAndMasterWithinZeroToHundred)
{
    const struct {
        int32_t what, level, reg, stored, soundClass, master;
    } cases[] = {
        {0x21, 50, 2, 50, CFG_MASTER_SE, 90},     {0x20, 0, 1, 0, CFG_MASTER_BGM, 0},
        {0x22, 100, 3, 100, CFG_MASTER_VOICE, 100}, {0x20, 1, 1, 1, CFG_MASTER_BGM, 33},
        {0x21, 10, 2, 10, CFG_MASTER_SE, 66},     {0x22, 25, 3, 25, CFG_MASTER_VOICE, 80},
        {0x20, 75, 1, 75, CFG_MASTER_BGM, 95},
        // Past the table's ends: the level is held to them.
        {0x21, 150, 2, 100, CFG_MASTER_SE, 100},  {0x22, -5, 3, 0, CFG_MASTER_VOICE, 0},
        {0x20, INT32_MIN, 1, 0, CFG_MASTER_BGM, 0},
    };
    EXPECT_EQ(CFGmasterVolume(CFG_MASTER_SE), 100);  // the masters start full
    for (const auto& c : cases) {
        TESTcallHandler(SYScmdCfgCtrl, {0xff00, c.what, c.level});
        EXPECT_EQ(RegisterFile[c.reg], c.stored) << c.level;
        EXPECT_EQ(CFGmasterVolume(c.soundClass), c.master) << c.level;
    }
}

// Commands 1 and 3 fill two separate number lists of a page, and 0x11 and 0x13 read one entry of
// them into a register. Entry 15 of the first list was given as 100 + 15, so register 300 gets
// 115.
TEST_F(CfgCtrl, PagesKeepNumbersForTheScripts)
{
    std::vector<int32_t> args = {1, 2};
    for (int k = 0; k < 16; k++) args.push_back(100 + k);
    TESTcallHandler(SYScmdCfgCtrl, args);
    args = {3, 2, -1, -2}; // the rest read as 0
    TESTcallHandler(SYScmdCfgCtrl, args);
    TESTcallHandler(SYScmdCfgCtrl, {0x11, 300, 2, 15});
    EXPECT_EQ(RegisterFile[300], 115);
    TESTcallHandler(SYScmdCfgCtrl, {0x13, 301, 2, 1});
    EXPECT_EQ(RegisterFile[301], -2);
    TESTcallHandler(SYScmdCfgCtrl, {0x13, 302, 2, 2});
    EXPECT_EQ(RegisterFile[302], 0);

    // A page, entry or register outside its range does nothing.
    RegisterFile[303] = 77;
    // Entries run from 0 to 15, so 16 and -1 are refused, as are pages 4 and -1. The last call
    // leaves the entry out, which does not count as entry 0.
    for (std::vector<int32_t> bad : std::vector<std::vector<int32_t>>{
             {0x11, 303, 4, 0}, {0x11, 303, -1, 0}, {0x11, 303, 2, 16}, {0x11, 303, 2, -1}, {0x11, 303, 2}})
        TESTcallHandler(SYScmdCfgCtrl, bad);
    EXPECT_EQ(RegisterFile[303], 77);
    TESTcallHandler(SYScmdCfgCtrl, {0x11, REG_COUNT, 2, 0});
    TESTcallHandler(SYScmdCfgCtrl, {1, 4, 9, 9, 9});
    for (int p = 0; p < CFG_PAGES; p++) EXPECT_NE(ConfigPages[p].ints1[0], 9);
}

TEST_F(CfgCtrl, PageTextsComeFromAndGoBackToTheRegisters)
{
    putText(100, "volume");
    putText(110, std::string(300, 'q')); // longer than an entry holds
    // Command 2 takes register numbers, not texts: the strings that start at registers 100 and 110
    // become entries 0 and 1 of page 1. An entry keeps 255 bytes of text.
    TESTcallHandler(SYScmdCfgCtrl, {2, 1, 100, 110});
    TESTcallHandler(SYScmdCfgCtrl, {0x12, 200, 1, 0});
    EXPECT_EQ(textAt(200), "volume");
    TESTcallHandler(SYScmdCfgCtrl, {0x12, 300, 1, 1});
    EXPECT_EQ(textAt(300), std::string(255, 'q'));
    RegisterFile[400] = 0x41414141;
    TESTcallHandler(SYScmdCfgCtrl, {0x12, 400, 1, 2}); // an entry not given is empty
    EXPECT_EQ(textAt(400), "");

    // Near the end of the register file the text stops at its last byte.
    TESTcallHandler(SYScmdCfgCtrl, {0x12, REG_COUNT - 2, 1, 1});
    EXPECT_EQ(textAt(REG_COUNT - 2), "qqqqqqq");
    // A cut never leaves half a character.
    putText(100, "abcdef\x88\x9f");
    TESTcallHandler(SYScmdCfgCtrl, {2, 0, 100});
    TESTcallHandler(SYScmdCfgCtrl, {0x12, REG_COUNT - 2, 0, 0});
    // The text needs nine bytes with its NUL and two registers give eight. Keeping seven would
    // leave the lead byte 0x88 alone, so the cut moves back to six.
    EXPECT_EQ(textAt(REG_COUNT - 2), "abcdef");
}

TEST_F(CfgCtrl, FontWordNamesTheSlotsThatGaveTheFaces)
{
    for (auto& slot : FontFaceIndex)
        for (int32_t& f : slot) f = -1;
    for (auto& slot : FontFallbackUsed)
        for (int32_t& f : slot) f = -1;
    // Sizes marked -1 are passed over, here 0 to 2, so size 3 is the first with a face and decides
    // for slot 0.
    FontFaceIndex[0][3] = 4;        // its own names
    FontFaceIndex[1][0] = 2;        // from position 2 of its fallback list
    FontFallbackUsed[1][0] = 2;
    FontFallbackLists[1][2] = 5;
    FontFaceIndex[1][7] = 1;        // a later size does not count
    FontFallbackUsed[1][7] = -1;
    textSizeBase = 7;
    TESTcallHandler(SYScmdCfgCtrl, {0xfe00, 250, 0x10});
    // From the low byte up: 00 for slot 0, whose face came from its own names; 05 for slot 1,
    // whose fallback list holds 5 at position 2; FF where no face was set; 07 for textSizeBase.
    EXPECT_EQ(uint32_t(RegisterFile[250]), 0x07FF0500u);

    RegisterFile[251] = 3;
    TESTcallHandler(SYScmdCfgCtrl, {0xfe00, 251, 0x11});
    TESTcallHandler(SYScmdCfgCtrl, {0xfe00, -1, 0x10});
    TESTcallHandler(SYScmdCfgCtrl, {0xfe00, REG_COUNT, 0x10});
    EXPECT_EQ(RegisterFile[251], 3);
}

TEST_F(CfgCtrl, MessageSettingsGoThroughTheirRegisters)
{
    PageModeWord &= ~(PageModeSkipReadOnly | PageModeStopAtChoice);
    TESTcallHandler(SYScmdCfgCtrl, {0xff00, 0x12, 30, 2000, 1, 5, 10, 1500, 0, 1});
    EXPECT_EQ(msgTextSpeed[0], 30);
    EXPECT_EQ(msgAutoWait[0], 2000);
    EXPECT_EQ(msgTextSpeed[1], 10);
    EXPECT_EQ(msgAutoWait[1], 1500);
    // The last two values are the two bits of msgVoiceWait, the higher one first: 0 and 1 give 1.
    EXPECT_EQ(msgVoiceWait, 1);
    EXPECT_NE(PageModeWord & PageModeSkipReadOnly, 0u);
    EXPECT_NE(PageModeWord & PageModeStopAtChoice, 0u);
    EXPECT_EQ(RegisterFile[18], 5);

    // Back out: the bits read as 0 or 1; a register below 0 is skipped.
    msgVoiceWait = 3;
    RegisterFile[400] = 99;
    MSGconfigIO(0, 401, 402, 403, 404, 405, 406, 407, -1);
    EXPECT_EQ(RegisterFile[401], 30);
    EXPECT_EQ(RegisterFile[403], 1);
    EXPECT_EQ(RegisterFile[404], 1);
    EXPECT_EQ(RegisterFile[407], 1);
    EXPECT_EQ(RegisterFile[400], 99);
    RegisterFile[410] = 0;
    // With 1 first the registers are read into the settings. A register below 0 leaves its setting
    // alone, while one past the file reads as 0: the seventh argument keeps bit 1 of msgVoiceWait
    // and the eighth clears bit 0, so 3 becomes 2.
    MSGconfigIO(1, -1, -1, 410, 410, -1, -1, -1, REG_COUNT);
    EXPECT_EQ(msgVoiceWait, 2);
    EXPECT_EQ(PageModeWord & PageModeSkipReadOnly, 0u);
    EXPECT_NE(PageModeWord & PageModeStopAtChoice, 0u);
    MSGconfigIO(2, 410, 410, 410, 410, 410, 410, 410, 410);
    EXPECT_EQ(msgTextSpeed[0], 30);
}

TEST_F(CfgCtrl, TextOptionAndSkipDrawSettingsAreKept)
{
    TESTcallHandler(SYScmdCfgCtrl, {0xff00, 0x10, 6});
    TESTcallHandler(SYScmdCfgCtrl, {0xff00, 0x11, 0});
    EXPECT_EQ(textSizeBasePending, 6);
    // The variable holds the opposite of the setting: 0 stores 1, and the nonzero 2 below stores
    // 0.
    EXPECT_EQ(smoothOffPending, 1);
    TESTcallHandler(SYScmdCfgCtrl, {0xff00, 0x11, 2});
    EXPECT_EQ(smoothOffPending, 0);
    TESTcallHandler(SYScmdCfgCtrl, {0xff00, 0x30, 0x10000});
    TESTcallHandler(SYScmdCfgCtrl, {0xff00, 0x40, 5});
    EXPECT_EQ(RegisterFile[23], 0x10000);
    EXPECT_EQ(CFGringOptionWord(), 0x10000);
    EXPECT_EQ(CFGskipDrawInterval(), 5);
    TESTcallHandler(SYScmdCfgCtrl, {0xff00, 2, 3});
    EXPECT_EQ(RegisterFile[4], 3);
    // A window state other than the two leaves the window as it is.
    AppState.fullScreen = 0;
    TESTcallHandler(SYScmdCfgCtrl, {0xff00, 0, 2});
    EXPECT_EQ(AppState.fullScreen, 0);
}

TEST_F(CfgCtrl, ReplayedPageChangesNothing)
{
    PageModeWord |= PageModeReplay;
    replayTask = curTaskId;
    TESTcallHandler(SYScmdCfgCtrl, {1, 0, 42});
    TESTcallHandler(SYScmdCfgCtrl, {0xff00, 0x21, 50});
    EXPECT_EQ(ConfigPages[0].ints1[0], 0);
    EXPECT_EQ(RegisterFile[2], 0);
}

// The window menu and the layer commands need the window and its procedure.
class WindowCmds : public SysTest {
protected:
    // The base SetUp resets the engine, so it has to run before the window is made. Messages left
    // from creating the window are pumped and dropped, so that drain() finds just what a test
    // posted.
    void SetUp() override
    {
        SysTest::SetUp();
        ASSERT_TRUE(PLATinitVideo());
        ASSERT_TRUE(SYScreateWindow(nullptr, nullptr, 1));
        PLATpumpEvents();
        PLATresetMessages();
        gameRunning = 1;
    }
    void TearDown() override
    {
        gameRunning = 0;
        PLATdestroyWindow(AppState.window);
        PLATresetMessages();
        SysTest::TearDown();
    }
    // Empties the queue and returns its WM_COMMAND messages in order; others are taken out and
    // thrown away. The bound of 32 ends the loop if commands keep arriving.
    static std::vector<PlatMsg> drain()
    {
        std::vector<PlatMsg> out;
        PlatMsg m;
        while (out.size() < 32 && PLATpeekMessage(&m)) {
            PLATgetMessage(&m);
            if (m.message == WM_COMMAND) out.push_back(m);
        }
        return out;
    }
};

// The second argument is a position in the window menu: 0, 3 and 6 are restore, minimize and
// close. Where no item is found the id is -1, cut to 0xFFFF in 16 bits, and it is still posted. A
// first argument of 0 or a fifth of 1 posts nothing.
TEST_F(WindowCmds, WinMenuPostsTheStandardCommandWhichIsIgnored)
{
    const struct {
        std::vector<int32_t> args;
        int posted;
        uintptr_t id;
    } cases[] = {
        {{-1, 6, -1, -1, 0}, 1, 0xF060}, // close
        {{-1, 0, -1, -1, 0}, 1, 0xF120}, // restore
        {{-1, 3, -1, -1, 0, 1, 2, 3, 4}, 1, 0xF020},
        {{-1, 6, 0, -1, 0}, 1, 0xFFFF},  // no submenu to descend into
        {{-1, 9, -1, -1, 0}, 1, 0xFFFF}, // no item there
        {{0, 6, -1, -1, 0}, 0, 0},
        {{-1, 6, -1, -1, 1}, 0, 0},
    };
    for (const auto& c : cases) {
        TESTcallHandler(SYScmdWinMenu, c.args);
        std::vector<PlatMsg> got = drain();
        ASSERT_EQ(int(got.size()), c.posted);
        if (!c.posted) continue;
        EXPECT_EQ(got[0].wParam, c.id);
        EXPECT_EQ(got[0].lParam, 0);
        // The command of the close item does not end or question the game.
        PLATdispatchMessage(&got[0]);
        // The ids are those of system commands but arrive as WM_COMMAND, and the window procedure
        // does not act on them: register 10, which ends the game when set, stays 0.
        EXPECT_EQ(RegisterFile[10], 0);
        EXPECT_EQ(LAYERqueueLength(), 0);
        EXPECT_TRUE(PLATisWindow(AppState.window));
    }
}

TEST_F(WindowCmds, ExCmdCtrlReachesTheLayerTableAndQueue)
{
    std::vector<int32_t> rec = {-1, 1, 3, 0}; // the header of layer 3
    for (int i = 0; i < 32; i++) rec.push_back(i == 1 ? 4 : 0);
    TESTcallHandler(SYScmdExCmdCtrl, rec);
    RegisterFile[500] = 9;
    TESTcallHandler(SYScmdExCmdCtrl, {500, 2, 3, 0, 1});
    EXPECT_EQ(RegisterFile[500], 4);
    // Position -1 on the empty queue and position 5, past the end of a queue of one, are both
    // accepted, which leaves 0x205 in front of 0x207.
    TESTcallHandler(SYScmdExCmdCtrl, {500, 0x13, 2, -1, 0x205});
    TESTcallHandler(SYScmdExCmdCtrl, {500, 0x13, 2, 5, 0x207});
    TESTcallHandler(SYScmdExCmdCtrl, {501, 0x11, 2});
    EXPECT_EQ(RegisterFile[501], 2);
    TESTcallHandler(SYScmdExCmdCtrl, {502, 0x12, 2, -1});
    EXPECT_EQ(RegisterFile[502], 0x205);
    TESTcallHandler(SYScmdExCmdCtrl, {502, 0x12, 2, -2});
    EXPECT_EQ(RegisterFile[502], 2);
    // Removes the front entry, so 0x207 moves up to position 0, where operation 0x14 then
    // overwrites it instead of adding a second entry.
    TESTcallHandler(SYScmdExCmdCtrl, {503, 0x15, 2, -2});
    EXPECT_EQ(LAYERqueueLength(), 1);
    EXPECT_EQ(LAYERqueueAt(0), 0x207u);
    TESTcallHandler(SYScmdExCmdCtrl, {503, 0x14, 2, 0, 0x209});
    EXPECT_EQ(LAYERqueueAt(0), 0x209u);
    RegisterFile[504] = 6;
    TESTcallHandler(SYScmdExCmdCtrl, {504, 0xff});
    EXPECT_EQ(RegisterFile[504], 0);
    TESTcallHandler(SYScmdExCmdCtrl, {REG_COUNT, 0x11, -1});
    // Operation 0x10 empties the queue even though its result register is no register.
    TESTcallHandler(SYScmdExCmdCtrl, {-1, 0x10, -1});
    EXPECT_EQ(LAYERqueueLength(), 0);
}
}  // namespace
