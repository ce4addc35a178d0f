/*
 * Runs the two script menus, Menu (set 0) and SMenu (set 1), as statements that are carried out
 * frame by frame until they yield a result. Set-up commands fill a set with cells, flags and extra
 * cells; runMenu then tests those cells against the mouse, shows or hides them and turns the
 * button and key masks into a decision, a cancel or a pointer move. A finished statement writes
 * its result to a script register, while an unfinished one raises HS_WAIT. MenuRuns carries the
 * pressed item between frames, so a deciding press and its release must fall within one statement.
 */
#include "game/menu.h"
#include <cstring>
#include "base/cursor.h"
#include "base/surface.h"
#include "game/menuobj.h"
#include "game/sound.h"
#include "scene/cellcmd.h"
#include "script/cell.h"
#include "text/msgcmd.h"
#include "text/msgwin.h"
#include "text/printf.h"

MenuInputSnapshotRec MenuInputSnapshot;
int32_t inputReplace = 0;
MenuItemSetRec MenuSets[2];
MenuRunRec MenuRuns[2] = {{-1, 0}, {-1, 0}};

int MENUplaySoundDefault(const char* name, int channel) { return SNDplayPcm(name, channel, -1, -1, 100, 100); }
int MENUmoveCursorDefault(int x, int y) { return INPmoveCursor(x, y); }
int (*MENUplaySound)(const char* name, int channel) = MENUplaySoundDefault;
int (*MENUmoveCursor)(int x, int y) = MENUmoveCursorDefault;

// With synthetic keys on, the snapshot is left empty except for the mouse position, because
// synthRun then ORs its own bits into it. MENUupdateFrame calls this after the glide step, so the
// copied position already includes that step.
void MENUrefreshInputSnapshot()
{
    MenuInputSnapshotRec& s = MenuInputSnapshot;
    if (inputReplace) {
        std::memset(&s, 0, sizeof s);
        s.mouseX = mouseX;
        s.mouseY = mouseY;
        return;
    }
    s.mouseX = mouseX;
    s.mouseY = mouseY;
    std::memcpy(s.current, InputState.current, sizeof s.current);
    std::memcpy(s.pressed, InputState.pressed, sizeof s.pressed);
    std::memcpy(s.released, InputState.released, sizeof s.released);
    s.heldMask = heldMask;
    s.pressedMask = pressedMask;
    s.releasedMask = releasedMask;
    s.repeatMask1 = repeatMask1;
    s.repeatMask2 = repeatMask2;
    s.mousePressedMask = mousePressedMask;
    s.mouseReleasedMask = mouseReleasedMask;
    s.mouseHeldMask = mouseHeldMask;
    s.mouseRepeatMask = mouseRepeatMask;
}

