// Flow control beyond the plain jumps: calls and returns with their stacks,
// script changes, forced jumps and reservations, the structured blocks and
// the counted loop.
#include "script/flowcmd.h"
#include "plat/codepage.h"
#include <cstdint>
#include <cstring>
#include <string>
#include "base/app.h"
#include "script/cell.h"
#include "script/flow.h"
#include "script/image.h"
#include "script/util.h"
#include "script/vm.h"

// Moves script execution between labels, script files and tasks by changing a task's slot and code
// address, for the running task mostly through SCRjumpInScript, which also raises HS_JUMP. Calls
// save the caller's file name and code offset on the task's stack; a return loads that file again
// and turns the offset back into an address. Block keywords carry an index into the script's block
// table and search it by kind and depth for the place to continue. Reservations lie in
// ReserveTable until their task reaches SCRcmdWaitR. curSlot has to be set before SCRjumpInScript
// is called, because that function copies it into the task.
ReserveSlotRec ReserveTable[RESERVE_SLOT_COUNT];
// Kept outside the handlers because each Case runs as a statement of its own, after the Switch
// that set the value has finished.
int32_t switchValue = 0;

namespace {

enum : int { NAME_SIZE = 260, LABEL_SIZE = 256 };


// Copies src (at most srcMax bytes of it: saved records need not hold a
// NUL) cut to size - 1 bytes at a character boundary; the rest of dst is zeroed.
void copyName(char* dst, size_t size, const char* src, size_t srcMax = SIZE_MAX)
{
    size_t n = 0;
    while (n < srcMax && src[n]) {
        // A lead byte and its trail byte count as one step, so the size limit does not split them:
        // with size 32 and a lead byte at index 30, 30 + 2 exceeds 31 and the copy ends at 30
        // bytes.
        const size_t step = (CPisLeadByte(static_cast<unsigned char>(src[n])) && n + 1 < srcMax && src[n + 1]) ? 2 : 1;
        if (n + step > size - 1)
            break;
        n += step;
    }
    // The whole field is zeroed, not just one end byte, because SCRjumpInScript compares taskFile
    // with memcmp over its full length; leftover bytes would make equal names differ.
    std::memset(dst, 0, size);
    std::memcpy(dst, src, n);
}

void showBox(const char* text) { SYSmessageBox(AppState.window, text, SYS_GAME_TITLE, MB_OK); }

// A fatal call-stack error: its box, and why the game ends for the author.
void callStackFatal(const char* box, const std::string& why)
{
    showBox(box);
    SCRsetStopReason(SCRrunningTaskName() + " " + why);
    // HS_FATAL (0x80) is one of the HS_ENDS_LOOP bits (0xFD), so the statement loop ends on it.
    handlerStatus |= HS_FATAL;
}

// Separators normalised and ".gks" appended, as the keywords that name scripts do.
void scriptName(char* out, const char* file)
{
    char tmp[NAME_SIZE];
    // The smaller limit leaves room for the extension: at most 255 bytes here, 4 for ".gks" and
    // the NUL make 260. out must therefore hold NAME_SIZE bytes.
    copyName(tmp, NAME_SIZE - 4, file);
    SCRnormalizePath(tmp);
    std::strcpy(out, tmp);
    std::strcat(out, ".gks");
}

// A depth read back from a saved page stays within the stack.
inline int32_t depthOf(const CallStackRec* st)
{
    return st->depth < 0 ? 0 : (st->depth > CALL_STACK_DEPTH ? CALL_STACK_DEPTH : st->depth);
}

// Address 0 means no code address, so it is kept as GSX_NONE, since offset 0 is a real place at
// the start of the code. SCRcmdReturn maps it back to 0.
inline uint32_t offsetOf(uint32_t addr) { return addr ? SCRoffsetFromAddr(addr) : GSX_NONE; }

// The caller must have checked that the depth is below CALL_STACK_DEPTH: at depth 32 the frame
// index would lie past the array. The file name is cut to 31 bytes.
void pushFrame(CallStackRec* st, const char* file, uint32_t offset)
{
    const int32_t d = depthOf(st);
    CallFrame& f = st->frame[d];
    copyName(f.file, sizeof(f.file), file);
    f.offset = offset;
    st->depth = d + 1;
}

// The file the running code was loaded under.
const char* curSlotFile()
{
    // Frames keep the slot's file field, which SCRcmdReturn hands back to SCRloadScript, while
    // tasks are given the slot's name field.
    ScriptSlot* s = SCRslot(curSlot);
    return s ? s->file : "";
}

// Reads a label argument and finds it in the running script; a string
// constant is looked up through the slot's cache.
uint32_t labelArg(ArgCursor* c, int showError)
{
    // The constant is only peeked at first: if it can't go through the cache, SCRgetStringArg
    // below still finds the same argument untaken. The lookup uses curSlot, so it has to come
    // before any change of slot.
    if (const ScriptCell* raw = SCRpeekArg(c)) {
        if (raw->kind == OPK_STRING && raw->value != GSX_NONE) {
            c->next++;
            return SCRfindLabelByPool(curSlot, raw->value, showError);
        }
    }
    char label[LABEL_SIZE] = "";
    SCRgetStringArg(c, label, sizeof(label));
    return SCRfindLabel(curSlot, label, showError);
}

// Writes text and its NUL from register reg on, cut to fit the register file.
void storeRegString(int32_t reg, const char* text)
{
    if (reg < 0 || reg >= REG_COUNT)
        return;
    char* base = reinterpret_cast<char*>(&RegisterFile[reg]);
    // Each register holds 4 bytes: from register 4999 there is room for 3 bytes of text and the
    // NUL.
    const size_t room = size_t(REG_COUNT - reg) * 4;
    size_t n = 0;
    while (text[n]) {
        const size_t step = (CPisLeadByte(static_cast<unsigned char>(text[n])) && text[n + 1]) ? 2 : 1;
        if (n + step > room - 1)
            break;
        n += step;
    }
    std::memcpy(base, text, n);
    base[n] = 0;
}

// Register base + i := the remaining arguments, those inside the file.
void copyArgsToRegisters(ArgCursor* c, int32_t base)
{
    // A 64-bit counter keeps a base near the int32 limit from overflowing. Arguments whose
    // register falls outside the file are still taken, so the cursor reaches count and the loop
    // ends.
    for (int64_t r = base; c->next < c->count; r++) {
        int32_t v = 0;
        SCRgetIntArg(c, &v);
        if (r >= 0 && r < REG_COUNT)
            RegisterFile[r] = v;
    }
}

// The block table of the running script.
const BlockEntry* blockTable(uint32_t* count)
{
    ScriptSlot* s = SCRslot(curSlot);
    *count = s ? s->image.blockCount : 0;
    return s ? s->image.blocks : nullptr;
}

inline uint32_t blockAddr(const BlockEntry& e)
{
    return e.codeOffset == GSX_NONE ? 0 : SCRaddrFromOffset(e.codeOffset);
}

// Continues at the first entry from `from` upward with one of the kinds and depth d.
void continueAtNext(const BlockEntry* e, uint32_t count, uint32_t from, uint16_t kinds, int16_t d)
{
    // Equal depth is what skips nested blocks. With If2 at depth 0, If2 and EndIf at depth 1, then
    // Else at depth 0, a false outer If2 passes the two inner entries and stops at the Else. If
    // nothing matches, no jump is made and the script runs on.
    for (uint32_t j = from; j < count; j++)
        if ((e[j].kind & kinds) && e[j].depth == d) {
            SCRjumpInScript(blockAddr(e[j]));
            return;
        }
}

// Reads the hidden entry index; null when it names no entry.
const BlockEntry* blockArg(ArgCursor* c, uint32_t* index, uint32_t* count)
{
    // The index is taken from the cursor even when the lookup then fails, so callers read their
    // own value from the right argument. With no argument left, -1 stays and gives null.
    int32_t i = -1;
    SCRgetIntArg(c, &i);
    const BlockEntry* e = blockTable(count);
    if (!e || i < 0 || uint32_t(i) >= *count)
        return nullptr;
    *index = uint32_t(i);
    return e;
}

// Break and Continue carry the index of the entry after them; when that
// entry opens a nested block, their own block is one level up.
inline int16_t exitDepth(const BlockEntry& next)
{
    // Example: if the next entry is an If2 at depth 2, the Break or Continue stands in a block of
    // depth 1; if it is an EndIf at depth 1, that entry closes their own block and its depth is
    // used as it is.
    return (next.kind & (BlockIf2 | BlockSwitch)) ? int16_t(next.depth - 1) : next.depth;
}

}  // namespace

