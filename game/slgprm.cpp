/*
 * Keeps a table of parameter records, tests which of them may be used, works out a chance and a
 * dice roll, and applies their effects to the script registers. One script command runs it all
 * through numbered sub-commands. Register bases have to be set first, because game state is read
 * and written through them. A test yields a mask of failed conditions, and writing the results
 * puts record, mask and roll into a block of registers. Applying effects later reads that block
 * back, so it relies on an earlier write for the same row.
 */
#include "game/slgprm.h"
#include <cstring>
#include "game/regtext.h"
#include "script/math.h"

SlgParamTableRec slgParams;
// Register numbers, not values: 0 the command's result, 1 condition bits, 2 done bits, 3 bits of
// records pickRecord passes over, 4 the word matched with cond[0], 5 how many matches pickRecord
// skips, 6 a list of 32 record indexes, 7 the six entries of a plan.
int32_t slgRegA[8];
// Also register numbers: 0 the date as year, month and day, 1 money, 2 the world word, which is at
// the same time the start of the bits needBits tests.
int32_t slgRegB[8];
// In each row, 0 is the base of the results block and 1 that of the stats block; row 2 also uses 2
// and 3 for more values.
int32_t slgSlotRow[SLG_ROW_COUNT][8];

namespace {

// Flags word (cond 1).
enum : uint32_t {
    // applyEffects reaches F_SHARE14 by shifting this flag one place left, so the two must stay
    // neighbours.
    F_SHARE13 = 0x1,
    F_SHARE14 = 0x2,
    // Turns quantity 15 from money into a count of listed records that cannot be paid for, and
    // keeps applyEffects from touching the money.
    F_COUNT_DEBTS = 0x4,
    F_STAT_PLUS4 = 0x8,
    F_POSITIVE_ID = 0x100,
    F_REPEATABLE = 0x400,
    F_LOC_SAME = 0x10000,
    F_LOC_B_OTHER = 0x20000,
    F_LOC_A_OTHER = 0x40000,
    F_ROLL_R2_HIGH = 0x100000,
    F_ROLL_R2_LOW = 0x200000,
    F_ROLL_R1_HIGH = 0x400000,
    F_ROLL_R1_LOW = 0x800000,
    F_ANY_OF = 0x10000000,
    F_INVERT = 0x80000000,
};

int32_t sat32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// Far past any chance, and a handful of them still add up in 64 bits.
constexpr int64_t kFar = int64_t(1) << 50;

int64_t satDouble(double v)
{
    // Only NaN differs from itself. Converting NaN or an out-of-range double to an integer is
    // undefined, hence the limits here.
    if (!(v == v)) return 0;
    if (v > double(kFar)) return kFar;
    if (v < -double(kFar)) return -kFar;
    return int64_t(v);
}

// Every register the records read or write goes through here: a base of 0
// or less names no block, and nothing outside 1..4999 is read or written.
int64_t regNumber(int32_t base, int64_t off)
{
    if (base <= 0) return 0;
    const int64_t n = int64_t(base) + off;
    return n >= 1 && n < REG_COUNT ? n : 0;
}
// A register that cannot be named reads as 0, so callers need no check of their own for a missing
// block.
int32_t regGet(int32_t base, int64_t off = 0)
{
    const int64_t n = regNumber(base, off);
    return n ? RegisterFile[n] : 0;
}
void regPut(int32_t base, int64_t off, int32_t v)
{
    const int64_t n = regNumber(base, off);
    if (n) RegisterFile[n] = v;
}

// Bit b of the array of registers from base (bit b in register base + b/32).
int bitGet(int32_t base, int64_t b)
{
    if (b < 0) return 0;
    // Bit 37, for example, is bit 5 of register base + 1.
    return (uint32_t(regGet(base, b / 32)) >> (b % 32)) & 1;
}
void bitSet(int32_t base, int64_t b)
{
    if (b < 0) return;
    const int64_t n = regNumber(base, b / 32);
    if (n) RegisterFile[n] = int32_t(uint32_t(RegisterFile[n]) | 1u << (b % 32));
}

// Uses the same formula as encodeDate, so the result compares directly with a record's dates: year
// 1, month 2, day 3 is (12 + 2) * 30 + 3 = 423.
int64_t gameDate()
{
    const int32_t b = slgRegB[0];
    return (int64_t(regGet(b, 0)) * 12 + regGet(b, 1)) * 30 + regGet(b, 2);
}

int validIndex(int32_t r) { return r >= 0 && r < slgParams.count; }

int32_t findById(int32_t id, int32_t subId)
{
    for (int32_t i = 0; i < slgParams.count; i++)
        if (slgParams.rec[i].id == id && slgParams.rec[i].subId == subId)
            return i;
    return -1;
}
// With an id of 0 or less the subId is a record index.
int32_t findRecord(int32_t id, int32_t subId)
{
    if (id <= 0) return validIndex(subId) ? subId : -1;
    return findById(id, subId);
}
// Finds the first record with this id in table order, whatever its subId.
int32_t findAnySub(int32_t id)
{
    for (int32_t i = 0; i < slgParams.count; i++)
        if (slgParams.rec[i].id == id)
            return i;
    return -1;
}

int32_t flagsOf(const SlgParamRec& p) { return p.cond[1]; }
// Negative is a price in tens; positive is a gain paid once per won throw.
int32_t costOf(const SlgParamRec& p) { return p.effectHigh[7]; }

// The bit number is the record's index, so done bits keep their meaning only while the records are
// filled in the same order.
int doneBit(int32_t r) { return bitGet(slgRegA[2], r); }

int32_t rowStats(int32_t k) { return k >= 0 && k < SLG_ROW_COUNT ? slgSlotRow[k][1] : 0; }

int32_t resolveKind(const SlgParamRec& p, int32_t k)
{
    // A single set bit in cond[5] forces the kind, whatever the caller asked for. Zero or a mix of
    // bits leaves the caller's choice, and a choice outside 0..7 becomes 0.
    switch (p.cond[5]) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    case 0x10: return 5;
    case 0x20: return 6;
    case 0x40: return 7;
    default: return k >= 0 && k <= 7 ? k : 0;
    }
}

