// The pop-up layers' processor: the cells a layer opens and frees, what it
// saves and gives back, the hover, decisions, cancels and key moves, and the
// switches that block and hide the layers after one.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "base/cursor.h"
#include "base/display.h"
#include "base/input.h"
#include "draw/extprm.h"
#include "game/layer.h"
#include "base/dsl.h"
#include "plat/audio.h"
#include "game/globalstore.h"
#include "game/sound.h"
#include "game/voice.h"
#include "lib/testlib.h"
#include "plat/input.h"
#include "script/cell.h"
#include "script/vm.h"

namespace {

// The tests' expected clamps follow from this size: on the 800 x 600 screen a 200 x 100 background
// can start no further than x = 600, y = 500.
constexpr int kBgW = 200, kBgH = 100;
// Buttons are spaced 60 pixels apart, so a width of 50 leaves a 10 pixel gap and the pointer can
// never be over two of them at once.
constexpr int kButtonW = 50, kButtonH = 20;

// Each layer gets ten cell numbers of its own. Layer 2 has its background in cell 120 and its
// buttons from 121; the seventh button is 127, so it stays clear of layer 3's cell 130.
int bgCell(int layer) { return 100 + 10 * layer; }
int buttonCell(int layer, int k) { return 101 + 10 * layer + k; }

// Each test describes a layer with define(), queues an event with post() and calls LAYERupdate()
// once per simulated frame; nothing opens or closes until that call. An event code carries the
// layer in its high byte: 0x201 opens layer 2 and 0x200 closes it, while define() gives out 0x240
// for a cancel and 0x250 + k for a decision on button k.
class LayerProc : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Layers, cells, effect slots and input words are all globals, so what an earlier test
        // left behind would otherwise show up in this one.
        LAYERreset();
        for (int n = 0; n < CELL_DRAWABLE; n++) CELLfree(n);
        // Slots are numbered from 1, because a cell's extSlot of 0 means it has none.
        for (int n = 1; n <= EXTPRM_SLOTS; n++) DRAWextSlotFree(n);
        clearInput();
        overlaysOff = 0;
        drawAll = 0;
        cursorHideWord = 0;
        mouseOn = 0;
        RegisterFile[10] = 0;
        PLATinputReset();
    }
    void TearDown() override
    {
        LAYERreset();
        for (int n = 0; n < CELL_DRAWABLE; n++) CELLfree(n);
        clearInput();
        cursorHideWord = 0;
        mouseOn = 0;
        overlaysOff = 0;
        RegisterFile[10] = 0;
    }
    static void clearInput()
    {
        pressedMask = releasedMask = repeatMask1 = 0;
        // Layers are kept on the screen, so no button can lie under (-1000, -1000): this stands
        // for a mouse over nothing.
        mouseX = mouseY = -1000;
    }

    // A layer of count buttons at (x, y): button k sits 10 + 60k pixels in
    // and 40 down; its hovered look is 200 pixels to the right in the surface.
    static void define(int layer, uint32_t flags, int count, int def, int32_t x = 100, int32_t y = 100,
                       int32_t bgEffect = -1, int32_t buttonEffect = -1)
    {
        // Words of the head record: flags, button count, default button, the voice played on
        // opening, the cancel event, then from word 6 a pair for each button with its decision
        // event and voice. For layer 2 the events are 0x240 and 0x250 to 0x256; the voices stay 0,
        // which plays nothing.
        int32_t head[32] = {int32_t(flags), count, def, 0, int32_t((layer << 8) | 0x40), 0};
        for (int k = 0; k < 7; k++) head[6 + 2 * k] = (layer << 8) | (0x50 + k);
        LAYERcommand(1, layer, 0, head);
        // The order is surface, effect (-1 for none), cell, source x and y, width, height, two
        // offsets, screen x and y, z and priority.
        int32_t bg[32] = {7, bgEffect, bgCell(layer), 0, 0, kBgW, kBgH, 0, 0, x, y, 10, 20};
        LAYERcommand(1, layer, 1, bg);
        // All seven buttons are described whatever count says, so the count in the head record
        // alone decides how many cells open. Button k uses records 2 + 2k and 3 + 2k, and the
        // bound keeps the second of them within the layer's records.
        for (int k = 0; k < 7 && 3 + 2 * k < LAYER_RECORDS; k++) {
            // The button's cell takes the layer's own position, so its place inside the layer
            // comes from the negative offsets: -(10 + 60k) and -40 draw it that far right and
            // down. For k = 1 at x = 100 the left edge is 170.
            int32_t normal[32] = {8, buttonEffect, buttonCell(layer, k), 0, 20 * k, kButtonW, kButtonH,
                                  -(10 + 60 * k), -40, 0, 0, 11 + k, 21};
            LAYERcommand(1, layer, 2 + 2 * k, normal);
            // The hovered look has its own surface and an effect number 100 higher than the normal
            // one, so a test can tell from the cell which record was applied.
            int32_t hovered[32] = {9, buttonEffect < 0 ? -1 : buttonEffect + 100, 0, 200, 20 * k, kButtonW,
                                   kButtonH, -(10 + 60 * k), -40};
            LAYERcommand(1, layer, 3 + 2 * k, hovered);
        }
    }
    static void post(int32_t event) { LAYERcommand(0x13, -1, -1, &event); }
    // Command 2 takes the number of the wanted word through the same pointer that other commands
    // use for their data, and returns that word of record r.
    static int32_t word(int layer, int r, int32_t w) { return LAYERcommand(2, layer, r, &w); }
    // The first head word holds the flags and, in its low byte, the hover state: bit k is set
    // while button k is under the pointer, so 0x2 means button 1.
    static uint32_t hoverMask(int layer) { return uint32_t(word(layer, 0, 0)) & 0xFF; }
    // The mouse in the middle of button k of a layer at (x, y).
    static void mouseOver(int k, int32_t x = 100, int32_t y = 100)
    {
        // For button 1 of a layer at (100, 100) this gives x = 100 + 10 + 60 + 25 = 195 and y =
        // 100 + 40 + 10 = 150.
        mouseX = x + 10 + 60 * k + kButtonW / 2;
        mouseY = y + 40 + kButtonH / 2;
    }
    // Copies the waiting events from front to back, so a comparison checks their order as well as
    // their values.
    static std::vector<uint32_t> queue()
    {
        std::vector<uint32_t> q;
        for (int i = 0; i < LAYERqueueLength(); i++) q.push_back(LAYERqueueAt(i));
        return q;
    }
    // This is the platform's pointer, which the layers move. They read the hover from mouseX and
    // mouseY, so a move shows in the hover only once a test copies it there.
    static std::pair<int, int> pointer()
    {
        int x = 0, y = 0;
        PLATmousePosition(&x, &y);
        return {x, y};
    }
};

