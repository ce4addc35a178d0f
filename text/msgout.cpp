#include "text/msgout.h"
#include <cstdint>
#include <cstring>
#include <string>
#include "base/input.h"
#include "base/pacing.h"
#include "plat/codepage.h"
#include "plat/debug.h"
#include "scene/autodb.h"
#include "script/cell.h"
#include "script/image.h"
#include "script/pagemode.h"
#include "script/vm.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"
#include "text/textdraw.h"

namespace {

// Where a run operand's text lies and how many bytes its storage holds from
// there; 0 for an operand that names no text.
int runText(const ScriptCell& c, const char** text, size_t* room)
{
    int64_t reg = 0;
    switch (c.kind) {
    case OPK_STRING: {
        const ScriptSlot* s = SCRslot(curSlot);
        if (!s || !s->image.pool || c.value == GSX_NONE || c.value >= s->image.poolSize)
            return 0;
        *text = s->image.pool + c.value;
        *room = s->image.poolSize - c.value;
        return 1;
    }
    case OPK_LOCAL_TEXT: {
        // The text stays within the running task's own locals.
        if (c.value >= TASK_LOCAL_COUNT || curTaskId < 0 || curTaskId >= TASK_COUNT)
            return 0;
        *text = reinterpret_cast<const char*>(&TaskLocals[curTaskId][c.value]);
        *room = size_t(TASK_LOCAL_COUNT - c.value) * 4;
        return 1;
    }
    case OPK_REG_TEXT: reg = c.value; break;
    case OPK_INT:
    case OPK_FLOAT:
    case OPK_REG:
    case OPK_REG_FLOAT:
    case OPK_LOCAL:
    case OPK_LOCAL_FLOAT: {
        int32_t n;
        if (!SCRcellInt(c, &n))
            return 0;
        reg = n;
        break;
    }
    default: return 0;
    }
    if (reg < 0 || reg >= REG_COUNT)
        return 0;
    *text = reinterpret_cast<const char*>(&RegisterFile[reg]);
    *room = size_t(REG_COUNT - reg) * 4;
    return 1;
}

// Bytes of the text unit at p with left bytes to the run's end: an escape
// sign or a lead byte with the byte after it, else one byte.
size_t unitLength(const char* p, size_t left)
{
    const unsigned char c = static_cast<unsigned char>(p[0]);
    return (left >= 2 && (c == '#' || c == '\\' || CPisLeadByte(c))) ? 2 : 1;
}

void drawRun(const char* text)
{
    // What reaches the drawer, for the debug capture.
    if (PLATdebugWanted())
        PLATdebugPrint(-1, 0x1000, "MsgOut %zu: %s", std::strlen(text), text);
    TEXTdraw(text);
}

// A unit costs charInterval of the accumulator. A run shown whole costs the
// same but never leaves a debt, which would hold the next typed run back.
void chargeUnit(CellRec* shown, int32_t interval)
{
    if (interval <= 0) {
        shown->waitCount = 0;
        return;
    }
    const int64_t rest = int64_t(shown->waitCount) - interval;
    shown->waitCount = rest > 0 ? int32_t(rest) : 0;
}

// A message shown at once lets every active stand chain finish its running
// step, unless the rest of the chain loops.
void finishStandSteps()
{
    for (AdbSlotRec& slot : AdbSlotTable) {
        if (!(slot.flags & AdbSlotActive) || slot.position < 0 || slot.position >= ADB_CHAIN_STEPS)
            continue;
        bool loops = false;
        for (int k = slot.position; k < ADB_CHAIN_STEPS && !loops; k++) {
            const int32_t step = slot.steps[k];
            if (step < 0 || step >= ADB_STEP_COUNT)
                break;
            loops = AdbStepTable[step].flags & AdbStepLoop;
        }
        if (!loops)
            slot.flags |= AdbSlotStepDone;
    }
}

}  // namespace

