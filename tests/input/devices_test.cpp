// Input codes from the devices: keys, mouse, wheel, joysticks, both paths.
#include <functional>
#include <thread>
#include "input_fixture.h"

using Devices = InputTest;

TEST_F(Devices, KeyPressedAndReleasedInOneFrameShowsBothEdges)
{
    sendKey(SDL_SCANCODE_RETURN, true);
    sendKey(SDL_SCANCODE_RETURN, false);
    frame();
    EXPECT_EQ(InputState.pressed[DIK_RETURN], 0x80);
    EXPECT_EQ(InputState.released[DIK_RETURN], 0x80);
    EXPECT_EQ(InputState.current[DIK_RETURN], 0);
    EXPECT_TRUE(pressedMask & 0x10);
    EXPECT_TRUE(releasedMask & 0x10);
    EXPECT_TRUE(heldMask & 0x10);  // held counts what was pressed this frame
    frame();
    EXPECT_EQ(InputState.pressed[DIK_RETURN], 0);
    EXPECT_EQ(InputState.released[DIK_RETURN], 0);
    EXPECT_EQ(heldMask & 0x10, 0u);
}

TEST_F(Devices, HeldKeyIsCurrentAndPreviousWithOneEdgeEach)
{
    sendKey(SDL_SCANCODE_Z, true);
    frame();
    EXPECT_EQ(InputState.current[DIK_Z], 0x80);
    EXPECT_EQ(InputState.pressed[DIK_Z], 0x80);
    frame();
    EXPECT_EQ(InputState.current[DIK_Z], 0x80);
    EXPECT_EQ(InputState.previous[DIK_Z], 0x80);
    EXPECT_EQ(InputState.pressed[DIK_Z], 0);
    sendKey(SDL_SCANCODE_Z, false);
    frame();
    EXPECT_EQ(InputState.current[DIK_Z], 0);
    EXPECT_EQ(InputState.released[DIK_Z], 0x80);
}

TEST_F(Devices, ScancodesMapToEngineKeyCodes)
{
    struct Case {
        SDL_Scancode sc;
        int code;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_RCTRL, 0x9D},
        {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_UP, 0xC8},
        {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_RALT, 0xB8},
    };
    for (const Case& c : cases) EXPECT_EQ(PLATscancodeToKey(c.sc), c.code) << c.sc;
    EXPECT_EQ(PLATscancodeToKey(-1), 0);
    EXPECT_EQ(PLATscancodeToKey(100000), 0);
}

TEST_F(Devices, WheelNotchLastsOneFrame)
{
    struct Case {
        int x, y, code, bit;
    } cases[] = {{0, 1, 0x106, 30}, {0, -1, 0x107, 31}, {1, 0, 0x105, -1}, {-1, 0, 0x104, -1}};
    for (const Case& c : cases) {
        sendWheel(c.x, c.y);
        frame();
        EXPECT_EQ(InputState.current[c.code], 0x80) << c.code;
        EXPECT_EQ(InputState.pressed[c.code], 0x80) << c.code;
        if (c.bit >= 0) {
            EXPECT_TRUE(heldMask & (1u << c.bit));
        }
        frame();
        EXPECT_EQ(InputState.current[c.code], 0) << c.code;
        frame();
    }
}

// A spun wheel: up in frames 3, 4 and 5, down in 8 and 9. Every frame with
// a notch is a press of its code, in the logical masks and in the key
// repeats the menus step by, not only the first of a run.
void checkSpunWheel(const std::function<void(int)>& notch, const std::function<void()>& frame)
{
    for (int f = 1; f <= 11; f++) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const int dir = f >= 3 && f <= 5 ? 1 : (f == 8 || f == 9 ? -1 : 0);
        if (dir)
            notch(dir);
        frame();
        const uint32_t bit = dir > 0 ? 1u << 30 : (dir < 0 ? 1u << 31 : 0);
        for (int code : {0x106, 0x107}) {
            const int want = (code == 0x106 && dir > 0) || (code == 0x107 && dir < 0) ? 0x80 : 0;
            EXPECT_EQ(InputState.current[code], want) << std::hex << code;
            EXPECT_EQ(InputState.pressed[code], want) << std::hex << code;
        }
        EXPECT_EQ(pressedMask & 0xC0000000u, bit);
        EXPECT_EQ(heldMask & 0xC0000000u, bit);
        EXPECT_EQ(repeatMask1 & 0xC0000000u, bit);
        EXPECT_EQ(repeatMask2 & 0xC0000000u, bit);
    }
}

