// Movie slots on fixtures encoded here: frames in the target surface at
// their times, the window over the page, loops and ends, extra streams,
// push and pop, temporary copies, sound voices and damaged movies.
#include <gtest/gtest.h>
#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include "base/display.h"
#include "base/movie.h"
#include "base/pack.h"
#include "base/reset.h"
#include "base/sound.h"
#include "base/surface.h"
#include "draw/celldraw.h"
#include "draw/drawop.h"
#include "engine/install.h"
#include "game/moviecmd.h"
#include "guarded.h"
#include "lib/handler_call.h"
#include "lib/moviedata.h"
#include "lib/testlib.h"
#include "plat/audio.h"
#include "plat/clock.h"
#include "script/cell.h"
#include "script/vm.h"

namespace {

const std::string& clip()
{
    static const std::string data = TESTmakeMovie(TestMovieSpec{});
    return data;
}

// Files left in a folder and the folders under it.
int filesUnder(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    int n = 0;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        std::string p = dir + "/" + name;
        if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) n += filesUnder(p);
        else n++;
    }
    closedir(d);
    return n;
}

struct Movies : ::testing::Test {
    std::string dir, tmp;
    uint32_t now = 1000;

    void SetUp() override
    {
        BASEreset();
        ENGinstall();
        TESTbackend().movieSync = 1;
        PLATsetFakeClock(1, now);
        dir = TESTmakeTempDir("movie");
        tmp = TESTmakeTempDir("movietmp");
        ASSERT_FALSE(clip().empty());
        setenv("TMPDIR", tmp.c_str(), 1);
        TESTuseProgramFolder(dir);
        ASSERT_TRUE(TESTwriteFile(dir + "/clip.mpg", clip()));
        ASSERT_TRUE(TESTwriteFile(dir + "/src/pclip.mpg", clip()));
        ASSERT_TRUE(TESTwriteFile(dir + "/src/EFclip.mpg", clip()));
        ASSERT_EQ(0, TESTpackTool(dir, "create movies.fpk --prefix 'Movie\\' src/pclip.mpg src/EFclip.mpg"));
        ASSERT_GE(FPKopen("movies.fpk", 0, 0), 1);
        ASSERT_TRUE(TESTwriteFile(dir + "/src2/sclip.mpg", clip()));
        ASSERT_EQ(0, TESTpackTool(dir, "create scrambled.fpk --prefix 'Movie\\' --scramble '*' src2/sclip.mpg"));
        ASSERT_GE(FPKopen("scrambled.fpk", 0, 1), 1);
        TestMovieSpec shifted;
        shifted.colourShift = 6;
        ASSERT_TRUE(TESTwriteFile(dir + "/shift.mpg", TESTmakeMovie(shifted)));
        ASSERT_EQ(DXGLcreateSurf(5, 64, 48, 0), 1);
    }
    void TearDown() override
    {
        MOVcleanup();
        AUDclose();
        AUDsetManual(0);
        BASEreset();
        TESTbackend().movieSync = 0;
        PLATsetFakeClock(0);
        unsetenv("TMPDIR");
        TESTuseProgramFolder("");
        TESTremoveDir(dir);
        TESTremoveDir(tmp);
    }

    // Moves the clock to ms after the open and runs one pump.
    void at(uint32_t ms)
    {
        PLATadvanceFakeClock(ms - (PLATtickCount() - now));
        MOVpumpEvents();
    }
    uint32_t pixel(int id, int x, int y)
    {
        SurfRec* s = DXGLgetSurf(id);
        return reinterpret_cast<uint32_t*>(s->pixels + int64_t(y) * s->pitch)[x] & 0xFFFFFF;
    }
};

struct Source {
    const char* name;
    uint32_t flags;
};

}  // namespace

// Loose, packed, packed read into memory, packed copied to a temporary file:
// each frame's colour is in the target surface at its time, and the end
// frees the slot.
TEST_F(Movies, EachFrameReachesTheTargetAtItsTime)
{
    for (Source src : {Source{"clip.mpg", 0}, Source{"pclip.mpg", 0}, Source{"pclip.mpg", MOV_OPEN_MEMORY},
             Source{"pclip.mpg", MOV_OPEN_TEMP}, Source{"sclip.mpg", 0}, Source{"sclip.mpg", MOV_OPEN_TEMP}}) {
        SCOPED_TRACE(std::string(src.name) + " flags " + std::to_string(src.flags));
        now = PLATtickCount();
        ASSERT_EQ(MOVopenA(0, src.name, 5, 0, 0, -1, -1, src.flags, 0, 1.0f, -1, -1), 1);
        ASSERT_TRUE(MovieSlotTable[0].active);
        EXPECT_EQ(drawSuspend, 0);  // window flag 0: drawing goes on
        EXPECT_EQ(MOVfindBySurface(5), 0);
        EXPECT_EQ(MOVtempFileCount(), src.flags == MOV_OPEN_TEMP ? 1 : 0);
        // A scrambled entry is restored into memory unless it goes to a file.
        const bool memory = src.flags == MOV_OPEN_MEMORY || (src.name[0] == 's' && src.flags == 0);
        EXPECT_EQ(MovieSlotTable[0].images[0] != nullptr, memory);
        for (int i = 0; i < 12; i++) {
            at(uint32_t(i * 40 + 20));
            uint32_t c = pixel(5, 32, 24);
            EXPECT_TRUE(TESTcolourNear(c, TEST_MOVIE_COLOURS[i], 24)) << "frame " << i << " " << std::hex << c;
        }
        at(12 * 40 + 1);
        EXPECT_FALSE(MovieSlotTable[0].built);
        EXPECT_EQ(MOVfindBySurface(5), -1);
        EXPECT_EQ(MOVtempFileCount(), 0);
    }
    MOVcleanup();
    EXPECT_EQ(filesUnder(tmp), 0);
}

