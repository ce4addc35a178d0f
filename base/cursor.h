// Cursor state: the loaded system cursor, the show switches, and the
// software cursor's tables that the cursor draw pass reads.
#pragma once
#include <cstdint>
#include "base/input.h"

constexpr int CURSOR_KINDS = 8;
constexpr int CURSOR_FRAMES = 16;
constexpr int CURSOR_NAME_SIZE = 260;

// One software-cursor frame: shown for duration frames, then the frame
// skip + 1 further on; cut from the sheet in surface 998.
struct CursorFrameRec {
    int32_t duration, skip;
    int32_t srcX, srcY, width, height;
    int32_t hotX, hotY;
};
// Kind k, frame f at [k * 16 + f].
extern CursorFrameRec CursorAnimTable[CURSOR_KINDS * CURSOR_FRAMES];
// Entry 0 the mouse cursor's kind, 1 + s the wait icon's kind for state s.
extern int32_t CursorKindTable[CURSOR_KINDS];

// The name of the last loaded cursor (saved with pages).
extern char cursorName[CURSOR_NAME_SIZE];
// The mouse cursor shows while mouseOn is set (subject to the hide words);
// mouseForce shows it whatever they say.
extern int32_t mouseOn, mouseForce;
// The last choice of INPapplyCursor.
extern int32_t cursorShown, cursorOverFrame;

// What the key, mouse and cursor commands do, without the script side.
uint32_t INPkeyStatus(int what);
void INPkeyStatusSet(int which, uint32_t value, int op);
void INPmouseCommand(int state, const char* name);
void INPmouseReset();
void INPmouseClip(int x, int y, int width, int height);
void INPcursorSheet(const char* name);
void INPcursorFrame(int kind, int frame, int srcX, int srcY, int width, int height, int hotX, int hotY,
                    int duration, int skip);
void INPcursorKind(int entry, int kind);

// Byte 0 hides the mouse cursor, byte 1 the wait icon, byte 2 turns the
// skip and auto keys off.
extern uint32_t cursorHideWord;
// Nonzero while the message windows are hidden; the low byte counts.
extern int32_t msgHidden;
// A global flag of the game's store (flag 11 lets animated and plain cursor
// files come before overlay ones); installed at start-up, 0 without it.
extern int (*INPglobalFlagHook)(int flag);
// Puts back the page under the software cursors before their save buffer
// is loaded anew; installed at start-up, none without it.
extern void (*INPsheetReloadHook)();
// Frees the cursor and returns the cursor tables and words to their start-up values.
void INPresetCursor();
