// Rotated draw, beam and polyline. The rotated draw and the beam walk the
// same four-cornered polygon row by row with 16.16 steppers; every position
// is 64-bit, and rows above the clip and columns left of it are stepped in
// closed form, so a huge polygon costs only its visible pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "base/surface.h"
#include "draw/databuf.h"
#include "draw/effects.h"
#include "draw/pipeline.h"
#include "plat/bytes.h"
#include "script/math.h"

using namespace drawpipe;

namespace {

// The 16.16 step split of DRAWfixStep in 64 bits.
struct Step {
    int64_t sign = 0, whole = 0, fraction = 0, acc = 0;
    bool zero() const { return sign == 0; }
};

Step stepOf(int64_t n, int64_t d)
{
    Step s;
    if (d <= 0 || n == 0)
        return s;
    s.sign = n > 0 ? 1 : -1;
    uint64_t m = n > 0 ? uint64_t(n) : uint64_t(0) - uint64_t(n);
    uint64_t ud = uint64_t(d);
    s.whole = int64_t(m / ud) * s.sign;
    s.fraction = int64_t(((m % ud) * 65536 + ud - 1) / ud);
    return s;
}

inline void stepOnce(int64_t* pos, Step* s)
{
    *pos += s->whole;
    s->acc += s->fraction;
    if (s->acc >= 65536) {
        s->acc -= 65536;
        *pos += s->sign;
    }
}

// n steps at once: n wholes plus the carries of accumulator + n fractions.
inline void stepMany(int64_t* pos, Step* s, int64_t n)
{
    if (n <= 0)
        return;
    int64_t t = s->acc + n * s->fraction;
    *pos += n * s->whole + (t >> 16) * s->sign;
    s->acc = t & 0xFFFF;
}

inline int32_t sat32(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : int32_t(v));
}

struct Corner {
    int64_t X, Y;
    int c;  // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right of the source
};

// What a row of the walk gets: the left and right ends, the row's source
// start, and the left edges current while it is drawn.
struct RowState {
    int64_t y, xl, xr, u, v;
    const Step* leftEdge;  // destination
    const Step* srcU;  // source edge, u stepper
};

// Walks P0 (top), P1 (right), P2 (left), P3 (bottom) from row P0.Y while
// y < P3.Y, inside clip rows C.y1..C.y2. start[k] is the source position of
// corner k; Sw and Sh the extents the source edges step over.
template <class RowFn>
void walkPolygon(const Corner P[4], const int64_t start[4][2], int64_t Sw, int64_t Sh, int64_t cy1,
    int64_t cy2, RowFn&& row)
{
    const int64_t Y0 = P[0].Y, Y1 = P[1].Y, Y2 = P[2].Y, Y3 = P[3].Y;
    Step E[4] = {stepOf(P[2].X - P[0].X, Y2 - Y0), stepOf(P[1].X - P[0].X, Y1 - Y0),
        stepOf(P[3].X - P[2].X, Y3 - Y2 + 1), stepOf(P[3].X - P[1].X, Y3 - Y1 + 1)};
    static const int su[4] = {1, -1, 1, -1}, sv[4] = {1, 1, -1, -1}, partner[4] = {1, 0, 3, 2};
    const int c0 = P[0].c & 3, c1 = P[1].c & 3;
    const bool kindV = c1 == partner[c0];
    // Source edges, upper and lower: a u and a v stepper each, one of them zero.
    Step upU, upV, loU, loV;
    if (kindV) {
        upV = stepOf(sv[c0] * Sh, Y2 - Y0);
        loU = stepOf(su[c0] * Sw, Y3 - Y2 + 1);
    } else {
        upU = stepOf(su[c0] * Sw, Y2 - Y0);
        loV = stepOf(sv[c0] * Sh, Y3 - Y2 + 1);
    }
    RowState st;
    st.y = Y0;
    st.xl = P[0].X;
    st.xr = Y0 == Y1 ? P[1].X : P[0].X;
    st.u = start[c0][0];
    st.v = start[c0][1];
    // The steps after row y: the lower edges from row Y2 (left) and Y1 (right) on.
    auto advance = [&](int64_t n) {
        while (n > 0) {
            int64_t seg = n;
            if (st.y < Y2)
                seg = std::min(seg, Y2 - st.y);
            if (st.y < Y1)
                seg = std::min(seg, Y1 - st.y);
            bool lower = st.y >= Y2;
            stepMany(&st.xl, &E[lower ? 2 : 0], seg);
            stepMany(&st.xr, &E[st.y >= Y1 ? 3 : 1], seg);
            stepMany(&st.u, lower ? &loU : &upU, seg);
            stepMany(&st.v, lower ? &loV : &upV, seg);
            st.y += seg;
            n -= seg;
        }
    };
    if (st.y < cy1)
        advance(std::min(cy1, Y3) - st.y);
    for (; st.y < Y3 && st.y < cy2; advance(1)) {
        bool lower = st.y > Y2;
        st.leftEdge = &E[lower ? 2 : 0];
        st.srcU = lower ? &loU : &upU;
        row(st);
    }
}

