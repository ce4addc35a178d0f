#include "base/ime.h"

int IMEattach(WinHandle window) { return 1; }
int IMEdetach() { return 1; }
int IMEapplyRequests() { return 1; }
void IMEclearRequests() {}
void IMEsetCompositionLimit(int bytes) {}
int IMEinputChanged() { return 0; }
int IMEhandleMessage(WinHandle* window, uint32_t* message, uintptr_t* wParam, intptr_t* lParam, intptr_t* result)
{
    return 0;
}
