#include "game/filereg.h"

int PAGEfindFileByAttr(uint32_t, const int32_t*, int) { return -1; }

int32_t PAGEfileAttr(int, int) { return 0; }

const char* PAGEfileName(uint32_t) { return nullptr; }

uint32_t PAGEfindPicture(const char*) { return 0; }
