#include "plat/input.h"
#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include "plat/joystick.h"
#include "plat/video.h"
#include "plat/xerror.h"

void (*PLATtextEventHook)(const SDL_Event* event) = nullptr;

namespace {

// SDL scancode -> engine key code, one table for the whole layer.
struct ScanPair {
    SDL_Scancode scan;
    uint8_t code;
};
const ScanPair scanPairs[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_AUDIOPREV, 0x90}, {SDL_SCANCODE_LANG5, 0x94}, {SDL_SCANCODE_STOP, 0x95},
    {SDL_SCANCODE_AUDIONEXT, 0x99}, {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_MUTE, 0xA0}, {SDL_SCANCODE_CALCULATOR, 0xA1}, {SDL_SCANCODE_AUDIOPLAY, 0xA2},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4}, {SDL_SCANCODE_VOLUMEDOWN, 0xAE}, {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_AC_HOME, 0xB2}, {SDL_SCANCODE_KP_COMMA, 0xB3}, {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_SYSREQ, 0xB7}, {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5}, {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9}, {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF}, {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2}, {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC}, {SDL_SCANCODE_APPLICATION, 0xDD}, {SDL_SCANCODE_POWER, 0xDE},
    {SDL_SCANCODE_SLEEP, 0xDF}, {SDL_SCANCODE_AC_SEARCH, 0xE5}, {SDL_SCANCODE_AC_BOOKMARKS, 0xE6},
    {SDL_SCANCODE_AC_REFRESH, 0xE7}, {SDL_SCANCODE_AC_STOP, 0xE8}, {SDL_SCANCODE_AC_FORWARD, 0xE9},
    {SDL_SCANCODE_AC_BACK, 0xEA}, {SDL_SCANCODE_COMPUTER, 0xEB}, {SDL_SCANCODE_MAIL, 0xEC},
    {SDL_SCANCODE_MEDIASELECT, 0xED},
};

struct ScanTable {
    uint8_t code[SDL_NUM_SCANCODES];
    ScanTable()
    {
        std::memset(code, 0, sizeof code);
        for (const ScanPair& p : scanPairs) code[p.scan] = p.code;
    }
};
const ScanTable scanTable;

// Everything below is touched by the main thread only (events and polls).
int forcedFallback = 0;
int focused = 1;
uint8_t keyDown[256];
uint8_t keyLatch[256];
int buttons;
int buttonLatch;
// Edges since the input poll last took them: a tap inside one frame has both.
int buttonWentDown, buttonWentUp;
int pointerX, pointerY;  // window pixels
// What the queue will leave once it has been taken: posted events carry
// the modifiers and the pointer of the events posted before them.
int queuedX, queuedY;
uint8_t queuedKeyDown[256];

// Keys whose press was Alt+Enter: the screen switch is the window's, so
// neither that press, its repeats nor its release reach the game. 2: the
// key was still down when the video library let it go (the hiding for the
// switch took the focus, and with it every key): its next repeat comes as
// a press of its own, and is the same hold, until the window system tells
// of the key let go.
uint8_t switchKey[SDL_NUM_SCANCODES];
// The last key event only went on holding its key down.
bool heldOn = false;
// The X server's own events of Return, which come before the video
// library's: the keyboard's state is judged from them in order, never
// from the keyboard as it is when an event is handled (a late handling
// would take a new press for the old hold). xKeys: key events come from X
// at all. xReleased: the server's release of Return that the next release
// the video library gives is. xReleaseTime, xReleaseEnded: its time, and
// whether it ended a hold through the switch.
bool xKeys = false;
bool xReleased = false;
bool xReleaseEnded = false;
uint32_t xReleaseTime = 0;

PlatKeyRecord keyBuf[PLAT_INPUT_BUFFER];
int keyCount;
PlatMouseRecord mouseBuf[PLAT_INPUT_BUFFER];
int mouseCount;

// A full buffer drops the newest records, as a device buffer overflow does.
void pushKey(int code, int down)
{
    if (keyCount < PLAT_INPUT_BUFFER) keyBuf[keyCount++] = {uint8_t(code), uint8_t(down ? 1 : 0)};
}
void pushMouse(uint32_t offset, int32_t data)
{
    if (mouseCount < PLAT_INPUT_BUFFER) mouseBuf[mouseCount++] = {offset, data};
}

int buttonIndex(int sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    }
    return -1;
}

int clampInt(int64_t v)
{
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

struct ModKey {
    uint8_t code;
    uint16_t mod;
};
const ModKey modKeys[] = {
    {0x2A, KMOD_LSHIFT}, {0x36, KMOD_RSHIFT}, {0x1D, KMOD_LCTRL}, {0x9D, KMOD_RCTRL},
    {0x38, KMOD_LALT},   {0xB8, KMOD_RALT},   {0xDB, KMOD_LGUI},  {0xDC, KMOD_RGUI},
};

uint16_t queuedMods()
{
    uint16_t mod = 0;
    for (const ModKey& m : modKeys)
        if (queuedKeyDown[m.code]) mod |= m.mod;
    return mod;
}

SDL_Window* focusWindow()
{
    SDL_Window* w = SDL_GetMouseFocus();
    if (!w) w = SDL_GetKeyboardFocus();
    return w;
}

}  // namespace

