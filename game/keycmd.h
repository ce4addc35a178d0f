// Key, mouse and cursor commands of the scripts.
#pragma once
#include "script/handler.h"

// Key, mouse and cursor commands
void KEYcmdKeyJump(ArgCursor* cursor);
void KEYcmdKeyStsGet(ArgCursor* cursor);
void KEYcmdKeyStsSet(ArgCursor* cursor);
void KEYcmdKeyMouse(ArgCursor* cursor);
void KEYcmdKeyReset(ArgCursor* cursor);
void KEYcmdMouse(ArgCursor* cursor);
void KEYcmdMPos(ArgCursor* cursor);
void KEYcmdMClip(ArgCursor* cursor);
void KEYcmdMouseReset(ArgCursor* cursor);
void KEYcmdCurCtrl(ArgCursor* cursor);
