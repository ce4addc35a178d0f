// The event scheduler from scripts: definitions, the selection pass, the
// queue commands, reading and writing events, packing and ordering.
#include "events_fixture.h"
#include <cstring>
#include "script/math.h"
#include "script/pagemode.h"

namespace {

using Schedule = EventScripts;

// Drives the scheduler by running small scripts of EvtCtrl commands, then checks the event table,
// the five queues and the script registers directly. Most scripts clear with EvtCtrl(0), define
// events, set eligibility registers and start a selection pass with 0x30 or queue entries by hand.
// Queues hold event table indices, not ids, so many tests define a filler first to take index 0,
// which 0x18 does not queue. Tables, queues and registers persist from one run to the next within
// a test, so a second script continues where the first stopped.
TEST_F(Schedule, DefiningAnIdAgainOverwritesInPlaceAndAFullTableIgnoresANewId)
{
    std::string src = "EvtCtrl(0)\n" + define(Ev{.id = 7, .priority = 1}) + define(Ev{.id = 8}) +
                      define(Ev{.id = 7, .priority = 5, .name = "again"});
    // Seventeen groups, 100 to 116, go into a table of sixteen, so the last one, 116, must be the
    // one that is missing.
    for (int g = 0; g < 17; g++)
        src += "EvtCtrl(1, " + std::to_string(100 + g) + ", \"g\")\n";
    run(src);
    EXPECT_EQ(EvtTables.eventCount, 2);
    EXPECT_EQ(EvtTables.events[0].priority, 5);
    EXPECT_STREQ(EvtTables.events[0].name, "again");
    EXPECT_EQ(EvtTables.groupCount, 16);
    EXPECT_EQ(EVTfindGroup(116), -1);
}

TEST_F(Schedule, ChanceHundredEntersOnceAndStaysOutWhileQueued)
{
    // Two passes run in a row: the second finds the event still queued and must not add it again.
    // The 0x32 reads then give index 1 for queue 3 and -1 for the empty queue 0.
    run("EvtCtrl(0)\n" + filler() + define(Ev{.queue = 3}) +
        "@200 = 1\nEvtCtrl(0x30, -1, 0)\nEvtCtrl(0x30, -1, 0)\nEvtCtrl(0x32, 300, 3)\nEvtCtrl(0x32, 301, 0)\n");
    EXPECT_EQ(queueOf(3), "1");
    EXPECT_EQ(RegisterFile[300], 1);
    EXPECT_EQ(RegisterFile[301], -1);
}

// The event enters when the low byte, read as signed, is above zero: 0x101 counts as 1 and enters,
// while 0x100 counts as 0 and 0x80 as -128, so both stay out. Register numbers -1 and 5000 lie
// outside the file and make the event ineligible.
TEST_F(Schedule, EligibilityIsTheSignedLowByteOfTheRegister)
{
    struct Case {
        int32_t value;
        int elig;
        bool enters;
    } cases[] = {{1, 200, true}, {0x101, 200, true}, {0, 200, false}, {0x80, 200, false}, {0x7f, 200, true},
        {0x100, 200, false}, {1, -1, false}, {1, 5000, false}};
    for (const Case& c : cases) {
        // GoogleTest calls SetUp and TearDown once per test, so the loop calls them itself to give
        // each case a fresh state. The register is set after SetUp for the same reason.
        SetUp();
        RegisterFile[200] = c.value;
        run("EvtCtrl(0)\n" + filler() + define(Ev{.elig = c.elig}) + "EvtCtrl(0x30, -1, 0)\n");
        EXPECT_EQ(EvtQueues[0].count, c.enters ? 1 : 0) << c.value << " in " << c.elig;
        TearDown();
    }
}

TEST_F(Schedule, AQueueByteAboveFourSkipsTheEventAndTheLowByteChoosesTheQueue)
{
    // Queue 5 is one past the last queue, so event 1 goes nowhere; 0x102 has the low byte 2, so
    // event 2 lands in queue 2.
    run("EvtCtrl(0)\n" + filler() + define(Ev{.id = 1, .queue = 5}) + define(Ev{.id = 2, .queue = 0x102}) +
        "@200 = 1\nEvtCtrl(0x30, -1, 0)\n");
    for (int q = 0; q < 5; q++)
        EXPECT_EQ(queueOf(q), q == 2 ? "2" : "") << q;
}

TEST_F(Schedule, MaxPerGroupOneKeepsTheSecondEventOutUntilTheFirstLeaves)
{
    run("EvtCtrl(0)\n" + filler() + define(Ev{.id = 1, .groupId = 3, .maxPerGroup = 1}) +
        define(Ev{.id = 2, .elig = 201, .groupId = 3, .maxPerGroup = 1}) +
        "@200 = 1\n@201 = 1\nEvtCtrl(0x30, -1, 0)\nEvtCtrl(0x30, -1, 0)\n");
    EXPECT_EQ(queueOf(0), "1");
    EXPECT_EQ(EvtQueues[0].groupCounters[3], 1);
    // Clearing register 200 keeps event 1 from competing again once 0x11 has removed it from slot
    // 0. The place in group 3 is then free for event 2, and the counter goes down and back up to
    // 1.
    run("@200 = 0\nEvtCtrl(0x11, 0, 0)\nEvtCtrl(0x30, -1, 0)\n");
    EXPECT_EQ(queueOf(0), "2");
    EXPECT_EQ(EvtQueues[0].groupCounters[3], 1);
}

TEST_F(Schedule, TickOneExpiresAnEntryWithTimerOneAndItsGroupCounter)
{
    // Both passes have 0 as their last argument, so no time passes and the timers still hold their
    // initial values.
    run("EvtCtrl(0)\n" + filler() + define(Ev{.groupId = 5, .timer = 1}) + define(Ev{.id = 2, .elig = 201, .timer = 3}) +
        "@200 = 1\n@201 = 1\nEvtCtrl(0x30, -1, 0)\nEvtCtrl(0x30, -1, 0)\n");
    EXPECT_EQ(queueOf(0), "1,2");
    EXPECT_EQ(EvtQueues[0].timers[0], 1);
    EXPECT_EQ(EvtQueues[0].groupCounters[5], 1);
    // With a tick of 1, event 1 goes from 1 to 0 and leaves, while event 2 goes from 3 to 2 and
    // moves down to slot 0 with its timer. Register 200 is cleared first so that event 1 cannot
    // enter again in the same pass.
    run("@200 = 0\nEvtCtrl(0x30, -1, 1)\n");
    EXPECT_EQ(queueOf(0), "2");
    EXPECT_EQ(EvtQueues[0].timers[0], 2);
    EXPECT_EQ(EvtQueues[0].timers[1], 0);
    EXPECT_EQ(EvtQueues[0].slots[1], 0);
    EXPECT_EQ(EvtQueues[0].groupCounters[5], 0);
}

TEST_F(Schedule, ASeedRegisterRepeatsItsResultAndLeavesTheGeneratorAlone)
{
    std::string src = "EvtCtrl(0)\n" + filler() + "@200 = 1\n";
    // Twelve events at chance 50, spread over the five queues, make the outcome depend on the
    // random draws.
    for (int i = 0; i < 12; i++)
        src += define(Ev{.id = 10 + i, .queue = i % 5, .chance = 50});
    src += "@400 = 1234\nEvtCtrl(0x30, 400, 0)\n";
    // With a seed register the pass must draw from register 400 and advance it, leaving the shared
    // generator at this marker value.
    mathRandomState = 99;
    run(src);
    EXPECT_EQ(mathRandomState, 99u);
    EXPECT_NE(RegisterFile[400], 1234);
    std::string first;
    for (int q = 0; q < 5; q++)
        first += queueOf(q) + ";";
    // At least one event must have entered, or the comparison below would hold for two empty
    // results.
    EXPECT_NE(first, ";;;;;");
    // The definitions and register 200 are still in place, so emptying the queues and restoring
    // the seed is enough to repeat the pass.
    run("EvtCtrl(0x10, -1)\n@400 = 1234\nEvtCtrl(0x30, 400, 0)\n");
    std::string second;
    for (int q = 0; q < 5; q++)
        second += queueOf(q) + ";";
    EXPECT_EQ(first, second);
}

TEST_F(Schedule, SortOrdersByPriorityThenIndexAndMovesTheTimers)
{
    std::string src = "EvtCtrl(0)\n" + filler();
    const int prio[] = {5, 9, 5, 9};
    for (int i = 0; i < 4; i++)
        src += define(Ev{.id = 1 + i, .priority = prio[i], .timer = 10 * (i + 1)});
    // The entries go in as 3, 1, 4, 2, so neither the priority order nor the index order is there
    // beforehand. Indices 2 and 4 have priority 9 and come first, then 1 and 3 with priority 5;
    // each timer is ten times its index, which shows that it moved with its entry.
    run(src + "EvtCtrl(0x18, 1, 3)\nEvtCtrl(0x18, 1, 1)\nEvtCtrl(0x18, 1, 4)\nEvtCtrl(0x18, 1, 2)\nEvtCtrl(0x31)\n");
    EXPECT_EQ(queueOf(1), "2,4,1,3");
    const int32_t timers[] = {20, 40, 10, 30};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(EvtQueues[1].timers[i], timers[i]) << i;
}

TEST_F(Schedule, FindNextWalksEveryMatchThenGivesMinusOne)
{
    std::string src = "EvtCtrl(0)\n" + filler() + define(Ev{.id = 1}) + define(Ev{.id = 7}) + define(Ev{.id = 8});
    // Event 3 was defined with id 8 and gets id 7 here, so that two events share an id for the
    // search by id.
    src += "@300 = 7\nEvtCtrl(0x22, 3, -1, 300)\n";
    // Index 2 at (0,1) and (3,1); id 7 also at (3,0) through index 3.
    src += "EvtCtrl(0x18, 0, 1)\nEvtCtrl(0x18, 0, 2)\nEvtCtrl(0x18, 3, 3)\nEvtCtrl(0x18, 3, 2)\n";
    src += "@300 = -1\n@301 = -1\n";
    // Registers 300 and 301 carry the queue and slot of the last match, and each call goes on
    // after that position. When no match is left both become -1, which is also the starting value,
    // so the fourth search by index begins again at (0,1).
    for (int i = 0; i < 4; i++)
        src += "EvtCtrl(0x16, 300, 301, 2)\n@" + std::to_string(310 + 2 * i) + " = @300\n@" +
               std::to_string(311 + 2 * i) + " = @301\n";
    src += "@300 = -1\n@301 = -1\n";
    for (int i = 0; i < 4; i++)
        src += "EvtCtrl(0x17, 300, 301, 7)\n@" + std::to_string(330 + 2 * i) + " = @300\n@" +
               std::to_string(331 + 2 * i) + " = @301\n";
    run(src);
    const int32_t byIndex[] = {0, 1, 3, 1, -1, -1, 0, 1};
    const int32_t byId[] = {0, 1, 3, 0, 3, 1, -1, -1};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(RegisterFile[310 + i], byIndex[i]) << i;
        EXPECT_EQ(RegisterFile[330 + i], byId[i]) << i;
    }
}

