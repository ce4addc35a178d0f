// Chips: 3-D particles. A head spawns members; each member shows in a cell
// of the head's cell range, moves every pass and is placed by the camera.
#pragma once
#include <cstdint>
#include "scene/chipcam.h"
#include "script/handler.h"

struct CellRec;

enum : int {
    CHIP_WORDS = 102,
    CHIP_COUNT = 4097,  // record 0 is never used
    CHIP_LAST = 4096,
    CHIP_USE_WORDS = (CHIP_COUNT + 63) / 64,
    CHIP_KINDS = 5,  // entries of the spawn and move tables
    CHIP_WARMUP_MAX = 4096,
};

// 102 words; page snapshots store one whole.
struct ChipRec {
    int32_t w[CHIP_WORDS];
};
static_assert(sizeof(ChipRec) == CHIP_WORDS * 4, "ChipRec is 102 words");

extern ChipRec ChipTable[CHIP_COUNT];
// Numbers in use, one bit each, so a pass skips the free records quickly.
extern uint64_t chipInUse[CHIP_USE_WORDS];
extern int32_t chipNextFree;
extern int32_t chipLiveCount;
extern int32_t chipMode;

inline bool CHIPinUse(int n)
{
    return n >= 1 && n <= CHIP_LAST && (chipInUse[n >> 6] >> (n & 63) & 1);
}

// The next free number as a chip of group (0: a head of its own); 0 when full.
int32_t CHIPalloc(int32_t group);
// 0 frees all; a head its group; another number that chip. 1 when anything went.
int CHIPfree(int32_t chip);
// One update pass; the OR of the routines' results.
int CHIPupdateAll();
// The next free cell of the head's range, created and made its current cell; -1 when none.
int32_t CHIPfindCell(int32_t head);
// The fade with depth d of setup and move kind 2 on a member's cell.
void CHIPfade(CellRec* cell, int32_t d);
// Frees every chip and re-creates the saved record as a head of its own
// group, resets the camera and runs its warm-up passes (the page restore).
int32_t CHIPrestoreAll(const ChipRec& saved);
// Module state back to start-up.
void CHIPreset();

void CHIPcmdChipMode(ArgCursor* cursor);
void CHIPcmdChipAlloc(ArgCursor* cursor);
void CHIPcmdChipPrm(ArgCursor* cursor);
void CHIPcmdChipDel(ArgCursor* cursor);
void CHIPcmdChipUpdate(ArgCursor* cursor);
