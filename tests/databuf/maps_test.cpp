// Parameter maps and axis maps: the generators and the table operations.
#include <cmath>
#include "databuf_fixture.h"

namespace {
using Maps = DataBufTest;

// Checks the two map builders by writing a table into a slot of the data pool and reading its raw
// bytes back against hand-worked values. The parameter map is read through prm as 8-byte entries.
// The axis map has a 20-byte header, its cells and two tables, which later commands on the same
// slot fill by shape, so the slot must hold a built map first. Zero divisors, empty tables and
// offsets outside the block must leave zeros or the old bytes.
struct Entry {
    uint8_t alpha;
    int16_t dx, dy;
};
Entry prm(int slot, int64_t index)
{
    const uint64_t at = 8 * uint64_t(index);
    EXPECT_EQ(DataBufTest::u32At(slot, at) & 0xFFFFFF, 0u);
    return {uint8_t(DataBufTest::u32At(slot, at) >> 24), DataBufTest::i16At(slot, at + 4), DataBufTest::i16At(slot, at + 6)};
}

TEST_F(Maps, ParameterMapAlphaFallsFrom255To0)
{
    // 2^1 x 2^2 x 2^2 entries: N = 4.
    call(DBUFcmdPrmMapCtrl, {0, 0, 1, 2, 2, 1});
    ASSERT_EQ(DataBufTable[0].size, 8u * 32);
    // The values fit 255 * (9 - k * k) / 9 cut to an integer: k = 1 gives 226.67, so 226, and k =
    // 2 gives 141.67, so 141.
    const uint8_t alpha[4] = {255, 226, 141, 0};
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) EXPECT_EQ(prm(0, (i * 4 + j) * 4 + k).alpha, alpha[k]) << i << j << k;
    // i = 1, j = 1 (a third of a turn), k = 3: (trunc(-1.5), trunc(2.598)).
    EXPECT_EQ(prm(0, 23).dx, -1);
    EXPECT_EQ(prm(0, 23).dy, 2);
    EXPECT_EQ(prm(0, 3).dx, 0) << "i = 0 gives no offset";
    // Slot 0 now holds 8 x 2 x 8 entries at scale 2, so i = 7, k = 5 moves by 7 * 5 / 2 = 17.5,
    // cut to 17.
    call(DBUFcmdPrmMapCtrl, {0, 0, 3, 1, 3, 2});
    // j = 1 of 2^1 - 1 = 1 is a whole turn: i k / scale along x.
    EXPECT_EQ(prm(0, (7 * 2 + 1) * 8 + 5).dx, 17);
    call(DBUFcmdPrmMapCtrl, {255, 0});
    EXPECT_EQ(DataBufTable[0].block, nullptr);
}

TEST_F(Maps, ParameterMapZeroDivisorsLeaveZeros)
{
    call(DBUFcmdPrmMapCtrl, {0, 1, 2, 1, 2, 0});  // scale 0
    for (int e = 0; e < 32; e++) {
        EXPECT_EQ(prm(1, e).dx, 0);
        EXPECT_EQ(prm(1, e).dy, 0);
    }
    EXPECT_EQ(prm(1, 0).alpha, 255) << "the alpha has no scale";
    call(DBUFcmdPrmMapCtrl, {0, 1, 2, 1, 0, 1});  // N - 1 = 0
    for (int e = 0; e < 8; e++) EXPECT_EQ(prm(1, e).alpha, 0);
    EXPECT_EQ(prm(1, 7).dx, 0) << "k = 0 moves nothing";
    // One direction only leaves nothing to divide the turn by, yet the alpha still falls along k
    // from 255.
    call(DBUFcmdPrmMapCtrl, {0, 1, 2, 0, 2, 1});  // 2^b - 1 = 0
    for (int e = 0; e < 16; e++) EXPECT_EQ(prm(1, e).dx, 0);
    EXPECT_EQ(prm(1, 0).alpha, 255);
}

