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

// Operand cells of kinds that the machine never makes (the compiler's
// placeholder, a kind of no meaning) read as nothing where they stand: an
// image holding them loads and runs, as the start script and as a script
// entered by ExtCall.
TEST_F(EndToEnd, OperandKindsOfNoMeaningDoNothing)
{
    mkdir((dir + "/game/ScrBin").c_str(), 0755);
    // The kind of the first operand cell matching pred becomes kind.
    auto patch = [](std::vector<uint8_t>& img, uint16_t kind, auto pred) {
        const uint32_t at = img[32] | img[33] << 8 | img[34] << 16 | uint32_t(img[35]) << 24;
        const uint32_t size = img[36] | img[37] << 8 | img[38] << 16 | uint32_t(img[39]) << 24;
        for (uint32_t c = at; c + 8 <= at + size; c += 8) {
            const uint16_t k = uint16_t(img[c + 2] | img[c + 3] << 8);
            const uint32_t v = img[c + 4] | img[c + 5] << 8 | img[c + 6] << 16 | uint32_t(img[c + 7]) << 24;
            const uint16_t next = c + 16 <= at + size ? uint16_t(img[c + 10] | img[c + 11] << 8) : 0xFFFF;
            if ((k & 0x8000) && pred(k, v, next)) {
                img[c + 2] = uint8_t(kind);
                img[c + 3] = uint8_t(kind >> 8);
                return true;
            }
        }
        return false;
    };
    auto sys = image(":Start\n@100 = 1\n@103 = 5\nExtCall(\"sub\", \"Go\")\n@102 = 3\n:Loop\nWait 1\nJump \"Loop\"\n");
    // @103 as a target of no kind: the assignment stores nothing.
    ASSERT_TRUE(patch(sys, 0x8555, [](uint16_t k, uint32_t v, uint16_t) { return k == 0x8010 && v == 103; }));
    auto sub = image(":Go\n{0 Hello\n}\n@101 = 2\nReturn\n");
    // The message text's operand as the compiler's placeholder: no text.
    ASSERT_TRUE(patch(sub, 0x8020, [](uint16_t k, uint32_t, uint16_t next) { return k == 0x8002 && next == 0; }));
    writeFile(dir + "/game/ScrBin/_system.gkx", sys.data(), sys.size());
    writeFile(dir + "/game/ScrBin/sub.gkx", sub.data(), sub.size());
    int status = -1;
    auto r = runGame(10, &status);
    EXPECT_EQ(status, 0x20);
    ASSERT_EQ(r.size(), 5000u);
    EXPECT_EQ(r[100], 1);
    EXPECT_EQ(r[103], 0);
    EXPECT_EQ(r[101], 2);
    EXPECT_EQ(r[102], 3);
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
    EXPECT_NE(text.find("bad.gks:2: Script Compile Error:Undefined command. \"Foo\" is no command.\n" + dir + "/bad.gks:2:   [Foo 2]\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(exists(dir + "/bad.gkx"));
    run("rm -rf '" + dir + "'");
}