TEST_F(LayerProc, OpenMakesTheCellsAndSavesWhatItChanges)
{
    define(2, LayerFlagActive, 2, 0, 100, 100, -1, 5);
    cursorHideWord = 0x1;
    mouseOn = 0;
    post(0x201);
    LAYERupdate();
    CellRec* bg = CELLget(bgCell(2));
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->drawMode, LAYER_DRAW_MODE);
    EXPECT_EQ(bg->colourKey, LAYER_COLOUR_KEY);
    // The background was described with effect -1, so it gets no effect, unlike the buttons below
    // with effect 5.
    EXPECT_EQ(bg->effect, 0);
    EXPECT_EQ(bg->srcSurf, 7);
    EXPECT_EQ(bg->x, 100);
    EXPECT_EQ(bg->y, 100);
    EXPECT_EQ(bg->z, 10);
    EXPECT_EQ(bg->priority, 20);
    EXPECT_EQ(bg->shown, 1);
    for (int k = 0; k < 2; k++) {
        CellRec* b = CELLget(buttonCell(2, k));
        ASSERT_NE(b, nullptr) << k;
        EXPECT_EQ(b->x, 100);
        EXPECT_EQ(b->z, 11 + k);
        // The cell holds only the general layer effect; the number from the record, 5, goes into
        // the first field of the cell's own parameter slot.
        EXPECT_EQ(b->effect, LAYER_EFFECT + 1);
        const ExtPrmRec* slot = DRAWextSlot(b->extSlot);
        ASSERT_NE(b->extSlot, 0);
        EXPECT_EQ(slot->field[0], 5);
        EXPECT_EQ(slot->field[1], 1);
        EXPECT_EQ(slot->field[2], 0);
    }
    EXPECT_EQ(CELLget(buttonCell(2, 2)), nullptr);
    // Opening adds the bits 0x808000 to the 0x1 already there. The old value is kept in word 30 of
    // the head record, from which closing can put it back.
    EXPECT_EQ(cursorHideWord, 0x808001u);
    EXPECT_EQ(word(2, 0, 30), 0x1);
    EXPECT_EQ(mouseOn, 1);
    EXPECT_EQ(overlaysOff, 1);
    // The slot number has to be read now, as the cell is gone once the layer closes.
    const int slot0 = CELLget(buttonCell(2, 0))->extSlot;

    post(0x200);
    LAYERupdate();
    EXPECT_EQ(CELLget(bgCell(2)), nullptr);
    EXPECT_EQ(CELLget(buttonCell(2, 0)), nullptr);
    EXPECT_EQ(DRAWextSlot(slot0)->owner, 0u);  // the slot went with its cell
    EXPECT_EQ(cursorHideWord, 0x1u);
    EXPECT_EQ(mouseOn, 0);
    EXPECT_EQ(overlaysOff, 0);
}

