// The demo game as the build makes it, run headless through the runner:
// exit status, registers and pixels of the shown frame.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "lib/testlib.h"

namespace {

const std::string tools = TEST_TOOLS_DIR;
const std::string game = tools + "/../game";

struct DemoRun {
    int status = -1;
    std::vector<int32_t> regs;
    std::vector<uint32_t> page;
    int width = 0, height = 0;
    uint32_t at(int x, int y) const { return page[size_t(y) * width + x] & 0xFFFFFF; }
};

// Runs the demo for frames steps; extra runner options after the others,
// prefix (environment settings) before the program.
DemoRun runDemo(int frames, const std::string& dir, const std::string& extra = "", const std::string& prefix = "")
{
    DemoRun r;
    std::string regs = dir + "/regs.bin", page = dir + "/page.png";
    std::string cmd = prefix + "'" + tools + "/runner' '" + game + "' --frames " + std::to_string(frames) +
                      " --regs '" + regs + "' --page '" + page + "'" + extra + " > /dev/null";
    int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::ifstream f(regs, std::ios::binary);
    r.regs.resize(5000);
    f.read(reinterpret_cast<char*>(r.regs.data()), 5000 * 4);
    r.page = TESTreadPng(page, &r.width, &r.height);
    return r;
}

int channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

// A sepia curve at full strength: 0 at 0, y at the knee 128, 255 at 255.
int sepia(int a, int y) { return a <= 128 ? y * a / 128 : y + (255 - y) * (a - 128) / 127; }

// The colour of tile t of the demo's panel strip.
uint32_t tileColour(int t) { return uint32_t(0x30 + 12 * t) << 16 | uint32_t(0xD0 - 8 * t) << 8 | uint32_t(0x20 + 10 * t); }

}  // namespace

TEST(Demo, ShowsItsCellsAndRunsItsScripts)
{
    std::string dir = TESTmakeTempDir("demo");
    DemoRun a = runDemo(20, dir);
    DemoRun b = runDemo(40, dir);
    TESTremoveDir(dir);

    // Closed from outside after the frames: a normal end.
    EXPECT_EQ(a.status, 0x6820 & 0xFF);
    ASSERT_EQ(a.width, 800);
    ASSERT_EQ(b.width, 800);
    // The main script ticks once per logic frame.
    EXPECT_EQ(a.regs[100], 20);
    EXPECT_EQ(b.regs[100], 40);

    // The background is copied as drawn: top-left of the sky.
    EXPECT_EQ(b.at(10, 10), 0x172976u);  // (23, 41, 118)
    // The still ball toned toward black, the pulsing one toward white.
    uint32_t dark = b.at(208, 488), light = b.at(600, 420);
    for (int s : {0, 8, 16}) {
        EXPECT_LT(channel(dark, s), 100) << "dark ball, shift " << s;
        EXPECT_GT(channel(light, s), 200) << "light ball, shift " << s;
    }
    // The bouncing ball moves: its row differs between the two frames while
    // the sky above it does not.
    int moved = 0;
    for (int x = 0; x < 800; x++)
        moved += a.at(x, 298) != b.at(x, 298);
    EXPECT_GT(moved, 10);
    for (int x = 0; x < 800; x++)
        ASSERT_EQ(a.at(x, 5), b.at(x, 5)) << x;

    // The thumbnail at (590, 10) is the sky's top-left quarter at half size:
    // each of its pixels is the mean of a 2x2 block of the sky as shown,
    // the 50-pixel checks becoming 25-pixel ones. Sampled where no other
    // cell covers the sky (the star starts at x 368, the ball at y 250).
    for (int y = 0; y < 240; y += 6)
        for (int x = 0; x < 360; x += 6) {
            uint32_t t = b.at(590 + x / 2, 10 + y / 2);
            for (int s : {0, 8, 16}) {
                int mean = (channel(b.at(x, y), s) + channel(b.at(x + 1, y), s) + channel(b.at(x, y + 1), s) +
                            channel(b.at(x + 1, y + 1), s)) / 4;
                ASSERT_NEAR(channel(t, s), mean, 1) << "thumbnail at source " << x << "," << y << " shift " << s;
            }
        }

    // The caption panel at (20, 548) holds the greeting printed from 24-px
    // IPAGothic: dark ink where the characters are, the panel's own colour
    // past their end.
    int ink = 0;
    for (int y = 556; y < 580; y++)
        for (int x = 28; x < 220; x++)
            ink += channel(b.at(x, y), 0) < 96 && channel(b.at(x, y), 16) < 96;
    EXPECT_GT(ink, 300);
    for (int y = 550; y < 586; y += 5)
        EXPECT_EQ(b.at(370, y), 0xF0F0E0u) << y;

    // The sepia picture at (400, 500) is the sky's top-left 120x80 corner as
    // shown at (0, 0): red the grey level, green and blue bent down by the
    // sepia curves. Nothing else is drawn or sampled there.
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 120; x++) {
            const uint32_t sky = b.at(x, y), p = b.at(400 + x, 500 + y);
            const int a = (channel(sky, 0) + channel(sky, 8) + channel(sky, 16)) / 3;
            ASSERT_EQ(channel(p, 16), a) << "sepia red at " << x << "," << y;
            ASSERT_EQ(channel(p, 8), sepia(a, 105)) << "sepia green at " << x << "," << y;
            ASSERT_EQ(channel(p, 0), sepia(a, 90)) << "sepia blue at " << x << "," << y;
        }

    // The panel at (690, 370): 5 x 5 tiles of 16 pixels, the middle tiles of
    // each row and column repeated twice.
    const int pick[5] = {0, 1, 2, 2, 3};
    for (int r = 0; r < 5; r++)
        for (int c = 0; c < 5; c++) {
            const uint32_t want = tileColour(4 * pick[r] + pick[c]);
            EXPECT_EQ(b.at(690 + 16 * c, 370 + 16 * r), want) << "panel tile " << c << "," << r;
            EXPECT_EQ(b.at(690 + 16 * c + 15, 370 + 16 * r + 15), want) << "panel tile " << c << "," << r;
        }

    // The message window at (532, 504) types its first line in deep red,
    // more of it at each look, and then waits for the advance key: the
    // line below it stays empty.
    auto typed = [](const DemoRun& r) {
        int n = 0;
        for (int y = 508; y < 542; y++)
            for (int x = 536; x < 788; x++)
                n += channel(r.at(x, y), 8) < 128 && channel(r.at(x, y), 16) > channel(r.at(x, y), 8) + 40;
        return n;
    };
    EXPECT_GT(typed(a), 100);
    EXPECT_GT(typed(b), typed(a) + 100);
    for (int x = 532; x < 788; x++)
        ASSERT_EQ(b.at(x, 556), 0xFFF8E8u) << x;

    // Snow falls between the balls, below the bouncing one: from frame 20
    // to 40 pixels of that band change, and as the flakes add light, each
    // changed pixel is at least as bright in one frame as in the other on
    // every channel. Outside their screen bounds no flake shows.
    int snow = 0;
    for (int y = 350; y < 440; y++)
        for (int x = 240; x < 520; x++) {
            const uint32_t p = a.at(x, y), q = b.at(x, y);
            if (p == q)
                continue;
            snow++;
            int up = 0, down = 0;
            for (int s : {0, 8, 16}) {
                up += channel(q, s) >= channel(p, s);
                down += channel(q, s) <= channel(p, s);
            }
            EXPECT_TRUE(up == 3 || down == 3) << "snow at " << x << "," << y;
        }
    EXPECT_GT(snow, 40);

    // The extended effects. The golden beam from (450, 200) to (580, 232)
    // crosses each of three columns; the star at (478, 78) turns, so its
    // pixels change between the frames; the frame counter at (700, 462)
    // shows dark digits that change with the frames.
    for (int x : {480, 515, 550}) {
        int gold = 0;
        for (int y = 190; y < 245; y++)
            gold += channel(b.at(x, y), 16) > 200 && channel(b.at(x, y), 8) > 180 && channel(b.at(x, y), 0) < 120;
        EXPECT_GT(gold, 0) << "beam at column " << x;
    }
    int turned = 0, digitsChanged = 0, digitInk = 0;
    for (int y = 78; y < 142; y++)
        for (int x = 478; x < 542; x++)
            turned += a.at(x, y) != b.at(x, y);
    for (int y = 462; y < 490; y++)
        for (int x = 700; x < 760; x++) {
            digitsChanged += a.at(x, y) != b.at(x, y);
            digitInk += channel(b.at(x, y), 0) + channel(b.at(x, y), 8) + channel(b.at(x, y), 16) < 200;
        }
    EXPECT_GT(turned, 200);
    EXPECT_GT(digitsChanged, 40);
    EXPECT_GT(digitInk, 100);
}

