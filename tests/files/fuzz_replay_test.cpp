// Runs the fuzz targets over a seed corpus made by the pack tool and the
// FBX encoder, and over fixed-seed mutations of it, so that every test run
// covers what a short fuzzing session would start from.
#include "fuzz/targets.h"
#include "lib/files_fixture.h"
#define FPK_NO_MAIN
#include "tools/fpk.cpp"
#include "files/fbx_seeds.h"
#include <random>

namespace {

Bytes mutate(const Bytes& in, std::mt19937& rng)
{
    Bytes m = in;
    const uint32_t specials[] = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF8u, 280, 281, 20, 24};
    switch (rng() % 5) {
    case 0:  // flip bytes
        for (int k = 1 + rng() % 4; k > 0 && !m.empty(); k--) m[rng() % m.size()] ^= (uint8_t)(1 + rng() % 255);
        break;
    case 1:  // cut short
        m.resize(m.empty() ? 0 : rng() % m.size());
        break;
    case 2:  // a size or offset word set to an edge value
        if (m.size() >= 4) {
            size_t at = (rng() % (m.size() / 4)) * 4;
            uint32_t v = specials[rng() % 10];
            memcpy(&m[at], &v, 4);
        }
        break;
    case 3:  // bytes added at the end
        for (int k = rng() % 40; k > 0; k--) m.push_back((uint8_t)rng());
        break;
    default:  // a word set to a value near the input's size
        if (m.size() >= 4) {
            size_t at = (rng() % (m.size() / 4)) * 4;
            uint32_t v = (uint32_t)m.size() - 8 + rng() % 16;
            memcpy(&m[at], &v, 4);
        }
    }
    return m;
}

class FuzzReplay : public FilesTest {};

TEST_F(FuzzReplay, PackDirectoryReader)
{
    put("a/x.txt", "alpha");
    put("a/y.png", std::string(3000, 'y'));
    put("b/z.txt", "zulu");
    pack("inner.fpk --prefix 'In\\' b");
    pack("plain.fpk --prefix 'Graph\\' a");
    pack("mixed.fpk --fbx '*.png' --scramble '*' a inner.fpk");
    std::vector<Bytes> seeds = {get("plain.fpk"), get("mixed.fpk"), get("inner.fpk")};
    std::mt19937 rng(2024);
    for (const Bytes& s : seeds) {
        FUZZpackDir(s.data(), s.size());
        for (int i = 0; i < 600; i++) {
            Bytes m = mutate(s, rng);
            FUZZpackDir(m.data(), m.size());
            for (int sl = 0; sl < FPK_SLOTS; sl++) ASSERT_EQ(nullptr, PackSlotTable[sl].entries);
        }
    }
}

TEST_F(FuzzReplay, FbxDecoder)
{
    std::mt19937 rng(77);
    std::vector<Bytes> seeds = FBXfuzzSeeds(rng);
    for (const Bytes& s : seeds) {
        FUZZfbx(s.data(), s.size());
        for (int i = 0; i < 1500; i++) {
            Bytes m = mutate(s, rng);
            FUZZfbx(m.data(), m.size());
        }
    }
}

TEST_F(FuzzReplay, ScramblerCheck)
{
    std::mt19937 rng(5);
    for (uint32_t n : {0u, 1u, 5u, 64u, 1000u}) {
        Bytes b(FILEscrambledSize(n));
        for (uint32_t i = 0; i < n; i++) b[i] = (uint8_t)rng();
        FILEscrambleWithKey(b.data(), n, ScrambleConstants.defaultKey, 0);
        FUZZscramble(b.data(), b.size());
        for (int i = 0; i < 2000; i++) {
            Bytes m = mutate(b, rng);
            FUZZscramble(m.data(), m.size());
        }
    }
}

} // namespace
