/*
 * Drives the layers and their event queue through LAYERcommand, which takes a command number, a
 * layer, a position and a data pointer. An event holds its action in the low byte and its layer
 * above it, so 0x201 is action 1, open, for layer 2. Tests queue events with push or build, let
 * LAYERupdate take them, then check the open flags, what is left in the queue and globals such as
 * register 10 and overlaysOff. SetUp resets the layers first, because that state outlives a test.
 */
#include <gtest/gtest.h>
#include <vector>
#include "engine/drawlist.h"
#include "game/layer.h"
#include "script/vm.h"

namespace {
class Layers : public ::testing::Test {
protected:
    void SetUp() override
    {
        LAYERcommand(0, 0, 0, nullptr);
        RegisterFile[10] = 0;
        exitVoiceChar = 0;
        overlaysOff = 0;
    }
    void TearDown() override { RegisterFile[10] = 0; }

    // Layer -1 with n = -1 puts the event at the head of the whole queue. Taking it by value lets
    // callers pass a literal where the command wants a pointer.
    static void push(int layer, int n, int32_t event) { LAYERcommand(0x13, layer, n, &event); }
    // Makes the queue hold exactly these events, head first.
    static void build(std::vector<uint32_t> events)
    {
        LAYERcommand(0x10, -1, 0, nullptr);
        // Each push lands at the head, so the events go in last to first: {0x210, 0x311} is pushed
        // as 0x311, then 0x210.
        for (size_t i = events.size(); i-- > 0;) push(-1, -1, int32_t(events[i]));
    }
    static std::vector<uint32_t> queue()
    {
        std::vector<uint32_t> q;
        for (int i = 0; i < LAYERqueueLength(); i++) q.push_back(LAYERqueueAt(i));
        return q;
    }
    static bool isOpen(int layer)
    {
        // On the way in, word is the index of the word to read from the record; index 0 is the
        // flags.
        int32_t word = 0;
        return (LAYERcommand(2, layer, 0, &word) & int32_t(LayerFlagOpen)) != 0;
    }
    static void setFlags(int layer, uint32_t flags)
    {
        // The words after the flags go in as zeros. The one test that changes a layer after
        // opening it passes LayerFlagOpen as well.
        int32_t rec[32] = {int32_t(flags)};
        LAYERcommand(1, layer, 0, rec);
    }
};

TEST_F(Layers, OpenAndCloseEventsSwitchTheOverlaysAndRestoreThem)
{
    setFlags(1, LayerFlagActive);
    push(-1, -1, 0x101);
    EXPECT_EQ(LAYERupdate(), 0);
    EXPECT_TRUE(isOpen(1));
    EXPECT_EQ(overlaysOff, 1);
    EXPECT_EQ(drawAll, 1);
    push(-1, -1, 0x100);
    LAYERupdate();
    EXPECT_FALSE(isOpen(1));
    EXPECT_EQ(overlaysOff, 0);
    EXPECT_EQ(LAYERqueueLength(), 0);
}

// A layer no script described opens and closes as its flag only: no cell
// is made from its empty records and no state is switched.
TEST_F(Layers, AnUndescribedLayerOpensAsItsFlagOnly)
{
    drawAll = 0;
    push(-1, -1, 0x201);
    LAYERupdate();
    EXPECT_TRUE(isOpen(2));
    EXPECT_EQ(overlaysOff, 0);
    EXPECT_EQ(drawAll, 0);
    // Changed by hand while the layer is open, so a close that put back a saved 0 would show.
    overlaysOff = 1;
    push(-1, -1, 0x200);
    LAYERupdate();
    EXPECT_FALSE(isOpen(2));
    EXPECT_EQ(overlaysOff, 1) << "nothing was saved to put back";
    EXPECT_EQ(drawAll, 0);
    int32_t word = 0;
    EXPECT_EQ(LAYERcommand(2, 2, 0, &word), 0) << "the header is empty again";
    overlaysOff = 0;
}

TEST_F(Layers, ModalOnlyWhileOpenAndActive)
{
    setFlags(2, LayerFlagModal);
    push(-1, -1, 0x201);
    EXPECT_EQ(LAYERupdate(), 0); // open, but not active
    setFlags(4, LayerFlagModal | LayerFlagActive);
    EXPECT_EQ(LAYERupdate(), 0); // active, but not open
    push(-1, -1, 0x401);
    EXPECT_EQ(LAYERupdate(), 1);
    // Layer 0 takes part in events only.
    LAYERcommand(0, 0, 0, nullptr);
    setFlags(0, LayerFlagModal | LayerFlagActive);
    push(-1, -1, 0x001);
    EXPECT_EQ(LAYERupdate(), 0);
}

TEST_F(Layers, GameEndEventsSetRegister10AndCloseFromTheirLayerUp)
{
    for (int l : {0, 1, 2, 5, 15}) push(-1, -1, (l << 8) | 1);
    LAYERupdate();
    // Record 15 of layer 15 starts with -7, the value that 0x1F1 below puts in exitVoiceChar.
    int32_t rec[32] = {-7};
    LAYERcommand(1, 15, 15, rec);
    // Action 0xF0 closes from its own layer up: 3 closes 5 and 15 and leaves 0, 1 and 2 open.
    // Action 0xF1 from layer 1 leaves only layer 0 and also sets register 10.
    push(-1, -1, 0x3F0);
    LAYERupdate();
    EXPECT_TRUE(isOpen(0));
    EXPECT_TRUE(isOpen(1));
    EXPECT_TRUE(isOpen(2));
    EXPECT_FALSE(isOpen(5));
    EXPECT_FALSE(isOpen(15));
    EXPECT_EQ(RegisterFile[10], 0);
    push(-1, -1, 0x1F1);
    LAYERupdate();
    EXPECT_EQ(RegisterFile[10], 1);
    EXPECT_EQ(exitVoiceChar, -7);
    EXPECT_TRUE(isOpen(0));
    EXPECT_FALSE(isOpen(1));
    EXPECT_FALSE(isOpen(2));
}

TEST_F(Layers, CloseEventsLineUpFromFifteenDown)
{
    for (int l : {3, 7, 9}) push(-1, -1, (l << 8) | 1);
    LAYERupdate();
    setFlags(3, LayerFlagOneEvent | LayerFlagOpen); // keeps the drain to one event
    build({0x3F0, 0x0542}); // a message of layer 5 behind it
    LAYERupdate();
    // Only 0x3F0 was taken. Its close events joined the queue behind the waiting 0x0542, highest
    // layer first, and have not acted yet.
    EXPECT_EQ(queue(), (std::vector<uint32_t>{0x0542, 0x900, 0x700, 0x300}));
}

TEST_F(Layers, SaveScreenEventRequestsTheForcedJumpAndCloses)
{
    push(-1, -1, 0x401);
    LAYERupdate();
    ScriptRequestWord = 0x5;
    push(-1, -1, 0x2F2);
    LAYERupdate();
    // The bit 0x2000000 is added to the 0x5 already there, so earlier requests in the word
    // survive.
    EXPECT_EQ(ScriptRequestWord, 0x2000005u);
    EXPECT_FALSE(isOpen(4));
    EXPECT_EQ(RegisterFile[10], 0);
    ScriptRequestWord = 0;
}

TEST_F(Layers, OneEventLayerDrainsOneEventPerFrame)
{
    // The limit holds although layer 2 is never opened here.
    setFlags(2, LayerFlagOneEvent);
    push(-1, 0, 0x255);
    push(-1, 0, 0x256);
    push(-1, 0, 0x257);
    LAYERupdate();
    EXPECT_EQ(LAYERqueueLength(), 2);
    LAYERupdate();
    EXPECT_EQ(LAYERqueueLength(), 1);
    LAYERupdate();
    EXPECT_EQ(LAYERqueueLength(), 0);
}

TEST_F(Layers, QueuePositionRules)
{
    build({0x210, 0x311, 0x212});
    // The n-th event of a layer, the first for n = -1.
    EXPECT_EQ(LAYERcommand(0x12, 2, -1, nullptr), 0x210);
    // Positions count from 0 among the layer's own events, so n = 1 passes over 0x311.
    EXPECT_EQ(LAYERcommand(0x12, 2, 1, nullptr), 0x212);
    // n = -2 names no event for reading: the count.
    EXPECT_EQ(LAYERcommand(0x12, 2, -2, nullptr), 2);
    // Past the queue's length: the layer's last event.
    EXPECT_EQ(LAYERcommand(0x12, 3, 5, nullptr), 0x311);
    EXPECT_EQ(LAYERcommand(0x12, 4, 0, nullptr), 0);
    EXPECT_EQ(LAYERcommand(0x11, 2, 0, nullptr), 2);
    EXPECT_EQ(LAYERcommand(0x11, -1, 0, nullptr), 3);
    // Remove with n = -2 takes the layer's first event.
    EXPECT_EQ(LAYERcommand(0x15, 2, -2, nullptr), 0);
    EXPECT_EQ(queue(), (std::vector<uint32_t>{0x311, 0x212}));
    int32_t e = 0x2AA;
    EXPECT_EQ(LAYERcommand(0x14, 2, 0, &e), 0);
    EXPECT_EQ(queue(), (std::vector<uint32_t>{0x311, 0x2AA}));
    // Insert before the first event of all.
    push(-1, -1, 0x101);
    EXPECT_EQ(queue(), (std::vector<uint32_t>{0x101, 0x311, 0x2AA}));
    LAYERcommand(0x10, 3, 0, nullptr);
    EXPECT_EQ(queue(), (std::vector<uint32_t>{0x101, 0x2AA}));
    LAYERcommand(0x10, -1, 0, nullptr);
    EXPECT_EQ(LAYERqueueLength(), 0);
}

TEST_F(Layers, FullQueueDropsItsLastEvent)
{
    std::vector<uint32_t> full;
    for (int i = 0; i < LAYER_QUEUE_SIZE; i++) full.push_back(0x500 + i);
    build(full);
    push(-1, -1, 0x101);
    EXPECT_EQ(LAYERqueueLength(), LAYER_QUEUE_SIZE);
    EXPECT_EQ(LAYERqueueAt(0), 0x101u);
    EXPECT_EQ(LAYERqueueAt(1), 0x500u);
    // The events were 0x500 to 0x500 + LAYER_QUEUE_SIZE - 1. Each moved back one place and the
    // last fell off, so the final slot holds the one before it.
    EXPECT_EQ(LAYERqueueAt(LAYER_QUEUE_SIZE - 1), 0x500u + LAYER_QUEUE_SIZE - 2);
}

TEST_F(Layers, NumbersOutsideTheTableDoNothing)
{
    int32_t rec[32] = {1};
    int32_t word = 0;
    EXPECT_EQ(LAYERcommand(1, 16, 0, rec), 0);
    EXPECT_EQ(LAYERcommand(1, -1, 0, rec), 0);
    EXPECT_EQ(LAYERcommand(1, 0, 16, rec), 0);
    EXPECT_EQ(LAYERcommand(2, 16, 0, &word), 0);
    // A record has words 0 to 31, so 32 and -1 lie just outside it.
    word = 32;
    EXPECT_EQ(LAYERcommand(2, 0, 0, &word), 0);
    word = -1;
    EXPECT_EQ(LAYERcommand(2, 0, 0, &word), 0);
    // Events of layers beyond the table are taken and dropped.
    push(-1, 0, 0x2001);
    // Both events name layer 0x20, which is 32. They still leave the queue, so they cannot hold up
    // events behind them.
    push(-1, 0, 0x20F0);
    EXPECT_EQ(LAYERupdate(), 0);
    EXPECT_EQ(LAYERqueueLength(), 0);
}
}
