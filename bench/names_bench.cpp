// Reading a script image and a pack whose names are made to collide,
// beside the same sizes of ordinary names: both should cost alike.
#include "base/app.h"
#include "base/file.h"
#include "base/pack.h"
#include "bench/fixture.h"
#include "script/cell.h"
#include "script/compiler.h"
#include "script/image.h"
#include "script/keyword.h"
#include "script/vm.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// About 1 MB of label records (16 bytes each).
const uint32_t kLabels = 65536;

enum LabelKind { DISTINCT, ONE_STRING, ONE_NAME, ONE_BUCKET, INTO_ONE_NAME };

// An image of one statement and kLabels labels: distinct names, all by one
// pool string, all by copies of one name, distinct names of one bucket, or
// names that each start one byte further into one long identifier.
std::vector<uint8_t> labelImage(LabelKind kind)
{
    std::string pool;
    std::vector<LabelEntry> labels;
    auto add = [&](const std::string& name) {
        labels.push_back(LabelEntry{0, uint32_t(pool.size()), 0, 0});
        pool += name;
        pool.push_back('\0');
    };
    if (kind == ONE_STRING) {
        add("Same");
        labels.resize(kLabels, labels[0]);
    }
    if (kind == INTO_ONE_NAME) {
        pool.assign(kLabels, 'a');
        pool.push_back('\0');
        for (uint32_t i = 0; i < kLabels; i++) labels.push_back(LabelEntry{0, i, 0, 0});
    }
    const uint32_t bucket = SCRhashName("Same", 4);
    for (uint32_t i = 0; labels.size() < kLabels; i++) {
        const std::string n = kind == ONE_NAME ? "Same" : "L" + std::to_string(i);
        if (kind != ONE_BUCKET || SCRhashName(n.c_str(), uint32_t(n.size())) == bucket) add(n);
    }
    const ScriptCell code[1] = {ScriptCell{CELL_FLAG_SOURCE, 0, KW_STATEMENT_END, 0}};
    const size_t n = SCRbuildImage(nullptr, 0, pool.data(), uint32_t(pool.size()), labels.data(), kLabels, nullptr, 0,
                                   code, 1);
    std::vector<uint8_t> out(n);
    SCRbuildImage(out.data(), n, pool.data(), uint32_t(pool.size()), labels.data(), kLabels, nullptr, 0, code, 1);
    return out;
}

