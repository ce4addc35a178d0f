#include "game/pagekeys.h"
#include "base/input.h"
#include "game/page.h"
#include "script/vm.h"
#include "text/msgkeys.h"

namespace {

bool has(uint32_t w, uint32_t bits) { return (w & bits) == bits; }
bool lacks(uint32_t w, uint32_t bits) { return (w & bits) == 0; }

void applyOptions(uint32_t o)
{
    if (o & 0x10000) {
        PAGEsetMode(PageModeSkipReadOnly | PageModeStopAtUnread, 2);
    } else if (o & 0x20000) {
        PAGEsetMode(PageModeSkipReadOnly, 1);
        PAGEsetMode(PageModeStopAtUnread, 2);
    } else if (o & 0x40000) {
        PAGEsetMode(PageModeSkipReadOnly, 2);
        PAGEsetMode(PageModeStopAtUnread, 1);
    }
    if (o & 0x100000) PAGEsetMode(PageModeStopAtChoice, 2);
    else if (o & 0x200000) PAGEsetMode(PageModeStopAtChoice, 1);
}

// Returns 1 when a rule acted. R: the buttons let go, as the rules take them.
int rules(uint32_t A, uint32_t R)
{
    const uint32_t* K = MsgKeyTable.masks;
    uint32_t E = msgKeyEnable;
    uint32_t H = heldMask;
    bool freeKeys = ((cursorHideWord >> 16) & 0xFF) == 0 && (msgHidden & 0xFF) == 0;
    bool noFast = RegisterFile[150] != 0;
    uint32_t skipKeys = K[MsgKeySkip1] | K[MsgKeySkip2] | K[MsgKeySkip3];
    // The skip keys count while they are on and no hold-to-skip runs.
    auto skipKeysOn = [&](uint32_t P) {
        return has(P, PageModeSkipKeys) && lacks(P, PageModeSkipKeysOff) && (E & 0x4) && freeKeys;
    };

    if (!(H & K[MsgKeyHoldSkip])) holdSkipSpent = 0;

    uint32_t P = PageModeWord;
    if (has(P, PageModeSkip) && lacks(P, PageModeSkipByKey) && (E & 0x8) && !noFast &&
        lacks(P, PageModeAdvancing) && (A & K[MsgKeySkipStop])) {
        bool skipKeyHeld = skipKeysOn(P) && lacks(P, PageModeSkipHeld) && ((H | R) & skipKeys);
        bool autoKeyHeld = has(P, PageModeAutoKey) && lacks(P, PageModeAutoKeyOff) && has(P, PageModeAuto) &&
                           (E & 0x40) && freeKeys && ((H | R) & K[MsgKeyAuto]);
        if (!skipKeyHeld && !autoKeyHeld) {
            PAGEsetMode(PageModeSkipByKey, 1);
            return 1;
        }
    }

    P = PageModeWord;
    if (skipKeysOn(P) && lacks(P, PageModeSkip | PageModeSkipHeld) && !holdSkipSpent && (H & K[MsgKeyHoldSkip])) {
        PAGEendModes(PageModeAuto);
        applyOptions(MsgKeyTable.skipOptions[0]);
        PAGEsetMode(PageModeSkipHeld | PageModeSkip, 1);
        return 1;
    }
    if (skipKeysOn(P) && has(P, PageModeSkip | PageModeSkipHeld) && !(H & K[MsgKeyHoldSkip])) {
        PAGEsetMode(PageModeSkipHeld, 2);
        PAGEsetMode(PageModeSkipByKey, 1);
        return 1;
    }
    for (int n = 0; n < 3; n++) {
        P = PageModeWord;
        if (skipKeysOn(P) && lacks(P, PageModeSkip) && (R & K[MsgKeySkip1 + n])) {
            PAGEendModes(PageModeAuto);
            applyOptions(MsgKeyTable.skipOptions[1 + n]);
            PAGEsetMode(PageModeSkip, 1);
            return 1;
        }
    }
    P = PageModeWord;
    if (has(P, PageModeAuto) && lacks(P, PageModeAutoByKey) && (E & 0x80) && !noFast &&
        lacks(P, PageModeSkipHeld | PageModeAdvancing) && (A & K[MsgKeyAutoStop])) {
        PAGEsetMode(PageModeAutoByKey, 1);
        return 1;
    }
    // A script's lock keeps the auto key from starting auto.
    if (has(P, PageModeAutoKey) && lacks(P, PageModeAuto | PageModeAutoKeyOff) && (E & 0x40) && freeKeys &&
        (R & K[MsgKeyAuto])) {
        if (P & PageModeSkipActive) PAGEendModes(PageModeSkip);
        else PAGEsetMode(PageModeAuto, 1);
        return 1;
    }
    return 0;
}

}  // namespace

uint32_t tapsLetGo = 0;

void INPskipAutoKeys(uint32_t A)
{
    // A button pressed and let go inside one frame is let go for these
    // rules in the next, as a button held over one frame is: its press
    // acts first (the auto key turns the page as an advance key does),
    // then its release (the auto key starts auto). Both in one frame, the
    // auto started by the release met the press at the page end, as a key
    // that stops auto, and the tap was lost.
    const uint32_t tapped = pressedMask & releasedMask & ~INPheldMask();
    const uint32_t letGo = (releasedMask & ~tapped) | tapsLetGo;
    tapsLetGo = tapped;
    rules(A, letGo);
    const uint32_t* K = MsgKeyTable.masks;
    uint32_t E = msgKeyEnable;
    if (!(PageModeWord & PageModeAdvancing)) return;
    // An empty key mask always counts as missed.
    auto misses = [A](uint32_t k) { return (A & k) == 0; };
    bool clear = ((E & 0x4) && (misses(K[MsgKeySkip1]) || misses(K[MsgKeySkip2]) || misses(K[MsgKeySkip3]))) ||
                 ((E & 0x40) && misses(K[MsgKeyAuto])) || ((E & 0x8) && misses(K[MsgKeySkipStop])) ||
                 ((E & 0x80) && misses(K[MsgKeyAutoStop]));
    if (clear) PageModeWord &= ~uint32_t(PageModeAdvancing);
}
