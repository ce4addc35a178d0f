#include "text/msgout.h"

// The message windows come later: text runs and blocks are read and let pass.
void MSGout(ArgCursor*) {}
void MSGblockBegin(ArgCursor*) {}
void MSGblockEnd(ArgCursor*) {}

void MSGstatementEnd(ArgCursor*)
{
    // The compiler keeps stacks of its own, so only the VM's is emptied here.
    OperandStack.count = 0;
}

// Text escapes
void MSGescShadow(ArgCursor*) {}
void MSGescShadowR(ArgCursor*) {}
void MSGescFontCol(ArgCursor*) {}
void MSGescR(ArgCursor*) {}
void MSGescRA(ArgCursor*) {}
void MSGescFaceInit(ArgCursor*) {}
void MSGescFaceConv(ArgCursor*) {}
void MSGescFace(ArgCursor*) {}
void MSGescName(ArgCursor*) {}
void MSGescNameR(ArgCursor*) {}
void MSGescNameGet(ArgCursor*) {}
void MSGescVoice(ArgCursor*) {}
void MSGescEfc(ArgCursor*) {}
void MSGescEfcR(ArgCursor*) {}
void MSGescCol(ArgCursor*) {}
void MSGescColS(ArgCursor*) {}
void MSGescColF(ArgCursor*) {}
void MSGescDifTbl(ArgCursor*) {}
void MSGescDifCur(ArgCursor*) {}
void MSGescFaceMode(ArgCursor*) {}
void MSGescPageKind(ArgCursor*) {}
void MSGescWaitPos(ArgCursor*) {}
void MSGescStandS(ArgCursor*) {}
void MSGescStandM(ArgCursor*) {}
void MSGescStandW(ArgCursor*) {}
void MSGescStandE(ArgCursor*) {}
void MSGescTextWait(ArgCursor*) {}
void MSGescMsr(ArgCursor*) {}
void MSGescMs(ArgCursor*) {}
void MSGescMdr(ArgCursor*) {}
void MSGescMd(ArgCursor*) {}
void MSGescMr(ArgCursor*) {}
void MSGescM(ArgCursor*) {}
void MSGescDollar(ArgCursor*) {}
void MSGescXp(ArgCursor*) {}
void MSGescXi(ArgCursor*) {}
void MSGescX(ArgCursor*) {}
void MSGescN(ArgCursor*) {}
void MSGescP(ArgCursor*) {}
void MSGescEh(ArgCursor*) {}
void MSGescE(ArgCursor*) {}
void MSGescEa(ArgCursor*) {}
void MSGescW(ArgCursor*) {}
void MSGescCr(ArgCursor*) {}
void MSGescVw(ArgCursor*) {}
void MSGescVa(ArgCursor*) {}
void MSGescV(ArgCursor*) {}
void MSGescTk(ArgCursor*) {}
void MSGescT(ArgCursor*) {}
