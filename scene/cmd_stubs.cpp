// Handlers still to be built: each reads nothing and lets the script go on.
#include "scene/cmd_stubs.h"

// Redraw commands
void CELLcmdRedrawWait(ArgCursor*) {}
void CELLcmdOvlCtrl(ArgCursor*) {}
void CELLcmdRedrawAll(ArgCursor*) {}
void CELLcmdForceNoDraw(ArgCursor*) {}
void CELLcmdPartsBuilt(ArgCursor*) {}

// Data-buffer commands
void DBUFcmdAxisMapCtrl(ArgCursor*) {}
void DBUFcmdPrmMapCtrl(ArgCursor*) {}
void DBUFcmdPalAlloc(ArgCursor*) {}
void DBUFcmdPalLoad(ArgCursor*) {}
void DBUFcmdPalFree(ArgCursor*) {}
void DBUFcmdPalGet(ArgCursor*) {}
void DBUFcmdPalSet(ArgCursor*) {}
void DBUFcmdPalSetGroup(ArgCursor*) {}
void DBUFcmdLTblAlloc(ArgCursor*) {}
void DBUFcmdLTblLoad(ArgCursor*) {}
void DBUFcmdLTblFree(ArgCursor*) {}
void DBUFcmdLTblSet(ArgCursor*) {}
void DBUFcmdLTblSet2(ArgCursor*) {}
void DBUFcmdPDiv16Alloc(ArgCursor*) {}
void DBUFcmdPDiv16Free(ArgCursor*) {}
void DBUFcmdPDiv16Get(ArgCursor*) {}
void DBUFcmdPDiv16Set(ArgCursor*) {}
void DBUFcmdPDiv16Auto(ArgCursor*) {}
void DBUFcmdRstExAlloc(ArgCursor*) {}
void DBUFcmdRstExFree(ArgCursor*) {}
void DBUFcmdRstExGet(ArgCursor*) {}
void DBUFcmdRstExSet(ArgCursor*) {}
void DBUFcmdRstExAuto(ArgCursor*) {}

// Chip commands
void CHIPcmdChipMode(ArgCursor*) {}
void CHIPcmdChipAlloc(ArgCursor*) {}
void CHIPcmdChipPrm(ArgCursor*) {}
void CHIPcmdChipDel(ArgCursor*) {}
void CHIPcmdChipUpdate(ArgCursor*) {}

// Screen thumbnail and colour filter
void SNAPcmdScrSnap(ArgCursor*) {}
void SNAPcmdColFilter(ArgCursor*) {}

// FreeDB tables
void FDBcmdFreeDBCtrl(ArgCursor*) {}