TEST_F(Devices, EachFrameOfASpunWheelIsAPress)
{
    checkSpunWheel([](int dir) { sendWheel(0, dir); }, [this] { frame(); });
}

TEST_F(Devices, MouseButtonsComeFromTheButtonState)
{
    sendButton(SDL_BUTTON_LEFT, true);
    frame();
    EXPECT_EQ(InputState.current[0x110], 0x80);
    EXPECT_EQ(InputState.pressed[0x110], 0x80);
    EXPECT_EQ(mouseHeldMask, 1u);
    EXPECT_EQ(mousePressedMask, 1u);
    EXPECT_EQ(heldMask & 0x10110u, 0x10110u);  // OK, its twin and the left-button bit
    int32_t info[5];
    INPgetMouseInfo(info);
    EXPECT_EQ(info[0], 1);
    sendButton(SDL_BUTTON_LEFT, false);
    frame();
    EXPECT_EQ(mouseReleasedMask, 1u);
    // A click inside one frame leaves the button state as it was, but the
    // queue saw both edges: a tap is pressed and released in that frame.
    sendButton(SDL_BUTTON_RIGHT, true);
    sendButton(SDL_BUTTON_RIGHT, false);
    frame();
    EXPECT_EQ(InputState.current[0x111], 0);
    EXPECT_EQ(InputState.pressed[0x111], 0x80);
    EXPECT_EQ(InputState.released[0x111], 0x80);
    EXPECT_EQ(mousePressedMask, 2u);
    EXPECT_EQ(mouseReleasedMask, 2u);
    frame();
    EXPECT_EQ(InputState.pressed[0x111], 0);
    EXPECT_EQ(InputState.released[0x111], 0);
}

TEST_F(Devices, InactiveWindowReadsNoKeys)
{
    sendKey(SDL_SCANCODE_SPACE, true);
    INPacquire(0);
    frame();
    EXPECT_EQ(InputState.current[DIK_SPACE], 0);
    INPacquire(1);
    frame();
    EXPECT_EQ(InputState.current[DIK_SPACE], 0x80);
}

TEST_F(Devices, FullScreenClipKeepsThePointerInside)
{
    AppState.fullScreen = 1;
    int32_t rect[4] = {100, 200, 50, 40};
    INPsetClipRect(rect, 1);
    struct Case {
        int x, y, ex, ey;
    } cases[] = {{10, 10, 100, 200}, {500, 500, 149, 239}, {120, 220, 120, 220}};
    for (const Case& c : cases) {
        sendMotion(c.x, c.y);
        frame();
        EXPECT_EQ(mouseX, c.ex);
        EXPECT_EQ(mouseY, c.ey);
    }
    // Windowed, the clip has no effect.
    AppState.fullScreen = 0;
    sendMotion(10, 10);
    frame();
    EXPECT_EQ(mouseX, 10);
}

TEST_F(Devices, AxisThresholdEdges)
{
    plug(0, true);
    INPrecreate(nullptr);
    INPacquire(1);
    struct Case {
        int32_t value;
        bool low, high;
    } cases[] = {{0, true, false}, {16383, true, false}, {16384, false, false}, {32768, false, false},
                 {49152, false, false}, {49153, false, true}, {65535, false, true}};
    // Codes per axis: X +0/+1, Y +2/+3, Rz +4/+5, Z +6/+7.
    struct Axis {
        int32_t PlatJoyState::*field;
        int lowCode;
    } axes[] = {{&PlatJoyState::x, 0}, {&PlatJoyState::y, 2}, {&PlatJoyState::rz, 4}, {&PlatJoyState::z, 6}};
    for (const Axis& a : axes) {
        for (const Case& c : cases) {
            pad(0, [&](FakePad& p) {
                centrePad(p);
                p.state.*(a.field) = c.value;
            });
            frame();
            EXPECT_EQ(InputState.current[0x120 + a.lowCode] != 0, c.low) << a.lowCode << " " << c.value;
            EXPECT_EQ(InputState.current[0x121 + a.lowCode] != 0, c.high) << a.lowCode << " " << c.value;
        }
    }
}

