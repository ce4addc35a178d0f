// Cell drawer: one cell record to one call of the draw-operation table.
#pragma once
#include "base/display.h"

struct CellRec;
struct DrawArgs;

// The destination rectangle of the last cell that drew.
extern SurfRect lastDrawRect;

// Draws cell n onto surface dst; clip null means the whole destination.
void DRAWcell(int dst, int n, const SurfRect* clip);
// The same for a record outside the drawn cells (the glyph draw's own).
void DRAWcellRecord(int dst, CellRec* c, const SurfRect* clip);
// The draw state of cell c into the record: weights from alpha mode, alpha and
// tone, tone add values, key and draw mode. *index holds DRAWIDX_SCALED for a
// scaled draw and gets the key, alpha and tone bits of the plain-draw index.
// 0 when the alpha mode draws nothing.
int DRAWcellState(DrawArgs* out, const CellRec* c, int* index);
