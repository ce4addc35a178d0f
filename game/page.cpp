#include "game/page.h"
#include "base/input.h"
#include "text/msgkeys.h"

uint32_t extraPageFlags = 0;
int32_t holdSkipSpent = 0;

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

namespace {
// Ends the modes; was is the word they ran under, which tells whether the
// hold-to-skip key held skip.
void endModes(uint32_t modes, uint32_t was)
{
    uint32_t clear = 0;
    if (modes & PageModeSkip) {
        // A hold-to-skip bit left behind would keep every skip key from
        // starting skip again; the hold key still down must be let go
        // first, or the stop would not hold.
        const bool skipping = was & (PageModeSkip | PageModeSkipHeld);
        if (skipping && ((was & PageModeSkipHeld) || (heldMask & MsgKeyTable.masks[MsgKeyHoldSkip])))
            holdSkipSpent = 1;
        clear |= PageModeSkip | PageModeSkipActive | PageModeSkipHeld | PageModeSkipByKey;
    }
    if (modes & PageModeAuto) clear |= PageModeAuto | PageModeAutoActive | PageModeAutoByKey;
    PageModeWord &= ~clear;
}
}  // namespace

void PAGEendModes(uint32_t modes) { endModes(modes, PageModeWord); }

void PAGEstopKeyModes()
{
    if (PageModeWord & PageModeAutoByKey) {
        PAGEendModes(PageModeAuto);
        PageModeWord &= ~uint32_t(PageModeAdvancing);
        dropButtons(MsgKeyTable.masks[MsgKeyAutoStop]);
    }
    if (PageModeWord & PageModeSkipByKey) {
        PAGEendModes(PageModeSkip);
        PageModeWord &= ~uint32_t(PageModeAdvancing);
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
    const uint32_t before = PageModeWord;
    PAGEsetMode(uint32_t(value), operation);
    // A script that ends a mode, by clearing its bits or by a word of its
    // own, ends it as any other stop does. The bits it names may take the
    // hold-to-skip bit with them, so the word before tells how skip ran.
    const uint32_t ended = before & ~PageModeWord & (PageModeSkip | PageModeAuto);
    if (ended) endModes(ended, before);
}

void PAGEcmdIGblPageMode(ArgCursor* cursor)
{
    int32_t flags = 0;
    SCRgetIntArg(cursor, &flags);
    if (SCRreplayGuard())
        return;
    extraPageFlags = uint32_t(flags);
}