// Gives the angle in units of 65536 to the circle. The mask folds negative angles into 0..65535:
// (-2, -1) gives -27931, which becomes 37605.
int32_t phiOf(int dx, int dy) { return int32_t(int64_t(std::atan2(double(dy), double(dx)) * 32768.0 / 3.14159265358979323846) & 0xFFFF); }

TEST_F(Maps, AxisMapLayoutAndGenerators)
{
    call(DBUFcmdAxisMapCtrl, {0, 2, 4, 2, 3, 2});
    // 20 bytes of header, 4 x 2 cells of 4 bytes, then 3 and 2 table entries of 4 bytes: 20 + 32 +
    // 12 + 8 = 72.
    ASSERT_EQ(DataBufTable[2].size, 72u);
    EXPECT_EQ(i16At(2, 0), 4);
    EXPECT_EQ(i16At(2, 2), 2);
    EXPECT_EQ(i16At(2, 4), 3);
    EXPECT_EQ(i16At(2, 6), 2);
    EXPECT_EQ(u32At(2, 8), 20u) << "the map's offset";
    EXPECT_EQ(u32At(2, 12), 52u) << "table A's offset";
    EXPECT_EQ(u32At(2, 16), 64u) << "table B's offset";
    auto uv = [](int slot, int i, int j) { return std::make_pair(i16At(slot, 20 + 4 * (j * 4 + i)), i16At(slot, 22 + 4 * (j * 4 + i))); };
    // Polar: u = the distance (below A), v = the angle scaled to B.
    EXPECT_EQ(uv(2, 0, 0), std::make_pair(int16_t(2), int16_t((phiOf(-2, -1) * 2) >> 16)));
    // Offsets count from the middle cell (2, 1), so this cell is (1, -1): distance 1.41 cut to 1,
    // and seven eighths of a circle times 2 cut to 1.
    EXPECT_EQ(uv(2, 3, 0), std::make_pair(int16_t(1), int16_t(1)));
    EXPECT_EQ(uv(2, 3, 1), std::make_pair(int16_t(1), int16_t(0)));
    EXPECT_EQ(uv(2, 2, 1), std::make_pair(int16_t(0), int16_t(0)));
    // Grid: row j turns by j / h of a circle.
    call(DBUFcmdAxisMapCtrl, {1, 2, 4, 2, 3, 2});
    EXPECT_EQ(uv(2, 3, 0), std::make_pair(int16_t(4), int16_t(1)));
    // Half a circle puts the step of 3 on the other side of 1: 1 + 3 = 4 in row 0, 1 - 3 = -2 in
    // row 1.
    EXPECT_EQ(uv(2, 3, 1), std::make_pair(int16_t(-2), int16_t(1)));
    // Tunnel: u = the angle scaled to A, v = B 80000 / (r B + 80000).
    call(DBUFcmdAxisMapCtrl, {16, 2, 4, 2, 3, 2});
    EXPECT_EQ(uv(2, 0, 0), std::make_pair(int16_t((phiOf(-2, -1) * 3) >> 16), int16_t(1)));
    // At the middle r is 0 and v is exactly B = 2. One step away the quotient is already just
    // below 2 and is cut to 1.
    EXPECT_EQ(uv(2, 2, 1), std::make_pair(int16_t(0), int16_t(2)));
}

// Collects one 16-bit half of each entry in table A (0) or B (1), taking count and offset from the
// block's own header, so the slot must hold a well-formed axis map.
std::vector<int> half(int slot, int table, int high)
{
    const int count = DataBufTest::i16At(slot, table ? 6 : 4);
    const uint32_t off = DataBufTest::u32At(slot, table ? 16 : 12);
    std::vector<int> out;
    for (int k = 0; k < count; k++) out.push_back(DataBufTest::i16At(slot, off + 4 * k + 2 * high));
    return out;
}

