// Raster tables: allocation that keeps or clears, line access, and each
// shaping op per field byte; the random ops replayed from the same seed.
#include "databuf_fixture.h"

namespace {
using Raster = DataBufTest;

// Checks raster tables, whose lines are three 16-bit fields, by seeding a table with known values,
// running one command and comparing whole columns. seedTable fills the slot through registers, and
// seeded gives the same numbers as a plain vector to which the expected change is applied. The
// shaping command carries one op in each of three bytes, one per field, over the lines from first
// up to but not including end. Random ops are checked by restoring the generator's state and
// drawing again in the same order, so the draws here must follow the handler's one for one.
constexpr int kLines = 8;

int16_t fieldOf(int slot, int line, int f) { return DataBufTest::i16At(slot, 6 * line + 2 * f); }

// Lines 0..7 with fields (10 line, -10 line, 7).
void seedTable(int slot)
{
    // Without a third argument the allocation clears, so a reseeded slot keeps nothing of an
    // earlier case.
    DataBufTest::call(DBUFcmdRstExAlloc, {slot, kLines});
    for (int k = 0; k < kLines; k++) {
        RegisterFile[40] = 10 * k;
        RegisterFile[41] = -10 * k;
        RegisterFile[42] = 7;
        // The set command reads its values from registers, so each call to seedTable overwrites
        // registers 40 to 42.
        DataBufTest::call(DBUFcmdRstExSet, {slot, k, 40, 41, 42});
    }
}

std::vector<int> column(int slot, int f)
{
    std::vector<int> out;
    for (int k = 0; k < kLines; k++) out.push_back(fieldOf(slot, k, f));
    return out;
}

// Must stay equal to what seedTable writes, as both the expected values and the untouched fields
// are measured against it.
std::vector<int> seeded(int f)
{
    std::vector<int> v;
    for (int k = 0; k < kLines; k++) v.push_back(f == 0 ? 10 * k : f == 1 ? -10 * k : 7);
    return v;
}

TEST_F(Raster, AllocKeepsOrClears)
{
    call(DBUFcmdRstExAlloc, {0, 100, 0});
    RegisterFile[1] = 55;
    call(DBUFcmdRstExSet, {0, 99, 1, 1, 1});
    call(DBUFcmdRstExAlloc, {0, 100, 0});
    EXPECT_EQ(fieldOf(0, 99, 2), 55) << "fresh 0 keeps a block of the same size";
    call(DBUFcmdRstExAlloc, {0, 100});
    EXPECT_EQ(fieldOf(0, 99, 2), 0) << "fresh defaults to 1";
    // The mark is set again because the clearing allocation before wiped it, and without it the
    // next check would prove nothing.
    call(DBUFcmdRstExSet, {0, 99, 1, 1, 1});
    call(DBUFcmdRstExAlloc, {0, 101, 0});
    EXPECT_EQ(DataBufTable[0].size, 606u);
    EXPECT_EQ(fieldOf(0, 99, 2), 0) << "another size makes a new block";
    // A table freed by FreeDBCtrl is gone: fresh 0 makes a new one.
    call(FDBcmdFreeDBCtrl, {-1, 0, 0xFFFF});
    EXPECT_EQ(DataBufTable[0].size, 0u);
    call(DBUFcmdRstExAlloc, {0, 101, 0});
    ASSERT_NE(DataBufTable[0].block, nullptr);
    EXPECT_EQ(bytesOf(0), std::string(606, '\0'));
}

TEST_F(Raster, GetAndSetKeepToTheTableAndRegisters)
{
    seedTable(1);
    call(DBUFcmdRstExGet, {1, 3, 50, -1, 52});
    EXPECT_EQ(RegisterFile[50], 30);
    EXPECT_EQ(RegisterFile[52], 7);
    // Only 16 bits are stored: 70000 - 65536 = 4464.
    RegisterFile[60] = 70000;
    call(DBUFcmdRstExSet, {1, 2, 60, -1, 60});
    EXPECT_EQ(fieldOf(1, 2, 0), 4464) << "the low 16 bits";
    EXPECT_EQ(fieldOf(1, 2, 1), -20) << "a negative register skips its field";
    RegisterFile[50] = 1;
    const std::string before = bytesOf(1);
    call(DBUFcmdRstExGet, {1, 8, 50, 50, 50});
    call(DBUFcmdRstExGet, {1, -1, 50, 50, 50});
    // One register past 4999 stops the whole call: register 50 keeps its 1 although the fields
    // sent there are valid.
    call(DBUFcmdRstExGet, {1, 0, 50, 5000, 50});
    call(DBUFcmdRstExSet, {1, 0, 60, 5000, 60});
    call(DBUFcmdRstExSet, {1, 8, 60, 60, 60});
    EXPECT_EQ(RegisterFile[50], 1);
    EXPECT_EQ(bytesOf(1), before);
}

TEST_F(Raster, ShapingOpsPerField)
{
    // A case gives either delta or want. The wave ops add a at an angle that starts at b and grows
    // by c per line, 65536 being a full turn, so c = 8192 steps the triangle through 0, 50, 100,
    // 50. The ramp never reaches its end value: four lines from 100 toward 200 give 100, 125, 150,
    // 175. Scaling multiplies by a / 65536, so 7 * 43690 / 65536 = 4.67 is cut to 4.
    struct Case {
        const char* what;
        int f;  // the field the op's byte selects
        int32_t op, first, end, a, b, c;
        std::vector<int> delta;  // added to the seeded field per line; empty: see want
        std::vector<int> want;
    } cases[] = {
        {"ramp", 0, 16, 1, 5, 100, 200, 0, {0, 100, 125, 150, 175, 0, 0, 0}, {}},
        {"square", 1, 32, 0, 8, 10, 0, 16384, {10, 10, -10, -10, 10, 10, -10, -10}, {}},
        {"square from phase b", 2, 32, 2, 4, 10, 32768, 0, {0, 0, -10, -10, 0, 0, 0, 0}, {}},
        {"triangle", 1, 33, 0, 8, 100, 0, 8192, {0, 50, 100, 50, 0, -50, -100, -50}, {}},
        {"sine", 0, 34, 0, 8, 1000, 0, 16384, {0, 1000, 0, -1000, 0, 1000, 0, -1000}, {}},
        {"scale", 1, 50, 0, 8, 32768, 0, 0, {}, {0, -5, -10, -15, -20, -25, -30, -35}},
        {"scale rounds toward zero", 2, 50, 0, 8, 43690, 0, 0, {}, {4, 4, 4, 4, 4, 4, 4, 4}},
        {"clear", 2, 255, 3, 6, 0, 0, 0, {}, {7, 7, 7, 0, 0, 0, 7, 7}},
        {"ops 0-15 change nothing", 0, 15, 0, 8, 9, 9, 9, {0, 0, 0, 0, 0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        seedTable(2);
        // The shift puts the op into its field's byte and leaves 0 in the other two, which changes
        // nothing there.
        call(DBUFcmdRstExAuto, {2, c.op << (8 * c.f), c.first, c.end, c.a, c.b, c.c, 0, 0});
        std::vector<int> want = c.want;
        if (want.empty()) {
            want = seeded(c.f);
            for (int k = 0; k < kLines; k++) want[k] += c.delta[k];
        }
        EXPECT_EQ(column(2, c.f), want) << c.what;
        for (int g = 0; g < 3; g++) {
            if (g != c.f) {
                EXPECT_EQ(column(2, g), seeded(g)) << c.what << ": field " << g << " untouched";
            }
        }
    }
}

TEST_F(Raster, ThreeFieldsInOneCall)
{
    seedTable(3);
    // The fields share one set of arguments: a is the ramp's start and the sine's height, b the
    // ramp's end and the sine's phase.
    call(DBUFcmdRstExAuto, {3, 0xFF2210, 0, 8, 16, 16, 0, 0, 0});
    // Field 0 ramps 16 -> 16; field 1 is op 34 at phase 16 (a tiny sine); field 2 clears.
    for (int k = 0; k < kLines; k++) {
        EXPECT_EQ(fieldOf(3, k, 0), 10 * k + 16);
        EXPECT_EQ(fieldOf(3, k, 1), -10 * k + int(int64_t(MATHsin(16)) * 16 / 65536));
        EXPECT_EQ(fieldOf(3, k, 2), 0);
    }
}

TEST_F(Raster, RandomOpsReplayTheSeed)
{
    // Op 35: += random(2a + 1) - a.
    seedTable(4);
    mathRandomState = 99;
    call(DBUFcmdRstExAuto, {4, 35, 1, 7, 20, 0, 0, 0, 0});
    // Back to the state the command started from, so the draws below repeat its own.
    mathRandomState = 99;
    std::vector<int> want = seeded(0);
    for (int k = 1; k < 7; k++) want[k] += int(MATHrandom(41)) - 20;
    EXPECT_EQ(column(4, 0), want);

    // Op 48: each line swaps with a random line of the range.
    seedTable(4);
    mathRandomState = 7;
    call(DBUFcmdRstExAuto, {4, 48 << 8, 2, 8, 0, 0, 0, 0, 0});
    mathRandomState = 7;
    want = seeded(1);
    // The swaps build on each other, so a line may move again later or swap with itself, and the
    // loop has to run upward as the command does.
    for (int k = 2; k < 8; k++) std::swap(want[k], want[MATHrandom(6) + 2]);
    EXPECT_EQ(column(4, 1), want);

    // Op 49: n half-sine bumps of random centre, height a..b-1, width c..d-1.
    seedTable(4);
    mathRandomState = 1234;
    call(DBUFcmdRstExAuto, {4, 49 << 16, 0, 8, 100, 200, 2, 6, 3});
    mathRandomState = 1234;
    want = seeded(2);
    for (int t = 0; t < 3; t++) {
        // Centre, height and width must be drawn in this order, since each draw moves the
        // generator on.
        const int z = int(MATHrandom(8)), m = int(MATHrandom(100)) + 100, v = int(MATHrandom(4)) + 2;
        for (int k = z - v / 2; k < z + v / 2; k++)
            if (k >= 0 && k < 8) want[k] = int16_t(want[k] + int(int64_t(MATHsin(((v / 2 - z + k) * 65536) / v)) * m / 65536));
    }
    EXPECT_EQ(column(4, 2), want);
    // Bumps that all came to 0 would let the comparison above pass without testing anything.
    EXPECT_NE(column(4, 2), seeded(2)) << "the bumps changed something";
}

TEST_F(Raster, BadRangesAndZeroWidthsDoNothing)
{
    seedTable(5);
    const std::string before = bytesOf(5);
    struct Case {
        const char* what;
        std::vector<int32_t> args;
    } cases[] = {
        {"first = end", {5, 0xFFFFFF, 4, 4, 1, 1, 1, 1, 1}},
        {"first > end", {5, 0xFFFFFF, 6, 2, 1, 1, 1, 1, 1}},
        {"end past the table", {5, 0xFFFFFF, 0, 9, 1, 1, 1, 1, 1}},
        {"negative first", {5, 0xFFFFFF, -1, 3, 1, 1, 1, 1, 1}},
        {"bumps of width 0", {5, 49, 0, 8, 100, 200, 0, 0, 5}},
    };
    for (const Case& c : cases) {
        call(DBUFcmdRstExAuto, c.args);
        EXPECT_EQ(bytesOf(5), before) << c.what;
    }
}
}  // namespace
