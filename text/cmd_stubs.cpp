// Handlers still to be built: each reads nothing and lets the script go on.
#include "text/cmd_stubs.h"

// Message-window commands
void MSGcmdMsgKeySet(ArgCursor*) {}
void MSGcmdMsgKeySts(ArgCursor*) {}
void MSGcmdMsgCSet(ArgCursor*) {}
void MSGcmdMsgCReset(ArgCursor*) {}
void MSGcmdMsgHideGet(ArgCursor*) {}
void MSGcmdMsgHideSet(ArgCursor*) {}
void MSGcmdMsgHideUpd(ArgCursor*) {}
void MSGcmdMsgHideReset(ArgCursor*) {}
void MSGcmdMsgSmooth(ArgCursor*) {}
void MSGcmdMsgRect(ArgCursor*) {}
void MSGcmdMsgFace(ArgCursor*) {}
void MSGcmdMsgVoice(ArgCursor*) {}
void MSGcmdSEKWaitSet(ArgCursor*) {}
void MSGcmdMWBTSet(ArgCursor*) {}
void MSGcmdMWBTUpdate(ArgCursor*) {}
