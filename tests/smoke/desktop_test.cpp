// The game program on a real (virtual) X server: what only a desktop shows.
// Skipped where no Xvfb is installed.
#include <SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <cstdlib>
#include <string>
#include "game_program.h"
#include "plat/sysinfo.h"
#include "plat/window.h"

namespace {

// An X server of its own on a free display; stopped with the object.
struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;

    VirtualDisplay()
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
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24",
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

enum class End { StopSignal, Killed };

struct BoxCase {
    const char* what;
    End end;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.what; }

class DesktopBox : public ::testing::TestWithParam<BoxCase> {};

// A script error shows its box; ending the game then ends the box too,
// and one stop signal is the close request it is at any other time.
TEST_P(DesktopBox, GameEndedWithABoxUpLeavesNoProcessBehind)
{
    if (!haveXvfb()) GTEST_SKIP() << "no Xvfb here";
    const BoxCase& c = GetParam();
    if (c.end == End::StopSignal && TESTthreadSanitized())
        GTEST_SKIP() << "the sanitizer holds the signal back while the game waits for the box's process";
    // Boxes orphaned by the game come to this process, to be seen and ended.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    VirtualDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    TESTprivateRuntimeDir();
    const std::string dir = TESTmakeTempDir("desktop");
    ASSERT_TRUE(smoke::makeGame(dir, ":Start\nJump \"NoSuchLabel\"\n:Idle\nWait 1\nJump \"Idle\"\n"));
    const pid_t game = TESTspawn({dir + "/sorano"},
        {"DISPLAY=" + display.name, "SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER=dummy"}, dir);
    ASSERT_GT(game, 0);
    // The box is a process of the game's.
    std::vector<pid_t> boxes;
    for (int i = 0; i < 3000 && boxes.empty() && TESTalive(game); i++) {
        usleep(20000);
        boxes = TESTchildrenOf(game);
    }
    if (boxes.empty()) {
        kill(game, SIGKILL);
        TESTwaitOrKill(game, 30);
        TESTremoveDir(dir);
        GTEST_SKIP() << "no box was shown on this X server";
    }
    kill(game, c.end == End::StopSignal ? SIGTERM : SIGKILL);
    const int status = TESTwaitOrKill(game, 60);
    if (c.end == End::StopSignal) {
        EXPECT_TRUE(status >= 0 && WIFEXITED(status)) << c.what << ": one stop signal did not end the game";
        if (status >= 0 && WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0x20) << c.what;
        }
    }
    for (pid_t box : boxes) {
        bool gone = false;
        for (int i = 0; i < 1500 && !gone; i++) {
            gone = !TESTalive(box);
            if (!gone) usleep(20000);
        }
        EXPECT_TRUE(gone) << c.what << ": the box outlived the game";
        if (!gone) kill(box, SIGKILL);
    }
    // Reap what came to this process.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    TESTremoveDir(dir);
}

INSTANTIATE_TEST_SUITE_P(Ends, DesktopBox,
    ::testing::Values(BoxCase{"OneStopSignal", End::StopSignal}, BoxCase{"KilledOutright", End::Killed}),
    [](const ::testing::TestParamInfo<BoxCase>& i) { return std::string(i.param.what); });

// Under a window manager, hiding the window for the switch costs it the
// focus, which the manager takes away only once the switch is done. The
// game then stays full screen: the script ends the game only when no second
// switch followed in two seconds, and waits for ever otherwise.
TEST(DesktopFullScreen, StaysAfterTheSwitchUnderAWindowManager)
{
    if (!haveXvfb() || !have("openbox")) GTEST_SKIP() << "no Xvfb or no openbox here";
    VirtualDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    TESTprivateRuntimeDir();
    const std::string dir = TESTmakeTempDir("fullscreen");
    WindowManager wm(display.name, dir);
    ASSERT_TRUE(wm.up) << "openbox did not start";
    ASSERT_TRUE(smoke::makeGame(dir,
        ":Start\nWait 30\nCfgCtrl 0xff00, 0, 1\n"
        ":Switch\nWait 1\nIf2 @31 == 0\n  Jump \"Switch\"\nEndIf\n"
        "@31 = 0\nWait 120\nIf2 @31 == 0\n  @10 = 1\nEndIf\n"
        ":Fell\nWait 1\nJump \"Fell\"\n"));
    const pid_t game = TESTspawn({dir + "/sorano"},
        {"DISPLAY=" + display.name, "SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER=dummy"}, dir, dir + "/err");
    ASSERT_GT(game, 0);
    const int status = TESTwaitOrKill(game, 60);
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0x20)
        << "the game went back to a window after the switch to full screen (and waits for ever), or did not end "
           "normally: status " << status << ", standard error:\n" << TESTreadFile(dir + "/err");
    TESTremoveDir(dir);
}