TEST_F(Schedule, IdAndIndexConvertBothWays)
{
    std::string src = "EvtCtrl(0)\n";
    for (int i = 0; i < 7; i++)
        src += define(Ev{.id = 100 + i});
    // The register holding -1 is the one to fill in: index 5 gives id 105, and id 103 gives index
    // 3. An unknown id, 55, and an index past the seven events, 9, leave the -1 standing.
    src += "@300 = -1\n@301 = 5\nEvtCtrl(0x27, 300, 301)\n";
    src += "@302 = 103\n@303 = -1\nEvtCtrl(0x27, 302, 303)\n";
    src += "@304 = 55\n@305 = -1\nEvtCtrl(0x27, 304, 305)\n";
    src += "@306 = -1\n@307 = 9\nEvtCtrl(0x27, 306, 307)\n";
    run(src);
    const int32_t want[] = {105, 5, 103, 3, 55, -1, -1, 9};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(RegisterFile[300 + i], want[i]) << i;
}

TEST_F(Schedule, ReadEventGivesItsFieldsNameAndWeightedPick)
{
    struct Case {
        int w0, w1, w2;
        // The pick is a weighted random choice, so an exact answer is possible just where a single
        // weight is non-zero, or where all are zero, which gives 3. The -2 marks the case where
        // either 0 or 1 is right.
        int pick;
    } cases[] = {{0, 0, 0, 3}, {5, 0, 0, 0}, {0, 4, 0, 1}, {0, 0, 9, 2}, {0x7fffffff, 0x7fffffff, 0, -2}};
    for (const Case& c : cases) {
        SetUp();
        run("EvtCtrl(0)\n" + define(Ev{.id = 42, .elig = 77, .queue = 2, .priority = 6, .placeId = 8, .groupId = 9,
                                 .extra = 11, .w0 = c.w0, .w1 = c.w1, .w2 = c.w2, .name = "Kiyomizu"}) +
            "@321 = 0\nEvtCtrl(0x21, 300, 310, 311, 312, 313, 314, 315, 316, 317, 318, 319, 320, 321, -1)\n");
        EXPECT_EQ(regText(300), "Kiyomizu");
        const int32_t want[] = {42, 77, 2, 6, 8, 9, 11, c.w0, c.w1, c.w2};
        for (int i = 0; i < 10; i++)
            EXPECT_EQ(RegisterFile[310 + i], want[i]) << i;
        if (c.pick >= 0)
            EXPECT_EQ(RegisterFile[320], c.pick);
        else  // Sums past 32 bits still pick one of the weights.
            EXPECT_TRUE(RegisterFile[320] == 0 || RegisterFile[320] == 1) << RegisterFile[320];
        EXPECT_EQ(RegisterFile[321], 0);
        TearDown();
    }
}

