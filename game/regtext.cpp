#include "game/regtext.h"
#include <cstring>
#include "plat/codepage.h"
#include "script/handler.h"

size_t GAMEtextCut(const char* text, size_t limit)
{
    // Walked from the start: a trail byte may look like a lead byte, so the
    // bytes before a cut say nothing about where characters begin.
    size_t n = 0;
    while (text[n]) {
        size_t step = CPisLeadByte(static_cast<unsigned char>(text[n])) && text[n + 1] ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    return n;
}

size_t GAMEreadRegText(int32_t reg, char* out, size_t outSize)
{
    if (!outSize) return 0;
    out[0] = 0;
    if (reg < 0 || reg >= REG_COUNT) return 0;
    const char* src = reinterpret_cast<const char*>(&RegisterFile[reg]);
    const size_t room = size_t(REG_COUNT - reg) * 4;
    // The text ends at its NUL or at the end of the register file.
    const void* nul = std::memchr(src, 0, room);
    const size_t len = nul ? size_t(static_cast<const char*>(nul) - src) : room;
    size_t n = 0;
    while (n < len) {
        size_t step = CPisLeadByte(static_cast<unsigned char>(src[n])) && n + 1 < len ? 2 : 1;
        if (n + step > outSize - 1) break;
        n += step;
    }
    std::memmove(out, src, n);
    out[n] = 0;
    return n;
}

int GAMEstoreRegText(int32_t reg, int64_t words, const char* text)
{
    if (reg < 0 || reg >= REG_COUNT || words < 1) return 0;
    if (words > REG_COUNT - int64_t(reg)) words = REG_COUNT - int64_t(reg);
    const size_t room = size_t(words) * 4;
    size_t len = std::strlen(text);
    if (len + 1 > room) len = GAMEtextCut(text, room - 1);
    char* dst = reinterpret_cast<char*>(&RegisterFile[reg]);
    std::memmove(dst, text, len);
    dst[len] = 0;
    return 1;
}
