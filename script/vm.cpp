#include "script/vm.h"
#include "plat/codepage.h"
#include <cstring>
#include "base/shell.h"
#include "game/cmd_stubs.h"
#include "game/page.h"
#include "game/replay.h"
#include "scene/cell.h"
#include "script/flow.h"
#include "script/image.h"
#include "script/keyword.h"
#include "script/ops.h"
#include "text/msgout.h"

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

// Copies text of at most maxLen bytes (to its NUL) into out, cut at a
// character boundary so that it fits outSize bytes with its NUL.
void copyText(char* out, size_t outSize, const char* text, size_t maxLen)
{
    if (!outSize)
        return;
    size_t n = 0;
    while (n < maxLen && text[n]) {
        size_t step = (CPisLeadByte(static_cast<unsigned char>(text[n])) && n + 1 < maxLen && text[n + 1]) ? 2 : 1;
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

namespace {
inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// Writes an operand cell in one store.
SCR_INLINE void putCell(ScriptCell& dst, uint16_t kind, uint32_t value)
{
    const uint64_t v = uint64_t(kind) << 16 | uint64_t(value) << 32;
    std::memcpy(&dst, &v, sizeof(v));
}

// One operator on the top operands of st (n of them in use); 0 when it
// must go through its handler.
SCR_INLINE bool inlineOperator(const ScriptCell* c, OperandStackRec& st, int32_t& n)
{
    const uint16_t kind = c->kind;
    if (c->argc == 2 && kind >= 16 && kind <= KW_ASSIGN) {
        ScriptCell& x = st.cell[n - 2];
        int32_t a = 0, b = 0;
        SCRcellInt(st.cell[n - 1], &b);
        if (kind == KW_ASSIGN) {
            if (x.kind != OPK_REG || x.value >= REG_COUNT)
                return false;
            RegisterFile[x.value] = b;
        } else {
            SCRcellInt(x, &a);
            switch (kind) {
            case 16: b = int32_t(U(a) * U(b)); break;
            case 17: b = SCRdiv(a, b); break;
            case 18: b = SCRmod(a, b); break;
            case 19: b = int32_t(U(a) + U(b)); break;
            case 20: b = int32_t(U(a) - U(b)); break;
            case 21: b = int32_t(U(a) << (b & 31)); break;
            case 22: b = a >> (b & 31); break;
            case 23: b = a <= b; break;
            case 24: b = a < b; break;
            case 25: b = a >= b; break;
            case 26: b = a > b; break;
            case 27: b = a == b; break;
            case 28: b = a != b; break;
            case 29: b = a & b; break;
            case 30: b = a ^ b; break;
            case 31: b = a | b; break;
            case 32: b = a != 0 && b != 0; break;
            case 33: b = a != 0 || b != 0; break;
            default: return false;
            }
        }
        putCell(x, OPK_INT, U(b));
        n--;
        return true;
    }
    if (c->argc == 1 && kind == KW_GLOBAL) {
        int32_t r = 0;
        SCRcellInt(st.cell[n - 1], &r);
        putCell(st.cell[n - 1], OPK_REG, U(r));
        return true;
    }
    return false;
}
}  // namespace

uint32_t SCRrunStatements(uint32_t pc, uint32_t* status)
{
    handlerStatus = 0;
    *status = 0;
    ScriptSlot* slot = SCRslot(curSlot);
    const ScriptCell* code = slot ? slot->image.code : nullptr;
    uint32_t limit = slot ? slot->image.cellCount + 1 : 0;
    OperandStackRec& st = OperandStack;
    const bool plainEnd = SCRhandlerTable[KW_STATEMENT_END] == MSGstatementEnd;
    // The operators whose own handlers stand in the table (tests may put others in).
    uint64_t inlineMask = 0;
    for (int k = KW_GLOBAL; k <= KW_ASSIGN; k++)
        if (SCRhandlerTable[k] == KeywordTable[k].handler)
            inlineMask |= uint64_t(1) << k;
    const bool inlineIf = SCRhandlerTable[KW_IF] == SCRcmdIf;
    uint32_t hs = 0;
    // Address 0, an address outside the code, or a stopped game: fatal.
    if (!gameRunning || pc == 0 || pc > limit) {
        hs = HS_FATAL;
        goto done;
    }
    // The stack count lives in n while operators run in place; handlers
    // see it in the stack record.
    for (const ScriptCell* start = code + (pc - 1);;) {
        const ScriptCell* c = start;
        uint32_t here = 0;
        // The stack count stays in n while operators run in place; the
        // handlers find it in the stack record.
        int32_t n = st.count;
        for (;;) {
            if (c->kind & 0x8000) {
                ScriptCell* top = st.cell + n;
                ScriptCell* const full = st.cell + OPERAND_STACK_SIZE;
                do {
                    if (top < full)
                        *top++ = *c;
                    c++;
                } while (c->kind & 0x8000);
                n = int32_t(top - st.cell);
            }
            // The common operators are done in place when their handlers
            // stand in the table and their operands are all there: the same
            // values, without a call.
            if (!(c->kind < 64 && ((inlineMask >> c->kind) & 1) && n >= c->argc && inlineOperator(c, st, n))) {
                // If with a label constant: the handler's work without its call.
                if (c->kind != KW_IF || !inlineIf || c->argc != 2 || n < 2 || st.cell[n - 1].kind != OPK_STRING ||
                    st.cell[n - 1].value == GSX_NONE)
                    break;
                int32_t cond = 0;
                SCRcellInt(st.cell[n - 2], &cond);
                n -= 2;
                if (cond) {
                    st.count = n;
                    handlerStatus = 0;
                    nextPc = uint32_t(c - code) + 2;
                    SCRjumpInScript(SCRfindLabelByPool(curSlot, st.cell[n + 1].value, 1));
                    hs = handlerStatus;
                    goto jumped;
                }
            }
            start = ++c;
            // A plain statement end only empties the stack: done here.
            if (c->kind == KW_STATEMENT_END && plainEnd) {
                n = 0;
                start = ++c;
            }
        }
        // Loaded keyword cells carry their whole argument count (see image.h).
        here = uint32_t(start - code) + 1;
        jumpTarget = here;
        handlerStatus = 0;
        nextPc = uint32_t(c - code) + 2;
        if (KeywordHandler fn = SCRhandlerTable[c->kind]) {
            ArgCursor cur{0, int8_t(c->argc), c->kind, c->value};
            st.count = n > cur.count ? n - cur.count : 0;
            SCRargStack = &st;
            fn(&cur);
        } else {
            st.count = n;
        }
        hs = handlerStatus;
        // A handler that dropped the running script without a jump leaves
        // nothing to go on with.
        if (!gameRunning || (!(hs & HS_JUMP) && slot->image.code != code)) {
            hs = HS_FATAL;
            pc = nextPc;
            break;
        }
        if (!hs) {
            // Handlers never move nextPc, so the next cell follows this one.
            // A plain statement end only empties the stack: done here.
            start = c + 1;
            if (start->kind == KW_STATEMENT_END && plainEnd) {
                st.count = 0;
                start++;
            }
            continue;
        }
        if (hs & HS_JUMP) {
        jumped:
            pc = jumpTarget;
            // A jump may enter another script, even one loaded into the
            // same slot just now, so the code is fetched again.
            slot = SCRslot(curSlot);
            code = slot ? slot->image.code : nullptr;
            limit = slot ? slot->image.cellCount + 1 : 0;
        } else if (hs & HS_REPEAT) {
            pc = here;
        } else {
            pc = nextPc;
        }
        if (hs & HS_ENDS_LOOP)
            break;
        if (pc == 0 || pc > limit) {
            hs = HS_FATAL;
            break;
        }
        start = code + (pc - 1);
    }
done:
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
