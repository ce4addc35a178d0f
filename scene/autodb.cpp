/*
 * Runs chains of steps on target records, one chain per slot, counting frames as updates come in.
 * ADBstartSlot fills a slot; ADBupdate then resolves its target and running step into the runtime
 * table, runs the step and moves on once the step is marked done. Instant steps finish in the
 * update that runs them, while timed steps work out each frame from start values and a goal. Slot
 * flags carry requests and progress between updates. A cross-fade uses shared state (one surface,
 * one cell and overlaysOff), so it has to be released before the record of the slot holding it is
 * wiped.
 */
#include "scene/autodb.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include "base/display.h"
#include "base/input.h"
#include "base/picture.h"
#include "base/surface.h"
#include "draw/surfcopy.h"
#include "script/cell.h"
#include "script/math.h"
#include "script/pagemode.h"

AdbSlotRec AdbSlotTable[ADB_SLOT_COUNT];
AdbStepRec AdbStepTable[ADB_STEP_COUNT];
AdbTargetRec AdbTargetTable[ADB_TARGET_COUNT];
AdbRuntimeRec AdbRuntimeTable[ADB_SLOT_COUNT];

// Each hook may stay null, and each call here tests for that first. A missing hook means a
// fallback: point (0, 0), global value 0, no screen copy, no filtering, or the default picture
// origin.
int (*ADBfacePointHook)(int32_t picture, int32_t* x, int32_t* y) = nullptr;
int32_t (*ADBglobalValueHook)(int n) = nullptr;
int32_t (*ADBscreenSourceHook)() = nullptr;
int (*ADBcolourFilterHook)(int32_t surface, int32_t strength, int32_t mode, const int32_t values[12]) = nullptr;
int (*ADBtableRowHook)(int32_t slot, int32_t row, int32_t out[16]) = nullptr;
int (*ADBloadTableHook)(int32_t slot, const char* file) = nullptr;

namespace {

constexpr int kScreenW = 800, kScreenH = 600;

// Word numbers of the cell record layout that every target is read in.
enum : int {
    W_SRC_SURF = offsetof(CellRec, srcSurf) / 4,
    W_X = offsetof(CellRec, x) / 4,
    W_Y = offsetof(CellRec, y) / 4,
    W_Z = offsetof(CellRec, z) / 4,
    W_PRIORITY = offsetof(CellRec, priority) / 4,
    W_SRC_X = offsetof(CellRec, srcX) / 4,
    W_SRC_Y = offsetof(CellRec, srcY) / 4,
    W_SRC_W = offsetof(CellRec, srcW) / 4,
    W_SRC_H = offsetof(CellRec, srcH) / 4,
    W_ORIGIN_X = offsetof(CellRec, originX) / 4,
    W_ORIGIN_Y = offsetof(CellRec, originY) / 4,
    W_SCALE_X = offsetof(CellRec, scaleX) / 4,
    W_SCALE_Y = offsetof(CellRec, scaleY) / 4,
    W_SHOWN = offsetof(CellRec, shown) / 4,
    W_CHANGED = offsetof(CellRec, changed) / 4,
    W_WORK0 = offsetof(CellRec, work) / 4,
    W_WORK1 = W_WORK0 + 1,
};
// Registers and task locals are addressed by these bare word numbers, without the CellRec type, so
// a moved field would silently change which register a step reads or writes.
static_assert(W_X == 6 && W_SCALE_X == 17 && W_SHOWN == 23 && W_WORK0 == 33);

// The words a target stands for: a cell record, a run of 62 registers or
// a task's 64 locals. Looked up by number at every update, never kept.
struct Target {
    unsigned char* base = nullptr;
    int words = 0;

