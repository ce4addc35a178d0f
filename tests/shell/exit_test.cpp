// The game's exit while queued pictures are still loading: on every way out
// the picture loader ends before the teardown frees the surfaces, the
// picture cache and the packs it works with.
#include "shell_fixture.h"
#include <cstring>
#include "base/pack.h"
#include "base/picture.h"
#include "base/surface.h"
#include "script/compiler.h"

namespace {
constexpr int kLoads = 40, kFirstSurface = 10;

// A w x h 32-bit BMP of one colour.
std::string bmp32(int w, int h, uint32_t colour)
{
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; i++) s.push_back(char(v >> (8 * i)));
    };
    const uint32_t pixels = uint32_t(w) * uint32_t(h) * 4;
    std::string s = "BM";
    u32(s, 54 + pixels);
    u32(s, 0);
    u32(s, 54);
    u32(s, 40);
    u32(s, uint32_t(w));
    u32(s, uint32_t(h));
    u32(s, 1 | 32 << 16);  // planes, bits per pixel
    for (int i = 0; i < 6; i++) u32(s, 0);
    for (uint32_t i = 0; i < pixels / 4; i++) u32(s, colour);
    return s;
}

struct Way {
    const char* what;
    const char* scriptEnd;       // after the queued loads
    void (*afterStep)(int step);  // null: the script ends the game
};

void PrintTo(const Way& w, std::ostream* os) { *os << w.what; }

// A game whose system script queues kLoads pictures from a pack, lets half
// of them load and goes on with scriptEnd. The other half wait in the queue
// at the stop however far the loader thread got before it: on a loaded
// machine it could load them all before the main thread went on.
bool makeLoadingGame(const std::string& dir, const std::string& scriptEnd)
{
    std::string entries;
    if (!TESTwriteFile(dir + "/pic.bmp", bmp32(256, 256, 0xFF336699))) return false;
    std::string source = ":Start\n";
    for (int i = 0; i < kLoads; i++) {
        const std::string name = "p" + std::to_string(i) + ".bmp";
        entries += " '" + name + "=" + dir + "/pic.bmp'";
        source += "LoadPic " + std::to_string(kFirstSurface + i) + ", \"" + name + "\", 0x10000\n";
    }
    source += "SAsyncCtrl 1, " + std::to_string(kLoads / 2) + "\n" + scriptEnd;
    if (TESTpackTool("/", "create '" + dir + "/ZEV_Grp.fpk' --prefix 'Graph\\' " + entries) != 0) return false;
    ScriptCompileResult out;
    if (!SCRcompileSource(source.c_str(), source.size(), &out)) return false;
    return TESTwriteFile(dir + "/ScrBin/_system.gkx",
                         std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size()));
}

const char kIdle[] = ":Idle\nWait 1\nJump \"Idle\"\n";

class ExitWhileLoading : public ShellTest, public ::testing::WithParamInterface<Way> {
protected:
    static inline int loadingAtStop = 0;

    void SetUp() override
    {
        ShellTest::SetUp();
        loadingAtStop = 0;
        TESTbackend().probe = probeStop;
    }
    static void probeStop(int stage)
    {
        if (stage == PROBE_STOP) {
            for (int i = 0; i < kLoads; i++) loadingAtStop += DXGLloadPending(kFirstSurface + i);
        }
        probe(stage);
    }
};

TEST_P(ExitWhileLoading, TheLoaderEndsBeforeTheTeardownFreesWhatItUses)
{
    const Way& w = GetParam();
    ASSERT_TRUE(makeLoadingGame(gameDir, w.scriptEnd));
    if (w.afterStep) onStep = w.afterStep;
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_NORMAL);
    EXPECT_FALSE(hitLimit);
    ASSERT_GT(loadingAtStop, 0) << "the pictures were still loading when the game stopped";
    EXPECT_EQ(sysCleanupDone & SYS_EXIT_FREE_PACKS, SYS_EXIT_FREE_PACKS);
    // A loader that outlived the exit would go on filling the table the
    // exit emptied, from packs it freed.
    DXGLstopLoader();
    int filled = 0;
    for (int i = 0; i < kLoads; i++) filled += DXGLgetSurf(kFirstSurface + i) != nullptr;
    EXPECT_EQ(filled, 0) << "surfaces loaded after the exit freed them";
}

INSTANTIATE_TEST_SUITE_P(WaysOut, ExitWhileLoading,
    ::testing::Values(
        Way{"TheGameEndRegister", "@10 = 1\n:Idle\nWait 1\nJump \"Idle\"\n", nullptr},
        Way{"AFatalStop", "Return\n", nullptr},
        // What the main loop posts on a stop signal.
        Way{"TheCloseMessage", kIdle,
            [](int step) {
                if (step == 1) PLATpostMessage(AppState.window, WM_CLOSE, 0, 0);
            }},
        Way{"TheWindowDestroyed", kIdle,
            [](int step) {
                if (step == 1) PLATdestroyWindow(AppState.window);
            }}),
    [](const ::testing::TestParamInfo<Way>& i) { return std::string(i.param.what); });

// The headless runner ends a run by closing the game, here while the
// pictures load: the exit is clean (the sanitizer builds report a loader
// left running on what the exit frees).
TEST(ExitWhileLoadingRun, TheRunnerClosesTheGameCleanly)
{
    const std::string runtime = TESTprivateRuntimeDir();
    const std::string game = TESTmakeTempDir("loadexit");
    ASSERT_TRUE(makeLoadingGame(game, kIdle));
    for (int run = 0; run < 5; run++) {
        TestRunResult r = TESTrunRunner(game + " --frames 1");
        EXPECT_EQ(r.exitCode, 0x20) << r.out;
        EXPECT_EQ(r.out.find("Sanitizer"), std::string::npos) << r.out;
    }
    TESTremoveDir(game);
    TESTremoveDir(runtime);
}
}  // namespace
