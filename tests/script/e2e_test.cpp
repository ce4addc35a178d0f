// The whole road: a script compiled here, placed or packed where the
// resolver finds "_system.gks", run by the headless runner.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "script/compiler.h"
#include "lib/testlib.h"

namespace {

const std::string tools = TEST_TOOLS_DIR;

bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

void writeFile(const std::string& path, const void* data, size_t n)
{
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(n));
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

int run(const std::string& cmd)
{
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::vector<int32_t> regs(const std::string& path)
{
    std::vector<uint8_t> b = readFile(path);
    std::vector<int32_t> r;
    for (size_t i = 0; i + 3 < b.size(); i += 4)
        r.push_back(int32_t(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24));
    return r;
}

const char* kSystem =
    ":Start\n"
    "@100 = 42\n"
    "@101 = 6 * 7 + @100\n"
    ":Loop\n"
    "@102 = @102 + 1\n"
    "Wait 1\n"
    "Jump \"Loop\"\n";

class EndToEnd : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        if (!exists(tools + "/runner") || !exists(tools + "/fpk") || !exists(tools + "/gsc"))
            GTEST_SKIP() << "the tools are not built";
        dir = TESTmakeTempDir("script_e2e");
        ASSERT_FALSE(dir.empty());
        mkdir((dir + "/game").c_str(), 0755);
    }
    void TearDown() override
    {
        if (!dir.empty())
            run("rm -rf '" + dir + "'");
    }
    std::vector<uint8_t> image(const char* src)
    {
        ScriptCompileResult r;
        EXPECT_EQ(SCRcompileSource(src, std::strlen(src), &r), 1);
        return r.image;
    }
    // frames 0: until the game ends.
    std::vector<int32_t> runGame(int frames, int* status = nullptr)
    {
        std::string limit = frames > 0 ? " --frames " + std::to_string(frames) : "";
        int rc = run(tools + "/runner '" + dir + "/game'" + limit + " --regs '" + dir +
            "/regs.bin' > '" + dir + "/out.txt'");
        if (status)
            *status = rc;
        return regs(dir + "/regs.bin");
    }
};

}  // namespace

TEST_F(EndToEnd, LooseImageInTheScriptFolderRuns)
{
    mkdir((dir + "/game/ScrBin").c_str(), 0755);
    auto img = image(kSystem);
    writeFile(dir + "/game/ScrBin/_system.gkx", img.data(), img.size());
    int status = -1;
    auto r = runGame(10, &status);
    ASSERT_EQ(r.size(), 5000u);
    EXPECT_EQ(status, 0x20);
    EXPECT_EQ(r[100], 42);
    EXPECT_EQ(r[101], 84);
    // One pass of the loop per logic frame.
    EXPECT_GE(r[102], 10);
    EXPECT_LE(r[102], 80);
}

TEST_F(EndToEnd, PackedImageRunsAndACompiledToolImageIsTheSame)
{
    const std::string src = dir + "/_system.gks";
    writeFile(src, kSystem, std::strlen(kSystem));
    ASSERT_EQ(run(tools + "/gsc '" + src + "'"), 0);
    // The tool writes the same image as the library.
    EXPECT_EQ(readFile(dir + "/_system.gkx"), image(kSystem));
    ASSERT_EQ(run(tools + "/fpk create '" + dir + "/game/ZEV_Sys.fpk' '_system.GKX=" + dir + "/_system.gkx' > /dev/null"), 0);
    auto r = runGame(5);
    ASSERT_EQ(r.size(), 5000u);
    EXPECT_EQ(r[100], 42);
    EXPECT_EQ(r[101], 84);
    EXPECT_GE(r[102], 5);
}

TEST_F(EndToEnd, MissingOrBadSystemScriptFailsTheStart)
{
    int status = -1;
    runGame(5, &status);
    EXPECT_EQ(status, 0x13);
    mkdir((dir + "/game/ScrBin").c_str(), 0755);
    auto img = image(kSystem);
    img[4] ^= 1;  // another keyword table's signature
    writeFile(dir + "/game/ScrBin/_system.gkx", img.data(), img.size());
    runGame(5, &status);
    EXPECT_EQ(status, 0x13);
}

TEST_F(EndToEnd, ScriptThatRunsOffItsCodeEndsTheGame)
{
    mkdir((dir + "/game/ScrBin").c_str(), 0755);
    auto img = image("@7 = 7\n");
    writeFile(dir + "/game/ScrBin/_system.gkx", img.data(), img.size());
    int status = -1;
    auto r = runGame(0, &status);
    EXPECT_EQ(status, 0x20);
    ASSERT_EQ(r.size(), 5000u);
    EXPECT_EQ(r[7], 7);
}

TEST(GscTool, ErrorsGoToStandardErrorWithAFailingStatus)
{
    if (!exists(tools + "/gsc"))
        GTEST_SKIP() << "the tools are not built";
    std::string dir = TESTmakeTempDir("script_gsc");
    const char* bad = "Wait 1\nFoo 2\n";
    writeFile(dir + "/bad.gks", bad, std::strlen(bad));
    int rc = run(tools + "/gsc '" + dir + "/bad.gks' 2> '" + dir + "/err.txt'");
    EXPECT_EQ(rc, 1);
    auto err = readFile(dir + "/err.txt");
    std::string text(err.begin(), err.end());
    EXPECT_NE(text.find("bad.gks:2: Script Compile Error:Undefined command.\n[Foo 2]"), std::string::npos) << text;
    EXPECT_FALSE(exists(dir + "/bad.gkx"));
    run("rm -rf '" + dir + "'");
}
