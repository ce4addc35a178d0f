// The menus in a headless run of a compiled script: a poll ends at once and
// a waiting glide test holds the script until the pointer arrives.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "lib/testlib.h"
#include "script/compiler.h"

namespace {
// Compiles a short script, runs it in the runner for a given number of frames and reads the script
// registers from the file the run writes. The script marks its progress in registers, so a
// register still at 0 shows that the script has not got past the command before it.
int32_t regAt(const std::string& regs, int n)
{
    int32_t v = 0;
    // Registers lie one after another, 4 bytes each; a short or missing file reads as 0.
    if (regs.size() >= size_t(n + 1) * 4) std::memcpy(&v, regs.data() + n * 4, 4);
    return v;
}

TEST(MenuRun, PollEndsAtOnceAndTheGlideTestWaitsForItsEnd)
{
    std::string runtime = TESTprivateRuntimeDir();
    std::string game = TESTmakeTempDir("menurun");
    const char source[] = ":Start\n"
                          "MenuInit()\n"
                          "Menu(3, 200, 0x8000)\n"
                          "@201 = 1\n"
                          "MenuCtrl(-1, 0, 0x2000, 1, 0)\n"
                          "MenuCtrl(-1, 0, 0x2010, 1, 100, 50, 10)\n"
                          "MenuCtrl(210, 0, 0x2012)\n"
                          "@211 = 1\n"
                          "MenuCtrl(212, 0, 0x2011, 3, 0)\n"
                          ":Loop\n"
                          "Wait(1)\n"
                          "Jump \"Loop\"\n";
    ScriptCompileResult img;
    ASSERT_TRUE(SCRcompileSource(source, std::strlen(source), &img));
    ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/_system.gkx",
                              std::string(reinterpret_cast<const char*>(img.image.data()), img.image.size())));
    const std::string regs = game + "/regs.bin";
    // The glide needs 10 frames. After 5 the script is still held at the glide test and registers
    // 210 to 212 are 0; 20 frames are enough to pass it.
    struct Case {
        int frames;
        int done;
    } cases[] = {{5, 0}, {20, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        TestRunResult r = TESTrunRunner("'" + game + "' --frames " + std::to_string(c.frames) + " --regs '" + regs + "'");
        EXPECT_EQ(r.exitCode, 0x20) << r.out;
        const std::string bytes = TESTreadFile(regs);
        EXPECT_EQ(regAt(bytes, 200), -2);
        EXPECT_EQ(regAt(bytes, 201), 1);
        EXPECT_EQ(regAt(bytes, 211), c.done) << "the script waits on the glide";
        EXPECT_EQ(regAt(bytes, 210), c.done);
        EXPECT_EQ(regAt(bytes, 212), c.done ? 10 : 0) << "the glide ran its ten steps";
    }
    TESTremoveDir(game);
    TESTremoveDir(runtime);
}
}  // namespace
