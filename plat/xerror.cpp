#include "plat/xerror.h"
#include "plat/codepage.h"
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
void (*lostServerHook)() = nullptr;
int (*ownWindow)(unsigned long) = nullptr;
pid_t watcherPid = 0;
pthread_t mainThread;

// Errors already told, by kind: the same one comes at every frame while
// its cause lasts (a window asked about at each present).
struct ErrorKind {
    int code, request, minor;
};
constexpr int kKinds = 64;
ErrorKind told[kKinds];
int toldCount = 0;
unsigned long untold = 0;
int64_t lastCountMs = 0;

// Ids of the game's windows found gone: what else goes wrong on them is
// the same loss, already being dealt with.
constexpr int kGone = 8;
unsigned long goneIds[kGone];
int goneCount = 0;
std::atomic<unsigned long> goneToTake{0};

int64_t nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool knownGone(unsigned long id)
{
    for (int i = 0; i < goneCount; i++)
        if (goneIds[i] == id) return true;
    return false;
}

void noteGone(unsigned long id)
{
    if (knownGone(id)) return;
    goneIds[goneCount % kGone] = id;
    if (goneCount < kGone) goneCount++;
    goneToTake.store(id);
}

bool toldBefore(const XErrorEvent* e)
{
    for (int i = 0; i < toldCount; i++)
        if (told[i].code == e->error_code && told[i].request == e->request_code && told[i].minor == e->minor_code)
            return true;
    // Past the table every error counts as told: the line a second still says how many.
    if (toldCount == kKinds) return true;
    told[toldCount++] = ErrorKind{e->error_code, e->request_code, e->minor_code};
    return false;
}

// Xlib's own handler ends the process on any error, and a window manager
// may destroy a window (a frame, the old parent) the video driver still
// asks about. Such an error is told and play goes on.
int tellXError(Display* display, XErrorEvent* e)
{
    const unsigned long id = e->resourceid;
    const bool windowGone = e->error_code == BadWindow || e->error_code == BadDrawable;
    if (windowGone && ownWindow && ownWindow(id)) {
        noteGone(id);
        return 0;
    }
    // Once the game's window is gone, what else fails (the video library
    // goes on asking about it, and about what it asked with it) is that loss.
    if (goneCount > 0) return 0;
    if (toldBefore(e)) {
        untold++;
        const int64_t now = nowMs();
        if (now - lastCountMs >= 1000) {
            std::fprintf(stderr, "sorano: %lu more X errors of the kinds told; the game goes on\n", untold);
            untold = 0;
            lastCountMs = now;
        }
        return 0;
    }
    char what[128] = "";
    XGetErrorText(display, e->error_code, what, sizeof what);
    char number[16], request[64];
    std::snprintf(number, sizeof number, "%d", e->request_code);
    // Core requests have names in Xlib's table; an extension's keeps its numbers.
    if (e->request_code >= 128) std::snprintf(request, sizeof request, "request %d.%d", e->request_code, e->minor_code);
    else XGetErrorDatabaseText(display, "XRequest", number, number, request, sizeof request);
    // Xlib's texts come from its database and the server: shown as text.
    std::fprintf(stderr, "sorano: X error %s in %s on 0x%lx; the game goes on\n", CPshownUtf8(what).c_str(),
                 CPshownUtf8(request).c_str(), id);
    lastCountMs = nowMs();
    return 0;
}

// A lost connection leaves nothing to play on. Xlib would end with 1, the
// status of another instance running; this is the window's end instead
// (0xE812, the main window could not be had). The process ends here: exit
// would run the static destructors, and a thread object still running
// (the spin watch, the picture loader) ends the process with an abort
// instead. Every thread ends with the process.
[[noreturn]] void endForLostServer()
{
    // A message box's process (forked from the game) loses its connection
    // too: the game tells it, once.
    if (getpid() != watcherPid) _exit(1);
    static std::atomic<int> entered{0};
    if (entered.exchange(1)) _exit(0xE812 & 0xFF);
    std::fprintf(stderr, "sorano: the connection to the X server was lost; the game ends\n");
    // The hook runs where the game's state is kept, never beside it.
    if (lostServerHook && pthread_equal(pthread_self(), mainThread)) lostServerHook();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0xE812 & 0xFF);
}

int lostXServer(Display*) { endForLostServer(); }

Display* displayOf(SDL_Window* window, Window* id)
{
    if (!window) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    if (id) *id = info.info.x11.window;
    return info.info.x11.display;
}
}  // namespace

void PLATwatchXErrors()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    watcherPid = getpid();
    mainThread = pthread_self();
    XSetErrorHandler(tellXError);
    XSetIOErrorHandler(lostXServer);
}

void PLATsetLostServerHook(void (*hook)()) { lostServerHook = hook; }

void PLATsetOwnWindowTest(int (*isOwn)(unsigned long id)) { ownWindow = isOwn; }

