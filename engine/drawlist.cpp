#include "engine/drawlist.h"
#include "draw/surfcopy.h"
#include <algorithm>
#include <cstring>
#include "engine/frame.h"
#include "game/layer.h"
#include "scene/autodb.h"
#include "base/movie.h"
#include "base/input.h"
#include "base/surface.h"
#include "draw/celldraw.h"
#include "draw/drawop.h"
#include "script/cell.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"

int dirtyCount = 0;
SurfRect dirtyRects[DIRTY_RECTS_MAX];

int32_t drawList[1500];
int32_t drawCount = 0;
int32_t overlayCount = 0;
uint32_t changedGroups = 0;

int partialRedraw = 1;
int passRectCount = -1;
SurfRect passRects[PASS_RECTS_MAX];
int passBandBytes = PASS_BAND_BYTES;

int32_t cursorCounter[8];
int32_t cursorFrame[8];
CursorSaveRec CursorSaves[8];
int32_t cursorDrawn = 0;

namespace {
// Areas put back by SYSputBackSoftCursor that the next cursor pass presents.
SurfRect cursorPutBack[8];
int cursorPutBackCount = 0;

inline CellRec* drawCell(int n)
{
    return (n >= 0 && n < CELL_DRAWABLE) ? CellTable[n] : nullptr;
}

inline bool kindIn(int32_t kind, uint32_t mask)
{
    return kind >= 0 && kind < 32 && (mask >> kind) & 1;
}

// What the last normal pass left on the page. While it is valid, every page
// pixel is a function of the listed cells alone (each one a cell draws lies
// on an earlier cell that overwrites it), so a pass over the same cells
// need only redraw where a cell changed, as long as the page is still what
// the last present showed.
struct DrawnCellRec {
    int32_t n;
    CellRec rec;
    SurfRect clip;  // the cell's clip entry
    const SurfRec* src;
    const uint8_t* srcPixels;
    int32_t srcW, srcH, srcPitch;
    SurfRect area;  // the page pixels it can write
    int32_t exact;  // 0: area is the whole clip (scaled)
};
DrawnCellRec drawnCells[CELL_DRAWABLE];
int32_t drawnCount = 0;
int32_t drawnValid = 0;
const SurfRec* drawnPage = nullptr;
const uint8_t* drawnPagePixels = nullptr;
int32_t drawnPresents = 0;  // the present count at the pass
int32_t drawnShownAt = -1;  // the present count after the pass was presented
uint64_t drawnShownWrites = 0;  // the page's write count then

inline bool emptyRect(const SurfRect& r) { return r.x2 <= r.x1 || r.y2 <= r.y1; }
inline SurfRect meet(const SurfRect& a, const SurfRect& b)
{
    return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}
inline bool inside(const SurfRect& a, const SurfRect& b)
{
    return a.x1 >= b.x1 && a.y1 >= b.y1 && a.x2 <= b.x2 && a.y2 <= b.y2;
}
inline int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

inline bool inNormalPass(const CellRec* c)
{
    return c && (c->kind == CellKindNormal || (overlaysOff && c->kind == CellKindOverlay));
}

// A plain draw onto the page from a picture that is neither a page nor fed
// by a movie: cutting it to any rectangle draws the same pixels there.
bool cutSafe(const CellRec* c)
{
    return c->effect == 0 && c->drawSurf == SURF_PAGE0 &&
        !(c->srcSurf >= SURF_PRIMARY && c->srcSurf <= SURF_PAGE_NAME1) && MOVfindBySurface(c->srcSurf) < 0;
}

inline bool unscaled(const CellRec* c) { return c->scaleX == 1.0f && c->scaleY == 1.0f; }

// Every pixel it draws replaces the page's, whatever was there.
bool overwrites(const CellRec* c)
{
    return c->effect == 0 && unscaled(c) && (c->drawMode & CELL_DRAW_IGNORE_ALPHA) &&
        c->colourKey == 0xFFFFFFu && (c->alphaMode == 0 || (c->alphaMode == 1 && c->alpha >= 255));
}

// The page pixels cell c can write: exact for an unscaled cell (cut by its
// picture, its clip and the page), the clip on the page for a scaled one.
SurfRect cellArea(const CellRec* c, const SurfRect& page, int32_t* exact)
{
    *exact = 1;
    const SurfRect none = {0, 0, 0, 0};
    const SurfRect* clip = CELLclipRect(c->clipIndex);
    if (!c->shown || c->alpha == 0 || !clip)
        return none;
    if (!unscaled(c)) {
        *exact = 0;
        return meet(page, *clip);
    }
    const SurfRec* src = DXGLgetSurf(c->srcSurf);
    if (!src || c->srcW <= 0 || c->srcH <= 0)
        return none;
    int64_t sx1 = c->srcX, sy1 = c->srcY, sx2 = sx1 + c->srcW, sy2 = sy1 + c->srcH;
    int64_t dx1 = int64_t(c->x) - c->originX, dy1 = int64_t(c->y) - c->originY;
    // The picture cuts the source; the destination moves with it.
    int64_t cx1 = std::max<int64_t>(sx1, 0), cy1 = std::max<int64_t>(sy1, 0);
    int64_t cx2 = std::min<int64_t>(sx2, src->width), cy2 = std::min<int64_t>(sy2, src->height);
    if (cx2 <= cx1 || cy2 <= cy1)
        return none;
    SurfRect d = {clamp32(dx1 + (cx1 - sx1)), clamp32(dy1 + (cy1 - sy1)), clamp32(dx1 + (cx2 - sx1)),
        clamp32(dy1 + (cy2 - sy1))};
    d = meet(meet(d, *clip), page);
    return emptyRect(d) ? none : d;
}

// Whether the cell or what it draws from differs from the record of its last draw.
bool differs(const CellRec* c, const DrawnCellRec& s)
{
    // The picture words and the kind; not the changed flag nor the task's.
    for (int w = 0; w <= 38; w++)
        if (w != 24 && c->word(w) != s.rec.word(w))
            return true;
    if (c->kind != s.rec.kind)
        return true;
    const SurfRect* clip = CELLclipRect(c->clipIndex);
    if (!clip || std::memcmp(clip, &s.clip, sizeof s.clip) != 0)
        return true;
    const SurfRec* src = DXGLgetSurf(c->srcSurf);
    return src != s.src || !src || src->pixels != s.srcPixels || src->width != s.srcW ||
        src->height != s.srcH || src->pitch != s.srcPitch;
}

// Adds r to the disjoint rectangles d, joining it with those it overlaps.
void addDisjoint(SurfRect* d, int* n, int max, SurfRect r, bool* over)
{
    if (emptyRect(r))
        return;
    for (bool joined = true; joined;) {
        joined = false;
        for (int i = 0; i < *n; i++) {
            if (emptyRect(meet(d[i], r)))
                continue;
            r = {std::min(r.x1, d[i].x1), std::min(r.y1, d[i].y1), std::max(r.x2, d[i].x2),
                std::max(r.y2, d[i].y2)};
            d[i] = d[--*n];
            joined = true;
            break;
        }
    }
    if (*n >= max) {
        *over = true;
        return;
    }
    d[(*n)++] = r;
}

// The rectangles this pass must redraw when it can be cut to them; false
// when the whole list must be drawn.
bool planCut(const SurfRec* page, const int32_t* pass, int count)
{
    if (!drawnValid || drawAll || overlayCount > 0 || page != drawnPage || page->pixels != drawnPagePixels ||
        count != drawnCount || MOVwindowShown())
        return false;
    const SurfRect pb = {0, 0, page->width, page->height};
    bool over = false;
    int n = 0;
    for (int i = 0; i < count; i++) {
        const DrawnCellRec& s = drawnCells[i];
        const CellRec* c = CellTable[pass[i]];
        if (s.n != pass[i])
            return false;
        if (!c->changed && !differs(c, s))
            continue;
        int32_t exact = 0;
        const SurfRect now = cellArea(c, pb, &exact);
        if (!exact || !s.exact)
            return false;
        addDisjoint(passRects, &n, PASS_RECTS_MAX, s.area, &over);
        addDisjoint(passRects, &n, PASS_RECTS_MAX, now, &over);
    }
    // The cursor drawn last frame lies on the page; where it was is drawn again.
    for (const CursorSaveRec& k : CursorSaves)
        if (k.saveSurf)
            addDisjoint(passRects, &n, PASS_RECTS_MAX, meet(k.screen, pb), &over);
    if (over)
        return false;
    int64_t area = 0;
    for (int i = 0; i < n; i++)
        area += int64_t(passRects[i].x2 - passRects[i].x1) * (passRects[i].y2 - passRects[i].y1);
    // Past half the page one whole pass costs less.
    if (2 * area > int64_t(pb.x2) * pb.y2)
        return false;
    // The page must still be what the present right after the last pass
    // showed (no present between, none since, nothing written on it since):
    // anything that drew on it directly (a viewport clear, a name drawn on
    // the page) is gone after a whole pass, and so must be after this one.
    if (drawnShownAt != drawnPresents + 1 || displayPresentCount != drawnShownAt ||
        page->writes != drawnShownWrites)
        return false;
    const SurfRec* prim = DXGLgetSurf(SURF_PRIMARY);
    if (!prim || !prim->pixels || prim->width != page->width || prim->height != page->height ||
        screenOffsetX != 0 || screenOffsetY != 0)
        return false;
    passRectCount = n;
    return true;
}

// Draws every cell of a pass that may be cut over r, a band of rows at a
// time, so that the band stays in the cache while all the cells go over
// it; a cell whose area (areas, by pass entry) misses a band is passed
// over. In the last band of the pass (an empty r is one) every cell is
// drawn, so that the cell drawer's last rectangle is the one a whole pass
// leaves.
void drawBands(const int32_t* pass, int count, const SurfRect* areas, const SurfRect& r, bool last)
{
    if (emptyRect(r)) {
        for (int i = 0; i < count && last; i++)
            DRAWcell(SURF_PAGE0, pass[i], &r);
        return;
    }
    const int64_t rowBytes = int64_t(r.x2 - r.x1) * 4;
    const int32_t rows = int32_t(std::clamp<int64_t>(passBandBytes / rowBytes, 1, r.y2 - r.y1));
    // The plain draws are worked out once for all the bands.
    static BlitPlan plans[CELL_DRAWABLE];
    static bool planned[CELL_DRAWABLE];
    for (int i = 0; i < count; i++)
        planned[i] = !emptyRect(meet(areas[i], r)) && DRAWcellPlan(SURF_PAGE0, pass[i], &r, &plans[i]);
    for (int32_t y = r.y1; y < r.y2; y += rows) {
        const SurfRect band = {r.x1, y, r.x2, int32_t(std::min<int64_t>(int64_t(y) + rows, r.y2))};
        const bool all = last && band.y2 >= r.y2;
        for (int i = 0; i < count; i++) {
            if (all)
                DRAWcell(SURF_PAGE0, pass[i], &band);
            else if (emptyRect(meet(areas[i], band)))
                continue;
            else if (planned[i])
                DRAWblitRows(plans[i], band.y1, band.y2);
            else
                DRAWcell(SURF_PAGE0, pass[i], &band);
        }
    }
}

// Notes what the pass drew, and whether the page is now a function of it alone.
void recordPass(const SurfRec* page, const int32_t* pass, int count, bool safe)
{
    drawnValid = 0;
    drawnCount = 0;
    if (!safe || MOVwindowShown())
        return;
    const SurfRect pb = {0, 0, page->width, page->height};
    SurfRect covers[8];
    int nc = 0;
    bool covered = true;
    for (int i = 0; i < count; i++) {
        const CellRec* c = CellTable[pass[i]];
        DrawnCellRec& s = drawnCells[i];
        s.n = pass[i];
        s.rec = *c;
        const SurfRect* clip = CELLclipRect(c->clipIndex);
        s.clip = clip ? *clip : SurfRect{0, 0, 0, 0};
        const SurfRec* src = DXGLgetSurf(c->srcSurf);
        s.src = src;
        s.srcPixels = src ? src->pixels : nullptr;
        s.srcW = src ? src->width : 0;
        s.srcH = src ? src->height : 0;
        s.srcPitch = src ? src->pitch : 0;
        s.area = cellArea(c, pb, &s.exact);
        if (emptyRect(s.area) || !covered)
            continue;
        if (s.exact && overwrites(c)) {
            if (nc < 8)
                covers[nc++] = s.area;
            continue;
        }
        bool under = false;
        for (int k = 0; k < nc && !under; k++)
            under = inside(s.area, covers[k]);
        covered = under;
    }
    drawnCount = count;
    drawnPage = page;
    drawnPagePixels = page->pixels;
    drawnPresents = displayPresentCount;
    drawnValid = covered ? 1 : 0;
}
}  // namespace