// At frame 50 the framed black square at (376, 176) turns orange through an
// AutoDB cross-fade of 30 frames: a copy of the screen as it stood fades
// out over the new picture, (d - c) * 255 / d of it left at counter c,
// until the copy is freed at frame 79. Sampled inside the square only, and
// after the frames the other checks look at.
TEST(Demo, CrossFadesAPictureIntoAnother)
{
    std::string dir = TESTmakeTempDir("demo");
    const int frames[] = {49, 55, 64, 73, 85};
    std::vector<DemoRun> runs;
    for (int n : frames)
        runs.push_back(runDemo(n, dir));
    TESTremoveDir(dir);
    for (const DemoRun& r : runs)
        ASSERT_EQ(r.width, 800);

    const uint32_t orange = 0xF09628u;  // (240, 150, 40)
    EXPECT_EQ(runs.front().at(400, 200), 0u) << "the black square before the fade";
    EXPECT_EQ(runs.front().at(377, 177), 0xFFFFFFu) << "its frame";
    int last[3] = {0, 0, 0};
    for (size_t i = 1; i + 1 < runs.size(); i++) {
        const int c = frames[i] - 49, left = (30 - c) * 255 / 30;
        const uint32_t px = runs[i].at(400, 200);
        for (int k = 0; k < 3; k++) {
            const int s = 8 * k, want = channel(orange, s) * (255 - left) / 255;
            EXPECT_NEAR(channel(px, s), want, 2) << "frame " << frames[i] << " shift " << s;
            EXPECT_GE(channel(px, s), last[k]) << "frame " << frames[i] << " shift " << s;
            last[k] = channel(px, s);
        }
    }
    EXPECT_EQ(runs.back().at(400, 200), orange) << "the orange square after it";
    EXPECT_EQ(runs.back().at(377, 177), 0x783C14u) << "with its own frame";
    // The copy is gone: the sky shows as drawn again.
    EXPECT_EQ(runs.back().at(10, 10), 0x172976u);
}

namespace {

// The demo's checked picture of the mosaic transition.
uint32_t mosaicPicture(int x, int y)
{
    auto in = [&](int x1, int y1) { return x >= x1 && x < x1 + 15 && y >= y1 && y < y1 + 15; };
    if (in(13, 55)) return 0x000000u;
    if (in(55, 13)) return 0xFFFFFFu;
    if (in(55, 55)) return 0x30A040u;
    if (in(13, 13)) return 0xC03030u;
    return (x < 41) == (y < 41) ? 0xF0C040u : 0x2050C0u;
}

// The block size whose mosaic of the picture the page shows at (8, 262):
// each block of b the picture's colour at its centre, where that lies on
// the picture; 0 when none fits.
int mosaicBlock(const DemoRun& r)
{
    for (int b = 1; b <= 12; b++) {
        bool fits = true;
        for (int y = 0; y < 84 && fits; y++)
            for (int x = 0; x < 84 && fits; x++) {
                const int gx = x / b * b + b / 2, gy = y / b * b + b / 2;
                if (gx < 84 && gy < 84)
                    fits = r.at(8 + x, 262 + y) == mosaicPicture(gx, gy);
            }
        if (fits)
            return b;
    }
    return 0;
}

}  // namespace

// The palette cycle at (620, 172) shows its eight colours in order, moved on
// by one band each frame; the mosaic at (8, 262) shows the picture in blocks
// that grow and shrink.
TEST(Demo, CyclesAPaletteAndDissolvesAPicture)
{
    std::string dir = TESTmakeTempDir("demo");
    const int frames[] = {20, 21, 40, 47};
    std::vector<DemoRun> runs;
    for (int n : frames)
        runs.push_back(runDemo(n, dir));
    TESTremoveDir(dir);
    const uint32_t palette[8] = {0xE02020, 0xE08020, 0xE0E020, 0x20E020, 0x20E0E0, 0x2020E0, 0x8020E0, 0xE020E0};
    int turn[4];
    int block[4];
    for (size_t i = 0; i < runs.size(); i++) {
        SCOPED_TRACE(frames[i]);
        ASSERT_EQ(runs[i].width, 800);
        turn[i] = -1;
        for (int j = 0; j < 8; j++)
            if (runs[i].at(630, 190) == palette[j])
                turn[i] = j;
        ASSERT_GE(turn[i], 0) << std::hex << runs[i].at(630, 190);
        for (int k = 0; k < 8; k++)
            for (int y : {172, 195, 219}) {
                EXPECT_EQ(runs[i].at(620 + 20 * k, y), palette[(turn[i] + k) % 8]) << "band " << k;
                EXPECT_EQ(runs[i].at(639 + 20 * k, y), palette[(turn[i] + k) % 8]) << "band " << k;
            }
        block[i] = mosaicBlock(runs[i]);
        EXPECT_GT(block[i], 0);
    }
    EXPECT_EQ((turn[1] - turn[0] + 8) % 8, 1);
    EXPECT_EQ((turn[2] - turn[0] + 8) % 8, 20 % 8);
    // Grown large by frame 20, smaller again by 40, nearly whole by 47.
    EXPECT_GE(block[0], 8);
    EXPECT_LE(block[2], 5);
    EXPECT_LT(block[2], block[0]);
    EXPECT_LE(block[3], 2);
}

