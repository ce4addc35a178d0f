#include "game/page.h"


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