void MSGout(ArgCursor* cursor)
{
    ScriptCell cell{};
    SCRgetRawArg(cursor, &cell);
    CellRec* task = CELLget(curTaskId);
    if (!MSGtakeTaskWindow()) {
        // A kept continuation would start the next run in the middle.
        if (task)
            task->msgResume = 0;
        return;
    }
    const char* text = nullptr;
    size_t room = 0;
    if (!runText(cell, &text, &room)) {
        task->msgResume = 0;
        return;
    }
    // The continuation is the offset into the run plus one; it comes from
    // saves too, and the run is read again on every pass.
    const size_t len = strnlen(text, room < size_t(INT32_MAX - 2) ? room : size_t(INT32_MAX - 2));
    const int64_t offset = task->msgResume ? int64_t(task->msgResume) - 1 : 0;
    if (offset < 0 || uint64_t(offset) >= len) {
        // Used up, never begun (an empty run), or the run got shorter.
        task->msgResume = 0;
        return;
    }
    MSGstopKeyModes();
    MsgWinRec* w = curMsgWin;
    CellRec* shown = CELLget(w->id);
    const bool instantKey = (msgKeyEnable & 1) && (repeatMask2 & MsgKeyTable.masks[MsgKeyInstant]);
    // Without its showing cell a window has no accumulator to pace by.
    const bool whole = w->charInterval <= 0 || instantKey || w->instant == 1 ||
                       (PageModeWord & PageModeSkipActive) || SCRreplayGuard() || !shown;
    if (!whole) {
        if (w->charInterval > shown->waitCount) {
            const int32_t period = framePacing.period > 0 ? framePacing.period : 16;
            const int64_t grown = int64_t(shown->waitCount) + period;
            shown->waitCount = grown < INT32_MAX ? int32_t(grown) : INT32_MAX;
            task->msgResume = int32_t(offset + 1);
            handlerStatus |= HS_WAIT;
            return;
        }
        const size_t n = unitLength(text + offset, len - size_t(offset));
        char unit[3] = {};
        std::memcpy(unit, text + offset, n);
        drawRun(unit);
        chargeUnit(shown, w->charInterval);
        shown->changed = 1;
        if (size_t(offset) + n < len) {
            task->msgResume = int32_t(offset + int64_t(n) + 1);
            handlerStatus |= HS_REPEAT;
        } else {
            task->msgResume = 0;
        }
        return;
    }
    // Drawn in place: its NUL lies within its storage. A text that runs to
    // the end of its storage unterminated is drawn from a copy.
    if (len < room && !text[len]) {
        drawRun(text + offset);
    } else {
        const std::string rest(text + offset, len - size_t(offset));
        drawRun(rest.c_str());
    }
    if (shown) {
        chargeUnit(shown, w->charInterval);
        shown->changed = 1;
    }
    task->msgResume = 0;
    finishStandSteps();
}

void MSGblockBegin(ArgCursor* cursor)
{
    int32_t id = 0;
    SCRgetIntArg(cursor, &id);
    MSGstopKeyModes();
    if (SCRreplayGuard())
        id = replayMsgWinId;
    const int index = MSGfindWindow(id);
    MsgWinRec* w = MSGwindowAt(index);
    if (!w)
        return;
    if (CellRec* task = CELLget(curTaskId))
        task->msgWin = index;
    curMsgWin = w;
    curMsgWinId = w->id;
    if (curPageRead >= 0 && curPageRead < 2)
        w->charInterval = msgTextSpeed[curPageRead];
    w->waiting = 0;
    w->instant = 0;
}

void MSGblockEnd(ArgCursor*)
{
    // Only the current-window globals go: escapes after the block still
    // reach the task's last window through its window index.
    MSGstopKeyModes();
    curMsgWin = nullptr;
    curMsgWinId = 0;
}

void MSGstatementEnd(ArgCursor*)
{
    // The compiler keeps stacks of its own, so only the VM's is emptied here.
    OperandStack.count = 0;
}
