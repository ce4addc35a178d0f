#include "plat/debug.h"
#include <cstdarg>
#include <cstdio>
#include <string>
#include "plat/codepage.h"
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

void PLATauthorNote(const char* format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    char utf8[3072];
    const char* shown = CPansiToUtf8(text, utf8, sizeof utf8) || !text[0] ? utf8 : text;
    // One line whatever the text holds.
    std::string line = "sorano: ";
    for (const char* p = shown; *p; p++)
        if (*p == '\n') line += p[1] ? " " : "";
        else if (*p != '\r') line += *p;
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}
