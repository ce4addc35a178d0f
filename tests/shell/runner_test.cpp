// The headless runner as a user meets it: the real binary on small games
// made here by the compiler.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include "plat/instance.h"
#include "script/compiler.h"
#include "tools/wavfile.h"
#include "lib/process.h"
#include "lib/testlib.h"

namespace {
std::string readAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool writeScript(const std::string& game, const char* source)
{
    ScriptCompileResult out;
    if (!SCRcompileSource(source, std::strlen(source), &out)) return false;
    return TESTwriteFile(game + "/ScrBin/_system.gkx",
                         std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size()));
}

// A system script that never yields: only the runner's own limits end it.
const char kEndless[] = ":L\n@1 = @1 + 1\nJump \"L\"\n";

// The line a script's "LoadPic 1, \"here\"" makes the engine write at once:
// the script's sign to the test that it has come so far.
const char kHere[] = "sorano: picture \"here\" not found";

// A runner with its standard output and error read here, as they come.
// Its --timeout only ends a run that never reaches the sign: what a test
// checks is made to fall at a place the test knows, however slow the
// machine, by sending the limit's own signal once the script is there.
struct WatchedRun {
    pid_t pid = -1;
    int out = -1;
    std::string said;
    int exitCode = -1;

    // fileSizeLimit: RLIMIT_FSIZE of the run in bytes, 0 for none.
    bool start(const std::string& game, const std::vector<std::string>& args, rlim_t fileSizeLimit = 0)
    {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::vector<std::string> argv = {std::string(TEST_TOOLS_DIR) + "/runner", game};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> ptrs;
        for (std::string& a : argv) ptrs.push_back(a.data());
        ptrs.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            // Every signal as a shell in a terminal gives it, whatever the
            // test program was started with (a background job ignores some).
            struct sigaction dfl = {};
            dfl.sa_handler = SIG_DFL;
            for (int sig = 1; sig < NSIG; sig++) sigaction(sig, &dfl, nullptr);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (fileSizeLimit) {
                const struct rlimit lim = {fileSizeLimit, fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &lim);
            }
            execv(ptrs[0], ptrs.data());
            _exit(127);
        }
        close(fds[1]);
        out = fds[0];
        return pid > 0;
    }
    // Reads until text has been said; false when the output ended first.
    bool waitFor(const char* text)
    {
        char buf[4096];
        while (said.find(text) == std::string::npos) {
            const ssize_t n = read(out, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            said.append(buf, size_t(n));
        }
        return true;
    }
    // Reads until text has been said times times; false when the output ended first.
    bool waitForTimes(const char* text, int times)
    {
        for (;;) {
            int seen = 0;
            for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) seen++;
            if (seen >= times) return true;
            char buf[4096];
            const ssize_t n = read(out, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            said.append(buf, size_t(n));
        }
    }
    // Reads to the end and reaps it.
    void finish()
    {
        waitFor("\x01never said\x01");
        close(out);
        int st = 0;
        if (waitpid(pid, &st, 0) == pid) exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

// A run that gets the --timeout limit's alarm once its script gives the sign.
WatchedRun alarmedAtTheSign(const std::string& game, std::vector<std::string> args)
{
    WatchedRun w;
    args.insert(args.begin(), {"--timeout", "600"});
    if (!w.start(game, args)) {
        ADD_FAILURE() << "the runner did not start";
        return w;
    }
    EXPECT_TRUE(w.waitFor(kHere)) << w.said;
    kill(w.pid, SIGALRM);
    w.finish();
    return w;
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
    TestRunResult r = TESTrunRunner(game);
    EXPECT_EQ(r.exitCode, 0x13) << r.out;
    EXPECT_NE(r.out.find("status 0xE813"), std::string::npos) << r.out;
    // Said in words too, with the place it looked.
    EXPECT_NE(r.out.find("no system script"), std::string::npos) << r.out;

    ASSERT_TRUE(TESTmakeMinimalGame(game));
    std::string regs = game + "/regs.bin";
    r = TESTrunRunner(game + " --frames 5 --regs " + regs);
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    EXPECT_NE(r.out.find("status 0x6820"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("steps 5"), std::string::npos) << r.out;
    std::string bytes = readAll(regs);
    ASSERT_EQ(bytes.size(), 20000u);
    // Register 9 is global value 32 at start-up: 1.
    EXPECT_EQ(bytes.substr(36, 4), std::string("\x01\x00\x00\x00", 4));
}

// A system script refused at the cap of a script: the line that ends the
// start says it was refused, as the line before it does, not that it is missing.
TEST_F(Runner, ARefusedSystemScriptIsToldAsRefused)
{
    std::string fbx("FBX\x01gkx\0\0\0\0\0", 12);
    for (int k = 0; k < 4; k++) fbx += char((640912022u >> (8 * k)) & 0xFF);
    fbx += std::string(64, '\0');
    ASSERT_TRUE(TESTwriteFile(game + "/src/_system.FBX", fbx));
    ASSERT_EQ(TESTpackTool(game, "create ZEV_Sys.fpk --prefix 'ScrBin\\' src/_system.FBX"), 0);
    const TestRunResult r = TESTrunRunner(game + " --frames 3");
    EXPECT_EQ(r.exitCode, 0x13) << r.out;
    const std::string tail = "unpacks to 640912022 bytes, more than the 67108864 a script may take\n";
    EXPECT_NE(r.out.find("sorano: script \"ScrBin\\_system.FBX\" refused: it " + tail), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("runner: the system script ScrBin\\_system.FBX (in ZEV_Sys.fpk) was refused: it " + tail),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("no system script"), std::string::npos) << r.out;
}

// A system script found in a form that does not load, before the good
// image: the line that ends the start names the form, where it lies, and
// what became of it; a refused pack has a line of its own.
TEST_F(Runner, TheStartLineNamesTheSystemScriptFoundAndWhatBecameOfIt)
{
    // An FBX container whose packed bytes are not what its header says.
    std::string badFbx("FBX\x01gkx\0\0\0\0\0", 12);
    badFbx += std::string("\x40\0\0\0", 4) + std::string(24, '\xFF');
    const std::string notImage = ":Start\nWait 1\n";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // written before the packs are made
        const char* packs;                                       // fpk create commands, ';' apart
        const char* said;
        const char* packLine;  // a pack's refusal line, or null
    } cases[] = {
        {"a damaged FBX before the good image", {{"s/_system.FBX", badFbx}}, "create ZEV_Sys.fpk --prefix 'ScrBin\\' s/_system.FBX g/_system.gkx",
         "the system script ScrBin\\_system.FBX (in ZEV_Sys.fpk) was refused: it is a damaged FBX container", nullptr},
        {"a source text at the root of an added pack", {{"a/_system.gks", notImage}},
         "create ZEV_AD1.fpk a/_system.gks; create ZEV_Sys.fpk --prefix 'ScrBin\\' g/_system.gkx",
         "the system script _system.gks (in ZEV_AD1.fpk) was refused: it is not a compiled script", nullptr},
        {"a loose source text over the packed image", {{"_system.gks", notImage}}, "create ZEV_Sys.fpk --prefix 'ScrBin\\' g/_system.gkx",
         "the system script _system.gks (a loose file in the game folder) was refused: it is not a compiled script", nullptr},
        {"a source left in the system pack as the image", {{"s/_system.gks", notImage}}, "create ZEV_Sys.fpk --prefix 'ScrBin\\' s/_system.gks",
         "; ScrBin\\_system.gks (in ZEV_Sys.fpk) is a script source, which the game does not run: compile it with gsc into ScrBin\\_system.gkx\n",
         nullptr},
        {"a loose source under ScrBin", {{"ScrBin/_system.gks", notImage}}, "",
         "; ScrBin\\_system.gks (a loose file in the game folder) is a script source, which the game does not run: compile it "
         "with gsc into ScrBin\\_system.gkx\n",
         nullptr},
        {"a damaged system pack", {{"ZEV_Sys.fpk", "FPK"}}, "",
         "no system script: ScrBin\\_system.gkx is in no pack", "sorano: pack \"ZEV_Sys.fpk\" refused: its 3 bytes are too few for a pack header\n"},
    };
    ScriptCompileResult good;
    ASSERT_TRUE(SCRcompileSource("Wait 1000000\n", 13, &good));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TESTremoveDir(game);
        game = TESTmakeTempDir("rgame");
        ASSERT_TRUE(TESTwriteFile(game + "/g/_system.gkx", std::string(good.image.begin(), good.image.end())));
        for (auto& [name, bytes] : c.files) ASSERT_TRUE(TESTwriteFile(game + "/" + name, bytes));
        std::string cmds = c.packs;
        for (size_t at = 0; !cmds.empty();) {
            const size_t end = cmds.find("; ", at);
            ASSERT_EQ(TESTpackTool(game, cmds.substr(0, end)), 0) << cmds;
            cmds = end == std::string::npos ? "" : cmds.substr(end + 2);
        }
        const TestRunResult r = TESTrunRunner(game + " --frames 3");
        EXPECT_EQ(r.exitCode, 0x13) << r.out;
        // A line that goes on after the game folder's path is looked for in two parts.
        const bool tail = c.said[0] == ';';
        EXPECT_NE(r.out.find(tail ? "runner: no system script: ScrBin\\_system.gkx is in no pack" : ""), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(tail ? c.said : std::string("runner: ") + c.said), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("did not load"), std::string::npos) << r.out;
        if (c.packLine) {
            const size_t at = r.out.find(c.packLine);
            EXPECT_NE(at, std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("sorano: pack", at + 1), std::string::npos) << r.out;  // once
        }
    }
}

// A pack refused for one bad nested entry is named with the entry and
// why, once; the game plays on without it.
TEST_F(Runner, ARefusedPackIsNamedOnceAndPlayGoesOn)
{
    ASSERT_TRUE(TESTmakeMinimalGame(game));
    ASSERT_TRUE(TESTwriteFile(game + "/p/a.png", "not looked at"));
    ASSERT_EQ(TESTpackTool(game, "create in.fpk --prefix 'Graph\\' p/a.png"), 0);
    ASSERT_EQ(TESTpackTool(game, "create ZEV_Grp.fpk p/a.png in.fpk"), 0);
    // The nested entry cut to 30 bytes: the directory it starts runs past them.
    std::string outer = readAll(game + "/ZEV_Grp.fpk");
    auto word = [&](size_t at) { uint32_t v; std::memcpy(&v, &outer[at], 4); return v; };
    const uint32_t h = word(8);
    bool cut = false;
    for (uint32_t i = 0; i < word(12); i++) {
        const size_t e = h + i * 24;
        if (outer.compare(e + 12, 7, std::string("in.fpk\0", 7)) != 0) continue;
        const uint32_t size = 30;
        std::memcpy(&outer[e + 8], &size, 4);
        cut = true;
    }
    ASSERT_TRUE(cut);
    ASSERT_TRUE(TESTwriteFile(game + "/ZEV_Grp.fpk", outer));
    const TestRunResult r = TESTrunRunner(game + " --frames 5");
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    const std::string line =
        "sorano: pack \"ZEV_Grp.fpk\" refused: its nested pack \"in.fpk\" is refused: its directory of 1 entries runs "
        "past its 30 bytes\n";
    const size_t at = r.out.find(line);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("sorano: pack", at + 1), std::string::npos) << r.out;
}

