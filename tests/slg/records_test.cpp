// Fields of the records, result blocks and rolls, picking and listing,
// plan costs and effects, and registers outside the file.
#include <string>
#include "slg_fixture.h"

namespace {

// A record (subId 1) that passes every test, like the prelude's record 0.
std::string passing(int id)
{
    const std::string s = std::to_string(id);
    // The game date cannot fail this record, since its dates run from year 0 to year 9999; the
    // rest of the condition is class 1 and no flags. A new id appends a record, so the order of
    // the calls fixes the indices: after the prelude's record 0, the first call makes record 1.
    // Both commands end in a newline, so callers can join more script text to the result.
    return "SLGPrmCtrl 0x13, " + s + ", 1, 1, 0, 0, 0, -1\nSLGPrmCtrl 0x17, " + s + ", 1, 0, 0, 0, 9999, 0, 0\n";
}

// Lays the bytes of a text, terminator included, over consecutive registers, where the script
// commands find it by the number of the first one. Four bytes fill a register, so 300 characters
// and the terminator take 76 of them, 2000 to 2075. The caller must choose starts far enough
// apart, and far enough from the end of the register file.
void putText(int reg, const std::string& t)
{
    std::memcpy(reinterpret_cast<char*>(&RegisterFile[reg]), t.c_str(), t.size() + 1);
}

}  // namespace

TEST_F(SlgTest, TextsAreCutToTheirFields)
{
    // The texts must be longer than their fields for the cut to show: 300 characters against 255
    // kept, 1,100 against 1,023. They go in before the run because the script only names their
    // first registers.
    putText(2000, std::string(300, 'b'));
    putText(2200, std::string(1100, 'c'));
    // A double-byte character across the cut goes whole.
    putText(2600, std::string(62, 'd') + "\x82\xA0");
    // @100 holds the result of the latest command, so it is copied away before the next command
    // replaces it. The read targets leave room for a full field: 1,024 bytes take 256 registers,
    // so the read at 3100 ends at 3355, clear of the one at 3400.
    run("SLGPrmCtrl 0x10, 7, 1, \"Sword\"\n@900 = @100\n"
        "SLGPrmCtrl 0x20, 1000, 7, 1\n@901 = @100\n"
        "SLGPrmCtrl 0x11, 7, 1, 2000\nSLGPrmCtrl 0x21, 3000, 7, 1\n"
        "SLGPrmCtrl 0x12, 7, 1, 2200\nSLGPrmCtrl 0x92, 7, 1, 2200\n"
        "SLGPrmCtrl 0x22, 3100, 7, 1\nSLGPrmCtrl 0xa2, 3400, 7, 1\n"
        "SLGPrmCtrl 0x10, 8, 1, 2600\nSLGPrmCtrl 0x20, 3700, 8, 1\n"
        "SLGPrmCtrl 0x10, 7, 1\nSLGPrmCtrl 0x20, 3800, 7, 1\n");
    EXPECT_EQ(reg(900), 1);
    EXPECT_EQ(reg(901), 1);
    EXPECT_EQ(regText(1000), "Sword");
    EXPECT_EQ(regText(3000), std::string(255, 'b'));
    EXPECT_EQ(regText(3100), std::string(1023, 'c'));
    EXPECT_EQ(regText(3400), std::string(1023, 'c'));
    // The text is 64 bytes and the cut comes after 63, between the two bytes of the last
    // character. Keeping the lead byte alone would leave half a character, so 62 bytes are
    // expected.
    EXPECT_EQ(regText(3700), std::string(62, 'd'));
    // A missing text leaves the field.
    EXPECT_EQ(regText(3800), "Sword");
}

TEST_F(SlgTest, DatesReadBackAsYearMonthDay)
{
    // Month 21 of 2006 is month 9 of 2007: 722,805 either way.
    run("SLGPrmCtrl 0x17, 7, 1, 2006, 21, 15, 2008, 1, 2\n@900 = @100\n"
        "SLGPrmCtrl 0x27, 1000, 7, 1\n@901 = @100\n"
        "SLGPrmCtrl 0x17, 7, 1, 2007, 9\nSLGPrmCtrl 0x27, 1010, 7, 1\n");
    EXPECT_EQ(reg(900), 1);
    EXPECT_EQ(reg(901), 1);
    // A date counts 360 days to the year and 30 to the month: 2006 * 360 + 21 * 30 + 15 and 2007 *
    // 360 + 9 * 30 + 15 are both 722,805. Reading back therefore gives the normal form, not the
    // month 21 that was stored.
    const int32_t want[6] = {2007, 9, 15, 2008, 1, 2};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(reg(1000 + i), want[i]) << i;
        // Values not given keep the date.
        EXPECT_EQ(reg(1010 + i), want[i]) << i;
    }
}

