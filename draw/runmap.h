// Run maps of pictures' alpha: per row, the runs of clear (alpha 0), opaque
// (alpha 255) and mixed pixels in blocks of 16 columns, so that a draw skips
// clear runs and copies opaque ones instead of weighing every pixel. A map
// is kept with its surface (SurfRec::runMap) and stands while the surface's
// write count, pixel block and size do. It is made once unchanged pixels
// have been drawn from as much as the whole picture, so a picture redrawn
// every frame never pays for one, in however many pieces a pass draws it.
// Weighed copies (below) stand in for the pictures that have no such runs.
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

// The block kept in SurfRec::runMap: this head, then each row's first run
// index (height + 1 of them), then the runs.
struct RunMapHead {
    const uint8_t* pixels;
    int32_t width, height, pitch;
    int32_t made;  // 0: the pixels were seen at this count, no runs yet
    int32_t useful;  // some row has a clear or opaque run
    uint64_t writes;
    int64_t drawn;  // pixels drawn from them while no runs were made
};

// The map of src for a draw of pixels of it, or null: none yet, no memory,
// or no row with a run worth walking.
RunMapHead* DRAWrunMapOf(SurfRec* src, int64_t pixels);

// The runs of row y (0 <= y < height) of a made map; they cover the row.
inline const uint32_t* DRAWrunRow(const RunMapHead* m, int64_t y, int* count)
{
    const int32_t* first = reinterpret_cast<const int32_t*>(m + 1);
    const uint32_t* runs = reinterpret_cast<const uint32_t*>(first + m->height + 1);
    *count = first[y + 1] - first[y];
    return runs + first[y];
}

// 0: the blend never draws from weighed copies (the tests compare both ways).
extern int drawWeighed;

// The weighed copy of a picture for the blend of modes 0 and 1 at one cell
// alpha: per pixel the source's share of every byte, W(e, s), and the
// destination's weight (256 - e) >> 1, so that a blend needs neither the
// source's weights nor its bytes. Kept in SurfRec::weighed for one mode and
// alpha at a time, and made and dropped as run maps are.
struct WeighedHead {
    const uint8_t* pixels;
    uint64_t writes;
    int64_t drawn;  // pixels drawn from them at this mode and alpha, none made yet
    int32_t width, height, pitch, mode, alpha, made;
    int32_t mixed;  // three in four groups of eight pixels neither clear nor opaque
    int32_t pad;
};

// The shares of row y (width of them), then the weights of row y.
inline const uint32_t* DRAWweighedShares(const WeighedHead* w, int64_t y)
{
    return reinterpret_cast<const uint32_t*>(w + 1) + y * w->width;
}
inline const uint8_t* DRAWweighedWeights(const WeighedHead* w, int64_t y)
{
    return reinterpret_cast<const uint8_t*>(DRAWweighedShares(w, w->height)) + y * w->width;
}

// The weighed copy of src at mode (0 or 1) and cell alpha a (mode 1) for a
// draw of pixels of it, or null: none yet, or no memory.
WeighedHead* DRAWweighedOf(SurfRec* src, int mode, int a, int64_t pixels);
// The same copy if it is already made, with nothing noted or made: for
// draws too narrow to walk runs, which must not make copies of pictures that
// wider draws take through their run maps.
const WeighedHead* DRAWweighedMade(const SurfRec* src, int mode, int a);
