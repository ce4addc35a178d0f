#include "draw/runmap.h"
#include <cstdlib>
#include <cstring>

int drawRunMaps = 1;

// The block kept in SurfRec::runMap: this head, then a run count per row
// (-1 until the row is made), then each row's runs.
struct RunMapHead {
    const uint8_t* pixels;
    int32_t width, height, pitch;
    int32_t rows;  // 0: the pixels were seen once at this count, no rows yet
    int32_t cap;  // runs a row can hold: one per block
    uint64_t writes;
};

namespace {
inline int32_t* countsOf(RunMapHead* m) { return reinterpret_cast<int32_t*>(m + 1); }
inline uint32_t* runsOf(RunMapHead* m, int64_t y)
{
    return reinterpret_cast<uint32_t*>(countsOf(m) + m->height) + y * m->cap;
}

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
    m->rows = 0;
    m->cap = 0;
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
}  // namespace

RunMapHead* DRAWrunMapOf(SurfRec* src)
{
    if (!src || !src->pixels || src->bytesPerPixel != 4 || src->width <= 0 || src->height <= 0)
        return nullptr;
    RunMapHead* m = static_cast<RunMapHead*>(src->runMap);
    if (m && current(m, src)) {
        if (m->rows)
            return m;
        // Seen before at this count: now the rows are worth making.
        const int64_t cap = (int64_t(src->width) + RUN_BLOCK - 1) / RUN_BLOCK;
        const int64_t bytes = int64_t(sizeof(RunMapHead)) + int64_t(src->height) * 4 +
            int64_t(src->height) * cap * 4;
        auto* grown = static_cast<RunMapHead*>(std::realloc(m, size_t(bytes)));
        if (!grown)
            return nullptr;
        src->runMap = grown;
        grown->rows = 1;
        grown->cap = int32_t(cap);
        std::memset(countsOf(grown), 0xFF, size_t(grown->height) * 4);
        return grown;
    }
    if (!m || m->rows) {
        // Shrink to a head: the rows of changed pixels are of no use.
        std::free(m);
        m = static_cast<RunMapHead*>(std::malloc(sizeof(RunMapHead)));
        src->runMap = m;
        if (!m)
            return nullptr;
    }
    stamp(m, src);
    return nullptr;
}

const uint32_t* DRAWrunRow(RunMapHead* m, int64_t y, int* count)
{
    int32_t* counts = countsOf(m);
    uint32_t* runs = runsOf(m, y);
    if (counts[y] < 0) {
        const uint32_t* p = reinterpret_cast<const uint32_t*>(m->pixels + y * m->pitch);
        int n = 0;
        for (int64_t x = 0; x < m->width; x += RUN_BLOCK) {
            const int64_t end = x + RUN_BLOCK < m->width ? x + RUN_BLOCK : m->width;
            const uint32_t kind = blockKind(p + x, int(end - x));
            if (n > 0 && runKind(runs[n - 1]) == kind)
                runs[n - 1] = uint32_t(end) | kind << 24;
            else
                runs[n++] = uint32_t(end) | kind << 24;
        }
        // A short clear or opaque run between others saves less than the
        // break in the drawing costs: it is drawn as mixed.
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
        counts[y] = k;
    }
    *count = counts[y];
    return runs;
}
