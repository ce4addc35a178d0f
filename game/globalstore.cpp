#include "game/globalstore.h"

namespace {
uint32_t globalFlags[GLOBAL_FLAG_COUNT / 32];
int32_t globalValues[GLOBAL_VALUE_COUNT];
}

int SAVEreadGlobalFile() { return 0; }

int SAVEtestGlobalFlag(int n)
{
    if (n < 0 || n >= GLOBAL_FLAG_COUNT) return 0;
    return (globalFlags[n >> 5] >> (n & 31)) & 1;
}

void SAVEsetGlobalFlag(int n)
{
    if (n >= 0 && n < GLOBAL_FLAG_COUNT) globalFlags[n >> 5] |= 1u << (n & 31);
}

void SAVEclearGlobalFlag(int n)
{
    if (n >= 0 && n < GLOBAL_FLAG_COUNT) globalFlags[n >> 5] &= ~(1u << (n & 31));
}

int32_t SAVEgetGlobalValue(int n) { return n >= 0 && n < GLOBAL_VALUE_COUNT ? globalValues[n] : 0; }

void SAVEsetGlobalValue(int n, int32_t value)
{
    if (n >= 0 && n < GLOBAL_VALUE_COUNT) globalValues[n] = value;
}

void SAVEclearGlobalStore()
{
    for (uint32_t& f : globalFlags) f = 0;
    for (int32_t& v : globalValues) v = 0;
}