// Per-pixel source stepping along a row, with accumulators that start at 0.
struct PixelWalk {
    Step du, dv;
    int64_t u, v;
    void skip(int64_t n) { stepMany(&u, &du, n); stepMany(&v, &dv, n); }
    void next() { stepOnce(&u, &du); stepOnce(&v, &dv); }
};

// A stepper from a whole position with its accumulator at 0 as one 16.16
// value: position = (F + bias) >> 16, F growing by the fixed step per pixel.
// Both signs give the stepper's integers exactly.
inline int64_t fixedStep(const Step& s) { return s.whole * 65536 + s.sign * s.fraction; }
inline int64_t fixedStart(int64_t pos, const Step& s) { return pos * 65536 + (s.sign < 0 ? 65535 : 0); }

inline int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Cuts [*k0, *k1) to the k with lo <= (A + k dF) >> 16 < hi.
void insideRun(int64_t A, int64_t dF, int64_t lo, int64_t hi, int64_t* k0, int64_t* k1)
{
    const int64_t L = lo * 65536, Hh = hi * 65536;
    if (dF == 0) {
        if (A < L || A >= Hh)
            *k1 = *k0;
        return;
    }
    int64_t a, b;  // a <= k < b
    if (dF > 0) {
        a = -floorDiv(A - L, dF);  // ceil((L - A) / dF)
        b = -floorDiv(A - Hh, dF);
    } else {
        a = floorDiv(A - Hh, -dF) + 1;
        b = floorDiv(A - L, -dF) + 1;
    }
    *k0 = std::max(*k0, a);
    *k1 = std::min(*k1, b);
}

}  // namespace

