// AutoDB sequencer.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int {
    ADB_SLOT_COUNT = 20,
    ADB_CHAIN_STEPS = 8,
    ADB_STEP_COUNT = 10000,
    ADB_STEP_PARAMS = 15,
    ADB_TARGET_COUNT = 1000,
};

enum : uint32_t {
    AdbStepLoop = 0x1,  // after its duration the step starts over
    AdbSlotActive = 0x80000000,
    AdbSlotResolve = 0x1,  // re-resolve the target and the running step at the next update
    AdbSlotTakeStart = 0x2,  // take the start values from the target at the next update
    AdbSlotToEnd = 0x400,  // jump to the running step's last frame at every update
    AdbSlotStepDone = 0x20000000,  // the slot leaves its running step at the next update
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

// One step record: its code, AdbStep* flags and parameters. Saved pages
// keep records 0 to 19, which also hold the stand parts.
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

extern AdbSlotRec AdbSlotTable[ADB_SLOT_COUNT];
extern AdbStepRec AdbStepTable[ADB_STEP_COUNT];
extern AdbTargetRec AdbTargetTable[ADB_TARGET_COUNT];

// Gives the chain of 8 steps and durations on target to the first inactive
// slot: frame counter 0, position 0, active and to be resolved and started.
// 0 when all 20 slots are busy.
int ADBstartSlot(int32_t target, const int32_t steps[ADB_CHAIN_STEPS], const int32_t durations[ADB_CHAIN_STEPS]);
// Index of the slot ADBstartSlot would take now; -1 when all are busy.
int ADBfirstFreeSlot();
// 1 when the step number names a record of the table that loops. A number
// outside the table never loops: the chain ends there.
int ADBstepLoops(int32_t step);

void ADBupdate(int advance, int slot);