TEST_F(Schedule, ReadEventPastTheCountGivesOnlyMinusOne)
{
    // Register 321 holds the index to read. With one event defined, index 1 is past the end, so
    // that register turns to -1 and the field register 310 keeps its 5.
    run("EvtCtrl(0)\n" + define(Ev{}) + "@310 = 5\n@321 = 1\nEvtCtrl(0x21, 300, 310, -1, -1, -1, -1, -1, -1, -1, -1, -1, 320, 321, -1)\n");
    EXPECT_EQ(RegisterFile[310], 5);
    EXPECT_EQ(RegisterFile[320], 0);
    EXPECT_EQ(RegisterFile[321], -1);
}

TEST_F(Schedule, WriteEventTakesTheNameAndFieldsFromRegisters)
{
    // The registers follow the same field order as in 0x21, and -1 leaves a field as it was. Timer
    // and chance are not among the values written here and must keep their defined 4 and 30.
    run("EvtCtrl(0)\n" + define(Ev{.id = 1, .timer = 4, .chance = 30}) +
        "RegSetStr(300, 8, \"Gion\")\n@310 = 9\n@311 = 250\n@312 = 1\n@313 = 7\n"
        "EvtCtrl(0x22, 0, 300, 310, 311, 312, 313, -1, -1, -1, -1, -1, -1)\n");
    const EvtEventRec& e = EvtTables.events[0];
    EXPECT_STREQ(e.name, "Gion");
    EXPECT_EQ(e.id, 9);
    EXPECT_EQ(e.eligibilityReg, 250);
    EXPECT_EQ(e.queue, 1);
    EXPECT_EQ(e.priority, 7);
    EXPECT_EQ(e.initialTimer, 4);
    EXPECT_EQ(e.chance, 30);
}

