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
void MSGescWaitPos(ArgCursor* cursor);
void MSGescTextWait(ArgCursor* cursor);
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
