// Fuzz target of the slot-file reader, up to the snapshot's own check: the
// input is taken as a whole file, and (first byte odd) as the plain bytes
// of one, summed or not, then scrambled, so that the checks past the
// scramble are reached too. Must neither crash nor touch memory outside
// what it was given and made.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "base/scramble.h"
#include "game/slotfile.h"

inline int FUZZslotFile(const uint8_t* data, size_t size)
{
    static const uint8_t magic[8] = {'Z', 'E', 'V', '1', 'S', '1', '0', '0'};
    static uint32_t words[SNAPSHOT_WORDS];
    SaveTimeRec t;
    // As read: exactly the bytes given, in a block of their own size.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!copy) return 0;
    if (size) std::memcpy(copy, data, size);
    SAVEparseSlotFile(copy, size, magic, words, &t);
    std::free(copy);
    if (size == 0 || !(data[0] & 1)) return 0;

    // As written: the input over a plain file, the sum made right when
    // the second byte says so, then scrambled.
    uint8_t* file = static_cast<uint8_t*>(std::calloc(1, SLOT_FILE_SIZE));
    if (!file) return 0;
    std::memcpy(file, data, size < size_t(SLOT_FILE_PLAIN) ? size : size_t(SLOT_FILE_PLAIN));
    if (size > 1 && (data[1] & 1)) {
        uint32_t sum = 0;
        for (uint32_t at = SLOT_FILE_BODY; at < SLOT_FILE_PLAIN; at += 4)
            sum += uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 | uint32_t(file[at + 3]) << 24;
        for (int i = 0; i < 4; i++) file[i] = uint8_t(sum >> (8 * i));
    }
    if (size > 2 && (data[2] & 1)) std::memcpy(file + SLOT_FILE_MAGIC, magic, 8);
    FILEscrambleWithKey(file, SLOT_FILE_PLAIN, ScrambleState.key, 0);
    if (SAVEparseSlotFile(file, SLOT_FILE_SIZE, magic, words, &t) && std::memcmp(file + SLOT_FILE_MAGIC, magic, 8) != 0)
        std::abort();
    std::free(file);
    return 0;
}