TEST_F(Schedule, PackingReplacesBytesAndUnpackingSignExtendsThem)
{
    // The arguments run from the low byte up, and -1 keeps a byte: 0x1ff supplies 0xff for byte 0,
    // 0x33 stays, 0x80 replaces 0x22, and 0x11 stays.
    run("@300 = 0x11223344\n@301 = 0x1ff\n@302 = 0x80\nEvtCtrl(0x23, 300, 301, -1, 302, -1)\n"
        "EvtCtrl(0x24, 300, 310, 311, 312, 313)\n");
    EXPECT_EQ(uint32_t(RegisterFile[300]), 0x118033ffu);
    const int32_t bytes[] = {-1, 0x33, -128, 0x11};
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(RegisterFile[310 + k], bytes[k]) << k;
}

TEST_F(Schedule, PackingByIdWritesOnlyEligibilityRegistersInsideTheFile)
{
    // Events share an id only through 0x22: definitions look their id up.
    run("EvtCtrl(0)\n" + define(Ev{.id = 3, .elig = 200}) + define(Ev{.id = 4, .elig = 201}) +
        define(Ev{.id = 13, .elig = 4999}) + define(Ev{.id = 14, .elig = 5000}) + define(Ev{.id = 15, .elig = -7}) +
        "@300 = 3\nEvtCtrl(0x22, 2, -1, 300)\nEvtCtrl(0x22, 3, -1, 300)\nEvtCtrl(0x22, 4, -1, 300)\n"
        "@200 = 0x900\n@201 = 0x900\n@4999 = 0x500\n@301 = 7\n"
        "EvtCtrl(0x25, 3, 301, -1, -1, -1)\nEvtCtrl(0x26, 3, 310, 311, -1, -1)\n");
    // Packing replaces just the low byte, so 0x900 becomes 0x907. Register 201 belongs to id 4 and
    // stays as it was.
    EXPECT_EQ(RegisterFile[200], 0x907);
    EXPECT_EQ(RegisterFile[201], 0x900);
    EXPECT_EQ(RegisterFile[4999], 0x507);
    // The last event with a register in the file gives the bytes.
    EXPECT_EQ(RegisterFile[310], 7);
    // The 5 comes from 0x507 in register 4999; register 200 would have given 9.
    EXPECT_EQ(RegisterFile[311], 5);
}

