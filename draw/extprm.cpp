#include "draw/extprm.h"
#include "scene/cell.h"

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
    for (int n = 1; n <= EXTPRM_SLOTS; n++)
        if (ExtPrmTable[n].owner == key)
            return n;
    for (int n = 1; n <= EXTPRM_SLOTS; n++)
        if (ExtPrmTable[n].owner == 0) {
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
    uint32_t ux = uint32_t(x), uv = uint32_t(value);
    switch (op) {
    case 0x00: x = value; break;
    case 0x01: x = int32_t(ux | uv); break;
    case 0x02: x = int32_t(ux & ~uv); break;
    case 0x03: x = int32_t(ux & uv); break;
    case 0x04: x = int32_t(ux ^ uv); break;
    case 0x10: x = int32_t(ux + uv); break;
    case 0x11: x = int32_t(ux - uv); break;
    case 0x12:
    case 0x22: x = int32_t(ux * uv); break;
    case 0x13:
    case 0x23:
        // In 64 bits: the most negative value divided by -1 wraps to itself.
        x = value == 0 ? 0 : int32_t(uint32_t(int64_t(x) / value));
        break;
    case 0x14:
        x = value == 0 ? 0 : int32_t(int64_t(x) % value);
        break;
    default: break;
    }
    return x;
}
