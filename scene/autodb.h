// AutoDB sequencer.
#pragma once
#include <cstdint>

enum : int {
    ADB_SLOT_COUNT = 20,
    ADB_CHAIN_STEPS = 8,
    ADB_STEP_COUNT = 10000,
    ADB_STEP_PARAMS = 15,
};

enum : uint32_t {
    AdbStepLoop = 0x1,  // after its duration the step starts over
    AdbSlotActive = 0x80000000,
    AdbSlotStepDone = 0x20000000,  // the slot leaves its running step at the next update
};

// One slot: a chain of up to 8 steps run on one target. Saved pages keep
// the table, so the layout is 35 little-endian words in this order.
struct AdbSlotRec {
    int32_t target;  // 0
    int32_t steps[ADB_CHAIN_STEPS];  // 1..8: step numbers, -1 ends the chain
    int32_t position;  // 9: index of the running step
    int32_t durations[ADB_CHAIN_STEPS];  // 10..17: frames
    int32_t frame;  // 18
    int32_t start[ADB_CHAIN_STEPS];  // 19..26: start values of the running step
    uint32_t flags;  // 27: AdbSlot*
    int32_t camera[5];  // 28..32
    int32_t spare[2];  // 33, 34
};
static_assert(sizeof(AdbSlotRec) == 35 * 4, "AdbSlotRec is 35 words");

// One step record: its code, AdbStep* flags and parameters.
struct AdbStepRec {
    uint32_t code;
    uint32_t flags;
    int32_t p[ADB_STEP_PARAMS];
};
static_assert(sizeof(AdbStepRec) == 17 * 4, "AdbStepRec is 17 words");

extern AdbSlotRec AdbSlotTable[ADB_SLOT_COUNT];
extern AdbStepRec AdbStepTable[ADB_STEP_COUNT];

void ADBupdate(int advance, int slot);
