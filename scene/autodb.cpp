#include "scene/autodb.h"

AdbSlotRec AdbSlotTable[ADB_SLOT_COUNT];
AdbStepRec AdbStepTable[ADB_STEP_COUNT];

void ADBupdate(int, int) {}