// The background stays on the 800 x 600 screen, whether placed by its own
// words or at the mouse around the default button.
TEST_F(LayerProc, PlacementAndEdgeClamp)
{
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t x, y, mx, my;
        int32_t wantX, wantY;
        // Cases that leave this out use button 0. The last one names button 1 in a layer with a
        // single button, so there is nothing to centre on the mouse.
        int def = 0;
    } cases[] = {
        {"own words", 0, 300, 200, 0, 0, 300, 200},
        {"left and top edge", 0, -50, -5, 0, 0, 0, 0},
        {"right and bottom edge", 0, 700, 550, 0, 0, 600, 500},
        {"at the mouse", LayerFlagAtMouse, 0, 0, 400, 300, 400 - 10 - 25, 300 - 40 - 10},
        {"at the mouse near the corner", LayerFlagAtMouse, 0, 0, 790, 595, 600, 500},
        {"at the mouse off the left", LayerFlagAtMouse, 0, 0, 5, 5, 0, 0},
        {"no default button: own words", LayerFlagAtMouse, 250, 150, 400, 300, 250, 150, 1},
    };
    // At the mouse means that the default button's middle lands on it: 400 - 10 - 25 = 365 and 300
    // - 40 - 10 = 250. The clamp comes after that: a mouse at (790, 595) asks for (755, 545) and
    // gets (600, 500), and one at (5, 5) asks for (-30, -45) and gets (0, 0).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        define(3, c.flags, 1, c.def, c.x, c.y);
        mouseX = c.mx;
        mouseY = c.my;
        post(0x301);
        LAYERupdate();
        CellRec* bg = CELLget(bgCell(3));
        ASSERT_NE(bg, nullptr);
        EXPECT_EQ(bg->x, c.wantX);
        EXPECT_EQ(bg->y, c.wantY);
        EXPECT_EQ(CELLget(buttonCell(3, 0))->x, c.wantX);
        // The layer must close before the next case, which has to place it afresh.
        post(0x300);
        LAYERupdate();
    }
}

