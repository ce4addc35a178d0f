// Run-time handlers of the scene module's script keywords that are not built yet.
#pragma once
#include "script/handler.h"

// Redraw commands
void CELLcmdRedrawWait(ArgCursor* cursor);
void CELLcmdOvlCtrl(ArgCursor* cursor);
void CELLcmdRedrawAll(ArgCursor* cursor);
void CELLcmdForceNoDraw(ArgCursor* cursor);
void CELLcmdPartsBuilt(ArgCursor* cursor);

// Chip commands
void CHIPcmdChipMode(ArgCursor* cursor);
void CHIPcmdChipAlloc(ArgCursor* cursor);
void CHIPcmdChipPrm(ArgCursor* cursor);
void CHIPcmdChipDel(ArgCursor* cursor);
void CHIPcmdChipUpdate(ArgCursor* cursor);

// Screen thumbnail and colour filter
void SNAPcmdScrSnap(ArgCursor* cursor);
void SNAPcmdColFilter(ArgCursor* cursor);

// AutoDB sequencer
void ADBcmdAutoDBCtrl(ArgCursor* cursor);
