#include "scene/redraw.h"
#include <algorithm>
#include "base/display.h"
#include "base/surface.h"
#include "draw/surfcopy.h"
#include "script/vm.h"

int (*CELLframeDrawnHook)() = nullptr;

namespace {
constexpr uint32_t kNoKey = 0xFFFFFF;

// One run of equal tiles along a row or down a column: the tile's column
// (or row) in the 4 x 4 grid and how many times it repeats.
struct Run {
    int index;
    int64_t count;
};

// The runs of one axis: position 0 takes slot 0, 1 slot 1, 2 .. n + 1 slot 2
// and n + 2 slot 3; a position whose own slot is missing takes slot 3 when
// it is the last one. present(i) tells whether slot i exists.
template <class Present>
int axisRuns(int64_t n, Present present, Run out[4])
{
    const int64_t last = n + 2;
    int count = 0;
    if (last < 0)
        return 0;
    for (int64_t p = 0; p <= std::min<int64_t>(last, 1); p++) {
        if (present(int(p)))
            out[count++] = {int(p), 1};
        else if (p == last && present(3))
            out[count++] = {3, 1};
    }
    if (last >= 2) {
        if (n > 0 && present(2))
            out[count++] = {2, n};
        if (present(3))
            out[count++] = {3, 1};
    }
    return count;
}

// Leading items of a run of count steps from pos that end at or before 0.
int64_t hiddenLead(int64_t pos, int64_t step, int64_t count)
{
    if (pos + step > 0)
        return 0;
    return std::min(count, (-pos - step) / step + 1);
}

int32_t sat(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
}  // namespace

int CELLpartsBuilt(int32_t dst, int32_t dx, int32_t dy, int32_t src, int32_t sx, int32_t sy, int32_t tw,
    int32_t th, int32_t parts, int32_t cols, int32_t rows)
{
    const SurfRec* d = DXGLgetSurf(DXGLmapPage(dst));
    if (!d || !DXGLgetSurf(DXGLmapPage(src)))
        return 0;
    if (tw < 1 || th < 1)
        return 1;
    const uint32_t mask = uint32_t(parts) & 0xFFFF;
    auto tileBit = [](int t) { return 0x8000u >> t; };
    // The place of each present tile in the source strip.
    int64_t strip[16];
    int k = 0;
    for (int t = 0; t < 16; t++)
        strip[t] = (mask & tileBit(t)) ? k++ : -1;

    Run rowRuns[4];
    const int nRows = axisRuns(rows, [&](int r) { return (mask >> (12 - 4 * r) & 0xF) != 0; }, rowRuns);
    int64_t y = dy;
    for (int ri = 0; ri < nRows && y < d->height; ri++) {
        const Run& rr = rowRuns[ri];
        // Rows wholly above the destination draw nothing: step over them.
        const int64_t hidden = hiddenLead(y, th, rr.count);
        y += hidden * th;
        for (int64_t i = hidden; i < rr.count && y < d->height; i++, y += th) {
            const int tileRow = rr.index;
            Run colRuns[4];
            const int nCols =
                axisRuns(cols, [&](int c) { return strip[tileRow * 4 + c] >= 0; }, colRuns);
            int64_t x = dx;
            for (int ci = 0; ci < nCols && x < d->width; ci++) {
                const Run& cr = colRuns[ci];
                const int64_t off = strip[tileRow * 4 + cr.index] * tw;
                const SurfRect s = {sat(sx + off), sy, sat(sx + off + tw), sat(int64_t(sy) + th)};
                const int64_t left = hiddenLead(x, tw, cr.count);
                x += left * tw;
                for (int64_t j = left; j < cr.count && x < d->width; j++, x += tw) {
                    const SurfRect r = {int32_t(x), int32_t(y), sat(x + tw), sat(y + th)};
                    DRAWcopyRect(src, &s, dst, &r, kNoKey);
                }
            }
        }
    }
    return 1;
}

void CELLcmdRedrawWait(ArgCursor*)
{
    if (SCRreplayGuard())
        return;
    if (CELLframeDrawnHook && CELLframeDrawnHook() == 0)
        handlerStatus |= HS_WAIT;
}

void CELLcmdOvlCtrl(ArgCursor* c)
{
    int32_t on = 0;
    SCRgetIntArg(c, &on);
    overlaysOff = on == 0 ? 1 : 0;
    drawAll = 1;
}

void CELLcmdRedrawAll(ArgCursor*)
{
    drawAll = 1;
}

void CELLcmdForceNoDraw(ArgCursor* c)
{
    int32_t v = 0;
    SCRgetIntArg(c, &v);
    drawSuspend = v;
}

void CELLcmdPartsBuilt(ArgCursor* c)
{
    int32_t v[11] = {-1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t& x : v)
        SCRgetIntArg(c, &x);
    CELLpartsBuilt(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
}
