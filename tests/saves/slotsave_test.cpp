// Slot files: the layout ISave writes, which file a slot names, what the
// reader refuses (each refusal an empty slot with the game unchanged), the
// load request and a write that a kill cannot tear.
#include "slot_helpers.h"
#include <cerrno>
#include <csignal>
#include <new>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "game/reset.h"

// Blocks of at least this many bytes that a nothrow new refuses, as when
// memory runs out; 0 refuses none.
static std::size_t refuseNothrowFrom = 0;

// A replacement of the global nothrow form serves the whole test program, so refuseNothrowFrom has
// to return to 0 as soon as a test is done with it. Blocks still come from the ordinary new, which
// lets the ordinary delete release them.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    if (refuseNothrowFrom && n >= refuseNothrowFrom) return nullptr;
    return ::operator new(n);
}

namespace {

using SlotSave = SlotTest;

// stat also fails when a folder on the way is missing, so a save folder that was never made counts
// as no file.
bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// The plain file is a 24-byte header and the body: the sum at 0, six 16-bit time fields from 4,
// the magic from 16, and word i of the snapshot at 24 + 4 * i. The tests below read and damage
// files by these offsets.
TEST_F(SlotSave, SaveWritesTheSnapshotSummedAndScrambledWithTimeAndMagic)
{
    TESTcallHandler(PAGEcmdISave, {3});
    const std::string f = TESTreadFile(slotPath("ZEV_s03.dat"));
    // Unscrambling drops an 8-byte trailer: 228484 - 8 = 228476 plain bytes. Less the 24 of the
    // header that leaves 228452, or 57113 words.
    ASSERT_EQ(f.size(), 228484u);
    const std::string p = plain(f);
    ASSERT_EQ(p.size(), 228476u);
    // The sum is taken in 32 bits and wraps, as the stored one must to be equal.
    uint32_t sum = 0;
    for (int i = 0; i < SNAPSHOT_WORDS; i++) {
        ASSERT_EQ(u32At(p, 24 + 4 * i), curPageSnapshot[i]) << "word " << i;
        sum += curPageSnapshot[i];
    }
    EXPECT_EQ(u32At(p, 0), sum);
    // The file leaves out the day of the week and the milliseconds, so the clock's 5 and 250 have
    // no place between these six.
    const uint16_t time[6] = {2024, 5, 17, 13, 45, 30};
    for (int i = 0; i < 6; i++) EXPECT_EQ(u16At(p, 4 + 2 * i), time[i]) << "field " << i;
    EXPECT_EQ(p.substr(16, 8), "ZEV1S100");
    // The table keeps the whole local time of the write.
    const SaveTimeRec& t = SlotTimeTable[3];
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.dayOfWeek, 5);
    EXPECT_EQ(t.milliseconds, 250);
    // What was written reads back whole: the body as it was.
    std::string copy = f;
    // Static because the array takes about 228 KB, a lot for a stack frame.
    static uint32_t words[SNAPSHOT_WORDS];
    SaveTimeRec back{};
    // The parser is handed bytes it may write to, hence the copy; f itself stays as it was read.
    ASSERT_EQ(SAVEparseSlotFile(reinterpret_cast<uint8_t*>(copy.data()), copy.size(), SaveFileSets[1].magic, words, &back), 1);
    EXPECT_EQ(std::memcmp(words, curPageSnapshot, sizeof words), 0);
    EXPECT_EQ(back.year, 2024);
    EXPECT_EQ(back.second, 30);
}

// A save that cannot have the memory for its file writes nothing and says
// so, once while it fails so and again after a save that was written.
TEST_F(SlotSave, ASaveWithoutMemoryForItsFileIsTold)
{
    const std::string line = "sorano: the game was not saved to " + slotPath("ZEV_s03.dat") + ": " +
                             std::strerror(ENOMEM) + "\n";
    testing::internal::CaptureStderr();
    // The limit is the exact file size, so the block for the file is refused while smaller nothrow
    // requests still succeed.
    refuseNothrowFrom = SLOT_FILE_SIZE;
    TESTcallHandler(PAGEcmdISave, {3});
    TESTcallHandler(PAGEcmdISave, {3});
    refuseNothrowFrom = 0;
    // This has to be looked up before the next save, which does create the file.
    const bool none = !exists(slotPath("ZEV_s03.dat"));
    TESTcallHandler(PAGEcmdISave, {3});
    const size_t written = TESTreadFile(slotPath("ZEV_s03.dat")).size();
    refuseNothrowFrom = SLOT_FILE_SIZE;
    TESTcallHandler(PAGEcmdISave, {3});
    refuseNothrowFrom = 0;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(none);
    EXPECT_EQ(written, 228484u);
    // Three saves fail but two lines are expected: the first two failures share one, the written
    // save in between ends that run, and the last failure is told anew.
    EXPECT_EQ(err, line + line);
}

