/*
 * Lets scripts create, erase, place and restyle the records in CellTable, and test the pixel under
 * the mouse. A command reads its whole argument list into preset defaults before it can return,
 * and most commands then do nothing when SCRreplayGuard reports true or the cell number names no
 * record. Most edits set the record's changed flag, some of them only when the cell is shown or
 * the value differs. Commands that must end or hold the calling task add HS_TASK_END or HS_WAIT to
 * handlerStatus.
 */
#include "scene/cellcmd.h"
#include <cmath>
#include <cstring>
#include "base/input.h"
#include "base/pacing.h"
#include "base/surface.h"
#include "draw/celldraw.h"
#include "script/cell.h"
#include "script/vm.h"

namespace {
// INT32_MIN itself can't be stored through the commands that use this: passing it leaves the field
// as it is.
constexpr int32_t kKeep = INT32_MIN;  // CSrcC: keep the current value

uint32_t U(int32_t v) { return uint32_t(v); }
// The sum goes through unsigned because signed overflow is undefined; INT32_MAX + 1 becomes
// INT32_MIN.
int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(U(a) + U(b)); }

// Cells the commands address: 0-1500.
CellRec* cellArg(int32_t n) { return (n >= 0 && n < CELL_COUNT) ? CellTable[n] : nullptr; }

// The fallback keeps the period positive, so each call of timedStart on a running countdown brings
// it nearer to its end.
int32_t framePeriod() { return framePacing.period > 0 ? framePacing.period : 16; }

// Clamping keeps a huge wait large and positive. Wrapping could turn it negative, and timedStart
// would take that as no wait at all.
int32_t satInt(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// num / den as the two integers divided in floating point; den 0 gives none.
bool ratioOf(int32_t num, int32_t den, float* out)
{
    // A zero num is refused as well, so the callers' default pair 0, 0 leaves the ratio alone. 1
    // and 2 give 0.5.
    if (num == 0 || den == 0)
        return false;
    *out = float(double(num) / double(den));
    return true;
}

// The running task is a cell's own and its record goes: its turn ends here,
// so the machine never runs on the released record.
void endOwnTurnIfGone(int32_t n)
{
    // The main task is exempt, even when n equals its id.
    if (curTaskId == n && curTaskId != TASK_MAIN)
        handlerStatus |= HS_TASK_END;
}

// Position and size are compared separately. A width of 0 keeps both the stored width and height:
// 10, 20, 0, 50 moves the rectangle to 10, 20 and ignores the 50.
void storeSrc(CellRec* c, int32_t sx, int32_t sy, int32_t sw, int32_t sh)
{
    if (c->srcX != sx || c->srcY != sy) {
        c->srcX = sx;
        c->srcY = sy;
        c->changed = 1;
    }
    if (sw != 0 && (c->srcW != sw || c->srcH != sh)) {
        c->srcW = sw;
        c->srcH = sh;
        c->changed = 1;
    }
}

void storeSrcC(CellRec* c, const int32_t v[6])
{
    // This order is the argument order of CELLcmdCSrcC and CELLcmdCSrcAC, so the two must change
    // together.
    int32_t* f[6] = {&c->srcX, &c->srcY, &c->srcW, &c->srcH, &c->originX, &c->originY};
    for (int i = 0; i < 6; i++) {
        if (v[i] == kKeep || *f[i] == v[i])
            continue;
        *f[i] = v[i];
        c->changed = 1;
    }
}

// The countdown of the timed source commands in the cell's waitCount.
// Returns true when the values are to be stored (the command starts).
bool timedStart(CellRec* c, int32_t frames, bool* repeat)
{
    *repeat = false;
    // No wait is running, so this call starts one. With 3 frames and a period of 16 the count
    // becomes 48; the next calls bring it to 32, 16 and 0, and the one that reaches 0 asks for no
    // repeat.
    if (c->waitCount <= 0) {
        c->waitCount = satInt(int64_t(frames) * framePeriod());
        return true;
    }
    // The count may end below zero, as 10 - 16 = -6 does. That also ends the wait, and the next
    // call counts as a new start.
    c->waitCount = satInt(int64_t(c->waitCount) - framePeriod());
    *repeat = c->waitCount > 0;
    return false;
}

// Numbers outside 0 to CELL_DRAWABLE - 1 are ignored, which makes the commands' default of -1
// harmless. The fields below are set one by one, so a new picture field needs its starting value
// here as well.
void makeCell(int32_t n, int32_t surface, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t x, int32_t y,
    int32_t z, int32_t priority)
{
    if (n < 0 || n >= CELL_DRAWABLE)
        return;
    // Asked before the allocation, so the turn ends even when CELLalloc yields no record.
    endOwnTurnIfGone(n);
    CellRec* c = CELLalloc(n);
    if (!c)
        return;
    c->srcSurf = surface;
    c->srcX = sx;
    c->srcY = sy;
    c->srcW = sw;
    c->srcH = sh;
    c->x = x;
    c->y = y;
    c->z = z;
    c->priority = priority;
    c->ratio = 1.0f;
    c->originX = c->originY = 0;
    // Alpha 256 with mode 0 is the same pair that CELLcmdCAlphaM restores for a mode outside 1 to
    // 3.
    c->alpha = 256;
    c->alphaMode = 0;
    c->scaleX = c->scaleY = c->scaleZ = 1.0f;
    c->tone = 255;
    c->toneColour = 0;
    // CELLpixelUnderMouse takes this value to mean that no key is set.
    c->colourKey = 0xFFFFFF;
}

// The 34 picture-state words: 0..22 and 28..38.
int pictureWord(int k) { return k < 23 ? k : k + 5; }
}  // namespace