TEST_F(LayerProc, MouseToButtonMovesThePointerToTheDefaultButton)
{
    define(2, LayerFlagMouseToButton, 3, 1, 100, 100);
    post(0x201);
    LAYERupdate();
    EXPECT_EQ(pointer(), std::make_pair(100 + 70 + kButtonW / 2, 100 + 40 + kButtonH / 2));
}

TEST_F(LayerProc, HoverTakesTheHoveredLookAndItsEffect)
{
    define(2, LayerFlagActive, 3, 0, 100, 100, -1, 4);
    post(0x201);
    LAYERupdate();
    mouseOver(1);
    LAYERupdate();
    EXPECT_EQ(hoverMask(2), 0x2u);
    // The same pointer is read again after the hover ends: the looks are swapped in place in the
    // living cell.
    CellRec* b1 = CELLget(buttonCell(2, 1));
    EXPECT_EQ(b1->srcX, 200);
    EXPECT_EQ(b1->srcSurf, 9);
    EXPECT_EQ(DRAWextSlot(b1->extSlot)->field[0], 104);
    EXPECT_EQ(CELLget(buttonCell(2, 0))->srcX, 0);
    // The right edge is outside the button.
    mouseX = 100 + 70 + kButtonW;
    // Button 1 covers x 170 to 219, so 220 is the first column that no longer counts.
    LAYERupdate();
    EXPECT_EQ(hoverMask(2), 0u);
    EXPECT_EQ(b1->srcX, 0);
    EXPECT_EQ(DRAWextSlot(b1->extSlot)->field[0], 4);
}

TEST_F(LayerProc, OkNeedsAHoveredButtonWhileCancelAlwaysPosts)
{
    define(2, LayerFlagActive, 2, 0);
    post(0x201);
    LAYERupdate();
    releasedMask = 0x10;  // OK over nothing
    LAYERupdate();
    EXPECT_EQ(LAYERqueueLength(), 0);
    EXPECT_EQ(word(2, 0, 31), 0);

    mouseOver(1);
    // The release from the frame before is still set, as only the tests clear the input words.
    LAYERupdate();  // this frame's release: over button 1
    EXPECT_EQ(queue(), (std::vector<uint32_t>{0x251}));
    EXPECT_EQ(word(2, 0, 31), 0x251);

    // A pressed OK counts only with LayerFlagOnPress.
    releasedMask = 0;
    pressedMask = 0x10;
    LAYERupdate();
    EXPECT_EQ(LAYERqueueLength(), 0);

    clearInput();
    releasedMask = 0x20;
    // Cancel is posted though the mouse is over nothing, and word 31 of the head record now holds
    // it as the latest decision.
    LAYERupdate();
    EXPECT_EQ(queue(), (std::vector<uint32_t>{0x240}));
    EXPECT_EQ(word(2, 0, 31), 0x240);
}

TEST_F(LayerProc, DecisionGoesBeforeTheLayersFirstEvent)
{
    define(2, LayerFlagActive | LayerFlagOnPress | LayerFlagOneEvent, 2, 0);
    post(0x201);
    LAYERupdate();
    // A message of layer 2 and one of layer 5 wait: the one-event layer
    // drains one per frame, so the decision lands before the layer's next.
    post(0x2AA);
    // The later post is taken first: this frame drains 0x2AB and leaves 0x2AA, and the decision
    // 0x250 then goes in ahead of it.
    post(0x2AB);
    mouseOver(0);
    pressedMask = 0x10;
    LAYERupdate();
    EXPECT_EQ(queue(), (std::vector<uint32_t>{0x250, 0x2AA}));
}

