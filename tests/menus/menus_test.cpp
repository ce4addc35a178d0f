// Script menus (Menu, SMenu and their item sets) and the menu objects run by
// the menu processor: hover, decisions, cancels, keys, hide and show, the
// pointer glide, the directional move, bindings and synthetic keys.
#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <string>
#include <vector>
#include "base/cursor.h"
#include "base/input.h"
#include "base/surface.h"
#include "game/menu.h"
#include "game/menuobj.h"
#include "game/reset.h"
#include "lib/handler_call.h"
#include "scene/reset.h"
#include "script/cell.h"
#include "script/vm.h"
#include "text/msgcmd.h"
#include "text/msgwin.h"
#include "text/printf.h"
#include "text/reset.h"

namespace {

// Calls the script menu handlers and the per-frame menu object update directly and checks what
// they leave behind. The fixture resets the global state, points the sound and cursor hooks at
// recorders and fills a surface for hit tests. A test then sets input globals such as mouseX and
// pressedMask, runs one frame through a handler or MENUupdateFrame, and looks at registers, cells,
// menu records and the recorded calls. The input globals keep their values between frames, so they
// have to be set before a frame and taken back by hand where the helper does not do it.
struct SoundCall {
    std::string name;
    int channel;
};
// Both logs are emptied in SetUp, so their sizes count the calls since the start of the current
// test.
std::vector<SoundCall> sounds;
std::vector<std::pair<int, int>> moves;

int recordSound(const char* name, int channel)
{
    sounds.push_back({name, channel});
    return 1;
}
// The recorder leaves mouseX and mouseY as they are, so a change in them comes from the menu code
// and not from this hook.
int recordMove(int x, int y)
{
    moves.push_back({x, y});
    return 1;
}

constexpr int HIT = 7;  // the hit surface: opaque everywhere
constexpr int R = 300;  // result register

class Menus : public ::testing::Test {
protected:
    // The hooks are set after the resets, so no reset can undo them. A failed assertion in here
    // makes the test framework skip the test body, so no test runs without its hit surface.
    void SetUp() override
    {
        SCRreset();
        TEXTreset();
        SCENEreset();
        GAMEreset();
        CELLstartup();
        msgHidden = 0;
        msgHideRequest = msgShowRequest = 0;
        cursorHideWord = 0;
        mouseX = mouseY = 0;
        pressedMask = releasedMask = heldMask = repeatMask1 = repeatMask2 = 0;
        sounds.clear();
        moves.clear();
        MENUplaySound = recordSound;
        MENUmoveCursor = recordMove;
        ASSERT_EQ(DXGLcreateSurf(HIT, 800, 600, 0), 1);
        SurfRect all{0, 0, 800, 600};
        DXGLfillRect(HIT, &all, 0xFF010203u);
    }
    // SetUp creates the same surface number again for the next test, so it has to be released
    // here.
    void TearDown() override
    {
        DXGLfreeSurf(HIT);
        GAMEreset();
        SCENEreset();
    }
    // Cell n at (x, y), 100 x 50, hidden.
    CellRec* cell(int n, int x, int y = 0)
    {
        CellRec* c = CELLalloc(n);
        c->x = x;
        c->y = y;
        c->srcW = 100;
        c->srcH = 50;
        c->shown = 0;
        return c;
    }
    // Items 0..count-1 of set 1 on cells 10.. side by side.
    void threeItems(int count = 3)
    {
        TESTcallHandler(MENUcmdMenuInit, {});
        for (int i = 0; i < count; i++) {
            cell(10 + i, 100 * i);
            TESTcallHandler(MENUcmdSetMenu, {i, 10 + i, 1});
        }
    }
    // One frame of Menu; true while it waits.
    bool menuFrame(int count, int flags, uint32_t pressed = 0, uint32_t released = 0, int hit = HIT)
    {
        pressedMask = pressed;
        releasedMask = released;
        TESTcallHandler(MENUcmdMenu, {count, R, flags, hit});
        pressedMask = releasedMask = 0;
        return (handlerStatus & HS_WAIT) == HS_WAIT;
    }
    // Any non-zero value counts, even the -1 that hidden cells of menu objects carry, so the hide
    // and restore test compares the field itself.
    bool shown(int n) { return CELLget(n)->shown != 0; }
};

TEST_F(Menus, HoverShowsTheHighlightAndOkDecidesWithItsSounds)
{
    threeItems();
    // 77 is no item number and no cancel or poll result, so a write by the waiting menu would
    // show.
    RegisterFile[R] = 77;
    mouseX = 150;
    mouseY = 20;
    EXPECT_TRUE(menuFrame(3, 0x0F));
    EXPECT_TRUE(shown(11));
    EXPECT_FALSE(shown(10));
    EXPECT_TRUE(MenuSets[0].status[1] & MenuStsHovered);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].name, "SEcmove");
    EXPECT_EQ(sounds[0].channel, 31);
    EXPECT_EQ(RegisterFile[R], 77) << "a waiting menu keeps the register";

    // The press alone decides nothing; the result comes with the release in the next frame, while
    // the mouse is still on item 1.
    EXPECT_TRUE(menuFrame(3, 0x0F, 0x10, 0));
    EXPECT_EQ(sounds.size(), 1u) << "a shown highlight plays no second move sound";
    EXPECT_FALSE(menuFrame(3, 0x0F, 0, 0x10));
    EXPECT_EQ(RegisterFile[R], 1);
    EXPECT_EQ(sounds.back().name, "SEok");
    EXPECT_EQ(sounds.back().channel, 30);
    for (int n = 10; n < 13; n++)
        EXPECT_FALSE(shown(n)) << n;
    // The run record is back at its idle values once the menu has ended, so the next Menu call
    // starts fresh.
    EXPECT_EQ(MenuRuns[0].pressedItem, -1);
    EXPECT_EQ(MenuRuns[0].started, 0);
}

