// Data-buffer commands: the script side of the pool in draw/databuf.h.
// Palettes, lookup tables, warp grids, raster tables, parameter maps and
// axis maps, with the generators that fill them. Every index, count and
// register run is checked against the block and the registers first; a
// command that would leave either does nothing.
#pragma once
#include <cstdint>
#include "script/handler.h"

// Colour operation of PalSet and PalSetGroup on one 0x00RRGGBB entry.
uint32_t DBUFpaletteOp(uint32_t entry, uint32_t colour, int32_t mode, int32_t level);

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
