/*
 * Runs an event map on cells: builds one pin per place from the waiting events, animates the pins
 * and the place pictures each frame, and turns mouse hovering into a reported decision.
 * EVTmapBuild fills EvtMap and must run first, because the other two entry points only walk the
 * objects counted there. EVTmapInput marks the hovered pin by its row and starts or ends a place
 * picture by its state. EVTmapFrame then moves the cells from those fields and from the phase word
 * in a script register, and writes the next phase back. Objects hold cell numbers, so cells are
 * looked up on each use.
 */
#include "game/evtmap.h"
#include <cstdio>
#include <cstring>
#include "base/input.h"
#include "base/picture.h"
#include "base/surface.h"
#include "draw/extprm.h"
#include "game/event.h"
#include "game/globalstore.h"
#include "game/sound.h"
#include "scene/cellcmd.h"
#include "script/cell.h"
#include "script/math.h"
#include "script/pagemode.h"

EvtMapRec EvtMap;

namespace {

constexpr int kBackgroundCell = 502, kHitMapCell = 503, kPlaceCell = 515, kPrevPlaceCell = 516, kFirstPinCell = 520;
constexpr int kPinSurf = 500, kPinMaskSurf = 501, kBackgroundSurf = 502, kHitMapSurf = 503;
constexpr int kPlaceSurf = 510, kPrevPlaceSurf = 511;
constexpr int kPinBudget = 10;
constexpr int kMaskEffect = 2;
constexpr uint32_t kDecisionButton = 0x10;
constexpr int32_t kDecisionWord = 0x100;
constexpr int kFastForwardValue = 25;

int kindOf(const EvtMapObjRec& o)
{
    return o.kind >> 8 & 0xFF;
}

// Values of a place; a pin without a place reads zeros, and so hits nothing.
const int32_t* placeValues(int32_t place)
{
    static const int32_t none[EVT_PLACE_VALUES] = {};
    const EvtPlaceRec* p = EVTplace(place);
    return p ? p->values : none;
}

// The cell is marked changed only when its visibility really flips, so calling this every frame
// with the same answer costs no redraw. A null cell is accepted.
void showPer(CellRec* c, bool on)
{
    if (!c)
        return;
    if (on != (c->shown != 0)) {
        c->shown = on ? 1 : 0;
        c->changed = 1;
    }
}

// The visibility word of a phase state.
uint32_t visibility(int32_t s)
{
    switch (s) {
    case 0x100: case 0x101: case 0x102: case 0x104:
    case 0x200: case 0x203: case 0x204: case 0x205:
    case 0x300: case 0x301: case 0x302: case 0x304:
    case 0x400:
        return 1;
    // Bit 0x4000 is what lets a growing or shrinking place picture show. The other visible states
    // carry only bit 0, so there a half-grown picture stays hidden while a full-grown one still
    // shows.
    case 0x201: case 0x202:
        return 0x4001;
    default:
        return 0;
    }
}

CellRec* makeCell(int n, uint32_t group, uint32_t redraw, int surf)
{
    CellRec* c = CELLalloc(n);
    if (!c)
        return nullptr;
    c->groupMask = group;
    c->redrawMask = redraw;
    c->srcSurf = surf;
    return c;
}

// The whole surface as the cell's source, its centre as the origin.
void wholeSurface(CellRec* c, int surf)
{
    const SurfRec* r = DXGLgetSurf(surf);
    const int32_t w = r ? r->width : 0, h = r ? r->height : 0;
    c->srcX = c->srcY = 0;
    c->srcW = w;
    c->srcH = h;
    c->originX = w / 2;
    c->originY = h / 2;
}

void makePlaceCell(int n, int surf, int32_t z)
{
    // The picture must be loaded before wholeSurface, which takes the source size and origin from
    // the surface as it is at that moment.
    EVTloadMapPosPicture(surf, 999);
    CellRec* c = makeCell(n, 0x12, 0x10, surf);
    if (!c)
        return;
    wholeSurface(c, surf);
    c->z = z;
}

EvtMapObjRec* firstOfKind(int kind)
{
    for (int i = 0; i < EvtMap.count; i++)
        if (kindOf(EvtMap.obj[i]) == kind)
            return &EvtMap.obj[i];
    return nullptr;
}

// The current place picture goes over to the previous one, which shrinks
// from the step it had reached.
void handOver(EvtMapObjRec* m, EvtMapObjRec* p)
{
    // With no current place there is nothing to pass on, and a picture that is already shrinking
    // keeps its own progress.
    if (!m || !p || m->place < 0)
        return;
    const EvtPlaceRec* place = EVTplace(m->place);
    if (place)
        EVTloadMapPosPicture(kPrevPlaceSurf, int32_t(place->id));
    p->state = 0x300;
    p->event = m->event;
    p->place = m->place;
    // A picture caught growing at step 5 shrinks from 5; one that had finished starts from the
    // full 8.
    p->progress = (m->state & 0xFF00) == 0x100 ? m->progress : 8;
}

// Places the picture on the straight line from the pin to its grown position, step p of 8, with
// scale p/8. With pin x 100, grown x 300 and p = 2, x is (100 * 6 + 300 * 2) / 8 = 150 and the
// scale 0.25. The products are 64-bit so that large script coordinates do not overflow.
void growthRule(CellRec* c, const EvtMapObjRec& o)
{
    const int32_t* v = placeValues(o.place);
    const int64_t p = o.progress;
    c->x = int32_t((int64_t(v[0]) * (8 - p) + int64_t(v[3]) * p) / 8);
    c->y = int32_t((int64_t(v[1]) * (8 - p) + int64_t(v[4]) * p) / 8);
    c->scaleX = c->scaleY = float(p) * 0.125f;
    c->changed = 1;
}

void updateBackground(const EvtMapObjRec& o, int32_t s, int32_t cnt, uint32_t v)
{
    CellRec* c = CELLget(o.cell);
    if (!c)
        return;
    showPer(c, v & 0x1);
    if (s == 0x100) {
        // The fade takes 30 frames fully transparent, then 45 frames of squared rise, then opaque.
        // At count 45, n is 15 and alpha is 225 * 255 / 2025 = 28, so it starts slowly and speeds
        // up.
        const int32_t n = cnt - 30;
        c->z = 999999;
        if (n < 0) {
            c->alphaMode = 1;
            c->alpha = 0;
        } else if (n < 45) {
            c->alphaMode = 1;
            c->alpha = n * n * 255 / 2025;
            // Origin and position get the same point, so at scale 1 the picture's top left corner
            // lands on 0, 0.
            c->originX = c->x = 400;
            c->originY = c->y = 300;
            c->scaleX = c->scaleY = 1.0f;
        } else {
            c->alphaMode = 0;
            c->alpha = 255;
            c->scaleX = c->scaleY = 1.0f;
        }
    } else {
        c->alphaMode = 0;
        c->alpha = 255;
        c->scaleX = c->scaleY = 1.0f;
        c->z = 0;
    }
    c->changed = 1;
}

void updatePlace(EvtMapObjRec& o, uint32_t v)
{
    CellRec* c = CELLget(o.cell);
    switch (o.state & 0xFF00) {
    case 0x100: {
        showPer(c, v & 0x4000);
        // Step 0 is the first frame after EVTmapInput chose a new place, so the picture is loaded
        // once per growth and measured right after. Steps 1 to 7 go through growthRule; step 8
        // sets the exact end position and leaves the growing state.
        if (o.progress == 0) {
            if (const EvtPlaceRec* p = EVTplace(o.place))
                EVTloadMapPosPicture(kPlaceSurf, int32_t(p->id));
            if (c)
                wholeSurface(c, kPlaceSurf);
        }
        o.progress++;
        if (o.progress > 7) {
            o.state = 0x200;
            if (c) {
                const int32_t* pv = placeValues(o.place);
                c->x = pv[3];
                c->y = pv[4];
                c->scaleX = c->scaleY = 1.0f;
                c->changed = 1;
            }
        } else if (c) {
            growthRule(c, o);
        }
        break;
    }
    case 0x200: showPer(c, v != 0); break;
    default: showPer(c, false); break;
    }
}

// Shrinks two steps a frame, twice as fast as the growth. From 8 it draws steps 6, 4 and 2 and is
// hidden on the fourth frame; from 5 it draws 3 and 1. The progress runs on even while the phase
// hides the picture.
void updatePrevPlace(EvtMapObjRec& o, uint32_t v)
{
    CellRec* c = CELLget(o.cell);
    if ((o.state & 0xFF00) != 0x300) {
        showPer(c, false);
        return;
    }
    showPer(c, v & 0x4000);
    o.progress -= 2;
    if (o.progress < 1) {
        showPer(c, false);
        o.state = 0;
        return;
    }
    if (c) {
        wholeSurface(c, kPrevPlaceSurf);
        growthRule(c, o);
    }
}

// The pin's current pair, stepped by the frames spent on it. A duration
// of 0 or less counts as 1 and a frame takes at most one row of steps, so
// no data holds the frame; a jump out of the row goes to its first pair.
void animatePin(EvtMapObjRec& o, CellRec* c)
{
    const EvtGroupRec* g = EVTgroup(o.group);
    if (!g || o.row < 0 || o.row > 1)
        return;
    // A change of row restarts the animation at pair 0. No entry is selected here, because each
    // path through updatePin ends in cutPin, which selects the current one.
    if (o.row != o.previousRow) {
        o.frame = 0;
        o.ticks = 0;
        o.previousRow = o.row;
    }
    const auto& pairs = g->rows[o.row];
    if (o.frame < 0 || o.frame >= EVT_ROW_PAIRS)
        o.frame = 0;
    int64_t ticks = int64_t(o.ticks) + 1;
    for (int step = 0; step < EVT_ROW_PAIRS; step++) {
        int64_t d = pairs[o.frame][1];
        // A negative duration counts by its size, -5 as 5, and only 0 is raised to 1. The 64-bit
        // type lets even the lowest 32-bit value be negated.
        d = d < 0 ? -d : d;
        if (d <= 0)
            d = 1;
        if (ticks < d)
            break;
        ticks -= d;
        int32_t f = o.frame + 1;
        if (f >= EVT_ROW_PAIRS)
            f = 0;
        // A negative entry is a jump counted back from its own position: -4 in pair 4 leads to
        // pair 0, -2 there leads to pair 2.
        if (pairs[f][0] < 0) {
            const int64_t back = int64_t(f) + pairs[f][0];
            f = back < 0 || back >= EVT_ROW_PAIRS ? 0 : int32_t(back);
        }
        o.frame = f;
        if (c)
            CELLselectEntry(o.cell, pairs[f][0], -1);
    }
    o.ticks = int32_t(ticks > INT32_MAX ? INT32_MAX : ticks);
}

// Re-selects the pin's frame and cuts `cut` parts of `parts` of its
// height off, so that it rises out of or sinks into its base line.
void cutPin(const EvtMapObjRec& o, CellRec* c, int64_t cut, int64_t parts)
{
    const EvtGroupRec* g = EVTgroup(o.group);
    if (!c || !g || o.row < 0 || o.row > 1 || o.frame < 0 || o.frame >= EVT_ROW_PAIRS)
        return;
    // The previous frame may have left a cut height in srcH, so the entry is selected again before
    // the height is read. With height 60 and 5 parts of 15, 20 rows go: srcH becomes 40 and y the
    // base plus 20, which keeps the lower edge in place.
    if (!CELLselectEntry(o.cell, g->rows[o.row][o.frame][0], -1))
        return;
    const int32_t base = placeValues(o.place)[1];
    const int64_t h = c->srcH;
    const int64_t a = parts > 0 ? cut * h / parts : 0;
    c->srcH = int32_t(h - a);
    c->y = int32_t(int64_t(base) + a);
    if (c->shown)
        c->changed = 1;
}

// The argument chosen is an object index, the number EVTmapInput reports as its third result, not
// an event index. With -1 no pin is spared when the others sink.
void updatePin(EvtMapObjRec& o, int index, int32_t s, int32_t cnt, uint32_t v, int32_t chosen)
{
    CellRec* c = CELLget(o.cell);
    // Pins show in every state from 0x200 on that shows the map at all.
    showPer(c, s >= 0x200 && v != 0);
    animatePin(o, c);
    const bool isChosen = index == chosen;
    if (s == 0x200) {
        // The delay is drawn once, on the phase's first frame, and kept in EvtMap; drawing it each
        // frame would make the pin jitter. With a delay of 10 the pin is fully cut up to count 9,
        // and at count 15 it still lacks 10 of 15 parts. A pin still rising when the phase ends is
        // shown whole by the last branch.
        if (cnt == 0)
            EvtMap.riseDelay[index] = int32_t(MATHrandom(6)) * 5;
        const int64_t n = int64_t(cnt) - EvtMap.riseDelay[index];
        if (n < 0)
            cutPin(o, c, 1, 1);
        else if (n < 15)
            cutPin(o, c, 15 - n, 15);
        else
            cutPin(o, c, 0, 1);
    } else if (s == 0x202) {
        if (isChosen)
            cutPin(o, c, 0, 1);
        else if (cnt < 8)
            cutPin(o, c, cnt, 8);
        else
            cutPin(o, c, 1, 1);
    } else if (s == 0x203 || s == 0x204 || (s >= 0x300 && s <= 0x304) || (s >= 0x400 && s <= 0x404)) {
        // The cells stay shown in these states, so the pins that sank are kept out of sight by a
        // height of 0.
        cutPin(o, c, isChosen ? 0 : 1, 1);
    } else {
        cutPin(o, c, 0, 1);
    }
}

// The next phase state, or s itself while it waits.
int32_t nextState(int32_t s, int32_t cnt, bool fast)
{
    // Three states are timed: 0x100 lasts 90 frames, 0x200 lasts 30 and 0x202 lasts 10, and fast
    // forward ends them at once. States that return themselves stay until the script writes the
    // register.
    switch (s) {
    case 0: return 1;
    case 2:
    case 4: return 3;
    case 0x100: return fast || cnt + 1 > 89 ? 0x101 : s;
    case 0x102:
    case 0x104: return 0x103;
    case 0x200: return fast || cnt + 1 > 29 ? 0x201 : s;
    case 0x202: return fast || cnt + 1 > 9 ? 0x203 : s;
    case 0x204:
    case 0x205: return 0x203;
    case 0x300: return 0x301;
    case 0x302:
    case 0x304: return 0x303;
    case 0x400: return 0x401;
    case 0x402:
    case 0x404: return 0x403;
    default: return s;
    }
}

// Must name the same states that nextState times. A timed state missing here would never count up
// and so would end only by fast forward.
bool waits(int32_t s)
{
    return s == 0x100 || s == 0x200 || s == 0x202;
}

// The hover score of a pin: its cell under the mouse, else its place's
// colour on the hit map; 0 when not hit.
int64_t hoverScore(const EvtMapObjRec& o, uint32_t h)
{
    if (const CellRec* c = CELLget(o.cell)) {
        const double x = c->x, y = c->y, mx = mouseX, my = mouseY;
        if (x - c->originX * double(c->scaleX) <= mx && mx < x + (c->srcW - c->originX) * double(c->scaleX) &&
            y - c->originY * double(c->scaleY) <= my && my < y + (c->srcH - c->originY) * double(c->scaleY))
            return int64_t(c->z) + 100;
    }
    const int32_t* v = placeValues(o.place);
    const int32_t rgb[3] = {int32_t(h >> 16 & 0xFF), int32_t(h >> 8 & 0xFF), int32_t(h & 0xFF)};
    for (int k = 0; k < 3; k++) {
        // Each colour channel has a divisor and a wanted quotient: with 10 and 5, channel values
        // 50 to 59 hit.
        const int32_t div = v[6 + 2 * k], want = v[7 + 2 * k];
        // A divisor of 0 is no hit.
        if (want >= 0 && div != 0 && rgb[k] / div == want)
            return 3 - k;
    }
    return 0;
}

}  // namespace

