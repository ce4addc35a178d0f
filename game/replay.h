// The task whose page is being replayed from the history.
#pragma once
#include <cstdint>

// Task number of the replayed page's task; -1 while none is replayed.
extern int32_t replayTask;
