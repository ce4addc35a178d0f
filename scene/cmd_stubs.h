// Run-time handlers of the scene module's script keywords that are not built yet.
#pragma once
#include "script/handler.h"

// Surface commands
void SURFcmdSInit(ArgCursor* cursor);
void SURFcmdSChk(ArgCursor* cursor);
void SURFcmdSMake(ArgCursor* cursor);
void SURFcmdLoadPic(ArgCursor* cursor);
void SURFcmdSAsyncCtrl(ArgCursor* cursor);
void SURFcmdSSize(ArgCursor* cursor);
void SURFcmdLoadPicAdd(ArgCursor* cursor);
void SURFcmdLoadPicAddA(ArgCursor* cursor);
void SURFcmdSMode(ArgCursor* cursor);
void SURFcmdSErase(ArgCursor* cursor);
void SURFcmdSFillR(ArgCursor* cursor);
void SURFcmdSCopy(ArgCursor* cursor);
void SURFcmdSCopyR(ArgCursor* cursor);
void SURFcmdSCopyRL(ArgCursor* cursor);
void SURFcmdSPrintf(ArgCursor* cursor);
void SURFcmdCellTSet(ArgCursor* cursor);
void SURFcmdCellTReset(ArgCursor* cursor);
void SURFcmdCellI(ArgCursor* cursor);
void SURFcmdSCashCtrl(ArgCursor* cursor);

// Cell commands and redraw commands
void CELLcmdCInit(ArgCursor* cursor);
void CELLcmdCChk(ArgCursor* cursor);
void CELLcmdCAChk(ArgCursor* cursor);
void CELLcmdCAnime(ArgCursor* cursor);
void CELLcmdCExtAnime(ArgCursor* cursor);
void CELLcmdCAStop(ArgCursor* cursor);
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
void CELLcmdCExtDraw(ArgCursor* cursor);
void CELLcmdCExtPrm(ArgCursor* cursor);
void CELLcmdCOvl(ArgCursor* cursor);
void CELLcmdCCell(ArgCursor* cursor);
void CELLcmdCCellA(ArgCursor* cursor);
void CELLcmdCCopy(ArgCursor* cursor);
void CELLcmdCCopyReg(ArgCursor* cursor);
void CELLcmdCWrk(ArgCursor* cursor);
void CELLcmdCLWrk(ArgCursor* cursor);
void CELLcmdCAdjMsg(ArgCursor* cursor);
void CELLcmdWrite(ArgCursor* cursor);
void CELLcmdDispOff(ArgCursor* cursor);
void CELLcmdScreenPos(ArgCursor* cursor);
void CELLcmdScreenClip(ArgCursor* cursor);
void CELLcmdMChkChr(ArgCursor* cursor);
void CELLcmdRedrawWait(ArgCursor* cursor);
void CELLcmdOvlCtrl(ArgCursor* cursor);
void CELLcmdRedrawAll(ArgCursor* cursor);
void CELLcmdForceNoDraw(ArgCursor* cursor);
void CELLcmdPartsBuilt(ArgCursor* cursor);

// Data-buffer commands
void DBUFcmdAxisMapCtrl(ArgCursor* cursor);
void DBUFcmdPrmMapCtrl(ArgCursor* cursor);
void DBUFcmdPalAlloc(ArgCursor* cursor);
void DBUFcmdPalLoad(ArgCursor* cursor);
void DBUFcmdPalFree(ArgCursor* cursor);
void DBUFcmdPalGet(ArgCursor* cursor);
void DBUFcmdPalSet(ArgCursor* cursor);
void DBUFcmdPalSetGroup(ArgCursor* cursor);
void DBUFcmdLTblAlloc(ArgCursor* cursor);
void DBUFcmdLTblLoad(ArgCursor* cursor);
void DBUFcmdLTblFree(ArgCursor* cursor);
void DBUFcmdLTblSet(ArgCursor* cursor);
void DBUFcmdLTblSet2(ArgCursor* cursor);
void DBUFcmdPDiv16Alloc(ArgCursor* cursor);
void DBUFcmdPDiv16Free(ArgCursor* cursor);
void DBUFcmdPDiv16Get(ArgCursor* cursor);
void DBUFcmdPDiv16Set(ArgCursor* cursor);
void DBUFcmdPDiv16Auto(ArgCursor* cursor);
void DBUFcmdRstExAlloc(ArgCursor* cursor);
void DBUFcmdRstExFree(ArgCursor* cursor);
void DBUFcmdRstExGet(ArgCursor* cursor);
void DBUFcmdRstExSet(ArgCursor* cursor);
void DBUFcmdRstExAuto(ArgCursor* cursor);

// Chip commands
void CHIPcmdChipMode(ArgCursor* cursor);
void CHIPcmdChipAlloc(ArgCursor* cursor);
void CHIPcmdChipPrm(ArgCursor* cursor);
void CHIPcmdChipDel(ArgCursor* cursor);
void CHIPcmdChipUpdate(ArgCursor* cursor);

// Screen thumbnail and colour filter
void SNAPcmdScrSnap(ArgCursor* cursor);
void SNAPcmdColFilter(ArgCursor* cursor);

// FreeDB tables
void FDBcmdFreeDBCtrl(ArgCursor* cursor);

// AutoDB sequencer
void ADBcmdAutoDBCtrl(ArgCursor* cursor);