CallStackRec* SCRtaskCallStack(int32_t task)
{
    // The count is clamped before it bounds the search. The stack goes by list position, not task
    // id, so a pointer from here should not be kept across a change of activeTasks.
    const int n = activeTasks.count < 0 ? 0 : (activeTasks.count < ACTIVE_TASK_MAX ? activeTasks.count : ACTIVE_TASK_MAX);
    for (int i = 0; task != TASK_MAIN && i < n; i++)
        if (activeTasks.task[i] == task)
            return &CallStack[i];
    return &CallStack[CALL_STACK_MAIN];
}

uint32_t SCRcallTaskLabel(int32_t task, const char* file, const char* label)
{
    CellRec* rec = CELLget(task);
    if (!rec)
        return 0;
    CallStackRec* st = SCRtaskCallStack(task);
    if (depthOf(st) >= CALL_STACK_DEPTH)
        return 0;
    // The running task's position is in curSlot and nextPc, any other task's in its record. Both
    // the source of the return point and the place the new address goes to depend on this.
    const bool running = task == curTaskId;
    const int32_t fromSlot = running ? curSlot : rec->taskSlot;
    ScriptSlot* from = SCRslot(fromSlot);
    const uint32_t ret = running ? nextPc : rec->taskPc;
    // The return point is gathered before the label search, because the slot, file name and
    // address it comes from are overwritten afterwards.
    CallFrame frame;
    copyName(frame.file, sizeof(frame.file), from ? from->file : rec->taskFile, from ? SIZE_MAX : sizeof(rec->taskFile));
    frame.offset = offsetOf(ret);

    // The extension goes (a '.' after the last separator), then ".gks" is added.
    char name[NAME_SIZE];
    copyName(name, NAME_SIZE - 4, file ? file : "");
    char* dot = nullptr;
    for (char* p = name; *p; p++) {
        // A trail byte in a double-byte code page can have the value of '\\', so pairs are skipped
        // whole; otherwise half a character could pass for a separator.
        if (CPisLeadByte(static_cast<unsigned char>(*p)) && p[1]) {
            p++;
            continue;
        }
        // A separator forgets any earlier dot: "a.b\\main" keeps its folder name whole, while
        // "a.b\\main.txt" loses only ".txt".
        if (*p == '.')
            dot = p;
        else if (*p == '\\' || *p == ':' || *p == '/')
            dot = nullptr;
    }
    if (dot)
        *dot = 0;
    SCRnormalizePath(name);
    std::strcat(name, ".gks");
    if (running)
        copyName(curScriptFile, sizeof(curScriptFile), name);
    int32_t slot = fromSlot;
    const uint32_t addr = SCRfindExtLabel(&slot, -1, name, label ? label : "", 1);
    // The frame is pushed whether or not the label was found; a missing label shows only in the
    // address 0 given to the task.
    st->frame[depthOf(st)] = frame;
    st->depth = depthOf(st) + 1;
    rec->taskSlot = slot;
    if (ScriptSlot* s = SCRslot(slot))
        copyName(rec->taskFile, sizeof(rec->taskFile), s->name);
    // For the running task only the target and slot are set here, so the caller has to raise
    // HS_JUMP, as SCRcmdWaitR does.
    if (running) {
        jumpTarget = addr;
        curSlot = slot;
    } else {
        rec->taskPc = addr;
    }
    return addr;
}

