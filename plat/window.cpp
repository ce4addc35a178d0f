#include "plat/window.h"
#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include "plat/input.h"
#include "plat/signals.h"
#include "plat/sysinfo.h"
#include "plat/video.h"
#include "plat/xerror.h"

struct PlatWindow {
    SDL_Window* sdl;
    WinProc proc;
    uint32_t style;
    int live;
    int visible;
    int fullScreen;     // the SDL window is in desktop full screen
    int coversScreen;   // full screen with no window manager: the window is placed over the screen
    int focused;        // the last focus event said the window has the focus
    int hideLoss;       // the focus loss that hiding the window brings is still to come
    int gone;           // another program destroyed the window system's window
    int clientX, clientY, clientW, clientH;
    uint32_t grayedMenu; // bit n: window-menu position n grayed
};

namespace {
constexpr int kMaxWindows = 256;
// Handles stay valid for the life of the process: a destroyed window's slot is not reused.
PlatWindow windows[kMaxWindows];
int windowsUsed = 0;

struct ClassRec {
    std::string name;
    WinProc proc;
};
ClassRec classes[4];
int classCount = 0;

std::mutex queueLock;
std::deque<PlatMsg> queue;
bool quitPosted = false;
int quitCode = 0;
WinHandle paintPending = nullptr;

// Composition records: each WM_IME_COMPOSITION names its own, so a second
// event never overwrites the text of one still queued.
struct ImeRecord {
    uintptr_t id;
    std::string text;
    int32_t cursor, selection;
};
// A long commit comes as many 32-byte events: room for a whole 4,096-byte one and more.
constexpr size_t kImeRecords = 1024;
std::deque<ImeRecord> imeRecords;
uintptr_t imeNextId = 1;
bool composing = false;

uintptr_t imeRecord(const char* text, int32_t cursor, int32_t selection)
{
    std::lock_guard<std::mutex> g(queueLock);
    if (imeRecords.size() >= kImeRecords) imeRecords.pop_front();
    const uintptr_t id = imeNextId++;
    imeRecords.push_back(ImeRecord{id, text ? text : "", cursor, selection});
    return id;
}

WinHandle findSdl(uint32_t sdlId)
{
    for (int i = 0; i < windowsUsed; i++)
        if (windows[i].live && windows[i].sdl && SDL_GetWindowID(windows[i].sdl) == sdlId) return &windows[i];
    return nullptr;
}

// What the X error handler asks: the id is one of the game's windows now
// (the video library may have made one anew), also one being destroyed.
int ownWindowId(unsigned long id)
{
    for (int i = 0; i < windowsUsed; i++)
        if (windows[i].sdl && PLATxWindowId(windows[i].sdl) == id) return 1;
    return 0;
}

WinHandle findSystemId(unsigned long id)
{
    for (int i = 0; i < windowsUsed; i++)
        if (windows[i].live && !windows[i].gone && windows[i].sdl && PLATxWindowId(windows[i].sdl) == id)
            return &windows[i];
    return nullptr;
}

WinHandle firstLive()
{
    for (int i = 0; i < windowsUsed; i++)
        if (windows[i].live) return &windows[i];
    return nullptr;
}

void post(WinHandle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    std::lock_guard<std::mutex> g(queueLock);
    queue.push_back(PlatMsg{w, m, wp, lp});
}

bool hasPosted(WinHandle w, uint32_t m)
{
    std::lock_guard<std::mutex> g(queueLock);
    for (const PlatMsg& q : queue)
        if (q.window == w && q.message == m) return true;
    return false;
}

bool captioned(uint32_t style) { return (style & WS_CAPTION) == WS_CAPTION && !(style & WS_POPUP); }

// The window is there to ask the window system about.
bool usable(WinHandle w) { return w->sdl && !w->gone; }

// Another program destroyed the window: the window procedure hears of it
// as of a window destroyed, and nothing asks the window system about it
// again (some of the video library's calls would wait for ever for an
// answer about it).
void markGone(WinHandle w)
{
    if (w->gone) return;
    w->gone = 1;
    PLATxNoteGone(w->sdl);
    post(w, WM_DESTROY, 0, 0);
}

// A call into the video library that waits for the window system's answer
// about the window: made only while the window exists, and so that a stop
// signal still ends the game while it waits.
template <class Call> void waitingCall(WinHandle w, Call call)
{
    if (!usable(w)) return;
    if (PLATxWindowExists(w->sdl) == 0) {
        markGone(w);
        return;
    }
    if (!PLATwindowSystemWaitBegins()) return;
    call();
    PLATwindowSystemWaitEnds();
}

void noteFrame(WinHandle w)
{
    if (!usable(w) || w->fullScreen || !captioned(w->style)) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    // The video library learns the frame from an event it may not have read yet.
    if ((SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right) == 0 && top > 0) ||
        PLATxFrameExtents(w->sdl, &left, &top, &right, &bottom)) {
        PlatFrameMetrics m{left, top, right, bottom, top - bottom};
        PLATnoteFrameMetrics(&m);
    }
}

