// Multi-draw and number drawing: one cell drawn many times through the plain
// draws, its record changed for each copy and restored whole afterwards.
#include <cmath>
#include <cstring>
#include "base/surface.h"
#include "draw/effects.h"
#include "plat/bytes.h"

namespace {

inline int32_t sat32(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : int32_t(v));
}

// Truncated toward zero and kept inside 32 bits; NaN gives 0.
inline int32_t truncSat(double v)
{
    // NaN fails both comparisons below and would reach the integer cast, which is undefined for
    // it; the range tests keep out-of-range values from that cast too.
    if (std::isnan(v))
        return 0;
    double t = std::trunc(v);
    if (t <= -2147483648.0)
        return INT32_MIN;
    return t >= 2147483647.0 ? INT32_MAX : int32_t(t);
}

inline float f32(ByteReader* r)
{
    uint32_t b = BYTESu32(r);
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

}  // namespace

// Returns 0 without a current cell or source surface, and 1 otherwise, even with no records. Each
// record overwrites the cell's position, priority and scale, then the destination rectangle is
// worked out from them for one draw.
int32_t DRAWmulti(DrawArgs* a)
{
    CellRec* c = curDrawCell;
    if (!c || !DXGLgetSurf(a->srcSurface))
        return 0;
    const int32_t* f = a->prm ? a->prm->field : nullptr;
    if (!f)
        return 1;
    int64_t n;
    const uint8_t* rec = DRAWdataRecords(f[1], f[2], f[3], 44, &n);
    if (!rec)
        return 1;
    // The loop has no early return, so the restore after it is always reached; one added there
    // would leave the cell changed.
    const CellRec saved = *c;
    for (int64_t i = 0; i < n; i++) {
        ByteReader br = BYTESreader(rec + i * 44, 44);
        if (BYTESu32(&br) & 0x80000000u)
            continue;
        // Each declarator finishes before the next begins, so the floats are read in record order.
        // Only the first 32 of the 44 bytes are used.
        float x = f32(&br), y = f32(&br), z = f32(&br), prio = f32(&br);
        float sx = f32(&br), sy = f32(&br), sz = f32(&br);
        // Positions are stored in 1/65536 steps with the matching ratio: 10.5 becomes 688128, and
        // px is 10.5 again. Beyond the 32-bit range they stick, so 40000 ends just under 32768.
        c->x = truncSat(double(x) * 65536.0);
        c->y = truncSat(double(y) * 65536.0);
        c->z = truncSat(double(z) * 65536.0);
        c->priority = truncSat(double(prio) * 65536.0);
        c->ratio = 1.0f / 65536.0f;
        c->scaleX = sx;
        c->scaleY = sy;
        c->scaleZ = sz;
        const double px = double(c->x) * double(c->ratio), py = double(c->y) * double(c->ratio);
        SurfRect& d = a->dstRect;
        if (sx == 1.0f && sy == 1.0f) {
            d.x1 = sat32(int64_t(truncSat(px)) - c->originX);
            d.y1 = sat32(int64_t(truncSat(py)) - c->originY);
            d.x2 = sat32(int64_t(d.x1) + c->srcW);
            d.y2 = sat32(int64_t(d.y1) + c->srcH);
            DRAWblit(a);
        } else {
            // The origin is scaled before truncation: px 100, originX 8 and sx 0.5 give x1 96, and
            // a srcW of 33 gives x2 112.
            d.x1 = truncSat(px - double(c->originX) * sx);
            d.y1 = truncSat(py - double(c->originY) * sy);
            d.x2 = sat32(int64_t(d.x1) + truncSat(double(c->srcW) * sx));
            d.y2 = sat32(int64_t(d.y1) + truncSat(double(c->srcH) * sy));
            DRAWblitScaled(a);
        }
    }
    *c = saved;
    return 1;
}