int64_t weightedSum(const SlgParamRec& p, int32_t k)
{
    const int32_t base = rowStats(k);
    int64_t sum = 0;
    // Weights are in 1/10000 and each term is cut to a whole number before it is added: weight
    // 5000 with a value of 75 adds 37.
    for (int i = 0; i < 8; i++)
        sum += int64_t(p.weights[i]) * regGet(base, i) / 10000;
    return sum;
}

// Takes the points out of a roll word as SLGwriteResults packs it: wins in bits 0-3, points in
// bits 4-11, throw codes above.
int points(int32_t rollWord) { return (uint32_t(rollWord) >> 4) & 0xFF; }

// The halving conditions of the effects: a slot-2 result that exists with
// few points.
int slot2Holds()
{
    // Register 2 holds the id and register 7 the weighted sum, which is -1 for a record without a
    // range. The points themselves are checked by the users of this result.
    const int32_t r2 = slgSlotRow[2][0];
    return r2 > 0 && regGet(r2, 2) != 0 && regGet(r2, 7) >= 0;
}

// Missing share of a maximum, in 1/10000.
int64_t missingShare(int32_t stats, int cur, int max)
{
    const int64_t m = regGet(stats, max);
    // A maximum below 1 counts as wholly missing. Otherwise 150 of 200 gives 50 * 10000 / 200 =
    // 2500, and a current value above its maximum gives a negative share.
    if (m < 1) return 10000;
    return (m - regGet(stats, cur)) * 10000 / m;
}

// Gives the value that pair q of a record's limits is compared with. 0-7 come from row 2's stats
// and 8-12 from its two extra blocks; 13 and 14 are current values from the row of the kind, and
// 15 is money or the count of debts.
int64_t quantity(const SlgParamRec& p, int q, int32_t k)
{
    const uint32_t f = uint32_t(flagsOf(p));
    const int32_t s2 = slgSlotRow[2][1];
    const int32_t kStats = rowStats(k);
    if (q < 8) return regGet(s2, q);
    if (q == 8) return regGet(slgSlotRow[2][2], f & F_STAT_PLUS4 ? 4 : 0);
    if (q < 13) return regGet(slgSlotRow[2][3], q - 9);
    if (q == 13) return f & F_SHARE13 ? missingShare(kStats, 8, 1) : regGet(kStats, 8);
    if (q == 14) return f & F_SHARE14 ? missingShare(kStats, 9, 3) : regGet(kStats, 9);
    const int64_t money = regGet(slgRegB[1]);
    if (!(f & F_COUNT_DEBTS)) return money;
    int64_t n = 0;
    // Counts listed records whose price exceeds the money: with money 50 a cost of -6 means 60 and
    // counts. A register holding 0 names record 0, so an unused place needs a value outside the
    // table, such as -1.
    for (int i = 0; i < 32; i++) {
        const int32_t r = regGet(slgRegA[6], i);
        if (!validIndex(r)) continue;
        const int64_t cost = costOf(slgParams.rec[r]);
        if (cost < 0 && money + cost * 10 < 0) n++;
    }
    return n;
}

// Compares the locations stored in the results blocks of rows 1 and 2; below 1 means no location.
// Only the first flag found counts, in the order below. A loc above 0 also demands that very
// place: with F_LOC_SAME, a = b = 3 passes for loc 0 and fails for loc 4.
int locationFails(uint32_t f, int32_t loc)
{
    const int32_t a = regGet(slgSlotRow[1][0], 6);
    const int32_t b = regGet(slgSlotRow[2][0], 6);
    if (f & F_LOC_SAME) return a < 1 || b < 1 || a != b || (loc > 0 && a != loc);
    if (f & F_LOC_B_OTHER) return b < 1 || a == b || (loc > 0 && b != loc);
    if (f & F_LOC_A_OTHER) return a < 1 || a == b || (loc > 0 && a != loc);
    return 0;
}

