#include "script/vm.h"
#include "plat/codepage.h"
#include <bit>
#include <cstring>
#include <string>
#include "base/app.h"
#include "plat/debug.h"
#include "script/pagemode.h"
#include "script/cell.h"
#include "script/flow.h"
#include "script/util.h"
#include "script/math.h"
#include "script/flowcmd.h"
#include "script/image.h"
#include "script/keyword.h"
#include "script/ops.h"
#include "script/task.h"
#include "script/translate.h"

uint32_t handlerStatus = 0;
OperandStackRec OperandStack;
OperandStackRec* SCRargStack = &OperandStack;
int32_t RegisterFile[REG_COUNT];
int32_t TaskLocals[TASK_COUNT][TASK_LOCAL_COUNT];
int32_t curTaskId = TASK_MAIN;
CellRec* curTask = nullptr;
void (*SCRpendingLoadHook)() = nullptr;
int32_t curSlot = 0;
char curScriptFile[260];
uint32_t nextPc = 0;
uint32_t jumpTarget = 0;
uint32_t ScriptRequestWord = 0;
ActiveTaskListRec activeTasks;
std::atomic<int> SCRspinCheck{0};
int (*SCRspinHook)() = nullptr;

namespace {
std::string stopReason;
}

void SCRsetStopReason(const std::string& text)
{
    if (stopReason.empty())
        stopReason = text;
}

std::string SCRrunningTaskName()
{
    ScriptSlot* s = SCRslot(curSlot);
    const std::string file = s ? std::string(" (") + s->file + ")" : "";
    if (curTaskId == TASK_MAIN)
        return "the main script" + file;
    return "the script of cell " + std::to_string(curTaskId) + file;
}

size_t SCRrunningPlace(char* out, size_t size)
{
    size_t n = 0;
    // Cut between Shift-JIS characters; plain loops, as a signal handler calls it.
    auto putBytes = [&](const char* s, const char* end) {
        while (s < end && *s) {
            const size_t k = CPisLeadByte((unsigned char)*s) && s + 1 < end && s[1] ? 2 : 1;
            if (n + k >= size) break;
            for (size_t j = 0; j < k; j++) out[n++] = *s++;
        }
    };
    auto put = [&](const char* s) { putBytes(s, s + strlen(s)); };
    if (!size) return 0;
    if (curTaskId == TASK_MAIN) {
        put("the main script");
    } else {
        char num[12];
        int k = 0;
        for (uint32_t v = uint32_t(curTaskId); k == 0 || v; v /= 10) num[k++] = char('0' + v % 10);
        put("the script of cell ");
        while (k) {
            const char d[2] = {num[--k], 0};
            put(d);
        }
    }
    const ScriptSlot* s = SCRslot(curSlot);
    if (s && s->file[0]) {
        put(", in ");
        put(s->file);
        // The last label at or before the place; the latest jump or
        // statement handed over is the best place known while it runs.
        const ScriptImage& img = s->image;
        const uint32_t pc = jumpTarget ? jumpTarget : (curTask ? curTask->taskPc : 0);
        const char* best = nullptr;
        uint32_t bestAt = 0;
        for (uint32_t i = 0; pc && img.labels && i < img.labelCount; i++) {
            const LabelEntry& l = img.labels[i];
            if (l.codeOffset == GSX_NONE || l.nameOffset == GSX_NONE || l.nameOffset >= img.poolSize) continue;
            const uint32_t at = SCRaddrFromOffset(l.codeOffset);
            if (at <= pc && (!best || at >= bestAt)) {
                best = img.pool + l.nameOffset;
                bestAt = at;
            }
        }
        if (best) {
            put(" after label \"");
            putBytes(best, img.pool + img.poolSize);
            put("\"");
        }
    }
    out[n] = 0;
    return n;
}

// A code address the running task cannot go on at.
static void stopNowhere(uint32_t pc)
{
    const char* lookup = SCRlastLookupFailure();
    if (lookup[0])
        SCRsetStopReason(SCRrunningTaskName() + " jumped nowhere: " + lookup);
    else if (pc == 0)
        SCRsetStopReason(SCRrunningTaskName() + " had no place to go on: a jump, call or return named a label or script that is not there");
    else
        SCRsetStopReason(SCRrunningTaskName() + " jumped past the end of its code");
}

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
    const ScriptCell* arg = SCRtakeArg(cursor);
    if (!arg || !out)
        return cursor;
    const ScriptCell c = *arg;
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

