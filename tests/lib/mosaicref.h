// The mosaic effect written out step by step, one grid point and one pixel
// at a time: the oracle of the mosaic tests and the yardstick of its
// benchmark. It takes the same record and current draw cell as DRAWmosaic.
#pragma once
#include <cstdint>
#include "draw/drawop.h"

int32_t TESTmosaicReference(DrawArgs* a);
