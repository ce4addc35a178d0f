// Palettes and lookup tables: the colour operations, the group selection,
// register runs, and files read loose or from a pack.
#include "databuf_fixture.h"

namespace {
using Palette = DataBufTest;

// Drives the palette and lookup table commands and compares the slot's words, the registers and
// the debug lines with expected values. Palettes hold one 32-bit colour per entry, lookup tables
// rows of eight 32-bit numbers. Files for the load commands are made on the spot, loose or packed,
// with words giving the little-endian bytes of a palette. Calls with a bad range are followed by a
// comparison with a copy taken before, since a refused call must change nothing.
std::string words(std::initializer_list<uint32_t> w)
{
    std::string s;
    for (uint32_t v : w)
        for (int i = 0; i < 4; i++) s.push_back(char(v >> (8 * i)));
    return s;
}

TEST_F(Palette, SetAppliesEachMode)
{
    // The entry is the colour already in the palette and level is a share of 255: red 0xFF at 128
    // adds 128 = 0x80, and 0x10 + 0x80 = 0x90.
    struct Case {
        uint32_t entry, colour;
        int32_t mode, level;
        uint32_t want;
    } cases[] = {
        {0x000000, 0xFF0000, 1, 128, 0x800000},    // halfway toward red
        {0x204060, 0x204060, 1, 77, 0x204060},     // blending a colour with itself keeps it
        {0x10F080, 0x2020A0, 2, 255, 0x30FFFF},    // add, each channel saturating
        {0x101010, 0xFF8000, 2, 128, 0x905010},    // add scaled by the level
        {0x405060, 0x5010FF, 3, 255, 0x004000},    // subtract, each channel at least 0
        {0x123456, 0xFF00FF80, 0, 200, 0xFF00FF80},  // any other mode copies all 32 bits
        {0x123456, 0x80ABCDEF, 7, 0, 0x80ABCDEF},
    };
    for (const Case& c : cases) {
        // A new block for each case zeroes the neighbours, which the checks below rely on.
        call(DBUFcmdPalAlloc, {0, 8});
        // Mode 0 copies the starting colour unchanged, so the second call alone exercises the
        // mode.
        call(DBUFcmdPalSet, {0, 5, int32_t(c.entry), 0, 0});
        call(DBUFcmdPalSet, {0, 5, int32_t(c.colour), c.mode, c.level});
        EXPECT_EQ(u32At(0, 20), c.want) << std::hex << c.entry << " mode " << c.mode;
        EXPECT_EQ(u32At(0, 16), 0u) << "the neighbours stay";
        EXPECT_EQ(u32At(0, 24), 0u);
    }
}

TEST_F(Palette, GroupTouchesTheMatchingEntriesOnly)
{
    call(DBUFcmdPalAlloc, {1, 9});
    // The three numbers after the slot fit the test (i & 1) | 0 == 0, which picks the even
    // entries.
    call(DBUFcmdPalSetGroup, {1, 1, 0, 0, 0x112233, 0, 0});
    for (int i = 0; i < 9; i++) EXPECT_EQ(u32At(1, 4 * i), i % 2 ? 0u : 0x112233u) << i;
    // Entries 4..7 only: (i and 4) or 0 = 4 with mask 4, limited by value 3 -> match 7.
    call(DBUFcmdPalSetGroup, {1, 4, 3, 7, 0x0000FF, 2, 255});
    for (int i = 0; i < 9; i++) {
        const uint32_t base = i % 2 ? 0u : 0x112233u;
        // Adding 0xFF saturates blue, so 0x112233 becomes 0x1122FF, the same as the bitwise or.
        // Entry 8 stays out because bit 2 is clear in it.
        EXPECT_EQ(u32At(1, 4 * i), (i >= 4 && i < 8) ? (base | 0xFF) : base) << i;
    }
}

TEST_F(Palette, GetCopiesRunsThatFitAndNothingElse)
{
    call(DBUFcmdPalAlloc, {2, 4});
    for (int i = 0; i < 4; i++) call(DBUFcmdPalSet, {2, i, 0x100 + i, 0, 0});
    // Three entries from 1 on land in registers 4997 to 4999, the last run that fits.
    call(DBUFcmdPalGet, {2, 1, 3, 4997});
    EXPECT_EQ(RegisterFile[4997], 0x101);
    EXPECT_EQ(RegisterFile[4999], 0x103);
    // The marker -9 differs from every palette entry, so one stray register write shows.
    for (int i = 0; i < 5000; i += 1) RegisterFile[i] = -9;
    struct Bad {
        const char* what;
        std::vector<int32_t> args;
    } bad[] = {
        {"run past register 4999", {2, 0, 2, 4999}}, {"negative register", {2, 0, 1, -1}},
        {"entries past the block", {2, 2, 3, 10}}, {"first past the block", {2, 4, 1, 10}},
        {"negative first", {2, -1, 2, 10}}, {"count wrapping", {2, 1, INT32_MAX, 10}},
    };
    for (const Bad& b : bad) {
        call(DBUFcmdPalGet, b.args);
        for (int i = 0; i < 5000; i++) ASSERT_EQ(RegisterFile[i], -9) << b.what;
    }
    const std::string before = bytesOf(2);
    call(DBUFcmdPalSet, {2, 4, 1, 0, 0});
    call(DBUFcmdPalSet, {2, -1, 1, 0, 0});
    EXPECT_EQ(bytesOf(2), before) << "an index past the block";
}

TEST_F(Palette, LoadReadsWordsLooseAndPacked)
{
    // Three words and two bytes make 14 bytes, and 14 / 4 gives 3 whole entries.
    put("warm.pal", words({0x00FF0000, 0x0000FF00, 0x000000FF}) + "xy");
    call(DBUFcmdPalLoad, {4, text(1000, "warm.pal"), 50});
    EXPECT_EQ(RegisterFile[50], 3) << "the stray bytes make no entry";
    ASSERT_EQ(DataBufTable[4].size, 12u);
    EXPECT_EQ(u32At(4, 4), 0x0000FF00u);

    put("src/cold.pal", words({1, 2, 3, 4, 5}));
    pack("ZEV_Grp.fpk", "Graph\\", "src/cold.pal");
    call(DBUFcmdPalLoad, {6, text(1000, "cold.pal"), 51});
    EXPECT_EQ(RegisterFile[51], 5);
    EXPECT_EQ(u32At(6, 16), 5u);

    // Missing and empty files keep the slot and say so.
    put("empty.pal", "");
    for (const char* name : {"none.pal", "empty.pal"}) {
        const std::string before = bytesOf(4);
        // Emptied for each name, so the count of one below belongs to this load alone.
        debugLines().clear();
        // Set to 7 first, so the 0 afterwards proves that a failed load writes its register.
        RegisterFile[52] = 7;
        call(DBUFcmdPalLoad, {4, text(1000, name), 52});
        EXPECT_EQ(RegisterFile[52], 0) << name;
        EXPECT_EQ(bytesOf(4), before) << name;
        ASSERT_EQ(debugLines().size(), 1u);
        EXPECT_EQ(debugLines()[0], std::string("Palette Load Error:[") + name + "]\n");
    }
    call(DBUFcmdPalLoad, {7, text(1000, "warm.pal"), -1});
    EXPECT_EQ(DataBufTable[7].size, 12u) << "a negative register skips the count";
}

using Lookup = DataBufTest;

TEST_F(Lookup, LoadSetAndSet2)
{
    put("src/curve.txt", "1 2 3 4 5 6 7 8\n-1, 0x10, 010 * // rest from the row above\n\n9\n");
    pack("ZEV_Dat.fpk", "Dat\\", "src/curve.txt");
    call(DBUFcmdLTblLoad, {3, text(1000, "curve.txt"), 60});
    ASSERT_EQ(RegisterFile[60], 3);
    ASSERT_EQ(DataBufTable[3].size, 96u);
    // The blank line makes no row, 0x10 is 16 and 010 is octal 8. Row 1 takes its last five
    // numbers from row 0 at the star, and the last row does so after its 9 without one.
    const int32_t want[3][8] = {{1, 2, 3, 4, 5, 6, 7, 8}, {-1, 16, 8, 4, 5, 6, 7, 8}, {9, 16, 8, 4, 5, 6, 7, 8}};
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 8; k++) EXPECT_EQ(int32_t(u32At(3, 32 * r + 4 * k)), want[r][k]) << r << "," << k;

