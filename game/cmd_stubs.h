// Run-time handlers of the game module's script keywords that are not built yet.
#pragma once
#include "script/handler.h"

// Pages, saves, history and selections
void PAGEcmdIHistReset(ArgCursor* cursor);
void PAGEcmdIHistCntGet(ArgCursor* cursor);
void PAGEcmdIHistGet(ArgCursor* cursor);
void PAGEcmdIMsgDisp(ArgCursor* cursor);
void PAGEcmdIFileNum(ArgCursor* cursor);
void PAGEcmdIFileVal(ArgCursor* cursor);
void PAGEcmdIFileStr(ArgCursor* cursor);
void PAGEcmdIHistRewind(ArgCursor* cursor);
void PAGEcmdIHistChk(ArgCursor* cursor);
void PAGEcmdISelStart(ArgCursor* cursor);
void PAGEcmdISelEnd(ArgCursor* cursor);
void PAGEcmdISelect(ArgCursor* cursor);
void PAGEcmdISelSet(ArgCursor* cursor);
void PAGEcmdIGblSelSet(ArgCursor* cursor);
void PAGEcmdIGblSelDel(ArgCursor* cursor);
void PAGEcmdIMPlay(ArgCursor* cursor);
void PAGEcmdIMStop(ArgCursor* cursor);
void PAGEcmdHistoryCtrl(ArgCursor* cursor);

// Event scheduler
void EVTcmdEvtCtrl(ArgCursor* cursor);

// Simulation records
void SLGcmdSLGPrmCtrl(ArgCursor* cursor);