TEST_F(Devices, SecondJoystickButtonsAndUnplugClearsWithinASecond)
{
    plug(0, true);
    plug(1, true);
    plug(2, true);
    INPrecreate(nullptr);
    INPacquire(1);
    EXPECT_GE(fakeJoys().opened[2], 1);  // a third one is opened but gives no codes
    pad(1, [](FakePad& p) {
        p.state.buttons[0] = 0x80;
        p.state.buttons[15] = 0x80;
    });
    pad(2, [](FakePad& p) { p.state.buttons[0] = 0x80; });
    frame();
    EXPECT_EQ(InputState.current[0x150], 0x80);
    EXPECT_EQ(InputState.current[0x15F], 0x80);
    EXPECT_EQ(InputState.current[0x130], 0);
    pad(0, [](FakePad& p) { p.state.buttons[3] = 0x80; });
    frame();
    EXPECT_EQ(InputState.current[0x133], 0x80);
    EXPECT_TRUE(heldMask & (1u << 11));

    // Unplug the second: the next rescan (at most a second away) rebuilds the list.
    plug(1, false);
    int opened = fakeJoys().opened[0];
    int ms = 0;
    while (fakeJoys().opened[0] == opened && ms < 3000) {
        fakeNow() += 16;
        ms += 16;
        frame();
    }
    EXPECT_LE(ms, 1000 + 16);
    for (int c = 0x140; c < 0x160; c++) EXPECT_EQ(InputState.current[c], 0) << c;
    frame();
    EXPECT_EQ(InputState.current[0x133], 0x80);  // the first one is read again
}

TEST_F(Devices, JoystickRecordsGiveEdgesInsideOneFrame)
{
    plug(0, true);
    INPrecreate(nullptr);
    INPacquire(1);
    pad(0, [](FakePad& p) {
        p.recs[0] = {48 + 2, 0x80};
        p.recs[1] = {48 + 2, 0};
        p.recs[2] = {0, 100};  // X far left
        p.recCount = 3;
    });
    frame();
    EXPECT_EQ(InputState.pressed[0x132], 0x80);
    EXPECT_EQ(InputState.released[0x132], 0x80);
    EXPECT_EQ(InputState.pressed[0x120], 0x80);
    // Back to the centre: the low code that was set before is released.
    pad(0, [](FakePad& p) {
        p.state.x = 100;
        p.recCount = 0;
    });
    frame();
    EXPECT_EQ(InputState.current[0x120], 0x80);
    pad(0, [](FakePad& p) {
        p.state.x = 32768;
        p.recs[0] = {0, 32768};
        p.recCount = 1;
    });
    frame();
    EXPECT_EQ(InputState.released[0x120], 0x80);
    EXPECT_EQ(InputState.current[0x120], 0);
}

TEST_F(Devices, HotPluggedJoystickIsFoundAtTheNextRescan)
{
    frame();
    plug(0, true);
    pad(0, [](FakePad& p) { p.state.buttons[1] = 0x80; });
    bool seen = false;
    for (int i = 0; i < 80 && !seen; i++) {
        fakeNow() += 16;
        frame();
        seen = InputState.current[0x131] != 0;
    }
    EXPECT_TRUE(seen);
}

// Without the primary interface: key state, wheel sum and polled joysticks.
class Fallback : public InputTest {
protected:
    void Start() override
    {
        PLATinputForceFallback(1);
        InputTest::Start();
    }
};