// Builds a list of glyph numbers from the right end, then draws it from the left, each glyph being
// a srcW-wide step along the source strip. Digits are glyphs 0 to 9.
int32_t DRAWnumber(DrawArgs* a)
{
    CellRec* c = curDrawCell;
    if (!c)
        return 0;
    // Without parameters all fields read 0, so maxGlyphs is 0 and nothing is drawn.
    static const ExtPrmRec zero{};
    const int32_t* f = (a->prm ? a->prm : &zero)->field;
    const int32_t maxGlyphs = f[1], signMode = f[2], signPos = f[3], align = f[4], fill = f[5];
    const int32_t advance = f[6], value = f[7];
    // The magnitude unsigned: the most negative value has ten digits too.
    uint32_t mag = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    int sign = 0;  // 10 minus, 11 plus, 0 none
    // Mode -1 hides the minus, 1 gives positive values a plus, and 2 gives zero one as well.
    if (value < 0)
        sign = signMode == -1 ? 0 : 10;
    else if ((signMode == 1 && value != 0) || signMode == 2)
        sign = 11;
    // Right end first; the list holds 20 glyphs and stops there.
    enum { LIST = 20 };
    int32_t list[LIST];
    int count = 0;
    auto push = [&](int32_t g) {
        if (count < LIST)
            list[count++] = g;
    };
    // The LIST test also ends the loop, since push stops adding once the list is full.
    auto fillTo = [&](int64_t k) {
        if (fill >= 0)
            while (count < LIST && count < k)
                push(fill);
    };
    if (f[11] >= 0) push(f[11]);
    if (f[10] >= 0) push(f[10]);
    // The test comes last so that the value 0 still gives one digit.
    do {
        push(int32_t(mag % 10));
        mag /= 10;
    } while (mag);
    if (f[9] >= 0) push(f[9]);
    // With -42, five glyphs, fill 0 and no extra glyphs, position 1 reads -0042 and position 0
    // reads 00-42. Any other position shows no sign.
    if (sign && signPos == 1) {
        fillTo(int64_t(maxGlyphs) - 1);
        push(sign);
    } else {
        if (sign && signPos == 0)
            push(sign);
        fillTo(maxGlyphs);
    }
    if (f[8] >= 0) push(f[8]);
    if (maxGlyphs <= 0)
        return 1;
    // The limit drops glyphs from the left: 12345 with maxGlyphs 3 shows 345.
    const int n = count < maxGlyphs ? count : maxGlyphs;
    // Offset of the leftmost glyph. For three glyphs and advance 10 it is 0 for align -1, -10 for
    // 1 and -20 otherwise.
    float o;
    if (align == -1)
        o = 0.0f;
    else if (align == 1)
        o = -(float(n - 1) * float(advance) * 0.5f);
    else
        o = float(1 - n) * float(advance);
    const CellRec saved = *c;
    const int32_t w = saved.srcW;
    for (int k = n - 1; k >= 0; k--) {
        const int64_t strip = int64_t(saved.srcX) + int64_t(list[k]) * w;
        c->srcX = sat32(strip);
        // Glyphs are moved through the origin, not the position: an offset of -20 raises originX
        // by 20. The scaled branches multiply the origin, so the spacing scales too.
        c->originX = sat32(int64_t(saved.originX) - truncSat(o));
        o += float(advance);
        const int64_t ox = c->originX;
        SurfRect& s = a->srcRect;
        SurfRect& d = a->dstRect;
        const double scx = c->scaleX;
        if (c->scaleX == 1.0f && c->scaleY == 1.0f) {
            s.x1 = sat32(strip);
            s.x2 = sat32(strip + w);
            d.x1 = sat32(int64_t(c->x) - ox);
            d.x2 = sat32(int64_t(d.x1) + w);
            DRAWblit(a);
        } else if (scx >= 0) {
            s.x1 = sat32(strip);
            s.x2 = sat32(strip + w);
            d.x1 = sat32(int64_t(c->x) - truncSat(double(ox) * scx));
            d.x2 = sat32(int64_t(d.x1) + truncSat(double(w) * scx));
            DRAWblitScaled(a);
        } else {
            // A negative scale reads the glyph's columns backwards, from strip + w - 1 down to
            // strip, into a left-to-right destination. With w 16, ox 0, scale -1 and x 100, the
            // destination is 83 to 99.
            s.x1 = sat32(strip + w - 1);
            s.x2 = sat32(strip - 1);
            d.x1 = sat32(int64_t(truncSat(double(int64_t(w) - ox) * scx)) + c->x - 1);
            d.x2 = sat32(int64_t(d.x1) - truncSat(double(w) * scx));
            DRAWblitScaled(a);
        }
    }
    *c = saved;
    return 1;
}
