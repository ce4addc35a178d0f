// The FBX streams the fuzz runs start from: repeating data with random bytes
// sprinkled in, encoded by the pack tool (include tools/fpk.cpp first).
#pragma once
#include <random>
#include <vector>
#include "lib/files_fixture.h"

inline std::vector<Bytes> FBXfuzzSeeds(std::mt19937& rng)
{
    std::vector<Bytes> seeds;
    for (size_t n : {1, 40, 3000, 70000}) {
        Bytes in(n);
        for (size_t i = 0; i < n; i++) in[i] = (uint8_t)((i / 7) % 13 + (rng() % 4 == 0 ? rng() : 0));
        seeds.push_back(fpktool::fbxEncode(in.data(), in.size(), "dat"));
    }
    return seeds;
}
