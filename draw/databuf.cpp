/*
 * Keeps one owning pointer and its size per slot; both ways of filling a slot go through DBUFfree
 * first, so the old block is released.
 */
#include "draw/databuf.h"
#include <cstdlib>

DataBufSlot DataBufTable[DBUF_SLOTS];

const void* DBUFblock(int slot, uint64_t bytes)
{
    if (slot < 0 || slot >= DBUF_SLOTS)
        return nullptr;
    const DataBufSlot& s = DataBufTable[slot];
    if (!s.block || bytes > s.size)
        return nullptr;
    return s.block;
}

int DBUFfree(int slot)
{
    if (slot < 0 || slot >= DBUF_SLOTS)
        return 0;
    std::free(DataBufTable[slot].block);
    // Clearing the pointer makes a second free of the slot harmless.
    DataBufTable[slot] = DataBufSlot{};
    return 1;
}

uint8_t* DBUFalloc(int slot, uint64_t bytes)
{
    if (slot < 0 || slot >= DBUF_SLOTS || bytes > DBUF_MAX_BYTES)
        return nullptr;
    DBUFfree(slot);
    if (!bytes)
        return nullptr;
    uint8_t* b = static_cast<uint8_t*>(std::calloc(1, size_t(bytes)));
    if (!b)
        return nullptr;
    // The size limit tested above keeps this narrowing to 32 bits lossless.
    DataBufTable[slot] = DataBufSlot{uint32_t(bytes), b};
    return b;
}

void DBUFadopt(int slot, uint8_t* block, uint32_t size)
{
    if (slot < 0 || slot >= DBUF_SLOTS) {
        // Ownership passes even with a bad slot number.
        std::free(block);
        return;
    }
    DBUFfree(slot);
    if (block)
        DataBufTable[slot] = DataBufSlot{size, block};
}

void DBUFfreeAll()
{
    for (int i = 0; i < DBUF_SLOTS; i++)
        DBUFfree(i);
}