TEST_F(Movies, TemporaryCopyIsPrivateAndGoesWithTheSlot)
{
    ASSERT_EQ(MOVopenA(1, "pclip.mpg", 5, 0, 0, -1, -1, MOV_OPEN_TEMP, 1, 1.0f, -1, -1), 1);
    const std::string path = MovieSlotTable[1].paths[0];
    ASSERT_EQ(path.rfind(tmp + "/", 0), 0u) << path;
    EXPECT_NE(path.find("/ZEV0001.mpg"), std::string::npos) << path;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    struct stat ds;
    ASSERT_EQ(stat(path.substr(0, path.rfind('/')).c_str(), &ds), 0);
    EXPECT_EQ(ds.st_mode & 0077, 0u);
    EXPECT_EQ(std::string(MovieSlotTable[1].names[0]), "Movie\\pclip.mpg");
    // A second slot gets a name of its own.
    ASSERT_EQ(MOVopenA(2, "pclip.mpg", 6, 0, 0, -1, -1, MOV_OPEN_TEMP, 1, 1.0f, -1, -1), 1);
    EXPECT_NE(std::string(MovieSlotTable[2].paths[0]), path);
    EXPECT_EQ(MOVtempFileCount(), 2);
    MOVclose(1);
    EXPECT_NE(stat(path.c_str(), &st), 0);
    EXPECT_EQ(MOVtempFileCount(), 1);
    MOVcleanup();
    EXPECT_EQ(filesUnder(tmp), 0);
    struct stat none;
    EXPECT_NE(stat(path.substr(0, path.rfind('/')).c_str(), &none), 0);
}

TEST_F(Movies, LoopingComesBackToFrameZero)
{
    ASSERT_EQ(MOVopenA(0, "clip.mpg", 5, 0, 0, -1, -1, 0, 1, 1.0f, -1, -1), 1);
    at(11 * 40 + 20);
    EXPECT_TRUE(TESTcolourNear(pixel(5, 10, 10), TEST_MOVIE_COLOURS[11], 24));
    at(12 * 40 + 20);
    EXPECT_TRUE(MovieSlotTable[0].active);
    EXPECT_TRUE(TESTcolourNear(pixel(5, 10, 10), TEST_MOVIE_COLOURS[0], 24));
    at(24 * 40 + 5 * 40 + 20);
    EXPECT_TRUE(TESTcolourNear(pixel(5, 10, 10), TEST_MOVIE_COLOURS[5], 24));
}

// The window lies over the page at present, even while the cells rest.
TEST_F(Movies, WindowShowsInThePage)
{
    ASSERT_EQ(DXGLinitDisplay(nullptr, 800, 600, 32, 0x300), 1);
    ASSERT_EQ(MOVopenA(0, "clip.mpg", -1, 100, 50, 128, 96, 1, 0, 1.0f, -1, -1), 1);
    EXPECT_EQ(drawSuspend, 1);
    EXPECT_TRUE(MOVwindowShown());
    at(3 * 40 + 20);
    EXPECT_EQ(DXGLpresent(0, nullptr, 1), 1);
    const std::string png = tmp + "/page.png";
    ASSERT_EQ(DXGLdumpPage(0, png.c_str()), 1);
    int w = 0, h = 0;
    std::vector<uint32_t> px = TESTreadPng(png, &w, &h);
    ASSERT_EQ(w, 800);
    ASSERT_EQ(h, 600);
    auto at2 = [&](int x, int y) { return px[size_t(y) * 800 + x] & 0xFFFFFF; };
    EXPECT_TRUE(TESTcolourNear(at2(164, 98), TEST_MOVIE_COLOURS[3], 24)) << std::hex << at2(164, 98);
    EXPECT_TRUE(TESTcolourNear(at2(101, 51), TEST_MOVIE_COLOURS[3], 24));
    EXPECT_TRUE(TESTcolourNear(at2(226, 144), TEST_MOVIE_COLOURS[3], 24));
    EXPECT_EQ(at2(99, 98), 0u);
    EXPECT_EQ(at2(164, 147), 0u);
    std::remove(png.c_str());
    MOVcleanup();
    DXGLshutdownDisplay();
}

// Two windows, the second over part of the first, each closed in turn
// while the other still plays, and what the program drew on the page meanwhile:
// once both are gone the page holds only the program's drawing, however
// the windows lay and whatever frames they showed.
TEST_F(Movies, ClosedWindowsLeaveThePageAsTheProgramDrewIt)
{
    ASSERT_EQ(DXGLinitDisplay(nullptr, 800, 600, 32, 0x300), 1);
    ASSERT_EQ(MOVopenA(0, "clip.mpg", -1, 100, 50, 128, 96, 1, 0, 1.0f, -1, -1), 1);
    ASSERT_EQ(MOVopenA(1, "shift.mpg", -1, 150, 80, 128, 96, 1, 0, 1.0f, -1, -1), 1);
    auto put = [&](int x, int y, uint32_t c) {
        SurfRec* s = DXGLgetSurf(1001);
        reinterpret_cast<uint32_t*>(s->pixels + int64_t(y) * s->pitch)[x] = c;
    };
    at(1 * 40 + 20);
    ASSERT_EQ(DXGLpresent(0, nullptr, 1), 1);
    at(3 * 40 + 20);
    ASSERT_EQ(DXGLpresent(0, nullptr, 1), 1);
    EXPECT_TRUE(TESTcolourNear(pixel(1001, 120, 60), TEST_MOVIE_COLOURS[3], 24));
    EXPECT_TRUE(TESTcolourNear(pixel(1001, 200, 100), TEST_MOVIE_COLOURS[9], 24));
    // The program draws over the first window and over both.
    put(110, 60, 0xFF123456);
    put(200, 100, 0xFF654321);
    ASSERT_EQ(MOVclose(1), 1);
    EXPECT_EQ(MOVwindowGone(), 1);
    ASSERT_EQ(DXGLpresent(0, nullptr, 1), 1);
    EXPECT_EQ(MOVwindowGone(), 0);
    // The first window lies where the second was.
    EXPECT_TRUE(TESTcolourNear(pixel(1001, 200, 100), TEST_MOVIE_COLOURS[3], 24));
    EXPECT_EQ(pixel(1001, 250, 160), 0u);
    at(5 * 40 + 20);
    ASSERT_EQ(DXGLpresent(0, nullptr, 1), 1);
    ASSERT_EQ(MOVclose(0), 1);
    ASSERT_EQ(DXGLpresent(0, nullptr, 1), 1);
    for (auto [x, y] : {std::pair{100, 50}, {120, 60}, {160, 90}, {227, 145}, {250, 160}, {277, 175}})
        EXPECT_EQ(pixel(1001, x, y), 0u) << x << "," << y;
    EXPECT_EQ(pixel(1001, 110, 60), 0x123456u);
    EXPECT_EQ(pixel(1001, 200, 100), 0x654321u);
    MOVcleanup();
    DXGLshutdownDisplay();
}

