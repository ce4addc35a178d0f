#include "engine/drawlist.h"
#include "draw/surfcopy.h"
#include <cstring>
#include "engine/frame.h"
#include "base/input.h"
#include "base/surface.h"
#include "draw/celldraw.h"
#include "script/cell.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"

int dirtyCount = 0;
SurfRect dirtyRects[DIRTY_RECTS_MAX];

int32_t drawList[1500];
int32_t drawCount = 0;
int32_t overlayCount = 0;
uint32_t changedGroups = 0;

int32_t cursorCounter[8];
int32_t cursorFrame[8];
CursorSaveRec CursorSaves[8];
int32_t cursorDrawn = 0;

namespace {
inline CellRec* drawCell(int n)
{
    return (n >= 0 && n < CELL_DRAWABLE) ? CellTable[n] : nullptr;
}

inline bool kindIn(int32_t kind, uint32_t mask)
{
    return kind >= 0 && kind < 32 && (mask >> kind) & 1;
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
    // a goes after b: higher priority, or equal with the higher number.
    auto after = [&](int32_t a, int32_t b) {
        int32_t pa = prio(a), pb = prio(b);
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
    if (drawSuspend)
        return 0;
    if (drawCount - overlayCount > 0) {
        SYSdrawCellsOfKinds(1u << CellKindNormal);
        return 1;
    }
    return 0;
}

int SYSdrawOverlayCells(uint32_t full)
{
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

int SYSdrawSoftCursorView(uint32_t flags, const SoftCursorView& v)
{
    const int screen = SURF_PAGE_NAME0 + surfPageIndex;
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
    bool sheets = SurfTable[SURF_CURSOR] && SurfTable[SURF_CURSOR_BG];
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
    cursorDrawn = 0;
}
