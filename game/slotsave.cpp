#include "game/slotsave.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include "base/file.h"
#include "game/ring.h"
#include "game/saveset.h"
#include "game/snapshot.h"
#include "plat/clock.h"
#include "plat/codepage.h"
#include "scene/snap.h"
#include "script/vm.h"

SaveTimeRec SlotTimeTable[SLOT_TIME_COUNT];
char loadCallFile[260];
char loadCallLabel[256];

namespace {

// A script may save at every frame: a failure is told once while it lasts.
SaveFailNote failNote;

// Whole blocks for one file: its bytes and the body's words.
struct SlotBlock {
    uint8_t file[SLOT_FILE_SIZE];
    uint32_t words[SNAPSHOT_WORDS];
};

SlotBlock* takeBlock() { return new (std::nothrow) SlotBlock; }

SaveTimeRec localTime()
{
    PlatDateTime t;
    PLATdateTime(&t);
    return SaveTimeRec{uint16_t(t.year), uint16_t(t.month), uint16_t(t.dayOfWeek), uint16_t(t.day),
                       uint16_t(t.hour), uint16_t(t.minute), uint16_t(t.second), uint16_t(t.ms)};
}

// Only a register number in the file: 64 bits, as reg + i may pass 2^31.
void setReg(int64_t n, int32_t v)
{
    if (n >= 0 && n < REG_COUNT) RegisterFile[n] = v;
}

// The six fields as IFileChk gives them.
void putTime(int64_t reg, const SaveTimeRec& t)
{
    const uint16_t f[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    for (int i = 0; i < 6; i++) setReg(reg + i, f[i]);
}

// A time read from a file keeps the table's day of week and milliseconds.
void noteTime(int32_t slot, const SaveTimeRec& t)
{
    SaveTimeRec& s = SlotTimeTable[slot & 0xFF];
    const SaveTimeRec keep = s;
    s = t;
    s.dayOfWeek = keep.dayOfWeek;
    s.milliseconds = keep.milliseconds;
}

// Saved registers first .. first + count - 1 and the thumbnail of a snapshot.
void loadRegs(const uint32_t* words, int32_t reg, int32_t first, int32_t count)
{
    // Only where both the saved register and the register exist.
    const int64_t end = int64_t(first) + (count > 0 ? count : 0);
    for (int64_t n = first < 0 ? 0 : first; n < end && n < SNAP_REG_COUNT; n++)
        setReg(int64_t(reg) + (n - first), int32_t(words[SNAP_REGS + n]));
    static_assert(SNAP_THUMB_WORDS * 4 == SNAP_THUMB_BYTES, "the thumbnail fills its words");
    std::memcpy(SnapSaveThumb, words + SNAP_THUMB, SNAP_THUMB_BYTES);
}

// A relative folder: no root, drive or climbing part.
bool relativeFolder(const char* s)
{
    if (s[0] == '\\' || s[0] == '/') return false;
    std::string part;
    for (size_t i = 0;; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c == 0 || c == '\\' || c == '/') {
            if (part == "..") return false;
            if (c == 0) return true;
            part.clear();
            continue;
        }
        if (c == ':') return false;
        part += char(c);
        if (CPisLeadByte(c) && s[i + 1]) part += s[++i];
    }
}

} // namespace

int SAVEsaveSlot(int32_t slot)
{
    if (SAVEisRingSlot(slot)) return SAVEpushMemoryRing() >= 0;
    std::string path, why;
    uint8_t magic[8];
    // The script goes on either way; the player is told.
    if (!SAVEwritePath(path, magic, slot, why)) {
        if (!why.empty()) SAVEtellFailure(&failNote, "the game", path, why);
        return 0;
    }
    SlotBlock* b = takeBlock();
    if (!b) {
        SAVEtellFailure(&failNote, "the game", path, std::strerror(ENOMEM));
        return 0;
    }
    SaveTimeRec& t = SlotTimeTable[slot & 0xFF];
    t = localTime();
    int ok = SAVEbuildSlotFile(b->file, curPageSnapshot, t, magic);
    if (ok && !FILEwriteHost(path.c_str(), b->file, SLOT_FILE_SIZE)) {
        SAVEtellFailure(&failNote, "the game", path, std::strerror(FileSysError));
        ok = 0;
    } else if (ok) {
        SAVEclearFailure(&failNote);
    }
    delete b;
    return ok;
}

int SAVEreadSlot(int32_t slot, uint32_t* words, SaveTimeRec* time)
{
    if (SAVEisRingSlot(slot)) return 0;
    std::string path;
    uint8_t magic[8];
    if (!SAVEhostPath(path, magic, slot, 0)) return 0;
    uint8_t* file = static_cast<uint8_t*>(std::malloc(SLOT_FILE_SIZE));
    if (!file) return 0;
    int ok = FILEreadHostExact(path.c_str(), file, SLOT_FILE_SIZE) &&
             SAVEparseSlotFile(file, SLOT_FILE_SIZE, magic, words, time) && SAVEcheckSnapshot(words);
    std::free(file);
    return ok;
}

int SAVEperformLoad()
{
    const int32_t slot = int32_t(ScriptRequestWord & SRW_SLOT_MASK);
    ScriptRequestWord &= ~SRW_LOAD_PENDING;
    if (slot & SLOT_RING_BIT) {
        const int entry = SAVEringEntry(slot);
        if (entry < 0 || !SAVErestoreSnapshot(SnapshotRing->entries[entry])) return 0;
        ringCount = entry + 1;
        ringGuard = -1;
        return 1;
    }
    SlotBlock* b = takeBlock();
    SaveTimeRec t;
    if (!b || !SAVEreadSlot(slot, b->words, &t)) {
        SlotTimeTable[slot & 0xFF].month = 0;
        delete b;
        return 0;
    }
    noteTime(slot, t);
    const int ok = SAVErestoreSnapshot(b->words);
    delete b;
    if (ok) ringCount = ringAvail = ringGuard = 0;
    return ok;
}

