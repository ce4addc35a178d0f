// Calls and returns across scripts that live in a pack, as the game ships them.
#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "base/pack.h"
#include "base/app.h"
#include "langtest.h"
#include "lib/testlib.h"

namespace {

// The folder with the built tools comes from the build as a macro.
const std::string tools = TEST_TOOLS_DIR;

bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Gives each test a temporary program folder, where pack() compiles scripts, packs them with the
// real tool and opens the result.
class Packed : public LangTest {
protected:
    std::string dir;
    void SetUp() override
    {
        LangTest::SetUp();
        // The skip leaves SetUp before dir is made, but TearDown still runs.
        if (!exists(tools + "/fpk"))
            GTEST_SKIP() << "the pack tool is not built";
        dir = TESTmakeTempDir("lang_pack");
        ASSERT_FALSE(dir.empty());
        TESTuseProgramFolder(dir);
    }
    void TearDown() override
    {
        TESTuseProgramFolder("");
        TESTremoveDir(dir);
        LangTest::TearDown();
    }
    // Packs the compiled scripts as "name.GKX" entries and opens the pack.
    void pack(std::initializer_list<std::pair<const char*, const char*>> scripts)
    {
        // A failed assertion here leaves only this helper, not the test that called it.
        for (auto& s : scripts)
            ASSERT_TRUE(TESTwriteFile(dir + "/src/" + s.first + ".GKX", compileImage(s.second)));
        ASSERT_EQ(TESTpackTool(dir, "create ZEV_Sys.fpk src"), 0);
        ASSERT_EQ(FPKopen("ZEV_Sys.fpk", 0, 0), 1);
    }
};

}  // namespace

// The first frame runs main up to ExtCall and sub up to its Wait, with main's return point on the
// stack. The second returns to main, passes 21 into register 2100 through ExtCallSub, and Twice
// doubles it to 42. The Idle loop keeps main from running off its code, which would end the game.
TEST_F(Packed, CallAndReturnAcrossPackedScripts)
{
    pack({{"main",
              ":Start\n"
              "@1 = 1\n"
              "ExtCall(\"sub\", \"Entry\")\n"
              "@3 = @2 + 1\n"
              "ExtCallSub(\"sub\", \"Twice\", 2100, 21)\n"
              "@5 = @2100\n"
              ":Idle\n"
              "Wait 1\n"
              "Jump \"Idle\"\n"},
        {"sub",
            ":Entry\n"
            "@2 = @1 + 1\n"
            "Wait 1\n"
            "Return\n"
            ":Twice\n"
            "@2100 = @2100 * 2\n"
            "Return\n"}});
    ASSERT_EQ(SCRstartScript("main.gks"), 1);
    ASSERT_EQ(SCRrunFrame(), 0);
    EXPECT_EQ(RegisterFile[2], 2);
    EXPECT_EQ(CallStack[CALL_STACK_MAIN].depth, 1);
    EXPECT_STREQ(CallStack[CALL_STACK_MAIN].frame[0].file, "main.gks");
    EXPECT_STREQ(CELLget(TASK_MAIN)->taskFile, "sub");
    EXPECT_STREQ(curScriptFile, "sub.gks");
    // The caller's script leaves the cache: Return reads it from the pack again.
    const int32_t mainSlot = SCRfindSlot(-1, "main");
    // Slot numbers of loaded scripts start above 0; 0 means not found.
    ASSERT_GT(mainSlot, 0);
    SCRfreeSlot(mainSlot);
    ASSERT_EQ(SCRfindSlot(-1, "main"), 0);
    ASSERT_EQ(SCRrunFrame(), 0);
    EXPECT_EQ(RegisterFile[3], 3);
    EXPECT_EQ(RegisterFile[2100], 42);
    EXPECT_EQ(RegisterFile[5], 42);
    // Back in the cache, so the return did load it again.
    EXPECT_GT(SCRfindSlot(-1, "main"), 0);
    EXPECT_STREQ(CELLget(TASK_MAIN)->taskFile, "main");
    EXPECT_EQ(CallStack[CALL_STACK_MAIN].depth, 0);
    EXPECT_EQ(boxes(), 0);
}

// Both failures end the game in the frame of the call. The first script names a file that is not
// in the pack, the second a file that is there but lacks the label.
TEST_F(Packed, MissingFileOrLabelStopsTheGameWithItsBox)
{
    pack({{"main", "ExtCall(\"nowhere\", \"Entry\")\n"}, {"two", "ExtCall(\"sub\", \"Nope\")\n"},
        {"sub", ":Entry\nReturn\n"}});
    ASSERT_EQ(SCRstartScript("main.gks"), 1);
    EXPECT_EQ(SCRrunFrame(), 1);
    EXPECT_EQ(boxes(), 1);
    EXPECT_STREQ(PLATlastMessageBoxText(), "ExtLabel file not found.\n");

    // Clears the stopped script and its tasks so the second one starts fresh.
    SCRreset();
    CELLstartup();
    ASSERT_EQ(SCRstartScript("two.gks"), 1);
    EXPECT_EQ(SCRrunFrame(), 1);
    EXPECT_STREQ(PLATlastMessageBoxText(), "Label label not found.\n");
}
