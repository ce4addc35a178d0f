// The maths services at the rate the effects use them (once per pixel or
// particle), beside the C library's own functions as a yardstick.
#include <benchmark/benchmark.h>
#include <cmath>
#include "script/math.h"

// Each benchmark calls one function per iteration on cheap, changing arguments and adds the
// results to a sum. The sum goes to DoNotOptimize after the loop, so the compiler cannot drop the
// calls. The library versions step their arguments as the MATH ones do, which makes the pairs
// comparable.
static void BM_MathCos(benchmark::State& state)
{
    int32_t a = 0, sum = 0;
    for (auto _ : state) {
        sum += MATHcos(a);
        a += 97;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_MathCos);

static void BM_LibmCos(benchmark::State& state)
{
    int32_t a = 0;
    double sum = 0;
    for (auto _ : state) {
        // A full turn is 65536 units here; the odd step of 97 keeps the angles from settling into
        // a short cycle.
        sum += std::cos(a * (M_PI / 32768.0));
        a += 97;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_LibmCos);

static void BM_MathAngleDistance(benchmark::State& state)
{
    // Inside the table and through the interpolation.
    const int32_t span = int32_t(state.range(0));
    int32_t x = -span, y = 3, sum = 0;
    for (auto _ : state) {
        int32_t a, d;
        MATHangleDistance(&a, &d, x, y);
        sum += a + d;
        // x sweeps -span to span, then y moves on within 0 to span - 1: for span 200 it goes 3,
        // 22, 155, 86.
        if (++x > span)
            x = -span, y = (y * 7 + 1) % span;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_MathAngleDistance)->Arg(200)->Arg(4000);

static void BM_LibmAtan2Hypot(benchmark::State& state)
{
    int32_t x = -4000, y = 3;
    double sum = 0;
    for (auto _ : state) {
        sum += std::atan2(double(y), double(x)) + std::sqrt(double(x) * x + double(y) * y);
        if (++x > 4000)
            x = -4000, y = (y * 7 + 1) % 4000;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_LibmAtan2Hypot);

static void BM_MathRandom(benchmark::State& state)
{
    // A fixed seed gives each run the same sequence.
    mathRandomState = 1;
    uint32_t sum = 0;
    for (auto _ : state)
        sum += MATHrandom(1000);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_MathRandom);

static void BM_MathRandom2(benchmark::State& state)
{
    MATHseedRandom2(5489);
    uint32_t sum = 0;
    for (auto _ : state)
        sum += MATHrandom2(1000);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_MathRandom2);
