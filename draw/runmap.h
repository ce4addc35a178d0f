// Run maps of pictures' alpha: per row, the runs of clear (alpha 0), opaque
// (alpha 255) and mixed pixels in blocks of 16 columns, so that a draw skips
// clear runs and copies opaque ones instead of weighing every pixel. A map
// is kept with its surface (SurfRec::runMap) and stands while the surface's
// write count, pixel block and size do. It is made on the second draw from
// unchanged pixels, so a picture redrawn every frame never pays for one.
// Internal to draw/.
#pragma once
#include <cstdint>
#include "base/surface.h"

// Runs are whole blocks of RUN_BLOCK columns; clear and opaque runs are at
// least RUN_MIN columns long (but for a row shorter than that).
enum : uint32_t { RUN_MIXED = 0, RUN_CLEAR = 1, RUN_OPAQUE = 2, RUN_BLOCK = 16, RUN_MIN = 48 };

// A run: its end column (exclusive) in the low 24 bits, its kind above.
inline int64_t runEnd(uint32_t r) { return int64_t(r & 0xFFFFFFu); }
inline uint32_t runKind(uint32_t r) { return r >> 24; }

// 0: draws never use run maps (the tests compare both ways).
extern int drawRunMaps;

// The map of src to draw with now, or null (none yet, or no memory).
struct RunMapHead;
RunMapHead* DRAWrunMapOf(SurfRec* src);
// The runs of row y (0 <= y < height) of the map's surface, made on first
// use; they cover the whole row.
const uint32_t* DRAWrunRow(RunMapHead* map, int64_t y, int* count);