TEST_F(SlgTest, GroupsReadBackAndMissingRecordsSetNothing)
{
    // An id of 0 selects by index, with the second number as the index. Only the prelude's record,
    // id 7 and subId 1, exists here, so "0, 0" finds it and "0, 1" lies past the count. The later
    // lines each try one more refusal: a subId of -1, a target register of -1, a record that does
    // not exist.
    run("SLGPrmCtrl 0x13, 7, 1, 1, 0x100, 3, 4, 5, 6, 7\n"
        "SLGPrmCtrl 0x23, 1000, 7, 1\n"
        "SLGPrmCtrl 0x19, 7, 1, 11, 12, 13, 14\nSLGPrmCtrl 0x29, 1010, 0, 0\n@900 = @100\n"
        "SLGPrmCtrl 0x1f, 7, 1, 1, 2, 3, 4, 5, 6, 7, 8\nSLGPrmCtrl 0x2f, 1020, 7, 1\n"
        // The index form stays inside the count; a set never appends through it.
        "SLGPrmCtrl 0x29, 1030, 0, 1\n@901 = @100\n"
        "SLGPrmCtrl 0x19, 0, 1, 9\n@902 = @100\n"
        "SLGPrmCtrl 0x19, 7, -1, 9\n@903 = @100\n"
        "SLGPrmCtrl 0x29, -1, 7, 1\n@904 = @100\n"
        "SLGPrmCtrl 0x29, 1030, 9, 1\n@905 = @100\n"
        "SLGPrmCtrl 0x99\n@906 = @100\n"
        "SLGPrmCtrl 3, 8, 1, 2\n@907 = @100\n");
    const int32_t cond[9] = {7, 1, 1, 0x100, 3, 4, 5, 6, 7};
    for (int i = 0; i < 9; i++) EXPECT_EQ(reg(1000 + i), cond[i]) << i;
    for (int i = 0; i < 4; i++) EXPECT_EQ(reg(1010 + i), 11 + i) << i;
    for (int i = 0; i < 8; i++) EXPECT_EQ(reg(1020 + i), 1 + i) << i;
    EXPECT_EQ(reg(900), 1);
    EXPECT_EQ(reg(901), 0);
    EXPECT_EQ(reg(1030), 0);
    EXPECT_EQ(reg(902), 0);
    EXPECT_EQ(reg(903), 0);
    EXPECT_EQ(reg(904), 0);
    EXPECT_EQ(reg(905), 0);
    // A command number that is not known gives -1, which a script can tell from the 0 of a known
    // command that found nothing or was refused.
    EXPECT_EQ(reg(906), -1);
    EXPECT_EQ(reg(907), 0);
}

TEST_F(SlgTest, TableHoldsAtMost1024RecordsAndEmptiesAtZero)
{
    // The loop tries 1,100 appends with ids 1 to 1100, and @2 adds up their results, 1 for a
    // record stored and 0 for one refused. The subId is 0, so id 7 here is not the prelude's
    // record 7, 1. Each record stores its own id as a value, which lets the read of id 1023 prove
    // that the last one that fits is intact.
    run("@1 = 0\n"
        ":L\n"
        "@1 = @1 + 1\n"
        "SLGPrmCtrl 0x19, @1, 0, @1\n"
        "@2 = @2 + @100\n"
        "If @1 < 1100 \"L\"\n"
        "SLGPrmCtrl 0x29, 1000, 1023, 0\n@900 = @100\n"
        "SLGPrmCtrl 0x29, 1010, 1024, 0\n@901 = @100\n"
        "SLGPrmCtrl 0x19, 7, 1, 5\nSLGPrmCtrl 0\n"
        "SLGPrmCtrl 0x29, 1020, 7, 1\n@902 = @100\n"
        // A record appended anew starts empty.
        "SLGPrmCtrl 0x13, 7, 1\nSLGPrmCtrl 0x29, 1030, 7, 1\n@903 = @100\n");
    // Record 0 is the prelude's: 1,023 more fit.
    EXPECT_EQ(reg(2), 1023);
    EXPECT_EQ(reg(900), 1);
    EXPECT_EQ(reg(1000), 1023);
    EXPECT_EQ(reg(901), 0);
    EXPECT_EQ(reg(902), 0);
    EXPECT_EQ(reg(903), 1);
    // Before the table was emptied this record held 5 in the same field, so a 0 shows that the old
    // contents do not come back with the same id.
    EXPECT_EQ(reg(1030), 0);
}

