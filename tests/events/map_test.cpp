// The map screen: pins built from queue 2, the phase frames, the place
// pictures growing and shrinking, the hover test and the decision.
#include "events_fixture.h"
#include <cstring>
#include "base/input.h"
#include "base/surface.h"
#include "draw/extprm.h"
#include "game/evtmap.h"
#include "game/globalstore.h"
#include "game/snapshot.h"
#include "lib/handler_call.h"
#include "script/cell.h"
#include "script/pagemode.h"

namespace {

// Script register numbers: 400 holds the phase word, 410 the input word, and 411 to 415 receive
// the five results of the hover and decision command.
constexpr int kPhase = 400, kInput = 410, kOut = 411;

// Each test builds the map with a short script ending in sub-command 0xf0, then drives it from
// C++: the handler is called directly for single frames and hover tests, with the pointer, button
// masks and registers set by hand between calls.
class MapScreen : public EventScripts {
protected:
    void SetUp() override
    {
        // The base resets the engine, so it has to run before the surfaces and the global value
        // below are set up.
        EventScripts::SetUp();
        // The pin sheet: three frames 16 x 20 with the origin at the foot.
        ASSERT_EQ(DXGLcreateSurf(500, 64, 20, 0), 1);
        SurfCellRec frames[4] = {};
        // The origin (8, 20) puts a pin placed at (100, 200) over x 92 to 107 and y 180 to 199;
        // the pointer positions in the tests rely on this.
        for (int f = 0; f < 3; f++)
            frames[f] = {16 * f, 0, 16, 20, 8, 20};
        ASSERT_EQ(DXGLsetCellTable(500, frames, 1), 1);
        // The hit map: one colour in the square (600..699, 400..499).
        ASSERT_EQ(DXGLcreateSurf(503, 800, 600, 0), 1);
        SurfRec* h = DXGLgetSurf(503);
        for (int y = 400; y < 500; y++)
            for (int x = 600; x < 700; x++)
                std::memcpy(h->pixels + y * h->pitch + x * 4, &kHitColour, 4);
        // With value 25 at 0 a waiting phase ends on its first frame, so the tests that count
        // frames need it at 1.
        SAVEsetGlobalValue(25, 1);
        pressedMask = releasedMask = 0;
        mouseX = mouseY = 0;
    }
    void TearDown() override
    {
        pressedMask = releasedMask = 0;
        EventScripts::TearDown();
    }
    // Red is 32, green 64 and blue 96. The hover scores test divides these, so a change here
    // changes the quotients in its table.
    static constexpr uint32_t kHitColour = 0xff204060;