TEST_F(Menus, NoHitSurfaceNoHover)
{
    threeItems();
    mouseX = 150;
    EXPECT_TRUE(menuFrame(3, 0x0F, 0, 0, -1));
    EXPECT_FALSE(shown(11));
    EXPECT_TRUE(menuFrame(3, 0x0F, 0, 0, 55)) << "a surface that does not exist hits nothing";
    EXPECT_FALSE(shown(11));
}

// The press lands on item 0 at x = 50 and the release on item 1 at x = 150. With these flags the
// mismatch ends the menu with -1 instead of deciding either item.
TEST_F(Menus, PressOnOneReleaseOnAnotherCancelsWithReleaseFlag)
{
    threeItems();
    mouseX = 50;
    EXPECT_TRUE(menuFrame(3, 0xC0, 0x10, 0));
    mouseX = 150;
    EXPECT_FALSE(menuFrame(3, 0xC0, 0, 0x10));
    EXPECT_EQ(RegisterFile[R], -1);
    EXPECT_EQ(sounds.back().name, "SEcancel");
    EXPECT_EQ(sounds.back().channel, 29);
}

// A non-zero register 94 blocks mask 0x10 but not 0x4000 or 0x8000. The last case shows that 0x10
// blocks the whole mask: 0x4010 decides nothing although 0x4000 alone would.
TEST_F(Menus, Register94TurnsOkOffButNotTheExtraButtons)
{
    struct Case {
        int reg94;
        uint32_t mask;
        bool decides;
    } cases[] = {
        {0, 0x10, true}, {1, 0x10, false}, {1, 0x4000, true}, {1, 0x8000, true}, {1, 0x4010, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reg94 " << c.reg94 << " mask " << c.mask);
        threeItems();
        // A case that decides nothing leaves its menu running, so the run record is put back to
        // idle by hand before the next case.
        MenuRuns[0] = MenuRunRec{-1, 0};
        RegisterFile[94] = c.reg94;
        RegisterFile[R] = 55;
        mouseX = 250;
        menuFrame(3, 0, c.mask, 0);
        const bool waits = menuFrame(3, 0, 0, c.mask);
        EXPECT_EQ(!waits, c.decides);
        EXPECT_EQ(RegisterFile[R], c.decides ? 2 : 55);
    }
    RegisterFile[94] = 0;
}

// The poll result -2 differs from each item number and from the cancel result -1, so a script can
// tell that nothing has been chosen yet.
TEST_F(Menus, PollGivesMinusTwoAtOnce)
{
    threeItems();
    EXPECT_FALSE(menuFrame(3, 0x8000));
    EXPECT_EQ(RegisterFile[R], -2);
    EXPECT_TRUE(menuFrame(3, 0)) << "without the poll flag the menu waits";
}

TEST_F(Menus, CancelButtonAndOutsideRectangle)
{
    threeItems();
    EXPECT_FALSE(menuFrame(3, 0x0C, 0, 0x20));
    EXPECT_EQ(RegisterFile[R], -1);
    EXPECT_EQ(sounds.back().name, "SEcancel");
    TESTcallHandler(MENUcmdSetMenuRect, {0, 0, 300, 50});
    EXPECT_EQ(MenuSets[0].rect[2], 300);
    mouseX = 100;
    mouseY = 10;
    EXPECT_TRUE(menuFrame(3, 0x10));
    // The lower edge is exclusive: with a rectangle from 0 to 50, y = 10 keeps the menu waiting
    // and y = 50 already counts as outside.
    mouseY = 50;
    EXPECT_FALSE(menuFrame(3, 0x10));
    EXPECT_EQ(RegisterFile[R], -1);
}

TEST_F(Menus, DisabledItemIsHighlightedButNeitherDecidedNorAKeyTarget)
{
    threeItems();
    MenuSets[0].status[1] |= MenuStsDisabled;
    mouseX = 150;
    EXPECT_TRUE(menuFrame(3, 0));
    EXPECT_TRUE(shown(11));
    menuFrame(3, 0, 0x10, 0);
    EXPECT_TRUE(menuFrame(3, 0, 0, 0x10)) << "a disabled item is not decided";

    // Hovering item 0 first makes it the item the key step starts from.
    mouseX = 50;
    menuFrame(3, 0);
    repeatMask1 = 0x2;  // right
    menuFrame(3, 0);
    // menuFrame does not clear the repeat mask, so without this line the next frame would step
    // again.
    repeatMask1 = 0;
    ASSERT_EQ(moves.size(), 1u);
    // A key step aims 12 pixels in from the left and top of the cell, 50 / 4 in whole numbers, so
    // item 2 at x = 200 gives (212, 12).
    EXPECT_EQ(moves[0], std::make_pair(200 + 50 / 4, 50 / 4)) << "the keys pass over item 1 to item 2";
}

TEST_F(Menus, KeysWrapBothWays)
{
    threeItems();
    mouseX = 900;  // over nothing
    repeatMask1 = 0x1;  // left: from item 0 back to item 2
    menuFrame(3, 0);
    // This step starts from item 2, where the first one ended, although no item has been hovered.
    repeatMask1 = 0x8;  // down: from the last forward to item 0
    menuFrame(3, 0);
    repeatMask1 = 0;
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].first, 200 + 12);
    EXPECT_EQ(moves[1].first, 0 + 12);
}