// The flag at (420, 8) waved by the mesh warp, the stripes at (10, 380)
// rippled by the raster shift and the glowing backdrop at (270, 446)
// blurred along its rows, in two frames one step apart.
TEST(Demo, WavesRipplesAndBlurs)
{
    std::string dir = TESTmakeTempDir("demo");
    DemoRun a = runDemo(30, dir);
    DemoRun b = runDemo(31, dir);
    TESTremoveDir(dir);
    ASSERT_EQ(a.width, 800);
    ASSERT_EQ(b.width, 800);

    // The flag's pole never moves: column 0 of the picture, row for row.
    for (int y = 0; y < 64; y++) {
        const uint32_t want = y < 24 ? 0x2040A0u : y < 40 ? 0xF0F0F0u : 0xC83232u;
        ASSERT_EQ(b.at(420, 8 + y), want) << "pole row " << y;
    }
    // The rest of it waves from frame to frame.
    int waved = 0;
    for (int y = 1; y < 78; y++)
        for (int x = 421; x < 550; x++)
            waved += a.at(x, y) != b.at(x, y);
    EXPECT_GT(waved, 100);

    // Every line of the stripes is the picture moved sideways by at most 6;
    // the lines take several shifts, and a frame later each line shows the
    // shift of the line below it (the table scrolls one line a frame).
    auto stripe = [](int k) { return (k / 12) & 1 ? 0xF0E070u : 0x40A0E0u; };
    auto shiftOf = [&](const DemoRun& r, int y) {
        for (int s = -6; s <= 6; s++) {
            bool all = true;
            for (int k = 0; k < 120 && all; k++)
                all = r.at(10 + s + k, y) == stripe(k);
            if (all)
                return s;
        }
        return 99;
    };
    std::vector<int> shifts;
    for (int y = 380; y < 444; y++) {
        const int s = shiftOf(a, y);
        ASSERT_NE(s, 99) << "stripes line " << y;
        shifts.push_back(s);
    }
    EXPECT_GE(std::count(shifts.begin(), shifts.end(), 6) + std::count(shifts.begin(), shifts.end(), -6), 2);
    EXPECT_GE(std::count(shifts.begin(), shifts.end(), 0), 2);
    for (int y = 380; y < 443; y++)
        ASSERT_EQ(shiftOf(b, y), shifts[size_t(y - 380 + 1)]) << "stripes line " << y << " a frame later";

    // The backdrop's bars glow: bright at their centres above the sky above
    // them, and with no hard edge along any row (the raw bars step by more
    // than 100 in some channel at each side).
    // White, green and gold: each bright in its own channels.
    const struct {
        int x, shift;
    } bars[] = {{322, 0}, {322, 8}, {322, 16}, {386, 8}, {450, 16}, {450, 8}};
    for (const auto& bar : bars)
        EXPECT_GT(channel(b.at(bar.x, 470), bar.shift), channel(b.at(bar.x, 448), bar.shift) + 20)
            << "bar at " << bar.x << " shift " << bar.shift;
    for (int y = 446; y < 494; y++)
        for (int x = 270; x < 501; x++)
            for (int s : {0, 8, 16})
                ASSERT_LE(std::abs(channel(b.at(x, y), s) - channel(b.at(x + 1, y), s)), 8)
                    << "backdrop at " << x << "," << y << " shift " << s;
}

// The tour that follows the greeting, driven by the runner's input file:
// a click ends the greeting's first line, and the tour starts once the
// second is typed. The save folder is a fresh one of each run.
namespace {

// What the player does, frame by frame: advance the greeting, wait out the
// movie, advance the voiced line, pick an option, advance the picked line
// and the one after the load, open the backlog, scroll it up, close it and
// end the tour.
std::string click(int frame, int x, int y)
{
    return std::to_string(frame - 10) + " mouse move " + std::to_string(x) + " " + std::to_string(y) + "\n" +
           std::to_string(frame) + " button down 0\n" + std::to_string(frame + 2) + " button up 0\n";
}

const int kSky[2] = {298, 228}, kSea[2] = {500, 228};

// Up to the backlog, opened at frame 650.
std::string backlogInput(const int* pick)
{
    return click(50, 660, 540) + click(330, 400, 300) + click(400, pick[0], pick[1]) + click(470, 400, 300) +
           click(560, 400, 300) + click(650, 318, 354);
}

std::string tourInput(const int* pick)
{
    return backlogInput(pick) + click(730, 668, 122) + click(770, 668, 92) + click(810, 482, 354);
}

struct TourRun : DemoRun {
    std::string save;  // the run's save folder
};

// Runs the demo for frames steps with input, its saves in dir/save.
TourRun runTour(int frames, const std::string& dir, const std::string& input)
{
    TourRun r;
    r.save = dir + "/save";
    TESTremoveDir(r.save);
    std::remove((dir + "/regs.bin").c_str());
    std::remove((dir + "/page.png").c_str());
    if (!TESTwriteFile(dir + "/input.txt", input))
        return r;
    static_cast<DemoRun&>(r) =
        runDemo(frames, dir, " --input " + TESTquote(dir + "/input.txt"), "SORANO_SAVE_DIR=" + TESTquote(r.save) + " ");
    return r;
}

// Pixels of the rectangle that are ink of colour: within 60 of it on every
// channel and far from the background bg.
int inkIn(const DemoRun& r, int x0, int y0, int w, int h, uint32_t ink, uint32_t bg)
{
    auto near = [](uint32_t a, uint32_t b, int tol) {
        for (int s : {0, 8, 16})
            if (std::abs(channel(a, s) - channel(b, s)) > tol) return false;
        return true;
    };
    int n = 0;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            n += near(r.at(x, y), ink, 60) && !near(r.at(x, y), bg, 60);
    return n;
}

// The tour's colours: its panel, the message window and its text, the
// option panels and their golden highlight, the backlog's panel, window,
// track, thumb and buttons.
constexpr uint32_t kPanel = 0x1C2440, kWindow = 0xFFF8E8, kText = 0x183070, kSkyOption = 0x3070C0,
                   kSeaOption = 0x208070, kGold = 0xF0C060, kLogPanel = 0x101828, kLogWindow = 0xF0F0E0,
                   kTrack = 0x304060, kThumb = 0x80C0F0, kClose = 0xD04040, kButton = 0x4060D0, kDisabled = 0x606060;

// The message window of the tour at (136, 392), 528 x 96: its text's ink.
int tourText(const DemoRun& r) { return inkIn(r, 136, 392, 528, 96, kText, kWindow); }

bool colourNear(uint32_t a, uint32_t b, int tol)
{
    for (int s : {0, 8, 16})
        if (std::abs(channel(a, s) - channel(b, s)) > tol) return false;
    return true;
}

}  // namespace

// Without input the greeting waits and no tour starts; after it, a movie of
// three seconds plays in a window at (240, 80): red, green, then blue, a
// white bar sweeping along its foot. The scene stands still beneath it.
TEST(DemoTour, PlaysAMovieAfterTheGreeting)
{
    std::string dir = TESTmakeTempDir("demo_tour");
    const TourRun idle = runTour(110, dir, "");
    const TourRun red = runTour(110, dir, tourInput(kSky));
    const TourRun green = runTour(170, dir, tourInput(kSky));
    const TourRun blue = runTour(230, dir, tourInput(kSky));
    TESTremoveDir(dir);
    for (const TourRun* r : {&idle, &red, &green, &blue}) {
        ASSERT_EQ(r->width, 800);
        EXPECT_EQ(r->status, 0x6820 & 0xFF);
    }
    EXPECT_EQ(idle.regs[200], 0) << "no tour without the click";
    EXPECT_EQ(idle.regs[100], 110);
    EXPECT_FALSE(colourNear(idle.at(400, 160), 0xE03030, 40));

    const struct {
        const TourRun* run;
        uint32_t colour;
    } seconds[] = {{&red, 0xE03030}, {&green, 0x30C040}, {&blue, 0x3050E0}};
    std::vector<int> bars;
    for (const auto& s : seconds) {
        SCOPED_TRACE(s.run->regs[100]);
        EXPECT_EQ(s.run->regs[200], 1) << "the tour runs";
        EXPECT_EQ(s.run->regs[201], 1) << "the movie plays";
        for (int y : {84, 160, 270})
            for (int x : {244, 400, 555})
                EXPECT_TRUE(colourNear(s.run->at(x, y), s.colour, 24))
                    << std::hex << s.run->at(x, y) << " at " << std::dec << x << "," << y;
        // Outside the window the scene shows.
        EXPECT_FALSE(colourNear(s.run->at(236, 160), s.colour, 24));
        int first = -1;
        for (int x = 240; x < 560 && first < 0; x++)
            if (colourNear(s.run->at(x, 296), 0xFFFFFF, 24)) first = x;
        ASSERT_GE(first, 240) << "the white bar";
        EXPECT_TRUE(colourNear(s.run->at(first + 28, 296), 0xFFFFFF, 24));
        bars.push_back(first);
    }
    EXPECT_LT(bars[0], bars[1]);
    EXPECT_LT(bars[1], bars[2]);
    // The scene's frame counter stops while the tour holds the main script.
    EXPECT_EQ(red.regs[100], blue.regs[100]);
}

