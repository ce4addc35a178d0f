#include "shell_fixture.h"
#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include "script/compiler.h"
#include "base/pack.h"
#include "text/msgwin.h"
#include "script/compiler.h"

namespace {
using WinMainRun = ShellTest;

TEST_F(WinMainRun, SecondInstanceEndsWithOneWithoutAWindow)
{
    ASSERT_TRUE(TESTmakeMinimalGame(gameDir));
    ASSERT_EQ(PLATacquireInstanceLock(SYS_CLASS_NAME), 1); // the first instance
    int before = PLATwindowsCreated();
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_OTHER_INSTANCE);
    EXPECT_EQ(PLATwindowsCreated(), before);
    EXPECT_EQ(sysCleanupDone, 0);
    // A previous-instance handle counts the same.
    PLATreleaseInstanceLock();
    int dummy;
    EXPECT_EQ(WinMain(nullptr, &dummy, "", 1), SYS_EXIT_OTHER_INSTANCE);
    EXPECT_EQ(PLATwindowsCreated(), before);
}

TEST_F(WinMainRun, StaleLockFileDoesNotBlock)
{
    ASSERT_TRUE(TESTwriteFile(runtimeDir + "/" + SYS_CLASS_NAME, "left by a crash"));
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_START_FAILED);
}

TEST_F(WinMainRun, MissingSystemScriptFailsStartAndReleasesThePacks)
{
    int before = PLATwindowsCreated();
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_START_FAILED);
    EXPECT_EQ(sysCleanupDone, SYS_EXIT_FREE_PACKS | SYS_EXIT_UNINIT_COM);
    // The window is left as it is; no frame ever ran.
    EXPECT_EQ(PLATwindowsCreated(), before + 1);
    EXPECT_TRUE(PLATisWindow(AppState.window));
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(gameRunning, 0);
    EXPECT_EQ(AppState.running, 0);
}

// Builds a pack of the game folder with the pack tool: entries NAME=FILE under a prefix.
bool makePack(const std::string& pack, const std::string& prefix, const std::string& entries)
{
    return TESTpackTool("/", "create '" + pack + "' --prefix '" + prefix + "' " + entries) == 0;
}

TEST_F(WinMainRun, SystemScriptFromThePacks)
{
    std::string loose = TESTmakeTempDir("loose");
    ASSERT_TRUE(TESTmakeMinimalGame(loose));
    ASSERT_TRUE(makePack(gameDir + "/ZEV_Sys.fpk", "ScrBin\\", "_system.gkx=" + loose + "/ScrBin/_system.gkx"));
    TESTremoveDir(loose);
    onStep = [](int step) {
        if (step == 1) {
            EXPECT_NE(PackSlotTable[0].entries, nullptr);
            RegisterFile[10] = 1;
        }
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_NORMAL);
    EXPECT_EQ(steps, 2);
    for (const PackSlotRec& s : PackSlotTable) EXPECT_EQ(s.entries, nullptr);
}

TEST_F(WinMainRun, FailedStartReleasesOpenedPacks)
{
    ASSERT_TRUE(TESTwriteFile(gameDir + "/other.bin", "x"));
    ASSERT_TRUE(makePack(gameDir + "/ZEV_Grp.fpk", "Graph\\", "other.bin=" + gameDir + "/other.bin"));
    ASSERT_EQ(FPKopen((gameDir + "/ZEV_Grp.fpk").c_str(), 0, 0), 1); // the pack is good
    FPKfreeAll();
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_START_FAILED);
    for (const PackSlotRec& s : PackSlotTable) EXPECT_EQ(s.entries, nullptr);
}

