/*
 * Keeps the player's lasting data in memory and mirrors it to one file. The setters compare before
 * they store and go through changed(), which raises the pending mark once writing is armed.
 * SAVEflushGlobalFile turns that mark into a write, at most once a second unless forced, and a
 * successful write or read takes it down. The script commands at the end fetch their arguments,
 * stop if a history page is being replayed, and otherwise work on the same tables.
 */
#include "game/globalstore.h"
#include <cstring>
#include <string>
#include "base/file.h"
#include "base/scramble.h"
#include "game/saveset.h"
#include "plat/bytes.h"
#include "plat/clock.h"
#include "script/handler.h"

GlobalStoreRec GlobalStore;
int32_t globalFileArmed = 0;

namespace {

// Least time between two writes of changes, in ms.
constexpr uint32_t WRITE_INTERVAL_MS = 1000;

// A real change waits for the next write.
int32_t pending = 0;
// The last write's time, once there was one.
int32_t wroteOnce = 0;
uint32_t lastWriteMs = 0;
// The file on disk failed a check: it is kept aside before it is replaced.
int32_t fileBad = 0;
// Writes failing the same way are told once, not every second.
SaveFailNote failNote;

// A change made before arming stays in memory without asking for a write. The first change after
// arming then saves it too, because a write takes the whole store.
void changed()
{
    if (globalFileArmed) pending = 1;
}

void put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Low byte first whatever the machine's own order, so 0x11223344 is stored as 44 33 22 11.
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// A write that failed: the game goes on and the player is told.
int notWritten(const std::string& path, const std::string& why)
{
    if (!why.empty()) SAVEtellFailure(&failNote, "the global data", path, why);
    return 0;
}

// Bit n of a table of n / 32 words; n tested by the caller.
int testBit(const uint32_t* t, int n) { return (t[n >> 5] >> (n & 31)) & 1; }

} // namespace

// The range test has to come before testBit, which indexes blindly. Page 37 is bit 5 of word 1.
int SAVEtestPageRead(int n)
{
    return n >= 0 && n < GLOBAL_PAGE_COUNT ? testBit(GlobalStore.PageReadBits, n) : 0;
}

void SAVEsetPageRead(int n)
{
    // A page already marked returns here, so showing it again causes no write.
    if (n < 0 || n >= GLOBAL_PAGE_COUNT || testBit(GlobalStore.PageReadBits, n)) return;
    GlobalStore.PageReadBits[n >> 5] |= 1u << (n & 31);
    changed();
}

int SAVEtestGlobalFlag(int n)
{
    return n >= 0 && n < GLOBAL_FLAG_COUNT ? testBit(GlobalStore.GlobalFlags, n) : 0;
}

void SAVEsetGlobalFlag(int n)
{
    if (n < 0 || n >= GLOBAL_FLAG_COUNT || testBit(GlobalStore.GlobalFlags, n)) return;
    GlobalStore.GlobalFlags[n >> 5] |= 1u << (n & 31);
    changed();
}

void SAVEclearGlobalFlag(int n)
{
    if (n < 0 || n >= GLOBAL_FLAG_COUNT || !testBit(GlobalStore.GlobalFlags, n)) return;
    GlobalStore.GlobalFlags[n >> 5] &= ~(1u << (n & 31));
    changed();
}

int32_t SAVEgetGlobalValue(int n) { return n >= 0 && n < GLOBAL_VALUE_COUNT ? GlobalStore.GlobalValues[n] : 0; }

void SAVEsetGlobalValue(int n, int32_t value)
{
    // Storing the same value again is no change, so a script may set it at every frame without a
    // write each time.
    if (n < 0 || n >= GLOBAL_VALUE_COUNT || GlobalStore.GlobalValues[n] == value) return;
    GlobalStore.GlobalValues[n] = value;
    changed();
}

ChosenOptionRec* SAVEfindChosenOption(uint32_t pageId)
{
    // Free records carry id 0, so without this test a search for 0 would return one of them as a
    // match.
    if (pageId == 0) return nullptr;
    for (ChosenOptionRec& r : GlobalStore.ChosenOptionTable)
        if (r.pageId == pageId) return &r;
    return nullptr;
}

