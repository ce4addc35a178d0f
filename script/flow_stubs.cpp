// Flow-control keywords still to be built: each lets the script go on.
#include "script/flow.h"

// Script files and calls
void SCRcmdConnect(ArgCursor*) {}
void SCRcmdExtJump(ArgCursor*) {}
void SCRcmdForceJump(ArgCursor*) {}
void SCRcmdCall(ArgCursor*) {}
void SCRcmdExtCall(ArgCursor*) {}
void SCRcmdReturn(ArgCursor*) {}
void SCRcmdClrRet(ArgCursor*) {}
void SCRcmdGetLabel(ArgCursor*) {}
void SCRcmdGetExtLabel(ArgCursor*) {}
void SCRcmdCallSub(ArgCursor*) {}
void SCRcmdExtCallSub(ArgCursor*) {}
void SCRcmdCallPop(ArgCursor*) {}
void SCRcmdCallPush(ArgCursor*) {}
void SCRcmdReserveJump(ArgCursor*) {}
void SCRcmdWaitR(ArgCursor*) {}
void SCRcmdOn(ArgCursor*) {}

// Structured blocks and loops
void SCRcmdIf2(ArgCursor*) {}
void SCRcmdElse(ArgCursor*) {}
void SCRcmdSwitch(ArgCursor*) {}
void SCRcmdCase(ArgCursor*) {}
void SCRcmdContinue(ArgCursor*) {}
void SCRcmdBreak(ArgCursor*) {}
void SCRcmdLoop(ArgCursor*) {}