TEST_F(SlotSave, SlotsThatShareTheLowByteShareAFileAndSetTwoNeedsAName)
{
    // The file number is the low byte in hex: 0x103 & 0xFF is 3, which gives ZEV_s03.dat. The bits
    // from 16 up pick the set, and with none of them set it is set 1.
    TESTcallHandler(PAGEcmdISave, {0x103});
    EXPECT_EQ(TESTreadFile(slotPath("ZEV_s03.dat")).size(), 228484u);
    fillSnapshot(0x2000);
    TESTcallHandler(PAGEcmdISave, {3});
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], writes[1]);
    // Word 0 of a fill is its tag times 0x10000, so 0x20000000 shows that the second save replaced
    // the first one's content.
    EXPECT_EQ(u32At(plain(TESTreadFile(slotPath("ZEV_s03.dat"))), 24), 0x20000000u);

    // Set 2 has no name yet: slot 0x10003 names no file.
    TESTcallHandler(PAGEcmdISave, {0x10003});
    // Still two writes: the call above wrote nowhere, not even to file 03 of set 1.
    EXPECT_EQ(writes.size(), 2u);
    // Each text sits in registers of its own, far enough apart that none overwrites another before
    // the handler reads them.
    TESTcallHandler(PAGEcmdIFNameSet, {2, text(100, "Far"), text(200, "F"), text(300, "sav"), text(400, "FAR1")});
    TESTcallHandler(PAGEcmdISave, {0x10003});
    const std::string f = TESTreadFile(saveDir + "/Far/F03.sav");
    ASSERT_EQ(f.size(), 228484u);
    // A magic shorter than 8 bytes is filled up with zeros. The expected string needs its length
    // given, or it would end at the first of them.
    EXPECT_EQ(plain(f).substr(16, 8), std::string("FAR1\0\0\0\0", 8));
    // A 10-byte magic: its first 8 go into the file, and the file reads back.
    TESTcallHandler(PAGEcmdIFNameSet, {2, text(100, "Far"), text(200, "F"), text(300, "sav"), text(400, "FARTHEST10")});
    TESTcallHandler(PAGEcmdISave, {0x10004});
    const std::string g = TESTreadFile(saveDir + "/Far/F04.sav");
    ASSERT_EQ(g.size(), 228484u);
    EXPECT_EQ(plain(g).substr(16, 8), "FARTHEST");
    std::string h = g;
    static uint32_t words[SNAPSHOT_WORDS];
    // The reader gets the magic the set itself holds, so this shows that the long name was
    // shortened alike for writing and for reading.
    EXPECT_EQ(SAVEparseSlotFile(reinterpret_cast<uint8_t*>(h.data()), h.size(), SaveFileSets[2].magic, words, nullptr), 1);
    // The slot file of set 1 is another file.
    EXPECT_EQ(u32At(plain(TESTreadFile(slotPath("ZEV_s03.dat"))), 24), 0x20000000u);
}

// A negative slot must not be cut down to its low byte: -1 would become FF and name ZEV_sFF.dat,
// which the last line looks for. The global file is compared as well, since a wrong path could
// land there.
TEST_F(SlotSave, NegativeSlotsNeverNameAFile)
{
    arm();
    ASSERT_EQ(SAVEwriteGlobalFile(), 1);
    const std::string gbl = TESTreadFile(gblPath);
    writes.clear();
    // The four values cover both outcomes of the check below. -1 and -2 have low halves 0xFFFF and
    // 0xFFFE, far outside the ring; -0x800000 and INT_MIN have a low half of 0, the newest entry.
    for (int32_t slot : {-1, -2, -0x800000, INT_MIN}) {
        ringGuard = 0;
        TESTcallHandler(PAGEcmdISave, {slot});
        EXPECT_TRUE(writes.empty()) << slot;
        // 7 is neither of the expected answers, so a check that wrote nothing would show. The
        // results start at register 10, which puts the month in 11.
        RegisterFile[11] = 7;
        TESTcallHandler(PAGEcmdIFileChk, {slot, 10});
        // The 5 is the month of the fixed clock, read back from the ring entry.
        EXPECT_EQ(RegisterFile[11], (slot & 0xFFFF) == 0 ? 5 : 0) << "the newest ring entry, or one outside the ring";
    }
    EXPECT_EQ(TESTreadFile(gblPath), gbl);
    EXPECT_FALSE(exists(slotPath("ZEV_sFF.dat")));
}