// Equal values keep the lower index first, so 5, 9, 9, 1 gives 1, 2, 0, 3. The mask in the second
// case leaves out index 1, and the values -999999 and -1000000 are left out in the third; unused
// places at the end are filled with -1.
TEST_F(Schedule, OrderingListsIndicesByDescendingValue)
{
    struct Case {
        int32_t values[4];
        uint32_t mask;
        int32_t want[4];
    } cases[] = {
        {{5, 9, 9, 1}, 0, {1, 2, 0, 3}},
        {{5, 9, 9, 1}, 1u << 5, {2, 0, 3, -1}},
        {{-999999, 3, -1000000, 3}, 0, {1, 3, -1, -1}},
    };
    for (const Case& c : cases) {
        SetUp();
        for (int k = 0; k < 4; k++)
            RegisterFile[300 + k] = c.values[k];
        // A marker just past the four results, to show that the command writes no fifth.
        RegisterFile[310 + 4] = 77;
        run("EvtCtrl(0xf8, 310, 300, 4, " + std::to_string(c.mask) + ")\n");
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(RegisterFile[310 + k], c.want[k]) << k;
        EXPECT_EQ(RegisterFile[314], 77);
        TearDown();
    }
}

TEST_F(Schedule, RegisterRunsStopAtTheEndOfTheFile)
{
    RegisterFile[4997] = 3;
    RegisterFile[4998] = 8;
    RegisterFile[4999] = 6;
    // Eight values are asked for but three remain in the file: 3, 8 and 6, ordered 1, 2, 0.
    // Results start at 4998, so there is room for the first two and the last index is dropped.
    run("EvtCtrl(0xf8, 4998, 4997, 8, 0)\n");
    EXPECT_EQ(RegisterFile[4997], 3);
    EXPECT_EQ(RegisterFile[4998], 1);
    EXPECT_EQ(RegisterFile[4999], 2);
    const std::string name = "a name long enough to run past the end";
    run("EvtCtrl(0)\n" + define(Ev{.name = name.c_str()}) +
        "EvtCtrl(0x21, 4996, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)\n");
    // The table keeps 31 characters of a name. The four registers from 4996 to the end hold 16
    // bytes, which leaves 15 characters and the terminator.
    EXPECT_EQ(EvtTables.events[0].name, name.substr(0, 31));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&RegisterFile[4996])), name.substr(0, 15));
}