// The voiced line types in the tour's window while its voice plays on
// channel 8; the choice shows two panels, the hovered one framed in gold;
// each pick is recorded and changes the line that follows.
TEST(DemoTour, SpeaksAndTheChoiceChangesTheNextLine)
{
    std::string dir = TESTmakeTempDir("demo_tour");
    const TourRun voiced = runTour(320, dir, tourInput(kSky));
    const TourRun hover = runTour(395, dir, tourInput(kSky));
    const TourRun sky = runTour(460, dir, tourInput(kSky));
    const TourRun sea = runTour(460, dir, tourInput(kSea));
    TESTremoveDir(dir);
    for (const TourRun* r : {&voiced, &hover, &sky, &sea}) {
        ASSERT_EQ(r->width, 800);
        EXPECT_EQ(r->status, 0x6820 & 0xFF);
    }
    // The panel and the window over the scene, the line typed in dark blue.
    EXPECT_EQ(voiced.at(130, 100), kPanel);
    EXPECT_EQ(voiced.at(140, 480), kWindow);
    EXPECT_GT(tourText(voiced), 300);
    EXPECT_EQ(voiced.regs[201], 0) << "the movie has ended";
    // The voice's position on its channel: -1 would be nothing playing.
    EXPECT_GE(voiced.regs[209], 0);

    EXPECT_EQ(hover.at(220, 250), kSkyOption);
    EXPECT_EQ(hover.at(580, 250), kSeaOption);
    EXPECT_EQ(hover.at(197, 197), kGold) << "the hovered option's frame";
    EXPECT_NE(hover.at(401, 197), kGold) << "the other one's";
    EXPECT_EQ(hover.regs[202], -1) << "nothing picked yet";

    EXPECT_EQ(sky.regs[202], 0);
    EXPECT_EQ(sea.regs[202], 1);
    // Recorded for the page: each run's save folder starts empty.
    EXPECT_EQ(sky.regs[215], 1);
    EXPECT_EQ(sea.regs[215], 2);
    for (const TourRun* r : {&sky, &sea}) {
        EXPECT_EQ(r->at(220, 250), kPanel) << "the options are gone";
        EXPECT_GT(tourText(*r), 300);
    }
    int differ = 0;
    for (int y = 392; y < 488; y++)
        for (int x = 136; x < 664; x++)
            differ += sky.at(x, y) != sea.at(x, y);
    EXPECT_GT(differ, 200) << "the two picks print different lines";
}

// The line after the pick saves into slot 1 and loads from it: the slot's
// file is in the save folder, the register changed after the save is back
// at its saved value, the load's call ran, and the scene is still shown.
TEST(DemoTour, SavesIntoSlot1AndLoadsIt)
{
    std::string dir = TESTmakeTempDir("demo_tour");
    const TourRun r = runTour(550, dir, tourInput(kSea));
    const std::string slot = TESTreadFile(r.save + "/Save/ZEV_s01.dat");
    TESTremoveDir(dir);
    ASSERT_EQ(r.width, 800);
    EXPECT_EQ(r.status, 0x6820 & 0xFF);
    EXPECT_EQ(slot.size(), 228484u);
    EXPECT_EQ(r.regs[204], 7) << "99 after the save, 7 again after the load";
    EXPECT_EQ(r.regs[205], 1);
    EXPECT_EQ(r.regs[202], 1) << "the pick was saved with the page";
    EXPECT_EQ(r.at(10, 10), 0x172976u) << "the sky is kept through the load";
    EXPECT_EQ(r.at(130, 100), kPanel);
    EXPECT_GT(tourText(r), 300);
}

// The backlog opened from the tour's last page lists the last four of the
// five pages read, the thumb on the second of two places, one for each
// full screen; the up button scrolls to the first page and is then
// disabled; the close button closes the screen, and the end button hands
// the main script back to the scene.
TEST(DemoTour, TheBacklogListsThePastLines)
{
    std::string dir = TESTmakeTempDir("demo_tour");
    // Under the thread sanitizer only the longest run: the others stop
    // early on the same input, which runs the same threads, for pixels the
    // release and address sanitizer stages check.
    if (TESTthreadSanitized()) {
        const TourRun back = runTour(850, dir, tourInput(kSky));
        TESTremoveDir(dir);
        EXPECT_EQ(back.status, 0x6820 & 0xFF);
        EXPECT_EQ(back.regs[200], 2) << "the tour ended";
        return;
    }
    const TourRun open = runTour(700, dir, tourInput(kSky));
    const TourRun up = runTour(750, dir, tourInput(kSky));
    const TourRun closed = runTour(790, dir, tourInput(kSky));
    const TourRun back = runTour(850, dir, tourInput(kSky));
    TESTremoveDir(dir);
    for (const TourRun* r : {&open, &up, &closed, &back}) {
        ASSERT_EQ(r->width, 800);
        EXPECT_EQ(r->status, 0x6820 & 0xFF);
    }
    EXPECT_EQ(open.regs[206], 5) << "pages in the history";
    EXPECT_EQ(open.regs[180], 2) << "full screens";
    EXPECT_EQ(open.regs[181], 1);
    EXPECT_EQ(open.regs[213], 4) << "pages replayed";
    EXPECT_EQ(open.at(104, 100), kLogPanel);
    EXPECT_EQ(open.at(120, 114), kLogWindow);
    // Each of the four lines, 96 pixels apart, holds text; nothing below.
    auto lineInk = [](const DemoRun& r, int k) { return inkIn(r, 116, 114 + 96 * k, 520, 36, kText, kLogWindow); };
    for (int k = 0; k < 4; k++)
        EXPECT_GT(lineInk(open, k), 200) << "line " << k;
    EXPECT_EQ(inkIn(open, 116, 114 + 96 * 4, 520, 390 - 96 * 4, kText, kLogWindow), 0);
    // The thumb covers the lower half of the track at (660, 140), 300 high.
    EXPECT_EQ(open.at(668, 150), kTrack);
    EXPECT_EQ(open.at(668, 289), kTrack);
    EXPECT_EQ(open.at(668, 290), kThumb);
    EXPECT_EQ(open.at(668, 439), kThumb);
    EXPECT_EQ(open.at(668, 92), kClose);
    EXPECT_EQ(open.at(668, 458), kDisabled) << "down, at the last full screen";

    // Scrolled up: the first page on top, the second one where the first was.
    EXPECT_EQ(up.regs[181], 0);
    EXPECT_EQ(up.at(668, 140), kThumb);
    EXPECT_EQ(up.at(668, 289), kThumb);
    EXPECT_EQ(up.at(668, 290), kTrack);
    EXPECT_EQ(up.at(668, 439), kTrack);
    EXPECT_EQ(up.at(668, 122), kDisabled) << "up, at the top";
    EXPECT_EQ(up.at(668, 458), kButton) << "down";
    int moved = 0;
    for (int y = 0; y < 36; y++)
        for (int x = 116; x < 636; x++)
            moved += up.at(x, 114 + 96 + y) != open.at(x, 114 + y);
    EXPECT_EQ(moved, 0) << "the line that was first is second now";
    EXPECT_GT(lineInk(up, 0), 200);
    int changed = 0;
    for (int y = 0; y < 36; y++)
        for (int x = 116; x < 636; x++)
            changed += up.at(x, 114 + y) != open.at(x, 114 + y);
    EXPECT_GT(changed, 200);

    // Closed: the tour's panel with its two buttons again.
    EXPECT_NE(closed.at(104, 100), kLogPanel);
    EXPECT_NE(closed.at(120, 114), kLogWindow);
    EXPECT_EQ(closed.at(130, 100), kPanel);
    EXPECT_EQ(closed.at(270, 340), 0x5060A0u) << "the backlog button";

    // Ended: the scene ticks again, the tour's panel gone.
    EXPECT_EQ(back.regs[200], 2);
    EXPECT_GT(back.regs[100], closed.regs[100]);
    EXPECT_NE(back.at(130, 100), kPanel);
}

