/*
 * Holds the live message-key masks and the enable word: commands replace the masks as a set or
 * edit single enable bits, and a reset copies the same start-up values back.
 */
#include "text/msgkeys.h"

namespace {
constexpr MsgKeyTableRec kDefaultKeys = {
    {0xA010, 0xA010, 1u << 22, 1u << 15, 0, 0, 0xA03F, 1u << 13, 0xA03F},
    {0x110000, 0x110000, 0x120000, 0x140000},
};
}  // namespace
MsgKeyTableRec MsgKeyTable = kDefaultKeys;
// Bits 0 to 3, 6 and 7 start set.
uint32_t msgKeyEnable = 0xCF;

void MSGresetKeys()
{
    MsgKeyTable = kDefaultKeys;
    msgKeyEnable = 0xCF;
}

void MSGsetKeyMasks(const uint32_t masks[MSG_KEY_MASKS])
{
    for (int i = 0; i < MSG_KEY_MASKS; i++)
        MsgKeyTable.masks[i] = masks[i];
}

void MSGsetKeyEnable(uint32_t v, int op)
{
    if (op == 1)
        msgKeyEnable |= v;
    else if (op == 2)
        msgKeyEnable &= ~v;
    else
        msgKeyEnable = v;
}
