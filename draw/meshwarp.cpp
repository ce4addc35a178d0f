// Mesh warp: the destination is cut into 16 x 16 cells, each grid node says
// which source point its lattice point shows, and every pixel samples the
// point interpolated from its cell's corners (no filtering). The positions
// are 64-bit and worked out per visible line in closed form, so clipped
// lines cost nothing and no node sum can wrap.
#include <algorithm>
#include <vector>
#include "base/surface.h"
#include "draw/databuf.h"
#include "draw/pipeline.h"
#include "draw/warpfx.h"
#include "plat/bytes.h"

using namespace drawpipe;

namespace {

// d * n / 16 truncated toward zero.
inline int64_t part16(int64_t d, int64_t n)
{
    int64_t p = d * n;
    return p >= 0 ? p >> 4 : -((-p) >> 4);
}

// The C + 1 node points of grid row gy from column gx on: (base.x + 16c + x, base.y + y).
void nodeRow(const uint8_t* grid, uint64_t w, uint64_t gx, uint64_t gy, int64_t C, int64_t bx,
    int64_t by, int64_t* X, int64_t* Y)
{
    ByteReader br = BYTESreader(grid + 4 + 4 * (gy * w + gx), uint64_t(4 * (C + 1)));
    for (int64_t c = 0; c <= C; c++) {
        X[c] = bx + 16 * c + int16_t(BYTESu16(&br));
        Y[c] = by + int16_t(BYTESu16(&br));
    }
}

}  // namespace

