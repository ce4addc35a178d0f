#include "base/input.h"

void* cursorHandle = nullptr;

int INPinit(WinHandle window) { return 1; }
int INPrelease() { return 1; }
int INPrecreate(WinHandle window) { return 1; }
int INPacquire(int on) { return 1; }
void INPupdateFrame() {}
void INPclearLatches(int masks, int copies, int third, int fourth) {}
int INPapplyCursor(int force) { return 1; }
int INPloadCursor(const char* name) { return 1; }
const char* INPcursorName() { return ""; }