int64_t CELLtruncSat(double v)
{
    // Casting NaN or an out-of-range double to an integer is undefined, so these inputs are
    // answered before the cast.
    if (std::isnan(v))
        return 0;
    // Half the limit leaves headroom: CELLpixelUnderMouse adds and subtracts 32-bit coordinates,
    // which can't overflow 64 bits from here.
    if (v >= 9.2e18)
        return INT64_MAX / 2;
    if (v <= -9.2e18)
        return INT64_MIN / 2;
    return int64_t(v);
}

int CELLshowGroup(int32_t selector, uint32_t mask, int32_t mode, int32_t push)
{
    for (int n = 0; n < CELL_DRAWABLE; n++) {
        CellRec* c = CellTable[n];
        if (!c)
            continue;
        // A cell whose mask is 0 matches no mask here, so only the all-cells selector reaches it.
        if (selector == 0 && !(c->groupMask & mask))
            continue;
        if (selector == 1 && !(c->redrawMask & mask))
            continue;
        // The new value is fetched before the push. With mode < 0 and push set, the popped value
        // takes effect and the current one goes on the stack; the other order would pop what was
        // just pushed.
        int32_t v = mode > 0 ? 1 : mode == 0 ? 0 : CELLpopShow(c);
        // A push is made only at depth 0, 1 or 2. At 3 it is skipped, and the current value is
        // then overwritten without being kept.
        if (push && c->showDepth >= 0 && c->showDepth < 3)
            CELLpushShow(c);
        if (v != c->shown) {
            c->shown = v;
            c->changed = 1;
        }
    }
    return 1;
}

// A rectangle equal in all four edges is reused, so setting the same clip again and again takes up
// one entry.
int CELLsetClip(int32_t cell, const SurfRect* rect)
{
    if (!rect)
        return -1;
    ClipRectTableRec& t = ClipRectTable;
    // The count is brought into 0 to 16 before it bounds the search and the append.
    if (t.count < 0 || t.count > 16)
        t.count = t.count < 0 ? 0 : 16;
    int index = -1;
    for (int i = 0; i < t.count; i++) {
        const SurfRect& r = t.rect[i];
        if (r.x1 == rect->x1 && r.y1 == rect->y1 && r.x2 == rect->x2 && r.y2 == rect->y2) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        // With a full table the function returns before the cell is touched, so the cell keeps its
        // earlier clip index.
        if (t.count >= 16)
            return -1;
        index = t.count;
        t.rect[t.count++] = *rect;
    }
    if (CellRec* c = cellArg(cell))
        c->clipIndex = index;
    return index;
}

