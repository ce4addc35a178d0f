#include "game/page.h"
#include "base/input.h"
#include "text/msgkeys.h"

uint32_t extraPageFlags = 0;

namespace {
void dropButtons(uint32_t mask)
{
    heldMask &= ~mask;
    pressedMask &= ~mask;
    releasedMask &= ~mask;
    repeatMask1 &= ~mask;
    repeatMask2 &= ~mask;
}
}  // namespace

void PAGEsetMode(uint32_t bits, int operation)
{
    if (operation == 1) PageModeWord |= bits;
    else if (operation == 2) PageModeWord &= ~bits;
    else PageModeWord = bits;
    // The active and advancing bits follow the two modes.
    if (PageModeWord & PageModeAuto) PageModeWord |= PageModeAutoActive | PageModeAdvancing;
    else PageModeWord &= ~PageModeAutoActive;
    if (PageModeWord & PageModeSkip) PageModeWord |= PageModeSkipActive | PageModeAdvancing;
    else PageModeWord &= ~PageModeSkipActive;
}

void PAGEstopKeyModes()
{
    if (PageModeWord & PageModeAutoByKey) {
        PageModeWord &= ~(PageModeAutoByKey | PageModeAuto | PageModeAutoActive | PageModeAdvancing);
        dropButtons(MsgKeyTable.masks[MsgKeyAutoStop]);
    }
    if (PageModeWord & PageModeSkipByKey) {
        PageModeWord &= ~(PageModeSkipByKey | PageModeSkip | PageModeSkipActive | PageModeAdvancing);
        dropButtons(MsgKeyTable.masks[MsgKeySkipStop]);
    }
}

void PAGEcmdISkipGet(ArgCursor* cursor)
{
    int32_t reg = -1;
    SCRgetIntArg(cursor, &reg);
    if (SCRreplayGuard())
        return;
    SCRsetReg(reg, int32_t(PageModeWord));
}

void PAGEcmdISkipSet(ArgCursor* cursor)
{
    // Without its arguments it ORs nothing in.
    int32_t value = 0, operation = 1;
    SCRgetIntArg(cursor, &value);
    SCRgetIntArg(cursor, &operation);
    if (SCRreplayGuard())
        return;
    PAGEsetMode(uint32_t(value), operation);
}

void PAGEcmdIGblPageMode(ArgCursor* cursor)
{
    int32_t flags = 0;
    SCRgetIntArg(cursor, &flags);
    if (SCRreplayGuard())
        return;
    extraPageFlags = uint32_t(flags);
}