TEST_F(Menus, NoItemsWithKeysOrTooManyItems)
{
    threeItems();
    // The mask holds the right and down bits used in the tests above plus the top bit, so a step
    // would be tried if there were an item to step to.
    repeatMask1 = 0x8000000Au;
    EXPECT_TRUE(menuFrame(0, 0)) << "no items: the keys step nowhere";
    EXPECT_TRUE(menuFrame(-4, 0));
    repeatMask1 = 0;
    EXPECT_TRUE(moves.empty());
    EXPECT_FALSE(menuFrame(33, 0)) << "a count above the set's 32 items does nothing";
    // Item numbers run from 0 to 31. The calls with 32, -1 and 40 must be ignored, and a status
    // read of item 32 leaves its register at 9.
    TESTcallHandler(MENUcmdSetMenu, {32, 10, 1});
    TESTcallHandler(MENUcmdSetMenu, {-1, 10, 1});
    TESTcallHandler(MENUcmdMenuStsSet, {40, 5, 0});
    RegisterFile[R] = 9;
    TESTcallHandler(MENUcmdMenuStsGet, {32, R});
    EXPECT_EQ(RegisterFile[R], 9);
}

// The hide and show requests are one-shot: the menu clears each when it has acted on it. Hiding
// takes away the hovered item, the kept item and the extra cell, and showing brings them back in a
// single frame.
TEST_F(Menus, MessageWindowHideAndShowTakeTheMenuAlong)
{
    threeItems();
    cell(20, 500);
    CELLget(20)->shown = 1;
    TESTcallHandler(MENUcmdMenuCSet, {20});
    MenuSets[0].status[2] |= MenuStsKeepShown;
    mouseX = 50;
    menuFrame(3, 0);
    ASSERT_TRUE(shown(10));
    ASSERT_TRUE(shown(12)) << "a kept item shows without the mouse";

    // Hiding copies this flag to smoothOffSaved and showing copies it back, so the test starts
    // with a value that is not zero.
    smoothOffFlag = 1;
    msgHideRequest = 1;
    EXPECT_TRUE(menuFrame(3, 0));
    EXPECT_FALSE(shown(10));
    EXPECT_FALSE(shown(12));
    EXPECT_FALSE(shown(20)) << "the extras hide with the window";
    EXPECT_EQ(msgHidden, 1);
    EXPECT_EQ(msgHideRequest, 0);
    EXPECT_EQ(smoothOffSaved, 1);
    EXPECT_TRUE(menuFrame(3, 0, 0x10, 0));
    EXPECT_TRUE(menuFrame(3, 0, 0, 0x10)) << "a hidden menu waits and decides nothing";

    // Cleared by hand, so the 1 found after the show can come from nowhere but the saved copy.
    smoothOffFlag = 0;
    msgShowRequest = 1;
    EXPECT_TRUE(menuFrame(3, 0));
    EXPECT_EQ(msgHidden, 0);
    EXPECT_EQ(msgShowRequest, 0);
    EXPECT_EQ(smoothOffFlag, 1);
    EXPECT_TRUE(shown(20));
    EXPECT_TRUE(shown(12)) << "kept items come back";
    EXPECT_TRUE(shown(10)) << "the hovered item shows again";
}

