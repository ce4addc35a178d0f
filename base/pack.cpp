#include "base/pack.h"
#include "base/file.h"
#include "base/app.h"
#include "plat/bytes.h"
#include "plat/codepage.h"
#include "plat/debug.h"
#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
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

// Index of every name the slots' searches find, sorted by the folded
// name: whatever names the packs hold, building it costs a sort and a
// lookup a bisection. Rebuilt whenever the slots change, which happens on
// the main thread before the loader thread runs; lookups only read it.
struct IndexRec {
    int32_t slot;
    int32_t index;
};
// Built by the first lookup after the slots change; the lock keeps two
// threads from building it at once.
std::vector<IndexRec> nameIndex;
std::atomic<bool> indexValid{true};
std::mutex indexLock;

// A path against the name of entry index of slot, its prefix then its
// name, both folded: <0, 0 or >0 as strcmp.
int compareEntryPath(const char* path, int slot, int index)
{
    const PackSlotRec& s = PackSlotTable[slot];
    size_t i = 0;
    for (const char* p = s.prefix; *p; p++, i++) {
        unsigned a = fold((unsigned char)path[i]), b = fold((unsigned char)*p);
        if (a != b) return a < b ? -1 : 1;
    }
    const char* name = s.entries[index].name;
    for (int k = 0; k < FPK_NAME && name[k]; k++, i++) {
        unsigned a = fold((unsigned char)path[i]), b = fold((unsigned char)name[k]);
        if (a != b) return a < b ? -1 : 1;
    }
    return path[i] ? 1 : 0;
}

void rebuildIndex()
{
    // A slot alike an earlier one finds nothing that one does not find first.
    bool alike[FPK_SLOTS];
    size_t total = 0;
    for (int s = 0; s < FPK_SLOTS; s++) {
        alike[s] = FPKsameAs(s) != s;
        if (!alike[s]) total += PackSlotTable[s].count;
    }
    // Each name folded once, in slot order, for the sort.
    struct Named {
        std::string path;
        IndexRec rec;
    };
    std::vector<Named> all;
    all.reserve(total);
    char full[(int)FILE_PATH_A + (int)FPK_NAME + 1];
    for (int s = 0; s < FPK_SLOTS; s++) {
        const PackSlotRec& slot = PackSlotTable[s];
        for (uint32_t i = 0; !alike[s] && i < slot.count; i++) {
            size_t plen = strlen(slot.prefix);
            memcpy(full, slot.prefix, plen);
            size_t nlen = strnlen(slot.entries[i].name, FPK_NAME);
            memcpy(full + plen, slot.entries[i].name, nlen);
            full[plen + nlen] = 0;
            // Only what the bisection finds.
            int found;
            if (!FPKfindA(full, &found, s) || found != (int)i) continue;
            for (size_t k = 0; k < plen + nlen; k++) full[k] = (char)fold((unsigned char)full[k]);
            all.push_back({std::string(full, plen + nlen), {s, (int32_t)i}});
        }
    }
    // Stable, so that of equal names the first slot's comes first and stays.
    std::stable_sort(all.begin(), all.end(), [](const Named& a, const Named& b) { return a.path < b.path; });
    nameIndex.clear();
    nameIndex.reserve(all.size());
    for (size_t k = 0; k < all.size(); k++)
        if (k == 0 || all[k].path != all[k - 1].path) nameIndex.push_back(all[k].rec);
    indexValid.store(true, std::memory_order_release);
}

// Why the pack being opened was refused, for its line; "" when it was
// not, or its refusal was told already.
std::string refusal;

// Sets FileError and the refusal's reason; 0 for the caller to return.
int refuse(uint32_t code, const std::string& why)
{
    FileError = code;
    refusal = why;
    return 0;
}

PackEntryRec* failDir(uint32_t code, PackEntryRec* entries, const std::string& why)
{
    free(entries);
    refuse(code, why);
    return nullptr;
}

std::string count(uint64_t n) { return std::to_string((unsigned long long)n); }

// An entry's name as stored, at most FPK_NAME bytes.
std::string nameOf(const PackEntryRec& e) { return std::string(e.name, strnlen(e.name, FPK_NAME)); }

// What a directory needs of whoever holds it, beyond its records.
struct DirShape {
    uint64_t need = 0;     // bytes from the pack's start that its header, directory and entries take
    uint32_t ownLen = 0;   // the header's own prefix
    uint32_t longest = 0;  // the longest entry name
};

