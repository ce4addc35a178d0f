/*
 * Keeps a table of script-built menus whose items are tied to cells, and runs them once per frame.
 * MENUupdateFrame first advances the pointer glide, then takes the input snapshot and adds
 * synthetic keys, and only then walks the menus: hover tests and key bindings in one pass, cell
 * animation in a second. The glide must come first because the hover tests read the live mouse
 * position. Scripts reach the same records through MENUcmdMenuCtrl, which reads arguments by
 * command code and hands them to MENUexecCommand; bindings and scripts share MENUdoItemAction.
 */
#include "game/menuobj.h"
#include <climits>
#include <cstring>
#include "base/app.h"
#include "base/ime.h"
#include "base/input.h"
#include "base/surface.h"
#include "game/menu.h"
#include "scene/cellcmd.h"
#include "script/cell.h"
#include "script/math.h"
#include "script/regcmd.h"
#include "script/task.h"
#include "script/vm.h"

// A zeroed record is a valid empty state: without its EXISTS flag a menu is passed over, which is
// why clearing the table is enough to delete the menus.
MenuRec MenuTable[MENU_OBJ_COUNT];
CursorGlideRec CursorGlide;
SynthKeysRec SynthKeys;
int (*MENUimeOpen)() = IMEgetOpen;

namespace {

enum : uint32_t { KEY_MOUSE_GLIDE = 0x80000000u, MENU_FRAME_CLEAR = 0x10000300u, MENU_CALLBACK_SLOT = 0xF0000u };
// Item state bits that last one frame. 0x3000000 is the two-bit highlight kind that the first pass
// writes at bit 24 and the second reads.
enum : uint32_t { ITEM_FRAME_CLEAR = 0x1 | 0x2 | 0x8 | 0x100 | 0x200 | 0x3000000 | 0x10000000 };

int validMenu(int m) { return m >= 0 && m < MENU_OBJ_COUNT; }
int validItem(int i) { return i >= 0 && i < MENU_OBJ_ITEMS; }

// Cells named by records: drawable cells only, never the main task's record.
CellRec* objCell(int32_t n) { return (n >= 0 && n < CELL_DRAWABLE) ? CELLget(n) : nullptr; }

// The mouse less a cell coordinate at the cell's ratio, within the integers:
// a restored cell may carry any float as its ratio.
int32_t offsetAtRatio(int32_t mouse, int32_t at, float ratio)
{
    const int64_t v = mouse - CELLtruncSat(double(at) * ratio);
    return int32_t(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
}

int lockLevel(const MenuRec& m) { return int((m.flags >> 8) & 0xF); }
int menuEnabled(const MenuRec& m) { return (m.flags & MMF_EXISTS) && (m.flags & MMF_ENABLED) && !(m.flags & MMF_DISABLED); }
int itemEnabled(const MenuItemRec& it) { return (it.flags & MIF_EXISTS) && (it.flags & MIF_ENABLED) && !(it.flags & MIF_DISABLED); }

// A look link is followed one step only, so items that link to each other cannot loop. An index
// out of range falls back to the item itself.
MenuItemRec& styleItem(MenuRec& m, MenuItemRec& it)
{
    if ((it.flags & MIF_LINK_LOOK) && validItem(it.link))
        return m.items[it.link];
    return it;
}

int kindHoverTest(int k)
{
    return k == 2 || k == 3 || (k >= 101 && k <= 104) || (k >= 201 && k <= 204) || k == 99 || k == 301 ||
           k == 302 || k == 401 || k == 501 || k == 502;
}
// Kinds 204, 301 and 302 have their pixel read but do not become hovered through it; 401 can be
// hovered but is left out of the animation pass.
int kindHovers(int k) { return kindHoverTest(k) && k != 204 && k != 301 && k != 302; }
int kindAnimated(int k) { return kindHovers(k) && k != 401; }

void playSe(const char* name, int channel) { MENUplaySound(name, channel); }

// Word operation that leaves the word alone where a division cannot be done.
int32_t wordOp(int32_t w, int32_t value, uint32_t op)
{
    const uint32_t code = op & 0xFF;
    // Besides zero divisors this catches INT_MIN / -1, whose quotient does not fit in 32 bits.
    if ((code == FOP_DIV || code == FOP_MOD || code == FOP_UDIV) && (value == 0 || (w == INT_MIN && value == -1)))
        return w;
    SCRfieldOp(&w, value, op, FOP_DIV0_KEEP);
    return w;
}

// The compare codes on v; any other code answers v itself.
int32_t testValue(int32_t v, int32_t test)
{
    const int r = SCRfieldTest(v, uint32_t(test));
    return r < 0 ? v : r;
}

void setShown(CellRec* c, int32_t shown)
{
    if (c && c->shown != shown) {
        c->shown = shown;
        c->changed = 1;
    }
}

// The pixel under the mouse for an item, on its hit surface when it has one.
uint32_t itemPixel(MenuItemRec& it, int* inside)
{
    CellRec* c = objCell(it.cell);
    *inside = 0;
    if (!c)
        return 0;
    if (it.hitSurface <= 0) {
        const int64_t left = int64_t(c->x) - c->originX, top = int64_t(c->y) - c->originY;
        *inside = left <= mouseX && mouseX < left + c->srcW && top <= mouseY && mouseY < top + c->srcH;
        return CELLpixelUnderMouse(it.cell);
    }
    if (!DXGLgetSurf(it.hitSurface))
        return 0;
    int frame = it.hitFrame;
    // Kind 501 tests the entry after hitFrame, kind 502 does so only while pos[0] is 1: hitFrame 4
    // then means entry 5. The INT_MAX check keeps the increment from overflowing.
    if ((it.kind == 501 || it.kind == 502) && (it.kind == 501 || it.pos[0] == 1) && frame < INT_MAX)
        frame++;
    // Only what the switch touches is put back.
    const int32_t srcSurf = c->srcSurf, sx = c->srcX, sy = c->srcY, sw = c->srcW, sh = c->srcH;
    const int32_t ox = c->originX, oy = c->originY, changed = c->changed;
    const uint32_t key = c->colourKey;
    c->srcSurf = it.hitSurface;
    // Selecting an entry may change the cell's source rectangle and origin, so those are saved
    // above and the hit rectangle is worked out only after this call.
    CELLselectEntry(it.cell, frame, it.hitSurface);
    c->colourKey = 0;
    const int64_t left = int64_t(c->x) - c->originX, top = int64_t(c->y) - c->originY;
    *inside = left <= mouseX && mouseX < left + c->srcW && top <= mouseY && mouseY < top + c->srcH;
    const uint32_t p = CELLpixelUnderMouse(it.cell);
    c->srcSurf = srcSurf;
    c->srcX = sx;
    c->srcY = sy;
    c->srcW = sw;
    c->srcH = sh;
    c->originX = ox;
    c->originY = oy;
    c->changed = changed;
    c->colourKey = key;
    return p;
}

int moveToCentre(const MenuItemRec& it)
{
    const CellRec* c = objCell(it.cell);
    if (!c)
        return 0;
    int64_t ox = c->originX, oy = c->originY, w = c->srcW, h = c->srcH;
    // Aims at the centre of the hit entry when the surface's table has one, otherwise at that of
    // the cell's own rectangle: x 100, origin 10 and width 40 give 110.
    if (it.hitSurface > 0) {
        const SurfRec* s = DXGLgetSurf(it.hitSurface);
        if (s && s->cellTable && it.hitFrame >= 0 && it.hitFrame < s->cellCount) {
            const SurfCellRec& e = s->cellTable[it.hitFrame];
            ox = e.originX;
            oy = e.originY;
            w = e.width;
            h = e.height;
        }
    }
    MENUmoveCursor(int(c->x - ox + w / 2), int(c->y - oy + h / 2));
    return 1;
}

// Packs the navigation numbers so that one comparison ranks two items, the weightiest part first.
// In direction 4, a = 2 and b = 3 give 2 * 65536 + 3 = 131075, so b settles items with equal a.
int64_t navKey(const MenuItemRec& it, int d)
{
    const int64_t g = it.nav[0], a = it.nav[1], b = it.nav[2], c = it.nav[3];
    switch (d) {
    case 0:
    case 8: return ((g * 256 + c) * 256 + b) * 256 + a;
    case 1: return a;
    case 2: return b;
    case 3: return c;
    case 4: return a * 65536 + b;
    case 5: return b * 65536 + a;
    case 6: return g * 65536 + a;
    case 7: return g * 65536 + b;
    default: return 0;
    }
}

// One direction byte (direction, negate, wrap): 1 when a candidate took the pointer.
int directionalMove(MenuRec& m, int item, int dir)
{
    const int d = dir & 0xF;
    if (d > 8)
        return 0;
    const int negate = dir & 0x10, wrap = dir & 0x20;
    const MenuItemRec& self = m.items[item];
    // Negating both sides turns the search for the next larger key into one for the next smaller,
    // so the code below serves both ways.
    int64_t own = navKey(self, d);
    if (negate)
        own = -own;
    struct Cand {
        int64_t key;
        int item;
    } cand[MENU_OBJ_ITEMS];
    int n = 0;
    for (int i = 0; i < MENU_OBJ_ITEMS; i++) {
        const MenuItemRec& o = m.items[i];
        if (i == item || !itemEnabled(o) || !(o.flags & MIF_HIGHLIGHT) || (o.flags & MIF_NO_HIGHLIGHT) ||
            o.kind == 99 || o.cell < 0)
            continue;
        // Directions 1 to 5 stay within the item's own group, nav[0]; 8 accepts only other groups;
        // 0, 6 and 7 take either.
        const int same = o.nav[0] == self.nav[0];
        if ((d >= 1 && d <= 5 && !same) || (d == 8 && same))
            continue;
        int64_t k = navKey(o, d);
        if (negate)
            k = -k;
        // Only larger keys lie ahead. With wrap the others are pushed back by 0x40000000: from key
        // 5, candidates 3 and 7 give 7, and 3 is chosen only when nothing lies ahead.
        if (k <= own) {
            if (!wrap)
                continue;
            k += 0x40000000;
        }
        cand[n++] = {k, i};
    }
    if (n == 0)
        return 0;
    // Shell sort, gaps 3h + 1: ties fall as this sort leaves them.
    int h = 1;
    // For 40 candidates the gaps are 13, 4 and 1. The sort is not stable, so replacing it could
    // pick a different item when keys tie.
    while ((3 * h + 1) * 3 < n)
        h = 3 * h + 1;
    for (; h > 0; h /= 3) {
        for (int i = h; i < n; i++) {
            const Cand v = cand[i];
            int j = i;
            while (j >= h && cand[j - h].key > v.key) {
                cand[j] = cand[j - h];
                j -= h;
            }
            cand[j] = v;
        }
    }
    moveToCentre(m.items[cand[0].item]);
    return 1;
}

// Missing parameters read as 0. A null pointer or a negative count is covered too, so callers can
// pass np - 2 without checking np first.
int32_t param(const int32_t* p, int n, int i) { return (p && i >= 0 && i < n) ? p[i] : 0; }

// Glide: one step toward the target; 64-bit sums, no zero divisors.
void glideStep()
{
    CursorGlideRec& g = CursorGlide;
    // The low half of mode selects the curve and the high half records its completion, so a
    // finished linear glide holds 0x10001. Once the halves match, or with no curve set, the mouse
    // is left alone.
    const uint32_t low = g.mode & 0xFFFF;
    if (low == 0 || low == (g.mode >> 16))
        return;
    const int64_t L = g.length;
    auto finish = [&](uint32_t bit) {
        g.mode |= bit << 16;
        g.point[0] = g.target[0];
        g.point[1] = g.target[1];
    };
    if (low & 0x1) {
        // A length of 0 skips the division and finishes at once. From 0 to 100 in 4 steps, the
        // first step gives (3 * 0 + 1 * 100) / 4 = 25.
        if (g.step < L) {
            const int64_t n = ++g.step;
            for (int k = 0; k < 2; k++)
                g.point[k] = int32_t(((L - n) * g.start[k] + n * g.target[k]) / L);
        }
        if (g.step >= L)
            finish(0x1);
    } else if (low & 0x2) {
        if (g.step < L) {
            const int64_t n = ++g.step;
            const int64_t q = MATHsin(int32_t(n * 0x4000 / L));
            for (int k = 0; k < 2; k++)
                g.point[k] = int32_t(((0x10000 - q) * g.start[k] + q * g.target[k]) / 65536);
        }
        if (g.step >= L)
            finish(0x2);
    } else if (low & 0x4) {
        if (g.step < L) {
            const int64_t n = ++g.step;
            // This weight is out of 131072, twice the scale of the sine curve, because 0x10000
            // less a cosine can reach 0x20000.
            const int64_t w = 0x10000 - int64_t(MATHcos(int32_t(n * 0x8000 / L)));
            for (int k = 0; k < 2; k++)
                g.point[k] = int32_t(((0x20000 - w) * g.start[k] + w * g.target[k]) / 131072);
        }
        if (g.step >= L)
            finish(0x4);
    } else if (low & 0x10) {
        // Here length is the distance covered per step, not the number of steps. From 0, 0 to 30,
        // 40 the distance D is 50; with length 10, step 2 has d = 20 and lands on 12, 16, and step
        // 5 reaches the target.
        const int64_t dx = int64_t(g.target[0]) - g.start[0], dy = int64_t(g.target[1]) - g.start[1];
        const uint64_t sq = uint64_t(dx * dx + dy * dy);
        // Large sums lose digits as a double, so the two loops settle D as the exact integer root.
        int64_t D = int64_t(__builtin_sqrt(double(sq)));
        while (D > 0 && uint64_t(D) * uint64_t(D) > sq) D--;
        while (uint64_t(D + 1) * uint64_t(D + 1) <= sq) D++;
        const int64_t n = int64_t(g.step) + 1;
        const int64_t d = L * n;
        if (L > 0 && d < D) {
            g.step = int32_t(n);
            for (int k = 0; k < 2; k++)
                g.point[k] = int32_t(((D - d) * g.start[k] + d * g.target[k]) / D);
        } else {
            finish(0x10);
        }
    } else {
        return;
    }
    // The globals are set along with the pointer, so the hover tests of the same frame already use
    // the new position.
    if (g.point[0] != mouseX || g.point[1] != mouseY) {
        mouseX = g.point[0];
        mouseY = g.point[1];
        MENUmoveCursor(mouseX, mouseY);
    }
}

void synthRun()
{
    SynthKeysRec& s = SynthKeys;
    for (int k = 0; k < SYNTH_KEYS; k++) {
        SynthKeyRec& r = s.rec[k];
        // Bit k of mode runs record k and bit k + 16 marks it finished; other records do not
        // advance.
        if (!(s.mode & (1u << k)) || (s.mode & (0x10000u << k)))
            continue;
        if (r.step < r.count) {
            r.tick++;
            // Steps 0 to 3 have their own durations and later ones alternate between 4 and 5, so
            // step 6 uses duration 4 and step 7 duration 5. A duration of 1 or less lasts one
            // frame.
            const int ph = r.step < 4 ? r.step : 4 + (r.step & 1);
            if (r.tick >= r.duration[ph]) {
                r.tick = 0;
                r.step++;
            }
        }
        // A record with nothing left to do is done, so its wait ends.
        if (r.step >= r.count)
            s.mode |= 0x10000u << k;
    }
    MenuInputSnapshotRec& snap = MenuInputSnapshot;
    uint32_t* masks[9] = {&snap.pressedMask, &snap.releasedMask, &snap.heldMask, &snap.repeatMask1,
                          &snap.repeatMask2, &snap.mousePressedMask, &snap.mouseReleasedMask,
                          &snap.mouseHeldMask, &snap.mouseRepeatMask};
    for (int k = 0; k < SYNTH_KEYS; k++) {
        // On odd steps the key is down. Only step is looked at, so a record that finished on an
        // odd step goes on holding its key.
        if (!(s.rec[k].step & 1))
            continue;
        const int32_t code = s.code[k];
        // Records 0 to 8 feed the nine masks in the order listed above, 9 feeds nothing, and from
        // 10 on the code is an index into one of the snapshot's three key arrays.
        if (k < 9) {
            *masks[k] |= uint32_t(code);
        } else if (k >= 10 && code >= 0 && code < INPUT_CODES) {
            uint8_t* arr = (k == 10 || k == 13) ? snap.pressed : (k == 11 || k == 14) ? snap.released : snap.current;
            arr[code] = 0x80;
        }
    }
}

void synthPreset(const int32_t* p, int np)
{
    const int32_t slot = param(p, np, 1);
    SynthKeysRec& s = SynthKeys;
    if (slot >= 0 && slot < SYNTH_KEYS) {
        s.mode = uint32_t(param(p, np, 0));
        s.code[slot] = param(p, np, 2);
        SynthKeyRec& r = s.rec[slot];
        r.tick = r.step = 0;
        r.count = param(p, np, 3);
        for (int i = 0; i < 6; i++)
            r.duration[i] = param(p, np, 4 + i);
        return;
    }
    if (slot != -1)
        return;
    // Slot -1 spreads one keystroke over the first five records: pressed, released, held and the
    // two repeat masks. Their timings come from the same six durations, so the masks agree with
    // each other.
    const int64_t c = param(p, np, 2), n = param(p, np, 3);
    int64_t t[6];
    for (int i = 0; i < 6; i++)
        t[i] = param(p, np, 4 + i);
    // m counts the repeat pairs after the first four steps, and R is the time the repeats add
    // after the first press: n = 8 gives m = 2 and R = t[2] + t[3] + 2 * (t[4] + t[5]).
    const int64_t m = n < 6 ? 0 : (n - 4) / 2;
    const int64_t R = (n > 3 ? t[2] + t[3] : 0) + (t[4] + t[5]) * m;
    auto clamp = [](int64_t v) { return int32_t(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v); };
    s.mode = uint32_t(param(p, np, 0));
    for (int k = 0; k < 5; k++) {
        s.code[k] = int32_t(c);
        s.rec[k] = SynthKeyRec{};
    }
    const int32_t n2 = clamp(n < 2 ? n : 2);
    s.rec[0].count = n2;
    s.rec[0].duration[0] = clamp(t[0]);
    s.rec[0].duration[1] = 1;
    s.rec[1].count = n > 1 ? 2 : 0;
    // The release waits out the delay and the whole hold. With n = 4 and durations 5, 2, 10, 1, R
    // is 11; counting the first run as frame 1, pressed is set in frame 5, held in frames 5 to 17
    // and released in frame 18.
    s.rec[1].duration[0] = clamp(R + t[1] + t[0]);
    s.rec[1].duration[1] = 1;
    s.rec[2].count = n2;
    s.rec[2].duration[0] = clamp(t[0]);
    s.rec[2].duration[1] = clamp(R + t[1]);
    for (int k = 3; k < 5; k++) {
        s.rec[k].count = clamp(n);
        for (int i = 0; i < 6; i++)
            s.rec[k].duration[i] = clamp(t[i]);
    }
}

int stateTest(int enabled, int visible, int32_t a, int32_t b)
{
    // A wanted value above 0 requires the state, 0 requires its opposite and a negative one
    // accepts either.
    const int okA = a > 0 ? enabled : (a == 0 ? !enabled : 1);
    const int okB = b > 0 ? visible : (b == 0 ? !visible : 1);
    return okA && okB;
}

int lockTestHolds(uint32_t w, uint32_t value, int32_t op)
{
    const int32_t sw = int32_t(w), sv = int32_t(value);
    switch (op) {
    case 1: return (w & value) != 0;
    case 2: return (w & ~value) != 0;
    case 0xf0: return w == value;
    case 0xf1: return w != value;
    case 0xf2: return sw > sv;
    case 0xf3: return sw >= sv;
    case 0xf4: return sw < sv;
    case 0xf5: return sw <= sv;
    default: return 1;
    }
}

void lockLevels(const int32_t* p, int np)
{
    const int32_t mode = param(p, np, 0), word = param(p, np, 1), value = param(p, np, 2), op = param(p, np, 3);
    if (word < 0 || word >= MENU_REC_WORDS)
        return;
    // Runs over the whole table, not just the menu the command named. A positive mode raises the
    // level by one, up to 15, where the test holds; mode 0 lowers it by one and a negative mode
    // clears it, both only where the word is at most value.
    for (MenuRec& m : MenuTable) {
        if (!(m.flags & MMF_EXISTS))
            continue;
        const uint32_t w = m.word(word);
        int lv = lockLevel(m);
        if (mode > 0) {
            if (lockTestHolds(w, uint32_t(value), op) && lv < 15)
                lv++;
        } else if (int32_t(w) <= value) {
            lv = mode == 0 ? (lv > 0 ? lv - 1 : 0) : 0;
        }
        m.flags = (m.flags & ~0xF00u) | (uint32_t(lv) << 8);
    }
}

// Word operation and word fill of a record of N words.
template <typename R>
int32_t recWordOp(R& r, int nWords, int32_t word, int32_t value, int32_t op, int store)
{
    if (word < 0 || word >= nWords)
        return 0;
    // With store 0 the result is only computed, so the test commands can examine a word without
    // changing it.
    const int32_t v = wordOp(int32_t(r.word(word)), value, uint32_t(op));
    if (store)
        r.setWord(word, uint32_t(v));
    return v;
}
template <typename R>
void recFill(R& r, int nWords, int32_t start, int32_t count, const int32_t* values, int nValues)
{
    // A bad range refuses the whole fill instead of writing part of it, and the 64-bit sum keeps a
    // huge start from wrapping past the check. Values that were not passed are written as 0.
    if (count < 0 || count > 13 || start < 0 || int64_t(start) + count > nWords)
        return;
    for (int i = 0; i < count; i++)
        r.setWord(start + i, uint32_t(param(values, nValues, i)));
}

// Copies at most cap - 1 bytes, never splitting a double-byte character.
void copyText(char* dst, size_t cap, const char* src)
{
    std::memset(dst, 0, cap);
    if (!src)
        return;
    size_t i = 0;
    while (src[i]) {
        const uint8_t c = uint8_t(src[i]);
        // The ranges are those of Shift_JIS lead bytes. With cap 32, a two-byte character starting
        // at index 30 would also take byte 31, which the terminator needs, so it is dropped whole.
        const size_t len = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && src[i + 1] ? 2 : 1;
        if (i + len > cap - 1)
            break;
        std::memcpy(dst + i, src + i, len);
        i += len;
    }
}

}  // namespace

// Carries out one action code for a key binding or for command 0x1100. A known code returns 1,
// even if a limit left everything unchanged, and adds the parameters it took to consumed; an
// unknown code returns 0 and takes none.
int MENUdoItemAction(int menu, int item, int action, const int32_t* params, int nParams, int* consumed)
{
    if (!validMenu(menu) || !validItem(item))
        return 0;
    MenuRec& m = MenuTable[menu];
    MenuItemRec& it = m.items[item];
    const MenuItemRec& style = styleItem(m, it);
    const int32_t p0 = param(params, nParams, 0), p1 = param(params, nParams, 1);
    int used = 1;
    const int k = (action >> 4) & 0xF, sub = action & 0xF;
    if (action == 1) {
        it.state |= MIS_DECIDED;
        if (style.flags & MIF_OK_SE)
            playSe("SEok", 30);
    } else if (action == 2) {
        it.state |= MIS_CANCELLED;
        if (style.flags & MIF_CANCEL_SE)
            playSe("SEcancel", 29);
    } else if (action == 0x0f) {
    } else if (k >= 1 && k <= 4 && sub >= 1 && sub <= 4) {
        // The high nibble picks slot 1 to 4. Low nibbles 1 and 2 lower or raise an entry of
        // values, 3 and 4 one of pos, by one and no further than p0: action 0x21 lowers values[1]
        // while it is above p0.
        int32_t& v = sub <= 2 ? it.values[k - 1] : it.pos[k - 1];
        const uint32_t bit = sub <= 2 ? MIS_VALUE : MIS_POS;
        if ((sub == 1 || sub == 3) && v > p0) {
            v--;
            it.state |= bit;
        } else if ((sub == 2 || sub == 4) && v < p0) {
            v++;
            it.state |= bit;
        }
    } else if (action == 0xf1 || action == 0xf2 || action == 0xf3) {
        used = 2;
        if (p0 >= 0 && p0 < REG_COUNT) {
            int32_t& r = RegisterFile[p0];
            if (action == 0xf1 && r > p1)
                r--;
            else if (action == 0xf2 && r < p1)
                r++;
            else if (action == 0xf3)
                r = p1;
        }
    } else if (action == 0xff) {
        // Direction bytes are tried from the lowest up until one finds a candidate: 0x2404 tries
        // direction 4 first, then direction 4 with wrap.
        for (uint32_t rest = uint32_t(p0); rest != 0; rest >>= 8)
            if (directionalMove(m, item, int(rest & 0xFF)))
                break;
    } else {
        return 0;
    }
    if (consumed)
        *consumed += used;
    return 1;
}

void MENUupdateFrame()
{
    // 1. The glide.
    if (!CursorGlide.follow) {
        keyCursorMode = int32_t(uint32_t(keyCursorMode) & ~KEY_MOUSE_GLIDE);
    } else {
        keyCursorMode = int32_t(uint32_t(keyCursorMode) | KEY_MOUSE_GLIDE);
        glideStep();
    }
    // 2. The input the bindings read.
    MENUrefreshInputSnapshot();
    if (inputReplace)
        synthRun();
    const int imeOpen = MENUimeOpen ? MENUimeOpen() : 0;
    // No button in any mask: no binding can fire this frame.
    const uint32_t anyInput = MenuInputSnapshot.pressedMask | MenuInputSnapshot.heldMask |
                              MenuInputSnapshot.repeatMask1 | MenuInputSnapshot.repeatMask2 |
                              MenuInputSnapshot.releasedMask;
    int mouseDown = 0;
    for (int code = 0x110; code <= 0x114; code++)
        mouseDown |= MenuInputSnapshot.current[code];

    for (int mi = 0; mi < MENU_OBJ_COUNT; mi++) {
        MenuRec& m = MenuTable[mi];
        m.state &= ~MENU_FRAME_CLEAR;
        // A locked menu stays as it is: callback, hide and restore requests remain set and are
        // carried out once the lock level is back at 0.
        if (!(m.flags & MMF_EXISTS) || lockLevel(m) != 0)
            continue;
        // 3. Callback, hide, hidden and restore.
        if (m.flags & MMF_CALLBACK) {
            const uint32_t slot = (m.flags & MENU_CALLBACK_SLOT) >> 16;
            if (slot < MENU_CALLBACKS) {
                if (m.callbackFile[slot][0] && m.callbackLabel[slot][0] && objCell(m.cell))
                    CELLloadAnime(m.cell, m.callbackFile[slot], m.callbackLabel[slot], 0);
                m.flags &= ~MMF_CALLBACK;
                m.state &= ~MENU_CALLBACK_SLOT;
            }
        }
        if (m.flags & MMF_HIDE) {
            if (!(m.state & MMS_HIDDEN)) {
                auto hide = [](int32_t cell, uint32_t& state) {
                    CellRec* c = cell > 0 ? objCell(cell) : nullptr;
                    if (!c)
                        return;
                    CELLpushShow(c);
                    setShown(c, -1);
                    state |= MMS_HIDDEN;
                };
                hide(m.cell, m.state);
                for (MenuItemRec& it : m.items)
                    hide(it.cell, it.state);
            }
            m.flags &= ~MMF_HIDE;
        }
        auto writeBack = [](int32_t cell, uint32_t state) {
            CellRec* c = (state & MMS_HIDDEN) ? objCell(cell) : nullptr;
            if (!c || c->shown == -1)
                return;
            // The shown value may have been rewritten while the cell was hidden. The new value
            // replaces the top of the saved stack and the cell goes back to -1: if 1 was saved and
            // 0 written, a restore gives 0.
            if (c->showDepth > 0 && c->showDepth <= 3)
                c->showStack[c->showDepth - 1] = c->shown;
            setShown(c, -1);
        };
        writeBack(m.cell, m.state);
        for (MenuItemRec& it : m.items)
            writeBack(it.cell, it.state);
        // Comes after the hide, so a menu with both requests in one frame ends up restored.
        if (m.flags & MMF_RESTORE) {
            auto restore = [](int32_t cell, uint32_t& state) {
                if (!(state & MMS_HIDDEN))
                    return;
                if (CellRec* c = objCell(cell)) {
                    if (c->showDepth > 0)
                        setShown(c, CELLpopShow(c));
                }
                state &= ~MMS_HIDDEN;
            };
            restore(m.cell, m.state);
            for (MenuItemRec& it : m.items)
                restore(it.cell, it.state);
            m.flags &= ~MMF_RESTORE;
        }

        // 4. Pass 1.
        uint32_t oldHovered = 0, oldHovered2 = 0;
        for (int i = 0; i < MENU_OBJ_ITEMS; i++) {
            MenuItemRec& it = m.items[i];
            std::memcpy(it.prevValues, it.values, sizeof it.values);
            it.values[0] = it.values[1] = it.values[2] = -1;
            it.values[3] = 0;
            // Last frame's hover is collected before the item's bit is cleared, because the move
            // sound below plays only on entering an item.
            uint32_t was = it.state & MIS_HOVERED;
            if ((it.flags & MIF_LINK_HOVER) && validItem(it.link))
                was |= m.items[it.link].state & MIS_HOVERED;
            (i < 32 ? oldHovered : oldHovered2) |= was ? 1u << (i & 31) : 0;
            it.state &= ~ITEM_FRAME_CLEAR;
        }
        const int menuOn = menuEnabled(m);
        const int highlights = (m.flags & MMF_HIGHLIGHT_ON) && !(m.flags & MMF_HIGHLIGHT_OFF);
        // Shared by the items of one menu, so a binding that fired for an earlier item can hold
        // back a later one.
        uint32_t fired[2] = {0, 0};
        int stopped = 0;
        for (int i = 0; i < MENU_OBJ_ITEMS; i++) {
            MenuItemRec& it = m.items[i];
            if (!(it.flags & MIF_EXISTS))
                continue;
            CellRec* cell = objCell(it.cell);
            MenuItemRec& style = styleItem(m, it);
            if (kindHoverTest(it.kind) && menuOn && itemEnabled(it) && !stopped && cell) {
                int inside = 0;
                const uint32_t p = itemPixel(it, &inside);
                it.values[3] = int32_t(p & 0xFFFFFF);
                // Lets a black pixel inside the rectangle count as a hit. 0x7f000000 is positive,
                // as the hover test below needs, and lies outside the 24-bit colours.
                if (it.values[3] == 0 && inside && (it.flags & MIF_CLEAR_HITS))
                    it.values[3] = 0x7f000000;
                if (it.values[3] != 0) {
                    if (it.flags & MIF_OFFSET) {
                        it.values[0] = offsetAtRatio(mouseX, cell->x, cell->ratio);
                        it.values[1] = offsetAtRatio(mouseY, cell->y, cell->ratio);
                    } else {
                        // The colour of the hit pixel can carry data for the script: 0x0A141E
                        // gives 30, 20 and 10 for blue, green and red.
                        if (it.flags & MIF_BLUE) it.values[0] = int32_t(p & 0xFF);
                        if (it.flags & MIF_GREEN) it.values[1] = int32_t((p >> 8) & 0xFF);
                        if (it.flags & MIF_RED) it.values[2] = int32_t((p >> 16) & 0xFF);
                    }
                    if (it.flags & MIF_STOP_HOVER)
                        stopped = 1;
                }
            }
            // The hit is read from the look-linked item. Its values were reset for this frame, so
            // that item needs a lower index for its hit to be there already.
            if (kindHovers(it.kind) && cell && style.values[3] > 0) {
                it.state |= MIS_HOVERED;
                if ((it.flags & (MIF_LINK_HOVER | MIF_LINK_LOOK)) && validItem(it.link))
                    m.items[it.link].state |= MIS_HOVERED;
                const int was = ((i < 32 ? oldHovered : oldHovered2) >> (i & 31)) & 1;
                if (!was && (style.flags & MIF_MOVE_SE))
                    playSe("SEcmove", 31);
                // Kind 99 takes over the numbers of a hovered item, so a directional move bound to
                // it starts from that item's place. It sees the hover bits set so far in this
                // pass, and the last match wins.
                if (it.kind == 99) {
                    for (int j = 0; j < MENU_OBJ_ITEMS; j++) {
                        const MenuItemRec& o = m.items[j];
                        if (j == i || o.kind == 99 || (o.flags & MIF_LINK_LOOK) || !(o.state & MIS_HOVERED))
                            continue;
                        std::memcpy(it.nav, o.nav, sizeof it.nav);
                        std::memcpy(it.pos, o.pos, sizeof it.pos);
                        std::memcpy(it.values, o.values, sizeof it.values);
                    }
                }
            }
            uint32_t hk = 0;
            if (kindHovers(it.kind) && highlights && (it.flags & MIF_HIGHLIGHT) && !(it.flags & MIF_NO_HIGHLIGHT))
                hk = (style.flags & MIF_KIND3) ? 3 : (style.flags & MIF_KIND2) ? 2 : 1;
            it.state |= hk << 24;
            if (!menuOn || !itemEnabled(it) || !cell || !anyInput)
                continue;
            const MenuInputSnapshotRec& in = MenuInputSnapshot;
            for (int b = 0; b < MENU_BINDINGS; b++) {
                const ItemBindingRec& bd = it.bindings[b];
                // Binding b listens to input bit b. Its word holds two action bytes at the bottom,
                // conditions from bit 16 up and the input masks it wants in bits 24 to 28.
                const uint32_t w = bd.binding, bit = 1u << b;
                if (!(w & 0x1F000000u) || !(anyInput & bit))
                    continue;
                uint32_t mask = 0;
                if (w & 0x1000000) mask |= in.pressedMask;
                if (w & 0x2000000) mask |= in.heldMask;
                if (w & 0x4000000) mask |= in.repeatMask1;
                if (w & 0x8000000) mask |= in.repeatMask2;
                if (w & 0x10000000) mask |= in.releasedMask;
                if (!(mask & bit))
                    continue;
                // 0x10000 asks for hover. 0x100000 and 0x400000 give way when the same input bit
                // has already fired in this menu, 0x200000 and 0x800000 when any bit has.
                if (((w & 0x10000) && !(it.state & MIS_HOVERED)) || ((w & 0x100000) && (fired[0] & bit)) ||
                    ((w & 0x200000) && fired[0]) || ((w & 0x400000) && (fired[1] & bit)) ||
                    ((w & 0x800000) && fired[1]))
                    continue;
                // While the input method is open, a binding fires only if one of the codes 0x110
                // to 0x114 is down, so typing does not work the menus.
                if (imeOpen && !mouseDown)
                    continue;
                int used = 0;
                // The low byte acts first and the second action gets the parameters the first left
                // over. With 0x01f3, param[1] is stored in register param[0] and then the item is
                // decided.
                for (int a = 0; a < 2; a++) {
                    const int action = int((w >> (8 * a)) & 0xFF);
                    if (!action)
                        continue;
                    if (MENUdoItemAction(mi, i, action, bd.param + used, 3 - used, &used)) {
                        fired[0] |= bit;
                        fired[1] |= bit;
                    }
                    if (used > 3)
                        used = 3;
                }
            }
        }

        // 5. Pass 2: animation.
        for (int i = 0; i < MENU_OBJ_ITEMS; i++) {
            // Needs its own pass: a look-linked item may have a higher index, and its hover and
            // highlight bits are complete only now.
            MenuItemRec& it = m.items[i];
            CellRec* cell = objCell(it.cell);
            if (!(it.flags & MIF_EXISTS) || !cell || !kindAnimated(it.kind))
                continue;
            MenuItemRec& style = styleItem(m, it);
            // There are eight sequences of eight entries: hover adds 1 and the highlight kind
            // counts double. Hovered with kind 2 is sequence 5, entries 40 to 47.
            const int seq = int((style.state & MIS_HOVERED) ? 1 : 0) + 2 * int((style.state >> 24) & 3);
            if (!(it.flags & MIF_LINK_ANIM)) {
                if (it.animFrame < 0 || it.animFrame >= 8)
                    it.animFrame = 0;
                if (it.anim[seq * 8 + it.animFrame].duration == 0)
                    it.animFrame = 0;
                const ItemAnimEntry& e = it.anim[seq * 8 + it.animFrame];
                if (++it.animTick >= e.duration) {
                    it.animTick = 0;
                    // The jump is relative to the next entry: 0 goes on, -1 stays, and -3 at entry
                    // 2 returns to entry 0. A result out of range hides the cell for this frame
                    // and is set to 0 in the next.
                    it.animFrame = int32_t(int64_t(it.animFrame) + e.jump + 1);
                }
            } else {
                it.animFrame = style.animFrame;
            }
            const int frame = it.animFrame >= 0 && it.animFrame < 8 ? it.animFrame : -1;
            const int32_t v = frame >= 0 ? it.anim[seq * 8 + frame].value : INT_MIN;
            // Of the special values, -103 shows the cell as it is, -102 only switches its surface
            // and -101 keeps the surface. From 0 up the value is an entry of the item's surface,
            // which must be set; other values hide the cell.
            if (!highlights || (style.state & MIS_HIDDEN)) {
                setShown(cell, 0);
            } else if (v == -103) {
                setShown(cell, 1);
            } else if (v == -102 || v == -101 || (v >= 0 && it.surface > 0)) {
                if (v != -101 && cell->srcSurf != it.surface) {
                    cell->srcSurf = it.surface;
                    cell->changed = 1;
                }
                setShown(cell, 1);
                if (v != -102)
                    CELLselectEntry(it.cell, v, -1);
            } else {
                setShown(cell, 0);
            }
        }
    }
}

// Returns the command's answer; hasResult becomes 0 where the result register must stay untouched.
// Codes 0x1000 to 0x1fff address an item through the first parameter and return 0 when it is out
// of range.
int32_t MENUexecCommand(int menu, int command, const int32_t* p, int np, const char* s0, const char* s1,
                        int* hasResult)
{
    *hasResult = 1;
    if (!validMenu(menu))
        return 0;
    MenuRec& m = MenuTable[menu];
    auto P = [&](int i) { return param(p, np, i); };
    const int32_t it0 = P(0);
    MenuItemRec* item = validItem(it0) ? &m.items[it0] : nullptr;
    if (command >= 0x1000 && command < 0x2000 && !item)
        return 0;
    switch (command) {
    case 0:
        // Only these header fields are set; texts, callbacks and items keep what they held before.
        m.index = menu;
        m.param = P(0);
        m.flags = uint32_t(P(1)) | MMF_EXISTS;
        m.state = 0;
        m.cell = P(2);
        for (int i = 0; i < 4; i++) m.rect[i] = P(3 + i);
        return 0;
    case 1: copyText(m.text1, sizeof m.text1, s0); *hasResult = 0; return 0;
    case 2: copyText(m.text2, sizeof m.text2, s0); *hasResult = 0; return 0;
    case 3:
        *hasResult = 0;
        if (P(0) >= 0 && P(0) < MENU_CALLBACKS) {
            copyText(m.callbackFile[P(0)], 32, curScriptFile);
            copyText(m.callbackLabel[P(0)], 64, s1);
        }
        return 0;
    case 0x10: return recWordOp(m, MENU_REC_WORDS, P(0), P(1), P(2), 1);
    case 0x11: recFill(m, MENU_REC_WORDS, P(0), P(1), p + 2, np - 2); return 0;
    case 0x12:
        if (P(0) < 0 || P(0) >= MENU_REC_WORDS) return 0;
        return testValue(recWordOp(m, MENU_REC_WORDS, P(0), P(1), P(2), 0), P(3));
    case 0x13: return stateTest(menuEnabled(m), (m.flags & MMF_EXISTS) && !(m.state & MMS_HIDDEN), P(0), P(1));
    case 0x18: lockLevels(p, np); return 0;
    case 0x1000:
        item->index = it0;
        item->kind = P(1);
        item->flags = uint32_t(P(2)) | MIF_EXISTS;
        item->state = 0;
        item->cell = P(3);
        for (int i = 0; i < 4; i++) item->pos[i] = P(4 + i);
        return 0;
    case 0x1001: copyText(item->text1, sizeof item->text1, s0); *hasResult = 0; return 0;
    case 0x1002: copyText(item->text2, 64, s0); *hasResult = 0; return 0;
    case 0x1010: return recWordOp(*item, MENU_ITEM_WORDS, P(1), P(2), P(3), 1);
    case 0x1011: recFill(*item, MENU_ITEM_WORDS, P(1), P(2), p + 3, np - 3); return 0;
    case 0x1012:
        if (P(1) < 0 || P(1) >= MENU_ITEM_WORDS) return 0;
        return testValue(recWordOp(*item, MENU_ITEM_WORDS, P(1), P(2), P(3), 0), P(4));
    case 0x1013: {
        const int en = menuEnabled(m) && itemEnabled(*item);
        const int vis = (m.flags & MMF_EXISTS) && !(m.state & MMS_HIDDEN) && (item->flags & MIF_EXISTS) &&
                        !(item->state & MIS_HIDDEN);
        return stateTest(en, vis, P(1), P(2));
    }
    case 0x1100: return MENUdoItemAction(menu, it0, P(1), p + 2, np - 2, nullptr);
    case 0x2000:
        if (P(0) && !CursorGlide.follow) {
            CursorGlide.point[0] = mouseX;
            CursorGlide.point[1] = mouseY;
        }
        CursorGlide.follow = P(0);
        inputReplace = P(1);
        return 0;
    case 0x2010:
        CursorGlide.start[0] = CursorGlide.point[0] = mouseX;
        CursorGlide.start[1] = CursorGlide.point[1] = mouseY;
        CursorGlide.target[0] = P(1);
        CursorGlide.target[1] = P(2);
        CursorGlide.step = 0;
        CursorGlide.length = P(3);
        CursorGlide.mode = uint32_t(P(0));
        return 0;
    case 0x2011: {
        const int32_t i = P(1);
        switch (P(0)) {
        case 0: return int32_t(CursorGlide.mode);
        case 1: return (i == 0 || i == 1) ? CursorGlide.start[i] : 0;
        case 2: return (i == 0 || i == 1) ? CursorGlide.target[i] : 0;
        case 3: return i == 0 ? CursorGlide.step : i == 1 ? CursorGlide.length : 0;
        default: return 0;
        }
    }
    case 0x2012: {
        const uint32_t low = CursorGlide.mode & 0xFFFF;
        // Answers 1 when the glide is done or none was set; 0 makes MENUcmdMenuCtrl wait.
        return low == 0 || low == (CursorGlide.mode >> 16);
    }
    case 0x2013: {
        int32_t info[5] = {};
        INPgetMouseInfo(info);
        mouseX = AppState.fullScreen ? info[3] : info[1];
        mouseY = AppState.fullScreen ? info[4] : info[2];
        return 0;
    }
    case 0x2020: synthPreset(p, np); return 0;
    case 0x2021: {
        const int32_t slot = P(1), w = P(2);
        if (P(0) == 0) return int32_t(SynthKeys.mode);
        if (slot < 0 || slot >= SYNTH_KEYS) return 0;
        if (P(0) == 1) return SynthKeys.code[slot];
        if (P(0) == 2 && w >= 0 && w < 9) {
            int32_t v;
            std::memcpy(&v, reinterpret_cast<const unsigned char*>(&SynthKeys.rec[slot]) + 4 * w, 4);
            return v;
        }
        return 0;
    }
    case 0x2022: {
        const uint32_t low = SynthKeys.mode & 0xFFFF;
        return low == 0 || low == (SynthKeys.mode >> 16);
    }
    case 0x203f: *hasResult = 0; return releasedMask != 0;
    case 0xffff:
        std::memset(static_cast<void*>(MenuTable), 0, sizeof MenuTable);
        return menu;
    default:
        if (command >= 0x2030 && command <= 0x2035) return 0;
        return menu;
    }
}

namespace {
int waitingCommand(int c)
{
    return c == 0x12 || c == 0x13 || c == 0x1012 || c == 0x1013 || c == 0x2012 || c == 0x2022 || c == 0x203f;
}
}  // namespace

void MENUcmdMenuCtrl(ArgCursor* cursor)
{
    if (SCRreplayGuard())
        return;
    int32_t resultReg = -1, menu = -1, command = -1;
    SCRgetIntArg(cursor, &resultReg);
    SCRgetIntArg(cursor, &menu);
    SCRgetIntArg(cursor, &command);
    int32_t p[32] = {};
    int np = 0;
    char s0[64] = {}, s1[64] = {};
    if (command == 1 || command == 2) {
        SCRgetStringArg(cursor, s0, 32);
    } else if (command == 3) {
        SCRgetIntArg(cursor, &p[np++]);
        SCRgetStringArg(cursor, s1, 64);
    } else if (command == 0x1001 || command == 0x1002) {
        SCRgetIntArg(cursor, &p[np++]);
        SCRgetStringArg(cursor, s0, command == 0x1001 ? 32 : 64);
    } else {
        while (cursor->next < cursor->count && np < 32)
            SCRgetIntArg(cursor, &p[np++]);
    }
    int hasResult = 1;
    const int32_t r = MENUexecCommand(menu, command, p, np, s0, s1, &hasResult);
    // An invalid menu also answers 0, and would do so each time, so it must not wait or the script
    // would hang.
    if (waitingCommand(command) && r == 0 && validMenu(menu))
        handlerStatus |= HS_WAIT;
    if (hasResult && resultReg >= 0)
        SCRsetReg(resultReg, r);
}

void MENUobjReset()
{
    // The inputReplace switch is not cleared here; MENUreset does that before calling this.
    std::memset(static_cast<void*>(MenuTable), 0, sizeof MenuTable);
    CursorGlide = CursorGlideRec{};
    SynthKeys = SynthKeysRec{};
    MENUimeOpen = IMEgetOpen;
}