TEST_F(LayerProc, BlockBelowLeavesLaterLayersInTheirNormalLookAndDeaf)
{
    // Layer 2 sits at (400, 400), well away from layer 3's buttons. The mouse at (135, 150) is
    // therefore over a button of the blocked layer only, and an OK there must post nothing.
    define(2, LayerFlagActive | LayerFlagBlockBelow, 1, 0, 400, 400);
    define(3, LayerFlagActive, 2, 0);
    post(0x301);
    post(0x201);
    LAYERupdate();
    mouseOver(0);
    releasedMask = 0x10;
    LAYERupdate();
    EXPECT_EQ(hoverMask(3), 0u);
    EXPECT_EQ(CELLget(buttonCell(3, 0))->srcX, 0);
    EXPECT_EQ(CELLget(buttonCell(3, 0))->shown, 1);
    EXPECT_EQ(LAYERqueueLength(), 0);
    // Nor does a blocked layer take a cancel: only the blocking one posts.
    releasedMask = 0x20;
    LAYERupdate();
    EXPECT_EQ(queue(), (std::vector<uint32_t>{0x240}));
    LAYERcommand(0x10, -1, 0, nullptr);
    // Once the blocking layer closes, layer 3 answers again.
    post(0x200);
    // With the release still set, the frame that closes layer 2 could already post a decision or a
    // cancel and blur the check that follows.
    releasedMask = 0;
    LAYERupdate();
    releasedMask = 0x10;
    LAYERupdate();
    EXPECT_EQ(hoverMask(3), 0x1u);
    EXPECT_EQ(queue(), (std::vector<uint32_t>{0x350}));
}

TEST_F(LayerProc, HideBelowHidesLaterLayersAndShowsThemAgain)
{
    define(2, LayerFlagActive | LayerFlagHideBelow, 1, 0, 400, 400);
    define(4, LayerFlagActive, 2, 0);
    post(0x401);
    post(0x201);
    LAYERupdate();
    // Hidden cells stay allocated with shown at 0, so showing them again needs no new opening.
    for (int n : {bgCell(4), buttonCell(4, 0), buttonCell(4, 1)}) EXPECT_EQ(CELLget(n)->shown, 0) << n;
    EXPECT_EQ(CELLget(bgCell(2))->shown, 1);
    post(0x200);
    LAYERupdate();
    for (int n : {bgCell(4), buttonCell(4, 0), buttonCell(4, 1)}) EXPECT_EQ(CELLget(n)->shown, 1) << n;
}