intptr_t plainWindow(WinHandle w, uint32_t m, uintptr_t wp, intptr_t lp) { return PLATdefWindowProc(w, m, wp, lp); }

// What a process of its own does: the game's window on the display, then a
// request on a window id no client holds (X ids have 29 bits; this one's
// client does not exist), then the window is used again. Its exit status
// says how far it came.
[[noreturn]] void windowThroughAnXError(const std::string& display, const std::string& errFile)
{
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!PLATinitVideo() || !PLATregisterClass("xerror", plainWindow)) _exit(3);
    WinHandle w = PLATcreateWindow("xerror", "xerror", WS_CAPTION | WS_SYSMENU);
    if (!w || !PLATmoveWindow(w, 10, 10, 300, 200, 1)) _exit(4);
    PLATshowWindow(w, 1);
    PLATpumpEvents();
    if (SDL_Window* gone = SDL_CreateWindowFrom(reinterpret_cast<void*>(uintptr_t(0x1FFFFF01)))) SDL_DestroyWindow(gone);
    PLATpumpEvents();
    if (!PLATmoveWindow(w, 40, 40, 300, 200, 1)) _exit(5);
    PLATshowWindow(w, 0);
    PLATshowWindow(w, 1);
    PLATpumpEvents();
    _exit(PLATisWindow(w) ? 0 : 6);
}

// Xlib ends a process on any X error unless it is given a handler: a
// window a window manager destroyed under the video driver would end the
// game, with the status of "another instance runs". The error is told in
// one line and the window goes on working.
TEST(DesktopXError, IsToldAndTheGameGoesOn)
{
    if (!haveXvfb()) GTEST_SKIP() << "no Xvfb here";
    VirtualDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    const std::string dir = TESTmakeTempDir("xerror");
    const std::string errFile = dir + "/err";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) windowThroughAnXError(display.name, errFile);
    const int status = TESTwaitOrKill(child, 60);
    const std::string err = TESTreadFile(errFile);
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << ", standard error:\n" << err;
    EXPECT_NE(err.find("sorano: X error BadWindow"), std::string::npos) << err;
    // Each error one line of its own.
    size_t at = 0;
    while (at < err.size()) {
        const size_t end = err.find('\n', at);
        const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
        EXPECT_EQ(line.rfind("sorano: X error ", 0), 0u) << line;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    TESTremoveDir(dir);
}

// A lost X server leaves nothing to play on: the game ends with the
// window's status, not with 1 (another instance), and says why in one line.
TEST(DesktopXError, ALostServerEndsTheGameWithTheWindowStatus)
{
    if (!haveXvfb()) GTEST_SKIP() << "no Xvfb here";
    VirtualDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    const std::string dir = TESTmakeTempDir("xlost");
    const std::string errFile = dir + "/err", ready = dir + "/ready";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        setenv("DISPLAY", display.name.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (!PLATinitVideo() || !PLATregisterClass("xlost", plainWindow)) _exit(3);
        WinHandle w = PLATcreateWindow("xlost", "xlost", WS_CAPTION | WS_SYSMENU);
        if (!w) _exit(4);
        PLATshowWindow(w, 1);
        PLATpumpEvents();
        TESTwriteFile(ready, "1");
        // The events are read until the server is gone (a hang guard of a minute).
        for (int i = 0; i < 3000; i++) {
            PLATpumpEvents();
            usleep(20000);
        }
        _exit(7);
    }
    for (int i = 0; i < 3000 && access(ready.c_str(), F_OK) != 0 && TESTalive(child); i++) usleep(20000);
    kill(display.pid, SIGKILL);
    TESTwaitOrKill(display.pid, 30);
    display.pid = -1;
    const int status = TESTwaitOrKill(child, 60);
    const std::string err = TESTreadFile(errFile);
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0x12)
        << "status " << status << ", standard error:\n" << err;
    EXPECT_EQ(err, "sorano: the connection to the X server was lost; the game ends\n");
    TESTremoveDir(dir);
}

}  // namespace