void SCRcmdConnect(ArgCursor* c)
{
    char file[NAME_SIZE] = "";
    SCRgetStringArg(c, file, sizeof(file) - 4);
    char name[NAME_SIZE];
    scriptName(name, file);
    copyName(curScriptFile, sizeof(curScriptFile), name);
    const int32_t slot = SCRloadScript(-1, name);
    if (!slot)
        return;
    const uint32_t entry = SCRfindLabel(slot, nullptr, 0);
    if (curTaskId == TASK_MAIN) {
        // The slot is switched before the jump, since SCRjumpInScript takes the task's new name
        // and slot from curSlot. No frame is pushed, so the call stack stays as it was.
        curSlot = slot;
        SCRjumpInScript(entry);
        return;
    }
    // From a cell's task the main task is moved; this task goes on.
    if (CellRec* m = CELLget(TASK_MAIN)) {
        m->taskPc = entry;
        m->taskSlot = slot;
        copyName(m->taskFile, sizeof(m->taskFile), SCRslot(slot)->name);
        m->msgResume = 0;
    }
}

void SCRcmdExtJump(ArgCursor* c)
{
    char file[NAME_SIZE] = "", label[LABEL_SIZE] = "";
    SCRgetStringArg(SCRgetStringArg(c, file, sizeof(file)), label, sizeof(label));
    SCRjumpTaskToLabel(curTaskId, file, label);
    // SCRjumpTaskToLabel sets the target but no status, so the jump is flagged here. It also
    // clears the task's record, which drops a running wait or loop count.
    handlerStatus |= HS_JUMP;
}

