#include "scene/autodb.h"

AdbSlotRec AdbSlotTable[ADB_SLOT_COUNT];
AdbStepRec AdbStepTable[ADB_STEP_COUNT];
AdbTargetRec AdbTargetTable[ADB_TARGET_COUNT];

int ADBfirstFreeSlot()
{
    for (int i = 0; i < ADB_SLOT_COUNT; i++)
        if (!(AdbSlotTable[i].flags & AdbSlotActive))
            return i;
    return -1;
}

int ADBstartSlot(int32_t target, const int32_t steps[ADB_CHAIN_STEPS], const int32_t durations[ADB_CHAIN_STEPS])
{
    const int i = ADBfirstFreeSlot();
    if (i < 0)
        return 0;
    AdbSlotRec& s = AdbSlotTable[i];
    s.target = target;
    for (int k = 0; k < ADB_CHAIN_STEPS; k++) {
        s.steps[k] = steps[k];
        s.durations[k] = durations[k];
    }
    // A slot restored inactive from a save may still hold a position.
    s.position = 0;
    s.frame = 0;
    s.flags = AdbSlotActive | AdbSlotResolve | AdbSlotTakeStart;
    return 1;
}

int ADBstepLoops(int32_t step)
{
    return step >= 0 && step < ADB_STEP_COUNT && (AdbStepTable[step].flags & AdbStepLoop);
}

void ADBupdate(int, int) {}