uint32_t CELLpixelUnderMouse(int32_t cell)
{
    // Cell 1001 is redirected by the current page: with surfPageIndex 1 the test reads cell 1002.
    if (cell == 1001)
        cell = 1001 + surfPageIndex;
    const CellRec* c = cellArg(cell);
    if (!c)
        return 0;
    SurfRec* s = DXGLgetSurf(c->srcSurf);
    // The read below copies four bytes per pixel, so surfaces of another depth count as a miss.
    if (!s || !s->pixels || s->bytesPerPixel != 4)
        return 0;
    const int64_t mx = mouseX, my = mouseY;
    if (mx < 0 || mx > 799 || my < 0 || my > 599)
        return 0;
    const double sx = c->scaleX, sy = c->scaleY;
    // The edges come from the anchor, the scaled origin and the scaled size. With x 100, originX
    // 10, srcW 50 and scale 2, left is 100 - 20 = 80 and right is 100 + 80 = 180.
    const int64_t left = c->x - CELLtruncSat(double(c->originX) * sx);
    const int64_t right = c->x - CELLtruncSat((double(c->originX) - c->srcW) * sx);
    const int64_t top = c->y - CELLtruncSat(double(c->originY) * sy);
    const int64_t bottom = c->y - CELLtruncSat((double(c->originY) - c->srcH) * sy);
    // The left and top edges belong to the cell, the right and bottom ones don't. A zero scale is
    // refused here because the next lines divide by it.
    if (!(left <= mx && mx < right && top <= my && my < bottom) || sx == 0 || sy == 0)
        return 0;
    // Undoes the scale to find the source pixel: in the example above, a mouse at 100 gives (100 -
    // 80) / 2 = 10 columns right of srcX.
    const int64_t px = CELLtruncSat(double(mx - left) / sx) + c->srcX;
    const int64_t py = CELLtruncSat(double(my - top) / sy) + c->srcY;
    // Only pixels of the surface itself are read.
    if (px < 0 || py < 0 || px >= s->width || py >= s->height)
        return 0;
    const uint8_t* pixels = DXGLlockSurfRead(c->srcSurf);
    uint32_t p;
    std::memcpy(&p, pixels + py * s->pitch + px * 4, 4);
    // With a key set, the result is the difference from the key and not the pixel itself, so a
    // pixel equal to the key in all 32 bits reads as 0, a miss.
    if (c->drawMode & CELL_DRAW_IGNORE_ALPHA)
        return c->colourKey != 0xFFFFFFu ? p - c->colourKey : p;
    // A pixel whose top byte is 0 counts as a miss, whatever its colour.
    return (p >> 24) ? p : 0;
}

void CELLcmdCInit(ArgCursor*)
{
    if (SCRreplayGuard())
        return;
    // Tested before the loop, while CellTable still shows whether the running task has a record.
    if (curTaskId != TASK_MAIN && curTaskId >= 0 && curTaskId < CELL_DRAWABLE && CellTable[curTaskId])
        handlerStatus |= HS_TASK_END;
    for (int n = 0; n < CELL_DRAWABLE; n++)
        CELLfree(n);
    // Drops whatever tasks are still listed, not only those of the freed cells.
    activeTasks.count = 0;
}

void CELLcmdCChk(ArgCursor* a)
{
    int32_t reg = -1, n = -1;
    SCRgetIntArg(a, &reg);
    SCRgetIntArg(a, &n);
    if (SCRreplayGuard() || reg < 0)
        return;
    // Three answers are possible: the number itself when the record exists, -1 when it doesn't,
    // and for a negative n the running task's id, by which a script can learn its own cell.
    if (n >= 0)
        SCRsetReg(reg, cellArg(n) ? n : -1);
    else
        SCRsetReg(reg, curTaskId);
}

void CELLcmdCMake(ArgCursor* a)
{
    int32_t v[10] = {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t& x : v)
        SCRgetIntArg(a, &x);
    if (SCRreplayGuard())
        return;
    makeCell(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
}

// Takes the arguments of CELLcmdCMake without the last one; the priority is fixed at 0.
void CELLcmdCMakeZ(ArgCursor* a)
{
    int32_t v[9] = {-1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t& x : v)
        SCRgetIntArg(a, &x);
    if (SCRreplayGuard())
        return;
    makeCell(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], 0);
}

void CELLcmdCErase(ArgCursor* a)
{
    int32_t n = -1;
    SCRgetIntArg(a, &n);
    if (SCRreplayGuard())
        return;
    if (n >= 0 && n < CELL_DRAWABLE) {
        CELLfree(n);
    } else if (n < 0) {
        // A negative number erases every drawable cell. Numbers from CELL_DRAWABLE up erase
        // nothing and leave the running task alone.
        for (int i = 0; i < CELL_DRAWABLE; i++)
            CELLfree(i);
    } else {
        return;
    }
    // Only ids are compared, so the test still works after the records are gone.
    if (curTaskId != TASK_MAIN && (n < 0 || n == curTaskId))
        handlerStatus |= HS_TASK_END;
}