// A window cut by the page's edges shows its visible part only.
TEST_F(Movies, WindowCutByThePageEdge)
{
    ASSERT_EQ(DXGLinitDisplay(nullptr, 800, 600, 32, 0x300), 1);
    ASSERT_EQ(MOVopenA(0, "clip.mpg", -1, -64, 560, 128, 96, 1, 0, 1.0f, -1, -1), 1);
    at(2 * 40 + 20);
    ASSERT_EQ(MOVdrawWindows(1001), 1);
    EXPECT_TRUE(TESTcolourNear(pixel(1001, 0, 599), TEST_MOVIE_COLOURS[2], 24));
    EXPECT_TRUE(TESTcolourNear(pixel(1001, 63, 560), TEST_MOVIE_COLOURS[2], 24));
    EXPECT_EQ(pixel(1001, 64, 580), 0u);
    EXPECT_EQ(pixel(1001, 10, 559), 0u);
    MOVcleanup();
    DXGLshutdownDisplay();
}

// Extra streams lie over the movie at their rectangles, by their opacity.
TEST_F(Movies, ExtraStreamsAreComposedByRectangleAndOpacity)
{
    ASSERT_EQ(MOVopenW(0, "clip.mpg", 5, 0, 0, 64, 48, 0, 0, 1.0f), 1);
    ASSERT_EQ(MOVopenW(0, "shift.mpg", 5, 32, 0, 32, 24, 0, 0, 1.0f), 1);
    ASSERT_EQ(MOVopenW(0, "shift.mpg", 5, 32, 24, 32, 24, 0, 0, 0.5f), 1);
    ASSERT_EQ(MOVrun(0, -1, -1), 1);
    at(1 * 40 + 20);
    const uint32_t base = TEST_MOVIE_COLOURS[1], over = TEST_MOVIE_COLOURS[7];
    EXPECT_TRUE(TESTcolourNear(pixel(5, 10, 10), base, 24));
    EXPECT_TRUE(TESTcolourNear(pixel(5, 10, 40), base, 24));
    EXPECT_TRUE(TESTcolourNear(pixel(5, 50, 10), over, 24)) << std::hex << pixel(5, 50, 10);
    uint32_t half = 0;
    for (int s = 0; s < 24; s += 8) half |= ((((base >> s) & 255) + ((over >> s) & 255)) / 2) << s;
    EXPECT_TRUE(TESTcolourNear(pixel(5, 50, 40), half, 24)) << std::hex << pixel(5, 50, 40);
}

TEST_F(Movies, EndHidesTheCellsFreesTheSlotAndLetsDrawingGoOn)
{
    for (int n : {3, 4, 6}) {
        ASSERT_NE(CELLalloc(n), nullptr);
        CellTable[n]->shown = 1;
    }
    ASSERT_EQ(MOVopenA(2, "clip.mpg", 5, 0, 0, 64, 48, 1, 0, 1.0f, 3, 4), 1);
    EXPECT_EQ(drawSuspend, 1);
    at(200);
    EXPECT_EQ(CellTable[3]->shown, 1);
    at(12 * 40 + 1);
    EXPECT_EQ(CellTable[3]->shown, 0);
    EXPECT_EQ(CellTable[4]->shown, 0);
    EXPECT_EQ(CellTable[6]->shown, 1);
    EXPECT_FALSE(MovieSlotTable[2].built);
    EXPECT_FALSE(MOVanyActive());
    EXPECT_EQ(drawSuspend, 0);
    for (int n : {3, 4, 6}) CELLfree(n);
}

TEST_F(Movies, ClosingAnySlotLetsDrawingGoOn)
{
    ASSERT_EQ(MOVopenA(0, "clip.mpg", 5, 0, 0, 64, 48, 1, 1, 1.0f, -1, -1), 1);
    ASSERT_EQ(MOVopenA(1, "clip.mpg", 6, 0, 0, 64, 48, 1, 1, 1.0f, -1, -1), 1);
    EXPECT_EQ(drawSuspend, 1);
    EXPECT_EQ(MOVclose(1), 1);
    EXPECT_EQ(drawSuspend, 0);
    EXPECT_EQ(MOVclose(1), 0);
    EXPECT_TRUE(MovieSlotTable[0].active);
}

TEST(MovieSound, VolumeAndBalanceFromTheMasterPair)
{
    struct Case {
        int l, r, volume, balance;
    };
    for (Case c : {Case{100, 50, 0, -5000}, Case{100, 100, 0, 0}, Case{50, 50, -5000, 0}, Case{0, 100, 0, 10000},
             Case{0, 0, -10000, 0}}) {
        int v = 1, b = 1;
        MOVvolumeFromPair(c.l, c.r, &v, &b);
        EXPECT_EQ(v, c.volume) << c.l << "/" << c.r;
        EXPECT_EQ(b, c.balance) << c.l << "/" << c.r;
    }
    EXPECT_TRUE(MOVusesSePair("Movie\\EFclip.mpg"));
    EXPECT_TRUE(MOVusesSePair("efx"));
    EXPECT_FALSE(MOVusesSePair("EF\\clip.mpg"));
    EXPECT_FALSE(MOVusesSePair("Movie\\clip.mpg"));
}

