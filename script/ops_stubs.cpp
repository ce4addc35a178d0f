// Value functions and register commands still to be built: each reads
// nothing; a value function pushes 0 so its expression keeps its shape.
#include "script/ops.h"

// Value functions with run-time state
void SCRfnMouseX(ArgCursor* c) { SCRpushInt(c, 0); }
void SCRfnMouseY(ArgCursor* c) { SCRpushInt(c, 0); }
void SCRfnMouseBL(ArgCursor* c) { SCRpushInt(c, 0); }
void SCRfnMouseBR(ArgCursor* c) { SCRpushInt(c, 0); }
void SCRfnRandom(ArgCursor* c) { SCRpushInt(c, 0); }
void SCRfnRandom2(ArgCursor* c) { SCRpushInt(c, 0); }
void SCRfnAinBox(ArgCursor* c) { SCRpushInt(c, 0); }
void SCRfnFileFlag(ArgCursor* c) { SCRpushInt(c, 0); }
void SCRfnPadAll(ArgCursor* c) { SCRpushInt(c, 0); }

// Value functions on the maths tables
void SCRfnSinMul(ArgCursor* c) { SCRpushInt(c, 0); }
void SCRfnCosMul(ArgCursor* c) { SCRpushInt(c, 0); }

// Register commands
void SCRcmdRegSet(ArgCursor*) {}
void SCRcmdRegSetStr(ArgCursor*) {}
void SCRcmdRegSetNum(ArgCursor*) {}
void SCRcmdRegLoad(ArgCursor*) {}
void SCRcmdRegPrintf(ArgCursor*) {}
void SCRcmdRegCopy(ArgCursor*) {}
void SCRcmdRegFill(ArgCursor*) {}
void SCRcmdRegStrLen(ArgCursor*) {}
void SCRcmdRegStrCut(ArgCursor*) {}
void SCRcmdRegCalc(ArgCursor*) {}
