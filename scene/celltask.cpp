#include "scene/celltask.h"
#include "script/regcmd.h"
#include "plat/codepage.h"
#include <cstring>
#include "draw/extprm.h"
#include "scene/cell.h"
#include "script/flow.h"
#include "script/image.h"
#include "script/vm.h"

CallStackRec CallStack[CALL_STACK_COUNT];

namespace {
CellRec* cellArg(int32_t n) { return (n >= 0 && n < CELL_COUNT) ? CellTable[n] : nullptr; }

void setTaskFile(CellRec* c, const char* file)
{
    // Zero-padded, as the jumps compare the field whole.
    std::memset(c->taskFile, 0, sizeof c->taskFile);
    if (file)
        std::memcpy(c->taskFile, file, strnlen(file, sizeof c->taskFile - 1));
}

void clearStack(int p)
{
    std::memset(&CallStack[p], 0, sizeof CallStack[p]);
}

int listCount()
{
    int n = activeTasks.count;
    return n < 0 ? 0 : n > ACTIVE_TASK_MAX ? ACTIVE_TASK_MAX : n;
}

void stopOne(int32_t n)
{
    CellRec* c = CellTable[n];
    if (!c)
        return;
    std::memset(c->taskFile, 0, sizeof c->taskFile);
    c->taskSlot = 0;
    c->taskPc = 0;
    int p = CELLtaskPosition(n);
    if (p < 0)
        return;
    const int count = listCount();
    for (int i = p; i + 1 < count; i++) {
        activeTasks.task[i] = activeTasks.task[i + 1];
        CallStack[i] = CallStack[i + 1];
    }
    clearStack(count - 1);
    activeTasks.count = count - 1;
}

}  // namespace

int CELLtaskPosition(int32_t cell)
{
    const int count = listCount();
    for (int i = 0; i < count; i++)
        if (activeTasks.task[i] == cell)
            return i;
    return -1;
}

int CELLtaskCallStack(int32_t task)
{
    int p = task == TASK_MAIN ? -1 : CELLtaskPosition(task);
    return p < 0 ? CALL_STACK_MAIN : p;
}

int CELLsetAnime(int32_t cell, const char* file, uint32_t addr)
{
    // The main task runs on its own, never from the list.
    if (cell < 0 || cell >= CELL_DRAWABLE)
        return 0;
    CellRec* c = CellTable[cell];
    if (!c)
        return 0;
    int p = CELLtaskPosition(cell);
    const int count = listCount();
    if (p < 0 && count >= ACTIVE_TASK_MAX)
        return 0;
    setTaskFile(c, file);
    c->taskSlot = curSlot;
    c->taskPc = addr;
    if (p < 0) {
        p = count;
        activeTasks.count = count + 1;
    }
    clearStack(p);
    activeTasks.task[p] = cell;
    // A task that restarts itself goes on at the new address now.
    if (cell == curTaskId) {
        jumpTarget = addr;
        handlerStatus |= HS_JUMP;
    }
    return 0;
}

uint32_t CELLloadAnime(int32_t cell, const char* file, const char* label, int32_t showBox)
{
    char name[SLOT_NAME_SIZE];
    std::memset(name, 0, sizeof name);
    std::memcpy(name, file ? file : "", strnlen(file ? file : "", sizeof name - 5));
    // The extension goes: the last '.' after any '\' or ':'.
    size_t len = std::strlen(name), cut = len;
    for (size_t i = 0; i < len; i++) {
        unsigned char ch = static_cast<unsigned char>(name[i]);
        if (CPisLeadByte(ch) && i + 1 < len) {
            i++;
            continue;
        }
        if (ch == '.')
            cut = i;
        else if (ch == '\\' || ch == ':')
            cut = len;
    }
    name[cut] = 0;
    SCRnormalizePath(name);
    std::strcat(name, ".gks");
    int32_t slot = 0;
    uint32_t addr = SCRfindExtLabel(&slot, -1, name, label ? label : "", showBox);
    if (!addr)
        return 0;
    const int32_t running = curSlot;
    curSlot = slot;
    CELLsetAnime(cell, name, addr);
    if (cell != curTaskId)
        curSlot = running;
    return addr;
}

void CELLstopAnime(int32_t cell)
{
    if (cell < 0) {
        for (int n = 0; n < CELL_DRAWABLE; n++)
            stopOne(n);
    } else if (cell < CELL_COUNT) {
        stopOne(cell);
    }
}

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
    CellRec* c = cellArg(n < 0 ? curTaskId : n);
    if (!c || i < 0 || i > 3)
        return;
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
    if (op == 255) {
        SCRsetReg(value, DRAWextPrmOp(c->extSlot, field, value, 255));
        return;
    }
    DRAWextPrmOp(c->extSlot, field, value, op);
    c->changed = 1;
}