    int32_t get(int w) const
    {
        int32_t v = 0;
        // Words outside the target read as 0 and writes to them are dropped, so a step can use any
        // word number on any target kind. The copy through memcpy avoids aliasing one type as
        // another.
        if (w >= 0 && w < words)
            std::memcpy(&v, base + 4 * w, 4);
        return v;
    }
    void set(int w, int32_t v)
    {
        if (w >= 0 && w < words)
            std::memcpy(base + 4 * w, &v, 4);
    }
    float getF(int w) const
    {
        const int32_t v = get(w);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    void setF(int w, float f)
    {
        int32_t v;
        std::memcpy(&v, &f, 4);
        set(w, v);
    }
};

bool targetObject(const AdbTargetRec& t, Target* out)
{
    switch (t.kind) {
    case AdbTargetRegs:
        // The whole run has to fit: the last index accepted is REG_COUNT - CELL_WORDS, where the
        // final word is the last register.
        if (t.index < 0 || t.index > int(REG_COUNT) - int(CELL_WORDS))
            return false;
        out->base = reinterpret_cast<unsigned char*>(&RegisterFile[t.index]);
        out->words = CELL_WORDS;
        return true;
    case AdbTargetCell: {
        CellRec* c = t.index >= 0 && t.index < CELL_DRAWABLE ? CELLget(t.index) : nullptr;
        if (!c)
            return false;
        out->base = reinterpret_cast<unsigned char*>(c);
        out->words = CELL_WORDS;
        return true;
    }
    case AdbTargetTask:
        // The locals are a plain array, but they count as a target just while the task's cell
        // exists. Steps read them with the same cell word numbers.
        if (t.index < 0 || t.index >= CELL_DRAWABLE || !CELLget(t.index))
            return false;
        out->base = reinterpret_cast<unsigned char*>(TaskLocals[t.index]);
        out->words = TASK_LOCAL_COUNT;
        return true;
    default: return false;
    }
}

bool inTable(int32_t step) { return step >= 0 && step < ADB_STEP_COUNT; }

int32_t floatBits(float f)
{
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
float bitsFloat(int32_t v)
{
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Results are stored in 32-bit words: wider ones keep their low 32 bits.
int32_t low32(__int128 v) { return int32_t(uint32_t(uint64_t(v))); }

int32_t fromDouble(double v)
{
    // NaN is the one value unequal to itself; it gives 0. The limits below saturate, because
    // converting an out-of-range double to an integer is undefined.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return int32_t(v);
}

// ((d - c) * start + bias + target * c) / d, the target itself when d = 0.
int32_t lerp(int32_t start, int32_t target, int32_t c, int32_t d, bool round)
{
    if (d == 0)
        return target;
    // The sum of two 33 by 32 bit products can pass 64 bits, hence the 128-bit type. With start
    // 100, target 200, c 3 and d 10 it is (7 * 100 + 200 * 3) / 10 = 130. Rounding adds half of d
    // before the truncating division: 0 to 5 at frame 1 of 2 gives 6 / 2 = 3 instead of 2. A c
    // above d runs on past the target.
    const __int128 n = __int128(int64_t(d) - c) * start + __int128(target) * c + (round ? d / 2 : 0);
    return low32(n / d);
}

// The cosine ease from start to target; e runs 0..65536 over the step.
int32_t ease(int32_t start, int32_t target, int32_t c, int32_t d)
{
    if (d == 0)
        return target;
    // The angle goes from 0 to 32768, half a turn, as c goes from 0 to d. A cosine of 65536 gives
    // e = 0, a cosine of 0 gives 32768 and -65536 gives 65536, so the move starts and ends slowly.
    const int64_t e = (65537 - int64_t(MATHcos(low32(int64_t(c) * 32768 / d)))) >> 1;
    // The added 32768 is half of the 65536 divided out by the shift, so the weighted mean is
    // rounded to the nearest unit.
    return low32((int64_t(target) * e + 32768 + int64_t(start) * (65536 - e)) >> 16);
}

// Tells whether an outside event ends the step early. Without a global value hook the value counts
// as 0, so AdbStepEndOnGlobal then ends the step at its first update.
bool finishes(uint32_t stepFlags)
{
    if ((stepFlags & AdbStepEndOnButton) && pressedMask)
        return true;
    if ((stepFlags & AdbStepEndOnSkip) && (PageModeWord & PageModeSkip))
        return true;
    if ((stepFlags & AdbStepEndOnGlobal) && (ADBglobalValueHook ? ADBglobalValueHook(25) : 0) < 1)
        return true;
    return false;
}

// Start values of the perspective moves: the target's place seen through
// focal length f about the centre (cx, cy). A zero f leaves them as they are.
void takePerspectiveStart(AdbSlotRec& s, const Target& t, int32_t f, int32_t cx, int32_t cy)
{
    if (f == 0)
        return;
    const int64_t z = t.get(W_Z);
    // Undoes the projection of the frame functions, so the first frame continues from where the
    // target stands. With x 600, cx 400, z 500 and f 250 this stores 200 * 500 / 250 = 400, and
    // projecting back gives 400 * 250 / 500 + 400 = 600.
    s.start[0] = low32((int64_t(t.get(W_X)) - cx) * z / f);
    s.start[1] = low32((int64_t(t.get(W_Y)) - cy) * z / f);
    s.start[2] = int32_t(z);
    s.start[3] = t.get(W_PRIORITY);
    // Scale is stored free of depth, so dividing by each frame's Z makes the picture grow as it
    // comes nearer. The start words are integers, so the float is kept as its bits.
    s.start[4] = floatBits(float(double(z) * t.getF(W_SCALE_X) / f));
    s.start[5] = floatBits(float(double(z) * t.getF(W_SCALE_Y) / f));
}

// Pads to at least five digits: 123 becomes "ch00123".
void pictureName(char* out, size_t size, int32_t n) { std::snprintf(out, size, "ch%05d", int(n)); }

bool scriptSurface(int32_t s) { return s >= 0 && s <= SURF_SCRIPT_LAST; }

void runFilter(const AdbStepRec& st, Target& t)
{
    int32_t v[12];
    // Parameters 2 to 5 each pack three bytes, which are spread over three groups of four values.
    // For example 0x102030 in parameter 2 sets v[0] = 16, v[4] = 32 and v[8] = 48.
    for (int j = 0; j < 4; j++) {
        const uint32_t p = uint32_t(st.p[2 + j]);
        v[j] = int32_t((p >> 16) & 0xFF);
        v[4 + j] = int32_t((p >> 8) & 0xFF);
        v[8 + j] = int32_t(p & 0xFF);
    }
    if (ADBcolourFilterHook)
        ADBcolourFilterHook(t.get(W_SRC_SURF), st.p[0], st.p[1], v);
    t.set(W_CHANGED, 1);
}

void runPicture(const AdbStepRec& st, Target& t)
{
    const int32_t n = st.p[2], table = st.p[0];
    const int32_t surf = t.get(W_SRC_SURF);
    char name[32];
    pictureName(name, sizeof name, n);
    // Set before the checks, so hiding the target after a failed load is also marked as a change.
    t.set(W_CHANGED, 1);
    // A number below 1000, a surface outside the script range, a failed load or an absent surface
    // hides the target and leaves its source rectangle and origin as they were.
    if (n / 1000 < 1 || !scriptSurface(surf) || !DXGLloadSurf(surf, name, 1, st.p[3]) || !DXGLgetSurf(surf)) {
        t.set(W_SHOWN, 0);
        return;
    }
    const SurfRec* r = DXGLgetSurf(surf);
    const int32_t w = r->width, h = r->height;
    t.set(W_SRC_X, 0);
    t.set(W_SRC_Y, 0);
    t.set(W_SRC_W, w);
    t.set(W_SRC_H, h);
    int32_t row[16];
    bool found = ADBtableRowHook && ADBtableRowHook(table, n / 1000, row);
    // The table is loaded on a failed lookup and then asked once more. If that fails too, the
    // defaults below apply.
    if (!found && ADBloadTableHook && ADBloadTableHook(table, "ch_pos"))
        found = ADBtableRowHook && ADBtableRowHook(table, n / 1000, row);
    if (found) {
        // A row holds four groups of four words: origin x and y, then a centre x and y. Picture
        // 12050 with Z below table uses row 12 and group 1 + 2 = 3, words 12 to 15.
        const int g = (t.get(W_Z) < table ? 1 : 0) + (n % 100 >= 50 ? 2 : 0);
        t.set(W_ORIGIN_X, row[4 * g]);
        t.set(W_ORIGIN_Y, row[4 * g + 1]);
        // The two work words are the projection centre that cameraMoveFrame adds back and runTimed
        // passes when taking start values, so a picture step sets up later camera moves.
        t.set(W_WORK0, row[4 * g + 2]);
        t.set(W_WORK1, row[4 * g + 3]);
    } else {
        t.set(W_ORIGIN_X, w / 2);
        t.set(W_ORIGIN_Y, h / 2);
        t.set(W_WORK0, kScreenW / 2);
        t.set(W_WORK1, kScreenH / 2);
    }
    t.set(W_SHOWN, 1);
}

void runAddPicture(const AdbStepRec& st, Target& t)
{
    const int32_t n = st.p[0];
    if (n / 1000 <= 0)
        return;
    int32_t x = 0, y = 0;
    if (!ADBfacePointHook || !ADBfacePointHook(n, &x, &y))
        x = y = 0;
    const int32_t surf = t.get(W_SRC_SURF);
    if (scriptSurface(surf)) {
        char name[32];
        pictureName(name, sizeof name, n);
        DXGLaddPic(surf, x, y, name, 1, int(0xFF00FF00u), st.p[1]);
    }
    t.set(W_CHANGED, 1);
}

void perspectiveFrame(AdbSlotRec& s, const AdbStepRec& st, Target& t, int32_t c, int32_t d)
{
    const int32_t f = st.p[0];
    const int32_t X = lerp(s.start[0], st.p[2], c, d, false), Y = lerp(s.start[1], st.p[3], c, d, false);
    const int32_t Z = lerp(s.start[2], st.p[4], c, d, false), P = lerp(s.start[3], st.p[5], c, d, false);
    // These are the words a camera step fills and a camera move reads as its focal length and
    // goal. A camera move after this step therefore needs a new camera step in between.
    s.camera[0] = X;
    s.camera[1] = Y;
    s.camera[2] = Z;
    s.camera[3] = P;
    // Depth 0 cannot be divided by; the target keeps its last place and scale for this frame.
    if (Z == 0)
        return;
    t.set(W_X, low32(int64_t(X) * f / Z + kScreenW / 2));
    t.set(W_Y, low32(int64_t(Y) * f / Z + kScreenH / 2));
    t.set(W_Z, Z);
    t.set(W_PRIORITY, P);
    t.setF(W_SCALE_X, float(double(f) * bitsFloat(s.start[4]) / Z));
    t.setF(W_SCALE_Y, float(double(f) * bitsFloat(s.start[5]) / Z));
    t.set(W_CHANGED, 1);
}

// Moves the target to the goal a camera step left in the slot: camera[0] is the focal length,
// camera[1] to camera[4] are X, Y, Z and priority. Parameter 0 picks the path: 1 eases along a
// straight line, 16 follows an arc with eased depth and priority, and other values move linearly.
// A duration of 0 goes straight to the goal.
void cameraMoveFrame(AdbSlotRec& s, const AdbStepRec& st, Target& t, int32_t c, int32_t d)
{
    const int32_t f = s.camera[0];
    const int32_t tx = s.camera[1], ty = s.camera[2], tz = s.camera[3], tp = s.camera[4];
    int32_t X = tx, Y = ty, Z = tz, P = tp;
    if (d != 0) {
        if (st.p[0] == 1 || st.p[0] == 16) {
            Z = ease(s.start[2], tz, c, d);
            P = ease(s.start[3], tp, c, d);
        }
        if (st.p[0] == 1) {
            X = ease(s.start[0], tx, c, d);
            Y = ease(s.start[1], ty, c, d);
        } else if (st.p[0] == 16) {
            const double sx = s.start[0], sy = s.start[1];
            const double mx = (sx + tx) / 2, my = (sy + ty) / 2;
            const double r = std::hypot(tx - sx, ty - sy) / 2;
            const double a = double(c) * M_PI / d;
            if (r > 0) {
                const double ux = sx - mx, uy = sy - my;
                // The path is half an ellipse about the midpoint, with (ux, uy) pointing back to
                // the start. The bulge sideways is p[1] / p[2] of the radius plus p[3] units,
                // since p[3] / r is multiplied by a vector of length r. From (200, 0) to (0, 0)
                // with 1 / 2 and p[3] = 0, half way gives (100, 50); p[3] = 20 makes it (100, 70).
                const double k = std::sin(a) * ((st.p[2] != 0 ? double(st.p[1]) / st.p[2] : 0.0) + st.p[3] / r);
                X = fromDouble(std::trunc(mx + ux * std::cos(a) - uy * k + 0.5));
                Y = fromDouble(std::trunc(my + uy * std::cos(a) + ux * k + 0.5));
            } else {
                // Start and goal coincide, so there is no direction to bulge from. p[4] supplies
                // it in 65536ths of a turn, and the point moves out by p[3] and back again along
                // that line.
                const double th = st.p[4] * 2 * M_PI / 65536, h = st.p[3] * std::sin(a);
                X = fromDouble(std::trunc(mx - h * std::sin(th) + 0.5));
                Y = fromDouble(std::trunc(my + h * std::cos(th) + 0.5));
            }
        } else {
            X = lerp(s.start[0], tx, c, d, true);
            Y = lerp(s.start[1], ty, c, d, true);
            Z = lerp(s.start[2], tz, c, d, true);
            P = lerp(s.start[3], tp, c, d, true);
        }
    }
    // At or behind the viewpoint the projection has no use, so the scale goes to 0 while place,
    // depth and priority stay as they were.
    if (Z < 1) {
        t.setF(W_SCALE_X, 0.0f);
        t.setF(W_SCALE_Y, 0.0f);
    } else {
        t.set(W_X, low32(int64_t(f) * X / Z + t.get(W_WORK0)));
        t.set(W_Y, low32(int64_t(f) * Y / Z + t.get(W_WORK1)));
        t.set(W_Z, Z);
        t.set(W_PRIORITY, P);
        t.setF(W_SCALE_X, float(double(f) * bitsFloat(s.start[4]) / Z));
        t.setF(W_SCALE_Y, float(double(f) * bitsFloat(s.start[5]) / Z));
    }
    t.set(W_CHANGED, 1);
}

// A later slot of this update that will run a cross-fade takes the capture.
bool laterFade(int slot)
{
    for (int j = slot + 1; j < ADB_SLOT_COUNT; j++) {
        const AdbSlotRec& o = AdbSlotTable[j];
        if (!(o.flags & AdbSlotActive))
            continue;
        for (int32_t step : o.steps)
            if (inTable(step) && AdbStepTable[step].code == AdbCodeCrossFade)
                return true;
    }
    return false;
}

// Freezes the screen into surface 993 and shows it over everything in cell
// 1493, which the step then fades out.
void captureScreen()
{
    DXGLloaderPauseGuard pause;
    DXGLcreateSurf(ADB_FADE_SURF, kScreenW, kScreenH, 1);
    int32_t src = ADBscreenSourceHook ? ADBscreenSourceHook() : -1;
    // SURF_PAGE0 is taken as the current page, so the page index is added to it.
    if (src == SURF_PAGE0)
        src = SURF_PAGE0 + surfPageIndex;
    // If either surface is absent the copy is skipped, but the cell and the draw switches are
    // still set up.
    if (DXGLgetSurf(src) && DXGLgetSurf(ADB_FADE_SURF)) {
        const SurfRect all{0, 0, kScreenW, kScreenH};
        DRAWcopyRect(src, &all, ADB_FADE_SURF, &all, 0xFFFFFF);
    }
    CellRec* c = CELLalloc(ADB_FADE_CELL);
    if (c) {
        c->srcSurf = ADB_FADE_SURF;
        c->srcX = c->srcY = 0;
        c->srcW = kScreenW;
        c->srcH = kScreenH;
        c->x = c->y = c->z = 0;
        c->priority = 990;
        c->alpha = 256;
        c->alphaMode = 1;
        c->tone = 255;
        c->colourKey = 0xFFFFFF;
        c->drawMode |= CELL_DRAW_IGNORE_ALPHA;
        c->shown = 1;
        c->changed = 1;
    }
    overlaysOff = 1;
    drawAll = 1;
}

// Lets the frozen screen go: the live scene shows again.
void releaseScreen()
{
    DXGLloaderPauseGuard pause;
    CELLfree(ADB_FADE_CELL);
    DXGLfreeSurf(ADB_FADE_SURF);
    overlaysOff = 0;
    drawAll = 1;
}

void crossFadeFrame(const AdbSlotRec& s, const AdbStepRec& st, int32_t c, int32_t d)
{
    if (CellRec* cell = CELLget(ADB_FADE_CELL)) {
        // The weight falls from near 255 to 0: with d = 10, frame 1 gives 9 * 255 / 10 = 229 and
        // frame 10 gives 0. A duration below 1 is fully faded at once and avoids the division.
        cell->alpha = d < 1 ? 0 : low32((int64_t(d) - c) * 255 / d);
        cell->changed = 1;
    }
    // Runs before the begun flag goes, or the screen would stay frozen.
    if (!(st.flags & AdbStepLoop) && c >= d && (s.flags & AdbSlotBegun))
        releaseScreen();
}

// A slot that leaves a cross-fade it captured before the fade's end (it is
// cleared, or finished early) takes the frozen screen with it.
void leaveFade(int slot)
{
    // Needs the position still on the running step and the begun flag still set. A fade that
    // reached its end has dropped that flag, so it is not released twice.
    const AdbSlotRec& s = AdbSlotTable[slot];
    if (!(s.flags & AdbSlotActive) || !(s.flags & AdbSlotBegun) || s.position < 0 || s.position >= ADB_CHAIN_STEPS)
        return;
    const int32_t step = s.steps[s.position];
    if (inTable(step) && AdbStepTable[step].code == AdbCodeCrossFade)
        releaseScreen();
}

// The target and step are looked up again at the slot's next update.
bool resolvePending(const AdbSlotRec& s, const AdbRuntimeRec& rt)
{
    // A slot a save put back may not match what was resolved before.
    return (s.flags & AdbSlotResolve) || !rt.resolved || rt.step != s.steps[s.position];
}

void runTimed(int slot, bool all, AdbSlotRec& s, const AdbRuntimeRec& rt, const AdbStepRec& st, Target& t)
{
    const int32_t d = rt.duration;
    // Taken once, before the first frame is written, because the frames overwrite the same target
    // words that these values come from.
    if (s.flags & AdbSlotTakeStart) {
        if (st.code == AdbCodePerspective)
            takePerspectiveStart(s, t, st.p[0], kScreenW / 2, kScreenH / 2);
        else if (st.code == AdbCodeCameraMove)
            takePerspectiveStart(s, t, s.camera[0], t.get(W_WORK0), t.get(W_WORK1));
        s.flags &= ~AdbSlotTakeStart;
    }
    if (finishes(st.flags))
        s.flags |= AdbSlotStepDone;
    if (s.flags & (AdbSlotJumpEnd | AdbSlotToEnd)) {
        // The count goes up by one further down, so d - 1 becomes d and this update shows the
        // final frame. AdbSlotToEnd stays set and does this at each update.
        s.frame = low32(int64_t(d) - 1);
        s.flags &= ~AdbSlotJumpEnd;
    }
    // Checked after the jump, so a restart wins when both are requested.
    if (s.flags & AdbSlotRestart) {
        s.frame = 0;
        s.flags &= ~AdbSlotRestart;
    }
    if (s.frame == 0) {
        if (st.code != AdbCodeCrossFade)
            s.flags |= AdbSlotBegun;
        else if (!all || !laterFade(slot)) {
            captureScreen();
            s.flags |= AdbSlotBegun;
        }
    }
    // A step that is already done keeps its count, so it draws the frame it had reached unless
    // AdbStepEndAtFinal moves it to d. Stopping at INT32_MAX avoids signed overflow.
    if (!(s.flags & AdbSlotStepDone) && s.frame < INT32_MAX)
        s.frame++;
    if ((st.flags & AdbStepEndAtFinal) && (s.flags & AdbSlotStepDone))
        s.frame = d;
    const int32_t c = s.frame;
    switch (st.code) {
    case AdbCodePerspective: perspectiveFrame(s, st, t, c, d); break;
    case AdbCodeCameraMove: cameraMoveFrame(s, st, t, c, d); break;
    default: crossFadeFrame(s, st, c, d); break;
    }
    // Dropped after the frame function has seen it; crossFadeFrame needs it to release the screen,
    // and leaveFade must no longer find it.
    if (!(st.flags & AdbStepLoop) && c >= d)
        s.flags &= ~AdbSlotBegun;
}

void runInstant(AdbSlotRec& s, const AdbStepRec& st, Target& t)
{
    // Start values and frame jumps have no meaning for a step without frames, so the requests are
    // used up here.
    s.flags &= ~(AdbSlotTakeStart | AdbSlotJumpEnd | AdbSlotRestart);
    switch (st.code) {
    case AdbCodeFilter: runFilter(st, t); break;
    case AdbCodePicture: runPicture(st, t); break;
    case AdbCodeAddPicture: runAddPicture(st, t); break;
    case AdbCodeCamera:
        // Stores the focal length and goal in the slot, where they outlive this step for a camera
        // move later in the chain.
        for (int k = 0; k < 5; k++)
            s.camera[k] = st.p[k];
        break;
    default: break;
    }
    // Marked done whatever the outcome, even for an unknown code, so the chain goes on in the same
    // update and the duration is not used.
    s.flags |= AdbSlotBegun | AdbSlotStepDone;
}

void updateSlot(int i, bool all)
{
    // Each pass leaves the running step or returns, so a chain of 8 ends.
    for (int pass = 0; pass <= ADB_CHAIN_STEPS; pass++) {
        AdbSlotRec& s = AdbSlotTable[i];
        AdbRuntimeRec& rt = AdbRuntimeTable[i];
        if (!(s.flags & AdbSlotActive))
            return;
        // Slots come back from saved pages as they were stored.
        if (s.position < 0 || s.position >= ADB_CHAIN_STEPS || s.target < 0 || s.target >= ADB_TARGET_COUNT) {
            ADBclearSlot(i);
            return;
        }
        if (resolvePending(s, rt)) {
            rt.resolved = 1;
            // Target record, step number and duration are copies, so changes to them wait for the
            // next resolve. The step record itself is read from its table at each update, so new
            // parameters act at once.
            rt.target = AdbTargetTable[s.target];
            rt.step = s.steps[s.position];
            rt.duration = s.durations[s.position];
            s.flags &= ~AdbSlotResolve;
        }
        if (!inTable(rt.step)) {
            ADBclearSlot(i);
            return;
        }
        Target t;
        if (targetObject(rt.target, &t)) {
            const AdbStepRec& st = AdbStepTable[rt.step];
            const bool timed =
                st.code == AdbCodePerspective || st.code == AdbCodeCrossFade || st.code == AdbCodeCameraMove;
            if (timed)
                runTimed(i, all, s, rt, st, t);
            else
                runInstant(s, st, t);
            if (!(s.flags & AdbSlotStepDone) && s.frame >= rt.duration) {
                // A wrapped loop of duration 10 shows frames 1 to 10 and then goes back to 0.
                // Without AdbStepWrap the count keeps rising past the duration.
                if (!(st.flags & AdbStepLoop))
                    s.flags |= AdbSlotStepDone;
                else if (st.flags & AdbStepWrap)
                    s.frame = rt.duration < 1 ? 0 : s.frame % rt.duration;
            }
        }
        // Without an object the step waits until the target is there or the
        // slot re-resolves; finished from outside (AutoDBCtrl 0x341) it ends
        // unrun, so no wait on it lasts for ever.
        if (!(s.flags & AdbSlotStepDone))
            return;
        // Has to come before the position changes, since leaveFade finds the fade through the
        // running step.
        leaveFade(i);
        s.position++;
        if (s.position >= ADB_CHAIN_STEPS || !inTable(s.steps[s.position])) {
            ADBclearSlot(i);
            return;
        }
        // The next step takes its start from where this one left the target. AdbSlotToEnd is not
        // cleared, so it carries over to the rest of the chain. The loop then runs that step in
        // this same update: filter, camera and the first frame of a camera move can all happen at
        // once.
        s.flags = (s.flags & ~(AdbSlotStepDone | AdbSlotBegun)) | AdbSlotResolve | AdbSlotTakeStart;
        s.frame = 0;
    }
}

}  // namespace

int ADBinit()
{
    // Has to run before the reset, which wipes the flags and step codes that show who holds a
    // frozen screen.
    for (int i = 0; i < ADB_SLOT_COUNT; i++)
        leaveFade(i);
    ADBreset();
    return 1;
}

int ADBclearAll() { return ADBinit(); }

int ADBrestartAll()
{
    // The frame count is left alone, so a timed move carries on at its present count with new
    // start values.
    for (AdbSlotRec& s : AdbSlotTable)
        if (s.flags & AdbSlotActive)
            s.flags |= AdbSlotResolve | AdbSlotTakeStart;
    return 1;
}

int ADBfirstFreeSlot()
{
    for (int i = 0; i < ADB_SLOT_COUNT; i++)
        if (!(AdbSlotTable[i].flags & AdbSlotActive))
            return i;
    return -1;
}

int ADBstartSlot(int32_t target, const int32_t steps[ADB_CHAIN_STEPS], const int32_t durations[ADB_CHAIN_STEPS])
{
    const int i = ADBfirstFreeSlot();
    if (i < 0)
        return 0;
    AdbSlotRec& s = AdbSlotTable[i];
    // The target number is stored unchecked. One outside the table still returns 1, and the next
    // update clears the slot.
    s.target = target;
    for (int k = 0; k < ADB_CHAIN_STEPS; k++) {
        s.steps[k] = steps[k];
        s.durations[k] = durations[k];
    }
    // A slot restored inactive from a save may still hold a position.
    s.position = 0;
    s.frame = 0;
    s.flags = AdbSlotActive | AdbSlotResolve | AdbSlotTakeStart;
    AdbRuntimeTable[i] = AdbRuntimeRec{};
    return 1;
}

int ADBclearSlot(int slot)
{
    if (slot < 0 || slot >= ADB_SLOT_COUNT)
        return 0;
    // Reads the slot record, so it must come before the record is zeroed.
    leaveFade(slot);
    AdbSlotTable[slot] = AdbSlotRec{};
    AdbRuntimeTable[slot] = AdbRuntimeRec{};
    return 1;
}

int ADBsetTarget(int i, int32_t kind, int32_t index)
{
    if (i < 0 || i >= ADB_TARGET_COUNT)
        return 0;
    // A slot already running on this target keeps its resolved copy until its next step or
    // ADBrestartAll.
    AdbTargetTable[i] = AdbTargetRec{kind, index};
    return 1;
}

int ADBgetTarget(AdbTargetRec* out, int i)
{
    if (!out || i < 0 || i >= ADB_TARGET_COUNT)
        return 0;
    *out = AdbTargetTable[i];
    return 1;
}

int ADBsetStep(int i, uint32_t code, const int32_t words[16])
{
    if (i < 0 || i >= ADB_STEP_COUNT || !words)
        return 0;
    AdbStepRec& r = AdbStepTable[i];
    r.code = code;
    // Word 0 is the flags and words 1 to 15 are the parameters. ADBgetStep puts the code in front,
    // so its 17 words are shifted by one against these 16.
    r.flags = uint32_t(words[0]);
    for (int k = 0; k < ADB_STEP_PARAMS; k++)
        r.p[k] = words[1 + k];
    return 1;
}

int ADBgetStep(int i, int32_t out[17])
{
    if (i < 0 || i >= ADB_STEP_COUNT || !out)
        return 0;
    const AdbStepRec& r = AdbStepTable[i];
    out[0] = int32_t(r.code);
    out[1] = int32_t(r.flags);
    for (int k = 0; k < ADB_STEP_PARAMS; k++)
        out[2 + k] = r.p[k];
    return 1;
}

int ADBslotLacksObject(int slot)
{
    if (slot < 0 || slot >= ADB_SLOT_COUNT)
        return 0;
    const AdbSlotRec& s = AdbSlotTable[slot];
    const AdbRuntimeRec& rt = AdbRuntimeTable[slot];
    // Slots the next update clears for other reasons are not waiting.
    if (!(s.flags & AdbSlotActive) || s.position < 0 || s.position >= ADB_CHAIN_STEPS ||
        s.target < 0 || s.target >= ADB_TARGET_COUNT)
        return 0;
    // Makes the same choice as updateSlot between table and resolved copy, so a script wait agrees
    // with what the next update will do. It follows the range checks because it indexes the chain
    // by position.
    const bool fresh = resolvePending(s, rt);
    if (!inTable(fresh ? s.steps[s.position] : rt.step))
        return 0;
    Target t;
    return targetObject(fresh ? AdbTargetTable[s.target] : rt.target, &t) ? 0 : 1;
}

int ADBstepLoops(int32_t step)
{
    return inTable(step) && (AdbStepTable[step].flags & AdbStepLoop);
}

void ADBupdate(int, int slot)
{
    // Slots run in index order, so on a shared target a later slot's writes stand. The flag tells
    // a cross-fade whether later slots will still run in this update; a lone slot captures for
    // itself.
    if (slot == -1) {
        for (int i = 0; i < ADB_SLOT_COUNT; i++)
            updateSlot(i, true);
    } else if (slot >= 0 && slot < ADB_SLOT_COUNT) {
        updateSlot(slot, false);
    }
}

void ADBreset()
{
    // Wipes the tables without letting go a frozen screen, which ADBinit does first. A zeroed slot
    // is inactive, while a zeroed target record means the registers from 0 on.
    std::memset(AdbSlotTable, 0, sizeof AdbSlotTable);
    std::memset(AdbStepTable, 0, sizeof AdbStepTable);
    std::memset(AdbTargetTable, 0, sizeof AdbTargetTable);
    std::memset(AdbRuntimeTable, 0, sizeof AdbRuntimeTable);
}
