// Cell animation tasks: starting and stopping a cell's own script in the
// active task list (each task with the call stack of its place), work words,
// task locals and the extended draw effect of a cell.
#pragma once
#include <cstdint>
#include "script/handler.h"
#include "script/task.h"

// The work-word operation of CWrk and CLWrk on word w; returns 0 when op
// reads (the word unchanged), 1 when it wrote.
int CELLworkOp(int32_t* w, int32_t value, int32_t op);

void CELLcmdCAnime(ArgCursor* cursor);
void CELLcmdCExtAnime(ArgCursor* cursor);
void CELLcmdCAStop(ArgCursor* cursor);
void CELLcmdCAChk(ArgCursor* cursor);
void CELLcmdCWrk(ArgCursor* cursor);
void CELLcmdCLWrk(ArgCursor* cursor);
void CELLcmdCExtDraw(ArgCursor* cursor);
void CELLcmdCExtPrm(ArgCursor* cursor);
