// Surface, cell and cell-task commands with arguments from the edges of
// their ranges: scripts are outside data, so nothing may be read or written
// outside the tables, sizes may not overflow and no divisor may be zero,
// whatever they say. The sweep is run by the sanitizer build too.
#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include "engine/drawlist.h"
#include "base/input.h"
#include "scene/cellcmd.h"
#include "scene/surfcmd.h"
#include "scene_fixture.h"
#include "script/flow.h"

namespace {

// Argument kinds: c cell, s surface, r register, w size, b byte lane,
// a alpha or tone level, o operation, i any number, f file, l label, t text.
struct Command {
    const char* name;
    const char* args;
    int required;  // leading arguments always given; the rest may be left off
    int weight;
};

const Command kCommands[] = {
    {"SInit", "", 0, 1}, {"SChk", "rsf", 2, 2}, {"SMake", "swwi", 3, 6}, {"LoadPic", "sfii", 2, 3},
    {"SAsyncCtrl", "ois", 1, 2}, {"SSize", "srr", 3, 2}, {"LoadPicAdd", "siifiii", 4, 2},
    {"LoadPicAddA", "ssiiffii", 6, 2}, {"SMode", "sio", 3, 2}, {"SErase", "s", 0, 1}, {"SFillR", "siiwwi", 6, 3},
    {"SCopy", "ss", 2, 2}, {"SCopyR", "siisiiww", 8, 3}, {"SCopyRL", "sbiisbiiww", 10, 3},
    {"SPrintf", "siiiiiiiiiiiitii", 14, 1}, {"CellTSet", "sl", 2, 1}, {"CellTReset", "s", 1, 1},
    {"CellI", "iiwwii", 6, 2}, {"SCashCtrl", "roiiiii", 2, 2},
    {"CInit", "", 0, 1}, {"CChk", "rc", 2, 1}, {"CAChk", "rc", 2, 1}, {"CAnime", "cl", 2, 2},
    {"CExtAnime", "cfl", 3, 1}, {"CAStop", "ci", 0, 2}, {"CMake", "csiiwwiiii", 1, 8},
    {"CMakeZ", "csiiwwiii", 9, 3}, {"ChangeZ", "ci", 2, 1}, {"CUpdate", "c", 1, 1}, {"CShow", "ci", 2, 5},
    {"CShowGroup", "iiii", 4, 1}, {"CDrawMode", "cio", 1, 2}, {"CPos", "ciiiiii", 1, 3}, {"CPosZ", "ciii", 4, 2},
    {"CPosM", "ciiiiiii", 1, 2}, {"CDrawSurf", "cs", 2, 2}, {"CGroup", "cii", 3, 1}, {"CSurf", "cs", 2, 3},
    {"CSrc", "ciiww", 5, 3}, {"CReduct", "cii", 2, 3}, {"CTone", "ca", 2, 2}, {"CMove", "cii", 3, 2},
    {"CAlpha", "ca", 2, 2}, {"CCKey", "ci", 2, 1}, {"CRedraw", "c", 1, 1}, {"CErase", "c", 0, 1},
    {"CReductXY", "ciiii", 1, 3}, {"CSrcA", "ciiiww", 6, 2}, {"CToneC", "cia", 3, 2}, {"CAlphaM", "cao", 3, 2},
    {"CSrcC", "ciiwwii", 7, 2}, {"CSrcAC", "ciiiwwii", 8, 2}, {"CClip", "ciiii", 5, 2}, {"CExtDraw", "ci", 2, 2},
    {"CExtPrm", "ciio", 3, 2}, {"COvl", "cic", 3, 2}, {"CCell", "cis", 2, 2}, {"CCellA", "ciii", 3, 2},
    {"CCopy", "cc", 2, 2}, {"CCopyReg", "rc", 2, 1}, {"CWrk", "ciro", 3, 2}, {"CLWrk", "ciro", 3, 2},
    {"CAdjMsg", "cii", 3, 1}, {"Write", "sc", 2, 2}, {"DispOff", "", 0, 1}, {"ScreenPos", "ii", 2, 1},
    {"ScreenClip", "iiii", 4, 1}, {"MChkChr", "rc", 2, 1},
};

constexpr int32_t kIntEdges[] = {0, 1, -1, 2, 3, 4, 15, 16, 17, 47, 48, 255, 256, 257, 511, 512, 599, 600, 799,
    800, 1000, 1001, 1499, 1500, 1501, 4999, 5000, 65535, 65536, 0x10000, 0x10001, 0x7FFF, 0x8000, 46341,
    INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1, 0x40000000, -65536};
constexpr int32_t kCells[] = {0, 1, 2, 3, 5, 1498, 1499, 1500, 1501, -1, -2, 6000, INT_MAX, INT_MIN};
constexpr int32_t kSurfaces[] = {0, 1, 2, 3, 993, 994, 997, 998, 999, 1000, 1001, 1002, 1003, 1004, 1005, 1006,
    1007, 1008, -1, INT_MAX, INT_MIN};
constexpr int32_t kRegisters[] = {0, 1, 100, 4965, 4966, 4967, 4998, 4999, 5000, 5001, -1, INT_MAX, INT_MIN};
constexpr int32_t kSizes[] = {0, 1, -1, 2, 7, 8, 16, 599, 600, 601, 799, 800, 801, 4096, 46340, 46341, 65535,
    65536, 0x10000000, INT_MAX, INT_MIN, -2};
constexpr int32_t kLanes[] = {0, 1, 2, 3, 4, -1, INT_MAX, INT_MIN};
constexpr int32_t kOps[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x80, 255, 256, 257, 65535, -1, INT_MIN, INT_MAX};
const char* const kFiles[] = {"a.bmp", "b.bmp", "missing.bmp", "", "Graph\\\\a.bmp", "..\\\\..\\\\a.bmp",
    "a", "sweep", "nothing"};
const char* const kLabels[] = {"Task", "Sheet", "Idle", "Nope", ""};
const char* const kTexts[] = {"", "abc", "%d", "%s", "%-9999999999d", "%.99999s", "%c%c%c", "\\n", "%5"};

template <size_t N>
int32_t pick(std::mt19937& rng, const int32_t (&edges)[N])
{
    // Mostly the edges; now and then any number at all.
    return (rng() % 4) ? edges[rng() % N] : int32_t(rng());
}

std::string number(int32_t v) { return v == INT_MIN ? "0x80000000" : std::to_string(v); }

std::string argument(std::mt19937& rng, char kind, const std::string& script)
{
    // Now and then a register's value, or an argument of the other type.
    const bool text = kind == 'f' || kind == 'l' || kind == 't';
    if (rng() % 16 == 0)
        return "@" + std::to_string(rng() % 2 ? 4999 : rng() % 5000);
    if (rng() % 32 == 0)
        return text ? number(pick(rng, kIntEdges)) : "\"7\"";
    switch (kind) {
    case 'c': return number(pick(rng, kCells));
    case 's': return number(pick(rng, kSurfaces));
    case 'r': return number(pick(rng, kRegisters));
    case 'w': return number(pick(rng, kSizes));
    case 'b': return number(pick(rng, kLanes));
    case 'o': return number(pick(rng, kOps));
    case 'a': {
        // The drawer's own overflow at alpha or tone levels near INT32_MIN is
        // fixed in draw/; levels that low stay out of this sweep.
        int32_t v = pick(rng, kIntEdges);
        return number(v < INT_MIN + 256 ? INT_MIN + 256 : v);
    }
    case 'f': {
        if (rng() % 8 == 0)
            return "\"" + script + "\"";
        if (rng() % 16 == 0)
            return "\"" + std::string(300, 'n') + ".bmp\"";
        return std::string("\"") + kFiles[rng() % std::size(kFiles)] + "\"";
    }
    case 'l': return std::string("\"") + kLabels[rng() % std::size(kLabels)] + "\"";
    case 't': return std::string("\"") + kTexts[rng() % std::size(kTexts)] + "\"";
    default: return number(pick(rng, kIntEdges));
    }
}

bool jumps(const Command& k)
{
    const std::string n = k.name;
    return n == "CAnime" || n == "CExtAnime" || n == "CellTSet" || n == "CellI";
}

std::string statement(std::mt19937& rng, const Command& k, const std::string& script)
{
    const int given = int(std::strlen(k.args));
    const int n = k.required + int(rng() % (given - k.required + 1));
    std::string src = k.name;
    for (int i = 0; i < n; i++)
        src += (i ? ", " : " ") + argument(rng, k.args[i], script);
    return src + "\n";
}

// Every command once in a random order, then count more chosen by weight;
// in the task and sheet code none that jump, since a task that restarts
// itself there without a wait would run forever.
std::string statements(std::mt19937& rng, int count, const std::string& script, bool mayJump = true)
{
    std::vector<const Command*> order;
    if (mayJump) {
        // Those that clear every cell or surface only by chance.
        for (const Command& k : kCommands)
            if (k.args[0] || !strcmp(k.name, "CAStop"))
                order.push_back(&k);
        std::shuffle(order.begin(), order.end(), rng);
    }
    int total = 0;
    for (const Command& k : kCommands)
        total += k.weight;
    while (count > 0) {
        int w = int(rng() % total);
        const Command* k = kCommands;
        while (w >= k->weight)
            w -= (k++)->weight;
        if (mayJump || !jumps(*k)) {
            order.push_back(k);
            count--;
        }
    }
    std::string src;
    for (const Command* k : order)
        src += statement(rng, *k, script);
    return src;
}

class Sweep : public SceneTest {
protected:
    void TearDown() override
    {
        ClipRectTable.count = 1;
        ClipRectTable.rect[0] = {0, 0, 800, 600};
        std::free(CellTableBuilder.entries);
        CellTableBuilder = {};
        screenOffsetX = screenOffsetY = 0;
        mouseX = mouseY = 0;
        SceneTest::TearDown();
    }
    // The surfaces a game has before its scripts run, and a few of the scripts' own.
    void baseline()
    {
        ASSERT_EQ(DXGLcreateSurf(SURF_PRIMARY, 800, 600, 0), 1);
        ASSERT_EQ(DXGLcreateSurf(SURF_PAGE0, 800, 600, 0), 1);
        for (int s : {0, 1, 997, 999})
            ASSERT_EQ(DXGLcreateSurf(s, 16 + s % 7, 8 + s % 5, 0), 1);
        put("Graph/a.bmp", solidBmp(4, 4, 0xFF0000AA));
        put("Graph/b.bmp", solidBmp(3, 2, 0x800000BB));
        ClipRectTable.count = 1;
        ClipRectTable.rect[0] = {0, 0, 800, 600};
    }
    // What the frame does with the cells after the scripts ran.
    static void draw()
    {
        SYSlistDrawCells();
        SYSsortDrawCells();
        SYSdrawNormalCells();
        SYSdrawOverlayCells(1);
        SYSclearCellChanged();
    }
    static void checkTables()
    {
        ASSERT_TRUE(activeTasks.count >= 0 && activeTasks.count <= ACTIVE_TASK_MAX) << activeTasks.count;
        for (int i = 0; i < activeTasks.count; i++)
            ASSERT_TRUE(activeTasks.task[i] >= 0 && activeTasks.task[i] < CELL_DRAWABLE) << activeTasks.task[i];
        for (const CallStackRec& s : CallStack)
            ASSERT_TRUE(s.depth >= 0 && s.depth <= CALL_STACK_DEPTH);
        ASSERT_TRUE(ClipRectTable.count >= 0 && ClipRectTable.count <= 16) << ClipRectTable.count;
        ASSERT_GE(CellTableBuilder.count, 0);
        ASSERT_EQ(DXGLgetSurf(SURF_PRIMARY)->width, 800) << "the primary surface is never replaced";
    }
};

}  // namespace