void CELLcmdCShow(ArgCursor* a)
{
    int32_t n = -1, v = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &v);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    // The value is stored as given, where CELLshowGroup reduces a positive mode to 1.
    if (c->shown != v) {
        c->shown = v;
        c->changed = 1;
    }
}

void CELLcmdCShowGroup(ArgCursor* a)
{
    int32_t sel = 0, mask = 0, mode = 0, push = 0;
    SCRgetIntArg(a, &sel);
    SCRgetIntArg(a, &mask);
    SCRgetIntArg(a, &mode);
    SCRgetIntArg(a, &push);
    if (SCRreplayGuard())
        return;
    CELLshowGroup(sel, U(mask), mode, push);
}

// Marks the cell changed without altering a field, which helps after an edit such as
// CELLcmdChangeZ that doesn't mark it.
void CELLcmdCUpdate(ArgCursor* a)
{
    int32_t n = -1;
    SCRgetIntArg(a, &n);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    c->changed = 1;
}

// Consumes its argument and has no other effect.
void CELLcmdCRedraw(ArgCursor* a)
{
    int32_t n = -1;
    SCRgetIntArg(a, &n);
}

void CELLcmdDispOff(ArgCursor*)
{
    if (SCRreplayGuard())
        return;
    for (int n = 0; n < CELL_DRAWABLE; n++) {
        if (CellRec* c = CellTable[n]) {
            // The old value isn't pushed on the show stack, so a later pop can't bring it back
            // from here.
            c->shown = 0;
            c->changed = 1;
        }
    }
    DXGLfillRect(SURF_PAGE0, nullptr, 0);
}

void CELLcmdWrite(ArgCursor* a)
{
    int32_t s = -1, n = -1;
    SCRgetIntArg(a, &s);
    SCRgetIntArg(a, &n);
    // The mapped page number serves only to test that the surface exists; DRAWcell gets the number
    // as the script gave it.
    if (SCRreplayGuard() || !cellArg(n) || !DXGLgetSurf(DXGLmapPage(s)))
        return;
    DRAWcell(s, n, nullptr);
}

void CELLcmdChangeZ(ArgCursor* a)
{
    int32_t n = -1, z = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &z);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    c->z = z;
}

void CELLcmdCPos(ArgCursor* a)
{
    int32_t n = -1;
    SCRgetIntArg(a, &n);
    CellRec* c = cellArg(n);
    // The current values become the defaults, so a position argument left out keeps its field.
    // Without a cell zeros stand in, and the arguments are still read.
    int32_t x = c ? c->x : 0, y = c ? c->y : 0, z = c ? c->z : 0, pri = c ? c->priority : 0;
    int32_t num = 0, den = 0;
    SCRgetIntArg(a, &x);
    SCRgetIntArg(a, &y);
    SCRgetIntArg(a, &z);
    SCRgetIntArg(a, &pri);
    SCRgetIntArg(a, &num);
    SCRgetIntArg(a, &den);
    if (SCRreplayGuard() || !c)
        return;
    float ratio = c->ratio;
    ratioOf(num, den, &ratio);
    // The ratio is compared bit for bit, so 0.0 and -0.0 count as different.
    if (x == c->x && y == c->y && z == c->z && pri == c->priority && std::memcmp(&ratio, &c->ratio, 4) == 0)
        return;
    // A hidden cell is moved without being marked.
    if (c->shown > 0)
        c->changed = 1;
    c->x = x;
    c->y = y;
    c->z = z;
    c->priority = pri;
    c->ratio = ratio;
}

// The defaults are 0 and not the current position, so a coordinate left out here moves the cell to
// 0 on that axis.
void CELLcmdCPosZ(ArgCursor* a)
{
    int32_t n = -1, x = 0, y = 0, z = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &x);
    SCRgetIntArg(a, &y);
    SCRgetIntArg(a, &z);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    if (x == c->x && y == c->y && z == c->z)
        return;
    if (c->shown)
        c->changed = 1;
    c->x = x;
    c->y = y;
    c->z = z;
}