// High means 40 points or more, low 10 or fewer. Only the first flag found is tested, and a record
// with none of them passes.
int rollFails(uint32_t f)
{
    const int32_t r1 = slgSlotRow[1][0];
    const int32_t r2 = slgSlotRow[2][0];
    const int pts = points(regGet(r2, 9));
    if (f & F_ROLL_R2_HIGH) return !(regGet(r2, 2) != 0 && regGet(r2, 7) >= 0 && pts > 39);
    if (f & F_ROLL_R2_LOW) return !(regGet(r2, 2) != 0 && regGet(r2, 7) >= 0 && pts <= 10);
    if (f & F_ROLL_R1_HIGH) return !(regGet(r1, 2) != 0 && regGet(r1, 7) >= 0 && pts > 39);
    if (f & F_ROLL_R1_LOW) return !(regGet(r1, 2) != 0 && regGet(r1, 7) >= 0 && pts <= 10);
    return 0;
}

// The sign of the first entry picks the rule, and the first 0 ends the list. {5, 7, 0} wants both
// ids done, {-5, -7, 0} wants either one. An id without a record fails the first form and is
// passed over in the second.
int needDoneFails(const SlgParamRec& p)
{
    const int32_t* l = p.needDone;
    if (l[0] > 0) {
        for (int i = 0; i < 8 && l[i]; i++) {
            const int32_t r = findAnySub(l[i]);
            if (r < 0 || !doneBit(r)) return 1;
        }
        return 0;
    }
    if (l[0] < 0) {
        for (int i = 0; i < 8 && l[i]; i++) {
            // Negating INT32_MIN would overflow, so it is looked up as id 0 instead.
            const int32_t r = findAnySub(l[i] == INT32_MIN ? 0 : -l[i]);
            if (r >= 0 && doneBit(r)) return 0;
        }
        return 1;
    }
    return 0;
}

// Works like needDoneFails, on bits counted from 1: entry 33 is bit 0 of the second register. The
// base is the world word's, so entry 17 tests the same bit as 0x10000 in SLGwriteResults.
int needBitsFails(const SlgParamRec& p)
{
    const int32_t* l = p.needBits;
    const int32_t base = slgRegB[2];
    if (l[0] > 0) {
        // Bit numbers of 0 or less name no bit and are passed over.
        for (int i = 0; i < 8 && l[i]; i++)
            if (l[i] > 0 && !bitGet(base, int64_t(l[i]) - 1)) return 1;
        return 0;
    }
    if (l[0] < 0) {
        for (int i = 0; i < 8 && l[i]; i++) {
            // Widened before the sign change, so that INT32_MIN can be negated too.
            const int64_t b = -int64_t(l[i]);
            if (b > 0 && bitGet(base, b - 1)) return 0;
        }
        return 1;
    }
    return 0;
}

}  // namespace

// Returns one bit for each failed condition, with the top bit added as a summary, or 0 when the
// record passes. Callers mask the result to choose which failures matter to them. The kind is
// resolved first and handed back through the pointer, because the stats row depends on it; an
// invalid index leaves it unchanged.
uint32_t SLGtestRecord(int32_t r, int32_t t, int32_t* kind)
{
    if (!validIndex(r)) return 0x10000000;
    const SlgParamRec& p = slgParams.rec[r];
    const uint32_t f = uint32_t(flagsOf(p));
    const int32_t k = resolveKind(p, *kind);
    *kind = k;
    const uint32_t condBits = uint32_t(regGet(slgRegA[1]));
    uint32_t m = 0;
    // One shared bit is enough, so a record whose cond[0] is 0 fails here every time.
    if (!(uint32_t(p.cond[0]) & uint32_t(regGet(slgRegA[4])))) m |= 0x1;
    const uint32_t need = uint32_t(p.cond[2]);
    // An empty need passes when all bits are asked for, but fails with F_ANY_OF, where at least
    // one has to match.
    if (f & F_ANY_OF ? !(need & condBits) : (need & condBits) != need) m |= 0x2;
    if (uint32_t(p.cond[3]) & condBits) m |= 0x4;
    if (!(f & F_REPEATABLE) && doneBit(r)) m |= 0x8;
    // A type bit outside the word is a clear bit.
    if (k > 0 && !(t >= 1 && t <= 32 && (uint32_t(p.cond[4]) >> (t - 1) & 1))) m |= 0x10;
    if (locationFails(f, p.cond[6])) m |= 0x20;
    if (needDoneFails(p)) m |= 0x40;
    if (needBitsFails(p)) m |= 0x80;
    const int64_t date = gameDate();
    // The first date is included and the last is not. A new record has 0 for both, which no date
    // can satisfy.
    if (date < p.dateFrom || date >= p.dateTo) m |= 0x100;
    // Equal ends mean the record has no range, and SLGwriteResults then makes no roll either.
    if (p.range[0] != p.range[2]) {
        const int64_t sum = weightedSum(p, k);
        if (sum < p.range[0] || sum > p.range[2]) m |= 0x200;
    }
    if (rollFails(f)) m |= 0x1000;
    for (int q = 0; q < 16; q++) {
        const int32_t lo = q < 8 ? p.minLow[q] : p.minHigh[q - 8];
        const int32_t hi = q < 8 ? p.maxLow[q] : p.maxHigh[q - 8];
        // A limit of 0 means no limit on that side, so 0 itself cannot be asked for as a bound.
        if (!lo && !hi) continue;
        const int64_t v = quantity(p, q, k);
        // Quantity 0 sets 0x8000 and quantity 15 sets 0x40000000, just below the summary bit.
        if ((lo && v < lo) || (hi && v > hi)) m |= 0x8000u << q;
    }
    // A failure mask of 0x2 becomes 0x80000002 normally but stays 0x2 when inverted. An inverted
    // record that meets every condition gets the top bit alone, so testing only that bit gives the
    // opposite answer.
    if (f & F_INVERT)
        m = m ? m : 0x80000000u;
    else if (m)
        m |= 0x80000000u;
    return m;
}

