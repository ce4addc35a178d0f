#include "base/ime.h"

int IMEattach(WinHandle) { return 1; }
int IMEdetach() { return 1; }
int IMEapplyRequests() { return 1; }
void IMEclearRequests() {}
void IMEsetCompositionLimit(int) {}
int IMEinputChanged() { return 0; }
int IMEhandleMessage(WinHandle*, uint32_t*, uintptr_t*, intptr_t*, intptr_t*)
{
    return 0;
}