// The movie's sound goes to a voice of its own, beside the 32 channels.
TEST_F(Movies, SoundPlaysOnTheSlotsOwnVoice)
{
    AUDsetManual(1);
    ASSERT_EQ(AUDopen(44100, 2, 1), 1);
    std::vector<int> taken;
    for (int i = 0; i < AUD_VOICES; i++) {
        int v = AUDcreateVoice(2, 16, 44100, 4096);
        ASSERT_NE(v, 0);
        taken.push_back(v);
    }
    // "EF" in the name takes the sound-effect master pair, here 100/50.
    SNDseMaster[1] = 50;
    ASSERT_EQ(MOVopenA(3, "EFclip.mpg", 5, 0, 0, -1, -1, 0, 0, 1.0f, -1, -1), 1);
    SNDseMaster[1] = 100;
    // The fixture's muxer holds its sound back until about 0.36 s.
    at(400);
    const int voice = MovieSlotTable[3].voice;
    ASSERT_NE(voice, 0);
    EXPECT_EQ(AUDisPlaying(voice), 1);
    EXPECT_EQ(AUDgetVolume(voice), 0);
    EXPECT_EQ(AUDgetPan(voice), -5000);
    std::vector<int16_t> out(2 * 4096);
    AUDmix(out.data(), 4096);
    int peak = 0;
    for (int16_t s : out) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 2000);
    MOVpause(3, 1);
    EXPECT_EQ(AUDisPlaying(voice), 0);
    MOVclose(3);
    EXPECT_EQ(AUDisPlaying(voice), -1);
    for (int v : taken) AUDdestroyVoice(v);
}

namespace {
// Every write to a voice, and a mix on a thread of its own that the writer
// asks for from between one write's copy and its publication. The ask is a
// relaxed store, which orders nothing: the sanitizer sees the mix's reads
// as the mix itself does.
struct HeldSound {
    size_t heldWrite = 0;
    int mixFrames = 0;
    std::vector<std::pair<uint32_t, std::vector<int16_t>>> writes;
    std::atomic<int> ask{0}, done{0}, stop{0};
    std::vector<int16_t> during;
} heldSound;

// Spins until pred holds; the bound only keeps a broken run from hanging.
template <class Pred> bool spinUntil(Pred pred)
{
    for (int i = 0; i < 120000 && !pred(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
}

void holdMovieWriter(int, uint32_t pos, const void* data, uint32_t n)
{
    HeldSound& h = heldSound;
    const int16_t* d = static_cast<const int16_t*>(data);
    h.writes.push_back({pos, std::vector<int16_t>(d, d + n / 2)});
    if (h.writes.size() != h.heldWrite) return;
    h.ask.store(1, std::memory_order_relaxed);
    spinUntil([] { return heldSound.done.load(std::memory_order_acquire) != 0; });
}
}  // namespace

// The main thread is held 100 ms of sound between the copy of the movie's
// sound into its voice and the copy's publication, while a mix on another
// thread plays on into it: silence there, then the rest as written. The
// write goes on where the last ended, or after an underrun at the cursor,
// where the sound's time has come: what the mix passed meanwhile is gone.
struct HeldMovieSound : Movies {
    void run(bool underrun);
};

void HeldMovieSound::run(bool underrun)
{
    TestMovieSpec longer;
    longer.frames = 75;
    ASSERT_TRUE(TESTwriteFile(dir + "/long.mpg", TESTmakeMovie(longer)));
    AUDsetManual(1);
    ASSERT_EQ(AUDopen(44100, 2, 1), 1);
    HeldSound& h = heldSound;
    h.writes.clear();
    h.ask = h.done = h.stop = 0;
    h.heldWrite = 2;
    const int lead = 2048, stall = 4410;
    h.mixFrames = lead + stall;
    std::thread mixer([&h] {
        spinUntil([&h] { return h.ask.load(std::memory_order_relaxed) || h.stop.load(); });
        if (h.stop.load()) return;
        h.during.assign(size_t(h.mixFrames) * 2, -1);
        AUDmix(h.during.data(), h.mixFrames);
        h.done.store(1, std::memory_order_release);
    });
    struct Finish {
        std::thread& t;
        ~Finish()
        {
            heldSound.stop = 1;
            heldSound.done.store(1, std::memory_order_release);
            t.join();
            AUDsetWriteHook(nullptr);
        }
    } finish{mixer};
    AUDsetWriteHook(holdMovieWriter);
    ASSERT_EQ(MOVopenA(3, "long.mpg", 5, 0, 0, -1, -1, 0, 0, 1.0f, -1, -1), 1);
    // The fixture's muxer holds its sound back until about 0.36 s.
    uint32_t t = 400;
    for (; t < 2000 && h.writes.empty(); t += 40) at(t);
    ASSERT_EQ(h.writes.size(), 1u);
    const int voice = MovieSlotTable[3].voice;
    ASSERT_NE(voice, 0);
    ASSERT_EQ(AUDsetVolume(voice, 0), 1);
    ASSERT_EQ(AUDsetPan(voice, 0), 1);
    const std::vector<int16_t> first = h.writes[0].second;
    ASSERT_EQ(h.writes[0].first, 0u);
    ASSERT_GT(first.size() / 2, size_t(lead));
    // Up to a lead short of the end of what is written, where the next
    // write goes on at its end; or past it, when the next goes at the
    // cursor.
    std::vector<int16_t> out(underrun ? first.size() + 1000 * 2 : first.size() - size_t(lead) * 2);
    AUDmix(out.data(), int(out.size() / 2));
    EXPECT_TRUE(std::equal(first.begin(), first.end() - lead * 2, out.begin()));
    for (int i = 0; i < 50 && h.writes.size() < 2; i++) at(t += 200);
    ASSERT_EQ(h.writes.size(), 2u);
    ASSERT_EQ(h.done.load(), 1);
    const uint32_t pos = h.writes[1].first;
    const std::vector<int16_t>& held = h.writes[1].second;
    // The voice's ring is a second of sound.
    ASSERT_EQ(size_t(pos), (out.size() * 2 + (underrun ? 0 : size_t(lead) * 4)) % (44100 * 4));
    ASSERT_GT(held.size() / 2, size_t(stall));
    // Before the write: the end of the first, or the silence after it.
    std::vector<int16_t> before(first.end() - lead * 2, first.end());
    if (underrun) before.assign(size_t(lead) * 2, 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), h.during.begin()));
    for (size_t i = size_t(lead) * 2; i < h.during.size(); i++) ASSERT_EQ(h.during[i], 0) << "sample " << i;
    // After an underrun the held mix began at the write.
    const size_t passed = size_t(underrun ? lead + stall : stall);
    std::vector<int16_t> rest(held.size() - passed * 2);
    AUDmix(rest.data(), int(rest.size() / 2));
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), held.begin() + ptrdiff_t(passed) * 2));
    MOVclose(3);
}

