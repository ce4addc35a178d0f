/*
 * Gives scripts control of the tasks and extra state of cells: animations started at a label, work
 * words, task locals and a draw effect. CELLworkOp serves both word commands, and its result
 * decides whether value was an operand or the number of a register to fill. The effect commands
 * share the record's extSlot: CELLcmdCExtDraw obtains the slot that CELLcmdCExtPrm then reads and
 * writes.
 */
#include "scene/celltask.h"
#include "script/regcmd.h"
#include "plat/codepage.h"
#include <cstring>
#include "draw/extprm.h"
#include "script/cell.h"
#include "script/flow.h"
#include "script/image.h"
#include "script/vm.h"

namespace {
CellRec* cellArg(int32_t n) { return (n >= 0 && n < CELL_COUNT) ? CellTable[n] : nullptr; }
}  // namespace

int CELLworkOp(int32_t* w, int32_t value, int32_t op)
{
    // The shared field operations as registers have them: a zero divisor
    // gives 0, and 0x80 is no operation here.
    return SCRfieldOp(w, value, uint32_t(op), 0);
}

void CELLcmdCAnime(ArgCursor* a)
{
    int32_t n = -1;
    char label[256] = "";
    SCRgetIntArg(a, &n);
    SCRgetStringArg(a, label, sizeof label);
    if (SCRreplayGuard())
        return;
    uint32_t addr = SCRfindLabel(curSlot, label, 1);
    // An unknown label starts nothing and leaves a running animation as it was.
    if (!addr)
        return;
    const ScriptSlot* s = SCRslot(curSlot);
    CELLsetAnime(n, s ? s->name : "", addr);
}

void CELLcmdCExtAnime(ArgCursor* a)
{
    int32_t n = -1;
    char file[SLOT_NAME_SIZE] = "", label[256] = "";
    SCRgetIntArg(a, &n);
    SCRgetStringArg(a, file, sizeof file);
    SCRgetStringArg(a, label, sizeof label);
    if (SCRreplayGuard())
        return;
    CELLloadAnime(n, file, label, 0);
}

void CELLcmdCAStop(ArgCursor* a)
{
    int32_t n = -1, self = -1;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &self);
    if (SCRreplayGuard())
        return;
    // The main task is never stopped from here.
    if (n >= CELL_DRAWABLE)
        return;
    CELLstopAnime(n);
    // The running task ends its own turn only when self is exactly 1 and the stop covered it, by
    // number or by a negative n.
    if (self == 1 && curTaskId != TASK_MAIN && (n < 0 || n == curTaskId))
        handlerStatus |= HS_TASK_END;
}

void CELLcmdCAChk(ArgCursor* a)
{
    int32_t reg = -1, n = -1;
    SCRgetIntArg(a, &reg);
    SCRgetIntArg(a, &n);
    if (SCRreplayGuard() || reg < 0)
        return;
    // A cell that exists but has no task gives 0, the same as a missing cell.
    SCRsetReg(reg, (cellArg(n) && CELLtaskPosition(n) >= 0) ? 1 : 0);
}

void CELLcmdCWrk(ArgCursor* a)
{
    int32_t n = -1, i = -1, value = 0, op = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &i);
    SCRgetIntArg(a, &value);
    SCRgetIntArg(a, &op);
    if (SCRreplayGuard())
        return;
    // A negative number means the cell of the running task.
    CellRec* c = cellArg(n < 0 ? curTaskId : n);
    if (!c || i < 0 || i > 3)
        return;
    // On a read, value names the register to fill; a negative one drops the result.
    if (!CELLworkOp(&c->work[i], value, op) && value >= 0)
        SCRsetReg(value, c->work[i]);
}

void CELLcmdCLWrk(ArgCursor* a)
{
    int32_t t = -1, i = -1, value = 0, op = 0;
    SCRgetIntArg(a, &t);
    SCRgetIntArg(a, &i);
    SCRgetIntArg(a, &value);
    SCRgetIntArg(a, &op);
    if (SCRreplayGuard())
        return;
    if (t < 0)
        t = curTaskId;
    if (t < 0 || t >= TASK_COUNT || i < 0 || i >= TASK_LOCAL_COUNT)
        return;
    int32_t* w = &TaskLocals[t][i];
    if (!CELLworkOp(w, value, op) && value >= 0)
        SCRsetReg(value, *w);
}

void CELLcmdCExtDraw(ArgCursor* a)
{
    int32_t n = -1, effect = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &effect);
    if (SCRreplayGuard())
        return;
    CellRec* c = cellArg(n);
    if (effect == -1) {
        // Effect -1 without a valid cell sweeps the slots instead of freeing one.
        if (!c) {
            DRAWextSlotSweep();
            return;
        }
        DRAWextSlotFree(c->extSlot);
        c->extSlot = 0;
        c->effect = 0;
        c->changed = 1;
    } else if (c && effect >= 0 && effect <= 47) {
        c->extSlot = DRAWextSlotAlloc(n);
        // Stored one higher, so that 0 can mean no effect: effect 5 is kept as 6.
        c->effect = effect + 1;
        c->changed = 1;
    }
}

void CELLcmdCExtPrm(ArgCursor* a)
{
    int32_t n = -1, field = -1, value = 0, op = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &field);
    SCRgetIntArg(a, &value);
    SCRgetIntArg(a, &op);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c || field < 0 || field >= EXTPRM_FIELDS)
        return;
    // A read leaves the changed flag alone, since the picture stays the same.
    if (op == 255) {
        SCRsetReg(value, DRAWextPrmOp(c->extSlot, field, value, 255));
        return;
    }
    DRAWextPrmOp(c->extSlot, field, value, op);
    c->changed = 1;
}
