// The game program itself, started headless as a player starts it from its
// folder: a tiny game made here runs and the shell sees the status's low byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include "base/app.h"
#include "lib/testlib.h"
#include "plat/instance.h"
#include "game_program.h"

namespace {

// Runs the program from its folder (the SDL dummy drivers and the private
// runtime folder are inherited); its exit status, -1 when it did not end by itself.
int runGame(const std::string& dir)
{
    const std::string cmd = "cd '" + dir + "' && timeout 120 ./sorano > /dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) && WEXITSTATUS(rc) != 124 ? WEXITSTATUS(rc) : -1;
}

struct Case {
    const char* what;
    const char* systemScript;  // null: none in the folder
    bool otherInstance;
    int status;
};

class Smoke : public ::testing::TestWithParam<Case> {};

TEST_P(Smoke, ProgramEndsWithTheLowByteOfItsStatus)
{
    const Case& c = GetParam();
    TESTprivateRuntimeDir();
    const std::string dir = TESTmakeTempDir("smoke");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(smoke::makeGame(dir, c.systemScript)) << "the game program is built with the tests";
    if (c.otherInstance) {
        ASSERT_EQ(PLATacquireInstanceLock(SYS_CLASS_NAME), 1);
    }
    EXPECT_EQ(runGame(dir), c.status) << c.what;
    if (c.otherInstance)
        PLATreleaseInstanceLock();
    TESTremoveDir(dir);
}

INSTANTIATE_TEST_SUITE_P(Statuses, Smoke,
    ::testing::Values(
        Case{"the system script ends the game", ":Start\n@10 = 1\n:Idle\nWait 1\nJump \"Idle\"\n", false,
            SYS_EXIT_NORMAL & 0xFF},
        Case{"no system script: the start fails", nullptr, false, SYS_EXIT_START_FAILED & 0xFF},
        Case{"another instance runs", "@10 = 1\n", true, SYS_EXIT_OTHER_INSTANCE & 0xFF}));

}  // namespace