void imeEditing(const char* text, int32_t start, int32_t length)
{
    WinHandle w = firstLive();
    // Text input stopped is a closed input method: nothing it sends is taken.
    if (!w || !SDL_IsTextInputActive()) return;
    const bool empty = !text || !text[0];
    if (empty && !composing) return;
    if (!composing) {
        composing = true;
        post(w, WM_IME_STARTCOMPOSITION, 0, 0);
    }
    if (empty) {
        composing = false;
        post(w, WM_IME_COMPOSITION, 0, 0);
        post(w, WM_IME_ENDCOMPOSITION, 0, 0);
        return;
    }
    post(w, WM_IME_COMPOSITION, imeRecord(text, start, length), GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS);
}

// A commit; typing without an input method commits every character so.
void imeCommit(const char* text)
{
    WinHandle w = firstLive();
    if (!w || !text || !text[0] || !SDL_IsTextInputActive()) return;
    post(w, WM_IME_COMPOSITION, imeRecord(text, 0, 0), GCS_RESULTSTR);
    if (composing) {
        composing = false;
        post(w, WM_IME_ENDCOMPOSITION, 0, 0);
    }
}

std::string toUtf8(const char* sjis)
{
    return PLATsjisToUtf8(sjis ? sjis : "");
}

void translate(const SDL_Event& e)
{
    if (e.type >= SDL_KEYDOWN && e.type < SDL_FINGERDOWN) PLATinputEvent(&e);
    switch (e.type) {
    case SDL_SYSWMEVENT:
        if (WinHandle w = findSystemId(PLATxDestroyedWindow(&e))) markGone(w);
        {
            uint32_t time = 0;
            const int kind = PLATxReturnEvent(&e, &time);
            PLATinputReturnX(kind, time);
        }
        break;
    case SDL_QUIT: {
        // A quit from the desktop is the window menu's Close.
        WinHandle w = firstLive();
        if (w && !hasPosted(w, WM_SYSCOMMAND)) post(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
    case SDL_WINDOWEVENT: {
        WinHandle w = findSdl(e.window.windowID);
        if (!w) break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            post(w, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case SDL_WINDOWEVENT_MOVED:
            if (!w->fullScreen && (e.window.data1 != w->clientX || e.window.data2 != w->clientY)) {
                w->clientX = e.window.data1;
                w->clientY = e.window.data2;
                post(w, WM_MOVE, 0, intptr_t((w->clientX & 0xFFFF) | ((w->clientY & 0xFFFF) << 16)));
            }
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            w->clientW = e.window.data1;
            w->clientH = e.window.data2;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            w->focused = 1;
            w->hideLoss = 0;
            post(w, WM_ACTIVATEAPP, 1, 0);
            post(w, WM_ACTIVATE, WA_ACTIVE, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            w->focused = 0;
            // The window was hidden by the engine (a mode switch): the
            // window system takes the focus away late, often after the
            // window is back. That is not the player leaving the game.
            if (w->hideLoss) {
                w->hideLoss = 0;
                break;
            }
            post(w, WM_ACTIVATE, WA_INACTIVE, 0);
            post(w, WM_ACTIVATEAPP, 0, 0);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            PLATinvalidate(w);
            break;
        case SDL_WINDOWEVENT_ENTER:
            if (!hasPosted(w, WM_SETCURSOR)) post(w, WM_SETCURSOR, uintptr_t(w), 1);
            break;
        default:
            break;
        }
        break;
    }
    case SDL_KEYDOWN: {
        WinHandle w = findSdl(e.key.windowID);
        if (!w) w = firstLive();
        // A press that only goes on holding the key (its repeats, also
        // those the video library takes for new presses) does nothing.
        if (!w || e.key.repeat || PLATinputHeldOn()) break;
        SDL_Keycode k = e.key.keysym.sym;
        bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        if (k == SDLK_LALT || k == SDLK_RALT)
            post(w, WM_SYSKEYDOWN, VK_MENU, 0);
        else if (k == SDLK_F10)
            post(w, WM_SYSKEYDOWN, VK_F10, 0);
        else if (alt && k == SDLK_RETURN)
            post(w, WM_SYSKEYDOWN, VK_RETURN, 1 << 29);
        else if (alt && k == SDLK_F4)
            post(w, WM_SYSKEYDOWN, VK_F4, 1 << 29);
        break;
    }
    case SDL_MOUSEMOTION: {
        WinHandle w = findSdl(e.motion.windowID);
        if (w && !hasPosted(w, WM_SETCURSOR)) post(w, WM_SETCURSOR, uintptr_t(w), 1);
        break;
    }
    case SDL_MOUSEWHEEL: {
        WinHandle w = findSdl(e.wheel.windowID);
        if (!w) w = firstLive();
        if (!w) break;
        int y = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        int16_t delta = int16_t(y * 120);
        post(w, WM_MOUSEWHEEL, uintptr_t(uint16_t(delta)) << 16, 0);
        break;
    }
    case SDL_TEXTEDITING:
        imeEditing(e.edit.text, e.edit.start, e.edit.length);
        break;
    case SDL_TEXTEDITING_EXT:
        // The text of the long form is ours to free.
        imeEditing(e.editExt.text, e.editExt.start, e.editExt.length);
        SDL_free(e.editExt.text);
        break;
    case SDL_TEXTINPUT:
        imeCommit(e.text.text);
        break;
    default:
        break;
    }
}

bool takeMessage(PlatMsg* msg, bool remove)
{
    {
        std::lock_guard<std::mutex> g(queueLock);
        if (queue.empty()) {
            // fall through to the pump below without the lock
        } else {
            *msg = queue.front();
            if (remove) queue.pop_front();
            return true;
        }
    }
    PLATpumpEvents();
    std::lock_guard<std::mutex> g(queueLock);
    if (!queue.empty()) {
        *msg = queue.front();
        if (remove) queue.pop_front();
        return true;
    }
    if (quitPosted) {
        *msg = PlatMsg{nullptr, WM_QUIT, uintptr_t(quitCode), 0};
        if (remove) quitPosted = false;
        return true;
    }
    if (paintPending) {
        *msg = PlatMsg{paintPending, WM_PAINT, 0, 0};
        if (remove) paintPending = nullptr;
        return true;
    }
    return false;
}
}

SDL_Window* PLATsdlWindow(WinHandle window)
{
    return PLATisWindow(window) && !window->gone ? window->sdl : nullptr;
}

int PLATwindowGone(WinHandle window) { return PLATisWindow(window) ? window->gone : 0; }

int PLATregisterClass(const char* className, WinProc proc)
{
    if (!className || !proc) return 0;
    for (int i = 0; i < classCount; i++)
        if (classes[i].name == className) {
            classes[i].proc = proc;
            return 1;
        }
    if (classCount >= 4) return 0;
    classes[classCount++] = ClassRec{className, proc};
    return 1;
}

WinHandle PLATcreateWindow(const char* className, const char* title, uint32_t style)
{
    WinProc proc = nullptr;
    for (int i = 0; i < classCount; i++)
        if (className && classes[i].name == className) proc = classes[i].proc;
    if (!proc || windowsUsed >= kMaxWindows || !PLATinitVideo()) return nullptr;
    std::string caption = toUtf8(title);
    // SDL wants a size; the shell places the window before it is shown.
    SDL_Window* sdl = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 600,
                                       SDL_WINDOW_HIDDEN);
    if (!sdl) return nullptr;
    PlatWindow* w = &windows[windowsUsed++];
    *w = PlatWindow{};
    w->sdl = sdl;
    w->proc = proc;
    w->style = style;
    w->live = 1;
    PLATsetOwnWindowTest(ownWindowId);
    PLATxAttach(sdl);
    SDL_GetWindowPosition(sdl, &w->clientX, &w->clientY);
    SDL_GetWindowSize(sdl, &w->clientW, &w->clientH);
    return w;
}

int PLATisWindow(WinHandle window)
{
    return window && window >= windows && window < windows + windowsUsed && window->live;
}

int PLATdestroyWindow(WinHandle window)
{
    if (!PLATisWindow(window)) return 0;
    PLATsendMessage(window, WM_DESTROY, 0, 0);
    if (!window->live) return 1;
    window->live = 0;
    if (window->sdl) SDL_DestroyWindow(window->sdl);
    window->sdl = nullptr;
    std::lock_guard<std::mutex> g(queueLock);
    for (auto it = queue.begin(); it != queue.end();)
        it = it->window == window ? queue.erase(it) : it + 1;
    if (paintPending == window) paintPending = nullptr;
    return 1;
}

int PLATsetWindowTitle(WinHandle window, const char* title)
{
    if (!PLATisWindow(window)) return 0;
    if (usable(window)) SDL_SetWindowTitle(window->sdl, toUtf8(title).c_str());
    return 1;
}

int PLATpeekMessage(PlatMsg* msg) { return msg && takeMessage(msg, false) ? 1 : 0; }

int PLATgetMessage(PlatMsg* msg)
{
    // The loop peeks first, so a message is waiting; an empty queue reads as a null message.
    if (!msg) return 0;
    if (!takeMessage(msg, true)) *msg = PlatMsg{nullptr, WM_NULL, 0, 0};
    return msg->message == WM_QUIT ? 0 : 1;
}

intptr_t PLATdispatchMessage(const PlatMsg* msg)
{
    if (!msg) return 0;
    return PLATsendMessage(msg->window, msg->message, msg->wParam, msg->lParam);
}

intptr_t PLATsendMessage(WinHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!PLATisWindow(window) || !window->proc) return 0;
    return window->proc(window, message, wParam, lParam);
}