namespace {

enum : uint32_t {
    FL_MOVE_SE = 0x1, FL_OK_SE = 0x2, FL_CANCEL_BUTTON = 0x4, FL_CANCEL_BUTTON_SE = 0x8,
    FL_OUTSIDE = 0x10, FL_OUTSIDE_SE = 0x20, FL_RELEASE = 0x40, FL_RELEASE_SE = 0x80, FL_POLL = 0x8000,
};
// BTN_DECIDE includes BTN_OK, so runMenu has to test that bit separately when REG_OK_OFF switches
// it off. The two key masks share no bits.
enum : uint32_t { BTN_DECIDE = 0xc010, BTN_OK = 0x10, BTN_CANCEL = 0x20, KEYS_BACK = 0x40000005u, KEYS_FORWARD = 0x8000000Au };
constexpr int REG_OK_OFF = 94;
// Lies above the highest item index, 31, so it cannot match a hovered item, yet is not negative,
// so Menu still counts it as a press when FL_RELEASE asks for one.
constexpr int PRESSED_NONE = 0xff;

// Cells named by scripts: only drawable cells, never the main task's record.
CellRec* menuCell(int32_t n)
{
    return (n >= 0 && n < CELL_DRAWABLE) ? CELLget(n) : nullptr;
}

void setShown(int32_t n, int32_t shown)
{
    if (CellRec* c = menuCell(n)) {
        if (c->shown != shown) {
            c->shown = shown;
            c->changed = 1;
        }
    }
}
int isShown(int32_t n)
{
    const CellRec* c = menuCell(n);
    return c && c->shown != 0;
}

int validItem(int32_t item) { return item >= 0 && item < MENU_ITEMS; }

void markShown(MenuItemSetRec& s, int i)
{
    s.status[i] = (s.status[i] & ~MenuStsHidden) | MenuStsShown;
}
void markHidden(MenuItemSetRec& s, int i)
{
    s.status[i] = (s.status[i] & ~MenuStsShown) | MenuStsHidden;
}

// Both the mouse decision and the key stepping ask this. The active flag is not part of it.
int keyTarget(const MenuItemSetRec& s, int i)
{
    return (s.status[i] & MenuStsDefined) && !(s.status[i] & MenuStsDisabled);
}

// The hit test of one item: the cell's rectangle, then the pixel of the
// hit surface under the mouse; no hit surface, no hit.
int itemHit(int32_t cellNo, int32_t hitSurface)
{
    CellRec* c = menuCell(cellNo);
    if (!c || hitSurface < 0 || !DXGLgetSurf(hitSurface))
        return 0;
    // The right and bottom edges are excluded: x 100, origin 10 and width 50 cover 90 to 139. The
    // 64-bit sums keep extreme coordinates from overflowing.
    const int64_t left = int64_t(c->x) - c->originX, top = int64_t(c->y) - c->originY;
    if (!(left <= mouseX && mouseX < left + c->srcW && top <= mouseY && mouseY < top + c->srcH))
        return 0;
    // The cell is lent to the hit surface for one pixel read and then put back whole; a return
    // added in between would leave it on the wrong surface.
    const CellRec saved = *c;
    c->srcSurf = hitSurface;
    c->colourKey = 0;
    const uint32_t p = CELLpixelUnderMouse(cellNo);
    *c = saved;
    return (p & 0xFFFFFF) != 0;
}

void endStatement(MenuRunRec& r)
{
    r.pressedItem = -1;
    r.started = 0;
}

// A cancel: result -1, with its sound when the flag asks.
void cancel(int sel, MenuRunRec& r, int32_t resultReg, int playSe)
{
    if (playSe)
        MENUplaySound("SEcancel", 29);
    SCRsetReg(resultReg, -1);
    endStatement(r);
    if (sel == 1)
        mouseOn = 0;
}

// The message window's hide and show requests carried out for the items
// and extras; the message objects and the words go through MSGhideShow.
void hideShow(MenuItemSetRec& s, MenuRunRec& r, int count, int freeNow)
{
    // A show request is handled only while the menu is blocked and a hide request only while it is
    // free, so one call carries out at most one of them.
    if (!freeNow && msgShowRequest) {
        for (int k = 0; k < s.extraCount && k < MENU_EXTRAS; k++)
            if (!isShown(s.extras[k]))
                setShown(s.extras[k], 1);
        for (int i = 0; i < count; i++) {
            if (!s.active[i])
                continue;
            const int shown = isShown(s.objects[i]);
            if (shown && (s.status[i] & MenuStsNoHighlight)) {
                setShown(s.objects[i], 0);
                markHidden(s, i);
            } else if (!shown && (s.status[i] & MenuStsKeepShown)) {
                setShown(s.objects[i], 1);
                markShown(s, i);
            }
        }
        // MSGhideShow is not called when nothing is hidden. While it answers MSG_HIDE_SHOWN the
        // request stays set; otherwise the hidden state ends and the flag saved by the hide branch
        // returns.
        if (!msgHidden || MSGhideShow() != MSG_HIDE_SHOWN) {
            msgShowRequest = 0;
            msgHidden = 0;
            smoothOffFlag = smoothOffSaved;
        }
        endStatement(r);
    } else if (freeNow && msgHideRequest) {
        for (int k = 0; k < s.extraCount && k < MENU_EXTRAS; k++)
            setShown(s.extras[k], 0);
        for (int i = 0; i < count; i++) {
            if (!s.active[i])
                continue;
            setShown(s.objects[i], 0);
            markHidden(s, i);
        }
        if (MSGhideShow() != MSG_HIDE_HIDDEN) {
            smoothOffSaved = smoothOffFlag;
            msgHidden = msgHideRequest;
            msgHideRequest = 0;
        }
        endStatement(r);
    }
}

// One frame of Menu (sel 0) or SMenu (sel 1).
void runMenu(int sel, ArgCursor* cursor)
{
    int32_t count = 0, resultReg = -1, flags = 0, hitSurface = -1;
    SCRgetIntArg(cursor, &count);
    SCRgetIntArg(cursor, &resultReg);
    SCRgetIntArg(cursor, &flags);
    SCRgetIntArg(cursor, &hitSurface);
    // The item arrays hold 32 entries, so a larger count ends the command with no result and no
    // wait. A negative count runs as an empty menu, which can still be cancelled.
    if (count > MENU_ITEMS)
        return;
    if (count < 0)
        count = 0;
    MenuItemSetRec& s = MenuSets[sel];
    MenuRunRec& r = MenuRuns[sel];
    const uint32_t fl = uint32_t(flags);
    if (sel == 1)
        mouseOn = 1;
    if (!r.started) {
        for (int k = 0; k < s.extraCount && k < MENU_EXTRAS; k++)
            if (CellRec* c = menuCell(s.extras[k]))
                c->changed = 1;
        r.started = 1;
    }
    auto isFree = [] { return (cursorHideWord & 0xff0000ffu) == 0 && msgHidden == 0; };
    if (sel == 0)
        hideShow(s, r, count, isFree());
    // Worked out again because hideShow may just have changed msgHidden. SMenu ignores both
    // conditions.
    const int freeNow = sel == 1 || isFree();

    int hovered = -1;
    // When items overlap, each one under the mouse gets the hovered status, but hovered keeps the
    // highest index, and a press or release acts on that item.
    for (int i = 0; i < count; i++) {
        // The live bits are rebuilt each frame, starting from Hidden; the bits a script sets, such
        // as Disabled or KeepShown, survive. An item of a blocked menu therefore reads as Hidden
        // even if its cell is visible.
        s.status[i] = (s.status[i] & ~(MenuStsShown | MenuStsHovered | MenuStsFrame)) | MenuStsHidden;
        if (!freeNow || !s.active[i])
            continue;
        const int32_t cell = s.objects[i];
        const int shown = isShown(cell);
        if (itemHit(cell, hitSurface)) {
            s.status[i] |= MenuStsHovered;
            hovered = i;
            if (!(s.status[i] & MenuStsNoHighlight)) {
                if (!shown) {
                    setShown(cell, 1);
                    if (fl & FL_MOVE_SE)
                        MENUplaySound("SEcmove", 31);
                }
                if (isShown(cell))
                    markShown(s, i);
            }
        } else if (s.status[i] & MenuStsKeepShown) {
            if (!shown)
                setShown(cell, 1);
            if (isShown(cell))
                markShown(s, i);
        } else if (shown) {
            setShown(cell, 0);
            markHidden(s, i);
        }
    }
    if (!freeNow) {
        handlerStatus |= HS_WAIT;
        return;
    }

    // With the switch on, a frame whose mask contains BTN_OK decides nothing, even if another
    // decide button changed in the same frame. SMenu does not look at the register.
    const int okOff = sel == 0 && RegisterFile[REG_OK_OFF] != 0;
    if ((pressedMask & BTN_DECIDE) && (!okOff || !(pressedMask & BTN_OK)))
        r.pressedItem = hovered >= 0 ? hovered : PRESSED_NONE;
    if ((releasedMask & BTN_DECIDE) && (!okOff || !(releasedMask & BTN_OK))) {
        // The release must come over the item that was pressed, so dragging off an item abandons
        // it. The result is the zero-based item index.
        if (hovered >= 0 && hovered == r.pressedItem && keyTarget(s, hovered)) {
            SCRsetReg(resultReg, hovered);
            if (fl & FL_OK_SE)
                MENUplaySound("SEok", 30);
            for (int i = 0; i < count; i++) {
                if (!s.active[i])
                    continue;
                setShown(s.objects[i], 0);
                markHidden(s, i);
            }
            endStatement(r);
            if (sel == 1)
                mouseOn = 0;
            return;
        }
        // Reached when the release decided nothing. Menu also wants a press seen by this
        // statement, so letting go of a button held since before the menu opened does not cancel
        // it; SMenu has no such condition.
        if ((fl & FL_RELEASE) && (sel == 1 || r.pressedItem >= 0)) {
            cancel(sel, r, resultReg, fl & FL_RELEASE_SE);
            return;
        }
    }
    if ((releasedMask & BTN_CANCEL) && (fl & FL_CANCEL_BUTTON)) {
        cancel(sel, r, resultReg, fl & FL_CANCEL_BUTTON_SE);
        return;
    }
    if (fl & FL_OUTSIDE) {
        const int32_t* q = s.rect;
        if (mouseX < q[0] || mouseX >= q[2] || mouseY < q[1] || mouseY >= q[3]) {
            cancel(sel, r, resultReg, fl & FL_OUTSIDE_SE);
            return;
        }
    }
    // Keys step over the items that can be decided; no items, no stepping.
    if (count > 0 && (repeatMask1 & (KEYS_BACK | KEYS_FORWARD))) {
        int target = -1;
        const int origin = hovered >= 0 ? hovered : ((repeatMask1 & KEYS_BACK) ? 0 : count - 1);
        if (repeatMask1 & KEYS_BACK) {
            const int start = hovered >= 0 ? hovered : 0;
            // Circles until an item can be decided or the start comes round again: with 5 items
            // and item 0 hovered, back tries 4, 3, 2, 1. Adding count keeps the remainder from
            // going negative.
            int k = start;
            do
                k = (k - 1 + count) % count;
            while (k != start && !keyTarget(s, k));
            target = k;
        }
        if (repeatMask1 & KEYS_FORWARD) {
            const int start = target >= 0 ? target : (hovered >= 0 ? hovered : count - 1);
            int k = start;
            do
                k = (k + 1) % count;
            while (k != start && !keyTarget(s, k));
            target = k;
        }
        // Keys do not select directly: they move the pointer, and a later hit test does the
        // highlighting. The point lies a quarter of the shorter side from the cell's position, so
        // an 80 by 24 cell at 100, 200 gives 106, 206.
        if (target != origin && keyTarget(s, target)) {
            if (const CellRec* c = menuCell(s.objects[target])) {
                const int64_t m = c->srcW < c->srcH ? c->srcW : c->srcH;
                MENUmoveCursor(int(c->x + m / 4), int(c->y + m / 4));
            }
        }
    }
    if (sel == 0 && (fl & FL_POLL)) {
        SCRsetReg(resultReg, -2);
        endStatement(r);
        return;
    }
    handlerStatus |= HS_WAIT;
}

void cmdInit(int sel)
{
    MenuItemSetRec& s = MenuSets[sel];
    std::memset(s.objects, 0, sizeof s.objects);
    std::memset(s.active, 0, sizeof s.active);
    std::memset(s.status, 0, sizeof s.status);
    s.extraCount = 0;
}

void cmdSet(int sel, ArgCursor* cursor)
{
    int32_t item = -1, cell = 0, active = 0;
    SCRgetIntArg(cursor, &item);
    SCRgetIntArg(cursor, &cell);
    SCRgetIntArg(cursor, &active);
    if (!validItem(item))
        return;
    MenuItemSetRec& s = MenuSets[sel];
    s.objects[item] = cell;
    s.active[item] = active;
    s.status[item] |= MenuStsDefined;
}

void cmdCSet(int sel, ArgCursor* cursor)
{
    int32_t cell = 0;
    SCRgetIntArg(cursor, &cell);
    MenuItemSetRec& s = MenuSets[sel];
    if (s.extraCount < 0 || s.extraCount >= MENU_EXTRAS)
        return;
    for (int k = 0; k < s.extraCount; k++)
        if (s.extras[k] == cell)
            return;
    s.extras[s.extraCount++] = cell;
}

void cmdCReset(int sel, ArgCursor* cursor)
{
    int32_t cell = 0;
    SCRgetIntArg(cursor, &cell);
    MenuItemSetRec& s = MenuSets[sel];
    // A cell of -1 empties the list. So does a count outside its range, which setWord could have
    // written and which would lead the loop below past the array.
    if (cell == -1 || s.extraCount < 0 || s.extraCount > MENU_EXTRAS) {
        s.extraCount = 0;
        return;
    }
    for (int k = 0; k < s.extraCount; k++) {
        if (s.extras[k] != cell)
            continue;
        for (int j = k; j + 1 < s.extraCount; j++)
            s.extras[j] = s.extras[j + 1];
        s.extras[--s.extraCount] = 0;
        return;
    }
}

void cmdStsGet(int sel, ArgCursor* cursor)
{
    int32_t item = -1, reg = -1;
    SCRgetIntArg(cursor, &item);
    SCRgetIntArg(cursor, &reg);
    if (validItem(item))
        SCRsetReg(reg, int32_t(MenuSets[sel].status[item]));
}

void cmdStsSet(int sel, ArgCursor* cursor)
{
    int32_t item = -1, value = 0, op = 0;
    SCRgetIntArg(cursor, &item);
    SCRgetIntArg(cursor, &value);
    SCRgetIntArg(cursor, &op);
    if (!validItem(item))
        return;
    uint32_t& st = MenuSets[sel].status[item];
    // Codes 1 and 2 set or clear bits; another code replaces the whole word, Defined included, so
    // storing 0 leaves the item impossible to decide until the bit is set again.
    if (op == 1)
        st |= uint32_t(value);
    else if (op == 2)
        st &= ~uint32_t(value);
    else
        st = uint32_t(value);
}

}  // namespace