namespace {

// Chance change of kinds 1 and 2 from a current value c against its maximum m.
int64_t conditionBonus(int32_t mReg, int32_t cReg)
{
    // A missing maximum changes nothing, and leaving here also keeps the divisions below away from
    // zero.
    if (!mReg) return 0;
    const double m = double(float(mReg));
    const double c = double(cReg);
    // The turning point is three quarters of the maximum, and the cubes keep changes near it
    // small. With a maximum of 100, a current value of 100 gives +1500, 75 gives 0, 50 gives -222
    // and 0 gives -6000.
    if (c >= 0.75 * m) {
        const double x = (c - 0.75 * m) / (0.25 * m);
        return satDouble(1500.0 * x * x * x);
    }
    const double x = (0.75 * m - c) / (0.75 * m);
    return -satDouble(6000.0 * x * x * x);
}

}  // namespace

// Fills ten registers of the row's results block, whatever the mask says, so a failed record can
// be stored too. locationFails, rollFails, slot2Holds and applyEffects read these offsets back, so
// a moved offset has to be changed there as well.
void SLGwriteResults(int32_t slot, int32_t r, int32_t kind, uint32_t mask, int32_t roll)
{
    if (slot < 0 || slot >= SLG_ROW_COUNT || !validIndex(r)) return;
    const SlgParamRec& p = slgParams.rec[r];
    const int32_t rb = slgSlotRow[slot][0];
    const int32_t f = flagsOf(p);
    regPut(rb, 0, r);
    regPut(rb, 1, int32_t(mask));
    // The sign tells whether F_POSITIVE_ID was set: id 12 is stored as 12 or -12. The subtraction
    // is unsigned so that the lowest id does not overflow.
    regPut(rb, 2, uint32_t(f) & F_POSITIVE_ID ? p.id : int32_t(0u - uint32_t(p.id)));
    regPut(rb, 3, p.subId);
    regPut(rb, 4, f);
    regPut(rb, 5, kind);
    regPut(rb, 6, p.cond[6]);
    // Without a range there is no sum, chance or roll, and -1 in all three marks that for later
    // tests.
    if (p.range[0] == p.range[2]) {
        regPut(rb, 7, -1);
        regPut(rb, 8, -1);
        regPut(rb, 9, -1);
        return;
    }
    const int64_t sum = weightedSum(p, kind);
    regPut(rb, 7, sat32(sum));
    // Sums past 2^31 times a span of 2^32 still fit 128 bits.
    const __int128 span = __int128(int64_t(p.range[3]) - p.range[1]) * (sum - p.range[0]);
    const __int128 q = span / (int64_t(p.range[2]) - p.range[0]);
    // A narrow range can make the quotient larger than 64 bits hold. Clamping it before narrowing
    // leaves room for the bonuses added afterwards.
    int64_t chance = int64_t(q > kFar ? kFar : q < -kFar ? -kFar : q) + p.range[0];
    const int32_t kStats = rowStats(kind);
    // Registers 1 and 8 of the stats are a maximum and its current value, and 3 and 9 are a second
    // such pair. applyEffects uses the same pairing.
    if (kind == 1 || kind == 2) chance += conditionBonus(regGet(kStats, 1), regGet(kStats, 8));
    if (kind == 2) {
        const int32_t s2 = slgSlotRow[2][1];
        chance += conditionBonus(regGet(s2, 3), regGet(s2, 9));
    }
    const uint32_t world = uint32_t(regGet(slgRegB[2]));
    if (world && kind == 2) {
        const int64_t date = gameDate();
        // Register 6 of this slot was written above, so when slot is 1 or 2 the comparison already
        // uses this record's own location.
        const int32_t a = regGet(slgSlotRow[1][0], 6);
        const int32_t b = regGet(slgSlotRow[2][0], 6);
        // Every bonus caps the chance at range[3], even when it stood higher before the bonus.
        auto add = [&](int64_t v) {
            chance += v;
            if (chance > p.range[3]) chance = p.range[3];
        };
        if ((world & 0x10000) && date < 360) add(1000);
        if ((world & 0x20000) && date >= 360) add(1000);
        if ((world & 0x40000) && a != b) add(2500);
        if ((world & 0x80000) && a == b) add(4000);
    }
    const int32_t c32 = sat32(chance);
    regPut(rb, 8, c32);
    // Makes ten throws against the chance out of 10000. A win scores 4 or 5 points and a miss 0 or
    // 1, so the total is at most 50.
    uint32_t codes = 0, pts = 0, wins = 0;
    if (roll) {
        static const uint32_t kPoints[4] = {0, 1, 4, 5};
        for (int i = 0; i < 10; i++) {
            uint32_t code;
            if (int64_t(MATHrandom(10000)) < c32) {
                code = 2 + MATHrandom(2);
                wins++;
            } else {
                code = MATHrandom(2);
            }
            pts += kPoints[code];
            codes |= code << (2 * i);
        }
    }
    // Each part fits its field: ten codes of two bits fill bits 12-31, points stay below 256 and
    // wins below 16. Ten wins with code 3 give 0xFFFFF32A. Without a roll the word is 0.
    regPut(rb, 9, int32_t(codes << 12 | pts << 4 | wins));
}