    for (int k = 0; k < 8; k++) RegisterFile[4992 + k] = 100 + k;
    // Eight registers from 4992 end at 4999, the last one, and fill row 2. Its last number lies at
    // 2 * 32 + 28.
    call(DBUFcmdLTblSet, {3, 2, 4992});
    EXPECT_EQ(u32At(3, 64 + 28), 107u);
    call(DBUFcmdLTblSet2, {3, 0, 3, 7, -4});
    for (int r = 0; r < 3; r++) EXPECT_EQ(int32_t(u32At(3, 32 * r + 28)), -4);

    const std::string before = bytesOf(3);
    // Starting one register later needs register 5000, so the row must not be copied even in part.
    call(DBUFcmdLTblSet, {3, 0, 4993});  // run past register 4999
    call(DBUFcmdLTblSet, {3, 3, 0});     // row past the block
    call(DBUFcmdLTblSet2, {3, 2, 2, 0, 1});
    call(DBUFcmdLTblSet2, {3, 0, 1, 8, 1});
    call(DBUFcmdLTblSet2, {3, 0, 1, -1, 1});
    EXPECT_EQ(bytesOf(3), before);

    RegisterFile[61] = 5;
    debugLines().clear();
    call(DBUFcmdLTblLoad, {3, text(1000, "nothing"), 61});
    EXPECT_EQ(RegisterFile[61], 0);
    // The old table survives although the register reports 0 rows.
    EXPECT_EQ(bytesOf(3), before) << "a missing file loads nothing";
    ASSERT_EQ(debugLines().size(), 1u);
}
}  // namespace
