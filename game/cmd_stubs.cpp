// Handlers still to be built: each reads nothing and lets the script go on.
#include "game/cmd_stubs.h"

// Pages, saves, history and selections
void PAGEcmdHistoryCtrl(ArgCursor*) {}

// Text entry
void IMEcmdIMMCtrl(ArgCursor*) {}

// Event scheduler
void EVTcmdEvtCtrl(ArgCursor*) {}

// Simulation records
void SLGcmdSLGPrmCtrl(ArgCursor*) {}
