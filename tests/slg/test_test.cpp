// The test of a record: every bit of the fail mask, the kind it resolves and
// the inverted availability bit.
#include "slg_fixture.h"

namespace {

// Runs short scripts against a table of parameter records and checks the registers they leave.
// Each case's text goes after the fixture's prelude, is compiled and run to its end, and the
// result is read from the result register and from the block of registers belonging to a slot. The
// first test walks a table of conditions and expects an exact fail mask for each, the second looks
// records up by index and by id, and the third checks which kind is stored. The two table loops
// reset the fixture around each case, because cases share one register file.
struct MaskCase {
    const char* what;
    // Each line must end in a newline, since the test statement is appended directly. Repeating id
    // 7, subId 1 changes record 0, while id 8 becomes record 1, so its done mark is @102 = 2.
    // Values sit at the edge of a limit: the sum cases weigh two stats in ten-thousandths, so 40
    // and 70 give 20 + 70 = 90, inside 10 to 100, while 40 and 81 give 101 and fail. In the
    // missing share cases 24 of 100 leaves 7600 missing, just enough, and 25 leaves 7500.
    const char* src;  // after the prelude; record 0 is the one tested
    // The first number is the type and the second the kind. Type n is looked up as bit n - 1 of
    // the record's types, so type 3 passes with 4 and fails with 2; type 40 fails even when every
    // bit is set.
    const char* test;  // the 0x30 statement's arguments after slot and record
    // Each failing condition has its own low bit, and bit 31 is added when one fails: a class
    // mismatch gives 0x80000001. The record flag 0x80000000 turns bit 31 round, so a pass reads
    // 0x80000000 and the same mismatch reads 1.
    uint32_t mask;
};

// Record 0's flags word is cond 1: "SLGPrmCtrl 0x13, 7, 1, class, flags, need, forbid, types, kind, loc".
const MaskCase kMaskCases[] = {
    {"passes", "", "0, 0, 0", 0},
    {"class shares no bit", "@180 = 2\n", "0, 0, 0", 0x80000001},
    {"required bits all needed", "SLGPrmCtrl 0x13, 7, 1, 1, 0, 6\n@101 = 2\n", "0, 0, 0", 0x80000002},
    {"required bits all there", "SLGPrmCtrl 0x13, 7, 1, 1, 0, 6\n@101 = 14\n", "0, 0, 0", 0},
    {"any-of finds one", "SLGPrmCtrl 0x13, 7, 1, 1, 0x10000000, 6\n@101 = 2\n", "0, 0, 0", 0},
    {"any-of finds none", "SLGPrmCtrl 0x13, 7, 1, 1, 0x10000000, 6\n@101 = 1\n", "0, 0, 0", 0x80000002},
    {"forbidden bit set", "SLGPrmCtrl 0x13, 7, 1, 1, 0, 0, 5\n@101 = 4\n", "0, 0, 0", 0x80000004},
    {"done", "@102 = 1\n", "0, 0, 0", 0x80000008},
    {"done but repeatable", "SLGPrmCtrl 0x13, 7, 1, 1, 0x400\n@102 = 1\n", "0, 0, 0", 0},
    {"another record done", "@102 = 2\n", "0, 0, 0", 0},
    {"type bit set", "SLGPrmCtrl 0x13, 7, 1, 1, 0, 0, 0, 4\n", "3, 1, 0", 0},
    {"type bit clear", "SLGPrmCtrl 0x13, 7, 1, 1, 0, 0, 0, 2\n", "3, 1, 0", 0x80000010},
    {"kind 0 tests no type", "SLGPrmCtrl 0x13, 7, 1, 1, 0, 0, 0, 0\n", "3, 0, 0", 0},
    {"type bit past the word", "SLGPrmCtrl 0x13, 7, 1, 1, 0, 0, 0, -1\n", "40, 1, 0", 0x80000010},
    {"fixed kind tests the type", "SLGPrmCtrl 0x13, 7, 1, 1, 0, 0, 0, 0, 0x10\n", "1, 0, 0", 0x80000010},
    {"same place", "SLGPrmCtrl 0x13, 7, 1, 1, 0x10000\n@416 = 3\n@426 = 3\n", "0, 0, 0", 0},
    {"same place differs", "SLGPrmCtrl 0x13, 7, 1, 1, 0x10000\n@416 = 3\n@426 = 4\n", "0, 0, 0", 0x80000020},
    {"same place not the record's", "SLGPrmCtrl 0x13, 7, 1, 1, 0x10000, 0, 0, 0, 0, 5\n@416 = 3\n@426 = 3\n", "0, 0, 0",
        0x80000020},
    {"same place unset", "SLGPrmCtrl 0x13, 7, 1, 1, 0x10000\n", "0, 0, 0", 0x80000020},
    {"other place", "SLGPrmCtrl 0x13, 7, 1, 1, 0x20000\n@416 = 3\n@426 = 4\n", "0, 0, 0", 0},
    {"other place is the same", "SLGPrmCtrl 0x13, 7, 1, 1, 0x20000\n@416 = 3\n@426 = 3\n", "0, 0, 0", 0x80000020},
    {"first place elsewhere", "SLGPrmCtrl 0x13, 7, 1, 1, 0x40000, 0, 0, 0, 0, 3\n@416 = 3\n@426 = 4\n", "0, 0, 0", 0},
    {"first place not the record's", "SLGPrmCtrl 0x13, 7, 1, 1, 0x40000, 0, 0, 0, 0, 4\n@416 = 3\n@426 = 4\n", "0, 0, 0",
        0x80000020},
    {"needed record done", "SLGPrmCtrl 0x13, 8, 1, 1\nSLGPrmCtrl 0x15, 7, 1, 8\n@102 = 2\n", "0, 0, 0", 0},
    {"needed record not done", "SLGPrmCtrl 0x13, 8, 1, 1\nSLGPrmCtrl 0x15, 7, 1, 8\n", "0, 0, 0", 0x80000040},
    {"needed record missing", "SLGPrmCtrl 0x15, 7, 1, 9\n", "0, 0, 0", 0x80000040},
    {"one of the records done", "SLGPrmCtrl 0x13, 8, 1, 1\nSLGPrmCtrl 0x15, 7, 1, -9, -8\n@102 = 2\n", "0, 0, 0", 0},
    {"none of the records done", "SLGPrmCtrl 0x13, 8, 1, 1\nSLGPrmCtrl 0x15, 7, 1, -9, -8\n", "0, 0, 0", 0x80000040},
    {"needed bit set", "SLGPrmCtrl 0x16, 7, 1, 3, 33\n@310 = 4\n@311 = 1\n", "0, 0, 0", 0},
    {"needed bit clear", "SLGPrmCtrl 0x16, 7, 1, 3, 33\n@310 = 4\n", "0, 0, 0", 0x80000080},
    {"bit numbers below 1 name no bit", "SLGPrmCtrl 0x16, 7, 1, 3, -1\n@310 = 4\n", "0, 0, 0", 0},
    {"one of the bits set", "SLGPrmCtrl 0x16, 7, 1, -3, -5\n@310 = 16\n", "0, 0, 0", 0},
    {"none of the bits set", "SLGPrmCtrl 0x16, 7, 1, -3, -5\n@310 = 8\n", "0, 0, 0", 0x80000080},
    {"date to 0", "SLGPrmCtrl 0x17, 7, 1, 0, 0, 0, 0, 0, 0\n", "0, 0, 0", 0x80000100},
    {"date from is inside", "SLGPrmCtrl 0x17, 7, 1, 2007, 9, 15, 2007, 9, 16\n", "0, 0, 0", 0},
    {"date to is outside", "SLGPrmCtrl 0x17, 7, 1, 2007, 9, 14, 2007, 9, 15\n", "0, 0, 0", 0x80000100},
    {"date before", "SLGPrmCtrl 0x17, 7, 1, 2007, 10, 1, 2008, 0, 0\n", "0, 0, 0", 0x80000100},
    {"sum inside", "SLGPrmCtrl 0x18, 7, 1, 5000, 10000\nSLGPrmCtrl 0x19, 7, 1, 10, 0, 100, 10000\n@520 = 40\n@521 = 70\n",
        "1, 1, 0", 0},
    {"sum above", "SLGPrmCtrl 0x18, 7, 1, 5000, 10000\nSLGPrmCtrl 0x19, 7, 1, 10, 0, 100, 10000\n@520 = 40\n@521 = 81\n",
        "1, 1, 0", 0x80000200},
    {"sum below", "SLGPrmCtrl 0x18, 7, 1, 5000, 10000\nSLGPrmCtrl 0x19, 7, 1, 10, 0, 100, 10000\n@520 = 3\n@521 = 8\n",
        "1, 1, 0", 0x80000200},
    {"sum of another kind", "SLGPrmCtrl 0x18, 7, 1, 5000, 10000\nSLGPrmCtrl 0x19, 7, 1, 10, 0, 100, 10000\n@540 = 40\n",
        "1, 2, 0", 0},
    {"high roll held", "SLGPrmCtrl 0x13, 7, 1, 1, 0x100000\n@422 = 5\n@429 = 640\n", "0, 0, 0", 0},
    {"high roll too low", "SLGPrmCtrl 0x13, 7, 1, 1, 0x100000\n@422 = 5\n@429 = 624\n", "0, 0, 0", 0x80001000},
    {"high roll without a result", "SLGPrmCtrl 0x13, 7, 1, 1, 0x100000\n@429 = 640\n", "0, 0, 0", 0x80001000},
    {"low roll held", "SLGPrmCtrl 0x13, 7, 1, 1, 0x200000\n@422 = 5\n@429 = 160\n", "0, 0, 0", 0},
    {"low roll too high", "SLGPrmCtrl 0x13, 7, 1, 1, 0x200000\n@422 = 5\n@429 = 176\n", "0, 0, 0", 0x80001000},
    {"high roll of slot 1", "SLGPrmCtrl 0x13, 7, 1, 1, 0x400000\n@412 = 5\n@429 = 640\n", "0, 0, 0", 0},
    {"high roll of slot 1 missing", "SLGPrmCtrl 0x13, 7, 1, 1, 0x400000\n@422 = 5\n@429 = 640\n", "0, 0, 0", 0x80001000},
    {"low roll of slot 1", "SLGPrmCtrl 0x13, 7, 1, 1, 0x800000\n@412 = 5\n@417 = -1\n@429 = 16\n", "0, 0, 0", 0x80001000},
    {"stat below its minimum", "SLGPrmCtrl 0x1a, 7, 1, 10\n@540 = 9\n", "0, 0, 0", 0x80008000},
    {"stat at its minimum", "SLGPrmCtrl 0x1a, 7, 1, 10\n@540 = 10\n", "0, 0, 0", 0},
    {"stat above its maximum", "SLGPrmCtrl 0x1c, 7, 1, 0, 0, 0, 0, 0, 0, 0, 10\n@547 = 11\n", "0, 0, 0", 0x80400000},
    {"single stat", "SLGPrmCtrl 0x1b, 7, 1, 5\n@560 = 4\n", "0, 0, 0", 0x80800000},
    {"single stat four on", "SLGPrmCtrl 0x13, 7, 1, 1, 8\nSLGPrmCtrl 0x1b, 7, 1, 5\n@560 = 4\n@564 = 5\n", "0, 0, 0", 0},
    {"fourth further stat", "SLGPrmCtrl 0x1d, 7, 1, 0, 0, 0, 0, 3\n@573 = 4\n", "0, 0, 0", 0x88000000},
    {"current value", "SLGPrmCtrl 0x1d, 7, 1, 0, 0, 0, 0, 0, 20\n@528 = 21\n", "1, 1, 0", 0x90000000},
    {"missing share", "SLGPrmCtrl 0x13, 7, 1, 1, 1\nSLGPrmCtrl 0x1b, 7, 1, 0, 0, 0, 0, 0, 7600\n@521 = 100\n@528 = 24\n",
        "1, 1, 0", 0},
    {"missing share too small", "SLGPrmCtrl 0x13, 7, 1, 1, 1\nSLGPrmCtrl 0x1b, 7, 1, 0, 0, 0, 0, 0, 7600\n@521 = 100\n@528 = 25\n",
        "1, 1, 0", 0x90000000},
    {"missing share of no maximum", "SLGPrmCtrl 0x13, 7, 1, 1, 2\nSLGPrmCtrl 0x1d, 7, 1, 0, 0, 0, 0, 0, 0, 9999\n", "1, 1, 0",
        0xA0000000},
    {"money short", "SLGPrmCtrl 0x1b, 7, 1, 0, 0, 0, 0, 0, 0, 0, 100\n@303 = 99\n", "0, 0, 0", 0xC0000000},
    // Debts: the 32 entries from 200 name record 0 but two (one skipped,
    // one past the table); record 0 costs 10 * 10, more than 99 can pay.
    {"debts within the limit", "SLGPrmCtrl 0x13, 7, 1, 1, 4\nSLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, 0, 0, -10\n"
        "SLGPrmCtrl 0x1d, 7, 1, 0, 0, 0, 0, 0, 0, 0, 30\n@303 = 99\n@201 = -1\n@203 = 5\n",
        "0, 0, 0", 0},
    {"debts past the limit", "SLGPrmCtrl 0x13, 7, 1, 1, 4\nSLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, 0, 0, -10\n"
        "SLGPrmCtrl 0x1d, 7, 1, 0, 0, 0, 0, 0, 0, 0, 29\n@303 = 99\n@201 = -1\n@203 = 5\n",
        "0, 0, 0", 0xC0000000},
    {"debts all paid", "SLGPrmCtrl 0x13, 7, 1, 1, 4\nSLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, 0, 0, -10\n"
        "SLGPrmCtrl 0x1b, 7, 1, 0, 0, 0, 0, 0, 0, 0, 1\n@303 = 100\n",
        "0, 0, 0", 0xC0000000},
    {"inverted, nothing failing", "SLGPrmCtrl 0x13, 7, 1, 1, 0x80000000\n", "0, 0, 0", 0x80000000},
    {"inverted, one failing", "SLGPrmCtrl 0x13, 7, 1, 1, 0x80000000\n@180 = 0\n", "0, 0, 0", 0x1},
};

}  // namespace

