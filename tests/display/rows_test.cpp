// Every vector row of the pixel pipeline against the scalar row it stands in
// for: all four departures, all 32 variants, random pixels, alphas, tones, keys
// and mask bytes, at the widths around each group size and across the chunks
// of the sorted source-alpha loop.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>
#include "draw/pipeline.h"

using namespace drawpipe;

namespace {

const int widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 255,
    16 * 64, 16 * 64 + 17, 16 * 130 + 5};

struct RowCase {
    const char* name;
    RowFn fn;
};

// The rows this processor can run, beside the scalar one.
template <Fx X>
std::vector<RowCase> rowsToCheck(int v)
{
    const RowSet& r = rowSets<X>[v];
    // Every row the processor has, whatever level the draws are held to.
    const int32_t top = DRAWcpuMachineLevel();
    std::vector<RowCase> out = {{"SSE2", r.fast}};
    if (top >= DRAW_CPU_AVX2 && r.wide)
        out.push_back({"AVX2", r.wide});
    if (top >= DRAW_CPU_AVX512 && r.widest)
        out.push_back({"AVX-512BW", r.widest});
    return out;
}

// Source pixels as pictures have them: runs of whole clear or opaque groups,
// runs of mixed alpha, colour-key pixels, and plain noise.
void makeSource(std::mt19937& rng, std::vector<uint32_t>& s, uint32_t key)
{
    size_t i = 0;
    while (i < s.size()) {
        size_t run = 1 + rng() % 40;
        int kind = int(rng() % 5);
        for (size_t k = 0; k < run && i < s.size(); k++, i++) {
            uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? (rng() % 3 == 0 ? 255 : 0)
                                                                      : rng() % 256;
            s[i] = a << 24 | (rng() & 0xFFFFFF);
            if (kind == 4 && rng() % 4 == 0)
                s[i] = key;
        }
    }
}

void makeAux(std::mt19937& rng, std::vector<uint8_t>& m)
{
    size_t i = 0;
    while (i < m.size()) {
        size_t run = 1 + rng() % 40;
        int kind = int(rng() % 4);
        for (size_t k = 0; k < run && i < m.size(); k++, i++)
            m[i] = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
    }
}

PixParams randomParams(std::mt19937& rng, uint32_t key)
{
    PixParams p;
    p.key = key;
    int pick = int(rng() % 6);
    p.a = pick == 0 ? 0 : pick == 1 ? 255 : int(rng() % 256);
    int tone = int(rng() % 255);
    p.f = (tone + 1) >> 1;
    for (auto& a : p.add) {
        int r = int(rng() % 4);
        a = r == 0 ? int16_t(rng()) : r == 1 ? 0 : int16_t(int(rng() % 600) - 300);
    }
    return p;
}

// One row of n random pixels through row and through the scalar row of
// variant v, compared pixel for pixel (the guard pixels past either end
// too); false after the first few differences are reported.
template <Fx X>
bool sameAsScalar(std::mt19937& rng, int v, const RowCase& row, int n, const PixParams& p, uint32_t key)
{
    constexpr bool AUX = X != Fx::Plain && X != Fx::Fill;
    // Start one to three pixels in, so that no row sees aligned memory.
    const int off = 1 + int(rng() % 3);
    std::vector<uint32_t> s(n + off + 16), d(n + off + 16);
    std::vector<uint8_t> m(n + off + 16);
    makeSource(rng, s, key);
    makeAux(rng, m);
    for (auto& x : d)
        x = rng();
    std::vector<uint32_t> want = d, got = d;
    const uint8_t* aux = AUX ? m.data() + off : nullptr;
    rowSets<X>[v].scalar(s.data() + off, want.data() + off, n, p, aux);
    row.fn(s.data() + off, got.data() + off, n, p, aux);
    int bad = 0;
    for (size_t i = 0; i < got.size() && bad < 3; i++)
        if (got[i] != want[i]) {
            bad++;
            ADD_FAILURE() << std::hex << "pixel " << std::dec << int(i) - off << std::hex << " s " << s[i]
                          << " d " << d[i] << " want " << want[i] << " got " << got[i];
        }
    return bad == 0;
}

template <Fx X>
void checkAllVariants(uint32_t seed)
{
    std::mt19937 rng(seed);
    const uint32_t key = 0x80FF00FF;
    for (int v = 0; v < 32; v++)
        for (RowCase row : rowsToCheck<X>(v))
            for (int n : widths)
                for (int round = 0; round < 3; round++) {
                    SCOPED_TRACE(testing::Message() << row.name << " variant " << v << " width "
                                                    << n << " round " << round);
                    if (!sameAsScalar<X>(rng, v, row, n, randomParams(rng, key), key))
                        return;
                }
}

