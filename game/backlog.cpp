#include "game/backlog.h"
#include <cstdint>
#include <cstring>
#include "base/input.h"
#include "base/surface.h"
#include "game/charname.h"
#include "game/globalstore.h"
#include "game/sound.h"
#include "scene/cellcmd.h"
#include "script/cell.h"
#include "text/msgcfg.h"
#include "text/msgwin.h"

BacklogCtrlRec BacklogCtrls[BACKLOG_CTRLS];
BacklogCtrlState BacklogStates[BACKLOG_CTRLS];
int32_t backlogPrintExtra;

namespace {

// Logical buttons: the left button (decide) and the right one (cancel).
enum : uint32_t {
    BTN_DECIDE = 0x10,
    BTN_CANCEL = 0x20,
    BTN_UP_KEYS = 0x40000004u,
    BTN_DOWN_KEYS = 0x80000008u,
};

int32_t reg(int n) { return RegisterFile[n]; }

int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// The cell a record names: drawable cells only, never the main task's record.
CellRec* ctrlCell(int k)
{
    const int32_t n = BacklogCtrls[k].word[1];
    return (n >= 0 && n < CELL_DRAWABLE) ? CELLget(n) : nullptr;
}

// Picture entry e of surface s, or null when the surface has no entry e.
const SurfCellRec* pictureEntry(int32_t s, int64_t e)
{
    const SurfRec* r = DXGLgetSurf(s);
    if (!r || !r->cellTable || e < 0 || e >= r->cellCount)
        return nullptr;
    return &r->cellTable[e];
}

// Shows picture entry e of the cell's own source; an entry the source
// lacks leaves the picture as it is.
void showEntry(int k, CellRec* c, int64_t e)
{
    if (pictureEntry(c->srcSurf, e))
        CELLselectEntry(BacklogCtrls[k].word[1], int(e), -1);
}

// The track of thumb k: word 5 of word 4's surface, else the default entry
// (k) of the cell's own source.
const SurfCellRec* track(int k, const CellRec* c)
{
    const BacklogCtrlRec& r = BacklogCtrls[k];
    const int32_t surf = r.word[4] >= 0 ? r.word[4] : c->srcSurf;
    return pictureEntry(surf, r.word[5] >= 0 ? r.word[5] : k);
}

// Thumb 0 covers the page at the top, thumb 1 the range 182..183. No pages
// leave the thumb as it is: the layout divides by their number.
void layoutThumb(int k)
{
    BacklogCtrlState& st = BacklogStates[k];
    const int64_t total = reg(REG_BACKLOG_TOTAL);
    const int64_t p = reg(k == 0 ? REG_BACKLOG_POS : REG_BACKLOG_FROM);
    const int64_t q = k == 0 ? p : reg(REG_BACKLOG_TO);
    st.regs[0] = int32_t(total);
    st.regs[1] = int32_t(p);
    st.regs[2] = int32_t(q);
    CellRec* c = ctrlCell(k);
    if (!c || total <= 0)
        return;
    const SurfCellRec* t = track(k, c);
    if (!t)
        return;
    const int64_t h = t->height, ty = t->y;
    c->x = t->x;
    c->y = sat32(p * h / total + ty);
    c->srcW = t->width;
    c->srcH = sat32((q + 1) * h / total + ty - c->y);
    c->originX = c->originY = 0;
    c->changed = 1;
}

int thumbMoved(int k)
{
    const BacklogCtrlState& st = BacklogStates[k];
    if (reg(REG_BACKLOG_TOTAL) != st.regs[0])
        return 1;
    if (k == 0)
        return reg(REG_BACKLOG_POS) != st.regs[1];
    return reg(REG_BACKLOG_FROM) != st.regs[1] || reg(REG_BACKLOG_TO) != st.regs[2];
}

// The first slot whose lower edge lies below y, or total when none does.
// The edges never fall as the slot grows (h >= 0) or never rise (h < 0),
// so a binary search finds it in at most 32 steps for any page count.
int64_t slotAt(int64_t total, int64_t h, int64_t ty, int64_t y)
{
    auto below = [&](int64_t j) { return (j + 1) * h / total + ty > y; };
    if (h < 0)
        return below(0) ? 0 : total;
    int64_t lo = 0, hi = total;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (below(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Whether the mouse is on control k. The cell is put back whole afterwards:
// the hit-test picture is for the test only.
int hitTest(int k, int* tookClick)
{
    const BacklogCtrlRec& r = BacklogCtrls[k];
    const uint32_t flags = uint32_t(r.word[0]);
    CellRec* c = ctrlCell(k);
    if (!(flags & BLF_HIT) || !c || !DXGLgetSurf(c->srcSurf))
        return 0;
    const CellRec saved = *c;
    const int switched = (flags & BLF_HIT_PICTURE) != 0;
    if (switched) {
        if (DXGLgetSurf(r.word[4]))
            c->srcSurf = r.word[4];
        if (r.word[5] >= 0)
            showEntry(k, c, r.word[5]);
    }
    int hit;
    if (flags & BLF_HIT_PIXEL) {
        if (switched)
            c->colourKey = 0;
        uint32_t px = CELLpixelUnderMouse(r.word[1]);
        if (switched)
            px &= 0xFFFFFF;
        hit = px != 0;
    } else {
        const int64_t X = (flags & BLF_HIT_SOURCE) ? c->srcX : c->x;
        const int64_t Y = (flags & BLF_HIT_SOURCE) ? c->srcY : c->y;
        const int64_t left = X - c->originX, top = Y - c->originY;
        hit = left <= mouseX && mouseX < left + c->srcW && top <= mouseY && mouseY < top + c->srcH;
    }
    *c = saved;
    if (hit && (flags & BLF_TAKES_CLICK))
        *tookClick = 1;
    return hit;
}

int hovered(int32_t state) { return state == BLB_HOVERED || state == BLB_ACTIVE_HOVERED; }

// The state after the hit test, and its picture when the state changed.
void settleButton(int k, int hit)
{
    BacklogCtrlState& st = BacklogStates[k];
    if (st.state != BLB_DISABLED) {
        const int active = st.state == BLB_ACTIVE || st.state == BLB_ACTIVE_HOVERED;
        st.state = hit ? (active ? BLB_ACTIVE_HOVERED : BLB_HOVERED) : (active ? BLB_ACTIVE : BLB_NORMAL);
    }
    if (st.state == st.shown)
        return;
    st.shown = st.state;
    CellRec* c = ctrlCell(k);
    if (!c)
        return;
    const int32_t base = BacklogCtrls[k].word[3];
    if (base >= 0)
        showEntry(k, c, int64_t(base) + st.state);
    c->changed = 1;
}

// One button: enabled or not, then hit test and new state.
void runButton(int k, int enabled, int* tookClick)
{
    BacklogCtrlState& st = BacklogStates[k];
    if (!enabled)
        st.state = BLB_DISABLED;
    else if (st.state == BLB_DISABLED)
        st.state = BLB_NORMAL;
    settleButton(k, hitTest(k, tookClick));
}

int voiceEnabled()
{
    const int32_t slot = reg(REG_BACKLOG_VOICE_SLOT);
    if (slot < 0 || slot > 3)
        return 0;
    const CharNameRec* ch = GAMEcharName(reg(REG_BACKLOG_VOICE_CHAR));
    return ch && SAVEtestGlobalFlag(ch->voiceFlagNo);
}

void layout()
{
    for (int k = 0; k < BACKLOG_CTRLS; k++) {
        const BacklogCtrlRec& r = BacklogCtrls[k];
        CellRec* c = ctrlCell(k);
        if (!(uint32_t(r.word[0]) & BLF_ACTIVE) || !c)
            continue;
        BacklogStates[k].state = BacklogStates[k].shown = 0;
        if (!(uint32_t(r.word[0]) & BLF_PICTURE))
            continue;
        if (DXGLgetSurf(r.word[2]) && r.word[2] != c->srcSurf) {
            c->srcSurf = r.word[2];
            c->changed = 1;
        }
        if (r.word[3] >= 0 && pictureEntry(c->srcSurf, r.word[3])) {
            showEntry(k, c, r.word[3]);
            c->changed = 1;
        }
    }
    layoutThumb(BACKLOG_THUMB);
    layoutThumb(BACKLOG_RANGE);
}

void showGroup(int32_t shown)
{
    for (int k = 0; k < BACKLOG_CTRLS; k++) {
        CellRec* c = ctrlCell(k);
        if ((uint32_t(BacklogCtrls[k].word[0]) & BLF_GROUP) && c) {
            c->shown = shown;
            c->changed = 1;
        }
    }
}

uint32_t update(uint32_t status)
{
    int r = -1, took = 0;
    int32_t dragTo = 0;

    runButton(BACKLOG_CLOSE, 1, &took);
    const int32_t closeState = BacklogStates[BACKLOG_CLOSE].state;
    if ((hovered(closeState) && (pressedMask & BTN_DECIDE)) || (pressedMask & BTN_CANCEL))
        r = BACKLOG_CLOSE;

    const int64_t total = reg(REG_BACKLOG_TOTAL), pos = reg(REG_BACKLOG_POS);
    const int upOn = pos > 0, downOn = pos < total - 1;
    runButton(BACKLOG_UP, upOn, &took);
    if (r < 0 && upOn &&
        ((hovered(BacklogStates[BACKLOG_UP].state) && (repeatMask1 & BTN_DECIDE)) || (repeatMask1 & BTN_UP_KEYS)))
        r = BACKLOG_UP;
    runButton(BACKLOG_DOWN, downOn, &took);
    if (r < 0 && downOn &&
        ((hovered(BacklogStates[BACKLOG_DOWN].state) && (repeatMask1 & BTN_DECIDE)) || (repeatMask1 & BTN_DOWN_KEYS)))
        r = BACKLOG_DOWN;

    if (thumbMoved(BACKLOG_THUMB))
        layoutThumb(BACKLOG_THUMB);
    if (hitTest(BACKLOG_THUMB, &took) && r < 0 && (heldMask & BTN_DECIDE) && total > 0) {
        const CellRec* c = ctrlCell(BACKLOG_THUMB);
        if (const SurfCellRec* t = c ? track(BACKLOG_THUMB, c) : nullptr) {
            const int64_t k = slotAt(total, t->height, t->y, mouseY);
            if (k != pos) {
                r = BACKLOG_THUMB;
                dragTo = int32_t(k);
            }
        }
    }
    if (thumbMoved(BACKLOG_RANGE))
        layoutThumb(BACKLOG_RANGE);

    const int voiceOn = voiceEnabled();
    BacklogCtrlState& vs = BacklogStates[BACKLOG_VOICE];
    if (!voiceOn) {
        vs.state = BLB_DISABLED;
    } else if (SNDvoiceSlotsPlaying(reg(REG_BACKLOG_VOICE_SLOT), voiceSlotChannels)) {
        if (vs.state < BLB_ACTIVE)
            vs.state = BLB_ACTIVE;
    } else if (vs.state < BLB_NORMAL || vs.state > BLB_HOVERED) {
        vs.state = BLB_NORMAL;
    }
    settleButton(BACKLOG_VOICE, hitTest(BACKLOG_VOICE, &took));
    if (!took && r < 0 && voiceOn && (pressedMask & BTN_DECIDE))
        r = BACKLOG_VOICE;

    switch (r) {
    case BACKLOG_THUMB:
        RegisterFile[REG_BACKLOG_POS] = dragTo;
        status |= BLS_SCROLLED;
        break;
    case BACKLOG_CLOSE: status |= BLS_CLOSE; break;
    case BACKLOG_VOICE: status |= BLS_VOICE; break;
    case BACKLOG_UP:
        RegisterFile[REG_BACKLOG_POS] = int32_t(pos - 1);
        status |= BLS_SCROLLED;
        break;
    case BACKLOG_DOWN:
        RegisterFile[REG_BACKLOG_POS] = int32_t(pos + 1);
        status |= BLS_SCROLLED;
        break;
    default: break;
    }
    return status;
}

int32_t arg(const int32_t* p, int np, int i) { return (p && i >= 0 && i < np) ? p[i] : 0; }

}  // namespace

uint32_t BACKLOGrun(int32_t command, uint32_t status, const int32_t* p, int np)
{
    status &= 0xFFFF;
    switch (command) {
    case 0:
        std::memset(BacklogCtrls, 0, sizeof BacklogCtrls);
        return 0;
    case 1: {
        const int32_t k = arg(p, np, 0);
        if (k >= 0 && k < BACKLOG_CTRLS)
            for (int i = 0; i < BACKLOG_CTRL_WORDS; i++)
                BacklogCtrls[k].word[i] = arg(p, np, 1 + i);
        return status;
    }
    case 0xf:
        layout();
        return status | BLS_SET | BLS_LAID_OUT;
    case 0x10:
        showGroup(1);
        return status | BLS_SET | BLS_SHOWN;
    case 0x20:
        showGroup(0);
        return (status & ~BLS_SHOWN) | BLS_SET;
    case 0x30: return (status & ~BLS_LAID_OUT) | BLS_SET;
    case 0x40: return update(status);
    case 0x80:
        textPrintOffset[0] = arg(p, np, 0);
        textPrintOffset[1] = arg(p, np, 1);
        backlogPrintExtra = arg(p, np, 2);
        return status;
    default: return status;
    }
}

void BACKLOGreset()
{
    std::memset(BacklogCtrls, 0, sizeof BacklogCtrls);
    std::memset(BacklogStates, 0, sizeof BacklogStates);
    backlogPrintExtra = 0;
}

// Runs during a replay too: the backlog screen is what shows replayed pages.
void PAGEcmdHistoryCtrl(ArgCursor* cursor)
{
    int32_t command = -1, statusReg = -1;
    SCRgetIntArg(cursor, &command);
    SCRgetIntArg(cursor, &statusReg);
    int32_t p[1 + BACKLOG_CTRL_WORDS] = {};
    int np = 0;
    while (cursor->next < cursor->count && np < int(sizeof p / sizeof p[0]))
        SCRgetIntArg(cursor, &p[np++]);
    // A status register outside the file keeps no word: it starts at 0 and
    // is written nowhere.
    const int valid = statusReg >= 0 && statusReg < REG_COUNT;
    const uint32_t status = BACKLOGrun(command, valid ? uint32_t(RegisterFile[statusReg]) : 0, p, np);
    if (valid)
        RegisterFile[statusReg] = int32_t(status);
}
