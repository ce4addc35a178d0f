// Flow control: the jumps and the timed wait that every script needs.
#include "script/flow.h"
#include <cstring>
#include "base/pacing.h"
#include "script/cell.h"
#include "script/image.h"
#include "script/vm.h"

ForcedJumpRec ForcedJumpTable[FORCED_JUMP_COUNT];

static void copyName(char* dst, size_t size, const char* src)
{
    size_t n = std::strlen(src);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

uint32_t SCRjumpTaskToLabel(int32_t task, const char* file, const char* label)
{
    CellRec* rec = CELLget(task);
    if (!rec)
        return 0;
    std::memset(rec, 0, sizeof(*rec));
    copyName(rec->taskFile, sizeof(rec->taskFile), file);
    int32_t slot = SCRloadScript(-1, file);
    rec->taskSlot = slot;
    if (slot)
        rec->taskPc = SCRfindLabel(slot, label, 1);
    else
        SCRreportScriptMissing(file, label);  // as a call into it does
    if (task == curTaskId) {
        copyName(curScriptFile, sizeof(curScriptFile), file);
        if (slot) {
            curSlot = slot;
            jumpTarget = rec->taskPc;
        } else {
            jumpTarget = 0;
        }
    }
    return rec->taskPc;
}

void SCRrunForcedJumps()
{
    for (int i = 0; i < FORCED_JUMP_COUNT; i++) {
        ForcedJumpRec& f = ForcedJumpTable[i];
        if ((f.mask & ScriptRequestWord) && !(ScriptRequestWord & SRW_LOAD_PENDING)) {
            SCRjumpTaskToLabel(f.task, f.file, f.label);
            ScriptRequestWord &= ~f.mask;
        }
    }
}

// Jumps within the running script: its name and slot go with the task.
void SCRjumpInScript(uint32_t addr)
{
    jumpTarget = addr;
    handlerStatus |= HS_JUMP;
    if (curTask) {
        // Names are kept zero-padded, so one compare of the field tells
        // whether it already holds the name; anything else is rewritten.
        ScriptSlot* s = SCRslot(curSlot);
        if (s && std::memcmp(curTask->taskFile, s->name, sizeof(curTask->taskFile)) != 0) {
            std::memset(curTask->taskFile, 0, sizeof(curTask->taskFile));
            copyName(curTask->taskFile, sizeof(curTask->taskFile), s->name);
        }
        curTask->taskSlot = curSlot;
    }
}

// The label argument's address in the running script; a string constant
// is looked up once per slot.
static uint32_t labelArg(ArgCursor* c)
{
    if (const ScriptCell* raw = SCRpeekArg(c)) {
        if (raw->kind == OPK_STRING && raw->value != GSX_NONE) {
            c->next++;
            return SCRfindLabelByPool(curSlot, raw->value, 1);
        }
    }
    char label[256] = "";
    SCRgetStringArg(c, label, sizeof(label));
    return SCRfindLabel(curSlot, label, 1);
}

void SCRcmdJump(ArgCursor* c)
{
    SCRjumpInScript(labelArg(c));
}

void SCRcmdIf(ArgCursor* c)
{
    int32_t cond = 0;
    SCRgetIntArg(c, &cond);
    if (cond)
        SCRjumpInScript(labelArg(c));
}

void SCRcmdWait(ArgCursor* c)
{
    int32_t n = 0;
    SCRgetIntArg(c, &n);
    if (SCRreplayGuard() || !curTask)
        return;
    const int32_t period = framePacing.period > 0 ? framePacing.period : 16;
    if (n < 0)
        curTask->waitCount = 0;
    else if (curTask->waitCount > 0)
        curTask->waitCount -= period;
    else
        curTask->waitCount = static_cast<int32_t>(static_cast<uint32_t>(n) * static_cast<uint32_t>(period));
    if (curTask->waitCount > 0)
        handlerStatus |= HS_WAIT;
}
