// The key, mouse and cursor commands from a running script, with keys
// pressed through the platform's event queue.
#include <cstring>
#include <string>
#include "base/cursor.h"
#include "engine/shell.h"
#include "input_fixture.h"
#include "lib/testlib.h"
#include "plat/sysinfo.h"
#include "plat/window.h"
#include "script/cell.h"
#include "script/compiler.h"
#include "script/vm.h"

namespace {

// Runs a small script against SDL key events and reads the outcome from the script registers. The
// fixture compiles the script, writes the image into a temporary game folder and starts it there;
// a step then pumps events, updates the input and runs the scripts, in that order, so a queued key
// reaches the script in the same step. Register 200 counts presses and 201 held frames, while 300
// and 301 take the pressed and held masks. The status functions are also checked alone, on masks
// set by hand.
const char kScript[] =
    ":Start\n"
    "KeyStsGet 2, 300\n"
    "KeyStsGet 0, 301\n"
    "KeyJump 16, 0, \"Pressed\"\n"
    "KeyJump 32, 1, \"Held\"\n"
    "Wait 1\n"
    "Jump \"Start\"\n"
    ":Pressed\n"
    "@200 = @200 + 1\n"
    "Wait 1\n"
    "Jump \"Start\"\n"
    ":Held\n"
    "@201 = @201 + 1\n"
    "Wait 1\n"
    "Jump \"Start\"\n";

void queueKey(SDL_Scancode sc, bool down)
{
    SDL_Event e;
    // Zeroing the whole event union leaves repeat and the modifiers at 0: a plain first press.
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

class ScriptKeys : public InputTest {
protected:
    std::string game;
    void Start() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
        InputTest::Start();
        game = TESTmakeTempDir("inputscript");
        ScriptCompileResult out;
        // The - 1 keeps the array's terminating zero out of the source.
        ASSERT_EQ(SCRcompileSource(kScript, sizeof kScript - 1, &out), 1);
        ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/_system.gkx",
                                  std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size())));
        PLATsetProgramFolder(game.c_str());
        SYSinitEnvironment();
        CELLstartup();
        ASSERT_TRUE(SCRstartScript("_system.gks"));
        gameRunning = 1;
    }
    void TearDown() override
    {
        PLATsetProgramFolder(nullptr);
        TESTremoveDir(game);
        InputTest::TearDown();
        SDL_Quit();
    }
    // One logic frame as the frame step runs it: events, input, scripts.
    void step(int n = 1)
    {
        for (int i = 0; i < n; i++) {
            PLATpumpEvents();
            INPupdateFrame();
            ASSERT_EQ(SCRrunFrame(), 0);
        }
    }
};

}  // namespace

TEST_F(ScriptKeys, KeyJumpOnPressOrWhileHeld)
{
    step(3);
    EXPECT_EQ(RegisterFile[200], 0);
    queueKey(SDL_SCANCODE_RETURN, true);
    step(6);
    EXPECT_EQ(RegisterFile[200], 1);  // only in the frame OK went down
    EXPECT_EQ(RegisterFile[201], 0);
    queueKey(SDL_SCANCODE_RETURN, false);
    step(2);
    queueKey(SDL_SCANCODE_X, true);
    step(6);
    EXPECT_GE(RegisterFile[201], 4);  // every frame while cancel is held
    EXPECT_EQ(RegisterFile[200], 1);
    // 0x20 is the bit KeyJump 32 tests; X sets 0x200 along with it.
    EXPECT_EQ(RegisterFile[301] & 0x220, 0x220);
    queueKey(SDL_SCANCODE_X, false);
    step(3);
    int held = RegisterFile[201];
    step(3);
    EXPECT_EQ(RegisterFile[201], held);
    EXPECT_EQ(RegisterFile[301], 0);
}

TEST_F(ScriptKeys, StatusRegistersFollowTheMasks)
{
    queueKey(SDL_SCANCODE_SPACE, true);
    // Down and up are both queued before one step, so they share a frame, and the press must still
    // show.
    queueKey(SDL_SCANCODE_SPACE, false);
    step(1);
    // The pressed mask of that frame was stored before the jump.
    EXPECT_EQ(RegisterFile[300] & 0x110, 0x110);
    step(2);
    EXPECT_EQ(RegisterFile[300], 0);
}

TEST(KeyStatus, GetAndSetByWhat)
{
    uint32_t* masks[] = {&heldMask, &repeatMask1, &pressedMask, &releasedMask, &repeatMask2,
                         &heldRaw, &repeatRaw1, &pressedRaw, &releasedRaw, &repeatRaw2};
    // A bit of its own per mask tells which one was read: heldRaw is entry 5, so what 0x80 gives
    // 0x100 << 5 = 0x2000.
    for (int i = 0; i < 10; i++) *masks[i] = 0x100u << i;
    struct Case {
        int what;
        uint32_t value;
    } cases[] = {{0, 0x100}, {1, 0x200}, {2, 0x400}, {3, 0x800}, {4, 0x1000}, {5, 0x100}, {0x80, 0x2000},
                 {0x81, 0x4000}, {0x82, 0x8000}, {0x83, 0x10000}, {0x84, 0x20000}, {-1, 0x100}};
    for (const Case& c : cases) EXPECT_EQ(INPkeyStatus(c.what), c.value) << c.what;
    INPkeyStatusSet(2, 0x3, 1);
    EXPECT_EQ(pressedMask, 0x403u);
    // Mode 1 added bits, 0x400 | 0x3 = 0x403; mode 2 takes them away, leaving 0x2.
    INPkeyStatusSet(2, 0x401, 2);
    EXPECT_EQ(pressedMask, 0x2u);
    // Mode 0 replaces the mask, and the unknown what 9 falls back to heldMask.
    INPkeyStatusSet(9, 0x77, 0);
    EXPECT_EQ(heldMask, 0x77u);
    EXPECT_EQ(heldRaw, 0x2000u);  // the raw copies are only read
}

