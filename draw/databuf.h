// The data-buffer pool: 32 numbered heap blocks that scripts fill with
// palettes, grids, raster tables, maps and tables, and that the draw
// effects read. A slot records only its size; what the bytes mean is up to
// the commands that filled it.
#pragma once
#include <cstdint>

enum : int { DBUF_SLOTS = 32 };
// No block grows past this; larger requests are refused.
constexpr uint64_t DBUF_MAX_BYTES = uint64_t(256) << 20;

struct DataBufSlot {
    uint32_t size;   // bytes; 0 when empty
    uint8_t* block;  // heap, zero-filled when made; null when empty
};
extern DataBufSlot DataBufTable[DBUF_SLOTS];

// The block of slot when it is 0..31 and holds at least bytes bytes; else null.
const void* DBUFblock(int slot, uint64_t bytes);

// Frees the slot's block and clears the slot (size 0); 0 for a slot outside 0..31.
int DBUFfree(int slot);
// Replaces the slot's block with bytes zero bytes: the old block goes
// first. Null (the slot left empty) when there is no memory; null with the
// slot untouched when slot or bytes is out of range. 0 bytes leaves it empty.
uint8_t* DBUFalloc(int slot, uint64_t bytes);
// Puts a block made with malloc into the slot, freeing the old one.
void DBUFadopt(int slot, uint8_t* block, uint32_t size);
// Frees every block (module reset).
void DBUFfreeAll();
