// A movie played by a script under the headless runner: the window in the
// page it writes, the same page on every run, and the slot freed at the end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <filesystem>
#include "lib/moviedata.h"
#include "lib/process.h"
#include "lib/testlib.h"
#include "plat/encode.h"
#include "script/compiler.h"

namespace {

int runRunner(const std::string& args)
{
    std::string cmd = std::string(TEST_TOOLS_DIR) + "/runner " + args + " >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Plays clip.mpg in a window at (100, 50), 128 x 96, and keeps the slot's
// active flag in register 100, counting frames in 101.
const char kScript[] =
    ":Start\n"
    "MovieS 0, 0, \"clip.mpg\", -1, 100, 50, 128, 96, 1, 0\n"
    ":L\n"
    "MovieS 128, 0, \"\", 100\n"
    "@101 = @101 + 1\n"
    "Wait 1\n"
    "Jump \"L\"\n";

struct MovieRun : ::testing::Test {
    std::string game, runtimeDir;
    void SetUp() override
    {
        runtimeDir = TESTprivateRuntimeDir();
        game = TESTmakeTempDir("moviegame");
        ScriptCompileResult out;
        ASSERT_TRUE(SCRcompileSource(kScript, std::strlen(kScript), &out));
        ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/_system.gkx",
            std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size())));
        const std::string clip = TESTmakeMovie(TestMovieSpec{});
        ASSERT_FALSE(clip.empty());
        ASSERT_TRUE(TESTwriteFile(game + "/clip.mpg", clip));
    }
    void TearDown() override
    {
        TESTremoveDir(game);
        TESTremoveDir(runtimeDir);
    }
    std::vector<int32_t> regs(const std::string& path)
    {
        std::string b = TESTreadFile(path);
        std::vector<int32_t> r(b.size() / 4);
        std::memcpy(r.data(), b.data(), r.size() * 4);
        return r;
    }
};

}  // namespace

TEST_F(MovieRun, WindowIsInThePageAndTheSameOnEveryRun)
{
    const std::string a = game + "/a.png", b = game + "/b.png", ra = game + "/a.bin";
    runRunner("'" + game + "' --frames 8 --page '" + a + "' --regs '" + ra + "'");
    runRunner("'" + game + "' --frames 8 --page '" + b + "'");
    int w = 0, h = 0;
    std::vector<uint32_t> pa = TESTreadPng(a, &w, &h);
    ASSERT_EQ(w, 800);
    ASSERT_EQ(h, 600);
    EXPECT_EQ(pa, TESTreadPng(b, &w, &h));
    const uint32_t inside = pa[size_t(98) * 800 + 164] & 0xFFFFFF;
    bool known = false;
    for (uint32_t c : TEST_MOVIE_COLOURS) known = known || (c != 0 && TESTcolourNear(inside, c, 24));
    EXPECT_TRUE(known) << std::hex << inside;
    EXPECT_EQ(pa[size_t(98) * 800 + 90] & 0xFFFFFF, 0u);
    EXPECT_EQ(pa[size_t(160) * 800 + 164] & 0xFFFFFF, 0u);
    std::vector<int32_t> r = regs(ra);
    ASSERT_GT(r.size(), 101u);
    EXPECT_EQ(r[100], 1);
}

TEST_F(MovieRun, TheEndFreesTheSlot)
{
    const std::string ra = game + "/r.bin";
    runRunner("'" + game + "' --frames 200 --regs '" + ra + "'");
    std::vector<int32_t> r = regs(ra);
    ASSERT_GT(r.size(), 101u);
    EXPECT_GT(r[101], 40);  // well past the movie's 0.48 s
    EXPECT_EQ(r[100], 0);
}

// A movie of one colour: 12 pictures at 25 a second (0.48 s), no sound.
static std::string solidMovie(uint32_t rgb)
{
    PlatMovieSpec p;
    p.audio = 0;
    p.user = &rgb;
    p.draw = [](void* user, int, const PlatMoviePlanes& pl) {
        uint8_t Y, U, V;
        PLATrgbToYuv(*static_cast<uint32_t*>(user), &Y, &U, &V);
        for (int y = 0; y < pl.height; y++) std::memset(pl.y + y * pl.yStride, Y, size_t(pl.width));
        for (int y = 0; y < pl.height / 2; y++) {
            std::memset(pl.u + y * pl.uvStride, U, size_t(pl.width / 2));
            std::memset(pl.v + y * pl.uvStride, V, size_t(pl.width / 2));
        }
    };
    return PLATencodeMovie(p);
}

