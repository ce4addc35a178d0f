/*
 * Runs a particle system on a fixed table of records, each an array of 32-bit words. A record
 * whose group word holds its own number is a head: it spawns members, which are copies of it that
 * each take a drawable cell from its range. CHIPupdateAll first moves the heads, then walks again
 * to move the members and spawn new ones; a member that leaves its world box or loses its cell is
 * freed. chipInUse, chipNextFree and chipLiveCount describe the same set of records and must
 * change together. Number 0 is never handed out and stands for no chip, or for all of them in
 * CHIPfree.
 */
#include "scene/chip.h"
#include <cstdlib>
#include <cstring>
#include "base/surface.h"
#include "draw/extprm.h"
#include "script/cell.h"
#include "script/math.h"
#include "script/regcmd.h"

ChipRec ChipTable[CHIP_COUNT];
uint64_t chipInUse[CHIP_USE_WORDS];
// The lowest free number, or CHIP_LAST + 1 when the table is full; CHIPalloc moves it up and
// freeOne down.
int32_t chipNextFree = 1;
int32_t chipLiveCount = 0;
// At 1, pushIfMode hides the cells after saving their visibility.
int32_t chipMode = 0;

namespace {

// Words of a record by meaning.
enum : int {
    // Vector entries name the first of three consecutive words, one per axis: W_VEL covers 56 to
    // 58. W_WORLD holds low and high pairs per axis, while W_VOLUME holds three low values and
    // then three high ones.
    W_NUMBER = 0, W_GROUP = 1, W_SPAWN = 2, W_PERIOD = 3, W_COUNTER = 4, W_BURST = 5, W_WARMUP = 6,
    W_SETUP = 7, W_HEAD_MOVE = 8, W_MEMBER_MOVE = 9, W_CELL = 10, W_FIRST = 11, W_STEP = 12, W_END = 13,
    W_SCREEN = 22, W_WORLD = 26, W_SHAPE = 32, W_VOLUME = 33, W_OUT = 39, W_POLAR_C = 42, W_POS = 43,
    W_ANGLE = 46, W_DIST = 49, W_OUT_ADD = 50, W_POLAR_B = 55, W_VEL = 56, W_ANGVEL = 59, W_RADVEL = 62,
    W_RND_POS = 63, W_RND_ANGLE = 66, W_RND_DIST = 69, W_POS_ADD = 70, W_POLAR_A = 75, W_ACC = 76,
    W_ANGACC = 79, W_RADACC = 82, W_RND_VEL = 83, W_RND_ANGVEL = 86, W_RND_RADVEL = 89, W_VEL_ADD = 90,
    W_SURFACE = 95, W_ENTRY = 96, W_PHASE = 100, W_SCALE = 101,
};

int32_t* words(int n) { return ChipTable[n].w; }

// Sums wrap in 32 bits as the words do.
int32_t add(int32_t a, int64_t b) { return int32_t(uint32_t(a) + uint32_t(uint64_t(b))); }
// A value times a 16.16 factor, keeping the sign.
int32_t mul(int64_t v, int32_t f) { return int32_t((v * f) >> 16); }
int32_t rnd(int32_t n) { return int32_t(MATHrandom(uint32_t(n))); }
// random(n) when n is not 0: a zero leaves the generator alone.
int32_t rndIf(int32_t n) { return n ? rnd(n) : 0; }
// R(lo, hi)
int32_t between(int32_t lo, int32_t hi) { return add(rnd(int32_t(uint32_t(hi) - uint32_t(lo))), lo); }

void setUse(int n, bool on)
{
    // Number 70 is bit 6 of word 1.
    const uint64_t bit = uint64_t(1) << (n & 63);
    chipInUse[n >> 6] = on ? chipInUse[n >> 6] | bit : chipInUse[n >> 6] & ~bit;
}

// The head whose words a chip adds: its group when that names a chip in
// use, else the chip itself.
int headOf(int n)
{
    // A member whose head is gone falls back to its own words.
    const int32_t g = words(n)[W_GROUP];
    return CHIPinUse(g) ? g : n;
}

// A table index from a word: outside the table it is entry 0, nothing.
int kindOf(int32_t v) { return v >= 0 && v < CHIP_KINDS ? v : 0; }

CellRec* cellOf(int32_t n) { return n >= 0 && n < CELL_DRAWABLE ? CellTable[n] : nullptr; }

// The chip must be in use, as the live count drops without a check. The cell number is read first
// because the record is cleared below.
void freeOne(int n)
{
    const int32_t c = words(n)[W_CELL];
    // Only a drawable cell is the chip's: the main task's record is not.
    if (c >= 0 && c < CELL_DRAWABLE)
        CELLfree(c);
    // Keeps chipNextFree at the lowest free number, on which CHIPalloc relies.
    if (n < chipNextFree)
        chipNextFree = n;
    chipLiveCount--;
    std::memset(&ChipTable[n], 0, sizeof(ChipRec));
    setUse(n, false);
}

// The polar term of one axis: r times the factors its mode byte selects.
int32_t polar(int32_t mode, int axis, int32_t r, const int32_t* ang)
{
    // Each axis has its own byte, and bits 2 to 7 choose cosine or sine of the three angles in
    // turn. For 0x880048, x gets r times sin(ang[0]) and cos(ang[2]), y gets nothing, and z gets r
    // times sin(ang[0]) and sin(ang[2]).
    const uint32_t bits = (uint32_t(mode) >> (8 * axis)) & 0xFF;
    if (!(bits & 0xFC))
        return 0;
    int64_t f = r;
    for (int b = 2; b < 8; b++)
        if (bits & (1u << b)) {
            const int32_t a = ang[(b - 2) >> 1];
            f = mul(f, (b & 1) ? MATHsin(a) : MATHcos(a));
        }
    return int32_t(f);
}

void pushIfMode(CellRec* cell)
{
    // The visibility is saved before it is cleared, so CELLshowGroup with a negative mode can
    // bring it back.
    if (chipMode == 1) {
        CELLpushShow(cell);
        cell->shown = 0;
        cell->changed = 1;
    }
}

// The order of the levels matters: positions use the velocities just updated, and the output uses
// the positions just updated. Sums wrap, and a random range of 0 draws nothing.
void motionStep(int n)
{
    int32_t* w = words(n);
    const int32_t* h = words(headOf(n));
    // Level A: velocities.
    w[W_RADVEL] = add(w[W_RADVEL], int64_t(w[W_RADACC]) + rndIf(w[W_RND_RADVEL]));
    for (int k = 0; k < 3; k++) {
        // The last term comes from the head, so changing the head's word steers its whole group.
        w[W_VEL + k] = add(w[W_VEL + k], int64_t(w[W_ACC + k]) + rndIf(w[W_RND_VEL + k]) + h[W_VEL_ADD + k]);
        w[W_ANGVEL + k] = add(w[W_ANGVEL + k], int64_t(w[W_ANGACC + k]) + rndIf(w[W_RND_ANGVEL + k]));
        w[W_VEL + k] = add(w[W_VEL + k], polar(w[W_POLAR_A], k, w[W_RADACC], &w[W_ANGACC]));
    }
    // Level B: positions.
    w[W_DIST] = add(w[W_DIST], int64_t(w[W_RADVEL]) + rndIf(w[W_RND_DIST]));
    for (int k = 0; k < 3; k++) {
        w[W_POS + k] = add(w[W_POS + k], int64_t(w[W_VEL + k]) + rndIf(w[W_RND_POS + k]) + h[W_POS_ADD + k]);
        w[W_ANGLE + k] = add(w[W_ANGLE + k], int64_t(w[W_ANGVEL + k]) + rndIf(w[W_RND_ANGLE + k]));
        w[W_POS + k] = add(w[W_POS + k], polar(w[W_POLAR_B], k, w[W_RADVEL], &w[W_ANGVEL]));
    }
    // Level C: the output position.
    for (int k = 0; k < 3; k++)
        w[W_OUT + k] = add(w[W_POS + k], int64_t(h[W_OUT_ADD + k]) + polar(w[W_POLAR_C], k, w[W_DIST], &w[W_ANGLE]));
}

int spawnNone(int) { return 0; }

// Placement of a member in a cell of its head's range: kinds 2, 3 and 4.
int place(int n, int kind)
{
    int32_t* w = words(n);
    // The search goes through the head, whose W_CELL remembers the last cell taken, so successive
    // members continue along the range.
    const int32_t c = CHIPfindCell(headOf(n));
    if (c < 0)
        return 0;
    CellRec* cell = CellTable[c];
    w[W_CELL] = c;
    w[W_FIRST] = c;
    // Narrows the range copied from the head to this member's own stretch: cell 100 with step 3
    // covers 100 up to, not including, 103.
    w[W_END] = add(c, w[W_STEP]);
    if (kind == 3) {
        cell->alphaMode = 0;
        cell->alpha = 255;
        cell->extSlot = DRAWextSlotAlloc(c);
        // The effect number is stored one higher, as in CELLcmdCExtDraw.
        cell->effect = 6 + 1;
        DRAWextPrmOp(cell->extSlot, 1, 0xFFFFF, 0);
        DRAWextPrmOp(cell->extSlot, 6, 1, 0);
        DRAWextPrmOp(cell->extSlot, 7, 0, 0);
        DRAWextPrmOp(cell->extSlot, 8, 0, 0);
    } else {
        cell->srcSurf = w[W_SURFACE];
        if (SurfRec* r = DXGLgetSurf(w[W_SURFACE])) {
            if (r->cellTable) {
                CELLselectEntry(c, w[W_ENTRY], w[W_SURFACE]);
            } else {
                // Without a cell table the whole surface is the picture, with its origin at the
                // centre.
                cell->srcX = 0, cell->srcY = 0, cell->srcW = r->width, cell->srcH = r->height;
                cell->originX = r->width / 2, cell->originY = r->height / 2;
            }
        }
        cell->alphaMode = 2;
        cell->alpha = 255;
    }
    // Widened first, because the absolute value of INT32_MIN doesn't fit in 32 bits. The vertical
    // speed sets how far the sideways speeds below can spread.
    const uint32_t r = uint32_t(std::llabs(int64_t(w[W_VEL + 1])));
    if (kind == 3) {
        const int32_t a = rnd(65536);
        w[W_ANGLE + 2] = a;
        w[W_VEL + 0] = mul(int32_t(MATHrandom(r)) / 8, MATHcos(a));
        w[W_VEL + 2] = mul(int32_t(MATHrandom(r)) / 8, MATHsin(a));
    } else if (kind == 4) {
        const int32_t a = rnd(65536);
        w[W_ANGLE + 2] = a;
        // x and z use separate draws for their size and share only the angle.
        w[W_VEL + 0] = mul(2 * int64_t(MATHrandom(r)), MATHcos(a));
        w[W_VEL + 2] = mul(2 * int64_t(MATHrandom(r)), MATHsin(a));
        w[W_ANGLE + 2] = rnd(65536);
        w[W_PHASE] = rnd(65536);
    } else {
        w[W_ANGLE + 2] = rnd(65536);
    }
    // motionStep hasn't run for this member yet, so the output position is filled by hand before
    // CHIPproject.
    for (int k = 0; k < 3; k++)
        w[W_OUT + k] = w[W_POS + k];
    const int32_t d = CHIPproject(n);
    if (kind == 2)
        CHIPfade(cell, d);
    if (kind == 3) {
        // Every stored point starts at the current position, so the history that moveMember shifts
        // begins with no stale points.
        for (int f : {2, 4, 9, 11, 13})
            DRAWextPrmOp(cell->extSlot, f, cell->x, 0);
        for (int f : {3, 5, 10, 12, 14})
            DRAWextPrmOp(cell->extSlot, f, cell->y, 0);
    }
    return 1;
}

int spawnMember(int head);
int placePicture(int n) { return place(n, 2); }
int placeBeam(int n) { return place(n, 3); }
int placeTwinkle(int n) { return place(n, 4); }

// Indexed through kindOf, so an unknown kind lands on spawnNone. Kinds 2 to 4 line up with the
// entries of ChipMoveTable.
int (*const ChipSpawnTable[CHIP_KINDS])(int) = {spawnNone, spawnMember, placePicture, placeBeam, placeTwinkle};

// A spawn inside a spawn (a member whose setup kind spawns again) does
// nothing: the chain would only fill the table through deep recursion.
int spawnDepth = 0;

int spawnMember(int head)
{
    if (spawnDepth > 0)
        return 0;
    // A full table gives 0, and the spawn fails without side effects.
    const int32_t m = CHIPalloc(words(head)[W_GROUP]);
    if (!m)
        return 0;
    int32_t* w = words(m);
    std::memcpy(w, words(head), sizeof(ChipRec));
    // The copy has overwritten the member's own number with the head's.
    w[W_NUMBER] = m;
    // The head's current cell belongs to another member: freeing this one
    // on a failed setup must not take it.
    w[W_CELL] = -1;
    // Each hex digit of the shape stands for an axis, x lowest. Two digits of 1 place the point on
    // an ellipse in that plane: 0x101 uses z and x, and y is drawn from its plain range.
    const int32_t s = w[W_SHAPE];
    const int32_t* v = &w[W_VOLUME];  // x1, y1, z1, x2, y2, z2
    bool set[3] = {false, false, false};
    int32_t p[3] = {0, 0, 0};
    if (s == 0x111) {
        const int32_t rx = between(v[0], v[3]), ry = between(v[1], v[4]), rz = between(v[2], v[5]);
        const int32_t b = rnd(65536), c = rnd(65536);
        p[0] = mul(mul(rx, MATHcos(b)), MATHcos(c));
        p[1] = mul(ry, MATHsin(b));
        p[2] = mul(rz, MATHsin(c));
        set[0] = set[1] = set[2] = true;
    } else if ((s & 0xFF) == 0x11) {
        const int32_t rx = between(v[0], v[3]), ry = between(v[1], v[4]), a = rnd(65536);
        p[0] = mul(rx, MATHcos(a));
        p[1] = mul(ry, MATHsin(a));
        set[0] = set[1] = true;
    } else if ((s & 0xFF0) == 0x110) {
        const int32_t ry = between(v[1], v[4]), rz = between(v[2], v[5]), a = rnd(65536);
        p[1] = mul(ry, MATHcos(a));
        p[2] = mul(rz, MATHsin(a));
        set[1] = set[2] = true;
    } else if ((s & 0xF0F) == 0x101) {
        const int32_t rz = between(v[2], v[5]), rx = between(v[0], v[3]), a = rnd(65536);
        p[2] = mul(rz, MATHcos(a));
        p[0] = mul(rx, MATHsin(a));
        set[0] = set[2] = true;
    }
    // Axes that no shape case has set get a random value between their two volume bounds.
    for (int k = 0; k < 3; k++)
        w[W_POS + k] = set[k] ? p[k] : between(v[k], v[k + 3]);
    spawnDepth++;
    const int ok = ChipSpawnTable[kindOf(w[W_SETUP])](m);
    spawnDepth--;
    if (!ok) {
        // The group word names the head, so this frees only the new member.
        CHIPfree(m);
        return 0;
    }
    return 1;
}

int moveNone(int) { return 0; }
int moveCamera(int n)
{
    CHIPcameraFromChip(n);
    return 1;
}

int moveMember(int n, int kind)
{
    int32_t* w = words(n);
    CellRec* cell = cellOf(w[W_CELL]);
    // The cell may have been erased by a script since the last update; the chip then goes too.
    if (!cell) {
        CHIPfree(n);
        return 0;
    }
    motionStep(n);
    // Now and then, when the draw gives 0, the member gets a new random spin.
    if (kind != 3 && rnd(100) == 0)
        w[W_ANGVEL + 2] = rnd(65536);
    const int32_t d = CHIPproject(n);
    // The projection may reach other cells of a wild range, never this record.
    if (kind == 2) {
        CHIPfade(cell, d);
    } else if (kind == 3) {
        const int s = cell->extSlot;
        auto get = [s](int f) { return DRAWextPrmOp(s, f, 0, 0xFF); };
        auto put = [s](int f, int32_t v) { DRAWextPrmOp(s, f, v, 0); };
        // The effect fields hold a chain of five points, oldest in 2 and 3, newest in 4 and 5.
        // Shifting from the oldest end reads each point before it is overwritten.
        put(2, get(9)), put(3, get(10));
        put(9, get(11)), put(10, get(12));
        put(11, get(13)), put(12, get(14));
        put(13, get(4)), put(14, get(5));
        put(4, cell->x), put(5, cell->y);
    } else {
        w[W_PHASE] = add(w[W_PHASE], rnd(512));
        // A sine of 0 gives alpha 127 and a full 65536 gives 255, so the member pulses as its
        // phase advances by random steps.
        cell->alpha = int32_t((int64_t(MATHsin(w[W_PHASE])) * 128) >> 16) + 127;
        cell->changed = 1;
    }
    for (int k = 0; k < 3; k++) {
        const int32_t p = w[W_POS + k];
        // Both bounds belong to the box, and the test uses W_POS, not the output position with the
        // head's offset.
        if (p < w[W_WORLD + 2 * k] || p > w[W_WORLD + 2 * k + 1]) {
            CHIPfree(n);  // frees the cell too
            // The cell went with the chip, so the pointer must not be used past this point.
            return 0;
        }
    }
    // Leaving the screen box only hides the cell; the chip lives on and keeps moving.
    if (cell->x < w[W_SCREEN] || cell->x > w[W_SCREEN + 1] || cell->y < w[W_SCREEN + 2] || cell->y > w[W_SCREEN + 3]) {
        cell->shown = 0;
        cell->changed = 1;
    }
    pushIfMode(cell);
    return 1;
}
int moveFade(int n) { return moveMember(n, 2); }
int moveBeam(int n) { return moveMember(n, 3); }
int moveTwinkle(int n) { return moveMember(n, 4); }

int (*const ChipMoveTable[CHIP_KINDS])(int) = {moveNone, moveCamera, moveFade, moveBeam, moveTwinkle};

// Calls f(n) for every number in use from 1 up, numbers taken during the
// walk included when they lie above the one being visited.
template <class F>
void forEachInUse(F f)
{
    for (int i = 0; i < CHIP_USE_WORDS; i++) {
        uint64_t bits = chipInUse[i];
        while (bits) {
            const int b = __builtin_ctzll(bits);
            f(i * 64 + b);
            const uint64_t above = b == 63 ? 0 : ~((uint64_t(2) << b) - 1);
            // The word is read again after each call, so chips that f freed are skipped. After bit
            // 2, bits 0 to 2 are masked off and no number comes up twice.
            bits = chipInUse[i] & above;
        }
    }
}

// The fields go to the words that fillPreset names; w14_21 fills words 14 to 21 as a block.
struct Preset {
    int32_t burst, warmup, setup, memberMove;
    int32_t w14_21[8];
    int32_t world[6];
    int32_t volume[6];
    int32_t distance, polarB, velY, radVel, rndPosY, angAcc0, rndAngVel0;
};
const Preset kPresets[3] = {
    {2, 250, 2, 2, {0, 70, 0, 0, 45, 0, 0, 95}, {-4608, 4608, -4608, 1536, -4608, 4608},
        {0, -1536, 0, 3072, -1536, 3072}, 768, 0x880048, 6, 4, 6, 256, 256},
    {32, 100, 3, 3, {0, 70, 0, 0, 45, 0, 0, 90}, {-1536, 1536, -4608, 1536, -1536, 1536},
        {0, -1536, 0, 1536, -1536, 1536}, 0, 0, 64, 0, 0, 0, 0},
    {2, 400, 4, 4, {0, 70, 0, 0, 45, 0, 0, 90}, {-4608, 4608, -4608, 1536, -4608, 4608},
        {0, 1536, 0, 1536, 1536, 1536}, 768, 0x880048, -8, 4, 4, 256, 256},
};

// Expects a record fresh from CHIPalloc, because words not set here keep the zeros from there.
void fillPreset(int n, int p, int32_t first, int32_t step, int32_t end, int32_t surface, int32_t scale)
{
    int32_t* w = words(n);
    const Preset& s = kPresets[p];
    // Spawn kind 1 is spawnMember, and a period of 1 makes the head spawn on every update.
    w[W_SPAWN] = 1, w[W_PERIOD] = 1, w[W_COUNTER] = 0;
    w[W_BURST] = s.burst;
    w[W_WARMUP] = s.warmup;
    w[W_SETUP] = s.setup;
    w[W_HEAD_MOVE] = 1, w[W_MEMBER_MOVE] = s.memberMove;
    w[W_FIRST] = first, w[W_STEP] = step, w[W_END] = end;
    std::memcpy(&w[14], s.w14_21, sizeof s.w14_21);
    // Extends 160 beyond the sides and 120 beyond the top and bottom of an 800 by 600 screen, so
    // members aren't hidden right at the edge.
    const int32_t screen[4] = {-160, 960, -120, 720};
    std::memcpy(&w[W_SCREEN], screen, sizeof screen);
    std::memcpy(&w[W_WORLD], s.world, sizeof s.world);
    w[W_SHAPE] = 0x101;
    std::memcpy(&w[W_VOLUME], s.volume, sizeof s.volume);
    for (int k = 0; k < 3; k++)
        w[W_POS + k] = 0, w[W_ANGLE + k] = 0;
    w[W_DIST] = s.distance;
    w[W_POLAR_B] = s.polarB;
    w[W_VEL + 1] = s.velY;
    w[W_RADVEL] = s.radVel;
    w[W_RND_POS + 1] = s.rndPosY;
    w[W_ANGACC] = s.angAcc0;
    w[W_RND_ANGVEL] = s.rndAngVel0;
    // Preset 1 sets its members up with kind 3, which takes no picture from a surface.
    if (p != 1) {
        w[W_SURFACE] = surface;
        w[W_SCALE] = scale;
    }
}

}  // namespace

