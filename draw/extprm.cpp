/*
 * Lends parameter slots to cells: the owner word alone marks a claim, which ends by an explicit
 * free or by the sweep once the cell is gone.
 */
#include "draw/extprm.h"
#include "script/regcmd.h"
#include "script/cell.h"

ExtPrmRec ExtPrmTable[EXTPRM_SLOTS + 1];
static const ExtPrmRec extPrmZero = {};

const ExtPrmRec* DRAWextSlot(int n)
{
    if (n <= 0 || n > EXTPRM_SLOTS)
        return &extPrmZero;
    return &ExtPrmTable[n];
}

int DRAWextSlotAlloc(int cell)
{
    if (cell < 0 || cell >= CELL_COUNT)
        return 0;
    uint32_t key = uint32_t(cell) + 1;
    // The whole table is searched for the cell's own slot first; a free one may sit below it, and
    // the cell would then own two.
    for (int n = 1; n <= EXTPRM_SLOTS; n++)
        if (ExtPrmTable[n].owner == key)
            return n;
    for (int n = 1; n <= EXTPRM_SLOTS; n++)
        if (ExtPrmTable[n].owner == 0) {
            // Only the owner is written, so the fields still hold what the last owner left.
            ExtPrmTable[n].owner = key;
            return n;
        }
    return 0;
}

int DRAWextSlotFree(int slot)
{
    if (slot > 0 && slot <= EXTPRM_SLOTS)
        ExtPrmTable[slot].owner = 0;
    return 0;
}

void DRAWextSlotSweep()
{
    for (int n = 1; n <= EXTPRM_SLOTS; n++) {
        uint32_t key = ExtPrmTable[n].owner;
        if (key == 0)
            continue;
        if (key > uint32_t(CELL_COUNT) || !CellTable[key - 1])
            ExtPrmTable[n].owner = 0;
    }
}

int32_t DRAWextPrmOp(int slot, int field, int32_t value, int op)
{
    if (slot <= 0 || slot > EXTPRM_SLOTS || field < 0 || field >= EXTPRM_FIELDS)
        return 0;
    int32_t& x = ExtPrmTable[slot].field[field];
    // The shared field operations; here 0x23 divides signed as 0x13 does.
    SCRfieldOp(&x, value, uint32_t(op), FOP_UDIV_SIGNED);
    return x;
}
