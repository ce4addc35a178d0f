// Run-time handlers of the game module's script keywords that are not built yet.
#pragma once
#include "script/handler.h"

// Pages, saves, history and selections
void PAGEcmdHistoryCtrl(ArgCursor* cursor);

// Text entry
void IMEcmdIMMCtrl(ArgCursor* cursor);

// Event scheduler
void EVTcmdEvtCtrl(ArgCursor* cursor);

// Simulation records
void SLGcmdSLGPrmCtrl(ArgCursor* cursor);