void CELLcmdCPosM(ArgCursor* a)
{
    int32_t n = -1, mask = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &mask);
    CellRec* c = cellArg(n);
    int32_t x = c ? c->x : 0, y = c ? c->y : 0, z = c ? c->z : 0, pri = c ? c->priority : 0;
    int32_t num = 0, den = 0;
    SCRgetIntArg(a, &x);
    SCRgetIntArg(a, &y);
    SCRgetIntArg(a, &z);
    SCRgetIntArg(a, &pri);
    SCRgetIntArg(a, &num);
    SCRgetIntArg(a, &den);
    if (SCRreplayGuard() || !c)
        return;
    if (c->shown > 0)
        c->changed = 1;
    // The low four bits replace a field and the high four add to it, in that order. With both x
    // bits set (0x11) and x 5, the cell ends at 10.
    if (mask & 0x01) c->x = x;
    if (mask & 0x02) c->y = y;
    if (mask & 0x04) c->z = z;
    if (mask & 0x08) c->priority = pri;
    if (mask & 0x10) c->x = wrapAdd(c->x, x);
    if (mask & 0x20) c->y = wrapAdd(c->y, y);
    if (mask & 0x40) c->z = wrapAdd(c->z, z);
    if (mask & 0x80) c->priority = wrapAdd(c->priority, pri);
    // The ratio doesn't depend on the mask; a zero num or den keeps it.
    ratioOf(num, den, &c->ratio);
}

void CELLcmdCMove(ArgCursor* a)
{
    int32_t n = -1, dx = 0, dy = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &dx);
    SCRgetIntArg(a, &dy);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c || (dx == 0 && dy == 0))
        return;
    if (c->shown)
        c->changed = 1;
    c->x = wrapAdd(c->x, dx);
    c->y = wrapAdd(c->y, dy);
}

void CELLcmdCGroup(ArgCursor* a)
{
    int32_t n = -1;
    SCRgetIntArg(a, &n);
    CellRec* c = cellArg(n);
    // The masks pass through int32_t and back bit for bit, and serve as defaults so that either
    // can be changed alone.
    int32_t g = c ? int32_t(c->groupMask) : 0, r = c ? int32_t(c->redrawMask) : 0;
    SCRgetIntArg(a, &g);
    SCRgetIntArg(a, &r);
    if (SCRreplayGuard() || !c)
        return;
    c->groupMask = U(g);
    c->redrawMask = U(r);
}

void CELLcmdCOvl(ArgCursor* a)
{
    int32_t n = -1, mode = -1, src = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &mode);
    SCRgetIntArg(a, &src);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    // A mode other than 0, 1 or 2 leaves the kind alone. captureSrc is written only for mode 2 and
    // keeps its value when the kind changes back.
    if (mode == 0) {
        c->kind = CellKindNormal;
    } else if (mode == 1) {
        c->kind = CellKindOverlay;
    } else if (mode == 2) {
        c->kind = CellKindCapture;
        c->captureSrc = src;
    }
}

void CELLcmdCDrawSurf(ArgCursor* a)
{
    int32_t n = -1, s = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &s);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c || c->drawSurf == s)
        return;
    c->drawSurf = s;
    c->changed = 1;
}

void CELLcmdCSurf(ArgCursor* a)
{
    int32_t n = -1, s = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &s);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c || c->srcSurf == s)
        return;
    // The surface isn't looked up here; CELLpixelUnderMouse, for one, checks it at each use.
    c->srcSurf = s;
    c->changed = 1;
}

void CELLcmdCSrc(ArgCursor* a)
{
    int32_t n = -1, v[4] = {0, 0, 0, 0};
    SCRgetIntArg(a, &n);
    for (int32_t& x : v)
        SCRgetIntArg(a, &x);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    // The default width of 0 makes storeSrc keep the size, so a call with only a position moves
    // the rectangle.
    storeSrc(c, v[0], v[1], v[2], v[3]);
}

void CELLcmdCSrcC(ArgCursor* a)
{
    int32_t n = -1, v[6] = {kKeep, kKeep, kKeep, kKeep, kKeep, kKeep};
    SCRgetIntArg(a, &n);
    for (int32_t& x : v)
        SCRgetIntArg(a, &x);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    storeSrcC(c, v);
}

