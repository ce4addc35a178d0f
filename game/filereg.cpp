#include "game/filereg.h"

int PAGEfindFileByAttr(uint32_t, const int32_t*, int) { return -1; }

int32_t PAGEfileAttr(int, int) { return 0; }
