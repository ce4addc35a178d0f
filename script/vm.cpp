#include "script/vm.h"
#include <cstdio>

int32_t RegisterFile[REG_COUNT];

int32_t SCRstartScript(const char* file)
{
    FILE* f = std::fopen(file, "rb");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

int SCRrunFrame() { return 0; }
