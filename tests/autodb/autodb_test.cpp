// The AutoDB sequencer driven from compiled scripts and frame by frame:
// chain timing, the duration rule of AutoDBCtrl 0x300, loops, the waits,
// the perspective and camera moves at their ends with values past 32-bit
// products, the stand blocks, the cross-fade, and the records that saves
// and scripts can hand it out of range.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>
#include "base/display.h"
#include "base/input.h"
#include "base/pack.h"
#include "base/picture.h"
#include "base/reset.h"
#include "base/surface.h"
#include "draw/reset.h"
#include "lang/langtest.h"
#include "lib/testlib.h"
#include "picture/picmake.h"
#include "scene/autodb.h"
#include "scene/reset.h"
#include "script/cell.h"
#include "script/pagemode.h"
#include "text/msgwin.h"
#include "text/reset.h"

namespace {

using Words = std::vector<int32_t>;

constexpr int kCell = 10;  // the target cell of most cases
constexpr int kSurf = 20;  // its source surface

class AutoDb : public LangTest {
protected:
    std::string dir;

    void SetUp() override
    {
        resetModules();
        LangTest::SetUp();
        dir = TESTmakeTempDir("autodb");
        ASSERT_FALSE(dir.empty());
        TESTuseProgramFolder(dir);
    }
    void TearDown() override
    {
        ADBscreenSourceHook = nullptr;
        ADBglobalValueHook = nullptr;
        ADBtableRowHook = nullptr;
        ADBloadTableHook = nullptr;
        ADBcolourFilterHook = nullptr;
        PageModeWord = 0;
        pressedMask = 0;
        LangTest::TearDown();
        resetModules();
        TESTremoveDir(dir);
    }
    static void resetModules()
    {
        TEXTreset();
        SCENEreset();
        DRAWreset();
        BASEreset();
    }
    // Packs one-colour pictures "chNNNNN" of w x h under Graph\ and opens the pack.
    void pictures(const std::vector<int>& numbers, int w, int h, uint32_t colour)
    {
        std::string entries;
        for (int n : numbers) {
            char name[32];
            std::snprintf(name, sizeof name, "ch%05d.bmp", n);
            std::vector<Bytes> rows;
            for (int y = 0; y < h; y++) {
                Bytes r;
                for (int x = 0; x < w; x++)
                    for (int i = 0; i < 4; i++)
                        r.push_back(uint8_t(colour >> (8 * i)));
                rows.push_back(r);
            }
            const Bytes bmp = TESTmakeBmp(32, w, h, rows);
            ASSERT_TRUE(TESTwriteFile(dir + "/" + name, std::string(bmp.begin(), bmp.end())));
            entries += std::string(" '") + name + "=" + name + "'";
        }
        ASSERT_EQ(TESTpackTool(dir, "create ZEV_Grp.fpk --prefix 'Graph\\' " + entries), 0);
        ASSERT_GE(FPKopen("ZEV_Grp.fpk", 0, 0), 1);
    }
    static CellRec* cell(int n = kCell)
    {
        CellRec* c = CELLalloc(n);
        EXPECT_NE(c, nullptr);
        return c;
    }
    // One logic frame as the frame step runs it: the scripts, then the sequencer.
    static void frame()
    {
        SCRrunFrame();
        ADBupdate(1, -1);
    }
    static void step(int i, uint32_t code, uint32_t flags, Words p)
    {
        int32_t w[16] = {int32_t(flags)};
        for (size_t k = 0; k < p.size() && k < 15; k++)
            w[1 + k] = p[k];
        ASSERT_EQ(ADBsetStep(i, code, w), 1);
    }
    static void chain(int32_t target, Words steps, Words durations)
    {
        int32_t s[ADB_CHAIN_STEPS], d[ADB_CHAIN_STEPS] = {};
        for (int k = 0; k < ADB_CHAIN_STEPS; k++) {
            s[k] = k < int(steps.size()) ? steps[size_t(k)] : -1;
            d[k] = k < int(durations.size()) ? durations[size_t(k)] : 0;
        }
        ASSERT_EQ(ADBstartSlot(target, s, d), 1);
    }
    // Each script its own name: the script cache keeps loaded names.
    void go(const std::string& src)
    {
        static int serial = 0;
        const std::string name = "autodb" + std::to_string(++serial) + ".gks";
        start(src, name.c_str());
    }
    static bool active(int slot) { return (AdbSlotTable[slot].flags & AdbSlotActive) != 0; }
    static Words steps(int slot)
    {
        return Words(std::begin(AdbSlotTable[slot].steps), std::end(AdbSlotTable[slot].steps));
    }
    static Words durations(int slot)
    {
        return Words(std::begin(AdbSlotTable[slot].durations), std::end(AdbSlotTable[slot].durations));
    }
};

// Camera 0x2010, picture 0x2000 and a 30-frame camera move 0x2011: one
// update sets the camera, places the picture and makes the first move
// frame; the move ends 29 updates later in the camera's target.
TEST_F(AutoDb, CameraPictureAndMoveChainRunsItsFirstMoveFrameInOneUpdate)
{
    pictures({1205}, 40, 30, 0xFF336699);
    CellRec* c = cell();
    c->srcSurf = kSurf;
    c->x = 100;
    c->y = 50;
    c->z = 100;
    c->priority = 5;
    ADBsetTarget(0, AdbTargetCell, kCell);
    step(100, AdbCodeCamera, 0, {200, 300, 100, 200, 40});  // F, X, Y, Z, priority
    step(101, AdbCodePicture, 0, {3, 0, 1205, 256});
    step(102, AdbCodeCameraMove, 0, {0});  // linear
    go("AutoDBCtrl 200, 0x300, 30, 0, 100, 101, 102\n:Idle\nWait 1\nJump \"Idle\"\n");
    frame();
    EXPECT_EQ(RegisterFile[200], 1);
    const AdbSlotRec& s = AdbSlotTable[0];
    ASSERT_TRUE(active(0));
    EXPECT_EQ(s.position, 2);
    EXPECT_EQ(s.frame, 1);
    EXPECT_EQ(Words(s.camera, s.camera + 5), (Words{200, 300, 100, 200, 40}));
    // The picture, with no anchor table: origin at its centre, anchor at the screen's.
    ASSERT_NE(DXGLgetSurf(kSurf), nullptr);
    EXPECT_EQ(DXGLgetSurf(kSurf)->width, 40);
    EXPECT_EQ(c->srcW, 40);
    EXPECT_EQ(c->srcH, 30);
    EXPECT_EQ(c->originX, 20);
    EXPECT_EQ(c->originY, 15);
    EXPECT_EQ(c->work[0], 400);
    EXPECT_EQ(c->work[1], 300);
    EXPECT_EQ(c->shown, 1);
    // Start through focal length 200 about the anchor: X (100 - 400) * 100 / 200.
    EXPECT_EQ(Words(s.start, s.start + 4), (Words{-150, -125, 100, 5}));
    // Frame 1 of 30, rounded: X = (29 * -150 + 15 + 300) / 30, Z = (2900 + 15 + 200) / 30.
    const int32_t X = (29 * -150 + 15 + 300) / 30, Z = (29 * 100 + 15 + 200) / 30;
    EXPECT_EQ(c->z, Z);
    EXPECT_EQ(c->x, 200 * X / Z + 400);
    for (int i = 0; i < 28; i++)
        frame();
    ASSERT_TRUE(active(0));
    EXPECT_EQ(s.frame, 29);
    frame();
    EXPECT_FALSE(active(0));
    EXPECT_EQ(c->x, 200 * 300 / 200 + 400);
    EXPECT_EQ(c->y, 200 * 100 / 200 + 300);
    EXPECT_EQ(c->z, 200);
    EXPECT_EQ(c->priority, 40);
    EXPECT_FLOAT_EQ(c->scaleX, 200.0f * (100.0f / 200.0f) / 200.0f);
}

TEST_F(AutoDb, ChainDurationGoesToTheLastGivenStep)
{
    struct Case {
        const char* args;
        Words steps, durations;
    };
    const Case cases[] = {
        {"20, 7, 5, 6", {5, 6, -1, -1, -1, -1, -1, -1}, {0, 20, 0, 0, 0, 0, 0, 0}},
        {"20, 7, 5", {5, -1, -1, -1, -1, -1, -1, -1}, {20, 0, 0, 0, 0, 0, 0, 0}},
        {"20, 7, 5, 6, -1, 8", {5, 6, -1, 8, -1, -1, -1, -1}, {0, 20, 0, 0, 0, 0, 0, 0}},
        {"20, 7, 1, 2, 3, 4, 5, 6, 7, 8", {1, 2, 3, 4, 5, 6, 7, 8}, Words(8, 0)},
        {"20, 7", Words(8, -1), Words(8, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        SCENEreset();
        RegisterFile[200] = 9;
        go(std::string("AutoDBCtrl 200, 0x300, ") + c.args + "\n");
        runFrames(2);
        EXPECT_EQ(RegisterFile[200], 1);
        EXPECT_EQ(AdbSlotTable[0].target, 7);
        EXPECT_EQ(steps(0), c.steps);
        EXPECT_EQ(durations(0), c.durations);
    }
    // With every slot busy the chain is refused.
    for (int i = 0; i < ADB_SLOT_COUNT; i++)
        AdbSlotTable[i].flags = AdbSlotActive;
    go("AutoDBCtrl 200, 0x300, 20, 7, 5\n");
    runFrames(2);
    EXPECT_EQ(RegisterFile[200], 0);
}

TEST_F(AutoDb, LoopingStepsCountOnOrWrap)
{
    struct Case {
        const char* name;
        uint32_t flags;
        Words counters;  // after each update; -1 once the slot ended
    };
    const Case cases[] = {
        {"plain", 0, {1, 2, 3, -1, -1}},
        {"loop", AdbStepLoop, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"loop and wrap", AdbStepLoop | AdbStepWrap, {1, 2, 3, 0, 1, 2, 3, 0, 1}},
        {"wrap alone", AdbStepWrap, {1, 2, 3, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCENEreset();
        ADBsetTarget(0, AdbTargetRegs, 1000);
        step(5, AdbCodePerspective, c.flags, {100, 0, 0, 0, 100, 0});
        chain(0, {5}, {4});
        Words got;
        for (size_t i = 0; i < c.counters.size(); i++) {
            ADBupdate(1, -1);
            got.push_back(active(0) ? AdbSlotTable[0].frame : -1);
        }
        EXPECT_EQ(got, c.counters);
    }
}

// 0x341 finishes the running non-looping steps chain by chain, one step a
// frame; 0x340 waits them out. A looping step holds neither unless all is set.
TEST_F(AutoDb, WaitAndFinishHoldTheScriptFrameByFrame)
{
    ADBsetTarget(0, AdbTargetRegs, 1000);
    step(5, AdbCodePerspective, 0, {100, 0, 0, 0, 100, 0});
    step(6, AdbCodePerspective, AdbStepLoop, {100, 0, 0, 0, 100, 0});

    struct Case {
        const char* command;
        Words positions;  // slot 0 after each frame, -1 once ended
        Words goesOn;  // @100 after each frame
    };
    const Case cases[] = {
        // Two 100-frame steps: each 0x341 frame ends one of them.
        {"AutoDBCtrl -1, 0x341", {1, -1, -1}, {0, 0, 1}},
        // Only slot 0 chosen, the same way.
        {"AutoDBCtrl -1, 0x341, 0", {1, -1, -1}, {0, 0, 1}},
        // 0x340 waits the two 3-frame steps out; the second starts in the
        // update that ends the first.
        {"AutoDBCtrl -1, 0x340", {0, 0, 1, 1, -1, -1}, {0, 0, 0, 0, 0, 1}},
        // A slot that is not active holds nothing.
        {"AutoDBCtrl -1, 0x340, 5", {0, 0, 1}, {1, 1, 1}},
        // With all set the looping slot holds it too.
        {"AutoDBCtrl -1, 0x340, -1, 1", {0, 0, 1, 1, -1, -1, -1, -1}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        for (int i = 0; i < ADB_SLOT_COUNT; i++)
            ADBclearSlot(i);
        const int d = std::string(c.command).find("0x341") != std::string::npos ? 100 : 3;
        chain(0, {5, 5}, {d, d});
        chain(0, {6}, {2});
        RegisterFile[100] = 0;
        go(std::string(c.command) + "\n@100 = 1\n:Idle\nWait 1\nJump \"Idle\"\n");
        Words positions, goesOn;
        for (size_t i = 0; i < c.positions.size(); i++) {
            frame();
            positions.push_back(active(0) ? AdbSlotTable[0].position : -1);
            goesOn.push_back(RegisterFile[100]);
        }
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(goesOn, c.goesOn);
        EXPECT_TRUE(active(1)) << "the looping chain runs on";
    }
}

// The moves at their first and last frames reproduce the start and reach
// the target exactly, with coordinates whose products pass 32 bits.
TEST_F(AutoDb, MovesAtTheirEndsWithWideProducts)
{
    struct Case {
        const char* name;
        uint32_t code;
        int32_t mode;  // 0x2011's P0
        bool last;  // c = d, else c = 0
    };
    const Case cases[] = {
        {"perspective at 0", AdbCodePerspective, 0, false},
        {"perspective at d", AdbCodePerspective, 0, true},
        {"linear at 0", AdbCodeCameraMove, 0, false},
        {"linear at d", AdbCodeCameraMove, 0, true},
        {"ease at 0", AdbCodeCameraMove, 1, false},
        {"ease at d", AdbCodeCameraMove, 1, true},
        {"arc at d", AdbCodeCameraMove, 16, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SCENEreset();
        CellRec* c = cell();
        c->x = 2000000;
        c->y = 1500300;
        c->z = 3000;
        c->priority = 7;
        c->scaleX = c->scaleY = 2.0f;
        c->work[0] = 400;
        c->work[1] = 300;
        ADBsetTarget(0, AdbTargetCell, kCell);
        // Finished at once by skip mode: 0x10000000 makes it end in its final state.
        const uint32_t flags = AdbStepEndOnSkip | (k.last ? uint32_t(AdbStepEndAtFinal) : 0u);
        step(5, k.code, flags, {k.code == AdbCodePerspective ? int32_t(1000) : k.mode, 0, 3000000, 1200000, 1500, 9});
        step(4, AdbCodeCamera, 0, {1000, 3000000, 1200000, 1500, 9});
        chain(0, {4, 5}, {0, 1000});
        PageModeWord = PageModeSkip;
        ADBupdate(1, -1);
        EXPECT_FALSE(active(0));
        if (k.last) {
            EXPECT_EQ(c->x, 2000400);  // 3,000,000 * 1000 / 1500 + 400
            EXPECT_EQ(c->y, 800300);
            EXPECT_EQ(c->z, 1500);
            EXPECT_EQ(c->priority, 9);
            EXPECT_FLOAT_EQ(c->scaleX, 4.0f);  // 1000 * (3000 * 2 / 1000) / 1500
        } else {
            EXPECT_EQ(c->x, 2000000);
            EXPECT_EQ(c->y, 1500300);
            EXPECT_EQ(c->z, 3000);
            EXPECT_EQ(c->priority, 7);
            EXPECT_FLOAT_EQ(c->scaleX, 2.0f);
        }
    }
}

// A zero focal length or depth would divide by zero: the values it would
// give stay as they are.
TEST_F(AutoDb, ZeroFocalLengthOrDepthLeavesValues)
{
    struct Case {
        const char* name;
        uint32_t code;
        int32_t focal, depth;
        bool startKept, cellKept;
    };
    const Case cases[] = {
        {"perspective, P0 0", AdbCodePerspective, 0, 100, true, false},
        {"perspective, Z 0", AdbCodePerspective, 100, 0, false, true},
        {"camera move, F 0", AdbCodeCameraMove, 0, 100, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SCENEreset();
        CellRec* c = cell();
        c->x = 500;
        c->y = 400;
        c->z = 0;
        ADBsetTarget(0, AdbTargetCell, kCell);
        step(4, AdbCodeCamera, 0, {k.focal, 0, 0, k.depth, 0});
        step(5, k.code, 0, {k.focal, 0, 0, 0, k.depth, 0});
        chain(0, {4, 5}, {0, 2});
        for (int& v : AdbSlotTable[0].start)
            v = 77;
        ADBupdate(1, -1);
        if (k.startKept)
            EXPECT_EQ(AdbSlotTable[0].start[0], 77);
        else
            EXPECT_NE(AdbSlotTable[0].start[0], 77);
        if (k.cellKept) {
            EXPECT_EQ(c->x, 500);
            EXPECT_EQ(c->y, 400);
        }
    }
}

TEST_F(AutoDb, StandBlocksTakeTheirValuesAndBuildChains)
{
    struct Case {
        const char* args;
        Words block;  // words 1.. of step record 3 that the case checks, -2 unchecked
        int32_t reg;
        Words steps, durations;  // of slot 0; empty: no chain
    };
    const Case cases[] = {
        {"0x400, -1, 3, 1205, 99", {-1, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, 5}, 9, {}, {}},
        {"0x400, -1, 20, 1205", {}, -1, {}, {}},
        {"0x400, -1, -1, 1205", {}, -1, {}, {}},
        // Block 0 = 1, 1 = 0, 2 = 0, pictures 5 and 7, part 7 none, 8..10 = 1, 2, 3, 11 = 4.
        {"0x400, 12, 3, 1, 100, 200, 305, 407, 599, 600, 700, 801, 902, 1003, 1104", {}, 9,
            {105, 207, 1123, 1904, 1020, -1, -1, -1}, {0, 0, 0, 0, 12, 0, 0, 0}},
        {"0x400, 0, 3, 1, 100, 200, 305, 499, 600, 703", {}, 9, {105, 1003, 1000, 1900, -1, -1, -1, -1}, Words(8, 0)},
        {"0x400, 0, 3, 0, 305, 407", {}, 9, {2000, 2000, 1000, 1900, -1, -1, -1, -1}, Words(8, 0)},
        {"0x401, 15, 3, 801, 902, 1003, 1104", {}, 9, {1123, 1904, -1, -1, -1, -1, -1, -1},
            {0, 15, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        SCENEreset();
        // Block 3 starts as none everywhere but what the earlier values set.
        for (int k = 0; k < 16; k++)
            std::memset(reinterpret_cast<unsigned char*>(&AdbStepTable[3]) + 4 * (1 + k), 0, 4);
        AdbStepTable[3].p[4] = AdbStepTable[3].p[5] = -1;  // pictures 3 and 4 none
        RegisterFile[200] = 9;
        go(std::string("AutoDBCtrl 200, ") + c.args + "\n");
        runFrames(2);
        EXPECT_EQ(RegisterFile[200], c.reg);
        for (size_t k = 0; k < c.block.size(); k++) {
            int32_t v;
            std::memcpy(&v, reinterpret_cast<unsigned char*>(&AdbStepTable[3]) + 4 * (1 + k), 4);
            if (c.block[k] != -2) {
                EXPECT_EQ(v, c.block[k]) << "word " << k + 1;
            }
        }
        if (c.steps.empty()) {
            EXPECT_FALSE(active(0));
        } else {
            ASSERT_TRUE(active(0));
            EXPECT_EQ(AdbSlotTable[0].target, 53);
            EXPECT_EQ(steps(0), c.steps);
            EXPECT_EQ(durations(0), c.durations);
        }
    }
}

class CrossFade : public AutoDb {
protected:
    void SetUp() override
    {
        AutoDb::SetUp();
        // The page the frame step draws, in one colour.
        ASSERT_EQ(DXGLcreateSurf(SURF_PAGE0, 800, 600, 0), 1);
        const SurfRect all{0, 0, 800, 600};
        DXGLfillRect(SURF_PAGE0, &all, 0xFF203040);
        cell();
        ADBsetTarget(0, AdbTargetCell, kCell);
        step(7, AdbCodeCrossFade, 0, {});
        overlaysOff = drawAll = 0;
    }
    static uint32_t pixel(int id, int x, int y)
    {
        const SurfRec* r = DXGLgetSurf(id);
        uint32_t v = 0;
        std::memcpy(&v, r->pixels + int64_t(y) * r->pitch + 4 * x, 4);
        return v;
    }
};

TEST_F(CrossFade, CapturesFadesAndFreesTheScreenCopy)
{
    ADBscreenSourceHook = [] { return int32_t(SURF_PAGE0); };
    chain(0, {7}, {4});
    Words alphas;
    for (int i = 0; i < 4; i++) {
        ADBupdate(1, -1);
        if (i == 0) {
            ASSERT_NE(DXGLgetSurf(ADB_FADE_SURF), nullptr);
            EXPECT_EQ(DXGLgetSurf(ADB_FADE_SURF)->width, 800);
            EXPECT_EQ(pixel(ADB_FADE_SURF, 799, 599) & 0xFFFFFF, 0x203040u);
            const CellRec* f = CELLget(ADB_FADE_CELL);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->srcSurf, ADB_FADE_SURF);
            EXPECT_EQ(f->srcW, 800);
            EXPECT_EQ(f->srcH, 600);
            EXPECT_EQ(f->priority, 990);
            EXPECT_EQ(f->alphaMode, 1);
            EXPECT_EQ(f->shown, 1);
            EXPECT_EQ(overlaysOff, 1);
            EXPECT_EQ(drawAll, 1);
            drawAll = 0;
        }
        if (const CellRec* f = CELLget(ADB_FADE_CELL))
            alphas.push_back(f->alpha);
    }
    // (d - c) * 255 / d for c = 1, 2, 3; the fourth update ends it.
    EXPECT_EQ(alphas, (Words{191, 127, 63}));
    EXPECT_EQ(CELLget(ADB_FADE_CELL), nullptr);
    EXPECT_EQ(DXGLgetSurf(ADB_FADE_SURF), nullptr);
    EXPECT_EQ(overlaysOff, 0);
    EXPECT_EQ(drawAll, 1);
    EXPECT_FALSE(active(0));
}

TEST_F(CrossFade, WithoutASourceTheCopyStaysClear)
{
    chain(0, {7}, {4});
    ADBupdate(1, -1);
    ASSERT_NE(DXGLgetSurf(ADB_FADE_SURF), nullptr);
    EXPECT_EQ(pixel(ADB_FADE_SURF, 10, 10), 0u);
    ASSERT_NE(CELLget(ADB_FADE_CELL), nullptr);
}

// Of two slots starting a fade in one update, the later one captures and
// ends it; the earlier one's end leaves the copy alone.
TEST_F(CrossFade, TheLaterSlotTakesTheCapture)
{
    chain(0, {7}, {2});
    chain(0, {7}, {6});
    ADBupdate(1, -1);
    EXPECT_EQ(AdbSlotTable[0].flags & AdbSlotBegun, 0u);
    EXPECT_NE(AdbSlotTable[1].flags & AdbSlotBegun, 0u);
    ADBupdate(1, -1);
    EXPECT_FALSE(active(0));
    EXPECT_NE(CELLget(ADB_FADE_CELL), nullptr) << "slot 0 did not capture, so it frees nothing";
    for (int i = 0; i < 4; i++)
        ADBupdate(1, -1);
    EXPECT_EQ(CELLget(ADB_FADE_CELL), nullptr);
}

// Targets, steps and slots out of range: nothing is touched.
TEST_F(AutoDb, OutOfRangeTargetsWaitAndRestoredSlotsClear)
{
    struct Case {
        const char* name;
        int32_t kind, index;
        bool runs;
    };
    const Case cases[] = {
        {"last register run", AdbTargetRegs, 4938, true},
        {"register run past the file", AdbTargetRegs, 4939, false},
        {"negative register", AdbTargetRegs, -1, false},
        {"cell", AdbTargetCell, kCell, true},
        {"missing cell", AdbTargetCell, kCell + 1, false},
        {"main task's record", AdbTargetCell, 1500, false},
        {"task", AdbTargetTask, kCell, true},
        {"task past the cells", AdbTargetTask, 1500, false},
        {"unknown kind", 5, kCell, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCENEreset();
        cell();
        ADBsetTarget(0, c.kind, c.index);
        step(5, AdbCodeCamera, 0, {1});
        chain(0, {5}, {0});
        ADBupdate(1, -1);
        EXPECT_EQ(active(0), !c.runs) << "an unresolved target waits";
        if (!c.runs) {
            EXPECT_EQ(AdbSlotTable[0].camera[0], 0);
        }
    }

    // Record operations out of range.
    int32_t w[17] = {};
    AdbTargetRec t;
    EXPECT_EQ(ADBsetTarget(1000, 0, 0), 0);
    EXPECT_EQ(ADBgetTarget(&t, -1), 0);
    EXPECT_EQ(ADBsetStep(10000, 0, w), 0);
    EXPECT_EQ(ADBgetStep(-1, w), 0);
    EXPECT_EQ(ADBclearSlot(20), 0);

    // Slots as a save may hand them back.
    struct Restored {
        const char* name;
        int32_t position, target;
    };
    for (const Restored& r : {Restored{"position 8", 8, 0}, Restored{"position -1", -1, 0},
             Restored{"target 1000", 0, 1000}, Restored{"target -5", 0, -5}}) {
        SCOPED_TRACE(r.name);
        AdbSlotTable[3] = AdbSlotRec{};
        AdbSlotTable[3].position = r.position;
        AdbSlotTable[3].target = r.target;
        AdbSlotTable[3].flags = AdbSlotActive | AdbSlotResolve;
        ADBupdate(1, 3);
        EXPECT_FALSE(active(3));
    }

    // A slot put back by a save with another chain runs the step it names.
    SCENEreset();
    ADBsetTarget(0, AdbTargetRegs, 1000);
    step(5, AdbCodePerspective, 0, {100, 0, 0, 0, 100, 0});
    step(6, AdbCodeCamera, 0, {66});
    chain(0, {5}, {9});
    ADBupdate(1, -1);
    AdbSlotTable[0].steps[0] = 6;
    AdbSlotTable[0].flags = AdbSlotActive;
    ADBupdate(1, -1);
    EXPECT_FALSE(active(0));
    EXPECT_EQ(AdbSlotTable[0].camera[0], 0) << "cleared after the camera step";

    // A step number past the table ends the chain.
    SCENEreset();
    chain(0, {103398, 5}, {0, 0});
    ADBupdate(1, -1);
    EXPECT_FALSE(active(0));
}

TEST_F(AutoDb, RecordCommandsStoreAndFetch)
{
    go("AutoDBCtrl 200, 0x100, 999, 0x10, 12\n"
       "AutoDBCtrl 201, 0x100, 1000, 0x10, 12\n"
       "AutoDBCtrl 300, 0x110, 999\n"
       "AutoDBCtrl 4999, 0x110, 999\n"
       "AutoDBCtrl 202, 0x200, 9999, 0x1010, 3, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24\n"
       "AutoDBCtrl 203, 0x200, 10000, 0x1010\n"
       "AutoDBCtrl 204, 0x200, 7, 0x2010, 1\n"
       "AutoDBCtrl 400, 0x210, 9999\n"
       "AutoDBCtrl 500, 0x210, 7\n"
       "AutoDBCtrl 4984, 0x210, 7\n");
    RegisterFile[4999] = RegisterFile[4984] = 55;
    runFrames(2);
    EXPECT_EQ(Words(RegisterFile + 200, RegisterFile + 205), (Words{1, 0, 1, 0, 1}));
    EXPECT_EQ(AdbTargetTable[999].kind, AdbTargetCell);
    EXPECT_EQ(Words(RegisterFile + 300, RegisterFile + 302), (Words{0x10, 12}));
    EXPECT_EQ(RegisterFile[4999], 55) << "a pair that does not fit the registers";
    Words want{0x1010, 3};
    for (int v = 10; v <= 24; v++)
        want.push_back(v);
    EXPECT_EQ(Words(RegisterFile + 400, RegisterFile + 417), want);
    // Omitted words are -1.
    EXPECT_EQ(Words(RegisterFile + 500, RegisterFile + 504), (Words{0x2010, 1, -1, -1}));
    EXPECT_EQ(RegisterFile[516], -1);
    EXPECT_EQ(RegisterFile[4984], 55) << "17 words that do not fit the registers";

    // Clear one slot, restart, and empty everything.
    chain(0, {5}, {9});
    chain(0, {5}, {9});
    AdbSlotTable[0].flags = AdbSlotActive;
    go("AutoDBCtrl 210, 0x320, 1\nAutoDBCtrl 211, 0x320, 20\nAutoDBCtrl 212, 1\n");
    runFrames(2);
    EXPECT_EQ(Words(RegisterFile + 210, RegisterFile + 213), (Words{1, 0, 1}));
    EXPECT_FALSE(active(1));
    EXPECT_EQ(AdbSlotTable[0].flags, AdbSlotActive | AdbSlotResolve | AdbSlotTakeStart);
    go("AutoDBCtrl 213, 0xFFFF\n");
    runFrames(2);
    EXPECT_EQ(RegisterFile[213], 1);
    EXPECT_FALSE(active(0));
    EXPECT_EQ(AdbTargetTable[999].kind, 0);
    EXPECT_EQ(AdbStepTable[9999].code, 0u);
}

// A row of the anchor table holds four groups of origin and anchor; the
// target's depth against P0 and the picture number pick one.
TEST_F(AutoDb, PictureAnchorsComeFromTheTableRow)
{
    pictures({3020, 3070}, 8, 8, 0xFF00FF00);
    static int loads;
    loads = 0;
    // Slot 4 holds only row 3 once "ch_pos" has been loaded into it.
    ADBtableRowHook = [](int32_t slot, int32_t row, int32_t out[16]) {
        if (slot != 4 || row != 3 || loads == 0)
            return 0;
        for (int k = 0; k < 16; k++)
            out[k] = 100 + k;
        return 1;
    };
    ADBloadTableHook = [](int32_t slot, const char* file) {
        loads += slot == 4 && std::string(file) == "ch_pos";
        return 1;
    };
    struct Case {
        int32_t picture, z;
        int group;
    };
    for (const Case& k : {Case{3020, 4, 0}, Case{3020, 3, 1}, Case{3070, 9, 2}, Case{3070, -1, 3}}) {
        SCOPED_TRACE(std::to_string(k.picture) + " z " + std::to_string(k.z));
        CellRec* c = cell();
        c->srcSurf = kSurf;
        c->z = k.z;
        ADBsetTarget(0, AdbTargetCell, kCell);
        step(5, AdbCodePicture, 0, {4, 0, k.picture, 256});
        chain(0, {5}, {0});
        ADBupdate(1, -1);
        EXPECT_EQ(c->originX, 100 + 4 * k.group);
        EXPECT_EQ(c->originY, 101 + 4 * k.group);
        EXPECT_EQ(c->work[0], 102 + 4 * k.group);
        EXPECT_EQ(c->work[1], 103 + 4 * k.group);
    }
    EXPECT_EQ(loads, 1) << "the table is loaded only when the row is missing";
}

// The filter takes the bytes of P2 .. P5 from the high one down.
TEST_F(AutoDb, FilterStepPassesItsCurveValues)
{
    static Words seen;
    ADBcolourFilterHook = [](int32_t surface, int32_t strength, int32_t mode, const int32_t v[12]) {
        seen = {surface, strength, mode};
        seen.insert(seen.end(), v, v + 12);
        return 1;
    };
    CellRec* c = cell();
    c->srcSurf = kSurf;
    ADBsetTarget(0, AdbTargetCell, kCell);
    step(5, AdbCodeFilter, 0, {128, 1, 0x010203, 0x040506, 0x070809, int32_t(0xFF0A0B0C)});
    chain(0, {5}, {0});
    ADBupdate(1, -1);
    ADBcolourFilterHook = nullptr;
    EXPECT_EQ(seen, (Words{kSurf, 128, 1, 1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12}));
    EXPECT_EQ(c->changed, 1);
}

// Pictures load only into the scripts' surfaces: the page stays.
TEST_F(AutoDb, PictureStepsLoadOnlyIntoScriptSurfaces)
{
    pictures({1205}, 8, 8, 0xFF00FF00);
    ASSERT_EQ(DXGLcreateSurf(SURF_PAGE0, 800, 600, 0), 1);
    struct Case {
        int32_t surf, picture;
        bool shown;
    };
    for (const Case& k : {Case{SURF_PAGE0, 1205, false}, Case{-1, 1205, false}, Case{kSurf, 999, false},
             Case{kSurf, 1206, false}, Case{kSurf, 1205, true}}) {
        SCOPED_TRACE(std::to_string(k.surf) + " " + std::to_string(k.picture));
        CellRec* c = cell();
        c->srcSurf = k.surf;
        c->shown = 1;
        ADBsetTarget(0, AdbTargetCell, kCell);
        step(5, AdbCodePicture, 0, {0, 0, k.picture, 256});
        step(6, AdbCodeAddPicture, 0, {k.picture, 256});
        chain(0, {5, 6}, {0, 0});
        ADBupdate(1, -1);
        EXPECT_EQ(c->shown, k.shown ? 1 : 0);
        EXPECT_EQ(DXGLgetSurf(SURF_PAGE0)->width, 800);
    }
}

// The finishing flags of the timed steps: a pressed button, skip mode and
// global value 25 below 1.
TEST_F(AutoDb, FinishingFlagsEndTimedSteps)
{
    static int32_t global25;
    ADBglobalValueHook = [](int n) { return n == 25 ? global25 : 0; };
    struct Case {
        const char* name;
        uint32_t flag;
        uint32_t pressed, mode;
        int32_t value;
        bool ends;
    };
    const Case cases[] = {
        {"button pressed", AdbStepEndOnButton, 0x10, 0, 1, true},
        {"no button", AdbStepEndOnButton, 0, PageModeSkip, 0, false},
        {"skip", AdbStepEndOnSkip, 0, PageModeSkip, 1, true},
        {"no skip", AdbStepEndOnSkip, 0x10, 0, 0, false},
        {"global value 0", AdbStepEndOnGlobal, 0, 0, 0, true},
        {"global value 1", AdbStepEndOnGlobal, 0x10, PageModeSkip, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCENEreset();
        ADBsetTarget(0, AdbTargetRegs, 1000);
        step(5, AdbCodePerspective, c.flag, {100, 0, 0, 0, 100, 0});
        chain(0, {5}, {50});
        pressedMask = c.pressed;
        PageModeWord = c.mode;
        global25 = c.value;
        ADBupdate(1, -1);
        EXPECT_EQ(active(0), !c.ends);
    }
}

// A stand chain started by the message text now advances and ends, and
// \StandW() lets the text go on once it has.
TEST_F(AutoDb, StandChainAdvancesAndEnds)
{
    ASSERT_NE(CELLalloc(5), nullptr);
    MsgWinTable[0].id = 5;
    ADBsetTarget(50, AdbTargetRegs, 3000);
    // Stand slot 0 with part 3 only: one picture step 100, then 1000 and 1900.
    for (int k = 0; k < 16; k++)
        std::memset(reinterpret_cast<unsigned char*>(&AdbStepTable[0]) + 4 * (1 + k), 0xFF, 4);
    step(1900, AdbCodePerspective, 0, {100, 0, 0, 0, 100, 0});
    go("{5 \\StandS(0,0,100,200,300,800,900,1000,1100)\\StandW()}\n@100 = 1\n");
    RegisterFile[100] = 0;
    frame();
    EXPECT_EQ(RegisterFile[100], 0) << "the chain was running when \\StandW() looked";
    EXPECT_FALSE(active(0)) << "its steps have no duration: one update runs them all";
    for (int i = 0; i < 3 && RegisterFile[100] == 0; i++) {
        frame();
    }
    EXPECT_EQ(RegisterFile[100], 1);
}

}  // namespace
