// Display device: start-up, present rules, mode switches, the loader
// handshake, the window output and the page dump.
#include <png.h>
#include <SDL.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>
#include "base/loader.h"
#include "base/piccache.h"
#include "dtest.h"
#include "plat/video.h"
#include "lib/testlib.h"

namespace {
// Drives the display from start-up to the dumped picture, mostly on an 800 by 600 display that the
// fixture starts and stops around each test. Drawing goes to page 1001, DXGLpresent copies it to
// surface 1000, and the tests compare the two pixel by pixel. Mode switches are checked by what
// survives them: script surfaces, the first page and the cache budget. The loader handshake and
// the window output run without the fixture, and the last test sends three cells through the whole
// path. The state is global, so tests that raise flags or pause the loader undo that before going
// on.
struct Display : DisplayWorld {
    void SetUp() override
    {
        DisplayWorld::SetUp();
        ASSERT_EQ(DXGLinitDisplay(nullptr, 800, 600, 32, 0x300), 1);
        // Starts lowered, so a test that finds it raised knows its own present did it.
        displayLost = 0;
    }
    void TearDown() override
    {
        // The start-up test has already shut the display down when this runs, so a second shutdown
        // must do no harm.
        DXGLshutdownDisplay();
        DisplayWorld::TearDown();
    }
};
}  // namespace

TEST_F(Display, StartUpMakesTheFixedSurfaces)
{
    for (int id : {1000, 1001, 1002, 1003})
        ASSERT_EQ(DXGLisSurfValid(id), 1) << id;
    EXPECT_EQ(SurfTable[1000]->flags, 0u);
    EXPECT_EQ(SurfTable[1001]->flags, SURF_KIND_DIB);
    EXPECT_EQ(SurfTable[1002]->flags, SURF_KIND_DIB);
    EXPECT_EQ(SurfTable[1003]->flags, 0u);
    EXPECT_EQ(SurfTable[1001]->width, 800);
    EXPECT_EQ(SurfTable[1001]->height, 600);
    EXPECT_EQ(DisplayState.bitsPerPixel, 32);
    EXPECT_EQ(DXGLgetDisplayFlags(), 0x300);
    // A zero width is refused, while the next call shows that starting again on a running display
    // succeeds.
    EXPECT_EQ(DXGLinitDisplay(nullptr, 0, 600, 32, 0x300), 0);
    EXPECT_EQ(DXGLinitDisplay(nullptr, 800, 600, 32, 0x304), 1);
    EXPECT_EQ(DisplayState.chosenMode, 0);
    // Shutting down frees the script surfaces too.
    DXGLcreateSurf(5, 4, 4, 0);
    DXGLshutdownDisplay();
    EXPECT_EQ(SurfTable[5], nullptr);
    EXPECT_EQ(SurfTable[1001], nullptr);
}

TEST_F(Display, PresentWholePageOrTheBoxOfTheRectangles)
{
    fillPattern(1001);
    EXPECT_EQ(DXGLpresent(0, nullptr, 1), 1);
    for (int y = 0; y < 600; y += 13)
        for (int x = 0; x < 800; x += 11)
            ASSERT_EQ(px(1000, x, y), px(1001, x, y));
    // One flat colour now marks what the next present copies. In the corner checked below, no
    // pixel of the earlier pattern has this value.
    fillSurf(1001, 0xFF0000FF);
    SurfRect r[3] = {{10, 10, 20, 20}, {30, 5, 40, 15}, {500, 500, 510, 510}};
    // The box around both rectangles is copied, gap included: (25, 8) lies in neither of them but
    // still arrives. The count of 2 keeps the third rectangle out, which the check at (505, 505)
    // confirms.
    EXPECT_EQ(DXGLpresent(0, r, 2), 1);  // box {10, 5, 40, 20}
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 60; x++) {
            bool in = x >= 10 && x < 40 && y >= 5 && y < 20;
            ASSERT_EQ(px(1000, x, y) == 0xFF0000FFu, in) << x << "," << y;
        }
    EXPECT_NE(px(1000, 505, 505), 0xFF0000FFu);
    // Count below 2: the first rectangle alone.
    EXPECT_EQ(DXGLpresent(0, &r[2], 0), 1);
    EXPECT_EQ(px(1000, 505, 505), 0xFF0000FFu);
    EXPECT_NE(px(1000, 511, 505), 0xFF0000FFu);
}

