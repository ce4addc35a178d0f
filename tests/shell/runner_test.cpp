#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include "plat/instance.h"
#include "lib/testlib.h"

namespace {
struct RunResult {
    int exitCode;
    std::string out;
};

RunResult runRunner(const std::string& args)
{
    std::string cmd = std::string(TEST_TOOLS_DIR) + "/runner " + args + " 2>&1";
    RunResult r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) r.out += buf;
    int st = pclose(p);
    r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class Runner : public ::testing::Test {
protected:
    std::string runtimeDir, game;
    void SetUp() override
    {
        runtimeDir = TESTprivateRuntimeDir();
        game = TESTmakeTempDir("rgame");
    }
    void TearDown() override
    {
        PLATreleaseInstanceLock();
        TESTremoveDir(game);
        TESTremoveDir(runtimeDir);
    }
};

TEST_F(Runner, ExitStatusLowByteTellsTheCause)
{
    RunResult r = runRunner(game);
    EXPECT_EQ(r.exitCode, 0x13) << r.out;
    EXPECT_NE(r.out.find("status 0xE813"), std::string::npos) << r.out;

    ASSERT_TRUE(TESTmakeMinimalGame(game));
    std::string regs = game + "/regs.bin";
    r = runRunner(game + " --frames 5 --regs " + regs);
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    EXPECT_NE(r.out.find("status 0x6820"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("steps 5"), std::string::npos) << r.out;
    std::ifstream f(regs, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 20000u);
    // Register 9 is global value 32 at start-up: 1.
    EXPECT_EQ(bytes.substr(36, 4), std::string("\x01\x00\x00\x00", 4));
}

TEST_F(Runner, WritesTheDisplayPageAsPng)
{
    ASSERT_TRUE(TESTmakeMinimalGame(game));
    std::string png = game + "/page.png";
    RunResult r = runRunner(game + " --frames 3 --page " + png);
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    std::ifstream f(png, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 8u) << r.out;
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(Runner, SecondInstanceEndsWithOne)
{
    ASSERT_TRUE(TESTmakeMinimalGame(game));
    ASSERT_EQ(PLATacquireInstanceLock("TALVORN_GAMES_CLASS"), 1);
    RunResult r = runRunner(game + " --frames 3");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("status 0x0001"), std::string::npos) << r.out;
}

TEST_F(Runner, BadArgumentsShowTheUsage)
{
    RunResult r = runRunner("--frames");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("usage"), std::string::npos);
}
}