int32_t CHIPalloc(int32_t group)
{
    const int32_t n = chipNextFree;
    if (n < 1 || n > CHIP_LAST || CHIPinUse(n))
        return 0;
    std::memset(&ChipTable[n], 0, sizeof(ChipRec));
    int32_t* w = words(n);
    w[W_NUMBER] = n;
    // Group 0 makes the chip its own head.
    w[W_GROUP] = group ? group : n;
    // The cleared value 0 would name a real cell, which freeOne would then release.
    w[W_CELL] = -1;
    setUse(n, true);
    chipLiveCount++;
    // Everything below n is taken already, so the search for the next free number can start just
    // above it.
    int32_t next = n + 1;
    while (next <= CHIP_LAST && CHIPinUse(next))
        next++;
    chipNextFree = next;
    return n;
}

int CHIPfree(int32_t chip)
{
    if (chip < 0 || chip > CHIP_LAST)
        return 0;
    if (chip == 0) {
        int any = 0;
        forEachInUse([&](int n) {
            freeOne(n);
            any = 1;
        });
        return any;
    }
    if (!CHIPinUse(chip))
        return 0;
    // Freeing a head takes its whole group along; freeing a member takes only that member.
    if (words(chip)[W_GROUP] == chip) {
        forEachInUse([&](int n) {
            if (words(n)[W_GROUP] == chip)
                freeOne(n);
        });
        if (CHIPinUse(chip))
            freeOne(chip);
    } else {
        freeOne(chip);
    }
    return 1;
}