// Keys step through the buttons and wrap; without a hovered button they go
// to the default button. The pointer moves; the hover follows next frame.
TEST_F(LayerProc, KeysStepAndWrap)
{
    struct Case {
        const char* what;
        int hovered;  // -1: the mouse over none
        uint32_t keys;
        int want;
    } cases[] = {
        {"down to the default", -1, 0x8, 1},
        {"up to the default", -1, 0x4, 1},
        {"wheel down from the last wraps", 2, 0x80000000u, 0},
        {"up from the first wraps", 0, 0x4, 2},
        {"right steps on", 0, 0x2, 1},
        {"left steps back", 2, 0x1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        define(2, LayerFlagActive, 3, 1);
        post(0x201);
        LAYERupdate();
        if (c.hovered >= 0) mouseOver(c.hovered);
        // The step starts from the button hovered when the key arrives, so one frame has to record
        // the hover first.
        LAYERupdate();
        repeatMask1 = c.keys;
        LAYERupdate();
        EXPECT_EQ(pointer(), std::make_pair(100 + 10 + 60 * c.want + kButtonW / 2, 100 + 40 + kButtonH / 2));
        repeatMask1 = 0;
        // Feeds the moved pointer back as the next frame's mouse position, which is what lets the
        // hover follow.
        mouseX = pointer().first;
        mouseY = pointer().second;
        LAYERupdate();
        EXPECT_EQ(hoverMask(2), 1u << c.want);
        post(0x200);
        LAYERupdate();
        clearInput();
        PLATinputReset();
    }
}

TEST_F(LayerProc, KeysWithoutButtonsOrATargetDoNothing)
{
    define(2, LayerFlagActive, 0, 0);
    // Two ways to have no target: layer 2 has no buttons at all, and layer 3 has two but names
    // button 5 as its default.
    define(3, LayerFlagActive, 2, 5);  // the default button is none of them
    post(0x301);
    post(0x201);
    LAYERupdate();
    // A recognisable place that is no button's middle, so any move by the layers would show.
    INPmoveCursor(33, 44);
    for (uint32_t keys : {0x4u, 0x8u, 0x40000000u, 0x80000000u}) {
        repeatMask1 = keys;
        EXPECT_EQ(LAYERupdate(), 0);
        EXPECT_EQ(pointer(), std::make_pair(33, 44)) << keys;
    }
}

TEST_F(LayerProc, ButtonCountAboveSevenIsClamped)
{
    define(2, LayerFlagActive, 40, 0);
    post(0x201);
    LAYERupdate();
    for (int k = 0; k < 7; k++) EXPECT_NE(CELLget(buttonCell(2, k)), nullptr) << k;
    // Cell 128 would be the eighth button. The count of 40 must stop at seven both when opening
    // and when closing.
    EXPECT_EQ(CELLget(buttonCell(2, 7)), nullptr);
    post(0x200);
    LAYERupdate();
    for (int k = 0; k < 7; k++) EXPECT_EQ(CELLget(buttonCell(2, k)), nullptr) << k;
}

TEST_F(LayerProc, CellNumbersOutsideTheDrawableCellsAreRefused)
{
    CellRec* task = CELLalloc(CELL_TASK_MAIN);
    ASSERT_NE(task, nullptr);
    // A mark that would be lost if opening the layer made this cell anew.
    task->x = 77;
    for (int32_t n : {int32_t(CELL_TASK_MAIN), -1, 5000}) {
        SCOPED_TRACE(n);
        int32_t bg[32] = {7, -1, n, 0, 0, kBgW, kBgH, 0, 0, 100, 100};
        LAYERcommand(1, 2, 1, bg);
        // With no buttons, the background is the only cell the layer could open, so the bad number
        // is tested alone.
        int32_t head[32] = {int32_t(LayerFlagActive), 0};
        LAYERcommand(1, 2, 0, head);
        post(0x201);
        LAYERupdate();
        post(0x200);
        LAYERupdate();
        // The same pointer and the same x show that opening did not replace the task cell and
        // closing did not free it.
        EXPECT_EQ(CELLget(CELL_TASK_MAIN), task);
        EXPECT_EQ(task->x, 77);
    }
    CELLfree(CELL_TASK_MAIN);
}

TEST_F(LayerProc, FullQueueDropsAnEventInsertedBehindItsEnd)
{
    // LAYERupdate() is not called here, so codes such as 0x500 and 0x501 are not acted on and
    // simply fill the queue. Position 99 lies past the layer's events and so means behind the last
    // of them.
    for (int i = 0; i < LAYER_QUEUE_SIZE; i++) {
        int32_t e = 0x500 + i;
        LAYERcommand(0x13, 5, 99, &e);
    }
    ASSERT_EQ(LAYERqueueLength(), LAYER_QUEUE_SIZE);
    int32_t e = 0x5FF;
    LAYERcommand(0x13, 5, 99, &e);  // behind the layer's last event: position 16
    EXPECT_EQ(LAYERqueueLength(), LAYER_QUEUE_SIZE);
    EXPECT_EQ(LAYERqueueAt(LAYER_QUEUE_SIZE - 1), 0x50Fu);
    for (int i = 0; i < LAYER_QUEUE_SIZE; i++) EXPECT_NE(LAYERqueueAt(i), 0x5FFu);
}

// The system sounds play on their channels when the flags ask for them:
// the channel layer mixes by hand, the sounds come from a program folder.
class LayerSounds : public LayerProc {
protected:
    std::string dir;
    void SetUp() override
    {
        LayerProc::SetUp();
        dir = TESTmakeTempDir("layersnd");
        ASSERT_FALSE(dir.empty());
        for (const char* name : {"SEok", "SEcancel", "SEcmove"})
            ASSERT_TRUE(TESTwriteFile(dir + "/Sound/" + name + ".WAV", wav()));
        TESTuseProgramFolder(dir);
        AUDsetManual(1);
        ASSERT_EQ(1, DSLcreate(reinterpret_cast<WinHandle>(0x10), 0x800));
        SNDresetChannels();
    }
    void TearDown() override
    {
        // The channels are reset before the sound layer they play on is released, and the folder
        // goes last, after nothing points to it.
        SNDresetChannels();
        DSLrelease();
        AUDsetManual(0);
        TESTuseProgramFolder("");
        TESTremoveDir(dir);
        LayerProc::TearDown();
    }
    // Builds a 16-bit stereo PCM file at 44100 Hz in memory. At 4 bytes a frame, 4000 frames make
    // 16000 bytes of data, so the RIFF size field is 36 + 16000 = 16036.
    static std::string wav()
    {
        std::string b;
        // WAV numbers are little-endian, so the lowest byte goes first: put(1000, 2) appends 0xE8,
        // then 0x03.
        auto put = [&b](uint32_t v, int bytes) {
            for (int i = 0; i < bytes; i++) b.push_back(char(v >> (8 * i)));
        };
        const int frames = 4000;
        b += "RIFF";
        put(36 + frames * 4, 4);
        b += "WAVEfmt ";
        put(16, 4);
        put(1, 2);
        put(2, 2);
        put(44100, 4);
        put(44100 * 4, 4);
        put(4, 2);
        put(16, 2);
        b += "data";
        put(frames * 4, 4);
        for (int i = 0; i < frames * 2; i++) put(1000, 2);
        return b;
    }
    // A failed status query counts as not playing.
    static bool playing(int ch)
    {
        uint32_t f = 0;
        return DSLgetStatus(ch, &f) && (f & DSL_PLAYING);
    }
};

TEST_F(LayerSounds, FlagsPickTheSystemSounds)
{
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t released;
        bool over;
        int channel;  // the one channel that must play, -1 none
    } cases[] = {
        {"ok", LayerFlagOkSound, 0x10, true, 30},
        {"ok without its flag", 0, 0x10, true, -1},
        {"ok over nothing", LayerFlagOkSound, 0x10, false, -1},
        {"cancel", LayerFlagCancelSound, 0x20, false, 29},
        {"hover", LayerFlagHoverSound, 0, true, 31},
        {"no hover, no sound", LayerFlagHoverSound, 0, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        define(2, LayerFlagActive | c.flags, 2, 0);
        post(0x201);
        LAYERupdate();
        // The sounds are loaded again after the opening frame, so none is playing when the tested
        // frame starts. Loading alone does not start a channel, which the cases expecting silence
        // rely on.
        SNDresetChannels();
        ASSERT_NE(0, SNDloadPcm("SEcmove", 31));
        ASSERT_NE(0, SNDloadPcm("SEok", 30));
        ASSERT_NE(0, SNDloadPcm("SEcancel", 29));
        if (c.over) mouseOver(0);
        releasedMask = c.released;
        LAYERupdate();
        // All three channels are checked, so a wrong extra sound fails the case as much as a
        // missing one.
        for (int ch : {29, 30, 31}) EXPECT_EQ(playing(ch), ch == c.channel) << ch;
        // The hover sound plays when the hover changes, not while it stays.
        if (c.channel == 31) {
            // The mouse has not moved, so the hover is the same in the next frame and the freshly
            // loaded sound must stay silent.
            SNDstopPcm(31);
            SNDloadPcm("SEcmove", 31);
            releasedMask = 0;
            LAYERupdate();
            EXPECT_FALSE(playing(31));
        }
        post(0x200);
        LAYERupdate();
        clearInput();
        LAYERcommand(0x10, -1, 0, nullptr);
    }
}
}

