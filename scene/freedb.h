// FreeDB tables: data-buffer slots holding rows over up to 16 dimensions,
// made empty or read from a text table of folder key "Dat" by a row format,
// and the FreeDBCtrl command that moves row words to and from registers
// and fills float lists for the draw effects.
#pragma once
#include <cstdint>
#include "scene/fdbtext.h"
#include "script/handler.h"

enum : int { FDB_MAX_DIMS = 16, FDB_HEADER = 12 };

// Block layout: u32 kind, u32 row bytes, u32 D, D u32 sizes, then the rows
// (the first index varies fastest).
struct FdbView {
    uint8_t* block;
    uint32_t size;      // the slot's bytes
    uint32_t kind;
    uint32_t rowBytes;
    uint32_t dims;
    uint32_t sizes[FDB_MAX_DIMS];
    uint64_t rows;      // product of the sizes
    uint8_t* data;      // the first row
};
// Reads the slot's header; 0 unless it is a whole table within the slot.
int FDBview(int slot, FdbView* out);

// A zero-filled table of the product of the sizes in rows of rowBytes
// (rounded up to words), replacing the slot's block; null when refused
// (slot, D 0..16, a negative size or row size, past the block cap) or no memory.
uint8_t* FDBalloc(int slot, uint32_t kind, int32_t rowBytes, int32_t dims, const int32_t* sizes);
// Frees the slot's block and clears its size.
void FDBfree(int slot);
// Reads a text table into the slot (replacing its block); the rows are
// padded to a multiple of the first D - 1 sizes and sizes[D - 1] becomes
// the last size. Null with the slot unchanged when the file is missing,
// the format has no field, a size is 0 or negative, or the table is too big.
uint8_t* FDBloadText(int slot, const char* file, uint32_t kind, const char* format, int32_t dims, int32_t* sizes);
// The row at the indices (one per dimension; none for D = 0), or null when
// the slot holds no table or an index is outside its dimension.
uint8_t* FDBelementAt(int slot, const int32_t* indices);

// Reads a "Dat" text file by a format into malloc'ed rows (no more than
// maxBytes); 0 with the load error printed when it cannot be found or read.
int FDBreadTable(const char* file, const FdbFormat* format, uint64_t maxBytes, uint32_t** rows, uint64_t* count);

void FDBcmdFreeDBCtrl(ArgCursor* cursor);