// A white movie in its window at (100, 100), 64 x 48, over a page the
// program leaves black but for a red cell at (140, 130), 40 x 40, that the
// window half covers. However the slot closes, once it has the page is the
// program's own again: black where it drew nothing, the cell where it is.
TEST(MovieWindowGone, ThePageIsTheProgramsOwnAfterTheSlotCloses)
{
    const std::string runtime = TESTprivateRuntimeDir();
    const std::string movie = solidMovie(0xFFFFFF);
    ASSERT_FALSE(movie.empty());
    struct Way {
        const char* name;
        int loop;           // the movie's loop word
        const char* then;   // script lines after the open
        const char* input;  // the runner's input lines
    };
    // The movie ends by itself at about frame 32; the other ways close a
    // looping one at frame 40.
    const Way ways[] = {
        {"at its end", 0, "", ""},
        {"by MovieS", 1, "Wait 38\nMovieS 1, 0, \"\"\n", ""},
        {"by the close request", 1, "", "40 window close\n"},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        const std::string game = TESTmakeTempDir("moviegone");
        ASSERT_TRUE(TESTwriteFile(game + "/white.mpg", movie));
        const std::string src = std::string(":Start\n"
                                            "SMake 20, 40, 40\n"
                                            "SFillR 20, 0, 0, -1, -1, 0xFFFF0000\n"
                                            "CMake 0, 20, 0, 0, 40, 40, 140, 130, 0, 0\n"
                                            "CShow 0, 1\n"
                                            "Wait 2\n"
                                            "MovieS 0, 0, \"white.mpg\", -1, 100, 100, 64, 48, 1, ") +
                                std::to_string(w.loop) + "\n" + w.then +
                                ":L\n"
                                "MovieS 128, 0, \"\", 100\n"
                                "Wait 1\n"
                                "Jump \"L\"\n";
        ScriptCompileResult out;
        ASSERT_TRUE(SCRcompileSource(src.data(), src.size(), &out));
        ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/_system.gkx",
            std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size())));
        ASSERT_TRUE(TESTwriteFile(game + "/input.txt", w.input));
        const std::string input = " --input '" + game + "/input.txt'";
        // While it plays the window is in the page, over the cell too.
        const std::string during = game + "/during.png", after = game + "/after.png", regs = game + "/r.bin";
        runRunner("'" + game + "' --frames 20 --page '" + during + "'" + input);
        int pw = 0, ph = 0;
        std::vector<uint32_t> pd = TESTreadPng(during, &pw, &ph);
        ASSERT_EQ(pw, 800);
        ASSERT_EQ(ph, 600);
        auto px = [&](const std::vector<uint32_t>& pg, int x, int y) { return pg[size_t(y) * 800 + x] & 0xFFFFFF; };
        EXPECT_TRUE(TESTcolourNear(px(pd, 105, 105), 0xFFFFFF, 24)) << std::hex << px(pd, 105, 105);
        EXPECT_TRUE(TESTcolourNear(px(pd, 150, 140), 0xFFFFFF, 24)) << std::hex << px(pd, 150, 140);
        // 50 frames after the close.
        runRunner("'" + game + "' --frames 90 --page '" + after + "' --regs '" + regs + "'" + input);
        std::vector<uint32_t> pa = TESTreadPng(after, &pw, &ph);
        ASSERT_EQ(pw, 800);
        ASSERT_EQ(ph, 600);
        for (auto [x, y] : {std::pair{105, 105}, {100, 100}, {163, 129}, {139, 147}})
            EXPECT_EQ(px(pa, x, y), 0u) << x << "," << y;
        for (auto [x, y] : {std::pair{150, 140}, {140, 130}, {163, 147}, {175, 165}})
            EXPECT_EQ(px(pa, x, y), 0xFF0000u) << x << "," << y;
        std::vector<int32_t> r(TESTreadFile(regs).size() / 4);
        ASSERT_GT(r.size(), 100u);
        std::memcpy(r.data(), TESTreadFile(regs).data(), r.size() * 4);
        EXPECT_EQ(r[100], 0) << "the slot is closed";
        TESTremoveDir(game);
    }
    TESTremoveDir(runtime);
}

