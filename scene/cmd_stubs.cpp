// Handlers still to be built: each reads nothing and lets the script go on.
#include "scene/cmd_stubs.h"

// Chip commands
void CHIPcmdChipMode(ArgCursor*) {}
void CHIPcmdChipAlloc(ArgCursor*) {}
void CHIPcmdChipPrm(ArgCursor*) {}
void CHIPcmdChipDel(ArgCursor*) {}
void CHIPcmdChipUpdate(ArgCursor*) {}

