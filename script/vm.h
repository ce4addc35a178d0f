// Virtual machine: the register file, the tasks and the per-frame slice.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include "script/handler.h"

struct CellRec;

// Pending saved-game load (bit 24 with the slot in bits 0-23) and the
// trigger bits of the forced jumps.
enum : uint32_t { SRW_LOAD_PENDING = 0x1000000, SRW_SLOT_MASK = 0xFFFFFF };
extern uint32_t ScriptRequestWord;

// The running task: its number (0-1499 a cell's, 1500 the main task), its
// record and the slot of the code it runs.
extern CellRec* curTask;
extern int32_t curSlot;
// File name of the script most recently entered by the running task.
extern char curScriptFile[260];
// Code addresses (see SCRaddrFromOffset): the cell after the keyword being
// run, and where a jump goes.
extern uint32_t nextPc;
extern uint32_t jumpTarget;

enum : int { ACTIVE_TASK_MAX = 50 };
// The cells whose animation scripts run, in running order.
struct ActiveTaskListRec {
    int32_t task[ACTIVE_TASK_MAX];
    int32_t count;
};
extern ActiveTaskListRec activeTasks;

// Runs the running task from pc until it yields; returns where to go on.
uint32_t SCRrunStatements(uint32_t pc, uint32_t* status);
// Called after every SCRrunStatements with what it returns, while set: the
// tests compare the machine's modes with it. Not changed by SCRreset.
extern void (*SCRstatementsObserver)(uint32_t pc, uint32_t status);
// Why a script is about to stop the game with a fatal status; told on
// standard error when the slice ends the game. The first reason stands.
void SCRsetStopReason(const std::string& text);
// "the main script (file)" or "the script of cell N (file)": the running task.
std::string SCRrunningTaskName();
// Where the running task is, as "the main script, in FILE after label "L"":
// its script and the last label at or before its latest statement or jump.
// Only reads and writes into out (cut to its size), so a signal handler may
// call it while the task runs; the length written.
size_t SCRrunningPlace(char* out, size_t size);
// A loop that never yields still jumps, and a straight run of commands ends
// statements: while SCRspinCheck is set (from any thread), each jump and
// each statement end after a command calls SCRspinHook, on the thread that
// runs the script, and the running task yields there, as after Wait 1, when
// the hook returns 1. The hook clears the flag it no longer needs.
extern std::atomic<int> SCRspinCheck;
extern int (*SCRspinHook)();
// Loads the start script into the main task; 0 when it cannot be set up.
int32_t SCRstartScript(const char* file);
// Runs one slice of every task; nonzero when the program must end.
int SCRrunFrame();
// Performs the pending saved-game load of ScriptRequestWord at the start of
// a slice; the game systems install it at start-up.
extern void (*SCRpendingLoadHook)();
// Returns every global of the script module to its start-up value: cached
// scripts, registers, locals, the operand stack, the task list and the cell
// records, call stacks, reservations, forced jumps, the switch value, the
// page-mode word and the random generators.
void SCRreset();
