// Process shell: start-up, the main window and shut-down.
#pragma once

int WinMain(void* instance, void* previous, const char* commandLine, int showCommand);