void CHIPfade(CellRec* cell, int32_t d)
{
    if (d > 0x10000) {
        cell->shown = 0;
    } else if (d > 0xC000) {
        // Fades over the last quarter before 0x10000: d 0xE000 gives 8192 * 255 / 16384 = 127.
        // Beyond 0x10000 the cell is hidden.
        cell->alpha = int32_t((int64_t(0x10000) - d) * 255 / 16384);
    } else {
        cell->alpha = 255;
    }
    cell->changed = 1;
    pushIfMode(cell);
}

// Walks the head's range in steps from the last cell taken, wraps once to the first and stops on
// coming round. With first 100, step 1, end 103 and last cell 101, it tries 101, 102 and 100.
// Returns -1 when nothing is free.
int32_t CHIPfindCell(int32_t head)
{
    if (!CHIPinUse(head))
        return -1;
    int32_t* w = words(head);
    // 64 bits keep the additions below from overflowing, whatever a script put in these words.
    const int64_t f = w[W_FIRST], s = w[W_STEP], e = w[W_END];
    // Cells past the drawable ones are never taken, so the walk may stop there.
    const int64_t lim = e < int64_t(CELL_DRAWABLE) ? e : int64_t(CELL_DRAWABLE);
    auto open = [&](int64_t c) { return c >= f && c < lim && c >= 0 && !CellTable[c]; };
    // The first number on the walk's lattice that is a cell number.
    auto up = [&](int64_t c) { return c < 0 ? c + (-c + s - 1) / s * s : c; };
    // A W_CELL of -1 or anything else below the range starts the walk at its first cell.
    int64_t cur = w[W_CELL] < f ? f : w[W_CELL];
    int64_t found = -1;
    if (open(cur)) {
        // With a zero or negative step only the starting cell is tried.
        found = cur;
    } else if (s > 0) {
        const int64_t start = cur;
        bool wrapped = false;
        for (;;) {
            cur = up(cur + s);
            if (cur >= lim) {
                // A walk that began at the first cell has seen the whole range and needs no second
                // round.
                if (wrapped || start == f)
                    break;
                wrapped = true;
                cur = up(f);
                if (cur >= lim)
                    break;
            }
            if (wrapped && cur >= start)
                break;
            if (open(cur)) {
                found = cur;
                break;
            }
        }
    }
    // W_CELL is left alone on failure, so the next search starts from the same place.
    if (found < 0 || !CELLalloc(int(found)))
        return -1;
    w[W_CELL] = int32_t(found);
    return int32_t(found);
}