// Reads and checks the directory of the pack at base, which lies within
// extent bytes; its records with absolute offsets, its own prefix into own
// (FPK_HEADER_MAX bytes), or null with FileError set.
PackEntryRec* parseDir(int fd, uint32_t base, uint64_t extent, uint32_t* outCount, char* own, DirShape* shape)
{
    uint8_t hdr[FPK_HEADER_MAX];
    if (extent < 12) return failDir(FILE_ERR_PACKREAD, nullptr, "its " + count(extent) + " bytes are too few for a pack header");
    if (!readAt(fd, hdr, 12, base)) return failDir(FILE_ERR_PACKREAD, nullptr, "its header cannot be read");
    ByteReader r = BYTESreader(hdr, 12);
    if (!BYTEStag(&r, "FPK\0", 4) || !BYTEStag(&r, "0100", 4))
        return failDir(FILE_ERR_PACKMAGIC, nullptr, "it does not start as a pack does (FPK and version 0100)");
    uint32_t h = BYTESu32(&r);
    // The header holds at least the prefix's terminator and fits the reader.
    if (h <= FPK_FIXED_HEADER || h > FPK_HEADER_MAX)
        return failDir(FILE_ERR_PACKREAD, nullptr,
                       "its header size " + count(h) + " is outside " + count(FPK_FIXED_HEADER + 1) + " to " + count(FPK_HEADER_MAX));
    if (h > extent) return failDir(FILE_ERR_PACKREAD, nullptr, "its header of " + count(h) + " bytes runs past its " + count(extent) + " bytes");
    if (!readAt(fd, hdr + 12, h - 12, base + 12)) return failDir(FILE_ERR_PACKREAD, nullptr, "its header cannot be read");
    r = BYTESreader(hdr, h);
    BYTESseek(&r, 12);
    uint32_t n = BYTESu32(&r);
    BYTESseek(&r, FPK_FIXED_HEADER);
    const char* ownAt = (const char*)BYTESbytes(&r, h - FPK_FIXED_HEADER);
    const void* nul = ownAt ? memchr(ownAt, 0, h - FPK_FIXED_HEADER) : nullptr;
    if (!nul) return failDir(FILE_ERR_PACKREAD, nullptr, "its prefix does not end inside its header");
    DirShape sh;
    sh.ownLen = (uint32_t)((const char*)nul - ownAt);
    memcpy(own, ownAt, sh.ownLen + 1);
    uint64_t dirBytes = (uint64_t)n * FPK_ENTRY_SIZE;
    sh.need = (uint64_t)h + dirBytes;
    if (sh.need > extent)
        return failDir(FILE_ERR_PACKREAD, nullptr,
                       "its directory of " + count(n) + " entries runs past its " + count(extent) + " bytes");
    PackEntryRec* entries = (PackEntryRec*)calloc(n ? n : 1, sizeof(PackEntryRec));
    if (!entries) return failDir(FILE_ERR_PACKMEM, nullptr, "there is no memory for its directory of " + count(n) + " entries");
    if (!readAt(fd, entries, dirBytes, base + (uint64_t)h))
        return failDir(FILE_ERR_PACKREAD, entries, "its directory cannot be read");
    // The records are turned from their stored form in place; each one's
    // fields are read before any of them is written. The names stay as read.
    ByteReader dir = BYTESreader(entries, dirBytes);
    for (uint32_t i = 0; i < n; i++) {
        PackEntryRec& e = entries[i];
        uint32_t flags = BYTESu32(&dir);
        uint32_t off = BYTESu32(&dir);
        uint32_t size = BYTESu32(&dir);
        BYTESskip(&dir, FPK_NAME);
        if (!BYTESok(&dir)) return failDir(FILE_ERR_PACKREAD, entries, "its directory cannot be read");
        e.flags = flags;
        e.dataSize = size;
        // Every entry lies inside the pack that lists it, and its absolute
        // offset still fits the directory's 32-bit field.
        const uint64_t end = (uint64_t)off + e.dataSize;
        if (end > extent)
            return failDir(FILE_ERR_PACKREAD, entries,
                           "its entry \"" + nameOf(e) + "\" ends at byte " + count(end) + ", past its " + count(extent) + " bytes");
        if ((uint64_t)base + off > 0xFFFFFFFFull)
            return failDir(FILE_ERR_PACKREAD, entries, "its entry \"" + nameOf(e) + "\" lies past the 4 GiB an offset reaches");
        if (end > sh.need) sh.need = end;
        const uint32_t len = (uint32_t)strnlen(e.name, FPK_NAME);
        if (len > sh.longest) sh.longest = len;
        e.dataOffset = base + off;
    }
    *outCount = n;
    *shape = sh;
    return entries;
}

