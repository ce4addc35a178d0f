// Plain draws: the pipeline of draw/pipeline.h at the source's own size, or
// stretched and mirrored by nearest-neighbour sampling.
#include <algorithm>
#include <vector>
#include "base/surface.h"
#include "draw/drawop.h"
#include "draw/pipeline.h"
#include "draw/runrows.h"

using namespace drawpipe;

namespace {
inline bool rectEmpty(const SurfRect& r) { return r.x2 <= r.x1 || r.y2 <= r.y1; }
}  // namespace

int32_t DRAWblitPlan(DrawArgs* a, BlitPlan* plan)
{
    plan->rows = 0;
    // In 64 bits: rectangles from scripts may lie anywhere without wrapping.
    Rect64 S, D;
    if (!sameSizeRects(*a, &S, &D))
        return 1;
    SurfRec *src, *dst;
    if (!DRAWlockSurfaces(a, &src, &dst))
        return 0;
    PixParams p;
    int v = drawParams(*a, &p);
    if (!cutToSurfaces(&S, &D, src, dst))
        return 1;
    const int n = int(D.x2 - D.x1);
    // A clear source pixel leaves the destination as it is unless tone adds
    // to its alpha; an opaque one of a plain source-alpha draw is the source.
    const bool skipClear = !(v & V_IGNORE) && (!(v & V_TONE) || p.add[3] <= 0);
    const bool skips = drawRunMaps && skipClear && src != dst && runRowOf(v);
    const bool walks = skips && n >= 2 * int(RUN_BLOCK);
    const int64_t pixels = int64_t(n) * (D.y2 - D.y1);
    const RunMapHead* map = walks ? DRAWrunMapOf(src, pixels) : nullptr;
    // A blend of a picture without runs worth walking draws from its weighed
    // copy; a narrow one, from a copy wider draws have made.
    const int mode = v >> V_MODE_SHIFT;
    const bool weighs = skips && !map && drawWeighed && weighedRows() && (v & (V_KEY | V_IGNORE | V_TONE)) == 0 &&
        mode <= 1;
    const WeighedHead* weighed = !weighs ? nullptr
        : walks                          ? DRAWweighedOf(src, mode, p.a, pixels)
        : n >= 8                         ? DRAWweighedMade(src, mode, p.a)
                                         : nullptr;
    *plan = BlitPlan{};
    plan->src = src;
    plan->dst = dst;
    plan->sx = S.x1;
    plan->sy = S.y1;
    plan->dx = D.x1;
    plan->dy = D.y1;
    plan->n = n;
    plan->rows = int32_t(D.y2 - D.y1);
    plan->variant = v;
    plan->copyOpaque = (v & (V_KEY | V_IGNORE | V_TONE)) == 0 && mode == 0;
    plan->key = p.key;
    plan->a = p.a;
    plan->f = p.f;
    std::copy(p.add, p.add + 4, plan->add);
    plan->map = map;
    plan->weighs = weighed != nullptr;
    return 1;
}

void DRAWblitRows(const BlitPlan& plan, int64_t y1, int64_t y2)
{
    const int64_t from = std::max<int64_t>(y1 - plan.dy, 0), to = std::min<int64_t>(y2 - plan.dy, plan.rows);
    if (from >= to)
        return;
    const PixParams p{plan.key, plan.a, plan.f, {plan.add[0], plan.add[1], plan.add[2], plan.add[3]}};
    const SurfRec* src = plan.src;
    SurfRec* dst = plan.dst;
    // Overlapping rows of one surface run pixel by pixel so that writes are seen.
    const RowFn fn = rowsOf<Fx::Plain>(plan.variant, src == dst).fn;
    const WeighedHead* weighed = plan.weighs ? DRAWweighedMade(src, plan.variant >> V_MODE_SHIFT, plan.a) : nullptr;
    const RunMapHead* map = plan.map;
    const RunRowFn walk = map ? runRowOf(plan.variant) : nullptr;
    if (weighed) {
        const int64_t sy = plan.sy + from;
        const WeighedRows rows{DRAWweighedShares(weighed, sy) + plan.sx, DRAWweighedWeights(weighed, sy) + plan.sx,
            weighed->width, dst->pixels + (plan.dy + from) * dst->pitch + plan.dx * 4, dst->pitch, plan.n,
            to - from};
        if (weighed->mixed)
            weighedRowsAvx2<false>(rows);
        else
            weighedRowsAvx2<true>(rows);
        return;
    }
    for (int64_t y = from; y < to; y++) {
        const int64_t sy = plan.sy + y;
        const uint32_t* sp = reinterpret_cast<const uint32_t*>(src->pixels + sy * src->pitch + plan.sx * 4);
        uint32_t* dp = reinterpret_cast<uint32_t*>(dst->pixels + (plan.dy + y) * dst->pitch + plan.dx * 4);
        if (!map) {
            fn(sp, dp, plan.n, p, nullptr);
            continue;
        }
        int count = 0;
        const uint32_t* runs = DRAWrunRow(map, sy, &count);
        if (count == 1 && runKind(runs[0]) == RUN_MIXED)
            fn(sp, dp, plan.n, p, nullptr);
        else
            walk(sp, dp, plan.n, p, runs, count, plan.sx, plan.copyOpaque);
    }
}