namespace {
// Voice numbers: below 100 by global value 27, from 100 on character and
// index in one number. Which file channel 7 took tells the call.
TEST_F(LayerSounds, VoiceNumbersPickCharacterAndIndex)
{
    // Nine files named by character and index, so the path on channel 7 shows which pair was
    // picked.
    for (int c : {3, 4, 5})
        for (int i : {1, 2, 3}) {
            const std::string name = "v" + std::to_string(c) + "_" + std::to_string(i);
            ASSERT_TRUE(TESTwriteFile(dir + "/Sound/" + name + ".WAV", wav()));
        }
    struct Case {
        const char* what;
        int32_t value27, v;
        const char* path;  // "" nothing plays
    } cases[] = {
        {"zero plays nothing", 0, 0, ""},
        {"hundreds name the index", 0, 305, "Sound\\v5_3.WAV"},
        {"value 27 is the index", 2, 4, "Sound\\v4_2.WAV"},
        {"value 1 picks by weight", 1, 3, "Sound\\v3_1.WAV"},
        {"value 1, negative: the last voice played", 1, -5, "Sound\\v5_2.WAV"},
    };
    // From 100 on, the hundreds give the index and the rest the character: 305 is character 5,
    // index 3. Below 100 the number is the character, and global value 27 gives the index, or with
    // value 1 asks for a pick by weight.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SNDresetVoices();
        for (int c : {3, 4, 5})
            for (int i : {1, 2, 3}) {
                const std::string name = "v" + std::to_string(c) + "_" + std::to_string(i);
                // Character 3 has one voice to pick by weight.
                SNDsetVoiceEntry(c, i, c == 3 && i != 1 ? 0 : 1, VOICE_ENABLED, name.c_str());
            }
        // Sets up the negative case: index 2 was last played, here by character 4, so -5 must pick
        // index 2 of character 5. The stop after it empties the channel's path, which the case
        // that plays nothing needs.
        SNDplayCharVoice(7, 4, 2);  // the last voice of any character: index 2
        SNDstopPcm(7);
        GlobalStore.GlobalValues[27] = k.value27;
        LAYERplayVoiceSpec(k.v);
        EXPECT_STREQ(SNDchannelPath(7), k.path);
        SNDstopPcm(7);
    }
    GlobalStore.GlobalValues[27] = 0;
    SNDresetVoices();
}