int PLATpostKey(int code, int down)
{
    if (code <= 0 || code > 0xFF) return 0;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; sc++) {
        if (scanTable.code[sc] != code) continue;
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_Scancode(sc);
        e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(sc));
        if (!e.key.keysym.sym) e.key.keysym.sym = SDL_SCANCODE_TO_KEYCODE(sc);
        const uint8_t was = queuedKeyDown[code];
        queuedKeyDown[code] = down ? 1 : 0;
        // As a keyboard reports it: a modifier's own event includes it when down.
        e.key.keysym.mod = queuedMods();
        if (SDL_PushEvent(&e) != 1) {
            queuedKeyDown[code] = was;
            return 0;
        }
        return 1;
    }
    return 0;
}

int PLATpostMouseMove(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = clampInt(int64_t(x) - queuedX);
    e.motion.yrel = clampInt(int64_t(y) - queuedY);
    if (SDL_PushEvent(&e) != 1) return 0;
    queuedX = x;
    queuedY = y;
    return 1;
}

int PLATpostMouseButton(int button, int down)
{
    static const uint8_t sdlButton[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
    if (button < 0 || button > 2) return 0;
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = sdlButton[button];
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = queuedX;
    e.button.y = queuedY;
    return SDL_PushEvent(&e) == 1 ? 1 : 0;
}

int PLATpostMouseWheel(int notches)
{
    if (!notches) return 0;
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return SDL_PushEvent(&e) == 1 ? 1 : 0;
}

int PLATscancodeToKey(int scancode)
{
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
    return scanTable.code[scancode];
}

void PLATinputEvent(const SDL_Event* e)
{
    if (!e) return;
    switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int code = PLATscancodeToKey(e->key.keysym.scancode);
        if (!code) return;
        int down = e->type == SDL_KEYDOWN;
        // Whatever comes between (focus changes, Alt let go first), the
        // mark lasts from the press to the release. A new press clears it,
        // so a release lost to a flush costs no later Return.
        uint8_t& kept = switchKey[e->key.keysym.scancode];
        heldOn = down && e->key.repeat;
        if (down && !e->key.repeat) {
            if (kept == 2) {
                heldOn = true;
                kept = 1;
            } else {
                kept = e->key.keysym.sym == SDLK_RETURN && (e->key.keysym.mod & KMOD_ALT) ? 1 : 0;
            }
        }
        // The server's release of Return is taken by the first release of it that follows.
        const bool serverRelease = !down && e->key.keysym.scancode == SDL_SCANCODE_RETURN && xReleased;
        if (serverRelease) xReleased = false;
        if (kept) {
            // A release the server did not send is the video library's
            // own: the focus went while the key was down.
            if (!down) kept = xKeys && !serverRelease ? 2 : 0;
            return;
        }
        if (down && e->key.repeat) return;  // the key is already down
        if (down) {
            if (!keyDown[code]) keyLatch[code] = 1;
            keyDown[code] = 1;
        } else {
            keyDown[code] = 0;
        }
        pushKey(code, down);
        return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int n = buttonIndex(e->button.button);
        pointerX = queuedX = e->button.x;
        pointerY = queuedY = e->button.y;
        if (n < 0) return;
        if (e->type == SDL_MOUSEBUTTONDOWN) {
            buttons |= 1 << n;
            buttonLatch |= 1 << n;
            buttonWentDown |= 1 << n;
        } else {
            buttons &= ~(1 << n);
            buttonWentUp |= 1 << n;
        }
        return;
    }
    case SDL_MOUSEMOTION:
        pointerX = queuedX = e->motion.x;
        pointerY = queuedY = e->motion.y;
        return;
    case SDL_MOUSEWHEEL: {
        int32_t sign = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        // One notch is 120 units, as the wheel messages count them.
        if (e->wheel.y) pushMouse(8, sign * e->wheel.y * 120);
        if (e->wheel.x) pushMouse(12, sign * e->wheel.x * 120);
        return;
    }
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
        if (PLATtextEventHook) PLATtextEventHook(e);
        return;
    default:
        PLATjoyEvent(e);
        return;
    }
}

int PLATinputHeldOn() { return heldOn ? 1 : 0; }

void PLATinputReturnX(int kind, uint32_t time)
{
    if (kind == PLAT_XRET_NONE) return;
    xKeys = true;
    uint8_t& kept = switchKey[SDL_SCANCODE_RETURN];
    switch (kind) {
    case PLAT_XRET_RELEASE:
        // Let go: the next press is a new one.
        xReleased = true;
        xReleaseTime = time;
        xReleaseEnded = kept == 2;
        if (kept == 2) kept = 0;
        break;
    case PLAT_XRET_PRESS:
        // A release and a press at one time are a repeat, where the server
        // sends a release before each: the hold goes on.
        if (xReleased && xReleaseEnded && time == xReleaseTime) kept = 2;
        xReleased = xReleaseEnded = false;
        break;
    case PLAT_XRET_UP:
        // Let go while the window was away.
        if (kept == 2) kept = 0;
        break;
    default:
        break;
    }
}

