/*
 * Tests the window procedure by two routes: messages handed straight to it, which take effect at
 * once, and SDL events or posted messages, which wait in a queue until a test drains or dispatches
 * them. The fixture creates the window, empties that queue and sets gameRunning. The tests then
 * read the outcome from AppState, RegisterFile, the layer queue and the global store.
 * RegisterFile[10] set to 1 stands for a requested game end.
 */
#include "shell_fixture.h"
#include "base/movie.h"

namespace {
// The window procedure on its own: a window of its class, the game running.
class WindowProc : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(PLATinitVideo());
        ASSERT_TRUE(SYScreateWindow(nullptr, nullptr, 1));
        // Whatever SDL said about the new window is not what these tests look at.
        PLATpumpEvents();
        PLATresetMessages();
        gameRunning = 1;
    }
    void TearDown() override
    {
        // Cleared first, because ShellTest::TearDown releases input only when running is 0.
        AppState.running = 0;
        PLATdestroyWindow(AppState.window);
        ShellTest::TearDown();
    }
    static intptr_t send(uint32_t m, uintptr_t w = 0, intptr_t l = 0)
    {
        return SYSwindowProc(AppState.window, m, w, l);
    }
    // Takes messages off the queue without running the window procedure, so they have no effect.
    // It stops after 33, so a queue that keeps refilling cannot hang the test.
    static std::vector<PlatMsg> drain()
    {
        std::vector<PlatMsg> out;
        PlatMsg m;
        while (PLATpeekMessage(&m)) {
            PLATgetMessage(&m);
            out.push_back(m);
            if (out.size() > 32) break;
        }
        return out;
    }
    // Runs the window procedure on everything queued, as the main loop does.
    static void dispatchAll()
    {
        PlatMsg m;
        // Messages that a handler posts are run in the same call, up to 64 in all; WM_QUIT is
        // taken off but not dispatched.
        for (int i = 0; i < 64 && PLATpeekMessage(&m); i++) {
            PLATgetMessage(&m);
            if (m.message != WM_QUIT) PLATdispatchMessage(&m);
        }
    }
};

