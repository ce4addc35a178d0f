// The text drawer's entry for formatted text: one run of one line into a
// canvas. The glyph drawing itself belongs to the text drawer.
#pragma once
#include <cstddef>
#include <cstdint>

struct MsgWinRec;

struct TextRunRec {
    int32_t canvas;  // surface number drawn into
    int32_t x, y;  // pen in canvas pixels
    int32_t scale;  // 2 for text drawn double and reduced afterwards, else 1
    const MsgWinRec* style;  // size, advance, lineHeight, colours, outline range and flags
    const char* text;  // Shift-JIS run, or null
    const char16_t* wide;  // UTF-16 run, or null
    size_t length;  // bytes or UTF-16 units; never a line break inside
};

// Draws the run at the pen in the style. *step comes in as the pen step the
// caller measured by the unit rules (a '#' unit as one column); the drawer,
// which knows the special glyphs' widths, may correct it. 1 when drawn.
int TEXTdrawRun(const TextRunRec* run, int32_t* step);