int PLATpostMessage(WinHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (window && !PLATisWindow(window)) return 0;
    post(window, message, wParam, lParam);
    return 1;
}

void PLATpostQuitMessage(int exitCode)
{
    std::lock_guard<std::mutex> g(queueLock);
    quitPosted = true;
    quitCode = exitCode;
}

intptr_t PLATdefWindowProc(WinHandle window, uint32_t message, uintptr_t, intptr_t)
{
    switch (message) {
    case WM_CLOSE:
        PLATdestroyWindow(window);
        return 0;
    case WM_PAINT: {
        PlatRect r;
        PLATbeginPaint(window, &r);
        PLATendPaint(window);
        return 0;
    }
    default:
        return 0;
    }
}

int PLATpostQuit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    return SDL_PushEvent(&e) == 1 ? 1 : 0;
}

int PLATcloseRequested()
{
    PLATpumpEvents();
    std::lock_guard<std::mutex> g(queueLock);
    for (const PlatMsg& m : queue)
        if (m.message == WM_SYSCOMMAND && (m.wParam & 0xFFF0) == SC_CLOSE) return 1;
    return 0;
}

void PLATpumpEvents()
{
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) translate(e);
    // An error on the window said it is gone before (or without) its event.
    while (unsigned long id = PLATxTakeGoneWindow())
        if (WinHandle w = findSystemId(id)) markGone(w);
}