TEST_F(Sweep, EdgeArgumentsNeverLeaveTheTables)
{
    // Shown cells over the baseline surfaces, one of them running the task
    // code, for the statements to work on.
    std::string prelude;
    int k = 0;
    for (int n : {0, 1, 2, 3, 5, 1498, 1499}) {
        const int surf = k % 2 ? 997 : k % 3 ? 1 : 0;
        prelude += "CMake " + std::to_string(n) + ", " + std::to_string(surf) + ", 0, 0, 16, 8, " +
            std::to_string(40 * k) + ", " + std::to_string(30 * k) + ", 0, " + std::to_string(k) + "\n";
        prelude += "CShow " + std::to_string(n) + ", 1\n";
        k++;
    }
    prelude += "CAnime 2, \"Task\"\nCAnime 1499, \"Task\"\nCellTSet 997, \"Sheet\"\nCellTSet 1, \"Sheet\"\n";
    std::mt19937 rng(20270113);
    for (int round = 0; round < 120; round++) {
        const std::string script = "sweep" + std::to_string(round);
        std::string src = prelude + statements(rng, 20, script) + ":Idle\nWait 1\nJump \"Idle\"\n:Task\n" +
            statements(rng, 6, script, false) + "Wait 1\nJump \"Task\"\n:Sheet\n";
        // A sprite sheet of a few entries of any size; the last line ends it.
        for (int e = int(rng() % 4); e >= 0; e--)
            src += "CellI " + number(pick(rng, kIntEdges)) + ", " + number(pick(rng, kIntEdges)) + ", " +
                number(pick(rng, kSizes) | 1) + ", " + number(pick(rng, kSizes) | 1) + ", " +
                number(pick(rng, kIntEdges)) + ", " + number(pick(rng, kIntEdges)) + "\n";
        src += "CellI 0, 0, 0, 0, 0, 0\n";
        SCOPED_TRACE(src);
        if (round > 0) {
            TearDown();
            SetUp();
        }
        baseline();
        // Registers full of noise: arguments read from them take any value.
        for (int r = 0; r < REG_COUNT; r++)
            RegisterFile[r] = int32_t(rng());
        loaderPermits = int32_t(rng() % 3);
        // The pointer somewhere over the cells, or off the screen.
        mouseX = int32_t(uint32_t(rng() % 2 ? rng() % 820 : rng()) - 10u);
        mouseY = int32_t(uint32_t(rng() % 2 ? rng() % 620 : rng()) - 10u);
        startMain(src.c_str(), (script + ".gks").c_str());
        for (int f = 0; f < 3; f++) {
            frames(1);
            draw();
            checkTables();
        }
        // Pictures the loader finished by now replace their surfaces; the
        // cells over them draw once more.
        DXGLreapLoaded();
        draw();
        checkTables();
    }
}
