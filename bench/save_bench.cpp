// One slot save and one slot load: the CPU part (copy, checksum and
// scramble; unscramble, checksum, validation and table restore) apart from
// the file write, beside a memcpy and zlib's crc32 of the same 228,484
// bytes and a plain write, fsync and rename; also the thumbnail refresh.
#include <benchmark/benchmark.h>
#include "bench/fixture.h"
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "base/scramble.h"
#include "game/saveset.h"
#include "game/slotfile.h"
#include "game/slotsave.h"
#include "game/snapshot.h"
#include "plat/savedir.h"

namespace {

const uint8_t kMagic[8] = {'Z', 'E', 'V', '1', 'S', '1', '0', '0'};

void fillSnapshot()
{
    for (int i = 0; i < SNAPSHOT_WORDS; i++) curPageSnapshot[i] = uint32_t(i) * 2654435761u;
}

void setBytes(benchmark::State& st)
{
    st.counters["snapshot_bytes"] = SNAPSHOT_WORDS * 4;
    st.SetBytesProcessed(int64_t(st.iterations()) * SLOT_FILE_SIZE);
}

// A save folder of the benchmark's own, gone at the end.
std::string makeSaveDir()
{
    char tmpl[] = "/tmp/sorano_savebench_XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

// The save folder setting points at it only while it lives.
struct SaveFolder {
    std::string dir = makeSaveDir();
    BenchEnvSetting setting{SAVE_DIR_SETTING, dir};
    ~SaveFolder()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", dir.c_str());
    }
};

void BM_SlotSaveCpu(benchmark::State& st)
{
    fillSnapshot();
    std::vector<uint8_t> file(SLOT_FILE_SIZE);
    const SaveTimeRec t{2024, 5, 5, 17, 13, 45, 30, 250};
    for (auto _ : st) {
        SAVEbuildSlotFile(file.data(), curPageSnapshot, t, kMagic);
        benchmark::DoNotOptimize(file.data());
    }
    setBytes(st);
}
BENCHMARK(BM_SlotSaveCpu);

// The read is in place, so each round starts from a copy of the file: that
// copy is part of the figure.
void BM_SlotLoadCpu(benchmark::State& st)
{
    fillSnapshot();
    std::vector<uint8_t> good(SLOT_FILE_SIZE), file(SLOT_FILE_SIZE);
    SAVEbuildSlotFile(good.data(), curPageSnapshot, SaveTimeRec{2024, 5, 5, 17, 13, 45, 30, 250}, kMagic);
    static uint32_t words[SNAPSHOT_WORDS];
    int accepted = 0;
    for (auto _ : st) {
        std::memcpy(file.data(), good.data(), SLOT_FILE_SIZE);
        SaveTimeRec t;
        accepted = SAVEparseSlotFile(file.data(), SLOT_FILE_SIZE, kMagic, words, &t);
        if (SAVEcheckSnapshot(words)) SAVErestoreSnapshot(words);
        benchmark::DoNotOptimize(words);
    }
    st.counters["accepted"] = accepted;
    setBytes(st);
}
BENCHMARK(BM_SlotLoadCpu);

// The scramble alone, the part of both that is one chain of dependent steps.
void BM_SlotScrambleOnly(benchmark::State& st)
{
    std::vector<uint8_t> file(SLOT_FILE_SIZE, 7);
    for (auto _ : st) {
        FILEscrambleWithKey(file.data(), SLOT_FILE_PLAIN, 0x5A3C96E1u, 0);
        benchmark::DoNotOptimize(file.data());
    }
    setBytes(st);
}
BENCHMARK(BM_SlotScrambleOnly);

void BM_SlotMemcpy(benchmark::State& st)
{
    std::vector<uint8_t> a(SLOT_FILE_SIZE, 7), b(SLOT_FILE_SIZE);
    for (auto _ : st) {
        std::memcpy(b.data(), a.data(), SLOT_FILE_SIZE);
        benchmark::DoNotOptimize(b.data());
    }
    setBytes(st);
}
BENCHMARK(BM_SlotMemcpy);

void BM_SlotZlibCrc32(benchmark::State& st)
{
    std::vector<uint8_t> a(SLOT_FILE_SIZE, 7);
    for (auto _ : st) benchmark::DoNotOptimize(crc32(0L, a.data(), SLOT_FILE_SIZE));
    setBytes(st);
}
BENCHMARK(BM_SlotZlibCrc32);

// The whole save: the CPU part, then the temporary, fsync, rename and the
// folder's sync.
void BM_SlotSaveWrite(benchmark::State& st)
{
    SaveFolder folder;
    fillSnapshot();
    int ok = 1;
    for (auto _ : st) ok &= SAVEsaveSlot(3);
    st.counters["written"] = ok;
    setBytes(st);
}
BENCHMARK(BM_SlotSaveWrite)->Unit(benchmark::kMillisecond)->Iterations(200);

// The yardstick: the same bytes through a plain write, fsync and rename,
// and with dirSync the folder's sync after the rename, which the save needs
// so that the rename itself outlasts a crash.
void plainWrite(benchmark::State& st, bool dirSync)
{
    SaveFolder folder;
    std::vector<uint8_t> a(SLOT_FILE_SIZE, 7);
    const std::string tmp = folder.dir + "/plain.tmp", path = folder.dir + "/plain.dat";
    for (auto _ : st) {
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || write(fd, a.data(), a.size()) != ssize_t(a.size()) || fsync(fd) != 0) st.SkipWithError("write");
        if (fd >= 0) close(fd);
        if (rename(tmp.c_str(), path.c_str()) != 0) st.SkipWithError("rename");
        if (!dirSync) continue;
        int dfd = open(folder.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0 || fsync(dfd) != 0) st.SkipWithError("folder sync");
        if (dfd >= 0) close(dfd);
    }
    setBytes(st);
}
void BM_PlainWriteFsyncRename(benchmark::State& st) { plainWrite(st, false); }
BENCHMARK(BM_PlainWriteFsyncRename)->Unit(benchmark::kMillisecond)->Iterations(200);
void BM_PlainWriteFsyncRenameDirSync(benchmark::State& st) { plainWrite(st, true); }
BENCHMARK(BM_PlainWriteFsyncRenameDirSync)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_UpdateSnapshotThumb(benchmark::State& st)
{
    int r = 0;
    for (auto _ : st) benchmark::DoNotOptimize(r = SAVEupdateSnapshotThumb());
    st.counters["result"] = r;
}
BENCHMARK(BM_UpdateSnapshotThumb);

}  // namespace
