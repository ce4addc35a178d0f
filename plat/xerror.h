// The X server where video runs on one: its errors, and what only Xlib
// tells of the game's window and keyboard.
#pragma once

#include <cstdint>

struct SDL_Window;
union SDL_Event;

// Once video is up on the X11 driver: an X error is told in one line on
// standard error and the game goes on, where Xlib's own handler (which SDL
// calls on) ends the process with status 1. The same error again (the same
// code on the same request) is not told again; how many came since is told
// at most once a second. An error on the game's own window that says the
// window is gone is not told: the window layer ends the game for it. A lost
// connection ends the process at once with the low byte of 0xE812, after
// the lost-server hook; no exit handler runs, so no thread of the game is
// in the way. Other drivers are left alone.
void PLATwatchXErrors();
// Run on the main thread when the connection is lost, before the process
// ends: it may write files, never touch the display.
void PLATsetLostServerHook(void (*hook)());
// For the error handler: whether an X window id is one of the game's own
// windows now (the window layer answers).
void PLATsetOwnWindowTest(int (*isOwn)(unsigned long id));

// Takes the game's window on the X server: the window system keeps its
// client area where the game puts it, whatever frame it has then; events
// that tell of a destroyed window come through. No-op off X.
void PLATxAttach(SDL_Window* window);
// The X id of the window; 0 off X.
unsigned long PLATxWindowId(SDL_Window* window);
// 1 the window still exists on the server, 0 it is gone, -1 not known (not X).
int PLATxWindowExists(SDL_Window* window);
// The id of a window destroyed that an event tells of; 0 for other events.
unsigned long PLATxDestroyedWindow(const SDL_Event* event);
// The id of one of the game's windows that an error said is gone, taken
// once; 0 when none.
unsigned long PLATxTakeGoneWindow();
// The window is gone (its event said so): errors on it are no longer told.
void PLATxNoteGone(SDL_Window* window);
// The frame the window manager drew around the window (left, top, right,
// bottom); 0 when it says none.
int PLATxFrameExtents(SDL_Window* window, int* left, int* top, int* right, int* bottom);
// What an X event that the video library passes on tells of Return, in
// the order the server sent it: PLAT_XRET_PRESS or PLAT_XRET_RELEASE (its
// server time in *time), PLAT_XRET_UP or PLAT_XRET_DOWN (the key map the
// server sends with the focus), PLAT_XRET_OTHER (another key's event);
// PLAT_XRET_NONE for anything else (not X).
enum { PLAT_XRET_NONE, PLAT_XRET_PRESS, PLAT_XRET_RELEASE, PLAT_XRET_UP, PLAT_XRET_DOWN, PLAT_XRET_OTHER };
int PLATxReturnEvent(const SDL_Event* event, uint32_t* time);
// Who can give the window the whole screen: 1 the window manager (it
// offers full screen), 2 the window itself (no manager runs), 0 nobody
// (a manager that offers none); -1 not known (not X).
int PLATxFullScreenWay(SDL_Window* window);