void CELLcmdCSrcA(ArgCursor* a)
{
    int32_t n = -1, frames = 0, v[4] = {0, 0, 0, 0};
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &frames);
    for (int32_t& x : v)
        SCRgetIntArg(a, &x);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    // Negative frames cancel a running wait and store nothing.
    if (frames < 0) {
        c->waitCount = 0;
        return;
    }
    bool repeat;
    if (timedStart(c, frames, &repeat)) {
        storeSrc(c, v[0], v[1], v[2], v[3]);
        // timedStart reports no repeat on the starting call, so the wait is decided here. With 0
        // frames the values are stored and the task goes on at once.
        repeat = frames > 0;
    }
    if (repeat)
        handlerStatus |= HS_WAIT;
}

void CELLcmdCSrcAC(ArgCursor* a)
{
    int32_t n = -1, frames = 0, v[6] = {kKeep, kKeep, kKeep, kKeep, kKeep, kKeep};
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &frames);
    for (int32_t& x : v)
        SCRgetIntArg(a, &x);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    if (frames < 0) {
        c->waitCount = 0;
        return;
    }
    bool repeat;
    // The values are written on the starting call only, so a field changed by something else
    // during the wait isn't overwritten.
    if (timedStart(c, frames, &repeat)) {
        storeSrcC(c, v);
        repeat = frames > 0;
    }
    if (repeat)
        handlerStatus |= HS_WAIT;
}

void CELLcmdCCell(ArgCursor* a)
{
    int32_t n = -1, entry = 0, s = -1;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &entry);
    SCRgetIntArg(a, &s);
    if (SCRreplayGuard() || !cellArg(n))
        return;
    CELLselectEntry(n, entry, s);
}

void CELLcmdCCellA(ArgCursor* a)
{
    int32_t n = -1, entry = 0, frames = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &entry);
    SCRgetIntArg(a, &frames);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    bool repeat;
    if (timedStart(c, frames, &repeat)) {
        CELLselectEntry(n, entry, -1);
        // There is no cancel case for negative frames here: a fresh start still selects the entry,
        // and the negative count asks for no wait.
        repeat = c->waitCount > 0;
    }
    if (repeat)
        handlerStatus |= HS_WAIT;
}

void CELLcmdCClip(ArgCursor* a)
{
    int32_t n = -1;
    SurfRect r = {0, 0, 0, 0};
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &r.x1);
    SCRgetIntArg(a, &r.y1);
    SCRgetIntArg(a, &r.x2);
    SCRgetIntArg(a, &r.y2);
    if (SCRreplayGuard() || !cellArg(n))
        return;
    // The returned index is dropped, so the script isn't told when the table is full.
    CELLsetClip(n, &r);
}

void CELLcmdCReduct(ArgCursor* a)
{
    int32_t n = -1, num = 0, den = 65536;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &num);
    SCRgetIntArg(a, &den);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c || den == 0)
        return;
    // With the default den, num is a 16.16 factor: 32768 gives 0.5 on all three axes.
    c->scaleX = c->scaleY = c->scaleZ = float(double(num) / den);
    c->changed = 1;
}

void CELLcmdCReductXY(ArgCursor* a)
{
    int32_t n = -1;
    SCRgetIntArg(a, &n);
    CellRec* c = cellArg(n);
    // Turns a current scale into 16.16 as the default, so 1.5 becomes 98304 and divides back to
    // 1.5. This keeps an omitted axis only while den is 65536.
    auto cur = [](float s) { return satInt(CELLtruncSat(double(s) * 65536.0)); };
    int32_t sx = c ? cur(c->scaleX) : 0, sy = c ? cur(c->scaleY) : 0, sz = c ? cur(c->scaleZ) : 0;
    int32_t den = 65536;
    SCRgetIntArg(a, &sx);
    SCRgetIntArg(a, &sy);
    SCRgetIntArg(a, &sz);
    SCRgetIntArg(a, &den);
    if (SCRreplayGuard() || !c || den == 0)
        return;
    c->scaleX = float(double(sx) / den);
    c->scaleY = float(double(sy) / den);
    c->scaleZ = float(double(sz) / den);
    c->changed = 1;
}

void CELLcmdCTone(ArgCursor* a)
{
    int32_t n = -1, v = 255;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &v);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    if (v <= 255) {
        c->tone = v;
        c->toneColour = 0;
    } else {
        // Values above 255 run back down with the other tone colour: 256 gives 255 and 511 gives
        // 0.
        c->tone = int32_t(511u - U(v));
        c->toneColour = 0xFFFFFF;
    }
    c->changed = 1;
}

