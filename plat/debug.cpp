#include "plat/debug.h"
#include <cstdarg>
#include <cstdio>

DebugPrintCapture PLATdebugCapture = nullptr;

void PLATdebugPrint(int32_t id, uint32_t category, const char* format, ...)
{
    if (!PLATdebugCapture)
        return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    PLATdebugCapture(id, category, text);
}