TEST_F(WinMainRun, NormalEndThroughRegister10)
{
    ASSERT_TRUE(TESTmakeMinimalGame(gameDir));
    RegisterFile[11] = 5;
    int inputs = 0;
    onStep = [&](int step) {
        if (step == 3) RegisterFile[10] = 1;
        if (step > 3) inputs++; // a step after the request must not have run
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_NORMAL);
    EXPECT_FALSE(hitLimit);
    EXPECT_EQ(steps, 4); // the fourth step ends at its first logic frame
    EXPECT_EQ(sysCleanupDone, SYS_EXIT_FREE_PACKS | SYS_EXIT_UNINIT_COM);
    EXPECT_FALSE(PLATisWindow(AppState.window));
    EXPECT_EQ(AppState.running, 0);
    EXPECT_EQ(AppState.quitting, 1);
    EXPECT_EQ(gameRunning, 0);
    // Start-up settings from the global store.
    EXPECT_EQ(RegisterFile[9], 1);
    EXPECT_EQ(RegisterFile[8], 0);
    EXPECT_EQ(RegisterFile[11], 0);
    EXPECT_EQ(smoothOffPending, 0);
    EXPECT_EQ(textSizeBasePending, 0);
    EXPECT_EQ(SAVEtestGlobalFlag(11), 1);
}

TEST_F(WinMainRun, StoredSettingsReachTheRegistersAndTextSettings)
{
    ASSERT_TRUE(TESTmakeMinimalGame(gameDir));
    // What the global save file would have held: values 31 and 32 are the
    // defaults WinMain sets, so only flag 21 can carry over here.
    SAVEsetGlobalFlag(21);
    onStep = [](int step) {
        if (step == 1) {
            EXPECT_EQ(AppState.fullScreen, 1);
            EXPECT_NE(PLATgetWindowStyle(AppState.window) & WS_POPUP, 0u);
            EXPECT_EQ(PLATgetWindowStyle(AppState.window) & WS_CAPTION, 0u);
            SAVEclearGlobalFlag(21);
            RegisterFile[10] = 1;
        }
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_NORMAL);
    // Closing from full screen leaves windowed mode and keeps flag 21 for the next start.
    EXPECT_EQ(SAVEtestGlobalFlag(21), 1);
    EXPECT_EQ(AppState.fullScreen, 0);
}

TEST_F(WinMainRun, AltF4SetsRegister10AndTheNextFrameEndsTheGame)
{
    ASSERT_TRUE(TESTmakeMinimalGame(gameDir));
    int posted = 0;
    onStep = [&](int step) {
        if (step == 2) {
            pushKey(SDLK_F4, KMOD_LALT);
            posted = step;
        }
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_NORMAL);
    EXPECT_FALSE(hitLimit);
    EXPECT_EQ(RegisterFile[10], 1);
    EXPECT_EQ(steps, posted + 1);
}

TEST_F(WinMainRun, CloseBoxOpensLayer1InsteadOfQuitting)
{
    ASSERT_TRUE(TESTmakeMinimalGame(gameDir));
    int closedAt = 0;
    onStep = [&](int step) {
        if (step == 2) pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
        if (step == 10) {
            // The game goes on; the scripts' layer 1 is open.
            EXPECT_TRUE(layerOpen(1));
            EXPECT_EQ(RegisterFile[10], 0);
            EXPECT_TRUE(PLATisWindow(AppState.window));
            // Closing again while layer 1 is open ends the game through it.
            pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
            closedAt = step;
        }
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_NORMAL);
    EXPECT_FALSE(hitLimit);
    EXPECT_EQ(RegisterFile[10], 1);
    EXPECT_FALSE(layerOpen(1));
    // The events take one step to arrive and one logic frame to act.
    EXPECT_LE(steps, closedAt + 3);
}

TEST_F(WinMainRun, DesktopQuitIsACloseRequestToo)
{
    ASSERT_TRUE(TESTmakeMinimalGame(gameDir));
    onStep = [&](int step) {
        if (step == 2) {
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
        }
        if (step == 6) {
            EXPECT_TRUE(layerOpen(1));
            RegisterFile[10] = 1;
        }
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_NORMAL);
    EXPECT_EQ(steps, 7);
}

