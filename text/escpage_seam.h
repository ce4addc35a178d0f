// until text/escface lands: the page's face state, the page kinds' mode words
// and the name-plate presets, under the names the face escapes give them and
// as least as they can be (no face set, no plate drawn). Once text/escface.h
// is in the tree it is used instead, and this file can go.
#pragma once
#if __has_include("text/escface.h")
#include "text/escface.h"
#else
#include <cstdint>

enum : int {
    PAGE_KIND_COUNT = 15,
};

enum : int32_t {
    PageStateFaceSet = 0x20,
    PageStatePlateDrawn = 0x40,
};

inline int32_t msgPageState = 0;
inline int32_t FaceModeTable[PAGE_KIND_COUNT] = {};
inline int32_t curPageKind = 0;
inline int32_t replayPageKind = 0;

struct NamePlatePreset {
    int32_t x, y;
    int32_t nameNumber;
    int32_t colour;
    int32_t textDx, textDy;
};
static_assert(sizeof(NamePlatePreset) == 24);
inline NamePlatePreset NamePlatePresets[2] = {};

inline int32_t MSGfaceMode(int32_t kind)
{
    return kind >= 0 && kind < PAGE_KIND_COUNT ? FaceModeTable[kind] : 0;
}

// Every global above back to its start-up value.
inline void MSGresetFaces()
{
    msgPageState = curPageKind = replayPageKind = 0;
    for (int32_t& m : FaceModeTable)
        m = 0;
    for (NamePlatePreset& p : NamePlatePresets)
        p = NamePlatePreset{};
}

inline void MSGresetPageState(uint32_t pageFlags)
{
    msgPageState = (pageFlags & 1) ? (msgPageState & ~0xE0) | 0x10 : 1;
}
#endif