    // Groups: index 0 (id 50) and index 1 (id 51), whose row 0 shows frame
    // 0 for 2 frames, frame 1 for 3 and jumps back; row 1 stays on frame 2.
    // Places 1 and 2 with their pins at (100, 200, 5) and (300, 400, 6).
    static std::string tables()
    {
        std::string s = "EvtCtrl(0)\nEvtCtrl(1, 50, \"first\")\nEvtCtrl(1, 51, \"pins\")\n";
        // After the group id and the row come pairs of frame and duration; a negative frame jumps
        // back that many pairs. Here (0, 2), (1, 3), (-2, 0) loops over five frames, and in row 1
        // the -1 returns to frame 2 for good.
        s += "EvtCtrl(2, 51, 0, 0, 2, 1, 3, -2, 0)\n";
        s += "EvtCtrl(2, 51, 1, 2, 1, -1, 0)\n";
        // The numbers are the pin's x, y and z, then the spot where the grown place picture rests.
        // The divisors of 0 with quotient -1 at the end keep the place from being found by colour.
        s += "EvtCtrl(3, 1, \"north\", 100, 200, 5, 150, 250, 0, 0, -1, 0, -1, 0, -1)\n";
        s += "EvtCtrl(3, 2, \"south\", 300, 400, 6, 500, 100, 0, 0, -1, 0, -1, 0, -1)\n";
        s += filler();
        return s;
    }
    // The filler from tables() takes event index 0, so the first event added this way has index 1.
    // Sub-command 0x18 and the expected pin lists use the index, not the id.
    static std::string pinEvent(int id, int place, int group = 51, int budget = 10)
    {
        return define(Ev{.id = id, .elig = -1, .placeId = place, .groupId = group, .pinBudget = budget});
    }
    // Runs one map frame through the handler, which advances the phase word in its register.
    // chosen is the map object index of the decided pin, such as 4 for the first pin, or -1 for
    // none.
    static void frame(int32_t chosen = -1)
    {
        TESTcallHandler(EVTcmdEvtCtrl, {0xf1, kPhase, 0, 0, 0, chosen});
    }
    static void input()
    {
        TESTcallHandler(EVTcmdEvtCtrl, {0xf2, kInput, kOut, kOut + 1, kOut + 2, kOut + 3, kOut + 4});
    }
    // The phase sits in the high half and its frame counter in the low half, so setting a phase
    // also restarts the count: 0x201 is stored as 0x2010000.
    static void setPhase(int32_t s) { RegisterFile[kPhase] = s << 16; }
    static int32_t phase() { return RegisterFile[kPhase] >> 16; }
    static int32_t counter() { return RegisterFile[kPhase] & 0xffff; }
    // Lists the event index of each pin object in build order, with a "c" after those that own a
    // cell: "1c,3c" means events 1 and 3, both drawn.
    static std::string pins()
    {
        std::string s;
        for (int i = 0; i < EvtMap.count; i++)
            if ((EvtMap.obj[i].kind >> 8) == 0x21)
                s += (s.empty() ? "" : ",") + std::to_string(EvtMap.obj[i].event) + (CELLget(EvtMap.obj[i].cell) ? "c" : "");
        return s;
    }
};

// Event 2 repeats place 1 and is skipped; had it counted, a budget of 2 would be used up before
// event 3. A placed event's budget also limits those after it: event 1 with budget 1 shuts out
// event 2, whose own budget is 10. An undefined group or the group at index 0 gives a pin without
// a cell, and two events at an undefined place are not taken for duplicates.
TEST_F(MapScreen, BuildMakesOnePinPerPlaceAndASkippedPinCostsNoBudget)
{
    struct Case {
        const char* what;
        std::string events;
        std::string pins;
    } cases[] = {
        {"same place twice", pinEvent(1, 1) + pinEvent(2, 1, 51, 2) + pinEvent(3, 2, 51, 2), "1c,3c"},
        {"budget 1 first", pinEvent(1, 1, 51, 1) + pinEvent(2, 2), "1c"},
        {"no group, first group", pinEvent(1, 1, 77) + pinEvent(2, 2, 50), "1,2"},
        {"no place", pinEvent(1, 9) + pinEvent(2, 9), "1c,2c"},
    };
    for (const Case& c : cases) {
        // gtest has already run SetUp once and will run TearDown once more after the loop, so both
        // must stand being run twice in a row.
        SetUp();
        // Only the first case defines an event with index 3; in the others this last queueing must
        // add no pin.
        run(tables() + c.events + "EvtCtrl(0x18, 2, 1)\nEvtCtrl(0x18, 2, 2)\nEvtCtrl(0x18, 2, 3)\nEvtCtrl(0xf0)\n");
        EXPECT_EQ(pins(), c.pins) << c.what;
        // Objects 0 to 3 come before the pins, with the two place pictures at 2 and 3, so a map
        // with one pin has five objects.
        ASSERT_GE(EvtMap.count, 5) << c.what;
        EXPECT_EQ(EvtMap.obj[2].place, -1);
        TearDown();
    }
}

TEST_F(MapScreen, APinCellShowsItsFirstFrameAtItsPlaceThroughTheMask)
{
    run(tables() + pinEvent(1, 2) + "EvtCtrl(0x18, 2, 1)\nEvtCtrl(0xf0)\n");
    // Pin object 4 owns cell 520 and object 5 owns 521; the place pictures use 515 and 516.
    const CellRec* c = CELLget(520);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->srcSurf, 500);
    EXPECT_EQ(c->srcW, 16);
    EXPECT_EQ(c->x, 300);
    EXPECT_EQ(c->y, 400);
    EXPECT_EQ(c->z, 6);
    EXPECT_EQ(c->effect, 3);
    EXPECT_EQ(DRAWextSlot(c->extSlot)->field[0], 501);
    EXPECT_EQ(DRAWextSlot(c->extSlot)->field[1], 1);
    EXPECT_EQ(CELLget(516)->z, 950);
    EXPECT_EQ(CELLget(515)->z, 951);
}

