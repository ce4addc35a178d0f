// Screen thumbnails (112 x 84 pictures of 3 bytes a pixel, blue, green, red,
// averaged from an 800 x 600 screen) and the colour filter with its tone
// curves, with their script commands ScrSnap and ColFilter.
#pragma once
#include <cstddef>
#include <cstdint>
#include "script/handler.h"

enum : int {
    SNAP_THUMB_W = 112,
    SNAP_THUMB_H = 84,
    SNAP_THUMB_BYTES = SNAP_THUMB_W * SNAP_THUMB_H * 3,
    SNAP_SOURCE_W = 800,
    SNAP_SOURCE_H = 600,
};
static_assert(SNAP_THUMB_BYTES == 28224, "a thumbnail is 28,224 bytes");

// The current page's thumbnail, and the save screens' own.
extern uint8_t SnapPageThumb[SNAP_THUMB_BYTES];
extern uint8_t SnapSaveThumb[SNAP_THUMB_BYTES];
// The surface a page snapshot takes its screen from (-1: none set).
extern int32_t snapSourceSurf;
// Copies a new page thumbnail into the current page snapshot; installed by
// the saves side, null while it has none (the copy is then dropped).
extern void (*SNAPpageThumbHook)(const uint8_t* thumb, size_t size);

// Shrinks surface (taken as 800 x 600; pixels past a smaller one read as
// black) to w x h pixels, each the mean of sx x sy samples, into dst of
// dstSize bytes. 0 when dst cannot hold w x h x 3 bytes, w is not 1..799, h,
// sx or sy is below 1, or the surface does not exist.
int SNAPmakeThumbnail(uint8_t* dst, size_t dstSize, int32_t surface, int32_t w, int32_t h, int32_t sx, int32_t sy);
// Copies a w x h thumbnail (thumbSize bytes) into surface with its corner at
// (x, y), clipped to the surface; the fourth byte of each pixel stays. 0 for
// an empty or short thumbnail or a missing surface.
int SNAPdrawThumbnail(int32_t surface, int32_t x, int32_t y, const uint8_t* thumb, size_t thumbSize, int32_t w,
    int32_t h);

// One tone curve: y0 at input 0, yk at the knee, y255 at 255, straight between.
struct SnapCurve {
    int32_t knee, y0, yk, y255;
};
// Filters src into dst over the area both have, through three curves mixed
// with the input by strength (0..255): mode 0 curve i on byte i (blue, green,
// red), mode 1 the three curves on the grey level (curve 0 to red, 1 to
// green, 2 to blue), other modes no pixel. The fourth byte stays. In place,
// a listed surface records the filter as a layer. 0 when a surface is missing.
int SNAPcolourFilter(int32_t dst, int32_t src, int32_t strength, int32_t mode, const SnapCurve curves[3]);

void SNAPcmdScrSnap(ArgCursor* cursor);
void SNAPcmdColFilter(ArgCursor* cursor);

// Returns the buffers and the source word to their start-up values.
void SNAPreset();
