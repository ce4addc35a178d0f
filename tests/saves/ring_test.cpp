// The snapshot ring: pushes and their guard, the counters as a table, ring
// slots in the slot commands, the ring file and what it may not delete.
#include "slot_helpers.h"
#include <sys/stat.h>
#include "game/pagetable.h"
#include "game/reset.h"
#include "game/system.h"

namespace {

using Ring = SlotTest;

// True for a folder as well as a file; when stat fails for some other reason than a missing path,
// the answer is false too.
bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Pushes as n pages would, each with its own snapshot and second.
void pushPages(int n, int firstTag)
{
    for (int i = 0; i < n; i++) {
        // A push leaves the guard at 1, and with it set the next push returns -1, so it is cleared
        // before each round.
        ringGuard = 0;
        SlotTest::fillSnapshot(uint32_t(firstTag + i));
        SlotTest::clockTime.second = uint32_t((firstTag + i) % 60);
        // A fatal check inside a helper ends only the helper: the calling test runs on with fewer
        // entries than it asked for.
        ASSERT_GE(SAVEpushMemoryRing(), 0);
    }
}

TEST_F(Ring, TheFortyNinthPushDropsTheOldestAndTimesStayWithTheirEntries)
{
    EXPECT_EQ(SnapshotRing, nullptr) << "made at the first push";
    pushPages(48, 1);
    EXPECT_EQ(ringCount, 48);
    EXPECT_EQ(ringAvail, 48);
    ringGuard = 0;
    fillSnapshot(49);
    clockTime.second = 49;
    // Tags run from 1 to 49. The full ring drops tag 1, moves the rest down one place and returns
    // the newest entry's index, 47.
    EXPECT_EQ(SAVEpushMemoryRing(), 47);
    EXPECT_EQ(ringCount, 48);
    EXPECT_EQ(ringAvail, 48);
    for (int e = 0; e < 48; e++) {
        // Each snapshot word carries its tag in the upper 16 bits, so entry 0 must now hold tag 2
        // and entry 47 tag 49.
        EXPECT_EQ(SnapshotRing->entries[e][0] >> 16, uint32_t(e + 2)) << e;
        // The last word shows that an entry moved whole and not just its front.
        EXPECT_EQ(SnapshotRing->entries[e][SNAPSHOT_WORDS - 1], uint32_t(e + 2) * 0x10000u + SNAPSHOT_WORDS - 1);
        EXPECT_EQ(SnapshotRing->RingTimeTable[e].second, (e + 2) % 60) << e;
    }
}

TEST_F(Ring, ASecondPushOnOnePageChangesNothing)
{
    TESTcallHandler(PAGEcmdISave, {0x800000});
    EXPECT_EQ(ringCount, 1);
    EXPECT_EQ(ringGuard, 1);
    // A different snapshot makes a wrongly accepted push visible: entry 0 must keep the tag 0x1000
    // from before, not 0x77.
    fillSnapshot(0x77);
    EXPECT_EQ(SAVEpushMemoryRing(), -1);
    TESTcallHandler(PAGEcmdISave, {0x800000});
    EXPECT_EQ(ringCount, 1);
    EXPECT_EQ(ringAvail, 1);
    EXPECT_EQ(SnapshotRing->entries[0][0] >> 16, 0x1000u);
    EXPECT_TRUE(writes.empty()) << "a ring save writes no file";
}

TEST_F(Ring, CountersAsATable)
{
    // Command 0x11 sets avail and 0x21 sets count. A negative number gives 0, and lowering avail
    // pulls count down with it: 0x11 with 2 turns 5 and 5 into 2 and 2.
    struct Case {
        int32_t cmd, n, avail, count;
    };
    // From avail 5 and count 5, or avail 5 and count 3.
    const Case fromFull[] = {
        {0x11, 2, 2, 2}, {0x11, 9, 5, 5}, {0x11, 5, 5, 5}, {0x11, -1, 0, 0}, {0x11, 0, 0, 0},
        {0x21, 2, 5, 2}, {0x21, 5, 5, 5}, {0x21, 6, 5, 5}, {0x21, -4, 5, 0},
    };
    // A count below avail tells ignoring from clamping: 0x21 with 9 leaves count at 3, where a
    // clamp to avail would give 5. With 4 the count goes up again, since avail still covers it.
    const Case fromCut[] = {{0x11, 4, 4, 3}, {0x11, 2, 2, 2}, {0x21, 4, 5, 4}, {0x21, 9, 5, 3}};
    for (int start = 0; start < 2; start++) {
        const Case* cases = start ? fromCut : fromFull;
        const size_t n = start ? std::size(fromCut) : std::size(fromFull);
        for (size_t i = 0; i < n; i++) {
            ringAvail = 5;
            ringCount = start ? 3 : 5;
            TESTcallHandler(PAGEcmdIQSaveCtrl, {cases[i].cmd, cases[i].n});
            EXPECT_EQ(ringAvail, cases[i].avail) << std::hex << cases[i].cmd << " " << std::dec << cases[i].n;
            EXPECT_EQ(ringCount, cases[i].count) << std::hex << cases[i].cmd << " " << std::dec << cases[i].n;
        }
    }
    // Three different values, so that a command reading the wrong counter shows. The commands
    // ending in 0 write to the register whose number they are given.
    ringAvail = 7, ringCount = 6, ringGuard = -1;
    TESTcallHandler(PAGEcmdIQSaveCtrl, {0x10, 10});
    TESTcallHandler(PAGEcmdIQSaveCtrl, {0x20, 11});
    TESTcallHandler(PAGEcmdIQSaveCtrl, {0x30, 12});
    EXPECT_EQ(RegisterFile[10], 7);
    EXPECT_EQ(RegisterFile[11], 6);
    EXPECT_EQ(RegisterFile[12], -1);
    TESTcallHandler(PAGEcmdIQSaveCtrl, {0x31, 0});
    EXPECT_EQ(ringGuard, 0);
    TESTcallHandler(PAGEcmdIQSaveCtrl, {0x31});
    EXPECT_EQ(ringGuard, -1) << "a missing argument reads -1";
    TESTcallHandler(PAGEcmdIQSaveCtrl, {0});
    EXPECT_EQ(ringAvail + ringCount + ringGuard, 0);
    TESTcallHandler(PAGEcmdIQSaveCtrl, {0x91, 0x55});
    EXPECT_EQ(CFGringOptionWord(), 0x55);
    TESTcallHandler(PAGEcmdIQSaveCtrl, {0x90, 13});
    EXPECT_EQ(RegisterFile[13], 0x55);
    // A file name without an extension gets .gks; one that has an extension, as in the next call,
    // is kept as it is.
    TESTcallHandler(PAGEcmdIQSaveCtrl, {0x80, text(100, "cat"), text(200, "Top")});
    EXPECT_STREQ(categoryCall.file, "cat.gks");
    EXPECT_STREQ(categoryCall.label, "Top");
    TESTcallHandler(PAGEcmdIQSaveCtrl, {0x80, text(100, "cat.gkx"), text(200, "")});
    EXPECT_STREQ(categoryCall.file, "cat.gkx");
    GAMEreset();
    EXPECT_EQ(categoryCall.file[0], 0);
    EXPECT_EQ(CFGringOptionWord(), 0);
}

TEST_F(Ring, RingSlotsInTheSlotCommands)
{
    // Starts nonzero so that the 0 expected below proves the command wrote it. The date goes out
    // from register 20 on: year, month, and the second in register 25.
    RegisterFile[21] = 9;
    TESTcallHandler(PAGEcmdIFileChk, {0x800000, 20});
    EXPECT_EQ(RegisterFile[21], 0) << "an empty ring";
    pushPages(3, 1);
    // Ring slots count back from the newest: with three entries, slot 2 is entry 3 - 2 - 1 = 0,
    // pushed with second 1. Slot 3 would fall before the first entry and reads as empty.
    TESTcallHandler(PAGEcmdIFileChk, {0x800002, 20});
    EXPECT_EQ(RegisterFile[20], 2024);
    EXPECT_EQ(RegisterFile[21], 5);
    EXPECT_EQ(RegisterFile[25], 1) << "the oldest of three";
    TESTcallHandler(PAGEcmdIFileChk, {0x800003, 20});
    EXPECT_EQ(RegisterFile[21], 0);

    // Saved registers and the thumbnail of an entry, without a load.
    SnapshotRing->entries[1][SNAP_REGS + 10] = 1234;
    SnapshotRing->entries[1][SNAP_REGS + 11] = 5678;
    SnapshotRing->entries[1][SNAP_REGS + SNAP_REG_COUNT - 1] = 99;
    for (int i = 0; i < SNAP_THUMB_WORDS; i++) SnapshotRing->entries[1][SNAP_THUMB + i] = 0x01020304u;
    // The arguments are the first register to write, the slot, the first saved register and the
    // count. Slot 1 of three is entry 3 - 1 - 1 = 1, the one filled above.
    TESTcallHandler(PAGEcmdILoadReg, {300, 0x800001, 10, 2});
    EXPECT_EQ(RegisterFile[300], 1234);
    EXPECT_EQ(RegisterFile[301], 5678);
    // The thumbnail words are unpacked low byte first: 0x01020304 begins with 4 and ends with 1.
    EXPECT_EQ(SnapSaveThumb[0], 4);
    EXPECT_EQ(SnapSaveThumb[SNAP_THUMB_BYTES - 1], 1);
    // Only saved registers 0..1,999 are read and only registers written.
    RegisterFile[400] = RegisterFile[401] = -1;
    TESTcallHandler(PAGEcmdILoadReg, {400, 0x800001, SNAP_REG_COUNT - 1, 5});
    EXPECT_EQ(RegisterFile[400], 99);
    EXPECT_EQ(RegisterFile[401], -1);
    RegisterFile[REG_COUNT - 1] = 0;
    // One register is left to write, so the count is cut to 1; adding INT_MAX to the start would
    // overflow an int.
    TESTcallHandler(PAGEcmdILoadReg, {REG_COUNT - 1, 0x800001, 10, INT_MAX});
    EXPECT_EQ(RegisterFile[REG_COUNT - 1], 1234);
    TESTcallHandler(PAGEcmdILoadReg, {INT_MAX - 2, 0x800001, -5, 100});
    RegisterFile[500] = -1;
    // Source and target move together when the front is clipped: saved register -1 pairs with 500
    // and is passed over, saved register 0 still lands in 501, not 500.
    TESTcallHandler(PAGEcmdILoadReg, {500, 0x800001, -1, 2});
    EXPECT_EQ(RegisterFile[500], -1) << "saved register -1 does not exist";
    EXPECT_EQ(uint32_t(RegisterFile[501]), SnapshotRing->entries[1][SNAP_REGS]) << "saved register 0";
    // A negative slot loads no registers.
    RegisterFile[600] = 3;
    TESTcallHandler(PAGEcmdILoadReg, {600, -1, 10, 1});
    EXPECT_EQ(RegisterFile[600], 3);

    // A ring load with the restore refusing changes nothing.
    if (!snapshotWorks()) {
        // The refused load drops the pending bit but leaves the slot number in the request word.
        // The guard is still 1 from the last push.
        ScriptRequestWord = SRW_LOAD_PENDING | 0x800001;
        EXPECT_EQ(SAVEperformLoad(), 0);
        EXPECT_EQ(ringCount, 3);
        EXPECT_EQ(ringGuard, 1);
        EXPECT_EQ(ScriptRequestWord, 0x800001u);
    }
}

TEST_F(Ring, ChangedRegistersGoIntoTheCurrentSnapshotOnly)
{
    // These values differ from those of fillSnapshot(0), which sets word i to i, so each word
    // tells whether it was overwritten.
    for (int i = 0; i < REG_COUNT; i++) RegisterFile[i] = 100000 + i;
    fillSnapshot(0);
    TESTcallHandler(PAGEcmdIChgSaveReg, {5, 3});
    EXPECT_EQ(curPageSnapshot[SNAP_REGS + 4], uint32_t(SNAP_REGS + 4));
    EXPECT_EQ(curPageSnapshot[SNAP_REGS + 5], 100005u);
    EXPECT_EQ(curPageSnapshot[SNAP_REGS + 7], 100007u);
    EXPECT_EQ(curPageSnapshot[SNAP_REGS + 8], uint32_t(SNAP_REGS + 8));
    // Clipped to 0..1,999: what lies beyond belongs to other blocks.
    fillSnapshot(0);
    // Registers 1998 and 1999 are left of this range, and 0 and 1 of the next one, -3 to 1. The
    // other three calls must change nothing, even where start plus count overflows.
    TESTcallHandler(PAGEcmdIChgSaveReg, {1998, 10});
    TESTcallHandler(PAGEcmdIChgSaveReg, {-3, 5});
    TESTcallHandler(PAGEcmdIChgSaveReg, {INT_MAX, INT_MAX});
    TESTcallHandler(PAGEcmdIChgSaveReg, {INT_MIN, -1});
    TESTcallHandler(PAGEcmdIChgSaveReg, {100, -5});
    for (int i = 0; i < SNAPSHOT_WORDS; i++) {
        const int r = i - SNAP_REGS;
        const bool changed = r == 0 || r == 1 || r == 1998 || r == 1999;
        ASSERT_EQ(curPageSnapshot[i], changed ? uint32_t(100000 + r) : uint32_t(i)) << "word " << i;
    }
}

// The ring file as a writer of it would lay it out.
struct RingFile {
    std::string bytes = std::string(RING_FILE_PLAIN, '\0');
    void put32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; i++) bytes[at + i] = char(v >> (8 * i));
    }
    RingFile(int32_t avail, int32_t count, int32_t guard, const char* magic = "RING0001")
    {
        // Only every 1,000th word of an entry is set and the rest stay zero, so tests can compare
        // just those words, such as 0 and 3000.
        for (int e = 0; e < RING_ENTRIES; e++)
            for (int w = 0; w < SNAPSHOT_WORDS; w += 1000) put32(RING_FILE_ENTRIES + (size_t(e) * SNAPSHOT_WORDS + w) * 4, e * 0x10000u + w);
        // A time record takes 16 bytes with the month at byte 2. The months run up to 48, beyond a
        // real calendar, so that each names its entry: month is entry + 1.
        for (int e = 0; e < RING_ENTRIES; e++) put32(RING_FILE_TIMES + 16 * e + 2, uint32_t(e + 1));  // month
        put32(RING_FILE_WORDS, uint32_t(avail));
        put32(RING_FILE_WORDS + 4, uint32_t(count));
        put32(RING_FILE_WORDS + 8, uint32_t(guard));
        std::memcpy(bytes.data() + RING_FILE_MAGIC, magic, 8);
    }
    // The first word holds the sum of the little-endian words from the entries to the end,
    // wrapping at 32 bits. A nonzero sumDelta stores a wrong sum while the rest stays valid.
    std::string scrambled(uint32_t sumDelta = 0)
    {
        uint32_t sum = sumDelta;
        for (size_t at = RING_FILE_ENTRIES; at < RING_FILE_PLAIN; at += 4)
            sum += uint32_t((uint8_t)bytes[at] | (uint8_t)bytes[at + 1] << 8 | (uint8_t)bytes[at + 2] << 16 | uint32_t((uint8_t)bytes[at + 3]) << 24);
        put32(0, sum);
        // Scrambling works in place and adds an 8-byte trailer, so the buffer needs that room
        // beyond the plain size.
        std::string out = bytes + std::string(8, '\0');
        void* b = out.data();
        uint32_t size = RING_FILE_PLAIN;
        // EXPECT and not ASSERT: a fatal check cannot be used in a function that returns a value.
        EXPECT_EQ(FILEscramble(&b, &size, 0), 1);
        return out;
    }
};