TEST_F(LayerSounds, OpenAndDecisionPlayTheirVoices)
{
    ASSERT_TRUE(TESTwriteFile(dir + "/Sound/open.WAV", wav()));
    ASSERT_TRUE(TESTwriteFile(dir + "/Sound/yes.WAV", wav()));
    SNDresetVoices();
    SNDsetVoiceEntry(6, 1, 1, VOICE_ENABLED, "open");
    SNDsetVoiceEntry(6, 2, 1, VOICE_ENABLED, "yes");
    define(2, LayerFlagActive, 2, 0);
    // Writes the head record again, now with voices: 106 on opening is character 6, index 1, and
    // 206 beside event 0x250 is character 6, index 2. The cell records from define() stay as they
    // were.
    int32_t head[32] = {int32_t(LayerFlagActive), 2, 0, 106, 0x240, 0, 0x250, 206, 0x251, 0};
    LAYERcommand(1, 2, 0, head);
    post(0x201);
    LAYERupdate();
    EXPECT_STREQ(SNDchannelPath(7), "Sound\\open.WAV");
    mouseOver(0);
    releasedMask = 0x10;
    LAYERupdate();
    EXPECT_STREQ(SNDchannelPath(7), "Sound\\yes.WAV");
    SNDresetVoices();
}
}
