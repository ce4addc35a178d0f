// The active task list: cells' own scripts started and stopped in it, each
// task with the call stack of its place.
#include "script/task.h"
#include <cstring>
#include "plat/codepage.h"
#include "script/cell.h"
#include "script/flow.h"
#include "script/image.h"
#include "script/regcmd.h"
#include "script/vm.h"

// Keeps the running cell tasks in a dense array whose index also picks the call stack, so the code
// here moves or clears CallStack in step with activeTasks. CELLloadAnime turns a file and label
// into a code address and hands it to CELLsetAnime, which fills the cell's record and lists it;
// CELLstopAnime undoes both. CELLbeginTurns must come before a frame's first CELLtakeTurn.
CallStackRec CallStack[CALL_STACK_COUNT];

namespace {

// The frame of each cell's last turn; 0 = none yet.
uint32_t turnFrame[CELL_DRAWABLE];
uint32_t frameNumber = 0;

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
    // Closes the gap so positions stay dense: stopping position 1 of 4 copies 2 to 1 and 3 to 2,
    // then clears stack 3 and leaves a count of 3.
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
    // An unlisted task also gets the main stack.
    int p = task == TASK_MAIN ? -1 : CELLtaskPosition(task);
    return p < 0 ? CALL_STACK_MAIN : p;
}

void CELLbeginTurns()
{
    // On wrap-around the old stamps are wiped, or one could match a reused number; 0 stays
    // reserved for no turn.
    if (++frameNumber == 0) {
        std::memset(turnFrame, 0, sizeof turnFrame);
        frameNumber = 1;
    }
}

int CELLtakeTurn(int32_t cell)
{
    if (cell < 0 || cell >= CELL_DRAWABLE || turnFrame[cell] == frameNumber)
        return 0;
    turnFrame[cell] = frameNumber;
    return 1;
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
    // A full list refuses only new cells, since a listed one reuses its place.
    if (p < 0 && count >= ACTIVE_TASK_MAX)
        return 0;
    setTaskFile(c, file);
    // The slot comes from curSlot, so CELLloadAnime switches it before calling.
    c->taskSlot = curSlot;
    c->taskPc = addr;
    if (p < 0) {
        p = count;
        activeTasks.count = count + 1;
        turnFrame[cell] = 0;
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
    // The 5 spare bytes hold ".gks" and the NUL.
    std::memcpy(name, file ? file : "", strnlen(file ? file : "", sizeof name - 5));
    // The extension goes: the last '.' after any '\' or ':'.
    size_t len = std::strlen(name), cut = len;
    for (size_t i = 0; i < len; i++) {
        unsigned char ch = static_cast<unsigned char>(name[i]);
        // A trail byte can equal '\', so both bytes are skipped.
        if (CPisLeadByte(ch) && i + 1 < len) {
            i++;
            continue;
        }
        // For "a.b\c.txt" cut goes 1, 9, then 5, leaving "a.b\c".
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
    // A task that reloads itself keeps the new slot, because its pending jump address belongs to
    // that file.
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
