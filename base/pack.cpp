#include "base/pack.h"
#include "base/file.h"
#include "base/app.h"
#include "plat/bytes.h"
#include "plat/codepage.h"
#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <vector>
#include <unistd.h>

constinit PackSlotRec PackSlotTable[FPK_SLOTS]{};

namespace {

inline unsigned fold(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    if (c == '/') return '\\';
    return c;
}

bool readAt(int fd, void* dst, uint64_t n, uint64_t at)
{
    uint64_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, (uint8_t*)dst + done, n - done, (off_t)(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += (uint64_t)r;
    }
    return true;
}

// An entry name against the rest of a path after the slot's prefix.
int compareName(const char* name, const char* rest)
{
    for (int i = 0; i < FPK_NAME; i++) {
        unsigned a = fold((unsigned char)name[i]);
        unsigned b = fold((unsigned char)rest[i]);
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) return 0;
    }
    return rest[FPK_NAME] ? -1 : 0;
}

bool validSlot(int slot) { return slot >= 0 && slot < FPK_SLOTS; }

// Index of every name the slots' searches find, by a hash of the folded
// name. Rebuilt whenever the slots change, which happens on the main thread
// before the loader thread runs; lookups only read it.
struct IndexRec {
    uint64_t hash;
    int32_t slot;  // -1 for a free place
    int32_t index;
};
// Built by the first lookup after the slots change; the lock keeps two
// threads from building it at once.
std::vector<IndexRec> nameIndex(16, IndexRec{0, -1, 0});
std::atomic<bool> indexValid{true};
std::mutex indexLock;

inline uint64_t hashStep(uint64_t h, unsigned c) { return (h ^ c) * 0x100000001B3ull; }
const uint64_t HASH_START = 0xCBF29CE484222325ull;

uint64_t hashPath(const char* path)
{
    uint64_t h = HASH_START;
    for (const char* p = path; *p; p++) h = hashStep(h, fold((unsigned char)*p));
    return h;
}

// Whether path is entry index of slot: its prefix and then its name.
bool sameName(const char* path, int slot, int index)
{
    const PackSlotRec& s = PackSlotTable[slot];
    size_t i = 0;
    for (; s.prefix[i]; i++)
        if (fold((unsigned char)s.prefix[i]) != fold((unsigned char)path[i])) return false;
    return compareName(s.entries[index].name, path + i) == 0;
}

void rebuildIndex()
{
    size_t total = 0;
    for (int s = 0; s < FPK_SLOTS; s++) total += PackSlotTable[s].count;
    size_t cap = 16;
    while (cap < total * 2) cap <<= 1;
    nameIndex.assign(cap, IndexRec{0, -1, 0});
    char full[(int)FILE_PATH_A + (int)FPK_NAME + 1];
    for (int s = 0; s < FPK_SLOTS; s++) {
        const PackSlotRec& slot = PackSlotTable[s];
        for (uint32_t i = 0; i < slot.count; i++) {
            size_t plen = strlen(slot.prefix);
            memcpy(full, slot.prefix, plen);
            size_t nlen = strnlen(slot.entries[i].name, FPK_NAME);
            memcpy(full + plen, slot.entries[i].name, nlen);
            full[plen + nlen] = 0;
            // Only what the bisection finds, and only its first slot.
            int found;
            if (!FPKfindA(full, &found, s) || found != (int)i) continue;
            uint64_t h = hashPath(full);
            size_t at = h & (cap - 1);
            bool seen = false;
            while (nameIndex[at].slot >= 0) {
                const IndexRec& r = nameIndex[at];
                if (r.hash == h && FPKfindA(full, &found, r.slot)) {
                    seen = true;
                    break;
                }
                at = (at + 1) & (cap - 1);
            }
            if (!seen) nameIndex[at] = {h, s, (int32_t)i};
        }
    }
    indexValid.store(true, std::memory_order_release);
}

int failDir(uint32_t code, PackEntryRec* entries)
{
    free(entries);
    FileError = code;
    return 0;
}

