// Message text: handlers of the message syntax keywords; the text escapes
// have their own files (escstyle, escruby, escface, escpage, escstand).
#pragma once
#include "script/handler.h"

// Shows one text run in the running task's message window.
void MSGout(ArgCursor* cursor);
// Message block start (its argument: the message window) and end.
void MSGblockBegin(ArgCursor* cursor);
void MSGblockEnd(ArgCursor* cursor);
// Statement end: empties the operand stack.
void MSGstatementEnd(ArgCursor* cursor);