TEST_F(MapScreen, TheBackgroundFadesInOverPhase0x100AndThePhaseEndsAfter90Frames)
{
    run(tables() + "EvtCtrl(0xf0)\n");
    setPhase(0x100);
    const CellRec* bg = CELLget(502);
    ASSERT_NE(bg, nullptr);
    for (int f = 0; f < 90; f++) {
        ASSERT_EQ(phase(), 0x100) << f;
        ASSERT_EQ(counter(), f);
        frame();
        // Frames 0 to 29 stay transparent, the next 45 fade in along a square curve and the last
        // 15 hold full alpha. At frame 45, n is 15 and alpha is 225 * 255 / 2025 = 28. The blend
        // mode drops to 0 once the picture is opaque, from frame 75.
        const int n = f - 30;
        const int alpha = n < 0 ? 0 : n < 45 ? n * n * 255 / 2025 : 255;
        EXPECT_EQ(bg->alpha, alpha) << f;
        EXPECT_EQ(bg->alphaMode, n < 45 ? 1 : 0) << f;
        EXPECT_EQ(bg->z, 999999);
        EXPECT_EQ(bg->shown, 1);
    }
    EXPECT_EQ(phase(), 0x101);
    EXPECT_EQ(counter(), 0);
    frame();
    EXPECT_EQ(phase(), 0x101);
    EXPECT_EQ(bg->z, 0);
    EXPECT_EQ(bg->alpha, 255);
}