TEST_F(Fallback, KeyInsideOneFrameShowsNowhere)
{
    sendKey(SDL_SCANCODE_RETURN, true);
    sendKey(SDL_SCANCODE_RETURN, false);
    frame();
    EXPECT_EQ(InputState.pressed[DIK_RETURN], 0);
    EXPECT_EQ(InputState.released[DIK_RETURN], 0);
    sendKey(SDL_SCANCODE_RETURN, true);
    frame();
    EXPECT_EQ(InputState.current[DIK_RETURN], 0x80);
    EXPECT_EQ(InputState.pressed[DIK_RETURN], 0x80);
    sendKey(SDL_SCANCODE_RETURN, false);
    frame();
    EXPECT_EQ(InputState.released[DIK_RETURN], 0x80);
}

TEST_F(Fallback, WheelSumOfTheWindowGivesOneFrame)
{
    AppState.wheelAccum = -240;
    frame();
    EXPECT_EQ(InputState.current[0x107], 0x80);
    EXPECT_EQ(AppState.wheelAccum, 0);
    frame();
    EXPECT_EQ(InputState.current[0x107], 0);
}

TEST_F(Fallback, EachFrameOfASpunWheelIsAPress)
{
    checkSpunWheel([](int dir) { AppState.wheelAccum += 120 * dir; }, [this] { frame(); });
}

TEST_F(Fallback, PolledJoysticksUseTheirRangeQuarters)
{
    EXPECT_TRUE(INPjoyTimerRunning());
    INPjoyTimerPoll();  // marks joystick 1 absent
    pad(1, [](FakePad& p) {
        p.caps = {0, 1000, 0, 1000, 0, 1000, 0, 1000, 12, 4};
        p.state.x = p.state.y = p.state.z = p.state.rz = 500;
        p.attached = true;
    });
    // The first poll that answers after an absence reads the caps.
    INPjoyTimerPoll();
    struct Case {
        uint32_t v;
        bool low, high;
    } cases[] = {{249, true, false}, {250, false, false}, {750, false, false}, {751, false, true}};
    for (const Case& c : cases) {
        pad(1, [&](FakePad& p) {
            p.state.x = int32_t(c.v);
            p.state.rz = int32_t(c.v);
            p.state.buttons[4] = 0x80;
        });
        INPjoyTimerPoll();
        frame();
        EXPECT_EQ(InputState.current[0x140] != 0, c.low) << c.v;
        EXPECT_EQ(InputState.current[0x141] != 0, c.high) << c.v;
        EXPECT_EQ(InputState.current[0x144] != 0, c.low) << c.v;
        EXPECT_EQ(InputState.current[0x145] != 0, c.high) << c.v;
        EXPECT_EQ(InputState.current[0x154], 0x80);
    }
    plug(1, false);
    INPjoyTimerPoll();
    frame();
    EXPECT_EQ(InputState.current[0x154], 0);
    EXPECT_EQ(InputState.released[0x154], 0x80);
}

