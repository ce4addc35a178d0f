// The active task list: starting and stopping a cell's own script (each task
// with the call stack of its place).
#pragma once
#include <cstdint>

// Starts the cell's script at code address addr in file name; a listed cell
// keeps its place with an empty call stack. Task record 1500 (the main task)
// never enters the list. Returns 0.
int CELLsetAnime(int32_t cell, const char* file, uint32_t addr);
// Starts the cell at label of file (".gks" added); the code address or 0.
uint32_t CELLloadAnime(int32_t cell, const char* file, const char* label, int32_t showBox);
// Stops the cell's script (negative: every cell 0-1499); later tasks move
// down with their call stacks.
void CELLstopAnime(int32_t cell);
// The position of the cell in the active task list, or -1.
int CELLtaskPosition(int32_t cell);
// The call stack of a task: its list position, or the main stack.
int CELLtaskCallStack(int32_t task);
// Turns in a frame: CELLbeginTurns starts the frame; CELLtakeTurn gives 1
// the first time it is asked for a cell in it, 0 after that and for a
// number that is no cell's. A task put in the list has its turn again.
void CELLbeginTurns();
int CELLtakeTurn(int32_t cell);
