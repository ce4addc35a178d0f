#include "game/page.h"

uint32_t PageModeWord = PageModeSkipKeys | PageModeAutoKey;

void PAGEsetMode(uint32_t bits, int operation) {}
