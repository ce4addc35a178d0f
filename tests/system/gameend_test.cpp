// GameEnd inside a running game: the system script asks, the frame step ends.
#include "sys_fixture.h"
#include <functional>
#include "base/pacing.h"
#include "engine/frame.h"
#include "engine/shell.h"
#include "game/system.h"
#include "plat/instance.h"
#include "plat/sysinfo.h"
#include "plat/window.h"
#include "script/compiler.h"

namespace {
// "ゲームを終了します\nよろしいですか？\n"
const char kQuestion[] = "\x83\x51\x81\x5b\x83\x80\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\n"
                         "\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48\n";

// Runs WinMain inside the test process on a system script compiled into a temporary game folder.
// The main loop reports its stages to probe, which counts them and passes each on to the test's
// onProbe. probe is handed over as a plain function, so the counters and the hook are static, and
// SetUp has to reset them for each test.
class GameEnd : public SysTest {
protected:
    std::string runtimeDir, gameDir;
    static inline int logicFrames = 0, slices = 0, steps = 0;
    static inline std::function<void(int stage)> onProbe;

    void SetUp() override
    {
        SysTest::SetUp();
        runtimeDir = TESTprivateRuntimeDir();
        gameDir = TESTmakeTempDir("gameend");
        PLATsetProgramFolder(gameDir.c_str());
        logicFrames = slices = steps = 0;
        onProbe = nullptr;
        TESTbackend().probe = probe;
    }
    void TearDown() override
    {
        TESTbackend().probe = nullptr;
        onProbe = nullptr;
        PLATreleaseInstanceLock();
        PLATsetProgramFolder(nullptr);
        TESTremoveDir(gameDir);
        TESTremoveDir(runtimeDir);
        SysTest::TearDown();
    }
    static void probe(int stage)
    {
        if (stage == PROBE_LOGIC_FRAME) logicFrames++;
        if (stage == PROBE_SCRIPTS) slices++;
        if (stage == PROBE_STEP_DONE) steps++;
        // Comes after the counting, so a hook that sees slices == 1 at PROBE_SCRIPTS is in the
        // first script slice.
        if (onProbe) onProbe(stage);
        // A run that never ends is a failure, not a hang.
        if (steps >= 100) RegisterFile[10] = 1;
    }
    bool writeScript(const char* source)
    {
        ScriptCompileResult out;
        if (!SCRcompileSource(source, std::strlen(source), &out)) return false;
        return TESTwriteFile(gameDir + "/ScrBin/_system.gkx",
                             std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size()));
    }
};

// The first frame runs the script up to GameEnd(0), which sets register 10 and waits. The second
// frame finds the register set before its script slice, so two logic frames stand against one
// slice and register 200 stays 0.
TEST_F(GameEnd, WithoutTheQuestionTheNextLogicFrameEnds)
{
    ASSERT_TRUE(writeScript(":Start\nGameEnd(0)\n@200 = 1\n:L\nWait(1)\nJump \"L\"\n"));
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_NORMAL);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(slices, 1);
    EXPECT_EQ(logicFrames, 2); // the second ends at its game-end check
    EXPECT_EQ(RegisterFile[200], 0);
}

TEST_F(GameEnd, OkEndsTheGameAndTheStatementWaits)
{
    ASSERT_TRUE(writeScript(":Start\nGameEnd(1)\n@200 = 1\n:L\nWait(1)\nJump \"L\"\n"));
    PLATsetMessageBoxAnswer(IDOK);
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_NORMAL);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kQuestion);
    EXPECT_EQ(boxes[0].caption, SYS_GAME_TITLE);
    EXPECT_EQ(boxes[0].type, uint32_t(MB_OKCANCEL | MB_ICONEXCLAMATION));
    EXPECT_EQ(logicFrames, 2);
    EXPECT_EQ(RegisterFile[200], 0);
}

TEST_F(GameEnd, CancelGoesOnInTheSameFrameAndRebasesThePacing)
{
    // @200 lies outside the loop and counts how often the script gets past GameEnd; @201 counts
    // the passes of the loop.
    ASSERT_TRUE(writeScript(":Start\nGameEnd(1)\n@200 = @200 + 1\n:L\n@201 = @201 + 1\nWait(1)\nJump \"L\"\n"));
    PLATsetMessageBoxAnswer(IDCANCEL);
    // The box stays open for five seconds.
    duringBox = [] { PLATadvanceFakeClock(5000); };
    static int32_t rebased, clockAfter;
    rebased = clockAfter = -1;
    onProbe = [](int stage) {
        if (stage == PROBE_SCRIPTS && slices == 1) {
            EXPECT_EQ(RegisterFile[200], 1); // the next statement ran in this frame
            EXPECT_EQ(RegisterFile[201], 1);
            EXPECT_EQ(RegisterFile[10], 0);
            // Both values are taken at the same stage of the first frame, before later frames move
            // the pacing on, so they match if the handler rebased it after the box closed.
            rebased = framePacing.lastFrameTime;
            clockAfter = SYSclockMs(&frameTimer);
        }
        // The script loops without end, so after two steps the test ends the run itself.
        if (stage == PROBE_STEP_DONE && steps == 2) RegisterFile[10] = 1;
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_NORMAL);
    EXPECT_EQ(boxes.size(), 1u);
    // The five seconds in the box are not owed as frames: the pacing counts from after it.
    EXPECT_EQ(rebased, clockAfter);
    EXPECT_EQ(RegisterFile[200], 1);
}

TEST_F(GameEnd, AlreadyEndingAsksNothing)
{
    RegisterFile[10] = 1;
    // With register 10 already 1 the argument that asks for the question has no effect, and the
    // statement goes straight to waiting.
    TESTcallHandler(SYScmdGameEnd, {1});
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(handlerStatus, uint32_t(HS_WAIT));
    RegisterFile[10] = 0;
    TESTcallHandler(SYScmdGameEnd, {0});
    EXPECT_EQ(RegisterFile[10], 1);
    EXPECT_EQ(handlerStatus, uint32_t(HS_WAIT));
}
}  // namespace