TEST_F(HeldMovieSound, GoingOnWhereTheLastWriteEnded) { run(false); }
TEST_F(HeldMovieSound, AfterAnUnderrun) { run(true); }

// A silent movie with a sounding extra stream plays that stream's sound.
TEST_F(Movies, ExtraStreamsSoundReachesTheVoice)
{
    AUDsetManual(1);
    ASSERT_EQ(AUDopen(44100, 2, 1), 1);
    TestMovieSpec mute;
    mute.muxer = "mpeg1video";
    ASSERT_TRUE(TESTwriteFile(dir + "/mute.mpg", TESTmakeMovie(mute)));
    ASSERT_EQ(MOVopenW(1, "mute.mpg", 5, 0, 0, 64, 48, 0, 0, 1.0f), 1);
    at(400);
    EXPECT_EQ(MovieSlotTable[1].voice, 0);
    ASSERT_EQ(MOVopenW(1, "clip.mpg", 5, 0, 0, 8, 8, 0, 0, 1.0f), 1);
    ASSERT_EQ(MOVrun(1, -1, -1), 1);
    at(800);
    ASSERT_NE(MovieSlotTable[1].voice, 0);
    std::vector<int16_t> out(2 * 4096);
    AUDmix(out.data(), 4096);
    int peak = 0;
    for (int16_t s : out) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 2000);
}

TEST_F(Movies, ExtraStreamsTakeTheirRectangleAndAreLimitedToFour)
{
    ASSERT_EQ(MOVopenW(2, "clip.mpg", 5, 0, 0, 800, 600, 0, 0, 1.0f), 1);
    EXPECT_FALSE(MovieSlotTable[2].active);
    ASSERT_EQ(MOVopenW(2, "clip.mpg", 5, 100, 50, 200, 100, 0, 0, 0.5f), 1);
    const float* q = MovieSlotTable[2].streamRects[1];
    EXPECT_FLOAT_EQ(q[0], 0.125f);
    EXPECT_NEAR(q[1], 0.0833333, 1e-6);
    EXPECT_FLOAT_EQ(q[2], 0.375f);
    EXPECT_FLOAT_EQ(q[3], 0.25f);
    EXPECT_FLOAT_EQ(MovieSlotTable[2].streamOpacity[1], 0.5f);
    ASSERT_EQ(MOVopenW(2, "pclip.mpg", 5, 0, 0, 10, 10, MOV_OPEN_MEMORY, 0, 1.0f), 1);
    ASSERT_EQ(MOVopenW(2, "pclip.mpg", 5, 0, 0, 10, 10, MOV_OPEN_TEMP, 0, 1.0f), 1);
    EXPECT_EQ(MovieSlotTable[2].streamCount, 4);
    EXPECT_EQ(MOVopenW(2, "clip.mpg", 5, 0, 0, 10, 10, 0, 0, 1.0f), 0);
    EXPECT_EQ(MovieSlotTable[2].streamCount, 4);
    EXPECT_EQ(MOVtempFileCount(), 1);

    // The pop puts the extra stream back where it was, from the copies the
    // stack keeps even though the slot was closed after the push.
    ASSERT_EQ(MOVrun(2, -1, -1), 1);
    MOVpushState();
    MOVclose(2);
    EXPECT_EQ(MOVtempFileCount(), 1);
    MOVpopState();
    ASSERT_TRUE(MovieSlotTable[2].active);
    EXPECT_EQ(MovieSlotTable[2].streamCount, 4);
    q = MovieSlotTable[2].streamRects[1];
    EXPECT_FLOAT_EQ(q[0], 0.125f);
    EXPECT_NEAR(q[1], 0.0833333, 1e-6);
    EXPECT_FLOAT_EQ(q[2], 0.375f);
    EXPECT_FLOAT_EQ(q[3], 0.25f);
    for (int i = 0; i < 4; i++) EXPECT_NE(MovieSlotTable[2].decoders[i], nullptr) << i;
    at(5 * 40 + 20);
    EXPECT_TRUE(TESTcolourNear(pixel(5, 2, 2), TEST_MOVIE_COLOURS[5], 24));
    MOVclose(2);
    EXPECT_EQ(MOVtempFileCount(), 0);
}

TEST_F(Movies, ExtraStreamOfASlotOfTheVideosOwnSizeDividesByThatSize)
{
    ASSERT_EQ(MOVopenW(1, "clip.mpg", 5, 0, 0, -1, -1, 0, 0, 1.0f), 1);
    ASSERT_EQ(MOVopenW(1, "clip.mpg", 5, 16, 12, 32, 24, 0, 0, 1.0f), 1);
    const float* q = MovieSlotTable[1].streamRects[1];
    EXPECT_FLOAT_EQ(q[0], 0.25f);
    EXPECT_FLOAT_EQ(q[1], 0.25f);
    EXPECT_FLOAT_EQ(q[2], 0.75f);
    EXPECT_FLOAT_EQ(q[3], 0.75f);
}