void PLATresetMessages()
{
    std::lock_guard<std::mutex> g(queueLock);
    queue.clear();
    imeRecords.clear();
    imeNextId = 1;
    composing = false;
    quitPosted = false;
    paintPending = nullptr;
}

uint32_t PLATgetWindowStyle(WinHandle window) { return PLATisWindow(window) ? window->style : 0; }

void PLATsetWindowStyle(WinHandle window, uint32_t style)
{
    if (PLATisWindow(window)) window->style = style;
}

int PLATapplyWindowStyle(WinHandle window)
{
    if (!PLATisWindow(window)) return 0;
    bool popup = (window->style & WS_POPUP) != 0;
    SDL_Window* sdl = window->sdl;
    if (popup && !window->fullScreen) {
        // With no window manager nobody acts on the video library's
        // request, which it takes as done: the window stayed as it was,
        // with the screen's picture cut to it. The window is placed over
        // the screen instead, as the window moves place it.
        window->coversScreen = usable(window) && PLATxFullScreenWay(sdl) == 2;
        // Where the desktop refuses full screen the window still covers it borderless.
        if (!window->coversScreen)
            waitingCall(window, [sdl] {
                SDL_SetWindowBordered(sdl, SDL_FALSE);
                SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
            });
        window->fullScreen = 1;
    } else if (!popup && window->fullScreen) {
        if (!window->coversScreen) waitingCall(window, [sdl] { SDL_SetWindowFullscreen(sdl, 0); });
        window->fullScreen = 0;
        window->coversScreen = 0;
    }
    const SDL_bool framed = captioned(window->style) ? SDL_TRUE : SDL_FALSE;
    waitingCall(window, [sdl, framed] { SDL_SetWindowBordered(sdl, framed); });
    return 1;
}