int CHIPupdateAll()
{
    if (chipLiveCount <= 0)
        return 0;
    int result = 0;
    // Heads go first because the members' motion reads their head's words.
    forEachInUse([&](int n) {
        if (words(n)[W_GROUP] == n)
            result |= ChipMoveTable[kindOf(words(n)[W_HEAD_MOVE])](n);
    });
    forEachInUse([&](int n) {
        int32_t* w = words(n);
        if (w[W_GROUP] != n) {
            result |= ChipMoveTable[kindOf(w[W_MEMBER_MOVE])](n);
            return;
        }
        // With period 3 the counter goes 1, 2, 3, and the head spawns on the third update before
        // starting again from 0.
        if (w[W_COUNTER] < w[W_PERIOD])
            w[W_COUNTER]++;
        if (w[W_COUNTER] >= w[W_PERIOD]) {
            // A burst never needs more runs than the table has chips.
            const int32_t burst = w[W_BURST] < int32_t(CHIP_LAST) ? w[W_BURST] : int32_t(CHIP_LAST);
            const int kind = kindOf(w[W_SPAWN]);
            // The head is checked before each run, and the burst stops if it is no longer in use.
            for (int32_t i = 0; i < burst && CHIPinUse(n); i++)
                result |= ChipSpawnTable[kind](n);
            if (CHIPinUse(n))
                words(n)[W_COUNTER] = 0;
        }
    });
    return result;
}

