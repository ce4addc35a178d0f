// Parameter records: listing the available ones of a full table (1,024
// records, each with every test in play) as a screen of choices does, and
// one test with its rolled result block.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "game/slgprm.h"
#include "lib/handler_call.h"

namespace {

// Both benchmarks work on the same global tables, so each calls this first and does not depend on
// which ran before.
void fill()
{
    SLGreset();
    std::memset(RegisterFile, 0, sizeof RegisterFile);
    const int32_t a[8] = {100, 101, 102, 140, 180, 181, 200, 240};
    const int32_t b[8] = {300, 303, 310, 0, 0, 0, 0, 0};
    std::memcpy(slgRegA, a, sizeof a);
    std::memcpy(slgRegB, b, sizeof b);
    for (int row = 0; row < 3; row++) {
        // The rows start at 400, 410 and 420, and at 500, 520 and 540.
        slgSlotRow[row][0] = 400 + 10 * row;
        slgSlotRow[row][1] = 500 + 20 * row;
    }
    slgSlotRow[2][2] = 560;
    slgSlotRow[2][3] = 570;
    RegisterFile[180] = 1;
    RegisterFile[300] = 2007;
    // Registers 500 to 559 get 100 to 159: twenty for each of the three starts above, ending just
    // before 560.
    for (int i = 0; i < 60; i++) RegisterFile[500 + i] = 100 + i;
    for (int r = 0; r < SLG_RECORD_MAX; r++) {
        SlgParamRec& p = slgParams.rec[r];
        p.id = r + 1;
        p.cond[0] = 1;
        p.cond[1] = 0x10000 | 0x100000;
        p.cond[4] = -1;
        p.needDone[0] = r + 1;
        p.needBits[0] = 3;
        // The limits are wide: the values 100 to 159 seeded above lie well between 1 and 100000.
        for (int i = 0; i < 8; i++) {
            p.weights[i] = 1000;
            p.minLow[i] = 1;
            p.maxHigh[i] = 100000;
        }
        p.range[2] = 10000;
        p.range[3] = 10000;
        p.dateTo = 1 << 30;
    }
    slgParams.count = SLG_RECORD_MAX;
}

void BM_SlgListFullTable(benchmark::State& state)
{
    fill();
    for (auto _ : state) {
        // The handler is called directly, so no script statement is timed. A first argument of
        // 0x41 asks for the listing, 0x30 below for the single test.
        TESTcallHandler(SLGcmdSLGPrmCtrl, {0x41, 1000, 64, 1, 1, 0});
        benchmark::DoNotOptimize(RegisterFile[100]);
    }
    // Counts records, not calls: one round is 1,024 items.
    state.SetItemsProcessed(state.iterations() * SLG_RECORD_MAX);
}
BENCHMARK(BM_SlgListFullTable)->Unit(benchmark::kMicrosecond);

void BM_SlgTestAndRoll(benchmark::State& state)
{
    fill();
    for (auto _ : state) {
        TESTcallHandler(SLGcmdSLGPrmCtrl, {0x30, 1, 5, 1, 1, 1});
        benchmark::DoNotOptimize(RegisterFile[419]);
    }
}
BENCHMARK(BM_SlgTestAndRoll);

}  // namespace
