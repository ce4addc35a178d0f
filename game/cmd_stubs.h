// Run-time handlers of the game module's script keywords that are not built yet.
#pragma once
#include "script/handler.h"

// Pages, saves, history and selections
void PAGEcmdIFNameSet(ArgCursor* cursor);
void PAGEcmdIFileChk(ArgCursor* cursor);
void PAGEcmdISave(ArgCursor* cursor);
void PAGEcmdILoad(ArgCursor* cursor);
void PAGEcmdILoadCall(ArgCursor* cursor);
void PAGEcmdILoadReg(ArgCursor* cursor);
void PAGEcmdIHistReset(ArgCursor* cursor);
void PAGEcmdIHistCntGet(ArgCursor* cursor);
void PAGEcmdIHistGet(ArgCursor* cursor);
void PAGEcmdIPageInit(ArgCursor* cursor);
void PAGEcmdIPageReset(ArgCursor* cursor);
void PAGEcmdIMsgDisp(ArgCursor* cursor);
void PAGEcmdIFileSet(ArgCursor* cursor);
void PAGEcmdIFileNum(ArgCursor* cursor);
void PAGEcmdIFileVal(ArgCursor* cursor);
void PAGEcmdIFileStr(ArgCursor* cursor);
void PAGEcmdIFileReset(ArgCursor* cursor);
void PAGEcmdISurfSet(ArgCursor* cursor);
void PAGEcmdISSurfSet(ArgCursor* cursor);
void PAGEcmdISurfReset(ArgCursor* cursor);
void PAGEcmdISSurfReset(ArgCursor* cursor);
void PAGEcmdIChrSet(ArgCursor* cursor);
void PAGEcmdISChrSet(ArgCursor* cursor);
void PAGEcmdIChrReset(ArgCursor* cursor);
void PAGEcmdISChrReset(ArgCursor* cursor);
void PAGEcmdIHistRewind(ArgCursor* cursor);
void PAGEcmdIHistChk(ArgCursor* cursor);
void PAGEcmdIPageStart(ArgCursor* cursor);
void PAGEcmdIPageEnd(ArgCursor* cursor);
void PAGEcmdISelStart(ArgCursor* cursor);
void PAGEcmdISelEnd(ArgCursor* cursor);
void PAGEcmdISelect(ArgCursor* cursor);
void PAGEcmdISelSet(ArgCursor* cursor);
void PAGEcmdIGblSelSet(ArgCursor* cursor);
void PAGEcmdIGblSelDel(ArgCursor* cursor);
void PAGEcmdIMPlay(ArgCursor* cursor);
void PAGEcmdIMStop(ArgCursor* cursor);
void PAGEcmdIQSaveCtrl(ArgCursor* cursor);
void PAGEcmdIChgSaveReg(ArgCursor* cursor);
void PAGEcmdHistoryCtrl(ArgCursor* cursor);

// Text entry
void IMEcmdIMMCtrl(ArgCursor* cursor);

// Event scheduler
void EVTcmdEvtCtrl(ArgCursor* cursor);

// Simulation records
void SLGcmdSLGPrmCtrl(ArgCursor* cursor);
// Saved games
// Performs the pending load of ScriptRequestWord; clears bit 24 only.
void SAVEperformLoad();
