#include "script/vm.h"
#include <cstring>
#include "base/shell.h"
#include "game/cmd_stubs.h"
#include "game/page.h"
#include "game/replay.h"
#include "scene/cell.h"
#include "script/flow.h"
#include "script/image.h"
#include "script/keyword.h"

uint32_t handlerStatus = 0;
OperandStackRec OperandStack;
OperandStackRec* SCRargStack = &OperandStack;
int32_t RegisterFile[REG_COUNT];
int32_t TaskLocals[TASK_COUNT][TASK_LOCAL_COUNT];
int32_t curTaskId = TASK_MAIN;
CellRec* curTask = nullptr;
int32_t curSlot = 0;
char curScriptFile[260];
uint32_t nextPc = 0;
uint32_t jumpTarget = 0;
uint32_t ScriptRequestWord = 0;
ActiveTaskListRec activeTasks;

int SCRreplayGuard()
{
    return (PageModeWord & PageModeReplay) && curTaskId == replayTask;
}

namespace {
inline bool isLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Copies text of at most maxLen bytes (to its NUL) into out, cut at a
// character boundary so that it fits outSize bytes with its NUL.
void copyText(char* out, size_t outSize, const char* text, size_t maxLen)
{
    if (!outSize)
        return;
    size_t n = 0;
    while (n < maxLen && text[n]) {
        size_t step = (isLead(static_cast<unsigned char>(text[n])) && n + 1 < maxLen && text[n + 1]) ? 2 : 1;
        if (n + step > outSize - 1)
            break;
        n += step;
    }
    std::memcpy(out, text, n);
    out[n] = 0;
}

void copyRegisterText(char* out, size_t outSize, int64_t reg)
{
    if (reg < 0 || reg >= REG_COUNT)
        return;
    const char* base = reinterpret_cast<const char*>(RegisterFile);
    size_t start = size_t(reg) * 4;
    copyText(out, outSize, base + start, sizeof(RegisterFile) - start);
}
}  // namespace

ArgCursor* SCRgetStringArg(ArgCursor* cursor, char* out, size_t outSize)
{
    if (cursor->next >= cursor->count)
        return cursor;
    const ScriptCell c = SCRargStack->cell[SCRargStack->count + cursor->next];
    cursor->next++;
    if (!out)
        return cursor;
    switch (c.kind) {
    case OPK_STRING: {
        ScriptSlot* s = SCRslot(curSlot);
        if (c.value == GSX_NONE || !s || c.value >= s->image.poolSize)
            copyText(out, outSize, "", 0);
        else
            copyText(out, outSize, s->image.pool + c.value, s->image.poolSize - c.value);
        break;
    }
    case OPK_INT: copyRegisterText(out, outSize, static_cast<int32_t>(c.value)); break;
    case OPK_FLOAT: copyRegisterText(out, outSize, SCRtruncFloatBits(c.value)); break;
    case OPK_REG:
    case OPK_REG_FLOAT:
    case OPK_LOCAL:
    case OPK_LOCAL_FLOAT: {
        int32_t n;
        if (SCRcellInt(c, &n))
            copyRegisterText(out, outSize, n);
        break;
    }
    default: break;
    }
    return cursor;
}

ArgCursor* SCRgetRawArg(ArgCursor* cursor, ScriptCell* out)
{
    if (cursor->next >= cursor->count)
        return cursor;
    const ScriptCell& c = SCRargStack->cell[SCRargStack->count + cursor->next];
    cursor->next++;
    if (out)
        *out = c;
    return cursor;
}

