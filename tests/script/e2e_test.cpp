// The whole road: a script compiled here, placed or packed where the
// resolver finds "_system.gks", run by the headless runner.
#include <gtest/gtest.h>
#include <algorithm>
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
    // The image compiled from src by the tool.
    std::vector<uint8_t> toolImage(const std::string& src)
    {
        writeFile(dir + "/_system.gks", src.data(), src.size());
        EXPECT_EQ(run(tools + "/gsc '" + dir + "/_system.gks'"), 0);
        return readFile(dir + "/_system.gkx");
    }
    // Runs img as the system script for frames, to a normal end; all 5000
    // registers (zeros when they were not written).
    std::vector<int32_t> runSystem(const std::vector<uint8_t>& img, int frames)
    {
        mkdir((dir + "/game/ScrBin").c_str(), 0755);
        writeFile(dir + "/game/ScrBin/_system.gkx", img.data(), img.size());
        int status = -1;
        auto r = runGame(frames, &status);
        EXPECT_EQ(status, 0x20);
        EXPECT_EQ(r.size(), 5000u);
        r.resize(5000);
        return r;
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

namespace {

// Cells 5 to 8 each count their turns in @105 to @108 and the main script
// its own in @100; in its second turn task 6 runs stop, then waits as
// before. Label R5 counts in @109, after it drops a wait that a stop left
// (a restart keeps the wait count). Compiled by the tool and run by the
// runner for the frames given.
std::string turnCounter(const std::string& stop, int cells)
{
    std::string s = ":Start\n";
    for (int n = 5; n < 5 + cells; n++)
        s += "CMake " + std::to_string(n) + "\n";
    for (int n = 5; n < 5 + cells; n++)
        s += "CAnime " + std::to_string(n) + ", \"T" + std::to_string(n) + "\"\n";
    s += ":Loop\n@100 = @100 + 1\nWait 1\nJump \"Loop\"\n";
    for (int n = 5; n < 5 + cells; n++) {
        const std::string t = "T" + std::to_string(n);
        s += ":" + t + "\n@10" + std::to_string(n) + " = @10" + std::to_string(n) + " + 1\n";
        if (n == 6)
            s += "If @106 == 2 \"Stop\"\n";
        s += "Wait 1\nJump \"" + t + "\"\n";
    }
    s += ":Stop\n" + stop + "\nWait 1\nJump \"T6\"\n";
    s += ":R5\nWait -1\n:R5Loop\n@109 = @109 + 1\nWait 1\nJump \"R5Loop\"\n";
    return s;
}

class TaskTurns : public EndToEnd {
protected:
    std::vector<int32_t> runCounter(const std::string& stop, int cells, int frames)
    {
        return runSystem(toolImage(turnCounter(stop, cells)), frames);
    }
};

}  // namespace

// A task that stops an earlier one takes nobody's turn: the task after it
// still runs in that frame.
TEST_F(TaskTurns, StoppingAnEarlierTaskSkipsNoLaterOne)
{
    auto r = runCounter("CAStop 5", 3, 4);
    const int32_t frames = r[100];
    ASSERT_GE(frames, 3);
    EXPECT_EQ(r[105], 2) << "task 5 ran in frames 1 and 2, before task 6 stopped it";
    EXPECT_EQ(r[106], frames);
    EXPECT_EQ(r[107], frames) << "task 7 runs in every frame";
}

// Every stop in a turn, of any task, leaves each other task listed one turn
// per frame; a task started in the turn runs at its place in the list in
// that same frame, as any task started during a frame does.
TEST_F(TaskTurns, EveryKindOfStopKeepsTheOtherTasksTurns)
{
    // Expected turns per cell 5..8 and of R5, -1 standing for one per frame
    // and -2 for one per frame from the second on.
    struct Case {
        const char* stop;
        int32_t want[5];
    } cases[] = {
        {"CAStop 5", {2, -1, -1, -1, 0}},                     // an earlier one
        {"CAStop 6", {-1, 2, -1, -1, 0}},                     // itself, going on to its Wait
        {"CAStop 6, 1", {-1, 2, -1, -1, 0}},                  // itself, ending its turn
        {"CAStop 7", {-1, -1, 1, -1, 0}},                     // a later one
        {"CAStop 5\nCAStop 7", {2, -1, 1, -1, 0}},            // an earlier and a later one
        {"CAStop 5\nCAStop 6, 1", {2, 2, -1, -1, 0}},         // an earlier one and itself
        {"CErase 5", {2, -1, -1, -1, 0}},                     // an earlier one's cell freed
        // An earlier one stopped and started again: it runs at the end of
        // the list in that same frame.
        {"CAStop 5\nCAnime 5, \"R5\"", {2, -1, -1, -1, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        auto r = runCounter(c.stop, 4, 5);
        const int32_t frames = r[100];
        ASSERT_GE(frames, 4);
        for (int k = 0; k < 5; k++) {
            const int32_t want = c.want[k] == -1 ? frames : c.want[k] == -2 ? frames - 1 : c.want[k];
            EXPECT_EQ(r[105 + k], want) << "turns of task " << 5 + k << " in " << frames << " frames";
        }
    }
}

namespace {

std::string regSet(int base, int args)
{
    std::string s = "RegSet " + std::to_string(base);
    for (int i = 1; i < args; i++)
        s += ", " + std::to_string(i);
    return s + "\n";
}

}  // namespace

// Statements of 128 to 255 arguments compile with the tool and run whole:
// a register table filled by RegSet, a call's arguments copied into
// registers, and On choosing a label past the 127th.
TEST_F(EndToEnd, StatementsOf128To255ArgumentsCompileAndRun)
{
    std::string on = "On 199";
    for (int i = 0; i < 254; i++)
        on += i == 199 ? ", \"Far\"" : ", \"Near\"";
    std::string callSub = "CallSub \"Sub\", 3000";
    for (int i = 1; i <= 200; i++)
        callSub += ", " + std::to_string(i * 3);
    const std::string src = ":Start\n" + regSet(1000, 128) + regSet(1200, 200) + regSet(1500, 255) + callSub +
                            "\n" + on + "\n:Near\n@101 = 1\n:Idle\nWait 1\nJump \"Idle\"\n:Far\n@102 = 1\nJump \"Idle\"\n"
                            ":Sub\n@103 = @3199 + 1\nReturn\n";
    auto r = runSystem(toolImage(src), 3);
    struct Table {
        int base, args;
    } tables[] = {{1000, 128}, {1200, 200}, {1500, 255}};
    for (const Table& t : tables) {
        SCOPED_TRACE(t.args);
        for (int i = 1; i < t.args; i++)
            ASSERT_EQ(r[size_t(t.base + i - 1)], i) << "register " << t.base + i - 1;
        EXPECT_EQ(r[size_t(t.base + t.args - 1)], 0) << "nothing past the last";
    }
    for (int i = 1; i <= 200; i++)
        ASSERT_EQ(r[size_t(2999 + i)], i * 3) << "register " << 2999 + i;
    EXPECT_EQ(r[103], 601) << "the called label saw its 200th argument";
    EXPECT_EQ(r[101], 0);
    EXPECT_EQ(r[102], 1) << "On went to label 199";
}

// Past 255 arguments the tool refuses the statement, saying the limit in
// one line after the error.
TEST_F(EndToEnd, TheToolRefusesAStatementOfMoreThan255Arguments)
{
    for (int args : {256, 300}) {
        SCOPED_TRACE(args);
        const std::string src = "Wait 1\n" + regSet(1000, args);
        writeFile(dir + "/wide.gks", src.data(), src.size());
        EXPECT_EQ(run(tools + "/gsc '" + dir + "/wide.gks' 2> '" + dir + "/err.txt'"), 1);
        auto err = readFile(dir + "/err.txt");
        const std::string text(err.begin(), err.end());
        // The error, the statement when the error names none, and the limit.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), args == 256 ? 2 : 3) << text;
        const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
        EXPECT_EQ(text.rfind(dir + "/wide.gks:2: Script Compile Error:", 0), 0u) << text;
        EXPECT_EQ(last.rfind(dir + "/wide.gks:2:   RegSet", 0), 0u) << text;
        EXPECT_NE(last.find("(one statement holds at most 255 arguments)"), std::string::npos) << text;
        EXPECT_FALSE(exists(dir + "/wide.gkx"));
    }
}

// A statement whose operands do not fit the stack's 256 cells (a made
// image; the compiler refuses it) keeps the first 256: those past them are
// lost, the command reads its arguments from the top of the kept ones, and
// the script goes on.
TEST_F(EndToEnd, OperandsPastTheStackAreLostAndTheScriptGoesOn)
{
    // Cells for RegSet 1000, 2, 3, ... with one cell below them and 44 past
    // the stack: 300 operands, argument count 255.
    auto img = image((":Start\n@7 = 7\n" + regSet(0, 255) + "@8 = 8\n:Idle\nWait 1\nJump \"Idle\"\n").c_str());
    auto get32 = [&img](size_t at) { return img[at] | img[at + 1] << 8 | img[at + 2] << 16 | uint32_t(img[at + 3]) << 24; };
    auto put32 = [&img](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            img[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    const uint32_t at = get32(32);
    // The statement's cells: @7 = 7 is four cells, then 255 constants.
    const size_t first = at + 4 * 8;
    std::vector<uint8_t> ops;
    for (uint32_t v = 0; v < 300; v++) {
        const uint32_t value = v == 1 ? 1000 : v;
        const uint8_t cell[8] = {0, 0, 0x00, 0x80, uint8_t(value), uint8_t(value >> 8), 0, 0};
        ops.insert(ops.end(), cell, cell + 8);
    }
    img.erase(img.begin() + long(first), img.begin() + long(first + 255 * 8));
    img.insert(img.begin() + long(first), ops.begin(), ops.end());
    put32(36, get32(36) + 45 * 8);
    // The label after the statement moves with its cells.
    const uint32_t idle = get32(16) + 16 + 12;
    put32(idle, get32(idle) + 45 * 8);
    auto r = runSystem(img, 3);
    EXPECT_EQ(r[7], 7);
    for (int i = 2; i <= 255; i++)
        ASSERT_EQ(r[size_t(998 + i)], i) << "register " << 998 + i;
    EXPECT_EQ(r[1254], 0);
    EXPECT_EQ(r[8], 8) << "the next statement ran";
}
