// The script commands of the page snapshot's lists: the surfaces and cells
// a page saves, and those a restore leaves alone.
#pragma once
#include "script/handler.h"

void PAGEcmdISurfSet(ArgCursor* cursor);
void PAGEcmdISSurfSet(ArgCursor* cursor);
void PAGEcmdISurfReset(ArgCursor* cursor);
void PAGEcmdISSurfReset(ArgCursor* cursor);
void PAGEcmdIChrSet(ArgCursor* cursor);
void PAGEcmdISChrSet(ArgCursor* cursor);
void PAGEcmdIChrReset(ArgCursor* cursor);
void PAGEcmdISChrReset(ArgCursor* cursor);