// The row with state 0x200 and no input is the control: it must stay. States 0x0, 0x4 and 0x304
// move on after one frame without input, while 0x203 ignores the button.
TEST_F(MapScreen, AButtonSkipOrGlobalValue25EndsAWaitingPhaseAtOnce)
{
    struct Case {
        int32_t state, next;
        uint32_t pressed, mode;
        int32_t value25;
    } cases[] = {
        {0x100, 0x101, 0x1, 0, 1}, {0x200, 0x201, 0x10, 0, 1}, {0x202, 0x203, 0x4, 0, 1},
        {0x200, 0x201, 0, PageModeSkipActive, 1}, {0x200, 0x201, 0, 0, 0}, {0x200, 0x200, 0, 0, 1},
        {0x0, 0x1, 0, 0, 1}, {0x4, 0x3, 0, 0, 1}, {0x304, 0x303, 0, 0, 1}, {0x203, 0x203, 0x1, 0, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        run(tables() + "EvtCtrl(0xf0)\n");
        setPhase(c.state);
        pressedMask = c.pressed;
        PageModeWord = c.mode;
        SAVEsetGlobalValue(25, c.value25);
        frame();
        EXPECT_EQ(phase(), c.next) << std::hex << c.state;
        // The page mode is a global, cleared here so that the skip of one case does not end the
        // phase of the next.
        PageModeWord = 0;
        TearDown();
    }
}

TEST_F(MapScreen, HoverGrowsThePlacePictureOverEightFramesAndTheNextPinShrinksIt)
{
    run(tables() + pinEvent(1, 1) + pinEvent(2, 2) + "EvtCtrl(0x18, 2, 1)\nEvtCtrl(0x18, 2, 2)\nEvtCtrl(0xf0)\n");
    setPhase(0x201);
    mouseX = 100;
    mouseY = 190;  // on pin 0: (92..107, 180..199)
    input();
    EvtMapObjRec& m = EvtMap.obj[2];
    EvtMapObjRec& p = EvtMap.obj[3];
    EXPECT_EQ(EvtMap.obj[4].row, 1);
    EXPECT_EQ(m.state, 0x100);
    EXPECT_EQ(m.place, 0);
    const CellRec* mc = CELLget(515);
    // The picture moves in eighths from the pin to its resting spot while it grows: at step 4 it
    // is at (125, 225) with scale 0.5. The eighth frame ends the growth and changes the state to
    // 0x200.
    for (int step = 1; step <= 7; step++) {
        frame();
        EXPECT_EQ(m.progress, step);
        EXPECT_EQ(mc->x, (100 * (8 - step) + 150 * step) / 8);
        EXPECT_EQ(mc->y, (200 * (8 - step) + 250 * step) / 8);
        EXPECT_FLOAT_EQ(mc->scaleX, step * 0.125f);
        EXPECT_EQ(mc->shown, 1);
    }
    frame();
    EXPECT_EQ(m.state, 0x200);
    EXPECT_EQ(mc->x, 150);
    EXPECT_FLOAT_EQ(mc->scaleX, 1.0f);
    // Partway grown on the second pin, then back to the first: the second
    // picture shrinks from the step it had reached.
    mouseX = 300;
    mouseY = 390;
    input();
    // Object 2 holds the picture of the hovered place. A new hover hands the old picture, with its
    // progress, to object 3 and starts object 2 afresh.
    EXPECT_EQ(p.state, 0x300);
    EXPECT_EQ(p.progress, 8);
    EXPECT_EQ(m.place, 1);
    // Shrinking takes two steps a frame, so a full picture is gone after four frames, half the
    // time it took to grow.
    const int shrink[] = {6, 4, 2};
    for (int want : shrink) {
        frame();
        EXPECT_EQ(p.progress, want);
        EXPECT_EQ(CELLget(516)->shown, 1);
    }
    frame();
    EXPECT_EQ(p.state, 0);
    EXPECT_EQ(CELLget(516)->shown, 0);
    // Object 2 already grew during the four shrinking frames, so two more bring it to 6, the step
    // from which it must shrink below.
    frame();
    frame();
    EXPECT_EQ(m.progress, 6);
    mouseX = 100;
    mouseY = 190;
    input();
    EXPECT_EQ(p.state, 0x300);
    EXPECT_EQ(p.progress, 6);
    EXPECT_EQ(p.place, 1);
    EXPECT_EQ(m.place, 0);
    frame();
    frame();
    EXPECT_EQ(p.progress, 2);
    frame();
    EXPECT_EQ(p.state, 0);
}

TEST_F(MapScreen, HoverScoresPreferTheDrawnPinThenRedGreenBlue)
{
    // Place 1's pin lies on the hit map's square; place 2 is found only by colour.
    struct Case {
        const char* what;
        // After the first number come divisor and quotient for red, green and blue. A channel
        // matches when its value divided by the divisor gives the quotient: 32 / 4 = 8, 64 / 8 =
        // 8, 96 / 16 = 6. A divisor of 0 matches nothing, even with quotient 0.
        const char* values1;
        const char* values2;
        int mx, my;
        int32_t hovered;  // object index, -1 none
    } cases[] = {
        {"pin over the square", "0, 0, -1, 0, -1, 0, -1", "0, 4, 8, 0, -1, 0, -1", 608, 450, 4},
        {"red", "0, 0, -1, 0, -1, 0, -1", "0, 4, 8, 0, -1, 0, -1", 650, 420, 5},
        {"green", "0, 0, -1, 0, -1, 0, -1", "0, 0, -1, 8, 8, 0, -1", 650, 420, 5},
        {"blue", "0, 0, -1, 0, -1, 0, -1", "0, 0, -1, 0, -1, 16, 6", 650, 420, 5},
        {"red beats blue", "0, 0, -1, 0, -1, 16, 6", "0, 4, 8, 0, -1, 0, -1", 650, 420, 5},
        {"equal scores: the first", "0, 0, -1, 8, 8, 0, -1", "0, 0, -1, 8, 8, 0, -1", 650, 420, 4},
        {"wrong quotient", "0, 4, 9, 8, 9, 16, 9", "0, 4, 9, 8, 9, 16, 9", 650, 420, -1},
        {"divisor 0", "0, 0, 0, 0, 0, 0, 0", "0, 0, 0, 0, 0, 0, 0", 650, 420, -1},
    };
    for (const Case& c : cases) {
        SetUp();
        // These definitions replace places 1 and 2 from tables(). The first pin now covers x 600
        // to 615 and y 440 to 459, so (608, 450) is on both pin and square, and (650, 420) on the
        // square alone.
        run(tables() + "EvtCtrl(3, 1, \"north\", 608, 460, 5, 150, 250, " + c.values1 + ")\n" +
            "EvtCtrl(3, 2, \"south\", 300, 100, 6, 500, 100, " + c.values2 + ")\n" + pinEvent(1, 1) +
            pinEvent(2, 2) + "EvtCtrl(0x18, 2, 1)\nEvtCtrl(0x18, 2, 2)\nEvtCtrl(0xf0)\n");
        CELLget(503)->colourKey = 0;
        mouseX = c.mx;
        mouseY = c.my;
        input();
        for (int i = 4; i < 6; i++)
            EXPECT_EQ(EvtMap.obj[i].row, i == c.hovered ? 1 : 0) << c.what << " object " << i;
        TearDown();
    }
}

TEST_F(MapScreen, ADecisionNeedsTheInputWordExactly0x100AndTheButtonReleased)
{
    struct Case {
        int32_t word;
        uint32_t released;
        // The whole word is compared: 0x1000100 fails although its low half is 0x100.
        bool decided;
    } cases[] = {{0x100, 0x10, true}, {0x100, 0x1, false}, {0x101, 0x10, false}, {0x1000100, 0x10, false},
        {0, 0x10, false}};
    for (const Case& c : cases) {
        SetUp();
        run(tables() + pinEvent(1, 2) + "EvtCtrl(0x18, 2, 1)\nEvtCtrl(0xf0)\n");
        mouseX = 300;
        mouseY = 390;
        RegisterFile[kInput] = c.word;
        releasedMask = c.released;
        input();
        EXPECT_EQ(RegisterFile[kInput], c.word);
        // Kind, event index, object index and the pin's x and y. Without a decision all five
        // registers read -1.
        const int32_t want[] = {0x2100, 1, 4, 300, 400};
        for (int k = 0; k < 5; k++)
            EXPECT_EQ(RegisterFile[kOut + k], c.decided ? want[k] : -1) << std::hex << c.word << " field " << k;
        TearDown();
    }
}

TEST_F(MapScreen, PinsShowInTheStatesFrom0x200OnThatShowTheMap)
{
    run(tables() + pinEvent(1, 1) + "EvtCtrl(0x18, 2, 1)\nEvtCtrl(0xf0)\n");
    const struct {
        int32_t state;
        // Visibility is worked out anew each frame: 0x200 comes back after 0x401 to show that a
        // hidden pin returns.
        int shown;
    } cases[] = {{0x100, 0}, {0x104, 0}, {0x200, 1}, {0x201, 1}, {0x203, 1}, {0x300, 1}, {0x303, 0}, {0x400, 1},
        {0x401, 0}, {0x200, 1}, {0x2, 0}};
    for (const auto& c : cases) {
        setPhase(c.state);
        frame();
        EXPECT_EQ(CELLget(520)->shown, c.shown) << std::hex << c.state;
    }
}

TEST_F(MapScreen, PinsRiseInPhase0x200AndTheChosenOneStaysIn0x202)
{
    run(tables() + pinEvent(1, 1) + pinEvent(2, 2) + "EvtCtrl(0x18, 2, 1)\nEvtCtrl(0x18, 2, 2)\nEvtCtrl(0xf0)\n");
    setPhase(0x200);
    const CellRec* a = CELLget(520);
    const CellRec* b = CELLget(521);
    for (int f = 0; f < 30; f++) {
        frame();
        // Each pin waits its own delay and then rises for 15 frames. With n at 6, cut is 9 * 20 /
        // 15 = 12, so height 8 goes with y 212. Height and y always add up to 220, which keeps the
        // foot in place.
        const int n = f - EvtMap.riseDelay[4];
        const int cut = n < 0 ? 20 : n < 15 ? (15 - n) * 20 / 15 : 0;
        EXPECT_EQ(a->srcH, 20 - cut) << f;
        EXPECT_EQ(a->y, 200 + cut) << f;
        EXPECT_EQ(a->shown, 1);
    }
    EXPECT_EQ(EvtMap.riseDelay[4] % 5, 0);
    EXPECT_LE(EvtMap.riseDelay[4], 25);
    EXPECT_EQ(phase(), 0x201);
    setPhase(0x202);
    for (int f = 0; f < 10; f++) {
        // Object 4 is the chosen pin and keeps its height; the other loses 20 / 8 rows a frame, so
        // at frame 3 it has 13 left, and none from frame 8.
        frame(4);
        EXPECT_EQ(a->srcH, 20) << f;
        EXPECT_EQ(b->srcH, f < 8 ? 20 - f * 20 / 8 : 0) << f;
    }
    EXPECT_EQ(phase(), 0x203);
}

TEST_F(MapScreen, PinFramesFollowTheRowAndBadDurationsOrJumpsDoNotHoldTheFrame)
{
    run(tables() + pinEvent(1, 1) + "EvtCtrl(0x18, 2, 1)\nEvtCtrl(0xf0)\n");
    // Phase 0x203 does not end by itself, so only the animation moves here.
    setPhase(0x203);
    const EvtMapObjRec& pin = EvtMap.obj[4];
    // Pairs (0, 2), (1, 3), then a jump back of 2.
    const int frames[] = {0, 0, 1, 1, 1, 0, 0, 1, 1, 1};
    for (int f = 0; f < 10; f++) {
        EXPECT_EQ(pin.frame, frames[f]) << f;
        frame();
    }
    // Durations of 0 and a jump past the row's start.
    run("EvtCtrl(2, 51, 0, 1, 0, 2, 0, -9, 0)\n");
    for (int f = 0; f < 50; f++)
        frame();
    EXPECT_GE(pin.frame, 0);
    EXPECT_LT(pin.frame, 16);
    // A pin whose group was never defined has no cell and no animation.
    run("EvtCtrl(0)\n" + filler() + pinEvent(1, 1) + "EvtCtrl(0xf0)\n");
    for (int f = 0; f < 5; f++)
        frame();
    EXPECT_EQ(EvtMap.obj[4].frame, 0);
}

TEST_F(MapScreen, TheSnapshotKeepsQueuesAndMapObjectsAndRefusesBadObjects)
{
    run(tables() + pinEvent(1, 1, 51, 10) + define(Ev{.id = 5, .groupId = 7, .timer = 9}) +
        "EvtCtrl(0x18, 2, 1)\nEvtCtrl(0x18, 4, 2)\nEvtCtrl(0xf0)\n");
    static uint32_t words[SNAPSHOT_WORDS];
    std::memset(words, 0, sizeof words);
    EVTtakeSnapshot(words);
    const EvtMapRec map = EvtMap;
    EVTreset();
    ASSERT_EQ(EVTcheckSnapshot(words), 1);
    EVTrestoreSnapshot(words);
    EXPECT_EQ(queueOf(2), "1");
    EXPECT_EQ(queueOf(4), "2");
    EXPECT_EQ(EvtQueues[4].timers[0], 9);
    EXPECT_EQ(EvtQueues[4].groupCounters[7], 1);
    ASSERT_EQ(EvtMap.count, map.count);
    EXPECT_EQ(std::memcmp(EvtMap.obj, map.obj, sizeof map.obj), 0);
    struct Bad {
        // An offset into the record of object 4, the first pin. One word is spoilt at a time and
        // then put back, so each refusal comes from that word alone.
        int word;
        int32_t value;
    } bad[] = {{2, 16}, {2, -2}, {3, 128}, {4, 1500}, {4, -1}, {6, 9}, {7, 2}, {9, 16}, {10, -1}};
    for (const Bad& b : bad) {
        uint32_t saved = words[SNAP_EVT_MAP + 4 * SNAP_EVT_MAP_WORDS + b.word];
        words[SNAP_EVT_MAP + 4 * SNAP_EVT_MAP_WORDS + b.word] = uint32_t(b.value);
        EXPECT_EQ(EVTcheckSnapshot(words), 0) << b.word << " = " << b.value;
        words[SNAP_EVT_MAP + 4 * SNAP_EVT_MAP_WORDS + b.word] = saved;
    }
    words[SNAP_EVT_MAP_COUNT] = 65;
    EXPECT_EQ(EVTcheckSnapshot(words), 0);
    words[SNAP_EVT_MAP_COUNT] = uint32_t(map.count);
    words[SNAP_EVT_COUNTS + 1] = 16;
    EXPECT_EQ(EVTcheckSnapshot(words), 0);
}

}  // namespace