TEST_F(Menus, ExtraObjectList)
{
    // The numbers run from 100 to 117 and then 100 and 101 come again. The list has room for 16,
    // so the later calls change nothing in its count.
    for (int n = 0; n < 20; n++)
        TESTcallHandler(MENUcmdMenuCSet, {100 + n % 18});
    EXPECT_EQ(MenuSets[0].extraCount, 16);
    TESTcallHandler(MENUcmdMenuCReset, {101});
    EXPECT_EQ(MenuSets[0].extraCount, 15);
    // Removing 101 closes the gap: 102 moves down from index 2 to index 1 and the order is kept.
    EXPECT_EQ(MenuSets[0].extras[1], 102);
    // Here -1 is no cell number but empties the whole list.
    TESTcallHandler(MENUcmdMenuCReset, {-1});
    EXPECT_EQ(MenuSets[0].extraCount, 0);
    TESTcallHandler(MENUcmdSMenuCSet, {5});
    EXPECT_EQ(MenuSets[1].extraCount, 1);
    EXPECT_EQ(MenuSets[0].word(96), 0u) << "set 1's block keeps the count at word 96";
}

// The mouse is on item 0, yet these flags end the menu with -1 in the very first call. In this
// test mouseOn is 1 while SMenu waits and 0 once it has ended, whether by cancel or by decision.
TEST_F(Menus, SMenuOutsideFlagCancelsInItsFirstFrame)
{
    TESTcallHandler(MENUcmdSMenuInit, {});
    cell(30, 0);
    TESTcallHandler(MENUcmdSetSMenu, {0, 30, 1});
    mouseX = 50;
    TESTcallHandler(MENUcmdSMenu, {1, R, 0x30, HIT});
    EXPECT_FALSE(handlerStatus & HS_REPEAT);
    EXPECT_EQ(RegisterFile[R], -1);
    EXPECT_EQ(mouseOn, 0);
    msgHidden = 1;  // SMenu ignores the message window
    pressedMask = 0x10;
    TESTcallHandler(MENUcmdSMenu, {1, R, 0, HIT});
    EXPECT_EQ(mouseOn, 1);
    pressedMask = 0;
    releasedMask = 0x10;
    TESTcallHandler(MENUcmdSMenu, {1, R, 0, HIT});
    releasedMask = 0;
    EXPECT_EQ(RegisterFile[R], 0);
    EXPECT_EQ(mouseOn, 0);
}

// ---- Menu objects ----

class MenuObjects : public Menus {
protected:
    // The arguments go in the order result register, menu, command, parameters. The register is
    // preset to 0x5A5A so that a command that writes no result cannot pass for one that returns 0
    // or 1.
    int32_t ctrl(int menu, int command, std::vector<int32_t> p)
    {
        std::vector<int32_t> args{R, menu, command};
        args.insert(args.end(), p.begin(), p.end());
        RegisterFile[R] = 0x5A5A;
        TESTcallHandler(MENUcmdMenuCtrl, args);
        return RegisterFile[R];
    }
    // Reads the status left by the last handler call, so it has to follow the ctrl call it is
    // about.
    bool waits() const { return (handlerStatus & HS_WAIT) == HS_WAIT; }
    // Menu 0 enabled with highlights, item i of kind 2 on cell 40 + i at x.
    void menu0() { ctrl(0, 0, {0, 0x1000002, -1, 0, 0, 0, 0}); }
    // The hit surface is written straight into the record, as the command here does not carry one.
    // The returned reference is the live entry in MenuTable, so changes made through it take
    // effect in the next frame.
    MenuItemRec& item(int i, int x, uint32_t flags = 0x1000002)
    {
        cell(40 + i, x);
        ctrl(0, 0x1000, {i, 2, int32_t(flags), 40 + i});
        MenuTable[0].items[i].hitSurface = HIT;
        return MenuTable[0].items[i];
    }
};