TEST_F(Movies, PushPausesAndPopResumesWhereItWas)
{
    ASSERT_EQ(MOVopenA(0, "pclip.mpg", 5, 0, 0, -1, -1, MOV_OPEN_MEMORY, 0, 1.0f, -1, -1), 1);
    at(4 * 40 + 20);
    MOVpushState();
    EXPECT_TRUE(MovieSlotTable[0].paused);
    EXPECT_EQ(movieStackDepth, 1);
    // Time passes while the slot is held.
    at(20 * 40);
    EXPECT_TRUE(MovieSlotTable[0].built);
    MOVclose(0);
    MOVpopState();
    EXPECT_EQ(movieStackDepth, 0);
    ASSERT_TRUE(MovieSlotTable[0].active);
    EXPECT_FALSE(MovieSlotTable[0].paused);
    EXPECT_FALSE(MovieSlotTable[0].pushed);
    EXPECT_TRUE(TESTcolourNear(pixel(5, 2, 2), TEST_MOVIE_COLOURS[4], 24));
    now = PLATtickCount() - (4 * 40 + 20);
    at(6 * 40 + 20);
    EXPECT_TRUE(TESTcolourNear(pixel(5, 2, 2), TEST_MOVIE_COLOURS[6], 24));
}

TEST_F(Movies, AFifthPushChangesNothing)
{
    ASSERT_EQ(MOVopenA(0, "clip.mpg", 5, 0, 0, -1, -1, 0, 1, 1.0f, -1, -1), 1);
    for (int i = 0; i < 4; i++) MOVpushState();
    EXPECT_EQ(movieStackDepth, 4);
    MOVpause(0, 0);
    EXPECT_FALSE(MovieSlotTable[0].paused);
    MOVpushState();
    EXPECT_EQ(movieStackDepth, 4);
    EXPECT_FALSE(MovieSlotTable[0].paused);
    for (int i = 0; i < 5; i++) MOVpopState();
    EXPECT_EQ(movieStackDepth, 0);
    EXPECT_TRUE(MovieSlotTable[0].active);
}

// Damaged movies fail to open or end early; neither crashes nor hangs.
TEST_F(Movies, DamagedMoviesFailOrEndEarly)
{
    std::mt19937 rng(11);
    std::vector<std::string> cases = {clip().substr(0, 40), clip().substr(0, clip().size() / 2), std::string(5000, 0)};
    for (int k = 0; k < 6; k++) {
        std::string d = clip();
        for (int j = 0; j < 30; j++) d[rng() % d.size()] = char(rng());
        cases.push_back(d);
    }
    std::string noise(8000, 0);
    for (char& c : noise) c = char(rng());
    cases.push_back(noise);
    for (size_t i = 0; i < cases.size(); i++) {
        ASSERT_TRUE(TESTwriteFile(dir + "/bad.mpg", cases[i]));
        now = PLATtickCount();
        MOVopenA(0, "bad.mpg", 5, 0, 0, -1, -1, 0, 0, 1.0f, -1, -1);
        for (int t = 1; t < 60 && MovieSlotTable[0].built; t++) at(uint32_t(t * 40));
        EXPECT_FALSE(MovieSlotTable[0].built) << "case " << i;
    }
    EXPECT_EQ(MOVopenA(0, "missing.mpg", 5, 0, 0, -1, -1, 0, 0, 1.0f, -1, -1), 0);
}

namespace {
// A surface's pixels swapped for a guarded block of the same rows (a canary
// before and after them), and back.
struct GuardedSurface {
    SurfRec* s;
    uint8_t* own;
    GuardedRect g;
    explicit GuardedSurface(int id)
        : s(DXGLgetSurf(id)), own(s->pixels), g(s->width, s->height, 0, 0)
    {
        std::memcpy(g.dst(), own, size_t(s->pitch) * size_t(s->height));
        s->pixels = g.dst();
    }
    ~GuardedSurface() { s->pixels = own; }
};

struct NarrowMovie {
    int w, h;
};
const NarrowMovie NARROW_MOVIES[] = {{2, 2}, {2, 3}, {10, 17}, {34, 9}};

std::string narrowName(const NarrowMovie& o) { return "w" + std::to_string(o.w) + "x" + std::to_string(o.h) + ".mpg"; }
}  // namespace