namespace {

// The page snapshot carries the blocks: a restore puts the queues and the
// map back, and a snapshot with a bad map object is refused whole.
TEST_F(MapScreen, APageSnapshotRestoresTheQueuesAndRefusesABadMapObject)
{
    run(tables() + pinEvent(1, 1) + "EvtCtrl(0x18, 2, 1)\nEvtCtrl(0x18, 3, 1)\nEvtCtrl(0xf0)\n");
    start(":Start\nWait 1\nJump \"Start\"\n", "page.gks");
    // The snapshot is taken for the current task, so the main task, still looping in page.gks, is
    // made current first.
    curSlot = CELLget(TASK_MAIN)->taskSlot;
    ASSERT_EQ(SAVEtakeSnapshot(0), 1);
    static uint32_t words[SNAPSHOT_WORDS];
    std::memcpy(words, curPageSnapshot, sizeof words);
    EXPECT_EQ(words[SNAP_EVT_COUNTS + 2], 1u);
    EXPECT_EQ(words[SNAP_EVT_MAP_COUNT], 5u);
    // Event 1 in queue 0 marks the state after the snapshot: a refused restore must leave it
    // there, and a successful one must empty that queue.
    run("EvtCtrl(0x10, -1)\nEvtCtrl(0x18, 0, 1)\n");
    const int pinRow = SNAP_EVT_MAP + 4 * SNAP_EVT_MAP_WORDS + 7;
    words[pinRow] = 5;  // row 5
    EXPECT_EQ(SAVErestoreSnapshot(words), 0);
    EXPECT_EQ(queueOf(0), "1");
    words[pinRow] = 0;
    ASSERT_EQ(SAVErestoreSnapshot(words), 1);
    EXPECT_EQ(queueOf(0), "");
    EXPECT_EQ(queueOf(2), "1");
    EXPECT_EQ(queueOf(3), "1");
    EXPECT_EQ(EvtMap.count, 5);
    EXPECT_EQ(EvtMap.obj[4].kind, 0x2100);
}

}  // namespace