class RingFileTest : public Ring {
protected:
    std::string path;
    void SetUp() override
    {
        Ring::SetUp();
        // Names set 2: folder, file prefix, extension and magic. The magic must equal the RingFile
        // default, or each file built here would be refused.
        TESTcallHandler(PAGEcmdIFNameSet, {2, text(100, "Q"), text(200, "ZEV_q"), text(300, "dat"), text(400, "RING0001")});
        path = saveDir + "/Q/ZEV_q00.dat";
    }
};

TEST_F(RingFileTest, AWholeFileFillsTheRingAndIsDeleted)
{
    ASSERT_TRUE(TESTwriteFile(path, RingFile(40, 30, -1).scrambled()));
    TESTcallHandler(PAGEcmdIQSaveCtrl, {1});
    ASSERT_NE(SnapshotRing, nullptr);
    EXPECT_EQ(ringAvail, 40);
    EXPECT_EQ(ringCount, 30);
    EXPECT_EQ(ringGuard, -1);
    EXPECT_EQ(SnapshotRing->entries[7][3000], 7 * 0x10000u + 3000);
    EXPECT_EQ(SnapshotRing->entries[47][0], 47 * 0x10000u);
    EXPECT_EQ(SnapshotRing->RingTimeTable[7].month, 8);
    EXPECT_FALSE(exists(path));
    // Ring slot 0x800000 | 9 is entry 40 - 9 - 1.
    TESTcallHandler(PAGEcmdIFileChk, {0x800009, 50});
    // Entry 30 has month 31. The slot counts back from avail, 40, and not from count: 30 - 9 - 1
    // would give entry 20 and month 21.
    EXPECT_EQ(RegisterFile[51], 31);
}

