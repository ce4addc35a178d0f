// Menus: the two script item sets (Menu and SMenu), the menu processor's
// copy of the frame's input and the seams the menus play sounds and move the
// pointer through.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "base/input.h"
#include "script/handler.h"

// The input the menu processor reads: a copy taken once per logic frame,
// so menus see one consistent frame even when commands clear the latches.
struct MenuInputSnapshotRec {
    uint8_t current[INPUT_CODES];
    uint8_t pressed[INPUT_CODES];
    uint8_t released[INPUT_CODES];
    uint32_t heldMask, pressedMask, releasedMask, repeatMask1, repeatMask2;
    uint32_t mousePressedMask, mouseReleasedMask, mouseHeldMask, mouseRepeatMask;
    int32_t mouseX, mouseY;
};
extern MenuInputSnapshotRec MenuInputSnapshot;
// Non-zero while the menus feed synthetic keys; the snapshot is then theirs.
extern int32_t inputReplace;

void MENUupdateFrame();
// Takes the current input into the snapshot, or clears it while the menus
// feed synthetic keys; KeyReset calls it after clearing the latches.
void MENUrefreshInputSnapshot();

enum : int {
    MENU_ITEMS = 32,
    MENU_EXTRAS = 16,
    MENU_SET_WORDS = 133,
};
// Item status bits.
enum : uint32_t {
    MenuStsDefined = 0x80000000u,
    MenuStsDisabled = 0x40000000u,
    MenuStsKeepShown = 0x8000000u,
    MenuStsNoHighlight = 0x4000000u,
    MenuStsFrame = 0x8000u,
    MenuStsHovered = 0x2000u,
    MenuStsShown = 0x800u,
    MenuStsHidden = 0x400u,
};
// One item set, in the page snapshot's order: that block is copied whole,
// so the layout is fixed (the extras' slots are 32 wide, 16 used).
struct MenuItemSetRec {
    int32_t objects[MENU_ITEMS];
    int32_t active[MENU_ITEMS];
    int32_t extras[32];
    int32_t extraCount;
    uint32_t status[MENU_ITEMS];
    int32_t rect[4];  // x1, y1, x2, y2

    uint32_t word(int i) const
    {
        uint32_t v = 0;
        if (i >= 0 && i < MENU_SET_WORDS)
            std::memcpy(&v, reinterpret_cast<const unsigned char*>(this) + 4 * i, 4);
        return v;
    }
    void setWord(int i, uint32_t v)
    {
        if (i >= 0 && i < MENU_SET_WORDS)
            std::memcpy(reinterpret_cast<unsigned char*>(this) + 4 * i, &v, 4);
    }
};
static_assert(sizeof(MenuItemSetRec) == MENU_SET_WORDS * 4, "the menu set's snapshot part is 133 words");
static_assert(offsetof(MenuItemSetRec, active) == 32 * 4);
static_assert(offsetof(MenuItemSetRec, extras) == 64 * 4);
static_assert(offsetof(MenuItemSetRec, extraCount) == 96 * 4);
static_assert(offsetof(MenuItemSetRec, status) == 97 * 4);
static_assert(offsetof(MenuItemSetRec, rect) == 129 * 4);
// What a running menu statement keeps between its frames.
struct MenuRunRec {
    int32_t pressedItem;  // -1 none; 0xff pressed over no item
    int32_t started;
};
static_assert(sizeof(MenuRunRec) == 8);
// Set 0 is Menu's (its block goes into the page snapshot), set 1 SMenu's,
// whose rectangle no command sets.
extern MenuItemSetRec MenuSets[2];
extern MenuRunRec MenuRuns[2];

// System sounds of the menus (name, channel) and the pointer move (client
// coordinates of the 800x600 page); tests replace them.
extern int (*MENUplaySound)(const char* name, int channel);
extern int (*MENUmoveCursor)(int x, int y);
int MENUplaySoundDefault(const char* name, int channel);
int MENUmoveCursorDefault(int x, int y);

// Every global of the menus and menu objects back to its start-up value.
void MENUreset();

void MENUcmdMenuInit(ArgCursor* cursor);
void MENUcmdSetMenu(ArgCursor* cursor);
void MENUcmdMenu(ArgCursor* cursor);
void MENUcmdMenuCSet(ArgCursor* cursor);
void MENUcmdMenuCReset(ArgCursor* cursor);
void MENUcmdMenuStsGet(ArgCursor* cursor);
void MENUcmdMenuStsSet(ArgCursor* cursor);
void MENUcmdSetMenuRect(ArgCursor* cursor);
void MENUcmdSMenuInit(ArgCursor* cursor);
void MENUcmdSetSMenu(ArgCursor* cursor);
void MENUcmdSMenu(ArgCursor* cursor);
void MENUcmdSMenuCSet(ArgCursor* cursor);
void MENUcmdSMenuCReset(ArgCursor* cursor);
void MENUcmdSMenuStsGet(ArgCursor* cursor);
void MENUcmdSMenuStsSet(ArgCursor* cursor);