int EVTloadMapPosPicture(int surface, int32_t placeId)
{
    char name[16];
    std::snprintf(name, sizeof name, "mppos%03d", placeId);
    DXGLloadSurf(surface, name, 0, 256);
    return 1;
}

int EVTisFastForward()
{
    return (PageModeWord & PageModeSkipActive) || SAVEgetGlobalValue(kFastForwardValue) < 1 || pressedMask != 0;
}

void EVTmapBuild()
{
    // The cells are freed before the reset, which wipes the only record of their numbers.
    for (int i = 0; i < EvtMap.count; i++)
        CELLfree(EvtMap.obj[i].cell);
    EVTmapReset();
    auto add = [](int32_t kind, int32_t cell) -> EvtMapObjRec& {
        EvtMapObjRec& o = EvtMap.obj[EvtMap.count++];
        o = EvtMapObjRec{};
        o.kind = kind;
        // Zero is a valid group and place index, so none has to be set explicitly after the record
        // is cleared.
        o.group = o.place = -1;
        o.cell = cell;
        return o;
    };
    add(EvtMapBackground, kBackgroundCell);
    if (CellRec* c = makeCell(kBackgroundCell, 0x12, 0x10, kBackgroundSurf)) {
        c->srcW = 800;
        c->srcH = 600;
    }
    // EVTmapFrame passes this object over; its cell serves EVTmapInput, which reads the colour
    // under the mouse from it.
    add(EvtMapHitMap, kHitMapCell);
    if (CellRec* c = makeCell(kHitMapCell, 0, 0, kHitMapSurf)) {
        c->srcW = 800;
        c->srcH = 600;
    }
    add(EvtMapPlace, kPlaceCell);
    makePlaceCell(kPlaceCell, kPlaceSurf, 951);
    add(EvtMapPrevPlace, kPrevPlaceCell);
    makePlaceCell(kPrevPlaceCell, kPrevPlaceSurf, 950);

    const EvtQueueRec& q = EvtQueues[2];
    int32_t budget = kPinBudget;
    int pins = 0;
    for (int s = 0; s < q.count && budget > 0 && EvtMap.count < EVT_MAP_OBJECTS; s++) {
        const int32_t index = q.slots[s];
        if (index < 0 || index >= EVT_EVENT_MAX)
            continue;
        const EvtEventRec& e = EvtTables.events[index];
        const int32_t place = EVTfindPlace(e.placeId);
        // One pin per place: a later event of a placed place costs nothing.
        bool placed = false;
        // An event whose place is not found has place -1 and skips this test, so several such
        // events each get a pin.
        for (int i = 0; i < EvtMap.count && place >= 0; i++)
            placed |= kindOf(EvtMap.obj[i]) == (EvtMapPin >> 8) && EvtMap.obj[i].place == place;
        if (placed)
            continue;
        const int k = pins++;
        EvtMapObjRec& o = add(EvtMapPin + k, kFirstPinCell + k);
        o.event = index;
        o.group = EVTfindGroup(e.groupId);
        o.place = place;
        // Each pin can lower the number that may still follow but never raise it. From 10, an
        // event with pinBudget 3 leaves 2, and a following one with 99 leaves 1. A pinBudget of 1
        // or less makes this pin the last.
        budget = (e.pinBudget < budget ? e.pinBudget : budget) - 1;
        // The first group record, and no group, give the pin no cell.
        if (o.group <= 0)
            continue;
        CellRec* c = makeCell(o.cell, 0x12, 0x10, kPinSurf);
        if (!c)
            continue;
        CELLselectEntry(o.cell, EvtTables.groups[o.group].rows[0][0][0], kPinSurf);
        const int32_t* v = placeValues(place);
        c->x = v[0];
        c->y = v[1];
        c->z = v[2];
        c->extSlot = DRAWextSlotAlloc(o.cell);
        c->effect = kMaskEffect + 1;
        DRAWextPrmOp(c->extSlot, 0, kPinMaskSurf, 0);
        DRAWextPrmOp(c->extSlot, 1, 1, 0);
        for (int f = 2; f <= 4; f++)
            DRAWextPrmOp(c->extSlot, f, 0, 0);
    }
}