// Movies of widths that are not a multiple of the scaler's vector size, at
// their own size and scaled, over the page at every kind of place (inside,
// touching its last byte, cut by each edge) and into target surfaces, read
// loose, from a pack, into memory and through a temporary file: after each
// frame no pixel of the page outside the window's visible part has changed,
// nor a byte around the page or the target.
TEST_F(Movies, FramesKeepToTheWindowAndTheTarget)
{
    std::string packed;
    for (const NarrowMovie& o : NARROW_MOVIES) {
        TestMovieSpec s;
        s.width = o.w;
        s.height = o.h;
        s.frames = 3;
        s.audio = 0;
        const std::string d = TESTmakeMovie(s);
        ASSERT_FALSE(d.empty());
        ASSERT_TRUE(TESTwriteFile(dir + "/" + narrowName(o), d));
        ASSERT_TRUE(TESTwriteFile(dir + "/src3/p" + narrowName(o), d));
        packed += " src3/p" + narrowName(o);
    }
    ASSERT_EQ(0, TESTpackTool(dir, "create narrow.fpk --prefix 'Movie\\'" + packed));
    ASSERT_GE(FPKopen("narrow.fpk", 0, 2), 1);
    ASSERT_EQ(DXGLinitDisplay(nullptr, 800, 600, 32, 0x300), 1);
    const std::vector<uint8_t> fillRow(800 * 4, GuardedRect::FILL);
    for (const NarrowMovie& o : NARROW_MOVIES) {
        const int W = o.w, H = o.h;
        // Scaled: an even width that is no multiple of 8 either.
        const int SW = 3 * W + 4, SH = 2 * H + 1;
        struct Place {
            int x, y, w, h;
        };
        const Place places[] = {{100, 100, -1, -1}, {0, 0, -1, -1}, {800 - W, 600 - H, -1, -1},
            {-W / 2, 200, -1, -1}, {800 - W / 2, 200, -1, -1}, {300, -H / 2, -1, -1}, {300, 600 - H / 2, -1, -1},
            {800 - SW, 600 - SH, SW, SH}, {-SW / 2, 600 - SH / 2, SW, SH}, {800 - SW / 2, -SH / 2, SW, SH}};
        ASSERT_EQ(DXGLcreateSurf(8, W, H, 0), 1);
        ASSERT_EQ(DXGLcreateSurf(9, SW, SH, 0), 1);
        for (Source src : {Source{"", 0}, Source{"p", 0}, Source{"p", MOV_OPEN_MEMORY}, Source{"p", MOV_OPEN_TEMP}}) {
            const std::string name = src.name + narrowName(o);
            SCOPED_TRACE(name + " flags " + std::to_string(src.flags));
            for (const Place& p : places) {
                SCOPED_TRACE("window " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.w) +
                             "x" + std::to_string(p.h));
                GuardedSurface page(1001);
                const int w = p.w < 0 ? W : p.w, h = p.h < 0 ? H : p.h;
                const int x1 = std::max(p.x, 0), y1 = std::max(p.y, 0);
                const int x2 = std::min(p.x + w, 800), y2 = std::min(p.y + h, 600);
                now = PLATtickCount();
                ASSERT_EQ(MOVopenA(0, name.c_str(), -1, p.x, p.y, p.w, p.h, src.flags | 1, 0, 1.0f, -1, -1), 1);
                for (int i = 0; i < 3; i++) {
                    std::memset(page.g.dst(), GuardedRect::FILL, size_t(page.g.pitch) * 600);
                    at(uint32_t(i * 40 + 20));
                    ASSERT_EQ(MOVdrawWindows(1001), 1);
                    // The rows outside the window's whole, the others beside it.
                    int outside = 0;
                    for (int y = 0; y < 600; y++) {
                        const uint8_t* row = page.g.dst() + size_t(y) * page.g.pitch;
                        const bool beside = y >= y1 && y < y2;
                        if (std::memcmp(row, fillRow.data(), size_t(beside ? x1 : 800) * 4) != 0 ||
                            (beside && std::memcmp(row + x2 * 4, fillRow.data(), size_t(800 - x2) * 4) != 0))
                            outside++;
                    }
                    EXPECT_EQ(outside, 0) << "rows spoiled, frame " << i;
                    EXPECT_EQ(page.g.spoiled(), 0u) << "frame " << i;
                    EXPECT_TRUE(TESTcolourNear(pixel(1001, (x1 + x2) / 2, (y1 + y2) / 2), TEST_MOVIE_COLOURS[i], 40))
                        << "frame " << i;
                }
                MOVclose(0);
            }
            // Target surfaces, of the video's size and scaled.
            for (int target : {8, 9}) {
                SCOPED_TRACE("target " + std::to_string(target));
                GuardedSurface t(target);
                now = PLATtickCount();
                ASSERT_EQ(MOVopenA(1, name.c_str(), target, 0, 0, -1, -1, src.flags, 0, 1.0f, -1, -1), 1);
                EXPECT_EQ(t.g.spoiled(), 0u) << "first frame";
                for (int i = 1; i < 3; i++) {
                    at(uint32_t(i * 40 + 20));
                    EXPECT_EQ(t.g.spoiled(), 0u) << "frame " << i;
                    EXPECT_TRUE(TESTcolourNear(t.g.at(t.s->width / 2, t.s->height / 2) & 0xFFFFFF,
                        TEST_MOVIE_COLOURS[i], 40))
                        << "frame " << i;
                }
                MOVclose(1);
            }
        }
        DXGLfreeSurf(8);
        DXGLfreeSurf(9);
    }
    MOVcleanup();
    DXGLshutdownDisplay();
}

// ------------------------------------------------------------ MovieS

namespace {
// MovieS(sub, slot, name, ...): the name is read from the registers at 4000.
void movieS(int sub, int slot, const char* name, std::vector<int32_t> rest)
{
    std::memset(&RegisterFile[4000], 0, 64 * 4);
    std::strncpy(reinterpret_cast<char*>(&RegisterFile[4000]), name, 255);
    std::vector<int32_t> args = {sub, slot, 4000};
    args.insert(args.end(), rest.begin(), rest.end());
    TESTcallHandler(SNDcmdMovieS, args);
}
}  // namespace

TEST_F(Movies, MovieSOpensPlacesAndStartsAtTheThird)
{
    movieS(16, 4, "clip.mpg", {5, 0, 0, -1, -1, 0, 0});
    EXPECT_TRUE(MovieSlotTable[4].built);
    EXPECT_FALSE(MovieSlotTable[4].active);
    movieS(2, 4, "", {5, 10, 20, 64, 48, 0});
    EXPECT_EQ(MovieSlotTable[4].x, 10);
    EXPECT_EQ(MovieSlotTable[4].y, 20);
    EXPECT_FALSE(MovieSlotTable[4].active);
    movieS(32, 4, "", {});
    EXPECT_TRUE(MovieSlotTable[4].active);
    RegisterFile[900] = 7;
    movieS(128, 4, "", {900});
    EXPECT_EQ(RegisterFile[900], 1);
    movieS(3, 4, "", {1});
    movieS(129, 4, "", {901});
    EXPECT_EQ(RegisterFile[901], 1);
    movieS(4, 4, "", {1});
    movieS(130, 4, "", {902});
    EXPECT_EQ(RegisterFile[902], 1);
}

