/*
 * Keeps a run of page snapshots in one memory block, oldest first, with three shared counters that
 * say how many are in use, how many can be addressed and whether a push is refused. A push copies
 * curPageSnapshot and the clock time to the end of the run, sliding everything down by one when it
 * is full. Going back only moves the counters, so the snapshots above stay until the next push
 * overwrites them. The ring file can replace the whole ring, and two script commands drive the
 * counters and patch registers in the current snapshot.
 */
#include "game/ring.h"
#include "game/pagetable.h"
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include "base/file.h"
#include "base/scramble.h"
#include "game/saveset.h"
#include "game/slotsave.h"
#include "game/snapshot.h"
#include "game/system.h"
#include "plat/bytes.h"
#include "plat/clock.h"

SnapshotRingRec* SnapshotRing = nullptr;
int32_t ringCount = 0, ringAvail = 0, ringGuard = 0;

namespace {

// The lowest slot that belongs to file set 2; its low byte gives the "00" at the end of the file
// name.
constexpr int32_t RING_FILE_SLOT = 0x10000;

// Made once, at the first use; 0 when the memory cannot be had.
int haveRing()
{
    if (!SnapshotRing) SnapshotRing = new (std::nothrow) SnapshotRingRec;
    return SnapshotRing != nullptr;
}

void emptyRing() { ringCount = ringAvail = ringGuard = 0; }

// 1 when the ring file at file (unscrambled in place) is whole and its
// counters fit the ring; the ring then holds it.
int takeRingFile(uint8_t* file, const uint8_t magic[8])
{
    uint32_t plain = RING_FILE_SIZE;
    if (!FILEunscramble(file, &plain) || plain != RING_FILE_PLAIN) return 0;
    ByteReader r = BYTESreader(file, RING_FILE_PLAIN);
    const uint32_t sum = BYTESu32(&r);
    if (!BYTEStag(&r, magic, 8)) return 0;
    uint32_t s = 0;
    // The sum wraps at 32 bits and covers the entries, times and counters, but neither itself nor
    // the magic.
    for (uint32_t i = 0; i < (RING_FILE_PLAIN - RING_FILE_ENTRIES) / 4; i++) s += BYTESu32(&r);
    if (!BYTESok(&r) || s != sum) return 0;
    BYTESseek(&r, RING_FILE_WORDS);
    const int32_t avail = BYTESi32(&r), count = BYTESi32(&r), guard = BYTESi32(&r);
    // With 0 <= count <= avail no separate test for a negative avail is needed. Later pushes index
    // the arrays by ringCount, so this check also keeps them in bounds.
    if (!BYTESok(&r) || count < 0 || count > avail || avail > RING_ENTRIES) return 0;
    if (!haveRing()) return 0;
    BYTESseek(&r, RING_FILE_ENTRIES);
    for (auto& e : SnapshotRing->entries)
        for (uint32_t& w : e) w = BYTESu32(&r);
    for (SaveTimeRec& t : SnapshotRing->RingTimeTable) {
        uint16_t f[8];
        for (uint16_t& v : f) v = BYTESu16(&r);
        t = SaveTimeRec{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
    }
    // Set last, so the counters never describe entries that have not been filled in yet.
    ringAvail = avail;
    ringCount = count;
    ringGuard = guard;
    return 1;
}

// A file name with no extension gets the script one.
void setCategoryCall(const char* file, const char* label)
{
    std::string f = file;
    if (!f.empty() && *FILEextA(file) == 0) f += ".gks";
    // Clearing the record also supplies the ending zeros, since both copies below stop at least
    // one byte short of their fields.
    categoryCall = CategoryCallRec{};
    std::memcpy(categoryCall.file, f.data(), f.size() < sizeof categoryCall.file ? f.size() : sizeof categoryCall.file - 1);
    std::memcpy(categoryCall.label, label, strnlen(label, sizeof categoryCall.label - 1));
}

} // namespace

int SAVEringEntry(int32_t slot)
{
    // Counts back from ringAvail, not ringCount, so entries above a lowered ringCount can still be
    // reached. With ringAvail 5, k = 0 gives entry 4, k = 4 gives entry 0 and k = 5 gives -1.
    const int64_t entry = int64_t(ringAvail) - (slot & 0xFFFF) - 1;
    return SnapshotRing && entry >= 0 && entry < ringAvail ? int(entry) : -1;
}

int SAVEpushMemoryRing()
{
    if (ringGuard != 0 || !haveRing()) return -1;
    SnapshotRingRec& r = *SnapshotRing;
    // A full ring drops its oldest entry: of 48, entries 1..47 move to 0..46 and the new one goes
    // to 47. Snapshots and times must shift together.
    if (ringCount >= RING_ENTRIES) {
        std::memmove(r.entries[0], r.entries[1], sizeof r.entries[0] * (RING_ENTRIES - 1));
        std::memmove(&r.RingTimeTable[0], &r.RingTimeTable[1], sizeof r.RingTimeTable[0] * (RING_ENTRIES - 1));
        ringCount = RING_ENTRIES - 1;
        if (ringAvail > ringCount) ringAvail = ringCount;
    }
    PlatDateTime t;
    PLATdateTime(&t);
    r.RingTimeTable[ringCount] = SaveTimeRec{uint16_t(t.year), uint16_t(t.month), uint16_t(t.dayOfWeek), uint16_t(t.day),
                                             uint16_t(t.hour), uint16_t(t.minute), uint16_t(t.second), uint16_t(t.ms)};
    std::memcpy(r.entries[ringCount], curPageSnapshot, sizeof r.entries[0]);
    const int entry = ringCount;
    // A push after going back cuts off what lay ahead: with ringCount 3 and ringAvail 10 the
    // snapshot lands in entry 3 and both become 4.
    ringCount = ringAvail = entry + 1;
    ringGuard = 1;
    return entry;
}

int SAVEreadRingFile()
{
    std::string path;
    uint8_t magic[8];
    int ok = 0;
    // A set that names no file touches none.
    if (SAVEhostPath(path, magic, RING_FILE_SLOT, 0)) {
        uint8_t* file = static_cast<uint8_t*>(std::malloc(RING_FILE_SIZE));
        // Only a file of the ring file's size is read, and then deleted
        // before any check: a bad one is not tried again.
        if (file && FILEreadHostExact(path.c_str(), file, RING_FILE_SIZE)) {
            FILEremoveHost(path.c_str());
            ok = takeRingFile(file, magic);
        }
        std::free(file);
    }
    if (!ok) emptyRing();
    return ok;
}

void SAVEresetRing()
{
    delete SnapshotRing;
    SnapshotRing = nullptr;
    emptyRing();
}

void PAGEcmdIQSaveCtrl(ArgCursor* cursor)
{
    int32_t cmd = -1, a = -1;
    SCRgetIntArg(cursor, &cmd);
    if (cmd == 0x80) {
        char file[260] = {}, label[256] = {};
        SCRgetStringArg(cursor, file, sizeof file - 4);
        SCRgetStringArg(cursor, label, sizeof label);
        if (SCRreplayGuard()) return;
        setCategoryCall(file, label);
        return;
    }
    // Arguments are taken before the replay guard, so the cursor has moved past them even when the
    // command does nothing.
    SCRgetIntArg(cursor, &a);
    SCRgetIntArg(cursor, nullptr);
    if (SCRreplayGuard()) return;
    switch (cmd) {
    case 0: emptyRing(); break;
    case 1: SAVEreadRingFile(); break;
    case 0x10: SCRsetReg(a, ringAvail); break;
    case 0x11:
        // This can only shrink the ring; a value at or above ringAvail changes nothing.
        if (a < 0) ringAvail = 0;
        else if (a < ringAvail) ringAvail = a;
        if (ringCount > ringAvail) ringCount = ringAvail;
        break;
    case 0x20: SCRsetReg(a, ringCount); break;
    case 0x21:
        // Unlike 0x11 this may also raise ringCount again, up to ringAvail, which makes going back
        // reversible.
        if (a < 0) ringCount = 0;
        else if (a <= ringAvail) ringCount = a;
        break;
    case 0x30: SCRsetReg(a, ringGuard); break;
    case 0x31: ringGuard = a; break;
    case 0x90: SCRsetReg(a, CFGringOptionWord()); break;
    case 0x91: CFGsetRingOptionWord(a); break;
    default: break;
    }
}

void PAGEcmdIChgSaveReg(ArgCursor* cursor)
{
    int32_t first = 0, count = 0;
    SCRgetIntArg(cursor, &first);
    SCRgetIntArg(cursor, &count);
    if (SCRreplayGuard()) return;
    // Only the saved registers 0..1,999 have words in the snapshot.
    const int64_t from = first < 0 ? 0 : first;
    // Added in 64 bits, so a large first and count cannot wrap. first -5 with count 10 copies
    // registers 0..4.
    const int64_t end = int64_t(first) + count;
    const int64_t to = end < int64_t(SNAP_REG_COUNT) ? end : int64_t(SNAP_REG_COUNT);
    for (int64_t n = from; count > 0 && n < to; n++) curPageSnapshot[SNAP_REGS + n] = uint32_t(RegisterFile[n]);
}