TEST_F(Fallback, PollingThreadFeedsTheFrames)
{
    pad(0, [](FakePad& p) {
        p.attached = true;
        p.state.buttons[0] = 0x80;
    });
    bool seen = false;
    // Bounded only against a hang: a loaded machine may hold the thread back.
    for (int i = 0; i < 24000 && !seen; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        frame();
        seen = InputState.current[0x130] != 0;
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(heldMask & 0x10);
    // Releasing stops the thread; its last codes are not left behind.
    INPrelease();
    EXPECT_FALSE(INPjoyTimerRunning());
    frame();
    EXPECT_EQ(InputState.current[0x130], 0);
}

// The poller wakes only while a joystick answers: parked, it waits without a
// timeout, and an idle game never wakes it. These start with none attached.
class Parking : public Fallback {
protected:
    void Start() override
    {
        for (int i = 0; i < 16; i++) plug(i, false);
        Fallback::Start();
    }
    void TearDown() override
    {
        Fallback::TearDown();
        for (int i = 0; i < 16; i++) plug(i, false);
    }
};

TEST_F(Parking, PollerStartsAwakeOnlyWithAJoystickThere)
{
    for (bool there : {false, true}) {
        INPrelease();
        plug(1, there);
        INPinit(nullptr);
        EXPECT_TRUE(INPjoyTimerRunning()) << there;
        EXPECT_EQ(INPjoyTimerAwake() != 0, there);
    }
}

TEST_F(Parking, PollerParksWhileNoJoystickAnswersAndWakesForOnePluggedLater)
{
    auto until = [](auto done) {
        for (int i = 0; i < 24000 && !done(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    EXPECT_TRUE(INPjoyTimerRunning());
    EXPECT_FALSE(INPjoyTimerAwake());
    frame();
    EXPECT_FALSE(INPjoyTimerAwake()) << "a frame without a joystick leaves it parked";
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        pad(0, [](FakePad& p) {
            p.attached = true;
            p.state.buttons[2] = 0x80;
        });
        frame();
        EXPECT_TRUE(INPjoyTimerAwake()) << "the frame that sees a joystick wakes the poller";
        // Only the thread's polls give the codes.
        EXPECT_TRUE(until([&] {
            frame();
            return InputState.current[0x132] != 0;
        }));
        plug(0, false);
        // The first of its polls that finds none parks it and clears the codes.
        EXPECT_TRUE(until([] { return !INPjoyTimerAwake(); }));
        frame();
        EXPECT_EQ(InputState.current[0x132], 0);
        EXPECT_EQ(InputState.released[0x132], 0x80);
        EXPECT_TRUE(INPjoyTimerRunning());
    }
    // A parked poller still ends on the release.
    INPrelease();
    EXPECT_FALSE(INPjoyTimerRunning());
    EXPECT_FALSE(INPjoyTimerAwake());
}

TEST_F(Parking, PollThatFindsNoJoystickParksThePoller)
{
    plug(0, true);
    frame();
    ASSERT_TRUE(INPjoyTimerAwake());
    plug(0, false);
    INPjoyTimerPoll();
    EXPECT_FALSE(INPjoyTimerAwake());
    // One joystick of the two is enough to keep it awake.
    plug(1, true);
    frame();
    ASSERT_TRUE(INPjoyTimerAwake());
    INPjoyTimerPoll();
    EXPECT_TRUE(INPjoyTimerAwake());
}

#include "plat/video.h"

// The pointer in the picture's coordinates, whatever the window's size.
TEST_F(Devices, PointerIsReportedInPictureCoordinates)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    SDL_Window* w = SDL_CreateWindow("t", 0, 0, 1600, 1000, SDL_WINDOW_HIDDEN);
    ASSERT_NE(w, nullptr);
    PLATvideoOpen(w, 800, 600);
    if (!PLATvideoHasOutput()) {
        PLATvideoClose();
        SDL_DestroyWindow(w);
        GTEST_SKIP() << "no renderer";
    }
    // 1600 x 1000 shows the picture scaled by 5/3 between side bars of 133
    // pixels; a point on a bar is the nearest point of the page.
    struct Case {
        int wx, wy, px, py;
    } cases[] = {{800, 500, 400, 300}, {0, 0, 0, 0}, {100, 50, 0, 30}, {1465, 999, 799, 599}, {1500, 500, 799, 300},
        {140, 500, 4, 300}};
    for (const Case& c : cases) {
        sendMotion(c.wx, c.wy);
        frame();
        EXPECT_EQ(mouseX, c.px) << c.wx << "," << c.wy;
        EXPECT_EQ(mouseY, c.py) << c.wx << "," << c.wy;
    }
    // Moving the pointer by a picture point comes back as that point.
    INPmoveCursor(123, 456);
    frame();
    EXPECT_EQ(mouseX, 123);
    EXPECT_EQ(mouseY, 456);
    PLATvideoClose();
    SDL_DestroyWindow(w);
}

TEST(InputLifetime, ProcessEndsCleanlyWithThePollerRunning)
{
    PLATinputReset();
    PLATinputForceFallback(1);
    INPinit(nullptr);
    EXPECT_TRUE(INPjoyTimerRunning());
    PLATinputForceFallback(0);  // the thread is left running on purpose
}