// Reads one directory; pathA and pathW are the two forms of the pack's path.
int readDir(int fd, int slot, const char* pathA, const char16_t* pathW, const char* prefix, uint32_t base, uint64_t extent)
{
    if (!validSlot(slot)) return failDir(FILE_ERR_PACKREAD, nullptr);
    FPKfreeSlot(slot);
    uint8_t hdr[FPK_HEADER_MAX];
    if (extent < 12 || !readAt(fd, hdr, 12, base)) return failDir(FILE_ERR_PACKREAD, nullptr);
    ByteReader r = BYTESreader(hdr, 12);
    if (!BYTEStag(&r, "FPK\0", 4) || !BYTEStag(&r, "0100", 4)) return failDir(FILE_ERR_PACKMAGIC, nullptr);
    uint32_t h = BYTESu32(&r);
    // The header holds at least the prefix's terminator and fits the reader.
    if (h <= FPK_FIXED_HEADER || h > FPK_HEADER_MAX || h > extent || !readAt(fd, hdr + 12, h - 12, base + 12))
        return failDir(FILE_ERR_PACKREAD, nullptr);
    r = BYTESreader(hdr, h);
    BYTESseek(&r, 12);
    uint32_t n = BYTESu32(&r);
    BYTESseek(&r, FPK_FIXED_HEADER);
    const char* own = (const char*)BYTESbytes(&r, h - FPK_FIXED_HEADER);
    const void* nul = own ? memchr(own, 0, h - FPK_FIXED_HEADER) : nullptr;
    if (!nul) return failDir(FILE_ERR_PACKREAD, nullptr);
    size_t ownLen = (const char*)nul - own;
    size_t argLen = strlen(prefix);
    if (argLen + ownLen > FILE_PATH_A - 1) return failDir(FILE_ERR_PACKREAD, nullptr);
    uint64_t dirBytes = (uint64_t)n * FPK_ENTRY_SIZE;
    if ((uint64_t)h + dirBytes > extent) return failDir(FILE_ERR_PACKREAD, nullptr);
    PackEntryRec* entries = (PackEntryRec*)calloc(n ? n : 1, sizeof(PackEntryRec));
    if (!entries) return failDir(FILE_ERR_PACKMEM, nullptr);
    if (!readAt(fd, entries, dirBytes, base + (uint64_t)h)) return failDir(FILE_ERR_PACKREAD, entries);
    // The records are turned from their stored form in place; each one's
    // fields are read before any of them is written. The names stay as read.
    ByteReader dir = BYTESreader(entries, dirBytes);
    for (uint32_t i = 0; i < n; i++) {
        PackEntryRec& e = entries[i];
        uint32_t flags = BYTESu32(&dir);
        uint32_t off = BYTESu32(&dir);
        uint32_t size = BYTESu32(&dir);
        BYTESskip(&dir, FPK_NAME);
        if (!BYTESok(&dir)) return failDir(FILE_ERR_PACKREAD, entries);
        e.flags = flags;
        e.dataSize = size;
        // Every entry lies inside the pack that lists it, and its absolute
        // offset still fits the directory's 32-bit field.
        if ((uint64_t)off + e.dataSize > extent || (uint64_t)base + off > 0xFFFFFFFFull)
            return failDir(FILE_ERR_PACKREAD, entries);
        if (argLen + ownLen + strnlen(e.name, FPK_NAME) > FILE_PATH_A - 1) return failDir(FILE_ERR_PACKREAD, entries);
        e.dataOffset = base + off;
    }
    int own_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own_fd < 0) return failDir(FILE_ERR_PACKREAD, entries);
    PackSlotRec& s = PackSlotTable[slot];
    size_t cut = CPcutAnsi(pathA, FILE_PATH_A - 1);
    memcpy(s.pathA, pathA, cut);
    s.pathA[cut] = 0;
    size_t wcut = CPcutWide(pathW, FILE_PATH_W - 1);
    memcpy(s.pathW, pathW, wcut * sizeof(char16_t));
    s.pathW[wcut] = 0;
    memcpy(s.prefix, prefix, argLen);
    memcpy(s.prefix + argLen, own, ownLen);
    s.prefix[argLen + ownLen] = 0;
    s.entries = entries;
    s.count = n;
    s.fd = own_fd;
    indexValid = false;
    return 1;
}

void freeRange(int first, int last)
{
    for (int s = first; s <= last && s < FPK_SLOTS; s++) FPKfreeSlot(s);
}

} // namespace