// Binary operators: the keyword indexes from * to =.
enum : uint16_t { KW_FIRST_BINARY = 16, BINARY_COUNT = KW_ASSIGN - KW_FIRST_BINARY + 1 };

// Writes an operand cell in one store.
SCR_INLINE void putCell(ScriptCell& dst, uint16_t kind, uint32_t value)
{
    const uint64_t v = uint64_t(kind) << 16 | uint64_t(value) << 32;
    std::memcpy(&dst, &v, sizeof(v));
}

// The integer an operand gives an operator: 0 when it stands for none.
SCR_INLINE int32_t cellValue(const ScriptCell& c)
{
    int32_t v = 0;
    SCRcellInt(c, &v);
    return v;
}

// A binary operator cell with its two operands (span is 0 when the
// operators go through their handlers): argc and kind in one compare.
SCR_INLINE bool isBinary(const ScriptCell* c, uint32_t span)
{
    uint32_t head;
    std::memcpy(&head, c, sizeof(head));
    return std::rotr((head >> 8) - (2u | uint32_t(KW_FIRST_BINARY) << 8), 8) < span;
}

// What the operator's handler would push, for the left cell and the value
// of the right one; kind is one of the binary operators.
SCR_INLINE int32_t binary(uint16_t kind, const ScriptCell& left, int32_t b)
{
    if (kind == KW_ASSIGN) {
        if (left.kind == OPK_REG && left.value < REG_COUNT)
            RegisterFile[left.value] = b;
        else
            SCRstoreTarget(left, b);
        return b;
    }
    // Left operands are mostly registers (right ones mostly constants).
    const int32_t a = left.kind == OPK_REG && left.value < REG_COUNT ? RegisterFile[left.value] : cellValue(left);
    switch (kind) {
    case 16: return int32_t(U(a) * U(b));
    case 17: return SCRdiv(a, b);
    case 18: return SCRmod(a, b);
    case 19: return int32_t(U(a) + U(b));
    case 20: return int32_t(U(a) - U(b));
    case 21: return int32_t(U(a) << (b & 31));
    case 22: return a >> (b & 31);
    case 23: return a <= b;
    case 24: return a < b;
    case 25: return a >= b;
    case 26: return a > b;
    case 27: return a == b;
    case 28: return a != b;
    case 29: return a & b;
    case 30: return a ^ b;
    case 31: return a | b;
    case 32: return a != 0 && b != 0;
    case 33: return a != 0 || b != 0;
    default: __builtin_unreachable();
    }
}
}  // namespace