int32_t DRAWrotate(DrawArgs* a)
{
    const Rect64 D = rect64(a->dstRect), S = rect64(a->srcRect);
    const int64_t Dw = D.x2 - D.x1, Dh = D.y2 - D.y1;
    if (Dw <= 0 || Dh <= 0)
        return 1;
    SurfRec *src, *dst;
    if (!DRAWlockSurfaces(a, &src, &dst))
        return 0;
    // Limited as in the scaled draw; 0 would divide the centre, and a
    // reversed (mirrored) rectangle never passes the sample test.
    const int64_t Sw = std::clamp<int64_t>(S.x2 - S.x1, -32767, 32767);
    const int64_t Sh = std::clamp<int64_t>(S.y2 - S.y1, -32767, 32767);
    if (Sw <= 0 || Sh <= 0)
        return 1;
    const Rect64 Sb = cut64(S, Rect64{0, 0, src->width, src->height});
    const Rect64 C = cut64(a->dstClip ? rect64(*a->dstClip) : Rect64{0, 0, dst->width, dst->height},
        Rect64{0, 0, dst->width, dst->height});
    if (empty64(Sb) || empty64(C))
        return 1;
    PixParams p;
    const int var = drawParams(*a, &p);
    const Rows rows = rowsOf<Fx::Plain>(var, src == dst);
    const int32_t* f = a->prm ? a->prm->field : nullptr;
    const int32_t angle = f ? f[1] : 0;
    const int64_t cosv = MATHcos(angle), sinv = MATHsin(angle);
    // A centre beyond 2^40 pixels puts the picture off every surface anyway;
    // cut there, the corner products below stay inside 64 bits.
    auto centre = [](int32_t field, int64_t d, int64_t s) {
        __int128 v = __int128(field) * d / s;
        const __int128 lim = __int128(1) << 40;
        return int64_t(v < -lim ? -lim : (v > lim ? lim : v));
    };
    const int64_t cx = centre(f ? f[2] : 0, Dw, Sw), cy = centre(f ? f[3] : 0, Dh, Sh);
    const int64_t off[4][2] = {{-cx, -cy}, {Dw - cx, -cy}, {-cx, Dh - cy}, {Dw - cx, Dh - cy}};
    Corner P[4];
    for (int k = 0; k < 4; k++) {
        int64_t dx = off[k][0], dy = off[k][1];
        P[k] = {D.x1 + cx + (dx * cosv - dy * sinv) / 65536, D.y1 + cy + (dx * sinv + dy * cosv) / 65536, k};
    }
    for (int i = 0; i < 3; i++) {
        int m = i;
        for (int k = i + 1; k < 4; k++)
            if (P[k].Y < P[m].Y || (P[k].Y == P[m].Y && P[k].X < P[m].X))
                m = k;
        std::swap(P[i], P[m]);
    }
    if (P[2].X > P[1].X)
        std::swap(P[1], P[2]);
    const int64_t start[4][2] = {{S.x1, S.y1}, {S.x2 - 1, S.y1}, {S.x1, S.y2 - 1}, {S.x2 - 1, S.y2 - 1}};
    const Step du = stepOf((Sw * cosv) / Dw, 65536), dv = stepOf(-((Sh * sinv) / Dh), 65536);
    const int64_t dFu = fixedStep(du), dFv = fixedStep(dv);
    static thread_local std::vector<uint32_t> buf;
    walkPolygon(P, start, Sw, Sh, C.y1, C.y2, [&](const RowState& r) {
        int64_t xs = std::max(r.xl, C.x1), xe = std::min(r.xr, C.x2);
        if (xe <= xs)
            return;
        // The row's positions in 16.16 from the first visible column on; the
        // samples inside the source form one run, found in closed form.
        int64_t Au = fixedStart(r.u, du) + (xs - r.xl) * dFu;
        int64_t Av = fixedStart(r.v, dv) + (xs - r.xl) * dFv;
        int64_t k0 = 0, k1 = xe - xs;
        insideRun(Au, dFu, Sb.x1, Sb.x2, &k0, &k1);
        insideRun(Av, dFv, Sb.y1, Sb.y2, &k0, &k1);
        if (k1 <= k0)
            return;
        Au += k0 * dFu;
        Av += k0 * dFv;
        uint32_t* drow = pixelRow(dst, r.y) + xs + k0;
        const int n = int(k1 - k0);
        if (src == dst) {
            for (int k = 0; k < n; k++, Au += dFu, Av += dFv)
                rows.one(pixelRow(src, Av >> 16) + (Au >> 16), drow + k, 1, p, nullptr);
            return;
        }
        buf.resize(size_t(n));
        const uint8_t* base = src->pixels;
        const int64_t pitch = src->pitch;
        for (int k = 0; k < n; k++, Au += dFu, Av += dFv)
            buf[size_t(k)] = *reinterpret_cast<const uint32_t*>(base + (Av >> 16) * pitch + (Au >> 16) * 4);
        rows.fn(buf.data(), drow, n, p, nullptr);
    });
    return 1;
}