TEST_F(SlgTest, ResultBlockCarriesTheRecord)
{
    // The last argument asks for a roll. Record 8 is appended after the first test, as index 1,
    // and goes into slot 1, so the two result blocks can be compared side by side.
    run("SLGPrmCtrl 0x13, 7, 1, 1, 0x100, 0, 0, -1, 0, 9\n"
        "SLGPrmCtrl 0x30, 0, 0, 1, 3, 1\n" + passing(8) + "SLGPrmCtrl 0x30, 1, 1, 1, 3, 1\n");
    // The words are the index, the failed tests, the id, the subId, the flags, the kind and the
    // last value of the condition, then the sum, the chance and the roll word. The last three are
    // -1 here although a roll is asked for.
    const int32_t want0[10] = {0, 0, 7, 1, 0x100, 3, 9, -1, -1, -1};
    for (int i = 0; i < 10; i++) EXPECT_EQ(reg(R_SLOT0 + i), want0[i]) << i;
    // Without flag 0x100 the id is negated.
    EXPECT_EQ(reg(R_SLOT1), 1);
    EXPECT_EQ(reg(R_SLOT1 + 2), -8);
}

TEST_F(SlgTest, ChanceFromTheWeightedSum)
{
    struct Case { const char* what; const char* src; int kind; int32_t sum, chance; };
    // With these four values the chance is 20 - 1000 + sum * 6000 / 120. A weight of 10000 counts
    // a stat once, so a stat of 70 gives the sum 70 and the chance -980 + 3500 = 2520, the base
    // that most rows start from.
    const char* rec = "SLGPrmCtrl 0x18, 7, 1, 10000\nSLGPrmCtrl 0x19, 7, 1, 20, 1000, 120, 6000\n";
    // A full current value adds 1500 and an empty one takes 6000. Half of the maximum takes 222,
    // which is 6000 times the cube of a third, cut to a whole number. In the world rows the date
    // adds 1000 and differing places add 2500, for kind 2 only; both together would make 6020, and
    // the limit of 6000 from the record holds them.
    const Case cases[] = {
        {"line", "@520 = 70\n", 1, 70, 2520},
        {"full current value", "@520 = 70\n@521 = 100\n@528 = 100\n", 1, 70, 4020},
        {"empty current value", "@520 = 70\n@521 = 100\n", 1, 70, -3480},
        {"a third short", "@520 = 70\n@521 = 100\n@528 = 50\n", 1, 70, 2298},
        {"kind 3 has no current value", "@500 = 0\n", 3, 0, 20 - 1000},
        {"kind 2 both values", "@540 = 70\n@541 = 100\n@548 = 100\n@543 = 100\n", 2, 70, 2520 + 1500 - 6000},
        {"world: late date", "@540 = 70\n@310 = 0x20000\n", 2, 70, 3520},
        {"world: early date", "@540 = 70\n@310 = 0x10000\n", 2, 70, 2520},
        {"world: early date held", "@540 = 70\n@310 = 0x10000\n@300 = 0\n@301 = 11\n@302 = 29\n", 2, 70, 3520},
        {"world: places differ", "@540 = 70\n@310 = 0x40000\n@416 = 1\n", 2, 70, 5020},
        {"world: places agree, capped", "@540 = 70\n@310 = 0x80000\n", 2, 70, 6000},
        {"world: not kind 2", "@520 = 70\n@310 = 0xF0000\n", 1, 70, 2520},
        {"world: each addition capped", "@540 = 70\n@310 = 0x60000\n@416 = 1\n", 2, 70, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own SetUp and TearDown, so stats and world bits of one row do not
        // reach the next. GoogleTest also calls both around the whole test, so the fixture has to
        // bear being set up twice in a row and torn down twice.
        SetUp();
        run(std::string(rec) + c.src + "SLGPrmCtrl 0x30, 0, 0, 1, " + std::to_string(c.kind) + ", 0\n");
        EXPECT_EQ(reg(R_SLOT0 + 7), c.sum);
        EXPECT_EQ(reg(R_SLOT0 + 8), c.chance);
        EXPECT_EQ(reg(R_SLOT0 + 9), 0);
        TearDown();
    }
}

TEST_F(SlgTest, ProductsOfTheSumAndTheChanceDoNotWrap)
{
    // Both steps pass through 1,000,000 * 5000 or 500,000 * 10000, which is 5,000,000,000 and more
    // than 32 bits hold, although the results 500,000 and 5000 are small.
    run("SLGPrmCtrl 0x18, 7, 1, 5000\nSLGPrmCtrl 0x19, 7, 1, 0, 0, 1000000, 10000\n@520 = 1000000\n"
        "SLGPrmCtrl 0x30, 0, 0, 1, 1, 0\n");
    EXPECT_EQ(reg(R_SLOT0 + 7), 500000);
    EXPECT_EQ(reg(R_SLOT0 + 8), 5000);
}

TEST_F(SlgTest, FullRangeValuesSaturate)
{
    // Eight products of nearly 2^62 add up to nearly 2^65, more than 64 bits hold, so the sum has
    // to be limited on the way and not only at the end. The two lowest values cancel out and the
    // last two divide to 1, which leaves the chance equal to the limited sum.
    std::string w = "SLGPrmCtrl 0x18, 7, 1";
    for (int i = 0; i < 8; i++) w += ", 0x7FFFFFFF";
    std::string stats;
    for (int i = 0; i < 8; i++) stats += "@" + std::to_string(R_STATS0 + i) + " = 0x7FFFFFFF\n";
    run(w + "\nSLGPrmCtrl 0x19, 7, 1, 0x80000000, 0x80000000, 0x7FFFFFFF, 0x7FFFFFFF\n" + stats +
        "SLGPrmCtrl 0x30, 0, 0, 0, 0, 1\n");
    EXPECT_EQ(reg(R_SLOT0 + 7), INT32_MAX);
    EXPECT_EQ(reg(R_SLOT0 + 8), INT32_MAX);
    EXPECT_EQ(reg(R_SLOT0 + 9) & 0xF, 10);
}

// The draws are random, so the test uses the two certain chances, 10000 and 0, and otherwise
// checks that the parts of the word agree with each other.
TEST_F(SlgTest, RollWordCountsTenDraws)
{
    struct Case { int32_t stat; int wins; };
    const Case cases[] = {{100, 10}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stat);
        SetUp();
        run("SLGPrmCtrl 0x18, 7, 1, 10000\nSLGPrmCtrl 0x19, 7, 1, 0, 0, 100, 10000\n@520 = " + std::to_string(c.stat) +
            "\nSLGPrmCtrl 0x30, 0, 0, 1, 1, 1\n");
        EXPECT_EQ(reg(R_SLOT0 + 8), c.stat * 100);
        // Bits 0-3 count the wins, bits 4-11 hold the points, and ten two-bit codes follow from
        // bit 12 up to bit 31. Codes 2 and 3 are wins worth 4 and 5 points, codes 0 and 1 are
        // losses worth 0 and 1, so ten wins make 40 to 50 points and ten losses at most 10.
        const uint32_t w = ureg(R_SLOT0 + 9);
        EXPECT_EQ(int(w & 0xF), c.wins);
        const uint32_t pts = (w >> 4) & 0xFF;
        uint32_t sum = 0;
        static const uint32_t kPoints[4] = {0, 1, 4, 5};
        for (int i = 0; i < 10; i++) {
            const uint32_t code = (w >> (12 + 2 * i)) & 3;
            EXPECT_EQ(code >= 2, c.wins == 10) << i;
            sum += kPoints[code];
        }
        EXPECT_EQ(pts, sum);
        if (c.wins == 10) {
            EXPECT_GE(pts, 40u);
            EXPECT_LE(pts, 50u);
        } else {
            EXPECT_LE(pts, 10u);
        }
        TearDown();
    }
}

