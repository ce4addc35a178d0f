// Cell commands: creation and erasure, visibility, placement, source
// rectangles, scale, tone, alpha, key and mode, copies and hit tests, and the
// operations behind them that the rest of the system calls.
#pragma once
#include <cstdint>
#include "base/display.h"
#include "script/handler.h"

// Shows or hides the cells 0-1499 chosen by selector (0 group mask, 1 redraw
// mask, other: all) and mask: mode > 0 shows, 0 hides, < 0 pops the show
// stack; push keeps the current value first. Returns 1.
int CELLshowGroup(int32_t selector, uint32_t mask, int32_t mode, int32_t push);
// The ClipRectTable index of rect, appended when new and the table has room;
// the cell (when it exists) takes it. -1 when the table is full.
int CELLsetClip(int32_t cell, const SurfRect* rect);
// The source pixel of the cell under the mouse, or 0 (see the hit rules).
uint32_t CELLpixelUnderMouse(int32_t cell);

// Saturating float-to-integer conversion, truncating toward zero.
int64_t CELLtruncSat(double v);

void CELLcmdCInit(ArgCursor* cursor);
void CELLcmdCChk(ArgCursor* cursor);
void CELLcmdCMake(ArgCursor* cursor);
void CELLcmdCMakeZ(ArgCursor* cursor);
void CELLcmdChangeZ(ArgCursor* cursor);
void CELLcmdCUpdate(ArgCursor* cursor);
void CELLcmdCShow(ArgCursor* cursor);
void CELLcmdCShowGroup(ArgCursor* cursor);
void CELLcmdCDrawMode(ArgCursor* cursor);
void CELLcmdCPos(ArgCursor* cursor);
void CELLcmdCPosZ(ArgCursor* cursor);
void CELLcmdCPosM(ArgCursor* cursor);
void CELLcmdCDrawSurf(ArgCursor* cursor);
void CELLcmdCGroup(ArgCursor* cursor);
void CELLcmdCSurf(ArgCursor* cursor);
void CELLcmdCSrc(ArgCursor* cursor);
void CELLcmdCReduct(ArgCursor* cursor);
void CELLcmdCTone(ArgCursor* cursor);
void CELLcmdCMove(ArgCursor* cursor);
void CELLcmdCAlpha(ArgCursor* cursor);
void CELLcmdCCKey(ArgCursor* cursor);
void CELLcmdCRedraw(ArgCursor* cursor);
void CELLcmdCErase(ArgCursor* cursor);
void CELLcmdCReductXY(ArgCursor* cursor);
void CELLcmdCSrcA(ArgCursor* cursor);
void CELLcmdCToneC(ArgCursor* cursor);
void CELLcmdCAlphaM(ArgCursor* cursor);
void CELLcmdCSrcC(ArgCursor* cursor);
void CELLcmdCSrcAC(ArgCursor* cursor);
void CELLcmdCClip(ArgCursor* cursor);
void CELLcmdCOvl(ArgCursor* cursor);
void CELLcmdCCell(ArgCursor* cursor);
void CELLcmdCCellA(ArgCursor* cursor);
void CELLcmdCCopy(ArgCursor* cursor);
void CELLcmdCCopyReg(ArgCursor* cursor);
void CELLcmdWrite(ArgCursor* cursor);
void CELLcmdDispOff(ArgCursor* cursor);
void CELLcmdScreenPos(ArgCursor* cursor);
void CELLcmdScreenClip(ArgCursor* cursor);
void CELLcmdMChkChr(ArgCursor* cursor);
