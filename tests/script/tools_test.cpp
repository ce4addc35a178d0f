// The script tools from the command line: help, misuse and warnings.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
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

// A name given on the command line comes back as text: no byte of it
// clears the screen or moves the cursor.
TEST_F(Tools, TheToolsShowTheNamesTheyAreGivenAsText)
{
    const std::string odd = dir + "/no\x1b[2J\x1b[1A\x9b";
    const struct {
        std::string args, says;
    } cases[] = {
        {"fpk 'fro\x1b[2Jb'", "fpk: unknown command fro\\x1B[2Jb\n"},
        {"gsc '--\x1b[2J' a.gks", "gsc: unknown option --\\x1B[2J\n"},
        {"gsc '--a\xE2\x80\xAE' a.gks", "gsc: unknown option --a\\xE2\\x80\\xAE\n"},
        {"gsc '--a\nb' a.gks", "gsc: unknown option --a\\x0Ab\n"},
        {"demopic '" + odd + "'", "demopic: cannot write into " + dir + "/no\\x1B[2J\\x1B[1A\\x9B\n"},
        {"demomedia '" + odd + "'", "demomedia: cannot write into " + dir + "/no\\x1B[2J\\x1B[1A\\x9B\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Ran r = run(dir, tools + "/" + c.args);
        EXPECT_NE(r.code, 0);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.says);
    }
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

// An author's first script, written in UTF-8 with a few slips: gsc names
// each with its file and line and says how to convert the source.
TEST_F(Tools, GscWarnsOfAUtf8SourceAndOfBlocksAndLabelsLeftWrong)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/first.gks",
        ":Start\n"
        "If2 @1 > 0\n"
        "{1 \xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\\n\n"
        "}\n"
        "Switch @2\n"
        ":Start\n"
        "Jump \"Start\"\n"));
    Ran r = run(dir, tools + "/gsc first.gks");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("first.gks:3: warning: this source is UTF-8, but scripts are read as Shift-JIS"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("iconv -f UTF-8 -t CP932"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("first.gks:2: warning: If2 without EndIf"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("first.gks:5: warning: Switch without EndSwitch"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("first.gks:6: warning: label \"Start\" defined twice (first on line 1)"), std::string::npos)
        << r.err;
    EXPECT_FALSE(slurp(dir + "/first.gkx").empty());

    // The same text in Shift-JIS, blocks closed and the label once: silent.
    ASSERT_TRUE(TESTwriteFile(dir + "/sjis.gks",
        ":Start\nIf2 @1 > 0\n{1 \x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\\n\n}\nEndIf\nJump \"Start\"\n"));
    r = run(dir, tools + "/gsc sjis.gks");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST_F(Tools, GscNamesTheKeywordOfAnOperandCountError)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/e.gks", "Wait 1\nLoadPic 1\n"));
    Ran r = run(dir, tools + "/gsc e.gks");
    EXPECT_EQ(r.code, 1);
    // The system's own message, then what it was about.
    EXPECT_NE(r.err.find("e.gks:2: Script Compile Error:Invalid right param num.\n"
                         "e.gks:2:   LoadPic takes 2 to 4 arguments, 1 given [LoadPic 1]\n"),
        std::string::npos) << r.err;
}

// Every line gsc writes about a source starts with its file and line, the
// source line that an error quotes below its message too.
TEST_F(Tools, GscStartsEveryLineOfADiagnosticWithItsPlace)
{
    const struct {
        const char* source;
        int code;
        const char* says;  // one of the lines, whole
    } cases[] = {
        {":Start\nCShwo 0, 1\n", 1, "s.gks:2:   [CShwo 0, 1]"},
        {":Start\n\"text\"\n", 1, "s.gks:2:   [\"text\"]"},
        {"Wait 1\nLoadPic 1\n", 1, "s.gks:2:   LoadPic takes 2 to 4 arguments, 1 given [LoadPic 1]"},
        {":Start\n@1 = 1 +* 2\nWait 1\nEndIf\n", 1, "s.gks:4: warning: EndIf without its opening [EndIf]"},
        {":Start\nIf2 @1\nWait 1\n", 0, "s.gks:2: warning: If2 without EndIf [If2 @1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        ASSERT_TRUE(TESTwriteFile(dir + "/s.gks", c.source));
        Ran r = run(dir, tools + "/gsc s.gks");
        EXPECT_EQ(r.code, c.code) << r.err;
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.back(), '\n');
        for (size_t at = 0; at < r.err.size();) {
            const size_t end = r.err.find('\n', at);
            const std::string line = r.err.substr(at, end - at);
            size_t digits = 0;
            while (6 + digits < line.size() && std::isdigit((unsigned char)line[6 + digits])) digits++;
            EXPECT_TRUE(line.rfind("s.gks:", 0) == 0 && digits > 0 && line.compare(6 + digits, 2, ": ") == 0) << line;
            at = end + 1;
        }
        EXPECT_NE(("\n" + r.err).find(std::string("\n") + c.says + "\n"), std::string::npos) << r.err;
    }
}

// A message block left open runs its text and statements on to the end of
// the file; gsc says so at the last line, naming the line it opened on.
TEST_F(Tools, GscWarnsOfAMessageBlockLeftOpen)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/open.gks", ":Start\n{10 hello\n@1 = 2\nWait 1\n"));
    Ran r = run(dir, tools + "/gsc open.gks");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "open.gks:4: warning: the message block opened on line 2 is still open at the end of the file; "
                     "close it with } [{10 hello]\n");
    EXPECT_FALSE(slurp(dir + "/open.gkx").empty());
    // Closed on a later line: silent.
    ASSERT_TRUE(TESTwriteFile(dir + "/closed.gks", ":Start\n{10 hello\nworld}\n:L\nWait 1\nJump \"L\"\n"));
    r = run(dir, tools + "/gsc closed.gks");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// The four quiet mistakes in one file: gsc names each at its line, exits
// with 0, and writes the very image it wrote before it knew of them.
TEST_F(Tools, GscWarnsOfTheQuietMistakesAndKeepsTheImage)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/four.gks",
        ":Start\n"
        "{10 Page one\n"
        "Wait 1\n"
        "{10 Page two}\n"
        ":Pick\n"
        "If @100 >= 0 \"Pickd\"\n"
        "If @100 = 0 \"Picked\"\n"
        "CShow \"0\", 1\n"
        ":Picked\n"
        "Jump \"Start\"\n"));
    Ran r = run(dir, tools + "/gsc four.gks");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err,
        "four.gks:4: warning: a message block opens while the one opened on line 2 is still open; close that one "
        "with } first [{10 Page two}]\n"
        "four.gks:6: warning: no label \"Pickd\" in this file [If @100 >= 0 \"Pickd\"]\n"
        "four.gks:7: warning: the condition of If is an assignment: = stores, == compares [If @100 = 0 \"Picked\"]\n"
        "four.gks:8: warning: CShow takes a number as argument 1, not the string \"0\" [CShow \"0\", 1]\n");
    // The image's size and FNV-1a hash as gsc wrote them without these warnings.
    const std::string image = slurp(dir + "/four.gkx");
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char b : image)
        h = (h ^ b) * 0x100000001b3ull;
    EXPECT_EQ(image.size(), 360u);
    EXPECT_EQ(h, 0x09ba5e5d2201a474ull);
}

