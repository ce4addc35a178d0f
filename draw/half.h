// Half-size reduction (extended effect 17): each 2x2 block of the source
// rectangle averaged into one destination pixel, for text drawn at twice its
// size.
#pragma once
#include <cstdint>
#include "draw/drawop.h"

// Non-zero while text is drawn at normal size: the reduction then shows the
// top-left quarter of the source rectangle by the plain draw. Installed by
// the top (the word lives with the text drawers); null reduces.
extern int32_t (*DRAWsmoothOffHook)();

int32_t DRAWhalf(DrawArgs* a);

// One destination row of n pixels from the source rows top and bottom (2n
// pixels each). Every sample counts with alpha 255 unless, so altered, it
// equals key; keyed samples take the destination's value. vector 0 runs the
// plain loop, otherwise the fastest one the processor has.
void DRAWhalfRow(const uint32_t* top, const uint32_t* bottom, uint32_t* dst, int n, uint32_t key,
    int vector);
