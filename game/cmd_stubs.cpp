// Handlers still to be built: each reads nothing and lets the script go on.
#include "game/cmd_stubs.h"

// Pages, saves, history and selections
void PAGEcmdIHistReset(ArgCursor*) {}
void PAGEcmdIHistCntGet(ArgCursor*) {}
void PAGEcmdIHistGet(ArgCursor*) {}
void PAGEcmdIMsgDisp(ArgCursor*) {}
void PAGEcmdIFileNum(ArgCursor*) {}
void PAGEcmdIFileVal(ArgCursor*) {}
void PAGEcmdIFileStr(ArgCursor*) {}
void PAGEcmdIHistRewind(ArgCursor*) {}
void PAGEcmdIHistChk(ArgCursor*) {}
void PAGEcmdISelStart(ArgCursor*) {}
void PAGEcmdISelEnd(ArgCursor*) {}
void PAGEcmdISelect(ArgCursor*) {}
void PAGEcmdISelSet(ArgCursor*) {}
void PAGEcmdIGblSelSet(ArgCursor*) {}
void PAGEcmdIGblSelDel(ArgCursor*) {}
void PAGEcmdIMPlay(ArgCursor*) {}
void PAGEcmdIMStop(ArgCursor*) {}
void PAGEcmdHistoryCtrl(ArgCursor*) {}

// Event scheduler
void EVTcmdEvtCtrl(ArgCursor*) {}

// Simulation records
void SLGcmdSLGPrmCtrl(ArgCursor*) {}