TEST_F(WinMainRun, AltEnterSwitchesToFullScreenAndBack)
{
    ASSERT_TRUE(TESTmakeMinimalGame(gameDir));
    int32_t savedX = 0;
    onStep = [&](int step) {
        if (step == 2) {
            EXPECT_EQ(AppState.fullScreen, 0);
            pushKey(SDLK_RETURN, KMOD_LALT);
        }
        if (step == 5) {
            // Switched and completed: flag 21 set, register 31 tells the scripts.
            EXPECT_EQ(AppState.fullScreen, 1);
            EXPECT_EQ(AppState.modeSwitching, 0);
            EXPECT_EQ(SAVEtestGlobalFlag(21), 1);
            EXPECT_EQ(RegisterFile[31], 1);
            EXPECT_GT(coolDown, 0);
            EXPECT_EQ(gameRunning, 1);
            savedX = SAVEgetGlobalValue(11);
            RegisterFile[31] = 0;
            pushKey(SDLK_RETURN, KMOD_RALT);
        }
        if (step == 8) {
            EXPECT_EQ(AppState.fullScreen, 0);
            EXPECT_EQ(SAVEtestGlobalFlag(21), 0);
            EXPECT_EQ(RegisterFile[31], 1);
            PlatRect r;
            ASSERT_TRUE(PLATgetWindowRect(AppState.window, &r));
            EXPECT_EQ(r.left + 0x10000, savedX); // back where it was before full screen
            RegisterFile[10] = 1;
        }
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_NORMAL);
    EXPECT_NE(savedX, 0);
    EXPECT_FALSE(hitLimit);
}

// Counts the frames on which any logical button is held (register 210),
// repeats (211, 214), is pressed (212) or released (213).
const char kButtonCounter[] =
    ":Start\n"
    ":Loop\n"
    "KeyStsGet 0, 200\nKeyStsGet 1, 201\nKeyStsGet 2, 202\nKeyStsGet 3, 203\nKeyStsGet 4, 204\n"
    "If2 @200 != 0\n  @210 = @210 + 1\nEndIf\n"
    "If2 @201 != 0\n  @211 = @211 + 1\nEndIf\n"
    "If2 @202 != 0\n  @212 = @212 + 1\nEndIf\n"
    "If2 @203 != 0\n  @213 = @213 + 1\nEndIf\n"
    "If2 @204 != 0\n  @214 = @214 + 1\nEndIf\n"
    "Wait 1\n"
    "Jump \"Loop\"\n";

// One event as SDL hands it over, at a frame step.
struct TimedEvent {
    int step;
    enum Kind { Key, Repeat, Window, Motion } kind;
    SDL_Scancode scan;  // Key, Repeat
    bool down;          // Key
    uint16_t mod;       // Key, Repeat: the modifiers SDL holds at that moment
    uint8_t window;     // Window
};

struct SwitchOrder {
    const char* what;
    std::vector<TimedEvent> events;
    bool switches;  // one Alt+Enter is among the events
};

void PrintTo(const SwitchOrder& c, std::ostream* os) { *os << c.what; }

constexpr SDL_Scancode kAlt = SDL_SCANCODE_LALT, kReturn = SDL_SCANCODE_RETURN;
constexpr uint16_t kWithAlt = KMOD_LALT;

TimedEvent key(int step, SDL_Scancode scan, bool down, uint16_t mod)
{
    return {step, TimedEvent::Key, scan, down, mod, 0};
}
TimedEvent held(int step, uint16_t mod) { return {step, TimedEvent::Repeat, kReturn, true, mod, 0}; }
TimedEvent window(int step, uint8_t ev) { return {step, TimedEvent::Window, SDL_SCANCODE_UNKNOWN, false, 0, ev}; }
TimedEvent motion(int step) { return {step, TimedEvent::Motion, SDL_SCANCODE_UNKNOWN, false, 0, 0}; }

