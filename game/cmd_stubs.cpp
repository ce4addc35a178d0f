// Handlers still to be built: each reads nothing and lets the script go on.
#include "game/cmd_stubs.h"

// Text entry
void IMEcmdIMMCtrl(ArgCursor*) {}