int32_t DRAWmeshWarp(DrawArgs* a)
{
    SurfRec *src, *dst;
    if (!DRAWlockSurfaces(a, &src, &dst))
        return 0;
    const int32_t* f = a->prm ? a->prm->field : nullptr;
    if (!f)
        return 1;
    const int64_t C = f[4], R = f[5], gx = f[2], gy = f[3];
    // 255 cells across is the widest warp: 256 node columns.
    if (C <= 0 || R <= 0 || C > 255 || gx < 0 || gy < 0)
        return 1;
    const uint8_t* head = static_cast<const uint8_t*>(DBUFblock(f[1], 4));
    if (!head)
        return 1;
    ByteReader hr = BYTESreader(head, 4);
    const uint64_t gw = BYTESu16(&hr), gh = BYTESu16(&hr);
    // The window of nodes must lie inside the grid, and the grid inside its block.
    if (uint64_t(gx + C) >= gw || uint64_t(gy + R) >= gh)
        return 1;
    const uint8_t* grid = static_cast<const uint8_t*>(DBUFblock(f[1], 4 + 4 * gw * gh));
    if (!grid)
        return 1;
    // Samples come from the cell's source rectangle, cut to the surface.
    Rect64 S = rect64(a->srcRect);
    if (curDrawCell) {
        const CellRec& c = *curDrawCell;
        S = {c.srcX, c.srcY, int64_t(c.srcX) + c.srcW, int64_t(c.srcY) + c.srcH};
    }
    const Rect64 Sb = cut64(S, Rect64{0, 0, src->width, src->height});
    const Rect64 surfD = {0, 0, dst->width, dst->height};
    const Rect64 Cl = cut64(a->dstClip ? rect64(*a->dstClip) : surfD, surfD);
    const int64_t DX = a->dstRect.x1, DY = a->dstRect.y1;
    const int64_t XE = DX + 16 * C, YE = DY + 16 * R;
    const int64_t X0 = S.x1 + f[6], Y0 = S.y1 + f[7];
    const int64_t xs = std::max(DX, Cl.x1), xe = std::min(XE, Cl.x2);
    const int64_t ys = std::max(DY, Cl.y1), ye = std::min(YE, Cl.y2);
    if (empty64(Sb) || xe <= xs || ye <= ys)
        return 1;
    PixParams p;
    const int v = drawParams(*a, &p);
    const Rows rows = rowsOf<Fx::Select>(v, src == dst);
    const Rows straight = rowsOf<Fx::Plain>(v, false);
    static const uint8_t kOne = 1;
    const int n = int(xe - xs);
    static thread_local std::vector<uint32_t> buf;
    static thread_local std::vector<uint8_t> inside;
    buf.resize(size_t(n));
    inside.resize(size_t(n) + 8);  // the wide rows read whole groups
    int64_t Tx[256], Ty[256], Bx[256], By[256], Lx[256], Ly[256];
    int64_t rowRead = -1;
    bool rigid = false;
    const int64_t c0 = (xs - DX) >> 4, c1 = (xe - 1 - DX) >> 4;
    for (int64_t y = ys; y < ye; y++) {
        const int64_t r = (y - DY) >> 4, j = (y - DY) & 15;
        if (r != rowRead) {
            nodeRow(grid, gw, uint64_t(gx), uint64_t(gy + r), C, X0, Y0 + 16 * r, Tx, Ty);
            nodeRow(grid, gw, uint64_t(gx), uint64_t(gy + r + 1), C, X0, Y0 + 16 * (r + 1), Bx, By);
            rowRead = r;
            // A cell row whose nodes all share one offset is a plain copy of a block.
            rigid = src != dst;
            for (int64_t c = c0; c <= c1 + 1 && rigid; c++)
                rigid = Bx[c] == Tx[c] && By[c] == Ty[c] + 16 && Ty[c] == Ty[c0] && Tx[c] == Tx[c0] + 16 * (c - c0);
        }
        if (rigid) {
            const int64_t sy = Ty[c0] + j, sx0 = Tx[c0] + (xs - (DX + 16 * c0));
            const int64_t a = std::max<int64_t>(0, Sb.x1 - sx0), b = std::min<int64_t>(n, Sb.x2 - sx0);
            if (sy >= Sb.y1 && sy < Sb.y2 && a < b)
                straight.fn(pixelRow(src, sy) + sx0 + a, pixelRow(dst, y) + xs + a, int(b - a), p, nullptr);
            continue;
        }
        // The cells' left edges on this line: down each side edge.
        for (int64_t c = c0; c <= c1 + 1; c++) {
            Lx[c] = Tx[c] + part16(Bx[c] - Tx[c], j);
            Ly[c] = Ty[c] + part16(By[c] - Ty[c], j);
        }
        uint32_t* drow = pixelRow(dst, y);
        if (src == dst) {
            // Onto its own surface: read each source pixel just before its write.
            for (int64_t x = xs; x < xe; x++) {
                const int64_t c = (x - DX) >> 4, i = (x - DX) & 15;
                const int64_t sx = Lx[c] + part16(Lx[c + 1] - Lx[c], i);
                const int64_t sy = Ly[c] + part16(Ly[c + 1] - Ly[c], i);
                if (sx >= Sb.x1 && sx < Sb.x2 && sy >= Sb.y1 && sy < Sb.y2)
                    rows.one(pixelRow(src, sy) + sx, drow + x, 1, p, &kOne);
            }
            continue;
        }
        // Cells that move as a whole (no stretch across) read a run of one
        // source row straight; runs of such cells join. The others gather
        // their samples, with a flag for each that lies inside S.
        int64_t k = 0, gatherFrom = -1;
        int64_t runX = 0, runN = 0;
        const uint32_t* runSrc = nullptr;
        auto flushGather = [&] {
            if (gatherFrom >= 0)
                rows.fn(buf.data() + gatherFrom, drow + xs + gatherFrom, int(k - gatherFrom), p,
                    inside.data() + gatherFrom);
            gatherFrom = -1;
        };
        auto flushRun = [&] {
            if (runN > 0)
                straight.fn(runSrc, drow + runX, int(runN), p, nullptr);
            runN = 0;
        };
        uint32_t* bp = buf.data();
        uint8_t* ip = inside.data();
        const uint8_t* const sbase = src->pixels;
        const int64_t spitch = src->pitch, sx1 = Sb.x1, sx2 = Sb.x2, sy1 = Sb.y1, sy2 = Sb.y2;
        for (int64_t c = c0; c <= c1; c++) {
            const int64_t dx = Lx[c + 1] - Lx[c], dy = Ly[c + 1] - Ly[c];
            const int64_t cx = DX + 16 * c;
            const int64_t i0 = std::max<int64_t>(xs - cx, 0), i1 = std::min<int64_t>(xe - cx, 16);
            if (dx == 16 && dy == 0) {
                flushGather();
                const int64_t sy = Ly[c];
                const int64_t a = std::max(i0, Sb.x1 - Lx[c]), b = std::min(i1, Sb.x2 - Lx[c]);
                if (sy >= Sb.y1 && sy < Sb.y2 && a < b) {
                    const uint32_t* from = pixelRow(src, sy) + Lx[c] + a;
                    if (runN > 0 && runX + runN == cx + a && runSrc + runN == from) {
                        runN += b - a;
                    } else {
                        flushRun();
                        runX = cx + a;
                        runSrc = from;
                        runN = b - a;
                    }
                }
                k += i1 - i0;
                continue;
            }
            flushRun();
            if (gatherFrom < 0)
                gatherFrom = k;
            // Across the line in sixteenths: one addition per pixel and axis.
            // Locals only: the flag stores could alias anything reached through a pointer.
            int64_t ax = dx * i0, ay = dy * i0;
            const int64_t rx = dx < 0 ? 15 : 0, ry = dy < 0 ? 15 : 0;
            const int64_t lx = Lx[c], ly = Ly[c];
            for (int64_t i = i0; i < i1; i++, k++, ax += dx, ay += dy) {
                const int64_t sx = lx + ((ax + rx) >> 4), sy = ly + ((ay + ry) >> 4);
                const bool in = sx >= sx1 && sx < sx2 && sy >= sy1 && sy < sy2;
                ip[k] = in;
                bp[k] = in ? reinterpret_cast<const uint32_t*>(sbase + sy * spitch)[sx] : 0;
            }
        }
        flushGather();
        flushRun();
    }
    return 1;
}
