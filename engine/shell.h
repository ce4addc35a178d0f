// Process shell: start-up, the main window, the window procedure and shut-down.
#pragma once
#include <cstdint>
#include "base/app.h"

// Set before WinMain by the headless runner: the run leaves the
// single-instance lock alone, so it runs beside an open game or another run.
extern int sysNoInstanceLock;
// One line saying why the last WinMain did not run the game; "" when it did.
const char* SYSstartFailure();
// The packs the start opens from the game's folder, by name in its order;
// null past the last.
const char* SYSstartPackName(int i);

int WinMain(void* instance, void* previous, const char* commandLine, int showCommand);
int SYSinitEnvironment();
int SYSclearAltFolders();
int SYScreateWindow(void* instance, void* previous, int showCommand);
intptr_t SYSwindowProc(WinHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
int SYSenterWindowed();
int SYSenterFullScreen();
int SYSrestartDisplay();
int SYSsaveWindowPos(int x, int y);
int SYSloadWindowPos(int* x, int* y);
void SYSplaceWindow();
int SYSsetWindowStyle(int fullScreen);
int SYScenterChildWindow(WinHandle window, intptr_t delta);