void EVTmapFrame(ArgCursor* cur)
{
    int32_t phaseReg = -1, ignored = 0, chosen = -1;
    SCRgetIntArg(cur, &phaseReg);
    for (int i = 0; i < 3; i++)
        SCRgetIntArg(cur, &ignored);
    SCRgetIntArg(cur, &chosen);
    const uint32_t word = phaseReg >= 0 && phaseReg < REG_COUNT ? uint32_t(RegisterFile[phaseReg]) : 0u;
    // The upper half of the word is the state and the lower half the frame count: 0x02020005 is
    // frame 5 of state 0x202.
    const int32_t s = int32_t(word >> 16), cnt = int32_t(word & 0xFFFF);
    const uint32_t v = visibility(s);
    for (int i = 0; i < EvtMap.count; i++) {
        EvtMapObjRec& o = EvtMap.obj[i];
        switch (kindOf(o)) {
        case EvtMapBackground >> 8: updateBackground(o, s, cnt, v); break;
        case EvtMapPlace >> 8: updatePlace(o, v); break;
        case EvtMapPrevPlace >> 8: updatePrevPlace(o, v); break;
        case EvtMapPin >> 8: updatePin(o, i, s, cnt, v, chosen); break;
        default: break;
        }
    }
    const int32_t next = nextState(s, cnt, EVTisFastForward() != 0);
    // Runs after the objects were updated, so the place picture still shows in this frame and its
    // shrinking copy takes over in the next.
    if (s == 0x202 && cnt == 0) {
        EvtMapObjRec* m = firstOfKind(EvtMapPlace >> 8);
        handOver(m, firstOfKind(EvtMapPrevPlace >> 8));
        if (m) {
            m->state = 0;
            m->progress = 0;
            m->place = -1;
        }
    }
    // The count restarts on a change of state, rises in a timed state and otherwise stays as the
    // script left it.
    int32_t c2 = cnt;
    if (next != s)
        c2 = 0;
    else if (waits(s))
        c2 = cnt + 1;
    SCRsetReg(phaseReg, int32_t((uint32_t(c2) & 0xFFFF) + uint32_t(next) * 0x10000u));
}

