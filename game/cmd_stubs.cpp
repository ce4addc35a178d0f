// Handlers still to be built: each reads nothing and lets the script go on.
#include "game/cmd_stubs.h"

// Pages, saves, history and selections
void PAGEcmdIFNameSet(ArgCursor*) {}
void PAGEcmdIFileChk(ArgCursor*) {}
void PAGEcmdISave(ArgCursor*) {}
void PAGEcmdILoad(ArgCursor*) {}
void PAGEcmdILoadCall(ArgCursor*) {}
void PAGEcmdILoadReg(ArgCursor*) {}
void PAGEcmdIHistReset(ArgCursor*) {}
void PAGEcmdIHistCntGet(ArgCursor*) {}
void PAGEcmdIHistGet(ArgCursor*) {}
void PAGEcmdIPageInit(ArgCursor*) {}
void PAGEcmdIPageReset(ArgCursor*) {}
void PAGEcmdIMsgDisp(ArgCursor*) {}
void PAGEcmdIFileSet(ArgCursor*) {}
void PAGEcmdIFileNum(ArgCursor*) {}
void PAGEcmdIFileVal(ArgCursor*) {}
void PAGEcmdIFileStr(ArgCursor*) {}
void PAGEcmdIFileReset(ArgCursor*) {}
void PAGEcmdISurfSet(ArgCursor*) {}
void PAGEcmdISSurfSet(ArgCursor*) {}
void PAGEcmdISurfReset(ArgCursor*) {}
void PAGEcmdISSurfReset(ArgCursor*) {}
void PAGEcmdIChrSet(ArgCursor*) {}
void PAGEcmdISChrSet(ArgCursor*) {}
void PAGEcmdIChrReset(ArgCursor*) {}
void PAGEcmdISChrReset(ArgCursor*) {}
void PAGEcmdIHistRewind(ArgCursor*) {}
void PAGEcmdIHistChk(ArgCursor*) {}
void PAGEcmdIPageStart(ArgCursor*) {}
void PAGEcmdIPageEnd(ArgCursor*) {}
void PAGEcmdISelStart(ArgCursor*) {}
void PAGEcmdISelEnd(ArgCursor*) {}
void PAGEcmdISelect(ArgCursor*) {}
void PAGEcmdISelSet(ArgCursor*) {}
void PAGEcmdIGblSelSet(ArgCursor*) {}
void PAGEcmdIGblSelDel(ArgCursor*) {}
void PAGEcmdIMPlay(ArgCursor*) {}
void PAGEcmdIMStop(ArgCursor*) {}
void PAGEcmdIQSaveCtrl(ArgCursor*) {}
void PAGEcmdIChgSaveReg(ArgCursor*) {}
void PAGEcmdHistoryCtrl(ArgCursor*) {}

// Text entry
void IMEcmdIMMCtrl(ArgCursor*) {}

// Event scheduler
void EVTcmdEvtCtrl(ArgCursor*) {}

// Simulation records
void SLGcmdSLGPrmCtrl(ArgCursor*) {}
// Saved games
#include "script/vm.h"
void SAVEperformLoad() { ScriptRequestWord &= ~SRW_LOAD_PENDING; }
