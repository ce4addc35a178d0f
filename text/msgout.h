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
void MSGescFaceInit(ArgCursor* cursor);
void MSGescFaceConv(ArgCursor* cursor);
void MSGescFace(ArgCursor* cursor);
void MSGescVoice(ArgCursor* cursor);
void MSGescFaceMode(ArgCursor* cursor);
void MSGescPageKind(ArgCursor* cursor);