void SCRcmdForceJump(ArgCursor* c)
{
    int32_t op = -1, index = -1, task = 0, mask = 0;
    int32_t words[9] = {};
    char file[NAME_SIZE] = "", label[LABEL_SIZE] = "";
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &op), &index), &task);
    SCRgetStringArg(SCRgetStringArg(c, file, sizeof(file)), label, sizeof(label));
    SCRgetIntArg(c, &mask);
    for (int32_t& w : words)
        SCRgetIntArg(c, &w);
    // The index is checked only after the arguments are read, so a bad one leaves the table alone
    // but still uses them up.
    if (index < 0 || index >= FORCED_JUMP_COUNT)
        return;
    ForcedJumpRec& f = ForcedJumpTable[index];
    if (op == 0) {
        // This only requests the jump. SCRrunForcedJumps makes it later and clears the entry's
        // mask bits, so of two entries with the same single bit the lower index fires and the
        // other does not.
        ScriptRequestWord |= f.mask;
    } else if (op == 1) {
        f.task = TASK_MAIN;  // only the main task is ever moved
        f.mask = uint32_t(mask);
        std::memcpy(f.words, words, sizeof(words));
        copyName(f.file, sizeof(f.file), file);
        copyName(f.label, sizeof(f.label), label);
    } else {
        // Any other op, a missing one included, empties the entry; its zero mask then meets no
        // request.
        std::memset(&f, 0, sizeof(f));
    }
}

void SCRcmdCall(ArgCursor* c)
{
    CallStackRec* st = SCRtaskCallStack(curTaskId);
    if (depthOf(st) >= CALL_STACK_DEPTH) {
        // The label has not been read at this point, so the cursor is moved past it by hand.
        c->next = c->count;
        callStackFatal("Call stack over.\n", "called more than " + std::to_string(CALL_STACK_DEPTH) + " levels deep");
        return;
    }
    // The frame must be built while curSlot and nextPc still describe the caller; nextPc makes the
    // return continue after this statement.
    pushFrame(st, curSlotFile(), offsetOf(nextPc));
    SCRjumpInScript(labelArg(c, 1));
}

