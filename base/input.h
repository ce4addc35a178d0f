// Input devices, input codes, logical buttons and the cursor.
#pragma once
#include "plat/window.h"

int INPinit(WinHandle window);
int INPrelease();
int INPrecreate(WinHandle window);
int INPacquire(int on);
void INPupdateFrame();
void INPclearLatches(int masks, int copies, int third, int fourth);
int INPapplyCursor(int force);
// Loads the cursor by name (null unloads it); the loaded name is kept.
int INPloadCursor(const char* name);
const char* INPcursorName();
extern void* cursorHandle;
