// AutoDB sequencer: chains of up to 8 steps that animate a target record
// frame by frame (picture placement, perspective and eased moves, the
// colour filter and the screen cross-fade), and the AutoDBCtrl command.
#pragma once
#include <cstddef>
#include <cstdint>
#include "script/handler.h"

enum : int {
    ADB_SLOT_COUNT = 20,
    ADB_CHAIN_STEPS = 8,
    ADB_STEP_COUNT = 10000,
    ADB_STEP_PARAMS = 15,
    ADB_TARGET_COUNT = 1000,
    ADB_SAVED_RECORDS = 20,  // targets and steps 0..19 go into saved pages
    ADB_FADE_CELL = 1493,  // the cross-fade's cell and surface
    ADB_FADE_SURF = 993,
};

enum : uint32_t {
    AdbStepLoop = 0x1,  // after its duration the step starts over
    AdbStepWrap = 0x2,  // with loop: the counter wraps modulo the duration
    AdbStepEndOnButton = 0x1000000,  // a logical button pressed this frame finishes it
    AdbStepEndOnSkip = 0x2000000,  // skip mode finishes it
    AdbStepEndOnGlobal = 0x4000000,  // global value 25 below 1 finishes it
    AdbStepEndAtFinal = 0x10000000,  // finished early, it still ends in its final state

    AdbSlotActive = 0x80000000,
    AdbSlotResolve = 0x1,  // re-resolve the target and the running step at the next update
    AdbSlotTakeStart = 0x2,  // take the start values from the target at the next update
    AdbSlotJumpEnd = 0x100,  // jump to the running step's last frame once
    AdbSlotRestart = 0x200,  // restart the running step from frame 0 once
    AdbSlotToEnd = 0x400,  // jump to the running step's last frame at every update
    AdbSlotStepDone = 0x20000000,  // the slot leaves its running step at the next update
    AdbSlotBegun = 0x40000000,  // the running step's first frame ran
};

enum : int32_t {
    AdbTargetRegs = 0,  // registers index .. index + 61
    AdbTargetCell = 0x10,  // the record of cell index
    AdbTargetTask = 0x11,  // the 64 local words of task index (its cell must exist)
};

enum : uint32_t {
    AdbCodeFilter = 0x100f,
    AdbCodePerspective = 0x1010,
    AdbCodeCrossFade = 0x1020,
    AdbCodePicture = 0x2000,
    AdbCodeAddPicture = 0x2001,
    AdbCodeCamera = 0x2010,
    AdbCodeCameraMove = 0x2011,
};

// One slot: a chain of up to 8 steps run on one target. Saved pages keep
// the table, so the layout is 35 little-endian words in this order.
struct AdbSlotRec {
    int32_t target;  // 0
    // 1..8: step numbers. -1 ends the chain, and so does any number outside
    // the step table: chains built from stand parts reach about 103,000.
    int32_t steps[ADB_CHAIN_STEPS];
    int32_t position;  // 9: index of the running step
    int32_t durations[ADB_CHAIN_STEPS];  // 10..17: frames
    int32_t frame;  // 18
    int32_t start[ADB_CHAIN_STEPS];  // 19..26: start values of the running step
    uint32_t flags;  // 27: AdbSlot*
    int32_t camera[5];  // 28..32
    int32_t spare[2];  // 33, 34
};
static_assert(sizeof(AdbSlotRec) == 35 * 4, "AdbSlotRec is 35 words");
static_assert(offsetof(AdbSlotRec, flags) == 27 * 4 && offsetof(AdbSlotRec, camera) == 28 * 4);

// One step record: its code, AdbStep* flags and parameters. Saved pages
// keep records 0 to 19, which also hold the stand parts and the parameter
// blocks of AutoDBCtrl 0x400 and 0x401.
struct AdbStepRec {
    uint32_t code;
    uint32_t flags;
    int32_t p[ADB_STEP_PARAMS];
};
static_assert(sizeof(AdbStepRec) == 17 * 4, "AdbStepRec is 17 words");
static_assert(offsetof(AdbStepRec, p) == 8, "AdbStepRec parameters start at word 2");

