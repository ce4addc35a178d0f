// Surface commands: make, load, erase, fill and copy numbered surfaces, the
// load permits and the picture cache settings, and the sprite-sheet cell
// tables built by CellTSet and CellI.
#pragma once
#include <cstdint>
#include "base/surface.h"
#include "script/handler.h"

// The cell-table builder of CellTSet and CellI.
struct CellTableBuilderRec {
    int32_t target;
    int32_t count;
    SurfCellRec* entries;  // heap, count entries
};
extern CellTableBuilderRec CellTableBuilder;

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
void SURFcmdCellTSet(ArgCursor* cursor);
void SURFcmdCellTReset(ArgCursor* cursor);
void SURFcmdCellI(ArgCursor* cursor);
void SURFcmdSCashCtrl(ArgCursor* cursor);
