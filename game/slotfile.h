// The slot file's byte layout, apart from where it is kept: the time of
// saving, the set's magic and one page snapshot, summed and scrambled as
// one block. Kept free of the game state so that the reader can be fuzzed
// and measured on its own.
#pragma once
#include <cstdint>
#include "game/snapshot.h"

enum : uint32_t {
    SLOT_FILE_TIME = 4,
    SLOT_FILE_MAGIC = 16,
    SLOT_FILE_BODY = 24,
    SLOT_FILE_PLAIN = SLOT_FILE_BODY + SNAPSHOT_WORDS * 4,  // before the scramble trailer
    SLOT_FILE_SIZE = SLOT_FILE_PLAIN + 8,
};
static_assert(SLOT_FILE_PLAIN == 228476 && SLOT_FILE_SIZE == 228484, "a slot file is 228,484 bytes");

// A local time as the save tables keep it: eight u16.
struct SaveTimeRec {
    uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
static_assert(sizeof(SaveTimeRec) == 16, "a time record is 16 bytes");

// The wrapping sum of n words.
uint32_t SAVEsumWords(const uint32_t* words, uint32_t n);
// Fills file (SLOT_FILE_SIZE bytes) with the snapshot words, the time's six
// fields and the magic, summed and scrambled with the current key and
// stamp 0. 1, or 0 when the scramble fails.
int SAVEbuildSlotFile(uint8_t* file, const uint32_t* words, const SaveTimeRec& time, const uint8_t magic[8]);
// Reads a slot file of size bytes in place: 1 when it is exactly
// SLOT_FILE_SIZE bytes, unscrambles, sums right and carries the magic; then
// words (SNAPSHOT_WORDS) hold the body and time its six fields (day of week
// and milliseconds 0). The body itself is not checked here.
int SAVEparseSlotFile(uint8_t* file, uint64_t size, const uint8_t magic[8], uint32_t* words, SaveTimeRec* time);