TEST_F(Runner, WritesTheDisplayPageAsPng)
{
    ASSERT_TRUE(TESTmakeMinimalGame(game));
    std::string png = game + "/page.png";
    TestRunResult r = TESTrunRunner(game + " --frames 3 --page " + png);
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    std::string bytes = readAll(png);
    ASSERT_GE(bytes.size(), 8u) << r.out;
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(Runner, RelativeOutputPathsAreTakenFromWhereItStarted)
{
    ASSERT_TRUE(TESTmakeMinimalGame(game));
    std::string here = TESTmakeTempDir("rcwd");
    TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 2 --regs regs.bin --page out/page.png", here);
    // The folder out/ does not exist: the page cannot be written there.
    EXPECT_EQ(r.exitCode, 3) << r.out;
    mkdir((here + "/out").c_str(), 0755);
    r = TESTrunRunner(TESTquote(game) + " --frames 2 --regs regs.bin --page out/page.png", here);
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    EXPECT_EQ(readAll(here + "/regs.bin").size(), 20000u);
    EXPECT_GE(readAll(here + "/out/page.png").size(), 8u);
    EXPECT_FALSE(exists(game + "/regs.bin"));
    EXPECT_FALSE(exists(game + "/out"));
    TESTremoveDir(here);
}

TEST_F(Runner, AFileItCannotWriteIsAFailure)
{
    ASSERT_TRUE(TESTmakeMinimalGame(game));
    for (const char* opt : {"--regs", "--page"}) {
        SCOPED_TRACE(opt);
        TestRunResult r = TESTrunRunner(game + " --frames 2 " + opt + " " + game + "/no/such/folder/file");
        EXPECT_EQ(r.exitCode, 3) << r.out;
        EXPECT_NE(r.out.find("not written"), std::string::npos) << r.out;
        // The game's own status is still told.
        EXPECT_NE(r.out.find("status 0x6820"), std::string::npos) << r.out;
    }
}

TEST_F(Runner, FramesTakesOnlyAPositiveDecimalNumber)
{
    ASSERT_TRUE(TESTmakeMinimalGame(game));
    struct Case {
        const char* value;
        int exitCode;
    };
    const Case cases[] = {
        {"0", 2}, {"-3", 2}, {"12x", 2}, {"0x10", 2}, {"''", 2}, {"+4", 2}, {" 4", 2},
        {"2147483648", 2}, {"99999999999999999999", 2},
        {"1", 0x20}, {"007", 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string v = c.value[0] == ' ' ? std::string("'") + c.value + "'" : c.value;
        TestRunResult r = TESTrunRunner(game + " --frames " + v);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        if (c.exitCode == 2) {
            EXPECT_NE(r.out.find("usage"), std::string::npos) << r.out;
        }
    }
    TestRunResult r = TESTrunRunner("--frames");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("usage"), std::string::npos);
    r = TESTrunRunner(game + " --timeout 0");
    EXPECT_EQ(r.exitCode, 2) << r.out;
}

// A frame step that never ends is named by the script that held it and the
// label it loops after. The limit falls once the script says it is in its
// loop, wherever a slow start or the steps before would have put it.
TEST_F(Runner, TimeoutEndsAGameThatNeverStops)
{
    if (TESTthreadSanitized()) GTEST_SKIP() << "the sanitizer holds the alarm back while the script spins";
    const struct {
        const char* script;
        const char* place;
    } cases[] = {
        {":Start\nLoadPic 1, \"here\"\n:L\n@1 = @1 + 1\nJump \"L\"\n",
         "the main script, in _system.gks after label \"L\""},
        {":Start\n@1 = 7\nWait 2\nLoadPic 1, \"here\"\n:Spin\n@2 = @2 + 1\nJump \"Spin\"\n",
         "the main script, in _system.gks after label \"Spin\""},
        {":Start\nSMake 1, 4, 4\nCMake 3, 1, 0, 0, 1, 1, 0, 0, 0, 0\nCAnime 3, \"Spin\"\n"
         ":Idle\nWait 1\nJump \"Idle\"\n:Spin\nWait 3\nLoadPic 1, \"here\"\n:Round\n@2 = @2 + 1\nIf @2 > 0 \"Round\"\n",
         "the script of cell 3, in _system.gks after label \"Round\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        ASSERT_TRUE(writeScript(game, c.script));
        const WatchedRun r = alarmedAtTheSign(game, {});
        EXPECT_EQ(r.exitCode, 4) << r.said;
        EXPECT_NE(r.said.find(std::string("runner: the --timeout limit ended the run inside a frame step (") + c.place +
                              ")\n"),
                  std::string::npos)
            << r.said;
    }
}

// --step-timeout ends a frame step that never ends, and only that: steps
// that end go on past it, however long the run, and a --timeout beside it
// still falls when it was set to.
TEST_F(Runner, StepTimeoutEndsOnlyAStepThatNeverEnds)
{
    ASSERT_TRUE(writeScript(game, ":Start\nLoadPic 1, \"here\"\n:L\n@1 = @1 + 1\nWait 1\nJump \"L\"\n"));
    WatchedRun w;
    ASSERT_TRUE(w.start(game, {"--step-timeout", "2", "--timeout", "600"}));
    EXPECT_TRUE(w.waitFor(kHere)) << w.said;
    // Twice the limit spent in frame steps, then stopped from outside.
    sleep(4);
    kill(w.pid, SIGTERM);
    w.finish();
    EXPECT_EQ(w.exitCode, 5) << w.said;
    EXPECT_EQ(w.said.find("limit ended the run"), std::string::npos) << w.said;

    TestRunResult r = TESTrunRunner(game + " --step-timeout 600 --timeout 1");
    EXPECT_EQ(r.exitCode, 4) << r.out;
    EXPECT_NE(r.out.find("runner: the --timeout limit ended the run"), std::string::npos) << r.out;

    if (TESTthreadSanitized()) GTEST_SKIP() << "the sanitizer holds the alarm back while the script spins";
    // Counted from the step's start: a slow start-up does not move it.
    ASSERT_TRUE(writeScript(game, kEndless));
    r = TESTrunRunner(game + " --step-timeout 1");
    EXPECT_EQ(r.exitCode, 4) << r.out;
    EXPECT_NE(r.out.find("runner: the --step-timeout limit ended the run inside a frame step (the main script, in "
                         "_system.gks after label \"L\")\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Runner, OneStopSignalEndsItAtOnce)
{
    ASSERT_TRUE(writeScript(game, kEndless));
    std::string runner = std::string(TEST_TOOLS_DIR) + "/runner";
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // The signal is sent while the child still blocks it, so it is
        // pending when the runner starts: no race with its start-up.
        sigset_t block, old;
        sigemptyset(&block);
        sigaddset(&block, sig);
        sigprocmask(SIG_BLOCK, &block, &old);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(runner.c_str(), "runner", game.c_str(), (char*)nullptr);
            _exit(127);
        }
        sigprocmask(SIG_SETMASK, &old, nullptr);
        kill(pid, sig);
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st)) << "ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(st), 5);
    }
}

TEST_F(Runner, RunsBesideAnOpenGameAndAnotherRun)
{
    ASSERT_TRUE(writeScript(game, "@1 = %Random(1000000)\n:T\n@100 = @100 + 1\nWait 1\nJump \"T\"\n"));
    // This process plays the open game: it holds the game's lock.
    ASSERT_EQ(PLATacquireInstanceLock("TALVORN_GAMES_CLASS"), 1);
    std::string base = std::string(TEST_TOOLS_DIR) + "/runner " + TESTquote(game) + " --frames 30 --regs ";
    std::string a = game + "/a.bin", b = game + "/b.bin";
    FILE* pa = popen((base + TESTquote(a) + " 2>&1").c_str(), "r");
    FILE* pb = popen((base + TESTquote(b) + " 2>&1").c_str(), "r");
    ASSERT_TRUE(pa && pb);
    std::string outA, outB;
    char buf[256];
    while (fgets(buf, sizeof buf, pa)) outA += buf;
    while (fgets(buf, sizeof buf, pb)) outB += buf;
    int sa = pclose(pa), sb = pclose(pb);
    EXPECT_EQ(WEXITSTATUS(sa), 0x20) << outA;
    EXPECT_EQ(WEXITSTATUS(sb), 0x20) << outB;
    std::string ra = readAll(a), rb = readAll(b);
    ASSERT_EQ(ra.size(), 20000u);
    EXPECT_EQ(ra, rb);
}

TEST_F(Runner, ReportsEveryMessageBoxItAnswered)
{
    // A call into a script that does not exist stops the game with a box.
    ASSERT_TRUE(writeScript(game, "ExtCall(\"nowhere\", \"Entry\")\n"));
    TestRunResult r = TESTrunRunner(game + " --frames 5");
    EXPECT_NE(r.out.find("runner: message box \""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ExtLabel file not found. (answered 1)"), std::string::npos) << r.out;

    ASSERT_TRUE(TESTmakeMinimalGame(game));
    r = TESTrunRunner(game + " --frames 5");
    EXPECT_EQ(r.out.find("message box"), std::string::npos) << r.out;
}

// Runs the game twice, the second run behind prefix, and checks that both
// wrote the same page and registers. The generators are seeded from the date
// and the clock at start-up, so the script shows any time that leaks in.
void expectSameRuns(const std::string& game, const std::string& secondPrefix)
{
    ASSERT_TRUE(writeScript(game, "@1 = %Random(2000000000)\n@2 = %Random2(2000000000)\n:T\n@3 = %Random(1000)\n"
                                  "Wait 1\nJump \"T\"\n"));
    std::string page[2], regs[2];
    for (int i = 0; i < 2; i++) {
        std::string p = game + "/page" + std::to_string(i) + ".png", g = game + "/regs" + std::to_string(i) + ".bin";
        TestRunResult r = TESTrunRunner(game + " --frames 12 --page " + p + " --regs " + g, "", i ? secondPrefix : "");
        ASSERT_EQ(r.exitCode, 0x20) << r.out;
        page[i] = readAll(p);
        regs[i] = readAll(g);
    }
    ASSERT_EQ(regs[0].size(), 20000u);
    EXPECT_EQ(regs[0], regs[1]);
    ASSERT_GE(page[0].size(), 8u);
    EXPECT_EQ(page[0], page[1]);
}

TEST_F(Runner, TwoRunsGiveTheSamePageAndRegisters) { expectSameRuns(game, ""); }

// The machine's clock, moved years ahead and running fast, changes nothing:
// the fake clock and the fixed date are the only time the run sees.
TEST_F(Runner, TheMachineClockDoesNotReachTheRun)
{
    if (std::system("command -v faketime > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "faketime is not installed (scripts/install.sh --tests installs it)";
    // A sanitizer runtime need not come first when faketime is preloaded.
    expectSameRuns(game, "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" faketime -f '+3y x7' ");
}
}

// --input: each event reaches the input update of its frame step, through
// the platform's event queue. The script keeps the held logical buttons of
// every frame step: register 300 + n for step n.
TEST(RunnerInput, EventsReachTheirFrameStep)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const std::string dir = TESTmakeTempDir("runner_input");
    ASSERT_FALSE(dir.empty());
    const std::string input = dir + "/input.txt";
    ASSERT_TRUE(TESTwriteFile(input,
        "# Enter held over steps 4 and 5, then the left button over step 8\n"
        "4 key down 0x1C\n"
        "6 key up 0x1C\n"
        "7 mouse move 400 300\n"
        "8 button down 0\n"
        "9 button up 0\n"));
    const std::string src =
        ":Start\n"
        "@100 = 0\n"
        ":Loop\n"
        "@100 = @100 + 1\n"
        "KeyStsGet 0, 200\n"
        "@201 = 300 + @100\n"
        "RegSet @201, @200\n"
        "Wait 1\n"
        "Jump \"Loop\"\n";
    const TestPage with = TESTrunScriptGame(src, 12, "runner_input", "--input " + TESTquote(input));
    const TestPage without = TESTrunScriptGame(src, 12, "runner_input");
    ASSERT_EQ(with.status, 0x6820 & 0xFF);
    ASSERT_GE(with.regs.size(), 320u);
    ASSERT_GE(without.regs.size(), 320u);
    const int32_t* held = &with.regs[300];
    for (int n = 1; n <= 11; n++) {
        const bool key = n == 4 || n == 5, button = n == 8;
        EXPECT_EQ(held[n] != 0, key || button) << "step " << n;
        EXPECT_EQ(without.regs[300 + n], 0) << "step " << n;
    }
    EXPECT_NE(held[4], held[8]) << "the key and the button are other buttons";

    // A line it cannot read is refused before the game starts.
    ASSERT_TRUE(TESTwriteFile(input, "3 key sideways 28\n"));
    const TestPage bad = TESTrunScriptGame(src, 2, "runner_input", "--input " + TESTquote(input));
    EXPECT_EQ(bad.status, 2);
    TESTremoveDir(dir);
}

namespace {
// Keeps, for every frame step n, the pressed logical buttons in register
// 300 + n, the released ones in 400 + n and the held ones in 500 + n.
const char kMaskRecorder[] =
    ":Start\n"
    "@100 = 0\n"
    ":Loop\n"
    "@100 = @100 + 1\n"
    "KeyStsGet 2, 200\n"
    "KeyStsGet 3, 201\n"
    "KeyStsGet 0, 202\n"
    "@203 = 300 + @100\n"
    "RegSet @203, @200\n"
    "@203 = 400 + @100\n"
    "RegSet @203, @201\n"
    "@203 = 500 + @100\n"
    "RegSet @203, @202\n"
    "Wait 1\n"
    "Jump \"Loop\"\n";

TestPage runWithInput(const std::string& lines, int frames, const std::string& src = kMaskRecorder,
                      const std::string& extra = "")
{
    const std::string dir = TESTmakeTempDir("runner_input");
    const std::string input = dir + "/input.txt";
    TestPage p;
    if (TESTwriteFile(input, lines))
        p = TESTrunScriptGame(src, frames, "runner_input", "--input " + TESTquote(input) + " " + extra);
    TESTremoveDir(dir);
    return p;
}
}

// A tap sends the press and the release back to back: both reach the frame
// they came in, and a pointer move on the same frame is not lost to them.
TEST(RunnerInput, AClickInsideOneFrameIsNeverLost)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    // The pointer first goes off the screen, where no button counts: the
    // click counts only when the move before it on its frame took effect.
    const TestPage p = runWithInput("2 mouse move -50 -50\n"
                                    "5 mouse move 400 300\n"
                                    "5 button down 0\n"
                                    "5 button up 0\n",
                                    10);
    ASSERT_EQ(p.status, 0x20);
    ASSERT_GE(p.regs.size(), 520u);
    for (int n = 1; n <= 9; n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(p.regs[300 + n] != 0, n == 5) << "pressed";
        EXPECT_EQ(p.regs[400 + n] != 0, n == 5) << "released";
    }
    EXPECT_EQ(p.regs[300 + 5], p.regs[400 + 5]);
    EXPECT_EQ(p.regs[500 + 6], 0) << "nothing stays held";
}

// Keys by name carry the modifiers held before them, so Alt+F4 and
// Alt+Enter reach the window as a player's keys do.
TEST(RunnerInput, KeyNamesAndModifiersReachTheWindow)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    // Alt+F4 sets the game-end register; the next frame ends the game.
    TestPage p = runWithInput("3 key down alt\n4 key down F4\n", 30);
    ASSERT_EQ(p.status, 0x20);
    ASSERT_GE(p.regs.size(), 520u);
    EXPECT_EQ(p.regs[10], 1);
    EXPECT_LT(p.regs[100], 10) << "the game went on after Alt+F4";
    // F4 alone is no game end; nor is Alt let go before it.
    for (const char* lines : {"4 key down F4\n", "3 key down 0x38\n3 key up Alt\n4 key down F4\n"}) {
        SCOPED_TRACE(lines);
        p = runWithInput(lines, 12);
        ASSERT_GE(p.regs.size(), 520u);
        EXPECT_EQ(p.regs[10], 0);
        EXPECT_EQ(p.regs[100], 12);
    }
    // Alt+Enter switches to full screen: the switch's completion says so.
    // As in a window, the game sees no Return: the switch comes before the
    // frame's input update, pressed, held or let go, on its frame or after.
    for (const char* lines : {"3 key down LAlt\n3 key down Return\n3 key up Return\n3 key up LAlt\n",
                              "2 key down RAlt\n3 key down Return\n5 key up Return\n6 key up RAlt\n"}) {
        SCOPED_TRACE(lines);
        p = runWithInput(lines, 12);
        ASSERT_EQ(p.status, 0x20);
        ASSERT_GE(p.regs.size(), 520u);
        EXPECT_EQ(p.regs[31], 1);
        for (int n = 1; n <= 12; n++) {
            EXPECT_EQ(p.regs[300 + n], 0) << "pressed at step " << n;
            EXPECT_EQ(p.regs[400 + n], 0) << "released at step " << n;
        }
    }
    p = runWithInput("3 key down Return\n", 12);
    ASSERT_GE(p.regs.size(), 520u);
    EXPECT_EQ(p.regs[31], 0);
    EXPECT_NE(p.regs[300 + 3], 0) << "Enter alone is a game key";
}

TEST(RunnerInput, TheWheelTurns)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const TestPage p = runWithInput("3 mouse wheel 1\n6 mouse wheel -2\n", 9);
    ASSERT_EQ(p.status, 0x20);
    ASSERT_GE(p.regs.size(), 520u);
    for (int n = 1; n <= 8; n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(p.regs[300 + n] != 0, n == 3 || n == 6);
    }
    EXPECT_NE(p.regs[300 + 3], p.regs[300 + 6]) << "up and down are other buttons";
}

// A line it cannot read ends the run before it starts, in one line that
// names the word first and then the file and the line it stands in.
TEST(RunnerInput, LinesItCannotReadAreRefused)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"10 key down Retrun", "\"Retrun\" is not a key name or code"},
        {"3 key down 0x100", "\"0x100\" is not a key name or code"},
        {"3 key down 0", "\"0\" is not a key name or code"},
        {"3 key down F13", "\"F13\" is not a key name or code"},
        {"3 key press A", "\"press\" is not down or up"},
        {"3 button down 3", "\"3\" is not a mouse button (0 to 2)"},
        {"3 mouse wheel 0", "\"0\" is not a wheel step"},
        {"3 mouse wheel x", "\"x\" is not a number"},
        {"3 mouse wheel", "a value is missing after \"mouse wheel\""},
        {"3 mouse click 1", "\"click\" is not move or wheel"},
        {"3 mouse move 10", "a value is missing after \"mouse move 10\""},
        {"3 window close now", "\"now\" is one word too many"},
        {"3 joystick down 1", "\"joystick\" is not mouse, button, key or window"},
        {"0 window close", "\"0\" is not a frame number"},
        // Words that would clear the screen, move the cursor and forge a
        // line of their own are shown as text.
        {"1 key down \x1b[2J\x1b[1Arunner:", "\"\\x1B[2J\\x1B[1Arunner:\" is not a key name or code"},
        {"1 window close \b\b\xc2\x9b" "31m", "\"\\x08\\x08\\xC2\\x9B31m\" is one word too many"},
        {"2 mouse move \x7f\x01", "a value is missing after \"mouse move \\x7F\\x01\""},
        {"\x1b]0;t\x07 key down A", "\"\\x1B]0;t\\x07\" is not a frame number"},
    };
    const std::string dir = TESTmakeTempDir("runner_bad");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The bad line is the third; the file's name has a space in it.
        ASSERT_TRUE(TESTwriteFile(dir + "/bad input.txt", std::string("# a walk\n2 mouse move 5 5\n") + c.line + "\n"));
        const TestRunResult r = TESTrunRunner(TESTquote(dir) + " --input " + TESTquote(dir + "/bad input.txt"));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out.rfind(std::string("runner: ") + c.says, 0), 0u) << r.out;
        EXPECT_NE(r.out.find(", in \"" + dir + "/bad input.txt\" line 3 ("), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    // The file's own name too.
    const std::string odd = dir + "/in\x1b[2Jput";
    ASSERT_TRUE(TESTwriteFile(odd, "3 key sideways 28\n"));
    const TestRunResult r = TESTrunRunner(TESTquote(dir) + " --input " + TESTquote(odd));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find(", in \"" + dir + "/in\\x1B[2Jput\" line 1 ("), std::string::npos) << r.out;
    TESTremoveDir(dir);
}