void BM_ScriptLabelTable(benchmark::State& state)
{
    const LabelKind kind = LabelKind(state.range(0));
    const std::vector<uint8_t> image = labelImage(kind);
    const bool named = kind == ONE_STRING || kind == ONE_NAME;
    SCRreset();
    CELLstartup();
    for (auto _ : state) {
        const int32_t s = SCRloadScriptFromMemory("names.gks", image.data(), image.size());
        if (!s || (SCRfindLabel(s, "Same", 0) == 1) != named) {
            state.SkipWithError("the image did not load as made");
            break;
        }
        SCRfreeSlot(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
    SCRreset();
    CELLshutdown();
}
BENCHMARK(BM_ScriptLabelTable)
    ->ArgName("names")
    ->Arg(DISTINCT)
    ->Arg(ONE_STRING)
    ->Arg(ONE_NAME)
    ->Arg(ONE_BUCKET)
    ->Arg(INTO_ONE_NAME)
    ->Unit(benchmark::kMillisecond);

enum JumpKind { JUMP_ORDINARY, JUMP_INTO_ONE_NAME, JUMP_ONE_START };

// The image a Jump is timed on, and the name of its middle label: 100,000
// ordinary names; 262,144 labels each one byte further into one identifier;
// or 100,000 names that share their first 64 bytes.
std::vector<uint8_t> jumpImage(JumpKind kind, std::string* middle)
{
    std::string pool;
    std::vector<LabelEntry> labels;
    if (kind == JUMP_INTO_ONE_NAME) {
        pool.assign(262144, 'a');
        pool.push_back('\0');
        for (uint32_t i = 0; i < 262144; i++) labels.push_back(LabelEntry{0, i, 0, 0});
    } else {
        for (uint32_t i = 0; i < 100000; i++) {
            labels.push_back(LabelEntry{0, uint32_t(pool.size()), 0, 0});
            pool += (kind == JUMP_ONE_START ? std::string(64, 'S') : "L") + std::to_string(i);
            pool.push_back('\0');
        }
    }
    *middle = pool.c_str() + labels[labels.size() / 2].nameOffset;
    const ScriptCell code[1] = {ScriptCell{CELL_FLAG_SOURCE, 0, KW_STATEMENT_END, 0}};
    const uint32_t count = uint32_t(labels.size());
    const size_t n = SCRbuildImage(nullptr, 0, pool.data(), uint32_t(pool.size()), labels.data(), count, nullptr, 0,
                                   code, 1);
    std::vector<uint8_t> out(n);
    SCRbuildImage(out.data(), n, pool.data(), uint32_t(pool.size()), labels.data(), count, nullptr, 0, code, 1);
    return out;
}

// Loading the image and one Jump to its middle label. Medians on a shared,
// loaded machine (they vary by half), with the table that hashed names only
// as far as 64 bytes and had 4,096 buckets, then with the whole names hashed:
//   ordinary 2.97 ms -> 4.75 ms, into one name 21,661 ms -> 8 to 15 ms,
//   one 64-byte start 22.9 ms -> 65 to 80 ms (every byte of 7 MB of names hashed).
void BM_ScriptLoadAndJump(benchmark::State& state)
{
    std::string middle;
    const std::vector<uint8_t> image = jumpImage(JumpKind(state.range(0)), &middle);
    SCRreset();
    CELLstartup();
    for (auto _ : state) {
        const int32_t s = SCRloadScriptFromMemory("jump.gks", image.data(), image.size());
        if (!s || SCRfindLabel(s, middle.c_str(), 0) != 1) {
            state.SkipWithError("the image did not load as made");
            break;
        }
        SCRfreeSlot(s);
    }
    SCRreset();
    CELLshutdown();
}
BENCHMARK(BM_ScriptLoadAndJump)
    ->ArgName("names")
    ->Arg(JUMP_ORDINARY)
    ->Arg(JUMP_INTO_ONE_NAME)
    ->Arg(JUMP_ONE_START)
    ->Unit(benchmark::kMillisecond);

// One Jump to the middle label by a name held in a register (no cache):
//   ordinary 0.090 us -> 0.026 us, into one name (131,072 bytes long)
//   20,711,469 us -> 626 to 785 us, one 64-byte start 339 us -> 0.37 us.
void BM_ScriptJumpByString(benchmark::State& state)
{
    std::string middle;
    const std::vector<uint8_t> image = jumpImage(JumpKind(state.range(0)), &middle);
    SCRreset();
    CELLstartup();
    const int32_t s = SCRloadScriptFromMemory("jump.gks", image.data(), image.size());
    for (auto _ : state) {
        if (!s || SCRfindLabel(s, middle.c_str(), 0) != 1) {
            state.SkipWithError("the image did not load as made");
            break;
        }
    }
    SCRreset();
    CELLshutdown();
}
BENCHMARK(BM_ScriptJumpByString)
    ->ArgName("names")
    ->Arg(JUMP_ORDINARY)
    ->Arg(JUMP_INTO_ONE_NAME)
    ->Arg(JUMP_ONE_START)
    ->Unit(benchmark::kMicrosecond);

// Compiling a source of range(0) labels, each called once by name. With
// every label use and label compared with every label, then hashed:
//   10,000: 645 ms -> 7.7 ms, 40,000: 8,510 ms -> 44 ms, 160,000: 135,787 ms -> 275 ms.
void BM_CompileCalledLabels(benchmark::State& state)
{
    std::string source;
    for (int64_t i = 0; i < state.range(0); i++)
        source += ":L" + std::to_string(i) + "\nCall \"L" + std::to_string(i) + "\"\n";
    for (auto _ : state) {
        ScriptCompileResult r;
        if (!SCRcompileSource(source.data(), source.size(), &r) || !r.warnings.empty()) {
            state.SkipWithError("the source did not compile as made");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_CompileCalledLabels)->ArgName("labels")->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

// The hash the name index placed names by, on a folded path.
uint64_t fnv(const std::string& path)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : path) h = (h ^ (c >= 'A' && c <= 'Z' ? c + 32 : c)) * 0x100000001B3ull;
    return h;
}

const uint32_t kPackNames = 40000;

// A pack of kPackNames one-byte entries under Graph\: ordinary names, or
// names whose hashes' low 17 bits (the index's places for this many) fall
// on 256 places.
std::vector<uint8_t> namePack(bool collide)
{
    std::vector<std::string> names;
    char name[16];
    for (uint32_t i = 0; names.size() < kPackNames; i++) {
        snprintf(name, sizeof name, collide ? "c%07x.png" : "f%07u.png", i);
        if (!collide || (fnv(std::string("Graph\\") + name) & 0x1FF00) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return FPKcompareNames(a.c_str(), b.c_str()) < 0; });
    const char* prefix = "Graph\\";
    const uint32_t h = uint32_t((FPK_FIXED_HEADER + strlen(prefix) + 1 + 3) & ~3u);
    std::vector<uint8_t> b(h + names.size() * FPK_ENTRY_SIZE + 1, 0);
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
    memcpy(b.data(), "FPK\0" "0100", 8);
    put32(8, h);
    put32(12, uint32_t(names.size()));
    memcpy(&b[FPK_FIXED_HEADER], prefix, strlen(prefix));
    for (size_t i = 0; i < names.size(); i++) {
        const size_t at = h + i * FPK_ENTRY_SIZE;
        put32(at + 4, uint32_t(b.size() - 1));
        put32(at + 8, 1);
        memcpy(&b[at + 12], names[i].data(), names[i].size());
    }
    return b;
}

// Opening the pack and the first lookup, which builds the name index.
void BM_PackNameIndex(benchmark::State& state)
{
    char tmpl[] = "/tmp/sorano_bench_XXXXXX";
    const std::string dir = mkdtemp(tmpl) ? tmpl : "";
    BenchProgramFolder use{dir};
    const std::vector<uint8_t> pack = namePack(state.range(0) != 0);
    FILE* f = fopen((dir + "/names.fpk").c_str(), "wb");
    if (!f || fwrite(pack.data(), 1, pack.size(), f) != pack.size()) state.SkipWithError("cannot write the pack");
    if (f) fclose(f);
    for (auto _ : state) {
        if (FPKopen("names.fpk", 0, 0) != 1 || FPKlookupA("Graph\\none.png", nullptr, nullptr)) {
            state.SkipWithError("the pack did not open as made");
            break;
        }
        FPKfreeAll();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pack.size()));
    FPKfreeAll();
    unlink((dir + "/names.fpk").c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_PackNameIndex)->ArgName("colliding")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