TEST_F(MenuObjects, LinearGlideReachesTheTargetInItsLastFrame)
{
    mouseX = mouseY = 0;
    ctrl(0, 0x2000, {1, 0});
    // The parameters are mode, target x, target y and length: 100 pixels in 10 frames makes 10
    // pixels a frame.
    ctrl(0, 0x2010, {1, 100, 0, 10});
    for (int f = 1; f <= 10; f++) {
        EXPECT_EQ(ctrl(0, 0x2012, {}), 0) << f;
        EXPECT_TRUE(waits());
        MENUupdateFrame();
        EXPECT_EQ(mouseX, 10 * f);
        EXPECT_EQ(mouseY, 0);
    }
    EXPECT_EQ(ctrl(0, 0x2012, {}), 1);
    EXPECT_FALSE(waits());
    EXPECT_EQ(moves.size(), 10u);
    // The top bit outlasts the arrival. It goes away after command 0x2000 with 0 and one more
    // frame update.
    EXPECT_TRUE(uint32_t(keyCursorMode) & 0x80000000u);
    ctrl(0, 0x2000, {0, 0});
    MENUupdateFrame();
    EXPECT_FALSE(uint32_t(keyCursorMode) & 0x80000000u);
}

TEST_F(MenuObjects, GlideModesEndAtTheTarget)
{
    // In modes 1, 2 and 4 the length is a number of frames. In mode 0x10 it is a distance per
    // frame: the way to (60, 80) is 100 pixels long, so 30 a frame takes 4 frames. A length of
    // zero or less arrives after one frame.
    struct Case {
        int mode, length, frames;
    } cases[] = {{2, 8, 8}, {4, 8, 8}, {0x10, 30, 4}, {0x10, 0, 1}, {0x10, -5, 1}, {1, 0, 1}, {1, -3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " length " << c.length);
        mouseX = 0;
        mouseY = 0;
        ctrl(0, 0x2000, {1, 0});
        ctrl(0, 0x2010, {c.mode, 60, 80, c.length});
        int lastX = 0;
        for (int f = 0; f < c.frames; f++) {
            EXPECT_EQ(ctrl(0, 0x2012, {}), 0);
            MENUupdateFrame();
            EXPECT_GE(mouseX, lastX) << "the glide never goes back";
            lastX = mouseX;
        }
        EXPECT_EQ(ctrl(0, 0x2012, {}), 1);
        EXPECT_EQ(mouseX, 60);
        EXPECT_EQ(mouseY, 80);
        // The upper 16 bits of value 0 hold the mode, which can still be read after the glide has
        // ended.
        EXPECT_EQ(uint32_t(ctrl(0, 0x2011, {0})) >> 16, uint32_t(c.mode));
    }
}

TEST_F(MenuObjects, DirectionalMoveByNavigationKeys)
{
    menu0();
    const int a[] = {10, 20, 30, 30};
    for (int i = 0; i < 4; i++) {
        // nav[1] is the position the direction is judged by, and items with another nav[0] are
        // left out of directions 0x01, 0x11 and 0x21. From item 1 at 20, 0x01 finds item 2 at 30
        // and 0x11 finds item 0 at 10.
        MenuItemRec& it = item(i, 100 * i);
        it.nav[1] = a[i];
    }
    MenuTable[0].items[3].nav[0] = 1;  // another group
    struct Case {
        int from, dir, toX;
    } cases[] = {
        {1, 0x01, 200 + 50}, {1, 0x11, 0 + 50}, {2, 0x21, 0 + 50}, {2, 0x01, -1},
        {0, 0x06, 100 + 50}, {2, 0x06, 300 + 50}, {2, 0x08, 300 + 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " direction " << c.dir);
        moves.clear();
        // The command returns 1 even when no item lies that way; the sign of that is the missing
        // cursor call. A move aims at the middle of the cell, (x + 50, 25) for 100 x 50.
        EXPECT_EQ(ctrl(0, 0x1100, {c.from, 0xff, c.dir}), 1);
        if (c.toX < 0) {
            EXPECT_TRUE(moves.empty());
        } else {
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_EQ(moves[0], std::make_pair(c.toX, 25));
        }
    }
    // A tie: the earlier item of the two at a = 30 wins.
    MenuTable[0].items[3].nav[0] = 0;
    moves.clear();
    ctrl(0, 0x1100, {1, 0xff, 0x01});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, 250);
}

TEST_F(MenuObjects, StopFlagKeepsLaterItemsFromHovering)
{
    menu0();
    item(0, 0, 0x1000002 | MIF_STOP_HOVER);
    // Both items lie on the same spot, so without the flag on item 0 the mouse would hover both.
    MenuItemRec& second = item(1, 0);
    mouseX = 20;
    MENUupdateFrame();
    EXPECT_TRUE(MenuTable[0].items[0].state & MIS_HOVERED);
    EXPECT_FALSE(second.state & MIS_HOVERED);
    // The colour under the mouse is reported without its alpha byte: 0xFF010203 on the hit surface
    // becomes 0x010203.
    EXPECT_EQ(MenuTable[0].items[0].values[3], 0x010203);
    MenuTable[0].items[0].flags &= ~MIF_STOP_HOVER;
    MENUupdateFrame();
    EXPECT_TRUE(second.state & MIS_HOVERED);
}

