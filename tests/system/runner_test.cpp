// The system commands in a headless run: the runner answers the boxes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "plat/instance.h"
#include "script/compiler.h"
#include "lib/testlib.h"

namespace {
int32_t regAt(const std::string& regs, int n)
{
    int32_t v = 0;
    if (regs.size() >= size_t(n + 1) * 4) std::memcpy(&v, regs.data() + n * 4, 4);
    return v;
}

TEST(SystemRun, BoxAnswersReachTheScriptAndTheGameEndsNormally)
{
    std::string runtime = TESTprivateRuntimeDir();
    std::string game = TESTmakeTempDir("sysrun");
    const char source[] = ":Start\n"
                          "RegSetStr(100, 8, \"Save now?\")\n"
                          "MsgBox(0x10201, 100, 120)\n"
                          "GameEnd(1)\n"
                          "@121 = 5\n"
                          "Wait(1)\n"
                          "GameEnd(0)\n"
                          "@122 = 1\n";
    ScriptCompileResult img;
    ASSERT_TRUE(SCRcompileSource(source, std::strlen(source), &img));
    ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/_system.gkx",
                              std::string(reinterpret_cast<const char*>(img.image.data()), img.image.size())));
    const std::string regs = game + "/regs.bin";

    // Cancel: the box reports it, and the quit question lets the script go on.
    TestRunResult r = TESTrunRunner("'" + game + "' --frames 10 --regs '" + regs + "' --msgbox 2");
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    EXPECT_NE(r.out.find("Save now?"), std::string::npos) << r.out;
    std::string bytes = TESTreadFile(regs);
    EXPECT_EQ(regAt(bytes, 120), 0x2000000);
    EXPECT_EQ(regAt(bytes, 121), 5);
    EXPECT_EQ(regAt(bytes, 122), 0); // GameEnd(0) waits until the end

    // OK: the quit question ends the game before the next statement.
    r = TESTrunRunner("'" + game + "' --frames 10 --regs '" + regs + "' --msgbox 1");
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    bytes = TESTreadFile(regs);
    EXPECT_EQ(regAt(bytes, 120), 0x1000000);
    EXPECT_EQ(regAt(bytes, 121), 0);
    TESTremoveDir(game);
    TESTremoveDir(runtime);
}
}  // namespace
