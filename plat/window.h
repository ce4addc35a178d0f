// Platform window: one SDL window and the messages the shell's window
// procedure handles. SDL events become message records in a queue, so the
// window procedure reads like a message table; the records keep the
// numbering the scripts' world was built on.
#pragma once
#include <cstdint>
#include "plat/sysinfo.h"

struct PlatWindow;
using WinHandle = PlatWindow*;
struct SDL_Window;
union SDL_Event;

// The SDL window behind a handle; null when there is none (headless start-up failed).
SDL_Window* PLATsdlWindow(WinHandle window);

// Message numbers.
enum : uint32_t {
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_ACTIVATE = 0x0006,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ACTIVATEAPP = 0x001C,
    WM_SETCURSOR = 0x0020,
    WM_SYSKEYDOWN = 0x0104,
    WM_IME_STARTCOMPOSITION = 0x010D,
    WM_IME_ENDCOMPOSITION = 0x010E,
    WM_IME_COMPOSITION = 0x010F,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_INITMENU = 0x0116,
    WM_MOUSEWHEEL = 0x020A,
    WM_IME_SETCONTEXT = 0x0281,
    WM_IME_NOTIFY = 0x0282,
    WM_IME_CONTROL = 0x0283,
    WM_IME_COMPOSITIONFULL = 0x0284,
    WM_IME_SELECT = 0x0285,
    WM_IME_CHAR = 0x0286,
    WM_IME_KEYDOWN = 0x0290,
    WM_IME_KEYUP = 0x0291,
    WM_USER = 0x0400,
};
// Keys of WM_SYSKEYDOWN.
enum : uint32_t { VK_RETURN = 0x0D, VK_MENU = 0x12, VK_F4 = 0x73, VK_F10 = 0x79 };
// Commands of WM_SYSCOMMAND (the low four bits are the system's own).
enum : uint32_t {
    SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
};
// WM_ACTIVATE states.
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1 };
// WM_IME_COMPOSITION parts (lParam); its wParam names the record with the text.
enum : uint32_t { GCS_COMPSTR = 0x0008, GCS_COMPATTR = 0x0010, GCS_CURSORPOS = 0x0080, GCS_RESULTSTR = 0x0800 };
// Window styles.
enum : uint32_t {
    WS_POPUP = 0x80000000u,
    WS_CLIPCHILDREN = 0x02000000u,
    WS_CAPTION = 0x00C00000u,
    WS_SYSMENU = 0x00080000u,
    WS_MINIMIZEBOX = 0x00020000u,
};

struct PlatMsg {
    WinHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

using WinProc = intptr_t (*)(WinHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Registers the window procedure of a class; 1 on success.
int PLATregisterClass(const char* className, WinProc proc);
// Creates a hidden window of a registered class (title in Shift-JIS); null on failure.
WinHandle PLATcreateWindow(const char* className, const char* title, uint32_t style);
// Sends WM_DESTROY to the window procedure, then closes the window.
int PLATdestroyWindow(WinHandle window);
int PLATisWindow(WinHandle window);
// 1 when another program destroyed the window's window-system window: the
// window procedure was sent WM_DESTROY for it, and the handle lives on
// without a window to show (PLATsdlWindow gives null).
int PLATwindowGone(WinHandle window);
int PLATsetWindowTitle(WinHandle window, const char* title);

// The message queue. Peek does not remove; Get removes and returns 0 for
// WM_QUIT. Posted and input messages come first, then WM_QUIT, then a
// pending WM_PAINT. An empty queue is refilled from SDL's events.
int PLATpeekMessage(PlatMsg* msg);
int PLATgetMessage(PlatMsg* msg);
intptr_t PLATdispatchMessage(const PlatMsg* msg);
intptr_t PLATsendMessage(WinHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
int PLATpostMessage(WinHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void PLATpostQuitMessage(int exitCode);
intptr_t PLATdefWindowProc(WinHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Turns SDL's pending events into messages (input events also go to the input layer).
void PLATpumpEvents();
// Turns SDL's pending events into messages and says whether a close
// request (a close box, the desktop's quit) waits among them: for code that
// cannot go back to the queue before it knows.
int PLATcloseRequested();
// Posts the desktop's quit request to the event queue, as the window's
// close box does; 0 when the queue refuses it.
int PLATpostQuit();
// Drops every queued message and the quit and paint marks (tests).
void PLATresetMessages();

// Style and placement. The window rectangle includes the frame of a
// captioned window; full screen is a desktop-sized borderless window.
uint32_t PLATgetWindowStyle(WinHandle window);
void PLATsetWindowStyle(WinHandle window, uint32_t style);
// Applies the style set above (frame and full-screen state).
int PLATapplyWindowStyle(WinHandle window);
// 1 when the window can be given the whole screen; 0 when the desktop
// cannot give it, said in one line on standard error.
int PLATfullScreenOffered(WinHandle window);
// Grows a client rectangle into the window rectangle of the style.
void PLATadjustWindowRect(PlatRect* rect, uint32_t style);
// Moves the window (outer rectangle); sends WM_MOVE.
int PLATmoveWindow(WinHandle window, int x, int y, int width, int height, int repaint);
int PLATgetWindowRect(WinHandle window, PlatRect* rect);
int PLATgetClientSize(WinHandle window, int* width, int* height);
int PLATshowWindow(WinHandle window, int show);
int PLATisWindowVisible(WinHandle window);
// Marks the window for a WM_PAINT.
int PLATinvalidate(WinHandle window);
// The paint rectangle (the whole client area); validates the window.
int PLATbeginPaint(WinHandle window, PlatRect* rect);
void PLATendPaint(WinHandle window);
// Puts the mouse pointer on a client point.
int PLATsetCursorPos(WinHandle window, int x, int y);
int PLATsetFocus(WinHandle window);
// Visits every live window; stops when the callback returns 0.
void PLATenumWindows(int (*callback)(WinHandle, intptr_t), intptr_t param);
// The owner of a window; the main window has none.
WinHandle PLATgetParent(WinHandle window);
// The window menu: there is none on this platform; grayed positions are kept for the asking.
int PLATgrayMenuItem(WinHandle window, int position);
int PLATisMenuItemGrayed(WinHandle window, int position);
// Forgets key presses made so far.
void PLATdiscardKeyPresses();
// The text (UTF-8) of the WM_IME_COMPOSITION record its wParam names: the
// string being composed, or the commit when the record has GCS_RESULTSTR;
// with the composition's cursor and selection length in characters. Every
// record keeps its own text until 1,024 later ones replaced it; null when
// the record is gone (or wParam 0, an emptied composition).
const char* PLATimeText(uintptr_t record, int32_t* cursor, int32_t* selection);
// The platform's text input, through which the input method works. Attach
// stops it (SDL runs it from the start) and asks for long compositions whole.
void PLATtextInputAttach();
void PLATtextInputStart();
void PLATtextInputStop();
int PLATtextInputActive();
// Where the input method shows its candidates: a rectangle of the 800x600
// picture, mapped to the window.
void PLATtextInputRect(WinHandle window, int x, int y, int w, int h);
// A message number of the application's own for a name (0xC000 and up; the
// same name gives the same number).
uint32_t PLATregisterWindowMessage(const char* name);
// Windows created so far by this process (tests).
int PLATwindowsCreated();