// The down button stops at the last full screen: opened there, it is
// disabled and a click leaves the screen as it was; scrolled up, one click
// comes back to it and the next does nothing.
TEST(DemoTour, TheBacklogStopsAtItsLastFullScreen)
{
    const std::string down = click(730, 668, 458), up = click(730, 668, 122);
    std::string dir = TESTmakeTempDir("demo_tour");
    const TourRun open = runTour(700, dir, backlogInput(kSky));
    const TourRun pressed = runTour(760, dir, backlogInput(kSky) + down);
    const TourRun back = runTour(850, dir, backlogInput(kSky) + up + click(770, 668, 458) + click(810, 668, 458));
    TESTremoveDir(dir);
    for (const TourRun* r : {&open, &pressed, &back}) {
        ASSERT_EQ(r->width, 800);
        EXPECT_EQ(r->status, 0x6820 & 0xFF);
        EXPECT_EQ(r->regs[181], 1) << "the last full screen's top page";
        // The fourth line still holds the last page.
        EXPECT_GT(inkIn(*r, 116, 114 + 96 * 3, 520, 36, kText, kLogWindow), 200);
    }
    // The whole backlog panel, its window, thumb and buttons, as it opened.
    for (const TourRun* r : {&pressed, &back})
        for (int y = 70; y < 530; y++)
            for (int x = 100; x < 700; x++)
                ASSERT_EQ(r->at(x, y), open.at(x, y)) << x << "," << y;
}

// The tour's backlog over histories of other lengths: a game of its own
// whose system script reads n pages and then opens the demo's backlog
// screen (compiled by the build). The scroll has one place for each full
// screen, max(1, n - 3), and starts at the last; the thumb takes one
// place's share of the track, and the down button is disabled there.
TEST(DemoTour, TheBacklogThumbFollowsThePages)
{
    const std::string demoScripts = tools + "/../demo/ScrBin";
    const std::string dir = TESTmakeTempDir("demo_thumb");
    for (int pages : {2, 5, 9, 23}) {
        SCOPED_TRACE(pages);
        std::string src = ":Start\n"
                          "FontCtrl 0, 0x111, 0, 1\n"
                          "FontCtrl 0, 0x112, 0, \"IPAGothic\"\n"
                          "FontCtrl 0, 0x121, 0, 24, 12, 400\n"
                          "FontCtrl 0, 0\n"
                          "IFileSet(8, \"_system.gks\")\n"
                          "IPageInit()\n"
                          "SMake 61, 528, 96\n"
                          "CMake 61, 61, 0, 0, 528, 96, 136, 392, 0, 55\n"
                          "TSet 61, 18, 0, 0, 0, 0, 0, 0\n";
        for (int k = 1; k <= pages; k++)
            src += "IPageStart(" + std::to_string(k) + ")\n{61 \\ms(1,18,12,24,24,30)\\xp(8,8)\\v(0,0)Page " +
                   std::to_string(k) + "}\nIPageEnd(61, 0)\n";
        src += "ExtJump \"tour\", \"TourBacklog\"\n";
        const std::string g = dir + "/game" + std::to_string(pages);
        ASSERT_TRUE(TESTwriteFile(g + "/Script/_system.gks", src));
        ASSERT_TRUE(TESTwriteFile(g + "/Script/tour.gks", TESTreadFile(demoScripts + "/tour.gks")));
        ASSERT_TRUE(TESTwriteFile(g + "/ScrBin/tour.gkx", TESTreadFile(demoScripts + "/tour.gkx")));
        ASSERT_EQ(std::system((TESTquote(tools + "/gsc") + " -o " + TESTquote(g + "/ScrBin/_system.gkx") + " " +
                               TESTquote(g + "/Script/_system.gks"))
                                  .c_str()),
                  0);
        const TestRunResult run = TESTrunRunner(TESTquote(g) + " --frames 30 --page " + TESTquote(g + "/page.png") +
                                                " --regs " + TESTquote(g + "/regs.bin"));
        EXPECT_EQ(run.exitCode, 0x6820 & 0xFF) << run.out;
        DemoRun r;
        r.page = TESTreadPng(g + "/page.png", &r.width, &r.height);
        ASSERT_EQ(r.width, 800);
        const std::string regs = TESTreadFile(g + "/regs.bin");
        ASSERT_EQ(regs.size(), 20000u);
        int32_t reg[2];
        std::memcpy(reg, regs.data() + 180 * 4, sizeof reg);
        const int screens = std::max(1, pages - 3);
        EXPECT_EQ(reg[0], screens);
        EXPECT_EQ(reg[1], screens - 1);
        // The thumb on the track at (660, 140), 300 high.
        const int top = 140 + (screens - 1) * 300 / screens, bottom = 440;
        EXPECT_EQ(r.at(668, top), kThumb);
        EXPECT_EQ(r.at(668, bottom - 1), kThumb);
        if (top > 140) {
            EXPECT_EQ(r.at(668, top - 1), kTrack);
        }
        EXPECT_EQ(r.at(668, 458), kDisabled) << "down";
        EXPECT_EQ(r.at(668, 122), screens > 1 ? kButton : kDisabled) << "up";
    }
    TESTremoveDir(dir);
}

// Every line of a message starts at the window's text origin: the
// greeting's second line, begun by \n, lines up with the first. The ink's
// leftmost column in each line's band of the window.
namespace {

int firstInkColumn(const DemoRun& r, int x0, int y0, int w, int h, uint32_t ink, uint32_t bg)
{
    for (int x = x0; x < x0 + w; x++)
        if (inkIn(r, x, y0, 1, h, ink, bg) > 0) return x;
    return -1;
}

}  // namespace

TEST(Demo, TheGreetingsLinesStartAtTheSameColumn)
{
    std::string dir = TESTmakeTempDir("demo_lines");
    const TourRun r = runTour(100, dir, click(50, 660, 540));
    TESTremoveDir(dir);
    ASSERT_EQ(r.width, 800);
    // The window at (532, 504), its text from (8, 8) in lines of 30.
    const uint32_t red = 0x901818;
    const int first = firstInkColumn(r, 532, 512, 256, 28, red, kWindow);
    const int second = firstInkColumn(r, 532, 542, 256, 28, red, kWindow);
    ASSERT_GT(first, 532 + 8) << "the first line";
    ASSERT_GT(second, 532) << "the second line";
    EXPECT_EQ(second, first);
}