int32_t DRAWblit(DrawArgs* a)
{
    BlitPlan plan;
    const int32_t r = DRAWblitPlan(a, &plan);
    if (plan.rows > 0)
        DRAWblitRows(plan, plan.dy, plan.dy + plan.rows);
    return r;
}

int32_t DRAWblitScaled(DrawArgs* a)
{
    if (rectEmpty(a->dstRect))
        return 1;
    SurfRec *src, *dst;
    if (!DRAWlockSurfaces(a, &src, &dst))
        return 0;
    PixParams p;
    int v = drawParams(*a, &p);
    const SurfRect R = a->dstRect;
    const SurfRect Sr = a->srcRect;
    // Source extents are limited so that the 16.16 products fit in 32 bits.
    int64_t sw = std::clamp<int64_t>(int64_t(Sr.x2) - Sr.x1, -32767, 32767);
    int64_t sh = std::clamp<int64_t>(int64_t(Sr.y2) - Sr.y1, -32767, 32767);
    int64_t dw = int64_t(R.x2) - R.x1, dh = int64_t(R.y2) - R.y1;
    int32_t rx = int32_t(sw * 65536 / dw), ry = int32_t(sh * 65536 / dh);
    DrawFixStep stx, sty;
    DRAWfixStep(&stx, rx, 65536);
    DRAWfixStep(&sty, ry, 65536);
    // Without a clip nothing bounds the writes but the surface itself.
    SurfRect clip = a->dstClip ? *a->dstClip : SurfRect{0, 0, dst->width, dst->height};
    clip.x1 = std::max(clip.x1, 0);
    clip.y1 = std::max(clip.y1, 0);
    clip.x2 = std::min(clip.x2, dst->width);
    clip.y2 = std::min(clip.y2, dst->height);
    int64_t x0 = std::max<int64_t>(R.x1, clip.x1), x1 = std::min<int64_t>(R.x2, clip.x2);
    int64_t y0 = std::max<int64_t>(R.y1, clip.y1), y1 = std::min<int64_t>(R.y2, clip.y2);
    if (x0 >= x1 || y0 >= y1)
        return 1;
    const int n = int(x1 - x0);
    const uint64_t arx = uint64_t(rx < 0 ? -int64_t(rx) : rx);
    const uint64_t ary = uint64_t(ry < 0 ? -int64_t(ry) : ry);
    // Sample column of every visible destination column, worked out once for all
    // rows: i * |rx| / 65536 is what the 16.16 accumulator reaches after i steps.
    // Clipped columns still count, so clipping never shifts the picture; samples
    // outside the source surface are skipped.
    static thread_local std::vector<int32_t> cols;
    static thread_local std::vector<uint32_t> rowBuf;
    cols.resize(n);
    for (int k = 0; k < n; k++) {
        uint64_t i = uint64_t(x0 + k - R.x1);
        int64_t sx = int64_t(Sr.x1) + stx.sign * int64_t((i * arx) >> 16);
        cols[k] = (sx < 0 || sx >= src->width) ? -1 : int32_t(sx);
    }
    bool self = src == dst;
    const Rows rows = rowsOf<Fx::Plain>(v, false);
    RowFn fn = rows.fn, one = rows.one;
    // Columns move one way, so those inside the source form one run.
    int kb = 0, ke = n;
    while (kb < n && (cols[kb] < 0 || cols[kb] >= src->width))
        kb++;
    while (ke > kb && (cols[ke - 1] < 0 || cols[ke - 1] >= src->width))
        ke--;
    if (kb >= ke)
        return 1;
    rowBuf.resize(n);
    // The visible run of columns, gathered eight at a time where the processor can.
    const int m = ke - kb;
    static thread_local std::vector<int32_t> lead, perm;
    const bool wide = useWide && !self;
    if (wide) {
        lead.resize(size_t(m / 8) + 1);
        perm.resize(size_t(m) + 8);
        gatherPlan(cols.data() + kb, m, src->width, lead.data(), perm.data());
    }
    int64_t gathered = -1;
    for (int64_t y = y0; y < y1; y++) {
        uint64_t j = uint64_t(y - R.y1);
        int64_t sy = int64_t(Sr.y1) + sty.sign * int64_t((j * ary) >> 16);
        if (sy < 0 || sy >= src->height)
            continue;
        const uint32_t* srow = reinterpret_cast<const uint32_t*>(src->pixels + sy * src->pitch);
        uint32_t* drow = reinterpret_cast<uint32_t*>(dst->pixels + y * dst->pitch);
        if (self) {
            for (int k = kb; k < ke; k++)
                one(srow + cols[k], drow + x0 + k, 1, p, nullptr);
            continue;
        }
        // An enlarged picture repeats source rows: gather each once.
        if (sy != gathered) {
#if defined(DRAW_HAVE_AVX2)
            if (wide)
                gatherRowAvx2(srow, cols.data() + kb, lead.data(), perm.data(), rowBuf.data() + kb, m);
            else
#endif
                gatherRowScalar(srow, cols.data() + kb, rowBuf.data() + kb, m);
            gathered = sy;
        }
        fn(rowBuf.data() + kb, drow + x0 + kb, m, p, nullptr);
    }
    return 1;
}