int PLATfullScreenOffered(WinHandle window)
{
    if (!PLATisWindow(window) || !usable(window) || PLATxFullScreenWay(window->sdl) != 0) return 1;
    std::fprintf(stderr, "sorano: the window manager offers no full screen; the game stays in its window\n");
    return 0;
}

void PLATadjustWindowRect(PlatRect* rect, uint32_t style)
{
    if (!rect || !captioned(style)) return;
    PlatFrameMetrics m;
    PLATgetFrameMetrics(&m);
    rect->left -= m.left;
    rect->top -= m.top;
    rect->right += m.right;
    rect->bottom += m.bottom;
}

int PLATmoveWindow(WinHandle window, int x, int y, int width, int height, int repaint)
{
    if (!PLATisWindow(window)) return 0;
    PlatRect r{x, y, x + width, y + height};
    if (captioned(window->style)) {
        PlatFrameMetrics m;
        PLATgetFrameMetrics(&m);
        r.left += m.left;
        r.top += m.top;
        r.right -= m.right;
        r.bottom -= m.bottom;
    }
    int cw = r.right - r.left, ch = r.bottom - r.top;
    if (cw < 1) cw = 1;
    if (ch < 1) ch = 1;
    window->clientX = r.left;
    window->clientY = r.top;
    window->clientW = cw;
    window->clientH = ch;
    if ((!window->fullScreen || window->coversScreen) && usable(window)) {
        SDL_SetWindowSize(window->sdl, cw, ch);
        // The video library takes the frame it knows off the position it
        // is given; the window system is to get the client area's own
        // (static gravity), with whatever frame it has by then.
        int top = 0, left = 0, bottom = 0, right = 0;
        if (PLATxWindowId(window->sdl) == 0 || SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) != 0)
            top = left = 0;
        SDL_SetWindowPosition(window->sdl, r.left + left, r.top + top);
    }
    PLATsendMessage(window, WM_MOVE, 0, intptr_t((r.left & 0xFFFF) | ((r.top & 0xFFFF) << 16)));
    if (repaint) PLATinvalidate(window);
    return 1;
}

int PLATgetWindowRect(WinHandle window, PlatRect* rect)
{
    if (!PLATisWindow(window) || !rect) return 0;
    *rect = PlatRect{window->clientX, window->clientY, window->clientX + window->clientW,
                     window->clientY + window->clientH};
    PLATadjustWindowRect(rect, window->style);
    return 1;
}

int PLATgetClientSize(WinHandle window, int* width, int* height)
{
    if (!PLATisWindow(window)) return 0;
    if (width) *width = window->clientW;
    if (height) *height = window->clientH;
    return 1;
}

int PLATshowWindow(WinHandle window, int show)
{
    if (!PLATisWindow(window)) return 0;
    int was = window->visible;
    SDL_Window* sdl = window->sdl;
    if (show) {
        waitingCall(window, [sdl] { SDL_ShowWindow(sdl); });
        window->visible = 1;
        noteFrame(window);
        PLATinvalidate(window);
    } else {
        // Focus events up to here are the player's; the next loss is the hiding's.
        PLATpumpEvents();
        if (usable(window) && window->visible &&
            (window->focused || (SDL_GetWindowFlags(sdl) & SDL_WINDOW_INPUT_FOCUS)))
            window->hideLoss = 1;
        waitingCall(window, [sdl] { SDL_HideWindow(sdl); });
        window->visible = 0;
    }
    return was;
}

int PLATisWindowVisible(WinHandle window) { return PLATisWindow(window) ? window->visible : 0; }