TEST_F(RingFileTest, RefusedFilesEmptyTheRing)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"count above avail", RingFile(3, 4, 0).scrambled()},
        {"avail above 48", RingFile(49, 2, 0).scrambled()},
        {"negative count", RingFile(3, -1, 0).scrambled()},
        {"checksum off by one", RingFile(3, 3, 0).scrambled(1)},
        {"another magic", RingFile(3, 3, 0, "RING0002").scrambled()},
        {"not scrambled", std::string(RING_FILE_SIZE, '\x11')},
    };
    for (const Case& c : cases) {
        // Fills the ring first, leaving both counters at 2 and the guard at 1, so the zeros below
        // show that the refusal emptied it.
        pushPages(2, 1);
        ASSERT_TRUE(TESTwriteFile(path, c.bytes));
        EXPECT_EQ(SAVEreadRingFile(), 0) << c.what;
        EXPECT_EQ(ringAvail, 0) << c.what;
        EXPECT_EQ(ringCount, 0) << c.what;
        EXPECT_EQ(ringGuard, 0) << c.what;
        EXPECT_FALSE(exists(path)) << "a file that was read is gone: " << c.what;
    }
}

TEST_F(RingFileTest, ASlotFileAtItsPathIsKept)
{
    // This slot number belongs to set 2, so the save lands on the very path the ring file would
    // have.
    TESTcallHandler(PAGEcmdISave, {0x10000});
    const std::string slot = TESTreadFile(path);
    ASSERT_EQ(slot.size(), 228484u);
    pushPages(1, 1);
    EXPECT_EQ(SAVEreadRingFile(), 0);
    EXPECT_EQ(ringAvail, 0);
    // The refused read empties the ring, yet the slot file must survive byte for byte.
    EXPECT_EQ(TESTreadFile(path), slot);
    // A missing file empties the ring too.
    ASSERT_EQ(unlink(path.c_str()), 0);
    pushPages(1, 1);
    EXPECT_EQ(SAVEreadRingFile(), 0);
    EXPECT_EQ(ringAvail, 0);
}

TEST_F(Ring, NoFileIsReadOrDeletedWhileSetTwoHasNoName)
{
    // What an empty set 2 would name, were it joined as it stands.
    const std::vector<std::string> near = {saveDir + "/00.", saveDir + "/00", saveDir + "/.dat"};
    // The files have the ring file's full size, so their length alone would not get them passed
    // over.
    for (const std::string& p : near) ASSERT_TRUE(TESTwriteFile(p, std::string(RING_FILE_SIZE, 'x')));
    pushPages(1, 1);
    EXPECT_EQ(SAVEreadRingFile(), 0);
    EXPECT_EQ(ringAvail, 0);
    for (const std::string& p : near) EXPECT_TRUE(exists(p)) << p;
}

TEST_F(Ring, ResetFreesTheRingAndItsCounters)
{
    // The pushes leave the ring allocated and all three counters nonzero, so each check below sees
    // a real change.
    pushPages(2, 1);
    GAMEreset();
    EXPECT_EQ(SnapshotRing, nullptr);
    EXPECT_EQ(ringAvail, 0);
    EXPECT_EQ(ringCount, 0);
    EXPECT_EQ(ringGuard, 0);
}

}  // namespace