// The whole table is searched for the id before a free record is taken, so a page doesn't get two
// records. A new record starts with no options and counts as a change already; a caller that later
// sets bits in optionMask reports it with SAVEnoteGlobalChange.
ChosenOptionRec* SAVEtakeChosenOption(uint32_t pageId)
{
    if (ChosenOptionRec* r = SAVEfindChosenOption(pageId)) return r;
    if (pageId == 0) return nullptr;
    for (ChosenOptionRec& r : GlobalStore.ChosenOptionTable) {
        if (r.pageId == 0) {
            r = ChosenOptionRec{pageId, 0};
            changed();
            return &r;
        }
    }
    return nullptr;
}

void SAVEnoteGlobalChange() { changed(); }

int SAVEwriteGlobalFile()
{
    if (!globalFileArmed) return 0;
    // A failed write is tried again a second later, not at every frame.
    wroteOnce = 1;
    lastWriteMs = PLATtickCount();
    std::string path, why;
    uint8_t magic[8];
    if (!SAVEwritePath(path, magic, -1, why)) return notWritten(path, why);
    uint8_t file[GLOBAL_FILE_SIZE] = {};
    PlatDateTime now;
    PLATdateTime(&now);
    const uint32_t time[6] = {now.year, now.month, now.day, now.hour, now.minute, now.second};
    for (int i = 0; i < 6; i++) put16(file + 2 * i, time[i]);
    std::memcpy(file + GLOBAL_FILE_MAGIC, magic, 8);
    void* head = file;
    uint32_t headSize = GLOBAL_FILE_HEAD;
    // The 20-byte head grows to 28 bytes inside the same buffer. Any other size would not fit the
    // fixed offset where the tables start.
    if (!FILEscramble(&head, &headSize, 0) || headSize != GLOBAL_FILE_PAGES) return 0;
    uint8_t* p = file + GLOBAL_FILE_PAGES;
    // SAVEreadGlobalFile takes the tables back in this same order, so a change here needs the same
    // change there. 28 + 5000 + 400 + 1600 + 1600 bytes make 8628.
    for (uint32_t w : GlobalStore.PageReadBits) put32(p, w), p += 4;
    for (uint32_t w : GlobalStore.GlobalFlags) put32(p, w), p += 4;
    for (int32_t v : GlobalStore.GlobalValues) put32(p, uint32_t(v)), p += 4;
    for (const ChosenOptionRec& r : GlobalStore.ChosenOptionTable) {
        put32(p, r.pageId);
        put32(p + 4, r.optionMask);
        p += 8;
    }
    // A file that failed its checks may still be worth something to the player.
    if (fileBad) {
        FILErenameHost(path.c_str(), (path + ".bad").c_str());
        // Cleared so that the next write doesn't move the new file over the one just kept.
        fileBad = 0;
    }
    // On failure pending stays set, so a later flush tries again.
    if (!FILEwriteHost(path.c_str(), file, GLOBAL_FILE_SIZE)) return notWritten(path, std::strerror(FileSysError));
    pending = 0;
    SAVEclearFailure(&failNote);
    return 1;
}

int SAVEreadGlobalFile()
{
    std::string path;
    uint8_t magic[8];
    if (!SAVEhostPath(path, magic, -1, 0)) return 0;
    uint8_t file[GLOBAL_FILE_SIZE];
    // The file goes into a local buffer and the store is touched after all checks, so a bad file
    // can't leave it half replaced. A file that can't be opened doesn't count as bad, as there may
    // be none yet.
    if (!FILEreadHostExact(path.c_str(), file, GLOBAL_FILE_SIZE)) {
        fileBad = FileError != FILE_ERR_OPEN;
        return 0;
    }
    uint32_t headSize = GLOBAL_FILE_PAGES;
    // The magic can be compared only after unscrambling, since it lies inside the scrambled head.
    if (!FILEunscramble(file, &headSize) || std::memcmp(file + GLOBAL_FILE_MAGIC, magic, 8) != 0) {
        fileBad = 1;
        return 0;
    }
    fileBad = 0;
    ByteReader r = BYTESreader(file, GLOBAL_FILE_SIZE);
    BYTESseek(&r, GLOBAL_FILE_PAGES);
    for (uint32_t& w : GlobalStore.PageReadBits) w = BYTESu32(&r);
    for (uint32_t& w : GlobalStore.GlobalFlags) w = BYTESu32(&r);
    for (int32_t& v : GlobalStore.GlobalValues) v = BYTESi32(&r);
    for (ChosenOptionRec& c : GlobalStore.ChosenOptionTable) {
        c.pageId = BYTESu32(&r);
        c.optionMask = BYTESu32(&r);
    }
    // The store is the file now: nothing is left to write.
    pending = 0;
    return 1;
}