void SYSaddDirtyRect(const SurfRect& r)
{
    if (dirtyCount >= 0 && dirtyCount < DIRTY_RECTS_MAX)
        dirtyRects[dirtyCount++] = r;
}

void SYSlistDrawCells()
{
    drawCount = 0;
    overlayCount = 0;
    changedGroups = 0;
    if (drawSuspend)
        return;
    for (int n = 0; n < CELL_DRAWABLE; n++) {
        CellRec* c = CellTable[n];
        if (!c)
            continue;
        if (c->kind == CellKindNormal || (c->kind == CellKindOverlay && overlaysOff))
            if (drawAll || c->changed)
                changedGroups |= c->groupMask;
    }
    for (int n = 0; n < CELL_DRAWABLE; n++) {
        CellRec* c = CellTable[n];
        if (!c)
            continue;
        bool byChange = drawAll || c->changed || (c->redrawMask & changedGroups);
        if (!overlaysOff) {
            if (c->kind == CellKindOverlay || c->kind == CellKindCapture) {
                drawList[drawCount++] = n;
                overlayCount++;
            } else if (c->kind == CellKindNormal && byChange) {
                drawList[drawCount++] = n;
            }
        } else if ((c->kind == CellKindNormal || c->kind == CellKindOverlay) && byChange) {
            drawList[drawCount++] = n;
        }
    }
}

