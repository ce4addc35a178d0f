/*
 * Formats diagnostics for a test capture, dropping them unformatted when none is set, and prints
 * author notes on standard error.
 */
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
    // Longer messages reach the capture cut to 1023 characters.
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
    va_list ap, again;
    va_start(ap, format);
    // The measuring pass uses up ap, so the writing pass needs its own copy.
    va_copy(again, ap);
    const int len = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string text(len > 0 ? size_t(len) : 0, '\0');
    // The extra byte is the string's own terminator, overwritten with another zero.
    if (len > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    // On one line whatever the names in it hold, cut between characters.
    char shown[4096];
    CPshowAnsi(text.data(), text.size(), CPshowLocaleUtf8(), shown, sizeof shown);
    std::fprintf(stderr, "sorano: %s\n", shown);
    std::fflush(stderr);
}
