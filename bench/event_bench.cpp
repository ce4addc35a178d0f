// The event scheduler's selection pass over a full event table (1,024
// eligible events drawn into five queues), and one map-screen frame with
// ten animated pins.
#include <benchmark/benchmark.h>
#include <cstring>
#include "base/surface.h"
#include "game/event.h"
#include "game/evtmap.h"
#include "lib/handler_call.h"
#include "script/cell.h"

namespace {

void fullTable()
{
    // Starts from zero, so what an earlier benchmark left in the table cannot change the work.
    std::memset(&EvtTables, 0, sizeof EvtTables);
    RegisterFile[200] = 1;
    for (int i = 0; i < EVT_EVENT_MAX; i++) {
        EvtEventRec& e = EvtTables.events[i];
        e.id = i;
        // Every event looks at register 200, set to 1 above, so none drops out early.
        e.eligibilityReg = 200;
        e.queue = i % EVT_QUEUES;
        // 1,024 events over 80 groups make 12 or 13 to a group, far above the limit of 2 set
        // below.
        e.groupId = i % 80;
        e.maxPerGroup = 2;
        e.chance = 2;
        e.initialTimer = 3;
    }
    EvtTables.eventCount = EVT_EVENT_MAX;
}

void BM_SelectionPass(benchmark::State& state)
{
    fullTable();
    RegisterFile[201] = 1234;
    for (auto _ : state) {
        // Empties the queues so that each pass has the full selection to do; the clearing is timed
        // with it.
        std::memset(EvtQueues, 0, sizeof EvtQueues);
        TESTcallHandler(EVTcmdEvtCtrl, {0x30, 201, 1});
        benchmark::DoNotOptimize(EvtQueues[0].count);
    }
    state.SetItemsProcessed(state.iterations() * EVT_EVENT_MAX);
}
BENCHMARK(BM_SelectionPass);

void BM_MapFrame(benchmark::State& state)
{
    CELLstartup();
    fullTable();
    DXGLcreateSurf(500, 64, 20, 0);
    // Two 16x20 frames side by side, then a zeroed record.
    SurfCellRec frames[3] = {{0, 0, 16, 20, 8, 20}, {16, 0, 16, 20, 8, 20}, {}};
    DXGLsetCellTable(500, frames, 1);
    EvtTables.groupCount = 2;
    for (int k = 0; k < EVT_ROW_PAIRS; k++) {
        // Alternates 0 and 1 along the row.
        EvtTables.groups[1].rows[0][k][0] = k & 1;
        EvtTables.groups[1].rows[0][k][1] = 1;
    }
    EvtTables.placeCount = 10;
    std::memset(EvtQueues, 0, sizeof EvtQueues);
    for (int i = 0; i < 10; i++) {
        EvtTables.places[i].id = uint32_t(i);
        EvtTables.places[i].values[0] = 60 * i;
        EvtTables.places[i].values[1] = 100;
        // Events 1 to 10 take places 0 to 9, set 60 apart, and slot i of queue 2 holds event i +
        // 1; event 0 is left out.
        EvtTables.events[i + 1].placeId = i;
        EvtTables.events[i + 1].groupId = 1;
        EvtTables.events[i + 1].pinBudget = 10;
        EvtTables.groups[1].id = 1;
        EvtQueues[2].slots[i] = i + 1;
    }
    EvtQueues[2].count = 10;
    // Called once, after the tables and the queue are filled; only the 0xf1 call is timed.
    TESTcallHandler(EVTcmdEvtCtrl, {0xf0});
    for (auto _ : state) {
        RegisterFile[300] = 0x2030000;  // a state that cuts the pins each frame
        TESTcallHandler(EVTcmdEvtCtrl, {0xf1, 300, 0, 0, 0, 4});
        benchmark::DoNotOptimize(EvtMap.obj[4].frame);
    }
    CELLshutdown();
}
BENCHMARK(BM_MapFrame);

}  // namespace