void SYSsortDrawCells()
{
    if (drawSuspend || drawCount < 2)
        return;
    auto prio = [](int32_t n) {
        CellRec* c = drawCell(n);
        return c ? c->priority : 0;
    };
    // The cells of an open pop-up layer go over a cross-fade's frozen
    // screen, which lies over the whole scene, as they go over the scene at
    // any other time: below the frozen screen's priority they sort just
    // after it, among themselves by their own priority.
    static bool owned[CELL_DRAWABLE];
    const CellRec* fade = drawCell(ADB_FADE_CELL);
    const bool lift = fade && LAYERopenCells(owned) > 0;
    const int32_t fadePrio = fade ? fade->priority : 0;
    auto lifted = [&](int32_t n) { return lift && n >= 0 && n < CELL_DRAWABLE && owned[n] && prio(n) < fadePrio; };
    // a goes after b: higher priority, or equal with the higher number.
    auto after = [&](int32_t a, int32_t b) {
        int32_t pa = prio(a), pb = prio(b);
        if (lift) {
            const bool la = lifted(a), lb = lifted(b);
            if (la != lb) {
                const int32_t ea = la ? fadePrio : pa, eb = lb ? fadePrio : pb;
                return ea > eb || (ea == eb && la);
            }
        }
        return pa > pb || (pa == pb && a > b);
    };
    int gap = 1;
    while (gap < drawCount / 3)
        gap = 3 * gap + 1;
    for (; gap >= 1; gap /= 3) {
        for (int i = gap; i < drawCount; i++) {
            int32_t v = drawList[i];
            int j = i;
            while (j >= gap && after(drawList[j - gap], v)) {
                drawList[j] = drawList[j - gap];
                j -= gap;
            }
            drawList[j] = v;
        }
    }
}