// These wrappers ask the replay guard before anything else, so a guarded call leaves its arguments
// unread and the sets unchanged.
void MENUcmdMenuInit(ArgCursor*) { if (!SCRreplayGuard()) cmdInit(0); }
void MENUcmdSMenuInit(ArgCursor*) { if (!SCRreplayGuard()) cmdInit(1); }
void MENUcmdSetMenu(ArgCursor* cursor) { if (!SCRreplayGuard()) cmdSet(0, cursor); }
void MENUcmdSetSMenu(ArgCursor* cursor) { if (!SCRreplayGuard()) cmdSet(1, cursor); }
void MENUcmdMenu(ArgCursor* cursor) { if (!SCRreplayGuard()) runMenu(0, cursor); }
void MENUcmdSMenu(ArgCursor* cursor) { if (!SCRreplayGuard()) runMenu(1, cursor); }
void MENUcmdMenuCSet(ArgCursor* cursor) { if (!SCRreplayGuard()) cmdCSet(0, cursor); }
void MENUcmdSMenuCSet(ArgCursor* cursor) { if (!SCRreplayGuard()) cmdCSet(1, cursor); }
void MENUcmdMenuCReset(ArgCursor* cursor) { if (!SCRreplayGuard()) cmdCReset(0, cursor); }
void MENUcmdSMenuCReset(ArgCursor* cursor) { if (!SCRreplayGuard()) cmdCReset(1, cursor); }
void MENUcmdMenuStsGet(ArgCursor* cursor) { if (!SCRreplayGuard()) cmdStsGet(0, cursor); }
void MENUcmdSMenuStsGet(ArgCursor* cursor) { if (!SCRreplayGuard()) cmdStsGet(1, cursor); }
void MENUcmdMenuStsSet(ArgCursor* cursor) { if (!SCRreplayGuard()) cmdStsSet(0, cursor); }
void MENUcmdSMenuStsSet(ArgCursor* cursor) { if (!SCRreplayGuard()) cmdStsSet(1, cursor); }

void MENUcmdSetMenuRect(ArgCursor* cursor)
{
    if (SCRreplayGuard())
        return;
    int32_t x = 0, y = 0, w = 0, h = 0;
    SCRgetIntArg(cursor, &x);
    SCRgetIntArg(cursor, &y);
    SCRgetIntArg(cursor, &w);
    SCRgetIntArg(cursor, &h);
    int32_t* q = MenuSets[0].rect;
    q[0] = x;
    q[1] = y;
    // Stored as exclusive corners: 10, 20, 100, 50 becomes 10, 20, 110, 70. The unsigned sum wraps
    // on extreme values without signed overflow.
    q[2] = int32_t(uint32_t(x) + uint32_t(w));
    q[3] = int32_t(uint32_t(y) + uint32_t(h));
}

void MENUreset()
{
    MenuInputSnapshot = MenuInputSnapshotRec{};
    inputReplace = 0;
    for (MenuItemSetRec& s : MenuSets)
        s = MenuItemSetRec{};
    for (MenuRunRec& r : MenuRuns)
        r = MenuRunRec{-1, 0};
    MENUplaySound = MENUplaySoundDefault;
    MENUmoveCursor = MENUmoveCursorDefault;
    MENUobjReset();
}