// ExtCall after its frame is pushed: the file loaded, the label found, the jump.
static void extCallTo(const char* file, const char* label)
{
    char name[NAME_SIZE];
    scriptName(name, file);
    copyName(curScriptFile, sizeof(curScriptFile), name);
    int32_t slot = curSlot;
    const uint32_t addr = SCRfindExtLabel(&slot, -1, name, label, 1);
    // The slot that the search settled on becomes current before the jump, or the task would get
    // the new address with the old script's name and slot.
    curSlot = slot;
    SCRjumpInScript(addr);
}

void SCRcmdExtCall(ArgCursor* c)
{
    char file[NAME_SIZE] = "", label[LABEL_SIZE] = "";
    SCRgetStringArg(SCRgetStringArg(c, file, sizeof(file)), label, sizeof(label));
    CallStackRec* st = SCRtaskCallStack(curTaskId);
    if (depthOf(st) >= CALL_STACK_DEPTH) {
        callStackFatal("Call stack over.\n", "called more than " + std::to_string(CALL_STACK_DEPTH) + " levels deep");
        return;
    }
    pushFrame(st, curSlotFile(), offsetOf(nextPc));
    extCallTo(file, label);
}

void SCRcmdReturn(ArgCursor*)
{
    CallStackRec* st = SCRtaskCallStack(curTaskId);
    const int32_t d = depthOf(st);
    if (d == 0) {
        callStackFatal("Call stack under.\n", "returned with no call to return to");
        return;
    }
    st->depth = d - 1;
    const CallFrame& f = st->frame[d - 1];
    // One byte more than the field, so that a name filling all 32 bytes still gets its NUL.
    char file[sizeof(f.file) + 1];
    copyName(file, sizeof(file), f.file, sizeof(f.file));
    const int32_t slot = SCRloadScript(-1, file);
    if (!slot)
        return;
    copyName(curScriptFile, sizeof(curScriptFile), file);
    curSlot = slot;
    // An offset outside the code gives an address the machine refuses.
    SCRjumpInScript(f.offset == GSX_NONE ? 0 : SCRaddrFromOffset(f.offset));
}

void SCRcmdClrRet(ArgCursor*)
{
    // This empties the stacks of all tasks, not just the running one. Only the depths change; the
    // old frames stay in memory until overwritten.
    for (CallStackRec& st : CallStack)
        st.depth = 0;
}

void SCRcmdGetLabel(ArgCursor* c)
{
    int32_t fileReg = -1, offsetReg = -1;
    // Errors are off for this lookup: a missing label is an answer here, given as -1 in the offset
    // register while the file registers stay untouched.
    const uint32_t addr = labelArg(c, 0);
    SCRgetIntArg(SCRgetIntArg(c, &fileReg), &offsetReg);
    if (!addr) {
        SCRsetReg(offsetReg, -1);
        return;
    }
    // The name is written before the offset because it may span several registers: "main.gks" and
    // its NUL take 9 bytes, so 3 registers. If the offset register is among them, the offset wins.
    if (fileReg >= 0)
        storeRegString(fileReg, curSlotFile());
    SCRsetReg(offsetReg, int32_t(SCRoffsetFromAddr(addr)));
}

void SCRcmdGetExtLabel(ArgCursor* c)
{
    char file[NAME_SIZE] = "", label[LABEL_SIZE] = "";
    int32_t offsetReg = -1;
    SCRgetStringArg(SCRgetStringArg(c, file, sizeof(file)), label, sizeof(label));
    SCRgetIntArg(c, &offsetReg);
    // A local slot is passed, so looking into another file does not move the running script.
    int32_t slot = 0;
    const uint32_t addr = SCRfindExtLabel(&slot, -1, file, label, 0);
    SCRsetReg(offsetReg, addr ? int32_t(SCRoffsetFromAddr(addr)) : -1);
}