uint32_t SCRrunStatements(uint32_t pc, uint32_t* status)
{
    handlerStatus = 0;
    *status = 0;
    ScriptSlot* slot = SCRslot(curSlot);
    const ScriptCell* code = slot ? slot->image.code : nullptr;
    uint32_t limit = slot ? slot->image.cellCount + 1 : 0;
    OperandStackRec& st = OperandStack;
    uint32_t hs;
    for (;;) {
        // Address 0, an address outside the code, or a stopped game: fatal.
        if (!gameRunning || pc == 0 || pc > limit) {
            hs = HS_FATAL;
            break;
        }
        const uint32_t start = pc;
        jumpTarget = pc;
        const ScriptCell* c = code + (pc - 1);
        while (c->kind & 0x8000) {
            if (st.count < OPERAND_STACK_SIZE)
                st.cell[st.count++] = *c;
            c++;
        }
        handlerStatus = 0;
        nextPc = uint32_t(c - code) + 2;
        const uint16_t kind = c->kind;
        if (KeywordHandler fn = SCRhandlerTable[kind]) {
            ArgCursor cur{0, int8_t(c->argc + SCRleftTable[kind]), kind, c->value};
            st.count = st.count > cur.count ? st.count - cur.count : 0;
            SCRargStack = &st;
            fn(&cur);
        }
        hs = handlerStatus;
        pc = nextPc;
        if (hs & HS_JUMP) {
            pc = jumpTarget;
            // A jump may enter another script.
            slot = SCRslot(curSlot);
            code = slot ? slot->image.code : nullptr;
            limit = slot ? slot->image.cellCount + 1 : 0;
        } else if (hs & HS_REPEAT) {
            pc = start;
        }
        if (hs & HS_ENDS_LOOP)
            break;
    }
    handlerStatus = hs;
    *status = hs;
    return pc;
}

int32_t SCRstartScript(const char* file)
{
    int32_t s = SCRloadScript(-1, file);
    if (!s)
        return 0;
    CellRec* task = CELLget(TASK_MAIN);
    if (!task)
        task = CELLalloc(TASK_MAIN);
    if (!task)
        return 0;
    task->taskPc = SCRfindLabel(s, nullptr, 0);
    task->msgResume = 0;
    task->taskSlot = s;
    curSlot = s;
    std::strncpy(task->taskFile, SCRslot(s)->name, sizeof(task->taskFile) - 1);
    task->taskFile[sizeof(task->taskFile) - 1] = 0;
    return 1;
}

static uint32_t runTask(int32_t id, CellRec* task)
{
    curTaskId = id;
    curTask = task;
    curSlot = task->taskSlot;
    uint32_t status;
    uint32_t pc = SCRrunStatements(task->taskPc, &status);
    if (!(status & HS_TASK_END))
        task->taskPc = pc;
    return status;
}

int SCRrunFrame()
{
    if (ScriptRequestWord & SRW_LOAD_PENDING)
        SAVEperformLoad();
    SCRrunForcedJumps();

    CellRec* mainTask = CELLget(TASK_MAIN);
    if (!mainTask)
        return 1;
    uint32_t status = runTask(TASK_MAIN, mainTask);
    if (!gameRunning || (status & (HS_FATAL | HS_TASK_END)))
        return 1;

    for (int i = 0; i < activeTasks.count && i < ACTIVE_TASK_MAX;) {
        CellRec* task = CELLget(activeTasks.task[i]);
        if (!task) {
            i++;
            continue;
        }
        status = runTask(activeTasks.task[i], task);
        if (!gameRunning || (status & HS_FATAL))
            return 1;
        // A task that ended left the list; the next one now stands at i.
        if (!(status & HS_TASK_END))
            i++;
    }
    return 0;
}

void SCRresetMachine()
{
    SCRfreeAllSlots();
    std::memset(RegisterFile, 0, sizeof(RegisterFile));
    std::memset(TaskLocals, 0, sizeof(TaskLocals));
    std::memset(&OperandStack, 0, sizeof(OperandStack));
    std::memset(&activeTasks, 0, sizeof(activeTasks));
    SCRargStack = &OperandStack;
    curTaskId = TASK_MAIN;
    curTask = nullptr;
    curSlot = 0;
    curScriptFile[0] = 0;
    nextPc = jumpTarget = 0;
    ScriptRequestWord = 0;
    handlerStatus = 0;
}