TEST_F(SlgTest, FailMaskOfEachCondition)
{
    for (const MaskCase& c : kMaskCases) {
        // All cases fail at the same source lines, so the trace is what tells them apart.
        SCOPED_TRACE(c.what);
        // The prelude sets the class and the date again but not the done bits, so @102 = 1 left
        // from one case would make later ones fail with bit 3.
        SetUp();
        // A failed assertion inside run() returns from run() only; the checks below and the loop
        // still go on.
        run(std::string(c.src) + "SLGPrmCtrl 0x30, 0, 0, " + c.test + "\n");
        // Compared unsigned, because a mask with bit 31 set is negative as a register value.
        EXPECT_EQ(ureg(R_RESULT), c.mask);
        // The block of slot 0 carries the same mask.
        EXPECT_EQ(ureg(R_SLOT0 + 1), c.mask);
        // GoogleTest calls this once more after the body, so it has to bear being run twice in a
        // row.
        TearDown();
    }
}

TEST_F(SlgTest, RecordsOutsideTheTableFailAndWriteNothing)
{
    // Each statement overwrites register 100, so its result is copied to 900 and up before the
    // next one. The four lookups that fail all aim at slot 0, where 77 is the marker; the one that
    // succeeds uses slot 1 to leave the marker alone.
    run("@400 = 77\n"
        "SLGPrmCtrl 0x30, 0, 1, 0, 0, 0\n@900 = @100\n"
        "SLGPrmCtrl 0x30, 0, -1, 0, 0, 0\n@901 = @100\n"
        "SLGPrmCtrl 0x31, 0, 7, 2, 0, 0, 0\n@902 = @100\n"
        "SLGPrmCtrl 0x31, 0, 0, 0, 0, 0, 0\n@903 = @100\n"
        "SLGPrmCtrl 0x31, 1, 7, 1, 0, 0, 0\n@904 = @100\n");
    // Only record 0 exists, so index 1 is just past the end and -1 just before it. Bit 31 is not
    // set here, unlike in the id form's failures.
    EXPECT_EQ(ureg(900), 0x10000000u);
    EXPECT_EQ(ureg(901), 0x10000000u);
    EXPECT_EQ(reg(R_SLOT0), 77);
    // The id form finds by id only.
    EXPECT_EQ(ureg(902), 0x82000000u);
    // Id 0 gives the same mask as an id and subId pair that is not in the table.
    EXPECT_EQ(ureg(903), 0x82000000u);
    EXPECT_EQ(ureg(904), 0u);
    // After a lookup by id that passes, the third register of the slot holds the id negated: 7
    // becomes -7.
    EXPECT_EQ(reg(R_SLOT1 + 2), -7);
}

TEST_F(SlgTest, ResolvedKindGoesToTheBlock)
{
    struct Case { int fixed, kind, want; };
    // A single bit among the low seven fixes the kind, bit n - 1 giving kind n, so 0x10 gives 5
    // and overrides the kind asked for. With no bit, or with two as in 3, the asked kind is kept
    // if it is 1 to 7; 8 and -1 become 0.
    const Case cases[] = {{1, 5, 1}, {2, 0, 2}, {4, 0, 3}, {8, 0, 4}, {0x10, 0, 5}, {0x20, 0, 6}, {0x40, 0, 7},
        {3, 6, 6}, {0, 7, 7}, {0, 8, 0}, {0x80, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fixed) + "/" + std::to_string(c.kind));
        SetUp();
        // The types word is -1, so type 1 passes whichever kind is resolved.
        run("SLGPrmCtrl 0x13, 7, 1, 1, 0, 0, 0, -1, " + std::to_string(c.fixed) + "\nSLGPrmCtrl 0x30, 0, 0, 1, " +
            std::to_string(c.kind) + ", 0\n");
        EXPECT_EQ(reg(R_SLOT0 + 5), c.want);
        TearDown();
    }
}