// A red page, a white movie in its window at (100, 100), 64 x 48, that
// ends by itself, and a blue page the program draws over the red one five
// frames after the movie starts, while the window holds the screen. Frame
// by frame around the end: while the window shows, (120, 120) is white;
// the first page without it is the program's page as drawn now, blue
// where the window was and all around, never the red kept from the start.
TEST(MovieWindowGone, TheFirstPageAfterTheEndIsTheProgramsPageOfNow)
{
    const std::string runtime = TESTprivateRuntimeDir();
    const std::string movie = solidMovie(0xFFFFFF);
    ASSERT_FALSE(movie.empty());
    const std::string game = TESTmakeTempDir("moviefresh");
    ASSERT_TRUE(TESTwriteFile(game + "/white.mpg", movie));
    const char src[] =
        ":Start\n"
        "SMake 20, 800, 600\n"
        "SFillR 20, 0, 0, -1, -1, 0xFFFF0000\n"
        "SMake 21, 800, 600\n"
        "SFillR 21, 0, 0, -1, -1, 0xFF0000FF\n"
        "CMake 0, 20, 0, 0, 800, 600, 0, 0, 0, 0\n"
        "CShow 0, 1\n"
        "Wait 2\n"
        "MovieS 0, 0, \"white.mpg\", -1, 100, 100, 64, 48, 1, 0\n"
        "Wait 5\n"
        "CMake 1, 21, 0, 0, 800, 600, 0, 0, 0, 0\n"
        "CShow 1, 1\n"
        ":L\n"
        "Wait 1\n"
        "Jump \"L\"\n";
    ScriptCompileResult out;
    ASSERT_TRUE(SCRcompileSource(src, std::strlen(src), &out));
    ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/_system.gkx",
        std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size())));
    const std::string page = game + "/page.png";
    auto pageAt = [&](int frames) {
        std::remove(page.c_str());
        runRunner("'" + game + "' --frames " + std::to_string(frames) + " --page '" + page + "'");
        int w = 0, h = 0;
        std::vector<uint32_t> p = TESTreadPng(page, &w, &h);
        if (w != 800 || h != 600) p.clear();
        return p;
    };
    auto px = [](const std::vector<uint32_t>& pg, int x, int y) { return pg[size_t(y) * 800 + x] & 0xFFFFFF; };
    // The movie lasts 0.48 s, some 30 frames; it shows from the start.
    std::vector<uint32_t> p = pageAt(10);
    ASSERT_FALSE(p.empty());
    ASSERT_TRUE(TESTcolourNear(px(p, 120, 120), 0xFFFFFF, 24)) << std::hex << px(p, 120, 120);
    int end = 11;
    for (; end < 200; end++) {
        p = pageAt(end);
        ASSERT_FALSE(p.empty()) << "frame " << end;
        if (!TESTcolourNear(px(p, 120, 120), 0xFFFFFF, 24)) break;
    }
    ASSERT_LT(end, 200) << "the movie never ended";
    for (int f : {end, end + 1, end + 5}) {
        if (f != end) p = pageAt(f);
        ASSERT_FALSE(p.empty()) << "frame " << f;
        for (auto [x, y] : {std::pair{120, 120}, {100, 100}, {163, 147}, {50, 50}, {700, 500}})
            EXPECT_EQ(px(p, x, y), 0x0000FFu) << "frame " << f << " (the movie's end at " << end << ") at " << x
                                              << "," << y;
    }
    TESTremoveDir(game);
    TESTremoveDir(runtime);
}

// The folders whose names say they hold a game's copies.
static std::vector<std::string> movieFolders(const std::string& tmp)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(tmp, ec))
        if (e.path().filename().string().rfind("zevmovie", 0) == 0) out.push_back(e.path().string());
    return out;
}

