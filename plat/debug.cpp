#include "plat/debug.h"
#include <cstdarg>
#include <cstdio>
#include "plat/testbackend.h"

void PLATdebugPrint(int32_t id, uint32_t category, const char* format, ...)
{
    PlatTestBackend* t = PLATtestBackend();
    if (!t || !t->debugCapture)
        return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    t->debugCapture(id, category, text);
}

int PLATdebugWanted()
{
    PlatTestBackend* t = PLATtestBackend();
    return t && t->debugCapture ? 1 : 0;
}