// The close box opens the game-end box over the scene, which holds still:
// a question and two buttons in black ink, the end button red and the
// back button blue, under the pointer as the box opens. The cancel button,
// on the keyboard (X) or the mouse (the right button), closes it and the
// scene runs on.
TEST(Demo, TheGameEndBoxSaysWhatItsButtonsDoAndCancelClosesIt)
{
    const std::string open = "20 mouse move 400 200\n30 window close\n";
    std::string dir = TESTmakeTempDir("demo_gameend");
    const TourRun shown = runTour(40, dir, open);
    const TourRun held = runTour(70, dir, open);
    const TourRun key = runTour(70, dir, open + "40 key down 0x2D\n42 key up 0x2D\n");
    const TourRun right = runTour(70, dir, open + "40 button down 1\n42 button up 1\n");
    TESTremoveDir(dir);
    for (const TourRun* r : {&shown, &held, &key, &right}) {
        ASSERT_EQ(r->width, 800);
        EXPECT_EQ(r->status, 0x6820 & 0xFF);
    }
    // The box at (280, 250), 240 x 100: a dark frame round a light face.
    EXPECT_EQ(shown.at(281, 251), 0x303848u);
    EXPECT_EQ(shown.at(290, 300), 0xE8ECF4u);
    EXPECT_EQ(shown.at(312, 307), 0xE0A0A0u) << "the end button";
    EXPECT_EQ(shown.at(412, 307), 0xD8E8FFu) << "the back button, hovered";
    auto ink = [&](int x0, int y0, int w, int h) {
        int n = 0;
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                n += channel(shown.at(x, y), 0) + channel(shown.at(x, y), 8) + channel(shown.at(x, y), 16) < 150;
        return n;
    };
    EXPECT_GT(ink(290, 258, 220, 40), 200) << "the question";
    EXPECT_GT(ink(310, 305, 80, 30), 60) << "the end button's word";
    EXPECT_GT(ink(410, 305, 80, 30), 60) << "the back button's word";
    // Held still while open; the scene's script ran up to the close box.
    EXPECT_EQ(held.regs[100], shown.regs[100]);
    EXPECT_EQ(held.at(290, 300), 0xE8ECF4u);
    for (const TourRun* r : {&key, &right}) {
        EXPECT_NE(r->at(290, 300), 0xE8ECF4u) << "closed";
        EXPECT_NE(r->at(281, 251), 0x303848u) << "closed";
        EXPECT_GT(r->regs[100], shown.regs[100] + 20) << "the scene runs on";
    }
}

// A close request during the cross-fade (frames 50 to 79) opens the box
// over what the screen shows, the frozen screen of the fade under it: the
// same pixels as a box opened after the fade.
TEST(Demo, TheGameEndBoxOpenedDuringTheCrossFadeLiesOverIt)
{
    std::string dir = TESTmakeTempDir("demo_fadebox");
    const TourRun during = runTour(120, dir, "52 window close\n");
    const TourRun after = runTour(170, dir, "100 window close\n");
    TESTremoveDir(dir);
    for (const TourRun* r : {&during, &after}) {
        ASSERT_EQ(r->width, 800);
        EXPECT_EQ(r->status, 0x6820 & 0xFF);
    }
    EXPECT_NE(during.at(400, 200), after.at(400, 200)) << "the fade is held part way while the box is open";
    int differ = 0;
    std::string first;
    for (int y = 250; y < 350; y++)
        for (int x = 280; x < 520; x++)
            if (during.at(x, y) != after.at(x, y) && differ++ == 0)
                first = std::to_string(x) + "," + std::to_string(y);
    EXPECT_EQ(differ, 0) << "first at " << first;
}

// Seeded random input walks through the whole demo: pointer moves, left and
// right clicks, the advance, cancel, Escape, arrow and skip keys. A script
// loop that never yields holds the frame step for ever, and only the
// runner's --step-timeout ends that run; every walk must reach its last frame.
namespace {

// xorshift64*: the same walk from the same seed everywhere.
struct WalkRandom {
    uint64_t s;
    uint32_t next()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return uint32_t((s * 2685821657736338717ull) >> 32);
    }
    int below(int n) { return int(next() % uint32_t(n)); }
};

// One walk of frames steps, an action every 1 to 6 frames; each press is
// let go 1 to 4 frames later, the hold-to-skip key 10 to 70.
std::string randomWalk(uint64_t seed, int frames)
{
    WalkRandom r{seed * 0x9E3779B97F4A7C15ull + 1};
    // Engine key codes: Return, Space, Z; X, keypad 0; Escape; up, down,
    // left, right; E (skip); Ctrl (held to skip).
    const int advance[] = {0x1C, 0x39, 0x2C}, cancel[] = {0x2D, 0x52}, arrows[] = {0xC8, 0xD0, 0xCB, 0xCD};
    std::string out;
    auto at = [&](int f, const std::string& what) { out += std::to_string(f) + " " + what + "\n"; };
    auto press = [&](int f, const std::string& device, int code, int hold) {
        at(f, device + " down " + std::to_string(code));
        at(f + hold, device + " up " + std::to_string(code));
    };
    for (int f = 1; f < frames - 80; f += 1 + r.below(6)) {
        const int hold = 1 + r.below(4);
        const int pick = r.below(16);
        if (pick < 4)
            at(f, "mouse move " + std::to_string(r.below(800)) + " " + std::to_string(r.below(600)));
        else if (pick < 7)
            press(f, "button", 0, hold);
        else if (pick < 8)
            press(f, "button", 1, hold);
        else if (pick < 10)
            press(f, "key", advance[r.below(3)], hold);
        else if (pick < 11)
            press(f, "key", cancel[r.below(2)], hold);
        else if (pick < 12)
            press(f, "key", 0x01, hold);
        else if (pick < 14)
            press(f, "key", arrows[r.below(4)], hold);
        else if (pick < 15)
            press(f, "key", 0x12, hold);
        else
            press(f, "key", 0x1D, 10 + r.below(60));
    }
    return out;
}

// Far beyond what one frame step takes, even sanitized on a loaded machine;
// only a step that never ends comes near it. A limit on the whole run would
// be one on the machine's speed: thousands of steps take minutes sanitized.
constexpr int kHangTimeout = 120;

// A run of the demo started in the background, its files named after base:
// base.txt the input, base.save the save folder, base.regs, base.out.
struct SideRun {
    FILE* pipe = nullptr;
    std::string base;
    int frames = 0;
};

SideRun startRun(const std::string& base, int frames, const std::string& input)
{
    SideRun r{nullptr, base, frames};
    if (!TESTwriteFile(base + ".txt", input))
        return r;
    const std::string cmd = "SORANO_SAVE_DIR=" + TESTquote(base + ".save") + " " + TESTquote(tools + "/runner") + " " +
                            TESTquote(game) + " --frames " + std::to_string(frames) + " --step-timeout " +
                            std::to_string(kHangTimeout) + " --input " + TESTquote(base + ".txt") + " --regs " +
                            TESTquote(base + ".regs") + " > " + TESTquote(base + ".out") + " 2>&1";
    r.pipe = popen(cmd.c_str(), "r");
    return r;
}

// Waits for the run and checks that it ran all its frames: no hang, no end
// of the game. Its registers, empty when none were written.
std::vector<int32_t> finishRun(const SideRun& r)
{
    if (!r.pipe) {
        ADD_FAILURE() << "not started: " << r.base;
        return {};
    }
    const int st = pclose(r.pipe);
    const int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    const std::string out = TESTreadFile(r.base + ".out");
    EXPECT_NE(code, 4) << "the input hung the demo";
    EXPECT_EQ(code, 0x6820 & 0xFF) << out;
    EXPECT_NE(out.find("steps " + std::to_string(r.frames) + "\n"), std::string::npos) << out;
    const std::string bytes = TESTreadFile(r.base + ".regs");
    std::vector<int32_t> regs;
    if (bytes.size() == 20000) {
        regs.resize(5000);
        std::memcpy(regs.data(), bytes.data(), bytes.size());
    }
    return regs;
}

}  // namespace