TEST_F(Maps, AxisTables)
{
    call(DBUFcmdAxisMapCtrl, {0, 3, 2, 2, 5, 4});
    // In the commands used here bit 0 picks the half and bit 1 the table: 256 is A low, 259 is B
    // high.
    call(DBUFcmdAxisMapCtrl, {256, 3, -7});
    call(DBUFcmdAxisMapCtrl, {259, 3, 9});
    EXPECT_EQ(half(3, 0, 0), (std::vector<int>(5, -7)));
    EXPECT_EQ(half(3, 0, 1), (std::vector<int>(5, 0)));
    EXPECT_EQ(half(3, 1, 1), (std::vector<int>(4, 9)));
    call(DBUFcmdAxisMapCtrl, {273, 3, 1, 10, 3, 30});
    EXPECT_EQ(half(3, 0, 1), (std::vector<int>{10, 10, 20, 30, 30})) << "ramp";
    // Entry 2 keeps the 20 of the ramp before, so this call has to follow that one.
    call(DBUFcmdAxisMapCtrl, {273, 3, 2, 10, 2, 30});
    EXPECT_EQ(half(3, 0, 1), (std::vector<int>{10, 10, 20, 30, 30})) << "a ramp with c = a leaves its middle";
    call(DBUFcmdAxisMapCtrl, {290, 3, 100, 1, 0});
    EXPECT_EQ(half(3, 1, 0), (std::vector<int>{0, 100, 0, -100})) << "sine";
    // The wave shrinks as 100 * (2 - k) / 2: entry 1 gets 50, and entry 3, past the decay length,
    // gets 0 instead of -100.
    call(DBUFcmdAxisMapCtrl, {306, 3, 100, 1, 0, 2});
    EXPECT_EQ(half(3, 1, 0), (std::vector<int>{0, 50, 0, 0})) << "decaying sine";
    call(DBUFcmdAxisMapCtrl, {306, 3, 100, 1, 0, 0});
    EXPECT_EQ(half(3, 1, 0), (std::vector<int>{0, 0, 0, 0})) << "decay length 0";
    EXPECT_EQ(half(3, 0, 0), (std::vector<int>(5, -7))) << "table A untouched by the B operations";

    call(DBUFcmdAxisMapCtrl, {0, 4, 2, 2, 2, 0});
    const std::string before = bytesOf(4);
    call(DBUFcmdAxisMapCtrl, {258, 4, 5});
    call(DBUFcmdAxisMapCtrl, {260, 4, 5});
    call(DBUFcmdAxisMapCtrl, {2, 4, 5});
    EXPECT_EQ(bytesOf(4), before) << "B = 0 and unknown commands write nothing";
}

// A block whose table offset points outside it is left alone.
TEST_F(Maps, AxisTableOutsideTheBlock)
{
    // A palette of 6 words serves as a hand-made 24-byte header: word 1 holds both counts, word 3
    // the offset of table A.
    call(DBUFcmdPalAlloc, {5, 6});
    call(DBUFcmdPalSet, {5, 1, 0x00000003, 0, 0});   // count A = 3
    call(DBUFcmdPalSet, {5, 3, int32_t(0xFFFFFFF0u), 0, 0});  // table A far away
    const std::string before = bytesOf(5);
    call(DBUFcmdAxisMapCtrl, {256, 5, 1});
    EXPECT_EQ(bytesOf(5), before);
    call(DBUFcmdPalSet, {5, 3, 16, 0, 0});  // 16 + 3 words = 28 > 24
    call(DBUFcmdAxisMapCtrl, {256, 5, 1});
    EXPECT_EQ(u32At(5, 16), 0u) << "a run past the end writes nothing";
    // Two entries end at 16 + 2 * 4 = 24, exactly the block's size, so this run is allowed.
    call(DBUFcmdPalSet, {5, 1, 0x00000002, 0, 0});
    call(DBUFcmdAxisMapCtrl, {256, 5, 1});
    EXPECT_EQ(u32At(5, 16), 1u);
    EXPECT_EQ(u32At(5, 20), 1u);
}
}  // namespace
