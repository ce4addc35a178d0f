#include "draw/runmap.h"
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "draw/pipeline.h"

int drawRunMaps = 1;

namespace {
// Whether a run map or weighed copy was made of the surface's pixels as they are.
template <class Head>
inline bool current(const Head* m, const SurfRec* s)
{
    return m->pixels == s->pixels && m->writes == s->writes && m->width == s->width &&
        m->height == s->height && m->pitch == s->pitch;
}

// A fresh head in slot for the surface's pixels, drawn from pixels so far;
// whatever the slot held (of other pixels) is of no use. Null without memory.
template <class Head>
Head* freshHead(void** slot, const SurfRec* s, int64_t pixels)
{
    if (!*slot || static_cast<Head*>(*slot)->made) {
        std::free(*slot);
        *slot = std::malloc(sizeof(Head));
        if (!*slot)
            return nullptr;
    }
    Head* m = static_cast<Head*>(*slot);
    *m = Head{};
    m->pixels = s->pixels;
    m->width = s->width;
    m->height = s->height;
    m->pitch = s->pitch;
    m->writes = s->writes;
    m->drawn = pixels;
    return m;
}

uint32_t blockKind(const uint32_t* p, int n)
{
    uint32_t all = 0xFFFFFFFFu, any = 0;
    for (int k = 0; k < n; k++) {
        all &= p[k];
        any |= p[k];
    }
    if ((any >> 24) == 0)
        return RUN_CLEAR;
    return (all >> 24) == 0xFF ? RUN_OPAQUE : RUN_MIXED;
}

// The runs of one row into runs (room for a run per block); their count.
int rowRuns(const uint32_t* p, int64_t width, uint32_t* runs)
{
    int n = 0;
    for (int64_t x = 0; x < width; x += RUN_BLOCK) {
        const int64_t end = x + RUN_BLOCK < width ? x + RUN_BLOCK : width;
        const uint32_t kind = blockKind(p + x, int(end - x));
        if (n > 0 && runKind(runs[n - 1]) == kind)
            runs[n - 1] = uint32_t(end) | kind << 24;
        else
            runs[n++] = uint32_t(end) | kind << 24;
    }
    // A short clear or opaque run between others saves less than the break
    // in the drawing costs: it is drawn as mixed.
    int k = 0;
    int64_t from = 0;
    for (int i = 0; i < n; i++) {
        const int64_t end = runEnd(runs[i]);
        uint32_t kind = runKind(runs[i]);
        if (kind != RUN_MIXED && end - from < RUN_MIN)
            kind = RUN_MIXED;
        from = end;
        if (k > 0 && runKind(runs[k - 1]) == kind)
            runs[k - 1] = uint32_t(end) | kind << 24;
        else
            runs[k++] = uint32_t(end) | kind << 24;
    }
    return k;
}

// Makes the runs of every row; null without memory.
RunMapHead* make(RunMapHead* m)
{
    const int64_t h = m->height, cap = (int64_t(m->width) + RUN_BLOCK - 1) / RUN_BLOCK;
    std::vector<uint32_t> runs;
    std::vector<int32_t> first(static_cast<size_t>(h) + 1);
    std::vector<uint32_t> row(static_cast<size_t>(cap));
    int useful = 0;
    for (int64_t y = 0; y < h; y++) {
        first[size_t(y)] = int32_t(runs.size());
        const int n = rowRuns(reinterpret_cast<const uint32_t*>(m->pixels + y * m->pitch), m->width, row.data());
        useful |= n > 1 || runKind(row[0]) != RUN_MIXED;
        runs.insert(runs.end(), row.begin(), row.begin() + n);
    }
    first[size_t(h)] = int32_t(runs.size());
    const size_t bytes = sizeof(RunMapHead) + first.size() * 4 + runs.size() * 4;
    auto* grown = static_cast<RunMapHead*>(std::realloc(m, bytes));
    if (!grown)
        return nullptr;
    grown->made = 1;
    grown->useful = useful;
    std::memcpy(grown + 1, first.data(), first.size() * 4);
    std::memcpy(reinterpret_cast<int32_t*>(grown + 1) + first.size(), runs.data(), runs.size() * 4);
    return grown;
}
}  // namespace

