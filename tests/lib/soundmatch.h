// Where a known sound lies in a recorded mix: both interleaved stereo
// 16-bit at 44.1 kHz, matched sample for sample in windows of 10 ms.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A movie's sound as its decoder gives it, read whole: what a mix must hold.
std::vector<int16_t> TESTmovieSound(const std::string& movie);

// The mix frame at which the sound's frame 0 lies: the first lag at which
// its first 10 ms that are not silent are in the mix; -1 when nowhere.
int64_t TESTsoundLag(const std::vector<int16_t>& mix, const std::vector<int16_t>& sound);
// The 10 ms windows of the sound that the mix does not hold at the lag.
int TESTsoundMissing(const std::vector<int16_t>& mix, const std::vector<int16_t>& sound, int64_t lag,
    int* firstMissing = nullptr);
