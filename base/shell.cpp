/*
 * Supplies an entry point that ignores its arguments and returns the constant 0x6820.
 */
#include "base/shell.h"

int WinMain(void* instance, void* previous, const char* commandLine, int showCommand) { return 0x6820; }
