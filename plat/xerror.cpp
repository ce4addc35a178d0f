#include "plat/xerror.h"
#include <SDL.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Xlib's own handler ends the process on any error, and a window manager
// may destroy a window (a frame, the old parent) the video driver still
// asks about. Such an error is told and play goes on.
int tellXError(Display* display, XErrorEvent* e)
{
    char what[128] = "";
    XGetErrorText(display, e->error_code, what, sizeof what);
    char number[16], request[64];
    std::snprintf(number, sizeof number, "%d", e->request_code);
    // Core requests have names in Xlib's table; an extension's keeps its numbers.
    if (e->request_code >= 128) std::snprintf(request, sizeof request, "request %d.%d", e->request_code, e->minor_code);
    else XGetErrorDatabaseText(display, "XRequest", number, number, request, sizeof request);
    std::fprintf(stderr, "sorano: X error %s in %s on 0x%lx; the game goes on\n", what, request,
        static_cast<unsigned long>(e->resourceid));
    return 0;
}

// A lost connection leaves nothing to play on. Xlib would end with 1, the
// status of another instance running; this is the window's end instead
// (0xE812, the main window could not be had).
int lostXServer(Display*)
{
    std::fprintf(stderr, "sorano: the connection to the X server was lost; the game ends\n");
    std::exit(0xE812 & 0xFF);
}
}

void PLATwatchXErrors()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    XSetErrorHandler(tellXError);
    XSetIOErrorHandler(lostXServer);
}
