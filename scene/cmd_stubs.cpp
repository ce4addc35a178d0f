// Handlers still to be built: each reads nothing and lets the script go on.
#include "scene/cmd_stubs.h"

// Redraw commands
void CELLcmdRedrawWait(ArgCursor*) {}
void CELLcmdOvlCtrl(ArgCursor*) {}
void CELLcmdRedrawAll(ArgCursor*) {}
void CELLcmdForceNoDraw(ArgCursor*) {}
void CELLcmdPartsBuilt(ArgCursor*) {}

// Chip commands
void CHIPcmdChipMode(ArgCursor*) {}
void CHIPcmdChipAlloc(ArgCursor*) {}
void CHIPcmdChipPrm(ArgCursor*) {}
void CHIPcmdChipDel(ArgCursor*) {}
void CHIPcmdChipUpdate(ArgCursor*) {}

// Screen thumbnail and colour filter
void SNAPcmdScrSnap(ArgCursor*) {}
void SNAPcmdColFilter(ArgCursor*) {}

// AutoDB sequencer
void ADBcmdAutoDBCtrl(ArgCursor*) {}
