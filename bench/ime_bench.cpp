// The text routines of the input-method layer on a full field: placing the
// caret at the end of 4,095 bytes of mixed text (each caret move up or down
// measures the text again), and escaping a field's text for drawing, beside
// a plain copy of the same bytes.
#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include "base/ime.h"

namespace {

std::string fieldText()
{
    std::string t;
    while (t.size() + 3 <= 4095) t += "a\x82\xA0";
    while (t.size() < 4095) t += 'b';
    return t;
}

void BM_ImeMeasureFullField(benchmark::State& state)
{
    ImeState.unicode = 0;
    const std::string t = fieldText();
    for (auto _ : state) {
        int col, line, atEnd;
        IMEmeasureText(&col, &line, &atEnd, 4095, 40, t.c_str(), int(t.size()));
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_ImeMeasureFullField);

void BM_ImeEscapeFullField(benchmark::State& state)
{
    ImeState.unicode = 0;
    std::string t = fieldText();
    t[10] = '#';
    t[20] = '\\';
    static char out[8192];
    for (auto _ : state) benchmark::DoNotOptimize(IMEescapeText(out, sizeof out, t.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_ImeEscapeFullField);

void BM_ImeCopyFullFieldYardstick(benchmark::State& state)
{
    const std::string t = fieldText();
    static char out[8192];
    for (auto _ : state) {
        std::memcpy(out, t.c_str(), t.size() + 1);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_ImeCopyFullFieldYardstick);

}  // namespace