void SYSdrawCellsOfKinds(uint32_t kindMask)
{
    for (int i = 0; i < drawCount; i++) {
        CellRec* c = drawCell(drawList[i]);
        if (!c)
            continue;
        if (kindIn(c->kind, kindMask) || (overlaysOff && c->kind == CellKindOverlay))
            DRAWcell(c->drawSurf, drawList[i], nullptr);
    }
}

int SYSdrawNormalCells()
{
    passRectCount = -1;
    if (drawSuspend) {
        drawnValid = 0;
        return 0;
    }
    if (drawCount - overlayCount <= 0)
        return 0;
    SurfRec* page = DXGLgetSurf(SURF_PAGE0);
    static int32_t pass[CELL_DRAWABLE];
    int count = 0;
    bool safe = partialRedraw && page && page->pixels;
    for (int i = 0; i < drawCount; i++) {
        CellRec* c = drawCell(drawList[i]);
        if (!inNormalPass(c))
            continue;
        pass[count++] = drawList[i];
        safe = safe && cutSafe(c);
    }
    if (!safe) {
        SYSdrawCellsOfKinds(1u << CellKindNormal);
    } else {
        static SurfRect areas[CELL_DRAWABLE];
        const SurfRect pb = {0, 0, page->width, page->height};
        for (int i = 0; i < count; i++) {
            int32_t exact = 0;
            areas[i] = cellArea(CellTable[pass[i]], pb, &exact);
        }
        if (!planCut(page, pass, count))
            drawBands(pass, count, areas, pb, true);
        else if (passRectCount == 0)
            drawBands(pass, count, areas, SurfRect{0, 0, 0, 0}, true);
        for (int r = 0; r < passRectCount; r++)
            drawBands(pass, count, areas, passRects[r], r == passRectCount - 1);
    }
    recordPass(page, pass, count, safe);
    return 1;
}

