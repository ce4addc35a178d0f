#include "plat/sysinfo.h"
#include "plat/xerror.h"
#include <SDL.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <iconv.h>
#include <cstring>

namespace {
bool haveDesktop = false, haveWork = false, haveFrame = false;
int desktopW = 0, desktopH = 0;
PlatRect workOverride{};
PlatFrameMetrics frameOverride{};
PlatFrameMetrics frameSeen{};
std::string folderOverride;
std::string exeFolder;
bool noDisplay = false;
std::string videoFailure;

// Without its folder (or a display named by an absolute path) libwayland
// finds no compositor, and says so on standard error before SDL goes on.
bool waylandReachable()
{
    const char* d = std::getenv("WAYLAND_DISPLAY");
    const char* r = std::getenv("XDG_RUNTIME_DIR");
    return (d && d[0] == '/') || (r && r[0] == '/');
}

// Drivers that draw nowhere: the game would run unseen at full speed.
bool drawsNowhere(const char* drv)
{
    return std::strcmp(drv, "offscreen") == 0 || std::strcmp(drv, "dummy") == 0 || std::strcmp(drv, "evdev") == 0;
}
}

int PLATinitVideo()
{
    // The engine leaves full screen itself when it loses the focus, and the
    // close box is a request the scripts answer, not a quit. SDL reads both
    // when the event happens, so they hold whoever brought video up.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Compositions longer than the short event's 32 bytes arrive whole.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    // The window's own buffer, not one made on a renderer: on a server
    // without a GPU that is the cheapest way, and only what changed is sent.
    // Set before the window, so before the sound thread runs: SDL's hint
    // list has no lock, and that thread reads it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_WasInit(SDL_INIT_VIDEO)) return 1;
    if (noDisplay) return 0;
    // Unless a driver is asked for by name (the runner and the tests ask
    // for the dummy one), only drivers that show something and can be
    // reached are tried.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool named = (asked && asked[0]) || (hint && hint[0]);
    if (!named) {
        std::string list;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); i++) {
            const char* drv = SDL_GetVideoDriver(i);
            if (!drv || drawsNowhere(drv) || (std::strcmp(drv, "wayland") == 0 && !waylandReachable())) continue;
            list += list.empty() ? drv : std::string(",") + drv;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, list.empty() ? "none" : list.c_str());
    }
    const int rc = SDL_InitSubSystem(SDL_INIT_VIDEO);
    if (!named) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (rc != 0 && !named) {
        noDisplay = true;
        videoFailure = "no display could be opened (see DISPLAY, WAYLAND_DISPLAY); SDL_VIDEODRIVER=dummy runs without one";
        return 0;
    }
    if (rc != 0) {
        videoFailure = std::string("video could not start: ") + SDL_GetError();
        return 0;
    }
    PLATwatchXErrors();
    return 1;
}

const char* PLATvideoFailure() { return videoFailure.c_str(); }

void PLATsetDesktopOverride(const int* size2, const PlatRect* workArea, const PlatFrameMetrics* frame)
{
    haveDesktop = size2 != nullptr;
    if (size2) {
        desktopW = size2[0];
        desktopH = size2[1];
    }
    haveWork = workArea != nullptr;
    if (workArea) workOverride = *workArea;
    haveFrame = frame != nullptr;
    if (frame) frameOverride = *frame;
}

void PLATgetDesktopSize(int* width, int* height)
{
    int w = 800, h = 600;
    if (haveDesktop) {
        w = desktopW;
        h = desktopH;
    } else if (PLATinitVideo()) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
            w = mode.w;
            h = mode.h;
        }
    }
    if (width) *width = w;
    if (height) *height = h;
}

void PLATgetWorkArea(PlatRect* area)
{
    if (!area) return;
    if (haveWork) {
        *area = workOverride;
        return;
    }
    int w, h;
    PLATgetDesktopSize(&w, &h);
    *area = PlatRect{0, 0, w, h};
    if (!haveDesktop && PLATinitVideo()) {
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(0, &r) == 0 && r.w > 0 && r.h > 0)
            *area = PlatRect{r.x, r.y, r.x + r.w, r.y + r.h};
    }
}

void PLATgetFrameMetrics(PlatFrameMetrics* metrics)
{
    if (!metrics) return;
    if (haveFrame) {
        *metrics = frameOverride;
        return;
    }
    // The window system draws the frame; its size is only known once a
    // window is shown, and the window layer notes it then.
    *metrics = frameSeen;
}

void PLATnoteFrameMetrics(const PlatFrameMetrics* metrics)
{
    if (metrics) frameSeen = *metrics;
}

const char* PLATprogramFolder()
{
    if (!folderOverride.empty()) return folderOverride.c_str();
    if (exeFolder.empty()) {
        char buf[PATH_MAX + 1];
        ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
        if (n > 0) {
            std::string path(buf, size_t(n));
            size_t slash = path.find_last_of('/');
            // A path without a folder part stays whole.
            exeFolder = slash == std::string::npos ? path : (slash == 0 ? std::string("/") : path.substr(0, slash));
        }
    }
    return exeFolder.c_str();
}

void PLATsetProgramFolder(const char* folder)
{
    folderOverride.clear();
    if (!folder || !folder[0]) return;
    char* real = realpath(folder, nullptr);
    folderOverride = real ? real : folder;
    std::free(real);
}

int PLATsetCurrentFolder(const char* folder)
{
    return folder && folder[0] && chdir(folder) == 0 ? 1 : 0;
}

namespace {
std::string convert(const char* from, const char* to, const char* text, size_t len, const char* bad, size_t badLen)
{
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) return std::string(text, len);
    char* in = const_cast<char*>(text);
    size_t inLeft = len;
    char buf[1024];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, size_t(o - buf));
        if (r == (size_t)-1) {
            if (errno == E2BIG) continue;
            // A byte that names no character: mark it and go on after it.
            out.append(bad, badLen);
            in++;
            inLeft--;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}
}

std::string PLATsjisToUtf8(const char* sjis)
{
    if (!sjis) return std::string();
    return convert("CP932", "UTF-8", sjis, std::strlen(sjis), "?", 1);
}

std::string PLATutf8ToSjis(const char* utf8)
{
    if (!utf8) return std::string();
    return convert("UTF-8", "CP932", utf8, std::strlen(utf8), "?", 1);
}

std::u16string PLATutf8ToUtf16(const char* utf8)
{
    std::u16string out;
    if (!utf8) return out;
    std::string bytes = convert("UTF-8", "UTF-16LE", utf8, std::strlen(utf8), "?\0", 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    return out;
}
