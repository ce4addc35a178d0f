// The page start's history step on a full history of 8,000 entries: the
// search back through every entry for a revisit, then the oldest page
// dropped to make room. Beside it, the plain append of a history with room,
// the floor of the step.
#include <benchmark/benchmark.h>
#include <cstring>
#include "engine/reset.h"
#include "game/filereg.h"
#include "game/history.h"
#include "game/pagetable.h"
#include "game/snapshot.h"
#include "script/compiler.h"
#include "script/image.h"
#include "script/vm.h"

namespace {
// The running script registered, its page 1 placed in it, a history of
// other pages.
bool setUp()
{
    ENGreset();
    ScriptCompileResult img;
    const char src[] = ":Start\nWait 1\n";
    if (!SCRcompileSource(src, sizeof src - 1, &img)) return false;
    curSlot = SCRloadScriptFromMemory("a.gks", img.image.data(), img.image.size());
    if (!curSlot) return false;
    std::strcpy(FileRegistry.entry[0].name, "a.gks");
    FileRegistry.entry[0].id = 1;
    FileRegistry.count = 1;
    PageInfo.scriptId[1] = 1;
    return true;
}

void fill(int n)
{
    for (int i = 0; i < n; i++) PageHistory.ids[i] = 2 + uint32_t(i % 1000);
    PageHistory.count = n;
}

void BM_HistoryEnterFull(benchmark::State& st)
{
    if (!setUp()) return st.SkipWithError("no script");
    fill(SNAP_HISTORY_MAX);
    for (auto _ : st) {
        // Page 1 is never in the history: the whole search, then the drop.
        PAGEenterHistory(1);
        PageHistory.ids[PageHistory.count - 1] = 3;
        benchmark::DoNotOptimize(PageHistory.count);
    }
    ENGreset();
}
BENCHMARK(BM_HistoryEnterFull);

void BM_HistoryAppendWithRoom(benchmark::State& st)
{
    if (!setUp()) return st.SkipWithError("no script");
    fill(SNAP_HISTORY_MAX / 2);
    for (auto _ : st) {
        PAGEappendHistory(3);
        PageHistory.count--;
        benchmark::DoNotOptimize(PageHistory.count);
    }
    ENGreset();
}
BENCHMARK(BM_HistoryAppendWithRoom);
}  // namespace