TEST_F(Display, ScreenOffsetShiftsThePageAndBlackensTheStrips)
{
    fillPattern(1001);
    // White beforehand, so black strips can only come from the present.
    fillSurf(1000, 0xFFFFFFFF);
    screenOffsetX = 10;
    screenOffsetY = -5;
    EXPECT_EQ(DXGLpresent(0, nullptr, 1), 1);
    // Screen (x, y) shows page (x - 10, y + 5). That leaves the 10 left columns and the 5 bottom
    // rows without page content.
    EXPECT_EQ(px(1000, 10, 0), px(1001, 0, 5));
    EXPECT_EQ(px(1000, 799, 594), px(1001, 789, 599));
    for (int y = 0; y < 600; y += 7)
        for (int x = 0; x < 10; x++)
            ASSERT_EQ(px(1000, x, y), 0u) << "left column " << x << "," << y;
    for (int y = 595; y < 600; y++)
        for (int x = 0; x < 800; x += 3)
            ASSERT_EQ(px(1000, x, y), 0u) << "bottom band " << x << "," << y;
    // A box wholly outside the moved page presents nothing and still succeeds.
    screenOffsetX = 400;
    screenOffsetY = 0;
    fillSurf(1000, 0xFFFFFFFF);
    SurfRect r = {500, 10, 700, 20};
    EXPECT_EQ(DXGLpresent(0, &r, 1), 1);
    EXPECT_EQ(px(1000, 600, 15), 0xFFFFFFFFu);
    // A page moved off the screen entirely leaves only black.
    screenOffsetX = 900;
    EXPECT_EQ(DXGLpresent(0, nullptr, 1), 1);
    EXPECT_EQ(px(1000, 400, 300), 0u);
    EXPECT_EQ(px(1000, 799, 599), 0u);
}

TEST_F(Display, LostOrSuspendedPresentsNothing)
{
    int count0 = displayPresentCount;
    // Suspending refuses the present without marking the display lost, unlike the missing page and
    // the missing screen surface below.
    drawSuspend = 1;
    EXPECT_EQ(DXGLpresent(0, nullptr, 1), 0);
    EXPECT_EQ(displayLost, 0);
    drawSuspend = 0;
    EXPECT_EQ(DXGLpresent(5, nullptr, 1), 0);
    EXPECT_EQ(displayLost, 1);
    // Lowered again so that the next failure has to raise it by itself.
    displayLost = 0;
    DXGLfreeSurf(1000);
    EXPECT_EQ(DXGLpresent(0, nullptr, 1), 0);
    EXPECT_EQ(displayLost, 1);
    // None of the refused presents may count as a frame shown.
    EXPECT_EQ(displayPresentCount, count0);
}

