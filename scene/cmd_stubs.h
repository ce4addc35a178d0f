// Run-time handlers of the scene module's script keywords that are not built yet.
#pragma once
#include "script/handler.h"

// Chip commands
void CHIPcmdChipMode(ArgCursor* cursor);
void CHIPcmdChipAlloc(ArgCursor* cursor);
void CHIPcmdChipPrm(ArgCursor* cursor);
void CHIPcmdChipDel(ArgCursor* cursor);
void CHIPcmdChipUpdate(ArgCursor* cursor);