void pushTimed(const TimedEvent& t)
{
    SDL_Event e{};
    const uint32_t id = SDL_GetWindowID(PLATsdlWindow(AppState.window));
    switch (t.kind) {
    case TimedEvent::Key:
    case TimedEvent::Repeat:
        e.type = t.down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = id;
        e.key.state = t.down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = t.kind == TimedEvent::Repeat;
        e.key.keysym.scancode = t.scan;
        e.key.keysym.sym = t.scan == kReturn ? SDLK_RETURN : SDLK_LALT;
        e.key.keysym.mod = t.mod;
        break;
    case TimedEvent::Window:
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = t.window;
        break;
    case TimedEvent::Motion:
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = id;
        e.motion.x = 400;
        e.motion.y = 300;
        break;
    }
    SDL_PushEvent(&e);
}

std::vector<TimedEvent> tap(int step, std::vector<TimedEvent> before = {})
{
    before.push_back(key(step, kAlt, true, kWithAlt));
    before.push_back(key(step, kReturn, true, kWithAlt));
    before.push_back(key(step, kReturn, false, kWithAlt));
    before.push_back(key(step, kAlt, false, 0));
    return before;
}

std::vector<TimedEvent> heldFor(int steps)
{
    std::vector<TimedEvent> v = {key(3, kAlt, true, kWithAlt), key(3, kReturn, true, kWithAlt)};
    for (int s = 4; s < 4 + steps; s++) v.push_back(held(s, kWithAlt));
    v.push_back(key(4 + steps, kReturn, false, kWithAlt));
    v.push_back(key(4 + steps, kAlt, false, 0));
    return v;
}

class AltEnterOrders : public ShellTest, public ::testing::WithParamInterface<SwitchOrder> {};

// Alt+Enter belongs to the window: the Return that switches the screen
// reaches the game neither pressed, held nor let go, whatever comes before
// it in the queue, which key is let go first, and when the focus goes and
// comes back around the switch (SDL then lets go of every key and presses
// the modifiers still down again).
TEST_P(AltEnterOrders, TheSwitchingReturnNeverReachesTheGame)
{
    const SwitchOrder& c = GetParam();
    ASSERT_TRUE(TESTwriteFile(gameDir + "/ScrBin/_system.gkx", [] {
        ScriptCompileResult out;
        if (!SCRcompileSource(kButtonCounter, sizeof kButtonCounter - 1, &out)) return std::string();
        return std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size());
    }()));
    // The player's window has the focus before the keys, which come once
    // the cool-down of that focus is over.
    constexpr int kFirst = 100;
    int last = 0;
    for (const TimedEvent& t : c.events) last = std::max(last, kFirst + t.step);
    stepLimit = last + 200;
    onStep = [&](int step) {
        if (step == 1) pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
        for (const TimedEvent& t : c.events)
            if (kFirst + t.step == step) pushTimed(t);
        if (step == last + 90) RegisterFile[10] = 1;
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_NORMAL);
    EXPECT_FALSE(hitLimit);
    EXPECT_EQ(RegisterFile[31], c.switches ? 1 : 0) << "the screen switch";
    if (c.switches) {
        for (int r = 210; r <= 214; r++) EXPECT_EQ(RegisterFile[r], 0) << "frames with a button in register " << r;
    } else {
        EXPECT_GT(RegisterFile[212], 0) << "Return alone is a game key";
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, AltEnterOrders,
    ::testing::Values(
        SwitchOrder{"Tapped", tap(3), true},
        SwitchOrder{"AfterAPointerMove", tap(3, {motion(3)}), true},
        SwitchOrder{"AsTheWindowGetsTheFocus", tap(3, {window(3, SDL_WINDOWEVENT_FOCUS_GAINED)}), true},
        SwitchOrder{"AltLetGoFirst",
            {key(3, kAlt, true, kWithAlt), key(3, kReturn, true, kWithAlt), key(4, kAlt, false, 0),
                key(6, kReturn, false, 0)},
            true},
        SwitchOrder{"FocusLostAndRegainedWhileHeld",
            {window(3, SDL_WINDOWEVENT_ENTER), key(3, kAlt, true, kWithAlt), key(3, kReturn, true, kWithAlt),
                window(4, SDL_WINDOWEVENT_FOCUS_LOST), key(4, kReturn, false, kWithAlt), key(4, kAlt, false, 0),
                window(6, SDL_WINDOWEVENT_FOCUS_GAINED), key(6, kAlt, true, kWithAlt), key(8, kAlt, false, 0)},
            true},
        SwitchOrder{"HeldPastTheCoolDown", heldFor(100), true},
        SwitchOrder{"ReturnAlone", {key(3, kReturn, true, 0), key(4, kReturn, false, 0)}, false},
        SwitchOrder{"AltLetGoBeforeReturn",
            {key(3, kAlt, true, kWithAlt), key(3, kAlt, false, 0), key(4, kReturn, true, 0), key(5, kReturn, false, 0)},
            false}),
    [](const ::testing::TestParamInfo<SwitchOrder>& i) { return std::string(i.param.what); });