int FPKcompareNames(const char* a, const char* b)
{
    for (size_t i = 0;; i++) {
        unsigned x = fold((unsigned char)a[i]);
        unsigned y = fold((unsigned char)b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

int FPKreadDirA(int fd, int slot, const char* path, const char* prefix, uint32_t base, uint64_t extent)
{
    char16_t w[FILE_PATH_W];
    CPansiToWide(path, w, FILE_PATH_W);
    return readDir(fd, slot, path, w, prefix ? prefix : "", base, extent);
}

int FPKreadDirW(int fd, int slot, const char16_t* path, const char* prefix, uint32_t base, uint64_t extent)
{
    char a[FILE_PATH_A];
    CPwideToAnsi(path, a, FILE_PATH_A);
    return readDir(fd, slot, a, path, prefix ? prefix : "", base, extent);
}

namespace {

int openPack(const char* path, int alternate, int first)
{
    if (!path || !validSlot(first)) {
        FileError = FILE_ERR_NOPACK;
        return 0;
    }
    uint64_t size = 0;
    int fd = FILEopenLooseFd(path, alternate, &size);
    if (fd < 0) {
        FileError = FILE_ERR_NOPACK;
        return 0;
    }
    // The outer pack's prefix is the folder it was opened from.
    char prefix[FILE_PATH_A];
    size_t plen = (size_t)(FILEnamePartA(path) - path);
    if (plen > FILE_PATH_A - 1) plen = CPcutAnsi(path, FILE_PATH_A - 1);
    memcpy(prefix, path, plen);
    prefix[plen] = 0;
    for (size_t i = 0; i < plen; i++) {
        if (CPisLeadByte((unsigned char)prefix[i]) && prefix[i + 1]) i++;
        else if (prefix[i] == '/') prefix[i] = '\\';
    }
    if (!FPKreadDirA(fd, first, path, prefix, 0, size)) {
        close(fd);
        return 0;
    }
    // Nested packs, breadth first, into the following slots; a pack that
    // does not fit whole is refused whole.
    int last = first;
    for (int s = first; s <= last; s++) {
        for (uint32_t i = 0; i < PackSlotTable[s].count; i++) {
            const PackEntryRec e = PackSlotTable[s].entries[i];
            char name[FPK_NAME + 1];
            memcpy(name, e.name, FPK_NAME);
            name[FPK_NAME] = 0;
            const char* ext = FILEextA(name);
            if (FPKcompareNames(ext, "fpk") != 0) continue;
            if (last + 1 >= FPK_SLOTS) {
                freeRange(first, last);
                close(fd);
                FileError = FILE_ERR_PACKREAD;
                return 0;
            }
            last++;
            char inner[FILE_PATH_A];
            strcpy(inner, PackSlotTable[s].prefix);
            if (!FPKreadDirA(fd, last, path, inner, e.dataOffset, e.dataSize)) {
                freeRange(first, last);
                close(fd);
                return 0;
            }
        }
    }
    close(fd);
    return last - first + 1;
}

} // namespace

int FPKopen(const char* path, int alternate, int first)
{
    return openPack(path, alternate, first);
}

int FPKfindA(const char* path, int* outIndex, int slot)
{
    if (!path || !validSlot(slot)) return 0;
    const PackSlotRec& s = PackSlotTable[slot];
    if (!s.entries || s.count == 0) return 0;
    // Every candidate starts with the slot's prefix.
    size_t i = 0;
    for (; s.prefix[i]; i++)
        if (fold((unsigned char)s.prefix[i]) != fold((unsigned char)path[i])) return 0;
    const char* rest = path + i;
    uint32_t low = 0, high = s.count - 1, mid = high / 2;
    if (high > 0) {
        do {
            int c = compareName(s.entries[mid].name, rest);
            if (c == 0) break;
            if (c < 0) low = mid + 1;
            else high = mid;
            mid = (low + high) / 2;
        } while (low < high);
    }
    if (compareName(s.entries[mid].name, rest) != 0) return 0;
    if (outIndex) *outIndex = (int)mid;
    return 1;
}

int FPKlookupA(const char* path, int* outSlot, int* outIndex)
{
    if (!path) return 0;
    if (!indexValid.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(indexLock);
        if (!indexValid.load(std::memory_order_relaxed)) rebuildIndex();
    }
    size_t cap = nameIndex.size();
    uint64_t h = hashPath(path);
    for (size_t at = h & (cap - 1); nameIndex[at].slot >= 0; at = (at + 1) & (cap - 1)) {
        const IndexRec& r = nameIndex[at];
        if (r.hash != h || !sameName(path, r.slot, r.index)) continue;
        if (outSlot) *outSlot = r.slot;
        if (outIndex) *outIndex = r.index;
        return 1;
    }
    return 0;
}

int FPKfindW(const char16_t* path, int* outIndex, int slot)
{
    if (!path) return 0;
    char a[FILE_PATH_A];
    if (!CPwideToAnsi(path, a, FILE_PATH_A) && path[0]) return 0;
    return FPKfindA(a, outIndex, slot);
}

void FPKfreeSlot(int slot)
{
    if (!validSlot(slot)) return;
    PackSlotRec& s = PackSlotTable[slot];
    if (s.entries) {
        free(s.entries);
        close(s.fd);
    }
    if (s.entries) indexValid = false;
    s = PackSlotRec{};
}

void FPKfreeAll()
{
    for (int s = 0; s < FPK_SLOTS; s++) FPKfreeSlot(s);
}
