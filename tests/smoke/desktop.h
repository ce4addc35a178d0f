// The desktop tests' display: an X server of its own, a window manager,
// xdotool for input and a connection of the test's own that finds and
// watches the game's window.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <sys/wait.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include "game/globalstore.h"
#include "game_program.h"
#include "lib/process.h"
// Last: Xlib's macros (None, True, Status) would reach the others.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// An X server of its own on a free display; stopped with the object.
struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;

    explicit VirtualDisplay(const std::string& screen = "1024x768x24")
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 3);
            if (fds[0] != 3) close(fds[0]);
            if (fds[1] != 3) close(fds[1]);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen.c_str(),
                static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (pid > 0 && poll(&p, 1, 60000) == 1) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~VirtualDisplay()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            TESTwaitOrKill(pid, 30);
        }
    }
};

bool have(const char* program)
{
    return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}
bool haveXvfb() { return have("Xvfb"); }

// A window manager on the display, up once it has run its start command.
struct WindowManager {
    pid_t pid = -1;
    bool up = false;

    WindowManager(const std::string& display, const std::string& dir)
    {
        const std::string ready = dir + "/wm-ready";
        pid = TESTspawn({"/bin/sh", "-c", "exec openbox --sm-disable --startup 'touch " + ready + "'"},
            {"DISPLAY=" + display});
        for (int i = 0; i < 3000 && pid > 0 && !up && TESTalive(pid); i++) {
            up = access(ready.c_str(), F_OK) == 0;
            if (!up) usleep(20000);
        }
    }
    ~WindowManager()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            TESTwaitOrKill(pid, 30);
        }
    }
};

bool haveDesktopTools() { return haveXvfb() && have("openbox") && have("xdotool"); }

// Runs xdotool on the display and waits for it; 1 when it did what it was asked.
bool xdotool(const std::string& display, const std::string& args)
{
    const pid_t p = TESTspawn({"/bin/sh", "-c", "exec xdotool " + args}, {"DISPLAY=" + display});
    if (p <= 0) return false;
    const int status = TESTwaitOrKill(p, 60);
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The test's own connection to the display: finds the game's window and
// reads where it is. Closed before the server is stopped.
struct XView {
    Display* d = nullptr;

    explicit XView(const std::string& display)
    {
        // A window gone between two looks is no fault of the test's.
        XSetErrorHandler(ignoreXError);
        d = XOpenDisplay(display.c_str());
    }
    ~XView() { close(); }
    void close()
    {
        if (d) XCloseDisplay(d);
        d = nullptr;
    }

    long cardinal(Window w, const char* name, long* values, long count)
    {
        const Atom atom = XInternAtom(d, name, False);
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        long got = 0;
        if (XGetWindowProperty(d, w, atom, 0, count, False, AnyPropertyType, &type, &format, &n, &after, &data) ==
                Success &&
            format == 32 && data) {
            got = long(n) < count ? long(n) : count;
            for (long i = 0; i < got; i++) values[i] = reinterpret_cast<long*>(data)[i];
        }
        if (data) XFree(data);
        return got;
    }

    // The client window of the process once the window manager lists it; 0 before.
    Window windowOf(pid_t pid)
    {
        long clients[64];
        const long n = cardinal(DefaultRootWindow(d), "_NET_CLIENT_LIST", clients, 64);
        for (long i = 0; i < n; i++) {
            long owner = 0;
            if (cardinal(Window(clients[i]), "_NET_WM_PID", &owner, 1) == 1 && owner == pid) return Window(clients[i]);
        }
        return 0;
    }
    // Waits for the window manager to list the game's window; 0 if it never does.
    Window awaitWindowOf(pid_t pid)
    {
        Window w = 0;
        for (int i = 0; i < 3000 && !(w = windowOf(pid)); i++) usleep(20000);
        return w;
    }

    struct Place {
        int x = 0, y = 0, width = 0, height = 0;
        bool viewable = false, focused = false;
        bool operator==(const Place& o) const
        {
            return x == o.x && y == o.y && width == o.width && height == o.height && viewable == o.viewable &&
                   focused == o.focused;
        }
    };

    // The colour on the screen at (x, y), as 0xRRGGBB.
    unsigned long pixel(int x, int y)
    {
        XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return ~0ul;
        const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

    // The client area on the screen.
    Place place(Window w)
    {
        Place p;
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a)) return p;
        Window child = 0;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &p.x, &p.y, &child);
        p.width = a.width;
        p.height = a.height;
        p.viewable = a.map_state == IsViewable;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        p.focused = focus == w;
        return p;
    }

    // Waits until the window is shown with the focus at the given width,
    // and stays so for a run of looks (the manager and the game have done
    // with it); false when that never comes.
    bool settle(Window w, int width, Place* out)
    {
        Place last;
        int same = 0;
        for (int i = 0; i < 6000; i++) {
            const Place p = place(w);
            same = p == last ? same + 1 : 0;
            last = p;
            if (p.viewable && p.focused && p.width == width && same >= 25) {
                *out = p;
                return true;
            }
            usleep(4000);
        }
        *out = last;
        return false;
    }
};

