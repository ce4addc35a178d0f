// Run-time handlers of the scene module's script keywords that are not built yet.
#pragma once
#include "script/handler.h"

// Redraw commands
void CELLcmdRedrawWait(ArgCursor* cursor);
void CELLcmdOvlCtrl(ArgCursor* cursor);
void CELLcmdRedrawAll(ArgCursor* cursor);
void CELLcmdForceNoDraw(ArgCursor* cursor);
void CELLcmdPartsBuilt(ArgCursor* cursor);

// Data-buffer commands
void DBUFcmdAxisMapCtrl(ArgCursor* cursor);
void DBUFcmdPrmMapCtrl(ArgCursor* cursor);
void DBUFcmdPalAlloc(ArgCursor* cursor);
void DBUFcmdPalLoad(ArgCursor* cursor);
void DBUFcmdPalFree(ArgCursor* cursor);
void DBUFcmdPalGet(ArgCursor* cursor);
void DBUFcmdPalSet(ArgCursor* cursor);
void DBUFcmdPalSetGroup(ArgCursor* cursor);
void DBUFcmdLTblAlloc(ArgCursor* cursor);
void DBUFcmdLTblLoad(ArgCursor* cursor);
void DBUFcmdLTblFree(ArgCursor* cursor);
void DBUFcmdLTblSet(ArgCursor* cursor);
void DBUFcmdLTblSet2(ArgCursor* cursor);
void DBUFcmdPDiv16Alloc(ArgCursor* cursor);
void DBUFcmdPDiv16Free(ArgCursor* cursor);
void DBUFcmdPDiv16Get(ArgCursor* cursor);
void DBUFcmdPDiv16Set(ArgCursor* cursor);
void DBUFcmdPDiv16Auto(ArgCursor* cursor);
void DBUFcmdRstExAlloc(ArgCursor* cursor);
void DBUFcmdRstExFree(ArgCursor* cursor);
void DBUFcmdRstExGet(ArgCursor* cursor);
void DBUFcmdRstExSet(ArgCursor* cursor);
void DBUFcmdRstExAuto(ArgCursor* cursor);

// Chip commands
void CHIPcmdChipMode(ArgCursor* cursor);
void CHIPcmdChipAlloc(ArgCursor* cursor);
void CHIPcmdChipPrm(ArgCursor* cursor);
void CHIPcmdChipDel(ArgCursor* cursor);
void CHIPcmdChipUpdate(ArgCursor* cursor);

// Screen thumbnail and colour filter
void SNAPcmdScrSnap(ArgCursor* cursor);
void SNAPcmdColFilter(ArgCursor* cursor);

// FreeDB tables
void FDBcmdFreeDBCtrl(ArgCursor* cursor);