RunMapHead* DRAWrunMapOf(SurfRec* src, int64_t pixels)
{
    if (!src || !src->pixels || src->bytesPerPixel != 4 || src->width <= 0 || src->height <= 0)
        return nullptr;
    RunMapHead* m = static_cast<RunMapHead*>(src->runMap);
    if (m && current(m, src)) {
        if (!m->made) {
            // The runs are worth making once these pixels have been drawn
            // from as much as the whole picture.
            if (m->drawn < int64_t(m->width) * m->height) {
                m->drawn += pixels;
                return nullptr;
            }
            RunMapHead* made = make(m);
            if (!made)
                return nullptr;
            src->runMap = m = made;
        }
        return m->useful ? m : nullptr;
    }
    freshHead<RunMapHead>(&src->runMap, src, pixels);
    return nullptr;
}

int drawWeighed = 1;

namespace {
// Fills the copy: the blend of every row onto clear pixels leaves the
// shares, W(e, s) + W(255 - e, 0); onto white it adds W(255 - e, 255), which
// is 2h - 1 for h = (256 - e) >> 1 from 1 to 128, and 0 for h = 0. Then
// counts the groups of eight (from each row's start) that are neither all
// clear nor all opaque.
void weigh(WeighedHead* w, const uint8_t* pixels, int a)
{
    int64_t groups = 0, mixed = 0;
    using namespace drawpipe;
    const drawpipe::RowFn fn = rowsOf<Fx::Plain>(w->mode << V_MODE_SHIFT, false).fn;
    const PixParams p{0xFFFFFFu, a, 128, {0, 0, 0, 0}};
    std::vector<uint32_t> white(static_cast<size_t>(w->width));
    for (int64_t y = 0; y < w->height; y++) {
        const uint32_t* s = reinterpret_cast<const uint32_t*>(pixels + y * w->pitch);
        uint32_t* share = const_cast<uint32_t*>(DRAWweighedShares(w, y));
        uint8_t* h = const_cast<uint8_t*>(DRAWweighedWeights(w, y));
        std::memset(share, 0, white.size() * 4);
        std::fill(white.begin(), white.end(), 0xFFFFFFFFu);
        fn(s, share, w->width, p, nullptr);
        fn(s, white.data(), w->width, p, nullptr);
        for (size_t x = 0; x < white.size(); x++)
            h[x] = uint8_t((((white[x] & 0xFF) - (share[x] & 0xFF)) + 1) >> 1);
        for (int64_t x = 0; x < w->width; x += 8, groups++) {
            uint32_t all = 0xFF, any = 0;
            for (int64_t k = x; k < std::min<int64_t>(x + 8, w->width); k++)
                all &= h[k], any |= h[k];
            mixed += any != 0 && all != 128;
        }
    }
    w->mixed = 4 * mixed >= 3 * groups;
}

// The alpha a copy is kept at: mode 0 weighs by the source's alpha alone.
inline int keyAlpha(int mode, int a) { return mode == 0 ? 255 : a; }

// Whether w was made (or is being noted) for src's pixels as they are, at
// this mode and alpha.
bool keyed(const WeighedHead* w, const SurfRec* src, int mode, int a)
{
    return w && current(w, src) && w->mode == mode && w->alpha == keyAlpha(mode, a);
}
}  // namespace

const WeighedHead* DRAWweighedMade(const SurfRec* src, int mode, int a)
{
    const auto* w = src ? static_cast<const WeighedHead*>(src->weighed) : nullptr;
    return keyed(w, src, mode, a) && w->made ? w : nullptr;
}

WeighedHead* DRAWweighedOf(SurfRec* src, int mode, int a, int64_t pixels)
{
    if (!src || !src->pixels || src->bytesPerPixel != 4 || src->width <= 0 || src->height <= 0)
        return nullptr;
    WeighedHead* w = static_cast<WeighedHead*>(src->weighed);
    if (keyed(w, src, mode, a)) {
        if (w->made)
            return w;
        if (w->drawn < int64_t(w->width) * w->height) {
            w->drawn += pixels;
            return nullptr;
        }
        // Five bytes a pixel, checked in 64 bits.
        const uint64_t area = uint64_t(w->width) * uint64_t(w->height);
        auto* grown = area <= (uint64_t(PTRDIFF_MAX) - sizeof(WeighedHead)) / 5
            ? static_cast<WeighedHead*>(std::realloc(w, sizeof(WeighedHead) + size_t(area) * 5))
            : nullptr;
        if (!grown) {
            // Tried again once as many pixels more are drawn.
            w->drawn = 0;
            return nullptr;
        }
        src->weighed = w = grown;
        weigh(w, src->pixels, a);
        w->made = 1;
        return w;
    }
    // A copy at another mode or alpha is of no use either.
    w = freshHead<WeighedHead>(&src->weighed, src, pixels);
    if (w) {
        w->mode = mode;
        w->alpha = keyAlpha(mode, a);
    }
    return nullptr;
}