void SAVEflushGlobalFile(int force)
{
    if (!pending || !globalFileArmed) return;
    // A change 400 ms after the last write waits another 600 ms. Without wroteOnce, the zero in
    // lastWriteMs would pass for a write at tick 0 and could hold back the first one.
    if (!force && wroteOnce && PLATtickCount() - lastWriteMs < WRITE_INTERVAL_MS) return;
    SAVEwriteGlobalFile();
}

int SAVEglobalFilePending() { return pending; }

// Changes still pending are dropped, not written, so a caller that wants them must flush first.
void SAVEclearGlobalStore()
{
    std::memset(&GlobalStore, 0, sizeof GlobalStore);
    globalFileArmed = 0;
    pending = 0;
    wroteOnce = 0;
    lastWriteMs = 0;
    fileBad = 0;
    SAVEclearFailure(&failNote);
}

void PAGEcmdISaveGbl(ArgCursor*)
{
    if (SCRreplayGuard()) return;
    SAVEwriteGlobalFile();
    globalFileArmed = 1;
}

// A successful read overwrites whatever the store held, including changes not yet written.
void PAGEcmdILoadGbl(ArgCursor*)
{
    if (SCRreplayGuard()) return;
    SAVEreadGlobalFile();
    globalFileArmed = 1;
}

void PAGEcmdIGblFlgGet(ArgCursor* cursor)
{
    // A flag of -1 lies outside the table, so it reads as 0.
    int32_t reg = -1, flag = -1;
    SCRgetIntArg(cursor, &reg);
    SCRgetIntArg(cursor, &flag);
    if (SCRreplayGuard()) return;
    SCRsetReg(reg, SAVEtestGlobalFlag(flag));
}

void PAGEcmdIGblFlgSet(ArgCursor* cursor)
{
    int32_t flag = -1, on = 1;
    SCRgetIntArg(cursor, &flag);
    SCRgetIntArg(cursor, &on);
    if (SCRreplayGuard()) return;
    if (on != 0) SAVEsetGlobalFlag(flag);
    else SAVEclearGlobalFlag(flag);
}

void PAGEcmdIGblFlgMsk(ArgCursor* cursor)
{
    int32_t flag = -1;
    SCRgetIntArg(cursor, &flag);
    if (SCRreplayGuard()) return;
    SAVEclearGlobalFlag(flag);
}

namespace {
// A count read as unsigned, cut to what can touch a register: any more
// would only walk past the register file.
int64_t clampedCount(int32_t count) { return uint32_t(count) > uint32_t(REG_COUNT) ? int64_t(REG_COUNT) : int64_t(uint32_t(count)); }
} // namespace

void PAGEcmdIGblValGet(ArgCursor* cursor)
{
    int32_t reg = -1, first = 0, count = 0;
    SCRgetIntArg(cursor, &reg);
    SCRgetIntArg(cursor, &first);
    SCRgetIntArg(cursor, &count);
    if (SCRreplayGuard()) return;
    int64_t n = clampedCount(count);
    // The sums are 64-bit, so a large reg or first can't overflow. With reg -2, the first two
    // rounds are skipped and register 0 gets value first + 2.
    for (int64_t i = 0; i < n; i++) {
        int64_t r = int64_t(reg) + i, v = int64_t(first) + i;
        if (r < 0 || r >= REG_COUNT) continue;
        // Values past the table read as 0: first 398 with count 4 gives values 398 and 399, then
        // two zeros.
        RegisterFile[r] = v >= 0 && v < GLOBAL_VALUE_COUNT ? GlobalStore.GlobalValues[v] : 0;
    }
}

void PAGEcmdIGblValSet(ArgCursor* cursor)
{
    int32_t first = 0, reg = -1, count = 0;
    SCRgetIntArg(cursor, &first);
    SCRgetIntArg(cursor, &reg);
    SCRgetIntArg(cursor, &count);
    if (SCRreplayGuard()) return;
    int64_t n = clampedCount(count);
    for (int64_t i = 0; i < n; i++) {
        int64_t r = int64_t(reg) + i, v = int64_t(first) + i;
        // Unlike IGblValGet, a pair with either side out of range is skipped whole.
        if (r < 0 || r >= REG_COUNT || v < 0 || v >= GLOBAL_VALUE_COUNT) continue;
        SAVEsetGlobalValue(int(v), RegisterFile[r]);
    }
}