int PLATinputPrimary() { return forcedFallback ? 0 : 1; }
void PLATinputForceFallback(int on) { forcedFallback = on ? 1 : 0; }
void PLATinputSetFocus(int f) { focused = f ? 1 : 0; }
int PLATinputFocused() { return focused; }

void PLATkeyFlush() { keyCount = 0; }
void PLATmouseFlush() { mouseCount = 0; }

int PLATkeyRead(PlatKeyRecord* out, int max)
{
    if (!focused) return -1;
    int n = keyCount < max ? keyCount : max;
    if (n < 0) n = 0;
    std::memcpy(out, keyBuf, sizeof(PlatKeyRecord) * n);
    std::memmove(keyBuf, keyBuf + n, sizeof(PlatKeyRecord) * (keyCount - n));
    keyCount -= n;
    return n;
}

int PLATmouseRead(PlatMouseRecord* out, int max)
{
    if (!focused) return -1;
    int n = mouseCount < max ? mouseCount : max;
    if (n < 0) n = 0;
    std::memcpy(out, mouseBuf, sizeof(PlatMouseRecord) * n);
    std::memmove(mouseBuf, mouseBuf + n, sizeof(PlatMouseRecord) * (mouseCount - n));
    mouseCount -= n;
    return n;
}

int PLATkeyState(uint8_t out[256])
{
    if (!focused) return 0;
    for (int i = 0; i < 256; i++) out[i] = keyDown[i] ? 0x80 : 0;
    return 1;
}

int PLATkeyDown(int code)
{
    if (code <= 0 || code > 255) return 0;
    return keyDown[code];
}

int PLATkeyAsync(int code)
{
    if (code <= 0 || code > 255) return 0;
    int r = (keyDown[code] ? 0x8000 : 0) | (keyLatch[code] ? 1 : 0);
    keyLatch[code] = 0;
    return r;
}

int PLATmouseButtons() { return buttons; }

void PLATmouseButtonEdges(int* wentDown, int* wentUp)
{
    *wentDown = buttonWentDown;
    *wentUp = buttonWentUp;
    buttonWentDown = buttonWentUp = 0;
}

int PLATmouseAsync(int n)
{
    if (n < 0 || n > 4) return 0;
    int r = ((buttons >> n) & 1 ? 0x8000 : 0) | ((buttonLatch >> n) & 1 ? 1 : 0);
    buttonLatch &= ~(1 << n);
    return r;
}

void PLATmousePosition(int* x, int* y)
{
    int px = pointerX, py = pointerY;
    PLATwindowToPage(&px, &py);
    *x = px;
    *y = py;
}

int PLATmouseWarp(int x, int y)
{
    // The picture mapping is a scale and an offset: take it from two points
    // and run it backwards.
    int ax = 0, ay = 0, bx = 4096, by = 4096;
    PLATwindowToPicture(&ax, &ay);
    PLATwindowToPicture(&bx, &by);
    int64_t dx = int64_t(bx) - ax, dy = int64_t(by) - ay;
    int64_t wx = x, wy = y;
    if (dx != 0) wx = (int64_t(x) - ax) * 4096 / dx;
    if (dy != 0) wy = (int64_t(y) - ay) * 4096 / dy;
    pointerX = clampInt(wx);
    pointerY = clampInt(wy);
    // Round trips through integer scaling may land one pixel off: nudge.
    for (int i = 0; i < 4; i++) {
        int px = pointerX, py = pointerY;
        PLATwindowToPicture(&px, &py);
        if (px == x && py == y) break;
        if (px < x && pointerX < INT32_MAX) pointerX++;
        else if (px > x && pointerX > INT32_MIN) pointerX--;
        if (py < y && pointerY < INT32_MAX) pointerY++;
        else if (py > y && pointerY > INT32_MIN) pointerY--;
    }
    queuedX = pointerX;
    queuedY = pointerY;
    if (SDL_Window* w = focusWindow()) SDL_WarpMouseInWindow(w, pointerX, pointerY);
    return 1;
}

void PLATwindowPosition(int* x, int* y)
{
    *x = 0;
    *y = 0;
    if (SDL_Window* w = focusWindow()) SDL_GetWindowPosition(w, x, y);
}

void PLATinputReset()
{
    std::memset(keyDown, 0, sizeof keyDown);
    std::memset(keyLatch, 0, sizeof keyLatch);
    std::memset(queuedKeyDown, 0, sizeof queuedKeyDown);
    std::memset(switchKey, 0, sizeof switchKey);
    heldOn = false;
    xKeys = xReleased = xReleaseEnded = false;
    xReleaseTime = 0;
    buttons = buttonLatch = 0;
    buttonWentDown = buttonWentUp = 0;
    pointerX = pointerY = queuedX = queuedY = 0;
    keyCount = mouseCount = 0;
    focused = 1;
    forcedFallback = 0;
}