int SYSdrawOverlayCells(uint32_t full)
{
    // What the overlays draw on the page is no function of the normal cells.
    if (overlayCount > 0)
        drawnValid = 0;
    if (drawSuspend || overlaysOff)
        return 0;
    if (drawAll)
        full = 1;
    int drawn = 0;
    if (full) {
        drawn = 1;
    } else {
        // Put back the screen saved under the overlays that moved or changed.
        for (int i = 0; i < drawCount; i++) {
            CellRec* c = drawCell(drawList[i]);
            if (c && c->kind == CellKindOverlay && c->changed)
                drawn = 1;
        }
        for (int i = 0; i < drawCount; i++) {
            CellRec* c = drawCell(drawList[i]);
            if (!c || c->kind != CellKindCapture)
                continue;
            if (drawn || (((c->changed == 0) ? 1 : 0) ^ c->shown)) {
                DRAWcell(c->drawSurf, drawList[i], nullptr);
                SYSaddDirtyRect(lastDrawRect);
                drawn = 1;
            }
        }
    }
    // Capture the screen under each source cell into the capture cell's surface.
    for (int i = 0; i < drawCount; i++) {
        int n = drawList[i];
        CellRec* c = drawCell(n);
        if (!c || c->kind != CellKindCapture)
            continue;
        CellRec* s = drawCell(c->captureSrc);
        if (!s)
            continue;
        c->x = s->x;
        c->y = s->y;
        c->changed = (c->shown == 0 || s->changed) ? 1 : 0;
        c->shown = s->shown;
        if (!c->shown)
            continue;
        if (c->changed || drawAll || full) {
            CellRec kept = *c;
            c->srcSurf = SURF_PAGE0;
            c->srcX = c->x - c->originX;
            c->srcY = c->y - c->originY;
            c->originX = c->originY = 0;
            c->x = kept.srcX;
            c->y = kept.srcY;
            c->scaleX = c->scaleY = 1.0f;
            c->alpha = 255;
            c->alphaMode = 0;
            c->tone = 255;
            c->toneColour = 0;
            c->colourKey = 0xFFFFFF;
            c->shown = 1;
            c->changed = 1;
            DRAWcell(kept.srcSurf, n, nullptr);
            *c = kept;
        }
    }
    for (int i = 0; i < drawCount; i++) {
        CellRec* c = drawCell(drawList[i]);
        if (!c || c->kind != CellKindOverlay || !c->shown)
            continue;
        if (c->changed || drawn) {
            DRAWcell(c->drawSurf, drawList[i], nullptr);
            SYSaddDirtyRect(lastDrawRect);
            drawn = 1;
        }
    }
    return drawn;
}

