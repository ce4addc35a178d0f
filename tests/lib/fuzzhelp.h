// Helpers of the fuzz targets that link the engine. A target's binary
// writes its seeds itself (FUZZ_SEED_DIR set), so the fuzz run and the
// replay tests start from the same inputs, made here rather than fetched.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "engine/install.h"
#include "lib/testlib.h"

using FuzzSeeds = std::vector<std::string>;

// With FUZZ_SEED_DIR set, writes make()'s seeds there as seedN and ends
// the process; else does nothing.
template <class F>
void FUZZwriteSeedsIfAsked(F make)
{
    const char* dir = std::getenv("FUZZ_SEED_DIR");
    if (!dir) return;
    const FuzzSeeds seeds = make();
    for (size_t i = 0; i < seeds.size(); i++) {
        const std::string path = std::string(dir) + "/seed" + std::to_string(i);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size()) std::exit(1);
        std::fclose(f);
    }
    std::exit(0);
}

// A temporary folder of the process, made at the first call and removed
// when the process ends.
inline const std::string& FUZZtempFolder()
{
    // Kept past the static destructors, for the removal at exit.
    static const std::string* dir = [] {
        const std::string* d = new std::string(TESTmakeTempDir("fuzz"));
        std::atexit([] { TESTremoveDir(FUZZtempFolder()); });
        return d;
    }();
    return *dir;
}

// The engine as the test programs run it: hooks installed, the test
// backend, SDL's dummy drivers.
inline void FUZZinstallEngine()
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ENGinstall();
    PLATinstallTestBackend(&TESTbackend());
}

// Runs fn over every seed and over count fixed-seed changes of them of the
// kinds the fuzzer makes (cut short, bytes changed, a byte put in, a short
// run of one byte), so that a test run covers what a fuzz run starts from.
template <class F>
void FUZZreplay(const FuzzSeeds& seeds, F fn, int count, uint32_t seed)
{
    auto run = [&fn](const std::string& s) { fn(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
    for (const std::string& s : seeds) run(s);
    uint32_t x = seed;
    auto next = [&x] {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        return x;
    };
    for (int i = 0; i < count && !seeds.empty(); i++) {
        std::string m = seeds[next() % seeds.size()];
        switch (next() % 4) {
        case 0: m.resize(m.empty() ? 0 : next() % m.size()); break;
        case 1:
            for (int k = 1 + next() % 4; k > 0 && !m.empty(); k--) m[next() % m.size()] = char(next());
            break;
        case 2: m.insert(m.begin() + (m.empty() ? 0 : next() % m.size()), char(next())); break;
        default: m = std::string(1 + next() % 64, char(next())); break;
        }
        run(m);
    }
    run(std::string());
}
