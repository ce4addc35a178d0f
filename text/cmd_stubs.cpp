// Handlers still to be built: each reads nothing and lets the script go on.
#include "text/cmd_stubs.h"

// Message-window commands
void MSGcmdFontCtrl(ArgCursor* cursor) {}
void MSGcmdTSet(ArgCursor* cursor) {}
void MSGcmdMsgKeySet(ArgCursor* cursor) {}
void MSGcmdMsgKeySts(ArgCursor* cursor) {}
void MSGcmdMsgCSet(ArgCursor* cursor) {}
void MSGcmdMsgCReset(ArgCursor* cursor) {}
void MSGcmdMsgHideGet(ArgCursor* cursor) {}
void MSGcmdMsgHideSet(ArgCursor* cursor) {}
void MSGcmdMsgHideUpd(ArgCursor* cursor) {}
void MSGcmdMsgHideReset(ArgCursor* cursor) {}
void MSGcmdMsgSmooth(ArgCursor* cursor) {}
void MSGcmdMsgRect(ArgCursor* cursor) {}
void MSGcmdMsgFace(ArgCursor* cursor) {}
void MSGcmdMsgVoice(ArgCursor* cursor) {}
void MSGcmdSEKWaitSet(ArgCursor* cursor) {}
void MSGcmdMWBTSet(ArgCursor* cursor) {}
void MSGcmdMWBTUpdate(ArgCursor* cursor) {}
