// The global file as the running game writes it: the frame step once a
// second at most, the system stop at once. In process, on the fake clock.
#include "saves_fixture.h"
#include <functional>
#include "engine/frame.h"
#include "engine/shell.h"
#include "plat/instance.h"
#include "plat/msgbox.h"
#include "plat/sysinfo.h"
#include "plat/window.h"
#include "script/compiler.h"
#include "script/vm.h"

namespace {

bool writeScript(const std::string& game, const char* source)
{
    ScriptCompileResult out;
    if (!SCRcompileSource(source, std::strlen(source), &out)) return false;
    return TESTwriteFile(game + "/ScrBin/_system.gkx",
                         std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size()));
}

class GameWrites : public SaveTest {
protected:
    std::string runtimeDir, game;
    static inline int steps = 0, stopAt = 0;
    static inline std::vector<uint32_t> stepTimes;

    void SetUp() override
    {
        SaveTest::SetUp();
        runtimeDir = TESTprivateRuntimeDir();
        game = dir + "/game";
        PLATsetProgramFolder(nullptr);
        PLATsetMessageBoxHeadless(1);
        steps = 0;
        stepTimes.clear();
        TESTbackend().probe = probe;
    }
    void TearDown() override
    {
        TESTbackend().probe = nullptr;
        PLATreleaseInstanceLock();
        PLATsetProgramFolder(nullptr);
        TESTremoveDir(runtimeDir);
        SaveTest::TearDown();
    }
    static void probe(int stage)
    {
        if (stage != PROBE_STEP_DONE) return;
        steps++;
        stepTimes.push_back(PLATtickCount());
        if (steps == stopAt) RegisterFile[10] = 1;
    }
    int run(int nSteps)
    {
        stopAt = nSteps;
        PLATsetProgramFolder(game.c_str());
        PLATsetFakeClock(1, 100000);
        return WinMain(nullptr, nullptr, "", 1);
    }
};

// Value 0 changes at every frame, as page marks do while skipping.
const char kEveryFrame[] = ":Start\nILoadGbl()\n:L\n@1 = @1 + 1\nIGblValSet(0, 1, 1)\nWait 1\nJump \"L\"\n";

TEST_F(GameWrites, TheFrameStepWritesOnceASecondAndTheStopWritesTheLast)
{
    ASSERT_TRUE(writeScript(game, kEveryFrame));
    ASSERT_EQ(run(300), SYS_EXIT_NORMAL);
    ASSERT_GE(steps, 300);
    const uint32_t span = stepTimes.back() - stepTimes.front();
    ASSERT_GT(span, 3000u);  // the run covers some seconds of the fake clock
    ASSERT_GE(writeTimes.size(), 3u);
    // One write a second while the value changes at every frame, then one
    // at the stop; never two within the second.
    EXPECT_LE(writeTimes.size(), span / 1000 + 2);
    for (size_t i = 2; i < writeTimes.size(); i++)
        EXPECT_GE(writeTimes[i - 1] - writeTimes[i - 2], 1000u) << i;
    std::string f = TESTreadFile(gblPath);
    ASSERT_EQ(f.size(), 8628u);
    int32_t saved = 0;
    std::memcpy(&saved, f.data() + GLOBAL_FILE_VALUES, 4);
    EXPECT_EQ(saved, RegisterFile[1]);
    EXPECT_GT(saved, 250);
}

TEST_F(GameWrites, NothingIsWrittenWhenTheScriptNeverArmsIt)
{
    ASSERT_TRUE(writeScript(game, ":L\n@1 = @1 + 1\nIGblValSet(0, 1, 1)\nIGblFlgSet(3)\nWait 1\nJump \"L\"\n"));
    ASSERT_EQ(run(20), SYS_EXIT_NORMAL);
    EXPECT_EQ(SAVEgetGlobalValue(0), RegisterFile[1]);
    EXPECT_TRUE(writes.empty());
    EXPECT_NE(access(saveDir.c_str(), F_OK), 0);
}

TEST_F(GameWrites, StartUpTakesItsSettingsFromTheFile)
{
    globalFileArmed = 1;
    SAVEsetGlobalValue(31, 2);
    SAVEsetGlobalValue(32, 0);
    ASSERT_EQ(SAVEwriteGlobalFile(), 1);
    SAVEclearGlobalStore();
    ASSERT_TRUE(writeScript(game, "Wait 1000000\n"));
    ASSERT_EQ(run(2), SYS_EXIT_NORMAL);
    EXPECT_EQ(RegisterFile[8], 2);
    EXPECT_EQ(RegisterFile[9], 0);
    // Start-up alone never writes the file.
    EXPECT_EQ(writes.size(), 1u);
}

}  // namespace
