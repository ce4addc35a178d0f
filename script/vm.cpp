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

#include "script/handler.h"

uint32_t handlerStatus = 0;

ArgCursor* SCRgetIntArg(ArgCursor* cursor, int32_t* out) { return cursor; }
ArgCursor* SCRgetStringArg(ArgCursor* cursor, char* out) { return cursor; }
ArgCursor* SCRgetRawArg(ArgCursor* cursor, ScriptCell* out) { return cursor; }
ArgCursor* SCRpushInt(ArgCursor* cursor, int32_t value) { return cursor; }
ArgCursor* SCRpushGlobalRef(ArgCursor* cursor, int32_t n) { return cursor; }
ArgCursor* SCRpushLocalRef(ArgCursor* cursor, int32_t n) { return cursor; }
