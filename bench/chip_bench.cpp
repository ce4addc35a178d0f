// One chip update pass against the 16 ms frame: 4096 live chips (preset-0
// heads spawning into a full table and their members, each moved,
// projected and faded in a cell; 256 of them without spawning), and a
// pass over an empty table.
#include <benchmark/benchmark.h>
#include <cstring>
#include "scene/chip.h"
#include "scene/reset.h"
#include "script/cell.h"
#include "script/math.h"

namespace {

constexpr int kHeads = 16;

void fillTable(int live)
{
    SCENEreset();
    for (int c = 0; c < CELL_DRAWABLE; c++)
        if (!CellTable[c])
            CELLalloc(c);
    CHIPresetCamera(0);
    mathRandomState = 12345;
    // Preset-0 heads: spawn kind 1, a burst of 2 a pass, members of move
    // kind 2 (move, fade with depth), a camera chip.
    for (int h = 0; h < kHeads; h++) {
        const int32_t n = CHIPalloc(0);
        int32_t* w = ChipTable[n].w;
        w[2] = 1, w[3] = 1, w[5] = 2, w[6] = 250, w[7] = 2, w[8] = h == 0 ? 1 : 0, w[9] = 2;
        w[11] = 0, w[12] = 1, w[13] = CELL_DRAWABLE;
        const int32_t b[14] = {0, 70, 0, 0, 45, 0, 0, 95, -160, 960, -120, 720, 0, 0};
        std::memcpy(&w[14], b, 12 * sizeof(int32_t));
        // World bounds wide enough that no member leaves during the run.
        const int32_t world[6] = {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX};
        std::memcpy(&w[26], world, sizeof world);
        w[32] = 0x101;
        const int32_t vol[6] = {0, -1536, 0, 3072, -1536, 3072};
        std::memcpy(&w[33], vol, sizeof vol);
        w[49] = 768, w[55] = 0x880048, w[57] = 6, w[62] = 4, w[64] = 6, w[79] = 256, w[86] = 256;
        w[95] = 0, w[101] = 65536;
        // Below a full table the spawns would search the cells each pass.
        if (live < CHIP_LAST)
            w[2] = 0;
    }
    // Members fill the table; they share the cells, one each in turn.
    for (int i = kHeads; i < live && CHIPalloc(1 + i % kHeads); i++) {
    }
    for (int n = kHeads + 1; n <= live; n++) {
        int32_t* w = ChipTable[n].w;
        const int32_t g = w[1];
        std::memcpy(w, ChipTable[g].w, sizeof(ChipRec));
        w[0] = n;
        const int32_t c = n % CELL_DRAWABLE;
        w[10] = c, w[11] = c, w[13] = c + 1;
        const int32_t a = int32_t(MATHrandom(65536));
        w[43] = int32_t((int64_t(MATHrandom(3072)) * MATHsin(a)) >> 16);
        w[45] = int32_t((int64_t(MATHrandom(3072)) * MATHcos(a)) >> 16);
        w[44] = -1536;
    }
}

}  // namespace

static void BM_ChipPassFullTable(benchmark::State& state)
{
    fillTable(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CHIPupdateAll());
    state.counters["live"] = chipLiveCount;
    // The share of the 16 ms frame one pass takes, in percent.
    state.counters["pct_of_16ms"] = benchmark::Counter(16e-3 / 100, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
    SCENEreset();
}
// 4096 is the full table; a small one shows the cost of a chip held in cache.
BENCHMARK(BM_ChipPassFullTable)->Arg(4096)->Arg(256)->Unit(benchmark::kMicrosecond);

static void BM_ChipPassEmptyTable(benchmark::State& state)
{
    SCENEreset();
    for (auto _ : state)
        benchmark::DoNotOptimize(CHIPupdateAll());
}
BENCHMARK(BM_ChipPassEmptyTable);
