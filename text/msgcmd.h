// Message-window commands: the screen objects hidden with the windows, the
// hide and show requests, the cursor words, the page's face and voice words
// and the window button row.
#pragma once
#include <cstdint>
#include "script/handler.h"

enum : int {
    MSG_OBJECT_MAX = 32,
    MSG_BUTTON_COUNT = 32,
};

// A screen object hidden and shown together with the message windows. Mode
// 0: shown again hidden; 1: shown again visible; other: shown again as it
// was when hidden.
struct MsgObjectRec {
    int32_t cell, mode;
};
// Page snapshots copy the list whole: fixed layout, cell numbers only.
struct MsgObjectListRec {
    MsgObjectRec entry[MSG_OBJECT_MAX];
    int32_t count;
};
static_assert(sizeof(MsgObjectRec) == 8);
static_assert(sizeof(MsgObjectListRec) == 8 * MSG_OBJECT_MAX + 4);
extern MsgObjectListRec MsgObjectList;

// Pending requests: hide 1 remembers the shown flags, 2 does not; show 1
// restores them, 2 does not; 0 none. The hidden state itself is msgHidden
// (base/cursor.h), which the input update and the cursor read.
extern int32_t msgHideRequest, msgShowRequest;

// One window button: the cell it shows in, the first of its frames in the
// cell's surface table (two per state, the second hovered) and the cell whose
// pixels tell which button is under the mouse.
struct MsgButtonRec {
    int32_t cell, frameBase, hitCell;
};
static_assert(sizeof(MsgButtonRec) == 12);
extern MsgButtonRec MsgButtonTable[MSG_BUTTON_COUNT];
static_assert(sizeof(MsgButtonTable) == 12 * MSG_BUTTON_COUNT);

// The registers of the button row, one bit per button.
enum : int {
    MSG_BT_REG_ENABLED = 90,
    MSG_BT_REG_HOVER = 94,
    MSG_BT_REG_HOVER_BEFORE = 95,
    MSG_BT_REG_BLOCKED = 96,
    MSG_BT_REG_STATE2 = 97,
    MSG_BT_REG_STATE3 = 98,
};
// MWBTUpdate flag: a button newly under the mouse plays the move sound.
enum : uint32_t { MSG_BT_MOVE_SOUND = 0x40000 };

// The face of the page's last face escape, and the page's first voice.
extern int32_t faceChar, faceNumber;
struct PageVoiceRec {
    int32_t slot, character, number, volume;
};
static_assert(sizeof(PageVoiceRec) == 16);
extern PageVoiceRec pageVoice;

// What a history replay recorded at each page end, indexed by
// replayPageIndex: the page's text extent and its voice (-1 in the first
// word: none). Later pages are not recorded and read as empty.
enum : int { REPLAY_RECORD_COUNT = 256 };
extern int32_t ReplayExtentTable[REPLAY_RECORD_COUNT][8];  // as TextExtentRec
extern int32_t ReplayVoiceTable[REPLAY_RECORD_COUNT][4];   // as PageVoiceRec

// Plays a loaded system sound (name, channel, loop start, loop end, left,
// right volume); installed by the top. Null plays nothing.
extern int (*MSGplaySoundHook)(const char* name, int channel, int loopStart, int loopEnd, int left, int right);
// Writes a value of the game's global store; null writes nothing.
extern void (*MSGsetGlobalValueHook)(int n, int32_t value);
// Forgets that the software cursor drew last frame; null does nothing.
extern void (*MSGcursorForgetHook)();

// Results of MSGhideShow.
enum : int {
    MSG_HIDE_NONE = 0,
    MSG_HIDE_SHOWN = 1,
    MSG_HIDE_HIDDEN = 2,
};
// Carries out a pending hide or show request of the message objects. This is
// the one hide-and-show routine of the message text: MsgHideUpd runs it, and
// so do the page wait (\p), the page end and Menu, which add what their own
// path needs (the full redraw, the waiting flag). Nothing happens while the
// list is empty or no request fits the hidden state.
int MSGhideShow();

// The hide machinery back to its start: no objects, no requests, shown, no
// cursor hidden.
void MSGhideReset();

// Every global of the message-window commands back to its start-up value.
void MSGresetCommands();

void MSGcmdMsgKeySet(ArgCursor* cursor);
void MSGcmdMsgKeySts(ArgCursor* cursor);
void MSGcmdMsgCSet(ArgCursor* cursor);
void MSGcmdMsgCReset(ArgCursor* cursor);
void MSGcmdMsgHideGet(ArgCursor* cursor);
void MSGcmdMsgHideSet(ArgCursor* cursor);
void MSGcmdMsgHideUpd(ArgCursor* cursor);
void MSGcmdMsgHideReset(ArgCursor* cursor);
void MSGcmdCurHideGet(ArgCursor* cursor);
void MSGcmdCurHideSet(ArgCursor* cursor);
void MSGcmdMsgSmooth(ArgCursor* cursor);
void MSGcmdMsgRect(ArgCursor* cursor);
void MSGcmdMsgFace(ArgCursor* cursor);
void MSGcmdMsgVoice(ArgCursor* cursor);
void MSGcmdSEKWaitSet(ArgCursor* cursor);
void MSGcmdMWBTSet(ArgCursor* cursor);
void MSGcmdMWBTUpdate(ArgCursor* cursor);
