// The page-mode commands run from compiled scripts: ISkipSet brings the
// derived bits in line, ISkipGet reads the word back, IGblPageMode sets the
// extra page flags, and a replayed page changes none of them.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include "engine/reset.h"
#include "game/page.h"
#include "game/reset.h"
#include "lang/langtest.h"
#include "script/pagemode.h"

namespace {

// Seeds the mode globals directly, runs a short script through run(), then compares the globals
// and the registers the script wrote. That state outlives a single test, so the engine is reset
// both before and after. Several tests call SetUp again in mid-body for a fresh start; a mode word
// has to be seeded after that call, or the reset wipes it.
class PageModes : public LangTest {
protected:
    void SetUp() override
    {
        ENGreset();
        LangTest::SetUp();
    }
    void TearDown() override
    {
        LangTest::TearDown();
        ENGreset();
    }
    // Runs src to its end.
    void run(const std::string& src)
    {
        start(src);
        // A count below the limit means the script finished; one still running after 10 frames
        // fails, with its source as the message.
        EXPECT_LT(runFrames(10), 10) << src;
    }
    static std::string hex(uint32_t v)
    {
        char b[16];
        std::snprintf(b, sizeof b, "0x%x", v);
        return b;
    }
};

TEST_F(PageModes, ISkipGetAfterStartUpGivesBothKeysHonouredAndNoMode)
{
    // Dirty values go in before the reset, so the expected ones can only come from start-up.
    PageModeWord = 0xffffffff;
    extraPageFlags = 0x300;
    ENGreset();
    LangTest::SetUp();
    run("ISkipGet(100)\n");
    EXPECT_EQ(uint32_t(RegisterFile[100]), 0x01000100u);
    EXPECT_EQ(extraPageFlags, 0u);
}

// 0x400 brings 0x800 with it, 0x4000000 brings 0x8000000, and either also sets 0x8. Auto on:
// 0x01000100 | 0x4000000 = 0x05000100, which becomes 0x0d000108. Losing the mode bit drops its
// active bit but leaves 0x8 set.
TEST_F(PageModes, ISkipSetBringsTheActiveAndAdvancingBitsInLine)
{
    struct Case {
        const char* what;
        uint32_t before, value;
        int op;
        uint32_t after;
    };
    const Case cases[] = {
        {"auto on", 0x01000100, 0x4000000, 1, 0x0d000108},
        {"auto off keeps advancing", 0x0d000108, 0x4000000, 2, 0x01000108},
        {"active alone does not start skip", 0x01000100, 0x800, 1, 0x01000100},
        {"skip on", 0x01000100, 0x400, 1, 0x01000d08},
        {"skip off keeps advancing", 0x01000d08, 0x400, 2, 0x01000108},
        {"both on", 0x01000100, 0x4000400, 1, 0x0d000d08},
        {"clearing active bits only", 0x0d000d08, 0x8000800, 2, 0x0d000d08},
        {"op 0 replaces the whole word", 0x01000d0a, 0x2, 0, 0x2},
        {"other bits are kept", 0x01000100, 0x12345, 0, 0x12345},
        {"any other op replaces", 0x01000100, 0x4000000, 7, 0x0c000008},
        {"negative op replaces", 0x01000100, 0x400, -1, 0xc08},
        {"all bits", 0x0, 0xffffffff, 0, 0xffffffff},
        {"replaced without the modes", 0x0d000d08, 0x01000108, 0, 0x01000108},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        PageModeWord = c.before;
        run("ISkipSet(" + hex(c.value) + ", " + std::to_string(c.op) + ")\nISkipGet(100)\n");
        EXPECT_EQ(PageModeWord, c.after);
        EXPECT_EQ(uint32_t(RegisterFile[100]), c.after);
        TearDown();
    }
    // The last pass tore the fixture down, and the framework will do so once more after the body.
    SetUp();
}

TEST_F(PageModes, ISkipGetWritesOnlyARegister)
{
    // The 7 would be lost if an out-of-range index were clamped or wrapped to register 0; 4999 is
    // the last valid one.
    RegisterFile[0] = 7;
    RegisterFile[4999] = 7;
    run("ISkipGet(-1)\nISkipGet(5000)\nISkipGet(4999)\n");
    EXPECT_EQ(RegisterFile[0], 7);
    EXPECT_EQ(uint32_t(RegisterFile[4999]), 0x01000100u);
}

TEST_F(PageModes, IGblPageModeSetsTheExtraPageFlags)
{
    run("IGblPageMode(0x300)\n");
    EXPECT_EQ(extraPageFlags, 0x300u);
    SetUp();
    run("IGblPageMode(-1)\n");
    EXPECT_EQ(extraPageFlags, 0xffffffffu);
    GAMEreset();
    EXPECT_EQ(extraPageFlags, 0u);
}

TEST_F(PageModes, ReplayedPageChangesNoMode)
{
    // The replayed page's task is the main task: nothing changes.
    PageModeWord = 0x01000102;
    replayTask = TASK_MAIN;
    RegisterFile[100] = 7;
    run("ISkipSet(0x400, 1)\nISkipGet(100)\nIGblPageMode(5)\n");
    EXPECT_EQ(PageModeWord, 0x01000102u);
    EXPECT_EQ(RegisterFile[100], 7);
    EXPECT_EQ(extraPageFlags, 0u);

    // Another task replays: the main task's commands act.
    SetUp();
    PageModeWord = 0x01000102;
    // Only the replaying task differs from the first half. The word goes 0x01000102 | 0x400 =
    // 0x01000502, then gains 0x800 and 0x8.
    replayTask = TASK_MAIN - 1;
    run("ISkipSet(0x400, 1)\nISkipGet(100)\nIGblPageMode(5)\n");
    EXPECT_EQ(PageModeWord, 0x01000d0au);
    EXPECT_EQ(uint32_t(RegisterFile[100]), 0x01000d0au);
    EXPECT_EQ(extraPageFlags, 5u);
}

}  // namespace
