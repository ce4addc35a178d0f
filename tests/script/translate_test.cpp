// The statement records against the cell loop: random programs (fixed
// seed) run in every mode of the machine must leave the same registers,
// locals, stacks, task records and jump globals after every frame.
#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "base/app.h"
#include "imgbuild.h"
#include "script/cell.h"
#include "script/compiler.h"
#include "script/image.h"
#include "script/keyword.h"
#include "script/translate.h"
#include "script/vm.h"

namespace {

constexpr uint16_t PROBE = 150;   // takes any number of arguments
constexpr uint16_t YIELD = 151;   // yields every second time it runs
constexpr int kCellTask = 4;
constexpr int32_t kModes[] = {VM_PLAIN, VM_THREADED, VM_SWITCH};

std::vector<int32_t> probeLog;
int yieldToggle = 0;

void probeHandler(ArgCursor* c)
{
    probeLog.push_back(-1000000 - c->count);
    while (c->next < c->count) {
        int32_t v = -7777;
        SCRgetIntArg(c, &v);
        probeLog.push_back(v);
    }
}
void yieldHandler(ArgCursor*)
{
    if ((yieldToggle ^= 1))
        handlerStatus |= HS_WAIT;
}

// Everything a statement may leave behind, after one frame.
std::vector<int32_t> snapshot(int ret)
{
    std::vector<int32_t> s{ret, OperandStack.count, int32_t(nextPc), int32_t(jumpTarget), int32_t(handlerStatus),
        curTaskId, curSlot};
    s.insert(s.end(), RegisterFile, RegisterFile + REG_COUNT);
    for (int task : {int(TASK_MAIN), kCellTask}) {
        s.insert(s.end(), TaskLocals[task], TaskLocals[task] + TASK_LOCAL_COUNT);
        const CellRec* r = CELLget(task);
        for (int w = 0; r && w < CELL_WORDS; w++)
            s.push_back(int32_t(r->word(w)));
    }
    for (int i = 0; i < OperandStack.count && i < OPERAND_STACK_SIZE; i++) {
        uint64_t v;
        std::memcpy(&v, &OperandStack.cell[i], 8);
        s.push_back(int32_t(v)), s.push_back(int32_t(v >> 32));
    }
    s.push_back(-424242);
    s.insert(s.end(), probeLog.begin(), probeLog.end());
    return s;
}

// Random programs made of the statement shapes scripts use, with the odd
// operands and stack states around them that hand-made images may hold.
struct Gen {
    std::mt19937 rng;
    TestImage t;
    int nextLabel = 0;  // forward labels F<n> placed so far
    int wanted = 0;     // labels some If names
    int loops = 0;
    int maxLoops = 8;

