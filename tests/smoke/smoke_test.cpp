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

// What the program writes on standard error: one line for a start that
// failed, nothing of the libraries it runs on.
struct ErrCase {
    const char* what;
    std::vector<std::string> env;  // changes to the test's environment
    const char* mustSay;           // in the one line; null: a start that may say nothing
    // Without a runtime folder the lock lies in /tmp/<uid>, which every game
    // of the user shares: the program then gets one of its own there, in a
    // mount namespace, while the test holds the shared one as a game would.
    bool ownLockFolder = false;
};

// The program's command line, in a mount namespace (and a user namespace
// when not run as root) whose /tmp/<uid> is the folder given; empty when
// the machine cannot make one.
std::vector<std::string> withOwnLockFolder(const std::string& program, const std::string& folder)
{
    if (access("/usr/bin/unshare", X_OK) != 0) return {};
    std::vector<std::string> argv = {"/usr/bin/unshare"};
    if (geteuid() != 0) argv.insert(argv.end(), {"--user", "--map-root-user"});
    // Inside, the user is root: its folder is /tmp/0.
    argv.insert(argv.end(), {"--mount", "/bin/sh", "-c",
                             "mkdir -p /tmp/0 && mount --bind \"$1\" /tmp/0 && exec \"$0\"", program, folder});
    std::vector<std::string> probe = argv;
    probe[probe.size() - 2] = "/bin/true";
    const pid_t p = TESTspawn(probe, {});
    const int status = p > 0 ? TESTwaitOrKill(p, 60) : -1;
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? argv : std::vector<std::string>{};
}

void PrintTo(const ErrCase& c, std::ostream* os) { *os << c.what; }

class StandardError : public ::testing::TestWithParam<ErrCase> {};

TEST_P(StandardError, OneLineForAFailedStartAndNoLibraryNoise)
{
    const ErrCase& c = GetParam();
    const std::string runtime = TESTmakeTempDir("run");
    const std::string dir = TESTmakeTempDir("stderr");
    ASSERT_TRUE(smoke::makeGame(dir, ":Start\n@10 = 1\n:Idle\nWait 1\nJump \"Idle\"\n"));
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime};
    env.insert(env.end(), c.env.begin(), c.env.end());
    std::vector<std::string> argv = {dir + "/sorano"};
    if (c.ownLockFolder) {
        argv = withOwnLockFolder(dir + "/sorano", runtime);
        if (argv.empty()) {
            TESTremoveDir(dir);
            TESTremoveDir(runtime);
            GTEST_SKIP() << "no mount namespace can be made here";
        }
        // The shared lock held, as by a game a person runs.
        const std::string xdg = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        unsetenv("XDG_RUNTIME_DIR");
        PLATacquireInstanceLock(SYS_CLASS_NAME);
        if (!xdg.empty()) setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    }
    const pid_t game = TESTspawn(argv, env, dir, dir + "/stderr.txt");
    const int status = game > 0 ? TESTwaitOrKill(game, 120) : -1;
    if (c.ownLockFolder) {
        PLATreleaseInstanceLock();
        EXPECT_TRUE(std::filesystem::exists(runtime + "/" + SYS_CLASS_NAME)) << "the lock was taken in its own folder";
    }
    ASSERT_GT(game, 0);
    ASSERT_GE(status, 0) << c.what << ": the program did not end";
    const std::string err = TESTreadFile(dir + "/stderr.txt");
    std::vector<std::string> lines;
    for (size_t at = 0; at < err.size();) {
        const size_t end = err.find('\n', at);
        lines.push_back(err.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? err.size() : end + 1;
    }
    if (c.mustSay) {
        ASSERT_EQ(lines.size(), 1u) << c.what << ":\n" << err;
        EXPECT_NE(lines[0].find(c.mustSay), std::string::npos) << c.what << ": " << lines[0];
    } else {
        EXPECT_LE(lines.size(), 1u) << c.what << ":\n" << err;
    }
    for (const std::string& l : lines) EXPECT_EQ(l.rfind("sorano: ", 0), 0u) << c.what << ": " << l;
    TESTremoveDir(dir);
    TESTremoveDir(runtime);
}

INSTANTIATE_TEST_SUITE_P(Starts, StandardError,
    ::testing::Values(
        ErrCase{"NoDisplay", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, "the main window could not be created"},
        ErrCase{"NoDisplayNoRuntimeFolder", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"},
            "the main window could not be created", true},
        ErrCase{"ADisplayThatIsNotThere", {"DISPLAY=:64999", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
            "the main window could not be created"},
        // Whatever the machine has for sound: at most the engine's line that there is none.
        ErrCase{"SoundAsTheMachineHasIt", {"SDL_AUDIODRIVER"}, nullptr}),
    [](const ::testing::TestParamInfo<ErrCase>& i) { return std::string(i.param.what); });

}  // namespace

