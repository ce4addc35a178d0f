#include "base/scramble.h"

void FILEsetScrambleMode(int mode) {}
void FILEsetScrambleKey(const char* key) {}
void FILEsetStampMode(int mode) {}