// Whether a directory of this shape, under prefix, names only paths that
// fit the path buffers.
bool fitsUnder(const char* prefix, const DirShape& shape)
{
    if (strlen(prefix) + shape.ownLen + shape.longest <= FILE_PATH_A - 1) return true;
    refuse(FILE_ERR_PACKREAD, "its names under its prefix are longer than the " + count(FILE_PATH_A - 1) + " bytes of a path");
    return false;
}

// Puts a directory into an emptied slot under prefix followed by the
// directory's own prefix; the slot takes its own descriptor of fd.
int fillSlot(int fd, int slot, const char* pathA, const char16_t* pathW, const char* prefix, const char* own,
             PackEntryRec* entries, uint32_t n)
{
    int own_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own_fd < 0) return refuse(FILE_ERR_PACKREAD, std::string("it cannot be held open: ") + strerror(errno));
    PackSlotRec& s = PackSlotTable[slot];
    size_t cut = CPcutAnsi(pathA, FILE_PATH_A - 1);
    memcpy(s.pathA, pathA, cut);
    s.pathA[cut] = 0;
    size_t wcut = CPcutWide(pathW, FILE_PATH_W - 1);
    memcpy(s.pathW, pathW, wcut * sizeof(char16_t));
    s.pathW[wcut] = 0;
    size_t argLen = strlen(prefix);
    size_t ownLen = strlen(own);
    memcpy(s.prefix, prefix, argLen);
    memcpy(s.prefix + argLen, own, ownLen);
    s.prefix[argLen + ownLen] = 0;
    s.entries = entries;
    s.count = n;
    s.fd = own_fd;
    indexValid = false;
    return 1;
}