TEST_F(SlotSave, CheckGivesTheTimeOfAGoodFileAndMonthZeroOfAnEmptySlot)
{
    // The check fills six registers from the given one on: year, month, day, hour, minute and
    // second. A mark in each shows which of them an empty slot touches.
    for (int i = 0; i < 6; i++) RegisterFile[50 + i] = -9;
    // A month left over from an earlier file must be cleared in the table too, not just in the
    // register.
    SlotTimeTable[4].month = 3;
    TESTcallHandler(PAGEcmdIFileChk, {4, 50});
    EXPECT_EQ(RegisterFile[51], 0);
    EXPECT_EQ(RegisterFile[50], -9) << "only the month is set";
    EXPECT_EQ(SlotTimeTable[4].month, 0);
    // The last registers: nothing past the register file is touched.
    RegisterFile[REG_COUNT - 1] = 1;
    // With this start the month falls on the very last register and the four fields after it would
    // lie beyond the end.
    TESTcallHandler(PAGEcmdIFileChk, {4, REG_COUNT - 2});
    EXPECT_EQ(RegisterFile[REG_COUNT - 1], 0);
    // Nothing is expected of this call except that it returns: INT_MAX plus an offset must not
    // wrap round to a register that exists.
    TESTcallHandler(PAGEcmdIFileChk, {4, INT_MAX});

    // The patterned words from SetUp make a well-formed file but not a snapshot that can be
    // restored, and the check asks for both. A real snapshot is needed before a good time can come
    // back.
    ASSERT_TRUE(snapshotWorks());
    TESTcallHandler(PAGEcmdISave, {4});
    TESTcallHandler(PAGEcmdIFileChk, {4, 50});
    EXPECT_EQ(RegisterFile[50], 2024);
    EXPECT_EQ(RegisterFile[55], 30);
}

// A good file changed in one way; each must be an empty slot.
struct Damage {
    // Printed with each failed expectation, to tell which case it was.
    const char* what;
    // Edits the file's bytes in place. The loops hand it a fresh copy of the good file each time,
    // so damage does not add up.
    std::function<void(std::string&)> change;
};