TEST_F(Movies, MovieSSlotsOutsideTheTableDoNothing)
{
    movieS(0, 0, "clip.mpg", {5, 0, 0, -1, -1, 0, 1});
    movieS(0, 2, "clip.mpg", {6, 0, 0, -1, -1, 0, 1});
    RegisterFile[910] = 5;
    movieS(128, 5, "", {910});
    EXPECT_EQ(RegisterFile[910], 0);  // never opened
    RegisterFile[911] = 5;
    for (int slot : {8, -2, 1000}) {
        movieS(128, slot, "", {911});
        movieS(0, slot, "clip.mpg", {5, 0, 0, -1, -1, 0, 1});
        movieS(1, slot, "", {});
        movieS(4, slot, "", {1});
    }
    EXPECT_EQ(RegisterFile[911], 5);
    EXPECT_TRUE(MovieSlotTable[0].active && MovieSlotTable[2].active);
    EXPECT_FALSE(MovieSlotTable[0].paused);
    movieS(5, 0, "", {});
    EXPECT_TRUE(MovieSlotTable[0].active);
    movieS(1, -1, "", {});
    EXPECT_FALSE(MovieSlotTable[0].built);
    EXPECT_FALSE(MovieSlotTable[2].built);
}

// The float of the opens is 1 / loop, the opacity of an extra stream.
TEST_F(Movies, MovieSPassesTheInverseLoopAsOpacity)
{
    movieS(16, 1, "clip.mpg", {5, 0, 0, 800, 600, 0, 0});
    movieS(16, 1, "clip.mpg", {5, 0, 0, 80, 60, 0, 2});
    movieS(16, 1, "clip.mpg", {5, 0, 0, 80, 60, 0, 0});
    ASSERT_EQ(MovieSlotTable[1].streamCount, 3);
    EXPECT_FLOAT_EQ(MovieSlotTable[1].streamOpacity[1], 0.5f);
    EXPECT_FLOAT_EQ(MovieSlotTable[1].streamOpacity[2], 1.0f);
}

// ------------------------------------------------------------ cell drawer

namespace {
int lockSeen = -1;
int32_t recordLock(DrawArgs*)
{
    lockSeen = MOVslotLockHeld(3);
    return 1;
}
}  // namespace

// A cell drawn from a playing slot's target surface is drawn under the
// slot's lock; one from another surface takes none.
TEST_F(Movies, CellDrawnFromATargetHoldsTheSlotsLock)
{
    ASSERT_EQ(DXGLcreateSurf(1001, 800, 600, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(7, 64, 48, 0), 1);
    ASSERT_EQ(MOVopenA(3, "clip.mpg", 5, 0, 0, -1, -1, 0, 1, 1.0f, -1, -1), 1);
    DrawOp table[80];
    for (DrawOp& op : table) op = recordLock;
    activeDrawOpTable = table;
    CellRec* c = CELLalloc(9);
    ASSERT_NE(c, nullptr);
    c->shown = 1;
    c->srcW = 64;
    c->srcH = 48;
    for (int src : {5, 7}) {
        c->srcSurf = src;
        lockSeen = -1;
        DRAWcell(1001, 9, nullptr);
        EXPECT_EQ(lockSeen, src == 5 ? 1 : 0) << src;
    }
    EXPECT_EQ(MOVslotLockHeld(3), 0);
    MOVstop(3);
    c->srcSurf = 5;
    DRAWcell(1001, 9, nullptr);
    EXPECT_EQ(lockSeen, 0);  // a stopped slot's surface is the scripts' again
    activeDrawOpTable = DrawOpTable;
    CELLfree(9);
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count (its allocator replaces the C library's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the allocator has handed out and not had back.
size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

}  // namespace

// A movie played to its end again and again holds nothing past its play:
// after many plays the heap is where it was after the first few. Each batch
// of plays runs on a thread of its own, so what the allocator caches for a
// thread goes back when it ends and the count is the heap's alone.
TEST_F(Movies, PlayingAgainAndAgainKeepsTheHeapFlat)
{
    AUDsetManual(1);
    ASSERT_EQ(AUDopen(44100, 2, 1), 1);
    ASSERT_EQ(DXGLcreateSurf(SURF_PAGE0, 800, 600, 0), 1);
    const struct {
        const char* name;
        int surface;
        uint32_t flags;
    } plays[] = {
        {"clip.mpg", 5, 0},
        {"pclip.mpg", 5, 0},
        {"pclip.mpg", 5, MOV_OPEN_MEMORY},
        {"pclip.mpg", 5, MOV_OPEN_TEMP},
        {"sclip.mpg", 5, 0},
        // In a window over the page, as a game shows one.
        {"pclip.mpg", -1, 1},
        {"EFclip.mpg", 5, 1},
    };
    for (const auto& k : plays) {
        SCOPED_TRACE(std::string(k.name) + " flags " + std::to_string(k.flags));
        auto batch = [&](int n) {
            std::thread t([&] {
                // The mix plays each step's 40 ms, as the game's device does:
                // a movie with sound keeps its time.
                std::vector<int16_t> mixed(2 * 1764);
                for (int i = 0; i < n; i++) {
                    now = PLATtickCount();
                    ASSERT_EQ(MOVopenA(0, k.name, k.surface, 8, 8, 64, 48, k.flags, 0, 1.0f, -1, -1), 1);
                    for (int f = 1; f <= 13; f++) {
                        AUDmix(mixed.data(), 1764);
                        MOVliftWindows();
                        at(uint32_t(f * 40 + 1));
                        MOVdrawWindows(SURF_PAGE0);
                    }
                    ASSERT_FALSE(MovieSlotTable[0].active) << "played to its end";
                    MOVclose(0);
                }
            });
            t.join();
            return int64_t(heapInUse());
        };
        const int64_t few = batch(5);
        const int64_t many = batch(100);
        // A hold of even 8 bytes a play would show as 800.
        EXPECT_LT(many - few, 512) << "grew " << many - few << " bytes over 100 plays";
    }
}
