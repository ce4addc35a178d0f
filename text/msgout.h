// Message text: handlers of the message syntax keywords and the text escapes.
#pragma once
#include "script/handler.h"

// Shows one text run in the running task's message window.
void MSGout(ArgCursor* cursor);
// Message block start (its argument: the message window) and end.
void MSGblockBegin(ArgCursor* cursor);
void MSGblockEnd(ArgCursor* cursor);
// Statement end: empties the operand stack.
void MSGstatementEnd(ArgCursor* cursor);

// Text escapes
void MSGescShadow(ArgCursor* cursor);
void MSGescShadowR(ArgCursor* cursor);
void MSGescFontCol(ArgCursor* cursor);
void MSGescR(ArgCursor* cursor);
void MSGescRA(ArgCursor* cursor);
void MSGescFaceInit(ArgCursor* cursor);
void MSGescFaceConv(ArgCursor* cursor);
void MSGescFace(ArgCursor* cursor);
void MSGescName(ArgCursor* cursor);
void MSGescNameR(ArgCursor* cursor);
void MSGescNameGet(ArgCursor* cursor);
void MSGescVoice(ArgCursor* cursor);
void MSGescEfc(ArgCursor* cursor);
void MSGescEfcR(ArgCursor* cursor);
void MSGescCol(ArgCursor* cursor);
void MSGescColS(ArgCursor* cursor);
void MSGescColF(ArgCursor* cursor);
void MSGescDifTbl(ArgCursor* cursor);
void MSGescDifCur(ArgCursor* cursor);
void MSGescFaceMode(ArgCursor* cursor);
void MSGescPageKind(ArgCursor* cursor);
void MSGescWaitPos(ArgCursor* cursor);
void MSGescTextWait(ArgCursor* cursor);
void MSGescMsr(ArgCursor* cursor);
void MSGescMs(ArgCursor* cursor);
void MSGescMdr(ArgCursor* cursor);
void MSGescMd(ArgCursor* cursor);
void MSGescMr(ArgCursor* cursor);
void MSGescM(ArgCursor* cursor);
void MSGescDollar(ArgCursor* cursor);
void MSGescXp(ArgCursor* cursor);
void MSGescXi(ArgCursor* cursor);
void MSGescX(ArgCursor* cursor);
void MSGescN(ArgCursor* cursor);
void MSGescP(ArgCursor* cursor);
void MSGescEh(ArgCursor* cursor);
void MSGescE(ArgCursor* cursor);
void MSGescEa(ArgCursor* cursor);
void MSGescW(ArgCursor* cursor);
void MSGescCr(ArgCursor* cursor);
void MSGescVw(ArgCursor* cursor);
void MSGescVa(ArgCursor* cursor);
void MSGescV(ArgCursor* cursor);
void MSGescTk(ArgCursor* cursor);
void MSGescT(ArgCursor* cursor);