void SCRcmdCallSub(ArgCursor* c)
{
    char label[LABEL_SIZE] = "";
    int32_t base = 2100;
    // The label is copied out before any argument is stored, so a label text kept in registers is
    // not changed by copyArgsToRegisters.
    SCRgetStringArg(c, label, sizeof(label));
    SCRgetIntArg(c, &base);
    // Example: base 2100 with the arguments 7 and 8 sets register 2100 to 7 and 2101 to 8. This
    // comes before the depth check, so the registers are written even when the call is refused.
    copyArgsToRegisters(c, base);
    CallStackRec* st = SCRtaskCallStack(curTaskId);
    // Unlike SCRcmdCall, a full stack is only logged here, and the script goes on with the next
    // statement.
    if (depthOf(st) >= CALL_STACK_DEPTH) {
        PLATdebugPrint(-1, 0x10, "CallSub stack overflow in [%s].\n", curScriptFile);
        return;
    }
    pushFrame(st, curSlotFile(), offsetOf(nextPc));
    SCRjumpInScript(SCRfindLabel(curSlot, label, 1));
}

void SCRcmdExtCallSub(ArgCursor* c)
{
    char file[NAME_SIZE] = "", label[LABEL_SIZE] = "";
    int32_t base = 2100;
    SCRgetStringArg(SCRgetStringArg(c, file, sizeof(file)), label, sizeof(label));
    SCRgetIntArg(c, &base);
    copyArgsToRegisters(c, base);
    CallStackRec* st = SCRtaskCallStack(curTaskId);
    if (depthOf(st) >= CALL_STACK_DEPTH) {
        PLATdebugPrint(-1, 0x10, "ExtCallSub stack overflow in [%s].\n", curScriptFile);
        return;
    }
    pushFrame(st, curSlotFile(), offsetOf(nextPc));
    extCallTo(file, label);
}

void SCRcmdCallPop(ArgCursor* c)
{
    int32_t n = 1, depthReg = -1, fileReg = -1, offsetReg = -1;
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &n), &depthReg), &fileReg), &offsetReg);
    CallStackRec* st = SCRtaskCallStack(curTaskId);
    const int32_t d = depthOf(st);
    const CallFrame* reported = nullptr;
    if (n > 0) {
        // Popping takes at most what is there and reports the oldest frame removed: at depth 5
        // with n = 2 the depth becomes 3 and frame[3] is reported, its data still in place.
        const int32_t removed = n < d ? n : d;
        st->depth = d - removed;
        if (removed)
            reported = &st->frame[d - removed];
    } else if (n < 0 && d > 0) {
        // A negative n looks without popping: at depth 5, -2 reports frame[3] and -9 is held at
        // frame[0]. The negation is done in 64 bits because the lowest int32 has no positive
        // counterpart.
        const int64_t k = -int64_t(n);
        reported = &st->frame[k > d ? 0 : d - k];
    }
    if (depthReg >= 0)
        SCRsetReg(depthReg, depthOf(st));
    if (reported) {
        char file[sizeof(reported->file) + 1];
        copyName(file, sizeof(file), reported->file, sizeof(reported->file));
        if (fileReg >= 0)
            storeRegString(fileReg, file);
        if (offsetReg >= 0)
            SCRsetReg(offsetReg, int32_t(reported->offset));
    }
}

void SCRcmdCallPush(ArgCursor* c)
{
    char file[NAME_SIZE] = "";
    int32_t offset = 0;
    SCRgetStringArg(c, file, sizeof(file));
    SCRgetIntArg(c, &offset);
    char name[NAME_SIZE];
    scriptName(name, file);
    const int32_t slot = SCRloadScript(-1, name);
    CallStackRec* st = SCRtaskCallStack(curTaskId);
    // A script that can't be loaded or a full stack leaves the stack as it was, with no stop.
    // Otherwise a later SCRcmdReturn goes to the pushed offset.
    if (!slot || depthOf(st) >= CALL_STACK_DEPTH)
        return;
    pushFrame(st, SCRslot(slot)->file, uint32_t(offset));
}

