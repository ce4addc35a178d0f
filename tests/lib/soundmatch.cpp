/*
 * Finds a known sound in a recorded mix by comparing samples, and counts the parts of it that are
 * absent. TESTsoundLag slides the sound's first audible window over the mix to get a lag, and
 * TESTsoundMissing then checks the whole sound at that lag. Both compare through holds, where a
 * frame outside the mix reads as silence.
 */
#include "lib/soundmatch.h"

#include <cstdlib>
#include "plat/movie.h"

namespace {
constexpr int64_t kWindow = 441;

// Whether the sound's frames [from, to) lie in the mix at lag, each sample
// within 2 of its own.
bool holds(const std::vector<int16_t>& mix, const std::vector<int16_t>& sound, int64_t lag, int64_t from, int64_t to)
{
    for (int64_t t = from; t < to; t++)
        for (int ch = 0; ch < 2; ch++) {
            const int64_t at = 2 * (lag + t) + ch;
            const int v = at >= 0 && at < int64_t(mix.size()) ? mix[size_t(at)] : 0;
            if (std::abs(v - sound[size_t(2 * t + ch)]) > 2) return false;
        }
    return true;
}
}  // namespace

int64_t TESTsoundLag(const std::vector<int16_t>& mix, const std::vector<int16_t>& sound)
{
    const int64_t sf = int64_t(sound.size() / 2), mf = int64_t(mix.size() / 2);
    int64_t first = 0;
    // Quiet frames at the start would match silence anywhere, so the search is anchored at the
    // first frame louder than 100 on either channel. With 300 quiet frames and a match at mix
    // frame 1000, the lag is 700.
    for (; first < sf; first++)
        if (std::abs(sound[size_t(2 * first)]) > 100 || std::abs(sound[size_t(2 * first + 1)]) > 100) break;
    if (first + kWindow > sf) return -1;
    for (int64_t at = 0; at + kWindow <= mf; at++)
        if (holds(mix, sound, at - first, first, first + kWindow)) return at - first;
    return -1;
}

int TESTsoundMissing(const std::vector<int16_t>& mix, const std::vector<int16_t>& sound, int64_t lag, int* firstMissing)
{
    const int64_t sf = int64_t(sound.size() / 2);
    int missing = 0;
    // The last window is cut at the sound's end: 1000 frames give 0 to 441, 441 to 882 and 882 to
    // 1000.
    for (int64_t w = 0; w < sf; w += kWindow)
        if (!holds(mix, sound, lag, w, w + kWindow < sf ? w + kWindow : sf)) {
            if (missing++ == 0 && firstMissing) *firstMissing = int(w / kWindow);
        }
    return missing;
}

std::vector<int16_t> TESTmovieSound(const std::string& movie)
{
    std::vector<int16_t> all, buf(2 * 4096);
    PlatMovie* m = PMOVopenMemory(reinterpret_cast<const uint8_t*>(movie.data()), movie.size());
    if (!m) return all;
    while (PMOVdecodeNext(m)) {}
    for (uint32_t n; (n = PMOVtakeAudio(m, buf.data(), 4096)) > 0;) all.insert(all.end(), buf.begin(), buf.begin() + n * 2);
    PMOVclose(m);
    return all;
}
