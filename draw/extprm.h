// Extended-draw parameter slots: nineteen fields per cell for its draw effect.
#pragma once
#include <cstdint>

enum : int {
    EXTPRM_SLOTS = 1501,  // slots 1..1501; 0 means no slot
    EXTPRM_FIELDS = 19,
};

// One slot, 80 bytes as stored in page snapshots. The owner word holds the
// owning cell number + 1 and 0 for a free slot, so that cell 0 can own a slot
// of its own instead of sharing the free marker.
struct ExtPrmRec {
    uint32_t owner;
    int32_t field[EXTPRM_FIELDS];
};
static_assert(sizeof(ExtPrmRec) == 80, "ExtPrmRec is 80 bytes");

// Index 0 is the all-zero record behind slot 0, which no operation changes.
extern ExtPrmRec ExtPrmTable[EXTPRM_SLOTS + 1];

// The slot record of n, the zero record for 0 or any number out of range.
const ExtPrmRec* DRAWextSlot(int n);
int DRAWextSlotAlloc(int cell);
int DRAWextSlotFree(int slot);
void DRAWextSlotSweep();
int32_t DRAWextPrmOp(int slot, int field, int32_t value, int op);
