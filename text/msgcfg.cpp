/*
 * Copies message settings to registers or back, one register per setting. Whole-word and
 * single-bit settings each have a helper, and both skip a register number outside the file, so one
 * bad number leaves the other settings working.
 */
#include "text/msgcfg.h"
#include "script/handler.h"
#include "script/pagemode.h"
#include "text/msgwin.h"

int32_t msgAutoWait[2] = {};
int32_t msgVoiceWait = 0;
int32_t voiceSlotChannels[4] = {};

namespace {
bool isReg(int32_t n) { return n >= 0 && n < REG_COUNT; }

// One word setting: to the register (dir 0) or from it (dir 1).
void word(int32_t dir, int32_t reg, int32_t* setting)
{
    if (!isReg(reg)) return;
    if (dir == 0) RegisterFile[reg] = *setting;
    else *setting = RegisterFile[reg];
}

// Touches only the masked bit; the rest of the word belongs to other settings and is kept. With
// mask 2, a word of 3 reads as 1, and writing 0 leaves 1.
template <typename T>
void bit(int32_t dir, int32_t reg, T* setting, T mask)
{
    if (!isReg(reg)) return;
    if (dir == 0) RegisterFile[reg] = (*setting & mask) ? 1 : 0;
    else if (RegisterFile[reg]) *setting |= mask;
    else *setting &= T(~mask);
}
}  // namespace

void MSGconfigIO(int32_t dir, int32_t r1, int32_t r2, int32_t r3, int32_t r4, int32_t r5, int32_t r6, int32_t r7,
                 int32_t r8)
{
    if (dir != 0 && dir != 1) return;
    word(dir, r1, &msgTextSpeed[0]);
    word(dir, r2, &msgAutoWait[0]);
    bit<int32_t>(dir, r3, &msgVoiceWait, 1);
    bit<uint32_t>(dir, r4, &PageModeWord, PageModeSkipReadOnly);
    word(dir, r5, &msgTextSpeed[1]);
    word(dir, r6, &msgAutoWait[1]);
    bit<int32_t>(dir, r7, &msgVoiceWait, 2);
    bit<uint32_t>(dir, r8, &PageModeWord, PageModeStopAtChoice);
}

void MSGresetConfig()
{
    msgAutoWait[0] = msgAutoWait[1] = 0;
    msgVoiceWait = 0;
    for (int32_t& c : voiceSlotChannels) c = 0;
}