// There are two rounds. The first asks only the file parser; the second puts each damaged file in
// slot 3 and sends it through the time check, the register read and the load, none of which may
// change the game.
TEST_F(SlotSave, DamagedFilesAreEmptySlotsAndChangeNothing)
{
    TESTcallHandler(PAGEcmdISave, {3});
    const std::string good = TESTreadFile(slotPath("ZEV_s03.dat"));
    ASSERT_EQ(parses(good), 1);
    // Flipping one bit with XOR surely changes the byte, whatever it was. The offsets count in the
    // scrambled file, where the header and body keep their places: 1 is in the sum, 6 in the time,
    // 18 in the magic, 228475 ends the body and 228480 is in the trailer.
    auto flip = [](size_t at) { return [at](std::string& f) { f[at] = char(f[at] ^ 0x10); }; };
    static uint32_t junk[SNAPSHOT_WORDS];
    // Words of all ones break the snapshot's own rules, but they can be summed and scrambled like
    // any others.
    for (uint32_t& w : junk) w = 0xFFFFFFFFu;
    const std::vector<Damage> cases = {
        {"cut to 0", [](std::string& f) { f.clear(); }},
        {"cut to 27", [](std::string& f) { f.resize(27); }},
        {"one byte short", [](std::string& f) { f.resize(228483); }},
        {"one byte long", [](std::string& f) { f += '\0'; }},
        {"checksum flipped", flip(1)},
        {"time flipped", flip(6)},
        {"magic flipped", flip(18)},
        {"body flipped", flip(24 + 4 * 20000 + 2)},
        {"last body byte flipped", flip(228475)},
        {"trailer flipped", flip(228480)},
        {"another set's magic, summed right", [&](std::string& f) { f = makeSlotFile(curPageSnapshot, "ZEV1G100"); }},
    };
    for (const Damage& d : cases) {
        std::string f = good;
        d.change(f);
        EXPECT_EQ(parses(f), 0) << d.what;
    }
    // A forgery of the right form whose body no snapshot check takes.
    std::vector<Damage> all = cases;
    all.push_back({"forged body", [&](std::string& f) { f = makeSlotFile(junk); }});
    all.push_back({"an FBX container of a good file", [&](std::string& f) {
                       ASSERT_TRUE(TESTwriteFile(dir + "/in.dat", good));
                       ASSERT_EQ(TESTpackTool(dir, "fbx in.dat out.fbx"), 0);
                       f = TESTreadFile(dir + "/out.fbx");
                       ASSERT_FALSE(f.empty());
                   }});
    // Without this the forged case could be refused for its form, and the snapshot check behind
    // the parser would go untested.
    ASSERT_EQ(parses(makeSlotFile(junk)), 1) << "the forgery passes the file's own checks";
    const uint32_t snapBefore = curPageSnapshot[100];
    for (const Damage& d : all) {
        std::string f = good;
        d.change(f);
        ASSERT_TRUE(TESTwriteFile(slotPath("ZEV_s03.dat"), f));
        // Both places start with a month other than 0, so the zeros expected below must have been
        // written by the check.
        SlotTimeTable[3].month = 5;
        RegisterFile[61] = 5;
        TESTcallHandler(PAGEcmdIFileChk, {3, 60});
        EXPECT_EQ(RegisterFile[61], 0) << d.what;
        EXPECT_EQ(SlotTimeTable[3].month, 0) << d.what;
        RegisterFile[700] = 42;
        TESTcallHandler(PAGEcmdILoadReg, {700, 3, 0, 1});
        EXPECT_EQ(RegisterFile[700], 42) << d.what;
        ringGuard = 0;
        // The push returns the index it filled. It is 0 because each round starts with an empty
        // ring, which is why the loop ends with a reset.
        ASSERT_EQ(SAVEpushMemoryRing(), 0);
        // The slot to load sits in the low 24 bits, under the pending bit.
        ScriptRequestWord = SRW_LOAD_PENDING | 3;
        EXPECT_EQ(SAVEperformLoad(), 0) << d.what;
        EXPECT_EQ(ScriptRequestWord, 3u) << "bit 24 cleared, the slot kept";
        EXPECT_EQ(ringAvail, 1) << "the ring stays after a failed load: " << d.what;
        EXPECT_EQ(curPageSnapshot[100], snapBefore);
        SAVEresetRing();
    }
}

// The request word holds the slot in its low 24 bits, a pending load in bit 24 and forced jumps
// alone in bit 25. A new request replaces the whole word, so the 0x12345 put there first must
// vanish.
TEST_F(SlotSave, LoadRequestsTheSlotOrOnlyTheForcedJumps)
{
    std::strcpy(loadCallFile, "x.gks");
    ScriptRequestWord = 0x12345;
    TESTcallHandler(PAGEcmdILoad, {-1});
    EXPECT_EQ(ScriptRequestWord, 0x2000000u);
    EXPECT_EQ(loadCallFile[0], 0);
    // 0x10005 with bit 24 added gives 0x1010005. The set number in bit 16 passes through
    // untouched.
    TESTcallHandler(PAGEcmdILoad, {0x10005});
    EXPECT_EQ(ScriptRequestWord, 0x1010005u);
    // Bit 23 marks a slot of the memory ring and still belongs to the slot, so it is accepted.
    TESTcallHandler(PAGEcmdILoad, {0x800002});
    EXPECT_EQ(ScriptRequestWord, 0x1800002u);
    // Above 24 bits a slot would set request bits: nothing happens.
    TESTcallHandler(PAGEcmdILoad, {0x1000003});
    EXPECT_EQ(ScriptRequestWord, 0x1800002u);

    std::strcpy(curScriptFile, "main.gks");
    // With an empty file name the call goes to the script that is running, so curScriptFile must
    // be set first.
    TESTcallHandler(PAGEcmdILoadCall, {7, text(100, ""), text(200, "Resume")});
    EXPECT_EQ(ScriptRequestWord, 0x1000007u);
    EXPECT_STREQ(loadCallFile, "main.gks");
    EXPECT_STREQ(loadCallLabel, "Resume");
    // The label argument is left out here, and the "Resume" of the earlier call must not stay
    // behind.
    TESTcallHandler(PAGEcmdILoadCall, {8, text(100, "other.gks")});
    EXPECT_STREQ(loadCallFile, "other.gks");
    EXPECT_STREQ(loadCallLabel, "");
    // A missing file: the request is dropped, the slot stays in the word.
    EXPECT_EQ(SAVEperformLoad(), 0);
    EXPECT_EQ(ScriptRequestWord, 8u);
}

