// Statements per second of the script machine on a register-arithmetic loop,
// beside the same loop in Lua 5.4.
#include <benchmark/benchmark.h>
#include <cstring>
#include "base/app.h"
#include "script/cell.h"
#include "script/compiler.h"
#include "script/image.h"
#include "script/translate.h"
#include "script/vm.h"
#ifdef HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

constexpr int kIterations = 300000;
constexpr int kStatementsPerIteration = 3;

const char* kScript =
    ":Start\n"
    "@3 = 0\n"
    ":Loop\n"
    "@1 = @1 + @2 * 3\n"
    "@3 = @3 + 1\n"
    "If @3 < 300000, \"Loop\"\n"
    "Wait 1\n";

// The same loop with a command in it: the cost of a statement that goes
// through its handler, and of the spin watch's look at its end.
const char* kCommandScript =
    ":Start\n"
    "@3 = 0\n"
    ":Loop\n"
    "SeMVol 100, 100\n"
    "@3 = @3 + 1\n"
    "If @3 < 300000, \"Loop\"\n"
    "Wait 1\n";

// state.range(0) is the machine's mode (translate.h): records with
// threaded dispatch, records through a switch, or the cell loop alone.
void runLoop(benchmark::State& state, const char* script)
{
    SCRreset();
    SCRvmMode = int32_t(state.range(0));
    CELLstartup();
    gameRunning = 1;
    ScriptCompileResult r;
    if (!SCRcompileSource(script, std::strlen(script), &r)) {
        state.SkipWithError("script does not compile");
        return;
    }
    int32_t slot = SCRloadScriptFromMemory("bench.gks", r.image.data(), r.image.size());
    CellRec* task = CELLget(TASK_MAIN);
    task->taskSlot = slot;
    curTaskId = TASK_MAIN;
    curTask = task;
    curSlot = slot;
    RegisterFile[2] = 5;
    const uint32_t start = SCRfindLabel(slot, "Start", 0);
    for (auto _ : state) {
        task->waitCount = 0;
        RegisterFile[1] = 0;
        uint32_t status;
        SCRrunStatements(start, &status);
        if (RegisterFile[3] != kIterations || status != HS_WAIT) {
            state.SkipWithError("loop did not run to its end");
            break;
        }
        benchmark::DoNotOptimize(RegisterFile[1]);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kIterations) * kStatementsPerIteration);
    gameRunning = 0;
    SCRreset();
    CELLshutdown();
}
void BM_ScriptMachineLoop(benchmark::State& state) { runLoop(state, kScript); }
BENCHMARK(BM_ScriptMachineLoop)
    ->ArgName("mode")
    ->Arg(VM_THREADED)
    ->Arg(VM_SWITCH)
    ->Arg(VM_PLAIN)
    ->Unit(benchmark::kMillisecond);
void BM_ScriptMachineCommandLoop(benchmark::State& state) { runLoop(state, kCommandScript); }
BENCHMARK(BM_ScriptMachineCommandLoop)
    ->ArgName("mode")
    ->Arg(VM_THREADED)
    ->Arg(VM_SWITCH)
    ->Arg(VM_PLAIN)
    ->Unit(benchmark::kMillisecond);

#ifdef HAVE_LUA
const char* kLua =
    "local r = ...\n"
    "r[3] = 0\n"
    "::loop::\n"
    "r[1] = r[1] + r[2] * 3\n"
    "r[3] = r[3] + 1\n"
    "if r[3] < 300000 then goto loop end\n";

// The same loop on locals: Lua's registers, the fastest form it has.
const char* kLuaLocals =
    "local r = ...\n"
    "local r1, r2, r3 = r[1], r[2], 0\n"
    "::loop::\n"
    "r1 = r1 + r2 * 3\n"
    "r3 = r3 + 1\n"
    "if r3 < 300000 then goto loop end\n"
    "r[1], r[3] = r1, r3\n";

// state.range(0): 0 the table version, 1 the locals version.
void BM_Lua54Loop(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, state.range(0) ? kLuaLocals : kLua) != LUA_OK) {
        state.SkipWithError("Lua chunk does not load");
        lua_close(L);
        return;
    }
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_createtable(L, 3, 0);
    const int regs = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, regs);
        lua_pushinteger(L, 0);
        lua_rawseti(L, -2, 1);
        lua_pushinteger(L, 5);
        lua_rawseti(L, -2, 2);
        lua_pop(L, 1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        lua_rawgeti(L, LUA_REGISTRYINDEX, regs);
        if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
            state.SkipWithError("Lua chunk failed");
            break;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, regs);
        lua_rawgeti(L, -1, 3);
        const lua_Integer ran = lua_tointeger(L, -1);
        lua_pop(L, 2);
        if (ran != kIterations) {
            state.SkipWithError("Lua loop did not run to its end");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kIterations) * kStatementsPerIteration);
    lua_close(L);
}
BENCHMARK(BM_Lua54Loop)->ArgName("locals")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