// A pointer moved as far as a script can put it, then a mouse event: the
// run goes on (a sanitizer build checks the arithmetic on the way).
TEST(RunnerInput, APointerAtTheFarEdgeThenAMouseEvent)
{
    if (!TESTtoolsBuilt())
        GTEST_SKIP() << "the tools are not built";
    const std::string src = std::string(":Far\nMPos 0x80000000, 0x80000000\nWait 2\nMPos 0x7FFFFFFF, 0x7FFFFFFF\nWait 2\n") +
                            kMaskRecorder;
    const TestPage p = runWithInput("2 mouse move 100000 -100000\n2 button down 1\n2 button up 1\n"
                                    "4 mouse move -100000 100000\n"
                                    "7 mouse move 10 10\n7 button down 0\n7 button up 0\n",
                                    12, src);
    ASSERT_EQ(p.status, 0x20);
    ASSERT_GE(p.regs.size(), 520u);
    // The click back on the screen counts, once.
    int clicks = 0;
    for (int n = 1; n <= 11; n++) clicks += p.regs[300 + n] != 0;
    EXPECT_EQ(clicks, 1);
}

TEST_F(Runner, ABadArgumentGetsOneLineAndAPointerToHelp)
{
    ASSERT_TRUE(TESTmakeMinimalGame(game));
    for (const char* args : {" --frames x", " --nonsense", " --msgbox 0", " --msgbox 8", " --msgbox yes",
                             " --msgbox 0x6", " --msgbox", " --step-timeout 0", " --step-timeout 1s",
                             " --step-timeout", " --frames '\x1b[2J\x1b[1A'", " '--\x1b[2J'",
                             " --input '\x1b[2Jnone'"}) {
        SCOPED_TRACE(args);
        const TestRunResult r = TESTrunRunner(game + args);
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_NE(r.out.find("runner --help"), std::string::npos) << r.out;
        // A word given is shown as text, whatever bytes it holds.
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    }
    // Every answer a box can give is taken.
    for (int n = 1; n <= 7; n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(TESTrunRunner(game + " --frames 2 --msgbox " + std::to_string(n)).exitCode, 0x20);
    }
    const TestRunResult help = TESTrunRunner("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"mouse wheel", "Return", "Escape", "Left", "Ctrl", "PageDown", "Alt+Enter"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

// At the limit the run still leaves what it was asked for: then an author
// needs it most. The limit falls once the game runs: a start slowed down
// by the machine has no page to write yet.
TEST_F(Runner, TheTimeoutStillWritesTheRegistersAndThePage)
{
    ASSERT_TRUE(writeScript(game, ":L\n@1 = @1 + 1\nWait 1\nJump \"L\"\n"));
    const std::string regs = game + "/regs.bin", png = game + "/page.png";
    TestRunResult r = TESTrunRunner(game + " --timeout 1");
    EXPECT_EQ(r.exitCode, 4) << r.out;
    EXPECT_NE(r.out.find("runner: the --timeout limit ended the run"), std::string::npos) << r.out;

    ASSERT_TRUE(writeScript(game, ":Start\nLoadPic 1, \"here\"\n:L\n@1 = @1 + 1\nWait 1\nJump \"L\"\n"));
    const WatchedRun run = alarmedAtTheSign(game, {"--regs", regs, "--page", png});
    EXPECT_EQ(run.exitCode, 4) << run.said;
    EXPECT_NE(run.said.find("runner: the --timeout limit ended the run after"), std::string::npos) << run.said;
    std::string bytes = readAll(regs);
    ASSERT_EQ(bytes.size(), 20000u);
    int32_t count = 0;
    std::memcpy(&count, bytes.data() + 4, 4);
    EXPECT_GT(count, 0);
    int w = 0, h = 0;
    EXPECT_FALSE(TESTreadPng(png, &w, &h).empty());
    EXPECT_EQ(w, 800);

    // A script that never lets its frame step end: the registers as they are.
    if (TESTthreadSanitized()) GTEST_SKIP() << "the sanitizer holds the alarm back while the script spins";
    ASSERT_TRUE(writeScript(game, ":Start\n@1 = 1\nLoadPic 1, \"here\"\n:L\n@1 = @1 + 1\nJump \"L\"\n"));
    std::remove(regs.c_str());
    const WatchedRun spin = alarmedAtTheSign(game, {"--regs", regs});
    EXPECT_EQ(spin.exitCode, 4) << spin.said;
    EXPECT_NE(spin.said.find("inside a frame step"), std::string::npos) << spin.said;
    bytes = readAll(regs);
    ASSERT_EQ(bytes.size(), 20000u);
    std::memcpy(&count, bytes.data() + 4, 4);
    EXPECT_GT(count, 0);
}

namespace {
uint32_t le32(const std::string& d, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | uint8_t(d[at + i]);
    return v;
}
}  // namespace

// The WAV file's sizes are 32-bit: the data stops in whole frames where
// the RIFF size would pass 32 bits, and the header gives what was written.
TEST(RunnerWav, TheDataStopsWhereTheRiffSizeWouldPass32Bits)
{
    const uint64_t most4 = 0xFFFFFFFFull - 36 - 3, most2 = 0xFFFFFFFFull - 36 - 1;
    EXPECT_EQ(WAVmostData(4), most4);
    EXPECT_EQ(WAVmostData(2), most2);
    struct Case {
        uint64_t written, n;
        uint32_t align;
        uint64_t room;
    };
    const Case cases[] = {
        {0, 4096, 4, 4096},
        {most4 - 8192, 4096, 4, 4096},
        {most4 - 4096, 4096, 4, 4096},
        {most4 - 1000, 4096, 4, 1000},
        {most4 - 4, 4096, 4, 4},
        {most4, 4096, 4, 0},
        {most4 + 4, 4096, 4, 0},
        {1ull << 32, 4096, 4, 0},
        {most2 - 2, 2048, 2, 2},
        {most2, 2048, 2, 0},
        {UINT64_MAX - 4, 4096, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const uint64_t room = WAVroom(c.written, c.n, c.align);
        EXPECT_EQ(room, c.room);
        if (c.written > WAVmostData(c.align)) continue;
        // The header of what is then written.
        unsigned char h[WAV_HEADER_BYTES];
        WAVputHeader(h, 44100, int(c.align / 2), c.written + room);
        const std::string d(reinterpret_cast<const char*>(h), sizeof h);
        EXPECT_EQ(le32(d, 40), c.written + room);
        EXPECT_EQ(uint64_t(le32(d, 4)), c.written + room + 36);
        EXPECT_EQ(le32(d, 40) % c.align, 0u);
    }
}

// The header gives the data after it, in whole frames.
void expectWholeWav(const std::string& d)
{
    ASSERT_GE(d.size(), 44u);
    ASSERT_EQ(d.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(le32(d, 4), d.size() - 8);
    EXPECT_EQ(le32(d, 40), d.size() - 44);
    EXPECT_EQ((d.size() - 44) % 4, 0u);
}

const char kBoxEachStep[] = ":L\nMsgBox(0x10201, 100, 120)\nWait(1)\nJump \"L\"\n";

// However the run ends, the WAV header gives the data after it: every
// signal that ends a process, after 1 to 7 frame steps, many times over,
// comes at every point of the mix's writes. The alarm is the limit's with
// a limit set, a stop signal without.
TEST_F(Runner, TheWavHeaderGivesItsDataHoweverTheRunEnds)
{
    ASSERT_TRUE(writeScript(game, kBoxEachStep));
    const std::string wav = game + "/mix.wav";
    const struct {
        int sig, exitCode;
        bool limit;
    } ends[] = {{SIGTERM, 5, true},  {SIGINT, 5, true},  {SIGALRM, 4, true},  {SIGHUP, 5, true},
                {SIGQUIT, 5, true},  {SIGALRM, 5, false}, {SIGUSR1, 5, false}, {SIGPIPE, 5, true},
                {SIGXCPU, 5, false}, {SIGRTMIN, 5, true}};
    const int kinds = int(std::size(ends));
    int stopped = 0;
    for (int i = 0; i < 12 * kinds; i++) {
        const auto& e = ends[i % kinds];
        SCOPED_TRACE(testing::Message() << "run " << i << ", signal " << e.sig);
        WatchedRun w;
        std::vector<std::string> args = {"--wav", wav};
        if (e.limit) args.insert(args.begin(), {"--timeout", "600"});
        ASSERT_TRUE(w.start(game, args));
        EXPECT_TRUE(w.waitForTimes("runner: message box", 1 + i % 7)) << w.said;
        kill(w.pid, e.sig);
        w.finish();
        EXPECT_EQ(w.exitCode, e.exitCode) << w.said;
        const std::string d = readAll(wav);
        expectWholeWav(d);
        stopped += d.size() > 44;
    }
    // The mix ran in most of them.
    EXPECT_GT(stopped, 6 * kinds);
}

// A file size limit cuts the sound where it falls, at any byte: the run
// goes on, the file keeps the whole frames written and its header gives
// exactly those, and one line says why it holds no more.
TEST_F(Runner, AFileSizeLimitLeavesTheWavWhole)
{
    ASSERT_TRUE(writeScript(game, kBoxEachStep));
    const std::string wav = game + "/mix.wav";
    for (rlim_t limit : {rlim_t(30001), rlim_t(44 + 4096 * 5), rlim_t(44 + 4096 * 5 + 1142), rlim_t(44 + 2)}) {
        SCOPED_TRACE(limit);
        WatchedRun w;
        ASSERT_TRUE(w.start(game, {"--frames", "60", "--wav", wav}, limit));
        w.finish();
        EXPECT_EQ(w.exitCode, 3) << w.said;
        EXPECT_NE(w.said.find("status 0x6820"), std::string::npos) << w.said;
        EXPECT_NE(w.said.find(" holds the first 0 seconds of the sound only: "), std::string::npos) << w.said;
        EXPECT_EQ(w.said.find("sound not written"), std::string::npos) << w.said;
        const std::string d = readAll(wav);
        expectWholeWav(d);
        EXPECT_LE(d.size(), limit);
        EXPECT_GT(d.size() + 4, limit);
    }
}

// Two outputs naming one file, under any of its names, are bad arguments:
// one line, and the file is not touched.
TEST_F(Runner, TwoOutputsNamingOneFileAreRefused)
{
    ASSERT_TRUE(TESTmakeMinimalGame(game));
    ASSERT_EQ(mkdir((game + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(TESTwriteFile(game + "/x.bin", "keep"));
    ASSERT_EQ(symlink("x.bin", (game + "/link.bin").c_str()), 0);
    ASSERT_EQ(link((game + "/x.bin").c_str(), (game + "/hard.bin").c_str()), 0);
    // Links to files not there yet: one, a chain, a relative one from a
    // folder below, an absolute one.
    ASSERT_EQ(symlink("t.bin", (game + "/y").c_str()), 0);
    ASSERT_EQ(symlink("t2.wav", (game + "/z").c_str()), 0);
    ASSERT_EQ(symlink("chain2", (game + "/chain1").c_str()), 0);
    ASSERT_EQ(symlink("sub/chain3", (game + "/chain2").c_str()), 0);
    ASSERT_EQ(symlink("../t3.bin", (game + "/sub/chain3").c_str()), 0);
    ASSERT_EQ(symlink((game + "/t4.png").c_str(), (game + "/sub/abs").c_str()), 0);
    const char* const notThere[] = {"new.bin", "t.bin", "t2.wav", "t3.bin", "t4.png"};
    const struct {
        const char* args;
        bool refused;
    } cases[] = {
        {"--wav x.bin --regs x.bin", true},
        {"--regs x.bin --page ./x.bin", true},
        {"--page x.bin --wav sub/../x.bin", true},
        {"--wav link.bin --regs x.bin", true},
        {"--regs hard.bin --wav x.bin", true},
        {"--regs new.bin --wav ./sub/../new.bin", true},
        {"--regs new.bin --page new.bin --wav other.wav", true},
        {"--regs y --wav t.bin", true},
        {"--wav z --page t2.wav", true},
        {"--page chain1 --regs sub/../t3.bin", true},
        {"--regs sub/chain3 --wav chain1", true},
        {"--wav t4.png --page sub/abs", true},
        {"--regs r.bin --page p.png --wav w.wav", false},
        {"--regs x.bin --wav sub/x.bin", false},
        {"--regs y --wav z --page chain1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 2 " + c.args, game);
        if (!c.refused) {
            EXPECT_EQ(r.exitCode, 0x20) << r.out;
            ASSERT_TRUE(TESTwriteFile(game + "/x.bin", "keep"));
            continue;
        }
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_NE(r.out.find("name one file"), std::string::npos) << r.out;
        EXPECT_EQ(readAll(game + "/x.bin"), "keep");
        for (const char* name : notThere) EXPECT_FALSE(exists(game + "/" + name)) << name;
    }
    EXPECT_EQ(readAll(game + "/t.bin").size(), 20000u) << "written through the link";
}

// An output that is there must be a plain file, else the run is refused
// before it starts: a FIFO would hold it in its open for good, also under
// a step limit.
TEST_F(Runner, AnOutputThatIsNoPlainFileIsRefused)
{
    ASSERT_TRUE(writeScript(game, kEndless));
    ASSERT_EQ(mkfifo((game + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo", (game + "/to-fifo").c_str()), 0);
    ASSERT_EQ(mkdir((game + "/dir.png").c_str(), 0755), 0);
    const struct {
        const char* opt;
        std::string path;
    } cases[] = {
        {"--regs", "fifo"}, {"--page", "fifo"}, {"--wav", "fifo"}, {"--regs", "to-fifo"},
        {"--page", "dir.png"}, {"--wav", "/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.opt) + " " + c.path);
        const std::string err = game + "/said.txt";
        const pid_t pid = TESTspawn({std::string(TEST_TOOLS_DIR) + "/runner", game, "--step-timeout", "1", c.opt, c.path},
                                    {}, game, err);
        ASSERT_GT(pid, 0);
        const int st = TESTwaitOrKill(pid, 120);
        ASSERT_GE(st, 0) << "the run went on";
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << st;
        const std::string said = TESTreadFile(err);
        EXPECT_EQ(said, std::string("runner: ") + c.opt + " names no plain file (a FIFO, a device or a folder): \"" +
                            c.path + "\" (runner --help shows the usage)\n");
    }
}

namespace {
// A game as it is shipped: its system script in ZEV_Sys.fpk, a sound in
// ZEV_Snd.fpk; the run holds both open.
bool makePackedGame(const std::string& game)
{
    static const char source[] = ":L\nWait 1\nJump \"L\"\n";
    ScriptCompileResult out;
    return SCRcompileSource(source, sizeof source - 1, &out) &&
           TESTwriteFile(game + "/src/_system.gkx", std::string(reinterpret_cast<const char*>(out.image.data()),
                                                                out.image.size())) &&
           TESTwriteFile(game + "/snd/a.wav", "a sound") &&
           TESTpackTool(game, "create ZEV_Sys.fpk --prefix 'ScrBin\\' src/_system.gkx") == 0 &&
           TESTpackTool(game, "create ZEV_Snd.fpk snd/a.wav") == 0;
}

// The exit status of a shell command line run in dir; -1 when it hung.
int shellRun(const std::string& dir, const std::string& line)
{
    const pid_t pid = TESTspawn({"/bin/sh", "-c", line}, {}, dir);
    const int st = pid > 0 ? TESTwaitOrKill(pid, 300) : -1;
    return st >= 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool isWholeWav(const std::string& d)
{
    return d.size() > 44 && d.compare(0, 4, "RIFF") == 0 && le32(d, 4) == d.size() - 8 && le32(d, 40) == d.size() - 44;
}
}

// An output on standard output, by any of its names, is written whole: the
// runner's own lines go to standard error then. An output on standard
// error's file or on a file the game reads is a bad argument, and one that
// reaches such a file only when it is opened (through /proc/self/fd) is
// not written: the packs and the WAV stay whole.
TEST_F(Runner, AnOutputOnStandardOutputOrAFileOfTheRun)
{
    ASSERT_TRUE(makePackedGame(game));
    ASSERT_TRUE(TESTwriteFile(game + "/in.txt", "1 mouse move 5 5\n"));
    const std::string sys = readAll(game + "/ZEV_Sys.fpk"), snd = readAll(game + "/ZEV_Snd.fpk");
    const std::string runner = TESTquote(std::string(TEST_TOOLS_DIR) + "/runner") + " " + TESTquote(game) + " --frames 10 ";
    const char kLines[] = "status 0x6820\nsteps 10\n";
    // On standard output: the file, its kind, where the runner's lines go.
    const struct {
        std::string line;
        const char* file;
        char kind;  // w WAV, r registers, p PNG
        const char* lines;
    } written[] = {
        {"--wav /dev/stdout > o.wav 2> err.txt", "o.wav", 'w', "err.txt"},
        {"--wav /proc/self/fd/1 >> o.wav 2> err.txt", "o.wav", 'w', "err.txt"},
        {"--wav /dev/fd/1 > o.wav 2> err.txt", "o.wav", 'w', "err.txt"},
        {"--wav o.wav > o.wav 2> err.txt", "o.wav", 'w', "err.txt"},
        {"--wav w.wav --regs /dev/stdout > o.bin 2> err.txt", "o.bin", 'r', "err.txt"},
        {"--page /proc/self/fd/1 > o.png 2> err.txt", "o.png", 'p', "err.txt"},
        {"--wav o.wav > out.txt 2> err.txt", "o.wav", 'w', "out.txt"},
    };
    for (const auto& c : written) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(TESTwriteFile(game + "/" + c.file, "an old file"));
        EXPECT_EQ(shellRun(game, runner + c.line), 0x20) << readAll(game + "/err.txt");
        EXPECT_EQ(readAll(game + "/" + c.lines), kLines);
        const std::string d = readAll(game + "/" + c.file);
        if (c.kind == 'w') { EXPECT_TRUE(isWholeWav(d)) << d.size(); }
        if (c.kind == 'r') { EXPECT_EQ(d.size(), 20000u); }
        int w = 0, h = 0;
        if (c.kind == 'p') { EXPECT_FALSE(TESTreadPng(game + "/" + c.file, &w, &h).empty()); }
    }
    const struct {
        std::string line;
        int exitCode;
        const char* said;  // in the one line on standard error
        const char* errFile;
    } refused[] = {
        {"--wav /dev/stderr 2> e.wav", 2, "--wav names standard error's file, where the runner's lines go: \"/dev/stderr\"",
         "e.wav"},
        {"--wav /dev/stdout > e.wav 2>&1", 2, "--wav names standard error's file", "e.wav"},
        {"--wav ZEV_Snd.fpk 2> err.txt", 2, "--wav names a file the game reads: \"ZEV_Snd.fpk\"", "err.txt"},
        {"--regs ./ZEV_Sys.fpk 2> err.txt", 2, "--regs names a file the game reads", "err.txt"},
        {"--input in.txt --page in.txt 2> err.txt", 2, "--page names a file the game reads", "err.txt"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(shellRun(game, runner + c.line), c.exitCode);
        const std::string said = readAll(game + "/" + c.errFile);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(readAll(game + "/in.txt"), "1 mouse move 5 5\n");
    }
    // The descriptors the run has open when it opens an output: the WAV,
    // the packs, and whatever else is there then.
    for (int fd = 3; fd <= 12; fd++) {
        for (const char* opts : {"--wav w.wav --regs /proc/self/fd/", "--wav w.wav --page /proc/self/fd/",
                                 "--regs r.bin --wav /proc/self/fd/"}) {
            const std::string line = opts + std::to_string(fd) + " 2> err.txt";
            SCOPED_TRACE(line);
            std::remove((game + "/w.wav").c_str());
            const int code = shellRun(game, runner + line);
            EXPECT_EQ(readAll(game + "/ZEV_Sys.fpk"), sys);
            EXPECT_EQ(readAll(game + "/ZEV_Snd.fpk"), snd);
            if (exists(game + "/w.wav")) { EXPECT_TRUE(isWholeWav(readAll(game + "/w.wav"))); }
            EXPECT_TRUE(code == 2 || code == 3) << code << " " << readAll(game + "/err.txt");
        }
    }
}

// A second process swaps an output's name, or the file a link of it
// reaches, between a plain file, a link to the WAV and a FIFO while runs
// check and open it: no run writes the registers into the WAV, none blocks
// in the open of a FIFO. Each run is one of: written, refused at the check,
// or not written because the check no longer held at the open.
TEST_F(Runner, AnOutputSwappedAfterTheCheckIsCaughtAtItsOpen)
{
    ASSERT_TRUE(makePackedGame(game));
    const std::string wav = game + "/w.wav";
    const std::string runner = std::string(TEST_TOOLS_DIR) + "/runner";
    for (bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "the file a link reaches is swapped" : "the name is swapped");
        const std::string regs = game + "/r.bin", swapped = throughLink ? game + "/t.bin" : regs;
        std::remove(regs.c_str());
        if (throughLink) { ASSERT_EQ(symlink("t.bin", regs.c_str()), 0); }
        ASSERT_TRUE(TESTwriteFile(swapped, "plain"));
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            const std::string next = game + "/next";
            for (long i = 0; !stop.load(); i++) {
                if (i % 3 == 0) {
                    const int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                    if (fd >= 0) close(fd);
                } else if (i % 3 == 1) {
                    if (symlink(wav.c_str(), next.c_str()) != 0) continue;
                } else if (mkfifo(next.c_str(), 0644) != 0) {
                    continue;
                }
                rename(next.c_str(), swapped.c_str());
            }
        });
        int checked = 0;
        for (int run = 0; run < 40; run++) {
            SCOPED_TRACE(run);
            const pid_t pid = TESTspawn({runner, game, "--frames", "3", "--wav", wav, "--regs", regs}, {}, game,
                                        game + "/err.txt");
            ASSERT_GT(pid, 0);
            const int st = TESTwaitOrKill(pid, 300);
            ASSERT_GE(st, 0) << "the run hung (in the open of a FIFO)";
            ASSERT_TRUE(WIFEXITED(st));
            const int code = WEXITSTATUS(st);
            EXPECT_TRUE(code == 0x20 || code == 2 || code == 3) << code;
            checked += code != 2;
            if (code != 2) { EXPECT_TRUE(isWholeWav(readAll(wav))) << readAll(wav).size(); }
            // Not written: the line says what the open found.
            if (code == 3) {
                EXPECT_NE(readAll(game + "/err.txt").find("runner: registers not written to " + regs + ": it is "),
                          std::string::npos)
                    << readAll(game + "/err.txt");
            }
        }
        stop.store(true);
        swapper.join();
        // Most runs passed the check: the opens were raced.
        EXPECT_GT(checked, 0);
        std::remove(swapped.c_str());
        std::remove(regs.c_str());
    }
}

// A burst of signals that end the run says so in one line.
TEST_F(Runner, ABurstOfStopSignalsIsToldOnce)
{
    ASSERT_TRUE(writeScript(game, ":Start\nLoadPic 1, \"here\"\n:L\n@1 = @1 + 1\nJump \"L\"\n"));
    const int burst[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGTERM, SIGINT};
    for (int run = 0; run < 20; run++) {
        SCOPED_TRACE(run);
        WatchedRun w;
        ASSERT_TRUE(w.start(game, {}));
        EXPECT_TRUE(w.waitFor(kHere)) << w.said;
        for (int sig : burst) kill(w.pid, sig);
        w.finish();
        EXPECT_EQ(w.exitCode, 5) << w.said;
        const std::string line = "runner: stopped by a signal\n";
        size_t seen = 0;
        for (size_t at = w.said.find(line); at != std::string::npos; at = w.said.find(line, at + 1)) seen++;
        EXPECT_EQ(seen, 1u) << w.said;
    }
}
