// Stand-in until the calendar lands: no calendar is ever made.
#include "game/calendar.h"

int CALevtCreate()
{
    return 0;
}

void CALevtFree() {}

void CALevtFields(int, int32_t, uint32_t, int32_t, int32_t, int32_t) {}

void CALreset() {}
