// Message keys and the hide words the input update and the cursor read.
#pragma once
#include <cstdint>
#include "base/cursor.h"

// The nine message-key masks (logical buttons) in the order their command
// sets them, with the option words of the hold-to-skip and skip keys.
enum : int {
    MsgKeyInstant = 0,
    MsgKeyAdvance = 1,
    MsgKeyHoldSkip = 2,
    MsgKeySkip1 = 3,
    MsgKeySkip2 = 4,
    MsgKeySkip3 = 5,
    MsgKeySkipStop = 6,
    MsgKeyAuto = 7,
    MsgKeyAutoStop = 8,
    MSG_KEY_MASKS = 9,
};
struct MsgKeyTableRec {
    uint32_t masks[MSG_KEY_MASKS];
    // hold-to-skip, skip key 1, 2, 3
    uint32_t skipOptions[4];
};
// Fixed layout, no pointers: the table can be copied whole.
static_assert(sizeof(MsgKeyTableRec) == 4 * (MSG_KEY_MASKS + 4));
extern MsgKeyTableRec MsgKeyTable;

// Enable bits: 0x4 skip keys, 0x8 skip stop, 0x40 auto key, 0x80 auto stop.
extern uint32_t msgKeyEnable;
// The message keys and their enable bits as at start-up.
void MSGresetKeys();
// Sets the nine masks in table order.
void MSGsetKeyMasks(const uint32_t masks[MSG_KEY_MASKS]);
// op 1 sets the bits of v in msgKeyEnable, 2 clears them, any other op
// replaces the word.
void MSGsetKeyEnable(uint32_t v, int op);
