// Warp grids: node setting and reading, and each generator against its
// closed form on a row of nodes 16 pixels apart.
#include "databuf_fixture.h"

namespace {
using Grid = DataBufTest;

struct Node {
    int32_t x, y;
    bool operator==(const Node& o) const { return x == o.x && y == o.y; }
};
std::ostream& operator<<(std::ostream& os, const Node& n) { return os << "(" << n.x << ", " << n.y << ")"; }

Node node(int slot, int q, int r)
{
    const int w = uint16_t(DataBufTest::i16At(slot, 0));
    const uint64_t at = 4 + 4 * (uint64_t(r) * w + q);
    return {DataBufTest::i16At(slot, at), DataBufTest::i16At(slot, at + 2)};
}

std::vector<Node> row(int slot, int r = 0)
{
    std::vector<Node> out;
    for (int q = 0; q < uint16_t(DataBufTest::i16At(slot, 0)); q++) out.push_back(node(slot, q, r));
    return out;
}

// 5 x 1 grid with every node at (7, 7), so an untouched node shows.
void freshRow(int slot, int w = 5, int h = 1)
{
    DataBufTest::call(DBUFcmdPDiv16Alloc, {slot, w, h});
    for (int r = 0; r < h; r++)
        for (int q = 0; q < w; q++) DataBufTest::call(DBUFcmdPDiv16Set, {slot, q, r, 0, 7, 7, 0, 0});
}

std::vector<int32_t> autoArgs(int slot, int mode, std::vector<int32_t> g)
{
    std::vector<int32_t> a = {slot, mode};
    a.insert(a.end(), g.begin(), g.end());
    return a;
}

TEST_F(Grid, SetModes)
{
    call(DBUFcmdPDiv16Alloc, {0, 3, 2});
    EXPECT_EQ(DataBufTable[0].size, 4u + 4 * 6);
    call(DBUFcmdPDiv16Set, {0, 0, 0, 16, 0, 0, 5000, 0});
    EXPECT_EQ(node(0, 0, 0), (Node{0, 0})) << "radius 0";
    call(DBUFcmdPDiv16Set, {0, 1, 0, 16, 0, 0, 16384, 100});
    EXPECT_EQ(node(0, 1, 0), (Node{0, 100}));
    call(DBUFcmdPDiv16Set, {0, 2, 0, 16, 0, 0, 32768, 100});
    EXPECT_EQ(node(0, 2, 0), (Node{-100, 0}));
    // Mode 32 adds the polar form of (a, b) to angle c and radius d.
    call(DBUFcmdPDiv16Set, {0, 0, 1, 32, 3, 4, 0, 0});
    EXPECT_EQ(node(0, 0, 1), (Node{(MATHcos(9672) * 5) >> 16, (MATHsin(9672) * 5) >> 16}));
    call(DBUFcmdPDiv16Set, {0, 1, 1, 32, 0, 0, 16384, 7});
    EXPECT_EQ(node(0, 1, 1), (Node{0, 7}));
    call(DBUFcmdPDiv16Set, {0, 2, 1, 5, 70000, -3, 99, 99});
    EXPECT_EQ(node(0, 2, 1), (Node{4464, -3})) << "any other mode stores a and b in 16 bits";

    const std::string before = bytesOf(0);
    call(DBUFcmdPDiv16Set, {0, 3, 0, 0, 1, 1, 0, 0});
    call(DBUFcmdPDiv16Set, {0, 0, 2, 0, 1, 1, 0, 0});
    call(DBUFcmdPDiv16Set, {0, -1, 0, 0, 1, 1, 0, 0});
    EXPECT_EQ(bytesOf(0), before) << "nodes outside the grid";
}

TEST_F(Grid, GetSignExtendsAndSkipsNegativeRegisters)
{
    call(DBUFcmdPDiv16Alloc, {1, 2, 2});
    call(DBUFcmdPDiv16Set, {1, 1, 1, 0, -300, 65535, 0, 0});
    call(DBUFcmdPDiv16Get, {1, 1, 1, 20, 21});
    EXPECT_EQ(RegisterFile[20], -300);
    EXPECT_EQ(RegisterFile[21], -1);
    RegisterFile[22] = 9;
    call(DBUFcmdPDiv16Get, {1, 1, 1, -1, 22});
    EXPECT_EQ(RegisterFile[22], -1);
    RegisterFile[23] = RegisterFile[4999] = 9;
    call(DBUFcmdPDiv16Get, {1, 1, 1, 23, 5000});
    call(DBUFcmdPDiv16Get, {1, 2, 0, 23, 4999});
    call(DBUFcmdPDiv16Get, {1, 0, 2, 23, 4999});
    EXPECT_EQ(RegisterFile[23], 9) << "a register past 4999 or a node past the grid";
    EXPECT_EQ(RegisterFile[4999], 9);
}

// A slot of another kind is read as a grid within its size: a palette whose
// first word claims a grid larger than the block is left alone.
TEST_F(Grid, ForeignBlockReadWithinItsSize)
{
    call(DBUFcmdPalAlloc, {2, 3});
    call(DBUFcmdPalSet, {2, 0, 0x00020002, 0, 0});  // 2 x 2 would need 20 bytes
    const std::string before = bytesOf(2);
    call(DBUFcmdPDiv16Set, {2, 1, 1, 0, 5, 5, 0, 0});
    call(DBUFcmdPDiv16Auto, autoArgs(2, 0, {0, 0, 0, 100}));
    EXPECT_EQ(bytesOf(2), before);
    call(DBUFcmdPalSet, {2, 0, 0x00010002, 0, 0});  // 2 x 1 fits in 12 bytes
    call(DBUFcmdPDiv16Set, {2, 1, 0, 0, 5, 6, 0, 0});
    EXPECT_EQ(node(2, 1, 0), (Node{5, 6}));
}

TEST_F(Grid, RingsAndJitter)
{
    // A quarter turn a column, radius 200; row 1's radius phase is half a turn: radius 0.
    freshRow(3, 4, 2);
    call(DBUFcmdPDiv16Auto, autoArgs(3, 0, {0, 0, 0, 200, 16384, 0, 0, 32768}));
    EXPECT_EQ(row(3, 0), (std::vector<Node>{{200, 0}, {0, 200}, {-200, 0}, {0, -200}}));
    EXPECT_EQ(row(3, 1), (std::vector<Node>(4, Node{0, 0})));
    // g3 turns every node, g6 every row.
    call(DBUFcmdPDiv16Auto, autoArgs(3, 0, {0, 0, 16384, 100, 0, 16384, 0, 0}));
    EXPECT_EQ(row(3, 0), (std::vector<Node>(4, Node{0, 100})));
    EXPECT_EQ(row(3, 1), (std::vector<Node>(4, Node{-100, 0})));

    mathRandomState = 4242;
    call(DBUFcmdPDiv16Auto, autoArgs(3, 1, {0, 0, 0, 300}));
    mathRandomState = 4242;
    for (int r = 0; r < 2; r++)
        for (int q = 0; q < 4; q++) {
            const int32_t a = int32_t(MATHrandom(65536));
            const int32_t rho = int32_t(int64_t(MATHcos(int32_t(MATHrandom(16384)))) * 300 >> 16);
            EXPECT_EQ(node(3, q, r), (Node{int32_t(int64_t(MATHcos(a)) * rho >> 16), int32_t(int64_t(MATHsin(a)) * rho >> 16)}));
        }
}

// Nodes at X = 16q on the axis: angle 0, distance 16q.
TEST_F(Grid, RadialWave)
{
    freshRow(4);
    // Wavelength 64, amplitude 1000, along each node's own direction.
    call(DBUFcmdPDiv16Auto, autoArgs(4, 16, {0, 0, 0, 1000, 64, 0, 0, -1}));
    EXPECT_EQ(row(4), (std::vector<Node>{{1000, 0}, {0, 0}, {-1000, 0}, {0, 0}, {1000, 0}}));
    // Envelope 16..48: full inside 16, a cosine fall to 48, nothing beyond; fixed direction up.
    call(DBUFcmdPDiv16Auto, autoArgs(4, 16, {0, 0, 0, 1000, 64, 16, 48, 16384}));
    EXPECT_EQ(row(4), (std::vector<Node>{{0, 1000}, {0, 0}, {0, -707}, {0, 0}, {0, 0}}));
    // Envelope start past its end: only the cut beyond g7.
    call(DBUFcmdPDiv16Auto, autoArgs(4, 16, {0, 0, 0, 1000, 64, 40, 20, -1}));
    EXPECT_EQ(row(4), (std::vector<Node>{{1000, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
}

TEST_F(Grid, SwirlModesAgree)
{
    freshRow(5);
    call(DBUFcmdPDiv16Auto, autoArgs(5, 17, {0, 0, 0, 32, 16384}));
    const int32_t tau1 = int32_t(int64_t(MATHcos(8192)) * 16384 >> 16);
    const Node n1{int32_t(int64_t(MATHcos(tau1)) * 16 >> 16) - 16, int32_t(int64_t(MATHsin(tau1)) * 16 >> 16)};
    EXPECT_EQ(row(5), (std::vector<Node>{{0, 0}, n1, {-32, 32}, {-48, 48}, {-64, 64}}));
    const std::string seventeen = bytesOf(5);
    freshRow(5);
    call(DBUFcmdPDiv16Auto, autoArgs(5, 18, {0, 0, 0, 32, 16384}));
    EXPECT_EQ(bytesOf(5), seventeen);
}

TEST_F(Grid, LensEdges)
{
    freshRow(6);
    call(DBUFcmdPDiv16Auto, autoArgs(6, 19, {0, 0, 0, 0, 50}));
    EXPECT_EQ(row(6), (std::vector<Node>(5, Node{0, 0}))) << "R <= 0";
    // 0 < R < g5: inside R the angle turns by (R - D) g3 / R.
    call(DBUFcmdPDiv16Auto, autoArgs(6, 19, {0, 0, 40960, 40, 100}));
    EXPECT_EQ(row(6), (std::vector<Node>{{0, 0}, row(6)[1], {-10, -23}, {0, 0}, {0, 0}}));
    // R >= g5 with K = 2 g5 - R = 0.
    call(DBUFcmdPDiv16Auto, autoArgs(6, 19, {0, 0, 0, 100, 50}));
    EXPECT_EQ(row(6), (std::vector<Node>(5, Node{-4096, -4096})));
    // K = 20: t = min(D, 40) * 40 / 20, radius t.
    call(DBUFcmdPDiv16Auto, autoArgs(6, 19, {0, 0, 0, 60, 40}));
    EXPECT_EQ(row(6), (std::vector<Node>{{0, 0}, {16, 0}, {32, 0}, {32, 0}, {0, 0}}));
}

TEST_F(Grid, Pulse)
{
    freshRow(7);
    // s = -(sin(16384) * 64 >> 8) = -16384; v = sin(D * 32768 / 32) * s >> 16.
    call(DBUFcmdPDiv16Auto, autoArgs(7, 20, {0, 0, 16384, 32, 64}));
    EXPECT_EQ(row(7), (std::vector<Node>{{0, 0}, {-64, 0}, {0, 0}, {64, 0}, {0, 0}}));
}

TEST_F(Grid, TiltedPlane)
{
    freshRow(8, 3, 2);
    // Level plane at unit scale: every node maps onto itself.
    call(DBUFcmdPDiv16Auto, autoArgs(8, 128, {0, 0, 0, 100, 0, 0, 0, 65536, 65536, 0, 0, 0}));
    EXPECT_EQ(row(8, 0), (std::vector<Node>(3, Node{0, 0})));
    EXPECT_EQ(row(8, 1), (std::vector<Node>(3, Node{0, 0})));
    // No x scale: both denominators are 0, so u = v = 16384.
    call(DBUFcmdPDiv16Auto, autoArgs(8, 128, {-100, 0, 0, 100, 0, 0, 0, 0, 65536, 0, 0, 0}));
    EXPECT_EQ(row(8, 0), (std::vector<Node>{{16284, 16384}, {16268, 16384}, {16252, 16384}}));
    EXPECT_EQ(row(8, 1), (std::vector<Node>{{16284, 16368}, {16268, 16368}, {16252, 16368}}));
}

// Each zero divisor left to the scripts keeps the nodes it would set.
TEST_F(Grid, ZeroDivisorsLeaveNodes)
{
    struct Case {
        const char* what;
        int mode;
        std::vector<int32_t> g;
    } cases[] = {
        {"wave length", 16, {0, 0, 0, 1000, 0, 0, 0, -1}},
        {"pulse width", 20, {0, 0, 16384, 0, 64}},
        {"swirl radius at the centre", 17, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        freshRow(9);
        call(DBUFcmdPDiv16Auto, autoArgs(9, c.mode, c.g));
        EXPECT_EQ(row(9)[0], (Node{7, 7})) << c.what;
    }
    freshRow(9);
    const std::string before = bytesOf(9);
    call(DBUFcmdPDiv16Auto, autoArgs(9, 2, {0, 0, 0, 100}));
    call(DBUFcmdPDiv16Auto, autoArgs(9, 129, {0, 0, 0, 100}));
    EXPECT_EQ(bytesOf(9), before) << "other modes change nothing";
}
}  // namespace
