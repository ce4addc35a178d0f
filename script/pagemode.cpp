/*
 * Sets the starting page mode: both key flags on, no replay.
 */
#include "script/pagemode.h"

uint32_t PageModeWord = PageModeSkipKeys | PageModeAutoKey;
int32_t replayTask = -1;