namespace {

// Sub-command argument helpers: the locals are preset, so a missing
// argument keeps the value.
int32_t arg(ArgCursor* c, int32_t preset)
{
    SCRgetIntArg(c, &preset);
    return preset;
}

// Skips as many matching records as the register in slgRegA[5] says, then takes the first further
// match whose bit in slgRegA[3] is clear. Results are written only for the record taken. The bit
// is not set here; applyEffects does that when flag 0x20000 is given.
int32_t pickRecord(ArgCursor* c)
{
    const int32_t slot = arg(c, 0), t = arg(c, 0), kind = arg(c, 0);
    const uint32_t failMask = uint32_t(arg(c, 0));
    const int32_t roll = arg(c, 0);
    const int32_t n = regGet(slgRegA[5]);
    int32_t seen = 0;
    for (int32_t r = 0; r < slgParams.count; r++) {
        int32_t k = kind;
        const uint32_t m = SLGtestRecord(r, t, &k);
        if (m & failMask) continue;
        if (seen == n) {
            if (bitGet(slgRegA[3], r)) continue;
            SLGwriteResults(slot, r, k, m, roll);
            return 1;
        }
        seen++;
    }
    return 0;
}

// Returns the number of all matches, not of those stored, so the script can tell when its list was
// too short. With room for 4 and two matches, the last two registers become -1.
int32_t listRecords(ArgCursor* c)
{
    const int32_t reg = arg(c, 0), max = arg(c, 0), t = arg(c, 0), kind = arg(c, 0);
    const uint32_t failMask = uint32_t(arg(c, 0));
    // Writes past the register file would do nothing; the walk stops there.
    const int64_t room = reg > 0 && reg < REG_COUNT ? REG_COUNT - reg : 0;
    // A negative max gives negative slots, and then nothing is written while the matches are still
    // counted.
    const int64_t slots = max < room ? max : room;
    int32_t n = 0;
    for (int32_t r = 0; r < slgParams.count; r++) {
        int32_t k = kind;
        if (SLGtestRecord(r, t, &k) & failMask) continue;
        if (n < slots) regPut(reg, n, r);
        n++;
    }
    for (int64_t i = n; i < slots; i++)
        regPut(reg, i, -1);
    return n;
}

int64_t entryCost(int32_t r)
{
    if (!validIndex(r)) return 0;
    const int64_t cost = costOf(slgParams.rec[r]);
    // Prices stay negative, and a gain counts as 0, so it cannot offset the cost of other entries.
    return cost < 0 ? cost * 10 : 0;
}

// Prices a plan of six entries as if the place at position held the given record; the registers
// themselves are not changed. A negative slot asks for the sum, 0..5 for one place. A position
// outside 0..5 prices the plan as it stands.
int32_t planCost(ArgCursor* c)
{
    const int32_t slot = arg(c, 0), position = arg(c, 0), id = arg(c, 0), subId = arg(c, 0);
    const int32_t found = findRecord(id, subId);
    int64_t costs[6];
    for (int i = 0; i < 6; i++)
        costs[i] = entryCost(i == position ? found : regGet(slgRegA[7], i));
    if (slot < 0) {
        int64_t sum = 0;
        for (int64_t v : costs) sum += v;
        return sat32(sum);
    }
    return slot < 6 ? sat32(costs[slot]) : 0;
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// s is the number of won throws, 0 to 10 in a roll made here, and pts the points of that roll.
struct EffectCtx {
    int64_t s, pts;
    int halving;  // extra 2 bits 0-1 with a standing slot-2 result
};

int64_t scaled(const EffectCtx& e, int64_t v)
{
    // Losses do not depend on the roll; they are taken in full, ten times the stored value.
    if (v < 0) return v * 10;
    // Each win gives v and each miss a quarter of it, rounded up, or half after a poor roll with
    // halving. For v = 10 and 7 wins that is 3 * 3 + 70 = 79, or 5 * 3 + 70 = 85 with halving.
    const int64_t h = e.halving && e.pts <= 10 ? (v + 1) / 2 : (v + 3) / 4;
    return h * (10 - e.s) + v * e.s;
}

// Scales a current value by the change of its maximum; a maximum that was 0
// gives no ratio, and the value stays.
void rescaleCurrent(int32_t s2, int cur, int64_t oldMax, int64_t newMax)
{
    if (oldMax == 0 || newMax == 0) return;
    // A current value of 80 becomes 120 when its maximum goes from 100 to 150.
    const int64_t v = int64_t(regGet(s2, cur)) * newMax / oldMax;
    regPut(s2, cur, int32_t(clamp64(v, 0, newMax)));
}

// Takes record, kind and roll from the row's results block, so SLGwriteResults must have filled it
// first. The stored mask is not looked at: the caller decides whether a failed record may act.
// Each flag bit turns on one effect, and an effect of 0 is skipped.
void applyEffects(ArgCursor* c)
{
    const int32_t slot = arg(c, 0);
    const uint32_t flags = uint32_t(arg(c, 0));
    if (slot < 0 || slot >= SLG_ROW_COUNT) return;
    const int32_t rb = slgSlotRow[slot][0];
    const int32_t r = regGet(rb, 0);
    if (!validIndex(r)) return;
    const SlgParamRec& p = slgParams.rec[r];
    const uint32_t f = uint32_t(flagsOf(p));
    const int32_t kind = regGet(rb, 5);
    // The preset stands for a perfect roll, ten wins and 50 points, and holds unless the top flag
    // asks for the stored roll.
    EffectCtx e{10, 50, 0};
    if (flags & 0x80000000u) {
        const uint32_t w = uint32_t(regGet(rb, 9));
        e.s = w & 0xF;
        e.pts = (w >> 4) & 0xFF;
    }
    e.halving = (p.extra[2] & 3) && slot2Holds();
    const uint32_t world = uint32_t(regGet(slgRegB[2]));
    const int32_t s2 = slgSlotRow[2][1];
    // For each stat, the bit of the world word that cancels losses to it; gains still go through.
    static const uint32_t kGuard[8] = {0x100, 0x100, 0x200, 0x200, 0x400, 0x800, 0x200, 0x800};
    for (int ch = 0; ch < 8; ch++) {
        const int32_t v = p.effectLow[ch];
        if (!(flags & (1u << ch)) || !v) continue;
        int64_t d = scaled(e, v);
        if (d < 0 && (world & kGuard[ch])) d = 0;
        const int64_t old = regGet(s2, ch);
        // These stats stop at 1, never 0, which also keeps a maximum usable as a divisor later.
        const int64_t now = clamp64(old + d, 1, 10000);
        regPut(s2, ch, int32_t(now));
        if (ch == 1 && (flags & 0x2000)) rescaleCurrent(s2, 8, old, now);
        if (ch == 3 && (flags & 0x4000)) rescaleCurrent(s2, 9, old, now);
    }
    if ((flags & 0x100) && p.effectHigh[0]) {
        const int64_t v = p.effectHigh[0];
        // Here a miss gives nothing, unlike scaled, which still grants a part of the value.
        const int64_t d = v > 0 ? v * e.s : v * 10;
        const int32_t reg = slgSlotRow[2][2];
        regPut(reg, 0, int32_t(clamp64(regGet(reg) + d, 0, 10000)));
    }
    for (int i = 1; i <= 4; i++) {
        const int32_t v = p.effectHigh[i];
        if (!(flags & (0x100u << i)) || !v) continue;
        const int32_t base = slgSlotRow[2][3];
        regPut(base, i - 1, int32_t(clamp64(regGet(base, i - 1) + scaled(e, v), 0, 10000)));
    }
    const int32_t kStats = rowStats(kind);
    for (int i = 0; i < 2; i++) {
        const int64_t v = p.effectHigh[5 + i];
        // 0x2000 and 0x4000 do two jobs: they also had the current values rescaled with their
        // maximum in the stat loop above.
        if (!(flags & (0x2000u << i)) || !v) continue;
        const int cur = 8 + i, maxOff = i ? 3 : 1;
        const int64_t max = regGet(kStats, maxOff);
        int64_t d;
        if (f & (F_SHARE13 << i)) {
            // A share of the maximum in 1/1000, with the sign as it stands.
            // Widened: a full-range delta times a full-range maximum times 10
            // passes 64 bits.
            const __int128 x = __int128(v) * max * -10;
            const __int128 share = v < 0 ? (x + 9999) / 10000 : x / 10000;
            d = int64_t(share);
        } else if (v > 0) {
            d = scaled(e, v);
        } else if (e.halving && e.pts <= 10) {
            // With halving in force a poor roll doubles the loss, and the next case halves it for
            // a good one. For v = -5 the loss is 100, 20 or, in between, 50; the 20 comes from
            // halving first, since -5 / 2 is -2.
            d = v * 20;
        } else if (e.halving && e.pts >= 40) {
            d = v / 2 * 10;
        } else {
            d = v * 10;
        }
        int64_t now = regGet(kStats, cur) + d;
        // The maximum is applied before the floor, so a negative maximum still ends at 0.
        if (now > max) now = max;
        if (now < 0) now = 0;
        regPut(kStats, cur, int32_t(now));
    }
    if ((flags & 0x8000) && costOf(p) && !(f & F_COUNT_DEBTS)) {
        const int64_t v = costOf(p);
        const int64_t d = v < 0 ? v * 10 : v * e.s;
        regPut(slgRegB[1], 0, int32_t(clamp64(regGet(slgRegB[1]) + d, 0, 999999)));
    }
    if (flags & 0x10000) bitSet(slgRegA[2], r);
    if (flags & 0x20000) bitSet(slgRegA[3], r);
    // Marks the conditions in the word of slgRegA[4] as met by merging them into the condition
    // bits that later tests read.
    if (flags & 0x40000) regPut(slgRegA[1], 0, int32_t(uint32_t(regGet(slgRegA[1])) | uint32_t(regGet(slgRegA[4]))));
    // Bits 24-30 of the flags are themselves condition bits to set. Bit 31 is left out because it
    // selects the stored roll.
    if (flags & 0x80000) regPut(slgRegA[1], 0, int32_t(uint32_t(regGet(slgRegA[1])) | (flags & 0x7F000000u)));
}

// Reads a text argument into a field, cut to fit it; a missing argument
// leaves the field as it is.
void setText(ArgCursor* c, char* field, size_t size)
{
    char buf[SLG_TEXT_SIZE];
    // Starting from the present text is what keeps it when the argument is missing. The field must
    // not be larger than the buffer.
    std::memcpy(buf, field, size);
    buf[size - 1] = 0;
    SCRgetStringArg(c, buf, size);
    std::memcpy(field, buf, size);
}

void setInts(ArgCursor* c, int32_t* v, int n)
{
    // Each present value serves as the preset, so a short argument list changes only the leading
    // values.
    for (int i = 0; i < n; i++)
        v[i] = arg(c, v[i]);
}

int32_t encodeDate(int32_t y, int32_t m, int32_t d) { return int32_t((int64_t(y) * 12 + m) * 30 + d); }

// Year, month and day of an encoded date, months 1-12 and days 1-30 as the
// records store them (day 1 of month 1 of year 0 is 31); any value comes
// back to itself through encodeDate.
void decodeDate(int32_t v, int32_t out[3])
{
    // 423 gives 392, which is year 1 with 32 days left, so month 2 and day 3. A stored 0 comes out
    // as 0, 0, 0.
    const int64_t u = int64_t(v) - 31;
    const int64_t y = u / 360, r = u - y * 360;
    out[0] = int32_t(y);
    out[1] = int32_t(r / 30 + 1);
    out[2] = int32_t(r % 30 + 1);
}

// Finds the record or appends a new one, then sets one group of fields. Only a positive id can
// create a record; with an id of 0 or less the subId must already be a valid index. Returns 0 when
// there is no such record or the table is full.
int32_t setField(int32_t sub, ArgCursor* c)
{
    const int32_t id = arg(c, 0), subId = arg(c, -1);
    if (subId < 0) return 0;
    int32_t r = findRecord(id, subId);
    if (r < 0) {
        if (id <= 0 || slgParams.count >= SLG_RECORD_MAX) return 0;
        r = slgParams.count++;
        // Sub-command 0 resets only the count, so this place may still hold an old record.
        std::memset(&slgParams.rec[r], 0, sizeof(SlgParamRec));
        slgParams.rec[r].id = id;
        slgParams.rec[r].subId = subId;
    }
    SlgParamRec& p = slgParams.rec[r];
    switch (sub) {
    case 0x10: setText(c, p.name, sizeof p.name); break;
    case 0x11: setText(c, p.text1, sizeof p.text1); break;
    case 0x12: setText(c, p.text2, sizeof p.text2); break;
    case 0x92: setText(c, p.text3, sizeof p.text3); break;
    case 0x13: setInts(c, p.cond, 7); break;
    case 0x14: setInts(c, p.extra, 8); break;
    case 0x15: setInts(c, p.needDone, 8); break;
    case 0x16: setInts(c, p.needBits, 8); break;
    case 0x17: {
        int32_t v[6];
        decodeDate(p.dateFrom, v);
        // Decoded first so that missing arguments keep their part of the old dates.
        decodeDate(p.dateTo, v + 3);
        setInts(c, v, 6);
        p.dateFrom = encodeDate(v[0], v[1], v[2]);
        p.dateTo = encodeDate(v[3], v[4], v[5]);
        break;
    }
    case 0x18: setInts(c, p.weights, 8); break;
    case 0x19: setInts(c, p.range, 4); break;
    case 0x1a: setInts(c, p.minLow, 8); break;
    case 0x1b: setInts(c, p.minHigh, 8); break;
    case 0x1c: setInts(c, p.maxLow, 8); break;
    case 0x1d: setInts(c, p.maxHigh, 8); break;
    case 0x1e: setInts(c, p.effectLow, 8); break;
    case 0x1f: setInts(c, p.effectHigh, 8); break;
    default: return 0;
    }
    return 1;
}

void putInts(int32_t reg, const int32_t* v, int n)
{
    for (int i = 0; i < n; i++)
        regPut(reg, i, v[i]);
}

// Mirrors setField with the target register in front, but never creates a record. A missing
// register or subId reads as -1 and ends it with 0.
int32_t getField(int32_t sub, ArgCursor* c)
{
    const int32_t reg = arg(c, -1), id = arg(c, 0), subId = arg(c, -1);
    if (reg < 0 || subId < 0) return 0;
    const int32_t r = findRecord(id, subId);
    if (r < 0) return 0;
    const SlgParamRec& p = slgParams.rec[r];
    // Register 0 is never written: a text bound there is not written at all.
    auto text = [&](const char* t) {
        if (reg > 0) GAMEstoreRegText(reg, REG_COUNT - reg, t);
    };
    switch (sub) {
    case 0x20: text(p.name); break;
    case 0x21: text(p.text1); break;
    case 0x22: text(p.text2); break;
    case 0xa2: text(p.text3); break;
    case 0x23:
        // Writes nine registers, id and subId before the seven conditions, while 0x13 takes the
        // seven alone.
        regPut(reg, 0, p.id);
        regPut(reg, 1, p.subId);
        for (int i = 0; i < 7; i++) regPut(reg, 2 + i, p.cond[i]);
        break;
    case 0x24: putInts(reg, p.extra, 8); break;
    case 0x25: putInts(reg, p.needDone, 8); break;
    case 0x26: putInts(reg, p.needBits, 8); break;
    case 0x27: {
        int32_t v[6];
        decodeDate(p.dateFrom, v);
        decodeDate(p.dateTo, v + 3);
        putInts(reg, v, 6);
        break;
    }
    case 0x28: putInts(reg, p.weights, 8); break;
    case 0x29: putInts(reg, p.range, 4); break;
    case 0x2a: putInts(reg, p.minLow, 8); break;
    case 0x2b: putInts(reg, p.minHigh, 8); break;
    case 0x2c: putInts(reg, p.maxLow, 8); break;
    case 0x2d: putInts(reg, p.maxHigh, 8); break;
    case 0x2e: putInts(reg, p.effectLow, 8); break;
    case 0x2f: putInts(reg, p.effectHigh, 8); break;
    default: return 0;
    }
    return 1;
}

// Returns the value that SLGcmdSLGPrmCtrl stores for the script. Arguments are read one by one in
// script order, so the order of these declarations must not change.
int32_t run(int32_t sub, ArgCursor* c)
{
    switch (sub) {
    case 0: slgParams.count = 0; return 1;
    case 1:
        // A missing argument becomes -1, which names no register, so the old base does not stay in
        // force.
        for (int32_t& v : slgRegA) v = arg(c, -1);
        return 1;
    case 2:
        for (int32_t& v : slgRegB) v = arg(c, -1);
        return 1;
    case 3: {
        const int32_t row = arg(c, -1);
        int32_t v[8];
        for (int32_t& x : v) x = arg(c, -1);
        // Checked only after all arguments are read, so a bad row still moves the cursor past
        // them.
        if (row < 0 || row >= SLG_ROW_COUNT) return 0;
        std::memcpy(slgSlotRow[row], v, sizeof v);
        return 1;
    }
    case 0x30: {
        const int32_t slot = arg(c, 0), r = arg(c, -1), t = arg(c, 0);
        int32_t kind = arg(c, 0);
        const int32_t roll = arg(c, 0);
        // The test has to come before the write: for rows 1 and 2 it reads the results block that
        // the write then replaces.
        const uint32_t m = SLGtestRecord(r, t, &kind);
        SLGwriteResults(slot, r, kind, m, roll);
        return int32_t(m);
    }
    case 0x31: {
        const int32_t slot = arg(c, 0), id = arg(c, 0), subId = arg(c, 0), t = arg(c, 0);
        int32_t kind = arg(c, 0);
        const int32_t roll = arg(c, 0);
        const int32_t r = findById(id, subId);
        // An unknown id gets a value of its own, with the top bit set like other failures, and the
        // results block keeps its old contents.
        if (r < 0) return int32_t(0x82000000u);
        const uint32_t m = SLGtestRecord(r, t, &kind);
        SLGwriteResults(slot, r, kind, m, roll);
        return int32_t(m);
    }
    case 0x32: return doneBit(arg(c, -1));
    case 0x33: {
        const int32_t id = arg(c, 0), subId = arg(c, -1);
        const int32_t r = findRecord(id, subId);
        return r < 0 ? 0 : doneBit(r);
    }
    case 0x40: return pickRecord(c);
    case 0x41: return listRecords(c);
    case 0x42: return planCost(c);
    case 0x50: applyEffects(c); return -1;
    default:
        if ((sub >= 0x10 && sub <= 0x1f) || sub == 0x92) return setField(sub, c);
        if ((sub >= 0x20 && sub <= 0x2f) || sub == 0xa2) return getField(sub, c);
        return -1;
    }
}

}  // namespace

void SLGcmdSLGPrmCtrl(ArgCursor* c)
{
    int32_t sub = -1;
    SCRgetIntArg(c, &sub);
    const int32_t result = run(sub, c);
    // Written after the sub-command, so sub-command 1 already reports through the base it has just
    // set. Unknown sub-commands store -1.
    regPut(slgRegA[0], 0, result);
}

// With all bases at 0, registers read as 0 and writes are dropped until sub-commands 1 to 3 set
// new ones.
void SLGreset()
{
    std::memset(&slgParams, 0, sizeof slgParams);
    std::memset(slgRegA, 0, sizeof slgRegA);
    std::memset(slgRegB, 0, sizeof slgRegB);
    std::memset(slgSlotRow, 0, sizeof slgSlotRow);
}
