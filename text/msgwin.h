// Message windows: the 32 window records, the text settings that go with
// them, size resolution, the rules for finding a window, TSet and the
// prologue every message statement runs.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include "script/handler.h"
#include "text/printf.h"

enum : int {
    MSG_WIN_COUNT = 32,
    MSG_WIN_WORDS = 149,
    TEXT_SIZE_COUNT = 39,
    TEXT_COLOUR_SET_COUNT = 7,
    TEXT_COLOUR_COUNT = 256,
    OUTLINE_OFFSET_COUNT = 80,
    FACE_FIELDS = 35,  // per face side
};

enum : uint32_t {
    MsgWinFlagOutline = 0x1,  // draw the outline copies
    MsgWinFlagNoHold = 0x80000000,  // page waits neither hide nor hold for the message objects
};

// Bounds of drawn text in unscaled canvas pixels.
struct TextExtentRec {
    int32_t minX, minY, maxX, maxY;
    int32_t firstX, firstY, lastX, lastY;
};

// One message window. Page snapshots store the 32 records byte for byte, so
// the layout is a stored format: little-endian words in this order.
struct MsgWinRec {
    int32_t id;  // 0x000: number of the showing cell; 0 = free
    // Base style: what the end of a message returns to.
    int32_t baseSize;  // 0x004
    int32_t baseWidth, baseHeight, baseAdvance, baseLineHeight;  // 0x008: overrides, used when > 0
    int32_t baseRubySize;  // 0x018
    int32_t baseRubyWidth, baseRubyHeight, baseRubyAdvance, baseRubyRaise;  // 0x01c: overrides
    int32_t spare1, spare2, spare3;  // 0x02c: TSet arguments 3 to 5, read by nothing
    int32_t baseColour;  // 0x038: colour numbers from here on
    int32_t baseBackColour;  // -1 = transparent
    int32_t baseOutlineColour;
    int32_t baseSpareColour1, baseSpareColour2;
    int32_t baseOutlineFirst, baseOutlineLast;  // 0x04c: OutlineOffsets range
    int32_t baseRubyColour;  // 0x054
    int32_t baseRubyBackColour;
    int32_t baseRubyOutlineColour;
    int32_t baseRubySpareColour1, baseRubySpareColour2;
    int32_t baseRubyOutlineFirst, baseRubyOutlineLast;
    int32_t spare4;  // 0x070
    int32_t charInterval;  // 0x074: ms per character; <= 0 shows runs whole
    uint32_t flags;  // 0x078: MsgWinFlag*
    // Current style: what drawing uses.
    int32_t size;  // 0x07c: resolved size index
    int32_t width, height, advance, lineHeight;  // 0x080
    int32_t colour;  // 0x090
    int32_t backColour, outlineColour;
    int32_t spareColour1, spareColour2;
    int32_t outlineFirst, outlineLast;  // 0x0a4: < 0 first = no outline pass
    int32_t spare5, spare6;  // 0x0ac
    int32_t rubySize;  // 0x0b4
    int32_t rubyWidth, rubyHeight, rubyAdvance, rubyRaise;  // 0x0b8
    int32_t rubyColour;  // 0x0c8
    int32_t rubyBackColour, rubyOutlineColour;
    int32_t rubySpareColour1, rubySpareColour2;
    int32_t rubyOutlineFirst, rubyOutlineLast;
    int32_t spare7, spare8;  // 0x0e4
    // Pen and lines.
    int32_t originX, originY;  // 0x0ec: unscaled
    int32_t lineStartColumn;  // 0x0f4
    int32_t lineStartX;  // 0x0f8: canvas pixels, scaled
    int32_t column;  // 0x0fc: half-width units on the line
    int32_t line;  // 0x100
    int32_t penX, penY;  // 0x104: canvas pixels, scaled, from the cell's source origin
    int32_t nameNumber;  // 0x10c
    char emphasis[4];  // 0x110: NUL-terminated sign, empty = none
    int32_t spare9;  // 0x114
    // Faces: field k of side s is face[2 * k + s].
    int32_t face[2 * FACE_FIELDS];  // 0x118
    int32_t instant;  // 0x230: 1 = runs shown whole
    int32_t waiting;  // 0x234
    int32_t pageWaitShown;  // 0x238
    int32_t waitIconX, waitIconY, waitIconKind;  // 0x23c
    uint32_t waitPosFlags;  // 0x248
    int32_t waitPosX, waitPosY;  // 0x24c
};
static_assert(sizeof(MsgWinRec) == MSG_WIN_WORDS * 4, "MsgWinRec is 596 bytes");
static_assert(offsetof(MsgWinRec, baseRubySize) == 0x018);
static_assert(offsetof(MsgWinRec, spare1) == 0x02c);
static_assert(offsetof(MsgWinRec, baseColour) == 0x038);
static_assert(offsetof(MsgWinRec, baseRubyColour) == 0x054);
static_assert(offsetof(MsgWinRec, charInterval) == 0x074);
static_assert(offsetof(MsgWinRec, flags) == 0x078);
static_assert(offsetof(MsgWinRec, size) == 0x07c);
static_assert(offsetof(MsgWinRec, colour) == 0x090);
static_assert(offsetof(MsgWinRec, outlineLast) == 0x0a8);
static_assert(offsetof(MsgWinRec, rubySize) == 0x0b4);
static_assert(offsetof(MsgWinRec, rubyRaise) == 0x0c4);
static_assert(offsetof(MsgWinRec, rubyOutlineLast) == 0x0e0);
static_assert(offsetof(MsgWinRec, originX) == 0x0ec);
static_assert(offsetof(MsgWinRec, penX) == 0x104);
static_assert(offsetof(MsgWinRec, emphasis) == 0x110);
static_assert(offsetof(MsgWinRec, face) == 0x118);
static_assert(offsetof(MsgWinRec, instant) == 0x230);
static_assert(offsetof(MsgWinRec, waitPosFlags) == 0x248);
static_assert(offsetof(MsgWinRec, waitPosY) == 0x250);