// Reads one directory into slot; pathA and pathW are the two forms of the
// pack's path. *shape tells what the directory needs.
int readDir(int fd, int slot, const char* pathA, const char16_t* pathW, const char* prefix, uint32_t base,
            uint64_t extent, DirShape* shape = nullptr)
{
    if (!validSlot(slot)) return refuse(FILE_ERR_PACKREAD, "no slot is left for it");
    FPKfreeSlot(slot);
    uint32_t n = 0;
    char own[FPK_HEADER_MAX];
    DirShape sh;
    PackEntryRec* entries = parseDir(fd, base, extent, &n, own, &sh);
    if (!entries) return 0;
    if (!fitsUnder(prefix, sh) || !fillSlot(fd, slot, pathA, pathW, prefix, own, entries, n)) {
        free(entries);
        return 0;
    }
    if (shape) *shape = sh;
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
    if (!path) {
        FileError = FILE_ERR_NOPACK;
        return 0;
    }
    uint64_t size = 0;
    int fd = FILEopenLooseFd(path, alternate, &size);
    if (fd < 0) {
        FileError = FILE_ERR_NOPACK;
        return 0;
    }
    // A pack that is there but finds the slots taken is refused as it is.
    if (!validSlot(first)) {
        close(fd);
        refuse(FILE_ERR_NOPACK, "the " + count(FPK_SLOTS) + " slots are taken by the packs opened before it");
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
    char16_t pathW[FILE_PATH_W];
    CPansiToWide(path, pathW, FILE_PATH_W);
    // Every directory read so far, by the start of its pack: a nested entry
    // that names a pack already read shares its records, so that what is
    // read and held follows the pack's bytes, not how often it is named.
    struct RegionRec {
        uint32_t base;
        DirShape shape;
        int slot;                     // the first slot that holds it
        std::vector<uint32_t> nested;  // its entries that are packs
    };
    std::vector<RegionRec> regions;
    int regionOf[FPK_SLOTS];
    auto addRegion = [&](int slot, uint32_t base, const DirShape& shape) {
        RegionRec r{base, shape, slot, {}};
        const PackSlotRec& rec = PackSlotTable[slot];
        for (uint32_t i = 0; i < rec.count; i++) {
            char name[FPK_NAME + 1];
            memcpy(name, rec.entries[i].name, FPK_NAME);
            name[FPK_NAME] = 0;
            if (FPKcompareNames(FILEextA(name), "fpk") == 0) r.nested.push_back(i);
        }
        regionOf[slot] = (int)regions.size();
        regions.push_back(std::move(r));
    };
    auto fail = [&](int last) {
        freeRange(first, last);
        close(fd);
        return 0;
    };
    DirShape shape;
    if (!readDir(fd, first, path, pathW, prefix, 0, size, &shape)) {
        close(fd);
        return 0;
    }
    addRegion(first, 0, shape);
    // A well-made pack's directories lie apart in its file, so together
    // they list no more records than its bytes hold; a directory shared
    // under the same prefix lists nothing new.
    const uint64_t room = size / FPK_ENTRY_SIZE;
    uint64_t listed = PackSlotTable[first].count;
    // Nested packs, breadth first, into the following slots; a pack that
    // does not fit whole is refused whole.
    int last = first;
    for (int s = first; s <= last; s++) {
        // Copied: the loop adds regions.
        const std::vector<uint32_t> nested = regions[regionOf[s]].nested;
        for (uint32_t i : nested) {
            const PackEntryRec e = PackSlotTable[s].entries[i];
            char inner[FILE_PATH_A];
            strcpy(inner, PackSlotTable[s].prefix);
            // A nested pack's refusal names it as its pack lists it.
            auto failNested = [&](int upTo) {
                refusal = "its nested pack \"" + std::string(inner) + nameOf(e) + "\" " + refusal;
                return fail(upTo);
            };
            if (last + 1 >= FPK_SLOTS) {
                refuse(FILE_ERR_PACKREAD, "needs more slots than the " + count(FPK_SLOTS - first) + " left for this pack");
                return failNested(last);
            }
            last++;
            size_t k = 0;
            while (k < regions.size() && regions[k].base != e.dataOffset) k++;
            if (k == regions.size()) {
                if (!readDir(fd, last, path, pathW, inner, e.dataOffset, e.dataSize, &shape)) {
                    refusal = "is refused: " + refusal;
                    return failNested(last);
                }
                addRegion(last, e.dataOffset, shape);
            } else {
                // The same bytes as before: what reading them again would
                // check of this entry and prefix is checked against them.
                const RegionRec& r = regions[k];
                FPKfreeSlot(last);
                if (r.shape.need > e.dataSize) {
                    refuse(FILE_ERR_PACKREAD, "is " + count(e.dataSize) + " bytes, too short for the directory it starts, which takes " +
                                                  count(r.shape.need));
                    return failNested(last);
                }
                const PackSlotRec& held = PackSlotTable[r.slot];
                const char* own = held.prefix + strlen(held.prefix) - r.shape.ownLen;
                if (!fitsUnder(inner, r.shape) || !fillSlot(fd, last, path, pathW, inner, own, held.entries, held.count)) {
                    refusal = "is refused: " + refusal;
                    return failNested(last);
                }
                regionOf[last] = (int)k;
            }
            if (FPKsameAs(last) == last) listed += PackSlotTable[last].count;
            if (listed > room) {
                PLATauthorNote("pack \"%s\" refused: its directories and those of the packs nested in it list more "
                               "than the %llu entries its %llu bytes hold",
                               path, (unsigned long long)room, (unsigned long long)size);
                refuse(FILE_ERR_PACKREAD, "");
                return fail(last);
            }
        }
    }
    close(fd);
    return last - first + 1;
}

} // namespace

int FPKopen(const char* path, int alternate, int first)
{
    refusal.clear();
    const int n = openPack(path, alternate, first);
    if (n) refusal.clear();
    return n;
}

const char* FPKrefusal() { return refusal.c_str(); }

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
    size_t low = 0, high = nameIndex.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        const IndexRec& r = nameIndex[mid];
        const int c = compareEntryPath(path, r.slot, r.index);
        if (c == 0) {
            if (outSlot) *outSlot = r.slot;
            if (outIndex) *outIndex = r.index;
            return 1;
        }
        if (c < 0) high = mid;
        else low = mid + 1;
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

int FPKsameAs(int slot)
{
    if (!validSlot(slot) || !PackSlotTable[slot].entries) return slot;
    const PackSlotRec& s = PackSlotTable[slot];
    for (int t = 0; t < slot; t++)
        if (PackSlotTable[t].entries == s.entries && FPKcompareNames(PackSlotTable[t].prefix, s.prefix) == 0) return t;
    return slot;
}

void FPKfreeSlot(int slot)
{
    if (!validSlot(slot)) return;
    PackSlotRec& s = PackSlotTable[slot];
    if (s.entries) {
        // Records shared with another slot stay for it.
        bool shared = false;
        for (int t = 0; t < FPK_SLOTS && !shared; t++) shared = t != slot && PackSlotTable[t].entries == s.entries;
        if (!shared) free(s.entries);
        close(s.fd);
        indexValid = false;
    }
    s = PackSlotRec{};
}

void FPKfreeAll()
{
    for (int s = 0; s < FPK_SLOTS; s++) FPKfreeSlot(s);
}