TEST(DemoWalk, NoInputHangsTheDemo)
{
    // Under the thread sanitizer one shorter walk, the one that reaches the
    // backlog by frame 800: the others take the same threads down other
    // paths of the scripts, which the release and address sanitizer stages
    // walk.
    const bool sanitized = TESTthreadSanitized();
    const int frames = sanitized ? 1200 : 3000;
    const std::vector<uint64_t> seeds = sanitized ? std::vector<uint64_t>{3} : std::vector<uint64_t>{1, 2, 3, 4};
    const std::string dir = TESTmakeTempDir("demo_walk");
    // The walks run side by side: each is deterministic on its own.
    std::vector<SideRun> runs;
    for (uint64_t seed : seeds)
        runs.push_back(startRun(dir + "/walk" + std::to_string(seed), frames, randomWalk(seed, frames)));
    int lastPage = 0, backlog = 0, ended = 0;
    for (size_t s = 0; s < seeds.size(); s++) {
        SCOPED_TRACE("walk " + std::to_string(seeds[s]));
        const std::vector<int32_t> regs = finishRun(runs[s]);
        if (regs.empty())
            continue;
        // How far the walk went: the tour's last page (its menu's result
        // starts there at -1), the backlog opened, the tour ended.
        lastPage += regs[203] != 0 || regs[214] != 0;
        backlog += regs[214] == 1;
        ended += regs[200] == 2;
    }
    TESTremoveDir(dir);
    // The walks do reach the menus that once looped.
    EXPECT_GE(lastPage, std::min<int>(2, int(seeds.size())));
    EXPECT_GE(backlog, 1);
    EXPECT_GE(ended, 1);
}

// Each cancel that once looped for ever inside one frame: the right button
// on the choice, on the last page's menu, and closing the backlog. The
// menus work on after it: a pick, the backlog, the end of the tour.
TEST(DemoTour, CancelsLeaveTheMenusWorking)
{
    auto right = [](int frame) {
        return std::to_string(frame) + " button down 1\n" + std::to_string(frame + 2) + " button up 1\n";
    };
    const std::string toChoice = click(50, 660, 540) + click(330, 400, 300);
    const std::string toEnd = toChoice + click(400, kSea[0], kSea[1]) + click(470, 400, 300) + click(560, 400, 300);
    const std::string cases[] = {
        toChoice + right(400) + click(430, kSea[0], kSea[1]) + click(500, 400, 300) + click(590, 400, 300) +
            click(700, 482, 354),
        toEnd + right(700) + click(810, 482, 354),
        toEnd + click(650, 318, 354) + right(730) + click(810, 482, 354),
    };
    const std::string dir = TESTmakeTempDir("demo_cancel");
    std::vector<SideRun> runs;
    for (size_t i = 0; i < std::size(cases); i++)
        runs.push_back(startRun(dir + "/case" + std::to_string(i), 850, cases[i]));
    std::vector<std::vector<int32_t>> regs;
    for (size_t i = 0; i < runs.size(); i++) {
        SCOPED_TRACE("case " + std::to_string(i));
        regs.push_back(finishRun(runs[i]));
        regs.back().resize(5000);
        EXPECT_EQ(regs.back()[202], 1) << "the sea picked";
        EXPECT_EQ(regs.back()[200], 2) << "the tour ended";
    }
    TESTremoveDir(dir);
    EXPECT_EQ(regs[2][214], 1) << "the backlog was open";
}

// Skip mode ends only at a page end, and its frames come twice as fast: a
// screen that waits for the player with no page end to come keeps the
// demo's pace, whether the skip key was tapped there or skip ran on into
// it. The demo runs under a system script of the test's own that starts
// the demo's (packed as demosys) and a hidden cell that saves slots 250
// and 251 at two of its frames: the saves' times, on the fake clock, give
// the pace between them. The cell also counts the frames in which the
// tour's movie (of 3 s) plays: 187 at the demo's pace. Its registers and
// cell are ones the tour's load keeps.
namespace {

std::string keyCtrl(int down, int up)
{
    return std::to_string(down) + " key down Ctrl\n" + std::to_string(up) + " key up Ctrl\n";
}

// The demo's game folder with the measuring script in the first pack
// searched; the frames (counted by the cell from 1) of the two saves.
bool makePaceGame(const std::string& g, int first, int last)
{
    std::error_code ec;
    std::filesystem::create_directories(g + "/src", ec);
    for (const char* pack : {"ZEV_AD1", "ZEV_AD2", "ZEV_Grp", "ZEV_Vo1", "ZEV_Sys"})
        std::filesystem::create_symlink(std::filesystem::absolute(game + "/" + pack + ".fpk"),
                                        g + "/" + pack + ".fpk", ec);
    const std::string src = ":Start\n"
                            "CMake 39, 0, 0, 0, 1, 1, 0, 0, 0, 0\n"
                            "CAnime 39, \"Measure\"\n"
                            "ExtJump \"demosys\", \"Start\"\n"
                            ":Tick\n"
                            "ExtJump \"demosys\", \"Tick\"\n"
                            ":Measure\n"
                            "@3000 = @3000 + 1\n"
                            "If2 @201 != 0\n"
                            "  @3001 = @3001 + 1\n"
                            "EndIf\n"
                            "If2 @3000 == " + std::to_string(first) + "\n"
                            "  ISave 250\n"
                            "  IFileChk 250, 3010\n"
                            "EndIf\n"
                            "If2 @3000 == " + std::to_string(last) + "\n"
                            "  ISave 251\n"
                            "  IFileChk 251, 3020\n"
                            "EndIf\n"
                            "Wait 1\n"
                            "Jump \"Measure\"\n";
    if (!TESTwriteFile(g + "/src/_system.gks", src)) return false;
    const std::string gsc = TESTquote(tools + "/gsc") + " -o " + TESTquote(g + "/src/_system.gkx") + " " +
                            TESTquote(g + "/src/_system.gks");
    const std::string fpk = TESTquote(tools + "/fpk") + " create " + TESTquote(g + "/ZEV_AD9.fpk") +
                            " --prefix 'ScrBin\\' " + TESTquote("_system.gkx=" + g + "/src/_system.gkx") + " " +
                            TESTquote("demosys.gkx=" + tools + "/../demo/ScrBin/_system.gkx") + " > /dev/null";
    return std::system(gsc.c_str()) == 0 && std::system(fpk.c_str()) == 0 && !ec;
}

}  // namespace

TEST(DemoTour, KeepsItsPaceAfterASkip)
{
    const std::string toChoice = click(50, 660, 540) + click(330, 400, 300);
    const std::string toLastPage = toChoice + click(400, kSky[0], kSky[1]) + click(470, 400, 300) + click(560, 400, 300);
    const struct Case {
        const char* what;
        std::string input;
        int first, last;  // the frames measured between
    } cases[] = {
        {"without a skip", tourInput(kSky), 1000, 1600},
        {"Ctrl tapped while the movie plays", click(50, 660, 540) + keyCtrl(150, 154), 1000, 1600},
        {"Ctrl tapped at the choice", toChoice + keyCtrl(370, 374), 500, 1100},
        {"Ctrl held through the voiced line, let go at the choice", click(50, 660, 540) + keyCtrl(100, 420), 500, 1100},
        {"Ctrl tapped on the last page's menu", toLastPage + keyCtrl(620, 624), 1000, 1600},
        {"Ctrl held through the last page, let go on its menu",
         toChoice + click(400, kSky[0], kSky[1]) + click(470, 400, 300) + keyCtrl(530, 640), 1000, 1600},
        {"Ctrl tapped in the backlog", backlogInput(kSky) + keyCtrl(700, 704), 1000, 1600},
        {"Ctrl tapped in the scene after the tour", tourInput(kSky) + keyCtrl(860, 864), 1000, 1600},
    };
    const std::string dir = TESTmakeTempDir("demo_pace");
    std::vector<FILE*> runs;
    for (size_t i = 0; i < std::size(cases); i++) {
        const std::string g = dir + "/case" + std::to_string(i);
        ASSERT_TRUE(makePaceGame(g, cases[i].first, cases[i].last)) << cases[i].what;
        ASSERT_TRUE(TESTwriteFile(g + "/input.txt", cases[i].input));
        const std::string cmd = "SORANO_SAVE_DIR=" + TESTquote(g + "/save") + " " + TESTquote(tools + "/runner") + " " +
                                TESTquote(g) + " --frames " + std::to_string(cases[i].last + 50) + " --step-timeout " +
                                std::to_string(kHangTimeout) + " --input " + TESTquote(g + "/input.txt") + " --regs " +
                                TESTquote(g + "/regs.bin") + " > " + TESTquote(g + "/out.txt") + " 2>&1";
        runs.push_back(popen(cmd.c_str(), "r"));
    }
    for (size_t i = 0; i < runs.size(); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string g = dir + "/case" + std::to_string(i);
        ASSERT_NE(runs[i], nullptr);
        const int st = pclose(runs[i]);
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 0x6820 & 0xFF) << TESTreadFile(g + "/out.txt");
        const std::string bytes = TESTreadFile(g + "/regs.bin");
        ASSERT_EQ(bytes.size(), 20000u);
        std::vector<int32_t> regs(5000);
        std::memcpy(regs.data(), bytes.data(), bytes.size());
        // Both slots were saved: their months are set.
        ASSERT_EQ(regs[3011], 1);
        ASSERT_EQ(regs[3021], 1);
        const int seconds = (regs[3024] * 60 + regs[3025]) - (regs[3014] * 60 + regs[3015]);
        // 16 ms a frame: 600 frames take 9.6 s (8 ms a frame, 4.8 s, in skip mode).
        EXPECT_GE(seconds * 1000, (c.last - c.first) * 16 - 1000) << seconds << " s for " << c.last - c.first << " frames";
        EXPECT_NEAR(regs[3001], 3000 / 16, 8) << "frames of the movie";
    }
    TESTremoveDir(dir);
}