void SYSclearCellChanged()
{
    if (drawSuspend)
        return;
    for (int i = 0; i < drawCount; i++) {
        CellRec* c = drawCell(drawList[i]);
        if (c && c->kind != CellKindCapture)
            c->changed = 0;
    }
}

int SYSpresent(const SurfRect* rect)
{
    return DXGLpresent(surfPageIndex, rect, 1);
}

void SYSadvanceCursor(const CursorFrameRec* anim, int k, int steps)
{
    if (!anim || k < 0 || k >= 8)
        return;
    // The tables come from scripts: keep the frame inside the kind's 16.
    int32_t& f = cursorFrame[k];
    f &= 15;
    int32_t& cnt = cursorCounter[k];
    const CursorFrameRec* frames = anim + k * 16;
    if (frames[f].duration <= 0) {
        cnt = 0;
        return;
    }
    cnt += steps;
    for (int guard = 0; guard < 256 && frames[f].duration > 0 && cnt >= frames[f].duration; guard++) {
        cnt -= frames[f].duration;
        f = (f + frames[f].skip + 1) & 15;
    }
    if (frames[f].duration <= 0 || cnt < 0)
        cnt = 0;
}

void SYSputBackSoftCursor()
{
    for (CursorSaveRec& s : CursorSaves) {
        if (!s.saveSurf)
            continue;
        DRAWcopyRect(s.saveSurf, &s.saveRect, s.screenSurf, &s.screen, 0xFFFFFF);
        if (cursorPutBackCount < 8)
            cursorPutBack[cursorPutBackCount++] = s.screen;
        s.saveSurf = 0;
    }
}

int SYSdrawSoftCursorView(uint32_t flags, const SoftCursorView& v)
{
    const int screen = SURF_PAGE_NAME0 + surfPageIndex;
    for (int i = 0; i < cursorPutBackCount; i++)
        SYSaddDirtyRect(cursorPutBack[i]);
    cursorPutBackCount = 0;
    // What the last frame covered goes back first, unless the page was redrawn.
    for (int k = 0; k < 8; k++) {
        CursorSaveRec& s = CursorSaves[k];
        if (!s.saveSurf)
            continue;
        if (!flags) {
            DRAWcopyRect(s.saveSurf, &s.saveRect, s.screenSurf, &s.screen, 0xFFFFFF);
            SYSaddDirtyRect(s.screen);
        }
        s.saveSurf = 0;
    }
    struct Planned {
        int kind;
        SurfRect frame, screen;
    } plan[2];
    int planned = 0;
    bool sheets = DXGLgetSurf(SURF_CURSOR) && DXGLgetSurf(SURF_CURSOR_BG);
    auto planAt = [&](int entry, int32_t px, int32_t py) {
        int k = v.kinds ? v.kinds[entry] : -1;
        if (k < 0 || k >= 8 || !v.anim)
            return;
        SYSadvanceCursor(v.anim, k, v.steps);
        const CursorFrameRec& fr = v.anim[k * 16 + (cursorFrame[k] & 15)];
        Planned& p = plan[planned++];
        p.kind = k;
        p.frame = {fr.srcX, fr.srcY, fr.srcX + fr.width, fr.srcY + fr.height};
        int32_t sx = px - fr.hotX, sy = py - fr.hotY;
        p.screen = {sx, sy, sx + fr.width, sy + fr.height};
        cursorDrawn = 1;
    };
    if (v.waitIcon && !v.waitHidden && sheets && v.waitState >= 0 && v.waitState <= 6)
        planAt(1 + v.waitState, v.waitX, v.waitY);
    if (v.systemCursor) {
        // The system cursor shows the mouse; nothing to draw for it.
    } else if (v.mouseShown && sheets) {
        planAt(0, v.mouseX, v.mouseY);
    }
    for (int i = 0; i < planned; i++) {
        CursorSaveRec& s = CursorSaves[plan[i].kind];
        s.saveSurf = SURF_CURSOR_BG;
        s.sheetSurf = SURF_CURSOR;
        s.frame = plan[i].frame;
        s.saveRect = plan[i].frame;
        s.screenSurf = screen;
        s.screen = plan[i].screen;
        DRAWcopyRect(screen, &s.screen, SURF_CURSOR_BG, &s.frame, 0xFFFFFF);
    }
    for (int i = 0; i < planned; i++) {
        // Pure opaque green in the sheet is transparent.
        DRAWcopyRect(SURF_CURSOR, &plan[i].frame, screen, &plan[i].screen, 0xFF00FF00u);
        SYSaddDirtyRect(plan[i].screen);
    }
    if (planned)
        return 1;
    if (cursorDrawn)
        drawAll = 1;
    cursorDrawn = 0;
    return 0;
}

