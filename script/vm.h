// Virtual machine: the register file, the tasks and the per-frame slice.
#pragma once
#include <cstdint>

constexpr int REG_COUNT = 5000;
extern int32_t RegisterFile[REG_COUNT];

// Loads the start script into the main task; 0 when it cannot be set up.
int32_t SCRstartScript(const char* file);
// Runs one slice of every task; nonzero when the program must end.
int SCRrunFrame();