// A packed movie opened with flag 0x20000 is copied to a folder of the
// temporary folder. A player killed while it plays leaves the copy; the
// next start removes it, and leaves the folder of a player that still runs,
// which holds the folder's lock while it plays.
TEST(MovieCopy, KilledPlayersFolderIsGoneAfterTheNextStart)
{
    const std::string runtime = TESTprivateRuntimeDir();
    const std::string game = TESTmakeTempDir("moviepack"), tmp = TESTmakeTempDir("movietmp");
    const std::string clip = TESTmakeMovie(TestMovieSpec{});
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(TESTwriteFile(game + "/src/pclip.mpg", clip));
    ASSERT_EQ(0, TESTpackTool(game, "create ZEV_AD1.fpk --prefix 'Movie\\' src/pclip.mpg"));
    TESTremoveDir(game + "/src");
    const char script[] = ":Start\nMovieS 0, 0, \"pclip.mpg\", -1, 100, 50, 128, 96, 131073, 1\n:L\nWait 1\nJump \"L\"\n";
    ScriptCompileResult out;
    ASSERT_TRUE(SCRcompileSource(script, std::strlen(script), &out));
    ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/_system.gkx",
        std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size())));
    const std::string live = tmp + "/zevmovie-" + std::to_string(getpid()) + "-Abc123";
    ASSERT_TRUE(TESTwriteFile(live + "/ZEV0001.mpg", clip));

    const pid_t player = TESTspawn({TEST_TOOLS_DIR "/runner", game, "--frames", "2000000000"}, {"TMPDIR=" + tmp});
    ASSERT_GT(player, 0);
    std::string left;
    for (int i = 0; i < 3000 && left.empty() && TESTalive(player); i++) {
        for (const std::string& f : movieFolders(tmp))
            if (f != live && std::filesystem::exists(f + "/ZEV0001.mpg")) left = f;
        if (left.empty()) usleep(20000);
    }
    // While it plays, its folder is locked: no clean-up takes it.
    int lockedByPlayer = -1;
    if (!left.empty()) {
        const int fd = open(left.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        lockedByPlayer = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0) close(fd);
    }
    kill(player, SIGKILL);
    TESTwaitOrKill(player, 30);
    ASSERT_FALSE(left.empty()) << "the player made no copy";
    EXPECT_EQ(lockedByPlayer, 1);
    ASSERT_TRUE(std::filesystem::exists(left));

    // The next start, which plays the movie again and ends.
    const pid_t next = TESTspawn({TEST_TOOLS_DIR "/runner", game, "--frames", "4"}, {"TMPDIR=" + tmp});
    ASSERT_GT(next, 0);
    EXPECT_GE(TESTwaitOrKill(next, 120), 0);
    EXPECT_FALSE(std::filesystem::exists(left)) << left;
    EXPECT_TRUE(std::filesystem::exists(live + "/ZEV0001.mpg"));
    EXPECT_EQ(movieFolders(tmp), std::vector<std::string>{live});
    TESTremoveDir(game);
    TESTremoveDir(tmp);
    TESTremoveDir(runtime);
}

// A game in another PID namespace runs under an id that may be dead here:
// its folder is known to be live by its lock, held for the folder's life.
// Folders named with the ids of reaped children, one of them locked as a
// live game locks its own: a start removes only the unlocked one.
TEST(MovieCopy, AStartRemovesNoFolderALiveGameHolds)
{
    const std::string runtime = TESTprivateRuntimeDir();
    const std::string game = TESTmakeTempDir("moviehold"), tmp = TESTmakeTempDir("movietmp");
    const char script[] = ":Start\nWait 1\nJump \"Start\"\n";
    ScriptCompileResult out;
    ASSERT_TRUE(SCRcompileSource(script, std::strlen(script), &out));
    ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/_system.gkx",
        std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size())));
    pid_t dead[2];
    for (pid_t& pid : dead) {
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(0);
        ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    }
    const std::string held = tmp + "/zevmovie-" + std::to_string(dead[0]) + "-Held01";
    const std::string left = tmp + "/zevmovie-" + std::to_string(dead[1]) + "-Left01";
    for (const std::string& f : {held, left}) ASSERT_TRUE(TESTwriteFile(f + "/ZEV0001.mpg", "a copy"));
    const int fd = open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    auto start = [&] {
        const pid_t next = TESTspawn({TEST_TOOLS_DIR "/runner", game, "--frames", "4"}, {"TMPDIR=" + tmp});
        ASSERT_GT(next, 0);
        EXPECT_GE(TESTwaitOrKill(next, 120), 0);
    };
    start();
    EXPECT_EQ(movieFolders(tmp), std::vector<std::string>{held});
    EXPECT_EQ(TESTreadFile(held + "/ZEV0001.mpg"), "a copy");
    // Let go, it goes with the next start.
    close(fd);
    start();
    EXPECT_EQ(movieFolders(tmp), std::vector<std::string>{});
    TESTremoveDir(game);
    TESTremoveDir(tmp);
    TESTremoveDir(runtime);
}
