// The simulation's calendar: dates A and B of the game world, evaluated
// against the schedule file. The event scheduler creates it, frees it and
// moves its dates through registers.
#pragma once
#include <cstdint>

// Creates the one calendar, replacing any: base folder "", data folder
// "Dat", date A 2005-03-15 and date B 2005-03-31 at time 0. 1 on success.
int CALevtCreate();
// Frees the calendar; the date fields do nothing until it is made again.
void CALevtFree();
// The scheduler's date fields: sub 0x40 (step by daysB, daysA, minutesA),
// 0x41 (set from registers) or 0x42 (read into registers), on the fields
// named by mask from register reg. Nothing without a calendar.
void CALevtFields(int sub, int32_t reg, uint32_t mask, int32_t daysB, int32_t daysA, int32_t minutesA);
// Start-up state: no calendar.
void CALreset();