int SYSdrawSoftCursor(uint32_t flags)
{
    if (drawSuspend) {
        if (cursorHandle)
            INPapplyCursor(0);
        return 0;
    }
    SoftCursorView v = {};
    v.anim = CursorAnimTable;
    v.kinds = CursorKindTable;
    v.systemCursor = cursorHandle ? 1 : 0;
    if (v.systemCursor)
        INPapplyCursor(0);
    v.mouseShown = mouseForce || (mouseOn && (cursorHideWord & 0xFF) == 0 && (msgHidden & 0xFF) == 0);
    v.mouseX = mouseX;
    v.mouseY = mouseY;
    // The page-wait icon of the first window (in table order) that shows one.
    for (const MsgWinRec& w : MsgWinTable) {
        if (!w.pageWaitShown)
            continue;
        v.waitIcon = 1;
        v.waitState = w.waitIconKind;
        v.waitX = w.waitIconX;
        v.waitY = w.waitIconY;
        break;
    }
    v.waitHidden = ((cursorHideWord >> 8) & 0xFF) != 0 || msgHidden != 0;
    v.steps = stepFrames;
    return SYSdrawSoftCursorView(flags, v);
}

void SYSresetDrawList()
{
    dirtyCount = 0;
    std::memset(dirtyRects, 0, sizeof dirtyRects);
    std::memset(drawList, 0, sizeof drawList);
    drawCount = overlayCount = 0;
    changedGroups = 0;
    std::memset(cursorCounter, 0, sizeof cursorCounter);
    std::memset(cursorFrame, 0, sizeof cursorFrame);
    for (CursorSaveRec& s : CursorSaves)
        s = CursorSaveRec{};
    cursorPutBackCount = 0;
    cursorDrawn = 0;
    partialRedraw = 1;
    passBandBytes = PASS_BAND_BYTES;
    passRectCount = -1;
    std::memset(passRects, 0, sizeof passRects);
    std::memset(static_cast<void*>(drawnCells), 0, sizeof drawnCells);
    drawnCount = 0;
    drawnValid = 0;
    drawnPage = nullptr;
    drawnPagePixels = nullptr;
    drawnPresents = 0;
    drawnShownAt = -1;
    drawnShownWrites = 0;
}

void SYSpassPresented()
{
    drawnShownAt = displayPresentCount;
    const SurfRec* page = DXGLgetSurf(SURF_PAGE0);
    drawnShownWrites = page ? page->writes : 0;
}