TEST_F(WinMainRun, LosingTheFocusInFullScreenSwitchesToWindowed)
{
    ASSERT_TRUE(TESTmakeMinimalGame(gameDir));
    SAVEsetGlobalFlag(21);
    onStep = [&](int step) {
        if (step == 2) pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
        if (step == 6) {
            EXPECT_EQ(AppState.fullScreen, 0);
            EXPECT_EQ(AppState.appActive, 0);
            EXPECT_EQ(SAVEtestGlobalFlag(21), 0);
            RegisterFile[10] = 1;
        }
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_NORMAL);
}
}

namespace {
// Standard error into a file while it lives.
struct StderrToFile {
    int saved = -1;
    explicit StderrToFile(const std::string& path)
    {
        std::fflush(stderr);
        saved = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrToFile()
    {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
};
}  // namespace

// A close request that comes while the script loops without a Wait waits
// in the queue, where the loop cannot take it; once the game has said
// where the script spins, the request ends the game as its close does. The
// first frame step spins for good, so the run ends only that way; a guard
// ends a hung run.
TEST_F(WinMainRun, ACloseRequestEndsAScriptThatNeverWaits)
{
    const char* script = ":Start\n@1 = 5\n:Spin\n@2 = @2 + 1\nJump \"Spin\"\n";
    ScriptCompileResult out;
    ASSERT_TRUE(SCRcompileSource(script, std::strlen(script), &out));
    ASSERT_TRUE(TESTwriteFile(gameDir + "/ScrBin/_system.gkx",
        std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size())));
    // The spin is told on the player's clock.
    PLATsetFakeClock(0);
    static int inputs = 0;
    inputs = 0;
    TESTbackend().probe = [](int stage) {
        // The close box, at the input update of the first step.
        if (stage == PROBE_INPUT && inputs++ == 0) PLATpostQuit();
        probe(stage);
    };
    std::atomic<bool> ended{false};
    std::thread guard([&] {
        for (int i = 0; i < 1200 && !ended; i++) usleep(100000);
        if (!ended) {
            std::fprintf(stderr, "the close request did not end the spinning script\n");
            std::abort();
        }
    });
    int status = 0;
    {
        StderrToFile capture(gameDir + "/stderr.txt");
        status = WinMain(nullptr, nullptr, "", 1);
    }
    ended = true;
    guard.join();
    EXPECT_EQ(status, SYS_EXIT_NORMAL);
    // No logic frame ran after the one that spun.
    EXPECT_EQ(inputs, 1);
    EXPECT_EQ(RegisterFile[1], 5);
    EXPECT_GT(RegisterFile[2], 0);
    EXPECT_FALSE(PLATisWindow(AppState.window));
    EXPECT_EQ(AppState.running, 0);
    EXPECT_EQ(TESTreadFile(gameDir + "/stderr.txt"),
        "sorano: the main script, in _system.gks after label \"Spin\", has run for 3 seconds without a Wait, so the "
        "game stands still; a close request or a stop signal ends it\n");
}
