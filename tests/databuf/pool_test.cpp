// The pool itself: the draw effects' accessor, the block cap, the 16-bit
// fields, slot numbers outside 0..31 and the module reset.
#include "databuf_fixture.h"

namespace {
using Pool = DataBufTest;

// Checks the rules that hold for the slots of every table kind: what the block accessor hands out,
// when a new block replaces an old one, and what a refused request leaves behind. The tests
// allocate through the command handlers and then look at DataBufTable directly, where a freed slot
// has a null block and size 0. Refusals are shown by marking a slot first and comparing it
// afterwards. The last test sends the same kinds of command through a compiled script and reads
// the results from registers.
TEST_F(Pool, AccessorGivesABlockOnlyForASlotHoldingTheBytesAsked)
{
    call(DBUFcmdPalAlloc, {3, 4});
    ASSERT_NE(DataBufTable[3].block, nullptr);
    EXPECT_EQ(DataBufTable[3].size, 16u);
    EXPECT_EQ(DBUFblock(3, 0), DataBufTable[3].block);
    EXPECT_EQ(DBUFblock(3, 16), DataBufTable[3].block);
    // Four entries make 16 bytes, so 16 is the largest request granted.
    EXPECT_EQ(DBUFblock(3, 17), nullptr);
    // The low 32 bits of this size are all zero, so a narrowed compare would take it for a request
    // of 0 bytes.
    EXPECT_EQ(DBUFblock(3, uint64_t(1) << 40), nullptr) << "sizes are compared in 64 bits";
    EXPECT_EQ(DBUFblock(4, 0), nullptr) << "an empty slot";
    EXPECT_EQ(DBUFblock(-1, 0), nullptr);
    EXPECT_EQ(DBUFblock(32, 0), nullptr);
    EXPECT_EQ(DBUFblock(INT32_MIN, 0), nullptr);
}

TEST_F(Pool, NewBlocksAreZeroAndReplaceTheOldOne)
{
    call(DBUFcmdPalAlloc, {0, 2});
    call(DBUFcmdPalSet, {0, 1, 0x123456, 0, 0});
    // The old block had entry 1 set, so all zeros below means that no old bytes are carried over.
    call(DBUFcmdPalAlloc, {0, 3});
    EXPECT_EQ(bytesOf(0), std::string(12, '\0'));
    call(DBUFcmdPalFree, {0});
    EXPECT_EQ(DataBufTable[0].block, nullptr);
    EXPECT_EQ(DataBufTable[0].size, 0u);
}

// Requests past the 256 MB cap, past a 16-bit field or negative leave the
// slot as it was.
TEST_F(Pool, OversizeRequestsAreRefusedAndKeepTheSlot)
{
    // The cap is 268435456 bytes. The palette asks for 67108865 * 4, one entry too many, and the
    // raster table for 44739243 * 6 = 268435458, where one line fewer would fit. The parameter
    // map's exponents add to 26, and 2^26 entries of 8 bytes are twice the cap.
    struct Case {
        const char* what;
        KeywordHandler h;
        std::vector<int32_t> args;
    } cases[] = {
        {"palette past the cap", DBUFcmdPalAlloc, {5, 67108865}},
        {"negative palette", DBUFcmdPalAlloc, {5, -1}},
        {"lookup table past the cap", DBUFcmdLTblAlloc, {5, 8388609}},
        {"lookup table past 32 bits", DBUFcmdLTblAlloc, {5, INT32_MAX}},
        {"grid width past 16 bits", DBUFcmdPDiv16Alloc, {5, 65536, 1}},
        {"grid height negative", DBUFcmdPDiv16Alloc, {5, 1, -1}},
        {"grid past the cap", DBUFcmdPDiv16Alloc, {5, 65535, 65535}},
        {"raster table past the cap", DBUFcmdRstExAlloc, {5, 44739243}},
        {"raster table negative", DBUFcmdRstExAlloc, {5, -6}},
        {"axis map width past its field", DBUFcmdAxisMapCtrl, {0, 5, 32768, 1, 1, 1}},
        {"axis map count negative", DBUFcmdAxisMapCtrl, {16, 5, 4, 4, -1, 1}},
        {"axis map past the cap", DBUFcmdAxisMapCtrl, {1, 5, 32767, 32767, 1, 1}},
        {"parameter map past the cap", DBUFcmdPrmMapCtrl, {0, 5, 10, 10, 6, 1}},
        {"parameter map negative exponent", DBUFcmdPrmMapCtrl, {0, 5, -1, 1, 1, 1}},
        {"FreeDB table past the cap", FDBcmdFreeDBCtrl, {100, 5, 0, 7, 1024, 2, 65536, 65536}},
        {"FreeDB row size negative", FDBcmdFreeDBCtrl, {100, 5, 0, 7, -4, 1, 1}},
    };
    for (const Case& c : cases) {
        // Each case starts from the same marked block, so an earlier failure can't carry over into
        // a later case.
        call(DBUFcmdPalAlloc, {5, 3});
        // The mark in the last entry tells the old block from a zeroed new one of the same size.
        call(DBUFcmdPalSet, {5, 2, 0x00ABCDEF, 0, 0});
        const std::string before = bytesOf(5);
        call(c.h, c.args);
        EXPECT_EQ(bytesOf(5), before) << c.what;
    }
    EXPECT_EQ(RegisterFile[100], 0) << "FreeDBCtrl 0 gives 0 when nothing was allocated";
}

// Slot numbers outside 0..31 reach no slot and no memory.
TEST_F(Pool, SlotsOutsideTheTableDoNothing)
{
    // With 4 bytes in every slot, a stray free or an allocation of another size shows up as a
    // changed size.
    for (int s = 0; s < DBUF_SLOTS; s++) call(DBUFcmdPalAlloc, {s, 1});
    // Cut to five bits these would hit real slots: 32 gives 0, -1 gives 31 and 1000 gives 8.
    for (int32_t slot : {32, -1, 1000, INT32_MIN}) {
        const std::vector<std::pair<KeywordHandler, std::vector<int32_t>>> calls = {
            {DBUFcmdPalAlloc, {slot, 4}}, {DBUFcmdPalFree, {slot}}, {DBUFcmdPalGet, {slot, 0, 1, 10}},
            {DBUFcmdPalSet, {slot, 0, 1, 0, 0}}, {DBUFcmdPalSetGroup, {slot, 0, 0, 0, 1, 0, 0}},
            {DBUFcmdLTblAlloc, {slot, 1}}, {DBUFcmdLTblFree, {slot}}, {DBUFcmdLTblSet, {slot, 0, 0}},
            {DBUFcmdLTblSet2, {slot, 0, 1, 0, 1}}, {DBUFcmdPDiv16Alloc, {slot, 2, 2}}, {DBUFcmdPDiv16Free, {slot}},
            {DBUFcmdPDiv16Get, {slot, 0, 0, 10, 11}}, {DBUFcmdPDiv16Set, {slot, 0, 0, 0, 1, 1, 0, 0}},
            {DBUFcmdPDiv16Auto, {slot, 0, 0, 0, 0, 5}}, {DBUFcmdRstExAlloc, {slot, 2}}, {DBUFcmdRstExFree, {slot}},
            {DBUFcmdRstExGet, {slot, 0, 10, 11, 12}}, {DBUFcmdRstExSet, {slot, 0, 10, 11, 12}},
            {DBUFcmdRstExAuto, {slot, 0xFF, 0, 1}}, {DBUFcmdAxisMapCtrl, {0, slot, 2, 2, 2, 2}},
            {DBUFcmdAxisMapCtrl, {256, slot, 1}}, {DBUFcmdPrmMapCtrl, {0, slot, 1, 1, 1, 1}},
            {DBUFcmdPrmMapCtrl, {255, slot}}, {FDBcmdFreeDBCtrl, {20, slot, 0, 0, 4, 0}},
            {FDBcmdFreeDBCtrl, {20, slot, 0xFFFF}}, {FDBcmdFreeDBCtrl, {20, slot, 0x100, 10, 0, 1}},
        };
        // The read commands name these registers as targets, so a read that went through would
        // overwrite the 77.
        RegisterFile[10] = RegisterFile[11] = RegisterFile[12] = 77;
        for (const auto& [h, args] : calls) call(h, args);
        EXPECT_EQ(RegisterFile[10], 77) << slot;
        for (int s = 0; s < DBUF_SLOTS; s++) EXPECT_EQ(DataBufTable[s].size, 4u) << "slot " << s << " after " << slot;
    }
}

TEST_F(Pool, DrawResetFreesEverySlot)
{
    // Filling every third slot lets the reset meet both held and empty slots.
    for (int s = 0; s < DBUF_SLOTS; s += 3) call(DBUFcmdRstExAlloc, {s, 10});
    DRAWreset();
    for (int s = 0; s < DBUF_SLOTS; s++) {
        EXPECT_EQ(DataBufTable[s].block, nullptr);
        EXPECT_EQ(DataBufTable[s].size, 0u);
    }
}

// The keywords reach these handlers from compiled scripts.
TEST_F(Pool, ScriptsReachTheCommands)
{
    // RstExSet takes register numbers, not values, so @10 must be set before it. PalGet copies
    // entries 4 and 5 to registers 300 and 301, and RstExGet skips the middle field through -1.
    run("PalAlloc 2, 8\n"
        "PalSet 2, 5, 0xFF0000, 1, 128\n"
        "PalGet 2, 4, 2, 300\n"
        "RstExAlloc 1, 4\n"
        "@10 = -5\n"
        "RstExSet 1, 3, 10, 10, 10\n"
        "RstExGet 1, 3, 310, -1, 311\n"
        "FreeDBCtrl 320, 7, 0, 9, 8, 2, 3, 4\n");
    EXPECT_EQ(RegisterFile[300], 0);
    EXPECT_EQ(RegisterFile[301], 0x800000);
    EXPECT_EQ(RegisterFile[310], -5);
    EXPECT_EQ(RegisterFile[311], -5);
    // The result equals the product of the last two arguments, 3 * 4.
    EXPECT_EQ(RegisterFile[320], 12);
}
}  // namespace
