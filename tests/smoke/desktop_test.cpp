// The game program on a real (virtual) X server: what only a desktop shows.
// Skipped where no Xvfb is installed.
#include <SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include "game/globalstore.h"
#include "game_program.h"
#include "plat/sysinfo.h"
#include "plat/window.h"
// Last: Xlib's macros (None, True, Status) would reach the others.
#include "desktop.h"

namespace {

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
    // Each error one line of its own (and repeats, on a slow machine, a count).
    size_t at = 0;
    while (at < err.size()) {
        const size_t end = err.find('\n', at);
        const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
        EXPECT_TRUE(line.rfind("sorano: X error ", 0) == 0 ||
                    line.find(" more X errors of the kinds told; the game goes on") != std::string::npos)
            << line;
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


// The size of a save slot's file: the script wrote it when it is there whole.
constexpr size_t kSaveSize = 228484;
const char* const kSaved = "save/Save/ZEV_s03.dat";

// An idle game in a window of its own, settled at its window size, its
// script running. Keys the game gets while it starts are dropped with the
// rest of its start-up's input: on a loaded machine the window can have the
// focus long before that.
struct DesktopAltEnter : testing::Test {
    std::unique_ptr<DesktopGame> idle;
    std::unique_ptr<XView> view;
    Window w = 0;
    XView::Place start;

    void SetUp() override
    {
        if (!haveDesktopTools()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
    }
    // The script writes the global file first thing (the first ISaveGbl
    // only lets the later ones write).
    void open(const char* tag, const char* script = ":Start\nISaveGbl\nISaveGbl\n:Idle\nWait 1\nJump \"Idle\"\n")
    {
        idle = std::make_unique<DesktopGame>(tag);
        ASSERT_TRUE(idle->start(script)) << "the display, openbox or the game did not start";
        view = std::make_unique<XView>(idle->display.name);
        ASSERT_NE(view->d, nullptr);
        w = view->awaitWindowOf(idle->pid);
        ASSERT_NE(w, 0u) << "the game's window never came";
        ASSERT_TRUE(view->settle(w, 800, &start)) << showPlace(start);
        for (int i = 0; i < 3000 && idle->globalFlag(0) < 0 && TESTalive(idle->pid); i++) usleep(20000);
        ASSERT_GE(idle->globalFlag(0), 0) << "the script never started:\n" << idle->err();
    }
    void TearDown() override
    {
        view.reset();
        idle.reset();
    }
};

// Held past the keyboard's repeat delay, Alt+Enter switches the screen
// once: the video library lets every key go when the hiding for the switch
// takes the focus, and took each repeat that followed for a new press. The
// key still works afterwards.
TEST_F(DesktopAltEnter, HeldSwitchesOnce)
{
    ASSERT_NO_FATAL_FAILURE(open("altenter"));
    DesktopGame& game = *idle;
    XView& x = *view;
    XView::Place p = start;
    XSelectInput(x.d, w, StructureNotifyMask);
    XSync(x.d, False);
    int switches = 0, width = p.width;
    auto count = [&] {
        while (XPending(x.d)) {
            XEvent e;
            XNextEvent(x.d, &e);
            if (e.type == ConfigureNotify && e.xconfigure.window == w && e.xconfigure.width != width) {
                width = e.xconfigure.width;
                switches++;
            }
        }
    };
    ASSERT_TRUE(xdotool(game.display.name, "keydown alt+Return"));
    // Held for well over the repeat delay (and as long again on a slow machine).
    for (int i = 0; i < 400; i++) {
        count();
        usleep(5000);
    }
    ASSERT_TRUE(xdotool(game.display.name, "keyup alt+Return"));
    x.settle(w, 1024, &p);
    count();
    EXPECT_EQ(switches, 1) << "now " << showPlace(p);
    // A new press switches back.
    ASSERT_TRUE(xdotool(game.display.name, "key alt+Return"));
    EXPECT_TRUE(x.settle(w, 800, &p)) << showPlace(p);
    EXPECT_TRUE(TESTalive(game.pid)) << game.err();
}

struct HoldCase {
    const char* what;
    const char* keys;  // xdotool's arguments for the Alt+Enter
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.what; }

// Counts the presses of Return (logical button 27 holds Return alone) in
// @50. 120 frames after the switch (past the second in which the game
// drops presses after Alt+Enter) it marks global flag 104; a press of A
// then tells the count in flags 100 (none), 101 (one) or 102 (more) and
// marks 103. Each mark writes the global file, as the start does (the
// first ISaveGbl only lets the later ones write).
const char kReturnCounter[] =
    ":Start\n@50 = 0\n@52 = -1\nISaveGbl\nISaveGbl\n"
    ":Idle\nKeyJump 0x8000000, 0, \"Ret\"\n"
    ":Mark\nKeyJump 0x800, 0, \"Tell\"\n"
    "If2 @31 != 0 && @52 < 0\n  @52 = 0\nEndIf\n"
    "If2 @52 >= 0\n  @52 = @52 + 1\nEndIf\n"
    "If2 @52 == 120\n  IGblFlgSet 104, 1\n  ISaveGbl\nEndIf\n"
    "Wait 1\nJump \"Idle\"\n"
    ":Ret\n@50 = @50 + 1\nJump \"Mark\"\n"
    ":Tell\n"
    "If2 @50 == 0\n  IGblFlgSet 100, 1\nEndIf\n"
    "If2 @50 == 1\n  IGblFlgSet 101, 1\nEndIf\n"
    "If2 @50 >= 2\n  IGblFlgSet 102, 1\nEndIf\n"
    "IGblFlgSet 103, 1\nISaveGbl\nWait 1\nJump \"Idle\"\n";

class DesktopReturnAfterAltEnter : public DesktopAltEnter, public testing::WithParamInterface<HoldCase> {};

// Return held inside Alt for as long as a person holds it: the hiding for
// the switch lets the key go while it is still down, and the next press of
// Return was taken for that same hold and lost. Neither the Alt+Enter nor
// its repeats reach the game as Return; the next Return does, once.
TEST_P(DesktopReturnAfterAltEnter, ReachesTheGameOnce)
{
    const HoldCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open("returnafter", kReturnCounter));
    DesktopGame& game = *idle;
    XView::Place p;
    ASSERT_TRUE(xdotool(game.display.name, c.keys));
    ASSERT_TRUE(view->settle(w, 1024, &p)) << c.what << ": no switch to full screen, now " << showPlace(p);
    for (int i = 0; i < 3000 && game.globalFlag(104) != 1 && TESTalive(game.pid); i++) usleep(20000);
    ASSERT_EQ(game.globalFlag(104), 1) << c.what << ": the script never saw the switch:\n" << game.err();
    ASSERT_TRUE(xdotool(game.display.name, "key Return"));
    ASSERT_TRUE(xdotool(game.display.name, "key a"));
    for (int i = 0; i < 3000 && game.globalFlag(103) != 1 && TESTalive(game.pid); i++) usleep(20000);
    ASSERT_EQ(game.globalFlag(103), 1) << c.what << ": the game never heard the A:\n" << game.err();
    EXPECT_EQ(game.globalFlag(100), 0) << c.what << ": the Return after the switch was lost";
    EXPECT_EQ(game.globalFlag(102), 0) << c.what << ": Return reached the game more than once";
    EXPECT_EQ(game.globalFlag(101), 1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Holds, DesktopReturnAfterAltEnter,
    ::testing::Values(HoldCase{"Instant", "key alt+Return"},
        HoldCase{"Held40ms", "keydown Alt_L keydown Return sleep 0.04 keyup Return keyup Alt_L"},
        HoldCase{"Held150ms", "keydown Alt_L keydown Return sleep 0.15 keyup Return keyup Alt_L"},
        HoldCase{"Held300ms", "keydown Alt_L keydown Return sleep 0.3 keyup Return keyup Alt_L"},
        HoldCase{"HeldPastTheRepeatDelay", "keydown Alt_L keydown Return sleep 1.5 keyup Return keyup Alt_L"}),
    [](const ::testing::TestParamInfo<HoldCase>& i) { return std::string(i.param.what); });

// A page that waits for the advance key, again and again: @50 counts the
// pages turned, @51 the frames in which auto was on (a cell's script ends
// auto at every frame, so each tap of the auto key counts once and the
// next one meets a page that waits again). Once 120 frames have passed
// (past the second in which the game drops the keys that come as it gets
// the focus), @53 reaches 120; each press of A counts in @52 and, three
// frames on, the four registers are written as global values 0 to 3.
const char kTapCounter[] =
    ":Start\n@50 = 0\n@51 = 0\n@52 = 0\n@53 = 0\nISaveGbl\nISaveGbl\n"
    "SMake 10, 256, 88\nCMake 10, 10, 0, 0, 256, 88, 0, 0, 0, 40\nCShow 10, 1\n"
    "TSet 10, 18, 0, 0, 0, 0, 0, 0\n"
    // No text speed, and an auto wait no test outlasts: auto never turns a page.
    "CfgCtrl 0xFF00, 0x12, 0, 600000, 0, 0, 0, 600000, 0, 0\n"
    "CMake 24, 10, 0, 0, 1, 1, 0, 0, 0, 0\nCAnime 24, \"Watch\"\n"
    ":Page\nIPageStart(1)\n{10 page}\nIPageEnd(10)\n@50 = @50 + 1\nJump \"Page\"\n"
    ":Watch\nISkipGet(60)\n@61 = @60 & 0x4000000\nIf @61 == 0 \"Ended\"\n@51 = @51 + 1\n"
    ":Ended\nISkipSet 0x1C000000, 2\n"
    "If @53 >= 120 \"Keys\"\n@53 = @53 + 1\nIf @53 < 120 \"Keys\"\nIGblValSet 0, 50, 4\nISaveGbl\n"
    ":Keys\nKeyJump 0x800, 0, \"Tell\"\nWait 1\nJump \"Watch\"\n"
    ":Tell\n@52 = @52 + 1\nWait 3\nIGblValSet 0, 50, 4\nISaveGbl\nJump \"Watch\"\n";

struct TapCase {
    const char* what;
    const char* key;  // xdotool's name of the key
};

void PrintTo(const TapCase& c, std::ostream* os) { *os << c.what; }

class DesktopQuickTap : public DesktopAltEnter, public testing::WithParamInterface<TapCase> {};

// The auto key tapped as xdotool's key does, press and release back to
// back, on a page that waits: each tap turns the page as an advance key
// does and starts auto. The two came inside one frame about every other
// time, and then auto, started by the release, met the press at the page
// end as a key that stops auto: the page stayed and auto was off.
TEST_P(DesktopQuickTap, TurnsThePageAndStartsAutoEveryTime)
{
    const TapCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open("quicktap", kTapCounter));
    DesktopGame& game = *idle;
    for (int i = 0; i < 3000 && game.globalValue(3) != 120 && TESTalive(game.pid); i++) usleep(20000);
    ASSERT_EQ(game.globalValue(3), 120) << c.what << ": the script never came to the keys:\n" << game.err();
    const int taps = 16;
    int turned = 0, started = 0;
    std::string seen;
    for (int k = 1; k <= taps; k++) {
        ASSERT_TRUE(xdotool(game.display.name, std::string("key ") + c.key));
        ASSERT_TRUE(xdotool(game.display.name, "key a"));
        for (int i = 0; i < 3000 && game.globalValue(2) != k && TESTalive(game.pid); i++) usleep(10000);
        ASSERT_EQ(game.globalValue(2), k) << c.what << ": the game never heard A " << k << ":\n" << game.err();
        turned = game.globalValue(0);
        started = game.globalValue(1);
        seen += " " + std::to_string(turned) + "/" + std::to_string(started);
    }
    EXPECT_EQ(turned, taps) << c.what << ": pages turned / autos started after each tap:" << seen;
    EXPECT_EQ(started, taps) << c.what << ": pages turned / autos started after each tap:" << seen;
}

INSTANTIATE_TEST_SUITE_P(Keys, DesktopQuickTap,
    ::testing::Values(TapCase{"D", "d"}, TapCase{"Delete", "Delete"}, TapCase{"KeypadMinus", "KP_Subtract"}),
    [](const ::testing::TestParamInfo<TapCase>& i) { return std::string(i.param.what); });

struct ScreenCase {
    const char* what;
    bool manager;  // openbox runs on the display
    int width, height;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.what; }

class DesktopFullScreenPicture : public ::testing::TestWithParam<ScreenCase> {};

// A page of four colour quadrants in full screen: the whole page, as large
// as the screen holds it and centred, black bars where the shapes differ.
// With no window manager the window stayed 800 x 600 where it was, showing
// the top left of a picture made for the whole screen: red alone.
TEST_P(DesktopFullScreenPicture, ShowsTheWholePageOverTheScreen)
{
    const ScreenCase& c = GetParam();
    if (!haveXvfb() || (c.manager && !have("openbox"))) GTEST_SKIP() << "no Xvfb or no openbox here";
    VirtualDisplay display(std::to_string(c.width) + "x" + std::to_string(c.height) + "x24");
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    TESTprivateRuntimeDir();
    const std::string dir = TESTmakeTempDir("fullpicture");
    std::unique_ptr<WindowManager> wm;
    if (c.manager) {
        wm = std::make_unique<WindowManager>(display.name, dir);
        ASSERT_TRUE(wm->up) << "openbox did not start";
    }
    ASSERT_TRUE(smoke::makeGame(dir,
        ":Start\nSMake 20, 800, 600\nCMake 0, 20, 0, 0, 800, 600, 0, 0, 0, 0\nCShow 0, 1\n@40 = 0\n"
        ":Draw\nSFillR 20, 0, 0, 400, 300, 0xFFFF0000\nSFillR 20, 400, 0, 400, 300, 0xFF00FF00\n"
        "SFillR 20, 0, 300, 400, 300, 0xFF0000FF\nSFillR 20, 400, 300, 400, 300, 0xFFFFFF00\n"
        "@40 = @40 + 1\nIf2 @40 == 30\n  CfgCtrl 0xff00, 0, 1\nEndIf\nWait 1\nJump \"Draw\"\n"));
    const pid_t game = TESTspawn({dir + "/sorano"},
        {"DISPLAY=" + display.name, "SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER=dummy",
         "SORANO_SAVE_DIR=" + dir + "/save"},
        dir, dir + "/err");
    ASSERT_GT(game, 0);
    // The page's place on the screen, and what must show where.
    int pw = c.width, ph = c.height;
    if (int64_t(c.width) * 600 > int64_t(c.height) * 800) pw = c.height * 800 / 600;
    else ph = c.width * 600 / 800;
    const int px = (c.width - pw) / 2, py = (c.height - ph) / 2;
    struct Spot {
        int x, y;
        unsigned long colour;
    };
    std::vector<Spot> spots = {{px + pw / 4, py + ph / 4, 0xFF0000}, {px + 3 * pw / 4, py + ph / 4, 0x00FF00},
        {px + pw / 4, py + 3 * ph / 4, 0x0000FF}, {px + 3 * pw / 4, py + 3 * ph / 4, 0xFFFF00},
        {px + 1, py + 1, 0xFF0000}, {px + pw - 2, py + ph - 2, 0xFFFF00}};
    if (py > 0) spots.push_back({c.width / 2, py / 2, 0});
    if (py > 0) spots.push_back({c.width / 2, c.height - 1 - py / 2, 0});
    if (px > 0) spots.push_back({px / 2, c.height / 2, 0});
    if (px > 0) spots.push_back({c.width - 1 - px / 2, c.height / 2, 0});
    XView x(display.name);
    ASSERT_NE(x.d, nullptr);
    std::string seen;
    bool shown = false;
    for (int i = 0; i < 3000 && !shown && TESTalive(game); i++) {
        shown = true;
        seen.clear();
        for (const Spot& s : spots) {
            const unsigned long p = x.pixel(s.x, s.y);
            shown = shown && p == s.colour;
            char one[48];
            std::snprintf(one, sizeof one, " (%d,%d)=%06lx", s.x, s.y, p);
            seen += one;
        }
        if (!shown) usleep(20000);
    }
    EXPECT_TRUE(shown) << c.what << ": the screen shows" << seen << "\nstandard error:\n" << TESTreadFile(dir + "/err");
    EXPECT_EQ(TESTreadFile(dir + "/err"), "") << c.what;
    x.close();
    kill(game, SIGKILL);
    TESTwaitOrKill(game, 30);
    wm.reset();
    TESTremoveDir(dir);
}

INSTANTIATE_TEST_SUITE_P(Screens, DesktopFullScreenPicture,
    ::testing::Values(ScreenCase{"NoManagerSameShape", false, 1024, 768},
        ScreenCase{"NoManagerTaller", false, 1280, 1024}, ScreenCase{"NoManagerWider", false, 1280, 720},
        ScreenCase{"OpenboxTaller", true, 1280, 1024}),
    [](const ::testing::TestParamInfo<ScreenCase>& i) { return std::string(i.param.what); });

// A game-end box like the demo's (layer 1: "終了" and "戻る", cancel
// closes it) at the page's bottom right corner, its "戻る" button on the
// page's right and bottom edges (720..799 x 570..599). In full screen, 120
// frames after the switch (past the second in which the game drops its
// input), the script opens the box as a close request does, again each
// time it has closed: global value 3 counts the openings, 4 the closings.
const char kCornerBox[] =
    ":Start\n@50 = 0\n@51 = 0\n@52 = 0\n@53 = 0\n@54 = 0\nISaveGbl\nISaveGbl\n"
    "SMake 50, 240, 100\nSFillR 50, 0, 0, -1, -1, 0xFF303848\nSFillR 50, 3, 3, 234, 94, 0xFFE8ECF4\n"
    "SMake 51, 160, 60\nSFillR 51, 0, 0, 80, 30, 0xFFE0A0A0\nSFillR 51, 80, 0, 80, 30, 0xFFFFD0C8\n"
    "SFillR 51, 0, 30, 80, 30, 0xFFA8BCD8\nSFillR 51, 80, 30, 80, 30, 0xFFD8E8FF\n"
    "ExCmdCtrl -1, 1, 1, 0, -2113921024, 2, 1, 0, 256, 0, 511, 0, 256, 0\n"
    "ExCmdCtrl -1, 1, 1, 1, 50, -1, 50, 0, 0, 240, 100, 0, 0, 560, 500, 0, 90\n"
    "ExCmdCtrl -1, 1, 1, 2, 51, -1, 51, 0, 0, 80, 30, -60, -70, 0, 0, 0, 91\n"
    "ExCmdCtrl -1, 1, 1, 3, 51, -1, 0, 80, 0, 80, 30, -60, -70\n"
    "ExCmdCtrl -1, 1, 1, 4, 51, -1, 52, 0, 30, 80, 30, -160, -70, 0, 0, 0, 91\n"
    "ExCmdCtrl -1, 1, 1, 5, 51, -1, 0, 80, 30, 80, 30, -160, -70\n"
    "CfgCtrl 0xff00, 0, 1\n:Switch\nWait 1\nIf2 @31 == 0\n  Jump \"Switch\"\nEndIf\nWait 120\n"
    ":Round\n@53 = @53 + 1\nIGblValSet 0, 50, 5\nISaveGbl\nExCmdCtrl -1, 0x13, -1, -1, 0x101\nWait 1\n"
    "@54 = @54 + 1\nIGblValSet 0, 50, 5\nISaveGbl\nWait 1\nJump \"Round\"\n";

class DesktopBarClick : public ::testing::TestWithParam<ScreenCase> {};

// Full screen with black bars beside the page: a button pressed on a bar
// is pressed at the nearest point of the page. A right click on a bar
// cancels the box, a left click on the bar beside "戻る" (at the page's
// edge) picks it; quick or held. Taken for a press off the page, where no
// button counts, it left the box open.
TEST_P(DesktopBarClick, IsAClickAtTheNearestPointOfThePage)
{
    const ScreenCase& c = GetParam();
    if (!haveXvfb() || !have("xdotool") || (c.manager && !have("openbox")))
        GTEST_SKIP() << "no Xvfb, xdotool or openbox here";
    DesktopGame game("barclick", std::to_string(c.width) + "x" + std::to_string(c.height) + "x24", c.manager);
    ASSERT_TRUE(game.start(kCornerBox)) << c.what << ": the display, openbox or the game did not start";
    // The page's place on the screen; screen points of page points.
    int pw = c.width, ph = c.height;
    if (int64_t(c.width) * 600 > int64_t(c.height) * 800) pw = c.height * 800 / 600;
    else ph = c.width * 600 / 800;
    const int px = (c.width - pw) / 2, py = (c.height - ph) / 2;
    auto sx = [&](int x) { return px + x * pw / 800; };
    auto sy = [&](int y) { return py + y * ph / 600; };
    struct Click {
        std::string what;
        int x, y;
        std::string how;  // xdotool's arguments at the point
    };
    const std::string quick[2] = {"click 3", "click 1"}, held[2] = {"mousedown 3 sleep 0.1 mouseup 3",
                                                                    "mousedown 1 sleep 0.1 mouseup 1"};
    std::vector<Click> clicks;
    auto both = [&](const std::string& what, int x, int y, int left) {
        clicks.push_back({what + ", quick", x, y, quick[left]});
        clicks.push_back({what + ", held", x, y, held[left]});
    };
    if (py > 0) {
        both("right button on the top bar", c.width / 2, py / 2, 0);
        both("right button on the bottom bar", c.width / 2, c.height - 1 - py / 2, 0);
        both("left button on the bottom bar below the back button", sx(760), c.height - 1 - py / 2, 1);
    }
    if (px > 0) {
        both("right button on the left bar", px / 2, c.height / 2, 0);
        both("right button on the right bar", c.width - 1 - px / 2, c.height / 2, 0);
        both("left button on the right bar beside the back button", c.width - 1 - px / 2, sy(585), 1);
    }
    ASSERT_FALSE(clicks.empty()) << c.what << ": no bars at this size";
    XView x(game.display.name);
    ASSERT_NE(x.d, nullptr);
    int k = 0;
    for (const Click& click : clicks) {
        k++;
        // The box is up for the k-th time.
        bool up = false;
        for (int i = 0; i < 3000 && !up && TESTalive(game.pid); i++) {
            up = game.globalValue(3) == k && x.pixel(sx(570), sy(510)) == 0xE8ECF4;
            if (!up) usleep(20000);
        }
        ASSERT_TRUE(up) << c.what << ": the box never came up for " << click.what << "; standard error:\n"
                        << game.err();
        ASSERT_TRUE(xdotool(game.display.name,
            "mousemove " + std::to_string(click.x) + " " + std::to_string(click.y) + " " + click.how));
        for (int i = 0; i < 3000 && game.globalValue(4) != k && TESTalive(game.pid); i++) usleep(20000);
        ASSERT_EQ(game.globalValue(4), k) << c.what << ": " << click.what << " at " << click.x << "," << click.y
                                          << " left the box open";
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, DesktopBarClick,
    ::testing::Values(ScreenCase{"NoManagerTaller", false, 1280, 1024}, ScreenCase{"NoManagerWider", false, 1280, 720},
        ScreenCase{"OpenboxTaller", true, 1280, 1024}, ScreenCase{"OpenboxWider", true, 1280, 720}),
    [](const ::testing::TestParamInfo<ScreenCase>& i) { return std::string(i.param.what); });

// Each return from full screen puts the window where it was: placed while
// the window manager put its frame back, it came back a frame lower and to
// the right now and then, and stayed there.
TEST_F(DesktopAltEnter, RoundTripsComeBackWhereTheyStarted)
{
    ASSERT_NO_FATAL_FAILURE(open("roundtrip"));
    DesktopGame& game = *idle;
    XView& x = *view;
    std::string trips;
    int walked = 0;
    for (int i = 0; i < 12; i++) {
        XView::Place p;
        ASSERT_TRUE(xdotool(game.display.name, "key alt+Return"));
        ASSERT_TRUE(x.settle(w, 1024, &p)) << "trip " << i << ": " << showPlace(p);
        ASSERT_TRUE(xdotool(game.display.name, "key alt+Return"));
        ASSERT_TRUE(x.settle(w, 800, &p)) << "trip " << i << ": " << showPlace(p);
        trips += " " + showPlace(p);
        if (p.x != start.x || p.y != start.y) walked++;
    }
    EXPECT_EQ(walked, 0) << "from " << showPlace(start) << " to" << trips;
    EXPECT_TRUE(TESTalive(game.pid)) << game.err();
}

enum class Where { Window, FullScreen, Box };

struct LossCase {
    const char* what;
    Where where;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.what; }

// The scripts: a global flag changed after the global file was last
// written (the next timed write is a second away), then a save as a sign
// for the test, in a window or after the switch to full screen; or a
// script error's box, with the flag changed before it.
std::string lossScript(Where where)
{
    const std::string flag = "ISaveGbl\nIGblFlgSet 100, 1\n";
    const std::string idle = ":Idle\nWait 1\nJump \"Idle\"\n";
    switch (where) {
    case Where::Window: return ":Start\nIPageStart(1)\n" + flag + "ISave(3)\n" + idle;
    case Where::FullScreen:
        return ":Start\nCfgCtrl 0xff00, 0, 1\n:Switch\nWait 1\nIf2 @31 == 0\n  Jump \"Switch\"\nEndIf\n"
               "IPageStart(1)\n" + flag + "ISave(3)\n" + idle;
    case Where::Box: return ":Start\n" + flag + "Jump \"NoSuchLabel\"\n" + idle;
    }
    return "";
}

// Waits until the game stands where the case wants it: the save written
// (after the switch), or the box's process up. The box's processes are
// given back.
bool standsThere(DesktopGame& game, Where where, std::vector<pid_t>* boxes)
{
    if (where != Where::Box) return game.reached(kSaved, kSaveSize);
    for (int i = 0; i < 3000 && boxes->empty() && TESTalive(game.pid); i++) {
        usleep(20000);
        *boxes = TESTchildrenOf(game.pid);
    }
    return !boxes->empty();
}

void endBoxes(const std::vector<pid_t>& boxes)
{
    for (pid_t b : boxes)
        if (TESTalive(b)) kill(b, SIGKILL);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

class DesktopLostServer : public ::testing::TestWithParam<LossCase> {};

// The X server killed under the game: the game ends with 0xE812 and one
// line, in a window, in full screen and with a box up, and the global
// file's changes are written as at any stop. It ended with an abort (the
// exit handlers met the spin watch's thread still running), and with a box
// up it hung: the box's process, ending as the game does, waited in the
// exit handlers for a thread it does not have.
TEST_P(DesktopLostServer, EndsTheGameWithTheWindowStatusEveryWay)
{
    if (!haveDesktopTools()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
    const LossCase& c = GetParam();
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::vector<pid_t> boxes;
    {
        DesktopGame game("xlostgame");
        ASSERT_TRUE(game.start(lossScript(c.where).c_str())) << "the display, openbox or the game did not start";
        if (!standsThere(game, c.where, &boxes)) {
            endBoxes(boxes);
            if (c.where == Where::Box && TESTalive(game.pid)) GTEST_SKIP() << "no box was shown on this X server";
            FAIL() << c.what << ": the script never came where the test wants it:\n" << game.err();
        }
        kill(game.display.pid, SIGKILL);
        TESTwaitOrKill(game.display.pid, 30);
        game.display.pid = -1;
        const int status = game.end(3000);
        EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0x12)
            << c.what << ": status " << status << ", standard error:\n" << game.err();
        EXPECT_EQ(game.err(), "sorano: the connection to the X server was lost; the game ends\n") << c.what;
        EXPECT_EQ(game.globalFlag(100), 1) << c.what << ": the global file lost the change";
    }
    endBoxes(boxes);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, DesktopLostServer,
    ::testing::Values(LossCase{"InAWindow", Where::Window}, LossCase{"InFullScreen", Where::FullScreen},
        LossCase{"WithABoxUp", Where::Box}),
    [](const ::testing::TestParamInfo<LossCase>& i) { return std::string(i.param.what); });

class DesktopWindowClosed : public ::testing::TestWithParam<LossCase> {};

// Another program destroys the game's window (xdotool windowclose): the
// game stops as for a window closed (the global file is written) and ends
// as one without a window, in one line. In a window it told an X error at
// every request on the window and went on without one; in full screen it
// waited for ever inside the video library's show for the mode switch,
// deaf to a first stop signal.
TEST_P(DesktopWindowClosed, EndsTheGameInOneLine)
{
    if (!haveDesktopTools()) GTEST_SKIP() << "no Xvfb, openbox or xdotool here";
    const LossCase& c = GetParam();
    DesktopGame game("closed");
    ASSERT_TRUE(game.start(lossScript(c.where).c_str())) << "the display, openbox or the game did not start";
    std::vector<pid_t> none;
    ASSERT_TRUE(standsThere(game, c.where, &none)) << game.err();
    Window w = 0;
    {
        XView x(game.display.name);
        ASSERT_NE(x.d, nullptr);
        w = x.awaitWindowOf(game.pid);
    }
    ASSERT_NE(w, 0u) << "the game's window was never listed";
    ASSERT_TRUE(xdotool(game.display.name, "windowclose " + std::to_string(w)));
    int status = game.end(1500);
    bool signalled = false;
    if (status < 0) {
        // Still running: one stop signal ends it.
        signalled = true;
        kill(game.pid, SIGTERM);
        status = game.end(1500);
    }
    ASSERT_GE(status, 0) << c.what << ": neither the lost window nor one stop signal ended the game; standard error:\n"
                         << game.err().substr(0, 2000);
    EXPECT_FALSE(signalled) << c.what << ": the game went on without its window";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0x12) << c.what << ": status " << status;
    EXPECT_EQ(game.err(), "sorano: the game's window was destroyed by another program; the game ends (status 0xE812)\n")
        << c.what;
    EXPECT_EQ(game.globalFlag(100), 1) << c.what << ": the stop did not write the global file";
}

INSTANTIATE_TEST_SUITE_P(Ways, DesktopWindowClosed,
    ::testing::Values(LossCase{"InAWindow", Where::Window}, LossCase{"InFullScreen", Where::FullScreen}),
    [](const ::testing::TestParamInfo<LossCase>& i) { return std::string(i.param.what); });

// The same error again and again (at every frame, while its cause lasts)
// is told once; how many more came is told at most once a second.
TEST(DesktopXError, TheSameErrorIsToldOnce)
{
    if (!haveXvfb()) GTEST_SKIP() << "no Xvfb here";
    VirtualDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    const std::string dir = TESTmakeTempDir("xerrors");
    const std::string errFile = dir + "/err";
    const auto began = std::chrono::steady_clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        setenv("DISPLAY", display.name.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (!PLATinitVideo() || !PLATregisterClass("xerrors", plainWindow)) _exit(3);
        WinHandle w = PLATcreateWindow("xerrors", "xerrors", WS_CAPTION | WS_SYSMENU);
        if (!w) _exit(4);
        PLATshowWindow(w, 1);
        for (int i = 0; i < 300; i++) {
            if (SDL_Window* gone = SDL_CreateWindowFrom(reinterpret_cast<void*>(uintptr_t(0x1FFFFF01))))
                SDL_DestroyWindow(gone);
            PLATpumpEvents();
        }
        _exit(PLATisWindow(w) ? 0 : 6);
    }
    const int status = TESTwaitOrKill(child, 120);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::string err = TESTreadFile(errFile);
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << ", standard error:\n" << err.substr(0, 2000);
    std::set<std::string> told;
    int counts = 0, repeated = 0;
    size_t at = 0;
    while (at < err.size()) {
        const size_t end = err.find('\n', at);
        const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind("sorano: X error ", 0) == 0) {
            if (!told.insert(line).second) repeated++;
        } else {
            EXPECT_NE(line.find(" more X errors of the kinds told; the game goes on"), std::string::npos) << line;
            counts++;
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    EXPECT_FALSE(told.empty()) << err;
    EXPECT_EQ(repeated, 0) << "lines told again, of " << err.size() << " bytes:\n" << err.substr(0, 2000);
    EXPECT_LE(counts, int(seconds) + 1) << err.substr(0, 2000);
    TESTremoveDir(dir);
}

}  // namespace

namespace {

// A window manager that takes the windows' map requests and never maps
// them: the video library's show then waits for ever for the window to
// come. One stop signal still ends the game; the main loop, held inside
// the show, never saw it.
TEST(DesktopStopSignal, EndsTheGameWhileTheWindowSystemHoldsIt)
{
    if (!haveXvfb()) GTEST_SKIP() << "no Xvfb here";
    VirtualDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    TESTprivateRuntimeDir();
    const std::string dir = TESTmakeTempDir("held");
    XView x(display.name);
    ASSERT_NE(x.d, nullptr);
    XSelectInput(x.d, DefaultRootWindow(x.d), SubstructureRedirectMask);
    XSync(x.d, False);
    ASSERT_TRUE(smoke::makeGame(dir, ":Start\n:Idle\nWait 1\nJump \"Idle\"\n"));
    const pid_t game = TESTspawn({dir + "/sorano"},
        {"DISPLAY=" + display.name, "SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER=dummy",
         "SORANO_SAVE_DIR=" + dir + "/save"},
        dir, dir + "/err");
    ASSERT_GT(game, 0);
    bool asked = false;
    for (int i = 0; i < 3000 && !asked && TESTalive(game); i++) {
        while (!asked && XPending(x.d)) {
            XEvent e;
            XNextEvent(x.d, &e);
            asked = e.type == MapRequest;
        }
        if (!asked) usleep(20000);
    }
    ASSERT_TRUE(asked) << "the game never asked for its window to be shown:\n" << TESTreadFile(dir + "/err");
    kill(game, SIGTERM);
    const int status = TESTwaitOrKill(game, 60);
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM)
        << "one stop signal did not end the game held inside the window system: status " << status;
    EXPECT_EQ(TESTreadFile(dir + "/err"), "sorano: stopped at once: the window system holds the game\n");
    TESTremoveDir(dir);
}

}  // namespace
