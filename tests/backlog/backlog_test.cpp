// The backlog screen's controller: the control records, the thumb layout
// from the scroll registers and the drag, the button states with their
// pictures, the hit tests, the voice button and the status word.
#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <string>
#include <vector>
#include "base/dsl.h"
#include "base/input.h"
#include "base/stream.h"
#include "base/surface.h"
#include "game/backlog.h"
#include "game/charname.h"
#include "game/globalstore.h"
#include "game/reset.h"
#include "game/sound.h"
#include "lib/handler_call.h"
#include "lib/testlib.h"
#include "plat/audio.h"
#include "scene/reset.h"
#include "script/cell.h"
#include "script/vm.h"
#include "text/msgcfg.h"
#include "text/msgwin.h"
#include "text/reset.h"

namespace {

// PAGEcmdHistoryCtrl takes this register number as its second argument and leaves its status word
// there, so hc() can read the result back from RegisterFile[S].
constexpr int S = 300;  // the status register
constexpr int PIC = 40;  // ten 20 x 20 pictures side by side: entry i at x = 20 i
constexpr int TRACK = 41;  // entry 0: the track at (700, 100), 16 x 400; entry 1 at x 720
// Cell numbers, not record numbers: a control reaches its cell only through word 1 of the record
// that ctrl() stores.
constexpr int CLOSE = 12, VOICE = 13, UP = 14, DOWN = 15, THUMB = 10, RANGE = 11;
constexpr uint32_t ON = BLF_ACTIVE | BLF_PICTURE | BLF_HIT;
constexpr int32_t kTotal = REG_BACKLOG_TOTAL, kPos = REG_BACKLOG_POS, kFrom = REG_BACKLOG_FROM,
                  kTo = REG_BACKLOG_TO, kSlot = REG_BACKLOG_VOICE_SLOT, kChar = REG_BACKLOG_VOICE_CHAR;

// Drives PAGEcmdHistoryCtrl as a script would, with an argument list, and reads the outcome from
// the globals it works on: RegisterFile, BacklogStates and the cells. Since all of these outlive a
// test, SetUp resets them and rebuilds the two surfaces each time. The usual order in a test is
// cell(), then ctrl() to bind it to a record, then the scroll registers, then hc(0xf) to lay out,
// then frame() for each update.
class Backlog : public ::testing::Test {
protected:
    void SetUp() override
    {
        SCRreset();
        TEXTreset();
        SCENEreset();
        GAMEreset();
        CELLstartup();
        mouseX = mouseY = 0;
        pressedMask = releasedMask = heldMask = repeatMask1 = repeatMask2 = 0;
        // DXGLsetCellTable is given no count; the eleventh record stays zero and closes the table,
        // as the last record of the other tables here does.
        SurfCellRec pics[11] = {};
        for (int i = 0; i < 10; i++) pics[i] = {20 * i, 0, 20, 20, 0, 0};
        ASSERT_EQ(DXGLcreateSurf(PIC, 200, 20, 0), 1);
        SurfRect all{0, 0, 200, 20};
        DXGLfillRect(PIC, &all, 0xFF808080u);
        ASSERT_EQ(DXGLsetCellTable(PIC, pics, 1), 1);
        SurfCellRec track[3] = {{700, 100, 16, 400, 0, 0}, {720, 100, 16, 400, 0, 0}, {}};
        ASSERT_EQ(DXGLcreateSurf(TRACK, 16, 400, 0), 1);
        ASSERT_EQ(DXGLsetCellTable(TRACK, track, 1), 1);
    }
    // The mouse and button globals are shared with whatever test runs next in the program, so a
    // position left over a button must not leak out.
    void TearDown() override
    {
        mouseX = mouseY = 0;
        pressedMask = heldMask = repeatMask1 = 0;
        GAMEreset();
        SCENEreset();
    }
    // Record k: flags, cell and words 2-5; the rest 0.
    void ctrl(int k, uint32_t flags, int cell, int w2 = PIC, int w3 = 0, int w4 = -1, int w5 = -1)
    {
        // Builds command 1: the status register, the record number, then the record's words from 0
        // on. Word 0 holds the flags, word 1 the cell, word 2 the picture surface, word 3 its
        // first entry, and words 4 and 5 the surface and entry of the hit picture or track. The
        // resize pads with zeros up to a full record of BACKLOG_CTRL_WORDS words.
        std::vector<int32_t> a{1, S, k, int32_t(flags), cell, w2, w3, w4, w5};
        a.resize(2 + 1 + BACKLOG_CTRL_WORDS, 0);
        TESTcallHandler(PAGEcmdHistoryCtrl, a);
    }
    // Runs one command and returns the status word as unsigned, so that results with bit 31 set
    // compare directly with constants such as 0x80000001.
    uint32_t hc(int32_t command, std::vector<int32_t> more = {})
    {
        std::vector<int32_t> a{command, S};
        a.insert(a.end(), more.begin(), more.end());
        TESTcallHandler(PAGEcmdHistoryCtrl, a);
        return uint32_t(RegisterFile[S]);
    }
    // One per-frame update with these buttons.
    uint32_t frame(uint32_t pressed = 0, uint32_t held = 0, uint32_t repeat = 0)
    {
        // The masks are set just for this one 0x40 command and cleared after it, so a button never
        // carries over into the next frame() or hc(). The mouse position is left alone and does
        // persist between frames.
        pressedMask = pressed;
        heldMask = held;
        repeatMask1 = repeat;
        const uint32_t s = hc(0x40);
        pressedMask = heldMask = repeatMask1 = 0;
        return s;
    }
    // A shown cell on surface PIC at (x, y), 20 x 20.
    CellRec* cell(int n, int x, int y)
    {
        CellRec* c = CELLalloc(n);
        c->srcSurf = PIC;
        c->x = x;
        c->y = y;
        c->srcW = c->srcH = 20;
        c->shown = 1;
        return c;
    }
    // The picture entry a cell on PIC shows.
    int entry(int n) { return CELLget(n)->srcX / 20; }
    // The up and down buttons at (600, 0) and (600, 40), pictures from entry 0.
    void arrows()
    {
        // Each button covers 20 x 20 pixels, so (605, 5) is over the up button and (605, 45) over
        // the down button.
        cell(UP, 600, 0);
        cell(DOWN, 600, 40);
        ctrl(BACKLOG_UP, ON, UP);
        ctrl(BACKLOG_DOWN, ON, DOWN);
    }
    // The thumb on the track of TRACK entry 0, hit anywhere on the track.
    void thumb()
    {
        cell(THUMB, 0, 0);
        // Words 2 and 3 are -1 as the thumb has no state pictures. TRACK entry 0 serves twice: as
        // the track for the layout, and as the hit picture tested at its source position, which
        // makes the whole area from (700, 100), 16 x 400, grab the thumb wherever it is drawn.
        ctrl(BACKLOG_THUMB, ON | BLF_HIT_PICTURE | BLF_HIT_SOURCE, THUMB, -1, -1, TRACK, 0);
    }
    // Sets up what the voice button needs to be enabled: the character in kChar has a voice flag
    // number, that global flag is set, and kSlot names a slot from 0 to 3. Tests then break one
    // condition at a time.
    void voiceOn(int slot = 0)
    {
        CharNameTable[5].voiceFlagNo = 12;
        SAVEsetGlobalFlag(12);
        RegisterFile[kSlot] = slot;
        RegisterFile[kChar] = 5;
    }
};

// The picture shown is word 3 plus an offset for the state: 0 disabled, 1 normal, 2 hovered. With
// 10 pages, up is disabled at position 0 and down at position 9.
TEST_F(Backlog, UpButtonIsDisabledAtTheTopAndShowsItsFirstPicture)
{
    arrows();
    RegisterFile[kTotal] = 10;
    RegisterFile[kPos] = 1;
    EXPECT_EQ(hc(0xf), 0x80000001u);
    EXPECT_EQ(entry(UP), 0) << "the layout shows word 3";
    frame();
    EXPECT_EQ(entry(UP), 1) << "enabled: normal picture";
    EXPECT_EQ(entry(DOWN), 1);

    RegisterFile[kPos] = 0;
    // Cleared first, so that the 1 expected below can come only from the update that swaps the
    // picture.
    CELLget(UP)->changed = 0;
    frame();
    EXPECT_EQ(BacklogStates[BACKLOG_UP].state, BLB_DISABLED);
    EXPECT_EQ(entry(UP), 0) << "disabled shows entry word 3 + 0";
    EXPECT_EQ(CELLget(UP)->changed, 1);

    // The up key does nothing at the top; the down key scrolls.
    const uint32_t atTop = frame(0, 0, 0x4);
    EXPECT_EQ(atTop & BLS_SCROLLED, 0u);
    EXPECT_EQ(RegisterFile[kPos], 0);
    EXPECT_EQ(frame(0, 0, 0x8) & BLS_SCROLLED, BLS_SCROLLED);
    EXPECT_EQ(RegisterFile[kPos], 1);
    EXPECT_EQ(frame(0, 0, 0x4) & BLS_SCROLLED, BLS_SCROLLED);
    EXPECT_EQ(RegisterFile[kPos], 0);

    // A click over the hovered down button scrolls by its repeat mask.
    mouseX = 605;
    mouseY = 45;
    frame();
    EXPECT_EQ(entry(DOWN), 2) << "hovered";
    // Bit 0x10 of the repeat mask is the decide button, which needs the mouse over the arrow; bits
    // 0x4 and 0x8 are the up and down keys, which work wherever the mouse is.
    EXPECT_EQ(frame(0, 0, 0x10) & BLS_SCROLLED, BLS_SCROLLED);
    EXPECT_EQ(RegisterFile[kPos], 1);
    RegisterFile[kPos] = 9;
    EXPECT_EQ(frame(0, 0, 0x10) & BLS_SCROLLED, 0u) << "the down button is off on the last page";
    EXPECT_EQ(entry(DOWN), 0);
}

// In the pressed mask 0x20 is cancel and 0x10 is decide. Cancel closes at any position, while
// decide needs the mouse inside the button, here x and y from 100 to 119.
TEST_F(Backlog, CloseIsTheCancelButtonAnywhereOrTheDecideButtonOverClose)
{
    cell(CLOSE, 100, 100);
    ctrl(BACKLOG_CLOSE, ON, CLOSE);
    struct Case {
        int x, y;
        uint32_t pressed;
        bool close;
    } cases[] = {
        {500, 500, 0x20, true},  // away from the button
        {110, 110, 0x20, true},
        {110, 110, 0x10, true},
        {500, 500, 0x10, false},
        {110, 110, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " pressed " << c.pressed);
        mouseX = c.x;
        mouseY = c.y;
        EXPECT_EQ((frame(c.pressed) & BLS_CLOSE) != 0, c.close);
    }
    // Without any close control the cancel button still closes.
    hc(0);
    EXPECT_EQ(frame(0x20) & BLS_CLOSE, BLS_CLOSE);
}

// A decide click anywhere asks for the voice again unless it lands on a control flagged
// BLF_TAKES_CLICK. The up button is disabled throughout, at position 0, yet still takes the click
// when it has that flag.
TEST_F(Backlog, ClickOnATakingControlAsksNoVoiceReplay)
{
    arrows();
    cell(VOICE, 300, 300);
    ctrl(BACKLOG_VOICE, ON, VOICE, PIC, 0);
    RegisterFile[kTotal] = 3;
    RegisterFile[kPos] = 0;  // the up button is off but still hit-tested
    struct Case {
        const char* what;
        uint32_t upFlags;
        int x, y, slot, flag;
        bool voice;
    } cases[] = {
        {"over a taking control", ON | BLF_TAKES_CLICK, 605, 5, 0, 1, false},
        {"over a plain control", ON, 605, 5, 0, 1, true},
        {"away from every control", ON | BLF_TAKES_CLICK, 400, 500, 0, 1, true},
        {"over the voice button", ON | BLF_TAKES_CLICK, 305, 305, 3, 1, true},
        {"voice flag off", ON, 400, 500, 0, 0, false},
        {"no voice slot", ON, 400, 500, -1, 1, false},
        {"slot past the four", ON, 400, 500, 4, 1, false},
        {"slot far past", ON, 400, 500, INT_MAX, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctrl(BACKLOG_UP, c.upFlags, UP);
        // Must come before the clear below: voiceOn() sets flag 12 each time, so clearing first
        // would leave the "voice flag off" case with its flag on.
        voiceOn(c.slot);
        if (!c.flag)
            SAVEclearGlobalFlag(12);
        mouseX = c.x;
        mouseY = c.y;
        EXPECT_EQ((frame(0x10) & BLS_VOICE) != 0, c.voice);
        // The button's own state follows the flag and the slot range alone, wherever the click
        // went.
        EXPECT_EQ(BacklogStates[BACKLOG_VOICE].state != BLB_DISABLED, c.flag && c.slot >= 0 && c.slot <= 3);
    }
}

// The voice button has two more states than the arrows: active at offset 3 and active while
// hovered at offset 4. Word 3 is 2 here, so normal shows entry 3, hovered 4, active 5 and active
// hovered 6.
TEST_F(Backlog, VoiceButtonIsActiveWhileItsVoicePlays)
{
    const std::string dir = TESTmakeTempDir("backlog_voice");
    ASSERT_FALSE(dir.empty());
    TESTuseProgramFolder(dir);
    AUDsetManual(1);
    ASSERT_EQ(1, DSLcreate(reinterpret_cast<WinHandle>(0x10), 0x800));
    ASSERT_EQ(1, STRMinit());
    std::string wav = "RIFF....WAVEfmt ";
    auto put32 = [&](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    // A PCM format chunk of 16 bytes: 2 channels, 44100 Hz, 176400 bytes a second, 4 bytes a
    // frame, 16 bits a sample. The data that follows is 4000 frames, or 16000 bytes.
    put32(16), put16(1), put16(2), put32(44100), put32(44100 * 4), put16(4), put16(16);
    wav += "data";
    put32(4000 * 4);
    wav.append(4000 * 4, '\x10');
    // The RIFF size leaves out the first 8 bytes and is known only once the data is appended: 44 +
    // 16000 - 8 = 16036. It replaces the four dots put in as a placeholder.
    const uint32_t riff = uint32_t(wav.size() - 8);
    std::memcpy(&wav[4], &riff, 4);
    ASSERT_TRUE(TESTwriteFile(dir + "/Sound/v1.WAV", wav));

    cell(VOICE, 300, 300);
    ctrl(BACKLOG_VOICE, ON, VOICE, PIC, 2);
    voiceOn(1);
    // The button finds its voice through this table: the register gives slot 1, the slot gives
    // channel 3, and that channel is asked whether it plays. Changing the table entry further down
    // is therefore enough to lose the active state while the sound goes on.
    voiceSlotChannels[1] = 3;
    frame();
    EXPECT_EQ(BacklogStates[BACKLOG_VOICE].state, BLB_NORMAL);
    EXPECT_EQ(entry(VOICE), 3);
    ASSERT_EQ(SND_KIND_BUFFER, SNDloadPlayPcm("v1", 3, -1, -1, 100, 100));
    frame();
    EXPECT_EQ(BacklogStates[BACKLOG_VOICE].state, BLB_ACTIVE);
    EXPECT_EQ(entry(VOICE), 5);
    mouseX = mouseY = 310;
    frame();
    EXPECT_EQ(BacklogStates[BACKLOG_VOICE].state, BLB_ACTIVE_HOVERED);
    EXPECT_EQ(entry(VOICE), 6);
    voiceSlotChannels[1] = 4;  // the slot now plays on a silent channel
    frame();
    EXPECT_EQ(BacklogStates[BACKLOG_VOICE].state, BLB_HOVERED) << "no voice: back to the plain states";
    EXPECT_EQ(entry(VOICE), 4);
    voiceSlotChannels[1] = 3;
    frame();
    EXPECT_EQ(BacklogStates[BACKLOG_VOICE].state, BLB_ACTIVE_HOVERED);
    DSLstop(3);
    frame();
    EXPECT_EQ(BacklogStates[BACKLOG_VOICE].state, BLB_HOVERED);

    // Undone in the reverse order of the setup, and the program folder is let go before its
    // directory is deleted.
    STRMrelease();
    DSLrelease();
    AUDsetManual(0);
    TESTuseProgramFolder("");
    TESTremoveDir(dir);
}

// A page edge e lies at track y + track height * e / total, truncated. The cell starts at edge p
// and its height is the distance to edge p + 1, or q + 1 for the range. Page 1 of 3 runs from 133
// to 266, giving y 233 and height 133. For the last of INT_MAX pages the edges are 399 and 400, so
// the height is 1, and the product needs more than 32 bits. Positions out of range are not
// clamped: 5..2 of 10 gives 120 - 200 = -80.
TEST_F(Backlog, ThumbGeometry)
{
    struct Case {
        const char* what;
        int record;
        int32_t total, p, q;
        int32_t y, w, h, x;
    } cases[] = {
        {"page 2 of 8", 0, 8, 2, 0, 200, 16, 50, 700},
        {"thirds truncate", 0, 3, 1, 0, 233, 16, 133, 700},
        {"first page", 0, 5, 0, 0, 100, 16, 80, 700},
        {"last of the most pages", 0, INT_MAX, INT_MAX - 1, 0, 499, 16, 1, 700},
        {"a position past the end", 0, 4, 8, 0, 900, 16, 100, 700},
        {"a position before the start", 0, 4, -1, 0, 0, 16, 100, 700},
        {"range 2..5 of 10", 1, 10, 2, 5, 180, 16, 160, 720},
        {"range of one page", 1, 10, 3, 3, 220, 16, 40, 720},
        {"range the wrong way round", 1, 10, 5, 2, 300, 16, -80, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the records of the case before; otherwise the thumb's record would stay active
        // during the range cases.
        hc(0);
        const int n = c.record == 0 ? THUMB : RANGE;
        CellRec* t = cell(n, 1, 1);
        // Nonzero origins show that the layout resets them to 0.
        t->originX = t->originY = 3;
        // Word 4 names the track's surface; word 5 < 0 takes the record's own entry.
        ctrl(c.record, BLF_ACTIVE, n, -1, -1, TRACK, -1);
        RegisterFile[kTotal] = c.total;
        RegisterFile[c.record == 0 ? kPos : kFrom] = c.p;
        RegisterFile[kTo] = c.q;
        t->changed = 0;
        hc(0xf);
        EXPECT_EQ(t->x, c.x);
        EXPECT_EQ(t->y, c.y);
        EXPECT_EQ(t->srcW, c.w);
        EXPECT_EQ(t->srcH, c.h);
        EXPECT_EQ(t->originX, 0);
        EXPECT_EQ(t->originY, 0);
        EXPECT_EQ(t->changed, 1);
    }
}

TEST_F(Backlog, ThumbTrackDefaultsToTheCellsOwnPictures)
{
    // With word 4 at -1 the track comes from the surface of the cell itself, so PIC gets a new
    // table here: entry 0 for the thumb and entry 1 for the range. The thumb at page 1 of 4 starts
    // at 20 + 100 / 4 = 45, and the range 2..3 at 40 + 200 * 2 / 4 = 140.
    SurfCellRec own[3] = {{10, 20, 8, 100, 0, 0}, {30, 40, 6, 200, 0, 0}, {}};
    ASSERT_EQ(DXGLsetCellTable(PIC, own, 1), 1);
    cell(THUMB, 0, 0);
    cell(RANGE, 0, 0);
    ctrl(BACKLOG_THUMB, BLF_ACTIVE, THUMB, -1, -1, -1, -1);
    ctrl(BACKLOG_RANGE, BLF_ACTIVE, RANGE, -1, -1, -1, -1);
    RegisterFile[kTotal] = 4;
    RegisterFile[kPos] = 1;
    RegisterFile[kFrom] = 2;
    RegisterFile[kTo] = 3;
    hc(0xf);
    EXPECT_EQ(CELLget(THUMB)->x, 10);
    EXPECT_EQ(CELLget(THUMB)->y, 45);
    EXPECT_EQ(CELLget(THUMB)->srcH, 25);
    EXPECT_EQ(CELLget(RANGE)->x, 30);
    EXPECT_EQ(CELLget(RANGE)->y, 140);
    EXPECT_EQ(CELLget(RANGE)->srcH, 100);
    // A track entry past the table leaves the thumb alone.
    cell(THUMB, 5, 6);
    ctrl(BACKLOG_THUMB, BLF_ACTIVE, THUMB, -1, -1, -1, 7);
    hc(0xf);
    EXPECT_EQ(CELLget(THUMB)->x, 5);
    EXPECT_EQ(CELLget(THUMB)->y, 6);
}

TEST_F(Backlog, DragMovesToTheSlotUnderTheMouse)
{
    thumb();
    RegisterFile[kTotal] = 8;
    RegisterFile[kPos] = 2;
    hc(0xf);
    ASSERT_EQ(CELLget(THUMB)->y, 200);
    // Taken after the layout, so the comparison below shows that the hit test, which uses the
    // track's picture in place of the cell's, leaves every field as it was.
    const CellRec before = *CELLget(THUMB);

    // The slot already shown: nothing changes.
    mouseX = 705;
    mouseY = 220;
    EXPECT_EQ(frame(0, 0x10) & BLS_SCROLLED, 0u);
    EXPECT_EQ(RegisterFile[kPos], 2);
    EXPECT_EQ(std::memcmp(CELLget(THUMB), &before, sizeof before), 0) << "the hit picture was for the test only";

    // Not held: nothing either.
    mouseY = 390;
    EXPECT_EQ(frame(0x10) & BLS_SCROLLED, 0u);
    EXPECT_EQ(RegisterFile[kPos], 2);

    struct Case {
        int y, slot;
    } cases[] = {{390, 5}, {100, 0}, {150, 1}, {149, 0}, {499, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        mouseY = c.y;
        EXPECT_EQ(frame(0, 0x10) & BLS_SCROLLED, BLS_SCROLLED);
        EXPECT_EQ(RegisterFile[kPos], c.slot);
        frame();
        EXPECT_EQ(CELLget(THUMB)->y, 100 + 50 * c.slot) << "the next update lays the thumb out again";
    }
    // Off the track the thumb is not hit.
    mouseY = 520;
    EXPECT_EQ(frame(0, 0x10) & BLS_SCROLLED, 0u);
}

TEST_F(Backlog, ThumbsAreLaidOutAgainOnlyWhenTheirRegistersChange)
{
    thumb();
    cell(RANGE, 0, 0);
    ctrl(BACKLOG_RANGE, BLF_ACTIVE, RANGE, -1, -1, TRACK, -1);
    RegisterFile[kTotal] = 8;
    RegisterFile[kPos] = 2;
    RegisterFile[kFrom] = 1;
    RegisterFile[kTo] = 2;
    hc(0xf);
    // No layout in this test gives y = -7, so a cell still at -7 has not been laid out since the
    // mark.
    auto mark = [] {
        for (int n : {THUMB, RANGE}) {
            CELLget(n)->y = -7;
            CELLget(n)->changed = 0;
        }
    };
    mark();
    frame();
    frame();
    EXPECT_EQ(CELLget(THUMB)->y, -7);
    EXPECT_EQ(CELLget(RANGE)->y, -7);
    EXPECT_EQ(CELLget(THUMB)->changed, 0);

    // The registers are changed one at a time: the range's end moves the range only, the position
    // moves the thumb only, and the total moves both, as both divide by it.
    RegisterFile[kTo] = 3;
    frame();
    EXPECT_EQ(CELLget(THUMB)->y, -7) << "183 is the range's only";
    EXPECT_EQ(CELLget(RANGE)->y, 150);
    mark();
    RegisterFile[kPos] = 3;
    frame();
    EXPECT_EQ(CELLget(THUMB)->y, 250);
    EXPECT_EQ(CELLget(RANGE)->y, -7);
    mark();
    RegisterFile[kTotal] = 4;
    frame();
    EXPECT_EQ(CELLget(THUMB)->y, 400);
    EXPECT_EQ(CELLget(RANGE)->y, 200);
}

TEST_F(Backlog, NoPagesAndTheMostPages)
{
    thumb();
    arrows();
    // On the track for the drag, but clear of the arrows at x 600 to 619, so the arrows are driven
    // by their keys alone.
    mouseX = 705;

    // No pages: no layout, no drag, neither arrow.
    for (int32_t total : {0, -1, INT_MIN}) {
        SCOPED_TRACE(total);
        CellRec* t = cell(THUMB, 3, 4);
        RegisterFile[kTotal] = total;
        RegisterFile[kPos] = 0;
        hc(0xf);
        EXPECT_EQ(t->x, 3);
        EXPECT_EQ(t->y, 4);
        mouseY = 300;
        // Held decide over the track and both arrow keys at once: any of the three ways to scroll
        // would show up in the status or the position.
        EXPECT_EQ(frame(0, 0x10, 0x4 | 0x8) & BLS_SCROLLED, 0u);
        EXPECT_EQ(RegisterFile[kPos], 0);
        EXPECT_EQ(BacklogStates[BACKLOG_DOWN].state, BLB_DISABLED);
    }

    // The most pages: the slot search ends at once and stays in range.
    cell(THUMB, 0, 0);
    RegisterFile[kTotal] = INT_MAX;
    RegisterFile[kPos] = 0;
    hc(0xf);
    EXPECT_EQ(CELLget(THUMB)->y, 100);
    EXPECT_EQ(CELLget(THUMB)->srcH, 0);
    // 64 bits are needed because 201 * N and (j + 1) * 400 below are far beyond the range of int.
    const int64_t N = INT_MAX;
    struct Case {
        int y;
        int64_t slot;
    } cases[] = {
        {499, N - 1},
        {300, (201 * N + 399) / 400 - 1},  // the first j with (j + 1) * 400 / N > 200
        {100, (N + 399) / 400 - 1},  // the first slots all end on the track's top
    };
    // The slot wanted is the first whose lower edge lies below the mouse. At y 300 that is (j + 1)
    // * 400 / N >= 201, so j + 1 is 201 * N / 400 rounded up, which the + 399 does. The two checks
    // after it bracket the mouse between the slot's own edges.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        mouseY = c.y;
        const uint32_t s = frame(0, 0x10);
        EXPECT_EQ(s & BLS_SCROLLED, BLS_SCROLLED);
        EXPECT_EQ(RegisterFile[kPos], int32_t(c.slot));
        const int64_t j = RegisterFile[kPos];
        EXPECT_GT((j + 1) * 400 / N + 100, c.y);
        if (j > 0) {
            EXPECT_LE(j * 400 / N + 100, c.y);
        }
    }
    // The down button stops at the last page without overflowing.
    RegisterFile[kPos] = INT_MAX - 2;
    mouseX = mouseY = 0;
    EXPECT_EQ(frame(0, 0, 0x8) & BLS_SCROLLED, BLS_SCROLLED);
    EXPECT_EQ(RegisterFile[kPos], INT_MAX - 1);
    EXPECT_EQ(frame(0, 0, 0x8) & BLS_SCROLLED, 0u);
    EXPECT_EQ(RegisterFile[kPos], INT_MAX - 1);
}

// Tries each way a control can be hit, using the close button: a decide click over it must set
// BLS_CLOSE, and it must turn hovered, in the same cases. The cell sits at (100, 100) with its
// source at (0, 0), so screen x 125 is source pixel 25, in the opaque right half of HALF.
TEST_F(Backlog, HitTests)
{
    // HALF: left half transparent, right half opaque. HITS, the hit-test
    // picture, 40 x 20: opaque black on the left, colour 1 on the right, so
    // only the colour key of 0 and the low 24 bits tell them apart.
    constexpr int HALF = 42, HITS = 43;
    ASSERT_EQ(DXGLcreateSurf(HALF, 40, 20, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(HITS, 40, 20, 0), 1);
    SurfRect all{0, 0, 40, 20}, right{20, 0, 40, 20};
    DXGLfillRect(HALF, &all, 0x00000000u);
    DXGLfillRect(HALF, &right, 0xFF102030u);
    DXGLfillRect(HITS, &all, 0xFF000000u);
    DXGLfillRect(HITS, &right, 0xFF000001u);
    SurfCellRec hits[2] = {{0, 0, 40, 20, 0, 0}, {}};
    ASSERT_EQ(DXGLsetCellTable(HITS, hits, 1), 1);
    struct Case {
        const char* what;
        uint32_t flags;
        // At 20 the cell itself ends at x 119, so a hit at x 130 can come only from the
        // 40-pixel-wide hit picture.
        int width;  // of the cell's source rectangle
        int x, y;
        bool hit;
    } cases[] = {
        {"rectangle", ON, 20, 105, 105, true},
        {"outside the rectangle", ON, 20, 125, 105, false},
        {"rectangle at the source position", ON | BLF_HIT_SOURCE, 20, 5, 5, true},
        {"screen position with the source flag", ON | BLF_HIT_SOURCE, 20, 105, 105, false},
        {"transparent pixel", ON | BLF_HIT_PIXEL, 40, 105, 105, false},
        {"opaque pixel", ON | BLF_HIT_PIXEL, 40, 125, 105, true},
        {"hit picture widens the rectangle", ON | BLF_HIT_PICTURE, 20, 130, 105, true},
        {"black hit-picture pixel", ON | BLF_HIT_PICTURE | BLF_HIT_PIXEL, 20, 110, 105, false},
        {"coloured hit-picture pixel", ON | BLF_HIT_PICTURE | BLF_HIT_PIXEL, 20, 130, 105, true},
        {"no hit testing", BLF_ACTIVE | BLF_PICTURE, 20, 105, 105, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hc(0);
        CellRec* b = cell(CLOSE, 100, 100);
        b->srcSurf = HALF;
        b->srcW = c.width;
        b->drawMode = 0;
        // Differs from the key of 0 used for the hit picture, so a key not put back after the test
        // would fail the comparison below.
        b->colourKey = 0x123456;
        ctrl(BACKLOG_CLOSE, c.flags, CLOSE, -1, -1, HITS, 0);
        const CellRec before = *b;
        mouseX = c.x;
        mouseY = c.y;
        EXPECT_EQ((frame(0x10) & BLS_CLOSE) != 0, c.hit);
        EXPECT_EQ(BacklogStates[BACKLOG_CLOSE].state == BLB_HOVERED, c.hit);
        // The update may mark the cell as changed when its state changes; that field is evened out
        // so that the comparison covers all the others.
        b->changed = before.changed;
        EXPECT_EQ(std::memcmp(b, &before, sizeof before), 0) << "the cell is as it was";
    }
    DXGLfreeSurf(HALF);
    DXGLfreeSurf(HITS);
}

// Bits 0 and 1 of the low half last between calls: 0xf sets bit 0 and 0x30 clears it, 0x10 sets
// bit 1 and 0x20 clears it. The high half is made anew by each call, with bit 31 set by these four
// commands. Bit 2 is planted by the test to show that bits nobody handles survive until command 0
// clears the word.
TEST_F(Backlog, StatusWord)
{
    cell(CLOSE, 100, 100);
    cell(VOICE, 200, 100);
    cell(20, 300, 100)->shown = 0;
    ctrl(BACKLOG_CLOSE, ON | BLF_GROUP, CLOSE);
    ctrl(6, BLF_ACTIVE | BLF_GROUP, 20);
    // Left out of the group on purpose: it must stay shown when 0x20 hides the others.
    ctrl(7, BLF_ACTIVE, VOICE);
    RegisterFile[S] = int32_t(0xFFFF0000u | 0x4);
    EXPECT_EQ(hc(0x99), 0x4u) << "results of the last call are dropped, the low half kept";
    EXPECT_EQ(hc(0x10), 0x80000006u);
    EXPECT_EQ(CELLget(20)->shown, 1);
    EXPECT_EQ(hc(0xf), 0x80000007u);
    EXPECT_EQ(hc(0x20), 0x80000005u);
    EXPECT_EQ(CELLget(20)->shown, 0);
    EXPECT_EQ(CELLget(CLOSE)->shown, 0);
    EXPECT_EQ(CELLget(VOICE)->shown, 1) << "only the group";
    EXPECT_EQ(hc(0x30), 0x80000004u);
    EXPECT_EQ(frame(), 0x4u);
    EXPECT_EQ(hc(0), 0u);
    EXPECT_EQ(BacklogCtrls[6].word[1], 0);

    // A status register outside the file is never written, and the command still runs.
    for (int32_t bad : {-1, int32_t(REG_COUNT), INT_MAX}) {
        SCOPED_TRACE(bad);
        // A copy of the whole file, so that a write to any register shows up, not just one near
        // the bad number.
        const std::vector<int32_t> regs(RegisterFile, RegisterFile + REG_COUNT);
        // Command 0x80 has effects outside the registers, the two print offsets and the extra,
        // which prove that it ran although its status had nowhere to go.
        TESTcallHandler(PAGEcmdHistoryCtrl, {0x80, bad, 7, 8, 9});
        EXPECT_EQ(textPrintOffset[0], 7);
        EXPECT_EQ(textPrintOffset[1], 8);
        EXPECT_EQ(backlogPrintExtra, 9);
        EXPECT_EQ(std::vector<int32_t>(RegisterFile, RegisterFile + REG_COUNT), regs);
        textPrintOffset[0] = textPrintOffset[1] = 0;
    }
}

TEST_F(Backlog, RecordsNamingWhatIsNotThereDoNothing)
{
    // Record numbers outside the table.
    for (int32_t k : {-1, int32_t(BACKLOG_CTRLS), INT_MAX}) {
        // BACKLOG_CTRLS is one past the last record. Since ON is not zero, a record stored
        // anywhere would show in some word 0.
        ctrl(k, ON, CLOSE);
        for (const BacklogCtrlRec& r : BacklogCtrls) EXPECT_EQ(r.word[0], 0);
    }
    // Cells and surfaces the records name that do not exist, the main
    // task's record, and picture entries past the table.
    ASSERT_NE(CELLget(CELL_TASK_MAIN), nullptr);
    // CELLget does return a record for this number, so a null check alone would not keep the
    // controls off it; the comparison at the end shows that it was not touched.
    const CellRec mainTask = *CELLget(CELL_TASK_MAIN);
    CellRec* b = cell(CLOSE, 100, 100);
    for (int k : {0, 1, 3, 4, 5})
        ctrl(k, ON | BLF_GROUP | BLF_HIT_PICTURE, CELL_TASK_MAIN, PIC, 0, PIC, 0);
    // The close button: no picture surface, picture and hit entries past any table.
    ctrl(BACKLOG_CLOSE, ON | BLF_GROUP | BLF_HIT_PICTURE, CLOSE, 5000, INT_MAX, 5000, INT_MAX);
    ctrl(6, ON | BLF_GROUP, -5);
    ctrl(7, ON | BLF_GROUP, 99999);
    // A second record on the same cell, with entry 10 just past the ten pictures of PIC. The
    // cell's source rectangle must still be the one cell() gave it.
    ctrl(8, ON | BLF_GROUP, CLOSE, -1, 10);
    RegisterFile[kTotal] = 3;
    RegisterFile[kPos] = 1;
    mouseX = mouseY = 105;
    hc(0xf);
    hc(0x10);
    // Decide is pressed, held and repeating at once, so the records on the main task's number get
    // a chance to drag or scroll too; kPos must still be 1 at the end.
    EXPECT_EQ(frame(0x10, 0x10, 0x10) & BLS_CLOSE, BLS_CLOSE) << "a hit on the rectangle the cell has";
    EXPECT_EQ(BacklogStates[BACKLOG_CLOSE].state, BLB_HOVERED);
    hc(0x20);
    EXPECT_EQ(std::memcmp(CELLget(CELL_TASK_MAIN), &mainTask, sizeof mainTask), 0);
    EXPECT_EQ(b->srcSurf, PIC);
    EXPECT_EQ(b->srcX, 0);
    EXPECT_EQ(b->srcW, 20);
    EXPECT_EQ(RegisterFile[kPos], 1);
}

}  // namespace
