// Cell drawer: one cell record to one call of the draw-operation table.
#pragma once
#include "base/display.h"

struct CellRec;
struct DrawArgs;
struct BlitPlan;

// The destination rectangle of the last cell that drew.
extern SurfRect lastDrawRect;

// Draws cell n onto surface dst; clip null means the whole destination.
void DRAWcell(int dst, int n, const SurfRect* clip);
// Cell n's draw onto dst within clip worked out once, for a pass that draws
// it a band of rows at a time (DRAWblitRows): 1 for a plain unscaled draw
// (a plan of no rows when it draws nothing), 0 when the cell must be drawn
// through DRAWcell, band by band. Sets no last rectangle.
int DRAWcellPlan(int dst, int n, const SurfRect* clip, BlitPlan* plan);
// The same for a record outside the drawn cells (the glyph draw's own).
void DRAWcellRecord(int dst, CellRec* c, const SurfRect* clip);
// The draw state of cell c into the record: weights from alpha mode, alpha and
// tone, tone add values, key and draw mode. *index holds DRAWIDX_SCALED for a
// scaled draw and gets the key, alpha and tone bits of the plain-draw index.
// 0 when the alpha mode draws nothing.
int DRAWcellState(DrawArgs* out, const CellRec* c, int* index);