void PLATxAttach(SDL_Window* window)
{
    Window id = 0;
    Display* d = displayOf(window, &id);
    if (!d) return;
    // A destroyed window says so only in the raw event.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // Static gravity: a position asked for is the client area's, framed
    // or not at that moment. With the default the manager takes it for the
    // frame's once the frame is there, and a window placed while its frame
    // comes back (after full screen) lands a frame lower and to the right.
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    if (!XGetWMNormalHints(d, id, hints, &supplied)) hints->flags = 0;
    hints->flags |= PWinGravity;
    hints->win_gravity = StaticGravity;
    XSetWMNormalHints(d, id, hints);
    XFree(hints);
    XFlush(d);
}

unsigned long PLATxWindowId(SDL_Window* window)
{
    Window id = 0;
    return displayOf(window, &id) ? id : 0;
}

int PLATxWindowExists(SDL_Window* window)
{
    Window id = 0;
    Display* d = displayOf(window, &id);
    if (!d) return -1;
    XWindowAttributes attributes;
    // A gone window fails the request; the handler notes it without a line.
    if (!XGetWindowAttributes(d, id, &attributes)) {
        noteGone(id);
        return 0;
    }
    return knownGone(id) ? 0 : 1;
}

unsigned long PLATxDestroyedWindow(const SDL_Event* event)
{
    if (!event || event->type != SDL_SYSWMEVENT || !event->syswm.msg) return 0;
    const SDL_SysWMmsg* m = event->syswm.msg;
    if (m->subsystem != SDL_SYSWM_X11 || m->msg.x11.event.type != DestroyNotify) return 0;
    return m->msg.x11.event.xdestroywindow.window;
}

unsigned long PLATxTakeGoneWindow() { return goneToTake.exchange(0); }

void PLATxNoteGone(SDL_Window* window)
{
    if (const unsigned long id = PLATxWindowId(window)) {
        noteGone(id);
        goneToTake.store(0);
    }
}

int PLATxFrameExtents(SDL_Window* window, int* left, int* top, int* right, int* bottom)
{
    Window id = 0;
    Display* d = displayOf(window, &id);
    if (!d) return 0;
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", True);
    if (extents == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int ok = 0;
    if (XGetWindowProperty(d, id, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_CARDINAL && format == 32 && count == 4 && data) {
        // Xlib hands 32-bit items as longs.
        const long* e = reinterpret_cast<const long*>(data);
        if (e[0] >= 0 && e[1] >= 0 && e[2] >= 0 && e[3] >= 0 && e[0] < 4096 && e[1] < 4096 && e[2] < 4096 &&
            e[3] < 4096 && (e[0] | e[1] | e[2] | e[3]) != 0) {
            *left = int(e[0]);
            *right = int(e[1]);
            *top = int(e[2]);
            *bottom = int(e[3]);
            ok = 1;
        }
    }
    if (data) XFree(data);
    return ok;
}

int PLATxReturnEvent(const SDL_Event* event, uint32_t* time)
{
    if (!event || event->type != SDL_SYSWMEVENT || !event->syswm.msg) return PLAT_XRET_NONE;
    const SDL_SysWMmsg* m = event->syswm.msg;
    if (m->subsystem != SDL_SYSWM_X11) return PLAT_XRET_NONE;
    const XEvent& x = m->msg.x11.event;
    if ((x.type != KeymapNotify && x.type != KeyPress && x.type != KeyRelease) || !x.xany.display)
        return PLAT_XRET_NONE;
    const KeyCode code = XKeysymToKeycode(x.xany.display, XK_Return);
    if (!code) return PLAT_XRET_NONE;
    // Sent right after the focus comes: the keys as they were then.
    if (x.type == KeymapNotify)
        return (x.xkeymap.key_vector[code / 8] >> (code % 8)) & 1 ? PLAT_XRET_DOWN : PLAT_XRET_UP;
    if (x.xkey.keycode != code) return PLAT_XRET_OTHER;
    if (time) *time = uint32_t(x.xkey.time);
    return x.type == KeyPress ? PLAT_XRET_PRESS : PLAT_XRET_RELEASE;
}

int PLATxFullScreenWay(SDL_Window* window)
{
    Display* d = displayOf(window, nullptr);
    if (!d) return -1;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, root, &a)) return -1;
    // A manager is the client that redirects the root's children; what a
    // gone one left on the root means nothing.
    if (!(a.all_event_masks & SubstructureRedirectMask)) return 2;
    const Atom supported = XInternAtom(d, "_NET_SUPPORTED", True);
    const Atom fullScreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", True);
    if (supported == None || fullScreen == None) return 0;
    int way = 0;
    long offset = 0;
    // Read in pieces: the list's length is the manager's to choose.
    for (int piece = 0; piece < 64 && !way; piece++) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, root, supported, offset, 256, False, XA_ATOM, &type, &format, &count, &after,
                &data) != Success) {
            if (data) XFree(data);
            break;
        }
        if (type == XA_ATOM && format == 32 && data) {
            const long* atoms = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < count && !way; i++)
                if (Atom(atoms[i]) == fullScreen) way = 1;
        }
        if (data) XFree(data);
        if (type != XA_ATOM || format != 32 || after == 0 || count == 0) break;
        offset += long(count);
    }
    return way;
}