namespace {
// Records 0, 2 and 3 available; record 1 of another class.
std::string fourRecords()
{
    // The second 0x13 gives only the class, which becomes 2, and leaves the rest of record 8 as it
    // was. The indices are 0 for the prelude's record, then 1, 2 and 3 for ids 8, 9 and 10.
    return passing(8) + "SLGPrmCtrl 0x13, 8, 1, 2\n" + passing(9) + passing(10);
}
}  // namespace

TEST_F(SlgTest, PickWalksTheAvailableRecords)
{
    struct Case { const char* what; const char* src; uint32_t failMask; int32_t result, picked; };
    // @181 says how many available records to pass over, and @140 holds a skip bit for each index.
    // With @181 = 1 the walk passes record 0 and takes record 2; with bit 2 set in @140 it goes on
    // to record 3. The mask chooses which failures count: 0x2 leaves out the class failure of
    // record 1, so that record becomes the second one.
    const Case cases[] = {
        {"first", "@181 = 0\n", 0xFFFFFFFF, 1, 0},
        {"second", "@181 = 1\n", 0xFFFFFFFF, 1, 2},
        {"third", "@181 = 2\n", 0xFFFFFFFF, 1, 3},
        {"past the last", "@181 = 3\n", 0xFFFFFFFF, 0, 55},
        {"skipped keeps its count", "@181 = 1\n@140 = 4\n", 0xFFFFFFFF, 1, 3},
        {"skipped last", "@181 = 2\n@140 = 8\n", 0xFFFFFFFF, 0, 55},
        {"a mask that lets failures by", "@181 = 1\n", 0x2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The 55 in the first word of slot 0 shows whether a pick was written; a walk that finds
        // nothing must leave it. The mask goes into the script as a signed number, so 0xFFFFFFFF
        // is written as -1.
        run(fourRecords() + c.src + "@400 = 55\nSLGPrmCtrl 0x40, 0, 1, 1, " + std::to_string(int32_t(c.failMask)) +
            ", 0\n");
        EXPECT_EQ(reg(R_RESULT), c.result);
        EXPECT_EQ(reg(R_SLOT0), c.picked);
        TearDown();
    }
}

TEST_F(SlgTest, ListWritesTheAvailableIndices)
{
    // The result is the number of available records, even when fewer fit: a count of 2 writes two
    // indices and still gives 3. Places left over get -1. The 55s stand just behind each list to
    // catch a write too many, and a target of 0 only counts.
    run(fourRecords() + "@1005 = 55\n@1012 = 55\n"
        "SLGPrmCtrl 0x41, 1000, 5, 1, 1, -1\n@900 = @100\n"
        "SLGPrmCtrl 0x41, 1010, 2, 1, 1, -1\n@901 = @100\n"
        // A count past the register file stops at its end.
        "SLGPrmCtrl 0x41, 4997, 0x7FFFFFFF, 1, 1, -1\n@902 = @100\n"
        "SLGPrmCtrl 0x41, 0, 5, 1, 1, -1\n@903 = @100\n");
    const int32_t want[5] = {0, 2, 3, -1, -1};
    for (int i = 0; i < 5; i++) EXPECT_EQ(reg(1000 + i), want[i]) << i;
    EXPECT_EQ(reg(1005), 55);
    EXPECT_EQ(reg(900), 3);
    EXPECT_EQ(reg(1010), 0);
    EXPECT_EQ(reg(1011), 2);
    EXPECT_EQ(reg(1012), 55);
    EXPECT_EQ(reg(901), 3);
    EXPECT_EQ(reg(4997), 0);
    EXPECT_EQ(reg(4998), 2);
    EXPECT_EQ(reg(4999), 3);
    EXPECT_EQ(reg(902), 3);
    EXPECT_EQ(reg(0), 0);
    EXPECT_EQ(reg(903), 3);
}

TEST_F(SlgTest, PlanCostAddsTheDebts)
{
    // The eighth value of 0x1f is the money, and only negative ones are debts, each counted ten
    // times. By index the records cost 50, 30, nothing and 10.
    const std::string recs = passing(8) + passing(9) + passing(10) +
        "SLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, 0, 0, -5\nSLGPrmCtrl 0x1f, 8, 1, 0, 0, 0, 0, 0, 0, 0, -3\n"
        "SLGPrmCtrl 0x1f, 9, 1, 0, 0, 0, 0, 0, 0, 0, 4\nSLGPrmCtrl 0x1f, 10, 1, 0, 0, 0, 0, 0, 0, 0, -1\n";
    // The first number is the plan position, with -1 for the sum of all six. The next three put a
    // record, by id and subId, in place of what the plan holds at one position. For the first
    // line, positions 0 to 5 hold records 1, 2 and 3, none, record 8, 1 in place of record 0, and
    // index 9, which does not exist: -30, 0, -10, 0, -30, 0.
    run(recs + "@240 = 1\n@241 = 2\n@242 = 3\n@243 = -1\n@244 = 0\n@245 = 9\n"
        "SLGPrmCtrl 0x42, -1, 4, 8, 1\n@900 = @100\n"
        "SLGPrmCtrl 0x42, 2, 4, 8, 1\n@901 = @100\n"
        "SLGPrmCtrl 0x42, 4, 4, 8, 1\n@902 = @100\n"
        "SLGPrmCtrl 0x42, 6, 4, 8, 1\n@903 = @100\n"
        "SLGPrmCtrl 0x42, -1, 4, 8, 2\n@904 = @100\n"
        // Without the plan registers every other position holds record 0.
        "SLGPrmCtrl 1, 100, 101, 102, 140, 180, 181, 200\n"
        "SLGPrmCtrl 0x42, -1, 0, 0, 1\n@905 = @100\n");
    EXPECT_EQ(reg(900), -30 - 10 - 30);
    EXPECT_EQ(reg(901), -10);
    EXPECT_EQ(reg(902), -30);
    EXPECT_EQ(reg(903), 0);
    EXPECT_EQ(reg(904), -30 - 10);
    // Here "0, 0, 1" puts the record of index 1 at position 0, which costs 30, and the other five
    // positions fall to record 0 at 50 each.
    EXPECT_EQ(reg(905), -30 - 5 * 50);
}

namespace {

// One row of the effect table: the state to build, the channels to apply and the one register to
// look at afterwards.
struct EffectCase {
    const char* what;
    const char* src;   // record fields and registers, before the test of record 0 (kind 1) into slot 0
    // It must come after the test, because the test writes the whole result block and would
    // replace a roll word set earlier.
    const char* after; // after the test: the roll word, say
    // Channel bits as script text; 0x80000000 makes the amounts follow the roll word.
    const char* flags;
    int reg;
    int32_t want;
};

// Without a roll an amount counts ten times: 5 on a stat of 100 gives 150. A roll word of 0x144
// has 4 wins, so an income of 7 adds 28. Raising a maximum from 100 to 150 with 0x2000 takes its
// current value from 40 to 60, by the same ratio. Stats stay within 1 and 10000 and money within 0
// and 999999. @409 is the roll word of slot 0, and @422 the id in slot 2, where a positive one
// marks a result.
const EffectCase kEffectCases[] = {
    {"stat gain", "SLGPrmCtrl 0x1e, 7, 1, 5\n@540 = 100\n", "", "1", R_STATS2, 150},
    {"stat loss", "SLGPrmCtrl 0x1e, 7, 1, 0, 0, -3\n@542 = 100\n", "", "4", R_STATS2 + 2, 70},
    {"channel off", "SLGPrmCtrl 0x1e, 7, 1, 5\n@540 = 100\n", "", "2", R_STATS2, 100},
    {"stat at most 10000", "SLGPrmCtrl 0x1e, 7, 1, 2000\n@540 = 100\n", "", "1", R_STATS2, 10000},
    {"stat at least 1", "SLGPrmCtrl 0x1e, 7, 1, 0, 0, -50\n@542 = 100\n", "", "4", R_STATS2 + 2, 1},
    {"loss held by the world", "SLGPrmCtrl 0x1e, 7, 1, 0, 0, 0, 0, 0, -5\n@545 = 100\n@310 = 0x800\n", "", "0x20",
        R_STATS2 + 5, 100},
    {"loss of another guard", "SLGPrmCtrl 0x1e, 7, 1, 0, 0, 0, 0, 0, -5\n@545 = 100\n@310 = 0x400\n", "", "0x20",
        R_STATS2 + 5, 50},
    {"rolled gain", "SLGPrmCtrl 0x1e, 7, 1, 5\n@540 = 100\n", "@409 = 0x144\n", "0x80000001", R_STATS2, 132},
    {"rolled gain halved", "SLGPrmCtrl 0x1e, 7, 1, 5\nSLGPrmCtrl 0x14, 7, 1, 0, 0, 2\n@540 = 100\n@422 = 1\n",
        "@409 = 0xA4\n", "0x80000001", R_STATS2, 138},
    {"halving needs a slot-2 result", "SLGPrmCtrl 0x1e, 7, 1, 5\nSLGPrmCtrl 0x14, 7, 1, 0, 0, 2\n@540 = 100\n",
        "@409 = 0xA4\n", "0x80000001", R_STATS2, 132},
    {"maximum scales its current value", "SLGPrmCtrl 0x1e, 7, 1, 0, 5\n@541 = 100\n@548 = 40\n", "", "0x2002",
        R_STATS2 + 8, 60},
    {"scaled value stays under the maximum", "SLGPrmCtrl 0x1e, 7, 1, 0, 5\n@541 = 100\n@548 = 120\n", "", "0x2002",
        R_STATS2 + 8, 150},
    {"maximum of 0 leaves its current value", "SLGPrmCtrl 0x1e, 7, 1, 0, 5\n@548 = 30\n", "", "0x2002",
        R_STATS2 + 8, 30},
    {"maximum of 0 takes the gain", "SLGPrmCtrl 0x1e, 7, 1, 0, 5\n@548 = 30\n", "", "0x2002", R_STATS2 + 1, 50},
    {"second maximum of 0", "SLGPrmCtrl 0x1e, 7, 1, 0, 0, 0, 5\n@549 = 30\n", "", "0x4008", R_STATS2 + 9, 30},
    {"second maximum", "SLGPrmCtrl 0x1e, 7, 1, 0, 0, 0, 5\n@543 = 50\n@549 = 30\n", "", "0x4008", R_STATS2 + 9, 60},
    {"no scaling without its flag", "SLGPrmCtrl 0x1e, 7, 1, 0, 5\n@541 = 100\n@548 = 40\n", "", "2", R_STATS2 + 8, 40},
    {"single stat", "SLGPrmCtrl 0x1f, 7, 1, 7\n@560 = 10\n", "", "0x100", R_SINGLE, 80},
    {"single stat rolled", "SLGPrmCtrl 0x1f, 7, 1, 7\n@560 = 10\n", "@409 = 0x144\n", "0x80000100", R_SINGLE, 38},
    {"single stat at least 0", "SLGPrmCtrl 0x1f, 7, 1, -7\n@560 = 10\n", "", "0x100", R_SINGLE, 0},
    {"further stat", "SLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 3\n@573 = 10\n", "", "0x1000", R_FOUR + 3, 40},
    {"current value gain", "SLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, 3\n@521 = 1000\n@528 = 500\n", "", "0x2000",
        R_STATS1 + 8, 530},
    {"current value up to its maximum", "SLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, 100\n@521 = 1000\n@528 = 500\n", "",
        "0x2000", R_STATS1 + 8, 1000},
    {"current value loss", "SLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, -3\n@521 = 1000\n@528 = 500\n", "", "0x2000",
        R_STATS1 + 8, 470},
    {"current value loss doubled", "SLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, -3\nSLGPrmCtrl 0x14, 7, 1, 0, 0, 1\n"
        "@521 = 1000\n@528 = 500\n@422 = 1\n", "@409 = 0xA4\n", "0x80002000", R_STATS1 + 8, 440},
    {"current value loss halved", "SLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, -3\nSLGPrmCtrl 0x14, 7, 1, 0, 0, 1\n"
        "@521 = 1000\n@528 = 500\n@422 = 1\n", "", "0x2000", R_STATS1 + 8, 490},
    // A share of the maximum keeps its sign as it stands: a positive share lowers the value.
    {"share of the maximum", "SLGPrmCtrl 0x13, 7, 1, 1, 1\nSLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, 100\n"
        "@521 = 1000\n@528 = 500\n", "", "0x2000", R_STATS1 + 8, 400},
    {"negative share", "SLGPrmCtrl 0x13, 7, 1, 1, 1\nSLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, -100\n"
        "@521 = 1000\n@528 = 500\n", "", "0x2000", R_STATS1 + 8, 600},
    {"full-range share", "SLGPrmCtrl 0x13, 7, 1, 1, 1\nSLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, 0x7FFFFFFF\n"
        "@521 = 0x7FFFFFFF\n@528 = 500\n", "", "0x2000", R_STATS1 + 8, 0},
    {"full-range gain", "SLGPrmCtrl 0x1e, 7, 1, 0x7FFFFFFF\n@540 = 100\n", "@409 = 0x145\n", "0x80000001",
        R_STATS2, 10000},
    {"second current value share", "SLGPrmCtrl 0x13, 7, 1, 1, 2\nSLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, 0, -1\n"
        "@523 = 300\n@529 = 100\n", "", "0x4000", R_STATS1 + 9, 101},
    {"cost", "SLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, 0, 0, -5\n@303 = 1000\n", "", "0x8000", R_MONEY, 950},
    {"income by successes", "SLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, 0, 0, 7\n@303 = 1000\n", "@409 = 0x144\n",
        "0x80008000", R_MONEY, 1028},
    {"money at least 0", "SLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, 0, 0, -500\n@303 = 1000\n", "", "0x8000", R_MONEY, 0},
    {"money at most 999999", "SLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, 0, 0, 500\n@303 = 999000\n", "", "0x8000",
        R_MONEY, 999999},
    {"cost skipped for counted debts", "SLGPrmCtrl 0x13, 7, 1, 1, 4\nSLGPrmCtrl 0x1f, 7, 1, 0, 0, 0, 0, 0, 0, 0, -5\n"
        "@303 = 1000\n", "", "0x8000", R_MONEY, 1000},
    {"done bit", "@102 = 0x10\n", "", "0x10000", R_DONE, 0x11},
    {"skip bit", "", "", "0x20000", R_SKIP, 1},
    {"class into the condition bits", "@180 = 0x21\n@101 = 2\n", "", "0x40000", R_COND, 0x23},
    {"flag bits into the condition bits", "@101 = 2\n", "", "0x7F080000", R_COND, 0x7F000002},
};

}  // namespace

TEST_F(SlgTest, EffectsOfEachChannel)
{
    for (const EffectCase& c : kEffectCases) {
        SCOPED_TRACE(c.what);
        SetUp();
        run(std::string(c.src) + "SLGPrmCtrl 0x30, 0, 0, 1, 1, 0\n" + c.after + "SLGPrmCtrl 0x50, 0, " + c.flags +
            "\n@900 = @100\n");
        EXPECT_EQ(reg(c.reg), c.want);
        // The command's own result does not tell whether anything changed: it is -1 for every row,
        // also where the channel is off.
        EXPECT_EQ(reg(900), -1);
        TearDown();
    }
}

TEST_F(SlgTest, DoneBitsReadBackAfterTheEffect)
{
    // The 0x10000 channel marks the record tested into slot 0, so the test has to come first. 0x32
    // asks by bit number and 0x33 by record, here once by id and once by index; a missing record
    // and a bit far past the array both read as 0.
    run(passing(8) + "SLGPrmCtrl 0x32, 1\n@900 = @100\n"
        "SLGPrmCtrl 0x30, 0, 1, 1, 1, 0\nSLGPrmCtrl 0x50, 0, 0x10000\n"
        "SLGPrmCtrl 0x32, 1\n@901 = @100\n"
        "SLGPrmCtrl 0x33, 8, 1\n@902 = @100\n"
        "SLGPrmCtrl 0x33, 0, 1\n@903 = @100\n"
        "SLGPrmCtrl 0x33, 8, 2\n@904 = @100\n"
        "SLGPrmCtrl 0x32, 0x7FFFFFFF\n@905 = @100\n"
        "SLGPrmCtrl 0x30, 0, 1, 1, 1, 0\n@906 = @100\n");
    EXPECT_EQ(reg(900), 0);
    EXPECT_EQ(reg(901), 1);
    EXPECT_EQ(reg(902), 1);
    EXPECT_EQ(reg(903), 1);
    EXPECT_EQ(reg(904), 0);
    EXPECT_EQ(reg(905), 0);
    // The same test on a record already done now fails: bit 3 is set for it, together with the top
    // bit.
    EXPECT_EQ(ureg(906), 0x80000008u);
    EXPECT_EQ(reg(R_DONE), 2);
}

TEST_F(SlgTest, RegistersOutsideTheFileAreNeitherReadNorWritten)
{
    // Register 0 serves as a guard: a result register of 0 means none, and a write that took it as
    // a real number would replace the 55.
    RegisterFile[0] = 55;
    // A result register of 0, a slot block and stats that run past the end
    // of the file, no date registers, a bit number far past the world's
    // array, and every effect at once.
    run("SLGPrmCtrl 1, 0, 4999, 4990, 0\n"
        "SLGPrmCtrl 2, -1, 4999, 4999\n"
        "SLGPrmCtrl 3, 0, 4995, 4998\n"
        "SLGPrmCtrl 0x18, 7, 1, 10000, 10000, 10000, 10000\nSLGPrmCtrl 0x19, 7, 1, 0, 0, 100, 10000\n"
        "SLGPrmCtrl 0x16, 7, 1, 0x7FFFFFFF\n"
        "SLGPrmCtrl 0x30, 0, 0, 1, 0, 1\n"
        "@10 = @4995\n@11 = @4996\n@12 = @4997\n"
        "SLGPrmCtrl 0x1e, 7, 1, 5, 5, 5, 5\nSLGPrmCtrl 0x1f, 7, 1, 1, 1, 1, 1, 1, 1, 1, -5\n"
        "SLGPrmCtrl 0x50, 0, 0x7FFFFFFF\n"
        "SLGPrmCtrl 0x41, 4999, 0x7FFFFFFF, 0, 0, 0\n"
        "SLGPrmCtrl 0x32, 0\n", true);
    EXPECT_EQ(reg(0), 55);
    EXPECT_EQ(reg(10), 0);
    // No class, the bit past the array is clear, and no date is inside.
    EXPECT_EQ(ureg(11), 0x80000181u);
    // The id is negated because the record lacks flag 0x100, as in any result block. The block
    // starts at 4995, so its first five words are inside the file and the other five must be
    // dropped.
    EXPECT_EQ(reg(12), -7);
    // The done bit of record 0 went into the array at 4990.
    EXPECT_EQ(reg(4990) & 1, 1);
}