// What a chain drives: registers, a cell or a task's locals. Saved pages
// keep targets 0 to 19.
struct AdbTargetRec {
    int32_t kind;
    int32_t index;
};
static_assert(sizeof(AdbTargetRec) == 2 * 4, "AdbTargetRec is 2 words");

// What an update resolved for a slot; rebuilt on AdbSlotResolve, never saved.
struct AdbRuntimeRec {
    int32_t resolved;  // 1 once resolved since the slot started
    AdbTargetRec target;  // the target record as it stood then
    int32_t step;  // the running step's number
    int32_t duration;
};
static_assert(sizeof(AdbRuntimeRec) == 5 * 4, "AdbRuntimeRec is 5 words");

extern AdbSlotRec AdbSlotTable[ADB_SLOT_COUNT];
extern AdbStepRec AdbStepTable[ADB_STEP_COUNT];
extern AdbTargetRec AdbTargetTable[ADB_TARGET_COUNT];
extern AdbRuntimeRec AdbRuntimeTable[ADB_SLOT_COUNT];

// Services from above and beside, installed at start-up (null: none).
// The point of the registered face picture p (the registry's attributes 6
// and 7); 0 when none is registered.
extern int (*ADBfacePointHook)(int32_t picture, int32_t* x, int32_t* y);
// Global value n of the store kept across saves.
extern int32_t (*ADBglobalValueHook)(int n);
// The surface that screen copies come from (-1: none, the copy stays clear).
extern int32_t (*ADBscreenSourceHook)();
// Filters surface in place: strength, mode and twelve curve values.
extern int (*ADBcolourFilterHook)(int32_t surface, int32_t strength, int32_t mode, const int32_t values[12]);
// Row of a table in a data-buffer slot: copies its first 16 words into out;
// 0 when the slot holds no such row.
extern int (*ADBtableRowHook)(int32_t slot, int32_t row, int32_t out[16]);
// Loads a one-dimensional table of 16 integers a row from a text file into
// a data-buffer slot; 0 when it cannot be read.
extern int (*ADBloadTableHook)(int32_t slot, const char* file);

// Both empty all four tables, letting go a screen a cross-fade holds. 1.
int ADBinit();
int ADBclearAll();
// Every active slot re-resolves and takes its start values again. 1.
int ADBrestartAll();
// Gives the chain of 8 steps and durations on target to the first inactive
// slot: frame counter 0, position 0, active and to be resolved and started.
// 0 when all 20 slots are busy.
int ADBstartSlot(int32_t target, const int32_t steps[ADB_CHAIN_STEPS], const int32_t durations[ADB_CHAIN_STEPS]);
// Index of the slot ADBstartSlot would take now; -1 when all are busy.
int ADBfirstFreeSlot();
// Zeroes slot (0..19) and its runtime record; 0 out of range. A cross-fade
// the slot holds lets the screen go.
int ADBclearSlot(int slot);
// Record access; 0 (and nothing changed or written) when i is out of range.
int ADBsetTarget(int i, int32_t kind, int32_t index);
int ADBgetTarget(AdbTargetRec* out, int i);
int ADBsetStep(int i, uint32_t code, const int32_t words[16]);  // flags, P0 .. P14
int ADBgetStep(int i, int32_t out[17]);
// 1 when active slot (0..19) has a target that gives no object, as its
// next update resolves it: the slot waits and runs no step.
int ADBslotLacksObject(int slot);
// 1 when the step number names a record of the table that loops. A number
// outside the table never loops: the chain ends there.
int ADBstepLoops(int32_t step);

// One update of slot (0..19) or, with -1, of all active slots in order.
void ADBupdate(int ignored, int slot);

void ADBcmdAutoDBCtrl(ArgCursor* cursor);

// Returns the tables to their start-up values.
void ADBreset();
