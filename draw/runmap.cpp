#include "draw/runmap.h"
#include <cstdlib>
#include <cstring>
#include <vector>

int drawRunMaps = 1;

namespace {
inline bool current(const RunMapHead* m, const SurfRec* s)
{
    return m->pixels == s->pixels && m->writes == s->writes && m->width == s->width &&
        m->height == s->height && m->pitch == s->pitch;
}

void stamp(RunMapHead* m, const SurfRec* s)
{
    m->pixels = s->pixels;
    m->width = s->width;
    m->height = s->height;
    m->pitch = s->pitch;
    m->writes = s->writes;
    m->made = 0;
    m->useful = 0;
    m->drawn = 0;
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
    if (!m || m->made) {
        // Back to a head: the runs of changed pixels are of no use.
        std::free(m);
        m = static_cast<RunMapHead*>(std::malloc(sizeof(RunMapHead)));
        src->runMap = m;
        if (!m)
            return nullptr;
    }
    stamp(m, src);
    m->drawn = pixels;
    return nullptr;
}