TEST_F(Display, ModeSwitchKeepsScriptSurfacesAndTheFirstPage)
{
    // One surface of each kind a script can ask for here, since the switch must bring back the
    // pixels of all three.
    ASSERT_EQ(DXGLcreateSurf(5, 64, 32, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(6, 8, 8, int(SURF_KIND_HEAP)), 1);
    ASSERT_EQ(DXGLcreateSurf(7, 8, 8, int(SURF_KIND_WANT_DDRAW)), 1);
    fillPattern(5);
    fillPattern(6);
    fillPattern(7);
    SurfCellRec sheet[] = {{1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}};
    DXGLsetCellTable(5, sheet, 1);
    DXGLsetSurfName(5, "sheet.png");
    fillPattern(1001);
    fillSurf(1002, 0xFFFFFFFF);
    // Its number lies above the fixed surfaces, yet it has to survive as the script's own surfaces
    // do.
    DXGLcreateSurf(1006, 4, 4, 0);
    fillSurf(1006, 0x12345678);
    EXPECT_EQ(DXGLchangeMode(nullptr, 800, 600, 32, 0x304), 1);
    EXPECT_EQ(DXGLgetDisplayFlags(), 0x304);
    EXPECT_EQ(DXGLisRestoring(), 0);
    for (int id : {5, 6, 7}) {
        ASSERT_EQ(DXGLisSurfValid(id), 1);
        // The pattern holds y in bits 8 and up and x below, so (7, 3) reads 0x0307 under an opaque
        // alpha.
        EXPECT_EQ(px(id, 7, 3), 0xFF000307u) << id;
    }
    ASSERT_NE(SurfTable[5]->cellTable, nullptr);
    EXPECT_EQ(SurfTable[5]->cellTable[0].originY, 6);
    EXPECT_STREQ(SurfTable[5]->name, "sheet.png");
    EXPECT_EQ(px(1001, 123, 45), 0xFF000000u | 45u << 8 | 123u);
    EXPECT_EQ(px(1002, 123, 45), 0u) << "the other page comes back empty";
    ASSERT_NE(SurfTable[1006], nullptr);
    EXPECT_EQ(px(1006, 3, 3), 0x12345678u);
    // Saving twice in a row is refused; restoring without a save too.
    EXPECT_EQ(DXGLsaveSurfaces(), 1);
    EXPECT_EQ(DXGLsaveSurfaces(), 0);
    EXPECT_EQ(DXGLrestoreSurfaces(), 1);
    EXPECT_EQ(DXGLrestoreSurfaces(), 0);
    EXPECT_EQ(DXGLresetDisplay(nullptr, 800, 600, 32, 0x300), 0);
    EXPECT_EQ(px(5, 7, 3), 0xFF000307u);
}

TEST_F(Display, SwitchEmptiesTheCacheAndRecomputesItsBudget)
{
    DXGLsetCacheBudget(0, 0, 4000000, 0, 8000000);
    EXPECT_EQ(PicCacheState.budget, 4000000);
    // Planted by hand to stand for a cached picture: 4 * 4 pixels of 4 bytes are the 64 bytes
    // entered below. The switch has to drop the copy and the byte count together, but keep the
    // budget.
    PicCache[3].copy = DXGLcreateSurfRec(4, 4, 0);
    PicCacheState.bytesInUse = 64;
    DXGLchangeMode(nullptr, 800, 600, 32, 0x300);
    EXPECT_EQ(PicCache[3].copy, nullptr);
    EXPECT_EQ(PicCacheState.bytesInUse, 0);
    EXPECT_EQ(PicCacheState.budget, 4000000);
    DXGLsetCacheBudget(0, 0, 0, 0, 0);
}

TEST(LoaderHandshake, PauseWaitsForTheLoaderAndResumeLetsItRun)
{
    // No loader thread: nothing to wait for.
    EXPECT_EQ(DXGLpauseLoader(1), 1);
    DXGLpauseLoader(0);
    std::atomic<int> loops{0};
    std::atomic<bool> stop{false};
    // Registered before the thread starts; otherwise a pause could find no loader and return
    // without waiting.
    DXGLsetLoaderThread(1);
    std::thread loader([&] {
        while (!stop) {
            // Blocks here while a pause is in force, which is why the counter below stops.
            DXGLloaderAnswerPause();
            loops++;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Signs off as its last act, so that a later pause does not wait for a thread that can no
        // longer answer.
        DXGLsetLoaderThread(0);
    });
    // Makes sure the loader is really going round before it is paused.
    while (loops < 3)
        std::this_thread::yield();
    EXPECT_EQ(DXGLpauseLoader(1), 1);
    EXPECT_EQ(LoaderHandshake.load(), 2);
    // Read after the pause has returned, when the loader is already held in its answer, so no
    // increment can still be on its way.
    int held = loops;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(loops.load(), held) << "the loader stands still while paused";
    EXPECT_EQ(DXGLpauseLoader(1), 1) << "already paused: returns at once";
    DXGLpauseLoader(0);
    while (loops < held + 3)
        std::this_thread::yield();
    // Set only after the resume: a loader still held would never look at it, and the join would
    // wait for ever.
    stop = true;
    loader.join();
    // A pause asked after the loader ended does not hang.
    EXPECT_EQ(DXGLpauseLoader(1), 1);
    // Ends the pause so that it does not reach into later tests.
    DXGLpauseLoader(0);
}

TEST(VideoOutput, WindowOutputIsOptionalAndKeepsTheAspect)
{
    int x = 5, y = 7;
    PLATwindowToPicture(&x, &y);  // no output: unchanged
    EXPECT_EQ(x, 5);
    EXPECT_EQ(PLATvideoOpen(nullptr, 800, 600), 1);
    EXPECT_EQ(PLATvideoOpen(nullptr, 0, 600), 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Twice as wide as the picture needs: at full height the scale is 1, leaving a bar of (1600 -
    // 800) / 2 = 400 pixels on each side.
    SDL_Window* w = SDL_CreateWindow("t", 0, 0, 1600, 600, SDL_WINDOW_HIDDEN);
    ASSERT_NE(w, nullptr) << SDL_GetError();
    ASSERT_EQ(PLATvideoOpen(w, 800, 600), 1);
    std::vector<uint32_t> pic(800 * 600, 0xFF336699);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pic.data());
    // The row length is 800 pixels of 4 bytes, 3200.
    EXPECT_EQ(PLATvideoShow(p, 3200, 0, 0, 800, 600, 1), 1);
    EXPECT_EQ(PLATvideoShow(p, 3200, 10, 10, 20, 20, 0), 1);
    // Some machines offer no output for a hidden window. Opening and showing still return 1 there,
    // but the box and position checks would mean nothing.
    if (PLATvideoHasOutput()) {
        EXPECT_EQ(PLATvideoShow(p, 3200, 790, 0, 20, 20, 0), 0) << "a box beyond the picture";
        // Taking off the left bar of 400 turns 400 into 0 and 1200 into 800, the right edge. In
        // the same way 100 becomes -300, which callers can recognise as outside.
        int ax = 400, ay = 0, bx = 1200, by = 300;
        PLATwindowToPicture(&ax, &ay);
        PLATwindowToPicture(&bx, &by);
        EXPECT_EQ(ax, 0);
        EXPECT_EQ(ay, 0);
        EXPECT_EQ(bx, 800);
        EXPECT_EQ(by, 300);
        int cx = 100, cy = 10;
        PLATwindowToPicture(&cx, &cy);
        EXPECT_LT(cx, 0) << "the black bar lies outside the picture";
    }
    // Closed first, because the output belongs to the window destroyed next.
    PLATvideoClose();
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}


// One whole frame: a background, an alpha sprite over it, a scaled and keyed
// sprite on top, drawn through the passes, presented and dumped.
TEST_F(Display, EndToEndFrameMatchesPixelByPixel)
{
    ASSERT_EQ(DXGLcreateSurf(10, 800, 600, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(11, 8, 8, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(12, 4, 4, 0), 1);
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++)
            px(10, x, y) = 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | 0x40;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            px(11, x, y) = ((x + y) & 1) ? 0x00FFFFFFu : 0xFF00C000u;  // clear or opaque
    // The diagonal carries the key colour and must vanish; the other pixels differ from one
    // another, so a wrongly sampled one shows.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            px(12, x, y) = (x == y) ? 0xFF00FF00u : 0xFF000000u | uint32_t(16 * x + y);
    CellRec* bg = CELLalloc(0);
    bg->srcSurf = 10;
    bg->srcW = 800;
    bg->srcH = 600;
    CellRec* a = CELLalloc(5);
    a->srcSurf = 11;
    a->srcW = a->srcH = 8;
    a->x = 100;
    a->y = 50;
    a->drawMode = 0x10001;  // use the picture's alpha
    a->priority = 1;
    // Made after cell 5 although it must be drawn before it, so the order cannot come from
    // creation.
    CellRec* s = CELLalloc(3);
    s->srcSurf = 12;
    s->srcW = s->srcH = 4;
    s->x = 200;
    s->y = 200;
    s->originX = s->originY = 2;
    s->scaleX = s->scaleY = 3.0f;
    s->colourKey = 0xFF00FF00;
    s->priority = 1;  // ties with cell 5: cell 3 first
    for (CellRec* c : {bg, a, s}) {
        c->shown = 1;
        c->changed = 1;
    }
    // The order matters: the pass draws from the sorted list, the change marks are cleared only
    // once it has run, and the present comes last to send the finished page.
    SYSlistDrawCells();
    SYSsortDrawCells();
    ASSERT_EQ(drawCount, 3);
    EXPECT_EQ(drawList[0], 0);
    EXPECT_EQ(drawList[1], 3);
    EXPECT_EQ(drawList[2], 5);
    ASSERT_EQ(SYSdrawNormalCells(), 1);
    SYSclearCellChanged();
    ASSERT_EQ(DXGLpresent(0, nullptr, 1), 1);

    std::vector<uint32_t> want(800 * 600);
    // The expected picture is built from the source surfaces alone, without the cell drawer, so a
    // mistake there cannot hide in both.
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++)
            want[y * 800 + x] = px(10, x, y);
    // The block is 4 * 3 = 12 pixels wide and starts at 200 - 2 * 3 = 194. Column 3 still reads
    // source column 0, since 3 * 21845 = 65535 is just short of one whole step.
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            // Steps of 4 * 65536 / 12, truncated: 0 0 0 0 1 1 1 2 2 2 3 3.
            uint32_t v = px(12, (x * 21845) >> 16, (y * 21845) >> 16);
            if (v != 0xFF00FF00u)
                want[(194 + y) * 800 + 194 + x] = v;
        }
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            if (!((x + y) & 1))
                want[(50 + y) * 800 + 100 + x] = 0xFF00C000u;
    // Stops after five differences, so a wrong frame does not flood the log with up to 480000
    // lines.
    int bad = 0;
    for (int y = 0; y < 600 && bad < 5; y++)
        for (int x = 0; x < 800 && bad < 5; x++) {
            if (px(1001, x, y) != want[y * 800 + x]) {
                bad++;
                ADD_FAILURE() << "page " << x << "," << y << std::hex << " got " << px(1001, x, y)
                              << " want " << want[y * 800 + x];
            }
            if (px(1000, x, y) != want[y * 800 + x] && bad < 5) {
                bad++;
                ADD_FAILURE() << "screen " << x << "," << y;
            }
        }

    std::string dir = TESTmakeTempDir("display");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/frame.png";
    ASSERT_EQ(DXGLdumpPage(0, path.c_str()), 1);
    int w = 0, h = 0;
    std::vector<uint32_t> png = TESTreadPng(path, &w, &h);
    ASSERT_EQ(w, 800);
    ASSERT_EQ(h, 600);
    // A step of 97 shares no factor with the width of 800, so the samples wander across the
    // columns instead of repeating a few.
    for (size_t i = 0; i < want.size(); i += 97)
        ASSERT_EQ(png[i], want[i] | 0xFF000000u) << i;
    EXPECT_EQ(DXGLdumpPage(3, path.c_str()), 0);
    // The file has to go first, as a directory can be removed only when it is empty.
    std::remove(path.c_str());
    std::remove(dir.c_str());
}