// The offset an item reports is the mouse less the cell's place at its
// ratio; a ratio a restored page brings may be any float, and an offset
// past the integers saturates.
TEST_F(MenuObjects, OffsetOfAHoveredItemAtAnyRatio)
{
    menu0();
    MenuItemRec& it = item(0, 10, 0x1000002 | MIF_OFFSET);
    mouseX = 20;
    mouseY = 5;
    // With the mouse at 20 and the cell at 10 the offset is 20 - 10 * ratio: ratio 0.5 gives 15
    // and ratio 2 gives 0. A ratio that is not a number gives 20, as if the cell were at 0.
    const struct {
        float ratio;
        int32_t x;
    } cases[] = {{1.0f, 10}, {0.5f, 15}, {2.0f, 0}, {1e30f, INT_MIN}, {-1e30f, INT_MAX}, {INFINITY, INT_MIN}, {NAN, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        CELLget(40)->ratio = c.ratio;
        MENUupdateFrame();
        ASSERT_TRUE(it.state & MIS_HOVERED);
        EXPECT_EQ(it.values[0], c.x);
    }
}

TEST_F(MenuObjects, BindingConditionsAndTheInputMethod)
{
    menu0();
    MenuItemRec& it = item(0, 0);
    // Binding 4 (OK): pressed mask, only while hovered, register 200 = 7.
    it.bindings[4] = ItemBindingRec{0xf3 | 0x10000 | 0x1000000, {200, 7, 0}};
    // Binding 4 again on item 1, only when no binding fired this frame.
    MenuItemRec& other = item(1, 300);
    other.bindings[4] = ItemBindingRec{0xf2 | 0x200000 | 0x1000000, {201, 9, 0}};
    // Static, so that the lambda can read it without a capture.
    static int imeOpen;
    MENUimeOpen = [] { return imeOpen; };
    // The first binding needs the hover; the second fires when the first has not. With the input
    // method open neither fires, unless the mouse button is down as well.
    struct Case {
        bool hovered, ime, mouseButton;
        int reg200, reg201;
    } cases[] = {
        {true, false, false, 7, 0},
        {false, false, false, 0, 1},
        {true, true, false, 0, 0},
        {true, true, true, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hovered << c.ime << c.mouseButton);
        RegisterFile[200] = RegisterFile[201] = 0;
        mouseX = c.hovered ? 20 : 900;
        imeOpen = c.ime;
        InputState.current[0x110] = c.mouseButton ? 0x80 : 0;
        pressedMask = 0x10;
        MENUupdateFrame();
        pressedMask = 0;
        EXPECT_EQ(RegisterFile[200], c.reg200);
        EXPECT_EQ(RegisterFile[201], c.reg201);
    }
    InputState.current[0x110] = 0;
}

TEST_F(MenuObjects, ItemActions)
{
    menu0();
    MenuItemRec& it = item(0, 0, 0x1000002 | MIF_OK_SE);
    it.pos[0] = 5;
    // The last parameter is the bound: 5 is already reached for the step up, while the step down
    // towards 0 takes pos[0] from 5 to 4 and marks it as changed.
    EXPECT_EQ(ctrl(0, 0x1100, {0, 0x14, 5}), 1);
    EXPECT_EQ(it.pos[0], 5);
    EXPECT_FALSE(it.state & MIS_POS) << "at the bound nothing is stepped";
    EXPECT_EQ(ctrl(0, 0x1100, {0, 0x13, 0}), 1);
    EXPECT_EQ(it.pos[0], 4);
    EXPECT_TRUE(it.state & MIS_POS);
    EXPECT_EQ(ctrl(0, 0x1100, {0, 1}), 1);
    EXPECT_TRUE(it.state & MIS_DECIDED);
    EXPECT_EQ(sounds.back().name, "SEok");
    // An unknown action returns 0, whereas the refused steps and register writes around it still
    // return 1.
    EXPECT_EQ(ctrl(0, 0x1100, {0, 0x77}), 0);
    EXPECT_EQ(ctrl(0, 0x1100, {0, 0xf3, 5000, 1}), 1) << "a register past the file is left alone";
    EXPECT_EQ(ctrl(0, 0x1100, {0, 0xf3, 4999, 3}), 1);
    EXPECT_EQ(RegisterFile[4999], 3);
    // A link outside the menu: the item is its own style item.
    it.flags |= MIF_LINK_LOOK;
    it.link = 64;
    EXPECT_EQ(ctrl(0, 0x1100, {0, 1}), 1);
}

TEST_F(MenuObjects, WordTestWaitsUntilTheWordIsSet)
{
    menu0();
    EXPECT_EQ(ctrl(0, 0x12, {1, 0, 0x01, 0xf1}), 0);
    EXPECT_TRUE(waits());
    MenuTable[0].param = 4;
    EXPECT_EQ(ctrl(0, 0x12, {1, 0, 0x01, 0xf1}), 1);
    EXPECT_FALSE(waits());
    EXPECT_EQ(MenuTable[0].param, 4) << "the test does not store";
    // Word 1 is param, and this command stores its result: 4 + 3 leaves 7, which the division by
    // zero below then finds unchanged.
    EXPECT_EQ(ctrl(0, 0x10, {1, 3, 0x10}), 7);
    EXPECT_EQ(ctrl(0, 0x10, {1, 0, 0x13}), 7) << "a zero divisor keeps the word";
    MenuTable[0].param = INT_MIN;
    // The quotient does not fit in 32 bits, so the word stays at INT_MIN.
    EXPECT_EQ(ctrl(0, 0x10, {1, -1, 0x13}), INT_MIN);
    EXPECT_EQ(ctrl(0, 0x10, {MENU_REC_WORDS, 1, 0}), 0) << "a word past the record";
    EXPECT_EQ(ctrl(64, 0x10, {1, 1, 0}), 0);
    EXPECT_EQ(ctrl(0, 0x11, {75, 14, 1, 2}), 0);
    EXPECT_NE(MenuTable[0].flags, 1u) << "more than 13 values write nothing";
}

// The lock level is kept in bits 8 to 11 of the flags. Menu 0 with param 0 goes through 0, 1, 2,
// 1, 0 and menu 1 with param 5 through 1, 2, 3, 3, 0.
TEST_F(MenuObjects, LockLevelsFreezeMenus)
{
    menu0();
    item(0, 0);
    ctrl(1, 0, {5, 0x1000002, -1, 0, 0, 0, 0});
    ctrl(0, 0x18, {1, 1, 5, 0xf0});  // lock the menus whose param is 5
    EXPECT_EQ((MenuTable[0].flags >> 8) & 0xF, 0u);
    EXPECT_EQ((MenuTable[1].flags >> 8) & 0xF, 1u);
    ctrl(0, 0x18, {1, 1, 0, 99});
    ctrl(0, 0x18, {1, 1, 0, 99});
    EXPECT_EQ((MenuTable[0].flags >> 8) & 0xF, 2u);
    mouseX = 20;
    MENUupdateFrame();
    EXPECT_FALSE(MenuTable[0].items[0].state & MIS_HOVERED) << "a locked menu is frozen";
    ctrl(0, 0x18, {0, 1, 0, 0});
    EXPECT_EQ((MenuTable[0].flags >> 8) & 0xF, 1u);
    EXPECT_EQ((MenuTable[1].flags >> 8) & 0xF, 3u) << "param 5 is above the value";
    // A first parameter of -1 clears the level outright, where 0 takes off one step. Both params
    // are within the value 10, so both menus are freed.
    ctrl(0, 0x18, {-1, 1, 10, 0});
    EXPECT_EQ(MenuTable[0].flags & 0xF00, 0u);
    EXPECT_EQ(MenuTable[1].flags & 0xF00, 0u);
    MENUupdateFrame();
    EXPECT_TRUE(MenuTable[0].items[0].state & MIS_HOVERED);
}

TEST_F(MenuObjects, HideWriteBackAndRestoreThroughTheShowStack)
{
    ctrl(0, 0, {0, 0x2, 50, 0, 0, 0, 0});
    cell(50, 600)->shown = 1;
    MenuItemRec& it = item(0, 0, 0x2);
    it.kind = 204;  // samples only, no animation
    CELLget(40)->shown = 1;
    MenuTable[0].flags |= MMF_HIDE;
    MENUupdateFrame();
    EXPECT_EQ(CELLget(50)->shown, -1);
    EXPECT_EQ(CELLget(40)->shown, -1);
    EXPECT_TRUE(MenuTable[0].state & MMS_HIDDEN);
    EXPECT_TRUE(it.state & MIS_HIDDEN);
    // The value from before the hide is kept on the cell's show stack while shown reads -1.
    EXPECT_EQ(CELLget(50)->showDepth, 1);
    // Shown again by a script while hidden: the value is kept for the restore.
    CELLget(40)->shown = 2;
    // The menu hides the cell again and keeps the 2 in place of the earlier 1, which is why the
    // restore below gives 2 for cell 40 but 1 for cell 50.
    MENUupdateFrame();
    EXPECT_EQ(CELLget(40)->shown, -1);
    MenuTable[0].flags |= MMF_RESTORE;
    MENUupdateFrame();
    EXPECT_EQ(CELLget(50)->shown, 1);
    EXPECT_EQ(CELLget(40)->shown, 2);
    EXPECT_FALSE(MenuTable[0].state & MMS_HIDDEN);
    EXPECT_EQ(CELLget(50)->showDepth, 0);
}

TEST_F(MenuObjects, PresetSchedulesOfOneKey)
{
    // Two steps of code 0x10, t0 = 1, t1 = 2: pressed in the first frame,
    // held for two, released in the third.
    ctrl(0, 0x2020, {0x1F, -1, 0x10, 2, 1, 2, 0, 0, 0, 0});
    // Slot -1 leaves the choice of slot to the command, which takes slot 0 here. Records 0, 1 and
    // 2 hold the schedules for pressed, released and held.
    EXPECT_EQ(SynthKeys.rec[0].count, 2);
    EXPECT_EQ(SynthKeys.rec[1].count, 2);
    EXPECT_EQ(SynthKeys.rec[1].duration[0], 2 + 1) << "release after t1 + t0";
    EXPECT_EQ(SynthKeys.rec[2].duration[1], 2);
    EXPECT_EQ(SynthKeys.rec[3].count, 2);
    ctrl(0, 0x2000, {0, 1});
    std::string pressed, released, held;
    for (int f = 0; f < 6; f++) {
        pressedMask = 0x10;  // the real input is replaced
        MENUupdateFrame();
        // Each string gets one character a frame: the key is pressed in frame 0, held in frames 0
        // and 1 and released in frame 2.
        pressed += MenuInputSnapshot.pressedMask ? '1' : '0';
        released += MenuInputSnapshot.releasedMask ? '1' : '0';
        held += MenuInputSnapshot.heldMask ? '1' : '0';
    }
    pressedMask = 0;
    EXPECT_EQ(pressed, "100000");
    EXPECT_EQ(released, "001000");
    EXPECT_EQ(held, "110000");
    EXPECT_EQ(ctrl(0, 0x2022, {}), 1) << "every record ran to its end";
    ctrl(0, 0x2020, {0, 16, 1, 1});
    ctrl(0, 0x2020, {0, -2, 1, 1});
    // Both calls carry code 1, so a stray write to slot 0 would replace the 0x10.
    EXPECT_EQ(SynthKeys.code[0], 0x10) << "slots outside -1..15 do nothing";
}

TEST_F(MenuObjects, AnimationPicksTheSequenceByHoverAndHighlight)
{
    menu0();
    MenuItemRec& it = item(0, 0);
    it.surface = HIT;
    // Sequence 2 (highlight 1, not hovered) shows; sequence 3 (hovered) hides.
    it.anim[2 * 8] = ItemAnimEntry{-103, 0, 1, -1};
    it.anim[3 * 8] = ItemAnimEntry{-1, 0, 1, -1};
    mouseX = 900;
    MENUupdateFrame();
    EXPECT_EQ(CELLget(40)->shown, 1);
    mouseX = 20;
    MENUupdateFrame();
    EXPECT_EQ(CELLget(40)->shown, 0);
    MenuTable[0].flags |= MMF_HIGHLIGHT_OFF;
    // Away from the item sequence 2 would show the cell again, so a 0 here is the work of the
    // highlight flag.
    mouseX = 900;
    MENUupdateFrame();
    EXPECT_EQ(CELLget(40)->shown, 0) << "highlights off hide the animated cells";
}

TEST_F(MenuObjects, MainTaskCellIsRefused)
{
    ctrl(0, 0, {0, 0x1000002, CELL_TASK_MAIN, 0, 0, 0, 0});
    ctrl(0, 3, {0});
    MenuTable[0].flags |= MMF_HIDE | MMF_CALLBACK;
    ctrl(0, 0x1000, {0, 2, 0x1000002, CELL_TASK_MAIN});
    MENUupdateFrame();
    // The hide request finds no cell it may hide, so the menu never enters the hidden state.
    EXPECT_EQ(MenuTable[0].state & MMS_HIDDEN, 0u);
    EXPECT_EQ(ctrl(0, 0xffff, {}), 0);
    // Command 0xffff clears the menu, including the hide and callback flags set above.
    EXPECT_EQ(MenuTable[0].flags, 0u);
}

}  // namespace