TEST_F(SlotSave, FileLoadEmptiesTheRingAndRingLoadKeepsIt)
{
    ASSERT_TRUE(snapshotWorks());
    RegisterFile[5] = 11;
    // Register 5 tells the snapshots apart: the file and ring entry 0 hold 11, ring entry 1 holds
    // 22.
    SAVEtakeSnapshot(0);
    TESTcallHandler(PAGEcmdISave, {2});
    ringGuard = 0;
    ASSERT_EQ(SAVEpushMemoryRing(), 0);
    RegisterFile[5] = 22;
    SAVEtakeSnapshot(0);
    // The guard is cleared by hand before each push so that it cannot hold the push back.
    ringGuard = 0;
    ASSERT_EQ(SAVEpushMemoryRing(), 1);

    // Ring numbers count back from the newest entry: 0 is the one with 22, 1 the one before it
    // with 11.
    ScriptRequestWord = SRW_LOAD_PENDING | 0x800001;
    ASSERT_EQ(SAVEperformLoad(), 1);
    EXPECT_EQ(RegisterFile[5], 11);
    // Both entries stay available while the count steps back to 1, the place of the entry that was
    // loaded.
    EXPECT_EQ(ringAvail, 2);
    EXPECT_EQ(ringCount, 1);
    EXPECT_EQ(ringGuard, -1);

    // Bit 23 is clear, so this is file 2. Play from a file has no past in the ring, and both
    // numbers go to 0.
    ScriptRequestWord = SRW_LOAD_PENDING | 2;
    ASSERT_EQ(SAVEperformLoad(), 1);
    EXPECT_EQ(ringAvail, 0);
    EXPECT_EQ(ringCount, 0);
    EXPECT_EQ(ringGuard, 0);
}

// Names a field may hold and those it may not: a refused call changes
// nothing. A longer extension or magic keeps what fits of it.
TEST_F(SlotSave, NameSetTakesOnlyRelativeFoldersAndFieldsThatFit)
{
    struct Case {
        const char* what;
        std::string folder, name, ext, magic;
        bool taken;
        // Empty means that the set holds the given text unchanged.
        std::string keptExt = "", keptMagic = "";  // what the set holds, when not the text given
    };
    // Folder and name take 259 bytes and refuse 260. The extension keeps at most 3 bytes but never
    // half a character: "ab" and a two-byte character would need 4, so "ab" stays. A backslash
    // that is the second byte of a Shift-JIS character is no separator.
    const std::vector<Case> cases = {
        {"plain", "Saves", "S", "bin", "M2", true},
        {"nested", "Saves\\Mine", "S", "bin", "12345678", true},
        {"empty folder", "", "S", "bin", "M", true},
        {"259-byte folder", std::string(259, 'f'), std::string(259, 'n'), "abc", "M", true},
        {"a Shift-JIS name whose trail byte is \\", "\x95\\", "S", "bin", "M", true},
        {"climbs", "..", "S", "bin", "M", false},
        {"climbs inside", "a\\..\\..\\b", "S", "bin", "M", false},
        {"climbs with a slash", "a/../..", "S", "bin", "M", false},
        {"root", "\\etc", "S", "bin", "M", false},
        {"slash root", "/etc", "S", "bin", "M", false},
        {"drive", "C:\\Saves", "S", "bin", "M", false},
        {"260-byte folder", std::string(260, 'f'), "S", "bin", "M", false},
        {"260-byte name", "", std::string(260, 'n'), "bin", "M", false},
        {"4-byte extension", "", "S", "binx", "M", true, "bin"},
        {"extension ending in a double-byte character", "", "S", "b\x83\x66", "M", true, "b\x83\x66"},
        {"double-byte character past the third byte", "", "S", "ab\x83\x66", "M", true, "ab"},
        {"9-byte magic", "", "S", "bin", "123456789", true, "", "12345678"},
        {"10-byte magic", "", "S", "bin", "ABCDEFGHIJ", true, "", "ABCDEFGH"},
    };
    for (const Case& c : cases) {
        // The sets go back to their defaults, so no case sees names left by the one before.
        GAMEreset();
        const SaveFileSetRec before = SaveFileSets[1];
        TESTcallHandler(PAGEcmdIFNameSet,
                        {1, text(100, c.folder), text(300, c.name), text(500, c.ext), text(600, c.magic)});
        const SaveFileSetRec& s = SaveFileSets[1];
        if (!c.taken) {
            // The whole record is compared: one bad field must keep the good ones of the same call
            // from being stored as well.
            EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << c.what;
            continue;
        }
        EXPECT_EQ(std::string(s.folder), c.folder) << c.what;
        EXPECT_EQ(std::string(s.name), c.name) << c.what;
        EXPECT_EQ(std::string(s.extension), c.keptExt.empty() ? c.ext : c.keptExt) << c.what;
        const std::string kept = c.keptMagic.empty() ? c.magic : c.keptMagic;
        // The magic is compared as 8 raw bytes, for one of full length such as "12345678" leaves
        // no room for an ending zero.
        uint8_t magic[8] = {};
        std::memcpy(magic, kept.data(), kept.size());
        EXPECT_EQ(std::memcmp(s.magic, magic, 8), 0) << c.what;
    }
    // Other set numbers do nothing.
    GAMEreset();
    // A byte copy of the whole table catches a write to any of the sets.
    const std::string sets((const char*)SaveFileSets, sizeof SaveFileSets);
    for (int32_t set : {-1, 3})
        TESTcallHandler(PAGEcmdIFNameSet, {set, text(100, "X"), text(300, "Y"), text(500, "Z"), text(600, "W")});
    EXPECT_EQ(std::string((const char*)SaveFileSets, sizeof SaveFileSets), sets);
    // An empty folder puts slot files in the save folder itself.
    TESTcallHandler(PAGEcmdIFNameSet, {1, text(100, ""), text(300, "Top"), text(500, "dat"), text(600, "ZEV1S100")});
    TESTcallHandler(PAGEcmdISave, {9});
    // Without a folder the path is just the name, the two hex digits and the extension.
    EXPECT_EQ(TESTreadFile(saveDir + "/Top09.dat").size(), 228484u);
}