TEST_F(WindowProc, CloseRequestQueuesLayerEventsAndIsIgnoredOnceTheGameEnds)
{
    EXPECT_EQ(send(WM_SYSCOMMAND, SC_CLOSE), 0);
    EXPECT_EQ(LAYERqueueLength(), 1);
    EXPECT_EQ(LAYERqueueAt(0), 0x101u);
    // Uses up the queued 0x101 and opens layer 1, so the next close starts from an empty queue.
    LAYERupdate();
    ASSERT_TRUE(layerOpen(1));
    // With layer 1 open: open first, then the game end.
    send(WM_SYSCOMMAND, SC_CLOSE | 0x2); // the low bits are the system's own
    ASSERT_EQ(LAYERqueueLength(), 2);
    EXPECT_EQ(LAYERqueueAt(0), 0x101u);
    EXPECT_EQ(LAYERqueueAt(1), 0x1F1u);
    // The queue has to be empty here, or the length of 0 below would not show that the last close
    // added nothing.
    LAYERcommand(0x10, -1, 0, nullptr);
    RegisterFile[10] = 1;
    send(WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_EQ(LAYERqueueLength(), 0);
    RegisterFile[10] = 0;
}

TEST_F(WindowProc, SystemKeys)
{
    // Alt+F4 requests the game end directly, without the layer events that SC_CLOSE queues.
    EXPECT_EQ(send(WM_SYSKEYDOWN, VK_F4), 0);
    EXPECT_EQ(RegisterFile[10], 1);
    RegisterFile[10] = 0;
    EXPECT_EQ(send(WM_SYSKEYDOWN, VK_MENU), 0);
    EXPECT_EQ(send(WM_SYSKEYDOWN, VK_F10), 0);
    EXPECT_EQ(send(WM_SYSCOMMAND, SC_SIZE), 0);
    EXPECT_EQ(send(WM_SYSCOMMAND, SC_MAXIMIZE), 0);
    EXPECT_EQ(RegisterFile[10], 0);
    EXPECT_EQ(AppState.fullScreen, 0);
    EXPECT_EQ(LAYERqueueLength(), 0);
}

TEST_F(WindowProc, InitMenuGraysSizeAndMaximize)
{
    EXPECT_EQ(send(WM_INITMENU), 0);
    // Items of the system menu count from 0: 2 is Size, 3 is Minimize, 4 is Maximize.
    EXPECT_TRUE(PLATisMenuItemGrayed(AppState.window, 2));
    EXPECT_TRUE(PLATisMenuItemGrayed(AppState.window, 4));
    EXPECT_FALSE(PLATisMenuItemGrayed(AppState.window, 3));
}

TEST_F(WindowProc, WheelAccumulates)
{
    // The delta is the signed high word of wParam: -120 + 240 = 120.
    send(WM_MOUSEWHEEL, uintptr_t(uint16_t(int16_t(-120))) << 16);
    send(WM_MOUSEWHEEL, uintptr_t(240) << 16);
    EXPECT_EQ(AppState.wheelAccum, 120);
    AppState.wheelMsgId = PLATregisterWindowMessage("MSWHEEL_ROLLMSG");
    // This message does not carry its delta in the high word, where -360 would read as -1. The sum
    // is 120 - 360 = -240.
    send(AppState.wheelMsgId, uintptr_t(-360));
    EXPECT_EQ(AppState.wheelAccum, -240);
    EXPECT_EQ(send(WM_SETCURSOR), 1);
}

TEST_F(WindowProc, MovesAreStoredOnlyWhileRunningWindowedAt800By600)
{
    PlatRect r;
    PLATmoveWindow(AppState.window, 40, 50, 800, 600, 0);
    ASSERT_TRUE(PLATgetWindowRect(AppState.window, &r));
    EXPECT_EQ(SAVEgetGlobalValue(11), r.left + 0x10000);
    EXPECT_EQ(SAVEgetGlobalValue(12), r.top + 0x10000);
    // Each move from here on breaks one condition (game running, 800 by 600, windowed), so value
    // 11 must keep the left edge of the first move.
    gameRunning = 0;
    PLATmoveWindow(AppState.window, 70, 80, 800, 600, 0);
    EXPECT_EQ(SAVEgetGlobalValue(11), r.left + 0x10000);
    gameRunning = 1;
    PLATmoveWindow(AppState.window, 70, 80, 640, 480, 0);
    EXPECT_EQ(SAVEgetGlobalValue(11), r.left + 0x10000);
    AppState.fullScreen = 1;
    PLATmoveWindow(AppState.window, 90, 80, 800, 600, 0);
    EXPECT_EQ(SAVEgetGlobalValue(11), r.left + 0x10000);
    AppState.fullScreen = 0;
}

TEST_F(WindowProc, CloseWhileNotRunningDoesNothing)
{
    // AppState.running and gameRunning are separate flags; the first being 0 is enough for
    // WM_CLOSE to be ignored.
    AppState.running = 0;
    EXPECT_EQ(send(WM_CLOSE), 0);
    EXPECT_TRUE(PLATisWindow(AppState.window));
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(gameRunning, 1);
}

TEST_F(WindowProc, DestroyWhileRunningStopsAndPostsQuit)
{
    AppState.running = 1;
    EXPECT_EQ(send(WM_DESTROY), 0);
    EXPECT_EQ(AppState.running, 0);
    EXPECT_EQ(AppState.quitting, 1);
    EXPECT_EQ(gameRunning, 0);
    PlatMsg m;
    ASSERT_TRUE(PLATpeekMessage(&m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(PLATgetMessage(&m), 0);
}

TEST_F(WindowProc, FocusLossInFullScreenWaitsForAClosingMovie)
{
    AppState.fullScreen = 1;
    SYSsetWindowStyle(1);
    // A closing movie and quitting each keep full screen through a focus loss, but appActive still
    // drops to 0 during the movie.
    movieClosingFlag = 1;
    send(WM_ACTIVATEAPP, 0);
    EXPECT_EQ(AppState.appActive, 0);
    EXPECT_EQ(AppState.fullScreen, 1);
    movieClosingFlag = 0;
    AppState.quitting = 1;
    send(WM_ACTIVATEAPP, 0);
    EXPECT_EQ(AppState.fullScreen, 1);
    AppState.quitting = 0;
    send(WM_ACTIVATEAPP, 1);
    EXPECT_EQ(AppState.appActive, 1);
    EXPECT_EQ(AppState.fullScreen, 1);
    send(WM_ACTIVATEAPP, 0);
    EXPECT_EQ(AppState.fullScreen, 0);
    // Nothing is dispatched in this test, so modeSwitching stays 1; handling WM_MODE_SWITCHED is
    // what clears it.
    EXPECT_EQ(AppState.modeSwitching, 1);
    // A second switch while one is under way returns at once.
    EXPECT_EQ(SYSenterFullScreen(), 1);
    EXPECT_EQ(AppState.fullScreen, 0);
}

// Hiding the window for the switch costs it the focus, and the window
// system says so only after the switch, often once the window is back.
// That loss is not the player leaving: full screen stays. One that comes
// after the window had the focus again is (Alt+Tab).
TEST_F(WindowProc, FocusLostByTheSwitchItselfKeepsFullScreen)
{
    PLATshowWindow(AppState.window, 1);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    dispatchAll();
    ASSERT_EQ(AppState.appActive, 1);
    pushKey(SDLK_RETURN, KMOD_LALT);
    // Runs the key message and also the completion of the switch that it starts, so modeSwitching
    // is back to 0 afterwards.
    dispatchAll();
    ASSERT_EQ(AppState.fullScreen, 1);
    ASSERT_EQ(AppState.modeSwitching, 0);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    dispatchAll();
    EXPECT_EQ(AppState.fullScreen, 1);
    EXPECT_EQ(AppState.appActive, 1);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    dispatchAll();
    EXPECT_EQ(AppState.appActive, 0);
    EXPECT_EQ(AppState.fullScreen, 0);
}

TEST_F(WindowProc, CompletionWhileQuittingLeavesTheSettings)
{
    SAVEsetGlobalFlag(21);
    AppState.quitting = 1;
    AppState.modeSwitching = 1;
    // The completion ends the switch in both runs, but flag 21 and RegisterFile[31] change only
    // when the program is not quitting.
    send(WM_MODE_SWITCHED, 0);
    EXPECT_EQ(SAVEtestGlobalFlag(21), 1);
    EXPECT_EQ(RegisterFile[31], 0);
    EXPECT_EQ(AppState.modeSwitching, 0);
    AppState.quitting = 0;
    AppState.modeSwitching = 1;
    send(WM_MODE_SWITCHED, 0);
    EXPECT_EQ(SAVEtestGlobalFlag(21), 0);
    EXPECT_EQ(RegisterFile[31], 1);
}

// SDL events become the messages of the table.
TEST_F(WindowProc, SdlEventsBecomeMessages)
{
    pushKey(SDLK_RETURN, KMOD_LALT);
    pushKey(SDLK_RETURN, KMOD_NONE); // a plain Enter is game input only
    pushKey(SDLK_F4, KMOD_RALT);
    pushKey(SDLK_F10, KMOD_NONE);
    pushKey(SDLK_LALT, KMOD_LALT);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = SDL_GetWindowID(PLATsdlWindow(AppState.window));
    wheel.wheel.y = -1;
    SDL_PushEvent(&wheel);
    pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    std::vector<PlatMsg> got = drain();
    // Eight events give eight messages: the plain Enter gives none and the focus loss gives two.
    // One wheel step down becomes -120 in the high word, 0xFF88 << 16.
    std::vector<std::pair<uint32_t, uintptr_t>> want = {
        {WM_SYSKEYDOWN, VK_RETURN},    {WM_SYSKEYDOWN, VK_F4},         {WM_SYSKEYDOWN, VK_F10},
        {WM_SYSKEYDOWN, VK_MENU},      {WM_MOUSEWHEEL, uintptr_t(uint16_t(-120)) << 16},
        {WM_SYSCOMMAND, SC_CLOSE},     {WM_ACTIVATE, WA_INACTIVE},     {WM_ACTIVATEAPP, 0},
    };
    std::vector<std::pair<uint32_t, uintptr_t>> seen;
    for (const PlatMsg& m : got)
        if (m.message != WM_PAINT && m.message != WM_SETCURSOR) seen.push_back({m.message, m.wParam});
    EXPECT_EQ(seen, want);
}

TEST_F(WindowProc, PostedMessagesComeBeforeQuitAndQuitBeforePaint)
{
    // Requested in the reverse of the expected order: as in Win32, quit waits for posted messages,
    // and paint waits for both.
    PLATinvalidate(AppState.window);
    PLATpostQuitMessage(1);
    PLATpostMessage(AppState.window, WM_MODE_SWITCHED, 1, 0);
    std::vector<PlatMsg> got = drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, WM_MODE_SWITCHED);
    EXPECT_EQ(got[1].message, WM_QUIT);
    EXPECT_EQ(got[2].message, WM_PAINT);
}

TEST_F(WindowProc, DestroyedWindowDropsItsMessages)
{
    PLATpostMessage(AppState.window, WM_MODE_SWITCHED, 1, 0);
    // The quit is posted even with running at 0, while the message queued above goes away with its
    // window.
    AppState.running = 0;
    PLATdestroyWindow(AppState.window);
    std::vector<PlatMsg> got = drain();
    ASSERT_EQ(got.size(), 1u); // only the quit that WM_DESTROY posts
    EXPECT_EQ(got[0].message, WM_QUIT);
    EXPECT_EQ(PLATsdlWindow(AppState.window), nullptr);
}
}