void SAVEresetSlots()
{
    std::memset(SlotTimeTable, 0, sizeof SlotTimeTable);
    SAVEclearFailure(&failNote);
    loadCallFile[0] = 0;
    loadCallLabel[0] = 0;
}

void PAGEcmdIFNameSet(ArgCursor* cursor)
{
    int32_t set = -1;
    // A folder or name longer than its field shows and is refused; the
    // extension's byte past its field tells whether a double-byte character
    // at its end is whole.
    char folder[261] = {}, name[261] = {}, ext[5] = {}, magic[9] = {};
    SCRgetIntArg(cursor, &set);
    SCRgetStringArg(cursor, folder, sizeof folder);
    SCRgetStringArg(cursor, name, sizeof name);
    SCRgetStringArg(cursor, ext, sizeof ext);
    SCRgetStringArg(cursor, magic, sizeof magic);
    if (SCRreplayGuard()) return;
    if (set < 0 || set > 2) return;
    if (std::strlen(folder) > 259 || std::strlen(name) > 259) return;
    if (!relativeFolder(folder)) return;
    SaveFileSetRec& s = SaveFileSets[set];
    std::memset(&s, 0, sizeof s);
    std::memcpy(s.folder, folder, std::strlen(folder));
    std::memcpy(s.name, name, std::strlen(name));
    // A longer extension keeps what fits of it, as the magic keeps its
    // first 8 bytes; a double-byte character is not split.
    size_t e = 0;
    while (e < sizeof s.extension - 1 && ext[e]) {
        const size_t step = CPisLeadByte((unsigned char)ext[e]) && ext[e + 1] ? 2 : 1;
        if (e + step > sizeof s.extension - 1) break;
        e += step;
    }
    std::memcpy(s.extension, ext, e);
    std::memcpy(s.magic, magic, strnlen(magic, sizeof s.magic));
}

void PAGEcmdIFileChk(ArgCursor* cursor)
{
    int32_t slot = 0, reg = -1;
    SCRgetIntArg(cursor, &slot);
    SCRgetIntArg(cursor, &reg);
    if (SCRreplayGuard()) return;
    if (SAVEisRingSlot(slot)) {
        const int entry = SAVEringEntry(slot);
        if (entry >= 0) putTime(reg, SnapshotRing->RingTimeTable[entry]);
        else setReg(int64_t(reg) + 1, 0);
        return;
    }
    SlotBlock* b = takeBlock();
    SaveTimeRec t;
    if (b && SAVEreadSlot(slot, b->words, &t)) {
        noteTime(slot, t);
        putTime(reg, t);
    } else {
        setReg(int64_t(reg) + 1, 0);
        SlotTimeTable[slot & 0xFF].month = 0;
    }
    delete b;
}

void PAGEcmdISave(ArgCursor* cursor)
{
    int32_t slot = 0;
    SCRgetIntArg(cursor, &slot);
    if (SCRreplayGuard()) return;
    SAVEsaveSlot(slot);
}

namespace {
void requestLoad(int32_t slot)
{
    if (slot < 0) ScriptRequestWord = 0x2000000;
    else ScriptRequestWord = uint32_t(slot) | SRW_LOAD_PENDING;
}
} // namespace

void PAGEcmdILoad(ArgCursor* cursor)
{
    int32_t slot = 0;
    SCRgetIntArg(cursor, &slot);
    if (SCRreplayGuard()) return;
    // Above 24 bits the slot would run into the request bits.
    if (slot > int32_t(SRW_SLOT_MASK)) return;
    loadCallFile[0] = 0;
    loadCallLabel[0] = 0;
    requestLoad(slot);
}

void PAGEcmdILoadCall(ArgCursor* cursor)
{
    int32_t slot = 0;
    char file[sizeof loadCallFile] = {}, label[sizeof loadCallLabel] = {};
    SCRgetIntArg(cursor, &slot);
    SCRgetStringArg(cursor, file, sizeof file);
    SCRgetStringArg(cursor, label, sizeof label);
    if (SCRreplayGuard()) return;
    if (slot > int32_t(SRW_SLOT_MASK)) return;
    if (!file[0]) std::memcpy(file, curScriptFile, strnlen(curScriptFile, sizeof file - 1));
    std::memcpy(loadCallFile, file, sizeof file);
    std::memcpy(loadCallLabel, label, sizeof label);
    requestLoad(slot);
}

void PAGEcmdILoadReg(ArgCursor* cursor)
{
    int32_t reg = -1, slot = -1, first = 0, count = 0;
    SCRgetIntArg(cursor, &reg);
    SCRgetIntArg(cursor, &slot);
    SCRgetIntArg(cursor, &first);
    SCRgetIntArg(cursor, &count);
    if (SCRreplayGuard()) return;
    if (slot < 0) return;
    if (slot & SLOT_RING_BIT) {
        const int entry = SAVEringEntry(slot);
        if (entry >= 0) loadRegs(SnapshotRing->entries[entry], reg, first, count);
        return;
    }
    SlotBlock* b = takeBlock();
    if (b && SAVEreadSlot(slot & int32_t(SRW_SLOT_MASK), b->words, nullptr)) loadRegs(b->words, reg, first, count);
    delete b;
}