TEST_F(SlotSave, ResetPutsTimesAndThePendingCallBack)
{
    // The save puts a time into the table for slot 1, so the reset has something to clear.
    TESTcallHandler(PAGEcmdISave, {1});
    std::strcpy(loadCallFile, "a.gks");
    std::strcpy(loadCallLabel, "L");
    GAMEreset();
    const SaveTimeRec zero{};
    EXPECT_EQ(std::memcmp(&SlotTimeTable[1], &zero, sizeof zero), 0);
    EXPECT_EQ(loadCallFile[0], 0);
    EXPECT_EQ(loadCallLabel[0], 0);
}

// A child saves two snapshots in turn as fast as it can and is killed at
// a random moment: the file is the whole of one or the other each time.
TEST_F(SlotSave, AKilledSaveLeavesTheOldFileOrTheNewOneWhole)
{
    TESTbackend().fileWritten = nullptr;
    fillSnapshot(1);
    // A whole file must exist before the first kill, since a child may die before its first save
    // is done.
    TESTcallHandler(PAGEcmdISave, {3});
    const std::string path = slotPath("ZEV_s03.dat");
    // The fixed seed repeats the same delays on each run; where in a save the kill lands still
    // depends on the machine.
    std::mt19937 rng(20240517);
    for (int round = 0; round < 100; round++) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no end, so the child never gets back into the test framework. The fill
            // number rises with each save, which makes the files distinguishable.
            for (uint32_t n = 2;; n++) {
                fillSnapshot(n);
                SAVEsaveSlot(3);
            }
        }
        // Up to about 20 ms, so that kills fall before, within and between saves.
        usleep(rng() % 20000);
        kill(child, SIGKILL);
        int st = 0;
        // Reading starts only once the child is gone, so no write can be under way beneath it.
        waitpid(child, &st, 0);
        std::string f = TESTreadFile(path);
        ASSERT_EQ(f.size(), 228484u) << "round " << round;
        const std::string p = plain(f);
        ASSERT_EQ(p.size(), 228476u) << "round " << round;
        ASSERT_EQ(parses(f), 1) << "round " << round;
        // The tag is the upper half of word 0 and must also be in the last word. A file of fill 5
        // begins with 0x50000 and ends with 0x50000 + 57112; two different tags would mean a mix
        // of two saves.
        const uint32_t tag = u32At(p, 24) >> 16;
        ASSERT_EQ(u32At(p, 24 + 4 * (SNAPSHOT_WORDS - 1)), tag * 0x10000u + SNAPSHOT_WORDS - 1) << "round " << round;
    }
}

}  // namespace
