#include "base/pack.h"

int FPKopen(const char* path, int alternate, int first) { return 0; }
void FPKfreeAll() {}
