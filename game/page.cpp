#include "game/page.h"
#include "base/input.h"
#include "text/msgkeys.h"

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