int32_t DRAWbeam(DrawArgs* a)
{
    SurfRec* dst = DXGLgetSurf(a->dstSurface);
    if (!dst)
        return 1;
    DXGLlockSurf(a->dstSurface, 1);
    if (!dst->pixels || dst->bytesPerPixel != 4)
        return 1;
    const int32_t* f = a->prm ? a->prm->field : nullptr;
    auto field = [f](int i) -> int64_t { return f ? f[i] : 0; };
    const uint32_t colour = uint32_t(field(1));
    const int64_t x1 = field(2), y1 = field(3), dx = field(4) - x1, dy = field(5) - y1;
    const int64_t W = field(6), e1 = field(7), e2 = field(8);
    const int64_t L = int64_t(std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)) * 16.0);
    if (W <= 0 || L <= 0)
        return 1;
    const int64_t T = L + e1 + e2;
    if (T <= 0)
        return 1;
    const int64_t Kx = dx * (int64_t(1) << 20) / L, Ky = dy * (int64_t(1) << 20) / L;
    const int64_t uLo = -1 - (W * 8) / 16, uHi = ((W + 2) * 16 - W * 8) / 16 - 1;
    const int64_t vLo = -e1 - 1, vHi = ((e2 + 2) * 16 + L) / 16 - 1;
    // Both spans divide the texture steps below.
    if (uHi <= uLo || vHi <= vLo)
        return 1;
    const int64_t U = (W + 2) * 16, V = (e1 + e2 + 2) * 16 + L;
    auto R = [](int64_t v) { return v >= 0 ? (v + 32768) >> 16 : -((32768 - v) >> 16); };
    const int64_t fu[4] = {uLo, uHi, uLo, uHi}, fv[4] = {vLo, vLo, vHi, vHi};
    Corner P[4];
    for (int k = 0; k < 4; k++)
        P[k] = {x1 + R(Ky * fu[k] + Kx * fv[k]), y1 + R(Ky * fv[k] - Kx * fu[k]), k};
    auto after = [](const Corner& p, const Corner& q) { return p.Y > q.Y || (p.Y == q.Y && p.X > q.X); };
    if (after(P[0], P[1])) { std::swap(P[0], P[1]); std::swap(P[2], P[3]); }
    if (after(P[0], P[2])) { std::swap(P[0], P[2]); std::swap(P[1], P[3]); }
    if (after(P[0], P[3])) std::swap(P[0], P[3]);
    if (after(P[0], P[1])) { std::swap(P[0], P[1]); std::swap(P[2], P[3]); }
    // Corners reach 2^34: the orientation product needs more than 64 bits.
    if (__int128(P[2].Y - P[0].Y) * (P[1].X - P[0].X) - __int128(P[1].Y - P[0].Y) * (P[2].X - P[0].X) < 0)
        std::swap(P[1], P[2]);
    const Rect64 C = cut64(a->dstClip ? rect64(*a->dstClip) : Rect64{0, 0, dst->width, dst->height},
        Rect64{0, 0, dst->width, dst->height});
    if (empty64(C))
        return 1;
    // Strength and destination weight clamped so the 16-bit lane products hold.
    const int64_t mode = a->alphaMode;
    const int64_t k = mode == 0 ? 255 : (mode == 3 ? -255 : int64_t(a->alpha));
    const int64_t strength = std::clamp<int64_t>(int64_t(a->tone) * k / 255, -255, 255);
    const int64_t D0 = std::clamp<int64_t>(a->dstWeights[0], 0, 255);
    int16_t add[4];
    for (int L2 = 0; L2 < 4; L2++)
        add[L2] = int16_t(uint16_t(uint32_t(a->toneAdd[L2]) & 0xFFFF));
    const int64_t start[4][2] = {{0, 0}, {U, 0}, {0, V}, {U, V}};
    const Step du = stepOf((Ky * U) / (uHi - uLo), 65536), dv = stepOf((Kx * V) / (vHi - vLo), 65536);
    const int64_t tvEnd = (T + 1) * 16;
    PixelWalk pw;
    walkPolygon(P, start, U, V, C.y1, C.y2, [&](const RowState& r) {
        int64_t corr = 0;
        if (r.srcU->zero() && r.leftEdge->whole == 0) {
            corr = (r.leftEdge->acc * 16) >> 16;
            if (r.leftEdge->sign * du.sign >= 0)
                corr = -corr;
        }
        int64_t xs = std::max(r.xl, C.x1), xe = std::min(r.xr + 1, C.x2);
        if (xe <= xs)
            return;
        pw.du = du;
        pw.dv = dv;
        pw.u = r.u;
        pw.v = r.v;
        pw.skip(xs - r.xl);
        uint32_t* drow = pixelRow(dst, r.y);
        for (int64_t x = xs; x < xe; x++, pw.next()) {
            const int64_t t = pw.u + corr, tv = pw.v;
            int64_t c;
            if (t < 0 || tv < 16 || tv >= tvEnd)
                c = 0;
            else if (t < 16)
                c = t * 255 / 16;
            else if (t < W * 16)
                c = 255;
            else if (t < (W + 1) * 16)
                c = ((W + 1) * 16 - t) * 255 / 16;
            else
                c = 0;
            const int fs = int(c * strength / 255);
            const int fd = int(255 - (255 - D0) * c / 255);
            drow[x] = beamPixel(colour, drow[x], (fs + 1) >> 1, (fd + 1) >> 1, add);
        }
    });
    return 1;
}