namespace {

// The operators of the records, one instance for each.
enum : uint16_t {
#define SCR_BIN_ENUM(name) B_##name,
    SCR_BINARY_OPS(SCR_BIN_ENUM)
#undef SCR_BIN_ENUM
};
template <uint16_t B>
SCR_INLINE int32_t binop(int32_t a, int32_t b)
{
    if constexpr (B == B_Mul) return int32_t(U(a) * U(b));
    else if constexpr (B == B_Div) return SCRdiv(a, b);
    else if constexpr (B == B_Mod) return SCRmod(a, b);
    else if constexpr (B == B_Add) return int32_t(U(a) + U(b));
    else if constexpr (B == B_Sub) return int32_t(U(a) - U(b));
    else if constexpr (B == B_Shl) return int32_t(U(a) << (b & 31));
    else if constexpr (B == B_Shr) return a >> (b & 31);
    else if constexpr (B == B_Le) return a <= b;
    else if constexpr (B == B_Lt) return a < b;
    else if constexpr (B == B_Ge) return a >= b;
    else if constexpr (B == B_Gt) return a > b;
    else if constexpr (B == B_Eq) return a == b;
    else if constexpr (B == B_Ne) return a != b;
    else if constexpr (B == B_And) return a & b;
    else if constexpr (B == B_Xor) return a ^ b;
    else if constexpr (B == B_Or) return a | b;
    else if constexpr (B == B_LogAnd) return a != 0 && b != 0;
    else return a != 0 || b != 0;
}

#if defined(__GNUC__)
#define SCR_HAVE_THREADED 1
#else
#define SCR_HAVE_THREADED 0
#endif

// At a jump or a command's statement end: 1 when the task is to yield
// there (see SCRspinCheck). One relaxed load on the way of every loop and
// after every command.
SCR_INLINE bool spinYield()
{
    return SCRspinCheck.load(std::memory_order_relaxed) && SCRspinHook && SCRspinHook();
}

// The records of the slot's image, made at its first run.
SCR_INLINE const XCode* translationOf(ScriptSlot* slot, int32_t slotId)
{
    return !slot ? nullptr : slot->image.xlatTried ? slot->image.xlat : SCRtranslation(slot, slotId);
}

// The statement loop. Mode VM_PLAIN walks the cells only; the other modes
// run a statement's record where it has one (see translate.h) and the
// cells everywhere else, with the same effects.
template <int Mode>
uint32_t runStatements(uint32_t pc, uint32_t* status)
{
    constexpr bool kRecords = Mode != VM_PLAIN;
    handlerStatus = 0;
    *status = 0;
    ScriptSlot* slot = SCRslot(curSlot);
    const ScriptCell* code = slot ? slot->image.code : nullptr;
    uint32_t limit = slot ? slot->image.cellCount + 1 : 0;
    OperandStackRec& st = OperandStack;
    // The operators, statement ends, global references and If jumps are done
    // in place: the same work as their handlers without the call.
    constexpr uint32_t span = BINARY_COUNT;
    // The label the last inline If jumped to and its address; forgotten
    // whenever a handler runs, since it may change the script or the task.
    uint32_t lastLabel = GSX_NONE, lastAddr = 0;
    // The stack count, kept here between handler calls.
    int32_t n = st.count;
    uint32_t hs = 0;
    const ScriptCell* c;
    const ScriptCell* start;
    // The records of the running code, the slot they belong to, and whether
    // the task already names that script (no handler ran since a jump).
    const XCode* xl = nullptr;
    int32_t xslot = curSlot;
    bool named = false;
    if constexpr (kRecords)
        xl = translationOf(slot, xslot);
    // Address 0, an address outside the code, or a stopped game: fatal.
    if (!gameRunning || pc == 0 || pc > limit) {
        if (gameRunning)
            stopNowhere(pc);
        hs = HS_FATAL;
        goto done;
    }
    c = start = code + (pc - 1);
    for (;;) {
        if constexpr (kRecords) {
            if (xl && xslot == curSlot) {
                const uint32_t e = xl->entry[c - code];
                if (e != XOP_NONE) {
#include "script/vmrecords.inc"
                }
            }
        }
    plainRun: __attribute__((unused));
        int32_t acc;
        uint32_t label;
        uint16_t kind;
        // The operand cells before the keyword stay in the code until
        // something other than an operator needs them on the stack.
        const ScriptCell* const run = c;
        while (c->kind & 0x8000)
            c++;
        int32_t r = int32_t(c - run);
        if (n + r > OPERAND_STACK_SIZE) {
            // Too many for the stack: the pushes past its end are dropped.
            for (const ScriptCell* p = run; p < c && n < OPERAND_STACK_SIZE; p++)
                st.cell[n++] = *p;
            r = 0;
        }
        // A run of binary operators keeps its result in acc, in place of
        // stack cell t; the cells below t are on the stack below n and
        // still in the code from n on.
        if (isBinary(c, span) && n + r >= 2) {
            int32_t t = n + r - 1;
            acc = cellValue(r ? run[r - 1] : st.cell[t]);
            // Left operands still in the code, then those on the stack.
            while (t > n) {
                acc = binary(c->kind, run[t - 1 - n], acc);
                --t;
                if (!isBinary(++c, span))
                    goto runDone;
            }
            while (t >= 1) {
                acc = binary(c->kind, st.cell[t - 1], acc);
                --t;
                if (!isBinary(++c, span))
                    break;
            }
        runDone:
            start = c;
            if (c->kind == KW_STATEMENT_END) {
                n = 0;
                start = ++c;
                continue;
            }
            for (int32_t i = n; i < t; i++)
                st.cell[i] = run[i - n];
            n = t;
            // The condition of an If with a label constant.
            if (c->kind == OPK_STRING && c->value != GSX_NONE && c[1].kind == KW_IF &&
                c[1].argc == 2 && n < OPERAND_STACK_SIZE - 1) {
                label = c->value;
                c++;
                goto inlineIfRun;
            }
            putCell(st.cell[n++], OPK_INT, U(acc));
            continue;
        }
        for (int32_t i = 0; i < r; i++)
            st.cell[n + i] = run[i];
        n += r;
        kind = c->kind;
        // A plain statement end only empties the stack. It ends every
        // command, so a straight run of slow commands asks the spin watch
        // here as a loop does at its jumps.
        if (kind == KW_STATEMENT_END) {
            n = 0;
            start = ++c;
            if (spinYield()) {
                pc = uint32_t(c - code) + 1;
                hs = HS_YIELD;
                break;
            }
            continue;
        }
        if (kind == KW_GLOBAL && c->argc == 1 && n >= 1) {
            putCell(st.cell[n - 1], OPK_REG, U(cellValue(st.cell[n - 1])));
            start = ++c;
            continue;
        }
        // If with a label constant.
        if (kind == KW_IF && c->argc == 2 && n >= 2 && st.cell[n - 1].kind == OPK_STRING &&
            st.cell[n - 1].value != GSX_NONE) {
            label = st.cell[n - 1].value;
            acc = cellValue(st.cell[n - 2]);
            n -= 2;
        inlineIfRun:
            if (!acc) {
                start = ++c;
                continue;
            }
            nextPc = uint32_t(c - code) + 2;
            if (label == lastLabel) {
                // Nothing ran since the same jump: the task already names
                // this script.
                jumpTarget = lastAddr;
                if (spinYield()) {
                    pc = lastAddr;
                    hs = HS_YIELD;
                    break;
                }
                c = start = code + (lastAddr - 1);
                continue;
            }
            st.count = n;
            handlerStatus = 0;
            const uint32_t addr = SCRfindLabelByPool(curSlot, label, 1);
            SCRjumpInScript(addr);
            hs = handlerStatus;
            if constexpr (kRecords)
                named = true;
            if (addr && addr <= limit) {
                lastLabel = label;
                lastAddr = addr;
            }
            goto jumped;
        }
        {
            // Loaded keyword cells carry their whole argument count (see image.h).
            const uint32_t here = uint32_t(start - code) + 1;
            jumpTarget = here;
            handlerStatus = 0;
            nextPc = uint32_t(c - code) + 2;
            if (KeywordHandler fn = SCRhandlerTable[kind]) {
                ArgCursor cur{0, c->argc, kind, c->value};
                st.count = n > cur.count ? n - cur.count : 0;
                SCRargStack = &st;
                fn(&cur);
                lastLabel = GSX_NONE;
                if constexpr (kRecords)
                    named = false;
            } else {
                st.count = n;
            }
            n = st.count;
            hs = handlerStatus;
            // A handler that dropped the running script without a jump
            // leaves nothing to go on with.
            if (!gameRunning || (!(hs & HS_JUMP) && slot->image.code != code)) {
                if (gameRunning)
                    SCRsetStopReason(SCRrunningTaskName() + " lost its script while it ran: the script in its slot was replaced");
                hs = HS_FATAL;
                pc = nextPc;
                break;
            }
            // The handler may have put another image in the slot.
            if constexpr (kRecords)
                xl = translationOf(slot, xslot);
            if (!hs) {
                // Handlers never move nextPc, so the next cell follows this one.
                start = ++c;
                continue;
            }
            if (hs & HS_REPEAT && !(hs & HS_JUMP))
                pc = here;
            else
                pc = nextPc;
        }
        if (hs & HS_JUMP) {
        jumped:
            pc = jumpTarget;
            // A jump may enter another script, even one loaded into the
            // same slot just now, so the code is fetched again.
            slot = SCRslot(curSlot);
            code = slot ? slot->image.code : nullptr;
            limit = slot ? slot->image.cellCount + 1 : 0;
            if constexpr (kRecords) {
                xslot = curSlot;
                xl = translationOf(slot, xslot);
            }
        }
        if (hs & HS_ENDS_LOOP)
            break;
        if ((hs & HS_JUMP) && spinYield()) {
            hs |= HS_YIELD;
            break;
        }
        if (pc == 0 || pc > limit) {
            stopNowhere(pc);
            hs = HS_FATAL;
            break;
        }
        c = start = code + (pc - 1);
    }
done:
    st.count = n;
    handlerStatus = hs;
    *status = hs;
    return pc;
}

}  // namespace

