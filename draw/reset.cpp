/*
 * Puts the drawing code's shared global state back to its defaults in one call.
 */
#include "draw/reset.h"
#include <cstring>
#include "draw/celldraw.h"
#include "draw/databuf.h"
#include "draw/drawop.h"
#include "draw/extprm.h"
#include "draw/runmap.h"
#include "draw/warpfx.h"

void DRAWreset()
{
    std::memset(ExtPrmTable, 0, sizeof ExtPrmTable);
    DrawCopyCell = CellRec{};
    // While this is null, DRAWpolyline returns 1 without drawing.
    curDrawCell = nullptr;
    lastDrawRect = SurfRect{};
    DBUFfreeAll();
    DRAWblurRelease();
    DRAWselectTable();
    drawRunMaps = 1;
    drawWeighed = 1;
}
