// Run-time handlers of the game module's script keywords that are not built yet.
#pragma once
#include "script/handler.h"

// Text entry
void IMEcmdIMMCtrl(ArgCursor* cursor);