void (*SCRstatementsObserver)(uint32_t pc, uint32_t status) = nullptr;

uint32_t SCRrunStatements(uint32_t pc, uint32_t* status)
{
    uint32_t next;
    switch (SCRvmMode) {
    case VM_PLAIN: next = runStatements<VM_PLAIN>(pc, status); break;
#if SCR_HAVE_THREADED
    case VM_SWITCH: next = runStatements<VM_SWITCH>(pc, status); break;
    default: next = runStatements<VM_THREADED>(pc, status); break;
#else
    default: next = runStatements<VM_SWITCH>(pc, status); break;
#endif
    }
    if (SCRstatementsObserver)
        SCRstatementsObserver(next, *status);
    return next;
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
    std::memset(task->taskFile, 0, sizeof task->taskFile);
    std::memcpy(task->taskFile, SCRslot(s)->name, strnlen(SCRslot(s)->name, sizeof task->taskFile - 1));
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

// A game that a script stopped says why on standard error; its end is
// otherwise the normal one.
static int stopped()
{
    if (gameRunning)
        PLATauthorNote("the game ends: %s",
            (stopReason.empty() ? SCRrunningTaskName() + " stopped it with a fatal error" : stopReason).c_str());
    stopReason.clear();
    return 1;
}

int SCRrunFrame()
{
    // Lookups that failed in an earlier frame did not stop the game.
    if (SCRlastLookupFailure()[0])
        SCRsetLookupFailure("");
    if (ScriptRequestWord & SRW_LOAD_PENDING) {
        if (SCRpendingLoadHook)
            SCRpendingLoadHook();
        else
            ScriptRequestWord &= ~SRW_LOAD_PENDING;
    }
    SCRrunForcedJumps();

    CellRec* mainTask = CELLget(TASK_MAIN);
    if (!mainTask)
        return 1;
    uint32_t status = runTask(TASK_MAIN, mainTask);
    if (gameRunning && (status & HS_FATAL))
        return stopped();
    if (!gameRunning || (status & HS_TASK_END))
        return 1;

    // Every task runs once while it is listed: a stop moves the later ones
    // down, so the next to run is the first listed that has not run yet,
    // wherever the stop was.
    CELLbeginTurns();
    for (;;) {
        const int count = activeTasks.count < ACTIVE_TASK_MAX ? activeTasks.count : ACTIVE_TASK_MAX;
        int i = 0;
        while (i < count && !(CELLget(activeTasks.task[i]) && CELLtakeTurn(activeTasks.task[i])))
            i++;
        if (i >= count)
            break;
        const int32_t id = activeTasks.task[i];
        status = runTask(id, CELLget(id));
        if (gameRunning && (status & HS_FATAL))
            return stopped();
        if (!gameRunning)
            return 1;
    }
    return 0;
}

void SCRreset()
{
    // Cells first: freeing one stops its script in the task list.
    for (int i = 0; i < CELL_COUNT; i++)
        CELLfree(i);
    ClipRectTable = ClipRectTableRec{{{0, 0, 800, 600}}, 1};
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
    std::memset(CallStack, 0, sizeof(CallStack));
    std::memset(ReserveTable, 0, sizeof(ReserveTable));
    std::memset(ForcedJumpTable, 0, sizeof(ForcedJumpTable));
    switchValue = 0;
    stopReason.clear();
    SCRsetLookupFailure("");
    PageModeWord = PageModeSkipKeys | PageModeAutoKey;
    replayTask = -1;
    mathRandomState = 0;
    mathMt = MathMtState{{0}, {0}, 625, 0, 0};
    SCRdebugTimerExit();
    SCRvmMode = SCRvmModeFromEnv();
}
