// Scrambler: the reversible transform applied to flagged pack entries and saves.
#pragma once

void FILEsetScrambleMode(int mode);
void FILEsetScrambleKey(const char* key);
void FILEsetStampMode(int mode);
