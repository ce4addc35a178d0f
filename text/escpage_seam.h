// until text/escface lands: the page's face state and the name-plate
// presets that the face escapes own, as least as they can be (nothing set,
// no plate drawn). Fixed layout, no pointers: page snapshots copy them whole.
#pragma once
#include <cstdint>

enum : int {
    PAGE_KIND_COUNT = 15,
    NAME_PLATE_PRESETS = 2,  // 0 replayed pages, 1 live pages
};

// Where a page's name plate goes and how far the text moves behind it.
struct NamePlatePresetRec {
    int32_t x, y, nameNumber, colour, textDx, textDy;
};
static_assert(sizeof(NamePlatePresetRec) == 24);

// Bit 0x20: a face was chosen on this page; bit 0x40: its plate is drawn.
inline int32_t msgPageState = 0;
// Kind (0-14) of the live page and of the page replayed from the history.
inline int32_t curPageKind = 0;
inline int32_t replayPageKind = 0;
// One mode word per page kind.
inline int32_t FaceModeTable[PAGE_KIND_COUNT] = {};
inline NamePlatePresetRec NamePlatePresets[NAME_PLATE_PRESETS] = {};

// The face state a page starts with (page flag bit 0: it continues the last one).
inline void MSGresetPageState(uint32_t pageFlags)
{
    msgPageState = (pageFlags & 1) ? (msgPageState & ~0xE0) | 0x10 : 1;
}
