// Run-time handlers of the text module's script keywords that are not built yet.
#pragma once
#include "script/handler.h"

// Message-window commands
void MSGcmdMsgKeySet(ArgCursor* cursor);
void MSGcmdMsgKeySts(ArgCursor* cursor);
void MSGcmdMsgCSet(ArgCursor* cursor);
void MSGcmdMsgCReset(ArgCursor* cursor);
void MSGcmdMsgHideGet(ArgCursor* cursor);
void MSGcmdMsgHideSet(ArgCursor* cursor);
void MSGcmdMsgHideUpd(ArgCursor* cursor);
void MSGcmdMsgHideReset(ArgCursor* cursor);
void MSGcmdMsgSmooth(ArgCursor* cursor);
void MSGcmdMsgRect(ArgCursor* cursor);
void MSGcmdMsgFace(ArgCursor* cursor);
void MSGcmdMsgVoice(ArgCursor* cursor);
void MSGcmdSEKWaitSet(ArgCursor* cursor);
void MSGcmdMWBTSet(ArgCursor* cursor);
void MSGcmdMWBTUpdate(ArgCursor* cursor);
