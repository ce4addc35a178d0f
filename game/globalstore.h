// Global store: flags and values kept across saves.
// For now the store lives in memory only; the global save file comes later.
#pragma once
#include <cstdint>

constexpr int GLOBAL_FLAG_COUNT = 3200;
constexpr int GLOBAL_VALUE_COUNT = 400;

// Loads the store from the global save file; a missing or bad file leaves
// the values in memory as they are. 1 when a file was read.
int SAVEreadGlobalFile();
// Flag n (0..3199); numbers outside read 0 and change nothing.
int SAVEtestGlobalFlag(int n);
void SAVEsetGlobalFlag(int n);
void SAVEclearGlobalFlag(int n);
// Value n (0..399); numbers outside read 0 and change nothing.
int32_t SAVEgetGlobalValue(int n);
void SAVEsetGlobalValue(int n, int32_t value);
// Clears every flag and value (tests).
void SAVEclearGlobalStore();