void EVTmapInput(ArgCursor* cur)
{
    int32_t regs[6];
    for (int32_t& r : regs) {
        r = -1;
        SCRgetIntArg(cur, &r);
    }
    const int32_t inputReg = regs[0];
    const int32_t w = inputReg >= 0 && inputReg < REG_COUNT ? RegisterFile[inputReg] : -1;
    int hovered = -1;
    // Anything in the top byte turns hovering off. A register number out of range reads as -1 and
    // so does the same.
    if (!(uint32_t(w) & 0xFF000000u)) {
        uint32_t h = CELLpixelUnderMouse(kHitMapCell);
        // The key comes back only where the read took it off: a cell with a
        // key that ignores the source alpha.
        if (h != 0)
            if (const CellRec* hc = CELLget(kHitMapCell))
                if (hc->colourKey != 0xFFFFFFu && (hc->drawMode & CELL_DRAW_IGNORE_ALPHA))
                    h += hc->colourKey;
        int64_t best = 0;
        for (int i = 0; i < EvtMap.count; i++) {
            if (kindOf(EvtMap.obj[i]) != (EvtMapPin >> 8))
                continue;
            const int64_t score = hoverScore(EvtMap.obj[i], h);
            // Strictly greater, so the earlier pin wins a tie and a score of 0 never hovers.
            if (score > best) {
                best = score;
                hovered = i;
            }
        }
    }
    EvtMapObjRec* m = firstOfKind(EvtMapPlace >> 8);
    EvtMapObjRec* p = firstOfKind(EvtMapPrevPlace >> 8);
    for (int i = 0; i < EvtMap.count; i++) {
        EvtMapObjRec& o = EvtMap.obj[i];
        if (kindOf(o) != (EvtMapPin >> 8))
            continue;
        // Moving from one pin to another hands the old picture over exactly once in either loop
        // order. If the old pin comes first, it clears m->place and the second handOver returns
        // early; if the new pin comes first, m->place no longer matches the old pin. While the
        // same place stays hovered, neither growth nor sound restarts.
        if (i == hovered) {
            o.row = 1;
            if (m && m->place != o.place) {
                handOver(m, p);
                m->state = 0x100;
                m->progress = 0;
                m->event = o.event;
                m->place = o.place;
                SNDplayPcm("SEcmove", 31, -1, -1, 100, 100);
            }
        } else {
            o.row = 0;
            if (m && m->place == o.place) {
                handOver(m, p);
                m->state = 0;
                m->place = -1;
                m->event = o.event;
            }
        }
    }
    // The results stay -1 unless the decision button was released over a hovered pin. A pin
    // without a cell reports only its kind and event.
    int32_t out[5] = {-1, -1, -1, -1, -1};
    if (w == kDecisionWord && (releasedMask & kDecisionButton)) {
        for (int i = 0; i < EvtMap.count; i++) {
            const EvtMapObjRec& o = EvtMap.obj[i];
            if (kindOf(o) != (EvtMapPin >> 8) || o.row != 1)
                continue;
            out[0] = o.kind;
            out[1] = o.event;
            if (const CellRec* c = CELLget(o.cell)) {
                out[2] = i;
                out[3] = c->x;
                out[4] = c->y;
            }
            break;
        }
    }
    SCRsetReg(inputReg, w);
    for (int k = 0; k < 5; k++)
        SCRsetReg(regs[1 + k], out[k]);
}

// A group or place past its table's count still passes, since EVTgroup and EVTplace give null for
// it and their callers here handle that.
int EVTmapCheckObject(const EvtMapObjRec& o)
{
    // Fields that index a table, and the arithmetic fields' working ranges.
    return o.group >= -1 && o.group < EVT_GROUP_MAX && o.place >= -1 && o.place < EVT_PLACE_MAX && o.cell >= 0 &&
           o.cell < CELL_DRAWABLE && o.progress >= 0 && o.progress <= 8 && o.row >= 0 && o.row <= 1 &&
           o.frame >= 0 && o.frame < EVT_ROW_PAIRS && o.ticks >= 0 && o.ticks < INT32_MAX;
}

// Frees no cells, so a caller that still has objects must free them first, as EVTmapBuild does.
void EVTmapReset()
{
    std::memset(&EvtMap, 0, sizeof EvtMap);
}
