// Pack files: the game's data archives ("FPK"), searched slot by slot in
// the order they were opened; nested packs take the slots after theirs.
#pragma once
#include <cstdint>

enum { FPK_SLOTS = 64, FPK_NAME = 12, FPK_HEADER_MAX = 280, FPK_ENTRY_SIZE = 24, FPK_FIXED_HEADER = 20 };

// One directory record as stored in a pack (little-endian on disk).
struct PackEntryRec {
    uint32_t flags;       // bit 0: the bytes are scrambled
    uint32_t dataOffset;  // absolute in the pack file once loaded
    uint32_t dataSize;
    char name[FPK_NAME];  // zero-padded; 12 bytes have no terminator
};
static_assert(sizeof(PackEntryRec) == FPK_ENTRY_SIZE);

struct PackSlotRec {
    char16_t pathW[520];
    char pathA[260];
    PackEntryRec* entries;  // null for an empty slot
    uint32_t count;
    char prefix[260];       // full prefix: the folder of the opened path and the headers' prefixes
    int fd = -1;            // shared descriptor of the pack file, -1 when empty
};
extern PackSlotRec PackSlotTable[FPK_SLOTS];

// Opens a pack and the packs nested in it into consecutive slots from first;
// returns the number of slots filled, 0 when the pack is missing or bad
// (then none of its slots stay filled). Nested entries that name the same
// pack share one read of its directory. A pack whose directories together
// list more records than its file has bytes for is refused, with one line
// on standard error naming it.
int FPKopen(const char* path, int alternate, int first);
// Why the last FPKopen refused a pack that is there ("its directory of 9
// entries runs past its 100 bytes", naming the nested pack when it was
// one); "" after a pack was opened, was missing, or was told refused already.
const char* FPKrefusal();
// Reads one pack's header and directory, starting at base in the open file
// fd whose pack lies within extent bytes from base.
int FPKreadDirW(int fd, int slot, const char16_t* path, const char* prefix, uint32_t base, uint64_t extent);
int FPKreadDirA(int fd, int slot, const char* path, const char* prefix, uint32_t base, uint64_t extent);
// Bisection search of a slot's directory; 1 and the entry's index when found.
int FPKfindW(const char16_t* path, int* outIndex, int slot);
int FPKfindA(const char* path, int* outIndex, int slot);
// The first slot, from 0 up, whose search finds path: FPKfindA over every
// slot in turn, answered from an index of all slots.
int FPKlookupA(const char* path, int* outSlot, int* outIndex);
// The first slot, from 0 up, holding the same directory as slot under the
// same prefix (nested entries that name one pack share its records); slot
// itself when none before it does.
int FPKsameAs(int slot);
// Empties a slot; records that another slot shares stay for it.
void FPKfreeSlot(int slot);
void FPKfreeAll();

// The directory order: unsigned bytes with A-Z taken as a-z; '/' counts as '\'.
int FPKcompareNames(const char* a, const char* b);