void SCRcmdReserveJump(ArgCursor* c)
{
    int32_t kind = -1, task = -1;
    char file[NAME_SIZE] = "", label[LABEL_SIZE] = "";
    SCRgetIntArg(SCRgetIntArg(c, &kind), &task);
    SCRgetStringArg(SCRgetStringArg(c, file, sizeof(file)), label, sizeof(label));
    // This comes before the kinds are told apart, so -1 means the main task when freeing too; -2
    // then frees the whole table.
    if (task == -1)
        task = TASK_MAIN;
    if (kind == RESERVE_FREE) {
        for (ReserveSlotRec& r : ReserveTable) {
            if (task == -2) {
                std::memset(&r, 0, sizeof(r));
            } else if (r.kind != RESERVE_FREE && r.task == task) {
                std::memset(&r, 0, sizeof(r));
                break;
            }
        }
        return;
    }
    if (kind != RESERVE_JUMP && kind != RESERVE_CALL)
        return;
    ReserveSlotRec* slot = nullptr;
    // A task's existing reservation is looked for first and overwritten, which keeps one per task.
    // Only without one is the first free slot taken, and with the table full the request is
    // dropped.
    for (ReserveSlotRec& r : ReserveTable)
        if (r.kind != RESERVE_FREE && r.task == task) {
            slot = &r;
            break;
        }
    for (ReserveSlotRec& r : ReserveTable)
        if (!slot && r.kind == RESERVE_FREE)
            slot = &r;
    if (!slot)
        return;
    slot->kind = kind;
    slot->task = task;
    copyName(slot->file, sizeof(slot->file), file[0] ? file : curScriptFile);
    copyName(slot->label, sizeof(slot->label), label);
}

void SCRcmdWaitR(ArgCursor* c)
{
    if (SCRreplayGuard()) {
        c->next = c->count;
        return;
    }
    for (ReserveSlotRec& r : ReserveTable) {
        if (r.kind == RESERVE_FREE || r.task != curTaskId)
            continue;
        if (r.kind == RESERVE_JUMP || r.kind == RESERVE_CALL) {
            // File and label are copied out because the record is cleared before the jump;
            // pointers into it would then read empty names. Clearing first also makes the
            // reservation fire once.
            char file[sizeof(r.file) + 1], label[sizeof(r.label) + 1];
            copyName(file, sizeof(file), r.file, sizeof(r.file));
            copyName(label, sizeof(label), r.label, sizeof(r.label));
            const int32_t kind = r.kind;
            std::memset(&r, 0, sizeof(r));
            if (kind == RESERVE_JUMP)
                SCRjumpTaskToLabel(curTaskId, file, label);
            else
                SCRcallTaskLabel(curTaskId, file, label);
            handlerStatus |= HS_JUMP;
        }
        c->next = c->count;
        return;
    }
    // While time is left SCRcmdWait asks for the statement to be repeated, so a reservation made
    // during the wait is found on a later pass.
    SCRcmdWait(c);
}

void SCRcmdOn(ArgCursor* c)
{
    int32_t i = -1;
    SCRgetIntArg(c, &i);
    // The index counts from 0 over the labels left. With three labels, count is 4 and next is 1,
    // so 0 to 2 are accepted; 2 moves next to 3, the last label. The check also keeps the sum
    // below count, so it fits the byte and SCRpeekArg can't give null.
    if (i < 0 || int64_t(i) >= int64_t(c->count) - c->next)
        return;
    c->next = uint8_t(c->next + i);
    const ScriptCell& raw = *SCRpeekArg(c);
    if (raw.kind == OPK_STRING) {
        ScriptSlot* s = SCRslot(curSlot);
        // An absent or empty label constant is a choice without a jump, so it is caught before a
        // lookup that reports errors.
        if (raw.value == GSX_NONE || !s || raw.value >= s->image.poolSize || !s->image.pool[raw.value])
            return;
        c->next++;
        SCRjumpInScript(SCRfindLabelByPool(curSlot, raw.value, 1));
        return;
    }
    char label[LABEL_SIZE] = "";
    SCRgetStringArg(c, label, sizeof(label));
    if (label[0])
        SCRjumpInScript(SCRfindLabel(curSlot, label, 1));
}

