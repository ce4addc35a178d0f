// Key, mouse and cursor commands of the scripts.
#include "game/keycmd.h"
#include "game/menu.h"
#include <cstring>
#include "base/cursor.h"
#include "script/cell.h"
#include "script/image.h"
#include "script/vm.h"

namespace {

constexpr size_t NAME_ARG = 260;

// A jump within the running script, as the script jump command makes it.
void jumpTo(uint32_t addr)
{
    jumpTarget = addr;
    handlerStatus |= HS_JUMP;
    // With no current task only the pending jump is recorded; the name and slot below are fields
    // of the task's own record.
    if (!curTask) return;
    if (ScriptSlot* s = SCRslot(curSlot)) {
        size_t n = strnlen(s->name, sizeof s->name);
        // A name too long for taskFile is cut to its size less one, because memcpy adds no
        // terminator and the zero written at index n must still fit.
        if (n >= sizeof curTask->taskFile) n = sizeof curTask->taskFile - 1;
        std::memcpy(curTask->taskFile, s->name, n);
        curTask->taskFile[n] = 0;
    }
    curTask->taskSlot = curSlot;
}

}  // namespace

// Mode 0 tests pressedMask and any other mode heldMask, and one shared bit is enough: mask 0x30
// matches when only 0x10 is set. Unlike KEYcmdKeyStsGet, it does not ask the replay guard.
void KEYcmdKeyJump(ArgCursor* c)
{
    int32_t mask = 0, mode = 0;
    char label[256] = "";
    SCRgetIntArg(c, &mask);
    SCRgetIntArg(c, &mode);
    SCRgetStringArg(c, label, sizeof label);
    uint32_t m = uint32_t(mask);
    if ((mode == 0 && (pressedMask & m)) || (mode != 0 && (heldMask & m))) jumpTo(SCRfindLabel(curSlot, label, 1));
}

void KEYcmdKeyStsGet(ArgCursor* c)
{
    int32_t what = 0, reg = -1;
    SCRgetIntArg(c, &what);
    SCRgetIntArg(c, &reg);
    // The arguments are read before this test so that a replay steps over them too; returning
    // earlier would leave the cursor in front of them. The commands below that take arguments keep
    // this order.
    if (SCRreplayGuard()) return;
    SCRsetReg(reg, int32_t(INPkeyStatus(what)));
}

void KEYcmdKeyStsSet(ArgCursor* c)
{
    int32_t which = 0, value = 0, op = 0;
    SCRgetIntArg(c, &which);
    SCRgetIntArg(c, &value);
    SCRgetIntArg(c, &op);
    if (SCRreplayGuard()) return;
    INPkeyStatusSet(which, uint32_t(value), op);
}

void KEYcmdKeyMouse(ArgCursor* c)
{
    int32_t mode = 0;
    SCRgetIntArg(c, &mode);
    if (SCRreplayGuard()) return;
    keyCursorMode = mode;
}

void KEYcmdKeyReset(ArgCursor*)
{
    if (SCRreplayGuard()) return;
    INPresetRepeat();
    INPclearLatches(1, 1, 1, 1);
    MENUrefreshInputSnapshot();
}

void KEYcmdMouse(ArgCursor* c)
{
    int32_t state = 0;
    char name[NAME_ARG] = "";
    SCRgetIntArg(c, &state);
    SCRgetStringArg(c, name, sizeof name);
    if (SCRreplayGuard()) return;
    INPmouseCommand(state, name);
}

void KEYcmdMPos(ArgCursor* c)
{
    int32_t x = 0, y = 0;
    SCRgetIntArg(c, &x);
    SCRgetIntArg(c, &y);
    if (SCRreplayGuard()) return;
    INPmoveCursor(x, y);
}

void KEYcmdMClip(ArgCursor* c)
{
    int32_t x = 0, y = 0, w = 0, h = 0;
    SCRgetIntArg(c, &x);
    SCRgetIntArg(c, &y);
    SCRgetIntArg(c, &w);
    SCRgetIntArg(c, &h);
    if (SCRreplayGuard()) return;
    INPmouseClip(x, y, w, h);
}

void KEYcmdMouseReset(ArgCursor*) { INPmouseReset(); }

// What follows depends on the command number: a name for 0x101, ten integers for 0x103, two for
// 0x203. For another number nothing more is read and nothing happens.
void KEYcmdCurCtrl(ArgCursor* c)
{
    int32_t result = 0, command = 0;
    SCRgetIntArg(c, &result);
    SCRgetIntArg(c, &command);
    if (command == 0x101) {
        char name[NAME_ARG] = "";
        SCRgetStringArg(c, name, sizeof name);
        if (SCRreplayGuard()) return;
        INPcursorSheet(name);
    } else if (command == 0x103) {
        int32_t v[10] = {};
        for (int32_t& x : v) SCRgetIntArg(c, &x);
        if (SCRreplayGuard()) return;
        INPcursorFrame(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
    } else if (command == 0x203) {
        int32_t entry = 0, kind = 0;
        SCRgetIntArg(c, &entry);
        SCRgetIntArg(c, &kind);
        if (SCRreplayGuard()) return;
        INPcursorKind(entry, kind);
    }
}