int32_t CHIPrestoreAll(const ChipRec& saved)
{
    CHIPfree(0);
    const int32_t n = CHIPalloc(0);
    if (!n)
        return 0;
    int32_t* w = words(n);
    // The copy also brings the saved number and group, which may not fit the new slot, so both are
    // set again below.
    std::memcpy(w, saved.w, sizeof(ChipRec));
    w[W_NUMBER] = n;
    w[W_GROUP] = n;
    // The saved current cell belonged to the page that was left.
    w[W_CELL] = -1;
    CHIPresetCamera(n);
    // The warm-up runs whole updates, so the effect appears with members already spread out. The
    // cap bounds the time this takes.
    const int32_t passes = w[W_WARMUP] < 0 ? 0 : w[W_WARMUP] > CHIP_WARMUP_MAX ? CHIP_WARMUP_MAX : w[W_WARMUP];
    for (int32_t i = 0; i < passes; i++)
        CHIPupdateAll();
    return n;
}

void CHIPreset()
{
    // Clears the records without releasing the cells they hold, unlike CHIPfree(0).
    std::memset(ChipTable, 0, sizeof ChipTable);
    std::memset(chipInUse, 0, sizeof chipInUse);
    chipNextFree = 1;
    chipLiveCount = 0;
    chipMode = 0;
    spawnDepth = 0;
    CHIPcameraReset();
}