// The source line a diagnostic quotes is Shift-JIS; a terminal whose
// locale is UTF-8 is shown it in UTF-8, any other the bytes above 0x7F as
// \xNN. A source written in UTF-8 is quoted as written.
TEST_F(Tools, GscQuotesTheSourceInTheTerminalsEncoding)
{
    // "CShow 0、1": the full-width comma in Shift-JIS and in UTF-8.
    ASSERT_TRUE(TESTwriteFile(dir + "/s.gks", ":Start\nCShow 0\x81\x41" "1\n"));
    ASSERT_TRUE(TESTwriteFile(dir + "/u.gks", ":Start\n{1 \xE3\x81\x82}\n"));
    const struct {
        const char* locale;
        const char* source;
        int code;
        const char* says;
    } cases[] = {
        {"C.UTF-8", "s.gks", 1, "s.gks:2:   [CShow 0\xE3\x80\x81" "1]\n"},
        {"C", "s.gks", 1, "s.gks:2:   [CShow 0\\x81\\x41" "1]\n"},
        {"C.UTF-8", "u.gks", 0, "u.gks:2: warning: this source is UTF-8"},
        {"C.UTF-8", "u.gks", 0, "[{1 \xE3\x81\x82}]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.source);
        Ran r = run(dir, std::string("LC_ALL=") + c.locale + " " + tools + "/gsc " + c.source);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// A sign typed in full width where the ASCII one is read: gsc says which it
// is and what it stands for, at its line.
TEST_F(Tools, GscNamesAFullWidthSignAndWhatItStandsFor)
{
    const struct {
        const char* source;  // the second line, Shift-JIS
        const char* says;    // the detail, in UTF-8
    } cases[] = {
        {"CShow 0\x81\x41" "1", "there is a full-width \xE3\x80\x81 where , is read: type , in half width"},
        {"CShow 0\x81\x43" "1", "there is a full-width \xEF\xBC\x8C where , is read: type , in half width"},
        {"LoadPic 0, \x81\x67sky\x81\x68", "there is a full-width \xE2\x80\x9C where \" is read: type \" in half width"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        ASSERT_TRUE(TESTwriteFile(dir + "/w.gks", std::string(":Start\n") + c.source + "\n"));
        Ran r = run(dir, "LC_ALL=C.UTF-8 " + tools + "/gsc w.gks");
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(std::string("w.gks:2:   ") + c.says + " ["), std::string::npos) << r.err;
    }
}

// An error leaves no image of the source's name behind, so the game cannot
// run the one an earlier compile wrote; a good compile replaces it whole.
TEST_F(Tools, GscLeavesNoImageOfAFailedCompile)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/good.gks", ":Start\nWait 1\n"));
    ASSERT_TRUE(TESTwriteFile(dir + "/bad.gks", ":Start\nCShwo 0, 1\n"));
    for (const char* out : {"", "-o out.gkx "}) {
        SCOPED_TRACE(out);
        const std::string image = dir + "/" + (out[0] ? "out.gkx" : "s.gkx");
        ASSERT_EQ(std::system(("cp '" + dir + "/good.gks' '" + dir + "/s.gks'").c_str()), 0);
        Ran r = run(dir, "umask 027 && " + tools + "/gsc " + out + "s.gks");
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_FALSE(slurp(image).empty());
        struct stat st;
        ASSERT_EQ(stat(image.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the mode a plain create gives";
        ASSERT_EQ(std::system(("cp '" + dir + "/bad.gks' '" + dir + "/s.gks'").c_str()), 0);
        r = run(dir, tools + "/gsc " + out + "s.gks");
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(access(image.c_str(), F_OK), 0) << "the old image is still there";
    }
    // Only the sources and what the runs printed are left: no temporary.
    Ran r = run(dir, "ls");
    EXPECT_EQ(r.out, "bad.gks\nerr.txt\ngood.gks\nout.txt\ns.gks\n");
    // Something that is not a plain file is never removed.
    ASSERT_EQ(mkfifo((dir + "/pipe.gkx").c_str(), 0600), 0);
    r = run(dir, tools + "/gsc -o pipe.gkx bad.gks");
    EXPECT_EQ(r.code, 1);
    struct stat st;
    EXPECT_TRUE(stat((dir + "/pipe.gkx").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

// An escape whose ')' is missing is named at its own line, in one message:
// no warning of a message block still open follows from it. Before a '}',
// the '}' ends the escape and the block, as the image has it.
TEST_F(Tools, GscNamesAnEscapeLackingItsParenthesisOnceAtItsLine)
{
    const struct {
        const char* line3;  // Shift-JIS
        int code;
        const char* err;  // the whole of standard error, UTF-8
    } cases[] = {
        {"{10 \\v(0,0 }", 0,
            "s.gks:3: warning: \\v has no ) before the } that ends the message block [{10 \\v(0,0 }]\n"},
        {"{10 \\xp(16}", 1,
            "s.gks:3: Script Compile Error:Invalid right param num.\n"
            "s.gks:3:   \\xp takes 2 arguments, 1 given [{10 \\xp(16}]\n"},
        {"{10 \\FontCol(1,2,3,4,5,6,7,8\\ms(1,18,12,24,24,30)text}", 1,
            "s.gks:3: Script Compile Error:Undefined command or macro.\n"
            "s.gks:3:   [{10 \\FontCol(1,2,3,4,5,6,7,8\\ms(1,18,12,24,24,30)text}]\n"
            "s.gks:3:   \\FontCol( has no ) before \\ms( [{10 \\FontCol(1,2,3,4,5,6,7,8\\ms(1,18,12,24,24,30)text}]\n"},
        {"{10 \\v(0,0\x82\xCD\x82\xA2}", 1,
            "s.gks:3: Script Compile Error:Undefined command or macro.\n"
            "s.gks:3:   [{10 \\v(0,0\xE3\x81\xAF\xE3\x81\x84}]\n"
            "s.gks:3:   \\v has no ) before \xE3\x81\xAF [{10 \\v(0,0\xE3\x81\xAF\xE3\x81\x84}]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line3);
        ASSERT_TRUE(TESTwriteFile(dir + "/s.gks", std::string(":Start\n{10 hi}\n") + c.line3 +
                                                      "\nIPageEnd(10)\n{10 next}\n:L\nWait 1\nJump \"L\"\n"));
        Ran r = run(dir, "LC_ALL=C.UTF-8 " + tools + "/gsc s.gks");
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
    }
    // The escape closed by the block's end compiles as one closed by its ')'.
    ASSERT_TRUE(TESTwriteFile(dir + "/a.gks", ":Start\n{10 \\v(0,0)}\nIPageEnd(10)\n"));
    ASSERT_TRUE(TESTwriteFile(dir + "/b.gks", ":Start\n{10 \\v(0,0 }\nIPageEnd(10)\n"));
    ASSERT_EQ(run(dir, tools + "/gsc a.gks b.gks").code, 0);
    EXPECT_EQ(slurp(dir + "/a.gkx"), slurp(dir + "/b.gkx"));
}

namespace {
// The names in a folder, sorted, but what the test runs print.
std::string listing(const std::string& dir)
{
    Ran r = run(dir, "ls -A | grep -v '^out.txt$' | grep -v '^err.txt$'");
    return r.out;
}

// A source of many statements, whose image takes some hundred kilobytes.
std::string bigSource()
{
    std::string s = ":Start\n";
    for (int i = 0; i < 20000; i++)
        s += "Wait " + std::to_string(i) + "\n";
    return s;
}
}  // namespace

// gsc never writes, replaces or removes a file it reads, whatever names it
// goes by, and takes a compiled image given as a source for none.
TEST_F(Tools, GscNeverWritesOrRemovesWhatItReads)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/good.gks", ":Start\nWait 1\n"));
    ASSERT_EQ(run(dir, tools + "/gsc -o image.gkx good.gks").code, 0);
    const std::string image = slurp(dir + "/image.gkx");
    struct Case {
        const char* setup;  // shell commands run first
        const char* args;
        const char* says;
        const char* kept[2];  // files whose bytes stay as they were
    };
    const Case cases[] = {
        {"echo ':Start' > x.gks; echo 'CShwo 1' >> x.gks", "-o x.gks x.gks", "is a source", {"x.gks"}},
        {"cp good.gks x.gks", "-o x.gks x.gks", "is a source", {"x.gks"}},
        {"cp good.gks z.gkx", "z.gkx", "is a source", {"z.gkx"}},
        {"cp image.gkx a.gkx", "a.gkx", "is a compiled image, not a source", {"a.gkx"}},
        {"cp image.gkx a.gkx", "-o out.gkx a.gkx", "is a compiled image, not a source", {"a.gkx"}},
        {"cp good.gks x.gks; ln x.gks hard.gkx", "-o hard.gkx x.gks", "is a source", {"x.gks"}},
        {"cp good.gks x.gks; ln -s x.gks soft.gkx", "-o soft.gkx x.gks", "is a source", {"x.gks"}},
        {"cp good.gks p.gks; cp good.gks q.gks; ln q.gks p.gkx", "p.gks q.gks", "is a source", {"q.gks", "p.gks"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(run(dir, std::string("rm -f x.gks z.gkx a.gkx hard.gkx soft.gkx p.g* q.g* out.gkx; ") + c.setup).code, 0);
        std::string before[2];
        for (int i = 0; i < 2; i++)
            before[i] = c.kept[i] ? slurp(dir + "/" + c.kept[i]) : "";
        Ran r = run(dir, tools + "/gsc " + c.args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
        for (int i = 0; i < 2; i++) {
            if (!c.kept[i])
                continue;
            EXPECT_EQ(access((dir + "/" + c.kept[i]).c_str(), F_OK), 0) << c.kept[i] << " removed";
            EXPECT_TRUE(slurp(dir + "/" + c.kept[i]) == before[i]) << c.kept[i] << " written";
        }
        EXPECT_NE(access((dir + "/out.gkx").c_str(), F_OK), 0);
    }
    // The other source of the last case still compiles.
    EXPECT_EQ(slurp(dir + "/q.gkx"), image);
}

// An output that is no plain file (a FIFO, a device, a folder) is refused
// at once, before anything opens it: a FIFO would wait for a reader.
TEST_F(Tools, GscRefusesAnOutputThatIsNoPlainFile)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/good.gks", ":Start\nWait 1\n"));
    ASSERT_EQ(mkfifo((dir + "/pipe.gkx").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/folder.gkx").c_str(), 0700), 0);
    ASSERT_EQ(symlink("pipe.gkx", (dir + "/topipe.gkx").c_str()), 0);
    for (const char* out : {"pipe.gkx", "topipe.gkx", "folder.gkx", "/dev/null"}) {
        SCOPED_TRACE(out);
        // The timeout only ends a run that hangs.
        Ran r = run(dir, "timeout 60 " + tools + "/gsc -o " + out + " good.gks");
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("is not a plain file"), std::string::npos) << r.err;
    }
    struct stat st;
    EXPECT_TRUE(stat((dir + "/pipe.gkx").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(lstat((dir + "/topipe.gkx").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_TRUE(stat((dir + "/folder.gkx").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_EQ(listing(dir), "folder.gkx\ngood.gks\npipe.gkx\ntopipe.gkx\n");
}

// A gsc killed while it writes (here by the file size limit, at its first
// few kilobytes) leaves every file as it was, a link's target too; the
// temporary it leaves is removed by the next run, which replaces the
// target whole and keeps the link. A temporary of a writer still running
// is left alone.
TEST_F(Tools, GscKilledWhileWritingLeavesFilesWholeAndTheNextRunClearsUp)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/big.gks", bigSource()));
    ASSERT_EQ(mkdir((dir + "/real").c_str(), 0700), 0);
    ASSERT_TRUE(TESTwriteFile(dir + "/real/img.gkx", "the old image"));
    ASSERT_TRUE(TESTwriteFile(dir + "/big.gkx", "the old image"));
    ASSERT_EQ(symlink("real/img.gkx", (dir + "/link.gkx").c_str()), 0);
    const std::string live = ".img.gkx.gsc-tmp-" + std::to_string(getpid());
    ASSERT_TRUE(TESTwriteFile(dir + "/real/" + live, "a live writer's"));
    for (const char* args : {"-o link.gkx big.gks", "big.gks"}) {
        SCOPED_TRACE(args);
        Ran r = run(dir, std::string("ulimit -c 0; ulimit -f 8; exec ") + tools + "/gsc " + args);
        ASSERT_NE(r.code, 0) << "not killed";
        EXPECT_TRUE(slurp(dir + "/real/img.gkx") == "the old image") << "the link's target was written in part";
        EXPECT_TRUE(slurp(dir + "/big.gkx") == "the old image") << "the image beside the source was written in part";
    }
    EXPECT_NE(listing(dir + "/real").find(".img.gkx.gsc-tmp-"), listing(dir + "/real").rfind(".img.gkx.gsc-tmp-"))
        << "the killed run left its temporary";
    ASSERT_EQ(run(dir, tools + "/gsc -o ref.gkx big.gks").code, 0);
    const std::string image = slurp(dir + "/ref.gkx");
    ASSERT_GT(image.size(), 100000u);
    for (const char* args : {"-o link.gkx big.gks", "big.gks"}) {
        SCOPED_TRACE(args);
        Ran r = run(dir, tools + "/gsc " + args);
        EXPECT_EQ(r.code, 0) << r.err;
    }
    EXPECT_TRUE(slurp(dir + "/real/img.gkx") == image) << "the link's target is not the new image";
    EXPECT_TRUE(slurp(dir + "/big.gkx") == image) << "the image beside the source is not the new one";
    struct stat st;
    EXPECT_TRUE(lstat((dir + "/link.gkx").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_EQ(listing(dir), "big.gks\nbig.gkx\nlink.gkx\nreal\nref.gkx\n");
    EXPECT_EQ(listing(dir + "/real"), live + "\nimg.gkx\n");
}

// Output paths of 4,089 to 4,095 bytes, where the temporary's name does not
// fit a path, are written all the same; a path too long to name a file is
// refused with the reason, and the file there stays.
TEST_F(Tools, GscWritesAtTheLongestPathsAndKeepsTheImageBeyond)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/good.gks", ":Start\nWait 1\n"));
    ASSERT_EQ(run(dir, tools + "/gsc -o ref.gkx good.gks").code, 0);
    const std::string image = slurp(dir + "/ref.gkx");
    std::string deep = dir;
    while (deep.size() < 4096 - 250) {
        deep += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    for (size_t length = 4089; length <= 4095; length++) {
        const std::string path = deep + "/" + std::string(length - deep.size() - 5, 'n') + ".gkx";
        ASSERT_EQ(path.size(), length);
        SCOPED_TRACE(length);
        ASSERT_TRUE(TESTwriteFile(path, "the old image"));
        Ran r = run(dir, tools + "/gsc -o " + path + " good.gks");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(slurp(path), image);
    }
    // 4,100 bytes: made through its folder, as no path names it.
    const std::string name = std::string(4100 - deep.size() - 5, 'n') + ".gkx";
    const int dirFd = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirFd, 0);
    const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "the old image", 13), 13);
    close(fd);
    Ran r = run(dir, tools + "/gsc -o " + deep + "/" + name + " good.gks");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("File name too long"), std::string::npos) << r.err;
    struct stat st;
    EXPECT_EQ(fstatat(dirFd, name.c_str(), &st, 0), 0);
    EXPECT_EQ(st.st_size, 13);
    close(dirFd);
}

// A statement that starts with no keyword: the line names the word, and
// the keyword it is nearest to where one is a slip away.
TEST_F(Tools, GscNamesAnUnknownWordAndTheKeywordNearIt)
{
    const struct {
        const char* line;  // Shift-JIS
        const char* says;  // UTF-8
        const char* quoted = nullptr;  // the line as quoted, where it is not ASCII
    } cases[] = {
        {"CShwo 0, 1", "Undefined command. \"CShwo\" is no command; did you mean CShow?"},
        {"cshow 0, 1", "Undefined command. \"cshow\" is no command; did you mean CShow?"},
        {"LodPic 0, \"sky\"", "Undefined command. \"LodPic\" is no command; did you mean LoadPic?"},
        {"IPageStrt(1)", "Undefined command. \"IPageStrt\" is no command; did you mean IPageStart?"},
        {"Wiat 1", "Undefined command. \"Wiat\" is no command; did you mean Wait?"},
        {"Frobnicate 1", "Undefined command. \"Frobnicate\" is no command."},
        {"\x82\xCD\x82\xA2 1", "Undefined command. \"\xE3\x81\xAF\xE3\x81\x84\" is no command.", "\xE3\x81\xAF\xE3\x81\x84 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(TESTwriteFile(dir + "/s.gks", std::string(":Start\n") + c.line + "\n"));
        Ran r = run(dir, "LC_ALL=C.UTF-8 " + tools + "/gsc s.gks");
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, std::string("s.gks:2: Script Compile Error:") + c.says + "\ns.gks:2:   [" + (c.quoted ? c.quoted : c.line) + "]\n");
    }
}

// Bidi overrides, isolates and marks and the line separators in a file
// name or a quoted line would reorder or break what the author reads: they
// are shown as escapes, as control bytes are.
TEST_F(Tools, GscShowsBidiControlsAndLineSeparatorsAsEscapes)
{
    const std::string name = "s\xE2\x80\xAEz.gks";
    ASSERT_TRUE(TESTwriteFile(dir + "/" + name,
                              ":Start\n// \xE3\x81\x82\nCShwo 0, \"\xE2\x81\xA6" "a\xE2\x81\xA9\xE2\x80\x8F\xE2\x80\xA8\xE2\x80\xA9\"\n"));
    Ran r = run(dir, "LC_ALL=C.UTF-8 " + tools + "/gsc '" + name + "'");
    EXPECT_EQ(r.code, 1);
    for (const char* raw : {"\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA9", "\xE2\x80\x8F", "\xE2\x80\xA8", "\xE2\x80\xA9"})
        EXPECT_EQ(r.err.find(raw), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("s\\xE2\\x80\\xAEz.gks:3:   [CShwo 0, \"\\xE2\\x81\\xA6a\\xE2\\x81\\xA9\\xE2\\x80\\x8F\\xE2\\x80\\xA8"
                         "\\xE2\\x80\\xA9\"]\n"),
              std::string::npos)
        << r.err;
    // The UTF-8 the source holds beside them is shown as it is.
    EXPECT_NE(r.err.find("[// \xE3\x81\x82]"), std::string::npos) << r.err;
}

// A failed compile removes an old image that -o names, but no other file:
// notes named by mistake stay as they were, and the line says so.
TEST_F(Tools, GscRemovesOnlyACompiledImageAfterAFailedCompile)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/good.gks", ":Start\nWait 1\n"));
    ASSERT_TRUE(TESTwriteFile(dir + "/bad.gks", ":Start\nCShwo 0, 1\n"));
    ASSERT_EQ(run(dir, tools + "/gsc -o ref.gkx good.gks").code, 0);
    const std::string image = slurp(dir + "/ref.gkx");
    const struct {
        const char* source;
        std::string old;  // what the output held
        bool removed;
    } cases[] = {
        {"missing.gks", "my notes\n", false},
        {"bad.gks", "my notes\n", false},
        {"bad.gks", "", false},
        {"bad.gks", image.substr(0, 6), false},
        {"missing.gks", image, true},
        {"bad.gks", image, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " over " + std::to_string(c.old.size()) + " bytes");
        ASSERT_TRUE(TESTwriteFile(dir + "/notes.txt", c.old));
        Ran r = run(dir, tools + "/gsc -o notes.txt " + c.source);
        EXPECT_EQ(r.code, 1);
        if (c.removed) {
            EXPECT_NE(access((dir + "/notes.txt").c_str(), F_OK), 0) << "the old image is still there";
            EXPECT_EQ(r.err.find("left as it was"), std::string::npos) << r.err;
        } else {
            EXPECT_TRUE(slurp(dir + "/notes.txt") == c.old) << "the file was changed or removed";
            EXPECT_NE(r.err.find("notes.txt: left as it was: it is no compiled image\n"), std::string::npos) << r.err;
        }
    }
    // Through a link, or a chain of them, the file reached is what goes or
    // stays; the links stay, and the next good compile writes through them.
    ASSERT_EQ(mkdir((dir + "/real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real/img.gkx", (dir + "/one.gkx").c_str()), 0);
    ASSERT_EQ(symlink("one.gkx", (dir + "/two.gkx").c_str()), 0);
    ASSERT_EQ(symlink("real/notes.txt", (dir + "/tonotes.gkx").c_str()), 0);
    ASSERT_EQ(symlink("loop.gkx", (dir + "/loop.gkx").c_str()), 0);
    ASSERT_TRUE(TESTwriteFile(dir + "/real/notes.txt", "my notes\n"));
    const struct {
        const char *out, *source;
        const char* says;  // the line about the output, "" for none
    } linked[] = {
        {"one.gkx", "bad.gks", ""},
        {"two.gkx", "bad.gks", ""},
        {"two.gkx", "missing.gks", ""},
        {"tonotes.gkx", "bad.gks", "tonotes.gkx: left as it was: it links to real/notes.txt, which is no compiled image\n"},
        {"loop.gkx", "missing.gks", "loop.gkx: left as it was: its link cannot be followed"},
    };
    for (const auto& c : linked) {
        SCOPED_TRACE(std::string(c.out) + " from " + c.source);
        ASSERT_EQ(run(dir, tools + "/gsc -o one.gkx good.gks").code, 0);
        ASSERT_TRUE(slurp(dir + "/real/img.gkx") == image);
        Ran r = run(dir, tools + "/gsc -o " + c.out + " " + c.source);
        EXPECT_EQ(r.code, 1);
        if (c.says[0]) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_TRUE(slurp(dir + "/real/img.gkx") == image);
        } else {
            EXPECT_NE(access((dir + "/" + c.out).c_str(), F_OK), 0) << "the old image is still there";
            EXPECT_NE(access((dir + "/real/img.gkx").c_str(), F_OK), 0);
            EXPECT_EQ(r.err.find("left as it was"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(slurp(dir + "/real/notes.txt") == "my notes\n");
    }
    struct stat st;
    for (const char* link : {"one.gkx", "two.gkx", "tonotes.gkx", "loop.gkx"})
        EXPECT_TRUE(lstat((dir + "/" + link).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << link;
}

// A temporary is removed only when no writer holds its lock: a gsc in
// another PID namespace runs under an id that may be dead here. A locked
// one whose id is dead stays; an unlocked one of a dead id goes.
TEST_F(Tools, GscRemovesNoTemporaryALiveWriterHolds)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/good.gks", ":Start\nWait 1\n"));
    pid_t dead[2];
    for (pid_t& pid : dead) {
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            _exit(0);
        ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    }
    const std::string held = ".out.gkx.gsc-tmp-" + std::to_string(dead[0]);
    const std::string left = ".out.gkx.gsc-tmp-" + std::to_string(dead[1]);
    const std::string other = ".other.gkx.gsc-tmp-" + std::to_string(dead[1]);
    for (const std::string& t : {held, left, other})
        ASSERT_TRUE(TESTwriteFile(dir + "/" + t, "a writer's"));
    const int fd = open((dir + "/" + held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    Ran r = run(dir, tools + "/gsc -o out.gkx good.gks");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(listing(dir), held + "\ngood.gks\nout.gkx\n");
    EXPECT_TRUE(slurp(dir + "/" + held) == "a writer's");
    // Let go, it goes with the next run.
    close(fd);
    r = run(dir, tools + "/gsc -o out.gkx good.gks");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(listing(dir), "good.gks\nout.gkx\n");
}

namespace {
// The super-user passes every mode: a test of one runs its tool as nobody
// through this prefix, with the files it makes given to that user. "" when
// the test runs as another user already.
std::string asOtherUser(const std::vector<std::string>& give)
{
    if (getuid() != 0)
        return "";
    for (const std::string& path : give)
        if (chown(path.c_str(), 65534, 65534) != 0)
            return "";
    return "setpriv --reuid=65534 --regid=65534 --clear-groups ";
}
}  // namespace

// A folder that may be written and searched but not read (mode 0333)
// takes an image as it takes a plain create. Run as another user, since
// the super-user passes every mode.
TEST_F(Tools, GscWritesIntoAFolderItMayWriteButNotRead)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/good.gks", ":Start\nWait 1\n"));
    ASSERT_EQ(mkdir((dir + "/w").c_str(), 0700), 0);
    ASSERT_EQ(chmod((dir + "/w").c_str(), 0333), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir + "/good.gks").c_str(), 0644), 0);
    const std::string as = asOtherUser({dir + "/w"});
    if (run(dir, as + "sh -c 'echo x > w/plain && ! ls w'").code != 0)
        GTEST_SKIP() << "no other user to run as, or the folder's mode is not kept";
    ASSERT_EQ(run(dir, tools + "/gsc -o ref.gkx good.gks").code, 0);
    Ran r = run(dir, as + tools + "/gsc -o w/out.gkx good.gks");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(slurp(dir + "/w/out.gkx") == slurp(dir + "/ref.gkx"));
    // Written again over the old one.
    r = run(dir, as + tools + "/gsc -o w/out.gkx good.gks");
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(chmod((dir + "/w").c_str(), 0700), 0);
    EXPECT_EQ(listing(dir + "/w"), "out.gkx\nplain\n");
}

// An old image in a folder gsc may read but not write cannot be removed:
// it stays, and one line names it, through a link the file it reaches,
// and says why.
TEST_F(Tools, GscNamesTheOldImageItCannotRemove)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/good.gks", ":Start\nWait 1\n"));
    ASSERT_TRUE(TESTwriteFile(dir + "/bad.gks", ":Start\nCShwo 0, 1\n"));
    ASSERT_EQ(mkdir((dir + "/ro").c_str(), 0755), 0);
    ASSERT_EQ(run(dir, tools + "/gsc -o ro/out.gkx good.gks").code, 0);
    const std::string image = slurp(dir + "/ro/out.gkx");
    ASSERT_EQ(symlink("ro/out.gkx", (dir + "/via.gkx").c_str()), 0);
    ASSERT_EQ(chmod((dir + "/ro").c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (const char* f : {"/good.gks", "/bad.gks"})
        ASSERT_EQ(chmod((dir + f).c_str(), 0644), 0);
    const std::string as = asOtherUser({});
    if (run(dir, as + "sh -c '! touch ro/x 2> /dev/null && cat ro/out.gkx > /dev/null'").code != 0)
        GTEST_SKIP() << "no other user to run as, or the folder's mode is not kept";
    const struct {
        const char *args, *says;
    } cases[] = {
        {"-o ro/out.gkx bad.gks",
         "ro/out.gkx: left as it was: it is the image of an earlier compile and cannot be removed (Permission denied)\n"},
        {"-o via.gkx missing.gks",
         "via.gkx: left as it was: it links to ro/out.gkx, which is the image of an earlier compile and cannot be "
         "removed (Permission denied)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Ran r = run(dir, as + tools + "/gsc " + c.args);
        EXPECT_EQ(r.code, 1);
        const size_t at = r.err.find(c.says);
        EXPECT_NE(at, std::string::npos) << r.err;
        const size_t after = at == std::string::npos ? 0 : at + std::strlen(c.says);
        EXPECT_EQ(r.err.find("left as it was", after), std::string::npos) << "said once: " << r.err;
        EXPECT_TRUE(slurp(dir + "/ro/out.gkx") == image);
    }
    ASSERT_EQ(chmod((dir + "/ro").c_str(), 0755), 0);
}

// A rewritten image keeps the old one's permission bits, through a link
// the target's, whatever the umask; a new one takes the umask.
TEST_F(Tools, GscKeepsTheModeOfTheImageItRewrites)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/good.gks", ":Start\nWait 1\n"));
    ASSERT_EQ(run(dir, tools + "/gsc -o ref.gkx good.gks").code, 0);
    ASSERT_EQ(mkdir((dir + "/real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real/img.gkx", (dir + "/link.gkx").c_str()), 0);
    const struct {
        const char* out;  // what -o names
        const char* file;  // the file written
        mode_t old;  // its mode before, 0 for none
        const char* umask;
        mode_t now;
    } cases[] = {
        {"out.gkx", "out.gkx", 0600, "022", 0600},
        {"out.gkx", "out.gkx", 0664, "077", 0664},
        {"out.gkx", "out.gkx", 0400, "022", 0400},
        {"link.gkx", "real/img.gkx", 0640, "022", 0640},
        {"new.gkx", "new.gkx", 0, "027", 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.out) + " at " + std::to_string(c.old));
        const std::string file = dir + "/" + c.file;
        std::remove(file.c_str());
        if (c.old) {
            ASSERT_TRUE(TESTwriteFile(file, "the old image"));
            ASSERT_EQ(chmod(file.c_str(), c.old), 0);
        }
        const Ran r = run(dir, std::string("umask ") + c.umask + " && " + tools + "/gsc -o " + c.out + " good.gks");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(slurp(file) == slurp(dir + "/ref.gkx"));
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.now);
    }
    struct stat st;
    EXPECT_TRUE(lstat((dir + "/link.gkx").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
}
