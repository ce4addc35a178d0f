/*
 * Script commands that build, load, edit and free data blocks held in the slots of DataBufTable:
 * palettes, eight-word row tables, displacement grids, three-field raster tables, axis maps and
 * parameter maps. A handler reads its arguments first, then checks slot, indexes and registers,
 * and mostly returns without a change when one does not fit. The block kinds share the same slots
 * and the handlers test sizes rather than kind, so a script must use the commands that match what
 * it put there. Angles count 65536 to the turn and sines are 16.16. Multi-byte values go through
 * memcpy helpers, so blocks need no particular alignment.
 */
#include "scene/databuf.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "base/file.h"
#include "base/resolve.h"
#include "draw/databuf.h"
#include "plat/debug.h"
#include "scene/freedb.h"
#include "script/image.h"
#include "script/math.h"

namespace {

constexpr int kNameSize = 260;
constexpr double kPi = 3.14159265358979323846;

void readInts(ArgCursor* c, int32_t* v, int n)
{
    for (int i = 0; i < n; i++) {
        // Zeroed first, so an argument the reader stores nothing for counts as 0.
        v[i] = 0;
        SCRgetIntArg(c, &v[i]);
    }
}

// The slot's block, or null for a slot outside 0..31 or an empty one.
uint8_t* blockOf(int32_t slot, uint32_t* size)
{
    if (slot < 0 || slot >= DBUF_SLOTS || !DataBufTable[slot].block)
        return nullptr;
    *size = DataBufTable[slot].size;
    return DataBufTable[slot].block;
}

// Registers r .. r + n - 1 all exist.
bool regRun(int64_t r, int64_t n) { return r >= 0 && n >= 0 && r + n <= REG_COUNT; }
// A register to store into: negative skips, past the file refuses.
bool regOrSkip(int32_t r) { return r < REG_COUNT; }

uint32_t rd32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
int16_t rd16(const uint8_t* p)
{
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void wr16(uint8_t* p, int32_t v)
{
    const uint16_t u = uint16_t(uint32_t(v));
    std::memcpy(p, &u, 2);
}

// (a * b) >> s of a 32-bit product: the bits above s, sign-extended.
int32_t mulShift(int32_t a, int32_t b, int s) { return int32_t(uint32_t(a) * uint32_t(b)) >> s; }

int32_t truncSat(double v)
{
    // The comparisons are negated so that a NaN ends here too, as INT32_MIN, and never reaches the
    // cast.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return int32_t(v);
}

uint8_t* allocFor(int32_t slot, int64_t bytes)
{
    // A negative size would turn into a huge unsigned one in the cast below.
    if (bytes < 0)
        return nullptr;
    return DBUFalloc(slot, uint64_t(bytes));
}

// Grid sizes are read back as unsigned 16-bit values, axis map sizes as signed ones, so the two
// limits differ.
bool fits16(int32_t v) { return v >= 0 && v <= 0xFFFF; }
bool fitsI16(int32_t v) { return v >= 0 && v <= 0x7FFF; }

void freeCmd(ArgCursor* c)
{
    int32_t slot = -1;
    SCRgetIntArg(c, &slot);
    DBUFfree(slot);
}

// --- grids ---

struct Grid {
    uint8_t* block;
    uint32_t w, h;
    uint8_t* node(uint32_t x, uint32_t y) const { return block + 4 + 4 * (uint64_t(y) * w + x); }
};

bool gridOf(int32_t slot, Grid* g)
{
    uint32_t size = 0;
    uint8_t* b = blockOf(slot, &size);
    if (!b || size < 4)
        return false;
    g->block = b;
    g->w = uint16_t(rd16(b));
    g->h = uint16_t(rd16(b + 2));
    // The sizes come from the block itself, which another command may have filled, so they are
    // held against the real byte count before any node is reached.
    return 4 + 4 * uint64_t(g->w) * g->h <= size;
}

void setNode(uint8_t* n, int32_t x, int32_t y)
{
    wr16(n, x);
    wr16(n + 2, y);
}

// --- raster tables ---

uint8_t* rasterOf(int32_t slot, uint32_t* lines)
{
    // Lines are three 16-bit fields, 6 bytes. The size stays 0 for a missing block, so the line
    // count is then 0 as well.
    uint32_t size = 0;
    uint8_t* b = blockOf(slot, &size);
    *lines = size / 6;
    return b;
}

// --- axis maps ---

struct AxisTable {
    uint8_t* words;
    int32_t count;
};

// Table 0 (A) or 1 (B) of an axis map, within the slot.
bool axisTable(int32_t slot, int which, AxisTable* t)
{
    uint32_t size = 0;
    uint8_t* b = blockOf(slot, &size);
    if (!b || size < 20)
        return false;
    // Counts sit at bytes 4 and 6, table offsets at 12 and 16. Widening to 64 bits keeps offset
    // plus length from wrapping past the size test.
    const int32_t count = rd16(b + (which ? 6 : 4));
    const uint32_t offset = rd32(b + (which ? 16 : 12));
    if (count < 0 || uint64_t(offset) + 4ull * uint64_t(count) > size)
        return false;
    t->words = b + offset;
    t->count = count;
    return true;
}

void setHalf(uint8_t* word, int high, int32_t v) { wr16(word + (high ? 2 : 0), v); }

// Lays out a 20-byte header, w x h cells, then tables A and B. A cell holds two 16-bit values, u
// and v, worked out from its place relative to the centre. Only the header and the cells are
// written here; axisTableOp fills the tables afterwards.
void buildAxisMap(int32_t cmd, int32_t slot, int32_t w, int32_t h, int32_t A, int32_t B)
{
    if (!fitsI16(w) || !fitsI16(h) || !fitsI16(A) || !fitsI16(B))
        return;
    const uint64_t cells = uint64_t(w) * uint64_t(h);
    const uint64_t bytes = 20 + 4 * (cells + uint64_t(A) + uint64_t(B));
    if (bytes > DBUF_MAX_BYTES)
        return;
    uint8_t* b = DBUFalloc(slot, bytes);
    if (!b)
        return;
    wr16(b, w);
    wr16(b + 2, h);
    wr16(b + 4, A);
    wr16(b + 6, B);
    // Offsets from the block start where a pointer would be.
    wr32(b + 8, 20);
    wr32(b + 12, uint32_t(20 + 4 * cells));
    wr32(b + 16, uint32_t(20 + 4 * (cells + uint64_t(A))));
    uint8_t* e = b + 20;
    for (int32_t j = 0; j < h; j++)
        for (int32_t i = 0; i < w; i++, e += 4) {
            const int32_t dx = i - w / 2, dy = j - h / 2;
            const int32_t r = int32_t(std::sqrt(double(dx) * dx + double(dy) * dy));
            // Masking wraps negative angles into 0..65535: straight along +y is 16384, along -y
            // 49152.
            const int32_t phi = int32_t(int64_t(std::atan2(double(dy), double(dx)) * 32768.0 / kPi) & 0xFFFF);
            int32_t u = 0, v = 0;
            if (cmd == 0) {
                u = r < A ? r : A - 1;
                // Polar map: u is the radius, held to A - 1, and v the angle scaled to B, so a
                // quarter turn with B = 256 gives 64. The limit of 32767 on B keeps the product
                // below 2^31.
                v = int32_t(uint32_t(phi) * uint32_t(B)) >> 16;
            } else if (cmd == 1) {
                // The row picks the angle and the column the radius, around the middle of A x B.
                // With h = 4, row 1 points a quarter turn on.
                const int32_t t = int32_t((int64_t(j) * 65536) / h);
                u = mulShift(MATHcos(t), i, 16) + A / 2;
                v = mulShift(MATHsin(t), i, 16) + B / 2;
            } else {
                u = int32_t(uint32_t(phi) * uint32_t(A)) >> 16;
                // The quotient falls off with the radius: with B = 250 it is 250 at the centre and
                // 125 at r = 320. The added 80000 also keeps the divisor above zero.
                const int64_t tv = (int64_t(B) * 80000) / (int64_t(r) * B + 80000);
                v = tv < A ? int32_t(tv) : A - 1;
            }
            wr16(e, u);
            wr16(e + 2, v);
        }
}

void axisTableOp(int32_t cmd, int32_t slot, int32_t a, int32_t b, int32_t c, int32_t d)
{
    // The command splits into a shape (steps of 16) and a target: bit 1 of sub picks table B, bit
    // 0 the high half of the word. So 275 is a ramp into the high halves of table B.
    int sub, group;
    if (cmd >= 256 && cmd <= 259) group = 0, sub = cmd - 256;
    else if (cmd >= 272 && cmd <= 275) group = 1, sub = cmd - 272;
    else if (cmd >= 288 && cmd <= 291) group = 2, sub = cmd - 288;
    else if (cmd >= 304 && cmd <= 307) group = 3, sub = cmd - 304;
    else return;
    AxisTable t;
    if (!axisTable(slot, sub >= 2, &t))
        return;
    const int high = sub & 1;
    for (int32_t k = 0; k < t.count; k++) {
        uint8_t* word = t.words + 4 * k;
        int64_t value;
        switch (group) {
        case 0: value = a; break;
        case 1:
            // A ramp from b at index a to d at index c, flat outside. With a = 10, b = 0, c = 20,
            // d = 100, index 15 gets 50. If c is below a, one of the first two tests catches every
            // index, so the division only sees a positive span.
            if (k < a) value = b;
            else if (k > c) value = d;
            else if (c == a) continue;  // no ramp to take: the word keeps its value
            else value = int64_t((__int128(int64_t(c) - k) * b + __int128(int64_t(k) - a) * d) / (int64_t(c) - a));
            break;
        case 2: {
            // b is the number of waves over the whole table and c the phase. With 256 entries and
            // b = 2, entry 32 is a quarter turn in.
            const int32_t angle = int32_t((int64_t(k) * 65536 * b) / t.count + c);
            value = mulShift(MATHsin(angle), a, 16);
            break;
        }
        default: {
            // The amplitude shrinks linearly to 0 at index d: a = 100 and d = 50 leave 50 at index
            // 25. A d of 0 or less fails the comparison, so it never divides.
            const int32_t amp = k < d ? int32_t(((int64_t(d) - k) * a) / d) : 0;
            const int32_t angle = int32_t((int64_t(k) * 65536 * b) / t.count + c);
            value = mulShift(MATHsin(angle), amp, 16);
            break;
        }
        }
        setHalf(word, high, int32_t(value));
    }
}

// --- parameter maps ---

void buildPrmMap(int32_t slot, int32_t a, int32_t b, int32_t c, int32_t scale)
{
    // Bounding the sum first keeps the shift below within 64 bits; the real memory limit is tested
    // after it.
    if (a < 0 || b < 0 || c < 0 || int64_t(a) + b + c > 40)
        return;
    const uint64_t entries = uint64_t(1) << (a + b + c);
    if (entries * 8 > DBUF_MAX_BYTES)
        return;
    uint8_t* e = DBUFalloc(slot, entries * 8);
    if (!e)
        return;
    const int64_t n = int64_t(1) << c, rows = int64_t(1) << b, cols = int64_t(1) << a;
    const int64_t nm1 = n - 1, bm1 = rows - 1;
    const float twoPi = 6.2831855f;
    for (int64_t i = 0; i < cols; i++)
        for (int64_t j = 0; j < rows; j++) {
            // The first and last j share one direction, because the full turn is divided by rows -
            // 1.
            const double theta = bm1 ? double(float(j) * twoPi / float(bm1)) : 0.0;
            for (int64_t k = 0; k < n; k++, e += 8) {
                // A zero divisor leaves the entry's value as it is (zero).
                if (nm1) e[3] = uint8_t(((255 * nm1 * nm1 - 255 * k * k) / nm1) / nm1);
                if (scale && bm1) {
                    // Entry k of column i lies at distance i * k / scale in direction theta,
                    // stored as x and y.
                    wr16(e + 4, truncSat(double(i) * double(k) * std::cos(theta) / scale));
                    wr16(e + 6, truncSat(std::sin(theta) * double(i) * double(k) / scale));
                }
            }
        }
}

// --- raster shaping ---

void shapeField(uint8_t* table, int f, int op, int32_t first, int32_t end, const int32_t* g)
{
    const int32_t a = g[0], b = g[1], c = g[2], d = g[3], n = g[4];
    auto field = [&](int64_t k) { return table + 6 * k + 2 * f; };
    const int64_t span = int64_t(end) - first;
    if (op == 49) {
        for (int32_t t = 0; t < n; t++) {
            const int64_t z = int64_t(MATHrandom(uint32_t(span))) + first;
            const int32_t m = int32_t(MATHrandom(uint32_t(b - a)) + uint32_t(a));
            const int32_t v = int32_t(MATHrandom(uint32_t(d - c)) + uint32_t(c));
            if (v == 0)
                continue;  // a bump without width changes nothing
            int64_t from = z - v / 2, to = z + v / 2;
            if (from < first) from = first;
            if (to > end) to = end;
            for (int64_t k = from; k < to; k++) {
                const int32_t angle = int32_t(((int64_t(v / 2) - z + k) * 65536) / v);
                wr16(field(k), rd16(field(k)) + int32_t((int64_t(MATHsin(angle)) * m) / 65536));
            }
        }
        return;
    }
    // Phase starts at b and moves by c a line; only the square, triangle and sine shapes use it.
    uint32_t phase = uint32_t(b) & 0xFFFF;
    for (int64_t k = first; k < end; k++, phase = (phase + uint32_t(c)) & 0xFFFF) {
        uint8_t* p = field(k);
        const int32_t x = rd16(p);
        const int32_t P = int32_t(phase);
        switch (op) {
        // A ramp that starts at a and would reach b at line end, which is outside the range: over
        // 10 lines from 0 to 100 the last one gets 90.
        case 16: wr16(p, x + int32_t(((k - first) * b + (int64_t(end) - k) * a) / span)); break;
        case 32: wr16(p, P < 32768 ? x + a : x - a); break;
        case 33: {
            // T rises to 16384 at a quarter turn, falls to -16384 at three quarters and comes back
            // to 0; at phase 24576 it is 8192, which adds half of a.
            const int32_t T = P < 16384 ? P : P < 49152 ? 32768 - P : P - 65536;
            wr16(p, x + int32_t((int64_t(T) * a) / 16384));
            break;
        }
        case 34: wr16(p, x + int32_t((int64_t(MATHsin(P)) * a) / 65536)); break;
        case 35: wr16(p, x + int32_t(MATHrandom(uint32_t(2 * int64_t(a) + 1)) - uint32_t(a))); break;
        case 48: {
            // Swaps this line's value with that of a random line, so the range keeps the same set
            // of values.
            uint8_t* o = field(int64_t(MATHrandom(uint32_t(span))) + first);
            const int16_t y = rd16(o);
            wr16(o, x);
            wr16(p, y);
            break;
        }
        case 50: wr16(p, int32_t((int64_t(x) * a) / 65536)); break;
        case 255: wr16(p, 0); break;
        // An unknown operation, 0 among them, ends at the first line with the field unchanged.
        default: return;
        }
    }
}

// --- grid generators ---

struct Nodes {
    Grid g;
    const int32_t* a;  // g1 .. g12 at a[1] .. a[12]
};

// Nodes are points on circles: the angle moves by g5 a column and g6 a row, while the radius
// swings between 0 and g4 with psi. For g4 = 100 it is 100 at psi 0 and 50 at a quarter turn.
void autoRings(const Nodes& n)
{
    const int32_t* g = n.a;
    for (uint32_t r = 0; r < n.g.h; r++)
        for (uint32_t q = 0; q < n.g.w; q++) {
            const int32_t alpha = int32_t(uint32_t(g[3]) + r * uint32_t(g[6]) + q * uint32_t(g[5]));
            const int32_t psi = int32_t(uint32_t(g[7]) + r * uint32_t(g[8]));
            const int32_t rho = int32_t(uint32_t(MATHcos(psi) + 65536) * uint32_t(g[4])) / 131072;
            setNode(n.g.node(q, r), mulShift(MATHcos(alpha), rho, 16), mulShift(MATHsin(alpha), rho, 16));
        }
}

void autoJitter(const Nodes& n)
{
    const int32_t* g = n.a;
    for (uint32_t r = 0; r < n.g.h; r++)
        for (uint32_t q = 0; q < n.g.w; q++) {
            const int32_t alpha = int32_t(MATHrandom(65536));
            // The cosine of a random angle within the first quarter turn favours lengths close to
            // g4 over short ones.
            const int32_t rho = mulShift(MATHcos(int32_t(MATHrandom(16384))), g[4], 16);
            setNode(n.g.node(q, r), mulShift(MATHcos(alpha), rho, 16), mulShift(MATHsin(alpha), rho, 16));
        }
}

// One node of the position-based generators; false leaves it unchanged.
bool positional(int mode, const int32_t* g, int32_t X, int32_t Y, int32_t* nx, int32_t* ny)
{
    int32_t theta = 0, dist = 0;
    MATHangleDistance(&theta, &dist, X, Y);
    const int32_t D = dist >> 8;
    switch (mode) {
    case 16: {
        if (g[5] == 0)
            return false;
        // A ripple with wavelength g5, height g4 and phase g3. When g6 is above 0, the height
        // fades along a cosine from g6 to g7, or stops sharply past g7 if g6 is not the smaller.
        // From 100 to 200, about 71% is left at 150.
        int32_t m = g[4];
        if (g[6] > 0) {
            if (g[6] < g[7]) {
                if (D > g[7]) m = 0;
                else if (D > g[6]) m = mulShift(MATHcos(int32_t((int64_t(D) - g[6]) * 16384 / (int64_t(g[7]) - g[6]))), m, 16);
            } else if (D > g[7]) {
                m = 0;
            }
        }
        const int32_t angle = int32_t((int64_t(D % g[5]) * 65536) / g[5] + g[3]);
        const int32_t w = mulShift(MATHcos(angle), m, 16);
        // A negative g8 moves nodes along their own direction from the centre; otherwise it is one
        // fixed direction for the grid.
        const int32_t delta = g[8] < 0 ? theta : g[8];
        *nx = mulShift(MATHcos(delta), w, 16);
        *ny = mulShift(MATHsin(delta), w, 16);
        return true;
    }
    case 17:
    case 18: {
        // A twist by g3 plus tau. Inside radius g4, tau grows from 0 at the centre to g5 at the
        // rim, and outside it stays g5, so there is no jump at the rim. Subtracting X and Y turns
        // the rotated position into an offset.
        int32_t tau = g[5];
        if (D <= g[4]) {
            if (g[4] == 0)
                return false;
            tau = mulShift(MATHcos(int32_t((int64_t(g[4]) - D) * 16384 / g[4])), g[5], 16);
        }
        const int32_t beta = int32_t(uint32_t(theta) + uint32_t(tau) + uint32_t(g[3]));
        *nx = mulShift(MATHcos(beta), D, 16) - X;
        *ny = mulShift(MATHsin(beta), D, 16) - Y;
        return true;
    }
    case 19: {
        const int32_t R = g[4];
        *nx = *ny = 0;
        if (R <= 0)
            return true;
        int64_t t = D;  // the distance the lens pulls from
        int32_t rho = D;
        if (R >= g[5]) {
            // K is positive only while g5 is more than half of R; otherwise all nodes get the
            // fixed offset, even those outside the radius. With R = 100 and g5 = 75, K is 50 and a
            // node at distance 20 is drawn from distance 30.
            const int64_t K = 2 * int64_t(g[5]) - R;
            if (K <= 0) {
                *nx = *ny = -4096;
                return true;
            }
            t = ((D < 2 * K ? D : 2 * K) * int64_t(g[5])) / K;
            rho = int32_t(t < 2048 ? t : 2048);
        }
        if (D >= R)
            return true;
        // The turn is g3 at the centre and fades to nothing where t reaches R; in the case of 30
        // out of 100 it is 70% of g3.
        const int64_t qp = int64_t((__int128(int64_t(R) - t) * g[3]) / R);
        const int32_t beta = int32_t((int64_t(theta) - qp) & 0xFFFF);
        *nx = mulShift(MATHcos(beta), rho, 16) - X;
        *ny = mulShift(MATHsin(beta), rho, 16) - Y;
        return true;
    }
    case 20: {
        if (g[4] == 0)
            return false;
        // A bulge along the node's direction, following half a sine wave over distance g4 and
        // scaled by the sine of g3. With g3 at a quarter turn, g5 = 10 and D at half of g4, a node
        // straight along +x gets -10. The int8_t cast limits offsets to -128..127.
        const int32_t s = -mulShift(MATHsin(g[3]), g[5], 8);
        const int32_t v = mulShift(MATHsin(int32_t((int64_t(D) * 32768) / g[4])), s, 16);
        *nx = int8_t(uint32_t(MATHcos(theta)) * uint32_t(v) >> 24);
        *ny = int8_t(uint32_t(MATHsin(theta)) * uint32_t(v) >> 24);
        return true;
    }
    default: return false;
    }
}

int32_t limit16k(double v)
{
    // Written as a negated test so that a NaN gives 16384 as well.
    if (!(v < 16384.0)) return 16384;
    if (v < -16384.0) return -16384;
    return int32_t(v);
}

// Draws the grid as a flat plane turned in space and seen in perspective with focal length f. For
// a node at (X, Y) it looks for the plane point (u, v) that projects there. Multiplying out the
// perspective divide leaves two linear equations, U*u + V*v = S and P*u + Q*v = T, solved by
// determinants. Without rotation or shift and with both scales at 65536, u is X and v is Y, so the
// offsets are 0.
void autoPlane(const Nodes& n)
{
    const int32_t* g = n.a;
    const double f = g[4];
    auto c = [](int32_t a) { return MATHcos(a) / 65536.0; };
    auto s = [](int32_t a) { return MATHsin(a) / 65536.0; };
    const double cA = c(g[12]), sA = s(g[12]), cB = c(g[10]), sB = s(g[10]), cC = c(g[11]), sC = s(g[11]);
    const double kx = g[8] / 65536.0, ky = g[9] / 65536.0;
    const double m1 = (sC * sB * sA + cC * cA) * kx * f, m2 = (sC * sB * cA - cC * sA) * ky * f;
    const double m3 = kx * cB * sA * f, m4 = ky * cB * cA * f;
    const double m5 = (cC * sB * sA - sC * cA) * kx, m6 = (cC * sB * cA + sC * sA) * ky;
    for (uint32_t r = 0; r < n.g.h; r++) {
        const double Y = 16.0 * r - g[2];
        // P, Q and T depend on the row alone and are worked out once for it.
        const double P = m3 - m5 * Y, Q = m4 - m6 * Y, T = (g[7] + f) * Y - g[6] * f;
        for (uint32_t q = 0; q < n.g.w; q++) {
            const double X = 16.0 * q - g[1];
            const double U = m1 - m5 * X, V = m2 - m6 * X, S = (g[7] + f) * X - g[5] * f;
            const double du = Q * U - P * V, dv = P * V - Q * U;
            // A zero determinant means the plane is seen edge-on at this node; the far value
            // stands in for a solution.
            double u = du != 0 ? (Q * S - T * V) / du : 16384;
            double v = dv != 0 ? (P * S - T * U) / dv : 16384;
            // The sum is the point's depth from the eye. Below zero the point lies behind it, so
            // the node is thrown to the far limit on the opposite side.
            if (u * m5 + v * m6 + g[7] + f < 0) {
                u = u < 0 ? 16384 : -16384;
                v = v < 0 ? 16384 : -16384;
            }
            setNode(n.g.node(q, r), limit16k(u - X), limit16k(v - Y));
        }
    }
}

}  // namespace

// Combines colour c with entry e channel by channel: mode 1 blends, 2 adds up to 255, 3 subtracts
// down to 0, with level 255 as full strength. Blending 100 with 200 at level 51 gives 120. These
// modes leave the top byte 0, while any other mode returns c whole, top byte included.
uint32_t DBUFpaletteOp(uint32_t e, uint32_t c, int32_t mode, int32_t level)
{
    if (mode < 1 || mode > 3)
        return c;
    const int64_t L = level;
    uint32_t out = 0;
    for (int sh = 16; sh >= 0; sh -= 8) {
        const int64_t x = (e >> sh) & 255, y = (c >> sh) & 255;
        int64_t v;
        if (mode == 1) v = (x * (255 - L) + y * L) / 255;
        else if (mode == 2) v = x + (y * L) / 255, v = v > 255 ? 255 : v;
        else v = x - (y * L) / 255, v = v < 0 ? 0 : v;
        out |= uint32_t(v & 255) << sh;
    }
    return out;
}

void DBUFcmdAxisMapCtrl(ArgCursor* c)
{
    int32_t v[6];
    readInts(c, v, 6);
    if (v[0] == 0 || v[0] == 1 || v[0] == 16)
        buildAxisMap(v[0], v[1], v[2], v[3], v[4], v[5]);
    else
        axisTableOp(v[0], v[1], v[2], v[3], v[4], v[5]);
}

void DBUFcmdPrmMapCtrl(ArgCursor* c)
{
    int32_t v[6];
    readInts(c, v, 6);
    if (v[0] == 0)
        buildPrmMap(v[1], v[2], v[3], v[4], v[5]);
    else if (v[0] == 255)
        DBUFfree(v[1]);
}

namespace {

// The loaders' arguments: slot, file name and result register. 0 unless the
// slot is in the table and the register is in the file or skipped.
int readLoadArgs(ArgCursor* c, int32_t* slot, char (&name)[kNameSize], int32_t* reg)
{
    SCRgetIntArg(c, slot);
    SCRgetStringArg(c, name, sizeof name);
    SCRnormalizePath(name);
    SCRgetIntArg(c, reg);
    return *slot >= 0 && *slot < DBUF_SLOTS && regOrSkip(*reg);
}

}  // namespace

void DBUFcmdPalAlloc(ArgCursor* c)
{
    int32_t v[2];
    readInts(c, v, 2);
    allocFor(v[0], int64_t(v[1]) * 4);
}

void DBUFcmdPalLoad(ArgCursor* c)
{
    int32_t slot = -1, reg = -1;
    char name[kNameSize] = "";
    if (!readLoadArgs(c, &slot, name, &reg))
        return;
    char path[FILE_PATH_A] = "";
    uint32_t info = 0, size = 0;
    uint8_t* data = nullptr;
    if (FILEresolvePath(path, sizeof path, &info, name, "Graph", RESOLVE_REQ_DEFAULT))
        data = static_cast<uint8_t*>(FILEreadAllocCapped("palette", uint32_t(DBUF_MAX_BYTES), path, 1, 1, 0, &size));
    // Whole entries only: a file of 1026 bytes gives 256 entries and the last two bytes are
    // dropped.
    const uint32_t count = size / 4;
    // The slot is not touched until the file has passed this test, so a failed load leaves the
    // earlier block in place and reports 0.
    if (!data || count == 0 || uint64_t(count) * 4 > DBUF_MAX_BYTES) {
        if (data)
            FILEfree(data);
        PLATdebugPrint(-1, 0x1000, "Palette Load Error:[%s]\n", name);
        SCRsetReg(reg, 0);
        return;
    }
    uint8_t* b = DBUFalloc(slot, uint64_t(count) * 4);
    if (b)
        std::memcpy(b, data, size_t(count) * 4);
    FILEfree(data);
    SCRsetReg(reg, b ? int32_t(count) : 0);
}

void DBUFcmdPalFree(ArgCursor* c) { freeCmd(c); }

void DBUFcmdPalGet(ArgCursor* c)
{
    int32_t v[4];
    readInts(c, v, 4);
    uint32_t size = 0;
    uint8_t* b = blockOf(v[0], &size);
    const int64_t first = v[1], count = v[2];
    // The whole run of entries and registers is checked up front, so a copy is either complete or
    // not started.
    if (!b || first < 0 || count <= 0 || (first + count) * 4 > size || !regRun(v[3], count))
        return;
    for (int64_t i = 0; i < count; i++) RegisterFile[v[3] + i] = int32_t(rd32(b + 4 * (first + i)));
}

void DBUFcmdPalSet(ArgCursor* c)
{
    int32_t v[5];
    readInts(c, v, 5);
    uint32_t size = 0;
    uint8_t* b = blockOf(v[0], &size);
    if (!b || v[1] < 0 || uint64_t(v[1]) >= size / 4)
        return;
    uint8_t* e = b + 4 * uint64_t(v[1]);
    wr32(e, DBUFpaletteOp(rd32(e), uint32_t(v[2]), v[3], v[4]));
}

void DBUFcmdPalSetGroup(ArgCursor* c)
{
    int32_t v[7];
    readInts(c, v, 7);
    uint32_t size = 0;
    uint8_t* b = blockOf(v[0], &size);
    if (!b)
        return;
    const uint32_t mask = uint32_t(v[1]), value = uint32_t(v[2]), match = uint32_t(v[3]);
    for (uint32_t i = 0; i < size / 4; i++)
        if (((i & mask) | value) == match)
            wr32(b + 4 * i, DBUFpaletteOp(rd32(b + 4 * i), uint32_t(v[4]), v[5], v[6]));
}

void DBUFcmdLTblAlloc(ArgCursor* c)
{
    int32_t v[2];
    readInts(c, v, 2);
    allocFor(v[0], int64_t(v[1]) * 32);
}

void DBUFcmdLTblLoad(ArgCursor* c)
{
    int32_t slot = -1, reg = -1;
    char name[kNameSize] = "";
    if (!readLoadArgs(c, &slot, name, &reg))
        return;
    FdbFormat* format = static_cast<FdbFormat*>(std::malloc(sizeof(FdbFormat)));
    if (!format)
        return;
    FDBlookupFormat(format);
    uint32_t* rows = nullptr;
    uint64_t count = 0;
    const int ok = FDBreadTable(name, format, DBUF_MAX_BYTES, &rows, &count);
    std::free(format);
    if (!ok) {
        SCRsetReg(reg, 0);
        return;
    }
    // The table holds exactly the rows read; none leaves the slot empty.
    DBUFadopt(slot, reinterpret_cast<uint8_t*>(rows), uint32_t(count * 32));
    SCRsetReg(reg, int32_t(count));
}

void DBUFcmdLTblFree(ArgCursor* c) { freeCmd(c); }

void DBUFcmdLTblSet(ArgCursor* c)
{
    int32_t v[3];
    readInts(c, v, 3);
    uint32_t size = 0;
    uint8_t* b = blockOf(v[0], &size);
    // A row is eight words filled from eight registers in sequence, and all eight must exist.
    if (!b || v[1] < 0 || uint64_t(v[1]) >= size / 32 || !regRun(v[2], 8))
        return;
    for (int k = 0; k < 8; k++) wr32(b + 32 * uint64_t(v[1]) + 4 * k, uint32_t(RegisterFile[v[2] + k]));
}

void DBUFcmdLTblSet2(ArgCursor* c)
{
    int32_t v[5];
    readInts(c, v, 5);
    uint32_t size = 0;
    uint8_t* b = blockOf(v[0], &size);
    const int64_t first = v[1], count = v[2];
    // Writes one value to column v[3] of a run of rows; a count of 0 passes the checks and changes
    // nothing.
    if (!b || first < 0 || count < 0 || first + count > size / 32 || v[3] < 0 || v[3] > 7)
        return;
    for (int64_t r = first; r < first + count; r++) wr32(b + 32 * r + 4 * v[3], uint32_t(v[4]));
}

void DBUFcmdPDiv16Alloc(ArgCursor* c)
{
    int32_t v[3];
    readInts(c, v, 3);
    if (!fits16(v[1]) || !fits16(v[2]))
        return;
    uint8_t* b = allocFor(v[0], 4 + 4 * int64_t(v[1]) * v[2]);
    if (!b)
        return;
    wr16(b, v[1]);
    wr16(b + 2, v[2]);
}

void DBUFcmdPDiv16Free(ArgCursor* c) { freeCmd(c); }

void DBUFcmdPDiv16Get(ArgCursor* c)
{
    int32_t v[5];
    readInts(c, v, 5);
    Grid g;
    if (!gridOf(v[0], &g) || v[1] < 0 || v[2] < 0 || uint32_t(v[1]) >= g.w || uint32_t(v[2]) >= g.h ||
        !regOrSkip(v[3]) || !regOrSkip(v[4]))
        return;
    const uint8_t* n = g.node(uint32_t(v[1]), uint32_t(v[2]));
    SCRsetReg(v[3], rd16(n));
    SCRsetReg(v[4], rd16(n + 2));
}

void DBUFcmdPDiv16Set(ArgCursor* c)
{
    int32_t v[8];
    readInts(c, v, 8);
    Grid g;
    if (!gridOf(v[0], &g) || v[1] < 0 || v[2] < 0 || uint32_t(v[1]) >= g.w || uint32_t(v[2]) >= g.h)
        return;
    const int32_t mode = v[3], a = v[4], b = v[5], cc = v[6], d = v[7];
    uint8_t* n = g.node(uint32_t(v[1]), uint32_t(v[2]));
    if (mode == 16) {
        setNode(n, mulShift(MATHcos(cc), d, 16), mulShift(MATHsin(cc), d, 16));
    } else if (mode == 32) {
        // Turns the vector (a, b) by cc and lengthens it by d; the factor is 32768 / pi, radians
        // to 65536 a turn. For (3, 4) with cc 0 and d 5 the length goes from 5 to 10.
        const int32_t t = int32_t(uint32_t(cc) + uint32_t(truncSat(std::atan2(double(b), double(a)) * 10430.37806021874)));
        const int32_t radius = int32_t(uint32_t(d) + uint32_t(truncSat(std::sqrt(double(a) * a + double(b) * b))));
        setNode(n, mulShift(MATHcos(t), radius, 16), mulShift(MATHsin(t), radius, 16));
    } else {
        setNode(n, a, b);
    }
}

void DBUFcmdPDiv16Auto(ArgCursor* c)
{
    int32_t v[14];
    readInts(c, v, 14);
    Nodes n;
    if (!gridOf(v[0], &n.g))
        return;
    const int32_t mode = v[1];
    // Offset by one so that a[0] is the mode and a[12] the last argument read.
    n.a = v + 1;  // g1 at a[1]
    if (mode == 0) autoRings(n);
    else if (mode == 1) autoJitter(n);
    else if (mode == 128) autoPlane(n);
    else if (mode >= 16 && mode <= 20) {
        for (uint32_t r = 0; r < n.g.h; r++)
            for (uint32_t q = 0; q < n.g.w; q++) {
                // Nodes stand 16 units apart, and g1 and g2 give the centre in those units.
                const int32_t X = int32_t(16 * int64_t(q) - n.a[1]), Y = int32_t(16 * int64_t(r) - n.a[2]);
                int32_t nx = 0, ny = 0;
                if (positional(mode, n.a, X, Y, &nx, &ny))
                    setNode(n.g.node(q, r), nx, ny);
            }
    }
}

void DBUFcmdRstExAlloc(ArgCursor* c)
{
    int32_t v[3] = {-1, 0, 1};
    SCRgetIntArg(c, &v[0]);
    SCRgetIntArg(c, &v[1]);
    SCRgetIntArg(c, &v[2]);
    if (v[1] < 0 || v[0] < 0 || v[0] >= DBUF_SLOTS)
        return;
    const uint64_t bytes = 6 * uint64_t(v[1]);
    const DataBufSlot& s = DataBufTable[v[0]];
    // A third argument of 0 keeps a block that already has the right size, contents included;
    // otherwise a new one is allocated.
    if (v[2] == 0 && s.block && s.size == bytes)
        return;
    DBUFalloc(v[0], bytes);
}

void DBUFcmdRstExFree(ArgCursor* c) { freeCmd(c); }

void DBUFcmdRstExGet(ArgCursor* c)
{
    int32_t v[5];
    readInts(c, v, 5);
    uint32_t lines = 0;
    uint8_t* b = rasterOf(v[0], &lines);
    if (!b || v[1] < 0 || uint32_t(v[1]) >= lines || !regOrSkip(v[2]) || !regOrSkip(v[3]) || !regOrSkip(v[4]))
        return;
    for (int f = 0; f < 3; f++) SCRsetReg(v[2 + f], rd16(b + 6 * uint64_t(v[1]) + 2 * f));
}

void DBUFcmdRstExSet(ArgCursor* c)
{
    int32_t v[5];
    readInts(c, v, 5);
    uint32_t lines = 0;
    uint8_t* b = rasterOf(v[0], &lines);
    if (!b || v[1] < 0 || uint32_t(v[1]) >= lines || !regOrSkip(v[2]) || !regOrSkip(v[3]) || !regOrSkip(v[4]))
        return;
    for (int f = 0; f < 3; f++)
        if (v[2 + f] >= 0)
            wr16(b + 6 * uint64_t(v[1]) + 2 * f, RegisterFile[v[2 + f]]);
}

void DBUFcmdRstExAuto(ArgCursor* c)
{
    int32_t v[9];
    readInts(c, v, 9);
    uint32_t lines = 0;
    uint8_t* b = rasterOf(v[0], &lines);
    const int32_t first = v[2], end = v[3];
    if (!b || first < 0 || first >= end || uint32_t(end) > lines)
        return;
    // One operation per byte, field 0 in the lowest: 0xFF0010 puts a ramp on field 0, leaves field
    // 1 and clears field 2. The three share the same five parameters but draw their own random
    // numbers.
    for (int f = 0; f < 3; f++) shapeField(b, f, int(uint32_t(v[1]) >> (8 * f) & 0xFF), first, end, v + 4);
}
