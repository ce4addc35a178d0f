// AutoDBCtrl: the script side of the AutoDB sequencer.
#include <cstring>
#include "scene/autodb.h"

namespace {

enum : int { kBlockWords = 16 };

// Step numbers worked out from block words that saves restore: a number
// that does not fit a word stays outside the step table, ending the chain.
int32_t stepNumber(int64_t n) { return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : int32_t(n); }

// Word k + 1 of step record slot, the parameter block of slot's chains.
int32_t blockWord(int slot, int k)
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&AdbStepTable[slot]) + 4 * (1 + k), 4);
    return v;
}

void setBlockWord(int slot, int k, int32_t v)
{
    std::memcpy(reinterpret_cast<unsigned char*>(&AdbStepTable[slot]) + 4 * (1 + k), &v, 4);
}

// The running step of an active slot that does not loop; a position
// outside the chain names no step and ends it, so it counts as such too.
bool runsEndingStep(const AdbSlotRec& s)
{
    if (s.position < 0 || s.position >= ADB_CHAIN_STEPS)
        return true;
    return !ADBstepLoops(s.steps[s.position]);
}

bool chosen(int i, int32_t slot) { return (slot == -1 || slot == i) && (AdbSlotTable[i].flags & AdbSlotActive); }

// A slot whose target gives no object runs no step: waiting for it could
// last for ever.
void waitForSlots(ArgCursor* a)
{
    int32_t slot = -1, all = 0;
    SCRgetIntArg(a, &slot);
    SCRgetIntArg(a, &all);
    for (int i = 0; i < ADB_SLOT_COUNT; i++)
        if (chosen(i, slot) && (all || runsEndingStep(AdbSlotTable[i])) && !ADBslotLacksObject(i)) {
            handlerStatus |= HS_WAIT;
            return;
        }
}

void finishSlots(ArgCursor* a)
{
    int32_t slot = -1, all = 0;
    SCRgetIntArg(a, &slot);
    SCRgetIntArg(a, &all);
    bool any = false;
    for (int i = 0; i < ADB_SLOT_COUNT; i++)
        if (chosen(i, slot) && (all || runsEndingStep(AdbSlotTable[i]))) {
            AdbSlotTable[i].flags |= AdbSlotStepDone;
            any = true;
        }
    if (any)
        handlerStatus |= HS_WAIT;
}

void startChain(ArgCursor* a, int32_t reg)
{
    int32_t d = -1, target = -1, steps[ADB_CHAIN_STEPS], durations[ADB_CHAIN_STEPS] = {};
    SCRgetIntArg(a, &d);
    SCRgetIntArg(a, &target);
    int given = ADB_CHAIN_STEPS;
    for (int k = 0; k < ADB_CHAIN_STEPS; k++) {
        steps[k] = -1;
        SCRgetIntArg(a, &steps[k]);
        if (steps[k] == -1 && given == ADB_CHAIN_STEPS)
            given = k;
    }
    // Only the last step of a shorter chain lasts d frames.
    if (given > 0 && given < ADB_CHAIN_STEPS)
        durations[given - 1] = d;
    SCRsetReg(reg, ADBstartSlot(target, steps, durations));
}

// 0x400 and 0x401: values k * 100 + v set word k + 1 of the slot's block
// (v 99 for -1), then a chain built from the block starts on slot + 50.
void startBlockChain(ArgCursor* a, int32_t reg, bool stand)
{
    int32_t d = -1, slot = -1;
    SCRgetIntArg(a, &d);
    SCRgetIntArg(a, &slot);
    if (slot < 0 || slot >= ADB_SAVED_RECORDS) {
        SCRsetReg(reg, -1);
        return;
    }
    for (int n = 0; n < kBlockWords; n++) {
        int32_t v = -1;
        SCRgetIntArg(a, &v);
        if (v < 0)
            break;
        const int32_t k = v / 100, q = v % 100;
        if (k < kBlockWords)
            setBlockWord(slot, k, q == 99 ? -1 : q);
    }
    if (d < 0)
        return;
    auto b = [slot](int k) { return int64_t(blockWord(slot, k)); };
    int32_t steps[ADB_CHAIN_STEPS], durations[ADB_CHAIN_STEPS] = {};
    for (int32_t& s : steps)
        s = -1;
    const int32_t move = stepNumber(1000 + 100 * b(8) + 10 * b(9) + b(10));
    const int32_t last = stepNumber(b(11) + 1900);
    int n = 0;
    if (stand) {
        for (int i = 0; i < 4 && b(3 + i) >= 0; i++)
            steps[n++] = b(0) == 0 ? 2000 : stepNumber(b(3 + i) + (b(2) + 2 + (i + b(1) * 10) * 2) * 50);
        if (b(7) > 0)
            steps[n++] = stepNumber(b(7) + 1000);
        steps[n++] = move;
        steps[n++] = last;
        if (d > 0) {
            durations[n] = d;
            steps[n++] = 1020;
        }
    } else {
        steps[0] = move;
        steps[1] = last;
        durations[1] = d;
    }
    ADBstartSlot(slot + 50, steps, durations);
}

}  // namespace

void ADBcmdAutoDBCtrl(ArgCursor* a)
{
    int32_t reg = -1, cmd = -1;
    SCRgetIntArg(a, &reg);
    SCRgetIntArg(a, &cmd);
    switch (cmd) {
    case 0: SCRsetReg(reg, ADBinit()); break;
    case 1: SCRsetReg(reg, ADBrestartAll()); break;
    case 0xFFFF: SCRsetReg(reg, ADBclearAll()); break;
    case 0x100: {
        int32_t i = -1, kind = -1, index = -1;
        SCRgetIntArg(a, &i);
        SCRgetIntArg(a, &kind);
        SCRgetIntArg(a, &index);
        SCRsetReg(reg, ADBsetTarget(i, kind, index));
        break;
    }
    case 0x110: {
        int32_t i = -1;
        SCRgetIntArg(a, &i);
        AdbTargetRec t;
        if (reg >= 0 && reg <= REG_COUNT - 2 && ADBgetTarget(&t, i)) {
            RegisterFile[reg] = t.kind;
            RegisterFile[reg + 1] = t.index;
        }
        break;
    }
    case 0x200: {
        int32_t i = -1, code = -1, w[16];
        SCRgetIntArg(a, &i);
        SCRgetIntArg(a, &code);
        for (int32_t& v : w) {
            v = -1;
            SCRgetIntArg(a, &v);
        }
        SCRsetReg(reg, ADBsetStep(i, uint32_t(code), w));
        break;
    }
    case 0x210: {
        int32_t i = -1, w[17];
        SCRgetIntArg(a, &i);
        if (reg >= 0 && reg <= REG_COUNT - 17 && ADBgetStep(i, w))
            std::memcpy(&RegisterFile[reg], w, sizeof w);
        break;
    }
    case 0x300: startChain(a, reg); break;
    case 0x320: {
        int32_t slot = -1;
        SCRgetIntArg(a, &slot);
        SCRsetReg(reg, ADBclearSlot(slot));
        break;
    }
    case 0x340: waitForSlots(a); break;
    case 0x341: finishSlots(a); break;
    case 0x400: startBlockChain(a, reg, true); break;
    case 0x401: startBlockChain(a, reg, false); break;
    default: break;
    }
}
