// The page end inside the running game: a finished page ends the step's
// logic frames, and while skipping only the page ends that ask for a
// drawn frame get one. In process, on the fake clock.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/frame.h"
#include "engine/reset.h"
#include "engine/shell.h"
#include "lib/testlib.h"
#include "plat/clock.h"
#include "plat/instance.h"
#include "plat/msgbox.h"
#include "plat/sysinfo.h"
#include "plat/window.h"
#include "script/compiler.h"
#include "script/vm.h"

namespace {

struct Step {
    int logic = 0, drawn = 0;
    bool operator==(const Step&) const = default;
};

class PageSteps : public ::testing::Test {
protected:
    std::string dir, runtimeDir, game;
    static inline std::vector<Step> steps;
    static inline int stopAt = 0;

    void SetUp() override
    {
        dir = TESTmakeTempDir("pagesteps");
        ASSERT_FALSE(dir.empty());
        runtimeDir = TESTprivateRuntimeDir();
        game = dir + "/game";
        ENGreset();
        PLATsetProgramFolder(nullptr);
        PLATsetMessageBoxHeadless(1);
        steps.assign(1, Step{});
        TESTbackend().probe = probe;
    }
    void TearDown() override
    {
        TESTbackend().probe = nullptr;
        PLATreleaseInstanceLock();
        PLATsetProgramFolder(nullptr);
        PLATsetFakeClock(0);
        ENGreset();
        TESTremoveDir(runtimeDir);
        TESTremoveDir(dir);
    }
    static void probe(int stage)
    {
        if (stage == PROBE_LOGIC_FRAME) steps.back().logic++;
        if (stage == PROBE_DRAW) steps.back().drawn++;
        if (stage != PROBE_STEP_DONE) return;
        steps.emplace_back();
        if (int(steps.size()) - 1 == stopAt) RegisterFile[10] = 1;
    }
    bool writeScript(const std::string& source)
    {
        ScriptCompileResult out;
        if (!SCRcompileSource(source.data(), source.size(), &out)) return false;
        return TESTwriteFile(game + "/ScrBin/_system.gkx",
                             std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size()));
    }
    // The whole steps of a run of n steps (the last, cut short by the end, left out).
    std::vector<Step> run(int n)
    {
        stopAt = n;
        PLATsetProgramFolder(game.c_str());
        PLATsetFakeClock(1, 100000);
        EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), SYS_EXIT_NORMAL);
        std::vector<Step> whole(steps.begin(), steps.begin() + (steps.size() > size_t(n) ? n : steps.size()));
        return whole;
    }
};

// Pages that end at once while skipping: one page a logic frame.
std::string skipping(int interval)
{
    return ":Start\nCfgCtrl(0xFF00, 0x40, " + std::to_string(interval) +
           ")\nISkipSet(0x400, 1)\n:L\nIPageStart(1)\nIPageEnd(0)\nJump \"L\"\n";
}

TEST_F(PageSteps, WhileSkippingOnlyTheRequestedPageEndsDraw)
{
    const struct {
        int interval;
        std::vector<int> drawn;
    } cases[] = {
        {3, {1, 0, 0, 1, 0, 0, 1, 0}},
        {1, {1, 1, 1, 1, 1, 1, 1, 1}},
        {0, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.interval);
        ENGreset();
        steps.assign(1, Step{});
        ASSERT_TRUE(writeScript(skipping(k.interval)));
        const std::vector<Step> got = run(int(k.drawn.size()));
        ASSERT_EQ(got.size(), k.drawn.size());
        for (size_t i = 0; i < got.size(); i++) {
            // Each finished page ends the logic frames of its step.
            EXPECT_EQ(got[i].logic, 1) << i;
            EXPECT_EQ(got[i].drawn, k.drawn[i]) << i;
        }
        PLATreleaseInstanceLock();
    }
}

TEST_F(PageSteps, StepsWithoutAPageEndStillDrawWhileSkipping)
{
    ASSERT_TRUE(writeScript(":Start\nCfgCtrl(0xFF00, 0x40, 5)\nISkipSet(0x400, 1)\n:L\nWait 1\nJump \"L\"\n"));
    for (const Step& s : run(6)) EXPECT_EQ(s.drawn, 1);
}

}  // namespace
