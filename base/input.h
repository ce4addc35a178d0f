// Input devices, input codes, logical buttons and the cursor.
//
// Input codes (352): keys 0x001-0x0FF by engine key code; 0x104/0x105 the
// second wheel negative/positive, 0x106/0x107 the wheel up/down, 0x110-0x114
// mouse buttons; joystick j at 0x120 + 32j (directions +0..+7, buttons
// +16..+31).
#pragma once
#include <array>
#include <cstdint>
#include "plat/window.h"

constexpr int INPUT_CODES = 0x160;

// The four arrays of all input codes, 0x80 = set.
struct InputStateRec {
    uint8_t current[INPUT_CODES];
    uint8_t pressed[INPUT_CODES];  // went down during this frame
    uint8_t released[INPUT_CODES];  // went up during this frame
    uint8_t previous[INPUT_CODES];  // current of the last frame
};
extern InputStateRec InputState;

// The logical-button masks, rebuilt every logic frame.
extern uint32_t heldMask, pressedMask, releasedMask, repeatMask1, repeatMask2;
// The same five before the conflict filters.
extern uint32_t heldRaw, pressedRaw, releasedRaw, repeatRaw1, repeatRaw2;
// Bits 0-4 = mouse buttons left, right, middle, extra 1, extra 2.
extern uint32_t mousePressedMask, mouseReleasedMask, mouseHeldMask, mouseRepeatMask;
// Where the mouse is, as every part of the system reads it.
extern int32_t mouseX, mouseY;
// Nonzero while the arrow keys move the pointer.
extern int32_t keyCursorMode;
// The game's rules on this frame's buttons (the skip and auto keys), run by
// the input update with the buttons active right now; installed at start-up.
extern void (*INPbuttonRulesHook)(uint32_t async);

struct KeyRepeatRec {
    int32_t delay1, interval1;
    int32_t delay2, interval2;
    int32_t mouseDelay, mouseInterval;
    uint32_t lastHeld1, lastHeld2;
};
extern KeyRepeatRec KeyRepeatSettings;

// Mouse state of the last poll: buttons word, client point, clip rectangle.
struct MouseStateRec {
    int32_t buttons;
    int32_t x, y;
    int32_t clip[4];  // x, y, width, height
    int32_t clipOn;
};
extern MouseStateRec MouseState;

extern const uint16_t ButtonBindingTable[32][8];
// Virtual key -> engine key code, for reading the plain key state.
extern const std::array<uint8_t, 256> KeyToCodeTable;
// Top byte: 0 a virtual key in the low byte, 1 a mouse code, 2 a joystick code.
extern const std::array<uint32_t, INPUT_CODES> InputCodeMap;
// Per joystick: X low, X high, Y low, Y high, Z low, Z high, Rz low, Rz high.
extern uint16_t JoyThresholdTable[16][8];

// Engine key codes the engine names.
enum : int {
    DIK_ESCAPE = 0x01, DIK_BACK = 0x0E, DIK_TAB = 0x0F, DIK_Q = 0x10, DIK_W = 0x11,
    DIK_E = 0x12, DIK_RETURN = 0x1C, DIK_LCONTROL = 0x1D, DIK_A = 0x1E, DIK_S = 0x1F,
    DIK_D = 0x20, DIK_LSHIFT = 0x2A, DIK_Z = 0x2C, DIK_X = 0x2D, DIK_C = 0x2E,
    DIK_RSHIFT = 0x36, DIK_MULTIPLY = 0x37, DIK_SPACE = 0x39, DIK_F1 = 0x3B,
    DIK_NUMPAD8 = 0x48, DIK_SUBTRACT = 0x4A, DIK_NUMPAD4 = 0x4B, DIK_NUMPAD6 = 0x4D,
    DIK_ADD = 0x4E, DIK_NUMPAD2 = 0x50, DIK_NUMPAD0 = 0x52, DIK_NUMPADENTER = 0x9C,
    DIK_RCONTROL = 0x9D, DIK_DIVIDE = 0xB5, DIK_HOME = 0xC7, DIK_UP = 0xC8, DIK_PRIOR = 0xC9,
    DIK_LEFT = 0xCB, DIK_RIGHT = 0xCD, DIK_END = 0xCF, DIK_DOWN = 0xD0, DIK_NEXT = 0xD1,
    DIK_INSERT = 0xD2, DIK_DELETE = 0xD3,
};

int INPinit(WinHandle window);
int INPrelease();
// Releases the devices and returns the input tables and masks to their start-up values.
void INPresetState();
int INPrecreate(WinHandle window);
int INPacquire(int on);

// Part of the per-frame update: reset the frame arrays, then read the devices.
void INPbeginFrame();
void INPpollDevices();
// Buttons word, client x, client y, screen x, screen y.
void INPgetMouseInfo(int32_t out[5]);
// Stores the rectangle {x, y, width, height} when given, and the enable flag.
void INPsetClipRect(const int32_t* rect, int enable);
int INPsetCursorPos(int x, int y);

void INPupdateFrame();
uint32_t INPheldMask();
uint32_t INPpressedMask();
uint32_t INPreleasedMask();
// The buttons among bits active right now; keyStateMask picks the async bits
// (0x8000 down, 1 pressed since the last query).
uint32_t INPasyncMask(uint32_t bits, uint32_t keyStateMask);
void INPresetRepeat();
void INPclearLatches(int masks, int copies, int third, int fourth);

// The joystick poll of the polling interface (what its timer runs). A poll
// in which neither joystick answers parks the timer until a frame sees one.
void INPjoyTimerPoll();
// The timer is set up (from the start of the polling path to the release).
int INPjoyTimerRunning();
// The timer polls on its period: set up and not parked.
int INPjoyTimerAwake();
// The millisecond clock of the joystick rescan; null restores the default.
void INPsetClock(uint32_t (*clock)());

// Cursor (base/cursor.h has the rest).
int INPapplyCursor(int force);
// Loads the cursor by name (null unloads it); the loaded name is kept.
int INPloadCursor(const char* name);
const char* INPcursorName();
int INPmoveCursor(int x, int y);
extern void* cursorHandle;
