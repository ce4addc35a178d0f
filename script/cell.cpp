/*
 * Manages the table of cell records that serve as sprites and script tasks. CELLalloc and CELLfree
 * own the heap records, and start-up and shut-down wrap the main task around optional hooks. The
 * other functions work on existing records: saving visibility, finding clip rectangles and copying
 * a cell-table entry into a sprite.
 */
#include "script/cell.h"
#include "script/task.h"
#include <algorithm>
#include <cstdlib>
#include "base/surface.h"

CellRec* CellTable[CELL_COUNT];
ClipRectTableRec ClipRectTable = {{{0, 0, 800, 600}}, 1};
void (*CELLstartupHook)() = nullptr;
void (*CELLshutdownHook)() = nullptr;

CellRec* CELLalloc(int n)
{
    if (n < 0 || n >= CELL_COUNT)
        return nullptr;
    // Releasing the old record first stops its script and prevents a leak; pointers to it become
    // invalid.
    CELLfree(n);
    // Fields not set below rely on calloc's zeros.
    CellRec* c = static_cast<CellRec*>(std::calloc(1, sizeof(CellRec)));
    if (!c)
        return nullptr;
    c->drawSurf = 1001;
    c->groupMask = 0xFFFFFFFFu;
    c->redrawMask = 0xFFFFFFFFu;
    c->drawMode = 0x10003;
    c->ratio = 1.0f;
    c->scaleX = c->scaleY = c->scaleZ = 1.0f;
    c->tone = 255;
    c->alpha = 255;
    c->colourKey = 0xFFFFFF;
    CellTable[n] = c;
    return c;
}

void CELLfree(int n)
{
    if (n < 0 || n >= CELL_COUNT || !CellTable[n])
        return;
    // The record's script stops before the record goes.
    CELLstopAnime(n);
    std::free(CellTable[n]);
    CellTable[n] = nullptr;
}

void CELLstartup()
{
    CellRec* task = CELLalloc(CELL_TASK_MAIN);
    if (task)
        task->taskPc = 0;
    if (CELLstartupHook)
        CELLstartupHook();
}

void CELLshutdown()
{
    if (CELLshutdownHook)
        CELLshutdownHook();
    // Freed after the hook, so the main task still exists while the hook runs.
    CELLfree(CELL_TASK_MAIN);
}

void CELLpushShow(CellRec* cell)
{
    if (!cell || cell->showDepth < 0 || cell->showDepth >= 3)
        return;
    cell->showStack[cell->showDepth++] = cell->shown;
}

int32_t CELLpopShow(CellRec* cell)
{
    if (!cell)
        return 0;
    // A depth from a save file outside 1..3 counts as an empty stack.
    if (cell->showDepth <= 0 || cell->showDepth > 3)
        return cell->shown;
    // Only returns the value; cell->shown is left for the caller to set.
    return cell->showStack[--cell->showDepth];
}

const SurfRect* CELLclipRect(int i)
{
    if (i < 0 || i >= ClipRectTable.count || i >= 16)
        return nullptr;
    return &ClipRectTable.rect[i];
}

int CELLselectEntry(int cell, int entry, int surface)
{
    CellRec* c = CELLget(cell);
    if (!c)
        return 0;
    SurfRec* r = DXGLgetSurf(surface == -1 ? c->srcSurf : surface);
    // The entry number comes from scripts: outside the table nothing changes.
    if (!r || !r->cellTable || entry < 0 || entry >= std::max(r->cellCount, 1))
        return 0;
    const SurfCellRec& e = r->cellTable[entry];
    // Selecting identical values succeeds without marking the cell as changed.
    if (c->srcX == e.x && c->srcY == e.y && c->srcW == e.width && c->srcH == e.height &&
        c->originX == e.originX && c->originY == e.originY)
        return 1;
    c->srcX = e.x;
    c->srcY = e.y;
    c->srcW = e.width;
    c->srcH = e.height;
    c->originX = e.originX;
    c->originY = e.originY;
    if (c->shown)
        c->changed = 1;
    return 1;
}