std::string showPlace(const XView::Place& p)
{
    return std::to_string(p.width) + "x" + std::to_string(p.height) + " at " + std::to_string(p.x) + "," +
           std::to_string(p.y);
}

// The game of the desktop tests, on a display of its own with a window
// manager (or without one, when asked).
struct DesktopGame {
    VirtualDisplay display;
    std::string dir;
    bool manager;
    std::unique_ptr<WindowManager> wm;
    pid_t pid = -1;

    explicit DesktopGame(const char* tag, const std::string& screen = "1024x768x24", bool manager = true)
        : display(screen), dir(TESTmakeTempDir(tag)), manager(manager)
    {
    }
    ~DesktopGame()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            TESTwaitOrKill(pid, 30);
        }
        wm.reset();
        TESTremoveDir(dir);
    }
    // More environment changes in more, after (so over) the usual ones.
    bool start(const char* script, const std::vector<std::string>& more = {})
    {
        if (display.name.empty()) return false;
        TESTprivateRuntimeDir();
        if (manager) {
            wm = std::make_unique<WindowManager>(display.name, dir);
            if (!wm->up) return false;
        }
        if (!smoke::makeGame(dir, script)) return false;
        std::vector<std::string> env{"DISPLAY=" + display.name, "SDL_VIDEODRIVER", "WAYLAND_DISPLAY",
            "SDL_AUDIODRIVER=dummy", "SORANO_SAVE_DIR=" + dir + "/save"};
        env.insert(env.end(), more.begin(), more.end());
        pid = TESTspawn({dir + "/sorano"}, env, dir, dir + "/err");
        return pid > 0;
    }
    // Waits for a file the script writes once it has come where the test wants it.
    bool reached(const std::string& file, size_t size)
    {
        for (int i = 0; i < 6000 && TESTreadFile(dir + "/" + file).size() != size && TESTalive(pid); i++) usleep(10000);
        return TESTreadFile(dir + "/" + file).size() == size;
    }
    // Waits for the end; the wait status, -1 when the game still runs.
    int end(int polls)
    {
        for (int i = 0; i < polls; i++) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            usleep(20000);
        }
        return -1;
    }
    std::string err() { return TESTreadFile(dir + "/err"); }
    // Global flag n as the global file holds it; -1 without the file.
    int globalFlag(int n)
    {
        const std::string f = TESTreadFile(dir + "/save/ZEV_gbl.dat");
        if (f.size() != GLOBAL_FILE_SIZE) return -1;
        const size_t at = GLOBAL_FILE_FLAGS + size_t(n / 32) * 4;
        const uint32_t word = uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8 |
                              uint32_t(uint8_t(f[at + 2])) << 16 | uint32_t(uint8_t(f[at + 3])) << 24;
        return int((word >> (n % 32)) & 1);
    }
    // Global value n as the global file holds it; INT32_MIN without the file.
    int32_t globalValue(int n)
    {
        const std::string f = TESTreadFile(dir + "/save/ZEV_gbl.dat");
        if (f.size() != GLOBAL_FILE_SIZE) return INT32_MIN;
        const size_t at = GLOBAL_FILE_VALUES + size_t(n) * 4;
        return int32_t(uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8 |
                       uint32_t(uint8_t(f[at + 2])) << 16 | uint32_t(uint8_t(f[at + 3])) << 24);
    }
};

}  // namespace
