// The script tools from the command line: help, misuse and warnings.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include "lib/testlib.h"

namespace {
const std::string tools = TEST_TOOLS_DIR;

struct Ran {
    int code;
    std::string out, err;
};

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Ran run(const std::string& dir, const std::string& args)
{
    std::string cmd = "cd '" + dir + "' && " + args + " > out.txt 2> err.txt";
    int rc = std::system(cmd.c_str());
    return Ran{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(dir + "/out.txt"), slurp(dir + "/err.txt")};
}

class Tools : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override { dir = TESTmakeTempDir("tools"); }
    void TearDown() override { TESTremoveDir(dir); }
};
}

TEST_F(Tools, HelpPrintsTheUsageAndSucceeds)
{
    for (const char* tool : {"gsc", "fpk", "demopic", "demomedia"}) {
        SCOPED_TRACE(tool);
        Ran r = run(dir, tools + "/" + tool + " --help");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.rfind(std::string("usage: ") + tool, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    // The demo tools take --help for no folder to write into.
    EXPECT_NE(access((dir + "/--help").c_str(), F_OK), 0);
    Ran r = run(dir, tools + "/fpk frobnicate");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("unknown command frobnicate"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
}

TEST_F(Tools, GscSaysWhatIsWrongWithItsArguments)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/a.gks", "Wait 1\n"));
    ASSERT_TRUE(TESTwriteFile(dir + "/b.gks", "Wait 2\n"));
    struct Case {
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {"-o out.gkx a.gks b.gks", "-o names one image, but 2 sources"},
        {"a.gks -o", "-o needs an output file name"},
        {"", "no source given"},
        {"--bogus a.gks", "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Ran r = run(dir, tools + "/gsc " + c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(slurp(dir + "/out.gkx"), "");
}

TEST_F(Tools, GscPrintsWarningsAndWritesTheSameImage)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/w.gks", "Wait 1\nEndIf\nJump \"Nowhere\"\n"));
    Ran r = run(dir, tools + "/gsc -o w.gkx w.gks");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("w.gks:2: warning: EndIf without its opening"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("w.gks:3: warning: no label \"Nowhere\" in this file"), std::string::npos) << r.err;
    std::string image = slurp(dir + "/w.gkx");
    EXPECT_FALSE(image.empty());
    // The same source compiled again gives the same bytes.
    r = run(dir, tools + "/gsc -o w2.gkx w.gks");
    EXPECT_EQ(slurp(dir + "/w2.gkx"), image);
}
