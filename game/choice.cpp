/*
 * Script commands that record which option was picked at a choice and colour option text by what
 * was picked before. The pick goes to two places: the newest history entry, which replays compare
 * against, and a per-page option mask in the global store, which outlives the play. ISelStart
 * reads one or the other to set activeColourSet, and ISelEnd sets it back. Edits of the store are
 * written to its file at once, and during a replay nothing is recorded.
 */
#include "game/choice.h"
#include "game/globalstore.h"
#include "game/history.h"
#include "game/page.h"
#include "game/pagetable.h"
#include "game/snapshot.h"
#include "script/pagemode.h"
#include "script/regcmd.h"
#include "text/msgwin.h"

namespace {
constexpr uint32_t NO_PAGE = 0xFFFFFFFFu;
constexpr uint32_t PAGE_MASK = 0x0FFFFFFF;
constexpr uint32_t SCRIPT_BITS = 0xFFFF0000u;

inline uint32_t optionBit(int32_t n) { return 1u << (uint32_t(n) & 31); }

// The page being shown: the newest history entry's; with an empty history
// the open page's.
uint32_t shownPageId()
{
    const int32_t n = PageHistory.count;
    // The count is checked against the array's limit before it is used as an index.
    if (n > 0 && n <= SNAP_HISTORY_MAX) return PageHistory.ids[n - 1] & PAGE_MASK;
    return curPageId != NO_PAGE ? curPageId & PAGE_MASK : 0;
}

void writeStore()
{
    SAVEnoteGlobalChange();
    SAVEwriteGlobalFile();
}

bool dividesBy(uint32_t op) { return op == FOP_DIV || op == FOP_MOD || op == FOP_UDIV; }
bool isEdit(uint32_t op)
{
    switch (op) {
    case FOP_SET: case FOP_OR: case FOP_ANDNOT: case FOP_AND: case FOP_XOR:
    case FOP_ADD: case FOP_SUB: case FOP_MUL: case FOP_MUL32: case FOP_DIV: case FOP_MOD: case FOP_UDIV:
        return true;
    default: return false;
    }
}
}  // namespace

void PAGEcmdISelStart(ArgCursor* c)
{
    int32_t n = 0, window = 0;
    SCRgetIntArg(SCRgetIntArg(c, &n), &window);
    if (SCRreplayGuard()) {
        const int64_t pos = PAGEreplayEntry();
        const bool inHistory = pos >= 0 && pos < PageHistory.count && pos < SNAP_HISTORY_MAX;
        // The history keeps a pick as one byte, so n is compared as a byte; a position outside the
        // history shows the option as not taken.
        if (!inHistory || PageHistory.choices[pos] != uint8_t(n))
            activeColourSet = MSGreplayAtPage() ? CHOICE_COLOURS_NOT_TAKEN_TARGET : CHOICE_COLOURS_NOT_TAKEN;
        return;
    }
    if (curPageId == NO_PAGE || (curPageFlags & PageFlagNoHistory)) return;
    const ChosenOptionRec* r = SAVEfindChosenOption(shownPageId());
    if (!r) return;
    // The script's flag outranks an earlier pick: for option 2, bit 18 is tested before bit 2.
    if (r->optionMask & optionBit(16 + n)) activeColourSet = CHOICE_COLOURS_FLAGGED;
    else if (r->optionMask & optionBit(n)) activeColourSet = CHOICE_COLOURS_CHOSEN;
}

void PAGEcmdISelEnd(ArgCursor*)
{
    if (SCRreplayGuard())
        activeColourSet = MSGreplayAtPage() ? CHOICE_COLOURS_REPLAY_TARGET : CHOICE_COLOURS_REPLAY;
    else
        activeColourSet = CHOICE_COLOURS_NORMAL;
}

void PAGEcmdISelect(ArgCursor* c)
{
    int32_t a = 0, b = 0;
    SCRgetIntArg(SCRgetIntArg(c, &a), &b);
    if (SCRreplayGuard()) return;
    PAGEstopKeyModes();
    if (PageModeWord & PageModeStopAtChoice) PAGEendModes(PageModeSkip | PageModeAuto);
}

void PAGEcmdISelSet(ArgCursor* c)
{
    int32_t n = 0;
    SCRgetIntArg(c, &n);
    if (SCRreplayGuard()) return;
    const int32_t count = PageHistory.count;
    if (count > 0 && count <= SNAP_HISTORY_MAX) PageHistory.choices[count - 1] = uint8_t(n);
    const uint32_t pageId = shownPageId();
    // Looked up before the take below, so that a newly taken record is written out too.
    bool changed = !SAVEfindChosenOption(pageId);
    if (ChosenOptionRec* r = SAVEtakeChosenOption(pageId)) {
        // A pick clears the script's flags (bits 16-31) for the whole page, not just for option n.
        if (r->optionMask & SCRIPT_BITS) {
            r->optionMask &= ~SCRIPT_BITS;
            changed = true;
        }
        if (!(r->optionMask & optionBit(n))) {
            r->optionMask |= optionBit(n);
            changed = true;
        }
        if (changed) writeStore();
    }
    PageModeWord &= ~(PageModeAutoByKey | PageModeSkipByKey);
}

void PAGEcmdIGblSelSet(ArgCursor* c)
{
    int32_t pageId = 0, op = 0, value = 0;
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &pageId), &op), &value);
    if (SCRreplayGuard()) return;
    ChosenOptionRec* r = SAVEfindChosenOption(uint32_t(pageId));
    int32_t mask = r ? int32_t(r->optionMask) : 0;
    // For a read, value is the register number, and a page without a record reads as 0.
    if (!isEdit(uint32_t(op))) {
        if (value >= 0) SCRsetReg(value, mask);
        return;
    }
    // A zero divisor leaves the mask, and the file, as they are.
    if (dividesBy(uint32_t(op)) && value == 0) return;
    // Worked out on a copy, so a record is taken only once there is a mask to store.
    SCRfieldOp(&mask, value, uint32_t(op), FOP_DIV0_KEEP);
    if (!r) r = SAVEtakeChosenOption(uint32_t(pageId));
    if (!r) return;
    r->optionMask = uint32_t(mask);
    writeStore();
}

void PAGEcmdIGblSelDel(ArgCursor* c)
{
    int32_t pageId = 0;
    SCRgetIntArg(c, &pageId);
    if (SCRreplayGuard()) return;
    ChosenOptionRec* r = SAVEfindChosenOption(uint32_t(pageId));
    if (!r) return;
    *r = ChosenOptionRec{};
    writeStore();
}
