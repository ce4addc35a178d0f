/*
 * Holds the task number shared by code concerned with history replay.
 */
#include "game/replay.h"

int32_t replayTask = -1;