const uint8_t* DRAWdataRecords(int slot, int64_t first, int64_t count, int64_t recSize, int64_t* n)
{
    *n = 0;
    if (first < 0 || count <= 0 || recSize <= 0 || slot < 0 || slot >= DBUF_SLOTS)
        return nullptr;
    auto bytesFor = [&](int64_t k) { return uint64_t(first + k) * uint64_t(recSize); };
    if (first > int64_t(DBUF_MAX_BYTES) || !DBUFblock(slot, bytesFor(1)))
        return nullptr;
    // The largest count whose records all lie in the block.
    int64_t lo = 1, hi = std::min<int64_t>(count, int64_t(DBUF_MAX_BYTES));
    while (lo < hi) {
        int64_t mid = lo + (hi - lo + 1) / 2;
        if (DBUFblock(slot, bytesFor(mid)))
            lo = mid;
        else
            hi = mid - 1;
    }
    *n = lo;
    return static_cast<const uint8_t*>(DBUFblock(slot, bytesFor(lo))) + uint64_t(first) * uint64_t(recSize);
}

int32_t DRAWpolyline(DrawArgs* a)
{
    const CellRec* c = curDrawCell;
    const int32_t* f = a->prm ? a->prm->field : nullptr;
    if (!c || !f)
        return 1;
    int64_t n;
    const uint8_t* rec = DRAWdataRecords(f[1], f[2], f[3], 24, &n);
    if (!rec)
        return 1;
    const int64_t cosv = MATHcos(f[4]), sinv = MATHsin(f[4]);
    ExtPrmRec beam{};
    beam.field[1] = f[5];
    beam.field[6] = f[6];
    beam.field[7] = f[7];
    beam.field[8] = f[8];
    DrawArgs args = *a;
    args.prm = &beam;
    bool havePrev = false;
    int32_t px = 0, py = 0;
    auto truncSat = [](double v) {
        double t = std::trunc(v);
        if (!(t > -2147483648.0))
            return INT32_MIN;
        return t > 2147483647.0 ? INT32_MAX : int32_t(t);
    };
    for (int64_t i = 0; i < n; i++) {
        ByteReader br = BYTESreader(rec + i * 24, 24);
        uint32_t flags = BYTESu32(&br);
        uint32_t xb = BYTESu32(&br), yb = BYTESu32(&br);
        if (flags & 0x80000000u)
            continue;
        float xf, yf;
        std::memcpy(&xf, &xb, 4);
        std::memcpy(&yf, &yb, 4);
        const int64_t xs = truncSat(double(xf) * double(c->scaleX));
        const int64_t ys = truncSat(double(c->scaleY) * double(yf));
        const int32_t X = sat32(int64_t(c->x) + ((xs * cosv - ys * sinv) >> 16));
        const int32_t Y = sat32(int64_t(c->y) + ((xs * sinv + ys * cosv) >> 16));
        if (havePrev) {
            beam.field[2] = px;
            beam.field[3] = py;
            beam.field[4] = X;
            beam.field[5] = Y;
            activeDrawOpTable[DRAWOP_EFFECT_BASE + 6](&args);
        }
        px = X;
        py = Y;
        if (havePrev && (flags & 1))
            break;
        havePrev = true;
    }
    return 1;
}