void SCRcmdIf2(ArgCursor* c)
{
    uint32_t i = 0, n = 0;
    int32_t cond = 0;
    const BlockEntry* e = blockArg(c, &i, &n);
    SCRgetIntArg(c, &cond);
    if (e && !cond)
        continueAtNext(e, n, i + 1, BlockElse | BlockEndIf, e[i].depth);
}

void SCRcmdElse(ArgCursor* c)
{
    uint32_t i = 0, n = 0;
    // Running into Else means that the branch above it was taken, so everything up to the EndIf of
    // the same depth is skipped.
    if (const BlockEntry* e = blockArg(c, &i, &n))
        continueAtNext(e, n, i + 1, BlockEndIf, e[i].depth);
}

void SCRcmdSwitch(ArgCursor* c)
{
    uint32_t i = 0, n = 0;
    int32_t v = 0;
    const BlockEntry* e = blockArg(c, &i, &n);
    SCRgetIntArg(c, &v);
    if (!e)
        return;
    switchValue = v;
    continueAtNext(e, n, i + 1, BlockCase | BlockEndSwitch, e[i].depth);
}

void SCRcmdCase(ArgCursor* c)
{
    uint32_t i = 0, n = 0;
    int32_t v = 0;
    const BlockEntry* e = blockArg(c, &i, &n);
    SCRgetIntArg(c, &v);
    // With switch value 2, Case 1 goes on to the next entry, and Case 2 matches and runs its body.
    // When that body runs into Case 3, the value is compared again and fails, so the script goes
    // on to EndSwitch without needing a Break.
    if (e && v != switchValue)
        continueAtNext(e, n, i + 1, BlockCase | BlockEndSwitch, e[i].depth);
}

void SCRcmdBreak(ArgCursor* c)
{
    uint32_t i = 0, n = 0;
    // From the entry after the Break itself: a Break right before its
    // EndIf or EndSwitch leaves that block, not the next one.
    if (const BlockEntry* e = blockArg(c, &i, &n))
        continueAtNext(e, n, i, BlockEndIf | BlockEndSwitch, exitDepth(e[i]));
}

void SCRcmdContinue(ArgCursor* c)
{
    uint32_t i = 0, n = 0;
    const BlockEntry* e = blockArg(c, &i, &n);
    if (!e)
        return;
    const int16_t d = exitDepth(e[i]);
    // The test steps j down before the body uses it, so the search covers i - 1 to 0 without
    // wrapping, and none at i = 0. The nearest opening entry at that depth belongs to the block
    // being continued.
    for (uint32_t j = i; j-- > 0;)
        if ((e[j].kind & (BlockIf2 | BlockSwitch)) && e[j].depth == d) {
            SCRjumpInScript(blockAddr(e[j]));
            return;
        }
}

void SCRcmdLoop(ArgCursor* c)
{
    int32_t n = 0;
    SCRgetIntArg(c, &n);
    if (!curTask) {
        c->next = c->count;
        return;
    }
    if (n < 0) {
        c->next = c->count;
        // A zero count makes the next Loop on the remembered label end instead of jumping back, so
        // this works as an early exit from a counted loop.
        curTask->loopCount = 0;
        return;
    }
    const uint32_t addr = labelArg(c, 1);
    if (!addr) {
        SCRjumpInScript(0);
        return;
    }
    // The loop is known by its label's code address, never 0, so a label
    // on the first cell is told apart from "no loop".
    if (addr != curTask->loopPc) {
        curTask->loopPc = addr;
        curTask->loopCount = n;
    }
    // Loop stands after its body, which has already run once. With n = 3 the count goes 3 to 2 and
    // jumps, 2 to 1 and jumps, then 1 to 0 and goes on: three runs in all. Both 0 and 1 give no
    // jump. Clearing loopPc at the end lets the same Loop start afresh next time.
    if (curTask->loopCount > 0)
        curTask->loopCount--;
    if (curTask->loopCount > 0)
        SCRjumpInScript(addr);
    else
        curTask->loopPc = 0;
}