int PLATinvalidate(WinHandle window)
{
    if (!PLATisWindow(window)) return 0;
    std::lock_guard<std::mutex> g(queueLock);
    paintPending = window;
    return 1;
}

int PLATbeginPaint(WinHandle window, PlatRect* rect)
{
    if (!PLATisWindow(window)) return 0;
    {
        std::lock_guard<std::mutex> g(queueLock);
        if (paintPending == window) paintPending = nullptr;
    }
    if (rect) *rect = PlatRect{0, 0, window->clientW, window->clientH};
    return 1;
}

void PLATendPaint(WinHandle) {}

int PLATsetCursorPos(WinHandle window, int x, int y)
{
    if (!PLATisWindow(window)) return 0;
    if (usable(window)) SDL_WarpMouseInWindow(window->sdl, x, y);
    return 1;
}

int PLATsetFocus(WinHandle window)
{
    if (!PLATisWindow(window)) return 0;
    if (usable(window)) SDL_RaiseWindow(window->sdl);
    return 1;
}

void PLATenumWindows(int (*callback)(WinHandle, intptr_t), intptr_t param)
{
    if (!callback) return;
    for (int i = 0; i < windowsUsed; i++)
        if (windows[i].live && !callback(&windows[i], param)) return;
}

WinHandle PLATgetParent(WinHandle) { return nullptr; }

int PLATgrayMenuItem(WinHandle window, int position)
{
    if (!PLATisWindow(window) || position < 0 || position >= 32) return 0;
    window->grayedMenu |= 1u << position;
    return 1;
}

int PLATisMenuItemGrayed(WinHandle window, int position)
{
    if (!PLATisWindow(window) || position < 0 || position >= 32) return 0;
    return (window->grayedMenu >> position) & 1;
}

void PLATdiscardKeyPresses()
{
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
}

const char* PLATimeText(uintptr_t record, int32_t* cursor, int32_t* selection)
{
    std::lock_guard<std::mutex> g(queueLock);
    // Numbers are given in order, so a record's place follows from the first's.
    if (imeRecords.empty() || record < imeRecords.front().id) return nullptr;
    const uintptr_t at = record - imeRecords.front().id;
    if (at >= imeRecords.size()) return nullptr;
    const ImeRecord& r = imeRecords[at];
    if (cursor) *cursor = r.cursor;
    if (selection) *selection = r.selection;
    return r.text.c_str();
}

void PLATtextInputAttach()
{
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_StopTextInput();
}

void PLATtextInputStart()
{
    if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_StartTextInput();
}

void PLATtextInputStop()
{
    // A composition open when the input method closes is gone with it.
    composing = false;
    if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_StopTextInput();
}

int PLATtextInputActive() { return SDL_WasInit(SDL_INIT_EVENTS) && SDL_IsTextInputActive() ? 1 : 0; }

void PLATtextInputRect(WinHandle window, int x, int y, int w, int h)
{
    if (!PLATisWindow(window) || !SDL_WasInit(SDL_INIT_EVENTS)) return;
    // The picture mapping is a scale and an offset: take it from two points
    // and run it backwards.
    int ax = 0, ay = 0, bx = 4096, by = 4096;
    PLATwindowToPicture(&ax, &ay);
    PLATwindowToPicture(&bx, &by);
    const int64_t dx = int64_t(bx) - ax, dy = int64_t(by) - ay;
    auto back = [](int64_t v, int64_t a, int64_t d) {
        int64_t r = d != 0 ? (v - a) * 4096 / d : v;
        return int(r < -65536 ? -65536 : r > 65536 ? 65536 : r);
    };
    SDL_Rect r;
    r.x = back(x, ax, dx);
    r.y = back(y, ay, dy);
    r.w = back(int64_t(x) + w, ax, dx) - r.x;
    r.h = back(int64_t(y) + h, ay, dy) - r.y;
    SDL_SetTextInputRect(&r);
}

int PLATwindowsCreated() { return windowsUsed; }

uint32_t PLATregisterWindowMessage(const char* name)
{
    static std::string names[64];
    static int count = 0;
    if (!name || !name[0]) return 0;
    for (int i = 0; i < count; i++)
        if (names[i] == name) return 0xC000u + uint32_t(i);
    if (count >= 64) return 0;
    names[count] = name;
    return 0xC000u + uint32_t(count++);
}
