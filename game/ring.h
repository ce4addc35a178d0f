// The snapshot ring: up to 48 page snapshots in memory for quick saves and
// going back, addressed by ring slots (0x800000 | k: k places back from the
// newest), and the ring file of file set 2 that can fill it.
#pragma once
#include <cstdint>
#include "game/slotfile.h"
#include "script/handler.h"

// 48 entries in the game; the ring's fuzz target is built with a short
// ring (SORANO_RING_ENTRIES), so that its file is small too.
#ifndef SORANO_RING_ENTRIES
#define SORANO_RING_ENTRIES 48
#endif
enum : int32_t { RING_ENTRIES = SORANO_RING_ENTRIES };

struct SnapshotRingRec {
    uint32_t entries[RING_ENTRIES][SNAPSHOT_WORDS];  // entry 0 the oldest
    SaveTimeRec RingTimeTable[RING_ENTRIES];
};
// Made at the first push or ring-file read; null until then.
extern SnapshotRingRec* SnapshotRing;
// Entries in use (the next push goes to entry ringCount); entries slots may
// address (above ringCount after a ring load cut it back); non-zero
// refuses pushes: 1 after a push, -1 after a ring load, and the page start
// clears it (-1 becomes 1 there).
extern int32_t ringCount, ringAvail, ringGuard;

// The ring file: 4 checksum bytes, set 2's magic, the entries, the times
// and the three words, scrambled whole.
enum : uint32_t {
    RING_FILE_MAGIC = 4,
    RING_FILE_ENTRIES = 12,
    RING_FILE_TIMES = RING_FILE_ENTRIES + RING_ENTRIES * SNAPSHOT_WORDS * 4,
    RING_FILE_WORDS = RING_FILE_TIMES + RING_ENTRIES * 16,  // avail, count, guard
    RING_FILE_PLAIN = RING_FILE_WORDS + 12,
    RING_FILE_SIZE = RING_FILE_PLAIN + 8,
};
static_assert(RING_ENTRIES != 48 || (RING_FILE_TIMES == 10965708 && RING_FILE_PLAIN == 10966488 && RING_FILE_SIZE == 10966496),
              "the ring file's layout");

// The ring entry a ring slot names, or -1 outside the ring.
int SAVEringEntry(int32_t slot);
// Replaces the ring from set 2's ring file (slot 0x10000), which is deleted
// once read; 1 when it did, else 0 with the ring empty. No file is touched
// while set 2 names none, and a file of another size (a slot save at that
// path) is kept.
int SAVEreadRingFile();
// Empties the ring and frees its memory.
void SAVEresetRing();

// IQSaveCtrl(command, argument, argument): the ring's counters, the ring
// file, the page start's category call and the ring option word.
void PAGEcmdIQSaveCtrl(ArgCursor* cursor);
// IChgSaveReg(first, count): copies registers into the saved registers of
// curPageSnapshot, within registers 0..1,999.
void PAGEcmdIChgSaveReg(ArgCursor* cursor);