    explicit Gen(uint32_t seed, int loopsAllowed = 8) : rng(seed), maxLoops(loopsAllowed) {}
    int r(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    int32_t value()
    {
        static const int32_t odd[] = {0, 1, -1, 2, 3, 31, 32, 33, INT_MIN, INT_MAX, 4999, 5000, -5};
        return r(3) ? odd[r(13)] : int32_t(rng());
    }
    void operand()
    {
        switch (r(16)) {
        case 0: case 1: case 2: case 3: case 4: case 5: t.reg(uint32_t(r(16))); break;
        case 6: case 7: case 8: t.num(value()); break;
        case 9: t.flt(r(2) ? float(value()) / 3.0f : 3e9f); break;
        case 10: t.cell(0, 0, OPK_REG_FLOAT, uint32_t(r(16))); break;
        case 11: t.cell(0, 0, OPK_LOCAL, uint32_t(r(6) ? r(4) : 64)); break;
        case 12: t.cell(0, 0, OPK_LOCAL_FLOAT, uint32_t(r(4))); break;
        case 13: t.reg(r(2) ? 4999 : (r(2) ? 5000 : 0xFFFFFFFFu)); break;
        case 14: t.text("s"); break;
        default: t.cell(0, 0, uint16_t(r(2) ? OPK_REG_TEXT : OPK_LOCAL_TEXT), uint32_t(r(16))); break;
        }
    }
    void target()
    {
        if (r(6))
            t.reg(uint32_t(r(16)));
        else
            operand();
    }
    uint16_t binop() { return r(25) ? uint16_t(16 + r(18)) : uint16_t(KW_ASSIGN); }
    void tree(int depth)
    {
        if (depth == 0 || r(3) == 0) {
            operand();
            return;
        }
        tree(depth - 1);
        tree(depth - 1);
        t.kw(binop(), 1);
    }
    // A condition or right side of one of the shapes the records take, or any tree.
    void rhs(bool cond)
    {
        switch (r(6)) {
        case 0: operand(); break;
        case 1:
            t.reg(uint32_t(r(16)));
            r(2) ? t.num(value()) : t.reg(uint32_t(r(16)));
            t.kw(binop(), 1);
            break;
        case 2:
            if (!cond) {
                t.reg(uint32_t(r(16))).reg(uint32_t(r(16))).num(value()).kw(16, 1).kw(19, 1);
                break;
            }
            [[fallthrough]];
        case 3: {
            const int k = 1 + r(4);
            for (int i = 0; i <= k; i++)
                operand();
            for (int i = 0; i < k; i++)
                t.kw(binop(), 1);
            break;
        }
        default: tree(3); break;
        }
    }
    void label()
    {
        const std::string name = "F" + std::to_string(nextLabel++);
        t.label(name.c_str());
    }
    void statement()
    {
        switch (r(10)) {
        case 0: case 1: case 2: case 3:
            target();
            rhs(false);
            t.kw(KW_ASSIGN, 1).end();
            break;
        case 4: case 5: {
            // Jumps land on Ifs too, with what the last jump left below.
            if (nextLabel < wanted && r(2))
                label();
            // Operands left below the If go with its jump.
            const int junk = r(20) == 0 ? 248 + r(9) : (r(3) == 0 ? 1 + r(2) : 0);
            for (int i = 0; i < junk; i++)
                t.num(i);
            rhs(true);
            const int to = nextLabel + r(3);
            wanted = std::max(wanted, to + 1);
            const std::string name = r(30) ? "F" + std::to_string(to) : "Missing";
            t.text(name.c_str()).kw(KW_IF, 2).end();
            break;
        }
        case 6: {
            const int k = r(4);
            for (int i = 0; i < k; i++)
                operand();
            t.kw(PROBE, uint8_t(k)).end();
            break;
        }
        case 7: t.kw(YIELD, 0).end(); break;
        case 8:
            if (loops < maxLoops) {
                // A counted loop on its own register.
                const uint32_t c = uint32_t(40 + loops);
                const std::string name = "Loop" + std::to_string(loops++);
                t.reg(c).num(0).kw(KW_ASSIGN, 1).end();
                t.label(name.c_str());
                for (int i = r(3); i > 0; i--) {
                    target();
                    rhs(false);
                    t.kw(KW_ASSIGN, 1).end();
                }
                t.reg(c).reg(c).num(1).kw(19, 1).kw(KW_ASSIGN, 1).end();
                t.reg(c).num(1 + r(20)).kw(24, 1).text(name.c_str()).kw(KW_IF, 2).end();
            }
            break;
        default:
            // A label inside a statement: a jump there finds the stack as it left it.
            if (nextLabel < wanted && r(2)) {
                const int k = 1 + r(2);
                for (int i = 0; i < k; i++)
                    operand();
                label();
                t.kw(PROBE, uint8_t(k)).end();
            } else {
                while (nextLabel < wanted && r(2))
                    label();
            }
            break;
        }
    }
    TestImage& program(int statements)
    {
        for (int i = 0; i < statements; i++)
            statement();
        while (nextLabel < wanted)
            label();
        t.label("Idle").kw(YIELD, 0).end().text("Idle").kw(107, 1).end();
        return t;
    }
};

class Translate : public ::testing::Test {
protected:
    KeywordHandler saved[KW_COUNT + 1];
    void SetUp() override
    {
        std::memcpy(saved, SCRhandlerTable, sizeof(saved));
        SCRreset();
    }
    void TearDown() override
    {
        std::memcpy(SCRhandlerTable, saved, sizeof(saved));
        SCRreset();
        gameRunning = 0;
    }
    // Runs the main image (and the cell task's, if any) for up to frames
    // frames in mode; the state after each frame.
    std::vector<std::vector<int32_t>> run(int32_t mode, const std::vector<uint8_t>& main,
        const std::vector<uint8_t>* cell, uint32_t seed, int frames = 24)
    {
        SCRreset();
        SCRvmMode = mode;
        CELLstartup();
        gameRunning = 1;
        SCRhandlerTable[PROBE] = probeHandler;
        SCRhandlerTable[YIELD] = yieldHandler;
        probeLog.clear();
        yieldToggle = 0;
        std::mt19937 rng(seed);
        for (int i = 0; i < 64; i++)
            RegisterFile[i] = i < 40 ? int32_t(rng() % 7) - 2 : 0;
        for (int i = 0; i < 4; i++)
            TaskLocals[TASK_MAIN][i] = TaskLocals[kCellTask][i] = int32_t(rng() % 5);
        std::vector<std::vector<int32_t>> trace;
        const int32_t s = SCRloadScriptFromMemory("main.gks", main.data(), main.size());
        if (!s)
            return trace;
        CellRec* m = CELLget(TASK_MAIN);
        if (!m)
            m = CELLalloc(TASK_MAIN);
        m->taskSlot = s;
        m->taskPc = 1;
        if (cell) {
            const int32_t cs = SCRloadScriptFromMemory("cell.gks", cell->data(), cell->size());
            CellRec* c = CELLalloc(kCellTask);
            c->taskSlot = cs;
            c->taskPc = 1;
            activeTasks.task[activeTasks.count++] = kCellTask;
        }
        for (int f = 0; f < frames; f++) {
            const int ret = SCRrunFrame();
            trace.push_back(snapshot(ret));
            if (ret)
                break;
        }
        gameRunning = 0;
        return trace;
    }
    void expectSameInEveryMode(const std::vector<uint8_t>& main, const std::vector<uint8_t>* cell, uint32_t seed,
        const std::string& what)
    {
        const auto plain = run(VM_PLAIN, main, cell, seed);
        ASSERT_FALSE(plain.empty()) << what;
        for (int32_t mode : {VM_THREADED, VM_SWITCH}) {
            const auto other = run(mode, main, cell, seed);
            ASSERT_EQ(other.size(), plain.size()) << what << " mode " << mode;
            for (size_t f = 0; f < plain.size(); f++)
                ASSERT_EQ(other[f], plain[f]) << what << " mode " << mode << " frame " << f;
        }
    }
};

}  // namespace

TEST_F(Translate, RandomProgramsMatchTheCellLoopInEveryMode)
{
    std::vector<int> seen(XK_COUNT, 0);
    for (uint32_t seed = 1; seed <= 400; seed++) {
        Gen g(seed);
        const auto main = g.program(12 + int(seed % 20)).bytes();
        Gen h(seed + 100000);
        const auto cell = h.program(8).bytes();
        expectSameInEveryMode(main, seed % 3 ? &cell : nullptr, seed, "seed " + std::to_string(seed));
        if (HasFatalFailure())
            return;
        // The records the last run made.
        const ScriptSlot* s = SCRslot(CELLget(TASK_MAIN)->taskSlot);
        if (s && s->image.xlat)
            for (uint32_t i = 0; i < s->image.xlat->opCount; i++)
                seen[s->image.xlat->ops[i].kind]++;
    }
    // The programs reach every kind of record.
    for (int k = 0; k < XK_COUNT; k++) {
        if (k != 7) {
            EXPECT_GT(seen[k], 0) << "record kind " << k;
        }
    }
}

TEST_F(Translate, CompiledLoopsMatchTheCellLoopAndUseTheFusedRecords)
{
    struct Case {
        const char* source;
        std::vector<uint16_t> kinds;  // records of the statements, in code order
    };
    const Case cases[] = {
        {":Start\n@3 = 0\n:Loop\n@1 = @1 + @2 * 3\n@3 = @3 + 1\nIf @3 < 3000, \"Loop\"\n:Idle\nWait 1\nJump \"Idle\"\n",
            {XK_SET_K, XK_MULADD, uint16_t(XK_RK + 3), uint16_t(XK_IF_RK + 8)}},
        {":Start\n@4 = @2\n:L\n@4 = @4 - @2\n@5 = @5 + @4 * @2\nIf @4 > -50, \"L\"\n:Idle\nWait 1\nJump \"Idle\"\n",
            {XK_SET_R, uint16_t(XK_RR + 4), XK_CHAIN, uint16_t(XK_IF_RK + 10)}},
        {":Start\n@@1 = 3\n:L\n@@1 = @@1 - 1\nIf @@1, \"L\"\n@9 = @9 / 0 + @9 % 0\n:Idle\nWait 1\nJump \"Idle\"\n", {}},
    };
    for (const Case& k : cases) {
        ScriptCompileResult r;
        ASSERT_TRUE(SCRcompileSource(k.source, std::strlen(k.source), &r)) << k.source;
        expectSameInEveryMode(r.image, nullptr, 7, k.source);
        if (k.kinds.empty())
            continue;
        // The shapes the benchmark and most scripts use get their own records.
        SCRreset();
        const int32_t s = SCRloadScriptFromMemory("k.gks", r.image.data(), r.image.size());
        const XCode* x = SCRtranslation(SCRslot(s), s);
        ASSERT_NE(x, nullptr);
        std::vector<uint16_t> kinds;
        for (uint32_t i = 0; i < SCRslot(s)->image.cellCount; i++)
            if (x->entry[i] != XOP_NONE && kinds.size() < k.kinds.size())
                kinds.push_back(x->ops[x->entry[i]].kind);
        EXPECT_EQ(kinds, k.kinds) << k.source;
    }
}

TEST_F(Translate, RecordsAreMadeOnlyOutsideThePlainMode)
{
    // The benchmark's loop in the plain mode never makes records.
    const char* src = ":Start\n@1 = @1 + 1\nIf @1 < 10, \"Start\"\n:Idle\nWait 1\nJump \"Idle\"\n";
    ScriptCompileResult r;
    ASSERT_TRUE(SCRcompileSource(src, std::strlen(src), &r));
    for (int32_t mode : kModes) {
        const auto trace = run(mode, r.image, nullptr, 1, 2);
        ASSERT_EQ(trace.size(), 2u);
        EXPECT_EQ(RegisterFile[1], 10);
        const ScriptSlot* s = SCRslot(CELLget(TASK_MAIN)->taskSlot);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->image.xlat != nullptr, mode != VM_PLAIN) << mode;
    }
}

