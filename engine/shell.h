// Process shell: start-up, the main window, the window procedure and shut-down.
#pragma once
#include <cstdint>
#include "base/app.h"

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
