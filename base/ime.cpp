#include "base/ime.h"
#include <cstring>
#include "plat/codepage.h"

int IMEattach(WinHandle) { return 1; }
int IMEdetach() { return 1; }
int IMEapplyRequests() { return 1; }
void IMEclearRequests() {}
void IMEsetCompositionLimit(int) {}
int IMEinputChanged() { return 0; }
// No input method is attached on this platform yet: never open.
int IMEgetOpen() { return 0; }
int IMEhandleMessage(WinHandle*, uint32_t*, uintptr_t*, intptr_t*, intptr_t*)
{
    return 0;
}

size_t IMEescapeTextA(char* out, size_t cap, const char* src)
{
    if (!out || !cap)
        return 0;
    size_t n = 0;
    for (size_t i = 0; src && src[i];) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        char piece[2] = {src[i], 0};
        size_t len = 1;
        if (c == '#' || c == '\\') {
            piece[0] = '\\';
            piece[1] = src[i];
            len = 2;
        } else if (CPisLeadByte(c) && src[i + 1]) {
            piece[1] = src[i + 1];
            len = 2;
        }
        if (n + len > cap - 1)
            break;
        std::memcpy(out + n, piece, len);
        n += len;
        i += (c == '#' || c == '\\') ? 1 : len;
    }
    out[n] = 0;
    return n;
}
