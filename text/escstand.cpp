#include "text/escstand.h"
#include <cstring>
#include "base/input.h"
#include "scene/autodb.h"
#include "script/pagemode.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"

namespace {

static_assert(int(STAND_SLOT_COUNT) <= int(ADB_STEP_COUNT) && sizeof(AdbStepRec) == 4 * (1 + STAND_PART_COUNT),
              "the stand parts are words 1 to 16 of the first step records");

// Byte address of stand part p of slot t inside its step record; the record
// is 17 words without padding, the parts being words 1 to 16.
unsigned char* partBytes(int32_t t, int32_t p)
{
    return reinterpret_cast<unsigned char*>(&AdbStepTable[t]) + 4 * (1 + p);
}

int32_t part(int32_t t, int32_t p)
{
    int32_t v;
    std::memcpy(&v, partBytes(t, p), 4);
    return v;
}

void setPart(int32_t t, int32_t p, int32_t v) { std::memcpy(partBytes(t, p), &v, 4); }

// Step numbers come from parts that saves restore, so they are worked out
// wide and kept outside the step table when they do not fit a word.
int32_t stepNumber(int64_t n)
{
    return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : int32_t(n);
}

// The text of the window shows without typing, so no chain waits for it.
bool shownAtOnce(const MsgWinRec* w)
{
    const bool instantKey = (msgKeyEnable & 1) && (repeatMask2 & MsgKeyTable.masks[MsgKeyInstant]);
    return w->charInterval <= 0 || instantKey || w->instant == 1 || (PageModeWord & PageModeSkipActive) ||
           SCRreplayGuard();
}

// Reads d and t and stores the parts that follow into slot t. 0 (nothing
// stored) when there is no window or t is no stand slot.
int takeParts(ArgCursor* cursor, int32_t* d, int32_t* t)
{
    *d = -1;
    *t = -1;
    SCRgetIntArg(cursor, d);
    SCRgetIntArg(cursor, t);
    if (!MSGprologue() || *t < 0 || *t >= STAND_SLOT_COUNT)
        return 0;
    for (int k = 0; k < STAND_PART_COUNT; k++) {
        int32_t v = -1;
        SCRgetIntArg(cursor, &v);
        if (v < 0)
            break;
        const int32_t p = v / 100, q = v % 100;
        if (p < STAND_PART_COUNT)
            setPart(*t, p, q == 99 ? -1 : q);
    }
    return 1;
}

// The running step of an active slot, when it is one that does not loop. A
// position outside the chain names no step and counts as such too: the
// sequencer ends the chain there.
bool inStepThatEnds(const AdbSlotRec& s)
{
    if (!(s.flags & AdbSlotActive))
        return false;
    if (s.position < 0 || s.position >= ADB_CHAIN_STEPS)
        return true;
    return !ADBstepLoops(s.steps[s.position]);
}

}  // namespace

int MSGgetStandPart(int32_t t, int32_t p, int32_t* out)
{
    if (t < 0 || t >= STAND_SLOT_COUNT || p < 0 || p >= STAND_PART_COUNT)
        return 0;
    *out = part(t, p);
    return 1;
}

void MSGescStandS(ArgCursor* cursor)
{
    int32_t d, t;
    if (!takeParts(cursor, &d, &t) || d < 0)
        return;
    int32_t steps[ADB_CHAIN_STEPS], durations[ADB_CHAIN_STEPS] = {};
    int n = 0;
    // One picture step for each of up to four layers, from the block that
    // parts 1 and 2 select.
    for (int i = 0; i < 4 && part(t, 3 + i) >= 0; i++)
        steps[n++] = stepNumber(50 * (int64_t(part(t, 2)) + 2 + 2 * i + 20 * int64_t(part(t, 1))) + part(t, 3 + i));
    if (part(t, 7) > 0)
        steps[n++] = stepNumber(1000 + int64_t(part(t, 7)));
    steps[n++] = stepNumber(1000 + 100 * int64_t(part(t, 8)) + 10 * int64_t(part(t, 9)) + part(t, 10));
    steps[n++] = stepNumber(1900 + int64_t(part(t, 11)));
    // While the text types on, the chain lasts d frames longer.
    if (d > 0 && !shownAtOnce(curMsgWin)) {
        durations[n] = d;
        steps[n++] = 1020;
    }
    while (n < ADB_CHAIN_STEPS)
        steps[n++] = -1;
    ADBstartSlot(STAND_TARGET_BASE + t, steps, durations);
}

void MSGescStandM(ArgCursor* cursor)
{
    int32_t d, t;
    if (!takeParts(cursor, &d, &t))
        return;
    int32_t steps[ADB_CHAIN_STEPS], durations[ADB_CHAIN_STEPS] = {};
    for (int32_t& s : steps)
        s = -1;
    steps[0] = stepNumber(1000 + 100 * int64_t(part(t, 8)) + 10 * int64_t(part(t, 9)) + part(t, 10));
    steps[1] = stepNumber(1900 + int64_t(part(t, 11)));
    durations[1] = d;
    const int slot = ADBfirstFreeSlot();
    if (!ADBstartSlot(STAND_TARGET_BASE + t, steps, durations))
        return;
    // Text shown at once does not wait for the move either.
    if (d > 0 && shownAtOnce(curMsgWin))
        AdbSlotTable[slot].flags |= AdbSlotToEnd;
}

void MSGescStandW(ArgCursor*)
{
    if (!MSGprologue())
        return;
    // A slot whose target gives no object runs no step: waiting for it
    // could last for ever.
    for (int i = 0; i < ADB_SLOT_COUNT; i++)
        if (inStepThatEnds(AdbSlotTable[i]) && !ADBslotLacksObject(i)) {
            handlerStatus |= HS_WAIT;
            return;
        }
}

void MSGescStandE(ArgCursor*)
{
    if (!MSGprologue())
        return;
    bool flagged = false;
    for (AdbSlotRec& s : AdbSlotTable)
        if (inStepThatEnds(s)) {
            s.flags |= AdbSlotStepDone;
            flagged = true;
        }
    if (flagged)
        handlerStatus |= HS_WAIT;
}