// The toned variants at the ends of the tone factor and of the add values:
// no adds at all (a tone toward black, which the rows may take a shorter
// way), adds on one lane only, alpha adds, adds past either end of a byte and
// the 16-bit extremes.
template <Fx X>
void checkToneEdges(uint32_t seed)
{
    struct ToneEdge {
        int f;
        int16_t add[4];
    };
    const ToneEdge edges[] = {{0, {0, 0, 0, 0}}, {1, {0, 0, 0, 0}}, {64, {0, 0, 0, 0}},
        {127, {0, 0, 0, 0}}, {128, {0, 0, 0, 0}}, {64, {0, 0, 0, 1}}, {64, {0, 0, 0, -1}},
        {64, {0, 200, 0, 0}}, {100, {-1, 0, 0, 0}}, {127, {255, -255, 256, -256}},
        {0, {300, -300, 128, 0}}, {33, {32767, -32768, 32767, -32768}}, {90, {-40, 77, -3, 12}}};
    std::mt19937 rng(seed);
    const uint32_t key = 0x80FF00FF;
    for (int v = 0; v < 32; v++) {
        if (!(v & V_TONE))
            continue;
        for (RowCase row : rowsToCheck<X>(v))
            for (const ToneEdge& e : edges)
                for (int n : {1, 15, 16, 17, 31, 33, 16 * 64 + 33}) {
                    SCOPED_TRACE(testing::Message() << row.name << " variant " << v << " f " << e.f
                                                    << " adds " << e.add[0] << "," << e.add[1] << ","
                                                    << e.add[2] << "," << e.add[3] << " width " << n);
                    PixParams p = randomParams(rng, key);
                    p.f = e.f;
                    std::copy(e.add, e.add + 4, p.add);
                    if (!sameAsScalar<X>(rng, v, row, n, p, key))
                        return;
                }
    }
}

}  // namespace

TEST(PipelineRows, WideRowsAreChosenOnlyWhereTheProcessorHasThem)
{
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    const bool avx512 = __builtin_cpu_supports("avx512f") != 0 &&
        __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vl") != 0;
    EXPECT_EQ(DRAWcpuMachineLevel(), avx512 ? DRAW_CPU_AVX512 : avx2 ? DRAW_CPU_AVX2 : DRAW_CPU_SSE2);
    // The setting only lowers the level, and a name that is none is no cap.
    const char* want = std::getenv("SORANO_CPU");
    const int32_t cap = want ? DRAWcpuLevelOf(want) : -1;
    EXPECT_EQ(DRAWcpuLevel(), cap < 0 ? DRAWcpuMachineLevel() : std::min(cap, DRAWcpuMachineLevel()));
    EXPECT_EQ(useVector, DRAWcpuLevel() >= DRAW_CPU_SSE2);
    EXPECT_EQ(useWide, DRAWcpuLevel() >= DRAW_CPU_AVX2);
    EXPECT_EQ(useWidest, DRAWcpuLevel() >= DRAW_CPU_AVX512);
    if (!avx512)
        std::printf("note: no AVX-512BW here, its row is not checked\n");
}

TEST(PipelineRows, LevelNamesReadBack)
{
    for (int32_t i = 0; i < DRAW_CPU_LEVELS; i++)
        EXPECT_EQ(DRAWcpuLevelOf(DRAWcpuLevelName(i)), i);
    for (const char* bad : {"", "AVX2", "avx", "sse4", "avx5120"})
        EXPECT_EQ(DRAWcpuLevelOf(bad), -1) << bad;
    EXPECT_EQ(DRAWcpuLevelOf(nullptr), -1);
    EXPECT_STREQ(DRAWcpuLevelName(DRAW_CPU_LEVELS), "");
}

TEST(PipelineRows, PlainRowsMatchTheScalarRow) { checkAllVariants<Fx::Plain>(101); }
TEST(PipelineRows, FillRowsMatchTheScalarRow) { checkAllVariants<Fx::Fill>(202); }
TEST(PipelineRows, MaskRowsMatchTheScalarRow) { checkAllVariants<Fx::Mask>(303); }
TEST(PipelineRows, SelectRowsMatchTheScalarRow) { checkAllVariants<Fx::Select>(404); }

TEST(PipelineRows, ToneEdgesMatchTheScalarRow)
{
    checkToneEdges<Fx::Plain>(505);
    checkToneEdges<Fx::Fill>(606);
    checkToneEdges<Fx::Mask>(707);
    checkToneEdges<Fx::Select>(808);
}
