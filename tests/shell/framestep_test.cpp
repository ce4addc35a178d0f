/*
 * Logs the stages a frame step passes through and compares them with the expected order. Each test
 * presets globals such as register 10 or gameRunning, or changes them in the middle of a step
 * through onProbe, then calls SYSstepFrames, which returns 1 when the game ends or painting has
 * stopped and 0 otherwise. One small game serves the whole suite, so SetUp puts the shared state
 * back before each test, and some tests call it again between their parts.
 */
#include <gtest/gtest.h>
#include <functional>
#include <vector>
#include "engine/drawlist.h"
#include "engine/frame.h"
#include "base/pacing.h"
#include "engine/shell.h"
#include "game/layer.h"
#include "lib/testlib.h"
#include "plat/clock.h"
#include "plat/sysinfo.h"
#include "script/cell.h"
#include "script/vm.h"

namespace {
std::vector<int> calls;
bool keepPresent = false;
std::function<void(int)> onProbe;

// The stage is logged before the hook runs, so a hook that ends the step still leaves its own
// stage in calls.
void record(int stage)
{
    // What gets presented depends on the cells; only the present test looks at it.
    if (stage != PROBE_PRESENT || keepPresent) calls.push_back(stage);
    if (onProbe) onProbe(stage);
}

const std::vector<int> kLogicFrame = {PROBE_LOGIC_FRAME, PROBE_INPUT,  PROBE_LAYERS, PROBE_SCRIPTS,
                                      PROBE_MENUS,       PROBE_CHIPS, PROBE_AUTODB};

std::vector<int> frames(int n)
{
    std::vector<int> v;
    for (int i = 0; i < n; i++) v.insert(v.end(), kLogicFrame.begin(), kLogicFrame.end());
    return v;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The frame step with a system script that waits: the slice runs and
// reports nothing, so only what the tests do ends a step.
class FrameStep : public ::testing::Test {
protected:
    static inline std::string game;
    static void SetUpTestSuite()
    {
        game = TESTmakeTempDir("step");
        ASSERT_TRUE(TESTmakeMinimalGame(game));
        PLATsetProgramFolder(game.c_str());
        SYSinitEnvironment();
        CELLstartup();
        ASSERT_TRUE(SCRstartScript("_system.gks"));
    }
    static void TearDownTestSuite()
    {
        PLATsetProgramFolder(nullptr);
        TESTremoveDir(game);
    }
    void SetUp() override
    {
        PLATsetFakeClock(1, 0);
        calls.clear();
        onProbe = nullptr;
        TESTbackend().probe = record;
        gameRunning = 1;
        AppState = AppStateRec{};
        RegisterFile[10] = 0;
        stopLogicFrames = 0;
        coolDown = 0;
        prevAppActive = 0;
        LAYERcommand(0, 0, 0, nullptr);
        drawAll = 0;
        keepPresent = false;
    }
    void TearDown() override
    {
        TESTbackend().probe = nullptr;
        // A hook may refer to a local of the finished test, as the one capturing seen does, so it
        // must not be called again.
        onProbe = nullptr;
        gameRunning = 0;
        PLATsetFakeClock(0);
    }
};

TEST_F(FrameStep, LogicFramesRunInOrderThenOneDrawnFrame)
{
    EXPECT_EQ(SYSstepFrames(2), 0);
    EXPECT_EQ(calls, frames(2) + std::vector<int>{PROBE_DRAW});
    EXPECT_EQ(stepResults.logicFramesRun, 2);
    EXPECT_EQ(stepFrames, 2);
    EXPECT_EQ(frameDrawn, 1);
}

TEST_F(FrameStep, ZeroFramesStillDraws)
{
    // With no logic frame to clear it, a 1 left from an earlier test would let the last check pass
    // without a draw.
    frameDrawn = 0;
    EXPECT_EQ(SYSstepFrames(0), 0);
    EXPECT_EQ(calls, std::vector<int>{PROBE_DRAW});
    EXPECT_EQ(stepResults.logicFramesRun, 0);
    EXPECT_EQ(frameDrawn, 1);
}

TEST_F(FrameStep, GameEndIsCheckedBeforeInput)
{
    RegisterFile[10] = 1;
    EXPECT_EQ(SYSstepFrames(3), 1);
    EXPECT_EQ(calls, std::vector<int>{PROBE_LOGIC_FRAME});
    EXPECT_EQ(AppState.quitting, 1);

    // Set by a command in the first frame: the second frame ends before reading input.
    SetUp();
    onProbe = [](int s) {
        if (s == PROBE_SCRIPTS) RegisterFile[10] = 1;
    };
    // Frame one runs to its end although the register is set at its scripts stage; the check early
    // in frame two returns 1, with nothing drawn.
    EXPECT_EQ(SYSstepFrames(3), 1);
    EXPECT_EQ(calls, frames(1) + std::vector<int>{PROBE_LOGIC_FRAME});
}

TEST_F(FrameStep, OnlyOneMeansGameEnd)
{
    RegisterFile[10] = 2;
    EXPECT_EQ(SYSstepFrames(1), 0);
    EXPECT_EQ(AppState.quitting, 0);
    RegisterFile[10] = 0;
}

TEST_F(FrameStep, PageEndStopsTheRemainingLogicFrames)
{
    int seen = 0;
    onProbe = [&seen](int s) {
        // Only the first frame raises the flag. That frame finishes, the other three are dropped,
        // and the step draws and clears the flag.
        if (s == PROBE_SCRIPTS && ++seen == 1) stopLogicFrames = 1;
    };
    EXPECT_EQ(SYSstepFrames(4), 0);
    EXPECT_EQ(calls, frames(1) + std::vector<int>{PROBE_DRAW});
    EXPECT_EQ(stepResults.logicFramesRun, 1);
    EXPECT_EQ(stopLogicFrames, 0);
    // The frames are not made up later: the next step runs just its own.
    calls.clear();
    EXPECT_EQ(SYSstepFrames(1), 0);
    EXPECT_EQ(calls, frames(1) + std::vector<int>{PROBE_DRAW});
}

TEST_F(FrameStep, ModalLayerStopsScriptsMenusChipsAndAutoDbButNotInputAndLayers)
{
    int32_t header[32] = {int32_t(LayerFlagActive | LayerFlagModal)};
    LAYERcommand(1, 3, 0, header);
    // 0x301 carries layer 3 above the low byte, and the low 1 asks to open it; 0x300 below closes
    // it.
    int32_t open = 0x301;
    LAYERcommand(0x13, -1, -1, &open);
    EXPECT_EQ(SYSstepFrames(2), 0);
    const std::vector<int> held = {PROBE_LOGIC_FRAME, PROBE_INPUT, PROBE_LAYERS};
    EXPECT_EQ(calls, held + held + std::vector<int>{PROBE_DRAW});
    EXPECT_EQ(stepResults.logicFramesRun, 2);
    // Closing the layer lets them run again in the same frame it closes.
    calls.clear();
    int32_t close = 0x300;
    LAYERcommand(0x13, -1, -1, &close);
    EXPECT_EQ(SYSstepFrames(1), 0);
    EXPECT_EQ(calls, frames(1) + std::vector<int>{PROBE_DRAW});
}

TEST_F(FrameStep, StoppedPaintingEndsTheStep)
{
    gameRunning = 0;
    EXPECT_EQ(SYSstepFrames(2), 1);
    EXPECT_EQ(calls, std::vector<int>{PROBE_LOGIC_FRAME});
    // Painting stopped during the logic: no drawn frame.
    SetUp();
    // The flag falls at the last logic stage, so only a check between the logic and the draw can
    // catch it.
    onProbe = [](int s) {
        if (s == PROBE_AUTODB) gameRunning = 0;
    };
    EXPECT_EQ(SYSstepFrames(1), 1);
    EXPECT_EQ(calls, frames(1));
}

TEST_F(FrameStep, ReactivationAndAltEnterArmTheCoolDown)
{
    // prevAppActive is 0 after SetUp, so this counts as a reactivation: the cool-down starts at
    // 1000 / 16 = 62 and the same frame takes one off, leaving 61. Two more frames give 59, and
    // the Alt+Enter flag starts it at 62 again.
    AppState.appActive = 1;
    SYSstepFrames(1);
    EXPECT_EQ(coolDown, 1000 / 16 - 1);
    EXPECT_EQ(prevAppActive, 1);
    SYSstepFrames(2);
    EXPECT_EQ(coolDown, 1000 / 16 - 3);
    AppState.altEnterCoolDown = 1;
    SYSstepFrames(1);
    EXPECT_EQ(coolDown, 1000 / 16 - 1);
    EXPECT_EQ(AppState.altEnterCoolDown, 0);
}

TEST_F(FrameStep, NothingListedPresentsNothing)
{
    // Without this, record drops PROBE_PRESENT and the loop below could never fail.
    keepPresent = true;
    EXPECT_EQ(SYSstepFrames(1), 0);
    for (int s : calls) EXPECT_NE(s, PROBE_PRESENT);
}

TEST_F(FrameStep, LogicFramesClearFrameDrawnBeforeTheDraw)
{
    onProbe = [](int s) {
        if (s == PROBE_DRAW) {
            EXPECT_EQ(frameDrawn, 0);
        }
    };
    SYSstepFrames(1);
    EXPECT_EQ(frameDrawn, 1);
}
}
