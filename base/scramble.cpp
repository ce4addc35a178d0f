#include "base/scramble.h"

ScrambleStateRec ScrambleState = {0, 0, 1, 0};
void FILEsetScrambleMode(int mode) {}
void FILEsetScrambleKey(uint32_t value, const char* text) {}
void FILEsetStampMode(int mode) {}