extern MsgWinRec MsgWinTable[MSG_WIN_COUNT];

// The window the running message statement works on (null after "}"), and its id.
extern MsgWinRec* curMsgWin;
extern int32_t curMsgWinId;
// Window id that "{" takes in place of its argument while a page is replayed.
extern int32_t replayMsgWinId;
// How many continued pages past its history entry the replay has reached,
// and the one whose text the backlog shows (-1: none).
extern int32_t replayPageIndex;
extern int32_t replayTargetIndex;
// Text speeds in ms per character: [0] unread pages, [1] read pages.
extern int32_t msgTextSpeed[2];
// 1 when the current page was read before; selects the msgTextSpeed entry.
extern int32_t curPageRead;
// Size index that relative (negative) size indices count from.
extern int32_t textSizeBase;
// Pending textSizeBase, taken over at the end of each message.
extern int32_t textSizeBasePending;
// Pending smooth-text switch: 1 draws text at normal size, 0 doubles and reduces.
extern int32_t smoothOffPending;
// smoothOffFlag kept while the message objects are hidden.
extern int32_t smoothOffSaved;
// Which of the TextColourSets colour numbers are looked up in.
extern int32_t activeColourSet;
// Offsets added to formatted text printed into surfaces.
extern int32_t textPrintOffset[2];
extern int32_t pagePrintOffset[2];
// Bounds of the text of the current message and of the current page.
extern TextExtentRec msgTextExtent;
extern TextExtentRec pageTextExtent;
// Seven tables of 0xAARRGGBB colours, indexed by colour number.
extern uint32_t TextColourSets[TEXT_COLOUR_SET_COUNT][TEXT_COLOUR_COUNT];

struct TextSizeRec {
    int32_t height, width;
};
// Three variants (same metrics, different fonts) of each of 13 sizes.
extern const std::array<TextSizeRec, TEXT_SIZE_COUNT> TextSizeTable;

struct OutlineOffsetRec {
    int32_t dx, dy;
};
// Four rings of outline copies around the pen: entries 0..7 are one pixel
// out, 8..23 two pixels, and so on.
extern const std::array<OutlineOffsetRec, OUTLINE_OFFSET_COUNT> OutlineOffsets;

// Called by the prologue to end skip and auto started by the keys; the game
// installs it at start-up.
extern void (*MSGkeyModeStopHook)();

// A negative size index counts from textSizeBase: -3k is k sizes above
// it, -1 and -2 are the base itself. Others stay as they are.
int32_t MSGresolveSize(int32_t size);
// The table entry of a resolved size index; null outside the table.
const TextSizeRec* MSGsizeEntry(int32_t size);
// size = the resolved size, and width, height, advance and lineHeight from
// the base overrides or the table. A metric that would come from the table
// keeps its value when the size is outside it.
void MSGsetMainSize(MsgWinRec* w, int32_t size);
// The same for the ruby style: rubySize and its four metrics.
void MSGsetRubySize(MsgWinRec* w, int32_t size);
// Pen step of a unit u half-width columns wide at a window's advance and scale.
int32_t MSGadvanceStep(int32_t advance, int32_t units, int32_t scale);
// 2 when the window's showing cell reduces it to half size and smoothing is
// on, else 1.
int32_t MSGwinScale(const MsgWinRec* w);
// Colour of a colour number in the active set; 0 when the number or the set
// is outside the tables.
int MSGcolourOf(int32_t number, uint32_t* out);
// Offset of OutlineOffsets entry k; 0 when k is outside the table.
int MSGoutlineOffset(int32_t k, int32_t* dx, int32_t* dy);
// Field k of face side s (any side other than 0 is side 1); null when k is
// not a face field.
int32_t* MSGfaceField(MsgWinRec* w, int32_t side, int32_t k);

// Window index for TSet: the first record with this id, else the first free
// one; -1 when all 32 hold other windows.
int MSGfindTSetWindow(int32_t id);
// Window index for selection: the first record with this id, else 0.
int MSGfindWindow(int32_t id);
// The record at a window index; null outside the table.
MsgWinRec* MSGwindowAt(int32_t index);

// Prologue step 1: curMsgWin and curMsgWinId from the running task's window
// index. 0 (nothing changed) when there is no task or its index is outside
// the table.
int MSGtakeTaskWindow();
// Prologue step 2, left out while a page is replayed: ends the key-started
// skip and auto modes and clears both print offsets.
void MSGstopKeyModes();
// The whole prologue of MsgOut and the text escapes; 0 when the task has no
// window, and the statement then does nothing.
int MSGprologue();

// 1 when the page replayed from the history is the page asked for.
int MSGreplayAtPage();

// Every global of the message windows back to its start-up value.
void MSGresetWindows();

// TSet: defines a message window (id, size, a3, a4, a5, colour, a7, flags).
void MSGcmdTSet(ArgCursor* cursor);