namespace {

// 1 while the signal waits to be taken by the process.
bool pending(pid_t pid, int sig)
{
    const std::string status = TESTreadFile("/proc/" + std::to_string(pid) + "/status");
    for (const char* field : {"SigPnd:", "ShdPnd:"}) {
        const size_t at = status.find(field);
        if (at != std::string::npos && (std::strtoull(status.c_str() + at + 7, nullptr, 16) >> (sig - 1)) & 1)
            return true;
    }
    return false;
}

}  // namespace

// A script loop that never waits holds the frame step, so a first stop
// signal that comes before the game says so cannot end the game; the
// second ends it at once, with 128 plus the signal's number, and says so in
// a line of the game's own. The script saves a slot before its loop: the
// file tells that it runs there.
TEST(StopSignals, ASecondOneEndsTheGameAtOnceAndSaysSo)
{
    const std::string runtime = TESTmakeTempDir("run");
    const std::string dir = TESTmakeTempDir("signals");
    ASSERT_TRUE(smoke::makeGame(dir, ":Start\nIPageStart(1)\nISave(3)\n:L\n@1 = @1 + 1\nJump \"L\"\n"));
    const std::string saved = dir + "/save/Save/ZEV_s03.dat";
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        std::remove(saved.c_str());
        const pid_t game = TESTspawn({dir + "/sorano"},
            {"XDG_RUNTIME_DIR=" + runtime, "SORANO_SAVE_DIR=" + dir + "/save", "SDL_VIDEODRIVER=dummy",
             "SDL_AUDIODRIVER=dummy"},
            dir, dir + "/stderr.txt");
        ASSERT_GT(game, 0);
        for (int i = 0; i < 6000 && TESTreadFile(saved).size() != 228484 && TESTalive(game); i++) usleep(10000);
        if (TESTreadFile(saved).size() != 228484) {
            TESTwaitOrKill(game, 0);
            FAIL() << "the script never reached its loop";
        }
        // Two signals sent at once would be taken as one.
        kill(game, sig);
        for (int i = 0; i < 6000 && pending(game, sig); i++) usleep(10000);
        // The game says where the script spins after some seconds; a signal
        // taken before it says so is the first, and the next ends the game
        // at once. One taken after it ends the game as its close does: a
        // test held up that long sees that instead.
        const bool before = TESTreadFile(dir + "/stderr.txt").empty();
        if (before) kill(game, sig);
        const int status = TESTwaitOrKill(game, 60);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        if (before) {
            EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
            // The game may have said where the script spins between the two.
            const std::string err = TESTreadFile(dir + "/stderr.txt");
            const std::string stop = "sorano: stopped at once by a second signal\n";
            EXPECT_TRUE(err == stop || (err.rfind("sorano: the main script, in _system.gks after label \"L\"", 0) == 0 &&
                                        err.find('\n') + 1 + stop.size() == err.size() &&
                                        err.compare(err.size() - stop.size(), stop.size(), stop) == 0))
                << err;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0x20);
        }
    }
    TESTremoveDir(dir);
    TESTremoveDir(runtime);
}

namespace {

// Where the game says a script spins; "" when it did not say so in time.
std::string waitForSpinLine(pid_t game, const std::string& errFile)
{
    for (int i = 0; i < 6000 && TESTalive(game); i++) {
        const std::string err = TESTreadFile(errFile);
        if (!err.empty() && err.back() == '\n') return err;
        usleep(10000);
    }
    return TESTreadFile(errFile);
}

struct SpinCase {
    const char* what;
    const char* script;
    const char* vm;     // SORANO_VM: the loop's jump through each path of the machine
    const char* where;  // the start of the line
    void (*files)(const std::string& dir) = nullptr;  // what the script loads
};

// Graph/big.bmp: 4096 x 4096 at 8 bits, a picture that takes a while to load.
void bigPicture(const std::string& dir)
{
    const uint32_t w = 4096, h = 4096, off = 14 + 40 + 1024;
    std::string f(off + w * h, '\0');
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; i++) f[at + i] = char(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put(2, uint32_t(f.size()), 4);
    put(10, off, 4);
    put(14, 40, 4);
    put(18, w, 4);
    put(22, h, 4);
    put(26, 1, 2);
    put(28, 8, 2);
    put(34, w * h, 4);
    put(46, 256, 4);
    for (uint32_t i = 0; i < 256; i++) put(54 + 4 * i, i * 0x010101u, 4);
    for (uint32_t i = 0; i < w * h; i++) f[off + i] = char(i * 7);
    ASSERT_TRUE(TESTwriteFile(dir + "/Graph/big.bmp", f));
}

// Thousands of loads of it in one frame step, no jump between them: far
// more than 3 seconds of a straight run of commands on any machine.
const char* straightRun()
{
    static const std::string s = [] {
        std::string t = ":Start\n";
        for (int i = 0; i < 3000; i++) t += "LoadPic 1, \"big\"\n";
        return t + ":Idle\nWait 1\nJump \"Idle\"\n";
    }();
    return s.c_str();
}

void PrintTo(const SpinCase& c, std::ostream* os) { *os << c.what; }

class Spin : public ::testing::TestWithParam<SpinCase> {};

// A script that loops without a Wait, or runs a straight line of slow
// commands: once the game has said where it spins, one stop signal ends the
// game as its close does, with the status of a normal end, at the next jump
// or command. The test waits for that line, whatever the machine's pace.
TEST_P(Spin, OneStopSignalAfterTheGameSaysWhereEndsIt)
{
    if (TESTthreadSanitized()) GTEST_SKIP() << "the sanitizer holds the signal back while the script spins";
    const SpinCase& c = GetParam();
    const std::string runtime = TESTmakeTempDir("run");
    const std::string dir = TESTmakeTempDir("spin");
    ASSERT_TRUE(smoke::makeGame(dir, c.script));
    if (c.files) c.files(dir);
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const pid_t game = TESTspawn({dir + "/sorano"},
            {"XDG_RUNTIME_DIR=" + runtime, "SORANO_SAVE_DIR=" + dir + "/save", "SDL_VIDEODRIVER=dummy",
             "SDL_AUDIODRIVER=dummy", std::string("SORANO_VM=") + c.vm},
            dir, dir + "/stderr.txt");
        ASSERT_GT(game, 0);
        const std::string line = waitForSpinLine(game, dir + "/stderr.txt");
        kill(game, sig);
        const int status = TESTwaitOrKill(game, 60);
        EXPECT_EQ(line, std::string(c.where) + ", has run for 3 seconds without a Wait, so the game stands still; "
                                               "a close request or a stop signal ends it\n");
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0x20);
        EXPECT_EQ(TESTreadFile(dir + "/stderr.txt"), line);
    }
    TESTremoveDir(dir);
    TESTremoveDir(runtime);
}