// Script commands.

void CHIPcmdChipMode(ArgCursor* a)
{
    int32_t mode = 0;
    SCRgetIntArg(a, &mode);
    if (SCRreplayGuard())
        return;
    chipMode = mode;
}

void CHIPcmdChipAlloc(ArgCursor* a)
{
    int32_t reg = 0, preset = -1, first = 0, step = 0, end = 0, surface = 0, scale = 0;
    SCRgetIntArg(a, &reg);
    SCRgetIntArg(a, &preset);
    SCRgetIntArg(a, &first);
    SCRgetIntArg(a, &step);
    SCRgetIntArg(a, &end);
    SCRgetIntArg(a, &surface);
    SCRgetIntArg(a, &scale);
    if (SCRreplayGuard())
        return;
    const int32_t n = CHIPalloc(0);
    // Another preset number leaves a blank head that spawns nothing until CHIPcmdChipPrm fills its
    // words.
    if (n && preset >= 0 && preset <= 2) {
        fillPreset(n, preset, first, step, end, surface, scale);
        CHIPresetCamera(n);
    }
    // The register gets 0 when the table is full.
    SCRsetReg(reg, n);
}

void CHIPcmdChipPrm(ArgCursor* a)
{
    int32_t chip = 0, word = 0, value = 0, op = 0;
    SCRgetIntArg(a, &chip);
    SCRgetIntArg(a, &word);
    SCRgetIntArg(a, &value);
    SCRgetIntArg(a, &op);
    if (SCRreplayGuard() || !CHIPinUse(chip) || word < 0 || word >= CHIP_WORDS)
        return;
    // Any word can be written, W_GROUP included, which decides whether CHIPupdateAll treats the
    // chip as a head.
    int32_t* w = &words(chip)[word];
    if (!SCRfieldOp(w, value, uint32_t(op), FOP_DIV0_KEEP))
        SCRsetReg(value, *w);
}

void CHIPcmdChipDel(ArgCursor* a)
{
    // The default 0 makes a call without a chip number free them all.
    int32_t chip = 0;
    SCRgetIntArg(a, &chip);
    if (SCRreplayGuard())
        return;
    CHIPfree(chip);
}

void CHIPcmdChipUpdate(ArgCursor* a)
{
    int32_t count = 0;
    SCRgetIntArg(a, &count);
    if (SCRreplayGuard())
        return;
    // Passes over an empty table change nothing.
    for (int32_t i = 0; i < count && chipLiveCount > 0; i++)
        CHIPupdateAll();
}
