// Platform input: keyboard, mouse and text input from SDL events, seen as
// the devices of one input interface. Keys are reported by the engine key
// codes (0x01-0xFF); pointer positions are in the 800x600 picture.
#pragma once
#include <cstdint>

union SDL_Event;
struct SDL_Window;

// Called by the window's event pump for every input event it takes.
void PLATinputEvent(const SDL_Event* event);
// 1 when the key event last taken only went on holding its key: a repeat,
// or the press the video library makes of a repeat of a key it let go when
// the window lost the focus while the key stayed down.
int PLATinputHeldOn();
// What the X server said of Return (a PLAT_XRET_ kind and the event's
// server time), seen before the video library's own key events from it.
void PLATinputReturnX(int kind, uint32_t time);
// Text and editing events go on to this hook when one is set (input method).
extern void (*PLATtextEventHook)(const SDL_Event* event);

// 1 while the primary input interface (buffered keyboard, mouse and
// joysticks) is there; forcing it missing leaves only the fallbacks.
int PLATinputPrimary();
void PLATinputForceFallback(int on);

// Window focus: devices can be acquired only while the window has it.
void PLATinputSetFocus(int focused);
int PLATinputFocused();

// One buffered keyboard edge.
struct PlatKeyRecord {
    uint8_t code;
    uint8_t down;
};
// One buffered mouse record: offset 8 the wheel, 12 the second wheel.
struct PlatMouseRecord {
    uint32_t offset;
    int32_t data;
};
constexpr int PLAT_INPUT_BUFFER = 256;

// Drops what is buffered (a device is being created).
void PLATkeyFlush();
void PLATmouseFlush();
// Takes up to max buffered records; -1 when the device cannot be read now.
int PLATkeyRead(PlatKeyRecord* out, int max);
int PLATmouseRead(PlatMouseRecord* out, int max);
// The whole key state by key code, 0x80 = down; 0 when it cannot be read.
int PLATkeyState(uint8_t out[256]);
// Key state as the message queue sees it: 1 while the key is down.
int PLATkeyDown(int code);
// Asynchronous test: 0x8000 while down, bit 1 when pressed since the last
// test of the same key (that bit is then cleared).
int PLATkeyAsync(int code);
// Mouse button n (0 left, 1 right, 2 middle, 3 and 4 the extra ones).
int PLATmouseButtons();
// Takes the buttons that went down and those that went up since the last
// take, bit n for button n: a press and release between two takes is in both.
void PLATmouseButtonEdges(int* wentDown, int* wentUp);
int PLATmouseAsync(int button);
// The pointer in picture coordinates (may lie outside 0..799, 0..599).
void PLATmousePosition(int* x, int* y);
// Moves the pointer to a picture point.
int PLATmouseWarp(int x, int y);
// The window's position on the desktop (0, 0 when unknown).
void PLATwindowPosition(int* x, int* y);

// Posts an event to the platform's event queue as the device would send
// it: a key (engine key code) down or up, with the modifiers (Shift, Ctrl,
// Alt, the system keys) of the keys posted down before it; the pointer moved
// to (x, y) in window pixels; mouse button n (0 left, 1 right, 2 middle) down
// or up where the posted moves leave the pointer; the wheel turned by notches
// (positive away from the user). 0 when the code or button has no event or
// the queue refuses it.
int PLATpostKey(int code, int down);
int PLATpostMouseMove(int x, int y);
int PLATpostMouseButton(int button, int down);
int PLATpostMouseWheel(int notches);
// The engine key code of an SDL scancode; 0 for none.
int PLATscancodeToKey(int scancode);

// Test hook: forgets every key, button, record and the pointer.
void PLATinputReset();
