// Calls, returns, reservations and the structured blocks; the call
// stacks themselves are in flow.h.
#pragma once
#include <cstdint>
#include "script/flow.h"

enum : int { RESERVE_SLOT_COUNT = 51 };

enum : int32_t { RESERVE_FREE = 0, RESERVE_JUMP = 1, RESERVE_CALL = 2 };
struct ReserveSlotRec {
    int32_t kind;
    int32_t task;
    char file[32];
    char label[256];
};
extern ReserveSlotRec ReserveTable[RESERVE_SLOT_COUNT];

// The value of the most recent Switch, one for all tasks.
extern int32_t switchValue;

// The call stack a task uses: its position in activeTasks, else the main stack.
CallStackRec* SCRtaskCallStack(int32_t task);

// Calls file:label from any task; 0 when its stack is full (nothing
// changes) or the label is missing. Sets no status.
uint32_t SCRcallTaskLabel(int32_t task, const char* file, const char* label);