TEST_F(Translate, JumpsCarryingCellsOntoEveryRecordMatchTheCellLoop)
{
    // Each record's statement, entered by a jump that leaves count cells
    // on the stack: near the stack's end the cells drop pushes, and the
    // record must then leave the statement to them.
    struct Shape {
        const char* what;
        void (*build)(TestImage&);
    };
    const Shape shapes[] = {
        {"R = k", [](TestImage& t) { t.reg(1).num(9).kw(KW_ASSIGN, 1).end(); }},
        {"R = A", [](TestImage& t) { t.reg(1).reg(2).kw(KW_ASSIGN, 1).end(); }},
        {"R = A - k", [](TestImage& t) { t.reg(1).reg(2).num(3).kw(20, 1).kw(KW_ASSIGN, 1).end(); }},
        {"R = A - B", [](TestImage& t) { t.reg(1).reg(2).reg(3).kw(20, 1).kw(KW_ASSIGN, 1).end(); }},
        {"R = A + B * k",
            [](TestImage& t) { t.reg(1).reg(2).reg(3).num(4).kw(16, 1).kw(19, 1).kw(KW_ASSIGN, 1).end(); }},
        {"R = a chain",
            [](TestImage& t) {
                t.reg(1).cell(0, 0, OPK_LOCAL, 1).reg(3).num(4).num(5).kw(16, 1).kw(20, 1).kw(19, 1);
                t.kw(KW_ASSIGN, 1).end();
            }},
        {"If A < k", [](TestImage& t) { t.reg(2).num(7).kw(24, 1).text("T2").kw(KW_IF, 2).end(); }},
        {"If A < B", [](TestImage& t) { t.reg(2).reg(3).kw(24, 1).text("T2").kw(KW_IF, 2).end(); }},
        {"If a chain",
            [](TestImage& t) { t.reg(2).reg(3).num(1).kw(19, 1).kw(24, 1).text("T2").kw(KW_IF, 2).end(); }},
        {"If A", [](TestImage& t) { t.reg(2).text("T2").kw(KW_IF, 2).end(); }},
    };
    for (const Shape& sh : shapes) {
        for (int count : {0, 1, 2, 249, 250, 251, 252, 253, 254}) {
            TestImage t;
            for (int i = 0; i < count; i++)
                t.num(100 + i);
            t.num(1).text("T").kw(KW_IF, 2).end();
            t.kw(PROBE, 0).end();
            t.label("T");
            sh.build(t);
            t.kw(PROBE, 0).end();
            // The Ifs' jumps carry the cells on to another record.
            t.label("T2").reg(1).reg(2).num(3).kw(20, 1).kw(KW_ASSIGN, 1).end();
            t.num(0).label("T3").kw(PROBE, 3).end();
            t.label("Idle").kw(YIELD, 0).end().text("Idle").kw(107, 1).end();
            expectSameInEveryMode(t.bytes(), nullptr, 3, std::string(sh.what) + " after " + std::to_string(count));
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(Translate, StatementsNoRecordCanTakeRunAsCells)
{
    // Labels that cannot be found, an If past the code's end, Ifs with too
    // many arguments, long operand runs: all stay with the cells, and run
    // as they always did.
    struct Case {
        const char* what;
        void (*build)(TestImage&);
    };
    const Case cases[] = {
        {"a missing label", [](TestImage& t) { t.reg(2).num(0).kw(27, 1).text("Nowhere").kw(KW_IF, 2).end(); }},
        {"a label at the code's end", [](TestImage& t) { t.reg(2).num(5).kw(24, 1).text("End").kw(KW_IF, 2).end(); }},
        {"an If with three arguments",
            [](TestImage& t) { t.num(1).reg(2).num(5).kw(24, 1).text("Idle").kw(KW_IF, 3).end(); }},
        {"a run longer than any record",
            [](TestImage& t) {
                t.reg(1);
                for (int i = 0; i < 80; i++)
                    t.num(i);
                for (int i = 0; i < 79; i++)
                    t.kw(19, 1);
                t.kw(KW_ASSIGN, 1).end();
            }},
        {"an assignment to a constant", [](TestImage& t) { t.num(3).reg(2).kw(KW_ASSIGN, 1).end(); }},
        {"an operator with its own argument count",
            [](TestImage& t) { t.reg(1).num(0).reg(2).num(3).kw(20, 2).kw(KW_ASSIGN, 1).end(); }},
    };
    for (const Case& k : cases) {
        TestImage t;
        k.build(t);
        t.kw(PROBE, 0).end();
        t.label("Idle").kw(YIELD, 0).end().text("Idle").kw(107, 1).end();
        t.label("End");
        expectSameInEveryMode(t.bytes(), nullptr, 5, k.what);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(Translate, DamagedImagesTheLoaderTakesRunAlikeInEveryMode)
{
    // Random programs with random cells overwritten: whatever the loader
    // still takes, the records must neither trust nor change. Label names
    // stay as they are, the programs have no loops and their idle loop at
    // the end is kept whole, so that every jump still goes forward or
    // yields, and every run ends.
    std::mt19937 rng(2525);
    int taken = 0;
    for (uint32_t seed = 1; seed <= 300; seed++) {
        Gen g(seed, 0);
        TestImage t = g.program(10);
        for (int k = 1 + int(rng() % 4); k > 0; k--) {
            ScriptCell& c = t.code[rng() % (t.code.size() - 5)];
            if (c.kind == OPK_STRING)
                continue;
            switch (rng() % 4) {
            case 0: c.argc = uint8_t(rng() % 5); break;
            case 1: c.value = rng() % 3 ? rng() % 6000 : rng(); break;
            case 2: {
                const uint16_t kind = uint16_t(rng() % 2 ? 16 + rng() % 19 : OPK_INT + rng() % 0x120);
                if (kind != OPK_STRING)
                    c.kind = kind;
                break;
            }
            default: c.flags = uint8_t(rng() & ~CELL_FLAG_POOL); break;
            }
        }
        const auto bytes = t.bytes();
        ScriptImage img;
        if (!SCRparseImage(bytes.data(), bytes.size(), &img))
            continue;
        SCRfreeImage(&img);
        taken++;
        expectSameInEveryMode(bytes, nullptr, seed, "damaged seed " + std::to_string(seed));
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(taken, 50);
}
