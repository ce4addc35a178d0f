// Flow control: jumps, waits and the forced jumps that redirect the main task.
#pragma once
#include <cstdint>
#include "script/handler.h"

enum : int { FORCED_JUMP_COUNT = 8 };
struct ForcedJumpRec {
    int32_t task;
    uint32_t mask;
    int32_t words[9];
    char file[260];
    char label[256];
};
extern ForcedJumpRec ForcedJumpTable[FORCED_JUMP_COUNT];

// Call stacks: stack p belongs to the task at position p of activeTasks
// (0-49); the main task, and any task not in the list, uses stack 50. The
// stacks move with their tasks when a task leaves the list (scene/celltask).
enum : int { CALL_STACK_DEPTH = 32, CALL_STACK_COUNT = 51, CALL_STACK_MAIN = 50 };
struct CallFrame {
    char file[32];    // the calling script's file name
    uint32_t offset;  // return offset in bytes from the start of its code
};
struct CallStackRec {
    CallFrame frame[CALL_STACK_DEPTH];
    int32_t depth;
};
extern CallStackRec CallStack[CALL_STACK_COUNT];

// Moves a task to a file and label, clearing its record; returns its new code address.
uint32_t SCRjumpTaskToLabel(int32_t task, const char* file, const char* label);
// Jumps to addr in the running script: the task takes the script's name
// and slot (address 0 stops the task).
void SCRjumpInScript(uint32_t addr);
// Fires the forced jumps whose masks meet the request word (none while a load is pending).
void SCRrunForcedJumps();

void SCRcmdConnect(ArgCursor* cursor);
void SCRcmdJump(ArgCursor* cursor);
void SCRcmdExtJump(ArgCursor* cursor);
void SCRcmdForceJump(ArgCursor* cursor);
void SCRcmdCall(ArgCursor* cursor);
void SCRcmdExtCall(ArgCursor* cursor);
void SCRcmdReturn(ArgCursor* cursor);
void SCRcmdClrRet(ArgCursor* cursor);
void SCRcmdGetLabel(ArgCursor* cursor);
void SCRcmdGetExtLabel(ArgCursor* cursor);
void SCRcmdCallSub(ArgCursor* cursor);
void SCRcmdExtCallSub(ArgCursor* cursor);
void SCRcmdCallPop(ArgCursor* cursor);
void SCRcmdCallPush(ArgCursor* cursor);
void SCRcmdReserveJump(ArgCursor* cursor);
void SCRcmdWait(ArgCursor* cursor);
void SCRcmdWaitR(ArgCursor* cursor);
void SCRcmdIf(ArgCursor* cursor);
void SCRcmdOn(ArgCursor* cursor);
void SCRcmdIf2(ArgCursor* cursor);
void SCRcmdElse(ArgCursor* cursor);
void SCRcmdSwitch(ArgCursor* cursor);
void SCRcmdCase(ArgCursor* cursor);
void SCRcmdContinue(ArgCursor* cursor);
void SCRcmdBreak(ArgCursor* cursor);
void SCRcmdLoop(ArgCursor* cursor);
