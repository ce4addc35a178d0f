/*
 * Checks that the script machine's modes leave the same state, by hashing that state after every
 * slice of statements. The listener picks a mode for each iteration and hooks observe in for the
 * length of each test. Iteration 0 records the digests, iteration 1 repeats the same mode to find
 * tests that do not repeat alike, and later iterations are held against the record. The file's
 * globals carry the running test's place between the listener and observe, so the iterations must
 * run in order within one process.
 */
#include "lib/vmdiff.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "script/cell.h"
#include "script/image.h"
#include "script/translate.h"
#include "script/vm.h"

namespace {

// A running hash in which order counts, so the same values fed in another order give another
// digest. bytes takes eight at a time and then the rest singly: 13 bytes make one full word and
// five single ones.
struct Digest {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    void word(uint64_t v)
    {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xFF51AFD7ED558CCDull;
    }
    void bytes(const void* p, size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t v;
            std::memcpy(&v, b + i, 8);
            word(v);
        }
        for (; i < n; i++)
            word(b[i]);
    }
};

// A wrong slice count is only printed when a test ends, not raised as a test failure, so this flag
// is what carries it to TESTvmDiffFailed.
bool countFailed = false;
// Tests whose second run with the cell loop differed from the first.
std::map<std::string, bool> unstable;
std::string currentName;
int compared = 0;
int iteration = 0;
std::map<std::string, std::vector<uint64_t>> recorded;
// Points into recorded, whose map entries keep their address as others are added. Null between
// tests, which makes observe return at once.
std::vector<uint64_t>* current = nullptr;
size_t sliceIndex = 0;
bool reported = false;

// Iterations 0 and 1 run plain, 2 threaded and 3 by switch; iteration 4 would start over with
// plain.
int32_t modeOf(int it)
{
    static const int32_t modes[] = {VM_PLAIN, VM_PLAIN, VM_THREADED, VM_SWITCH};
    return modes[it % 4];
}

void observe(uint32_t pc, uint32_t status)
{
    if (!current)
        return;
    Digest d;
    d.word(pc), d.word(status), d.word(nextPc), d.word(jumpTarget), d.word(uint32_t(curTaskId));
    d.word(uint32_t(curSlot));
    d.bytes(RegisterFile, sizeof(RegisterFile));
    // The count is hashed whatever it is, but the cells only when it lies within the stack's size,
    // so that a bad count cannot lead the read past the array.
    const int32_t count = OperandStack.count;
    d.word(uint32_t(count));
    if (count > 0 && count <= OPERAND_STACK_SIZE)
        d.bytes(OperandStack.cell, size_t(count) * sizeof(ScriptCell));
    if (curTaskId >= 0 && curTaskId < TASK_COUNT)
        d.bytes(TaskLocals[curTaskId], sizeof(TaskLocals[curTaskId]));
    // A task that erased its own cell has no record left to read.
    if (curTask && CELLget(curTaskId) == curTask) {
        // The script's name only as whether the task names the running
        // script: tests count their scripts' names on from run to run.
        CellRec r = *curTask;
        const ScriptSlot* s = SCRslot(curSlot);
        d.word(s && !std::memcmp(r.taskFile, s->name, sizeof(r.taskFile)));
        std::memset(r.taskFile, 0, sizeof(r.taskFile));
        d.bytes(&r, sizeof(r));
    }
    if (iteration == 0) {
        current->push_back(d.h);
    } else if (!reported && (sliceIndex >= current->size() || (*current)[sliceIndex] != d.h)) {
        // Only a test's first difference is reported, since later slices tend to differ because of
        // it. In iteration 1 it marks the test unstable; after that it fails the test, unless it
        // was marked.
        reported = true;
        if (iteration == 1)
            unstable[currentName] = true;
        else if (!unstable.count(currentName))
            ADD_FAILURE() << "slice " << sliceIndex << " in machine mode " << SCRvmMode
                          << " left another state than the cell loop";
    }
    sliceIndex++;
}

std::string nameOf(const testing::TestInfo& t) { return std::string(t.test_suite_name()) + "." + t.name(); }

// Tests whose state hangs on another thread's timing (the picture loader,
// the frame pacing): two runs of the same mode need not agree, and a pair
// that did once proves nothing, so they are never compared.
bool timingBound(const std::string& name)
{
    return name == "Sweep.EdgeArgumentsNeverLeaveTheTables" || name.rfind("FrameStep.", 0) == 0;
}

class Listener : public testing::EmptyTestEventListener {
    void OnTestIterationStart(const testing::UnitTest&, int it) override
    {
        iteration = it;
        const int32_t mode = modeOf(it);
        // SCRvmMode switches this process; the environment variable is inherited by programs the
        // tests start.
        setenv("SORANO_VM", mode == VM_PLAIN ? "plain" : mode == VM_SWITCH ? "switch" : "threaded", 1);
        SCRvmMode = mode;
    }
    void OnTestStart(const testing::TestInfo& t) override
    {
        currentName = nameOf(t);
        current = &recorded[currentName];
        if (iteration == 0)
            current->clear();
        if (timingBound(currentName))
            unstable[currentName] = true;
        sliceIndex = 0;
        reported = false;
        SCRstatementsObserver = observe;
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        SCRstatementsObserver = nullptr;
        // observe catches a differing or surplus slice, but not one that never came. With 10
        // recorded and 8 matching ones run, only this check sees the gap.
        if (iteration > 0 && !reported && sliceIndex != current->size()) {
            if (iteration == 1) {
                unstable[currentName] = true;
            } else if (!unstable.count(currentName)) {
                std::fprintf(stderr, "%s: %zu slices in machine mode %d, %zu with the cell loop\n",
                    currentName.c_str(), sliceIndex, SCRvmMode, current->size());
                countFailed = true;
            }
        }
        // Counts runs, not tests: a stable test that ran script slices adds one in iteration 2 and
        // another in iteration 3.
        if (iteration >= 2 && !current->empty() && !unstable.count(currentName))
            compared++;
        current = nullptr;
    }
    void OnTestProgramEnd(const testing::UnitTest&) override
    {
        std::printf("machine modes compared on %d test runs; not repeatable alike, so not compared:", compared);
        for (const auto& u : unstable)
            std::printf(" %s", u.first.c_str());
        std::printf("\n");
    }
};

}  // namespace

void TESTinstallVmDiff()
{
    const char* v = std::getenv("SORANO_VM_DIFF");
    if (!v || !*v)
        return;
    // googletest takes ownership of an appended listener and deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(new Listener);
}

bool TESTvmDiffFailed() { return countFailed; }