TEST_F(Schedule, QueueCommandsCheckTheirQueueSlotAndIndex)
{
    std::string src = "EvtCtrl(0)\n" + filler() + define(Ev{.id = 1, .groupId = 2}) + define(Ev{.id = 2});
    // Index 0 and indices at or past the count add nothing; 0x1c inserts.
    src += "EvtCtrl(0x18, 0, 0)\nEvtCtrl(0x18, 0, 3)\nEvtCtrl(0x18, 5, 1)\nEvtCtrl(0x1c, 0, 0, 3)\n";
    // Adding by hand allows duplicates, and an insert slot past the end appends: 1,1 becomes 1,2,1
    // and then 1,2,1,2.
    src += "EvtCtrl(0x18, 0, 1)\nEvtCtrl(0x18, 0, 1)\nEvtCtrl(0x1c, 0, 1, 2)\nEvtCtrl(0x1c, 0, 9, 2)\n";
    // 0x19 and 0x1d take ids instead of indices. Id 999 is the filler's, so index 0 can be queued
    // this way; id 5 does not exist and adds nothing.
    src += "EvtCtrl(0x19, 1, 999)\nEvtCtrl(0x19, 1, 5)\nEvtCtrl(0x1d, 1, 0, 2)\n";
    src += "EvtCtrl(0x15, 300, 0, 1)\nEvtCtrl(0x15, 301, 0, 15)\nEvtCtrl(0x15, 302, 0, 16)\n";
    run(src);
    EXPECT_EQ(queueOf(0), "1,2,1,2");
    EXPECT_EQ(queueOf(1), "2,0");
    EXPECT_EQ(EvtQueues[0].groupCounters[2], 2);
    EXPECT_EQ(RegisterFile[300], 2);
    EXPECT_EQ(RegisterFile[301], 0);
    // Slot 4 is just past the four entries and removes nothing; slot 0 takes out one copy of event
    // 1, so its group count drops from 2 to 1.
    run("EvtCtrl(0x11, 0, 4)\nEvtCtrl(0x11, 0, 0)\n");
    EXPECT_EQ(queueOf(0), "2,1,2");
    EXPECT_EQ(EvtQueues[0].groupCounters[2], 1);
    run("EvtCtrl(0x12, 2)\nEvtCtrl(0x33, 1)\n");
    EXPECT_EQ(queueOf(0), "1");
    EXPECT_EQ(queueOf(1), "");
    EXPECT_EQ(EvtQueues[0].groupCounters[2], 1);
    run("EvtCtrl(0x13, 1)\n");
    EXPECT_EQ(queueOf(0), "");
    EXPECT_EQ(EvtQueues[0].groupCounters[2], 0);
}

TEST_F(Schedule, AFullQueueTakesNoFurtherEntry)
{
    std::string src = "EvtCtrl(0)\n" + filler() + "@200 = 1\n";
    for (int i = 0; i < 20; i++)
        src += define(Ev{.id = 1 + i, .queue = 4});
    run(src + "EvtCtrl(0x30, -1, 0)\nEvtCtrl(0x18, 4, 1)\nEvtCtrl(0x1c, 4, 0, 1)\n");
    // Fifteen entries fill a queue although twenty events qualify. They enter in table order, so
    // slot 14 holds index 15, and neither the append nor the insert gets past the limit.
    EXPECT_EQ(EvtQueues[4].count, 15);
    EXPECT_EQ(EvtQueues[4].slots[14], 15);
    EXPECT_EQ(EvtQueues[4].slots[15], 0);
}

TEST_F(Schedule, CalendarFieldsDoNothingWithoutACalendar)
{
    // Distinct values make a stray write to any register of the range visible.
    for (int r = 300; r < 320; r++)
        RegisterFile[r] = 1000 + r;
    run("EvtCtrl(0x1f)\nEvtCtrl(0x42, 300, 0x80002fff)\nEvtCtrl(0x41, 305, 0x7)\nEvtCtrl(0x40, 310, 0x7, 1, 1, 1)\n");
    for (int r = 300; r < 320; r++)
        EXPECT_EQ(RegisterFile[r], 1000 + r) << r;
}

TEST_F(Schedule, ReseedWritesTheGeneratorState)
{
    mathRandomState = 0x12345678;
    run("EvtCtrl(0x20, 300, 0)\n");
    EXPECT_EQ(uint32_t(RegisterFile[300]), 0x12345678u);
}

TEST_F(Schedule, AReplayedPageChangesNothing)
{
    run("EvtCtrl(0)\n" + filler() + define(Ev{}) + "EvtCtrl(0x18, 1, 1)\n");
    // In replay the define, clear and reseed commands must have no effect: the filler and one
    // event stay defined, and queue 1 keeps its entry.
    PageModeWord = PageModeReplay;
    replayTask = TASK_MAIN;
    run(define(Ev{.id = 2}) + "EvtCtrl(0x10, -1)\nEvtCtrl(0x20, 300, 0)\n");
    // The mode is put back before the checks, since these globals would otherwise carry replay
    // into whatever runs next.
    PageModeWord = 0;
    replayTask = -1;
    EXPECT_EQ(EvtTables.eventCount, 2);
    EXPECT_EQ(queueOf(1), "1");
    EXPECT_EQ(RegisterFile[300], 0);
}

}  // namespace