namespace {

std::string keyTap(int frame, const char* key)
{
    return std::to_string(frame) + " key down " + key + "\n" + std::to_string(frame + 1) + " key up " + key + "\n";
}

// Runs each input side by side for frames steps; the registers of each run,
// which must reach its last frame.
std::vector<std::vector<int32_t>> runAll(const char* name, int frames, const std::vector<std::string>& inputs)
{
    const std::string dir = TESTmakeTempDir(name);
    std::vector<SideRun> runs;
    for (size_t i = 0; i < inputs.size(); i++)
        runs.push_back(startRun(dir + "/case" + std::to_string(i), frames, inputs[i]));
    std::vector<std::vector<int32_t>> regs;
    for (size_t i = 0; i < runs.size(); i++) {
        SCOPED_TRACE("case " + std::to_string(i));
        regs.push_back(finishRun(runs[i]));
        regs.back().resize(5000);
    }
    TESTremoveDir(dir);
    return regs;
}

}  // namespace

// Skip runs into the page that saves slot 1 and loads it, and the load
// ends it; afterwards Ctrl starts skip again as on a fresh page, and skip
// reaches the last page's menu (its result starts there at -1).
TEST(DemoTour, SkipStartsAgainAfterALoadItRanInto)
{
    const std::string toLine = keyTap(100, "Return") + keyTap(400, "Return") + click(452, kSky[0], kSky[1]);
    const struct {
        const char* what;
        std::string input;
    } cases[] = {
        {"Ctrl held into the load, then again", toLine + keyCtrl(500, 700) + keyCtrl(760, 900)},
        {"Ctrl let go at the load, then held again", toLine + keyCtrl(500, 503) + keyCtrl(600, 700)},
        {"Return past the load, then Ctrl held", toLine + keyTap(500, "Return") + keyCtrl(600, 700)},
    };
    std::vector<std::string> inputs;
    for (const auto& c : cases) inputs.push_back(c.input);
    const auto regs = runAll("demo_skipload", 1000, inputs);
    for (size_t i = 0; i < regs.size(); i++) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(regs[i][205], 1) << "the load happened";
        EXPECT_EQ(regs[i][203], -1) << "the last page's menu";
    }
}

// Alt+Enter switches the screen, as in a window, and the greeting does not
// take that Return; a Return alone still reads it.
TEST(DemoInput, AltEnterIsNoReturnForTheGame)
{
    const auto regs = runAll("demo_altenter", 200,
                             {"100 key down Alt\n100 key down Return\n102 key up Return\n102 key up Alt\n",
                              keyTap(100, "Return")});
    EXPECT_EQ(regs[0][31], 1) << "full screen";
    EXPECT_EQ(regs[0][200], 0) << "the greeting still waits";
    EXPECT_EQ(regs[1][31], 0);
    EXPECT_EQ(regs[1][200], 1) << "the tour runs";
}

// Each opening of the game-end box puts the pointer on "戻る", wherever the
// last one left it: a Return on the box just opened closes it, and the
// game runs on to the run's last frame.
TEST(DemoInput, TheGameEndBoxOpensOnItsBackButton)
{
    const std::string reopen = keyTap(150, "X") + "200 window close\n" + keyTap(230, "Return");
    const auto regs = runAll("demo_gameend", 300,
                             {
                                 "100 window close\n" + keyTap(130, "Down") + keyTap(140, "Down") + reopen,
                                 "100 window close\n" + keyTap(130, "Down") + reopen,
                                 "100 window close\n120 mouse move 350 320\n" + reopen,
                             });
    for (size_t i = 0; i < regs.size(); i++) {
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(regs[i][10], 0) << "no game end";
        // Held still only while the box was open: 80 of the 300 frames.
        EXPECT_GT(regs[i][100], 200) << "the scene runs on";
    }
}

// Every pixel-path level the processor has draws the demo's page alike:
// the scalar rows, SSE2, AVX2 (with its weighed copies and run maps) and
// AVX-512, mid cross-fade and later with the tour's text up.
TEST(Demo, DrawsTheSamePixelsAtEveryPixelPathLevel)
{
    // The levels differ only in the rows the main thread draws, which the
    // release and address sanitizer stages compare; the threads run alike
    // at every level, and the other tests run them under this sanitizer.
    if (TESTthreadSanitized()) GTEST_SKIP() << "the pixel paths run on the main thread only";
    std::string dir = TESTmakeTempDir("demolevels");
    for (int frames : {65, 400}) {
        DemoRun top = runDemo(frames, dir);
        ASSERT_EQ(top.width, 800);
        for (const char* level : {"scalar", "sse2", "avx2", "avx512"}) {
            DemoRun r = runDemo(frames, dir, "", std::string("SORANO_CPU=") + level + " ");
            ASSERT_EQ(r.width, 800) << level;
            size_t differ = 0;
            for (size_t i = 0; i < top.page.size(); i++)
                differ += r.page[i] != top.page[i];
            EXPECT_EQ(differ, 0u) << level << " at frame " << frames;
            EXPECT_EQ(r.regs[100], top.regs[100]) << level;
        }
    }
    TESTremoveDir(dir);
}

// The demo's scripts, as the build converted them, compile without a word
// into the images the game was packed with.
TEST(Demo, ItsScriptsCompileWithoutAWarning)
{
    const std::string demoScripts = tools + "/../demo/ScrBin";
    const std::string dir = TESTmakeTempDir("demo_gsc");
    for (const char* name : {"_system", "tour"}) {
        SCOPED_TRACE(name);
        const std::string src = demoScripts + "/" + name + ".gks", img = dir + "/" + name + ".gkx";
        const std::string err = dir + "/err.txt";
        const int rc = std::system((TESTquote(tools + "/gsc") + " -o " + TESTquote(img) + " " + TESTquote(src) +
                                    " 2> " + TESTquote(err)).c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
        EXPECT_EQ(TESTreadFile(err), "");
        const std::string built = TESTreadFile(demoScripts + "/" + name + ".gkx");
        EXPECT_FALSE(built.empty());
        EXPECT_EQ(TESTreadFile(img), built);
    }
    TESTremoveDir(dir);
}