void CELLcmdCToneC(ArgCursor* a)
{
    int32_t n = -1, colour = 0, level = 255;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &colour);
    SCRgetIntArg(a, &level);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    // The level is stored as given, without the folding above 255 that CELLcmdCTone does.
    c->tone = level;
    c->toneColour = U(colour);
    c->changed = 1;
}

void CELLcmdCAlpha(ArgCursor* a)
{
    int32_t n = -1, alpha = 255;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &alpha);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    c->alpha = alpha;
    c->alphaMode = 1;
    c->changed = 1;
}

void CELLcmdCAlphaM(ArgCursor* a)
{
    int32_t n = -1, alpha = 255, mode = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &alpha);
    SCRgetIntArg(a, &mode);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    // The unsigned comparison turns away negative modes too. The given alpha is then ignored, and
    // the starting pair from makeCell returns.
    if (U(mode) >= 1 && U(mode) <= 3) {
        c->alpha = alpha;
        c->alphaMode = mode;
    } else {
        c->alpha = 256;
        c->alphaMode = 0;
    }
    c->changed = 1;
}

void CELLcmdCCKey(ArgCursor* a)
{
    int32_t n = -1;
    SCRgetIntArg(a, &n);
    CellRec* c = cellArg(n);
    int32_t key = c ? int32_t(c->colourKey) : 0xFFFFFF;
    SCRgetIntArg(a, &key);
    if (SCRreplayGuard() || !c)
        return;
    c->colourKey = U(key);
}

void CELLcmdCDrawMode(ArgCursor* a)
{
    int32_t n = -1, value = 0, op = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &value);
    SCRgetIntArg(a, &op);
    CellRec* c = cellArg(n);
    if (SCRreplayGuard() || !c)
        return;
    if (c->shown > 0)
        c->changed = 1;
    // With mode bits 5 and value 6, op 1 gives 7, op 2 gives 1 and op 3 gives 4. For op 255 value
    // is a register number, and the mode is only read.
    switch (op) {
    case 0: c->drawMode = U(value); break;
    case 1: c->drawMode |= U(value); break;
    case 2: c->drawMode &= ~U(value); break;
    case 3: c->drawMode &= U(value); break;
    case 255:
        if (value >= 0)
            SCRsetReg(value, int32_t(c->drawMode));
        break;
    default: break;
    }
}

void CELLcmdCCopy(ArgCursor* a)
{
    int32_t dst = -1, src = -1;
    SCRgetIntArg(a, &dst);
    SCRgetIntArg(a, &src);
    CellRec* d = cellArg(dst);
    const CellRec* s = cellArg(src);
    if (!d || !s || d == s)
        return;
    // pictureWord steps from 22 to 28, so words 23 to 27 of the destination stay its own.
    for (int k = 0; k < CELL_PICTURE_WORDS; k++)
        d->setWord(pictureWord(k), s->word(pictureWord(k)));
}

void CELLcmdCCopyReg(ArgCursor* a)
{
    int32_t reg = -1, n = -1;
    SCRgetIntArg(a, &reg);
    SCRgetIntArg(a, &n);
    const CellRec* c = cellArg(n);
    // The upper limit leaves room for the whole block: the highest reg allowed puts the last word
    // in the last register. The casts keep the subtraction and comparison signed.
    if (!c || reg < 0 || reg > int(REG_COUNT) - int(CELL_PICTURE_WORDS))
        return;
    for (int k = 0; k < CELL_PICTURE_WORDS; k++)
        RegisterFile[reg + k] = int32_t(c->word(pictureWord(k)));
}

void CELLcmdScreenPos(ArgCursor* a)
{
    int32_t x = 0, y = 0;
    SCRgetIntArg(a, &x);
    SCRgetIntArg(a, &y);
    if (SCRreplayGuard())
        return;
    screenOffsetX = x;
    screenOffsetY = y;
}

// Reads its four arguments and changes nothing.
void CELLcmdScreenClip(ArgCursor* a)
{
    int32_t v[4] = {0, 0, 0, 0};
    for (int32_t& x : v)
        SCRgetIntArg(a, &x);
}

void CELLcmdMChkChr(ArgCursor* a)
{
    int32_t reg = -1, n = -1;
    SCRgetIntArg(a, &reg);
    SCRgetIntArg(a, &n);
    if (SCRreplayGuard())
        return;
    // A miss stores 0. A pixel whose top byte is 0x80 or more shows up as a negative register
    // value.
    SCRsetReg(reg, int32_t(CELLpixelUnderMouse(n)));
}