INSTANTIATE_TEST_SUITE_P(Loops, Spin,
    ::testing::Values(
        SpinCase{"Jump", ":Start\n@1 = 1\n:Loop\n@1 = @1 + 1\nJump \"Loop\"\n", "threaded",
            "sorano: the main script, in _system.gks after label \"Loop\""},
        SpinCase{"IfRecord", ":Start\n:Loop\n@1 = @1 + 1\nIf @1 != 0 \"Loop\"\n", "threaded",
            "sorano: the main script, in _system.gks after label \"Loop\""},
        SpinCase{"IfCells", ":Start\n:Loop\n@1 = @1 + 1\nIf @1 != 0 \"Loop\"\n", "plain",
            "sorano: the main script, in _system.gks after label \"Loop\""},
        SpinCase{"CellScript",
            ":Start\nSMake 1, 8, 8\nCMake 1, 1, 0, 0, 1, 1, 0, 0, 0, 0\nCAnime 1, \"Spin\"\n"
            ":Idle\nWait 1\nJump \"Idle\"\n:Spin\n@2 = @2 + 1\nJump \"Spin\"\n",
            "switch", "sorano: the script of cell 1, in _system.gks after label \"Spin\""},
        SpinCase{"StraightRunOfCommands", straightRun(), "threaded",
            "sorano: the main script, in _system.gks after label \"Start\"", bigPicture},
        SpinCase{"StraightRunOfCommandsCells", straightRun(), "plain",
            "sorano: the main script, in _system.gks after label \"Start\"", bigPicture}),
    [](const ::testing::TestParamInfo<SpinCase>& i) { return std::string(i.param.what); });

}  // namespace

// What SDL says of a sound system that did not start holds what the
// environment gave it: the line shows it as text, on one line.
TEST(StandardErrorText, ASoundDriverNameIsShownAsText)
{
    const std::string runtime = TESTmakeTempDir("run");
    const std::string dir = TESTmakeTempDir("sdltext");
    ASSERT_TRUE(smoke::makeGame(dir, ":Start\nLoadPic 1, \"here\"\n:Idle\nWait 1\nJump \"Idle\"\n"));
    const pid_t game = TESTspawn({dir + "/sorano"},
        {"XDG_RUNTIME_DIR=" + runtime, "SORANO_SAVE_DIR=" + dir + "/save", "SDL_VIDEODRIVER=dummy",
         "SDL_AUDIODRIVER=no\x1b[2Jsuch\nsorano: forged"},
        dir, dir + "/stderr.txt");
    ASSERT_GT(game, 0);
    const char sign[] = "sorano: picture \"here\" not found";
    for (int i = 0; i < 12000 && TESTreadFile(dir + "/stderr.txt").find(sign) == std::string::npos && TESTalive(game); i++)
        usleep(10000);
    TESTwaitOrKill(game, 0);
    const std::string err = TESTreadFile(dir + "/stderr.txt");
    ASSERT_NE(err.find(sign), std::string::npos) << err;
    const size_t at = err.find("sorano: the sound system could not start (");
    ASSERT_NE(at, std::string::npos) << err;
    const std::string line = err.substr(at, err.find('\n', at) - at);
    EXPECT_NE(line.find("no\\x1B[2Jsuch\\x0Asorano: forged"), std::string::npos) << line;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    EXPECT_EQ(err.find("\nsorano: forged"), std::string::npos) << err;
    TESTremoveDir(dir);
    TESTremoveDir(runtime);
}
